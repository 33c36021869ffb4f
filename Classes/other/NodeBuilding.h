#pragma once

#include <string>

#include "2d/Label.h"
#include "2d/Sprite.h"
#include "math/Vec2.h"

// The few ways the designer's scene puts its labels and images in place.
class NodeBuilding
{
public:
    // The face and size of titles and counters.
    static constexpr const char* kTitleFont = "fonts/Diamante-ExtraBold.ttf";
    static constexpr float kTitleFontSize = 27.0f;

    // A TTF label added to `parent`; null when the font cannot be loaded.
    static kiln::Label* addLabel(kiln::Node* parent, const std::string& text, const char* font, float size,
                                 kiln::Vec2 position, const kiln::Color4B& color);

    // A sprite from `file` positioned by `place`, which is given the sprite's
    // own size; null when the image cannot be loaded.
    template <typename Place>
    static kiln::Sprite* addSprite(kiln::Node* parent, const char* file, Place place)
    {
        kiln::Sprite* sprite = kiln::Sprite::create(file);
        if (!sprite)
            return nullptr;
        sprite->setPosition(place(sprite->getContentSize()));
        parent->addChild(sprite);
        return sprite;
    }

    static kiln::Sprite* addSpriteAt(kiln::Node* parent, const char* file, kiln::Vec2 position)
    {
        return addSprite(parent, file, [position](const kiln::Size&) { return position; });
    }
};
