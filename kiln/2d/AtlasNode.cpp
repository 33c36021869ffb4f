/*
 * Draws a number of textured quads from a texture atlas and keeps blending and colour in line with
 * the texture's alpha. Init builds the atlas, takes the blend function from the texture, works out
 * how many tiles fit on it and sets the number of quads to draw. The caller's colour is kept in
 * _colorUnmodified, while Node gets it scaled by opacity when _isOpacityModifyRGB is on. A change
 * of colour, or of opacity while that flag is on, goes through setColor, so the two stay in step.
 */
#include "2d/AtlasNode.h"

#include <new>

#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

namespace kiln {

AtlasNode* AtlasNode::create(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender)
{
    AtlasNode* node = new (std::nothrow) AtlasNode();
    if (node && node->initWithTileFile(tile, tileWidth, tileHeight, itemsToRender))
    {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

AtlasNode::AtlasNode()
    : _itemsPerRow(0)
    , _itemsPerColumn(0)
    , _itemWidth(0)
    , _itemHeight(0)
    , _colorUnmodified(Color3B::WHITE)
    , _textureAtlas(nullptr)
    , _isOpacityModifyRGB(false)
    , _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED)
    , _quadsToDraw(0)
    , _ignoreContentScaleFactor(false)
{
}

AtlasNode::~AtlasNode()
{
    KL_SAFE_RELEASE(_textureAtlas);
}

bool AtlasNode::initWithTileFile(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(tile) : nullptr;
    if (!texture)
    {
        log("AtlasNode: cannot load tile image '%s'", tile.c_str());
        return false;
    }
    return initWithTexture(texture, tileWidth, tileHeight, itemsToRender);
}

bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender)
{
    // An atlas over no texture would draw with texture name 0 and divide by
    // a zero image size when laying cells out.
    if (!texture)
    {
        log("AtlasNode: no texture for a %d x %d tile grid", tileWidth, tileHeight);
        return false;
    }
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    _colorUnmodified = Color3B::WHITE;
    _isOpacityModifyRGB = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;

    // The new atlas is built in full before the old one is released, so a failure here leaves the
    // old one in place.
    TextureAtlas* atlas = new (std::nothrow) TextureAtlas();
    if (!atlas || !atlas->initWithTexture(texture, itemsToRender))
    {
        log("AtlasNode: cannot make a texture atlas of %d quads", itemsToRender);
        delete atlas;
        return false;
    }
    KL_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = atlas;

    // These three read the texture through _textureAtlas, so they come after it has been assigned.
    updateBlendFunc();
    updateOpacityModifyRGB();
    calculateMaxItems();

    _quadsToDraw = itemsToRender;
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

void AtlasNode::calculateMaxItems()
{
    Texture2D* texture = getTexture();
    // A zero tile size would divide by zero below, so it gives zero counts instead.
    if (!texture || _itemWidth <= 0 || _itemHeight <= 0)
    {
        _itemsPerRow = 0;
        _itemsPerColumn = 0;
        return;
    }
    Size size = _ignoreContentScaleFactor ? texture->getContentSizeInPixels() : texture->getContentSize();
    // The casts drop partial tiles: a 100 x 64 texture with 32 x 32 tiles gives 3 per row and 2
    // per column.
    _itemsPerColumn = (int)(size.height / _itemHeight);
    _itemsPerRow = (int)(size.width / _itemWidth);
}

// Premultiplied pixels already carry their alpha, so the node's colour must be scaled by opacity
// as well; that is why the blend function and the flag are set as a pair.
void AtlasNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    if (!texture)
        return;
    if (texture->hasPremultipliedAlpha())
    {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setOpacityModifyRGB(true);
    }
    else
    {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    }
}

void AtlasNode::updateOpacityModifyRGB()
{
    Texture2D* texture = getTexture();
    if (texture)
        _isOpacityModifyRGB = texture->hasPremultipliedAlpha();
}

Texture2D* AtlasNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void AtlasNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas)
        return;
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
    updateOpacityModifyRGB();
}

void AtlasNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    // Retain before release, so passing the atlas already held does not destroy it.
    KL_SAFE_RETAIN(textureAtlas);
    KL_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = textureAtlas;
}

void AtlasNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!renderer || !_textureAtlas || !_textureAtlas->getTexture() || _quadsToDraw <= 0)
        return;
    // The command is a member because the renderer is given its address, not a copy.
    _quadCommand.init(_globalZOrder, _textureAtlas->getTexture()->getName(), getGLProgramState(), _blendFunc,
                      _textureAtlas->getQuads(), _quadsToDraw, transform, flags);
    renderer->addCommand(&_quadCommand);
}

void AtlasNode::setColor(const Color3B& color)
{
    _colorUnmodified = color;
    Color3B shown = color;
    if (_isOpacityModifyRGB)
    {
        // Integer arithmetic, rounded down: 200 at opacity 128 becomes 200 * 128 / 255 = 100.
        shown.r = (uint8_t)(color.r * _displayedOpacity / 255);
        shown.g = (uint8_t)(color.g * _displayedOpacity / 255);
        shown.b = (uint8_t)(color.b * _displayedOpacity / 255);
    }
    Node::setColor(shown);
}

const Color3B& AtlasNode::getColor() const
{
    // With the flag on, Node holds the scaled colour, so the caller gets back the one it set.
    return _isOpacityModifyRGB ? _colorUnmodified : Node::getColor();
}

void AtlasNode::setOpacity(uint8_t opacity)
{
    // The opacity is set first because setColor scales by _displayedOpacity. Scaling then starts
    // from the unscaled colour; starting from Node's copy would darken it at each call, from 200
    // to 100 to 50 at opacity 128.
    Node::setOpacity(opacity);
    if (_isOpacityModifyRGB)
        setColor(_colorUnmodified);
}

void AtlasNode::setOpacityModifyRGB(bool value)
{
    // Read before the flag changes, since getColor chooses its source by the flag; setColor then
    // applies the colour under the new mode.
    const Color3B oldColor = getColor();
    _isOpacityModifyRGB = value;
    setColor(oldColor);
}

} // namespace kiln
