#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "2d/Node.h"
#include "2d/__RGBAProtocol.h"
#include "base/BlendProtocol.h"
#include "base/EventKeyboard.h"
#include "base/Touch.h"
#include "base/Types.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "renderer/CustomCommand.h"

namespace kiln {

struct Acceleration;
class Event;
class EventListener;
class EventListenerAcceleration;
class EventListenerKeyboard;

// A node that fills the window and can take touch, keyboard and
// accelerometer input for itself. Its listeners are bound to the layer, so
// their order follows the scene graph; the events reach the overridable
// member functions below.
class Layer : public Node
{
public:
    static Layer* create();

    // Deprecated hooks; they do nothing (the first returns false).
    virtual bool klTouchBegan(Touch* touch, Event* event);
    virtual void klTouchMoved(Touch* touch, Event* event);
    virtual void klTouchEnded(Touch* touch, Event* event);
    virtual void klTouchCancelled(Touch* touch, Event* event);

    // The layer claims every touch by default.
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);

    virtual void didAccelerate(Acceleration* acceleration);
    virtual void onAcceleration(Acceleration* acceleration, Event* event);
    virtual void registerWithTouchDispatcher();

    // Switching either while touch is enabled replaces the listener.
    virtual void setTouchMode(Touch::DispatchMode mode);
    virtual Touch::DispatchMode getTouchMode() const { return _touchMode; }
    // Applies to one-by-one listeners only.
    virtual void setSwallowsTouches(bool swallowsTouches);
    virtual bool isSwallowsTouches() const { return _swallowsTouches; }

    virtual bool isAccelerometerEnabled() const { return _accelerometerEnabled; }
    virtual void setAccelerometerEnabled(bool enabled);
    // Reaches the device only while the accelerometer is on and the layer runs.
    virtual void setAccelerometerInterval(double interval);

    virtual bool isKeyboardEnabled() const { return _keyboardEnabled; }
    virtual void setKeyboardEnabled(bool enabled);
    virtual void keyPressed(int keyCode);
    virtual void keyReleased(int keyCode);
    virtual void onKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);
    virtual void onKeyReleased(EventKeyboard::KeyCode keyCode, Event* event);

    virtual bool isKeypadEnabled() const { return _keyboardEnabled; }
    virtual void setKeypadEnabled(bool enabled);
    virtual void keyBackClicked();
    virtual void keyMenuClicked();

    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchEnabled; }

    // The touch listener while touch is enabled; held by the dispatcher.
    EventListener* getTouchListener() const { return _touchListener; }
    EventListenerKeyboard* getKeyboardListener() const { return _keyboardListener; }
    EventListenerAcceleration* getAccelerationListener() const { return _accelerationListener; }

    // Content size := the window size.
    bool init() override;
    std::string getDescription() const override;

protected:
    Layer();

    // Hands one notice to the installed script engine; 0 without one.
    int deliverScriptNotice(int type, void* data);

    bool _touchEnabled;
    bool _accelerometerEnabled;
    bool _keyboardEnabled;
    EventListener* _touchListener;
    EventListenerKeyboard* _keyboardListener;
    EventListenerAcceleration* _accelerationListener;
    Touch::DispatchMode _touchMode;
    bool _swallowsTouches;
};

// Deprecated: a layer seen through the colour interface. Each operation is
// the node's own.
class __LayerRGBA : public Layer, public __RGBAProtocol
{
public:
    static __LayerRGBA* create();

    uint8_t getOpacity() const override { return Layer::getOpacity(); }
    uint8_t getDisplayedOpacity() const override { return Layer::getDisplayedOpacity(); }
    void setOpacity(uint8_t opacity) override { Layer::setOpacity(opacity); }
    void updateDisplayedOpacity(uint8_t opacity) override { Layer::updateDisplayedOpacity(opacity); }
    bool isCascadeOpacityEnabled() const override { return Layer::isCascadeOpacityEnabled(); }
    void setCascadeOpacityEnabled(bool enabled) override { Layer::setCascadeOpacityEnabled(enabled); }
    const Color3B& getColor() const override { return Layer::getColor(); }
    const Color3B& getDisplayedColor() const override { return Layer::getDisplayedColor(); }
    void setColor(const Color3B& color) override { Layer::setColor(color); }
    void updateDisplayedColor(const Color3B& color) override { Layer::updateDisplayedColor(color); }
    bool isCascadeColorEnabled() const override { return Layer::isCascadeColorEnabled(); }
    void setCascadeColorEnabled(bool enabled) override { Layer::setCascadeColorEnabled(enabled); }
    void setOpacityModifyRGB(bool) override {}
    bool isOpacityModifyRGB() const override { return false; }

protected:
    __LayerRGBA() = default;
};

// A layer filled with one colour (with its opacity), drawn by one custom
// render command with the position-and-colour program.
class LayerColor : public Layer, public BlendProtocol
{
public:
    // Transparent black over the window.
    static LayerColor* create();
    // Over the window.
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);

    virtual bool initWithColor(const Color4B& color);
    virtual bool initWithColor(const Color4B& color, float width, float height);

    void changeWidthAndHeight(float width, float height);
    void changeWidth(float width);
    void changeHeight(float height);

    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) override;

    void setContentSize(const Size& size) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    bool init() override;
    std::string getDescription() const override;

    // Corners in the order (0, 0), (w, 0), (0, h), (w, h).
    const Vec2* getSquareVertices() const { return _squareVertices; }
    const Color4F* getSquareColors() const { return _squareColors; }
    // Drawing would change no pixel (a transparent colour under an "over"
    // blend); such a layer queues nothing.
    bool isInvisibleOverBlend() const;

protected:
    LayerColor();

    void updateColor() override;
    void onDraw(const Mat4& transform, uint32_t flags);

    BlendFunc _blendFunc;
    Vec2 _squareVertices[4];
    Color4F _squareColors[4];
    CustomCommand _customCommand;
    // The corners in eye space, as the program applies only the projection.
    Vec3 _noMVPVertices[4];
};

// A colour layer whose corners blend from the start colour (the layer's own
// colour) to the end colour along a direction.
class LayerGradient : public LayerColor
{
public:
    // Opaque black to opaque black, downwards.
    static LayerGradient* create();
    static LayerGradient* create(const Color4B& start, const Color4B& end);
    static LayerGradient* create(const Color4B& start, const Color4B& end, const Vec2& vector);

    virtual bool initWithColor(const Color4B& start, const Color4B& end);
    virtual bool initWithColor(const Color4B& start, const Color4B& end, const Vec2& vector);
    using LayerColor::initWithColor;

    void setStartColor(const Color3B& color) { setColor(color); }
    const Color3B& getStartColor() const { return getColor(); }
    void setEndColor(const Color3B& color);
    const Color3B& getEndColor() const { return _endColor; }
    void setStartOpacity(uint8_t opacity);
    uint8_t getStartOpacity() const { return _startOpacity; }
    void setEndOpacity(uint8_t opacity);
    uint8_t getEndOpacity() const { return _endOpacity; }
    // From the start colour to the end colour.
    void setVector(const Vec2& vector);
    const Vec2& getVector() const { return _alongVector; }
    // Scales the direction so the corners reach the pure colours whatever
    // the angle.
    void setCompressedInterpolation(bool compress);
    bool isCompressedInterpolation() const { return _compressedInterpolation; }

    bool init() override;
    std::string getDescription() const override;

protected:
    LayerGradient();

    void updateColor() override;

    Color3B _endColor;
    uint8_t _startOpacity;
    uint8_t _endOpacity;
    Vec2 _alongVector;
    bool _compressedInterpolation;
};

// Holds several layers and shows one of them at a time as its only child.
class LayerMultiplex : public Layer
{
public:
    static LayerMultiplex* create();
    // The layers up to a null.
    static LayerMultiplex* create(Layer* layer, ...);
    static LayerMultiplex* createWithLayer(Layer* layer);
    static LayerMultiplex* createWithArray(const Vector<Layer*>& layers);

    ~LayerMultiplex() override;

    bool initWithLayers(Layer* layer, va_list layers);
    bool initWithArray(const Vector<Layer*>& layers);

    // Kept without being shown.
    void addLayer(Layer* layer);
    // n must be below the number of layers and its slot still filled.
    void switchTo(int n);
    // Also drops the shown layer for good, leaving its slot empty.
    void switchToAndReleaseMe(int n);

    int getEnabledLayer() const { return static_cast<int>(_enabledLayer); }
    int64_t getLayerCount() const { return static_cast<int64_t>(_layers.size()); }

    bool init() override;
    std::string getDescription() const override;

protected:
    LayerMultiplex();

    // Retained; a slot is null once its layer was dropped.
    bool isValidSlot(int n) const;

    unsigned int _enabledLayer;
    std::vector<Layer*> _layers;
};

} // namespace kiln
