#pragma once

#include <iconv.h>

#include <map>
#include <string>
#include <sys/types.h>
#include <unordered_map>

#include "base/Ref.h"
#include "renderer/Texture2D.h"

namespace kiln {

class EventCustom;
class Font;
class FontFreeType;

// Where one character lies on which page and how it sits on the line.
struct FontLetterDefinition
{
    float U = 0.0f;       // left edge of the cell on its page (points for TrueType pages)
    float V = 0.0f;       // top edge of the cell, rows counting downwards
    float width = 0.0f;   // cell size, same unit as U and V
    float height = 0.0f;
    float offsetX = 0.0f; // pen position to the cell's left edge, pixels
    float offsetY = 0.0f; // line top to the cell's top edge, pixels downwards
    int textureID = 0;    // page number
    bool validDefinition = false;
    int xAdvance = 0;     // pen advance, pixels
};

// The glyph store behind atlas labels: page textures and one letter
// definition per UTF-16 unit. Atlases of FreeType fonts start with one empty
// page and grow as texts ask for new characters; the other fonts fill theirs
// once when it is made.
class FontAtlas : public Ref
{
public:
    static const int CacheTextureWidth;
    static const int CacheTextureHeight;
    static const char* CMD_PURGE_FONTATLAS;
    static const char* CMD_RESET_FONTATLAS;

    explicit FontAtlas(Font& theFont);
    ~FontAtlas() override;

    void addLetterDefinition(char16_t utf16Char, const FontLetterDefinition& letterDefinition);
    // False when the unit is unknown; otherwise the definition's valid flag.
    bool getLetterDefinitionForChar(char16_t utf16Char, FontLetterDefinition& letterDefinition);

    // Rasterises and packs the characters of the text that are not known
    // yet. False for atlases of non-FreeType fonts and when nothing is new.
    bool prepareLetterDefinitions(const std::u16string& utf16String);

    const std::unordered_map<ssize_t, Texture2D*>& getTextures() const { return _atlasTextures; }
    // Retains the texture (and releases one it replaces under that page).
    void addTexture(Texture2D* texture, int slot);
    // Null for a page that does not exist.
    Texture2D* getTexture(int slot);

    float getLineHeight() const { return _lineHeight; }
    void setLineHeight(float newHeight);

    const Font* getFont() const { return _font; }

    void listenRendererRecreated(EventCustom* event);
    // Asks the labels on a grown TrueType atlas to rebuild on a fresh one.
    void purgeTexturesAtlas();
    // References the atlas holds on itself while it sends the purge and
    // reset events; they belong to no user.
    unsigned int getPurgeReferenceCount() const { return _purgeReferences; }

    void setAntiAliasTexParameters();
    void setAliasTexParameters();

    void scaleFontLetterDefinition(float scale);

    int getCurrentPage() const { return _currentPage; }
    // The CPU copy of the page being filled (CacheTextureHeight rows of
    // CacheTextureWidth pixels, one or two bytes each); null for atlases
    // that do not grow.
    const unsigned char* getCurrentPageData() const { return _currentPageData; }

protected:
    // The label's shrink search lays text out on scaled copies of the letter
    // definitions, swapped in and out of the atlas.
    friend class Label;

    void reinit();
    // Unit → glyph code of the characters of the text without a definition.
    void findNewCharacters(const std::u16string& u16Text, std::map<char16_t, unsigned int>& charCodeMap);
    void conversionU16TOGB2312(const std::u16string& u16Text, std::map<char16_t, unsigned int>& charCodeMap);

    bool startNewPage(Texture2D::PixelFormat pixelFormat);
    void uploadRows(int startY, int rows);
    void dispatchPurgeAndReset();

    std::unordered_map<ssize_t, Texture2D*> _atlasTextures;
    std::unordered_map<char16_t, FontLetterDefinition> _letterDefinitions;
    float _lineHeight = 0.0f;
    Font* _font = nullptr;
    FontFreeType* _fontFreeType = nullptr;
    iconv_t _iconv = (iconv_t)-1;
    bool _iconvFailed = false;

    int _currentPage = 0;
    unsigned char* _currentPageData = nullptr;
    int _currentPageDataSize = 0;
    float _currentPageOrigX = 0.0f;
    float _currentPageOrigY = 0.0f;
    int _letterPadding = 0;
    int _letterEdgeExtend = 0;
    int _fontAscender = 0;
    bool _antialiasEnabled = true;
    int _currLineHeight = 0;
    unsigned int _purgeReferences = 0;
};

} // namespace kiln
