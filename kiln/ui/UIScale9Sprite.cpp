/*
 * Draws an image stretched to any size while its corners keep their shape, by building a mesh of
 * three by three quads. The create and init overloads narrow down to updateWithSprite, which
 * stores the frame's geometry and marks the mesh dirty; setters that change size or insets mark it
 * too. The next visit rebuilds the mesh once, from texture cuts and position cuts, and hands a
 * copy to _scale9Image, and draw then queues that copy. The image is not a child, so colour,
 * opacity, camera mask and global order are passed on by hand. With slicing off the image draws
 * itself.
 */
#include "ui/UIScale9Sprite.h"

#include <algorithm>
#include <new>

#include "2d/Camera.h"
#include "2d/PolygonInfo.h"
#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteFrameCache.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

namespace kiln {
namespace ui {

namespace {

// The index pattern of one quad of the slice mesh, from its lower-left vertex
// in a mesh of four vertices per row.
constexpr unsigned short kSliceQuadIndices[] = {4, 0, 5, 1, 5, 0};
// The simple mesh has two vertices per row: 0 and 1 at the bottom, 2 and 3 at the top. The two
// triangles share the diagonal from 1 to 2.
constexpr unsigned short kSimpleQuadIndices[] = {0, 1, 2, 3, 2, 1};
// Rows and columns of cuts of each rendering type.
constexpr int kSliceCuts = 4;
// A nine-patch image carries a one-pixel marker border on every side.
constexpr float kNinePatchBorder = 2.0f;
// Where the texture rectangle of a nine-patch image starts inside its border.
constexpr float kNinePatchTextureInset = 1.3f;

// Converts between points and pixels: the content scale factor gives pixels, its inverse gives
// points.
Rect scaled(const Rect& rect, float factor)
{
    return Rect(rect.origin.x * factor, rect.origin.y * factor, rect.size.width * factor, rect.size.height * factor);
}

// The outer bands of one axis and the centre between them, given the two
// band lengths and the centre length: a negative band is cut from the centre.
struct AxisBands
{
    float first;
    float centre;
};

AxisBands bandsOf(float first, float centre, float second)
{
    // Only the first band and the centre are returned, since the caller takes the last cut from
    // the rectangle's far edge. With bands -3 and 10 around a centre of 30, the first becomes 0
    // and the centre 27.
    AxisBands bands{std::max(first, 0.0f), centre};
    if (first < 0.0f)
        bands.centre += first;
    if (second < 0.0f)
        bands.centre += second;
    return bands;
}

// The four position cuts of one axis in points: `low` and `high` are the
// cap lengths at either end, `lowMargin` and `highMargin` the trimmed parts.
void cutAxis(float preferred, float low, float high, float capCentre, float lowMargin, float highMargin, float* cuts)
{
    // All growth goes into the centre: 200 with caps of 30 and no margins leaves 140, giving the
    // cuts 0, 30, 170 and 200.
    float centre = preferred - low - high;
    const float scale = centre / capCentre;
    float start = lowMargin;
    float lowBand = low - lowMargin;
    if (lowBand < 0.0f)
    {
        // The trim reaches past the cap into the stretched centre, so the excess counts at the
        // centre's scale. With a preferred size of 100, caps 2 and 20, a cap centre of 39 and a
        // low margin of 5, the scale is 2 and the band -3: the centre drops from 78 to 72 and the
        // start moves from 5 to 8, giving 8, 8, 80 and 100.
        centre += lowBand * scale;
        start -= (scale - 1.0f) * lowBand;
        lowBand = 0.0f;
    }
    float highBand = high - highMargin;
    if (highBand < 0.0f)
    {
        centre += highBand * scale;
        highBand = 0.0f;
    }
    cuts[0] = start;
    if (centre >= 0.0f)
    {
        cuts[1] = cuts[0] + lowBand;
        cuts[2] = cuts[1] + centre;
        cuts[3] = cuts[2] + highBand;
    }
    else
    {
        // Smaller than the two caps together: both shrink alike, no centre.
        const float shrink = preferred / (lowBand + highBand);
        // Caps of 30 and 30 in a size of 40 shrink by two thirds, giving the cuts 0, 20, 20 and
        // 40; the middle quads have no width.
        cuts[1] = cuts[2] = cuts[0] + lowBand * shrink;
        cuts[3] = cuts[1] + highBand * shrink;
    }
}

} // namespace

// Starts without an image and with slicing on. _insideBounds starts true, so the sprite counts as
// visible until draw makes its first check.
Scale9Sprite::Scale9Sprite()
    : _spriteFrameRotated(false)
    , _scale9Image(nullptr)
    , _scale9Enabled(true)
    , _blendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED)
    , _insetLeft(0.0f)
    , _insetTop(0.0f)
    , _insetRight(0.0f)
    , _insetBottom(0.0f)
    , _flippedX(false)
    , _flippedY(false)
    , _isPatch9(false)
    , _brightState(State::NORMAL)
    , _nonSliceSpriteAnchor(0.5f, 0.5f)
    , _sliceSpriteDirty(false)
    , _renderingType(RenderingType::SLICE)
    , _insideBounds(true)
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Scale9Sprite::~Scale9Sprite()
{
    // The retain taken in updateWithSprite is given back here.
    cleanupSlicedSprites();
    KL_SAFE_RELEASE(_scale9Image);
}

// Creation

Scale9Sprite* Scale9Sprite::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) Scale9Sprite(), [](Scale9Sprite* s) { return s->init(); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    return autoreleaseIfInitialised(new (std::nothrow) Scale9Sprite(),
                                    [&](Scale9Sprite* s) { return s->initWithFile(file, rect, capInsets); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect)
{
    return autoreleaseIfInitialised(new (std::nothrow) Scale9Sprite(),
                                    [&](Scale9Sprite* s) { return s->initWithFile(file, rect); });
}

// The argument order tells the overloads apart: a rectangle before the file name is the cap
// insets, one after it is the part of the texture to show.
Scale9Sprite* Scale9Sprite::create(const Rect& capInsets, const std::string& file)
{
    return autoreleaseIfInitialised(new (std::nothrow) Scale9Sprite(),
                                    [&](Scale9Sprite* s) { return s->initWithFile(capInsets, file); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file)
{
    return autoreleaseIfInitialised(new (std::nothrow) Scale9Sprite(),
                                    [&](Scale9Sprite* s) { return s->initWithFile(file); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    return autoreleaseIfInitialised(new (std::nothrow) Scale9Sprite(), [&](Scale9Sprite* s) {
        return s->initWithSpriteFrame(spriteFrame, capInsets);
    });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return autoreleaseIfInitialised(new (std::nothrow) Scale9Sprite(),
                                    [&](Scale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets)
{
    return autoreleaseIfInitialised(new (std::nothrow) Scale9Sprite(), [&](Scale9Sprite* s) {
        return s->initWithSpriteFrameName(spriteFrameName, capInsets);
    });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    Scale9Sprite* sprite = autoreleaseIfInitialised(
        new (std::nothrow) Scale9Sprite(), [&](Scale9Sprite* s) { return s->initWithSpriteFrameName(spriteFrameName); });
    if (!sprite)
        log("Could not allocate Scale9Sprite()");
    return sprite;
}

// Initialisation

bool Scale9Sprite::init()
{
    // Succeeds without an image, which gives an empty sprite that draws nothing until an image is
    // set.
    return init(nullptr, Rect::ZERO, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    Sprite* sprite = Sprite::create(file);
    if (!sprite)
    {
        log("Scale9Sprite: cannot load the image '%s'", file.c_str());
        return false;
    }
    return init(sprite, rect, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect)
{
    return initWithFile(file, rect, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const Rect& capInsets, const std::string& file)
{
    return initWithFile(file, Rect::ZERO, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file)
{
    // A zero rectangle stands for the whole texture, and zero insets for cuts at the thirds of the
    // image.
    return initWithFile(file, Rect::ZERO, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    if (!spriteFrame)
    {
        log("Scale9Sprite: no sprite frame to initialise from");
        return false;
    }
    Sprite* sprite = Sprite::createWithSpriteFrame(spriteFrame);
    if (!sprite)
        return false;
    // The offset and original size of the frame go along, so that a trimmed frame keeps its place
    // within its untrimmed size.
    return init(sprite, spriteFrame->getRect(), spriteFrame->isRotated(), spriteFrame->getOffset(),
                spriteFrame->getOriginalSize(), capInsets);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return initWithSpriteFrame(spriteFrame, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (!frame)
    {
        log("Scale9Sprite: no sprite frame named '%s'", spriteFrameName.c_str());
        return false;
    }
    return initWithSpriteFrame(frame, capInsets);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    return initWithSpriteFrameName(spriteFrameName, Rect::ZERO);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    // Treats the image as untrimmed: no offset, and an original size equal to the rectangle. If
    // the rectangle is zero, so is this size, and updateWithSprite fills in both from the texture.
    return init(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, const Rect& capInsets)
{
    return init(sprite, rect, false, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                        const Rect& capInsets)
{
    if (!sprite)
        return true;

    Rect insets = capInsets;
    Texture2D* texture = sprite->getTexture();
    if (texture && texture->isContain9PatchInfo())
    {
        // Insets given by the caller win over those parsed from the image. The nine-patch flag is
        // set either way, because the marker border has to be left out in both cases.
        const Rect parsed = texture->getSpriteFrameCapInset(sprite->getSpriteFrame());
        if (!parsed.equals(Rect::ZERO))
        {
            _isPatch9 = true;
            if (insets.equals(Rect::ZERO))
                insets = parsed;
        }
    }
    return updateWithSprite(sprite, rect, rotated, offset, originalSize, insets);
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                     const Rect& capInsets)
{
    if (!batchNode)
    {
        log("Scale9Sprite: no sprite batch to initialise from");
        return false;
    }
    // Only the texture of the batch is used; the batch itself is not kept.
    return init(Sprite::createWithTexture(batchNode->getTexture()), rect, rotated, capInsets);
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets)
{
    return initWithBatchNode(batchNode, rect, false, capInsets);
}

// Changing the image

bool Scale9Sprite::updateWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                       const Rect& capInsets)
{
    if (!batchNode)
    {
        log("Scale9Sprite: no sprite batch to update from");
        return false;
    }
    return updateWithSprite(Sprite::createWithTexture(batchNode->getTexture()), rect, rotated, capInsets);
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    return updateWithSprite(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

// Every change of image or insets comes through here. It replaces the stored geometry and sets the
// content size back to that of the image, so a caller that wants to keep its size must save and
// restore it, as setCapInsets does.
bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& textureRect, bool rotated, const Vec2& offset,
                                    const Size& originalSize, const Rect& capInsets)
{
    cleanupSlicedSprites();

    if (sprite)
    {
        updateBlendFunc(sprite->getTexture());
        SpriteFrame* frame = sprite->getSpriteFrame();
        // A sprite without a frame is refused before the stored geometry or the current image
        // changes.
        if (!frame)
            return false;
        if (_scale9Image)
        {
            // An existing image is kept and only its frame is exchanged, so what was set on that
            // node, such as its global order and camera mask, stays.
            _scale9Image->setSpriteFrame(frame);
        }
        else
        {
            _scale9Image = sprite;
            _scale9Image->retain();
        }
    }
    else
    {
        updateBlendFunc(nullptr);
        KL_SAFE_RELEASE_NULL(_scale9Image);
    }

    if (!_scale9Image)
        return false;

    Rect rect = textureRect;
    // A zero rectangle means the whole texture; without a texture it stays empty.
    if (rect.equals(Rect::ZERO))
    {
        Texture2D* texture = _scale9Image->getTexture();
        rect = Rect(Vec2::ZERO, texture ? texture->getContentSize() : Size::ZERO);
    }
    Size size = originalSize;
    if (size.equals(Size::ZERO))
        size = rect.size;

    _spriteRect = rect;
    _spriteFrameRotated = rotated;
    _originalSize = size;
    _preferredSize = size;
    _offset = offset;
    _capInsetsInternal = capInsets;

    if (_scale9Enabled)
    {
        // While slicing, draw places the mesh with this node's transform, so the image gets a
        // neutral anchor and position.
        _scale9Image->setAnchorPoint(Vec2::ZERO);
        _scale9Image->setPosition(Vec2::ZERO);
        _sliceSpriteDirty = true;
    }
    // Blend function and state are remembered by this sprite but take effect on the image, so both
    // are applied again after the image has changed.
    applyBlendFunc();
    setState(_brightState);

    if (_isPatch9)
    {
        // The marker border is not shown, so the content is one unit smaller on every side.
        size.width -= kNinePatchBorder;
        size.height -= kNinePatchBorder;
    }
    setContentSize(size);
    return true;
}

void Scale9Sprite::setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    if (!spriteFrame)
    {
        log("Scale9Sprite: cannot show a null sprite frame");
        return;
    }
    // A sprite of the frame itself, so that the image shows only the frame
    // when nine slicing is off.
    Sprite* sprite = Sprite::createWithSpriteFrame(spriteFrame);
    updateWithSprite(sprite, spriteFrame->getRect(), spriteFrame->isRotated(), spriteFrame->getOffset(),
                     spriteFrame->getOriginalSize(), capInsets);
    // The insets are worked out after the update because they need the new original size. For 100
    // x 60 and a cap rectangle at (10, 20) of 50 x 30, the right inset is 40 and the bottom inset
    // 10.
    _insetLeft = capInsets.origin.x;
    _insetTop = capInsets.origin.y;
    _insetRight = _originalSize.width - _insetLeft - capInsets.size.width;
    _insetBottom = _originalSize.height - _insetTop - capInsets.size.height;
}

Scale9Sprite* Scale9Sprite::resizableSpriteWithCapInsets(const Rect& capInsets) const
{
    // The copy gets an image of its own: the image carries the mesh, and two
    // nine-slice sprites of different sizes cannot share one.
    Sprite* image = _scale9Image ? Sprite::createWithSpriteFrame(_scale9Image->getSpriteFrame()) : nullptr;
    return autoreleaseIfInitialised(new (std::nothrow) Scale9Sprite(), [&](Scale9Sprite* s) {
        return s->init(image, _spriteRect, _spriteFrameRotated, Vec2::ZERO, _originalSize, capInsets);
    });
}

void Scale9Sprite::resetRender()
{
    // Leaves the sprite without an image, so draw does nothing until an update supplies one.
    cleanupSlicedSprites();
    KL_SAFE_RELEASE_NULL(_scale9Image);
}

// Sizes and insets

void Scale9Sprite::setContentSize(const Size& size)
{
    // An unchanged size returns early and spares a rebuild of the mesh.
    if (_contentSize.equals(size))
        return;
    Node::setContentSize(size);
    _preferredSize = size;
    _sliceSpriteDirty = true;
    // Runs after the node has taken the new size, from which the image's position is computed.
    adjustNoneScale9ImagePosition();
}

void Scale9Sprite::updateCapInset()
{
    // The centre rectangle is what the four insets leave over: 10, 20, 40 and 10 for left, top,
    // right and bottom in 100 x 60 give (10, 20) with a size of 50 x 30.
    setCapInsets(Rect(_insetLeft, _insetTop, _originalSize.width - _insetLeft - _insetRight,
                      _originalSize.height - _insetTop - _insetBottom));
}

void Scale9Sprite::setCapInsets(const Rect& capInsets)
{
    // Copied by value, because updateWithSprite sets the content size to that of the image; the
    // last line of this method brings the copy back.
    const Size contentSize = _contentSize;
    updateWithSprite(_scale9Image, _spriteRect, _spriteFrameRotated, _offset, _originalSize, capInsets);
    _insetLeft = capInsets.origin.x;
    _insetTop = capInsets.origin.y;
    _insetRight = _originalSize.width - _insetLeft - capInsets.size.width;
    _insetBottom = _originalSize.height - _insetTop - capInsets.size.height;
    setContentSize(contentSize);
}

void Scale9Sprite::setInsetLeft(float insetLeft)
{
    // Combines the new value with the other three stored insets and runs a whole update. To change
    // several insets at once, setCapInsets needs only one.
    _insetLeft = insetLeft;
    updateCapInset();
}

void Scale9Sprite::setInsetTop(float insetTop)
{
    _insetTop = insetTop;
    updateCapInset();
}

void Scale9Sprite::setInsetRight(float insetRight)
{
    _insetRight = insetRight;
    updateCapInset();
}

void Scale9Sprite::setInsetBottom(float insetBottom)
{
    _insetBottom = insetBottom;
    updateCapInset();
}

// Looks and switches

void Scale9Sprite::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled)
        return;
    _scale9Enabled = enabled;
    // The mesh of the previous mode is dropped before the image is set up for the new one.
    cleanupSlicedSprites();
    markTransformDirty();

    if (_scale9Image)
    {
        if (_scale9Enabled)
        {
            updateWithSprite(_scale9Image, _spriteRect, _spriteFrameRotated, Vec2::ZERO, _originalSize,
                             _capInsetsInternal);
        }
        else
        {
            // Slicing replaced the image's geometry with the slice mesh. Its plain quad is put
            // back here, or the image would go on drawing the slices when it draws itself.
            V3F_C4B_T2F_Quad quad = _scale9Image->getQuad();
            PolygonInfo polygon = _scale9Image->getPolygonInfo();
            polygon.setQuad(&quad);
            // The image keeps its own copy of the four corners.
            _scale9Image->setPolygonInfo(polygon);
        }
    }
    // Has an effect only when slicing is now off; the image then needs its own anchor and position
    // back, as slicing had set both to zero.
    adjustNoneScale9ImagePosition();
}

void Scale9Sprite::setRenderingType(RenderingType type)
{
    if (_renderingType == type)
        return;
    _renderingType = type;
    // The types differ in the number of cuts, so the mesh must be rebuilt. Building the simple
    // mesh sets the insets to zero, so they need setting again after a return to slicing.
    _sliceSpriteDirty = true;
}

void Scale9Sprite::setState(State state)
{
    if (_scale9Image)
    {
        const char* program = nullptr;
        if (state == State::NORMAL)
            program = GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
        else if (state == State::GRAY)
            program = GLProgram::SHADER_NAME_POSITION_GRAYSCALE;
        if (program)
        {
            if (GLProgramState* programState = GLProgramState::getOrCreateWithGLProgramName(program))
                _scale9Image->setGLProgramState(programState);
        }
    }
    // Remembered even without an image; updateWithSprite applies it to the next one.
    _brightState = state;
}

void Scale9Sprite::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
    applyBlendFunc();
}

void Scale9Sprite::applyBlendFunc()
{
    if (_scale9Image)
        _scale9Image->setBlendFunc(_blendFunc);
}

void Scale9Sprite::updateBlendFunc(Texture2D* texture)
{
    const bool premultiplied = texture && texture->hasPremultipliedAlpha();
    // Premultiplied textures hold colours already multiplied by alpha and need the matching blend
    // function. A missing texture counts as not premultiplied. This choice replaces the function
    // stored by setBlendFunc.
    _blendFunc = premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    // Makes the image scale its colours by opacity too; calculateTriangles follows the same switch
    // for the mesh.
    if (_scale9Image)
        _scale9Image->setOpacityModifyRGB(premultiplied);
}

void Scale9Sprite::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
    if (!_scale9Enabled && _scale9Image)
    {
        // Remembered because slicing sets the image's anchor to zero;
        // adjustNoneScale9ImagePosition restores it from here.
        _nonSliceSpriteAnchor = anchorPoint;
        _scale9Image->setAnchorPoint(anchorPoint);
        adjustNoneScale9ImagePosition();
    }
}

void Scale9Sprite::adjustNoneScale9ImagePosition()
{
    if (!_scale9Image || _scale9Enabled)
        return;
    _scale9Image->setAnchorPoint(_nonSliceSpriteAnchor);
    const Vec2& anchor = _scale9Image->getAnchorPoint();
    // Puts the image's anchor at the same fraction of the content area: an anchor of (0.5, 0.5) in
    // 200 x 100 gives (100, 50). Only the position changes, so the image is not stretched.
    _scale9Image->setPosition(_contentSize.width * anchor.x, _contentSize.height * anchor.y);
}

void Scale9Sprite::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    // The image is not among the children, so the mask has to be passed on separately.
    if (_scale9Image)
        _scale9Image->setCameraMask(mask, applyChildren);
}

void Scale9Sprite::setGlobalZOrder(float globalZOrder)
{
    Node::setGlobalZOrder(globalZOrder);
    // draw queues its command under the image's order, so the mesh follows this value only if the
    // image gets it.
    if (_scale9Image)
        _scale9Image->setGlobalZOrder(globalZOrder);
}

// Flipping and scale

void Scale9Sprite::setFlippedX(bool flippedX)
{
    // The scale is read under the old flag and written under the new one. From 2, turning the flip
    // on stores -2 in the node while getScaleX still reports 2. Setting the flag first would read
    // -2 and write back 2, losing the flip.
    const float realScale = getScaleX();
    _flippedX = flippedX;
    setScaleX(realScale);
}

void Scale9Sprite::setFlippedY(bool flippedY)
{
    const float realScale = getScaleY();
    _flippedY = flippedY;
    setScaleY(realScale);
}

void Scale9Sprite::setScaleX(float scaleX)
{
    // The node holds the sign of the flip, while callers see the scale without it.
    Node::setScaleX(_flippedX ? -scaleX : scaleX);
}

float Scale9Sprite::getScaleX() const
{
    const float scale = Node::getScaleX();
    return _flippedX ? -scale : scale;
}

void Scale9Sprite::setScaleY(float scaleY)
{
    Node::setScaleY(_flippedY ? -scaleY : scaleY);
}

float Scale9Sprite::getScaleY() const
{
    const float scale = Node::getScaleY();
    return _flippedY ? -scale : scale;
}

void Scale9Sprite::setScale(float scale)
{
    // Goes through this class's setters so that a flip survives a change of scale.
    setScaleX(scale);
    setScaleY(scale);
    setScaleZ(scale);
}

void Scale9Sprite::setScale(float scaleX, float scaleY)
{
    setScaleX(scaleX);
    setScaleY(scaleY);
}

float Scale9Sprite::getScale() const
{
    // Reports the horizontal scale alone, even when the vertical one differs.
    return getScaleX();
}

// Colour and opacity

void Scale9Sprite::updateDisplayedColor(const Color3B& parentColor)
{
    // Multiplies the two colours as fractions of 255 and drops the remainder: 200 under a parent
    // of 128 gives 100.
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    updateColor();
    // The image shows this sprite's own colour, so it is updated whether or not cascading to
    // children is on.
    if (_scale9Image)
        _scale9Image->updateDisplayedColor(_displayedColor);
    if (_cascadeColorEnabled)
    {
        for (Node* child : _children)
            child->updateDisplayedColor(_displayedColor);
    }
}

void Scale9Sprite::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Same rule as for colour: 128 under a parent of 128 gives 64.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    updateColor();
    if (_scale9Image)
        _scale9Image->updateDisplayedOpacity(_displayedOpacity);
    if (_cascadeOpacityEnabled)
    {
        for (Node* child : _children)
            child->updateDisplayedOpacity(_displayedOpacity);
    }
}

void Scale9Sprite::disableCascadeColor()
{
    // White is the neutral factor, so each child goes back to its own colour.
    for (Node* child : _children)
        child->updateDisplayedColor(Color3B::WHITE);
    if (_scale9Image)
        _scale9Image->updateDisplayedColor(Color3B::WHITE);
}

void Scale9Sprite::disableCascadeOpacity()
{
    // Drops the parent's share, and 255 as the neutral factor gives the children back their own
    // opacity.
    _displayedOpacity = _realOpacity;
    for (Node* child : _children)
        child->updateDisplayedOpacity(255);
}

// The mesh

void Scale9Sprite::cleanupSlicedSprites()
{
    // Empties only this sprite's arrays; the image keeps its copy of the last mesh until it is
    // given another.
    _sliceVertices.clear();
    _sliceIndices.clear();
}

// Builds the mesh in pixels from the stored geometry: margins first, then the cuts in the texture
// and in the node, then the vertices and indices made from both. Without slicing, an image or a
// texture nothing is built; setting an image later marks the mesh dirty again.
void Scale9Sprite::createSlicedSprites()
{
    if (!_scale9Enabled || !_scale9Image || !_scale9Image->getTexture())
        return;

    if (_renderingType == RenderingType::SIMPLE)
    {
        // Brings all insets to zero, so that the cap rectangle covers the whole original size.
        // This must happen before _capInsetsInternal is read below. Each update also marks the
        // mesh dirty again, which is why visit clears the flag only after this method has
        // returned.
        _insetTop = 0.0f;
        updateCapInset();
        _insetBottom = 0.0f;
        updateCapInset();
        _insetLeft = 0.0f;
        updateCapInset();
        _insetRight = 0.0f;
        updateCapInset();
    }

    Texture2D* texture = _scale9Image->getTexture();
    const float factor = Director::getInstance()->getContentScaleFactor();
    // Texture coordinates need pixels while the stored geometry is in points. With a factor of 2,
    // an inset of 10 becomes 20.
    Rect capInsets = scaled(_capInsetsInternal, factor);
    Size originalSize(_originalSize.width * factor, _originalSize.height * factor);
    const Rect textureRect = scaled(_spriteRect, factor);
    const Vec2 offset = _offset * factor;

    // The parts of the untrimmed size that the trimmed frame leaves out.
    const float trimmedWidth = originalSize.width - textureRect.size.width;
    const float trimmedHeight = originalSize.height - textureRect.size.height;
    // Half of the trimmed part lies on each side, shifted by the offset. An original of 100 x 80
    // holding a frame of 90 x 70 at offset (2, -1) has margins of 7 left, 3 right, 4 bottom and 6
    // top.
    const float leftMargin = trimmedWidth / 2.0f + offset.x;
    const float bottomMargin = trimmedHeight / 2.0f + offset.y;
    // The order is left, top, right, bottom, in x, y, z and w; both calculate methods rely on it.
    const Vec4 margins(leftMargin, trimmedHeight - bottomMargin, trimmedWidth - leftMargin, bottomMargin);

    if (_isPatch9)
    {
        originalSize.width -= kNinePatchBorder;
        originalSize.height -= kNinePatchBorder;
    }
    if (capInsets.equals(Rect::ZERO))
    {
        // Without insets the image is cut at its thirds: 90 x 60 gives a centre at (30, 20) of 30
        // x 20. The nine-patch border is already off, so the thirds are those of the visible part.
        capInsets = Rect(originalSize.width / 3.0f, originalSize.height / 3.0f, originalSize.width / 3.0f,
                         originalSize.height / 3.0f);
    }

    const std::vector<Vec2> uv = calculateUV(texture, capInsets, originalSize, margins);
    const std::vector<Vec2> vertices = calculateVertices(capInsets, originalSize, margins);
    calculateTriangles(uv, vertices);

    TrianglesCommand::Triangles triangles;
    triangles.verts = _sliceVertices.data();
    triangles.indices = _sliceIndices.data();
    triangles.vertCount = static_cast<int64_t>(_sliceVertices.size());
    triangles.indexCount = static_cast<int64_t>(_sliceIndices.size());
    // Starts from the image's present polygon data and exchanges only the triangles.
    PolygonInfo polygon = _scale9Image->getPolygonInfo();
    polygon.setTriangles(triangles);
    // The image takes a copy, so it never points into this sprite's arrays.
    _scale9Image->setPolygonInfo(polygon);
}

// Returns the cuts along both texture axes as fractions of the atlas. An unrotated frame at (64,
// 32) of 90 x 60, with insets at its thirds, is cut at 64, 94, 124 and 154 across and at 32, 52,
// 72 and 92 down, each divided by the atlas size. Each returned pair joins two cuts of equal rank,
// not the corner of a quad.
std::vector<Vec2> Scale9Sprite::calculateUV(Texture2D* texture, const Rect& capInsets, const Size& originalSize,
                                            const Vec4& offsets) const
{
    const float atlasWidth = static_cast<float>(texture->getPixelsWide());
    const float atlasHeight = static_cast<float>(texture->getPixelsHigh());
    const float factor = Director::getInstance()->getContentScaleFactor();
    Rect textureRect = scaled(_spriteRect, factor);
    if (_isPatch9)
    {
        textureRect.origin.x += kNinePatchTextureInset;
        textureRect.origin.y += kNinePatchTextureInset;
        textureRect.size.width -= kNinePatchBorder;
        textureRect.size.height -= kNinePatchBorder;
    }

    // Insets count from the untrimmed edge, but the atlas holds only the trimmed frame, so the
    // margin comes off: a cap of 30 with a margin of 7 covers 23 pixels. A margin wider than the
    // cap gives a negative band, which bandsOf takes from the centre.
    const float leftWidth = capInsets.origin.x - offsets.x;
    const float rightWidth = originalSize.width - (capInsets.origin.x + capInsets.size.width) - offsets.z;
    const float topHeight = capInsets.origin.y - offsets.y;
    const float bottomHeight = originalSize.height - (capInsets.origin.y + capInsets.size.height) - offsets.w;

    // A rotated frame lies turned in the atlas: its rows run along the
    // atlas's first axis, bottom first.
    const AxisBands first = _spriteFrameRotated ? bandsOf(bottomHeight, capInsets.size.height, topHeight)
                                                : bandsOf(leftWidth, capInsets.size.width, rightWidth);
    // The second axis of a rotated frame runs along its columns, left first.
    const AxisBands second = _spriteFrameRotated ? bandsOf(leftWidth, capInsets.size.width, rightWidth)
                                                 : bandsOf(topHeight, capInsets.size.height, bottomHeight);
    // The stored rectangle keeps its upright size, so for a rotated frame height and width change
    // places here. Taking the last cut from this edge makes it meet the frame's border exactly.
    const float firstEnd = _spriteFrameRotated ? textureRect.size.height : textureRect.size.width;
    const float secondEnd = _spriteFrameRotated ? textureRect.size.width : textureRect.size.height;

    const float x = textureRect.origin.x;
    const float y = textureRect.origin.y;
    const float s[4] = {x / atlasWidth, (x + first.first) / atlasWidth, (x + first.first + first.centre) / atlasWidth,
                        (x + firstEnd) / atlasWidth};
    const float t[4] = {y / atlasHeight, (y + second.first) / atlasHeight,
                        (y + second.first + second.centre) / atlasHeight, (y + secondEnd) / atlasHeight};

    // Unrotated, the v cuts run from the bottom of the rectangle to its top.
    if (_renderingType == RenderingType::SIMPLE)
    {
        if (_spriteFrameRotated)
            return {Vec2(s[0], t[0]), Vec2(s[3], t[3])};
        return {Vec2(s[0], t[3]), Vec2(s[3], t[0])};
    }
    // Rotated, the first axis already runs bottom first and the second left first, so both go in
    // rising order.
    if (_spriteFrameRotated)
        return {Vec2(s[0], t[0]), Vec2(s[1], t[1]), Vec2(s[2], t[2]), Vec2(s[3], t[3])};
    return {Vec2(s[0], t[3]), Vec2(s[1], t[2]), Vec2(s[2], t[1]), Vec2(s[3], t[0])};
}

// Returns the position cuts in points, as pairs of an x cut and a y cut of equal rank. The insets
// and margins arrive in pixels and are divided by the content scale factor first.
std::vector<Vec2> Scale9Sprite::calculateVertices(const Rect& capInsetsInPixels, const Size& originalSizeInPixels,
                                                  const Vec4& offsetsInPixels) const
{
    const float factor = Director::getInstance()->getContentScaleFactor();
    const Rect capInsets = scaled(capInsetsInPixels, 1.0f / factor);
    const Size originalSize(originalSizeInPixels.width / factor, originalSizeInPixels.height / factor);
    const Vec4 offsets(offsetsInPixels.x / factor, offsetsInPixels.y / factor, offsetsInPixels.z / factor,
                       offsetsInPixels.w / factor);
    const float left = offsets.x;
    const float top = offsets.y;
    const float right = offsets.z;
    const float bottom = offsets.w;

    if (_renderingType == RenderingType::SIMPLE)
    {
        // The whole image is stretched, so its trimmed margins stretch with it: an original width
        // of 100 shown at 200, with margins of 7 and 3, runs from 14 to 194.
        const float scaleX = _preferredSize.width / originalSize.width;
        const float scaleY = _preferredSize.height / originalSize.height;
        return {Vec2(left * scaleX, bottom * scaleY),
                Vec2(_preferredSize.width - right * scaleX, _preferredSize.height - top * scaleY)};
    }

    float x[4];
    float y[4];
    const float leftCap = capInsets.origin.x;
    const float rightCap = originalSize.width - capInsets.origin.x - capInsets.size.width;
    cutAxis(_preferredSize.width, leftCap, rightCap, capInsets.size.width, left, right, x);
    // Insets are measured from the top, but node positions grow upward, so the bottom cap goes
    // first. A height of 60 with a centre starting at 20 and 30 high has a bottom cap of 10 and a
    // top cap of 20.
    const float bottomCap = originalSize.height - capInsets.origin.y - capInsets.size.height;
    const float topCap = capInsets.origin.y;
    cutAxis(_preferredSize.height, bottomCap, topCap, capInsets.size.height, bottom, top, y);
    return {Vec2(x[0], y[0]), Vec2(x[1], y[1]), Vec2(x[2], y[2]), Vec2(x[3], y[3])};
}

// Crosses every x cut with every y cut: four cuts make 16 vertices and 54 indices, two cuts make 4
// and 6. The image must exist, which createSlicedSprites has checked.
void Scale9Sprite::calculateTriangles(const std::vector<Vec2>& uv, const std::vector<Vec2>& vertices)
{
    const size_t cuts = std::min(uv.size(), vertices.size());
    const uint8_t opacity = _scale9Image->getDisplayedOpacity();
    const Color3B& displayed = _scale9Image->getDisplayedColor();
    Color4B colour(displayed.r, displayed.g, displayed.b, opacity);
    if (_scale9Image->isOpacityModifyRGB())
    {
        // With premultiplied colours the opacity has to be in the colour as well: 200 at an
        // opacity of 128 becomes 100.
        colour.r = static_cast<uint8_t>(colour.r * opacity / 255.0f);
        colour.g = static_cast<uint8_t>(colour.g * opacity / 255.0f);
        colour.b = static_cast<uint8_t>(colour.b * opacity / 255.0f);
    }

    _sliceVertices.clear();
    _sliceVertices.reserve(cuts * cuts);
    // Rows run from the bottom upward and columns from left to right, the order both index
    // patterns expect.
    for (size_t row = 0; row < cuts; ++row)
    {
        for (size_t column = 0; column < cuts; ++column)
        {
            V3F_C4B_T2F vertex;
            vertex.vertices = Vec3(vertices[column].x, vertices[row].y, 0.0f);
            vertex.colors = colour;
            // In a rotated frame the image's rows run along the atlas's first axis, so row and
            // column change places in the lookup.
            if (_spriteFrameRotated)
                vertex.texCoords = Tex2F{uv[row].x, uv[column].y};
            else
                vertex.texCoords = Tex2F{uv[column].x, uv[row].y};
            _sliceVertices.push_back(vertex);
        }
    }

    _sliceIndices.clear();
    if (cuts == static_cast<size_t>(kSliceCuts))
    {
        for (int row = 0; row < kSliceCuts - 1; ++row)
        {
            for (int column = 0; column < kSliceCuts - 1; ++column)
            {
                // Moves the pattern to the quad's lower-left vertex. Row 1, column 2 adds 6,
                // giving 10, 6, 11 and 7, 11, 6.
                for (unsigned short index : kSliceQuadIndices)
                    _sliceIndices.push_back(static_cast<unsigned short>(index + row * kSliceCuts + column));
            }
        }
    }
    else
    {
        _sliceIndices.assign(std::begin(kSimpleQuadIndices), std::end(kSimpleQuadIndices));
    }
}

// Drawing

void Scale9Sprite::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // A hidden sprite keeps its dirty flag, so the mesh is built once it is shown.
    if (!_visible)
        return;
    // However many setters ran since the last frame, the mesh is built only once.
    if (_scale9Enabled && _sliceSpriteDirty)
    {
        createSlicedSprites();
        _sliceSpriteDirty = false;
    }

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    // Matched by the pop at the end; no return may be added in between.
    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    int64_t i = 0;
    if (!_children.empty())
    {
        // Sorting puts the children with a negative order first, so this loop can stop at the
        // first other one and the later loop can go on from the same i.
        sortAllChildren();
        for (; i < _children.size(); ++i)
        {
            Node* child = _children.at(i);
            if (child->getLocalZOrder() >= 0)
                break;
            child->visit(renderer, _modelViewTransform, flags);
        }
    }
    // Without slicing the image draws itself, as if it were a child.
    const bool imageDrawsItself = !_scale9Enabled && _scale9Image;
    if (imageDrawsItself && _scale9Image->getLocalZOrder() < 0)
        _scale9Image->visit(renderer, _modelViewTransform, flags);
    // Draws the mesh, and returns at once when slicing is off, so mesh and image never both
    // appear. The camera test covers only this sprite's own mesh, not its children.
    if (isVisitableByVisitingCamera())
        draw(renderer, _modelViewTransform, flags);
    if (imageDrawsItself && _scale9Image->getLocalZOrder() >= 0)
        _scale9Image->visit(renderer, _modelViewTransform, flags);
    for (; i < _children.size(); ++i)
        _children.at(i)->visit(renderer, _modelViewTransform, flags);

    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void Scale9Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!renderer || !_scale9Image || !_scale9Enabled)
        return;
    Texture2D* texture = _scale9Image->getTexture();
    if (!texture)
        return;

    const Camera* visiting = Camera::getVisitingCamera();
    const Camera* defaultCamera = Camera::getDefaultCamera();
    // The visibility check is repeated only when its result may have changed: for a camera other
    // than the default, a moved node or a changed projection. Otherwise the last answer is used
    // again.
    if ((visiting && visiting != defaultCamera) || (flags & FLAGS_TRANSFORM_DIRTY) ||
        (visiting && visiting->isViewProjectionUpdated()))
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    if (!_insideBounds)
        return;

    // The command is a member because the renderer is given its address; a local one would be gone
    // once this method returns.
    _trianglesCommand.init(_scale9Image->getGlobalZOrder(), texture->getName(), _scale9Image->getGLProgramState(),
                           _scale9Image->getBlendFunc(), _scale9Image->getPolygonInfo().triangles, transform, flags);
    renderer->addCommand(&_trianglesCommand);
}

} // namespace ui
} // namespace kiln
