/*
 * Builds texture regions and keeps their geometry in pixels and points together, converting with
 * the director's content scale factor. The short factories and initialisers take points, turn them
 * into pixels and pass them to the long ones, which take pixels and derive the points again. A
 * frame gets its image either from a texture it retains or from a file name that getTexture looks
 * up when asked. The rectangle and offset setters here update both units, so neither goes stale.
 */
#include "2d/SpriteFrame.h"

#include <new>

#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

float contentScale()
{
    return Director::getInstance()->getContentScaleFactor();
}

Rect rectToPixels(const Rect& rect, float scale)
{
    return Rect(rect.origin.x * scale, rect.origin.y * scale, rect.size.width * scale, rect.size.height * scale);
}

Rect rectToPoints(const Rect& rect, float scale)
{
    return Rect(rect.origin.x / scale, rect.origin.y / scale, rect.size.width / scale, rect.size.height / scale);
}

} // namespace

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect)
{
    return autoreleaseIfInitialised(new (std::nothrow) SpriteFrame(),
                       [&](SpriteFrame* f) { return f->initWithTextureFilename(filename, rect); });
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize)
{
    return autoreleaseIfInitialised(new (std::nothrow) SpriteFrame(), [&](SpriteFrame* f) {
        return f->initWithTextureFilename(filename, rect, rotated, offset, originalSize);
    });
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect)
{
    return autoreleaseIfInitialised(new (std::nothrow) SpriteFrame(),
                       [&](SpriteFrame* f) { return f->initWithTexture(texture, rect); });
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize)
{
    return autoreleaseIfInitialised(new (std::nothrow) SpriteFrame(), [&](SpriteFrame* f) {
        return f->initWithTexture(texture, rect, rotated, offset, originalSize);
    });
}

SpriteFrame::SpriteFrame()
    : _rotated(false)
    , _texture(nullptr)
{
}

SpriteFrame::~SpriteFrame()
{
    KL_SAFE_RELEASE(_texture);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect)
{
    // With a scale of 2, a rectangle (10, 20, 30, 40) in points becomes (20, 40, 60, 80) in
    // pixels. The long initialiser expects pixels, so passing the points straight on would halve
    // the region.
    const Rect rectInPixels = rectToPixels(rect, contentScale());
    return initWithTexture(texture, rectInPixels, false, Vec2::ZERO, rectInPixels.size);
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect)
{
    const Rect rectInPixels = rectToPixels(rect, contentScale());
    return initWithTextureFilename(filename, rectInPixels, false, Vec2::ZERO, rectInPixels.size);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize)
{
    // Retaining before releasing matters when the frame is initialised again with the texture it
    // already holds: releasing first could destroy it.
    KL_SAFE_RETAIN(texture);
    KL_SAFE_RELEASE(_texture);
    _texture = texture;

    const float scale = contentScale();
    _rectInPixels = rect;
    _rect = rectToPoints(rect, scale);
    _offsetInPixels = offset;
    _offset = Vec2(offset.x / scale, offset.y / scale);
    _originalSizeInPixels = originalSize;
    _originalSize = Size(originalSize.width / scale, originalSize.height / scale);
    _rotated = rotated;
    return true;
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated,
                                          const Vec2& offset, const Size& originalSize)
{
    // The null texture drops one held from an earlier initialisation, so getTexture falls through
    // to the file name. Nothing is loaded here, and a wrong name still returns true.
    initWithTexture(nullptr, rect, rotated, offset, originalSize);
    _textureFilename = filename;
    return true;
}

void SpriteFrame::setRect(const Rect& rect)
{
    _rect = rect;
    _rectInPixels = rectToPixels(rect, contentScale());
}

void SpriteFrame::setRectInPixels(const Rect& rectInPixels)
{
    _rectInPixels = rectInPixels;
    _rect = rectToPoints(rectInPixels, contentScale());
}

void SpriteFrame::setOffset(const Vec2& offset)
{
    const float scale = contentScale();
    _offset = offset;
    _offsetInPixels = Vec2(offset.x * scale, offset.y * scale);
}

void SpriteFrame::setOffsetInPixels(const Vec2& offsetInPixels)
{
    const float scale = contentScale();
    _offsetInPixels = offsetInPixels;
    _offset = Vec2(offsetInPixels.x / scale, offsetInPixels.y / scale);
}

Texture2D* SpriteFrame::getTexture()
{
    if (_texture)
        return _texture;
    if (_textureFilename.empty())
        return nullptr;
    // The result is not stored in _texture, so each call on such a frame asks the texture cache
    // again.
    TextureCache* cache = Director::getInstance()->getTextureCache();
    return cache ? cache->addImage(_textureFilename) : nullptr;
}

void SpriteFrame::setTexture(Texture2D* texture)
{
    if (_texture == texture)
        return;
    KL_SAFE_RETAIN(texture);
    KL_SAFE_RELEASE(_texture);
    _texture = texture;
}

SpriteFrame* SpriteFrame::clone() const
{
    auto* copy = new (std::nothrow) SpriteFrame();
    if (!copy)
        return nullptr;
    // The long initialiser takes pixels, so the pixel values are passed and the points are worked
    // out afresh with the current scale. It also sets the texture to null, which is why setTexture
    // has to come after it.
    copy->initWithTextureFilename(_textureFilename, _rectInPixels, _rotated, _offsetInPixels, _originalSizeInPixels);
    copy->setTexture(_texture);
    copy->autorelease();
    return copy;
}

} // namespace kiln
