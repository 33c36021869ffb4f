#pragma once

#include <string>

#include "2d/Font.h"
#include "math/Vec2.h"

namespace kiln {

class BMFontConfiguration;

// The font kind of bitmap fonts: a parsed description and its page image
// make an atlas with one page and one definition per character.
class FontFNT : public Font
{
public:
    // Autoreleased; null when the description or its page image cannot be
    // loaded. The offset is in pixels.
    static FontFNT* create(const std::string& fntFilePath, const Vec2& imageOffset = Vec2::ZERO);
    // Releases every cached configuration.
    static void purgeCachedData();
    static bool reloadBMFontResource(const std::string& fntFilePath);

    int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const override;
    FontAtlas* createFontAtlas() override;

    void setFontSize(float fontSize) { _fontSize = fontSize; }
    float getFontSize() const { return _fontSize; }
    int getOriginalFontSize() const;
    const BMFontConfiguration* getConfiguration() const { return _configuration; }

protected:
    FontFNT(BMFontConfiguration* theContfig, const Vec2& imageOffset = Vec2::ZERO);
    ~FontFNT() override;

private:
    int getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const;

    BMFontConfiguration* _configuration;
    // Points: the offset given at creation divided by the content scale factor.
    Vec2 _imageOffset;
    float _fontSize;
};

} // namespace kiln
