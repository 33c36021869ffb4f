#pragma once

#include <string>

#include "2d/PolygonInfo.h"
#include "base/Clonable.h"
#include "base/Ref.h"
#include "math/Rect.h"
#include "math/Size.h"
#include "math/Vec2.h"

namespace kiln {

class Texture2D;

// A named region of a texture: the rectangle a sprite shows, whether it is
// stored turned by 90 degrees, how it was trimmed and, optionally, a mesh
// covering only its opaque part. Every geometric value is kept both in
// pixels and in points; points are pixels divided by the director's content
// scale factor as it is at the moment of conversion.
class SpriteFrame : public Ref, public Clonable
{
public:
    // The rectangle in points; not rotated, no offset, untrimmed.
    static SpriteFrame* create(const std::string& filename, const Rect& rect);
    // All values in pixels.
    static SpriteFrame* create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                               const Size& originalSize);
    // The rectangle in points; not rotated, no offset, untrimmed.
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    // All values in pixels.
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                          const Size& originalSize);

    ~SpriteFrame() override;

    bool initWithTexture(Texture2D* texture, const Rect& rect);
    bool initWithTextureFilename(const std::string& filename, const Rect& rect);
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                         const Size& originalSize);
    bool initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize);

    const Rect& getRectInPixels() const { return _rectInPixels; }
    void setRectInPixels(const Rect& rectInPixels);
    bool isRotated() const { return _rotated; }
    void setRotated(bool rotated) { _rotated = rotated; }
    const Rect& getRect() const { return _rect; }
    void setRect(const Rect& rect);
    const Vec2& getOffsetInPixels() const { return _offsetInPixels; }
    void setOffsetInPixels(const Vec2& offsetInPixels);
    const Vec2& getOffset() const { return _offset; }
    void setOffset(const Vec2& offset);
    const Size& getOriginalSizeInPixels() const { return _originalSizeInPixels; }
    void setOriginalSizeInPixels(const Size& sizeInPixels) { _originalSizeInPixels = sizeInPixels; }
    const Size& getOriginalSize() const { return _originalSize; }
    void setOriginalSize(const Size& size) { _originalSize = size; }

    // The texture set on the frame; otherwise the texture cache's texture
    // for the frame's file name (not retained by the frame), or null.
    Texture2D* getTexture();
    void setTexture(Texture2D* texture);
    const std::string& getTextureFilename() const { return _textureFilename; }

    void setPolygonInfo(const PolygonInfo& polygonInfo) { _polygonInfo = polygonInfo; }
    const PolygonInfo& getPolygonInfo() const { return _polygonInfo; }
    PolygonInfo& getPolygonInfo() { return _polygonInfo; }
    bool hasPolygonInfo() const { return _polygonInfo.triangles.vertCount != 0; }

    // Shares the texture; the mesh is not copied.
    SpriteFrame* clone() const override;

protected:
    SpriteFrame();

    Vec2 _offset;
    Size _originalSize;
    Rect _rectInPixels;
    bool _rotated;
    Rect _rect;
    Vec2 _offsetInPixels;
    Size _originalSizeInPixels;
    Texture2D* _texture;
    std::string _textureFilename;
    PolygonInfo _polygonInfo;
};

} // namespace kiln
