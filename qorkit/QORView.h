#pragma once

#include <cstdint>

#include "2d/Node.h"
#include "renderer/CustomCommand.h"

namespace kiln {
class Event;
class EventListenerTouchOneByOne;
class Renderer;
class Touch;
} // namespace kiln

namespace QorKit {

// Base of the view kit: a node that can clip what it and its children draw to
// its own rectangle (narrowed by an enclosing kit view's clip), and that runs
// its own touch model. Only the outermost kit view of a tree listens to the
// event dispatcher; it hands touches down to the kit views among its direct
// children, the top-most drawn first. The position is the lower-left corner.
class QORView : public kiln::Node
{
public:
    static QORView* create();

    ~QORView() override;

    bool init() override;
    void onEnter() override;
    void onExit() override;
    void draw(kiln::Renderer* renderer, const kiln::Mat4& transform, uint32_t flags) override;
    void visit(kiln::Renderer* renderer, const kiln::Mat4& parentTransform, uint32_t parentFlags) override;
    using kiln::Node::draw;
    using kiln::Node::visit;

    // What the dispatcher's listener (or an enclosing kit view) calls; they
    // keep track of the one touch this view holds.
    virtual bool onTouchBegan(kiln::Touch* touch, kiln::Event* event);
    virtual void onTouchMoved(kiln::Touch* touch, kiln::Event* event);
    virtual void onTouchEnded(kiln::Touch* touch, kiln::Event* event);
    virtual void onTouchCancelled(kiln::Touch* touch, kiln::Event* event);
    // What subclasses override; the base hands the touch to the kit children.
    virtual bool viewTouchBegan(kiln::Touch* touch, kiln::Event* event);
    virtual void viewTouchMoved(kiln::Touch* touch, kiln::Event* event);
    virtual void viewTouchEnded(kiln::Touch* touch, kiln::Event* event);
    virtual void viewTouchCancelled(kiln::Touch* touch, kiln::Event* event);

    void setClipping(bool clipping) { _clipping = clipping; }
    bool isClipping() const { return _clipping; }
    void setTouchEnabled(bool enabled) { _touchEnabled = enabled; }
    bool isTouchEnabled() const { return _touchEnabled; }

    // World rectangle (left, bottom, right, top) of the last visit's clip.
    float getClipLeft() const { return _clipLeft; }
    float getClipBottom() const { return _clipBottom; }
    float getClipRight() const { return _clipRight; }
    float getClipTop() const { return _clipTop; }
    bool isClipInEffect() const { return _clipInEffect; }

    QORView* getAncestorView() const { return _ancestorView; }
    kiln::Touch* getHeldTouch() const { return _heldTouch; }
    kiln::EventListenerTouchOneByOne* getTouchListener() const { return _touchListener; }

protected:
    QORView() = default;

    void registerTouchEventListener();

private:
    void computeWorldRect(float& left, float& bottom, float& right, float& top) const;
    void inheritClip(float& left, float& bottom, float& right, float& top);
    void visitClipped(kiln::Renderer* renderer, const kiln::Mat4& parentTransform, uint32_t parentFlags, float left,
                      float bottom, float right, float top);
    void releaseHeldTouch();

    bool _clipping = false;
    bool _touchEnabled = true;
    float _clipLeft = 0.0f;
    float _clipBottom = 0.0f;
    float _clipRight = 0.0f;
    float _clipTop = 0.0f;
    bool _clipInEffect = false;
    QORView* _ancestorView = nullptr;
    kiln::Touch* _heldTouch = nullptr;
    kiln::EventListenerTouchOneByOne* _touchListener = nullptr;
    kiln::CustomCommand _beginCommand;
    kiln::CustomCommand _endCommand;
};

// Sets the GL view's scissor box from a rectangle in design points.
void setScissorInPoint(float x, float y, float width, float height);
// Reads GL's current scissor box as it stands (no conversion).
void getScissorInPoints(float& x, float& y, float& width, float& height);

} // namespace QorKit
