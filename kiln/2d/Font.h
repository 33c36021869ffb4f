#pragma once

#include <string>

#include "base/Ref.h"

namespace kiln {

class FontAtlas;

// The base of the font kinds behind atlas labels (TrueType, bitmap and
// character-map fonts): each makes the glyph store that labels draw from.
class Font : public Ref
{
public:
    // A new atlas for this font, or null.
    virtual FontAtlas* createFontAtlas() = 0;

    // One kerning amount per UTF-16 unit of the text (entry i between units
    // i - 1 and i), in pixels; the array is the caller's (delete[]). Null
    // when the font has no kerning for the text.
    virtual int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const = 0;

    // Height of a line in pixels; 0 when the font has none of its own.
    virtual int getFontMaxHeight() const { return 0; }
};

} // namespace kiln
