/*
 * Builds an atlas from a parsed bitmap-font description and its page image. FontFNT::create
 * obtains the description, checks that the image loads and wraps both in an autoreleased font;
 * createFontAtlas then copies the character rectangles into letter definitions and attaches the
 * image as page 0. Parsed descriptions sit in the shared map s_configurations, while each font
 * retains the one it uses, so clearing or reloading the map does not pull it away from living
 * fonts.
 */
#include "2d/FontFNT.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "2d/BMFontConfiguration.h"
#include "2d/FontAtlas.h"
#include "base/Director.h"
#include "base/Log.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

Texture2D* addImage(const std::string& path)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    return cache ? cache->addImage(path) : nullptr;
}

} // namespace

FontFNT* FontFNT::create(const std::string& fntFilePath, const Vec2& imageOffset)
{
    BMFontConfiguration* newConf = FNTConfigLoadFile(fntFilePath);
    if (!newConf)
        return nullptr;
    // The texture itself is not kept. This load makes a missing image fail early, and
    // createFontAtlas asks the texture cache for the image again.
    if (!addImage(newConf->_atlasName))
    {
        log("FontFNT: cannot load page image '%s' of '%s'", newConf->_atlasName.c_str(), fntFilePath.c_str());
        return nullptr;
    }
    FontFNT* font = new (std::nothrow) FontFNT(newConf, imageOffset);
    if (!font)
        return nullptr;
    font->autorelease();
    return font;
}

FontFNT::FontFNT(BMFontConfiguration* theContfig, const Vec2& imageOffset)
    : _configuration(theContfig)
    , _imageOffset(imageOffset / Director::getInstance()->getContentScaleFactor())
    , _fontSize((float)theContfig->_fontSize)
{
    _configuration->retain();
}

FontFNT::~FontFNT()
{
    _configuration->release();
}

// The pointer is reset so that reloadBMFontResource can tell that it has to allocate a new map.
void FontFNT::purgeCachedData()
{
    if (s_configurations)
    {
        s_configurations->clear();
        delete s_configurations;
        s_configurations = nullptr;
    }
}

bool FontFNT::reloadBMFontResource(const std::string& fntFilePath)
{
    if (!s_configurations)
        s_configurations = new (std::nothrow) Map<std::string, BMFontConfiguration*>();
    if (!s_configurations)
        return false;
    // The old description goes before the file is parsed again, so after a failure the map has no
    // entry for it. Fonts made earlier keep the description they retained.
    s_configurations->erase(fntFilePath);
    BMFontConfiguration* ret = BMFontConfiguration::create(fntFilePath);
    if (!ret)
        return false;
    s_configurations->insert(fntFilePath, ret);
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // The page image may have changed along with the description, so its cached texture is
    // refreshed too.
    if (cache)
        cache->reloadTexture(ret->_atlasName);
    return true;
}

int FontFNT::getOriginalFontSize() const
{
    return _configuration->_fontSize;
}

// The two codes are combined into one lookup key, and their order matters. A pair that is not
// listed has a kerning of 0.
int FontFNT::getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const
{
    auto it = _configuration->_kerningDictionary.find(BMFontConfiguration::kerningKey(firstChar, secondChar));
    return it == _configuration->_kerningDictionary.end() ? 0 : it->second;
}

// Entry c is the correction between characters c - 1 and c, so the first is always 0: "AVA" gives
// 0, the value for A-V and the value for V-A. The array comes from new[] and belongs to the
// caller. Empty text sets the count to 0 and returns null.
int* FontFNT::getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const
{
    outNumLetters = (int)text.length();
    if (!outNumLetters)
        return nullptr;
    int* sizes = new (std::nothrow) int[outNumLetters];
    if (!sizes)
        return nullptr;
    sizes[0] = 0;
    for (int c = 1; c < outNumLetters; ++c)
        sizes[c] = getHorizontalKerningForChars(text[c - 1], text[c]);
    return sizes;
}

FontAtlas* FontFNT::createFontAtlas()
{
    // Refuses a description without characters or line height before anything is allocated, so
    // there is nothing to undo.
    if (_configuration->_fontDefs.empty() || !_configuration->getCharacterSet() ||
        _configuration->getCharacterSet()->empty() || _configuration->_commonHeight == 0)
    {
        return nullptr;
    }
    FontAtlas* atlas = new (std::nothrow) FontAtlas(*this);
    if (!atlas)
        return nullptr;

    const float originalFontSize = (float)_configuration->_fontSize;
    // Equal sizes take exactly 1, which also avoids 0 / 0 when both are 0. A 32-unit font set to
    // 16 gives 0.5, and a common height of 40 becomes a line height of 20. The factor is applied
    // to the line height alone, not to the letters.
    const float factor = std::fabs(_fontSize - originalFontSize) < FLT_EPSILON ? 1.0f : _fontSize / originalFontSize;
    atlas->setLineHeight(_configuration->_commonHeight * factor);

    const float scale = Director::getInstance()->getContentScaleFactor();
    for (const _BMFontDef& fontDef : _configuration->getFontDefs())
    {
        FontLetterDefinition def;
        // The rectangle is in pixels and is converted here, while _imageOffset was already
        // converted in the constructor. At scale 2, x = 64 with a given offset of 10 yields 32 + 5
        // = 37 points.
        def.U = fontDef.rect.origin.x / scale + _imageOffset.x;
        def.V = fontDef.rect.origin.y / scale + _imageOffset.y;
        def.width = fontDef.rect.size.width / scale;
        def.height = fontDef.rect.size.height / scale;
        // Offsets and advance stay in pixels, as FontLetterDefinition expects.
        def.offsetX = fontDef.xOffset;
        def.offsetY = fontDef.yOffset;
        def.textureID = 0;
        def.validDefinition = true;
        def.xAdvance = fontDef.xAdvance;
        atlas->addLetterDefinition((char16_t)(fontDef.charID & 0xFFFF), def);
    }

    Texture2D* page = addImage(_configuration->_atlasName);
    if (!page)
    {
        log("FontFNT: cannot load page image '%s'", _configuration->_atlasName.c_str());
        // Drops the sole reference to the half-built atlas. The font is not released here, because
        // its creation reference belongs to the autorelease pool.
        atlas->release();
        return nullptr;
    }
    atlas->addTexture(page, 0);
    return atlas;
}

} // namespace kiln
