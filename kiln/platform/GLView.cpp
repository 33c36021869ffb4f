/*
 * Maps between the frame, measured in pixels, and the design resolution that game code works in,
 * and turns platform touches into engine touch events. The resolution policy yields two scale
 * factors and a centred viewport rectangle, which the viewport, scissor and touch code then share,
 * so a frame size and a design size must be set before those conversions mean anything. A touch
 * takes a slot when it begins, is looked up by its platform id while it moves, and gives up slot
 * and id when it ends or is cancelled. The slot tables are file-level state, shared by all views.
 */
#include "platform/GLView.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "2d/Camera.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventTouch.h"
#include "base/Touch.h"

namespace kiln {

namespace {

// Slot i holds the touch whose bit i is set in g_indexBitsUsed.
Touch* g_touches[GLView::kMaxTouches] = {};
// Changes together with g_touches and g_touchIdReorderMap: a touch in progress has its bit set,
// its pointer stored and its id mapped.
uint32_t g_indexBitsUsed = 0;
// Platform touch id -> slot index.
std::map<intptr_t, int> g_touchIdReorderMap;

// Claims the lowest clear bit, so slot numbers stay small and are reused: with bits 0, 1 and 3 set
// it returns 2. Gives -1 when all are taken. The slot counts as used from here on, so a caller
// that cannot fill it must hand it back through freeSlot.
int takeUnusedSlot()
{
    for (int i = 0; i < GLView::kMaxTouches; ++i)
    {
        const uint32_t bit = 1u << i;
        if ((g_indexBitsUsed & bit) == 0)
        {
            g_indexBitsUsed |= bit;
            return i;
        }
    }
    return -1;
}

// Clears the bit alone; the caller resets the pointer and the id mapping. The range test also
// keeps the shift count valid, as shifting by a negative amount is undefined.
void freeSlot(int index)
{
    if (index >= 0 && index < GLView::kMaxTouches)
        g_indexBitsUsed &= ~(1u << index);
}

void dispatchTouchEvent(EventTouch* event)
{
    if (EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher())
        dispatcher->dispatchEvent(event);
}

} // namespace

GLContextAttrs GLView::_glContextAttrs = {5, 6, 5, 0, 16, 0};

void GLView::setGLContextAttrs(GLContextAttrs& glContextAttrs)
{
    _glContextAttrs = glContextAttrs;
}

GLContextAttrs GLView::getGLContextAttrs()
{
    return _glContextAttrs;
}

GLView::GLView()
    : _scaleX(1.0f)
    , _scaleY(1.0f)
    , _resolutionPolicy(ResolutionPolicy::UNKNOWN)
{
}

GLView::~GLView() = default;

void GLView::pollInputEvents()
{
    pollEvents();
}

// Replaces any design size set earlier and leaves the scales and the viewport rectangle as they
// were, so setDesignResolutionSize has to follow for them to match the new frame.
void GLView::setFrameSize(float width, float height)
{
    _screenSize = Size(width, height);
    _designResolutionSize = _screenSize;
    Director::getInstance()->setNeedsRedraw();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    if (width == 0.0f || height == 0.0f)
        return;
    _designResolutionSize.setSize(width, height);
    _resolutionPolicy = resolutionPolicy;
    updateDesignResolutionSize();
}

// Does nothing until both sizes are positive, which keeps the divisions below defined. The
// examples in the cases take a 1920x1080 frame and a 960x640 design, whose raw scales are 2 and
// 1.6875.
void GLView::updateDesignResolutionSize()
{
    if (!(_screenSize.width > 0 && _screenSize.height > 0 && _designResolutionSize.width > 0 &&
          _designResolutionSize.height > 0))
        return;

    _scaleX = _screenSize.width / _designResolutionSize.width;
    _scaleY = _screenSize.height / _designResolutionSize.height;
    switch (_resolutionPolicy)
    {
    // The larger scale fills the frame and crops the other axis: scale 2 gives a 1920x1280
    // viewport at (0, -100).
    case ResolutionPolicy::NO_BORDER:
        _scaleX = _scaleY = std::max(_scaleX, _scaleY);
        break;
    // The smaller scale shows the whole design and leaves bars: scale 1.6875 gives a 1620x1080
    // viewport at (150, 0).
    case ResolutionPolicy::SHOW_ALL:
        _scaleX = _scaleY = std::min(_scaleX, _scaleY);
        break;
    // Keeps the design height and recomputes the width: 1920 / 1.6875 is about 1137.8, rounded up
    // to 1138 so that no gap is left at the edge.
    case ResolutionPolicy::FIXED_HEIGHT:
        _scaleX = _scaleY;
        _designResolutionSize.width = std::ceil(_screenSize.width / _scaleX);
        break;
    case ResolutionPolicy::FIXED_WIDTH:
        _scaleY = _scaleX;
        _designResolutionSize.height = std::ceil(_screenSize.height / _scaleY);
        break;
    case ResolutionPolicy::EXACT_FIT:
    case ResolutionPolicy::UNKNOWN:
        break;
    }

    const float viewPortW = _designResolutionSize.width * _scaleX;
    const float viewPortH = _designResolutionSize.height * _scaleY;
    _viewPortRect.setRect((_screenSize.width - viewPortW) / 2, (_screenSize.height - viewPortH) / 2, viewPortW,
                          viewPortH);

    // Comes last, so that anything reacting to the new size finds the scales and the viewport
    // already updated.
    Director::getInstance()->onDesignResolutionChanged(_designResolutionSize);
}

// With NO_BORDER part of the design lies outside the frame: in the 960x640 example at scale 2,
// 960x540 is visible, starting at (0, 50) by getVisibleOrigin.
Size GLView::getVisibleSize() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Size(_screenSize.width / _scaleX, _screenSize.height / _scaleY);
    return _designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Vec2((_designResolutionSize.width - _screenSize.width / _scaleX) / 2,
                    (_designResolutionSize.height - _screenSize.height / _scaleY) / 2);
    return Vec2::ZERO;
}

Rect GLView::getVisibleRect() const
{
    return Rect(getVisibleOrigin(), getVisibleSize());
}

void GLView::setViewPortInPoints(float x, float y, float w, float h)
{
    Camera::setDefaultViewport(experimental::Viewport(x * _scaleX + _viewPortRect.origin.x,
                                                      y * _scaleY + _viewPortRect.origin.y, w * _scaleX,
                                                      h * _scaleY));
}

void GLView::setScissorInPoints(float x, float y, float w, float h)
{
    // The casts drop fractions, so getScissorRect may return a slightly different rectangle from
    // the one set here.
    glScissor(static_cast<GLint>(x * _scaleX + _viewPortRect.origin.x),
              static_cast<GLint>(y * _scaleY + _viewPortRect.origin.y), static_cast<GLsizei>(w * _scaleX),
              static_cast<GLsizei>(h * _scaleY));
}

bool GLView::isScissorEnabled()
{
    return glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
}

Rect GLView::getScissorRect() const
{
    GLfloat box[4] = {};
    glGetFloatv(GL_SCISSOR_BOX, box);
    return Rect((box[0] - _viewPortRect.origin.x) / _scaleX, (box[1] - _viewPortRect.origin.y) / _scaleY,
                box[2] / _scaleX, box[3] / _scaleY);
}

// Lists touches in slot order, not in the order they began. The pointers carry no extra reference;
// a caller that keeps one beyond the touch's end must retain it.
std::vector<Touch*> GLView::getAllTouches() const
{
    std::vector<Touch*> touches;
    for (int i = 0; i < kMaxTouches; ++i)
    {
        if (g_indexBitsUsed & (1u << i))
            touches.push_back(g_touches[i]);
    }
    return touches;
}

void GLView::handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[])
{
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i)
    {
        // An id already held, or repeated within this call, must not take a second slot, or the
        // first touch could no longer be reached by its id.
        if (g_touchIdReorderMap.count(ids[i]) != 0)
            continue;
        const int slot = takeUnusedSlot();
        // With all slots taken the touch is dropped; as its id is never mapped, its later moves
        // and end are ignored too.
        if (slot < 0)
            continue;
        Touch* touch = new (std::nothrow) Touch();
        if (!touch)
        {
            freeSlot(slot);
            continue;
        }
        g_touches[slot] = touch;
        // Frame pixels become design units: with the viewport at x 150 and scale 1.6875, pixel 960
        // becomes (960 - 150) / 1.6875 = 480.
        touch->setTouchInfo(slot, (xs[i] - _viewPortRect.origin.x) / _scaleX,
                            (ys[i] - _viewPortRect.origin.y) / _scaleY);
        g_touchIdReorderMap.emplace(ids[i], slot);
        touches.push_back(touch);
    }
    if (touches.empty())
        return;
    EventTouch touchEvent;
    touchEvent.setTouches(touches);
    touchEvent.setEventCode(EventTouch::EventCode::BEGAN);
    dispatchTouchEvent(&touchEvent);
}

void GLView::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesMove(num, ids, xs, ys, nullptr, nullptr);
}

void GLView::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[], float fs[], float ms[])
{
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i)
    {
        auto found = g_touchIdReorderMap.find(ids[i]);
        if (found == g_touchIdReorderMap.end())
            continue;
        Touch* touch = g_touches[found->second];
        if (!touch)
            return;
        touch->setTouchInfo(found->second, (xs[i] - _viewPortRect.origin.x) / _scaleX,
                            (ys[i] - _viewPortRect.origin.y) / _scaleY, fs ? fs[i] : 0.0f, ms ? ms[i] : 0.0f);
        touches.push_back(touch);
    }
    if (touches.empty())
        return;
    EventTouch touchEvent;
    touchEvent.setTouches(touches);
    touchEvent.setEventCode(EventTouch::EventCode::MOVED);
    dispatchTouchEvent(&touchEvent);
}

void GLView::handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesOfEndOrCancel(static_cast<int>(EventTouch::EventCode::ENDED), num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesOfEndOrCancel(static_cast<int>(EventTouch::EventCode::CANCELLED), num, ids, xs, ys);
}

// Collects ids and positions first because the cancel handler erases from the map, which would
// invalidate the iterator of this loop.
void GLView::cancelHeldTouches()
{
    std::vector<intptr_t> ids;
    std::vector<float> xs;
    std::vector<float> ys;
    for (const auto& [id, slot] : g_touchIdReorderMap)
    {
        Touch* touch = g_touches[slot];
        if (!touch)
            continue;
        const Vec2 at = touch->getLocationInView();
        ids.push_back(id);
        // Reverses the conversion that handleTouchesOfEndOrCancel is about to apply, so the touch
        // keeps its position: 480 * 1.6875 + 150 = 960.
        xs.push_back(at.x * _scaleX + _viewPortRect.origin.x);
        ys.push_back(at.y * _scaleY + _viewPortRect.origin.y);
    }
    if (!ids.empty())
        handleTouchesCancel(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
}

void GLView::handleTouchesOfEndOrCancel(int eventCode, int num, intptr_t ids[], float xs[], float ys[])
{
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i)
    {
        auto found = g_touchIdReorderMap.find(ids[i]);
        if (found == g_touchIdReorderMap.end())
            continue;
        const int slot = found->second;
        Touch* touch = g_touches[slot];
        if (!touch)
        {
            // Nothing is dispatched then, but the touches already taken out
            // of their slots must not leak.
            for (Touch* taken : touches)
                taken->release();
            return;
        }
        touch->setTouchInfo(slot, (xs[i] - _viewPortRect.origin.x) / _scaleX,
                            (ys[i] - _viewPortRect.origin.y) / _scaleY);
        touches.push_back(touch);
        // The slot is emptied before the dispatch, so listeners no longer see this touch in
        // getAllTouches, and its id and slot can be taken by a new touch. From here the local list
        // holds the slot's reference.
        g_touches[slot] = nullptr;
        freeSlot(slot);
        g_touchIdReorderMap.erase(found);
    }
    if (touches.empty())
        return;
    EventTouch touchEvent;
    touchEvent.setTouches(touches);
    touchEvent.setEventCode(static_cast<EventTouch::EventCode>(eventCode));
    dispatchTouchEvent(&touchEvent);
    // The slots gave up their references above; a listener that keeps a
    // touch has retained it.
    for (Touch* touch : touches)
        touch->release();
}

} // namespace kiln
