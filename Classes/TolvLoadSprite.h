#pragma once

#include <string>

#include "2d/Sprite.h"

namespace kiln {
class Label;
class Texture2D;
namespace ui {
class EditBox;
}
}

// One entry of the saved-circuit list: the circuit's thumbnail with its name
// underneath and, while it is renamed, a name box in its place.
//
// An entry is made showing its placeholder image; its picture comes later,
// decoded at whatever size it is drawn, and stands in for an image of the
// placeholder's size: the entry shows the same rectangle of either. Only
// entries in or near the list's view are drawn, and only those carry their
// name label and name box (the list gives and takes them); the others keep
// just their circuit and its name.
class TolvLoadSprite : public kiln::Sprite
{
public:
    // Autoreleased entry showing `rect` of the image, which is also its
    // placeholder; null when the image cannot be loaded.
    static TolvLoadSprite* create(const std::string& filename, const kiln::Rect& rect);

    TolvLoadSprite() = default;
    ~TolvLoadSprite() override;

    // Shows the circuit's picture over the whole picture area; null shows
    // the placeholder again.
    void showPicture(kiln::Texture2D* picture);
    bool showsPicture() const { return _showsPicture; }
    kiln::Texture2D* placeholder() const { return _placeholder; }

    // Entries far from the view are not drawn (nor their children visited).
    void setNearView(bool nearView) { _nearView = nearView; }
    bool isNearView() const { return _nearView; }
    void visit(kiln::Renderer* renderer, const kiln::Mat4& parentTransform, uint32_t parentFlags) override;

    // The circuit this entry opens; empty until the list sets it.
    std::string circuitId;
    // The circuit's name, which the name label shows.
    std::string name;
    // Children of the entry, owned by the node tree; null while the entry is
    // far from the view.
    kiln::Label* nameLabel = nullptr;
    kiln::ui::EditBox* nameBox = nullptr;

protected:
    // Texture coordinates of a picture are taken as if it were as large as
    // the placeholder.
    void setTextureCoords(const kiln::Rect& rect) override;

private:
    bool initPlaceholder(const std::string& filename, const kiln::Rect& rect);

    // Retained while set.
    kiln::Texture2D* _placeholder = nullptr;
    // In points: the rectangle of the image the entry shows.
    kiln::Rect _pictureRect;
    bool _showsPicture = false;
    bool _nearView = true;
};
