/*
 * Declares a widget container whose content sits in one inner container, so that scrolling means
 * changing that container's position. Drags come in through the touch handlers or, when they begin
 * on a child, through interceptTouchEvent, and end in moves of the inner container. Timed scrolls,
 * inertia and bounce-back share one set of _autoScroll fields, so a single automatic movement can
 * run at a time, and update carries it forward with the frame time. Movement is reported through
 * two listener styles, an older member-function selector and a std::function callback.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "base/ObjectFactory.h"
#include "math/Vec2.h"
#include "ui/UILayout.h"

namespace kiln {

// Used here only through pointers, so a forward declaration is enough; code that calls into it
// must include the full definition.
class Touch;

namespace ui {

class ScrollViewBar;

// The older listener's event numbers, as ScrollView::EventType 0 to 8.
enum class ScrollviewEventType
{
    SCROLLVIEW_EVENT_SCROLL_TO_TOP = 0,
    SCROLLVIEW_EVENT_SCROLL_TO_BOTTOM = 1,
    SCROLLVIEW_EVENT_SCROLL_TO_LEFT = 2,
    SCROLLVIEW_EVENT_SCROLL_TO_RIGHT = 3,
    SCROLLVIEW_EVENT_SCROLLING = 4,
    SCROLLVIEW_EVENT_BOUNCE_TOP = 5,
    SCROLLVIEW_EVENT_BOUNCE_BOTTOM = 6,
    SCROLLVIEW_EVENT_BOUNCE_LEFT = 7,
    SCROLLVIEW_EVENT_BOUNCE_RIGHT = 8
};

// A selector must point to a method of a class derived from Ref. The macro takes a qualified name
// such as MyScene::onScroll, and its C-style cast also accepts a wrong parameter list without
// complaint, so the signature has to match exactly.
typedef void (Ref::*SEL_ScrollViewEvent)(Ref*, ScrollviewEventType);
#define scrollvieweventselector(_SELECTOR) (kiln::ui::SEL_ScrollViewEvent)(&_SELECTOR)

// The scrolling container of the widget tree: it clips an inner container to
// its own bounds and moves it with drags, with inertia after a release, with
// bounce-back beyond the edges (when enabled) and with timed, eased scrolls
// asked for by code. Every child added to the view goes into the inner
// container. A drag that begins on a child widget is taken over once the
// finger has travelled far enough.
//
// Created by name through the object factory as "ScrollView".
class ScrollView : public Layout
{
public:
    // The values combine as bits: VERTICAL (1) | HORIZONTAL (2) equals BOTH (3). Renumbering would
    // break that relation.
    enum class Direction
    {
        NONE = 0,
        VERTICAL = 1,
        HORIZONTAL = 2,
        BOTH = 3
    };

    enum class MoveDirection
    {
        TOP = 0,
        BOTTOM = 1,
        LEFT = 2,
        RIGHT = 3
    };

    enum class EventType
    {
        SCROLL_TO_TOP = 0,
        SCROLL_TO_BOTTOM = 1,
        SCROLL_TO_LEFT = 2,
        SCROLL_TO_RIGHT = 3,
        SCROLLING = 4,
        BOUNCE_TOP = 5,
        BOUNCE_BOTTOM = 6,
        BOUNCE_LEFT = 7,
        BOUNCE_RIGHT = 8,
        // Has no counterpart in ScrollviewEventType, which ends at 8, so the older listener's enum
        // cannot express it.
        CONTAINER_MOVED = 9
    };

    typedef std::function<void(Ref*, EventType)> ccScrollViewCallback;

    // The constructor and init are protected, so outside code obtains a view here or through the
    // factory and cannot build one on the stack.
    static ScrollView* create();
    static Ref* createInstance();

    // Milliseconds on a steady clock by default; the velocity of a release
    // and the rest before it are measured with it.
    static void setClock(std::function<int64_t()> clock);

    ~ScrollView() override;

    std::string getDescription() const override;

    // Virtual, so a subclass can react to or restrict the choice of axes.
    virtual void setDirection(Direction direction);
    Direction getDirection() const { return _direction; }

    Layout* getInnerContainer() const { return _innerContainer; }

    // Movement without and with time.
    virtual void jumpToBottom();
    virtual void jumpToTop();
    virtual void jumpToLeft();
    virtual void jumpToRight();
    virtual void jumpToTopLeft();
    virtual void jumpToTopRight();
    virtual void jumpToBottomLeft();
    virtual void jumpToBottomRight();
    virtual void jumpToPercentVertical(float percent);
    virtual void jumpToPercentHorizontal(float percent);
    virtual void jumpToPercentBothDirection(const Vec2& percent);
    // Unlike the jumps, the timed scrolls are not virtual: a subclass that redefines one only
    // hides it, and calls through a ScrollView pointer still reach this version.
    void scrollToBottom(float timeInSec, bool attenuated);
    void scrollToTop(float timeInSec, bool attenuated);
    void scrollToLeft(float timeInSec, bool attenuated);
    void scrollToRight(float timeInSec, bool attenuated);
    void scrollToTopLeft(float timeInSec, bool attenuated);
    void scrollToTopRight(float timeInSec, bool attenuated);
    void scrollToBottomLeft(float timeInSec, bool attenuated);
    void scrollToBottomRight(float timeInSec, bool attenuated);
    void scrollToPercentVertical(float percent, float timeInSec, bool attenuated);
    void scrollToPercentHorizontal(float percent, float timeInSec, bool attenuated);
    void scrollToPercentBothDirection(const Vec2& percent, float timeInSec, bool attenuated);

    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const;
    void setInnerContainerPosition(const Vec2& position);
    // Returned by reference; copy the value if the position from before a move is needed
    // afterwards.
    const Vec2& getInnerContainerPosition() const;

    void addEventListenerScrollView(Ref* target, SEL_ScrollViewEvent selector);
    virtual void addEventListener(const ccScrollViewCallback& callback);

    // Children live in the inner container.
    void addChild(Node* child) override;
    // Overriding one overload hides the base class's others, so the whole set is overridden
    // together. An overload added to the base needs an override here too.
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    // Removal has to be redirected along with adding: applied to the view's own node, it would
    // strike the inner container instead of the children placed in it.
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void removeChild(Node* child, bool cleanup = true) override;
    Vector<Node*>& getChildren() override;
    const Vector<Node*>& getChildren() const override;
    int64_t getChildrenCount() const override;
    Node* getChildByTag(int tag) const override;
    Node* getChildByName(const std::string& name) const override;

    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    void onTouchMoved(Touch* touch, Event* unusedEvent) override;
    void onTouchEnded(Touch* touch, Event* unusedEvent) override;
    void onTouchCancelled(Touch* touch, Event* unusedEvent) override;

    void update(float dt) override;
    void onEnter() override;

    // Sets the flag only; it neither stops a movement already running nor repositions the
    // container.
    void setBounceEnabled(bool enabled) { _bounceEnabled = enabled; }
    bool isBounceEnabled() const { return _bounceEnabled; }
    void setInertiaScrollEnabled(bool enabled) { _inertiaScrollEnabled = enabled; }
    bool isInertiaScrollEnabled() const { return _inertiaScrollEnabled; }

    void setScrollBarEnabled(bool enabled);
    bool isScrollBarEnabled() const { return _scrollBarEnabled; }
    void setScrollBarPositionFromCorner(const Vec2& positionFromCorner);
    void setScrollBarPositionFromCornerForVertical(const Vec2& positionFromCorner);
    // (0, 0) while there is no vertical bar.
    Vec2 getScrollBarPositionFromCornerForVertical() const;
    void setScrollBarPositionFromCornerForHorizontal(const Vec2& positionFromCorner);
    // (0, 0) while there is no horizontal bar.
    Vec2 getScrollBarPositionFromCornerForHorizontal() const;
    void setScrollBarWidth(float width);
    float getScrollBarWidth() const;
    void setScrollBarColor(const Color3B& color);
    const Color3B& getScrollBarColor() const;
    void setScrollBarOpacity(uint8_t opacity);
    uint8_t getScrollBarOpacity() const;
    void setScrollBarAutoHideEnabled(bool autoHideEnabled);
    bool isScrollBarAutoHideEnabled() const;
    void setScrollBarAutoHideTime(float autoHideTime);
    float getScrollBarAutoHideTime() const;
    // Returns the field as it stands, and a view may have no vertical bar, so check for null
    // before use.
    ScrollViewBar* getVerticalScrollBar() const { return _verticalScrollBar; }
    ScrollViewBar* getHorizontalScrollBar() const { return _horizontalScrollBar; }

    // The layout type of the inner container, which arranges the children.
    void setLayoutType(Type type) override;
    Type getLayoutType() const override;

    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;

    // Not const, because the overshoot behind the answer is cached and may have to be refreshed
    // first.
    bool isOutOfBoundary();
    bool isOutOfBoundary(MoveDirection direction);
    bool isAutoScrolling() const { return _autoScrolling; }

    static ObjectFactory::TInfo __Type;

protected:
    ScrollView();

    bool init() override;
    void initRenderer() override;
    void onSizeChanged() override;
    void doLayout() override;
    Widget* createCloneInstance() override;
    // A clone starts as the fresh object from createCloneInstance, so a new setting must be copied
    // here as well or clones fall back to its default.
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;
    void interceptTouchEvent(Widget::TouchEventType event, Widget* sender, Touch* touch) override;

    virtual void initScrollBar();
    virtual void removeScrollBar();

    // The move that brings the inner container back inside the view after an
    // extra move by `addition`.
    virtual Vec2 getHowMuchOutOfBoundary(const Vec2& addition = Vec2::ZERO);
    // Bounce-back is itself an automatic scroll, so canStartBounceBack lets a caller move the
    // container past an edge without setting off a competing movement.
    virtual void moveInnerContainer(const Vec2& deltaMove, bool canStartBounceBack);
    virtual void startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity);
    virtual void scrollChildren(const Vec2& deltaMove);
    virtual void handlePressLogic(Touch* touch);
    virtual void handleMoveLogic(Touch* touch);
    virtual void handleReleaseLogic(Touch* touch);

    // Keeps only the movement the direction allows: with VERTICAL, (5, 7) becomes (0, 7).
    Vec2 flattenVectorByDirection(const Vec2& vector) const;
    void startAutoScroll(const Vec2& deltaMove, float timeInSec, bool attenuated);
    // Takes an end position where startAutoScroll takes a distance: from (0, -100), the
    // destination (0, -20) is a delta of (0, 80).
    void startAutoScrollToDestination(const Vec2& destination, float timeInSec, bool attenuated);
    bool isNecessaryAutoScrollBrake();
    void processAutoScrolling(float deltaTime);
    void jumpToDestination(const Vec2& destination);
    void startInertiaScroll(const Vec2& touchMoveVelocity);
    bool startBounceBackIfNeeded();
    Vec2 calculateTouchMoveVelocity() const;
    // The result tells whether both points could be worked out; read currPt and prevPt only after
    // true.
    bool calculateCurrAndPrevTouchPoints(Touch* touch, Vec3* currPt, Vec3* prevPt);
    void gatherTouchMove(const Vec2& delta);
    float convertDistanceFromPointToInch(const Vec2& distance) const;

    void processScrollEvent(MoveDirection direction, bool bounce);
    void processScrollingEvent();
    // Empty and not virtual, so the end of scrolling sends no event through it.
    void processScrollingEndEvent() {}
    // Takes the same event in both numberings, so one call can serve both listeners; the two
    // arguments must agree.
    void dispatchEvent(ScrollviewEventType scrollEventType, EventType eventType);
    void updateScrollBar(const Vec2& outOfBoundary);

    // Static like setClock, so all views share one time source. Timestamps from different clocks
    // must not be subtracted from each other.
    static int64_t now();

    Layout* _innerContainer;
    Direction _direction;

    float _topBoundary;
    float _bottomBoundary;
    float _leftBoundary;
    float _rightBoundary;

    bool _isTouching;
    // Held in inches rather than points, so the finger travel that takes a drag from a child is
    // the same physical distance on screens of different density.
    float _childFocusCancelOffsetInInch;

    // Entries here and in _touchMoveTimeDeltas belong together in pairs, so add, drop and clear
    // them in step; otherwise the release velocity divides distance by the wrong time.
    std::list<Vec2> _touchMoveDisplacements;
    std::list<float> _touchMoveTimeDeltas;
    int64_t _touchMovePreviousTimestamp;

    bool _autoScrolling;
    bool _autoScrollAttenuate;
    // The position is derived from start and total delta rather than summed per frame, which
    // avoids accumulating rounding errors. Without easing, a start of (0, -100) and a delta of (0,
    // 80) give (0, -60) after 1 of 2 seconds.
    Vec2 _autoScrollStartPosition;
    Vec2 _autoScrollTargetDelta;
    float _autoScrollTotalTime;
    float _autoScrollAccumulatedTime;
    bool _autoScrollCurrentlyOutOfBoundary;
    bool _autoScrollBraking;
    Vec2 _autoScrollBrakingStartPosition;

    bool _inertiaScrollEnabled;
    bool _bounceEnabled;

    // Cached correction, valid only while the dirty flag is false; whatever changes the
    // container's position or either size must set the flag. If the container's left edge stands
    // 30 to the right of the view's, the correction in x is -30.
    Vec2 _outOfBoundaryAmount;
    bool _outOfBoundaryAmountDirty;

    bool _scrollBarEnabled;
    ScrollViewBar* _verticalScrollBar;
    ScrollViewBar* _horizontalScrollBar;

    Ref* _scrollViewEventListener;
    SEL_ScrollViewEvent _scrollViewEventSelector;
    ccScrollViewCallback _eventCallback;
};

} // namespace ui
} // namespace kiln
