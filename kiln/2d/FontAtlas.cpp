/*
 * Stores one definition per UTF-16 unit and the numbered page textures that the definitions point
 * into. For a FreeType font, prepareLetterDefinitions picks out the units not yet stored, finds
 * their character codes, draws the glyphs row by row into a page buffer in memory and uploads the
 * rows it touched. When a page is full, its rows are uploaded and the same buffer is cleared for
 * the next one. Atlases of other fonts have no page buffer and take their content through
 * addLetterDefinition and addTexture.
 */
#include "2d/FontAtlas.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "2d/Font.h"
#include "2d/FontFreeType.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "math/Size.h"

namespace kiln {

const int FontAtlas::CacheTextureWidth = 512;
const int FontAtlas::CacheTextureHeight = 512;
const char* FontAtlas::CMD_PURGE_FONTATLAS = "__cc_PURGE_FONTATLAS";
const char* FontAtlas::CMD_RESET_FONTATLAS = "__cc_RESET_FONTATLAS";

FontAtlas::FontAtlas(Font& theFont)
    : _font(&theFont)
{
    _font->retain();
    // Null for the other kinds of font. findNewCharacters, conversionU16TOGB2312 and uploadRows
    // use this pointer without a check, so they may run only when it is set.
    _fontFreeType = dynamic_cast<FontFreeType*>(_font);
    if (!_fontFreeType)
        return;

    _lineHeight = (float)_font->getFontMaxHeight();
    _fontAscender = _fontFreeType->getFontAscender();
    _letterEdgeExtend = 2;
    // Both this and _letterEdgeExtend count the two sides of a glyph together; placing a glyph
    // uses half of each.
    _letterPadding = _fontFreeType->isDistanceFieldEnabled() ? 2 * FontFreeType::DistanceMapSpread : 0;
    _currentPageDataSize = CacheTextureWidth * CacheTextureHeight;
    const float outlineSize = _fontFreeType->getOutlineSize();
    if (outlineSize > 0)
    {
        _lineHeight += 2 * outlineSize;
        // Outlined glyphs use two bytes per pixel (AI88), so a page takes 524288 bytes instead of
        // 262144.
        _currentPageDataSize *= 2;
    }
    reinit();
}

FontAtlas::~FontAtlas()
{
    _font->release();
    for (auto& page : _atlasTextures)
        page.second->release();
    _atlasTextures.clear();
    delete[] _currentPageData;
    _currentPageData = nullptr;
    // The converter is opened on first need, so there may be none to close.
    if (_iconv != (iconv_t)-1)
        iconv_close(_iconv);
}

void FontAtlas::reinit()
{
    // An existing buffer is used again. If allocation fails the pointer stays null, and
    // prepareLetterDefinitions then refuses to work.
    if (!_currentPageData)
        _currentPageData = new (std::nothrow) unsigned char[_currentPageDataSize];
    if (!_currentPageData)
    {
        log("FontAtlas: cannot allocate a page buffer of %d bytes", _currentPageDataSize);
        return;
    }
    _currentPage = 0;
    _currentPageOrigX = 0;
    _currentPageOrigY = 0;
    const bool outlined = _fontFreeType->getOutlineSize() > 0;
    startNewPage(outlined ? Texture2D::PixelFormat::AI88 : Texture2D::PixelFormat::A8);
}

// Zeroes the page buffer and adds a texture made from it as the current page.
bool FontAtlas::startNewPage(Texture2D::PixelFormat pixelFormat)
{
    // Glyphs of the page before would otherwise remain in the shared buffer and show up on the new
    // page.
    std::memset(_currentPageData, 0, _currentPageDataSize);
    Texture2D* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return false;
    if (_antialiasEnabled)
        texture->setAntiAliasTexParameters();
    else
        texture->setAliasTexParameters();
    if (!texture->initWithData(_currentPageData, _currentPageDataSize, pixelFormat, CacheTextureWidth,
                               CacheTextureHeight, Size((float)CacheTextureWidth, (float)CacheTextureHeight)))
    {
        log("FontAtlas: cannot create page %d texture", _currentPage);
        texture->release();
        return false;
    }
    addTexture(texture, _currentPage);
    // addTexture has taken its own reference, so this gives up the one from new and leaves the map
    // as holder.
    texture->release();
    return true;
}

void FontAtlas::addLetterDefinition(char16_t utf16Char, const FontLetterDefinition& letterDefinition)
{
    _letterDefinitions[utf16Char] = letterDefinition;
}

bool FontAtlas::getLetterDefinitionForChar(char16_t utf16Char, FontLetterDefinition& letterDefinition)
{
    auto it = _letterDefinitions.find(utf16Char);
    if (it == _letterDefinitions.end())
        return false;
    letterDefinition = it->second;
    // Units without a usable glyph are stored too, so a unit can be found and still give false;
    // the output has been overwritten by then.
    return letterDefinition.validDefinition;
}

void FontAtlas::addTexture(Texture2D* texture, int slot)
{
    if (!texture)
        return;
    // Retaining first lets the same texture be put into its own slot again without being freed.
    texture->retain();
    auto it = _atlasTextures.find(slot);
    if (it != _atlasTextures.end())
    {
        // Replacing a page gives up the atlas's hold on the old texture.
        Texture2D* old = it->second;
        it->second = texture;
        old->release();
        return;
    }
    _atlasTextures[slot] = texture;
}

Texture2D* FontAtlas::getTexture(int slot)
{
    auto it = _atlasTextures.find(slot);
    return it == _atlasTextures.end() ? nullptr : it->second;
}

void FontAtlas::setLineHeight(float newHeight)
{
    _lineHeight = newHeight;
}

void FontAtlas::dispatchPurgeAndReset()
{
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    if (!dispatcher)
        return;
    // Labels release the atlas on the purge event; the reset event still
    // carries it as user data, so it must outlive both dispatches.
    retain();
    // Raised only while the two events are sent, in step with the extra retain.
    ++_purgeReferences;
    dispatcher->dispatchCustomEvent(CMD_PURGE_FONTATLAS, this);
    dispatcher->dispatchCustomEvent(CMD_RESET_FONTATLAS, this);
    --_purgeReferences;
    release();
}

void FontAtlas::listenRendererRecreated(EventCustom* /*event*/)
{
    if (_fontFreeType)
        dispatchPurgeAndReset();
}

void FontAtlas::purgeTexturesAtlas()
{
    // A single page is left alone; only an atlas that has spilled on to a second page is purged.
    if (_fontFreeType && _atlasTextures.size() > 1)
        dispatchPurgeAndReset();
}

void FontAtlas::setAntiAliasTexParameters()
{
    if (_antialiasEnabled)
        return;
    // startNewPage reads this flag as well, so pages made later match the ones changed here.
    _antialiasEnabled = true;
    for (auto& page : _atlasTextures)
        page.second->setAntiAliasTexParameters();
}

void FontAtlas::setAliasTexParameters()
{
    if (!_antialiasEnabled)
        return;
    _antialiasEnabled = false;
    for (auto& page : _atlasTextures)
        page.second->setAliasTexParameters();
}

void FontAtlas::scaleFontLetterDefinition(float scale)
{
    for (auto& entry : _letterDefinitions)
    {
        FontLetterDefinition& def = entry.second;
        def.width *= scale;
        def.height *= scale;
        def.offsetX *= scale;
        def.offsetY *= scale;
        // The advance is a whole number and loses its fraction: 7 scaled by 1.5 becomes 10.
        // Repeated scaling therefore adds up rounding losses.
        def.xAdvance = (int)(def.xAdvance * scale);
    }
}

void FontAtlas::conversionU16TOGB2312(const std::u16string& u16Text,
                                      std::map<char16_t, unsigned int>& charCodeMap)
{
    const size_t length = u16Text.length();
    // GB2312 needs at most two bytes for a character, so two per unit is enough.
    const size_t gbLength = 2 * length;
    std::vector<unsigned char> gbText(gbLength, 0);

    if (_fontFreeType->getEncoding() == FT_ENCODING_GB2312 && length > 0)
    {
        if (_iconv == (iconv_t)-1 && !_iconvFailed)
        {
            _iconv = iconv_open("gb2312", "utf-16le");
            if (_iconv == (iconv_t)-1)
            {
                // Remembered so that the open is tried, and the failure logged, only once per
                // atlas.
                _iconvFailed = true;
                log("FontAtlas: cannot open a UTF-16LE to GB2312 converter");
            }
        }
        if (_iconv != (iconv_t)-1)
        {
            // Starts from the initial shift state, whatever the last call left.
            iconv(_iconv, nullptr, nullptr, nullptr, nullptr);
            char* in = const_cast<char*>(reinterpret_cast<const char*>(u16Text.data()));
            size_t inLeft = 2 * length;
            char* out = reinterpret_cast<char*>(gbText.data());
            size_t outLeft = gbLength;
            iconv(_iconv, &in, &inLeft, &out, &outLeft);
        }
    }

    // Walks the converted bytes alongside the units, one byte for a unit below 256 and two for the
    // rest. For "A" followed by U+4E2D the bytes are 41 D6 D0, so the second unit maps to 0xD6D0.
    size_t index = 0;
    for (char16_t unit : u16Text)
    {
        if (unit < 256)
        {
            charCodeMap[unit] = unit;
            index += 1;
        }
        else
        {
            const unsigned int high = index < gbLength ? gbText[index] : 0;
            const unsigned int low = index + 1 < gbLength ? gbText[index + 1] : 0;
            charCodeMap[unit] = high * 256 + low;
            index += 2;
        }
    }
}

void FontAtlas::findNewCharacters(const std::u16string& u16Text, std::map<char16_t, unsigned int>& charCodeMap)
{
    std::u16string newChars;
    if (_letterDefinitions.empty())
    {
        // Repeated units may pass through here; they collapse later because the result map has one
        // entry per unit.
        newChars = u16Text;
    }
    else
    {
        newChars.reserve(u16Text.length());
        for (char16_t unit : u16Text)
        {
            if (_letterDefinitions.find(unit) == _letterDefinitions.end())
                newChars.push_back(unit);
        }
    }
    if (newChars.empty())
        return;

    switch (_fontFreeType->getEncoding())
    {
    case FT_ENCODING_UNICODE:
        for (char16_t unit : newChars)
            charCodeMap[unit] = unit;
        break;
    case FT_ENCODING_GB2312:
        conversionU16TOGB2312(newChars, charCodeMap);
        break;
    default:
        // The map stays empty here, so prepareLetterDefinitions returns false and stores nothing.
        log("FontAtlas: font encoding %u is not supported", (unsigned int)_fontFreeType->getEncoding());
        break;
    }
}

void FontAtlas::uploadRows(int startY, int rows)
{
    rows = std::min(rows, CacheTextureHeight - startY);
    if (rows <= 0)
        return;
    Texture2D* page = getTexture(_currentPage);
    if (!page)
        return;
    const bool outlined = _fontFreeType->getOutlineSize() > 0;
    const size_t rowBytes = (size_t)CacheTextureWidth * (outlined ? 2 : 1);
    // Skips the rows above startY: on an outlined page a row is 1024 bytes, so row 100 begins at
    // byte 102400.
    const ssize_t offset = static_cast<ssize_t>(rowBytes * startY);
    page->updateWithData(_currentPageData + offset, 0, startY, CacheTextureWidth, rows, _currentPageDataSize - offset);
}

bool FontAtlas::prepareLetterDefinitions(const std::u16string& utf16Text)
{
    if (!_fontFreeType || !_currentPageData)
        return false;

    std::map<char16_t, unsigned int> codeMap;
    findNewCharacters(utf16Text, codeMap);
    // False also means that every unit is already stored, so it does not by itself signal a
    // failure.
    if (codeMap.empty())
        return false;

    const int halfPadding = _letterPadding / 2;
    const int halfExtend = _letterEdgeExtend / 2;
    const float scaleFactor = Director::getInstance()->getContentScaleFactor();
    const Texture2D::PixelFormat pixelFormat =
        _fontFreeType->getOutlineSize() > 0 ? Texture2D::PixelFormat::AI88 : Texture2D::PixelFormat::A8;
    // Rows above this one were uploaded by earlier calls and do not change, so the upload can
    // start here.
    int startY = (int)_currentPageOrigY;

    for (const auto& entry : codeMap)
    {
        long bitmapWidth = 0;
        long bitmapHeight = 0;
        Rect rect;
        int xAdvance = 0;
        unsigned char* bitmap =
            _fontFreeType->getGlyphBitmap((unsigned short)entry.second, bitmapWidth, bitmapHeight, rect, xAdvance);

        FontLetterDefinition def;
        def.xAdvance = xAdvance;
        if (bitmap && bitmapWidth > 0 && bitmapHeight > 0)
        {
            def.validDefinition = true;
            // The cell is larger than the glyph: without a distance field, a glyph 20 pixels wide
            // takes a cell of 22.
            def.width = rect.size.width + _letterPadding + _letterEdgeExtend;
            def.height = rect.size.height + _letterPadding + _letterEdgeExtend;
            def.offsetX = rect.origin.x + halfPadding + halfExtend;
            def.offsetY = _fontAscender + rect.origin.y - halfPadding - halfExtend;

            // Wrap before the glyph raises the row height: the row it starts
            // must be as tall as it, or the next row would overwrite it.
            bool newPage = false;
            // At x 500 a cell of 22 would end at 522, past the 512 of the page, so it begins a new
            // row.
            if (_currentPageOrigX + def.width > CacheTextureWidth)
            {
                _currentPageOrigY += _currLineHeight;
                _currLineHeight = 0;
                _currentPageOrigX = 0;
                newPage = _currentPageOrigY + _lineHeight >= CacheTextureHeight;
            }
            // A cell that would reach past the bottom also goes to a new page.
            newPage = newPage || _currentPageOrigY + def.height > CacheTextureHeight;
            if (newPage)
            {
                // Must come before the page number changes and startNewPage clears the buffer,
                // since uploadRows copies from that buffer into the current page.
                uploadRows(startY, CacheTextureHeight - startY);
                startY = 0;
                _currentPageOrigX = 0;
                _currentPageOrigY = 0;
                _currLineHeight = 0;
                _currentPage++;
                startNewPage(pixelFormat);
            }
            // The row must hold the whole cell plus the pixel between rows;
            // a bitmap a little taller than the row's tallest so far would
            // otherwise reach into the next row.
            const int rowNeed =
                (int)std::max((float)bitmapHeight, rect.size.height) + _letterPadding + _letterEdgeExtend + 1;
            if (rowNeed > _currLineHeight)
                _currLineHeight = rowNeed;

            // Drawn one pixel in from the cell's corner, half of the edge extension, so that a
            // blank border remains.
            _fontFreeType->renderCharAt(_currentPageData, (int)_currentPageOrigX + halfExtend,
                                        (int)_currentPageOrigY + halfExtend, bitmap, bitmapWidth, bitmapHeight);

            def.U = _currentPageOrigX;
            def.V = _currentPageOrigY;
            def.textureID = _currentPage;
            // The additional pixel keeps neighbouring cells in a row apart.
            _currentPageOrigX += def.width + 1;

            // Position and size were in pixels for packing and are stored divided by the scale: 44
            // pixels at a factor of 2 become 22. The offsets and the advance stay undivided.
            def.U /= scaleFactor;
            def.V /= scaleFactor;
            def.width /= scaleFactor;
            def.height /= scaleFactor;
        }
        else
        {
            // A blank such as a space has no bitmap but still advances the pen, so it counts as
            // valid.
            def.validDefinition = xAdvance != 0;
            _currentPageOrigX += 1;
        }
        // Stored even when invalid, so findNewCharacters does not ask the font for this unit
        // again.
        _letterDefinitions[entry.first] = def;
    }

    // Reaches from the first row touched to the foot of the last: with startY 60, a last row at
    // 120, a line height of 40 and a row height of 45, that is 105 rows. uploadRows cuts off what
    // would pass the bottom.
    const int rowsTouched =
        (int)(_currentPageOrigY - startY + std::max(_lineHeight, (float)_currLineHeight));
    uploadRows(startY, rowsTouched);
    return true;
}

} // namespace kiln
