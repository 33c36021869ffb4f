/*
 * Turns a font request into a string key, looks that key up in _atlasMap and, on a miss, builds a
 * font and asks it for an atlas. A hit gains one reference and a new atlas arrives with the one it
 * was created with, so in both cases the caller owes one releaseFontAtlas. The map stores plain
 * pointers without a count of its own, so an entry has to leave before its atlas is destroyed. The
 * map is shared static state changed without a lock, so calls must not overlap between threads.
 */
#include "2d/FontAtlasCache.h"

#include <vector>

#include "2d/FontAtlas.h"
#include "2d/FontCharMap.h"
#include "2d/FontFNT.h"
#include "base/StringUtils.h"
#include "renderer/Texture2D.h"

namespace kiln {

std::unordered_map<std::string, FontAtlas*> FontAtlasCache::_atlasMap;

namespace {

// Longest image-path key of a character map, before the size is added.
const size_t MAX_CHAR_MAP_KEY = 249;

} // namespace

// The size is printed with two decimals, so sizes that round to the same text share a key. "a.ttf"
// at 24 with a distance field gives "a.ttfdf24.00".
std::string FontAtlasCache::generateFontName(const std::string& fontFileName, float size, bool useDistanceField)
{
    std::string name = fontFileName;
    if (useDistanceField)
        name += "df";
    return name + StringUtils::format("%.2f", (double)size);
}

// The added reference belongs to the caller. Null means the key is unknown and nothing was
// retained.
FontAtlas* FontAtlasCache::findAndRetain(const std::string& key)
{
    auto it = _atlasMap.find(key);
    if (it == _atlasMap.end())
        return nullptr;
    it->second->retain();
    return it->second;
}

// Serves the FNT and character-map fonts, whose create functions return autoreleased objects. A
// font that makes no atlas therefore needs no release here, unlike the FreeType font in
// getFontAtlasTTF.
FontAtlas* FontAtlasCache::addAtlas(const std::string& key, Font* font)
{
    if (!font)
        return nullptr;
    FontAtlas* atlas = font->createFontAtlas();
    if (!atlas)
        return nullptr;
    _atlasMap[key] = atlas;
    return atlas;
}

FontAtlas* FontAtlasCache::getFontAtlasTTF(const _ttfConfig* config)
{
    if (!config)
        return nullptr;
    // An outline wins over the distance field.
    const bool useDistanceField = config->distanceFieldEnabled && config->outlineSize <= 0;
    // The outline size is always part of the key, even when it is 0. "a.ttf" at 24 with outline 2
    // and the distance field switched on gives "a.ttf24.00_outline_2", because the outline has
    // already turned the field off. The glyph collection is not part of the key, so a request that
    // differs just in its glyphs gets the atlas that is already there.
    const std::string key = generateFontName(config->fontFilePath, config->fontSize, useDistanceField) +
                            "_outline_" + std::to_string(config->outlineSize);
    if (FontAtlas* atlas = findAndRetain(key))
        return atlas;

    FontFreeType* font = FontFreeType::create(config->fontFilePath, config->fontSize, config->glyphs,
                                              config->customGlyphs, useDistanceField, config->outlineSize);
    if (!font)
        return nullptr;
    // On success the font gives its creation reference away inside createFontAtlas, so from here
    // on the atlas alone keeps it alive.
    FontAtlas* atlas = font->createFontAtlas();
    if (!atlas)
    {
        // The font's own reference was not handed to an atlas.
        font->release();
        return nullptr;
    }
    _atlasMap[key] = atlas;
    return atlas;
}

FontAtlas* FontAtlasCache::getFontAtlasFNT(const std::string& fontFileName, const Vec2& imageOffset)
{
    const std::string key = generateFontName(fontFileName, 0, false);
    if (FontAtlas* atlas = findAndRetain(key))
        return atlas;
    return addAtlas(key, FontFNT::create(fontFileName, imageOffset));
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& charMapFile)
{
    const std::string key = generateFontName(charMapFile, 0, false);
    if (FontAtlas* atlas = findAndRetain(key))
        return atlas;
    return addAtlas(key, FontCharMap::create(charMapFile));
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    if (!texture)
        return nullptr;
    // An image passed as a texture is identified by its texture name instead of a path. Texture 7
    // with 16 by 16 cells starting at 32 gives "name:7_16_16_32", and the size suffix makes it
    // "name:7_16_16_320.00".
    const std::string name =
        StringUtils::format("name:%u_%d_%d_%d", (unsigned int)texture->getName(), itemWidth, itemHeight, startCharMap);
    const std::string key = generateFontName(name, 0, false);
    if (FontAtlas* atlas = findAndRetain(key))
        return atlas;
    return addAtlas(key, FontCharMap::create(texture, itemWidth, itemHeight, startCharMap));
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                               int startCharMap)
{
    std::string name =
        StringUtils::format("name:%s_%d_%d_%d", charMapFile.c_str(), itemWidth, itemHeight, startCharMap);
    if (name.size() > MAX_CHAR_MAP_KEY)
        name.resize(MAX_CHAR_MAP_KEY);
    const std::string key = generateFontName(name, 0, false);
    if (FontAtlas* atlas = findAndRetain(key))
        return atlas;
    return addAtlas(key, FontCharMap::create(charMapFile, itemWidth, itemHeight, startCharMap));
}

// Finds the entry by pointer, because the caller doesn't know the key. False means that no entry
// matched and that no reference was dropped.
bool FontAtlasCache::releaseFontAtlas(FontAtlas* atlas)
{
    if (!atlas)
        return false;
    for (auto it = _atlasMap.begin(); it != _atlasMap.end(); ++it)
    {
        if (it->second != atlas)
            continue;
        // The last user is leaving (the atlas's own hold during a purge
        // does not count): the next request must build a fresh atlas.
        if (atlas->getReferenceCount() - atlas->getPurgeReferenceCount() == 1)
            _atlasMap.erase(it);
        // The entry has to be gone before this call, which may destroy the atlas. With one label
        // left and one purge hold the count is 2, and 2 - 1 == 1 erases the entry while the atlas
        // itself lives on until the hold ends.
        atlas->release();
        return true;
    }
    return false;
}

void FontAtlasCache::purgeCachedData()
{
    // Labels answer the purge by releasing and fetching atlases, which
    // changes the map during the walk.
    const std::unordered_map<std::string, FontAtlas*> atlasMapCopy = _atlasMap;
    for (const auto& entry : atlasMapCopy)
        entry.second->purgeTexturesAtlas();
}

void FontAtlasCache::reloadFontAtlasFNT(const std::string& fontFileName, const Vec2& imageOffset)
{
    const std::string key = generateFontName(fontFileName, 0, false);
    // Labels holding the old atlas keep their references to it.
    _atlasMap.erase(key);
    // Since the old entry is erased first, a description that fails to load leaves the key empty
    // and the next request starts afresh.
    FontFNT::reloadBMFontResource(fontFileName);
    FontFNT* font = FontFNT::create(fontFileName, imageOffset);
    if (!font)
        return;
    FontAtlas* atlas = font->createFontAtlas();
    if (atlas)
        _atlasMap[key] = atlas;
}

void FontAtlasCache::unloadFontAtlasTTF(const std::string& fontFileName)
{
    // Only the registry's entries go: the references belong to the labels,
    // which release them themselves.
    for (auto it = _atlasMap.begin(); it != _atlasMap.end();)
    {
        // Keys continue after the file name with size and outline, so a search inside the key
        // catches all variants of the font at once. erase returns the next valid iterator, which
        // is why the loop header does not advance.
        if (it->first.find(fontFileName) != std::string::npos)
            it = _atlasMap.erase(it);
        else
            ++it;
    }
}

} // namespace kiln
