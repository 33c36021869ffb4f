#pragma once

#include <functional>
#include <string>

#include "2d/ProtectedNode.h"
#include "base/EventKeyboard.h"
#include "base/Map.h"
#include "math/Size.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "ui/UILayoutParameter.h"

namespace kiln {

class Camera;
class Event;
class EventDispatcher;
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class GLProgramState;
class Touch;

namespace ui {

class LayoutComponent;
class Widget;

// The touch phases of the selector-style listener, numbered as
// Widget::TouchEventType.
enum class TouchEventType
{
    BEGAN = 0,
    MOVED = 1,
    ENDED = 2,
    CANCELED = 3
};

typedef void (Ref::*SEL_TouchEvent)(Ref*, TouchEventType);
#define toucheventselector(_SELECTOR) (kiln::ui::SEL_TouchEvent)(&_SELECTOR)

// The base of the UI widgets: a size and position that are absolute or a
// percentage of the parent widget, touches through a swallowing listener of
// its own with press states and callbacks, flipping by the sign of the
// scale, cloning, layout parameters and one process-wide keyboard focus.
//
// Touch events go out to a touch callback, then a target-and-selector
// listener, then (on release) a click callback; each is optional.
class Widget : public ProtectedNode, public LayoutParameterProtocol
{
public:
    enum class FocusDirection
    {
        LEFT = 0,
        RIGHT = 1,
        UP = 2,
        DOWN = 3
    };

    enum class PositionType
    {
        ABSOLUTE = 0,
        PERCENT = 1
    };

    enum class SizeType
    {
        ABSOLUTE = 0,
        PERCENT = 1
    };

    enum class TouchEventType
    {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELED = 3
    };

    enum class TextureResType
    {
        LOCAL = 0,
        PLIST = 1
    };

    enum class BrightStyle
    {
        NONE = -1,
        NORMAL = 0,
        HIGHLIGHT = 1
    };

    typedef std::function<void(Ref*, Widget::TouchEventType)> ccWidgetTouchCallback;
    typedef std::function<void(Ref*)> ccWidgetClickCallback;
    typedef std::function<void(Ref*, int)> ccWidgetEventCallback;

    static Widget* create();

    ~Widget() override;

    std::string getDescription() const override;

    // Both also set bright, which restores the normal or the disabled look.
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    void setBright(bool bright);
    bool isBright() const { return _bright; }
    void setBrightStyle(BrightStyle style);
    BrightStyle getBrightStyle() const { return _brightStyle; }
    void setHighlighted(bool highlight);
    bool isHighlighted() const { return _highlight; }

    float getLeftBoundary() const;
    float getBottomBoundary() const;
    float getRightBoundary() const;
    float getTopBoundary() const;

    void setPosition(const Vec2& position) override;
    using Node::setPosition;
    void setPositionPercent(const Vec2& percent);
    const Vec2& getPositionPercent();
    void setPositionType(PositionType type);
    PositionType getPositionType() const { return _positionType; }

    // The flip lives in the sign of the node's scale; the scale getters and
    // setters below deal in the unflipped value.
    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX() const { return _flippedX; }
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY() const { return _flippedY; }
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    void setScale(float scale) override;
    float getScale() const override;
    void setScale(float scaleX, float scaleY) override;

    bool isClippingParentContainsPoint(const Vec2& point);
    const Vec2& getTouchBeganPosition() const { return _touchBeganPosition; }
    const Vec2& getTouchMovePosition() const { return _touchMovePosition; }
    const Vec2& getTouchEndPosition() const { return _touchEndPosition; }

    virtual void setSize(const Size& size);
    const Size& getSize() const { return getContentSize(); }
    const Size& getCustomSize() const { return _customSize; }
    virtual const Size& getLayoutSize() { return _contentSize; }
    void setContentSize(const Size& contentSize) override;
    virtual void setSizePercent(const Vec2& percent);
    const Vec2& getSizePercent();
    void setSizeType(SizeType type);
    SizeType getSizeType() const { return _sizeType; }

    // Screen point, in GL window coordinates, against the widget's own
    // rectangle as seen through the camera.
    virtual bool hitTest(const Vec2& pt, const Camera* camera, Vec3* p) const;

    virtual bool onTouchBegan(Touch* touch, Event* unusedEvent);
    virtual void onTouchMoved(Touch* touch, Event* unusedEvent);
    virtual void onTouchEnded(Touch* touch, Event* unusedEvent);
    virtual void onTouchCancelled(Touch* touch, Event* unusedEvent);

    void setLayoutParameter(LayoutParameter* parameter);
    LayoutParameter* getLayoutParameter() const override;
    LayoutParameter* getLayoutParameter(LayoutParameter::Type type) const;

    // With ignore on, the content size follows the renderer's own size.
    virtual void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const { return _ignoreSize; }

    Vec2 getWorldPosition() const;
    virtual Node* getVirtualRenderer() { return this; }
    virtual Size getVirtualRendererSize() const { return _contentSize; }

    Widget* clone();

    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    void updateSizeAndPosition();
    void updateSizeAndPosition(const Size& parentSize);

    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }

    void setPropagateTouchEvents(bool isPropagate) { _propagateTouchEvents = isPropagate; }
    bool isPropagateTouchEvents() const { return _propagateTouchEvents; }
    // Only with a listener, that is while touches are enabled.
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const;

    // Focus. One widget of the process holds it at a time.
    bool isFocused() const { return _focused; }
    void setFocused(bool focus);
    bool isFocusEnabled() const { return _focusEnabled; }
    void setFocusEnabled(bool enable) { _focusEnabled = enable; }
    virtual Widget* findNextFocusedWidget(FocusDirection direction, Widget* current);
    void requestFocus();
    static Widget* getCurrentFocusedWidget() { return _focusedWidget; }
    // Lets released d-pad keys move the focus (key codes 159 to 162).
    static void enableDpadNavigation(bool enable);

    // (widget losing focus, widget gaining focus); init binds it to
    // onFocusChange.
    std::function<void(Widget*, Widget*)> onFocusChanged;
    // The neighbour in a direction; null lets the search go on.
    std::function<Widget*(FocusDirection)> onNextFocusedWidget;

    void setUnifySizeEnabled(bool enable) { _unifySize = enable; }
    bool isUnifySizeEnabled() const { return _unifySize; }
    void setLayoutComponentEnabled(bool enable) { _usingLayoutComponent = enable; }
    bool isLayoutComponentEnabled() const { return _usingLayoutComponent; }
    // The node's "__ui_layout" component, added when absent.
    LayoutComponent* getOrCreateLayoutComponent();

    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchEnabled; }

    void addTouchEventListener(Ref* target, SEL_TouchEvent selector);
    void addTouchEventListener(const ccWidgetTouchCallback& callback);
    void addClickEventListener(const ccWidgetClickCallback& callback);
    // Kept for the events subclasses send of their own.
    virtual void addCCSEventListener(const ccWidgetEventCallback& callback);

    Widget* getWidgetParent();
    // The nearest ancestor of the node that is a widget, or null.
    static Widget* getAncensterWidget(Node* node);
    bool isAncestorsEnabled();
    bool isAncestorsVisible(Node* node);

    void updateChildrenDisplayedRGBA();

    // The program states of the normal and the grey look.
    GLProgramState* getNormalGLProgramState() const;
    GLProgramState* getGrayGLProgramState() const;

    void dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus);

    // The navigation the d-pad keys drive: each release moves the focus from
    // the first focused widget in the key's direction.
    class FocusNavigationController
    {
    public:
        FocusNavigationController();
        ~FocusNavigationController();

        void enableFocusNavigation(bool flag);
        void setFirstFocsuedWidget(Widget* widget) { _firstFocusedWidget = widget; }
        Widget* getFirstFocusedWidget() const { return _firstFocusedWidget; }
        void onKeypadKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);
        void addKeyboardEventListener();
        void removeKeyboardEventListener();

    private:
        FocusNavigationController(const FocusNavigationController&) = delete;
        FocusNavigationController& operator=(const FocusNavigationController&) = delete;

        // Both retained; the dispatcher is the one the listener went to.
        EventDispatcher* _eventDispatcher;
        EventListenerKeyboard* _keyboardListener;
        Widget* _firstFocusedWidget;
        bool _enableFocusNavigation;
        const int _keyboardEventPriority;
    };

    static FocusNavigationController* getFocusNavigationController() { return _focusNavigationController; }

protected:
    Widget();

    bool init() override;

    virtual void onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus);
    virtual void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    void propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    virtual void onSizeChanged();
    virtual void initRenderer() {}
    virtual void onPressStateChangedToNormal() {}
    virtual void onPressStateChangedToPressed() {}
    virtual void onPressStateChangedToDisabled() {}

    void pushDownEvent();
    void moveEvent();
    virtual void releaseUpEvent();
    virtual void cancelUpEvent();

    virtual void adaptRenderers() {}
    void updateContentSizeWithTextureSize(const Size& size);
    void copyProperties(Widget* model);
    virtual Widget* createCloneInstance();
    virtual void copySpecialProperties(Widget* model);
    virtual void copyClonedWidgetChildren(Widget* model);

    // The parent's content size, whether the parent is a widget or not.
    Size parentContentSize() const;
    void cleanupWidget();

    bool _usingLayoutComponent;
    bool _unifySize;
    bool _enabled;
    bool _bright;
    bool _touchEnabled;
    bool _highlight;
    bool _ignoreSize;
    bool _propagateTouchEvents;

    BrightStyle _brightStyle;
    SizeType _sizeType;
    PositionType _positionType;

    int _actionTag;

    Size _customSize;
    Vec2 _sizePercent;
    Vec2 _positionPercent;

    bool _hitted;
    // Not retained; valid while the touch it hit lasts.
    const Camera* _hittedByCamera;
    EventListenerTouchOneByOne* _touchListener;
    Vec2 _touchBeganPosition;
    Vec2 _touchMovePosition;
    Vec2 _touchEndPosition;

    bool _flippedX;
    bool _flippedY;

    Map<int, LayoutParameter*> _layoutParameterDictionary;
    LayoutParameter::Type _layoutParameterType;

    bool _focused;
    bool _focusEnabled;

    static Widget* _focusedWidget;
    static FocusNavigationController* _focusNavigationController;

    // Neither the target nor the selector is retained.
    Ref* _touchEventListener;
    SEL_TouchEvent _touchEventSelector;
    ccWidgetTouchCallback _touchEventCallback;
    ccWidgetClickCallback _clickEventListener;
    ccWidgetEventCallback _ccEventCallback;
};

} // namespace ui
} // namespace kiln
