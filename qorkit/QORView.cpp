/*
 * Routes touches down a tree of kit views and limits their drawing to nested rectangles. A view
 * with no kit view above it registers the listener; its onTouch handlers hold one touch at a time
 * and call the viewTouch handlers, which hand the touch to the onTouch handlers of the kit
 * children. When visited, a view narrows its world rectangle by its kit parent's clip, so the
 * parent's values must be set first. A clipping view then queues one command that sets the GL
 * scissor before its children draw and one that undoes it afterwards.
 */
#include "qorkit/QORView.h"

#include <GL/gl.h>

#include <algorithm>
#include <new>

#include "base/Director.h"
#include "base/Macros.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Touch.h"
#include "platform/GLView.h"
#include "renderer/Renderer.h"

namespace QorKit {

using kiln::Event;
using kiln::Touch;
using kiln::Vec2;

QORView* QORView::create()
{
    auto* view = new (std::nothrow) QORView();
    if (view && view->init())
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

// Gives up a touch that is still held when the view is destroyed.
QORView::~QORView()
{
    KL_SAFE_RELEASE_NULL(_heldTouch);
}

bool QORView::init()
{
    if (!Node::init())
        return false;
    setEventDispatcher(kiln::Director::getInstance()->getEventDispatcher());
    // The position then means the lower-left corner, which computeWorldRect relies on.
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2::ZERO);
    return true;
}

void QORView::onEnter()
{
    Node::onEnter();
    _ancestorView = nullptr;
    // Looks past plain nodes, so a view anywhere below another kit view registers no listener of
    // its own.
    for (Node* up = getParent(); up != nullptr; up = up->getParent())
    {
        if (auto* view = dynamic_cast<QORView*>(up))
        {
            _ancestorView = view;
            break;
        }
    }
    if (_ancestorView == nullptr)
        registerTouchEventListener();
}

void QORView::registerTouchEventListener()
{
    if (_touchListener != nullptr)
        return;
    auto* listener = kiln::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // These functions keep a bare pointer to the view, so onExit has to remove the listener.
    listener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
    listener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
    listener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
    listener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    _touchListener = listener;
}

void QORView::onExit()
{
    if (_touchListener != nullptr && getEventDispatcher() != nullptr)
        getEventDispatcher()->removeEventListener(_touchListener);
    // Cleared so that registerTouchEventListener makes a new listener at the next onEnter.
    _touchListener = nullptr;
    _ancestorView = nullptr;
    Node::onExit();
}

void QORView::draw(kiln::Renderer*, const kiln::Mat4&, uint32_t)
{
}

// Touch routing

bool QORView::onTouchBegan(Touch* touch, Event* event)
{
    if (!_touchEnabled)
        return false;
    // A second touch is claimed so that it reaches nothing else, then ignored.
    if (_heldTouch != nullptr)
        return true;
    // The outermost view claims a touch even outside its clip or when no child wants it. A nested
    // view gives the real answer, so that its parent can try the next sibling.
    const bool outermost = _ancestorView == nullptr;
    // Without clipping there is no bounds test, and children lying outside the rectangle can still
    // be touched.
    if (_clipping)
    {
        const Vec2 point = convertToNodeSpace(touch->getLocation());
        const kiln::Rect bounds(0.0f, 0.0f, getContentSize().width, getContentSize().height);
        if (!bounds.containsPoint(point))
            return outermost;
    }
    // Retained because the pointer is compared and passed on until the touch ends. It stays held
    // even when false is returned, so this view still gets the later phases its parent sends to
    // all kit children.
    touch->retain();
    _heldTouch = touch;
    // viewTouchBegan stands first so that it runs for the outermost view too.
    return viewTouchBegan(touch, event) || outermost;
}

void QORView::onTouchMoved(Touch* touch, Event* event)
{
    // Drops a second touch, which onTouchBegan claimed without holding it.
    if (touch != nullptr && touch == _heldTouch)
        viewTouchMoved(touch, event);
}

void QORView::onTouchEnded(Touch* touch, Event* event)
{
    if (touch == nullptr || touch != _heldTouch)
        return;
    // The handler runs before the release, while the touch is still retained.
    viewTouchEnded(touch, event);
    releaseHeldTouch();
}

void QORView::onTouchCancelled(Touch* touch, Event* event)
{
    if (touch == nullptr || touch != _heldTouch)
        return;
    viewTouchCancelled(touch, event);
    releaseHeldTouch();
}

void QORView::releaseHeldTouch()
{
    KL_SAFE_RELEASE_NULL(_heldTouch);
}

bool QORView::viewTouchBegan(Touch* touch, Event* event)
{
    // Copied: a child's handler may change the child list.
    const kiln::Vector<Node*> children = getChildren();
    // Goes backwards so that later children, which are drawn on top, are asked first; the first to
    // claim the touch keeps it from the rest.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        if (auto* view = dynamic_cast<QORView*>(*it))
        {
            if (view->onTouchBegan(touch, event))
                return true;
        }
    }
    return false;
}

// Goes to all kit children, not just the one that claimed the touch; each compares it with the
// touch it holds and ignores a different one.
void QORView::viewTouchMoved(Touch* touch, Event* event)
{
    const kiln::Vector<Node*> children = getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        if (auto* view = dynamic_cast<QORView*>(*it))
            view->onTouchMoved(touch, event);
    }
}

void QORView::viewTouchEnded(Touch* touch, Event* event)
{
    const kiln::Vector<Node*> children = getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        if (auto* view = dynamic_cast<QORView*>(*it))
            view->onTouchEnded(touch, event);
    }
}

void QORView::viewTouchCancelled(Touch* touch, Event* event)
{
    const kiln::Vector<Node*> children = getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        if (auto* view = dynamic_cast<QORView*>(*it))
            view->onTouchCancelled(touch, event);
    }
}

// Clipped visiting

void QORView::computeWorldRect(float& left, float& bottom, float& right, float& top) const
{
    // Both corners are in the parent's space and are converted from there: position (10, 20), size
    // 100 by 50 and an unscaled parent at world (5, 5) give 15, 25, 115 and 75.
    const Vec2 origin = getPosition();
    const Vec2 corner = origin + Vec2(getContentSize().width, getContentSize().height);
    const Node* space = getParent() != nullptr ? getParent() : this;
    const Vec2 worldOrigin = space->convertToWorldSpace(origin);
    const Vec2 worldCorner = space->convertToWorldSpace(corner);
    left = worldOrigin.x;
    bottom = worldOrigin.y;
    right = worldCorner.x;
    top = worldCorner.y;
}

void QORView::inheritClip(float& left, float& bottom, float& right, float& top)
{
    auto* parentView = dynamic_cast<QORView*>(getParent());
    // Below a plain node the flag keeps what it had.
    if (parentView == nullptr)
        return;
    if (!parentView->_clipInEffect)
    {
        // With no clip above, only this view decides whether its children are clipped.
        _clipInEffect = _clipping;
        return;
    }
    // Keeps the overlap: own edges 0 and 200 within a parent clip from 50 to 120 become 50 and
    // 120.
    left = std::max(left, parentView->_clipLeft);
    bottom = std::max(bottom, parentView->_clipBottom);
    right = std::min(right, parentView->_clipRight);
    top = std::min(top, parentView->_clipTop);
    _clipInEffect = true;
    if (!_clipping)
    {
        // Kit children then inherit the enclosing clip unchanged.
        _clipLeft = parentView->_clipLeft;
        _clipBottom = parentView->_clipBottom;
        _clipRight = parentView->_clipRight;
        _clipTop = parentView->_clipTop;
    }
}

void QORView::visit(kiln::Renderer* renderer, const kiln::Mat4& parentTransform, uint32_t parentFlags)
{
    float left = 0.0f;
    float bottom = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    computeWorldRect(left, bottom, right, top);
    inheritClip(left, bottom, right, top);
    if (!_clipping)
    {
        Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    visitClipped(renderer, parentTransform, parentFlags, left, bottom, right, top);
}

void QORView::visitClipped(kiln::Renderer* renderer, const kiln::Mat4& parentTransform, uint32_t parentFlags,
                           float left, float bottom, float right, float top)
{
    // Stored before Node::visit, because the kit children read these fields during their own
    // visit.
    _clipLeft = left;
    _clipBottom = bottom;
    _clipRight = right;
    _clipTop = top;
    if (!isVisible())
        return;

    // Read while visiting, whereas the scissor commands run when the renderer gets to them. A kit
    // parent's queued clip may not show here, so it is taken from the parent's fields below.
    const bool scissorWasOn = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    float boxX = 0.0f;
    float boxY = 0.0f;
    float boxWidth = 0.0f;
    float boxHeight = 0.0f;
    if (scissorWasOn)
    {
        getScissorInPoints(boxX, boxY, boxWidth, boxHeight);
        left = std::max(left, boxX);
        bottom = std::max(bottom, boxY);
        right = std::min(right, boxX + boxWidth);
        top = std::min(top, boxY + boxHeight);
    }
    // An empty overlap, such as left 100 and right 80, skips the children and queues nothing; the
    // negated form also catches NaN.
    if (!(right - left > 0.0f && top - bottom > 0.0f))
        return;

    // When a kit parent's clip is active around this view, its scissor must
    // come back afterwards, or the parent's later children would draw
    // outside it.
    auto* parentView = dynamic_cast<QORView*>(getParent());
    // _clipping is tested as well because inheritClip does not set the flag of a parent below a
    // plain node.
    const bool parentClipActive = parentView != nullptr && (parentView->_clipping || parentView->_clipInEffect);
    float restoreX = boxX;
    float restoreY = boxY;
    float restoreWidth = boxWidth;
    float restoreHeight = boxHeight;
    if (parentClipActive)
    {
        // What the enclosing clip set: its rectangle within the box read here.
        float restoreLeft = parentView->_clipLeft;
        float restoreBottom = parentView->_clipBottom;
        float restoreRight = parentView->_clipRight;
        float restoreTop = parentView->_clipTop;
        if (scissorWasOn)
        {
            restoreLeft = std::max(restoreLeft, boxX);
            restoreBottom = std::max(restoreBottom, boxY);
            restoreRight = std::min(restoreRight, boxX + boxWidth);
            restoreTop = std::min(restoreTop, boxY + boxHeight);
        }
        restoreX = restoreLeft;
        restoreY = restoreBottom;
        // From edges back to a size: 50 to 120 becomes a width of 70.
        restoreWidth = restoreRight - restoreLeft;
        restoreHeight = restoreTop - restoreBottom;
    }
    const bool restoreBox = scissorWasOn || parentClipActive;

    const float width = right - left;
    const float height = top - bottom;
    // The command is a member and its function copies the numbers, because the renderer may use
    // both after this method has returned.
    _beginCommand.init(getGlobalZOrder());
    _beginCommand.func = [scissorWasOn, left, bottom, width, height] {
        if (!scissorWasOn)
            glEnable(GL_SCISSOR_TEST);
        setScissorInPoint(left, bottom, width, height);
    };
    // Queued before Node::visit, and the end command after it, so that the children's commands
    // come between the two.
    renderer->addCommand(&_beginCommand);

    Node::visit(renderer, parentTransform, parentFlags);

    _endCommand.init(getGlobalZOrder());
    _endCommand.func = [restoreBox, restoreX, restoreY, restoreWidth, restoreHeight] {
        if (restoreBox)
        {
            glEnable(GL_SCISSOR_TEST);
            setScissorInPoint(restoreX, restoreY, restoreWidth, restoreHeight);
        }
        else
        {
            // There was no scissor before and no kit clip around, so later nodes must draw
            // unclipped again.
            glDisable(GL_SCISSOR_TEST);
        }
    };
    renderer->addCommand(&_endCommand);
}

// Does nothing while the director has no GL view.
void setScissorInPoint(float x, float y, float width, float height)
{
    kiln::GLView* view = kiln::Director::getInstance()->getOpenGLView();
    if (view != nullptr)
        view->setScissorInPoints(x, y, width, height);
}

// Asks GL itself, so a context must be current. GL reports a box even while the scissor test is
// off, so visitClipped calls this only when the test is on.
void getScissorInPoints(float& x, float& y, float& width, float& height)
{
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    x = static_cast<float>(box[0]);
    y = static_cast<float>(box[1]);
    width = static_cast<float>(box[2]);
    height = static_cast<float>(box[3]);
}

} // namespace QorKit
