/*
 * Gives scene nodes the behaviour shared by user interface controls: sizes and positions that can
 * follow the parent, touch handling with press states, cloning and keyboard focus. A size change
 * runs from setContentSize through onSizeChanged into the child widgets, which recompute
 * themselves against the new size. A touch runs from the listener through hit testing to the
 * ancestors and then to the registered callbacks. Focus is shared state: one static pointer names
 * the focused widget, and an optional static controller turns direction keys into focus moves.
 * When a layout component is in use, it holds the percentages and the widget's own size and
 * position arithmetic steps aside.
 */
#include "ui/UIWidget.h"

#include <new>

#include "2d/Camera.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventFocus.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/ScriptSupport.h"
#include "base/Touch.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "ui/UILayout.h"
#include "ui/UILayoutComponent.h"

namespace kiln {
namespace ui {

// Shared by the whole program, so at most one widget is the current one. cleanupWidget clears it
// when that widget is destroyed.
Widget* Widget::_focusedWidget = nullptr;
Widget::FocusNavigationController* Widget::_focusNavigationController = nullptr;

namespace {

// A part of a parent's extent; 0 where the extent is not positive.
Vec2 fractionOf(const Size& part, const Size& whole)
{
    return Vec2(whole.width > 0.0f ? part.width / whole.width : 0.0f,
                whole.height > 0.0f ? part.height / whole.height : 0.0f);
}

} // namespace

Widget::Widget()
    : _usingLayoutComponent(false),
      _unifySize(false),
      _enabled(true),
      _bright(true),
      _touchEnabled(false),
      _highlight(false),
      _ignoreSize(false),
      _propagateTouchEvents(true),
      _brightStyle(BrightStyle::NONE),
      _sizeType(SizeType::ABSOLUTE),
      _positionType(PositionType::ABSOLUTE),
      _actionTag(0),
      _customSize(Size::ZERO),
      _sizePercent(Vec2::ZERO),
      _positionPercent(Vec2::ZERO),
      _hitted(false),
      _hittedByCamera(nullptr),
      _touchListener(nullptr),
      _flippedX(false),
      _flippedY(false),
      _layoutParameterType(LayoutParameter::Type::NONE),
      _focused(false),
      _focusEnabled(true),
      _touchEventListener(nullptr),
      _touchEventSelector(nullptr)
{
}

Widget::~Widget()
{
    cleanupWidget();
}

Widget* Widget::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) Widget(), [](Widget* w) { return w->init(); });
}

bool Widget::init()
{
    if (!ProtectedNode::init())
        return false;
    // Has to come first: setBright fires a press-state hook and ignoreContentAdaptWithSize asks
    // for the renderer's size, so the renderer must exist by then.
    initRenderer();
    setBright(true);
    // This default handler is what updates the focus flags and the static pointer, by way of
    // onFocusChange. Code that replaces it takes over that duty, unless the other widget in the
    // exchange still has the default.
    onFocusChanged = [this](Widget* lost, Widget* gained) { onFocusChange(lost, gained); };
    onNextFocusedWidget = nullptr;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // The constructor leaves _ignoreSize false, so this call counts as a change and sizes the
    // widget from its renderer.
    ignoreContentAdaptWithSize(true);
    return true;
}

std::string Widget::getDescription() const
{
    return "Widget";
}

void Widget::cleanupWidget()
{
    // The listener's handlers capture this widget, so it must leave the dispatcher before the
    // widget's reference is dropped.
    if (_touchListener)
    {
        if (_eventDispatcher)
            _eventDispatcher->removeEventListener(_touchListener);
        KL_SAFE_RELEASE_NULL(_touchListener);
    }

    // No static may keep pointing at a widget that is going away, whether
    // or not it still counts itself focused.
    if (_focusedWidget == this)
    {
        // Deleting the controller also removes its keyboard listener, so direction keys do nothing
        // until enableDpadNavigation(true) is called again.
        KL_SAFE_DELETE(_focusNavigationController);
        _focusedWidget = nullptr;
    }
    else if (_focusNavigationController && _focusNavigationController->getFirstFocusedWidget() == this)
    {
        // The controller ignores keys while it has no starting widget; the next setFocused(true)
        // supplies one.
        _focusNavigationController->setFirstFocsuedWidget(nullptr);
    }
}

// Press states

void Widget::setEnabled(bool enabled)
{
    _enabled = enabled;
    setBright(enabled);
}

// Calls the hook directly rather than through setBrightStyle. Going dark leaves _brightStyle
// unchanged, so a widget that was NORMAL would be stopped there by the equality test and keep its
// disabled look.
void Widget::setBright(bool bright)
{
    _bright = bright;
    if (_bright)
    {
        _brightStyle = BrightStyle::NORMAL;
        onPressStateChangedToNormal();
    }
    else
    {
        onPressStateChangedToDisabled();
    }
}

void Widget::setBrightStyle(BrightStyle style)
{
    if (_brightStyle == style)
        return;
    _brightStyle = style;
    switch (_brightStyle)
    {
    case BrightStyle::NORMAL:
        onPressStateChangedToNormal();
        break;
    case BrightStyle::HIGHLIGHT:
        onPressStateChangedToPressed();
        break;
    default:
        break;
    }
}

// The flag is recorded even when the widget is not bright, because onTouchEnded reads it to tell a
// release over the widget from one outside.
void Widget::setHighlighted(bool highlight)
{
    if (highlight == _highlight)
        return;
    _highlight = highlight;
    if (!_bright)
        onPressStateChangedToDisabled();
    else
        setBrightStyle(_highlight ? BrightStyle::HIGHLIGHT : BrightStyle::NORMAL);
}

// Boundaries

float Widget::getLeftBoundary() const
{
    return getPosition().x - getAnchorPoint().x * _contentSize.width;
}

float Widget::getBottomBoundary() const
{
    return getPosition().y - getAnchorPoint().y * _contentSize.height;
}

float Widget::getRightBoundary() const
{
    return getLeftBoundary() + _contentSize.width;
}

float Widget::getTopBoundary() const
{
    return getBottomBoundary() + _contentSize.height;
}

// Sizing

Size Widget::parentContentSize() const
{
    return _parent ? _parent->getContentSize() : Size::ZERO;
}

// Tells two sizes apart: _customSize records what was asked for, while the node's size may be
// replaced by the renderer's when _ignoreSize is set. The early return compares with the node's
// size, so asking for the present size leaves _customSize alone and does not reach the children.
// That return is also what ends the cascade of updates down the tree.
void Widget::setContentSize(const Size& contentSize)
{
    if (_contentSize.equals(contentSize))
        return;
    ProtectedNode::setContentSize(contentSize);
    _customSize = contentSize;
    if (!_unifySize && _ignoreSize)
        ProtectedNode::setContentSize(getVirtualRendererSize());
    // Outside a running scene the stored fraction is left as it is, so that onEnter can still
    // resolve it against the real parent.
    if (!_usingLayoutComponent && _running)
        _sizePercent = fractionOf(_customSize, parentContentSize());
    onSizeChanged();
}

void Widget::setSize(const Size& size)
{
    setContentSize(size);
}

// With _unifySize set, the flag is not changed and the custom size is applied again. Otherwise a
// change of the flag picks which of the two sizes the widget takes.
void Widget::ignoreContentAdaptWithSize(bool ignore)
{
    if (_unifySize)
    {
        setContentSize(_customSize);
        return;
    }
    if (_ignoreSize == ignore)
        return;
    _ignoreSize = ignore;
    if (_ignoreSize)
        setContentSize(getVirtualRendererSize());
    else
        setContentSize(_customSize);
}

void Widget::updateContentSizeWithTextureSize(const Size& size)
{
    if (_unifySize || _ignoreSize)
        setContentSize(size);
    else
        setContentSize(_customSize);
}

void Widget::setSizeType(SizeType type)
{
    _sizeType = type;
    if (_usingLayoutComponent)
        getOrCreateLayoutComponent()->setUsingPercentContentSize(_sizeType == SizeType::PERCENT);
}

// In a running scene the size follows at once: (0.5, 0.2) of a 400 x 300 parent gives 200 x 60.
// Before that the fraction is just stored, and onEnter applies it if the size type is PERCENT;
// with ABSOLUTE, the update there works the fraction out afresh from the custom size.
void Widget::setSizePercent(const Vec2& percent)
{
    if (_usingLayoutComponent)
    {
        LayoutComponent* component = getOrCreateLayoutComponent();
        component->setUsingPercentContentSize(true);
        component->setPercentContentSize(percent);
        component->refreshLayout();
        return;
    }

    _sizePercent = percent;
    Size size = _customSize;
    if (_running)
    {
        const Size parentSize = parentContentSize();
        size = Size(parentSize.width * percent.x, parentSize.height * percent.y);
    }
    if (_ignoreSize)
        setContentSize(getVirtualRendererSize());
    else
        setContentSize(size);
    // Set again because setContentSize may have stored the renderer's size here, or returned early
    // without storing anything.
    _customSize = size;
}

// Not const, because with a layout component the member is refreshed from it first, so that a
// reference can be returned.
const Vec2& Widget::getSizePercent()
{
    if (_usingLayoutComponent)
        _sizePercent = getOrCreateLayoutComponent()->getPercentContentSize();
    return _sizePercent;
}

void Widget::updateSizeAndPosition()
{
    if (!_parent)
        return;
    updateSizeAndPosition(_parent->getContentSize());
}

// The type decides which value is the source and which is derived. ABSOLUTE keeps the size or
// position and recomputes its fraction; PERCENT keeps the fraction and recomputes the value. For a
// parent 400 wide, an absolute width of 100 yields 0.25, and if the parent grows to 800 the width
// stays 100 and the fraction becomes 0.125. Under PERCENT the fraction stays 0.25 and the width
// becomes 200.
void Widget::updateSizeAndPosition(const Size& parentSize)
{
    switch (_sizeType)
    {
    case SizeType::ABSOLUTE:
        if (_ignoreSize)
            setContentSize(getVirtualRendererSize());
        else
            setContentSize(_customSize);
        _sizePercent = fractionOf(_customSize, parentSize);
        break;
    case SizeType::PERCENT:
    {
        const Size size(parentSize.width * _sizePercent.x, parentSize.height * _sizePercent.y);
        if (_ignoreSize)
            setContentSize(getVirtualRendererSize());
        else
            setContentSize(size);
        _customSize = size;
        break;
    }
    }

    Vec2 position = getPosition();
    switch (_positionType)
    {
    case PositionType::ABSOLUTE:
        // A parent without extent would mean a division by zero, so the fraction falls back to
        // zero on both axes.
        if (parentSize.width <= 0.0f || parentSize.height <= 0.0f)
            _positionPercent = Vec2::ZERO;
        else
            _positionPercent = Vec2(position.x / parentSize.width, position.y / parentSize.height);
        break;
    case PositionType::PERCENT:
        position = Vec2(parentSize.width * _positionPercent.x, parentSize.height * _positionPercent.y);
        break;
    }
    setPosition(position);
}

// Children that are not widgets keep their size and place. A widget child that changes size in
// turn runs this for its own children.
void Widget::onSizeChanged()
{
    if (_usingLayoutComponent)
        return;
    for (Node* child : getChildren())
    {
        if (auto* widget = dynamic_cast<Widget*>(child))
            widget->updateSizeAndPosition(getContentSize());
    }
}

LayoutComponent* Widget::getOrCreateLayoutComponent()
{
    return LayoutComponent::bindLayoutComponent(this);
}

// Positions

void Widget::setPosition(const Vec2& position)
{
    if (!_usingLayoutComponent && _running)
    {
        if (Widget* widgetParent = getWidgetParent())
        {
            const Size& parentSize = widgetParent->getContentSize();
            if (parentSize.width <= 0.0f || parentSize.height <= 0.0f)
                _positionPercent = Vec2::ZERO;
            else
                _positionPercent = Vec2(position.x / parentSize.width, position.y / parentSize.height);
        }
    }
    ProtectedNode::setPosition(position);
}

// Without a running scene or a widget as direct parent, the fraction is stored and the position
// does not move yet. updateSizeAndPosition applies it later when the position type is PERCENT.
void Widget::setPositionPercent(const Vec2& percent)
{
    if (_usingLayoutComponent)
    {
        LayoutComponent* component = getOrCreateLayoutComponent();
        component->setPositionPercentX(percent.x);
        component->setPositionPercentY(percent.y);
        component->refreshLayout();
        return;
    }

    _positionPercent = percent;
    if (_running)
    {
        if (Widget* widgetParent = getWidgetParent())
        {
            const Size& parentSize = widgetParent->getContentSize();
            setPosition(Vec2(parentSize.width * percent.x, parentSize.height * percent.y));
        }
    }
}

const Vec2& Widget::getPositionPercent()
{
    if (_usingLayoutComponent)
    {
        LayoutComponent* component = getOrCreateLayoutComponent();
        _positionPercent = Vec2(component->getPositionPercentX(), component->getPositionPercentY());
    }
    return _positionPercent;
}

void Widget::setPositionType(PositionType type)
{
    _positionType = type;
    if (_usingLayoutComponent)
    {
        LayoutComponent* component = getOrCreateLayoutComponent();
        const bool percent = type != PositionType::ABSOLUTE;
        component->setPositionPercentXEnabled(percent);
        component->setPositionPercentYEnabled(percent);
    }
}

// Converts the anchor point, not the corner: a 40 x 20 widget with anchor (0.5, 0.5) converts its
// local point (20, 10).
Vec2 Widget::getWorldPosition() const
{
    return convertToWorldSpace(Vec2(_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height));
}

// Flipping

void Widget::setFlippedX(bool flippedX)
{
    const float realScale = getScaleX();
    _flippedX = flippedX;
    setScaleX(realScale);
}

void Widget::setFlippedY(bool flippedY)
{
    const float realScale = getScaleY();
    _flippedY = flippedY;
    setScaleY(realScale);
}

void Widget::setScaleX(float scaleX)
{
    ProtectedNode::setScaleX(_flippedX ? -scaleX : scaleX);
}

float Widget::getScaleX() const
{
    const float scale = ProtectedNode::getScaleX();
    return _flippedX ? -scale : scale;
}

void Widget::setScaleY(float scaleY)
{
    ProtectedNode::setScaleY(_flippedY ? -scaleY : scaleY);
}

float Widget::getScaleY() const
{
    const float scale = ProtectedNode::getScaleY();
    return _flippedY ? -scale : scale;
}

// Goes through the widget's own setters so that a flipped axis keeps its negative sign.
void Widget::setScale(float scale)
{
    setScaleX(scale);
    setScaleY(scale);
    setScaleZ(scale);
}

void Widget::setScale(float scaleX, float scaleY)
{
    setScaleX(scaleX);
    setScaleY(scaleY);
}

float Widget::getScale() const
{
    return getScaleX();
}

// Lifecycle

void Widget::onEnter()
{
    // When the script handles the event, the native steps below are skipped.
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJS(this, kNodeOnEnter))
        return;
    // Resolves fractions stored while the widget was outside a running scene. It comes before the
    // base class's onEnter, so the widget has its size by the time that runs.
    if (!_usingLayoutComponent)
        updateSizeAndPosition();
    ProtectedNode::onEnter();
}

void Widget::onExit()
{
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJS(this, kNodeOnExit))
        return;
    unscheduleUpdate();
    ProtectedNode::onExit();
}

void Widget::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;
    adaptRenderers();
    ProtectedNode::visit(renderer, parentTransform, parentFlags);
}

// Touches

void Widget::setTouchEnabled(bool enabled)
{
    if (enabled == _touchEnabled)
        return;
    if (enabled)
    {
        if (!_eventDispatcher)
        {
            log("Widget: no event dispatcher to take touches for widget '%s'", _name.c_str());
            return;
        }
        _touchListener = EventListenerTouchOneByOne::create();
        if (!_touchListener)
        {
            log("Widget: cannot create a touch listener for widget '%s'", _name.c_str());
            return;
        }
        // The widget holds its own reference, which is given back on disabling or in
        // cleanupWidget.
        _touchListener->retain();
        _touchListener->setSwallowTouches(true);
        _touchListener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
        _touchListener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
        _touchListener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
        _touchListener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
    }
    else
    {
        if (_eventDispatcher)
            _eventDispatcher->removeEventListener(_touchListener);
        KL_SAFE_RELEASE_NULL(_touchListener);
    }
    _touchEnabled = enabled;
}

// The setting lives in the listener, so calling this before touches are enabled has no effect.
// Enabling touches again makes a new listener that swallows them, so a value of false must then be
// set again.
void Widget::setSwallowTouches(bool swallow)
{
    if (_touchListener)
        _touchListener->setSwallowTouches(swallow);
}

bool Widget::isSwallowTouches() const
{
    return _touchListener ? _touchListener->isSwallowTouches() : false;
}

// Tests in the widget's own space, where its area is a plain rectangle from the origin; the
// inverse transform accounts for scale and rotation.
bool Widget::hitTest(const Vec2& pt, const Camera* camera, Vec3* p) const
{
    const Rect rect(0.0f, 0.0f, _contentSize.width, _contentSize.height);
    return isScreenPointInRect(pt, camera, getWorldToNodeTransform(), rect, p);
}

bool Widget::isClippingParentContainsPoint(const Vec2& point)
{
    // Every clipping layout above the widget hides what lies outside it, so
    // the point must fall inside each of them.
    for (Node* ancestor = getParent(); ancestor; ancestor = ancestor->getParent())
    {
        auto* layout = dynamic_cast<Layout*>(ancestor);
        if (!layout || !layout->isClippingEnabled())
            continue;
        // When no camera is being visited, the test falls back on the one recorded for the touch.
        const Camera* camera = Camera::getVisitingCamera();
        if (!camera)
            camera = _hittedByCamera;
        if (!layout->hitTest(point, camera, nullptr))
            return false;
    }
    return true;
}

// Accepts the touch when the widget and its ancestors are enabled and visible and the point lies
// inside the widget and inside the clipping layouts above it. The camera is remembered because the
// later moves must be tested through the same one.
bool Widget::onTouchBegan(Touch* touch, Event*)
{
    _hitted = false;
    if (isVisible() && isEnabled() && isAncestorsEnabled() && isAncestorsVisible(this))
    {
        _touchBeganPosition = touch->getLocation();
        const Camera* camera = Camera::getVisitingCamera();
        if (hitTest(_touchBeganPosition, camera, nullptr) && isClippingParentContainsPoint(_touchBeganPosition))
        {
            _hittedByCamera = camera;
            _hitted = true;
        }
    }
    if (!_hitted)
        return false;

    setHighlighted(true);
    if (_propagateTouchEvents)
        propagateTouchEvent(TouchEventType::BEGAN, this, touch);
    // Comes last because a callback may remove the widget, and it may be gone once this returns.
    // No member may be used after it; the same holds for the final calls in the other touch
    // handlers.
    pushDownEvent();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event*)
{
    _touchMovePosition = touch->getLocation();
    // The highlight follows the finger: it goes out when the touch leaves the widget and comes
    // back when it returns.
    setHighlighted(hitTest(_touchMovePosition, _hittedByCamera, nullptr));
    if (_propagateTouchEvents)
        propagateTouchEvent(TouchEventType::MOVED, this, touch);
    moveEvent();
}

void Widget::onTouchEnded(Touch* touch, Event*)
{
    _touchEndPosition = touch->getLocation();
    if (_propagateTouchEvents)
        propagateTouchEvent(TouchEventType::ENDED, this, touch);
    // Read after the ancestors have been told and before the highlight is cleared. An ancestor
    // that takes over the touch can thus drop the highlight and turn the release into a cancel.
    // The answer rests on the last move, as the end position is not tested again.
    const bool endedOver = _highlight;
    setHighlighted(false);
    if (endedOver)
        releaseUpEvent();
    else
        cancelUpEvent();
}

// Unlike the other three handlers, this one does not pass the event to the ancestors.
void Widget::onTouchCancelled(Touch*, Event*)
{
    setHighlighted(false);
    cancelUpEvent();
}

// Climbs one level per call: the parent's interceptTouchEvent calls this again on the parent, with
// the original sender, until a parent is not a widget. An override that does not pass the event on
// ends the climb there.
void Widget::propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    Widget* widgetParent = getWidgetParent();
    if (!widgetParent)
        return;
    // The parent took no hit itself, so it borrows this widget's camera for hit tests made while
    // it handles the event.
    widgetParent->_hittedByCamera = _hittedByCamera;
    widgetParent->interceptTouchEvent(event, sender, touch);
    widgetParent->_hittedByCamera = nullptr;
}

void Widget::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    propagateTouchEvent(event, sender, touch);
}

// Touch events

namespace {

// Keeps the widget alive while its callbacks run; one may remove it.
class KeepAlive
{
public:
    explicit KeepAlive(Ref* object) : _object(object) { _object->retain(); }
    ~KeepAlive() { _object->release(); }
    // A copy would release the object without having retained it.
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    Ref* _object;
};

} // namespace

void Widget::pushDownEvent()
{
    KeepAlive keep(this);
    if (_touchEventCallback)
        _touchEventCallback(this, TouchEventType::BEGAN);
    if (_touchEventListener && _touchEventSelector)
        (_touchEventListener->*_touchEventSelector)(this, ui::TouchEventType::BEGAN);
}

void Widget::moveEvent()
{
    KeepAlive keep(this);
    if (_touchEventCallback)
        _touchEventCallback(this, TouchEventType::MOVED);
    if (_touchEventListener && _touchEventSelector)
        (_touchEventListener->*_touchEventSelector)(this, ui::TouchEventType::MOVED);
}

// Focus moves first, so the callbacks already run with the new focus. The order after that is the
// function callback, the target and selector, then the click listener, which is called from here
// alone and so does not fire when a touch ends outside the widget.
void Widget::releaseUpEvent()
{
    KeepAlive keep(this);
    if (_focusEnabled && _focusedWidget != this)
        dispatchFocusEvent(_focusedWidget, this);
    if (_touchEventCallback)
        _touchEventCallback(this, TouchEventType::ENDED);
    if (_touchEventListener && _touchEventSelector)
        (_touchEventListener->*_touchEventSelector)(this, ui::TouchEventType::ENDED);
    if (_clickEventListener)
        _clickEventListener(this);
}

void Widget::cancelUpEvent()
{
    KeepAlive keep(this);
    if (_touchEventCallback)
        _touchEventCallback(this, TouchEventType::CANCELED);
    if (_touchEventListener && _touchEventSelector)
        (_touchEventListener->*_touchEventSelector)(this, ui::TouchEventType::CANCELED);
}

// No reference to the target is taken here, so it must stay alive for as long as it is registered.
// This pair and the function callback are separate slots: setting one leaves the other in place,
// and both are called.
void Widget::addTouchEventListener(Ref* target, SEL_TouchEvent selector)
{
    _touchEventListener = target;
    _touchEventSelector = selector;
}

void Widget::addTouchEventListener(const ccWidgetTouchCallback& callback)
{
    _touchEventCallback = callback;
}

void Widget::addClickEventListener(const ccWidgetClickCallback& callback)
{
    _clickEventListener = callback;
}

void Widget::addCCSEventListener(const ccWidgetEventCallback& callback)
{
    _ccEventCallback = callback;
}

// Ancestors

Widget* Widget::getWidgetParent()
{
    return dynamic_cast<Widget*>(getParent());
}

Widget* Widget::getAncensterWidget(Node* node)
{
    if (!node)
        return nullptr;
    for (Node* ancestor = node->getParent(); ancestor; ancestor = ancestor->getParent())
    {
        if (auto* widget = dynamic_cast<Widget*>(ancestor))
            return widget;
    }
    return nullptr;
}

bool Widget::isAncestorsEnabled()
{
    for (Widget* ancestor = getAncensterWidget(this); ancestor; ancestor = getAncensterWidget(ancestor))
    {
        if (!ancestor->isEnabled())
            return false;
    }
    return true;
}

// Checks plain nodes as well as widgets, since a hidden node of either kind hides what is below
// it. A null node counts as visible.
bool Widget::isAncestorsVisible(Node* node)
{
    for (Node* ancestor = node ? node->getParent() : nullptr; ancestor; ancestor = ancestor->getParent())
    {
        if (!ancestor->isVisible())
            return false;
    }
    return true;
}

// Layout parameters

void Widget::setLayoutParameter(LayoutParameter* parameter)
{
    if (!parameter)
        return;
    _layoutParameterDictionary.insert(static_cast<int>(parameter->getLayoutType()), parameter);
    _layoutParameterType = parameter->getLayoutType();
}

LayoutParameter* Widget::getLayoutParameter() const
{
    return _layoutParameterDictionary.at(static_cast<int>(_layoutParameterType));
}

LayoutParameter* Widget::getLayoutParameter(LayoutParameter::Type type) const
{
    return _layoutParameterDictionary.at(static_cast<int>(type));
}

// Appearance

void Widget::updateChildrenDisplayedRGBA()
{
    setColor(getColor());
    setOpacity(getOpacity());
}

GLProgramState* Widget::getNormalGLProgramState() const
{
    return GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
}

GLProgramState* Widget::getGrayGLProgramState() const
{
    return GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_GRAYSCALE);
}

// Cloning

Widget* Widget::clone()
{
    Widget* clonedWidget = createCloneInstance();
    if (!clonedWidget)
    {
        log("Widget: cannot clone widget '%s'", _name.c_str());
        return nullptr;
    }
    clonedWidget->copyProperties(this);
    clonedWidget->copyClonedWidgetChildren(this);
    return clonedWidget;
}

Widget* Widget::createCloneInstance()
{
    return Widget::create();
}

void Widget::copySpecialProperties(Widget*)
{
}

void Widget::copyClonedWidgetChildren(Widget* model)
{
    for (Node* child : model->getChildren())
    {
        auto* widgetChild = dynamic_cast<Widget*>(child);
        if (!widgetChild)
            continue;
        if (Widget* copy = widgetChild->clone())
            addChild(copy);
    }
}

void Widget::copyProperties(Widget* model)
{
    if (!model)
        return;
    setEnabled(model->isEnabled());
    setVisible(model->isVisible());
    // Must follow setEnabled, which sets brightness too and would overwrite a model that is
    // enabled but not bright.
    setBright(model->isBright());
    setTouchEnabled(model->isTouchEnabled());
    _localZOrder = model->getLocalZOrder();
    setTag(model->getTag());
    setName(model->getName());
    setActionTag(model->getActionTag());
    // Assigned directly, as ignoreContentAdaptWithSize would resize the clone at this point.
    _ignoreSize = model->_ignoreSize;
    setContentSize(model->_contentSize);
    // Restored after setContentSize, which records the size it is given as the custom size. The
    // fractions follow for the same reason, since a size change in a running scene recomputes
    // them.
    _customSize = model->_customSize;
    _sizeType = model->_sizeType;
    _sizePercent = model->_sizePercent;
    _positionType = model->_positionType;
    _positionPercent = model->_positionPercent;
    setPosition(model->getPosition());
    setAnchorPoint(model->getAnchorPoint());
    setScaleX(model->getScaleX());
    setScaleY(model->getScaleY());
    setRotation(model->getRotation());
    setRotationSkewX(model->getRotationSkewX());
    setRotationSkewY(model->getRotationSkewY());
    // getScaleX gave the scale without the flip, so flipping afterwards rebuilds the node's sign:
    // a flipped model at 2 leads to 2 and then -2 on the node.
    setFlippedX(model->_flippedX);
    setFlippedY(model->_flippedY);
    setColor(model->getColor());
    setOpacity(model->getOpacity());
    _touchEventCallback = model->_touchEventCallback;
    _touchEventListener = model->_touchEventListener;
    _touchEventSelector = model->_touchEventSelector;
    _clickEventListener = model->_clickEventListener;
    _focused = model->_focused;
    _focusEnabled = model->_focusEnabled;
    _propagateTouchEvents = model->_propagateTouchEvents;

    copySpecialProperties(model);

    for (const auto& entry : model->_layoutParameterDictionary)
        setLayoutParameter(entry.second->clone());
    // The copies went in in the map's order; the current kind is the model's.
    _layoutParameterType = model->_layoutParameterType;
}

// Focus

void Widget::setFocused(bool focus)
{
    _focused = focus;
    if (!focus)
        return;
    _focusedWidget = this;
    if (_focusNavigationController)
        _focusNavigationController->setFirstFocsuedWidget(this);
}

void Widget::onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus)
{
    if (widgetLostFocus)
        widgetLostFocus->setFocused(false);
    if (widgetGetFocus)
        widgetGetFocus->setFocused(true);
}

// Tells both widgets and then sends a global event. A loser that no longer counts itself focused
// is replaced by the current focused widget, and nothing happens if gainer and loser turn out the
// same. With the default handlers both calls set the same flags, so running twice does no harm.
void Widget::dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus)
{
    if (widgetLoseFocus && !widgetLoseFocus->isFocused())
        widgetLoseFocus = _focusedWidget;
    if (widgetGetFocus == widgetLoseFocus)
        return;

    if (widgetGetFocus && widgetGetFocus->onFocusChanged)
        widgetGetFocus->onFocusChanged(widgetLoseFocus, widgetGetFocus);
    if (widgetLoseFocus && widgetLoseFocus->onFocusChanged)
        widgetLoseFocus->onFocusChanged(widgetLoseFocus, widgetGetFocus);

    // The event lives on the stack, so a listener must not keep a pointer to it beyond the call.
    EventFocus event(widgetLoseFocus, widgetGetFocus);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void Widget::requestFocus()
{
    if (this == _focusedWidget)
        return;
    dispatchFocusEvent(_focusedWidget, this);
}

// The widget's own onNextFocusedWidget has the first say, and its answer takes the focus at once.
// Otherwise the search goes to the parent layout, or to the current widget if that is a layout
// without a parent layout. With nowhere to go, the current widget is returned.
Widget* Widget::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    if (onNextFocusedWidget)
    {
        if (Widget* next = onNextFocusedWidget(direction))
        {
            dispatchFocusEvent(this, next);
            return next;
        }
    }
    // The enclosing layout knows the neighbours; a layout asked about
    // itself searches among its own children.
    if (_focused || dynamic_cast<Layout*>(current))
    {
        if (auto* parentLayout = dynamic_cast<Layout*>(getParent()))
            return parentLayout->findNextFocusedWidget(direction, current);
        if (auto* currentLayout = dynamic_cast<Layout*>(current))
            return currentLayout->findNextFocusedWidget(direction, current);
    }
    return current;
}

// Switching off destroys the controller, and its destructor stops the listening. Switching on
// twice changes nothing, since the controller ignores a flag it already has.
void Widget::enableDpadNavigation(bool enable)
{
    if (!enable)
    {
        KL_SAFE_DELETE(_focusNavigationController);
        return;
    }
    if (!_focusNavigationController)
    {
        _focusNavigationController = new (std::nothrow) FocusNavigationController();
        if (!_focusNavigationController)
        {
            log("Widget: cannot allocate the focus navigation controller");
            return;
        }
        // Starts from the widget focused now; without one, keys are ignored until some widget
        // gains the focus.
        if (_focusedWidget)
            _focusNavigationController->setFirstFocsuedWidget(_focusedWidget);
    }
    _focusNavigationController->enableFocusNavigation(true);
}

Widget::FocusNavigationController::FocusNavigationController()
    : _eventDispatcher(nullptr),
      _keyboardListener(nullptr),
      _firstFocusedWidget(nullptr),
      _enableFocusNavigation(false),
      _keyboardEventPriority(1)
{
}

Widget::FocusNavigationController::~FocusNavigationController()
{
    removeKeyboardEventListener();
}

void Widget::FocusNavigationController::enableFocusNavigation(bool flag)
{
    if (_enableFocusNavigation == flag)
        return;
    _enableFocusNavigation = flag;
    if (flag)
        addKeyboardEventListener();
    else
        removeKeyboardEventListener();
}

void Widget::FocusNavigationController::onKeypadKeyPressed(EventKeyboard::KeyCode keyCode, Event*)
{
    if (!_enableFocusNavigation || !_firstFocusedWidget)
        return;

    FocusDirection direction;
    switch (keyCode)
    {
    case EventKeyboard::KeyCode::KEY_DPAD_LEFT:
        direction = FocusDirection::LEFT;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_RIGHT:
        direction = FocusDirection::RIGHT;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_UP:
        direction = FocusDirection::UP;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_DOWN:
        direction = FocusDirection::DOWN;
        break;
    default:
        return;
    }
    // This call may delete the controller, so the check after it must compare the static pointer
    // and touch no member first.
    Widget* next = _firstFocusedWidget->findNextFocusedWidget(direction, _firstFocusedWidget);
    // A focus listener may have destroyed the widget that just took the
    // focus, and this controller with it.
    if (_focusNavigationController != this)
        return;
    _firstFocusedWidget = next;
}

void Widget::FocusNavigationController::addKeyboardEventListener()
{
    if (_keyboardListener)
        return;
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    _keyboardListener = EventListenerKeyboard::create();
    if (!dispatcher || !_keyboardListener)
    {
        log("Widget: cannot listen to the keyboard for focus navigation");
        // The failed listener was not retained, so the pointer must be dropped. Being null also
        // lets a later call try again and makes removal do nothing.
        _keyboardListener = nullptr;
        return;
    }
    _keyboardListener->retain();
    // Bound to the release of the key, so the focus moves when a direction key is let go, not when
    // it goes down.
    _keyboardListener->onKeyReleased = [this](EventKeyboard::KeyCode keyCode, Event* event) {
        onKeypadKeyPressed(keyCode, event);
    };
    _eventDispatcher = dispatcher;
    // The dispatcher is retained so that it still exists when the listener has to be taken off it.
    _eventDispatcher->retain();
    _eventDispatcher->addEventListenerWithFixedPriority(_keyboardListener, _keyboardEventPriority);
}

void Widget::FocusNavigationController::removeKeyboardEventListener()
{
    if (!_keyboardListener)
        return;
    // The listener captures this controller, so it is unregistered before the references to it and
    // to the dispatcher are given up.
    _eventDispatcher->removeEventListener(_keyboardListener);
    KL_SAFE_RELEASE_NULL(_keyboardListener);
    KL_SAFE_RELEASE_NULL(_eventDispatcher);
}

} // namespace ui
} // namespace kiln
