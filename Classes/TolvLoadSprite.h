#pragma once

#include <string>

#include "2d/Sprite.h"

namespace kiln {
class Label;
namespace ui {
class EditBox;
}
}

// One entry of the saved-circuit list: the circuit's thumbnail with its name
// underneath and, while it is renamed, a name box in its place.
class TolvLoadSprite : public kiln::Sprite
{
public:
    // Autoreleased entry showing `rect` of the image; null when the image
    // cannot be loaded.
    static TolvLoadSprite* create(const std::string& filename, const kiln::Rect& rect);

    TolvLoadSprite() = default;
    ~TolvLoadSprite() override;

    // The circuit this entry opens; empty until the list sets it.
    std::string circuitId;
    // Children of the entry, owned by the node tree.
    kiln::Label* nameLabel = nullptr;
    kiln::ui::EditBox* nameBox = nullptr;
};
