/*
 * Provides layers that take the window's size, pass input on to overridable handlers or a script
 * engine, and, in derived classes, draw a plain or graded rectangle or show one layer out of
 * several. The input setters create or drop dispatcher listeners whose callbacks call the
 * handlers. For drawing, updateColor fills four corner colours and setContentSize four corner
 * points, in the same order; draw transforms the points and queues a command, and onDraw passes
 * both arrays to GL. The multiplex holds a reference of its own on each layer it stores, apart
 * from the one shown as a child.
 */
#include "2d/Layer.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Log.h"
#include "base/ScriptSupport.h"
#include "platform/Device.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"

namespace kiln {

namespace {

// Gives text such as "<Layer | Tag = 7>". snprintf stops at the buffer's size, so a longer kind
// would be cut short rather than overrun it.
std::string describe(const char* kind, int tag)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "<%s | Tag = %d>", kind, tag);
    return buffer;
}

} // namespace

// Layer

Layer* Layer::create()
{
    auto* layer = new (std::nothrow) Layer();
    if (layer && layer->init())
    {
        layer->autorelease();
        return layer;
    }
    // Reached either with null, where delete does nothing, or with a layer whose init failed and
    // which was not yet given to the autorelease pool.
    delete layer;
    return nullptr;
}

Layer::Layer()
    : _touchEnabled(false)
    , _accelerometerEnabled(false)
    , _keyboardEnabled(false)
    , _touchListener(nullptr)
    , _keyboardListener(nullptr)
    , _accelerationListener(nullptr)
    , _touchMode(Touch::DispatchMode::ALL_AT_ONCE)
    , _swallowsTouches(true)
{
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

bool Layer::init()
{
    // The size comes from init and not from the constructor, so a derived class must call this
    // before it relies on a window-sized layer. It has no failing path, which is why the init
    // methods further down ignore its result.
    setContentSize(_director->getWinSize());
    return true;
}

std::string Layer::getDescription() const
{
    return describe("Layer", _tag);
}

// Wraps the data in a notice and returns the engine's answer, or 0 if no engine is installed. The
// handlers here pass data from their own stack, so neither it nor the notice may be kept after the
// call returns.
int Layer::deliverScriptNotice(int type, void* data)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine();
    if (!engine)
        return 0;
    ScriptNotice notice(type, data);
    return engine->deliverNotice(&notice);
}

bool Layer::klTouchBegan(Touch*, Event*)
{
    return false;
}

void Layer::klTouchMoved(Touch*, Event*) {}
void Layer::klTouchEnded(Touch*, Event*) {}
void Layer::klTouchCancelled(Touch*, Event*) {}

// The result tells the one-by-one listener whether this layer claims the touch. Without Lua the
// claim is made by default; with Lua the script decides, and an answer of 0, which is also what a
// missing engine gives, declines it.
bool Layer::onTouchBegan(Touch* touch, Event* event)
{
    if (_scriptType == kScriptTypeLua)
    {
        // The first argument is the phase: 0 began, 1 moved, 2 ended, 3 cancelled. The handlers
        // for several touches use the same numbers, so the two sets must change together.
        TouchScriptData data(0, this, touch, event);
        return deliverScriptNotice(kTouchEvent, &data) != 0;
    }
    return true;
}

void Layer::onTouchMoved(Touch* touch, Event* event)
{
    if (_scriptType == kScriptTypeLua)
    {
        // The answer is dropped here, as for the ended and cancelled phases: the claim was settled
        // when the touch began.
        TouchScriptData data(1, this, touch, event);
        deliverScriptNotice(kTouchEvent, &data);
    }
}

void Layer::onTouchEnded(Touch* touch, Event* event)
{
    if (_scriptType == kScriptTypeLua)
    {
        TouchScriptData data(2, this, touch, event);
        deliverScriptNotice(kTouchEvent, &data);
    }
}

void Layer::onTouchCancelled(Touch* touch, Event* event)
{
    if (_scriptType == kScriptTypeLua)
    {
        TouchScriptData data(3, this, touch, event);
        deliverScriptNotice(kTouchEvent, &data);
    }
}

// Sends the whole group of touches as one notice of its own kind. Unlike onTouchBegan it has no
// result, so nothing is claimed in this mode.
void Layer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType == kScriptTypeLua)
    {
        TouchesScriptData data(0, this, touches, event);
        deliverScriptNotice(kTouchesEvent, &data);
    }
}

void Layer::onTouchesMoved(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType == kScriptTypeLua)
    {
        TouchesScriptData data(1, this, touches, event);
        deliverScriptNotice(kTouchesEvent, &data);
    }
}

void Layer::onTouchesEnded(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType == kScriptTypeLua)
    {
        TouchesScriptData data(2, this, touches, event);
        deliverScriptNotice(kTouchesEvent, &data);
    }
}

void Layer::onTouchesCancelled(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType == kScriptTypeLua)
    {
        TouchesScriptData data(3, this, touches, event);
        deliverScriptNotice(kTouchesEvent, &data);
    }
}

void Layer::didAccelerate(Acceleration*) {}

void Layer::onAcceleration(Acceleration* acceleration, Event*)
{
    // Any script type will do here, whereas the touch handlers ask for Lua in particular.
    if (_scriptType != kScriptTypeNone)
    {
        BasicScriptData data(this, acceleration);
        deliverScriptNotice(kAccelerometerEvent, &data);
    }
}

void Layer::registerWithTouchDispatcher() {}

void Layer::setTouchEnabled(bool enabled)
{
    // A repeated value changes nothing. This is also why the mode and swallow setters must switch
    // touch off before on: a plain call with true would end here and keep the old listener.
    if (_touchEnabled == enabled)
        return;
    _touchEnabled = enabled;
    if (!enabled)
    {
        // The listener is taken off the dispatcher while the pointer to it is still at hand;
        // clearing the pointer lets a later enable build a new one.
        if (_touchListener)
            _eventDispatcher->removeEventListener(_touchListener);
        _touchListener = nullptr;
        return;
    }
    if (_touchListener)
        return;
    if (_touchMode == Touch::DispatchMode::ONE_BY_ONE)
    {
        auto* listener = EventListenerTouchOneByOne::create();
        // The swallow flag is copied into the listener at this moment, so changing it later calls
        // for a new listener.
        listener->setSwallowTouches(_swallowsTouches);
        // The callbacks hold a bare pointer to the layer, so they must not run once it is gone.
        // They call the member handlers, which lets a derived class change the behaviour by
        // overriding those and leaving the listener alone.
        listener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
        listener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
        listener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
        listener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
        _touchListener = listener;
    }
    else
    {
        // This listener gets no swallow flag; _swallowsTouches has an effect in one-by-one mode
        // alone.
        auto* listener = EventListenerTouchAllAtOnce::create();
        listener->onTouchesBegan = [this](const std::vector<Touch*>& touches, Event* event) {
            onTouchesBegan(touches, event);
        };
        listener->onTouchesMoved = [this](const std::vector<Touch*>& touches, Event* event) {
            onTouchesMoved(touches, event);
        };
        listener->onTouchesEnded = [this](const std::vector<Touch*>& touches, Event* event) {
            onTouchesEnded(touches, event);
        };
        listener->onTouchesCancelled = [this](const std::vector<Touch*>& touches, Event* event) {
            onTouchesCancelled(touches, event);
        };
        _touchListener = listener;
    }
    // The layer is passed as the node that the listener's priority follows, so the order of
    // touches depends on the layer's place in the scene.
    _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
}

void Layer::setTouchMode(Touch::DispatchMode mode)
{
    if (_touchMode == mode)
        return;
    _touchMode = mode;
    // The mode picks the listener's type, so a live listener has to be rebuilt. While touch is off
    // the mode is just stored, and the next enable reads it.
    if (_touchEnabled)
    {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setSwallowsTouches(bool swallowsTouches)
{
    if (_swallowsTouches == swallowsTouches)
        return;
    _swallowsTouches = swallowsTouches;
    if (_touchEnabled)
    {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setAccelerometerEnabled(bool enabled)
{
    if (_accelerometerEnabled == enabled)
        return;
    _accelerometerEnabled = enabled;
    Device::setAccelerometerEnabled(enabled);
    // The previous listener goes first, so that at most one is registered for this layer whichever
    // way the switch is turned.
    if (_accelerationListener)
        _eventDispatcher->removeEventListener(_accelerationListener);
    _accelerationListener = nullptr;
    if (enabled)
    {
        _accelerationListener = EventListenerAcceleration::create(
            [this](Acceleration* acceleration, Event* event) { onAcceleration(acceleration, event); });
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_accelerationListener, this);
    }
}

void Layer::setAccelerometerInterval(double interval)
{
    // An interval given while the accelerometer is off or the layer is not running is dropped, not
    // stored. Callers have to set it after both are true.
    if (_accelerometerEnabled && _running)
        Device::setAccelerometerInterval(static_cast<float>(interval));
}

void Layer::setKeyboardEnabled(bool enabled)
{
    if (_keyboardEnabled == enabled)
        return;
    _keyboardEnabled = enabled;
    // Works as the accelerometer switch does: remove the old listener, clear the pointer, then
    // build a new one if enabled. Both key callbacks sit on a single listener.
    if (_keyboardListener)
        _eventDispatcher->removeEventListener(_keyboardListener);
    _keyboardListener = nullptr;
    if (enabled)
    {
        auto* listener = EventListenerKeyboard::create();
        listener->onKeyPressed = [this](EventKeyboard::KeyCode key, Event* event) { onKeyPressed(key, event); };
        listener->onKeyReleased = [this](EventKeyboard::KeyCode key, Event* event) { onKeyReleased(key, event); };
        _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
        _keyboardListener = listener;
    }
}

void Layer::keyPressed(int) {}
void Layer::keyReleased(int) {}

void Layer::onKeyPressed(EventKeyboard::KeyCode, Event*) {}

// A script hears of a key on release only, since the press handler above is empty. The key code
// travels as a plain int.
void Layer::onKeyReleased(EventKeyboard::KeyCode keyCode, Event*)
{
    if (_scriptType != kScriptTypeNone)
    {
        KeypadScriptData data(static_cast<int>(keyCode), this);
        deliverScriptNotice(kKeypadEvent, &data);
    }
}

void Layer::setKeypadEnabled(bool enabled)
{
    // Both setters share one flag and one listener, so turning the keypad off also turns the
    // keyboard off.
    setKeyboardEnabled(enabled);
}

void Layer::keyBackClicked() {}
void Layer::keyMenuClicked() {}

// __LayerRGBA

__LayerRGBA* __LayerRGBA::create()
{
    auto* layer = new (std::nothrow) __LayerRGBA();
    if (layer && layer->init())
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

// LayerColor

LayerColor::LayerColor()
    : _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED)
{
}

LayerColor* LayerColor::create()
{
    auto* layer = new (std::nothrow) LayerColor();
    if (layer && layer->init())
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerColor* LayerColor::create(const Color4B& color)
{
    auto* layer = new (std::nothrow) LayerColor();
    if (!layer)
        return nullptr;
    // The result needs no check because initWithColor has no failing path; a failed allocation has
    // already returned above.
    layer->initWithColor(color);
    layer->autorelease();
    return layer;
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height)
{
    auto* layer = new (std::nothrow) LayerColor();
    if (!layer)
        return nullptr;
    layer->initWithColor(color, width, height);
    layer->autorelease();
    return layer;
}

bool LayerColor::init()
{
    // Starts as transparent black over the whole window. With the blend that initWithColor sets,
    // draw skips such a layer until it gets some opacity.
    const Size& size = _director->getWinSize();
    return initWithColor(Color4B(0, 0, 0, 0), size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color)
{
    const Size& size = _director->getWinSize();
    return initWithColor(color, size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height)
{
    Layer::init();
    // Replaces the constructor's premultiplied blend. updateColor stores colours not multiplied by
    // alpha, so the blend has to weight them: white at alpha 128 is kept as (1, 1, 1, 0.502).
    _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    // The real and displayed values are written directly and kept equal, without going through the
    // setters. The corner colours therefore stay stale until updateColor runs below.
    _displayedColor.r = _realColor.r = color.r;
    _displayedColor.g = _realColor.g = color.g;
    _displayedColor.b = _realColor.b = color.b;
    _displayedOpacity = _realOpacity = color.a;
    // setContentSize writes just the coordinates that depend on the size. The zeros set here for
    // corner 0, the y of corner 1 and the x of corner 2 are relied on from then on.
    for (Vec2& vertex : _squareVertices)
        vertex = Vec2(0.0f, 0.0f);
    updateColor();
    setContentSize(Size(width, height));
    // draw applies the model-view transform to the corners itself, so a program that applied it
    // again would put the rectangle in the wrong place.
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP));
    return true;
}

void LayerColor::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
    markPictureChanged();
}

// Corners run bottom left, bottom right, top left, top right: a 200 by 100 layer has (0, 0), (200,
// 0), (0, 100), (200, 100). The triangle strip in onDraw and the gradient's weights both depend on
// this order.
void LayerColor::setContentSize(const Size& size)
{
    _squareVertices[1].x = size.width;
    _squareVertices[2].y = size.height;
    _squareVertices[3] = Vec2(size.width, size.height);
    Layer::setContentSize(size);
}

void LayerColor::changeWidthAndHeight(float width, float height)
{
    setContentSize(Size(width, height));
}

void LayerColor::changeWidth(float width)
{
    setContentSize(Size(width, _contentSize.height));
}

void LayerColor::changeHeight(float height)
{
    setContentSize(Size(_contentSize.width, height));
}

// Turns the displayed bytes into fractions, 255 to 1.0 and 128 to about 0.502, the same for all
// four corners. It must run after a change of colour or opacity, since drawing reads just the
// corner colours.
void LayerColor::updateColor()
{
    for (Color4F& colour : _squareColors)
    {
        colour.r = _displayedColor.r / 255.0f;
        colour.g = _displayedColor.g / 255.0f;
        colour.b = _displayedColor.b / 255.0f;
        colour.a = _displayedOpacity / 255.0f;
    }
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (isInvisibleOverBlend())
        return;
    _customCommand.init(_globalZOrder, transform, flags);
    _customCommand.func = [this, transform, flags]() { onDraw(transform, flags); };
    // The renderer receives a pointer to a member and the callback captures this, so the layer
    // must stay alive until the queue has run. The callback also reads the points computed below,
    // so it must not run before draw returns.
    renderer->addCommand(&_customCommand);

    for (int i = 0; i < 4; ++i)
    {
        Vec4 position(_squareVertices[i].x, _squareVertices[i].y, _positionZ, 1.0f);
        _modelViewTransform.transformVector(&position);
        // Dividing by w turns the result back into an ordinary point. For a transform made of
        // moves, turns and scales w stays 1 and nothing changes.
        _noMVPVertices[i] = Vec3(position.x, position.y, position.z) / position.w;
    }
}

bool LayerColor::isInvisibleOverBlend() const
{
    // A transparent colour under an "over" blend leaves every pixel as it
    // was, as does transparent black added with its alpha weighing nothing.
    const bool weighted = _blendFunc.src == GL_SRC_ALPHA && _blendFunc.dst == GL_ONE_MINUS_SRC_ALPHA;
    const bool added = _blendFunc.src == GL_ONE && _blendFunc.dst == GL_ONE_MINUS_SRC_ALPHA;
    // Other blends are drawn even when transparent, as they can still alter pixels: GL_ONE with
    // GL_ZERO, for instance, overwrites what is there.
    if (!weighted && !added)
        return false;
    for (const Color4F& corner : _squareColors)
    {
        // Take red at alpha 0. The weighted blend multiplies it by 0 and leaves the pixel alone,
        // but the added one puts the full red on top, so there the colour must be black too. Each
        // corner is tested because a gradient can be transparent at one end and solid at the
        // other.
        if (corner.a != 0.0f || (added && (corner.r != 0.0f || corner.g != 0.0f || corner.b != 0.0f)))
            return false;
    }
    return true;
}

void LayerColor::onDraw(const Mat4& transform, uint32_t)
{
    GLProgram* program = getGLProgram();
    if (!program)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);

    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_COLOR);
    // With no buffer bound, GL reads the two pointers below as addresses in client memory. If
    // another draw left a buffer bound, they would be taken as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, _noMVPVertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, 0, _squareColors);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    // Four points in strip order make two triangles that share the diagonal from bottom right to
    // top left.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    Renderer* renderer = _director->getRenderer();
    // These GL calls are made directly, so the batch and its four vertices are added to the
    // renderer's counts by hand.
    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(4);
}

std::string LayerColor::getDescription() const
{
    return describe("LayerColor", _tag);
}

// LayerGradient

LayerGradient::LayerGradient()
    : _endColor(Color3B::BLACK)
    , _startOpacity(255)
    , _endOpacity(255)
    , _alongVector(0.0f, -1.0f)
    , _compressedInterpolation(true)
{
}

LayerGradient* LayerGradient::create()
{
    auto* layer = new (std::nothrow) LayerGradient();
    if (layer && layer->init())
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end)
{
    auto* layer = new (std::nothrow) LayerGradient();
    if (!layer)
        return nullptr;
    layer->initWithColor(start, end);
    layer->autorelease();
    return layer;
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end, const Vec2& vector)
{
    auto* layer = new (std::nothrow) LayerGradient();
    if (!layer)
        return nullptr;
    layer->initWithColor(start, end, vector);
    layer->autorelease();
    return layer;
}

bool LayerGradient::init()
{
    return initWithColor(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end)
{
    // The default direction points down, which puts the start colour at the top edge and the end
    // colour at the bottom.
    return initWithColor(start, end, Vec2(0.0f, -1.0f));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end, const Vec2& vector)
{
    // The gradient's own fields are set before the base init, because that ends up in updateColor,
    // which reads them all.
    _endColor = Color3B(end.r, end.g, end.b);
    _endOpacity = end.a;
    _startOpacity = start.a;
    _alongVector = vector;
    _compressedInterpolation = true;
    // The start alpha lives in _startOpacity and the layer's own opacity begins at 255. Passing
    // the alpha here as well would apply it twice: 128 would come out as about 64.
    return LayerColor::initWithColor(Color4B(start.r, start.g, start.b, 255));
}

void LayerGradient::setEndColor(const Color3B& color)
{
    // There is no matching field for the start colour: the start is the layer's own displayed
    // colour. As in the setters below, the corners are recomputed at once.
    _endColor = color;
    updateColor();
}

void LayerGradient::setStartOpacity(uint8_t opacity)
{
    _startOpacity = opacity;
    updateColor();
}

void LayerGradient::setEndOpacity(uint8_t opacity)
{
    _endOpacity = opacity;
    updateColor();
}

void LayerGradient::setVector(const Vec2& vector)
{
    _alongVector = vector;
    updateColor();
}

void LayerGradient::setCompressedInterpolation(bool compress)
{
    _compressedInterpolation = compress;
    updateColor();
}

void LayerGradient::updateColor()
{
    // Its own colours and direction change only through here.
    markPictureChanged();
    LayerColor::updateColor();

    const float h = _alongVector.length();
    // A zero vector has no direction and cannot be divided by its length. The corners then keep
    // the flat colour that the base call has just written, and the end colour plays no part.
    if (h == 0.0f)
        return;

    // The square root of 2 is the largest value that |x| + |y| can reach for a vector of length 1,
    // so dividing by twice this amount keeps the weights between 0 and 1.
    const float c = std::sqrt(2.0f);
    Vec2 u(_alongVector.x / h, _alongVector.y / h);
    if (_compressedInterpolation)
    {
        // Stretches the direction until |x| + |y| equals c, so that the full range from start to
        // end fits inside the rectangle. For (0, -1) the top weights become 1 and the bottom ones
        // 0; without the stretch they would be about 0.854 and 0.146. The sum cannot be zero, as a
        // zero vector has returned already.
        const float scale = c / (std::fabs(u.x) + std::fabs(u.y));
        u = Vec2(u.x * scale, u.y * scale);
    }

    const float opacity = _displayedOpacity / 255.0f;
    // The layer's opacity scales both ends: a start opacity of 128 on a layer at 128 gives about
    // 0.25. The end colour is used as stored, without the layer's displayed colour.
    const Color4F start(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                        _startOpacity * opacity / 255.0f);
    const Color4F end(_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f,
                      _endOpacity * opacity / 255.0f);

    // Each weight is the share of the start colour at that corner, 1 for pure start and 0 for pure
    // end. The order has to match the corner points.
    const float weights[4] = {
        (c + u.x + u.y) / (2.0f * c), // bottom left
        (c - u.x + u.y) / (2.0f * c), // bottom right
        (c + u.x - u.y) / (2.0f * c), // top left
        (c - u.x - u.y) / (2.0f * c), // top right
    };
    for (int i = 0; i < 4; ++i)
    {
        const float w = weights[i];
        _squareColors[i] = Color4F(end.r + (start.r - end.r) * w, end.g + (start.g - end.g) * w,
                                   end.b + (start.b - end.b) * w, end.a + (start.a - end.a) * w);
    }
}

std::string LayerGradient::getDescription() const
{
    return describe("LayerGradient", _tag);
}

// LayerMultiplex

LayerMultiplex::LayerMultiplex()
    : _enabledLayer(0)
{
}

LayerMultiplex::~LayerMultiplex()
{
    // Each layer is cleaned up while all of them are still held, and the references are given back
    // in a second pass. Empty slots are those left by switchToAndReleaseMe.
    for (Layer* layer : _layers)
    {
        if (layer)
            layer->cleanup();
    }
    for (Layer* layer : _layers)
    {
        if (layer)
            layer->release();
    }
}

LayerMultiplex* LayerMultiplex::create()
{
    auto* multiplex = new (std::nothrow) LayerMultiplex();
    if (multiplex && multiplex->init())
    {
        multiplex->autorelease();
        return multiplex;
    }
    delete multiplex;
    return nullptr;
}

// The arguments must end with a null pointer, since that is what stops the reading. A null first
// argument gives a multiplex with no layers.
LayerMultiplex* LayerMultiplex::create(Layer* layer, ...)
{
    va_list args;
    va_start(args, layer);
    auto* multiplex = new (std::nothrow) LayerMultiplex();
    if (multiplex)
    {
        multiplex->initWithLayers(layer, args);
        multiplex->autorelease();
    }
    va_end(args);
    return multiplex;
}

LayerMultiplex* LayerMultiplex::createWithLayer(Layer* layer)
{
    // The null is the end mark that the variadic create looks for.
    return LayerMultiplex::create(layer, nullptr);
}

LayerMultiplex* LayerMultiplex::createWithArray(const Vector<Layer*>& layers)
{
    auto* multiplex = new (std::nothrow) LayerMultiplex();
    if (multiplex)
    {
        multiplex->initWithArray(layers);
        multiplex->autorelease();
    }
    return multiplex;
}

bool LayerMultiplex::init()
{
    Layer::init();
    _enabledLayer = 0;
    return true;
}

bool LayerMultiplex::initWithLayers(Layer* layer, va_list layers)
{
    Layer::init();
    // This is a starting capacity and not a limit; the list grows past five as needed.
    _layers.reserve(5);
    for (Layer* next = layer; next; next = va_arg(layers, Layer*))
        addLayer(next);
    _enabledLayer = 0;
    if (!_layers.empty())
        addChild(_layers[0]);
    return true;
}

bool LayerMultiplex::initWithArray(const Vector<Layer*>& layers)
{
    Layer::init();
    _layers.reserve(static_cast<size_t>(layers.size()));
    // Null entries are logged and skipped, which moves later layers down: an array of A, null, B
    // puts B at index 1.
    for (Layer* layer : layers)
        addLayer(layer);
    _enabledLayer = 0;
    if (!_layers.empty())
        addChild(_layers[0]);
    return true;
}

void LayerMultiplex::addLayer(Layer* layer)
{
    if (!layer)
    {
        log("LayerMultiplex::addLayer: null layer");
        return;
    }
    // This reference keeps a layer alive while it is not a child. It is given back by the
    // destructor or by switchToAndReleaseMe. Adding a layer does not show it.
    layer->retain();
    _layers.push_back(layer);
}

// Rejects an index outside the list as well as a slot emptied by switchToAndReleaseMe. The sign is
// tested before the cast to an unsigned type.
bool LayerMultiplex::isValidSlot(int n) const
{
    return n >= 0 && static_cast<size_t>(n) < _layers.size() && _layers[static_cast<size_t>(n)] != nullptr;
}

void LayerMultiplex::switchTo(int n)
{
    // Checked before anything is removed, so a bad index leaves the current layer on screen.
    if (!isValidSlot(n))
    {
        log("LayerMultiplex::switchTo: no layer at index %d", n);
        return;
    }
    // The current slot may have been emptied earlier, hence the test. Removing the child also
    // cleans it up, but the stored reference keeps the layer for a later switch. Switching to the
    // layer already shown removes it and adds it again.
    if (isValidSlot(static_cast<int>(_enabledLayer)))
        removeChild(_layers[_enabledLayer], true);
    _enabledLayer = static_cast<unsigned int>(n);
    addChild(_layers[_enabledLayer]);
}

void LayerMultiplex::switchToAndReleaseMe(int n)
{
    if (!isValidSlot(n))
    {
        log("LayerMultiplex::switchToAndReleaseMe: no layer at index %d", n);
        return;
    }
    if (isValidSlot(static_cast<int>(_enabledLayer)))
    {
        Layer* shown = _layers[_enabledLayer];
        removeChild(shown, true);
        // The slot is emptied rather than erased, so the other layers keep their indices. After
        // going from 0 to 2 this way, a later switchTo(0) finds no layer, logs and returns. The
        // local pointer is needed for the release, which comes last so that the layer is still
        // held during its removal.
        _layers[_enabledLayer] = nullptr;
        shown->release();
    }
    _enabledLayer = static_cast<unsigned int>(n);
    // Switching to the layer just dropped leaves nothing to show.
    if (_layers[_enabledLayer])
        addChild(_layers[_enabledLayer]);
}

std::string LayerMultiplex::getDescription() const
{
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "<LayerMultiplex | Tag = %d, Layers = %d", _tag,
                  static_cast<int>(_children.size()));
    return buffer;
}

} // namespace kiln
