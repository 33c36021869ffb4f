/*
 * Opens TrueType fonts with FreeType, renders single characters and copies them into atlas pages.
 * create reads the file into a shared, counted cache, opens a face on those bytes and sets its
 * size; createFontAtlas then hands the font over to an atlas. For each character, getGlyphBitmap
 * yields pixels and metrics, blended with a stroked outline if one is set, and renderCharAt writes
 * them to the page, as a distance map if asked. The library handle is shared by all fonts and can
 * be closed while fonts exist, so a generation number records which library a font's handles came
 * from.
 */
#include "2d/FontFreeType.h"

#include <algorithm>
#include <cstring>
#include <new>

#include FT_GLYPH_H
#include FT_OUTLINE_H

#include "2d/DistanceTransform.h"
#include "2d/FontAtlas.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/StringUtils.h"
#include "platform/FileUtils.h"

namespace kiln {

FT_Library FontFreeType::_FTlibrary = nullptr;
bool FontFreeType::_FTInitialized = false;
// Goes up with each successful opening of the library. A font made in generation 1 and destroyed
// in generation 2 sees the difference and leaves its dead handles alone.
unsigned int FontFreeType::_FTGeneration = 0;
// File contents by font name. Open faces read directly from these bytes, so an entry must stay as
// long as a face uses it.
std::unordered_map<std::string, _DataRef> FontFreeType::s_cacheFontData;
// Closing the library closes its faces but not its strokers, so the living ones are listed here
// for shutdownFreeType.
std::unordered_set<FT_Stroker> FontFreeType::s_strokers;

// A distance map is larger than its glyph by twice this value in both directions: a 10 by 12 glyph
// fills 16 by 18 pixels.
const int FontFreeType::DistanceMapSpread = 3;

// createFontAtlas decodes this text as UTF-8, so the escapes must be compiled to UTF-8 bytes.
const char* FontFreeType::_glyphASCII =
    "\"!#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"
    "\u00A1\u00A2\u00A3\u00A4\u00A5\u00A6\u00A7\u00A8\u00A9\u00AA\u00AB\u00AC\u00AD\u00AE\u00AF\u00B0"
    "\u00B1\u00B2\u00B3\u00B4\u00B5\u00B6\u00B7\u00B8\u00B9\u00BA\u00BB\u00BC\u00BD\u00BE\u00BF\u00C0"
    "\u00C1\u00C2\u00C3\u00C4\u00C5\u00C6\u00C7\u00C8\u00C9\u00CA\u00CB\u00CC\u00CD\u00CE\u00CF\u00D0"
    "\u00D1\u00D2\u00D3\u00D4\u00D5\u00D6\u00D7\u00D8\u00D9\u00DA\u00DB\u00DC\u00DD\u00DE\u00DF\u00E0"
    "\u00E1\u00E2\u00E3\u00E4\u00E5\u00E6\u00E7\u00E8\u00E9\u00EA\u00EB\u00EC\u00ED\u00EE\u00EF\u00F0"
    "\u00F1\u00F2\u00F3\u00F4\u00F5\u00F6\u00F7\u00F8\u00F9\u00FA\u00FB\u00FC\u00FD\u00FE"
    " ";

const char* FontFreeType::_glyphNEHE =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~ ";

namespace {

// Width and height of a font-atlas page, in pixels.
const int PAGE_SIZE = 512;

float contentScaleFactor()
{
    return Director::getInstance()->getContentScaleFactor();
}

} // namespace

// The font is returned with its creation reference and is not autoreleased. The caller passes that
// reference on through createFontAtlas or has to release it.
FontFreeType* FontFreeType::create(const std::string& fontName, float fontSize, GlyphCollection glyphs,
                                   const char* customGlyphs, bool distanceFieldEnabled, int outline)
{
    FontFreeType* font = new (std::nothrow) FontFreeType(distanceFieldEnabled, outline);
    if (!font)
        return nullptr;
    font->setGlyphCollection(glyphs, customGlyphs);
    if (!font->createFontObject(fontName, fontSize))
    {
        // Nobody else knows the font yet, so it is deleted directly. Its destructor cleans up
        // whichever steps had succeeded.
        delete font;
        return nullptr;
    }
    return font;
}

// Cheap to call repeatedly, since an open library is kept. After a failure the flag stays false,
// so the next call tries again.
bool FontFreeType::initFreeType()
{
    if (!_FTInitialized)
    {
        if (FT_Init_FreeType(&_FTlibrary))
        {
            log("FontFreeType: cannot open the FreeType library");
            _FTlibrary = nullptr;
            return false;
        }
        _FTInitialized = true;
        ++_FTGeneration;
    }
    return _FTInitialized;
}

// Strokers are freed first because they use the library's memory manager. Fonts that still exist
// keep their stale face pointers, so after this call they can be destroyed but must not be asked
// for glyphs or kerning.
void FontFreeType::shutdownFreeType()
{
    if (_FTInitialized)
    {
        for (FT_Stroker stroker : s_strokers)
            FT_Stroker_Done(stroker);
        s_strokers.clear();
        FT_Done_FreeType(_FTlibrary);
        _FTlibrary = nullptr;
        _FTInitialized = false;
    }
}

FT_Library FontFreeType::getFTLibrary()
{
    initFreeType();
    return _FTlibrary;
}

void FontFreeType::releaseFont(const std::string& fontName)
{
    // Every entry is erased as soon as its last face closes, so all entries
    // still hold bytes that open faces read: none of them may go. The call
    // stays harmless for callers that expect it to free memory.
    auto it = s_cacheFontData.find(fontName);
    if (it != s_cacheFontData.end() && it->second.referenceCount == 0)
        s_cacheFontData.erase(it);
}

FontFreeType::FontFreeType(bool distanceFieldEnabled, int outline)
    : _distanceFieldEnabled(distanceFieldEnabled)
{
    if (outline > 0)
    {
        // The outline is converted to pixels, and the stroker takes its radius in 1/64 pixel: an
        // outline of 2 at scale 1.5 is 3 pixels, or 192.
        _outlineSize = outline * contentScaleFactor();
        if (initFreeType() && FT_Stroker_New(_FTlibrary, &_stroker) == 0)
        {
            _libraryGeneration = _FTGeneration;
            s_strokers.insert(_stroker);
            FT_Stroker_Set(_stroker, (FT_Fixed)(_outlineSize * 64), FT_STROKER_LINECAP_ROUND,
                           FT_STROKER_LINEJOIN_ROUND, 0);
        }
        else
        {
            // _outlineSize stays set, so getGlyphBitmap still tries to blend and then reports
            // characters that have pixels as failed.
            _stroker = nullptr;
        }
    }
}

FontFreeType::~FontFreeType()
{
    // Faces and strokers of a library that was closed since went with it.
    if (_FTInitialized && _libraryGeneration == _FTGeneration)
    {
        if (_stroker)
        {
            // Taking the stroker off the list keeps shutdownFreeType from freeing it a second
            // time.
            s_strokers.erase(_stroker);
            FT_Stroker_Done(_stroker);
        }
        if (_fontRef)
            FT_Done_Face(_fontRef);
    }
    _stroker = nullptr;
    _fontRef = nullptr;
    // Has to come after the face is closed, because this may free the bytes the face reads. It
    // runs whatever the library generation, since the byte cache does not depend on the library.
    releaseFontData();
}

// Fonts of the same name share one copy of the file and count themselves in. The entry is created
// after the read has succeeded, so a failed read leaves nothing behind in the cache.
bool FontFreeType::acquireFontData(const std::string& fontName)
{
    auto it = s_cacheFontData.find(fontName);
    if (it != s_cacheFontData.end())
    {
        ++it->second.referenceCount;
        _holdsFontData = true;
        return true;
    }
    Data data = FileUtils::getInstance()->getDataFromFile(fontName);
    if (data.isNull())
    {
        log("FontFreeType: cannot read font file '%s'", fontName.c_str());
        return false;
    }
    _DataRef& entry = s_cacheFontData[fontName];
    entry.data = std::move(data);
    entry.referenceCount = 1;
    _holdsFontData = true;
    return true;
}

void FontFreeType::releaseFontData()
{
    // The flag pairs this call with one successful acquireFontData, so a font that got no data, or
    // has already returned it, doesn't take away another font's count.
    if (!_holdsFontData)
        return;
    _holdsFontData = false;
    auto it = s_cacheFontData.find(_fontName);
    if (it == s_cacheFontData.end())
        return;
    if (it->second.referenceCount > 0)
        --it->second.referenceCount;
    if (it->second.referenceCount == 0)
        s_cacheFontData.erase(it);
}

// Prefers Unicode, where character codes can be used as they are. Otherwise the first map with a
// known encoding is chosen and recorded in _encoding; if selecting it fails, later maps are not
// tried.
bool FontFreeType::selectCharMap()
{
    if (FT_Select_Charmap(_fontRef, FT_ENCODING_UNICODE) == 0)
        return true;
    for (int i = 0; i < _fontRef->num_charmaps; ++i)
    {
        const FT_Encoding encoding = _fontRef->charmaps[i]->encoding;
        if (encoding != FT_ENCODING_NONE)
        {
            _encoding = encoding;
            return FT_Select_Charmap(_fontRef, encoding) == 0;
        }
    }
    return false;
}

bool FontFreeType::createFontObject(const std::string& fontName, float fontSize)
{
    // Set before the data is acquired, because releaseFontData finds the entry by this name.
    _fontName = fontName;
    if (!acquireFontData(fontName))
        return false;
    if (!initFreeType())
        return false;

    const _DataRef& entry = s_cacheFontData[fontName];
    FT_Face face = nullptr;
    // FreeType doesn't copy the bytes, so they must stay put until the face is closed. The
    // reference count held by this font ensures that.
    if (FT_New_Memory_Face(_FTlibrary, entry.data.getBytes(), (FT_Long)entry.data.getSize(), 0, &face))
    {
        log("FontFreeType: FreeType rejects font file '%s'", fontName.c_str());
        return false;
    }
    // From here the destructor closes the face with the data it reads.
    _fontRef = face;
    _libraryGeneration = _FTGeneration;

    if (!selectCharMap())
    {
        log("FontFreeType: font file '%s' has no usable character map", fontName.c_str());
        return false;
    }
    // FreeType measures in 1/64 units, and at 72 dpi a point equals a pixel. Size 24 at scale 2
    // gives 64 * 24 * 2 = 3072, which is 48 pixels.
    const FT_F26Dot6 size = (FT_F26Dot6)(64.0f * fontSize * contentScaleFactor());
    if (FT_Set_Char_Size(face, size, size, 72, 72))
    {
        log("FontFreeType: cannot set size %g on font '%s'", (double)fontSize, fontName.c_str());
        return false;
    }
    // Converts 1/64 pixels to whole pixels, rounding down: 3609 becomes 56.
    _lineHeight = (int)(face->size->metrics.height >> 6);
    return true;
}

FontAtlas* FontFreeType::createFontAtlas()
{
    // A repeated call returns the same atlas without adding a reference or giving one up.
    if (_fontAtlas)
        return _fontAtlas;
    _fontAtlas = new (std::nothrow) FontAtlas(*this);
    // The font keeps its creation reference on this path, and getFontAtlasTTF releases it.
    if (!_fontAtlas)
        return nullptr;
    const char* glyphs = getGlyphCollection();
    // A fixed collection is rendered in advance, whereas a dynamic one starts out empty. If the
    // text can't be decoded, the atlas is still returned, without the prepared characters.
    if (_usedGlyphs != GlyphCollection::DYNAMIC && glyphs)
    {
        std::u16string utf16;
        if (StringUtils::UTF8ToUTF16(glyphs, utf16))
            _fontAtlas->prepareLetterDefinitions(utf16);
    }
    // The atlas retained this font and is now its only owner.
    FontAtlas* atlas = _fontAtlas;
    this->release();
    return atlas;
}

// The array belongs to the caller and must be freed with delete[]. Without a face the count is
// left untouched; with empty text it is set to 0, and both return null.
int* FontFreeType::getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const
{
    if (!_fontRef)
        return nullptr;
    outNumLetters = (int)text.length();
    if (!outNumLetters)
        return nullptr;
    int* sizes = new (std::nothrow) int[outNumLetters];
    if (!sizes)
        return nullptr;
    // A font without a kerning table still returns an array, filled with zeros, so callers need no
    // special case.
    std::fill(sizes, sizes + outNumLetters, 0);
    if (FT_HAS_KERNING(_fontRef))
    {
        for (int c = 1; c < outNumLetters; ++c)
            sizes[c] = getHorizontalKerningForChars(text[c - 1], text[c]);
    }
    return sizes;
}

int FontFreeType::getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const
{
    if (!_fontRef)
        return 0;
    const FT_UInt glyphIndex1 = FT_Get_Char_Index(_fontRef, firstChar);
    // Index 0 is the glyph for missing characters. Its kerning would mean nothing, so the pair
    // counts as 0.
    if (!glyphIndex1)
        return 0;
    const FT_UInt glyphIndex2 = FT_Get_Char_Index(_fontRef, secondChar);
    if (!glyphIndex2)
        return 0;
    FT_Vector kerning;
    if (FT_Get_Kerning(_fontRef, glyphIndex1, glyphIndex2, FT_KERNING_DEFAULT, &kerning))
        return 0;
    // The value is in 1/64 pixel: -128 moves the second letter 2 pixels closer.
    return (int)(kerning.x / 64);
}

int FontFreeType::getFontAscender() const
{
    return _fontRef ? (int)(_fontRef->size->metrics.ascender >> 6) : 0;
}

// Returns one gray byte per pixel with rows running from the top and no padding. The memory
// belongs to the glyph slot or to _glyphScratch, so it must not be freed and lasts until the next
// glyph is loaded or copied. The size is set even when null is returned, which lets getGlyphBitmap
// tell a blank glyph from a failure.
unsigned char* FontFreeType::copyGlyphSlotBitmap(long& outWidth, long& outHeight)
{
    const FT_Bitmap& bitmap = _fontRef->glyph->bitmap;
    outWidth = bitmap.width;
    outHeight = bitmap.rows;
    if (bitmap.width == 0 || bitmap.rows == 0 || !bitmap.buffer)
        return nullptr;
    // The slot already has the wanted layout, so no copy is made.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.pitch == (int)bitmap.width)
        return bitmap.buffer;

    // Padded rows, bottom-up rows or one-bit pixels: a compact gray copy.
    _glyphScratch.assign((size_t)bitmap.width * bitmap.rows, 0);
    const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    for (unsigned int r = 0; r < bitmap.rows; ++r)
    {
        // With a negative pitch the stored rows are taken in reverse: of 5 rows, output row 0
        // comes from stored row 4.
        const unsigned int sourceRow = bitmap.pitch < 0 ? bitmap.rows - 1 - r : r;
        const unsigned char* source = bitmap.buffer + (size_t)sourceRow * pitch;
        unsigned char* dest = _glyphScratch.data() + (size_t)r * bitmap.width;
        for (unsigned int c = 0; c < bitmap.width; ++c)
        {
            // Eight pixels share a byte, with the highest bit leftmost: column 10 is in byte 1
            // under the mask 0x80 >> 2 = 0x20.
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                dest[c] = (source[c / 8] & (0x80 >> (c % 8))) ? 255 : 0;
            else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                dest[c] = source[c];
            else
                return nullptr;
        }
    }
    return _glyphScratch.data();
}

// Without an outline the pixels are borrowed from copyGlyphSlotBitmap; with one they are a new[]
// buffer that renderCharAt deletes. A space returns null with a size of 0 but keeps its advance,
// while a failure returns null and clears the advance as well.
unsigned char* FontFreeType::getGlyphBitmap(unsigned short theChar, long& outWidth, long& outHeight,
                                            Rect& outRect, int& xAdvance)
{
    outWidth = 0;
    outHeight = 0;
    unsigned char* ret = nullptr;
    // The loop body runs once; break serves as the jump to the shared clean-up below it.
    do
    {
        if (!_fontRef)
            break;
        FT_Int32 flags = FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT;
        if (_distanceFieldEnabled)
            flags |= FT_LOAD_NO_HINTING;
        if (FT_Load_Char(_fontRef, theChar, flags))
            break;

        const FT_Glyph_Metrics& metrics = _fontRef->glyph->metrics;
        outRect.origin.x = (float)(metrics.horiBearingX >> 6);
        // FreeType counts upwards from the baseline and the atlas downwards, hence the sign: a top
        // edge 20 pixels above the baseline becomes -20.
        outRect.origin.y = (float)(-(metrics.horiBearingY >> 6));
        outRect.size.width = (float)(metrics.width >> 6);
        outRect.size.height = (float)(metrics.height >> 6);
        xAdvance = (int)(metrics.horiAdvance >> 6);

        ret = copyGlyphSlotBitmap(outWidth, outHeight);
        if (_outlineSize > 0 && ret)
            ret = blendOutline(theChar, ret, outWidth, outHeight, outRect);
        // No pixels although the size is not zero means that the format was unsupported or that
        // the outline failed.
        if (!ret && (outWidth > 0 && outHeight > 0))
            break;
        return ret;
    } while (false);

    outRect.size.width = 0;
    outRect.size.height = 0;
    xAdvance = 0;
    outWidth = 0;
    outHeight = 0;
    return nullptr;
}

// Combines the glyph just loaded (its pixels at glyphPixels) with its
// stroked outline into a two-byte image: outline coverage first, glyph
// coverage second.
unsigned char* FontFreeType::blendOutline(unsigned short theChar, const unsigned char* glyphPixels,
                                          long& outWidth, long& outHeight, Rect& outRect)
{
    const long glyphWidth = outWidth;
    const long glyphHeight = outHeight;
    // The glyph slot is reused for the outline: keep a copy of the glyph.
    std::vector<unsigned char> glyphCopy(glyphPixels, glyphPixels + (size_t)glyphWidth * glyphHeight);

    FT_BBox bbox;
    unsigned char* outlineBitmap = getGlyphBitmapWithOutline(theChar, bbox);
    if (!outlineBitmap)
        return nullptr;

    // Turns the rectangle back into a box with y pointing up, like the outline's box. Origin (1,
    // -20) and size 10 by 22 give x from 1 to 11 and y from -2 to 20.
    const long glyphMinX = (long)outRect.origin.x;
    const long glyphMaxX = glyphMinX + (long)outRect.size.width;
    const long glyphMinY = (long)(-outRect.size.height - outRect.origin.y);
    const long glyphMaxY = (long)(-outRect.origin.y);

    const long outlineMinX = (long)(bbox.xMin >> 6);
    const long outlineMaxX = (long)(bbox.xMax >> 6);
    const long outlineMinY = (long)(bbox.yMin >> 6);
    const long outlineMaxY = (long)(bbox.yMax >> 6);
    const long outlineWidth = outlineMaxX - outlineMinX;
    const long outlineHeight = outlineMaxY - outlineMinY;

    // The blended image covers both boxes. If a 2-pixel stroke widens the box above to x from -1
    // to 13 and y from -4 to 22, the image is 14 by 26 pixels.
    const long blendMinX = std::min(glyphMinX, outlineMinX);
    const long blendMaxY = std::max(glyphMaxY, outlineMaxY);
    const long blendWidth = std::max(glyphMaxX, outlineMaxX) - blendMinX;
    const long blendHeight = blendMaxY - std::min(glyphMinY, outlineMinY);
    if (blendWidth <= 0 || blendHeight <= 0)
    {
        delete[] outlineBitmap;
        return nullptr;
    }

    unsigned char* blend = new (std::nothrow) unsigned char[(size_t)blendWidth * blendHeight * 2];
    if (!blend)
    {
        delete[] outlineBitmap;
        return nullptr;
    }
    // Pixels that neither source covers must read as no coverage in both channels.
    std::memset(blend, 0, (size_t)blendWidth * blendHeight * 2);

    // Both sources are placed by their boxes; pixels that a rounding
    // difference between a box and its bitmap pushes outside are dropped.
    auto place = [&](const unsigned char* source, long width, long height, long px, long py, int channel) {
        for (long r = 0; r < height; ++r)
        {
            const long y = py + r;
            if (y < 0 || y >= blendHeight)
                continue;
            for (long c = 0; c < width; ++c)
            {
                const long x = px + c;
                if (x >= 0 && x < blendWidth)
                    blend[2 * (y * blendWidth + x) + channel] = source[r * width + c];
            }
        }
    };
    // Rows run downwards, so the vertical position is the distance from the common top edge. In
    // the example the outline goes to (0, 0) and the glyph to (1 + 1, 22 - 20) = (2, 2).
    place(outlineBitmap, outlineWidth, outlineHeight, outlineMinX - blendMinX, blendMaxY - outlineMaxY, 0);
    place(glyphCopy.data(), glyphWidth, glyphHeight, glyphMinX - blendMinX, blendMaxY - glyphMaxY, 1);
    delete[] outlineBitmap;

    outRect.origin.x = (float)blendMinX;
    // Adding the stroke width undoes the upward growth, so the outlined letter keeps the vertical
    // offset of the plain one: -22 + 2 = -20.
    outRect.origin.y = (float)(-blendMaxY) + _outlineSize;
    outRect.size.width = (float)blendWidth;
    outRect.size.height = (float)blendHeight;
    outWidth = blendWidth;
    outHeight = blendHeight;
    return blend;
}

// Draws the outer stroked shape of the character into a new[] buffer owned by the caller. bbox is
// filled whenever a buffer is returned and may be unset when the result is null.
unsigned char* FontFreeType::getGlyphBitmapWithOutline(unsigned short theChar, FT_BBox& bbox)
{
    unsigned char* ret = nullptr;
    // Loads the character again as a vector shape, ignoring embedded bitmaps, since a stroker
    // needs curves. This overwrites the glyph slot.
    if (FT_Load_Char(_fontRef, theChar, FT_LOAD_NO_BITMAP))
        return nullptr;
    if (_fontRef->glyph->format != FT_GLYPH_FORMAT_OUTLINE || !_stroker)
        return nullptr;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(_fontRef->glyph, &glyph))
        return nullptr;
    // Takes the outside border and replaces the glyph with the stroked one, so a single
    // FT_Done_Glyph at the end is enough.
    FT_Glyph_StrokeBorder(&glyph, _stroker, 0, 1);
    if (glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
        // The box is widened to whole pixels, so the shifts by 6 below lose nothing.
        FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &bbox);
        const long width = (long)((bbox.xMax - bbox.xMin) >> 6);
        const long rows = (long)((bbox.yMax - bbox.yMin) >> 6);
        if (width > 0 && rows > 0)
        {
            ret = new (std::nothrow) unsigned char[(size_t)width * rows];
            if (ret)
            {
                std::memset(ret, 0, (size_t)width * rows);
                FT_Bitmap bmp;
                std::memset(&bmp, 0, sizeof(bmp));
                bmp.buffer = ret;
                bmp.width = (unsigned int)width;
                bmp.rows = (unsigned int)rows;
                // A positive pitch makes the renderer store the top row first, the order in which
                // blendOutline reads it.
                bmp.pitch = (int)width;
                bmp.pixel_mode = FT_PIXEL_MODE_GRAY;
                bmp.num_grays = 256;

                FT_Raster_Params params;
                std::memset(&params, 0, sizeof(params));
                params.source = outline;
                params.target = &bmp;
                params.flags = FT_RASTER_FLAG_AA;
                // Drawing starts at the bitmap's corner, so the shape's lower left corner is moved
                // to (0, 0): an xMin of -64 shifts it one pixel to the right.
                FT_Outline_Translate(outline, -bbox.xMin, -bbox.yMin);
                FT_Outline_Render(_FTlibrary, outline, &params);
            }
        }
    }
    // Comes after the drawing, because outline points into this glyph.
    FT_Done_Glyph(glyph);
    return ret;
}

// dest must be a page of PAGE_SIZE by PAGE_SIZE pixels, with two bytes per pixel for outlined
// fonts and one otherwise. Pixels that fall outside the page are skipped. An outlined bitmap is
// deleted once it is drawn, so the caller must not use it afterwards; other bitmaps are left
// alone.
void FontFreeType::renderCharAt(unsigned char* dest, int posX, int posY, unsigned char* bitmap, long bitmapWidth,
                                long bitmapHeight)
{
    if (!dest || !bitmap || bitmapWidth <= 0 || bitmapHeight <= 0)
        return;

    if (_distanceFieldEnabled)
    {
        unsigned char* distanceMap = makeDistanceMap(bitmap, bitmapWidth, bitmapHeight);
        if (!distanceMap)
            return;
        // Must match the size makeDistanceMap computes, because the map is indexed with this
        // width.
        const long width = bitmapWidth + 2 * DistanceMapSpread;
        const long height = bitmapHeight + 2 * DistanceMapSpread;
        for (long r = 0; r < height; ++r)
        {
            const long y = posY + r;
            if (y < 0 || y >= PAGE_SIZE)
                continue;
            for (long c = 0; c < width; ++c)
            {
                const long x = posX + c;
                if (x >= 0 && x < PAGE_SIZE)
                    dest[y * PAGE_SIZE + x] = distanceMap[r * width + c];
            }
        }
        delete[] distanceMap;
        if (_outlineSize > 0)
            delete[] bitmap;
        return;
    }

    const bool outlined = _outlineSize > 0;
    for (long r = 0; r < bitmapHeight; ++r)
    {
        const long y = posY + r;
        if (y < 0 || y >= PAGE_SIZE)
            continue;
        for (long c = 0; c < bitmapWidth; ++c)
        {
            const long x = posX + c;
            if (x < 0 || x >= PAGE_SIZE)
                continue;
            if (outlined)
            {
                // Both channels move together: pixel (3, 1) of a bitmap 14 wide starts at byte 2 *
                // (14 + 3) = 34, with the outline at 34 and the glyph at 35.
                const long source = 2 * (r * bitmapWidth + c);
                const long target = 2 * (y * PAGE_SIZE + x);
                dest[target] = bitmap[source];
                dest[target + 1] = bitmap[source + 1];
            }
            else
            {
                dest[y * PAGE_SIZE + x] = bitmap[r * bitmapWidth + c];
            }
        }
    }
    if (outlined)
        delete[] bitmap;
}

// Converts coverage into a map whose bytes tell how far a pixel is from the glyph's edge. The
// result comes from new[] and is deleted by renderCharAt.
unsigned char* FontFreeType::makeDistanceMap(unsigned char* img, long width, long height)
{
    const long spread = DistanceMapSpread;
    const long outWidth = width + 2 * spread;
    const long outHeight = height + 2 * spread;
    const size_t count = (size_t)outWidth * outHeight;

    std::vector<double> grid(count, 0.0);
    for (long r = 0; r < height; ++r)
        for (long c = 0; c < width; ++c)
            grid[r * outWidth + c + spread] = img[r * width + c] / 255.0;

    std::vector<double> outside = DistanceTransform::distances(grid, (int)outWidth, (int)outHeight);
    // Swaps glyph and background, so that the second transform measures the distances on the other
    // side of the edge.
    for (double& d : grid)
        d = 1.0 - d;
    std::vector<double> inside = DistanceTransform::distances(grid, (int)outWidth, (int)outHeight);

    unsigned char* out = new (std::nothrow) unsigned char[count];
    if (!out)
        return nullptr;
    for (size_t i = 0; i < count; ++i)
    {
        const double o = outside[i] < 0.0 ? 0.0 : outside[i];
        const double n = inside[i] < 0.0 ? 0.0 : inside[i];
        // The edge lies at 128 and each pixel of distance counts 16. An outside distance of 3
        // gives 80 and an inside distance of 2 gives 160; from 8 pixels on, the value is held at 0
        // or 255.
        double value = 128.0 - 16.0 * (o - n);
        if (value < 0.0)
            value = 0.0;
        if (value > 255.0)
            value = 255.0;
        out[i] = (unsigned char)value;
    }
    return out;
}

// Must run before createFontAtlas, which reads the collection once. The custom text is copied, so
// the caller's pointer need not outlive the call; null counts as empty text. For the other
// collections the argument is ignored.
void FontFreeType::setGlyphCollection(GlyphCollection glyphs, const char* customGlyphs)
{
    _usedGlyphs = glyphs;
    if (glyphs == GlyphCollection::CUSTOM)
        _customGlyphs = customGlyphs ? customGlyphs : "";
}

// Null stands for the dynamic collection, which has nothing to prepare. The custom text points
// into this font and is valid until the collection is set again or the font is destroyed.
const char* FontFreeType::getGlyphCollection() const
{
    switch (_usedGlyphs)
    {
    case GlyphCollection::DYNAMIC:
        return nullptr;
    case GlyphCollection::NEHE:
        return _glyphNEHE;
    case GlyphCollection::ASCII:
        return _glyphASCII;
    case GlyphCollection::CUSTOM:
        return _customGlyphs.c_str();
    }
    return nullptr;
}

} // namespace kiln
