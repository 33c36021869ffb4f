#pragma once

#include <string>

#include "2d/Font.h"

namespace kiln {

class Texture2D;

// The font kind of character-map images: a grid of equal cells holding
// consecutive character codes, row by row from the top left.
class FontCharMap : public Font
{
public:
    // From a character-map property list; null when its image cannot be
    // loaded.
    static FontCharMap* create(const std::string& charMapFile);
    // Null when the image cannot be loaded. Sizes in pixels.
    static FontCharMap* create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    static FontCharMap* create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    // No kerning: always null, the count untouched.
    int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const override;
    FontAtlas* createFontAtlas() override;

protected:
    FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    ~FontCharMap() override;

private:
    // Held by the texture cache (or by whoever passed it), not by the font.
    Texture2D* _texture;
    int _mapStartChar;
    int _itemWidth;
    int _itemHeight;
};

} // namespace kiln
