#pragma once

#include <sys/time.h>

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "2d/Scene.h"
#include "base/Ref.h"
#include "base/Types.h"
#include "base/Vector.h"
#include "math/Mat4.h"
#include "math/Size.h"
#include "math/Vec2.h"

namespace kiln {

class ActionManager;
class Console;
class EventCustom;
class EventDispatcher;
class GLView;
class LabelAtlas;
class Node;
class Renderer;
class Scheduler;
class TextureCache;

namespace experimental {
class FrameBuffer;
}

// The director's matrix stacks.
enum class MATRIX_STACK_TYPE
{
    MATRIX_STACK_MODELVIEW = 0,
    MATRIX_STACK_PROJECTION = 1,
    MATRIX_STACK_TEXTURE = 2
};

// The process-wide owner of the per-frame services (scheduler, action
// manager, event dispatcher, renderer, texture cache, console). It keeps the
// stack of scenes with the running scene and the scene to switch to, the
// window metrics, the projection and the matrix stacks through which nodes
// hand their transforms to drawing code, and draws one frame per main loop.
//
// Unchanged frames. An application may ask the director to leave out the
// drawing of a frame whose picture would be the last one again
// (setSkipsUnchangedFrames): a program at rest then costs next to nothing.
// Off (the default), every frame is drawn. What holds in both:
// - every frame takes its time step from the clock as ever (zero after a
//   start, a resume or setNextDeltaTimeZero), polls the window's events and,
//   unless paused, dispatches the before-update event, updates the scheduler
//   (timers, actions, per-frame updates, functions handed over from other
//   threads), dispatches the after-update event and steps the running
//   scene's physics and navigation;
// - every frame counts in getTotalFrames and, with statistics on, in the
//   seconds per frame; getDrawnFrames counts those that were drawn;
// - a drawn frame visits the scene, renders it, dispatches the after-visit
//   and after-draw events and swaps; a left-out frame does none of these, so
//   the window keeps the last picture drawn, and the renderer's counters of
//   draw calls and vertices keep that picture's figures;
// - the picture on screen after any frame is the one that drawing that frame
//   would give: whatever changes is drawn in that very frame.
// How a change is known: the engine's own nodes report every change to what
// they show through setNeedsRedraw (a node's transform, content size,
// visibility, order, children, colour and opacity, shader; a sprite's
// texture, rectangle, frame and flips; a label's text and style; a drawing
// node's shapes; a layer's colours), and so do a texture whose texels or
// sampling change, the GL view when its size, viewport or window contents
// change or an alert shows, goes or is pressed, a scene switch, a new
// notification node, the projection and the clear colour. A change made to
// a node outside the running scene, or below a hidden node, shows nothing
// and is not reported; adding it or showing its parent is. Commands queued
// outside a visit (a render texture drawn by code) are executed in the next
// frame either way, the window's picture left alone when nothing else
// changed. Changes made while the scene is being visited and rendered are
// taken to be in the picture being drawn.
// What cannot be known: a custom command whose function draws from state of
// its own (a clock, a buffer it fills) changes the picture without any
// setter. Its owner calls setNeedsRedraw when that state changes, or marks
// the command with RenderCommand::setRedrawsEveryFrame, so that every frame
// that follows one which executed it is drawn too.
class Director : public Ref
{
public:
    enum class Projection
    {
        _2D = 0,
        _3D = 1,
        CUSTOM = 2,
        DEFAULT = _3D
    };

    static const char* EVENT_PROJECTION_CHANGED;
    static const char* EVENT_AFTER_DRAW;
    static const char* EVENT_AFTER_VISIT;
    static const char* EVENT_BEFORE_UPDATE;
    static const char* EVENT_AFTER_UPDATE;

    // Created and initialised on first use.
    static Director* getInstance();
    // Whether the director exists, without making one.
    static bool hasInstance() { return s_SharedDirector != nullptr; }
    // Destroys the singleton when it exists; the next getInstance makes a new one.
    static void destroyInstance();

    ~Director() override;

    virtual bool init();

    // Seconds between frames.
    virtual void setAnimationInterval(float interval) = 0;
    virtual void stopAnimation() = 0;
    virtual void startAnimation() = 0;
    // One pass of the application's loop: a purge, a restart or a frame.
    virtual void mainLoop() = 0;

    // Scene stack. A switch happens at the start of the next frame.
    void runWithScene(Scene* scene);
    void pushScene(Scene* scene);
    void replaceScene(Scene* scene);
    // Refused, with a log line, when the stack is empty.
    void popScene();
    void popToRootScene();
    // Level 0 ends the director; a level at or above the stack size does nothing.
    void popToSceneStackLevel(int level);
    Scene* getRunningScene() const { return _runningScene; }
    bool isSendCleanupToScene() const { return _sendCleanupToScene; }

    // The next main loop purges the director.
    void end();
    // The next main loop restarts the director.
    void restart();
    // Frames go on at four per second without updates.
    void pause();
    void resume();
    bool isPaused() const { return _paused; }

    float getAnimationInterval() const { return _animationInterval; }
    bool isDisplayStats() const { return _displayStats; }
    void setDisplayStats(bool displayStats) { _displayStats = displayStats; }
    float getSecondsPerFrame() const { return _secondsPerFrame; }
    unsigned int getTotalFrames() const { return _totalFrames; }
    float getFrameRate() const { return _frameRate; }
    // Seconds; the time step of the current frame.
    float getDeltaTime() const { return _deltaTime; }
    bool isNextDeltaTimeZero() const { return _nextDeltaTimeZero; }
    void setNextDeltaTimeZero(bool nextDeltaTimeZero) { _nextDeltaTimeZero = nextDeltaTimeZero; }
    // The next frame's time step is `seconds` whatever the clock says (it
    // also answers a pending zero step); tests drive frames with it.
    void setNextDeltaTime(float seconds)
    {
        _nextDeltaTime = seconds;
        _hasNextDeltaTime = true;
    }

    // Whether frames whose picture would not change are left undrawn (see
    // the class comment); off after construction.
    void setSkipsUnchangedFrames(bool skips);
    bool skipsUnchangedFrames() const { return _skipsUnchangedFrames; }
    // Something that shows has changed: the next frame is drawn. Cheap
    // enough to call on every change.
    void setNeedsRedraw() { _needsRedraw = true; }
    bool needsRedraw() const { return _needsRedraw; }
    // Frames drawn since construction (getTotalFrames counts every frame).
    unsigned int getDrawnFrames() const { return _drawnFrames; }
    // Whether the last frame was drawn rather than left out.
    bool isLastFrameDrawn() const { return _lastFrameDrawn; }
    // Draws the running scene and the notification node into the back
    // buffer as a frame would, with no time step, events, swap or counting,
    // leaving the need for a redraw as it was: what the next drawn frame
    // would show, for comparing with what is shown.
    void renderPicture();

    // A node drawn over every scene, outside the scene graph.
    Node* getNotificationNode() const { return _notificationNode; }
    void setNotificationNode(Node* node);

    // One frame: time step, input, updates, the scene's render, buffer swap.
    void drawScene();
    void calculateMPF();

    // Statistics: the frame rate with the seconds per frame, the draw calls
    // and the drawn vertices, in three lines at the visible origin. The frame
    // loop does not show them; a caller that wants them visits them here.
    void showStats();
    // Builds the three labels over the embedded glyph image, keeping the
    // texts of labels that exist already.
    void createStatsLabel();
    // The embedded glyph image: a PNG of digit cells 12 x 32 pixels from '.'.
    static void getFPSImageData(const unsigned char** datapointer, ssize_t* length);

    void purgeCachedData();
    void setDefaultValues();

    GLView* getOpenGLView() const { return _openGLView; }
    void setOpenGLView(GLView* openGLView);
    TextureCache* getTextureCache() const { return _textureCache; }
    Renderer* getRenderer() const { return _renderer; }
    Console* getConsole() const { return _console; }

    Scheduler* getScheduler() const { return _scheduler; }
    void setScheduler(Scheduler* scheduler);
    ActionManager* getActionManager() const { return _actionManager; }
    void setActionManager(ActionManager* actionManager);
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    void setEventDispatcher(EventDispatcher* dispatcher);

    // Projection and GL defaults.
    Projection getProjection() const { return _projection; }
    void setProjection(Projection projection);
    // Distance of the eye from the z = 0 plane under the 3D projection.
    float getZEye() const;
    // The view's viewport in points becomes the whole window.
    void setViewport();
    void setGLDefaultValues();
    void setAlphaBlending(bool on);
    void setDepthTest(bool on);
    void setClearColor(const Color4F& clearColor);

    // Window metrics. The window size is the GL view's design resolution.
    const Size& getWinSize() const { return _winSizeInPoints; }
    Size getWinSizeInPixels() const;
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    void setContentScaleFactor(float scaleFactor);
    float getContentScaleFactor() const { return _contentScaleFactor; }

    // UI coordinates (origin top left of the design area) <-> GL coordinates,
    // through the current projection and model-view; zero, with a log line,
    // while the window size is zero.
    Vec2 convertToGL(const Vec2& uiPoint) const;
    Vec2 convertToUI(const Vec2& glPoint) const;

    // Matrix stacks. Each always holds at least one matrix; a kind outside
    // the three makes push, pop, load and multiply do nothing and getMatrix
    // return the model-view top.
    void pushMatrix(MATRIX_STACK_TYPE type);
    void popMatrix(MATRIX_STACK_TYPE type);
    void loadIdentityMatrix(MATRIX_STACK_TYPE type);
    void loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    // top = top × mat, so mat applies to a point first.
    void multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    const Mat4& getMatrix(MATRIX_STACK_TYPE type) const;
    void resetMatrixStack();

protected:
    friend class GLView;

    Director();

    void reset();
    void purgeDirector();
    void restartDirector();
    void setNextScene();
    void calculateDeltaTime();
    // Whether this frame must be drawn: not skipping, or something changed,
    // or a command waits in the renderer.
    bool frameNeedsDrawing() const;
    // The drawing part of a frame: clear, scene switch, the scene's physics
    // unless stepped already, visit and render, the after-visit and
    // after-draw events, swap.
    void drawFrame(bool physicsStepped);
    // The scene and the notification node rendered, no events.
    void renderScene();
    void initTextureCache();
    void destroyTextureCache();
    void initMatrixStack();
    std::vector<Mat4>* stackFor(MATRIX_STACK_TYPE type);
    // Reused events keep a stop from a listener of the last frame; clear it.
    void dispatchFrameEvent(EventCustom* event);
    // Called by the GL view when its design resolution changes.
    void onDesignResolutionChanged(const Size& designResolutionSize);

    // Seconds from `last` to `now`, never negative.
    static float timeStepBetween(const struct timeval& last, const struct timeval& now);

    bool _purgeDirectorInNextLoop;
    bool _restartDirectorInNextLoop;
    std::vector<Mat4> _modelViewMatrixStack;
    std::vector<Mat4> _projectionMatrixStack;
    std::vector<Mat4> _textureMatrixStack;
    Scheduler* _scheduler;
    ActionManager* _actionManager;
    EventDispatcher* _eventDispatcher;
    EventCustom* _eventProjectionChanged;
    EventCustom* _eventAfterDraw;
    EventCustom* _eventAfterVisit;
    EventCustom* _eventBeforeUpdate;
    EventCustom* _eventAfterUpdate;
    // Seconds.
    float _deltaTime;
    GLView* _openGLView;
    TextureCache* _textureCache;
    // Seconds.
    float _animationInterval;
    float _oldAnimationInterval;
    bool _displayStats;
    float _accumDt;
    float _frameRate;
    LabelAtlas* _FPSLabel;
    LabelAtlas* _drawnBatchesLabel;
    LabelAtlas* _drawnVerticesLabel;
    // What the statistics labels last showed, so that a rebuilt director
    // starts over with its fresh labels. Seconds for the smoothed step.
    float _statsDeltaTime;
    unsigned long _statsShownBatches;
    unsigned long _statsShownVertices;
    bool _paused;
    unsigned int _totalFrames;
    float _secondsPerFrame;
    Scene* _runningScene;
    // Held through the scene stack.
    Scene* _nextScene;
    bool _sendCleanupToScene;
    Vector<Scene*> _scenesStack;
    struct timeval* _lastUpdate;
    bool _nextDeltaTimeZero;
    bool _hasNextDeltaTime = false;
    float _nextDeltaTime = 0.0f;
    Projection _projection;
    Size _winSizeInPoints;
    float _contentScaleFactor;
    Node* _notificationNode;
    Renderer* _renderer;
    experimental::FrameBuffer* _defaultFBO;
    // Held by the reference it was created with; released, never deleted,
    // so that a retain elsewhere keeps it alive.
    Console* _console;
    bool _isStatusLabelUpdated;
    bool _skipsUnchangedFrames = false;
    bool _needsRedraw = true;
    bool _lastFrameDrawn = false;
    unsigned int _drawnFrames = 0;

    static Director* s_SharedDirector;
};

// Projection top x model-view top of the director; nothing for a null output.
void GLToClipTransform(Mat4* transformOut);

// The director that draws whenever the application's loop asks, until its
// animation is stopped.
class DisplayLinkDirector : public Director
{
public:
    DisplayLinkDirector();

    void mainLoop() override;
    void setAnimationInterval(float interval) override;
    void startAnimation() override;
    void stopAnimation() override;

    bool isAnimationStopped() const { return _invalid; }

protected:
    bool _invalid;
};

} // namespace kiln
