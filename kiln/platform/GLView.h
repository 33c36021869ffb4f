#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ref.h"
#include "math/Rect.h"
#include "math/Size.h"
#include "math/Vec2.h"

// How the design area is fitted into the window's frame.
enum class ResolutionPolicy
{
    // Each axis scaled on its own: the design area fills the frame, distorted.
    EXACT_FIT = 0,
    // One scale, the larger: the frame is filled and the design area cropped.
    NO_BORDER = 1,
    // One scale, the smaller: the whole design area shows, with bars.
    SHOW_ALL = 2,
    // The height fits; the design width grows to the frame's.
    FIXED_HEIGHT = 3,
    // The width fits; the design height grows to the frame's.
    FIXED_WIDTH = 4,
    UNKNOWN = 5,
};

// Bit counts of the OpenGL context the next window is created with.
struct GLContextAttrs
{
    int redBits;
    int greenBits;
    int blueBits;
    int alphaBits;
    int depthBits;
    int stencilBits;
};

namespace kiln {

class Renderer;
class Touch;

// The window the director draws into, independent of the platform. It maps
// the window's frame (frame units, origin top left for input) onto the design
// resolution (points) by a resolution policy, derives the viewport and the
// visible area from that, converts viewport and scissor rectangles to frame
// units and turns platform touches into touch events.
class GLView : public Ref
{
public:
    // The number of touch slots; a touch beyond them is ignored for its life.
    static constexpr int kMaxTouches = 15;

    GLView();
    ~GLView() override;

    // Closes the window; the director calls it when it is purged.
    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    virtual void swapBuffers() = 0;
    virtual void setIMEKeyboardState(bool open) = 0;
    virtual bool windowShouldClose() { return false; }
    virtual void pollInputEvents();
    virtual void pollEvents() {}

    virtual const Size& getFrameSize() const { return _screenSize; }
    // Sets the frame and the design resolution to the same size; no rescaling.
    virtual void setFrameSize(float width, float height);
    virtual void setFrameZoomFactor(float zoomFactor) { (void)zoomFactor; }
    virtual float getFrameZoomFactor() const { return 1.0f; }
    virtual void setCursorVisible(bool visible) { (void)visible; }
    virtual int getRetinaFactor() const { return 1; }
    virtual bool setContentScaleFactor(float scaleFactor)
    {
        (void)scaleFactor;
        return false;
    }
    virtual float getContentScaleFactor() const { return 1.0f; }
    virtual bool isRetinaDisplay() const { return false; }

    virtual Size getVisibleSize() const;
    virtual Vec2 getVisibleOrigin() const;
    virtual Rect getVisibleRect() const;

    // Ignored when width or height is 0; otherwise recomputes scales and the
    // viewport and tells the director.
    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy);
    virtual const Size& getDesignResolutionSize() const { return _designResolutionSize; }

    // Stores the rectangle, converted to frame units, as the cameras' default
    // viewport.
    virtual void setViewPortInPoints(float x, float y, float w, float h);
    virtual void setScissorInPoints(float x, float y, float w, float h);
    virtual bool isScissorEnabled();
    virtual Rect getScissorRect() const;

    virtual void setViewName(const std::string& viewname) { _viewName = viewname; }
    const std::string& getViewName() const { return _viewName; }

    // Platform touches: `num` ids with positions in frame units, origin top left.
    virtual void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]);
    // Either force array may be null (force 0).
    virtual void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[], float fs[], float ms[]);
    virtual void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]);
    // Cancels every touch still held, where it last was: the view is going
    // (its window closed), and what each touch began ends.
    void cancelHeldTouches();

    // The native window handle.
    virtual void* getCocoaWindow() = 0;

    // Draws what the window itself shows over the frame (the desktop
    // window's alerts); the director calls it once the scene and the
    // notification node are rendered. Nothing by default.
    virtual void renderAlerts(Renderer* renderer) { (void)renderer; }

    const Rect& getViewPortRect() const { return _viewPortRect; }
    // The touches of all occupied slots, in slot order.
    std::vector<Touch*> getAllTouches() const;
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }

    static void setGLContextAttrs(GLContextAttrs& glContextAttrs);
    static GLContextAttrs getGLContextAttrs();
    static GLContextAttrs _glContextAttrs;

protected:
    void updateDesignResolutionSize();
    void handleTouchesOfEndOrCancel(int eventCode, int num, intptr_t ids[], float xs[], float ys[]);

    // Frame units.
    Size _screenSize;
    Size _designResolutionSize;
    // Frame units, origin bottom left.
    Rect _viewPortRect;
    std::string _viewName;
    // Frame units per design unit.
    float _scaleX;
    float _scaleY;
    ResolutionPolicy _resolutionPolicy;
};

} // namespace kiln
