#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "base/BlendProtocol.h"
#include "base/Types.h"
#include "math/Rect.h"
#include "math/Size.h"
#include "math/Vec2.h"
#include "math/Vec4.h"
#include "renderer/TrianglesCommand.h"

namespace kiln {

class Sprite;
class SpriteBatchNode;
class SpriteFrame;
class Texture2D;

namespace ui {

// One image stretched to any size. With nine slicing the corners keep their
// size, the edges stretch along themselves and the centre both ways, drawn as
// one mesh of nine quads; without it the image shows at its own size, placed
// by an anchor. Trimmed and rotated atlas frames and nine-patch images (whose
// one-pixel border marks the centre) are honoured.
//
// Cap insets are the centre slice in points, measured from the top left of
// the image at its untrimmed size; zero cap insets cut the image in thirds.
// Flipping is kept in the sign of the node's scale, which the scale getters
// hide.
class Scale9Sprite : public Node, public BlendProtocol
{
public:
    enum class State
    {
        NORMAL = 0,
        GRAY = 1
    };

    enum class RenderingType
    {
        // The whole image on one quad.
        SIMPLE = 0,
        SLICE = 1
    };

    static Scale9Sprite* create();
    static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
    static Scale9Sprite* create(const std::string& file, const Rect& rect);
    static Scale9Sprite* create(const Rect& capInsets, const std::string& file);
    static Scale9Sprite* create(const std::string& file);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    ~Scale9Sprite() override;

    void setGlobalZOrder(float globalZOrder) override;

    // The unflipped scale; flipping negates the node's own.
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    void setScale(float scale) override;
    float getScale() const override;
    void setScale(float scaleX, float scaleY) override;

    void setAnchorPoint(const Vec2& anchorPoint) override;
    // Also the preferred size; the mesh is rebuilt at the next visit.
    void setContentSize(const Size& contentSize) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    // An empty nine-slice sprite.
    bool init() override;
    void disableCascadeOpacity() override;
    void disableCascadeColor() override;

    // False when the image cannot be loaded.
    virtual bool initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets);
    virtual bool initWithFile(const std::string& file, const Rect& rect);
    virtual bool initWithFile(const Rect& capInsets, const std::string& file);
    virtual bool initWithFile(const std::string& file);
    // False for a null frame.
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    // False when the sprite-frame cache has no frame of that name.
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    // A null sprite leaves the nine-slice sprite empty, which is no failure.
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, const Rect& capInsets);
    // The rectangle and offset in points, the untrimmed size in points.
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                      const Rect& capInsets);
    // False for a null batch.
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets);

    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    // False when the image ends up missing or the sprite has no frame.
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize, const Rect& capInsets);
    virtual void setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets = Rect::ZERO);

    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX() const { return _flippedX; }
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY() const { return _flippedY; }

    bool updateWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated, const Rect& capInsets);
    // A new nine-slice sprite of the same image with other cap insets.
    Scale9Sprite* resizableSpriteWithCapInsets(const Rect& capInsets) const;
    // Drops the mesh and the image.
    void resetRender();

    void setPreferredSize(const Size& size) { setContentSize(size); }
    const Size& getPreferredSize() const { return _preferredSize; }
    // The untrimmed size of the image.
    const Size& getOriginalSize() const { return _originalSize; }

    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsetsInternal; }
    void setInsetLeft(float insetLeft);
    float getInsetLeft() const { return _insetLeft; }
    void setInsetTop(float insetTop);
    float getInsetTop() const { return _insetTop; }
    void setInsetRight(float insetRight);
    float getInsetRight() const { return _insetRight; }
    void setInsetBottom(float insetBottom);
    float getInsetBottom() const { return _insetBottom; }

    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setRenderingType(RenderingType type);
    RenderingType getRenderingType() const { return _renderingType; }
    // Grey draws the image through the grey-scale program.
    void setState(State state);
    State getState() const { return _brightState; }

    // Not retained for the caller.
    Sprite* getSprite() const { return _scale9Image; }

protected:
    Scale9Sprite();

    void updateCapInset();
    void updateBlendFunc(Texture2D* texture);
    void applyBlendFunc();
    void adjustNoneScale9ImagePosition();
    void cleanupSlicedSprites();
    void createSlicedSprites();

    // Texture coordinate cuts, in pixels; four pairs, or two when simple.
    std::vector<Vec2> calculateUV(Texture2D* texture, const Rect& capInsets, const Size& originalSize,
                                  const Vec4& offsets) const;
    // Position cuts in points; four pairs, or two when simple.
    std::vector<Vec2> calculateVertices(const Rect& capInsets, const Size& originalSize, const Vec4& offsets) const;
    void calculateTriangles(const std::vector<Vec2>& uv, const std::vector<Vec2>& vertices);

    Rect _spriteRect;
    bool _spriteFrameRotated;
    Rect _capInsetsInternal;
    // Retained; not a child.
    Sprite* _scale9Image;
    bool _scale9Enabled;
    BlendFunc _blendFunc;
    Size _originalSize;
    Vec2 _offset;
    Size _preferredSize;
    float _insetLeft;
    float _insetTop;
    float _insetRight;
    float _insetBottom;
    bool _flippedX;
    bool _flippedY;
    bool _isPatch9;
    State _brightState;
    Vec2 _nonSliceSpriteAnchor;
    // The mesh, row by row from the bottom; the image draws a copy of it.
    std::vector<V3F_C4B_T2F> _sliceVertices;
    std::vector<unsigned short> _sliceIndices;
    bool _sliceSpriteDirty;
    RenderingType _renderingType;
    bool _insideBounds;
    TrianglesCommand _trianglesCommand;
};

} // namespace ui
} // namespace kiln
