#pragma once

#include <string>

#include "2d/Label.h"
#include "2d/SpriteGLFixture.h"

namespace kiln {
namespace testing {

// The sprite fixture plus the labels the label suites draw.
class LabelGLFixture : public SpriteGLFixture
{
protected:
    // A TrueType font every test machine has.
    static constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // Grid of 16 x 16 white cells, first character '0'.
    static Label* charMapLabel(const std::string& text)
    {
        Texture2D* texture = solidTexture(160, 16, Color4B::WHITE);
        Label* label = texture ? Label::createWithCharMap(texture, 16, 16, '0') : nullptr;
        if (label)
            label->setString(text);
        return label;
    }
};

} // namespace testing
} // namespace kiln
