/*
 * Draws a line of text by giving each byte of the string one quad cut from a grid image. The
 * create functions funnel into the initWithString that takes a texture, which sets up the base
 * atlas, stores the first character code and then calls setString. From there setString makes
 * room, stores the text, has updateAtlasValues write the quads and sets the content size and the
 * number of quads to draw. Later colour changes go through updateColor, which touches just the
 * vertex colours, so _string and the quad array have to stay in step.
 */
#include "2d/LabelAtlas.h"

#include <new>

#include "base/Director.h"
#include "base/Log.h"
#include "base/StringUtils.h"
#include "base/Value.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

// A key that is absent reads as 0, so a description without a cell size gives cells of width or
// height 0 instead of an error.
int intValue(const ValueMap& dict, const char* key)
{
    auto it = dict.find(key);
    return it == dict.end() ? 0 : it->second.asInt();
}

} // namespace

LabelAtlas* LabelAtlas::create()
{
    LabelAtlas* label = new (std::nothrow) LabelAtlas();
    if (label)
        label->autorelease();
    return label;
}

LabelAtlas* LabelAtlas::create(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                               int startCharMap)
{
    LabelAtlas* label = new (std::nothrow) LabelAtlas();
    // The label is handed to the autorelease pool after initialisation has succeeded; on failure
    // this function still owns it and deletes it. Deleting null is harmless, so a failed
    // allocation takes the same way out.
    if (label && label->initWithString(text, charMapFile, itemWidth, itemHeight, startCharMap))
    {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

LabelAtlas* LabelAtlas::create(const std::string& text, const std::string& fntFile)
{
    LabelAtlas* label = new (std::nothrow) LabelAtlas();
    if (!label)
        return nullptr;
    // The result is not checked because this overload returns true in every case.
    label->initWithString(text, fntFile);
    label->autorelease();
    return label;
}

LabelAtlas::LabelAtlas()
    : _mapStartChar(0)
{
}

bool LabelAtlas::initWithString(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                                int startCharMap)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(charMapFile) : nullptr;
    if (!texture)
    {
        log("LabelAtlas: cannot load character map '%s'", charMapFile.c_str());
        return false;
    }
    return initWithString(text, texture, itemWidth, itemHeight, startCharMap);
}

bool LabelAtlas::initWithString(const std::string& text, const std::string& fntFile)
{
    const std::string path = FileUtils::getInstance()->fullPathForFilename(fntFile);
    const size_t slash = path.find_last_of('/');
    // The image name in the description is relative to the description's own folder: for a path of
    // "fonts/digits.plist" the directory is "fonts/", and the image name is appended to that.
    const std::string directory = (slash == std::string::npos ? path : path.substr(0, slash)) + "/";

    const ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(path);
    auto name = dict.find("textureFilename");
    const std::string textureFilename = directory + (name == dict.end() ? std::string() : name->second.asString());
    const float scale = Director::getInstance()->getContentScaleFactor();
    // Cell sizes in the description are in pixels and are turned into points here: 32 pixels at a
    // content scale of 2 become 16. The cast drops any fraction.
    const int width = (int)(intValue(dict, "itemWidth") / scale);
    const int height = (int)(intValue(dict, "itemHeight") / scale);
    const int startChar = intValue(dict, "firstChar");

    // A label is wanted whatever became of the image: without one it stays
    // empty and draws nothing.
    initWithString(text, textureFilename, width, height, startChar);
    return true;
}

bool LabelAtlas::initWithString(const std::string& text, Texture2D* texture, int itemWidth, int itemHeight,
                                int startCharMap)
{
    // The base class must be set up first, since setString returns without doing anything while
    // _textureAtlas is null. The text length serves as the initial capacity.
    if (!AtlasNode::initWithTexture(texture, itemWidth, itemHeight, (int)text.size()))
        return false;
    // Has to be set before setString, because updateAtlasValues subtracts it from each byte to
    // find the cell.
    _mapStartChar = startCharMap;
    setString(text);
    return true;
}

void LabelAtlas::setString(const std::string& label)
{
    if (!_textureAtlas)
    {
        // Never initialised, or its image could not be loaded: there is no
        // atlas to hold quads, so the label keeps no text.
        return;
    }
    const int64_t length = (int64_t)label.size();
    // Room is made before any member changes, so when the atlas cannot grow the label keeps its
    // previous text together with the quads that belong to it.
    if (length > _textureAtlas->getTotalQuads() && !_textureAtlas->resizeCapacity(length))
    {
        // Writing the quads anyway would run past the atlas's arrays.
        log("LabelAtlas: cannot hold a text of %lld characters", static_cast<long long>(length));
        return;
    }
    // updateAtlasValues reads the text and its length from _string, so the assignment comes first.
    _string = label;
    updateAtlasValues();
    setContentSize(Size((float)(length * _itemWidth), (float)_itemHeight));
    // A shorter text does not lower the atlas's total: its old quads stay in the array past the
    // new end, and this count marks how many belong to the text.
    _quadsToDraw = length;
}

void LabelAtlas::updateAtlasValues()
{
    // _itemsPerRow is a divisor below, so an image too narrow for one cell ends the work here.
    if (_itemsPerRow == 0 || !_textureAtlas || !_textureAtlas->getTexture())
        return;
    const int64_t length = (int64_t)_string.size();
    Texture2D* texture = _textureAtlas->getTexture();
    const float textureWide = (float)texture->getPixelsWide();
    const float textureHigh = (float)texture->getPixelsHigh();
    // The cell size is held in points and the texture size in pixels; this factor brings both to
    // pixels before they are divided.
    const float scale = _ignoreContentScaleFactor ? 1.0f : Director::getInstance()->getContentScaleFactor();
    const float itemWidthInPixels = _itemWidth * scale;
    const float itemHeightInPixels = _itemHeight * scale;

    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    const Color4B colour(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    for (int64_t i = 0; i < length; ++i)
    {
        // The subtraction is kept to one unsigned byte. With a first character of 48 and 4 cells
        // per row, '7' (55) gives 7, which is row 1, column 3. A code below the first one wraps
        // round: a space (32) gives 240, not a negative index.
        const unsigned char a = (unsigned char)((unsigned char)_string[i] - _mapStartChar);
        const int row = a / _itemsPerRow;
        const int column = a % _itemsPerRow;

        const float left = column * itemWidthInPixels / textureWide;
        const float right = left + itemWidthInPixels / textureWide;
        const float top = row * itemHeightInPixels / textureHigh;
        const float bottom = top + itemHeightInPixels / textureHigh;

        V3F_C4B_T2F_Quad& quad = quads[i];
        quad.tl.texCoords = {left, top};
        quad.tr.texCoords = {right, top};
        quad.bl.texCoords = {left, bottom};
        quad.br.texCoords = {right, bottom};

        // Vertices are in points and start at the node's left edge, so character i covers i to i +
        // 1 cell widths.
        const float x0 = (float)(i * _itemWidth);
        const float x1 = (float)((i + 1) * _itemWidth);
        const float y1 = (float)_itemHeight;
        quad.bl.vertices = Vec3(x0, 0, 0);
        quad.br.vertices = Vec3(x1, 0, 0);
        quad.tl.vertices = Vec3(x0, y1, 0);
        quad.tr.vertices = Vec3(x1, y1, 0);

        quad.tl.colors = colour;
        quad.tr.colors = colour;
        quad.bl.colors = colour;
        quad.br.colors = colour;
    }
    if (length > 0)
    {
        _textureAtlas->setDirty(true);
        const int64_t totalQuads = _textureAtlas->getTotalQuads();
        // The quads were written straight into the array, which does not count them, so the total
        // is raised here when the text has grown past it.
        if (length > totalQuads)
            _textureAtlas->increaseTotalQuadsWith(length - totalQuads);
    }
}

void LabelAtlas::updateColor()
{
    if (!_textureAtlas)
        return;
    Color4B colour(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_isOpacityModifyRGB)
    {
        // With opacity modifying RGB the colour is multiplied by the opacity: a red of 200 at
        // opacity 128 becomes 100, the fraction being dropped.
        colour.r = (uint8_t)(colour.r * _displayedOpacity / 255);
        colour.g = (uint8_t)(colour.g * _displayedOpacity / 255);
        colour.b = (uint8_t)(colour.b * _displayedOpacity / 255);
    }
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    const int64_t length = (int64_t)_string.size();
    for (int64_t i = 0; i < length; ++i)
    {
        quads[i].bl.colors = colour;
        quads[i].br.colors = colour;
        quads[i].tl.colors = colour;
        quads[i].tr.colors = colour;
        // Each quad is handed back to the atlas after its colours change; positions and texture
        // coordinates stay as updateAtlasValues left them.
        _textureAtlas->updateQuad(&quads[i], i);
    }
}

std::string LabelAtlas::getDescription() const
{
    return StringUtils::format("<LabelAtlas | Tag = %d, Label = '%s'>", _tag, _string.c_str());
}

} // namespace kiln
