#pragma once

#include <string>
#include <unordered_map>

#include "2d/FontFreeType.h"
#include "math/Vec2.h"

namespace kiln {

class FontAtlas;
class Texture2D;

// The TrueType configuration of a label, copied by value.
struct _ttfConfig
{
    std::string fontFilePath;
    float fontSize;
    GlyphCollection glyphs;
    // Not owned; NUL-terminated UTF-8.
    const char* customGlyphs;
    bool distanceFieldEnabled;
    // Points; pixels after the content scale factor.
    int outlineSize;

    _ttfConfig(const std::string& filePath = "", float size = 12, const GlyphCollection& glyphCollection =
                   GlyphCollection::DYNAMIC, const char* customGlyphCollection = nullptr,
               bool useDistanceField = false, int outline = 0)
        : fontFilePath(filePath)
        , fontSize(size)
        , glyphs(glyphCollection)
        , customGlyphs(customGlyphCollection)
        , distanceFieldEnabled(useDistanceField)
        , outlineSize(outline)
    {
    }
};

// The process-wide registry of font atlases: one per distinct font
// configuration, handed out as counted references. The registry holds no
// reference of its own; an entry goes when its last user releases it.
class FontAtlasCache
{
public:
    static FontAtlas* getFontAtlasTTF(const _ttfConfig* config);
    static FontAtlas* getFontAtlasFNT(const std::string& fontFileName, const Vec2& imageOffset = Vec2::ZERO);
    static FontAtlas* getFontAtlasCharMap(const std::string& charMapFile);
    static FontAtlas* getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static FontAtlas* getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                          int startCharMap);

    static bool releaseFontAtlas(FontAtlas* atlas);
    // Relays the purge request to every atlas.
    static void purgeCachedData();
    static void reloadFontAtlasFNT(const std::string& fontFileName, const Vec2& imageOffset = Vec2::ZERO);
    // Forgets the atlases made from the font file; labels keep theirs.
    static void unloadFontAtlasTTF(const std::string& fontFileName);

    // File name, "df" with a distance field, then the size with 2 decimals.
    static std::string generateFontName(const std::string& fontFileName, float size, bool useDistanceField);

    static std::unordered_map<std::string, FontAtlas*> _atlasMap;

private:
    static FontAtlas* findAndRetain(const std::string& key);
    // The atlas of the font, stored under key; null when there is no font or
    // it makes no atlas.
    static FontAtlas* addAtlas(const std::string& key, Font* font);
};

} // namespace kiln
