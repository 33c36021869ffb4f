/*
 * Describes an image cut into equal cells as a font and turns it into an atlas with one page. The
 * create functions reduce their input to a texture, a cell size and a first character code, and
 * createFontAtlas later walks the grid and registers one letter per cell. The font is
 * autoreleased, so createFontAtlas has to be called before the pool drains, unless someone retains
 * the font. The texture is not retained by the font but by the atlas, once it is added there as
 * page 0.
 */
#include "2d/FontCharMap.h"

#include <new>

#include "2d/FontAtlas.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Value.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

Texture2D* addImage(const std::string& path)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    return cache ? cache->addImage(path) : nullptr;
}

// A missing key reads as 0. For the cell sizes this leads createFontAtlas to its branch without
// characters instead of a division by zero.
int intValue(const ValueMap& dict, const char* key)
{
    auto it = dict.find(key);
    return it == dict.end() ? 0 : it->second.asInt();
}

} // namespace

FontCharMap* FontCharMap::create(const std::string& plistFile)
{
    const std::string pathStr = FileUtils::getInstance()->fullPathForFilename(plistFile);
    const size_t slash = pathStr.find_last_of('/');
    // The image name in the property list is relative to the list's own folder:
    // "/res/digits.plist" gives "/res/", to which the name is appended.
    const std::string relPathStr = (slash == std::string::npos ? pathStr : pathStr.substr(0, slash)) + "/";

    const ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(pathStr);
    auto name = dict.find("textureFilename");
    const std::string textureFilename = relPathStr + (name == dict.end() ? std::string() : name->second.asString());
    const int width = intValue(dict, "itemWidth");
    const int height = intValue(dict, "itemHeight");
    const int startChar = intValue(dict, "firstChar");

    Texture2D* texture = addImage(textureFilename);
    if (!texture)
    {
        log("FontCharMap: cannot load image '%s' of '%s'", textureFilename.c_str(), plistFile.c_str());
        return nullptr;
    }
    return create(texture, width, height, startChar);
}

FontCharMap* FontCharMap::create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    Texture2D* texture = addImage(charMapFile);
    if (!texture)
    {
        log("FontCharMap: cannot load image '%s'", charMapFile.c_str());
        return nullptr;
    }
    return create(texture, itemWidth, itemHeight, startCharMap);
}

// Neither the texture nor the sizes are checked here. createFontAtlas copes with a null texture
// and with sizes of zero or less.
FontCharMap* FontCharMap::create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    FontCharMap* font = new (std::nothrow) FontCharMap(texture, itemWidth, itemHeight, startCharMap);
    if (!font)
        return nullptr;
    font->autorelease();
    return font;
}

FontCharMap::FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
    : _texture(texture)
    , _mapStartChar(startCharMap)
    , _itemWidth(itemWidth)
    , _itemHeight(itemHeight)
{
}

FontCharMap::~FontCharMap() = default;

int* FontCharMap::getHorizontalKerningForTextUTF16(const std::u16string& /*text*/, int& /*outNumLetters*/) const
{
    return nullptr;
}

FontAtlas* FontCharMap::createFontAtlas()
{
    FontAtlas* atlas = new (std::nothrow) FontAtlas(*this);
    if (!atlas)
        return nullptr;
    // This check has to precede the divisions by the cell size further down. The result is still a
    // valid atlas rather than null, so the cache stores it like any other.
    if (!_texture || _itemWidth <= 0 || _itemHeight <= 0)
    {
        // A grid without cells or image: an atlas without characters.
        if (_texture)
            atlas->addTexture(_texture, 0);
        atlas->setLineHeight((float)_itemHeight);
        return atlas;
    }

    const Size& size = _texture->getContentSizeInPixels();
    // Despite its name this is the number of rows. Remainders are cut off: an image 100 pixels
    // high with cells of 32 has 3 rows, and the last 4 pixels are ignored.
    const int itemsPerColumn = (int)(size.height / _itemHeight);
    const int itemsPerRow = (int)(size.width / _itemWidth);
    atlas->setLineHeight((float)_itemHeight);

    const float scale = Director::getInstance()->getContentScaleFactor();
    FontLetterDefinition def;
    def.textureID = 0;
    def.offsetX = 0.0f;
    def.offsetY = 0.0f;
    def.validDefinition = true;
    // Cell positions and sizes go into the atlas in points, the advance in pixels. At a scale
    // factor of 2, a 32-pixel cell is 16 points wide and still advances the pen by 32.
    def.width = _itemWidth / scale;
    def.height = _itemHeight / scale;
    def.xAdvance = _itemWidth;

    // Codes are 16-bit units: past 65535 they wrap around to 0.
    char16_t charId = (char16_t)_mapStartChar;
    for (int row = 0; row < itemsPerColumn; ++row)
    {
        for (int col = 0; col < itemsPerRow; ++col)
        {
            // The product is formed in whole pixels before the division: column 3 of 32-pixel
            // cells at scale 2 starts at 96 / 2 = 48 points.
            def.U = _itemWidth * col / scale;
            def.V = _itemHeight * row / scale;
            atlas->addLetterDefinition(charId, def);
            ++charId;
        }
    }
    // addTexture retains the texture, so from here the page outlives its removal from the texture
    // cache.
    atlas->addTexture(_texture, 0);
    return atlas;
}

} // namespace kiln
