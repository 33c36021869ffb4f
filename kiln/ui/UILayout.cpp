/*
 * Arranges, clips and paints the children of a container widget and moves the input focus among
 * them. Size and child changes mark the layout pass as due; doLayout runs it on the next visit. A
 * visit then draws plainly or between clipping commands that the renderer runs later. Background
 * colour and image are protected children filled from stored fields, so a colour set before its
 * layer exists is not lost. The focus search climbs and descends through nested layouts, steered
 * by a one-shot flag set on the layout that is asked next.
 */
#include "ui/UILayout.h"

#include <algorithm>
#include <cfloat>
#include <new>
#include <set>

#include "2d/Camera.h"
#include "2d/DrawNode.h"
#include "2d/Layer.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/ScriptSupport.h"
#include "math/AffineTransform.h"
#include "platform/GLView.h"
#include "renderer/Renderer.h"
#include "renderer/StencilStateManager.h"
#include "ui/UILayoutManager.h"
#include "ui/UILinearLayoutParameter.h"
#include "ui/UIRelativeLayoutParameter.h"
#include "ui/UIScale9Sprite.h"

namespace kiln {
namespace ui {

namespace {

// Behind the background image (-1) and every child of z-order 0 or more.
constexpr int kBackGroundColorZOrder = -2;
constexpr int kBackGroundImageZOrder = -1;
// Colour layer and image share this tag, so the code tells them apart by their pointers.
constexpr int kBackGroundTag = -1;

} // namespace

ObjectFactory::TInfo Layout::__Type("Layout", &Layout::createInstance);

// Both dirty flags start set, so the first visit runs a layout pass and the first clip works out
// its box. The default gradient vector points straight down.
Layout::Layout()
    : _backGroundScale9Enabled(false),
      _backGroundImage(nullptr),
      _backGroundImageCapInsets(Rect::ZERO),
      _colorType(BackGroundColorType::NONE),
      _bgImageTexType(TextureResType::LOCAL),
      _backGroundImageTextureSize(Size::ZERO),
      _backGroundImageColor(Color3B::WHITE),
      _backGroundImageOpacity(255),
      _colorRender(nullptr),
      _gradientRender(nullptr),
      _cColor(Color3B::WHITE),
      _gStartColor(Color3B::WHITE),
      _gEndColor(Color3B::WHITE),
      _alongVector(0.0f, -1.0f),
      _cOpacity(255),
      _clippingEnabled(false),
      _layoutType(Type::ABSOLUTE),
      _clippingType(ClippingType::STENCIL),
      _clippingStencil(nullptr),
      _scissorOldState(false),
      _clippingOldRect(Rect::ZERO),
      _clippingRect(Rect::ZERO),
      _clippingParent(nullptr),
      _clippingRectDirty(true),
      _stencilStateManager(new StencilStateManager()),
      _doLayoutDirty(true),
      _isInterceptTouch(false),
      _loopFocus(false),
      _passFocusToChild(true),
      _isFocusPassing(false)
{
}

Layout::~Layout()
{
    // The stencil is not a child of the layout but is held by the retain in setClippingEnabled,
    // which is given back here.
    KL_SAFE_RELEASE(_clippingStencil);
}

Layout* Layout::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) Layout(), [](Layout* layout) { return layout->init(); });
}

Ref* Layout::createInstance()
{
    return Layout::create();
}

bool Layout::init()
{
    if (!Widget::init())
        return false;
    ignoreContentAdaptWithSize(false);
    setContentSize(Size::ZERO);
    setAnchorPoint(Vec2::ZERO);
    // The default choice of child when the focus comes in. findProperSearchingFunctor can put
    // another search in its place during a pass. The captured this ties the callback to the life
    // of the layout.
    onPassFocusToChild = [this](FocusDirection direction, Widget* widget) {
        return findNearestChildWidgetIndex(direction, widget);
    };
    return true;
}

std::string Layout::getDescription() const
{
    return "Layout";
}

// Children

void Layout::addChild(Node* child)
{
    // The child must not be null: its own z-order and tag are read to fill the missing arguments.
    addChild(child, child->getLocalZOrder(), child->getTag());
}

void Layout::addChild(Node* child, int localZOrder)
{
    addChild(child, localZOrder, child->getTag());
}

void Layout::addChild(Node* child, int localZOrder, int tag)
{
    // The parameter is supplied before the child is added, so a widget enters a linear or relative
    // layout with one of the matching kind. A plain node casts to null and is left alone.
    supplyTheLayoutParameterLackToChild(dynamic_cast<Widget*>(child));
    Widget::addChild(child, localZOrder, tag);
    _doLayoutDirty = true;
}

void Layout::addChild(Node* child, int localZOrder, const std::string& name)
{
    supplyTheLayoutParameterLackToChild(dynamic_cast<Widget*>(child));
    Widget::addChild(child, localZOrder, name);
    _doLayoutDirty = true;
}

void Layout::removeChild(Node* child, bool cleanup)
{
    Widget::removeChild(child, cleanup);
    _doLayoutDirty = true;
}

void Layout::removeAllChildren()
{
    Widget::removeAllChildren();
    _doLayoutDirty = true;
}

void Layout::removeAllChildrenWithCleanup(bool cleanup)
{
    Widget::removeAllChildrenWithCleanup(cleanup);
    _doLayoutDirty = true;
}

// Gives a child the kind of parameter that goes with the current layout type. A missing parameter
// and one of the wrong kind both fail the cast and are replaced by a fresh one, so the settings of
// the old one are dropped; a fitting one is kept. Absolute layouts ask for nothing.
void Layout::supplyTheLayoutParameterLackToChild(Widget* child)
{
    if (!child)
        return;
    LayoutParameter* parameter = child->getLayoutParameter();
    switch (_layoutType)
    {
    case Type::VERTICAL:
    case Type::HORIZONTAL:
        if (!dynamic_cast<LinearLayoutParameter*>(parameter))
            child->setLayoutParameter(LinearLayoutParameter::create());
        break;
    case Type::RELATIVE:
        if (!dynamic_cast<RelativeLayoutParameter*>(parameter))
            child->setLayoutParameter(RelativeLayoutParameter::create());
        break;
    default:
        break;
    }
}

// Node hooks

void Layout::onEnter()
{
    // A true result from the script call ends the hook here, so neither Widget::onEnter nor the
    // stencil gets the event and no flag is set.
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJSExtended(this, kNodeOnEnter))
        return;
    Widget::onEnter();
    // The stencil is outside the child list, so node events have to be passed to it by hand.
    if (_clippingStencil)
        _clippingStencil->onEnter();
    _doLayoutDirty = true;
    _clippingRectDirty = true;
}

void Layout::onExit()
{
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJSExtended(this, kNodeOnExit))
        return;
    Widget::onExit();
    if (_clippingStencil)
        _clippingStencil->onExit();
}

void Layout::setCameraMask(unsigned short mask, bool applyChildren)
{
    Widget::setCameraMask(mask, applyChildren);
    // Passed on by hand like enter and exit, which keeps the stencil on the same mask as the
    // content it clips.
    if (_clippingStencil)
        _clippingStencil->setCameraMask(mask, applyChildren);
}

void Layout::onSizeChanged()
{
    Widget::onSizeChanged();
    // Does nothing unless stencil clipping is on. The polygon has to be drawn again because it was
    // built from the old size.
    setStencilClippingSize(_contentSize);
    _doLayoutDirty = true;
    _clippingRectDirty = true;
    if (_backGroundImage)
    {
        _backGroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
        // A scale-9 image is stretched to the layout; any other keeps the size of its texture and
        // is only centred.
        _backGroundImage->setPreferredSize(_backGroundScale9Enabled ? _contentSize : _backGroundImageTextureSize);
    }
    if (_colorRender)
        _colorRender->setContentSize(_contentSize);
    if (_gradientRender)
        _gradientRender->setContentSize(_contentSize);
}

// Layout pass

void Layout::setLayoutType(Type type)
{
    _layoutType = type;
    // Children already present may hold parameters for the old type, so each is checked against
    // the new one.
    for (Node* child : _children)
        supplyTheLayoutParameterLackToChild(dynamic_cast<Widget*>(child));
    _doLayoutDirty = true;
}

void Layout::requestDoLayout()
{
    _doLayoutDirty = true;
}

// Runs the pass at once even when nothing has marked it as due, so the children are in place
// before the next visit.
void Layout::forceDoLayout()
{
    requestDoLayout();
    doLayout();
}

// A null result stands for absolute layout, where the children stay where they were put.
LayoutManager* Layout::createLayoutManager()
{
    switch (_layoutType)
    {
    case Type::VERTICAL:
        return LinearVerticalLayoutManager::create();
    case Type::HORIZONTAL:
        return LinearHorizontalLayoutManager::create();
    case Type::RELATIVE:
        return RelativeLayoutManager::create();
    default:
        return nullptr;
    }
}

void Layout::doLayout()
{
    if (!_doLayoutDirty)
        return;
    // Sorting comes first so that the manager meets the children in sorted order. The flag is
    // cleared last, so a request raised on this layout while the manager moves or resizes children
    // does not start another pass on the next visit.
    sortAllChildren();
    if (LayoutManager* manager = createLayoutManager())
        manager->doLayout(this);
    _doLayoutDirty = false;
}

// Drawing

void Layout::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;
    // This and the layout pass run ahead of the clipping choice, so the children are placed before
    // either path visits them.
    adaptRenderers();
    doLayout();
    if (!_clippingEnabled)
    {
        ProtectedNode::visit(renderer, parentTransform, parentFlags);
        return;
    }
    switch (_clippingType)
    {
    case ClippingType::STENCIL:
        stencilClippingVisit(renderer, parentTransform, parentFlags);
        break;
    case ClippingType::SCISSOR:
        scissorClippingVisit(renderer, parentTransform, parentFlags);
        break;
    }
}

// Does the visiting itself instead of calling ProtectedNode::visit, because the stencil commands
// have to stand around the content. The queue receives, in this order, the before callback, the
// stencil shape, the after-draw callback, the content and the closing callback. The order matters,
// since the callbacks change the drawing state for whatever is queued behind them.
void Layout::stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    // The stencil and the content move with the layout; so does its box.
    if (flags & FLAGS_DIRTY_MASK)
        _clippingRectDirty = true;

    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    // The group gives these commands a queue of their own, so that those of other nodes do not
    // fall between the stencil callbacks. The pushGroup needs the popGroup at the end, just as
    // pushMatrix needs popMatrix.
    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    StencilStateManager* stencil = _stencilStateManager.get();
    _beforeVisitCmdStencil.init(_globalZOrder);
    // Runs when the renderer works through its queue, not during this visit. The command is a
    // member and the lambda holds a bare pointer, so the layout must outlive that queue.
    _beforeVisitCmdStencil.func = [stencil] { stencil->onBeforeVisit(); };
    renderer->addCommand(&_beforeVisitCmdStencil);

    _clippingStencil->visit(renderer, _modelViewTransform, flags);

    _afterDrawStencilCmd.init(_globalZOrder);
    _afterDrawStencilCmd.func = [stencil] { stencil->onAfterDrawStencil(); };
    renderer->addCommand(&_afterDrawStencilCmd);

    sortAllChildren();
    sortAllProtectedChildren();
    // Both cursors are kept across the draw. Children below 0 are visited first, then protected
    // ones below 0 such as the backgrounds at -2 and -1, then the layout itself, then the
    // remaining protected ones and last the remaining children. The sorting above is what lets a
    // loop stop at the first z-order of 0 or more.
    int64_t i = 0;
    for (; i < _children.size(); ++i)
    {
        Node* child = _children.at(i);
        if (child->getLocalZOrder() >= 0)
            break;
        child->visit(renderer, _modelViewTransform, flags);
    }
    int64_t j = 0;
    for (; j < _protectedChildren.size(); ++j)
    {
        Node* child = _protectedChildren.at(j);
        if (child->getLocalZOrder() >= 0)
            break;
        child->visit(renderer, _modelViewTransform, flags);
    }
    if (isVisitableByVisitingCamera())
        draw(renderer, _modelViewTransform, flags);
    for (; j < _protectedChildren.size(); ++j)
        _protectedChildren.at(j)->visit(renderer, _modelViewTransform, flags);
    for (; i < _children.size(); ++i)
        _children.at(i)->visit(renderer, _modelViewTransform, flags);

    _afterVisitCmdStencil.init(_globalZOrder);
    _afterVisitCmdStencil.func = [stencil] { stencil->onAfterVisit(); };
    renderer->addCommand(&_afterVisitCmdStencil);

    renderer->popGroup();
    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void Layout::scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // A layout that moved or resized by itself needs a new box as much as
    // one whose parent did.
    if ((parentFlags & FLAGS_DIRTY_MASK) || _transformUpdated || _contentSizeDirty)
        _clippingRectDirty = true;

    // Nothing is clipped yet: the callbacks run when the renderer reaches them, so the content has
    // to be queued between the two.
    _beforeVisitCmdScissor.init(_globalZOrder);
    _beforeVisitCmdScissor.func = [this] { onBeforeVisitScissor(); };
    renderer->addCommand(&_beforeVisitCmdScissor);

    ProtectedNode::visit(renderer, parentTransform, parentFlags);

    _afterVisitCmdScissor.init(_globalZOrder);
    _afterVisitCmdScissor.func = [this] { onAfterVisitScissor(); };
    renderer->addCommand(&_afterVisitCmdScissor);
}

void Layout::onBeforeVisitScissor()
{
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view)
        return;
    // The state found here is kept for onAfterVisitScissor, since an outer clipping layout may
    // already have the test on with its own box.
    _scissorOldState = view->isScissorEnabled();
    if (!_scissorOldState)
        glEnable(GL_SCISSOR_TEST);
    const Rect& clippingRect = getClippingRect();
    // The scissor call is left out when the box in force is already the wanted one. The same
    // comparison later decides whether there is a box to put back.
    _clippingOldRect = view->getScissorRect();
    if (!_clippingOldRect.equals(clippingRect))
        view->setScissorInPoints(clippingRect.origin.x, clippingRect.origin.y, clippingRect.size.width,
                                 clippingRect.size.height);
}

void Layout::onAfterVisitScissor()
{
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view)
        return;
    // With the test on before, the outer box comes back unless it equals this one. With the test
    // off before, the box is left as it is, because OpenGL ignores it while the test is disabled.
    if (_scissorOldState)
    {
        if (!_clippingOldRect.equals(_clippingRect))
            view->setScissorInPoints(_clippingOldRect.origin.x, _clippingOldRect.origin.y,
                                     _clippingOldRect.size.width, _clippingOldRect.size.height);
    }
    else
    {
        glDisable(GL_SCISSOR_TEST);
    }
}

// Clipping

void Layout::setStencilClippingSize(const Size& size)
{
    if (!_clippingEnabled || _clippingType != ClippingType::STENCIL || !_clippingStencil)
        return;
    const Vec2 rect[] = {Vec2::ZERO, Vec2(size.width, 0.0f), Vec2(size.width, size.height),
                         Vec2(0.0f, size.height)};
    const Color4F green(0.0f, 1.0f, 0.0f, 1.0f);
    // Cleared first, or the polygon of the old size would stay beside the new one. The shape is in
    // the layout's own space, from the origin to the size.
    _clippingStencil->clear();
    _clippingStencil->drawPolygon(rect, 4, green, 0.0f, green);
}

void Layout::setClippingEnabled(bool enabled)
{
    if (enabled == _clippingEnabled)
        return;
    _clippingEnabled = enabled;
    // Scissor clipping needs no object of its own, so the flag alone is enough.
    if (_clippingType != ClippingType::STENCIL)
        return;
    if (enabled)
    {
        _clippingStencil = DrawNode::create(2);
        if (!_clippingStencil)
        {
            log("Layout: cannot create the clipping stencil of layout '%s'", _name.c_str());
            return;
        }
        // A layout that is already running has had its onEnter, so the stencil gets its own now.
        // The retain that follows keeps the node until clipping is switched off or the layout is
        // destroyed.
        if (_running)
            _clippingStencil->onEnter();
        _clippingStencil->retain();
        setStencilClippingSize(_contentSize);
    }
    else if (_clippingStencil)
    {
        if (_running)
            _clippingStencil->onExit();
        _clippingStencil->release();
        _clippingStencil = nullptr;
    }
}

void Layout::setClippingType(ClippingType type)
{
    if (type == _clippingType)
        return;
    const bool clippingEnabled = _clippingEnabled;
    // Clipping goes off under the old type and on again under the new one, because
    // setClippingEnabled looks at the type. With the type changed first, leaving STENCIL would
    // return early and keep the stencil.
    setClippingEnabled(false);
    _clippingType = type;
    setClippingEnabled(clippingEnabled);
}

// The box is cached and worked out again only after something has marked it dirty: entering the
// scene, a new size, or a clipped visit that finds the layout or its parent moved.
const Rect& Layout::getClippingRect()
{
    if (!_clippingRectDirty)
        return _clippingRect;

    // The layout's own box in world points; a flip or a rotation turns the
    // corners about, so the box spans their extremes.
    const Rect box = RectApplyTransform(Rect(0.0f, 0.0f, _contentSize.width, _contentSize.height),
                                        getNodeToWorldTransform());
    float left = box.getMinX();
    float right = box.getMaxX();
    float bottom = box.getMinY();
    float top = box.getMaxY();

    _clippingParent = nullptr;
    // Looks for the nearest enclosing layout that clips, and gives up at the first ancestor that
    // is not a layout. The rectangle of the layout found already takes in its own clipping
    // ancestors, so there is no need to climb further.
    for (Node* ancestor = _parent; ancestor; ancestor = ancestor->getParent())
    {
        auto* layout = dynamic_cast<Layout*>(ancestor);
        if (!layout)
            break;
        if (layout->isClippingEnabled())
        {
            _clippingParent = layout;
            break;
        }
    }

    if (_clippingParent)
    {
        const Rect& parentRect = _clippingParent->getClippingRect();
        // Cuts the box to the parent's. A box from 50 to 150 in a parent from 0 to 100 becomes 50
        // to 100. A box from 120 to 150 gets left 120 and right max(120, 100) = 120, so a box
        // wholly outside ends with width 0 and not with a negative one.
        left = std::max(left, parentRect.getMinX());
        right = std::max(left, std::min(right, parentRect.getMaxX()));
        bottom = std::max(bottom, parentRect.getMinY());
        top = std::max(bottom, std::min(top, parentRect.getMaxY()));
    }
    _clippingRect = Rect(left, bottom, right - left, top - bottom);
    _clippingRectDirty = false;
    return _clippingRect;
}

// Background colour

void Layout::setBackGroundColorType(BackGroundColorType type)
{
    if (_colorType == type)
        return;
    switch (_colorType)
    {
    case BackGroundColorType::NONE:
        if (_colorRender)
        {
            removeProtectedChild(_colorRender, true);
            _colorRender = nullptr;
        }
        if (_gradientRender)
        {
            removeProtectedChild(_gradientRender, true);
            _gradientRender = nullptr;
        }
        break;
    // The pointer is cleared along with the removal, since the layout takes no retain of its own
    // on the layer.
    case BackGroundColorType::SOLID:
        if (_colorRender)
        {
            removeProtectedChild(_colorRender, true);
            _colorRender = nullptr;
        }
        break;
    case BackGroundColorType::GRADIENT:
        if (_gradientRender)
        {
            removeProtectedChild(_gradientRender, true);
            _gradientRender = nullptr;
        }
        break;
    }

    _colorType = type;
    // The new layer takes its size, opacity and colours from the stored fields, so values set
    // while no such layer existed take effect now.
    switch (_colorType)
    {
    case BackGroundColorType::SOLID:
        _colorRender = LayerColor::create();
        if (!_colorRender)
            break;
        _colorRender->setContentSize(_contentSize);
        _colorRender->setOpacity(_cOpacity);
        _colorRender->setColor(_cColor);
        addProtectedChild(_colorRender, kBackGroundColorZOrder, kBackGroundTag);
        break;
    case BackGroundColorType::GRADIENT:
        _gradientRender = LayerGradient::create();
        if (!_gradientRender)
            break;
        _gradientRender->setContentSize(_contentSize);
        _gradientRender->setOpacity(_cOpacity);
        _gradientRender->setStartColor(_gStartColor);
        _gradientRender->setEndColor(_gEndColor);
        _gradientRender->setVector(_alongVector);
        addProtectedChild(_gradientRender, kBackGroundColorZOrder, kBackGroundTag);
        break;
    default:
        break;
    }
}

void Layout::setBackGroundColor(const Color3B& color)
{
    _cColor = color;
    if (_colorRender)
        _colorRender->setColor(color);
}

// Writes only the gradient pair, while the single-colour form writes only the solid colour. The
// two are stored side by side and survive a change of type.
void Layout::setBackGroundColor(const Color3B& startColor, const Color3B& endColor)
{
    _gStartColor = startColor;
    if (_gradientRender)
        _gradientRender->setStartColor(startColor);
    _gEndColor = endColor;
    if (_gradientRender)
        _gradientRender->setEndColor(endColor);
}

// One opacity is stored for both kinds of background, so a later change of type carries it over.
void Layout::setBackGroundColorOpacity(uint8_t opacity)
{
    _cOpacity = opacity;
    switch (_colorType)
    {
    case BackGroundColorType::SOLID:
        if (_colorRender)
            _colorRender->setOpacity(opacity);
        break;
    case BackGroundColorType::GRADIENT:
        if (_gradientRender)
            _gradientRender->setOpacity(opacity);
        break;
    default:
        break;
    }
}

void Layout::setBackGroundColorVector(const Vec2& vector)
{
    _alongVector = vector;
    if (_gradientRender)
        _gradientRender->setVector(vector);
}

// Background image

void Layout::addBackGroundImage()
{
    // The pointer stays null if creation fails, which is why both callers look at it again. The
    // sprite is not retained here; it lives as a protected child.
    _backGroundImage = Scale9Sprite::create();
    if (!_backGroundImage)
    {
        log("Layout: cannot create the background image of layout '%s'", _name.c_str());
        return;
    }
    _backGroundImage->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
    addProtectedChild(_backGroundImage, kBackGroundImageZOrder, kBackGroundTag);
    _backGroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

void Layout::setBackGroundImage(const std::string& fileName, TextureResType texType)
{
    // An empty name changes nothing; taking the image away is the work of removeBackGroundImage.
    if (fileName.empty())
        return;
    if (!_backGroundImage)
    {
        addBackGroundImage();
        if (!_backGroundImage)
            return;
        // The scale-9 flag outlives removeBackGroundImage, so a sprite made afresh has to be put
        // in the matching mode.
        _backGroundImage->setRenderingType(_backGroundScale9Enabled ? Scale9Sprite::RenderingType::SLICE
                                                                    : Scale9Sprite::RenderingType::SIMPLE);
    }
    _backGroundImageFileName = fileName;
    _bgImageTexType = texType;
    switch (texType)
    {
    case TextureResType::LOCAL:
        _backGroundImage->initWithFile(fileName);
        break;
    case TextureResType::PLIST:
        _backGroundImage->initWithSpriteFrameName(fileName);
        break;
    }
    // The natural size is read right after loading, before the preferred size is set below. It is
    // what the image goes back to when scale-9 is switched off.
    _backGroundImageTextureSize = _backGroundImage->getContentSize();
    _backGroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    _backGroundImage->setPreferredSize(_backGroundScale9Enabled ? _contentSize : _backGroundImageTextureSize);
    // Colour and opacity are put on again from the fields, since the sprite may be new or has just
    // been initialised once more.
    updateBackGroundImageRGBA();
}

void Layout::setBackGroundImageScale9Enabled(bool enabled)
{
    if (_backGroundScale9Enabled == enabled)
        return;
    _backGroundScale9Enabled = enabled;
    // A missing sprite is made on the spot. With no file name stored yet, setBackGroundImage
    // returns at once and the sprite stays without an image until one is set.
    if (!_backGroundImage)
    {
        addBackGroundImage();
        if (!_backGroundImage)
            return;
        setBackGroundImage(_backGroundImageFileName, _bgImageTexType);
    }
    if (_backGroundScale9Enabled)
    {
        _backGroundImage->setRenderingType(Scale9Sprite::RenderingType::SLICE);
        _backGroundImage->setPreferredSize(_contentSize);
    }
    else
    {
        _backGroundImage->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
        _backGroundImage->setPreferredSize(_backGroundImageTextureSize);
    }
    // Insets set while scale-9 was off were only stored, so they are handed to the sprite now.
    // After switching off, the call merely stores the same value again.
    setBackGroundImageCapInsets(_backGroundImageCapInsets);
}

void Layout::setBackGroundImageCapInsets(const Rect& capInsets)
{
    _backGroundImageCapInsets = capInsets;
    if (_backGroundScale9Enabled && _backGroundImage)
        _backGroundImage->setCapInsets(capInsets);
}

void Layout::setBackGroundImageColor(const Color3B& color)
{
    _backGroundImageColor = color;
    updateBackGroundImageColor();
}

void Layout::setBackGroundImageOpacity(uint8_t opacity)
{
    _backGroundImageOpacity = opacity;
    updateBackGroundImageOpacity();
}

void Layout::updateBackGroundImageColor()
{
    if (_backGroundImage)
        _backGroundImage->setColor(_backGroundImageColor);
}

void Layout::updateBackGroundImageOpacity()
{
    if (_backGroundImage)
        _backGroundImage->setOpacity(_backGroundImageOpacity);
}

void Layout::updateBackGroundImageRGBA()
{
    updateBackGroundImageColor();
    updateBackGroundImageOpacity();
}

void Layout::removeBackGroundImage()
{
    if (!_backGroundImage)
        return;
    // Colour, opacity, insets and the scale-9 flag are kept for a later image; only the file name
    // and the texture size go with the sprite.
    removeProtectedChild(_backGroundImage, true);
    _backGroundImage = nullptr;
    _backGroundImageFileName.clear();
    _backGroundImageTextureSize = Size::ZERO;
}

ResourceData Layout::getRenderFile()
{
    ResourceData data;
    data.type = static_cast<int>(_bgImageTexType);
    data.file = _backGroundImageFileName;
    return data;
}

// Cloning

Widget* Layout::createCloneInstance()
{
    return Layout::create();
}

void Layout::copyClonedWidgetChildren(Widget* model)
{
    Widget::copyClonedWidgetChildren(model);
}

void Layout::copySpecialProperties(Widget* widget)
{
    auto* layout = dynamic_cast<Layout*>(widget);
    if (!layout)
        return;
    // The flag comes before the image so that the image is sized for the right mode as it loads.
    // If the model has no image, the empty name makes the second call do nothing.
    setBackGroundImageScale9Enabled(layout->_backGroundScale9Enabled);
    setBackGroundImage(layout->_backGroundImageFileName, layout->_bgImageTexType);
    setBackGroundImageCapInsets(layout->_backGroundImageCapInsets);
    setBackGroundColorType(layout->_colorType);
    setBackGroundColor(layout->_cColor);
    setBackGroundColor(layout->_gStartColor, layout->_gEndColor);
    setBackGroundColorOpacity(layout->_cOpacity);
    setBackGroundColorVector(layout->_alongVector);
    setLayoutType(layout->_layoutType);
    // Clipping is first switched under this layout's own type. If the model's type differs,
    // setClippingType then switches it off and on again, so what is set up in the end belongs to
    // the model's type.
    setClippingEnabled(layout->_clippingEnabled);
    setClippingType(layout->_clippingType);
    _loopFocus = layout->_loopFocus;
    _passFocusToChild = layout->_passFocusToChild;
    _isInterceptTouch = layout->_isInterceptTouch;
}

// Focus

namespace {

Layout* asLayout(Node* node)
{
    return dynamic_cast<Layout*>(node);
}

} // namespace

// Works in two ways. When this layout holds the focus, or another layout has just set
// _isFocusPassing on it, the focus is handed down to a child or up to the parent. Otherwise the
// search starts from `current` and goes along the layout's own direction, or outwards when the
// direction runs across it. In a vertical layout DOWN tries the next sibling, while LEFT looks
// beyond the layout.
Widget* Layout::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    if (_isFocusPassing || isFocused())
    {
        Layout* parent = asLayout(getParent());
        // The flag holds for one call only. It is cleared before the returns below, so a later
        // search is not mistaken for a hand-over.
        _isFocusPassing = false;
        if (_isHandingFocusOn)
        {
            // A call that comes round while a hand-over is still under way ends with the focused
            // widget, or with this layout when there is none. Without this, a parent and a child
            // that find no taker could pass the focus to each other without end.
            Widget* focused = Widget::getCurrentFocusedWidget();
            return focused ? focused : this;
        }
        // Clears the flag on each way out of the block, the early returns included.
        struct HandingOn
        {
            bool& flag;
            explicit HandingOn(bool& f) : flag(f) { flag = true; }
            ~HandingOn() { flag = false; }
        } handingOn(_isHandingFocusOn);
        if (_passFocusToChild)
        {
            Widget* widget = passFocusToChild(direction, current);
            if (!widget)
                return nullptr;
            // A plain widget ends the search. A layout as the result, such as this one when no
            // child can take the focus, means that the parent gets its turn at passing the focus
            // on. Without a layout as parent, the result stands.
            if (!parent || !asLayout(widget))
                return widget;
            parent->_isFocusPassing = true;
            return parent->findNextFocusedWidget(direction, this);
        }
        // A layout that does not pass the focus to its children is itself the answer when it is
        // outermost; inside another layout, the parent takes over.
        if (!parent)
            return this;
        parent->_isFocusPassing = true;
        return parent->findNextFocusedWidget(direction, this);
    }

    if (!current)
        return nullptr;
    if (!current->isFocused() && !asLayout(current))
        return current;

    switch (_layoutType)
    {
    case Type::VERTICAL:
        if (direction == FocusDirection::UP)
            return getPreviousFocusedWidget(direction, current);
        if (direction == FocusDirection::DOWN)
            return getNextFocusedWidget(direction, current);
        break;
    case Type::HORIZONTAL:
        if (direction == FocusDirection::LEFT)
            return getPreviousFocusedWidget(direction, current);
        if (direction == FocusDirection::RIGHT)
            return getNextFocusedWidget(direction, current);
        break;
    // Absolute and relative layouts have no order to step along, so the focus stays where it is.
    default:
        return current;
    }

    // Across this layout's own direction: the neighbour lies outside it.
    if (!isLastWidgetInContainer(this, direction) || isWidgetAncestorSupportLoopFocus(current, direction))
        return Widget::findNextFocusedWidget(direction, this);
    // Nothing lies further out this way and no ancestor loops along it, so the focus does not
    // move.
    return current;
}

Widget* Layout::getNextFocusedWidget(FocusDirection direction, Widget* current)
{
    // Each child is tried once: a run of children that cannot take the focus
    // ends the search instead of cycling through them again.
    std::set<Widget*> tried;
    // Moves on over children that cannot take the focus. With children A, B and C, where B cannot
    // take it, a search from A tries index 1, notes B and goes on from there, and index 2 then
    // gives C.
    Widget* nextWidget = current;
    for (;;)
    {
        const int64_t position = _children.getIndex(nextWidget);
        // A widget that is not a child here has no position, so the search starts at the first
        // child.
        const int64_t index = position >= 0 ? position + 1 : 0;
        Widget* candidate = nullptr;
        if (index < _children.size())
        {
            candidate = getChildWidgetByIndex(index);
            if (!candidate)
                return nextWidget;
        }
        else if (_loopFocus)
        {
            // Wraps to the front, but only when some child can take the focus; otherwise the
            // candidate stays null and the loop ends below.
            if (checkFocusEnabledChild())
                candidate = getChildWidgetByIndex(0);
        }
        else if (!isLastWidgetInContainer(nextWidget, direction) || isWidgetAncestorSupportLoopFocus(this, direction))
        {
            // Past the last child the search leaves this layout, with the layout itself as its
            // starting point.
            return Widget::findNextFocusedWidget(direction, this);
        }

        // insert reports false for a child tried before, which is how a full turn through a
        // looping layout ends.
        if (!candidate || !tried.insert(candidate).second)
            break;
        if (!candidate->isFocusEnabled())
        {
            nextWidget = candidate;
            continue;
        }
        if (Layout* layout = asLayout(candidate))
        {
            // The one-shot flag makes the nested layout hand the focus on from itself, instead of
            // searching beside the widget it is given.
            layout->_isFocusPassing = true;
            return layout->findNextFocusedWidget(direction, layout);
        }
        dispatchFocusEvent(nextWidget, candidate);
        return candidate;
    }
    // No taker was found. A layout goes back to the caller as it is; for a plain widget the answer
    // is whatever _focusedWidget holds.
    return asLayout(nextWidget) ? nextWidget : _focusedWidget;
}

Widget* Layout::getPreviousFocusedWidget(FocusDirection direction, Widget* current)
{
    std::set<Widget*> tried;
    Widget* nextWidget = current;
    for (;;)
    {
        const int64_t position = _children.getIndex(nextWidget);
        Widget* candidate = nullptr;
        // Mirrors getNextFocusedWidget. Position 0 has nothing before it, and a widget that is not
        // a child here is treated the same way, so both go on to looping or leaving the layout.
        if (position > 0)
        {
            candidate = getChildWidgetByIndex(position - 1);
            if (!candidate)
                return nextWidget;
        }
        else if (_loopFocus)
        {
            if (checkFocusEnabledChild())
                candidate = getChildWidgetByIndex(_children.size() - 1);
        }
        else if (!isLastWidgetInContainer(nextWidget, direction) || isWidgetAncestorSupportLoopFocus(this, direction))
        {
            return Widget::findNextFocusedWidget(direction, this);
        }

        if (!candidate || !tried.insert(candidate).second)
            break;
        if (!candidate->isFocusEnabled())
        {
            nextWidget = candidate;
            continue;
        }
        if (Layout* layout = asLayout(candidate))
        {
            layout->_isFocusPassing = true;
            return layout->findNextFocusedWidget(direction, layout);
        }
        dispatchFocusEvent(nextWidget, candidate);
        return candidate;
    }
    return asLayout(nextWidget) ? nextWidget : _focusedWidget;
}

Widget* Layout::passFocusToChild(FocusDirection direction, Widget* current)
{
    // With no taker the layout gives itself back, which findNextFocusedWidget takes as a reason to
    // go on to its parent. The check has to come first, because the index searches answer 0 both
    // for the first child and for no match.
    if (!checkFocusEnabledChild())
        return this;
    // The child is picked by its distance from the widget that has the focus now, which need not
    // be `current`; `current` only serves as the source of the focus event.
    Widget* focused = Widget::getCurrentFocusedWidget();
    findProperSearchingFunctor(direction, focused);
    const int index = onPassFocusToChild ? onPassFocusToChild(direction, focused) : 0;
    Widget* widget = getChildWidgetByIndex(index);
    if (Layout* layout = asLayout(widget))
    {
        layout->_isFocusPassing = true;
        return layout->findNextFocusedWidget(direction, layout);
    }
    dispatchFocusEvent(current, widget);
    return widget;
}

// Chooses between the nearest and the farthest child by comparing the centre of the focused widget
// with that of the first plain widget in this layout. If the first widget lies in the direction of
// travel, the nearest child is next. If it lies the other way, the focus is wrapping round and
// enters at the far side. Going LEFT from x 300 to a first widget at x 100 takes the nearest
// child; from x 50 it takes the farthest.
void Layout::findProperSearchingFunctor(FocusDirection direction, Widget* baseWidget)
{
    // With nothing focused there is nothing to compare, and the callback stays as it was.
    if (!baseWidget)
        return;
    const Vec2 focused = getWorldCenterPoint(baseWidget);
    const Vec2 reference = getWorldCenterPoint(findFirstNonLayoutWidget());
    bool nearest;
    switch (direction)
    {
    case FocusDirection::LEFT:
        nearest = focused.x > reference.x;
        break;
    case FocusDirection::RIGHT:
        // Equal positions count as nearest here, while the other three directions take the
        // farthest child on a tie.
        nearest = !(focused.x > reference.x);
        break;
    case FocusDirection::UP:
        nearest = reference.y > focused.y;
        break;
    case FocusDirection::DOWN:
        nearest = focused.y > reference.y;
        break;
    default:
        return;
    }
    if (nearest)
        onPassFocusToChild = [this](FocusDirection d, Widget* w) { return findNearestChildWidgetIndex(d, w); };
    else
        onPassFocusToChild = [this](FocusDirection d, Widget* w) { return findFarthestChildWidgetIndex(d, w); };
}

int Layout::findNearestChildWidgetIndex(FocusDirection direction, Widget* baseWidget)
{
    // When nothing is focused, or the layout itself is the base, distances say nothing about its
    // children, so the first child that can take the focus is used.
    if (!baseWidget || baseWidget == this)
        return findFirstFocusEnabledWidgetIndex();
    if (static_cast<int>(direction) > static_cast<int>(FocusDirection::DOWN))
        return 0;
    const Vec2 base = getWorldCenterPoint(baseWidget);
    float best = FLT_MAX;
    int found = 0;
    for (int64_t index = 0; index < _children.size(); ++index)
    {
        auto* widget = dynamic_cast<Widget*>(_children.at(index));
        if (!widget || !widget->isFocusEnabled())
            continue;
        float distance;
        // A nested layout counts by the closest widget inside it, however far away its own centre
        // is.
        if (Layout* layout = asLayout(widget))
            distance = layout->calculateNearestDistance(baseWidget);
        else
            distance = base.distance(getWorldCenterPoint(widget));
        // Strictly less keeps the earlier child on a tie. A nested layout with no widget that can
        // take the focus reports FLT_MAX and so cannot win.
        if (distance < best)
        {
            best = distance;
            found = static_cast<int>(index);
        }
    }
    return found;
}

int Layout::findFarthestChildWidgetIndex(FocusDirection direction, Widget* baseWidget)
{
    if (!baseWidget || baseWidget == this)
        return findFirstFocusEnabledWidgetIndex();
    if (static_cast<int>(direction) > static_cast<int>(FocusDirection::DOWN))
        return 0;
    const Vec2 base = getWorldCenterPoint(baseWidget);
    // Starts below any real distance, so a child counts even at distance 0. A nested layout that
    // finds nothing inside reports this same value and cannot win.
    float best = -FLT_MAX;
    int found = 0;
    for (int64_t index = 0; index < _children.size(); ++index)
    {
        auto* widget = dynamic_cast<Widget*>(_children.at(index));
        if (!widget || !widget->isFocusEnabled())
            continue;
        float distance;
        if (Layout* layout = asLayout(widget))
            distance = layout->calculateFarthestDistance(baseWidget);
        else
            distance = base.distance(getWorldCenterPoint(widget));
        if (distance > best)
        {
            best = distance;
            found = static_cast<int>(index);
        }
    }
    return found;
}

// Nested layouts are followed down to their plain widgets, so the depth of nesting does not
// matter. FLT_MAX comes back when none of those widgets can take the focus.
float Layout::calculateNearestDistance(Widget* baseWidget)
{
    const Vec2 base = getWorldCenterPoint(baseWidget);
    float best = FLT_MAX;
    for (Node* child : _children)
    {
        float distance;
        if (Layout* layout = asLayout(child))
        {
            distance = layout->calculateNearestDistance(baseWidget);
        }
        else
        {
            auto* widget = dynamic_cast<Widget*>(child);
            if (!widget || !widget->isFocusEnabled())
                continue;
            // Whole points: near-equal distances compare as equal.
            distance = static_cast<float>(static_cast<int64_t>(base.distance(getWorldCenterPoint(widget))));
        }
        best = std::min(best, distance);
    }
    return best;
}

float Layout::calculateFarthestDistance(Widget* baseWidget)
{
    const Vec2 base = getWorldCenterPoint(baseWidget);
    float best = -FLT_MAX;
    for (Node* child : _children)
    {
        float distance;
        if (Layout* layout = asLayout(child))
        {
            distance = layout->calculateFarthestDistance(baseWidget);
        }
        else
        {
            auto* widget = dynamic_cast<Widget*>(child);
            if (!widget || !widget->isFocusEnabled())
                continue;
            // Cut to whole points as in calculateNearestDistance, so 57.9 counts as 57.
            distance = static_cast<float>(static_cast<int64_t>(base.distance(getWorldCenterPoint(widget))));
        }
        best = std::max(best, distance);
    }
    return best;
}

// The index is a position in the child list, so plain nodes count as well. 0 also stands for no
// such child, so a caller that must tell the two apart has to ask checkFocusEnabledChild.
int Layout::findFirstFocusEnabledWidgetIndex()
{
    for (int64_t index = 0; index < _children.size(); ++index)
    {
        auto* widget = dynamic_cast<Widget*>(_children.at(index));
        if (widget && widget->isFocusEnabled())
            return static_cast<int>(index);
    }
    return 0;
}

bool Layout::checkFocusEnabledChild() const
{
    for (Node* child : _children)
    {
        auto* widget = dynamic_cast<Widget*>(child);
        if (widget && widget->isFocusEnabled())
            return true;
    }
    return false;
}

// Looks for a widget from the index to the end, then from the start up to the index, because plain
// nodes share the child list. With a widget at 0 and plain nodes at 1 and 2, index 1 gives the
// widget at 0. A negative index works like 0, and one past the end leaves the whole list to the
// second loop. Null means that no child is a widget.
Widget* Layout::getChildWidgetByIndex(int64_t index) const
{
    const int64_t count = _children.size();
    for (int64_t i = std::max<int64_t>(index, 0); i < count; ++i)
    {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i)))
            return widget;
    }
    for (int64_t i = 0; i < std::min(index, count); ++i)
    {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i)))
            return widget;
    }
    return nullptr;
}

Widget* Layout::findFocusEnabledChildWidgetByIndex(int64_t index)
{
    // Bounded by the child count: getChildWidgetByIndex wraps around.
    for (int64_t step = 0; step < _children.size(); ++step)
    {
        Widget* widget = getChildWidgetByIndex(index + step);
        if (!widget)
            return nullptr;
        if (widget->isFocusEnabled())
            return widget;
    }
    return nullptr;
}

Widget* Layout::findFirstNonLayoutWidget()
{
    // Goes depth first in child order, looking inside nested layouts but not returning them.
    // Whether the widget can take the focus is not asked, as findProperSearchingFunctor only needs
    // its position.
    for (Node* child : _children)
    {
        if (Layout* layout = asLayout(child))
        {
            if (Widget* widget = layout->findFirstNonLayoutWidget())
                return widget;
        }
        else if (auto* widget = dynamic_cast<Widget*>(child))
        {
            return widget;
        }
    }
    return nullptr;
}

// Tells whether nothing lies beyond the widget in this direction. It climbs as long as the widget
// is at the edge of its layout or the direction runs across that layout. Take the last item of a
// row that is the first of two rows in a column. RIGHT climbs past both and gives true; DOWN
// climbs out of the row but stops at the column, which has another row, and gives false.
bool Layout::isLastWidgetInContainer(Widget* widget, FocusDirection direction) const
{
    for (;;)
    {
        Layout* parent = asLayout(widget->getParent());
        if (!parent)
            return true;
        const Vector<Node*>& siblings = parent->getChildren();
        const int64_t index = siblings.getIndex(widget);
        const bool first = index == 0;
        const bool last = index == siblings.size() - 1;
        bool passOn = false;
        switch (parent->getLayoutType())
        {
        case Type::HORIZONTAL:
            passOn = direction == FocusDirection::UP || direction == FocusDirection::DOWN ||
                     (direction == FocusDirection::RIGHT && last) || (direction == FocusDirection::LEFT && first);
            break;
        case Type::VERTICAL:
            passOn = direction == FocusDirection::LEFT || direction == FocusDirection::RIGHT ||
                     (direction == FocusDirection::DOWN && last) || (direction == FocusDirection::UP && first);
            break;
        // Absolute and relative layouts have no first or last place, so a widget in one is not
        // treated as being at the edge.
        default:
            return false;
        }
        if (!passOn)
            return false;
        widget = parent;
    }
}

bool Layout::isWidgetAncestorSupportLoopFocus(Widget* widget, FocusDirection direction) const
{
    for (Layout* parent = asLayout(widget->getParent()); parent; parent = asLayout(parent->getParent()))
    {
        // A layout that does not loop is skipped whatever its type. A looping one answers true
        // when it runs along the direction; when it runs across, the climb goes on. A looping
        // layout that is neither vertical nor horizontal ends the search with false.
        if (!parent->isLoopFocus())
            continue;
        const bool vertical = direction == FocusDirection::UP || direction == FocusDirection::DOWN;
        switch (parent->getLayoutType())
        {
        case Type::VERTICAL:
            if (vertical)
                return true;
            break;
        case Type::HORIZONTAL:
            if (!vertical)
                return true;
            break;
        default:
            return false;
        }
    }
    return false;
}

Vec2 Layout::getWorldCenterPoint(Widget* widget) const
{
    // The origin stands in for a missing widget, as when findFirstNonLayoutWidget finds none.
    if (!widget)
        return Vec2::ZERO;
    // The centre of a layout comes from the size its children add up to and not from its content
    // size, which is set apart from them and starts at zero.
    Layout* layout = asLayout(widget);
    const Size size = layout ? layout->getLayoutAccumulatedSize() : widget->getContentSize();
    return widget->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f));
}

Size Layout::getLayoutAccumulatedSize() const
{
    Size size = Size::ZERO;
    int widgetCount = 0;
    for (Node* child : _children)
    {
        if (Layout* layout = asLayout(child))
        {
            size = size + layout->getLayoutAccumulatedSize();
            continue;
        }
        auto* widget = dynamic_cast<Widget*>(child);
        if (!widget)
            continue;
        ++widgetCount;
        size = size + widget->getContentSize();
        // A child without a parameter has no margins to add.
        if (LayoutParameter* parameter = widget->getLayoutParameter())
        {
            const Margin& margin = parameter->getMargin();
            // Half of each pair of margins is added: 10 on the left and 20 on the right add 15 to
            // the width.
            size.width += (margin.left + margin.right) * 0.5f;
            size.height += (margin.top + margin.bottom) * 0.5f;
        }
    }
    // With no plain widget child there is nothing to divide by; the sums of
    // the nested layouts stand.
    if (widgetCount > 0)
    {
        // Turns the summed size across the layout's direction into an average, while the size
        // along it stays a sum. For three plain children of width 90, 100 and 110 without margins
        // in a vertical layout, the width is 300 - 2 * 300 / 3 = 100.
        const float n = static_cast<float>(widgetCount);
        if (_layoutType == Type::VERTICAL)
            size.width -= (n - 1.0f) * size.width / n;
        else if (_layoutType == Type::HORIZONTAL)
            size.height -= (n - 1.0f) * size.height / n;
    }
    return size;
}

} // namespace ui
} // namespace kiln
