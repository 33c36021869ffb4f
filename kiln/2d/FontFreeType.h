#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include "2d/Font.h"
#include "base/Data.h"
#include "math/Rect.h"

namespace kiln {

// Which characters a TrueType atlas rasterises when it is made.
enum class GlyphCollection
{
    DYNAMIC = 0,
    NEHE = 1,
    ASCII = 2,
    CUSTOM = 3,
};

// The bytes of one font file, shared by every face opened on it.
struct _DataRef
{
    Data data;
    unsigned int referenceCount = 0;
};

// A TrueType (or other FreeType-readable) font at one size: glyph bitmaps,
// metrics and kerning for the font atlas, in plain coverage, outlined (two
// bytes per pixel: outline, glyph) or distance-field form.
class FontFreeType : public Font
{
public:
    // Pixels added on every side of a distance map.
    static const int DistanceMapSpread;

    // The result carries one reference for the caller; it is not
    // autoreleased.
    static FontFreeType* create(const std::string& fontName, float fontSize, GlyphCollection glyphs,
                                const char* customGlyphs, bool distanceFieldEnabled = false, int outline = 0);

    static void shutdownFreeType();
    // Opens the library on first use.
    static FT_Library getFTLibrary();
    // Entries of the font data cache only ever hold bytes that open faces
    // use, so this keeps every entry; see the definition.
    static void releaseFont(const std::string& fontName);

    bool isDistanceFieldEnabled() const { return _distanceFieldEnabled; }
    float getOutlineSize() const { return _outlineSize; }

    // Copies a glyph bitmap into a font-atlas page (512 pixels wide and high)
    // at (posX, posY); pixels past the page are dropped. Frees the bitmap
    // when it was made for an outlined glyph.
    void renderCharAt(unsigned char* dest, int posX, int posY, unsigned char* bitmap, long bitmapWidth,
                      long bitmapHeight);

    FT_Encoding getEncoding() const { return _encoding; }

    int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const override;
    int getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const;

    // The glyph's pixels (outlined fonts: a new AI88 image that
    // renderCharAt frees; otherwise memory of the font, valid until the next
    // call), or null. outRect is in pixels: origin (left bearing, -top
    // bearing), size of the glyph.
    unsigned char* getGlyphBitmap(unsigned short theChar, long& outWidth, long& outHeight, Rect& outRect,
                                  int& xAdvance);

    int getFontAscender() const;

    FontAtlas* createFontAtlas() override;
    int getFontMaxHeight() const override { return _lineHeight; }

    void setGlyphCollection(GlyphCollection glyphs, const char* customGlyphs = nullptr);
    GlyphCollection getGlyphCollectionType() const { return _usedGlyphs; }
    // The UTF-8 characters of the collection; null for the dynamic one.
    const char* getGlyphCollection() const;

    // A (width + 6) × (height + 6) signed distance map of a coverage
    // image; the caller frees it with delete[].
    unsigned char* makeDistanceMap(unsigned char* img, long width, long height);

    static const char* _glyphASCII;
    static const char* _glyphNEHE;

protected:
    FontFreeType(bool distanceFieldEnabled = false, int outline = 0);
    ~FontFreeType() override;

    bool createFontObject(const std::string& fontName, float fontSize);

private:
    static FT_Library _FTlibrary;
    static bool _FTInitialized;
    // Counts library openings, so that faces of a library since closed are
    // never freed twice.
    static unsigned int _FTGeneration;
    static std::unordered_map<std::string, _DataRef> s_cacheFontData;
    // Strokers of live fonts: closing the library frees faces but not these.
    static std::unordered_set<FT_Stroker> s_strokers;

    static bool initFreeType();

    bool acquireFontData(const std::string& fontName);
    void releaseFontData();
    bool selectCharMap();
    unsigned char* copyGlyphSlotBitmap(long& outWidth, long& outHeight);
    unsigned char* getGlyphBitmapWithOutline(unsigned short theChar, FT_BBox& bbox);
    unsigned char* blendOutline(unsigned short theChar, const unsigned char* glyphPixels, long& outWidth,
                                long& outHeight, Rect& outRect);

    FT_Face _fontRef = nullptr;
    FT_Stroker _stroker = nullptr;
    FT_Encoding _encoding = FT_ENCODING_UNICODE;
    unsigned int _libraryGeneration = 0;

    std::string _fontName;
    bool _holdsFontData = false;
    bool _distanceFieldEnabled = false;
    float _outlineSize = 0.0f;
    int _lineHeight = 0;
    FontAtlas* _fontAtlas = nullptr;

    GlyphCollection _usedGlyphs = GlyphCollection::ASCII;
    std::string _customGlyphs;

    // A compact copy of the last glyph when FreeType's rows are padded or
    // not eight-bit gray.
    std::vector<unsigned char> _glyphScratch;
};

} // namespace kiln
