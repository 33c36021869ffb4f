/*
 * Shows a texture, or a part of one, as a node, either drawn by its own triangles command or as a
 * quad in a batch node's atlas. The initialisers end in initWithTexture, which resets the state
 * and calls setTexture and setTextureRect to work out size, offset, corners and texture
 * coordinates; sprite frames pass through the same two steps. Unbatched, the corners stay in local
 * coordinates and draw supplies the transform. Batched, changes mark the sprite dirty, and
 * updateTransform later writes transformed corners into the atlas slot.
 */
#include "2d/Sprite.h"

#include <algorithm>
#include <new>

#include "2d/Animation.h"
#include "2d/AnimationCache.h"
#include "2d/Camera.h"
#include "2d/SpriteBatchNode.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteFrameCache.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/StringUtils.h"
#include "platform/Image.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

const char* const kWhiteImageKey = "/kl_2x2_white_image";

TextureCache* textureCache()
{
    return Director::getInstance()->getTextureCache();
}

Texture2D* whiteTexture()
{
    TextureCache* cache = textureCache();
    if (!cache)
        return nullptr;
    // Looking in the cache first means the image is built again only if the cache no longer has
    // it.
    Texture2D* texture = cache->getTextureForKey(kWhiteImageKey);
    if (texture)
        return texture;
    // Sixteen bytes make 2 x 2 pixels of four bytes each, matching the size passed to
    // initWithRawData.
    static const unsigned char kl_2x2_white_image[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    auto* image = new (std::nothrow) Image();
    if (!image)
        return nullptr;
    if (image->initWithRawData(kl_2x2_white_image, sizeof(kl_2x2_white_image), 2, 2, 8))
        texture = cache->addImage(image, kWhiteImageKey);
    // Drops this function's own reference whether or not the image could be set up; texture is
    // still null if it could not.
    image->release();
    return texture;
}

} // namespace

// Creators

Sprite* Sprite::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) Sprite(), [](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& filename)
{
    return autoreleaseIfInitialised(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithFile(filename); });
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect)
{
    return autoreleaseIfInitialised(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithFile(filename, rect); });
}

Sprite* Sprite::create(const PolygonInfo& info)
{
    return autoreleaseIfInitialised(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithPolygon(info); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture)
{
    if (!texture)
    {
        log("Sprite: createWithTexture given no texture");
        return nullptr;
    }
    return autoreleaseIfInitialised(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithTexture(texture); });
}

// Accepts a null texture, unlike the form without a rectangle, which needs the texture to learn
// its size. setTexture then puts the white texture in its place.
Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    return autoreleaseIfInitialised(new (std::nothrow) Sprite(),
                        [&](Sprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame)
    {
        log("Sprite: createWithSpriteFrame given no sprite frame");
        return nullptr;
    }
    return autoreleaseIfInitialised(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    // The cache logs the unknown name.
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    return frame ? createWithSpriteFrame(frame) : nullptr;
}

Sprite::Sprite()
    : _textureAtlas(nullptr)
    , _atlasIndex(INDEX_NOT_INITIALIZED)
    , _batchNode(nullptr)
    , _dirty(false)
    , _recursiveDirty(false)
    , _shouldBeHidden(false)
    , _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED)
    , _texture(nullptr)
    , _spriteFrame(nullptr)
    , _rectRotated(false)
    , _quad()
    , _opacityModifyRGB(false)
    , _flippedX(false)
    , _flippedY(false)
    , _insideBounds(true)
    , _fileType(0)
{
}

Sprite::~Sprite()
{
    // These two are the retained members. The batch node and the atlas are plain pointers that
    // setBatchNode stores without retaining, so they are not released here.
    KL_SAFE_RELEASE(_spriteFrame);
    KL_SAFE_RELEASE(_texture);
}

std::string Sprite::getDescription() const
{
    int textureID = 0;
    // A batched sprite is drawn from the atlas, so the atlas texture is the one reported; 0 stands
    // for no texture at all.
    if (_batchNode && _textureAtlas && _textureAtlas->getTexture())
        textureID = static_cast<int>(_textureAtlas->getTexture()->getName());
    else if (_texture)
        textureID = static_cast<int>(_texture->getName());
    return StringUtils::format("<Sprite | Tag = %d, TextureID = %d>", _tag, textureID);
}

// Initialisers

bool Sprite::init()
{
    // Gives a sprite of zero size that carries the white texture, ready for a later setTextureRect
    // or setTexture.
    return initWithTexture(nullptr, Rect::ZERO);
}

bool Sprite::initWithTexture(Texture2D* texture)
{
    if (!texture)
    {
        log("Sprite: initWithTexture given no texture");
        return false;
    }
    Rect rect = Rect::ZERO;
    rect.size = texture->getContentSize();
    return initWithTexture(texture, rect);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect)
{
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    bool result = Node::init();
    if (result)
    {
        // Cleared before setTexture is called below, because that method leaves the texture alone
        // while a batch node is set.
        _batchNode = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        _opacityModifyRGB = true;
        // A starting value, like the opacity flag above: setTexture may change both through
        // updateBlendFunc once it knows whether the texture is premultiplied.
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        _flippedX = _flippedY = false;
        setAnchorPoint(Vec2(0.5f, 0.5f));
        _offsetPosition = Vec2::ZERO;
        _quad = V3F_C4B_T2F_Quad();
        _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = Color4B::WHITE;
        setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
        // The texture has to be in place before the rectangle, since setTextureCoords divides by
        // the texture's size in pixels.
        setTexture(texture);
        setTextureRect(rect, rotated, rect.size);
        setBatchNode(nullptr);
    }
    // Marked after setBatchNode(nullptr), which clears both flags. The sprite thus starts dirty,
    // and its first updateTransform in a batch does the full work.
    _recursiveDirty = true;
    setDirty(true);
    return result;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame)
    {
        log("Sprite: initWithSpriteFrame given no sprite frame");
        return false;
    }
    // This first pass sets up the general state with the bare rectangle. setSpriteFrame then adds
    // what the frame knows beyond that: rotation, trim offset and untrimmed size.
    const bool result = initWithTexture(spriteFrame->getTexture(), spriteFrame->getRect());
    setSpriteFrame(spriteFrame);
    return result;
}

bool Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    _fileName = spriteFrameName;
    // Type 1 says that _fileName holds a sprite frame's name, type 0 that it holds an image file.
    // Both fields are set before the lookup and so remain after a failed one.
    _fileType = 1;
    // The cache logs the unknown name.
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (!frame)
        return false;
    return initWithSpriteFrame(frame);
}

bool Sprite::initWithFile(const std::string& filename)
{
    if (filename.empty())
    {
        log("Sprite: initWithFile given an empty file name");
        return false;
    }
    _fileName = filename;
    _fileType = 0;
    TextureCache* cache = textureCache();
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    if (!texture)
    {
        log("Sprite: could not load image %s", filename.c_str());
        return false;
    }
    Rect rect = Rect::ZERO;
    rect.size = texture->getContentSize();
    return initWithTexture(texture, rect);
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect)
{
    _fileName = filename;
    _fileType = 0;
    TextureCache* cache = textureCache();
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    if (!texture)
    {
        log("Sprite: could not load image %s", filename.c_str());
        return false;
    }
    return initWithTexture(texture, rect);
}

bool Sprite::initWithPolygon(const PolygonInfo& info)
{
    TextureCache* cache = textureCache();
    Texture2D* texture = cache ? cache->addImage(info.filename) : nullptr;
    if (!texture || !initWithTexture(texture))
    {
        log("Sprite: could not load the mesh's image %s", info.filename.c_str());
        return false;
    }
    // The mesh is stored after initWithTexture, because setTextureRect in there puts the plain
    // quad into _polyInfo and would overwrite it.
    _polyInfo = info;
    const float scale = Director::getInstance()->getContentScaleFactor();
    // The mesh's rectangle is in pixels and the content size in points: 200 pixels at a scale
    // factor of 2 give 100 points.
    setContentSize(Size(info.rect.size.width / scale, info.rect.size.height / scale));
    return true;
}

// Texture and rectangle

void Sprite::setTexture(const std::string& filename)
{
    TextureCache* cache = textureCache();
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    setTexture(texture);
    // Cleared before setTextureRect reads it, as the trim offset of an earlier sprite frame has no
    // meaning for a whole image.
    _unflippedOffsetPositionFromCenter = Vec2::ZERO;
    Rect rect = Rect::ZERO;
    if (texture)
        rect.size = texture->getContentSize();
    // If the image could not be loaded the rectangle is empty, so the sprite shrinks to zero size
    // with the white texture set.
    setTextureRect(rect);
}

void Sprite::setTexture(Texture2D* texture)
{
    if (!texture)
        texture = whiteTexture();
    // In a batch the picture comes from the atlas texture, so the sprite's own one is left
    // unchanged.
    if (_batchNode)
        return;
    if (_texture != texture)
    {
        // Retain first, release second, then look at the alpha: updateBlendFunc reads the new
        // _texture, so it must follow the assignment.
        KL_SAFE_RETAIN(texture);
        KL_SAFE_RELEASE(_texture);
        _texture = texture;
        updateBlendFunc();
        markPictureChanged();
    }
}

void Sprite::setTextureRect(const Rect& rect)
{
    setTextureRect(rect, false, rect.size);
}

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize)
{
    // Stored before setTextureCoords runs, which reads the flag to choose how the corners map onto
    // the texture.
    _rectRotated = rotated;
    markPictureChanged();
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    setTextureCoords(rect);

    Vec2 relativeOffset = _unflippedOffsetPositionFromCenter;
    if (_flippedX)
        relativeOffset.x = -relativeOffset.x;
    if (_flippedY)
        relativeOffset.y = -relativeOffset.y;
    // Centres the trimmed rectangle in the untrimmed size, then shifts it by the trim offset. With
    // a content width of 100, a rectangle 60 wide and an offset of 5, the left edge lies at 5 + 20
    // = 25; flipped, the offset is -5 and the edge lies at 15, the exact mirror image.
    _offsetPosition.x = relativeOffset.x + (_contentSize.width - _rect.size.width) / 2;
    _offsetPosition.y = relativeOffset.y + (_contentSize.height - _rect.size.height) / 2;

    // Batched corners need the transform as well, so they are left to updateTransform; otherwise
    // the local corners can be set at once.
    if (_batchNode)
        setDirty(true);
    else
        setQuadPositionsFromRect();
    // Makes the quad the mesh to draw, replacing a polygon mesh set earlier. Callers that want a
    // polygon must assign it after this method.
    _polyInfo.setQuad(&_quad);
}

void Sprite::setQuadPositionsFromRect()
{
    const float x1 = _offsetPosition.x;
    const float y1 = _offsetPosition.y;
    const float x2 = x1 + _rect.size.width;
    const float y2 = y1 + _rect.size.height;
    _quad.bl.vertices = Vec3(x1, y1, 0);
    _quad.br.vertices = Vec3(x2, y1, 0);
    _quad.tl.vertices = Vec3(x1, y2, 0);
    _quad.tr.vertices = Vec3(x2, y2, 0);
}

void Sprite::setTextureCoords(const Rect& rectInPoints)
{
    // The rectangle comes in points while the texture is measured in pixels, so it is scaled
    // before the division below.
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Rect rect(rectInPoints.origin.x * scale, rectInPoints.origin.y * scale, rectInPoints.size.width * scale,
                    rectInPoints.size.height * scale);

    Texture2D* texture = _batchNode && _textureAtlas ? _textureAtlas->getTexture() : _texture;
    if (!texture)
        return;
    const float atlasWidth = static_cast<float>(texture->getPixelsWide());
    const float atlasHeight = static_cast<float>(texture->getPixelsHigh());

    float left = rect.origin.x / atlasWidth;
    float top = rect.origin.y / atlasHeight;
    // A rotated picture lies on its side in the texture, so width and height trade places. A 30 x
    // 50 pixel rectangle at (10, 20) covers x 10 to 60 and y 20 to 50; in a 100 x 100 texture that
    // is left 0.1, right 0.6, top 0.2, bottom 0.5.
    if (_rectRotated)
    {
        float right = (rect.origin.x + rect.size.height) / atlasWidth;
        float bottom = (rect.origin.y + rect.size.width) / atlasHeight;
        // The sprite's horizontal axis runs along the texture's vertical one here, so a flip in x
        // exchanges top and bottom, and a flip in y exchanges left and right.
        if (_flippedX)
            std::swap(top, bottom);
        if (_flippedY)
            std::swap(left, right);
        _quad.bl.texCoords = {left, top};
        _quad.br.texCoords = {left, bottom};
        _quad.tl.texCoords = {right, top};
        _quad.tr.texCoords = {right, bottom};
    }
    else
    {
        // Unrotated, the same 30 x 50 rectangle at (10, 20) covers x 10 to 40 and y 20 to 70, and
        // the flips act on their own axes. The lower corners take the larger vertical coordinate,
        // as the rectangle is measured from the texture's top.
        float right = (rect.origin.x + rect.size.width) / atlasWidth;
        float bottom = (rect.origin.y + rect.size.height) / atlasHeight;
        if (_flippedX)
            std::swap(left, right);
        if (_flippedY)
            std::swap(top, bottom);
        _quad.bl.texCoords = {left, bottom};
        _quad.br.texCoords = {right, bottom};
        _quad.tl.texCoords = {left, top};
        _quad.tr.texCoords = {right, top};
    }
}

// Sprite frames

void Sprite::setSpriteFrame(const std::string& spriteFrameName)
{
    // The cache logs the unknown name; the sprite keeps what it shows.
    if (SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName))
        setSpriteFrame(frame);
}

void Sprite::setSpriteFrame(SpriteFrame* newFrame)
{
    if (!newFrame)
    {
        log("Sprite: setSpriteFrame given no sprite frame; %s keeps its frame", getDescription().c_str());
        return;
    }
    // Giving the same frame again skips the reference counting, yet everything below is still
    // applied anew, so changes made to the sprite's rectangle in between are undone.
    if (_spriteFrame != newFrame)
    {
        newFrame->retain();
        KL_SAFE_RELEASE(_spriteFrame);
        _spriteFrame = newFrame;
    }
    // Must precede setTextureRect, which derives the position of the trimmed rectangle from this
    // offset.
    _unflippedOffsetPositionFromCenter = newFrame->getOffset();

    Texture2D* texture = newFrame->getTexture();
    if (texture != _texture)
        setTexture(texture);

    _rectRotated = newFrame->isRotated();
    setTextureRect(newFrame->getRect(), newFrame->isRotated(), newFrame->getOriginalSize());
    // Comes last because setTextureRect has just installed the plain quad; a frame with a mesh of
    // its own replaces it here.
    if (newFrame->hasPolygonInfo())
        _polyInfo = newFrame->getPolygonInfo();
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, int64_t frameIndex)
{
    Animation* animation = AnimationCache::getInstance()->getAnimation(animationName);
    if (!animation)
    {
        log("Sprite: no cached animation '%s'; %s keeps its frame", animationName.c_str(), getDescription().c_str());
        return;
    }
    const Vector<AnimationFrame*>& frames = animation->getFrames();
    // Valid indexes run from 0 to the number of frames less one, so an animation of 8 frames
    // accepts 0 to 7 and an empty one accepts none.
    if (frameIndex < 0 || frameIndex >= frames.size())
    {
        log("Sprite: frame %lld is outside animation '%s' of %lld frames; %s keeps its frame",
            static_cast<long long>(frameIndex), animationName.c_str(), static_cast<long long>(frames.size()),
            getDescription().c_str());
        return;
    }
    setSpriteFrame(frames.at(frameIndex)->getSpriteFrame());
}

SpriteFrame* Sprite::getSpriteFrame() const
{
    if (_spriteFrame)
        return _spriteFrame;
    // Without a stored frame, one is built from what the sprite shows now, with points turned back
    // into pixels. It is not kept in _spriteFrame, so the next call builds another.
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Rect rectInPixels(_rect.origin.x * scale, _rect.origin.y * scale, _rect.size.width * scale,
                            _rect.size.height * scale);
    return SpriteFrame::createWithTexture(
        _texture, rectInPixels, _rectRotated,
        Vec2(_unflippedOffsetPositionFromCenter.x * scale, _unflippedOffsetPositionFromCenter.y * scale),
        Size(_contentSize.width * scale, _contentSize.height * scale));
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const
{
    if (!frame)
        return false;
    // The comparison goes by rectangle, texture name and offset, not by pointer, so a different
    // frame object describing the same picture counts as displayed. A missing texture compares as
    // name 0.
    Texture2D* frameTexture = frame->getTexture();
    const GLuint frameName = frameTexture ? frameTexture->getName() : 0;
    const GLuint ownName = _texture ? _texture->getName() : 0;
    return frame->getRect().equals(_rect) && frameName == ownName &&
           frame->getOffset().equals(_unflippedOffsetPositionFromCenter);
}

// Appearance

void Sprite::updateBlendFunc()
{
    // Keeps the blend function and the opacity flag in step: premultiplied colours have to be
    // scaled by the opacity too, while others are weighted by alpha during blending. No texture
    // counts as not premultiplied.
    if (_texture && _texture->hasPremultipliedAlpha())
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

void Sprite::setOpacityModifyRGB(bool modify)
{
    if (_opacityModifyRGB != modify)
    {
        _opacityModifyRGB = modify;
        markPictureChanged();
        // The vertex colours depend on the flag just changed, so they are worked out again.
        updateColor();
    }
}

void Sprite::updateColor()
{
    const Color4B color = vertexColor(_displayedColor, _displayedOpacity, _opacityModifyRGB);
    V3F_C4B_T2F* verts = _polyInfo.triangles.verts;
    // The pointer is tested in the loop condition, so a mesh without vertices is simply passed
    // over.
    for (int64_t i = 0; verts && i < _polyInfo.triangles.vertCount; ++i)
        verts[i].colors = color;

    if (_batchNode)
    {
        // A sprite with an atlas slot sends its quad there straight away; one still without a slot
        // is marked dirty, to be written by updateTransform.
        if (_atlasIndex != INDEX_NOT_INITIALIZED && _textureAtlas)
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        else
            setDirty(true);
    }
}

void Sprite::setFlippedX(bool flippedX)
{
    // flipMeshX mirrors whatever is there, so it must run just once per real change; setting the
    // same value again would otherwise turn the picture back.
    if (_flippedX == flippedX)
        return;
    _flippedX = flippedX;
    markPictureChanged();
    flipMeshX();
    // In a batch the mirrored corners don't last: updateTransform computes them anew and
    // setTextureCoords expresses the flip through the texture coordinates.
    if (_batchNode)
        setDirty(true);
}

void Sprite::setFlippedY(bool flippedY)
{
    if (_flippedY == flippedY)
        return;
    _flippedY = flippedY;
    markPictureChanged();
    flipMeshY();
    if (_batchNode)
        setDirty(true);
}

void Sprite::flipMeshX()
{
    V3F_C4B_T2F* verts = _polyInfo.triangles.verts;
    // Mirrors about the middle of the content size: in a width of 100, x = 10 becomes 90, and a
    // second call brings it back to 10.
    for (int64_t i = 0; verts && i < _polyInfo.triangles.vertCount; ++i)
        verts[i].vertices.x = _contentSize.width - verts[i].vertices.x;
}

void Sprite::flipMeshY()
{
    V3F_C4B_T2F* verts = _polyInfo.triangles.verts;
    for (int64_t i = 0; verts && i < _polyInfo.triangles.vertCount; ++i)
        verts[i].vertices.y = _contentSize.height - verts[i].vertices.y;
}

// Transform setters

void Sprite::markTransformDirty()
{
    // The flag says that the sprite and the sprites below it have been marked already, which
    // spares walking the subtree for several setters in a row. updateTransform clears it.
    if (_recursiveDirty)
        return;
    _recursiveDirty = true;
    setDirty(true);
    if (!_children.empty())
        setDirtyRecursively(true);
}

void Sprite::setDirtyRecursively(bool value)
{
    _recursiveDirty = value;
    setDirty(value);
    for (Node* child : _children)
    {
        // A child that is not a sprite is passed over, together with whatever hangs below it.
        if (auto* sprite = dynamic_cast<Sprite*>(child))
            sprite->setDirtyRecursively(true);
    }
}

void Sprite::setScaleX(float scaleX)
{
    // Node stores the value first, then the sprite is marked so that updateTransform rebuilds its
    // batched quad. The similar setters below follow the same pattern.
    Node::setScaleX(scaleX);
    markTransformDirty();
}

void Sprite::setScaleY(float scaleY)
{
    Node::setScaleY(scaleY);
    markTransformDirty();
}

void Sprite::setScale(float scale)
{
    Node::setScale(scale);
    markTransformDirty();
}

void Sprite::setScale(float scaleX, float scaleY)
{
    Node::setScale(scaleX, scaleY);
    markTransformDirty();
}

void Sprite::setPosition(const Vec2& position)
{
    Node::setPosition(position);
    markTransformDirty();
}

void Sprite::setPosition(float x, float y)
{
    Node::setPosition(x, y);
    markTransformDirty();
}

void Sprite::setPositionZ(float positionZ)
{
    Node::setPositionZ(positionZ);
    markTransformDirty();
}

void Sprite::setSkewX(float skewX)
{
    Node::setSkewX(skewX);
    markTransformDirty();
}

void Sprite::setSkewY(float skewY)
{
    Node::setSkewY(skewY);
    markTransformDirty();
}

void Sprite::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
    markTransformDirty();
}

void Sprite::setVisible(bool visible)
{
    Node::setVisible(visible);
    // Visibility counts as part of the transform here, because updateTransform is what collapses
    // the quad of a hidden sprite, and its descendants depend on the result.
    markTransformDirty();
}

void Sprite::setRotation(float rotation)
{
    Node::setRotation(rotation);
    markTransformDirty();
}

void Sprite::setRotationSkewX(float rotationX)
{
    Node::setRotationSkewX(rotationX);
    markTransformDirty();
}

void Sprite::setRotationSkewY(float rotationY)
{
    Node::setRotationSkewY(rotationY);
    markTransformDirty();
}

void Sprite::ignoreAnchorPointForPosition(bool ignore)
{
    Node::ignoreAnchorPointForPosition(ignore);
}

// Children

void Sprite::addChild(Node* child, int zOrder, int tag)
{
    if (!child)
        return;
    if (_batchNode)
    {
        // Batched children are drawn as quads of the shared atlas, which a plain node cannot
        // supply. Such a child is refused before either the batch or the node tree has changed.
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (!sprite)
        {
            log("Sprite: a batched sprite takes only sprites as children, not %s", child->getDescription().c_str());
            return;
        }
        _batchNode->appendChild(sprite);
        // The new child may belong anywhere in the drawing order, so the sprites up to the batch
        // node are flagged for sorting, unless that has already been done.
        if (!_reorderChildDirty)
            setReorderChildDirtyRecursively();
    }
    Node::addChild(child, zOrder, tag);
}

void Sprite::addChild(Node* child, int zOrder, const std::string& name)
{
    if (!child)
        return;
    // The same rules as for a child added with a tag: sprites alone are accepted, and the batch
    // learns of the child before the node tree does.
    if (_batchNode)
    {
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (!sprite)
        {
            log("Sprite: a batched sprite takes only sprites as children, not %s", child->getDescription().c_str());
            return;
        }
        _batchNode->appendChild(sprite);
        if (!_reorderChildDirty)
            setReorderChildDirtyRecursively();
    }
    Node::addChild(child, zOrder, name);
}

void Sprite::reorderChild(Node* child, int zOrder)
{
    // A set flag means the sort has been requested before, so the batch is told once for a run of
    // changes. The new order itself is stored by Node in either case.
    if (_batchNode && !_reorderChildDirty)
    {
        setReorderChildDirtyRecursively();
        _batchNode->reorderBatch(true);
    }
    Node::reorderChild(child, zOrder);
}

void Sprite::removeChild(Node* child, bool cleanup)
{
    if (_batchNode)
    {
        // The quad leaves the atlas before Node::removeChild, which may drop the last reference to
        // the child.
        if (auto* sprite = dynamic_cast<Sprite*>(child))
            _batchNode->removeSpriteFromAtlas(sprite);
    }
    Node::removeChild(child, cleanup);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_batchNode)
    {
        // Takes out the quads while _children still lists their sprites; after the call to Node
        // there would be nothing left to walk through.
        for (Node* child : _children)
        {
            if (auto* sprite = dynamic_cast<Sprite*>(child))
                _batchNode->removeSpriteFromAtlas(sprite);
        }
    }
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Sprite::setReorderChildDirtyRecursively()
{
    if (_reorderChildDirty)
        return;
    // Set before climbing, so a sprite reached a second time returns at once.
    _reorderChildDirty = true;
    Node* node = _parent;
    // Ancestors are flagged because sortAllChildren stops at a sprite whose flag is clear and
    // would not reach the changed one. The loop also steps over parents that are not sprites and
    // ends at the batch node.
    while (node && node != _batchNode)
    {
        if (auto* sprite = dynamic_cast<Sprite*>(node))
            sprite->setReorderChildDirtyRecursively();
        node = node->getParent();
    }
}

void Sprite::sortAllChildren()
{
    if (!_reorderChildDirty)
        return;
    std::sort(_children.begin(), _children.end(), nodeComparisonLess);
    // In a batch the order of the quads depends on the whole tree, so the children sort theirs
    // too; outside one, this level is enough.
    if (_batchNode)
    {
        for (Node* child : _children)
            child->sortAllChildren();
    }
    _reorderChildDirty = false;
}

// Batching

void Sprite::setBatchNode(SpriteBatchNode* batchNode)
{
    _batchNode = batchNode;
    if (batchNode)
    {
        // A placeholder until updateTransform computes the real matrix.
        _transformToBatch = Mat4::IDENTITY;
        _textureAtlas = batchNode->getTextureAtlas();
    }
    else
    {
        _atlasIndex = INDEX_NOT_INITIALIZED;
        _textureAtlas = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        // updateTransform had left corners in the batch's space in the quad; outside a batch they
        // must be local again, since draw applies the transform itself.
        setQuadPositionsFromRect();
    }
}

void Sprite::updateTransform()
{
    if (isDirty())
    {
        auto* parentSprite = dynamic_cast<Sprite*>(_parent);
        // Directly under the batch node the sprite's own transform is already the one relative to
        // the batch; deeper down the parent's must be multiplied in. The parent therefore has to
        // be updated before its children.
        const bool parentIsBatch = !_parent || _parent == static_cast<Node*>(_batchNode);
        if (!_visible || (!parentIsBatch && parentSprite && parentSprite->_shouldBeHidden))
        {
            // With its corners in one point the quad covers no area, yet it keeps its slot in the
            // atlas. The flag passes the hidden state on to child sprites.
            _quad.br.vertices = _quad.tl.vertices = _quad.tr.vertices = _quad.bl.vertices = Vec3(0, 0, 0);
            _shouldBeHidden = true;
        }
        else
        {
            _shouldBeHidden = false;
            if (parentIsBatch || !parentSprite)
                _transformToBatch = getNodeToParentTransform();
            else
                _transformToBatch = parentSprite->_transformToBatch * getNodeToParentTransform();

            const Mat4& m = _transformToBatch;
            // The matrix is stored by columns: a, b and c, d are the images of the x and y axes,
            // tx and ty the translation. With scale 2 and translation (10, 20), the corner (5, 5)
            // lands at (20, 30).
            const float a = m.m[0], b = m.m[1], c = m.m[4], d = m.m[5], tx = m.m[12], ty = m.m[13];
            const float x1 = _offsetPosition.x;
            const float y1 = _offsetPosition.y;
            const float x2 = x1 + _rect.size.width;
            const float y2 = y1 + _rect.size.height;
            const float z = _positionZ;
            _quad.bl.vertices = Vec3(x1 * a + y1 * c + tx, x1 * b + y1 * d + ty, z);
            _quad.br.vertices = Vec3(x2 * a + y1 * c + tx, x2 * b + y1 * d + ty, z);
            _quad.tr.vertices = Vec3(x2 * a + y2 * c + tx, x2 * b + y2 * d + ty, z);
            _quad.tl.vertices = Vec3(x1 * a + y2 * c + tx, x1 * b + y2 * d + ty, z);
            setTextureCoords(_rect);
        }
        // Done for hidden sprites as well, since the collapsed corners have to reach the atlas to
        // take the old picture away.
        if (_textureAtlas && _atlasIndex != INDEX_NOT_INITIALIZED)
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        // Cleared so that the next setter can mark the subtree again; markTransformDirty does
        // nothing while the flag stands.
        _recursiveDirty = false;
        setDirty(false);
    }
    Node::updateTransform();
}

// Drawing

namespace {

bool sameBlend(const BlendFunc& a, const BlendFunc& b)
{
    return a.src == b.src && a.dst == b.dst;
}

} // namespace

bool Sprite::drawsWithPlainProgram() const
{
    // A state with uniforms does not count as plain even on the same program. The two shortcuts
    // below rely on knowing exactly what the program puts out.
    GLProgramState* state = getGLProgramState();
    GLProgramCache* programs = GLProgramCache::getInstance();
    return state && programs && state->getUniformCount() == 0 &&
           state->getGLProgram() == programs->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
}

bool Sprite::isInvisibleOverBlend() const
{
    // At opacity 0 the plain program's source is transparent black, or
    // weighs nothing: an "over" blend then leaves every pixel as it was.
    if (_displayedOpacity != 0 || !_texture)
        return false;
    const bool weighted = sameBlend(_blendFunc, BlendFunc::ALPHA_NON_PREMULTIPLIED);
    // The premultiplied blend adds the source colour without weighting it by alpha, so opacity 0
    // hides the sprite just when the colours are premultiplied as well.
    const bool premultiplied = sameBlend(_blendFunc, BlendFunc::ALPHA_PREMULTIPLIED) && _texture->hasPremultipliedAlpha();
    return (weighted || premultiplied) && drawsWithPlainProgram();
}

BlendFunc Sprite::drawingBlendFunc() const
{
    // An opaque texture drawn at full opacity with the plain sprite program
    // covers what lies beneath whichever "over" blend is set: the blend
    // would give back the source exactly, so the rasteriser is spared
    // reading the destination. The sprite's own blend function is untouched.
    const bool over =
        sameBlend(_blendFunc, BlendFunc::ALPHA_PREMULTIPLIED) || sameBlend(_blendFunc, BlendFunc::ALPHA_NON_PREMULTIPLIED);
    // One unmet condition is enough to keep the sprite's own blend: at opacity 254, for instance,
    // a little of the background must still show through.
    if (!over || !_texture || !_texture->isOpaque() || _displayedOpacity != 255 || !drawsWithPlainProgram())
        return _blendFunc;
    return BlendFunc::DISABLE;
}

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!renderer || !_texture)
        return;
    const Camera* visiting = Camera::getVisitingCamera();
    const Camera* defaultCamera = Camera::getDefaultCamera();
    // The visibility result is kept between frames and belongs to one view. Another camera than
    // the default therefore tests anew on each draw, while the default one tests again after a
    // change of the transform or of its projection.
    if (visiting && visiting != defaultCamera)
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    else if ((flags & FLAGS_TRANSFORM_DIRTY) || (visiting && visiting->isViewProjectionUpdated()))
        _insideBounds = renderer->checkVisibility(transform, _contentSize);

    if (_insideBounds && !isInvisibleOverBlend())
    {
        // The command is a member because the renderer is handed its address, so the sprite must
        // outlive the command's use. It is filled in again on each visible draw.
        _trianglesCommand.init(_globalZOrder, _texture->getName(), getGLProgramState(), drawingBlendFunc(),
                               _polyInfo.triangles, transform, flags);
        renderer->addCommand(&_trianglesCommand);
    }
}

} // namespace kiln
