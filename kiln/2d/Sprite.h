#pragma once

#include <cstdint>
#include <string>

#include "2d/Node.h"
#include "2d/PolygonInfo.h"
#include "base/TextureProtocol.h"
#include "base/Types.h"
#include "math/Mat4.h"
#include "math/Rect.h"
#include "renderer/TrianglesCommand.h"

namespace kiln {

class SpriteBatchNode;
class SpriteFrame;
class Texture2D;
class TextureAtlas;

// A node showing a rectangle of a texture, or a triangle mesh over one.
// Standalone it queues its own triangles command; inside a sprite batch node
// it keeps its quad, in the batch's space, in the batch's atlas instead.
class Sprite : public Node, public TextureProtocol
{
public:
    static constexpr int64_t INDEX_NOT_INITIALIZED = -1;

    static Sprite* create();
    static Sprite* create(const std::string& filename);
    static Sprite* create(const std::string& filename, const Rect& rect);
    static Sprite* create(const PolygonInfo& info);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    // The frame comes from the sprite-frame cache.
    static Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    ~Sprite() override;

    std::string getDescription() const override;

    virtual SpriteBatchNode* getBatchNode() const { return _batchNode; }
    virtual void setBatchNode(SpriteBatchNode* batchNode);
    virtual void setTexture(const std::string& filename);
    void setTexture(Texture2D* texture) override;
    Texture2D* getTexture() const override { return _texture; }
    virtual void setTextureRect(const Rect& rect);
    virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    virtual void setVertexRect(const Rect& rect) { _rect = rect; }
    virtual void setSpriteFrame(const std::string& spriteFrameName);
    // Shows the frame's region, trimmed and rotated as the frame says; a frame
    // with a polygon mesh gives the sprite a copy of that mesh.
    virtual void setSpriteFrame(SpriteFrame* newFrame);
    // Older spelling of setSpriteFrame.
    virtual void setDisplayFrame(SpriteFrame* newFrame) { setSpriteFrame(newFrame); }
    virtual bool isFrameDisplayed(SpriteFrame* frame) const;
    // The frame last set; without one, a new autoreleased frame describing
    // what the sprite shows.
    virtual SpriteFrame* getSpriteFrame() const;
    // Older spellings of getSpriteFrame.
    virtual SpriteFrame* getDisplayFrame() const { return getSpriteFrame(); }
    virtual SpriteFrame* displayFrame() const { return getSpriteFrame(); }
    // Shows the sprite frame of the cached animation's frame at the index; an
    // unknown animation or an index outside its frames leaves the sprite as it is.
    virtual void setDisplayFrameWithAnimationName(const std::string& animationName, int64_t frameIndex);
    virtual bool isDirty() const { return _dirty; }
    virtual void setDirty(bool dirty) { _dirty = dirty; }
    void setBlendFunc(const BlendFunc& blendFunc) override
    {
        _blendFunc = blendFunc;
        markPictureChanged();
    }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    virtual bool initWithTexture(Texture2D* texture);
    virtual bool initWithPolygon(const PolygonInfo& info);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool initWithFile(const std::string& filename);
    virtual bool initWithFile(const std::string& filename, const Rect& rect);

    virtual void setTextureCoords(const Rect& rect);
    virtual void updateBlendFunc();
    virtual void setReorderChildDirtyRecursively();
    virtual void setDirtyRecursively(bool value);

    // Transform setters mark the quad dirty for the batch.
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    void setPositionZ(float positionZ) override;
    void setSkewX(float skewX) override;
    void setSkewY(float skewY) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setVisible(bool visible) override;
    void setRotation(float rotation) override;
    void setRotationSkewX(float rotationX) override;
    void setRotationSkewY(float rotationY) override;
    void ignoreAnchorPointForPosition(bool ignore) override;

    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void sortAllChildren() override;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void updateTransform() override;
    // The blend function the sprite's drawing is queued with: its own, or
    // none where blending could not change a pixel.
    BlendFunc drawingBlendFunc() const;
    // Drawing would change no pixel: fully transparent under an "over"
    // blend with the plain program. Such a sprite queues nothing.
    bool isInvisibleOverBlend() const;

    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }

    void setFlippedX(bool flippedX);
    bool isFlippedX() const { return _flippedX; }
    void setFlippedY(bool flippedY);
    bool isFlippedY() const { return _flippedY; }

    const PolygonInfo& getPolygonInfo() const { return _polyInfo; }
    void setPolygonInfo(const PolygonInfo& info)
    {
        _polyInfo = info;
        markPictureChanged();
    }

    const V3F_C4B_T2F_Quad& getQuad() const { return _quad; }
    const Rect& getTextureRect() const { return _rect; }
    bool isTextureRectRotated() const { return _rectRotated; }
    const Vec2& getOffsetPosition() const { return _offsetPosition; }
    int64_t getAtlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(int64_t atlasIndex) { _atlasIndex = atlasIndex; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas) { _textureAtlas = textureAtlas; }
    const Mat4& getTransformToBatch() const { return _transformToBatch; }
    bool isInsideBounds() const { return _insideBounds; }
    const std::string& getResourceName() const { return _fileName; }
    int getResourceType() const { return _fileType; }

    bool init() override;

protected:
    bool drawsWithPlainProgram() const;

    Sprite();

    void updateColor() override;
    void markTransformDirty();
    void setQuadPositionsFromRect();
    void flipMeshX();
    void flipMeshY();

    TextureAtlas* _textureAtlas;
    int64_t _atlasIndex;
    SpriteBatchNode* _batchNode;
    bool _dirty;
    bool _recursiveDirty;
    bool _shouldBeHidden;
    Mat4 _transformToBatch;
    BlendFunc _blendFunc;
    Texture2D* _texture;
    SpriteFrame* _spriteFrame;
    TrianglesCommand _trianglesCommand;
    Rect _rect;
    bool _rectRotated;
    Vec2 _offsetPosition;
    Vec2 _unflippedOffsetPositionFromCenter;
    V3F_C4B_T2F_Quad _quad;
    PolygonInfo _polyInfo;
    bool _opacityModifyRGB;
    bool _flippedX;
    bool _flippedY;
    bool _insideBounds;
    std::string _fileName;
    int _fileType;
};

} // namespace kiln
