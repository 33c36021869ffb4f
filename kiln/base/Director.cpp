/*
 * Runs the program frame by frame and holds what a frame needs, from the scheduler and event
 * dispatcher to the view and the texture cache. Each mainLoop call purges, restarts or draws; a
 * drawing pass goes through drawScene, which takes the time step, updates the scheduler and leaves
 * the picture to drawFrame. Scene calls such as pushScene and replaceScene record the wanted scene
 * in the stack and in _nextScene, and setNextScene makes the switch during a later drawScene.
 * Three matrix stacks are shared by the projection setup, the frame and the coordinate
 * conversions. The window size stays zero until a view is attached or a design resolution is
 * reported.
 */
#include "base/Director.h"

#include <GL/gl.h>

#include <new>

#include "2d/ActionManager.h"
#include "2d/AnimationCache.h"
#include "2d/DrawPrimitives.h"
#include "2d/FontAtlasCache.h"
#include "2d/FontFNT.h"
#include "2d/FontFreeType.h"
#include "2d/LabelAtlas.h"
#include "2d/Scene.h"
#include "2d/SpriteFrameCache.h"
#include "2d/TransitionScene.h"
#include "base/AsyncTaskPool.h"
#include "base/AutoreleasePool.h"
#include "base/Configuration.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"
#include "network/Console.h"
#include "network/HttpClient.h"
#include "platform/AlertQueue.h"
#include "platform/Application.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/Image.h"
#include "platform/UserDefault.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

// The render queue, frame buffers, render states and the texture cache join
// the frame as they are built; until then the frame clears the window itself.
#if __has_include("renderer/Renderer.h")
#include "renderer/Renderer.h"
// Without this macro _renderer stays null, and depth test and clear colour go straight to GL.
#define KILN_DIRECTOR_HAS_RENDERER 1
#endif
#if __has_include("renderer/FrameBuffer.h")
#include "renderer/FrameBuffer.h"
#define KILN_DIRECTOR_HAS_FRAME_BUFFER 1
#endif
#if __has_include("renderer/RenderState.h")
#include "renderer/RenderState.h"
#define KILN_DIRECTOR_HAS_RENDER_STATE 1
#endif
#if __has_include("renderer/TextureCache.h")
#include "renderer/TextureCache.h"
// Without this macro _textureCache stays null, and initTextureCache and destroyTextureCache do
// nothing.
#define KILN_DIRECTOR_HAS_TEXTURE_CACHE 1
#endif

namespace kiln {

namespace {
// Room reserved up front in init; pushScene does not check the depth against it.
constexpr size_t kSceneStackCapacity = 15;
// Seconds between frames while paused.
constexpr float kPausedAnimationInterval = 1.0f / 4;

// The director's own frame events are dispatched again every frame, so a
// stop that a listener asked for must not outlive its dispatch.
class FrameEvent : public EventCustom
{
public:
    explicit FrameEvent(const std::string& eventName)
        : EventCustom(eventName)
    {
    }
    void clearStopped() { _isStopped = false; }
};
} // namespace

const char* Director::EVENT_PROJECTION_CHANGED = "director_projection_changed";
const char* Director::EVENT_AFTER_DRAW = "director_after_draw";
const char* Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* Director::EVENT_BEFORE_UPDATE = "director_before_update";
const char* Director::EVENT_AFTER_UPDATE = "director_after_update";

// Set in getInstance and cleared by the destructor, so a call after the director is gone builds a
// new one.
Director* Director::s_SharedDirector = nullptr;

Director* Director::getInstance()
{
    if (!s_SharedDirector)
    {
        // Stored before init, so that objects made during init find the director.
        s_SharedDirector = new (std::nothrow) DisplayLinkDirector();
        if (s_SharedDirector)
            s_SharedDirector->init();
    }
    return s_SharedDirector;
}

// Gives up a reference without clearing the shared pointer: the director may live on while others
// hold it, and its destructor clears the pointer when it really goes.
void Director::destroyInstance()
{
    if (s_SharedDirector)
        s_SharedDirector->release();
}

Director::Director()
    : _purgeDirectorInNextLoop(false)
    , _restartDirectorInNextLoop(false)
    , _scheduler(nullptr)
    , _actionManager(nullptr)
    , _eventDispatcher(nullptr)
    , _eventProjectionChanged(nullptr)
    , _eventAfterDraw(nullptr)
    , _eventAfterVisit(nullptr)
    , _eventBeforeUpdate(nullptr)
    , _eventAfterUpdate(nullptr)
    , _deltaTime(0.0f)
    , _openGLView(nullptr)
    , _textureCache(nullptr)
    , _animationInterval(0.0f)
    , _oldAnimationInterval(0.0f)
    , _displayStats(false)
    , _accumDt(0.0f)
    , _frameRate(0.0f)
    , _FPSLabel(nullptr)
    , _drawnBatchesLabel(nullptr)
    , _drawnVerticesLabel(nullptr)
    , _statsDeltaTime(0.016f)
    , _statsShownBatches(0)
    , _statsShownVertices(0)
    , _paused(false)
    , _totalFrames(0)
    , _secondsPerFrame(1.0f)
    , _runningScene(nullptr)
    , _nextScene(nullptr)
    , _sendCleanupToScene(false)
    , _lastUpdate(nullptr)
    , _nextDeltaTimeZero(false)
    , _projection(Projection::DEFAULT)
    , _contentScaleFactor(1.0f)
    , _notificationNode(nullptr)
    , _renderer(nullptr)
    , _defaultFBO(nullptr)
    , _console(nullptr)
    , _isStatusLabelUpdated(true)
{
}

// The constructor sets plain values only; the services are made here. A failed allocation leaves a
// null member and is not reported, since the result is true in every case.
bool Director::init()
{
    setDefaultValues();

    _notificationNode = nullptr;
    _nextScene = nullptr;
    _runningScene = nullptr;
    _scenesStack.reserve(kSceneStackCapacity);
    _accumDt = 0.0f;
    _frameRate = 0.0f;
    _totalFrames = 0;
    _FPSLabel = _drawnBatchesLabel = _drawnVerticesLabel = nullptr;
    // The time of the last frame. If it stays null, calculateDeltaTime gives a step of 0.
    _lastUpdate = new (std::nothrow) struct timeval;
    if (_lastUpdate)
        gettimeofday(_lastUpdate, nullptr);
    _secondsPerFrame = 1.0f;
    _paused = false;
    _purgeDirectorInNextLoop = false;
    _restartDirectorInNextLoop = false;
    _winSizeInPoints = Size::ZERO;
    _openGLView = nullptr;
    _defaultFBO = nullptr;
    _contentScaleFactor = 1.0f;

    _console = new (std::nothrow) Console();
    // From here on log output can reach the console, so the destructor takes this back before it
    // releases the console.
    setLogConsole(_console);

    _scheduler = new (std::nothrow) Scheduler();
    _actionManager = new (std::nothrow) ActionManager();
    // Actions step before every other per-frame update.
    if (_scheduler && _actionManager)
        _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);

    _eventDispatcher = new (std::nothrow) EventDispatcher();
    _eventAfterDraw = new (std::nothrow) FrameEvent(EVENT_AFTER_DRAW);
    _eventAfterVisit = new (std::nothrow) FrameEvent(EVENT_AFTER_VISIT);
    _eventBeforeUpdate = new (std::nothrow) FrameEvent(EVENT_BEFORE_UPDATE);
    _eventAfterUpdate = new (std::nothrow) FrameEvent(EVENT_AFTER_UPDATE);
    _eventProjectionChanged = new (std::nothrow) FrameEvent(EVENT_PROJECTION_CHANGED);
    for (EventCustom* event :
         {_eventAfterDraw, _eventAfterVisit, _eventBeforeUpdate, _eventAfterUpdate, _eventProjectionChanged})
    {
        // Lets a listener reach the director through the event it receives.
        if (event)
            event->setUserData(this);
    }

    initTextureCache();
    // pushMatrix and getMatrix read the top of a stack without checking for an empty one, so each
    // stack needs its first matrix before any use.
    initMatrixStack();

#ifdef KILN_DIRECTOR_HAS_RENDERER
    _renderer = new (std::nothrow) Renderer();
#endif
#ifdef KILN_DIRECTOR_HAS_RENDER_STATE
    RenderState::initialize();
#endif
    return true;
}

// The order matters: threads that use the services end first, then the services go, and the shared
// pointer is cleared last so that code called on the way still finds this director.
Director::~Director()
{
    // The console thread posts to the scheduler: it must end first.
    if (_console)
        _console->stop();
    // So must the HTTP client's threads; a new director's client takes the
    // new scheduler.
    network::HttpClient::destroyInstance();

    // Nodes may keep the scheduler alive after the director: it must not
    // call an action manager that is gone.
    if (_scheduler && _actionManager)
        _scheduler->unscheduleUpdate(_actionManager);

    KL_SAFE_RELEASE(_FPSLabel);
    KL_SAFE_RELEASE(_drawnVerticesLabel);
    KL_SAFE_RELEASE(_drawnBatchesLabel);
    KL_SAFE_RELEASE(_runningScene);
    KL_SAFE_RELEASE(_notificationNode);
    KL_SAFE_RELEASE(_scheduler);
    KL_SAFE_RELEASE(_actionManager);
    _scenesStack.clear();

#ifdef KILN_DIRECTOR_HAS_FRAME_BUFFER
    KL_SAFE_RELEASE(_defaultFBO);
#endif
    delete _eventBeforeUpdate;
    delete _eventAfterUpdate;
    delete _eventAfterDraw;
    delete _eventAfterVisit;
    delete _eventProjectionChanged;
    _eventBeforeUpdate = _eventAfterUpdate = _eventAfterDraw = _eventAfterVisit = _eventProjectionChanged = nullptr;

#ifdef KILN_DIRECTOR_HAS_RENDERER
    delete _renderer;
#endif
    _renderer = nullptr;

    setLogConsole(nullptr);
    KL_SAFE_RELEASE_NULL(_console);

    KL_SAFE_RELEASE(_eventDispatcher);
    // After purgeDirector this pointer is already null, because that path ends the view itself.
    KL_SAFE_RELEASE(_openGLView);
    // Does nothing after reset, which has already destroyed the cache and nulled the pointer.
    destroyTextureCache();

    delete _lastUpdate;
    _lastUpdate = nullptr;

    Configuration::destroyInstance();

    // A director that is not the shared one must not clear the pointer to the one that is.
    if (s_SharedDirector == this)
        s_SharedDirector = nullptr;
}

// Reads start values from the configuration, each with a fallback. A projection or pixel format
// name that matches no branch leaves the earlier setting alone.
void Director::setDefaultValues()
{
    Configuration* conf = Configuration::getInstance();

    const double fps = conf->getValue("kiln.fps", Value(60)).asDouble();
    // The configuration holds frames per second, the director seconds per frame: 60 becomes about
    // 0.0167.
    _animationInterval = static_cast<float>(1.0 / fps);
    _oldAnimationInterval = _animationInterval;

    _displayStats = conf->getValue("kiln.display_fps", Value(false)).asBool();

    const std::string projection = conf->getValue("kiln.gl.projection", Value("3d")).asString();
    if (projection == "3d")
        _projection = Projection::_3D;
    else if (projection == "2d")
        _projection = Projection::_2D;
    else if (projection == "custom")
        _projection = Projection::CUSTOM;

    const std::string pixelFormat = conf->getValue("kiln.texture.pixel_format_for_png", Value("rgba8888")).asString();
    if (pixelFormat == "rgba8888")
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA8888);
    else if (pixelFormat == "rgba4444")
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
    else if (pixelFormat == "rgba5551")
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGB5A1);

    Image::setPVRImagesHavePremultipliedAlpha(
        conf->getValue("kiln.texture.pvrv2_has_alpha_premultiplied", Value(false)).asBool());
}

// Services

void Director::setScheduler(Scheduler* scheduler)
{
    // The director holds one reference to each service. Setting the same object again returns
    // early and leaves its count unchanged; the setters below follow the same pattern.
    if (_scheduler == scheduler)
        return;
    KL_SAFE_RETAIN(scheduler);
    KL_SAFE_RELEASE(_scheduler);
    _scheduler = scheduler;
}

void Director::setActionManager(ActionManager* actionManager)
{
    if (_actionManager == actionManager)
        return;
    KL_SAFE_RETAIN(actionManager);
    KL_SAFE_RELEASE(_actionManager);
    _actionManager = actionManager;
}

void Director::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (_eventDispatcher == dispatcher)
        return;
    KL_SAFE_RETAIN(dispatcher);
    KL_SAFE_RELEASE(_eventDispatcher);
    _eventDispatcher = dispatcher;
}

// Called by init, and again by restartDirector after reset has destroyed the old cache.
void Director::initTextureCache()
{
#ifdef KILN_DIRECTOR_HAS_TEXTURE_CACHE
    _textureCache = new (std::nothrow) TextureCache();
#endif
}

void Director::destroyTextureCache()
{
#ifdef KILN_DIRECTOR_HAS_TEXTURE_CACHE
    if (_textureCache)
    {
        // The cache's threads have to end while the object still exists, so the wait comes before
        // the release.
        _textureCache->waitForQuit();
        _textureCache->release();
        _textureCache = nullptr;
    }
#endif
}

// Takes only the events made in init: the cast to FrameEvent is unchecked, and another kind of
// EventCustom would break it.
void Director::dispatchFrameEvent(EventCustom* event)
{
    if (!event || !_eventDispatcher)
        return;
    static_cast<FrameEvent*>(event)->clearStopped();
    _eventDispatcher->dispatchEvent(event);
}

// Frame

float Director::timeStepBetween(const struct timeval& last, const struct timeval& now)
{
    // Seconds and microseconds are subtracted as integers before the conversion, since a float
    // cannot hold a full clock time to the microsecond. From 10 s 900000 us to 11 s 100000 us
    // gives 1 - 0.8 = 0.2.
    const float step = static_cast<float>(now.tv_sec - last.tv_sec) +
                       static_cast<float>(now.tv_usec - last.tv_usec) / 1000000.0f;
    // The wall clock can be set back between two frames; time then stands still for a frame
    // instead of running backwards.
    return step < 0.0f ? 0.0f : step;
}

// Picks the step in a fixed order: a step given in advance, then a requested zero, then the
// measured time. Each request serves one frame, and a step given in advance also uses up a pending
// zero.
void Director::calculateDeltaTime()
{
    struct timeval now;
    // On failure the function returns before either request is used up, so it still applies to the
    // next frame.
    if (gettimeofday(&now, nullptr) != 0 || !_lastUpdate)
    {
        log("Director: reading the clock failed; the time step is 0");
        _deltaTime = 0.0f;
        return;
    }
    if (_hasNextDeltaTime)
    {
        _deltaTime = _nextDeltaTime;
        _hasNextDeltaTime = false;
        _nextDeltaTimeZero = false;
    }
    else if (_nextDeltaTimeZero)
    {
        _deltaTime = 0.0f;
        _nextDeltaTimeZero = false;
    }
    else
    {
        _deltaTime = timeStepBetween(*_lastUpdate, now);
    }
    *_lastUpdate = now;
}

// Runs after the frame's work, while _lastUpdate still holds the time that calculateDeltaTime read
// at its start. The result is therefore the time spent inside the frame, without the wait between
// frames.
void Director::calculateMPF()
{
    // Carries the average from call to call. It starts at 0, so the first values are low and climb
    // towards the real time.
    static float previousSecondsPerFrame = 0.0f;
    struct timeval now;
    if (!_lastUpdate || gettimeofday(&now, nullptr) != 0)
        return;
    const float elapsed = timeStepBetween(*_lastUpdate, now);
    // A smoothed mean in which the newest frame weighs one tenth: an average of 0.016 followed by
    // a frame of 0.026 gives 0.0144 + 0.0026 = 0.017.
    _secondsPerFrame = previousSecondsPerFrame * 0.9f + elapsed * 0.1f;
    previousSecondsPerFrame = _secondsPerFrame;
}

namespace {

// What a frame draws over its scene: the notification node, then the queue
// of commands rendered, then the view's alerts.
void renderOverScene(Node* notificationNode, Renderer* renderer, GLView* view)
{
    if (notificationNode)
        notificationNode->visit(renderer, Mat4::IDENTITY, 0);
#ifdef KILN_DIRECTOR_HAS_RENDERER
    renderer->render();
    if (view)
        view->renderAlerts(renderer);
#endif
}

} // namespace

// One pass of the loop: time step, input, updates, then the picture. Input is polled before the
// updates so that they act on it in the same frame.
void Director::drawScene()
{
    calculateDeltaTime();

    if (_openGLView)
        _openGLView->pollEvents();

    // A paused director still draws, but the scheduler and its two events stand still.
    if (!_paused)
    {
        dispatchFrameEvent(_eventBeforeUpdate);
        _scheduler->update(_deltaTime);
        dispatchFrameEvent(_eventAfterUpdate);
    }

    if (!_skipsUnchangedFrames)
    {
        // Here drawFrame also switches scenes and steps the physics, hence false.
        drawFrame(false);
        return;
    }

    // What the frame would draw is settled before it is drawn: the switch to
    // a pending scene and the scene's physics may change it.
    if (_nextScene)
        setNextScene();
    // Passing true to drawFrame below keeps the physics from being stepped a second time in this
    // frame.
    if (_runningScene)
        _runningScene->stepPhysicsAndNavigation(_deltaTime);
    if (frameNeedsDrawing())
    {
        drawFrame(true);
        return;
    }

#ifdef KILN_DIRECTOR_HAS_RENDERER
    // Commands queued outside a visit (a render texture drawn by code) still
    // run; the window keeps its picture.
    if (_renderer && _renderer->hasQueuedCommands())
        _renderer->render();
#endif
    // A skipped frame counts in _totalFrames but not in _drawnFrames, and the buffers are not
    // swapped.
    _lastFrameDrawn = false;
    _totalFrames++;
    if (_displayStats)
        calculateMPF();
}

void Director::setSkipsUnchangedFrames(bool skips)
{
    _skipsUnchangedFrames = skips;
    // The first frame after the switch draws, whatever came before.
    _needsRedraw = true;
}

// With skipping on, a frame is drawn if something asked for a redraw, if none was drawn yet, or if
// the last drawn frame ran a command that asks to be drawn again.
bool Director::frameNeedsDrawing() const
{
    if (!_skipsUnchangedFrames || _needsRedraw || _drawnFrames == 0)
        return true;
#ifdef KILN_DIRECTOR_HAS_RENDERER
    if (_renderer && _renderer->executedRedrawingCommand())
        return true;
#endif
    return false;
}

// Draws one whole frame and shows it. physicsStepped tells whether drawScene has already moved the
// scene's physics on by this step.
void Director::drawFrame(bool physicsStepped)
{
    // Cleared before the frame's commands run, so that frameNeedsDrawing later judges by this
    // frame and not by older ones.
    if (_renderer)
        _renderer->forgetRedrawingCommands();
#ifdef KILN_DIRECTOR_HAS_RENDERER
    _renderer->clear();
#else
    if (_openGLView)
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
#endif
#ifdef KILN_DIRECTOR_HAS_FRAME_BUFFER
    experimental::FrameBuffer::clearAllFBOs();
#endif

    // When drawScene has already made the switch, this finds a scene only if the physics step
    // asked for a new one.
    if (_nextScene)
        setNextScene();

    // The frame works on a copy of the model-view matrix; the pop further down brings back the old
    // top, so nothing piles up from frame to frame.
    pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    if (_runningScene)
    {
        // The counters describe the running scene's frame alone.
        if (!physicsStepped)
            _runningScene->stepPhysicsAndNavigation(_deltaTime);
        if (_renderer)
            _renderer->clearDrawStats();
        _runningScene->render(_renderer);
        dispatchFrameEvent(_eventAfterVisit);
    }

    renderOverScene(_notificationNode, _renderer, _openGLView);
    // What changed while the scene was visited and rendered is in this
    // picture; what changes from here on is drawn by the next frame.
    _needsRedraw = false;
    _lastFrameDrawn = true;
    dispatchFrameEvent(_eventAfterDraw);

    popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    _totalFrames++;
    _drawnFrames++;

    // Swapped after the after-draw event, so listeners can still add to or read back this frame's
    // picture.
    if (_openGLView)
        _openGLView->swapBuffers();

    if (_displayStats)
        calculateMPF();
}

// Renders the current scene again outside the normal frame: no update, no scene switch, no physics
// step, no director events, no swap and no change to the frame counts.
void Director::renderPicture()
{
    // Saved and put back at the end, so that this extra rendering neither uses up a waiting redraw
    // nor asks for one.
    const bool needsRedraw = _needsRedraw;
#ifdef KILN_DIRECTOR_HAS_RENDERER
    _renderer->clear();
#endif
#ifdef KILN_DIRECTOR_HAS_FRAME_BUFFER
    experimental::FrameBuffer::clearAllFBOs();
#endif
    pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    renderScene();
    popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _needsRedraw = needsRedraw;
}

// Unlike drawFrame, this leaves the draw counters running and sends no after-visit event.
void Director::renderScene()
{
    if (_runningScene)
        _runningScene->render(_renderer);
    renderOverScene(_notificationNode, _renderer, _openGLView);
}

// Scene stack

void Director::setNextScene()
{
    // Callers make sure that _nextScene is set. Between two plain scenes the old one exits and the
    // new one enters; when a transition comes in, the old scene is not exited here; when a
    // transition ends in its own incoming scene, only the transition exits.
    setNeedsRedraw();
    auto* runningTransition = dynamic_cast<TransitionScene*>(_runningScene);
    const bool runningIsTransition = runningTransition != nullptr;
    const bool nextIsTransition = dynamic_cast<TransitionScene*>(_nextScene) != nullptr;

    // A replace or push that cuts a transition short drops the incoming scene
    // the transition entered; it must not stay entered with live listeners.
    Scene* droppedInScene = nullptr;
    if (runningTransition && !nextIsTransition && runningTransition->getInScene() != _nextScene)
        droppedInScene = runningTransition->getInScene();
    // Kept alive across the transition's exit and cleanup, which may drop other references to it.
    KL_SAFE_RETAIN(droppedInScene);

    if (!nextIsTransition && _runningScene)
    {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        // False after pushScene: the covered scene stays on the stack and must keep its actions
        // and timers for its return.
        if (_sendCleanupToScene)
            _runningScene->cleanup();
    }
    // Tested after the transition's own exit, so a scene that has already been left is not exited
    // twice.
    if (droppedInScene && droppedInScene->isRunning())
    {
        droppedInScene->onExit();
        droppedInScene->cleanup();
    }
    KL_SAFE_RELEASE(droppedInScene);

    KL_SAFE_RELEASE(_runningScene);
    _runningScene = _nextScene;
    // _nextScene is a plain pointer whose scene the stack keeps alive. The running scene gets a
    // reference of its own, so it survives being popped until the next switch.
    _runningScene->retain();
    _nextScene = nullptr;

    // Only a transition's own incoming scene was entered by the transition.
    if (!runningIsTransition || !_runningScene->isRunning())
    {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }
}

// The scene is only queued here and is entered by the next drawScene. startAnimation is what lets
// mainLoop reach drawScene.
void Director::runWithScene(Scene* scene)
{
    if (!scene)
    {
        log("Director: runWithScene needs a scene");
        return;
    }
    pushScene(scene);
    startAnimation();
}

void Director::pushScene(Scene* scene)
{
    if (!scene)
    {
        log("Director: pushScene needs a scene");
        return;
    }
    _sendCleanupToScene = false;
    _scenesStack.pushBack(scene);
    // A second push in the same frame overwrites this; the first scene then waits on the stack
    // without having been entered.
    _nextScene = scene;
}

void Director::replaceScene(Scene* scene)
{
    if (!scene)
    {
        log("Director: replaceScene needs a scene");
        return;
    }
    // With nothing to replace, this becomes a first start, including the start of the animation.
    if (!_runningScene)
    {
        runWithScene(scene);
        return;
    }
    if (scene == _nextScene)
        return;

    if (_nextScene)
    {
        // A queued scene that loses its turn has normally not been entered, so it gets an exit
        // only if it is running. Cleanup follows either way.
        if (_nextScene->isRunning())
            _nextScene->onExit();
        _nextScene->cleanup();
        _nextScene = nullptr;
    }

    // The replaced scene leaves the stack for good, so the switch may strip its actions and
    // timers.
    _sendCleanupToScene = true;
    // Only the top entry changes and the scenes below stay: with A, B on the stack, replacing by C
    // gives A, C.
    if (_scenesStack.empty())
        _scenesStack.pushBack(scene);
    else
        _scenesStack.replace(_scenesStack.size() - 1, scene);
    _nextScene = scene;
}

// Goes back to the scene below the top. Popping the last one ends the director instead of leaving
// an empty window.
void Director::popScene()
{
    if (_scenesStack.empty())
    {
        log("Director: popScene with no scene on the stack");
        return;
    }
    _scenesStack.popBack();
    if (_scenesStack.empty())
    {
        end();
        return;
    }
    _sendCleanupToScene = true;
    _nextScene = _scenesStack.back();
}

void Director::popToRootScene()
{
    popToSceneStackLevel(1);
}

// The level is the number of scenes to keep. With A, B, C, D on the stack, D running and level 2,
// D is popped and left to setNextScene, C is cleaned up here, and B comes next.
void Director::popToSceneStackLevel(int level)
{
    if (level < 0)
    {
        log("Director: popToSceneStackLevel with level %d", level);
        return;
    }
    if (level == 0)
    {
        end();
        return;
    }
    // The stack is already that shallow or shallower, so no switch is made.
    if (level >= _scenesStack.size())
        return;

    // The running scene stays with the director until the switch.
    if (_scenesStack.back() == _runningScene)
        _scenesStack.popBack();

    while (_scenesStack.size() > level)
    {
        Scene* current = _scenesStack.back();
        // Scenes under the top have normally been exited when they were covered; only one still
        // running needs it here.
        if (current->isRunning())
            current->onExit();
        current->cleanup();
        _scenesStack.popBack();
    }

    _nextScene = _scenesStack.back();
    _sendCleanupToScene = true;
}

// Only sets a flag. The tear-down waits for the next mainLoop call, so code in a scene can call
// this without the scene being destroyed under it.
void Director::end()
{
    _purgeDirectorInNextLoop = true;
}

// Deferred in the same way. If both flags are set, mainLoop handles the purge first.
void Director::restart()
{
    _restartDirectorInNextLoop = true;
}

void Director::pause()
{
    // A second pause would save the slow interval over the real one, and resume could not bring
    // the old speed back.
    if (_paused)
        return;
    // Saved first, because setAnimationInterval overwrites _animationInterval.
    _oldAnimationInterval = _animationInterval;
    setAnimationInterval(kPausedAnimationInterval);
    _paused = true;
}

void Director::resume()
{
    if (!_paused)
        return;
    setAnimationInterval(_oldAnimationInterval);
    _paused = false;
    _deltaTime = 0.0f;
    // Asked for here as well, since setAnimationInterval restarts the timing only when the
    // animation is not stopped.
    setNextDeltaTimeZero(true);
}

// The node stands outside the scene tree, so the director itself sends it the enter and exit calls
// that a scene would pass down. Null just removes the present node.
void Director::setNotificationNode(Node* node)
{
    setNeedsRedraw();
    if (_notificationNode)
    {
        _notificationNode->onExitTransitionDidStart();
        _notificationNode->onExit();
        _notificationNode->cleanup();
    }
    KL_SAFE_RELEASE(_notificationNode);
    _notificationNode = node;
    if (node)
    {
        node->onEnter();
        node->onEnterTransitionDidFinish();
        node->retain();
    }
}

// Tear-down

void Director::reset()
{
    // Shared by purgeDirector and restartDirector. It empties the scheduler, dispatcher, renderer
    // and console but keeps the objects, so that a restart can go on using them.
    setNeedsRedraw();
    if (_runningScene)
    {
        // The scene leaves while the scheduler, dispatcher and caches still work, since its exit
        // and cleanup may call them.
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
    }
    _runningScene = nullptr;
    _nextScene = nullptr;
#ifdef KILN_DIRECTOR_HAS_RENDERER
    // Commands queued for a frame that is never drawn belong to what just went.
    _renderer->clean();
#endif

    _scheduler->unscheduleAll();
    if (_eventDispatcher)
        _eventDispatcher->removeAllEventListeners();

    _scenesStack.clear();
    // From here mainLoop draws nothing until startAnimation runs again, which runWithScene does.
    stopAnimation();

    KL_SAFE_RELEASE(_notificationNode);
    _notificationNode = nullptr;
    // Alerts belong to the window, which goes with the director.
    AlertQueue::destroyInstance();
    KL_SAFE_RELEASE_NULL(_FPSLabel);
    KL_SAFE_RELEASE_NULL(_drawnBatchesLabel);
    KL_SAFE_RELEASE_NULL(_drawnVerticesLabel);
    // The glyph texture goes with the texture cache, so labels are rebuilt.
    _isStatusLabelUpdated = true;

#ifdef KILN_DIRECTOR_HAS_TEXTURE_CACHE
    // The loader thread and the threads decoding images ahead read files
    // through FileUtils and log through the director: they must end before
    // any singleton below goes.
    if (_textureCache)
        _textureCache->waitForQuit();
#endif
    // So must the console's thread, which writes uploads below the writable
    // path and posts work to the scheduler. A later listen serves again.
    if (_console)
        _console->stop();

    // A transfer that ends after this hands its response to nobody; queued
    // requests are dropped without their callbacks.
    network::HttpClient::destroyInstance();
    FontFNT::purgeCachedData();
    FontFreeType::shutdownFreeType();
    DrawPrimitives::free();
    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();
    GLProgramCache::destroyInstance();
    GLProgramStateCache::destroyInstance();
    // A running save task resolves its file's extension through FileUtils:
    // the workers are joined before it goes.
    AsyncTaskPool::destoryInstance();
    FileUtils::destroyInstance();
    UserDefault::destroyInstance();
    GL::invalidateStateCache();
#ifdef KILN_DIRECTOR_HAS_RENDER_STATE
    RenderState::finalize();
#endif
    destroyTextureCache();
}

// The release gives up the reference from creation. If it was the last, the director is deleted
// inside this call, so nothing may touch a member afterwards.
void Director::purgeDirector()
{
    reset();
    if (_openGLView)
    {
        _openGLView->end();
        _openGLView = nullptr;
    }
    release();
}

// Rebuilds what reset took down and keeps the director, its view and its scheduler.
void Director::restartDirector()
{
    reset();
#ifdef KILN_DIRECTOR_HAS_RENDER_STATE
    RenderState::initialize();
#endif
    initTextureCache();
    // reset unscheduled everything, so actions would stand still without this.
    if (_scheduler && _actionManager)
        _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);
    // Frees the old run's autoreleased objects before a script engine is told to begin again.
    PoolManager::getInstance()->getCurrentPool()->clear();

    // Comes last, when the services are ready for use. Without an installed engine no scene is
    // started here.
    if (ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine())
    {
        ScriptNotice notice(kRestartGame, nullptr);
        engine->deliverNotice(&notice);
    }
}

// Can be called while the program runs, for instance when memory is short. Sprite frames and
// textures are left alone when no view is attached.
void Director::purgeCachedData()
{
    FontFNT::purgeCachedData();
    FontAtlasCache::purgeCachedData();
    if (_openGLView)
        SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
#ifdef KILN_DIRECTOR_HAS_TEXTURE_CACHE
    if (_openGLView && _textureCache)
    {
        _textureCache->removeUnusedTextures();
        log("%s\n", _textureCache->getCachedTextureInfo().c_str());
    }
#endif
    FileUtils::getInstance()->purgeCachedEntries();
}

// Projection and view

void Director::setOpenGLView(GLView* openGLView)
{
    setNeedsRedraw();
    if (_openGLView == openGLView)
        return;

    Configuration::getInstance()->gatherGPUInfo();

    KL_SAFE_RETAIN(openGLView);
    KL_SAFE_RELEASE(_openGLView);
    _openGLView = openGLView;
    // Null detaches the view; the last window size and GL settings stay as they were.
    if (!_openGLView)
        return;

    // Has to come before setGLDefaultValues, which builds the projection from this size.
    _winSizeInPoints = _openGLView->getDesignResolutionSize();
    _isStatusLabelUpdated = true;
    setGLDefaultValues();
#ifdef KILN_DIRECTOR_HAS_RENDERER
    if (_renderer)
        _renderer->initGLView();
#endif
    if (_eventDispatcher)
        _eventDispatcher->setEnabled(true);

#ifdef KILN_DIRECTOR_HAS_FRAME_BUFFER
    // The default frame buffer was made for the previous view, so it is fetched again for the new
    // one.
    KL_SAFE_RELEASE(_defaultFBO);
    _defaultFBO = experimental::FrameBuffer::getOrCreateDefaultFBO(_openGLView);
    KL_SAFE_RETAIN(_defaultFBO);
#endif
}

void Director::onDesignResolutionChanged(const Size& designResolutionSize)
{
    setNeedsRedraw();
    // Stored first for the same reason as in setOpenGLView: the projection below is built from it.
    _winSizeInPoints = designResolutionSize;
    _isStatusLabelUpdated = true;
    setGLDefaultValues();
}

// Rebuilds the tops of the matrix stacks from the window size, so it has to run again whenever
// that size changes, even if the projection stays the same.
void Director::setProjection(Projection projection)
{
    setNeedsRedraw();
    const Size size = _winSizeInPoints;

    if (_openGLView)
        _openGLView->setViewPortInPoints(0, 0, size.width, size.height);

    switch (projection)
    {
    // One unit is one point, with the origin at the lower left and depths from -1024 to 1024
    // visible.
    case Projection::_2D: {
        Mat4 orthographic;
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024, &orthographic);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, orthographic);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        break;
    }
    case Projection::_3D: {
        const float zEye = getZEye();
        Mat4 perspective;
        Mat4 lookAt;
        // The far plane lies half a window height behind z = 0: at height 640 the eye is at about
        // 553 and the plane at a distance of about 873, so content further back than z = -320 is
        // cut off.
        Mat4::createPerspective(60, size.width / size.height, 10, zEye + size.height / 2, &perspective);
        const Vec3 eye(size.width / 2, size.height / 2, zEye);
        const Vec3 center(size.width / 2, size.height / 2, 0.0f);
        const Vec3 up(0.0f, 1.0f, 0.0f);
        Mat4::createLookAt(eye, center, up, &lookAt);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, perspective);
        // The camera goes into the projection stack after the perspective, which leaves the
        // model-view stack free to start from identity.
        multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, lookAt);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        break;
    }
    // Leaves both stacks alone; a listener of the event sent below can load its own matrices.
    case Projection::CUSTOM:
        break;
    }

    _projection = projection;
    GL::setProjectionMatrixDirty();
    dispatchFrameEvent(_eventProjectionChanged);
}

// The eye distance at which a 60 degree view shows the plane z = 0 at nearly its design size. For
// height 640 it is about 553.3, and 2 * 553.3 * tan(30) is about 639.
float Director::getZEye() const
{
    return _winSizeInPoints.height / 1.1566f;
}

void Director::setViewport()
{
    if (_openGLView)
        _openGLView->setViewPortInPoints(0, 0, _winSizeInPoints.width, _winSizeInPoints.height);
}

// Passes the current projection back in, which keeps the mode but recomputes its matrices and
// viewport.
void Director::setGLDefaultValues()
{
    setAlphaBlending(true);
    setDepthTest(false);
    setProjection(_projection);
}

void Director::setAlphaBlending(bool on)
{
    // Expects colours already multiplied by alpha: half-transparent red (0.5, 0, 0, 0.5) over
    // white gives (1, 0.5, 0.5). When off, the source simply replaces what was there.
    if (on)
        GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else
        GL::blendFunc(GL_ONE, GL_ZERO);
}

void Director::setDepthTest(bool on)
{
#ifdef KILN_DIRECTOR_HAS_RENDERER
    if (_renderer)
        _renderer->setDepthTest(on);
#else
    if (_openGLView)
    {
        if (on)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
    }
#endif
}

void Director::setClearColor(const Color4F& clearColor)
{
#ifdef KILN_DIRECTOR_HAS_RENDERER
    if (_renderer)
        _renderer->setClearColor(clearColor);
#else
    glClearColor(clearColor.r, clearColor.g, clearColor.b, clearColor.a);
#endif
#ifdef KILN_DIRECTOR_HAS_FRAME_BUFFER
    // drawFrame clears the frame buffers as well as the renderer, so both need the same colour.
    if (experimental::FrameBuffer* defaultFBO = experimental::FrameBuffer::getOrCreateDefaultFBO(_openGLView))
        defaultFBO->setClearColor(clearColor);
#endif
}

Size Director::getWinSizeInPixels() const
{
    return Size(_winSizeInPoints.width * _contentScaleFactor, _winSizeInPoints.height * _contentScaleFactor);
}

Size Director::getVisibleSize() const
{
    return _openGLView ? _openGLView->getVisibleSize() : Size::ZERO;
}

Vec2 Director::getVisibleOrigin() const
{
    return _openGLView ? _openGLView->getVisibleOrigin() : Vec2::ZERO;
}

// The stats labels are marked for rebuilding only when the factor really changes, whereas a redraw
// is asked for every time.
void Director::setContentScaleFactor(float scaleFactor)
{
    setNeedsRedraw();
    if (scaleFactor != _contentScaleFactor)
    {
        _contentScaleFactor = scaleFactor;
        _isStatusLabelUpdated = true;
    }
}

// The model-view matrix applies to a point first and the projection second; both are the stack
// tops at the moment of the call.
void GLToClipTransform(Mat4* transformOut)
{
    if (!transformOut)
        return;
    Director* director = Director::getInstance();
    Mat4::multiply(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION),
                   director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), transformOut);
}

// Turns a point measured from the top left, y down, into GL coordinates by undoing the current
// matrices. In 2D with a 480 x 320 window and an identity model-view, (120, 80) becomes clip
// (-0.5, 0.5) and then (120, 240).
Vec2 Director::convertToGL(const Vec2& uiPoint) const
{
    const Size& size = _winSizeInPoints;
    // The size is a divisor below, and it is zero before a view is attached.
    if (size.width == 0.0f || size.height == 0.0f)
    {
        log("Director: cannot convert (%g, %g) to GL coordinates with window size %g x %g", uiPoint.x, uiPoint.y,
            size.width, size.height);
        return Vec2::ZERO;
    }
    Mat4 transform;
    Mat4::multiply(getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION),
                   getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), &transform);
    // The clip depth of the origin keeps the point on the plane z = 0.
    const float zClip = transform.m[14] / transform.m[15];
    const Vec4 clip(2.0f * uiPoint.x / size.width - 1.0f, 1.0f - 2.0f * uiPoint.y / size.height, zClip, 1.0f);
    Vec4 glPoint;
    transform.getInversed().transformVector(clip, &glPoint);
    // The inverse of a perspective matrix gives a w other than 1, so the division is needed to get
    // real coordinates.
    return Vec2(glPoint.x / glPoint.w, glPoint.y / glPoint.w);
}

// The reverse of convertToGL for points on z = 0: in the same window (120, 240) gives clip (-0.5,
// 0.5), then x = 480 * 0.25 = 120 and y = 320 * 0.25 = 80.
Vec2 Director::convertToUI(const Vec2& glPoint) const
{
    const Size& size = _winSizeInPoints;
    if (size.width == 0.0f || size.height == 0.0f)
    {
        log("Director: cannot convert (%g, %g) to UI coordinates with window size %g x %g", glPoint.x, glPoint.y,
            size.width, size.height);
        return Vec2::ZERO;
    }
    Mat4 transform;
    Mat4::multiply(getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION),
                   getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), &transform);
    Vec4 clip;
    transform.transformVector(Vec4(glPoint.x, glPoint.y, 0.0f, 1.0f), &clip);
    const float x = clip.x / clip.w;
    const float y = clip.y / clip.w;
    return Vec2(static_cast<float>(size.width * (x * 0.5 + 0.5)), static_cast<float>(size.height * (0.5 - y * 0.5)));
}

// Matrix stacks

void Director::initMatrixStack()
{
    // Leaves each stack with a single identity matrix. popMatrix refuses to remove the last one,
    // so reading the top is valid from here on.
    _modelViewMatrixStack.clear();
    _projectionMatrixStack.clear();
    _textureMatrixStack.clear();
    _modelViewMatrixStack.push_back(Mat4::IDENTITY);
    _projectionMatrixStack.push_back(Mat4::IDENTITY);
    _textureMatrixStack.push_back(Mat4::IDENTITY);
}

void Director::resetMatrixStack()
{
    initMatrixStack();
}

// Gives null for a value outside the enum, and the callers then do nothing.
std::vector<Mat4>* Director::stackFor(MATRIX_STACK_TYPE type)
{
    switch (type)
    {
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
        return &_modelViewMatrixStack;
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        return &_projectionMatrixStack;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        return &_textureMatrixStack;
    }
    return nullptr;
}

// Doubles the top, so later changes touch only the copy and popMatrix restores the earlier matrix.
// Each push needs its pop.
void Director::pushMatrix(MATRIX_STACK_TYPE type)
{
    if (std::vector<Mat4>* stack = stackFor(type))
    {
        Mat4 top = stack->back();
        stack->push_back(top);
    }
}

void Director::popMatrix(MATRIX_STACK_TYPE type)
{
    std::vector<Mat4>* stack = stackFor(type);
    if (!stack)
        return;
    if (stack->size() <= 1)
    {
        log("Director: cannot pop the last matrix of stack %d", static_cast<int>(type));
        return;
    }
    stack->pop_back();
}

void Director::loadIdentityMatrix(MATRIX_STACK_TYPE type)
{
    if (std::vector<Mat4>* stack = stackFor(type))
        stack->back() = Mat4::IDENTITY;
}

void Director::loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    if (std::vector<Mat4>* stack = stackFor(type))
        stack->back() = mat;
}

// The new matrix goes on the right, so it applies to points before what is already there. The
// result is written over the first operand, which Mat4::multiply has to allow.
void Director::multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    if (std::vector<Mat4>* stack = stackFor(type))
        Mat4::multiply(stack->back(), mat, &stack->back());
}

// The reference points into the stack's storage: a later push may move it, and a load or multiply
// changes it, so copy the matrix to keep it. An unknown type gives the model-view top.
const Mat4& Director::getMatrix(MATRIX_STACK_TYPE type) const
{
    switch (type)
    {
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        return _projectionMatrixStack.back();
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        return _textureMatrixStack.back();
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
        break;
    }
    return _modelViewMatrixStack.back();
}

// DisplayLinkDirector

DisplayLinkDirector::DisplayLinkDirector()
    : _invalid(false)
{
}

// Resets the clock and asks for a zero step, so time spent loading or stopped does not reach the
// first update as one large jump.
void DisplayLinkDirector::startAnimation()
{
    setNeedsRedraw();
    if (_lastUpdate)
        gettimeofday(_lastUpdate, nullptr);
    _invalid = false;
    if (Application* application = Application::getInstance())
        application->setAnimationInterval(_animationInterval);
    setNextDeltaTimeZero(true);
}

// Stops only the drawing. mainLoop still carries out a requested purge or restart.
void DisplayLinkDirector::stopAnimation()
{
    _invalid = true;
}

// Stopping and starting again is how a new interval reaches the application. While stopped, the
// value is only stored, and the next startAnimation passes it on.
void DisplayLinkDirector::setAnimationInterval(float interval)
{
    _animationInterval = interval;
    if (!_invalid)
    {
        stopAnimation();
        startAnimation();
    }
}

// Does one thing per call, with purge before restart before drawing.
void DisplayLinkDirector::mainLoop()
{
    if (_purgeDirectorInNextLoop)
    {
        // Cleared before the call, because purgeDirector may delete this object.
        _purgeDirectorInNextLoop = false;
        purgeDirector();
    }
    else if (_restartDirectorInNextLoop)
    {
        _restartDirectorInNextLoop = false;
        restartDirector();
    }
    else if (!_invalid)
    {
        drawScene();
        // Objects autoreleased during the frame live until here; whatever is needed in a later
        // frame has to be retained.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

} // namespace kiln
