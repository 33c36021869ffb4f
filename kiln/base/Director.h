#pragma once

#include <vector>

#include "base/Ref.h"
#include "math/Mat4.h"
#include "math/Size.h"
#include "math/Vec2.h"

namespace kiln {

class ActionManager;
class Console;
class EventDispatcher;
class Scene;
class Scheduler;
class TextureCache;

// The director's matrix stacks.
enum class MATRIX_STACK_TYPE
{
    MATRIX_STACK_MODELVIEW = 0,
    MATRIX_STACK_PROJECTION = 1,
    MATRIX_STACK_TEXTURE = 2
};

// The process-wide owner of the per-frame services: the scheduler, the action
// manager, the event dispatcher, the console and the matrix stacks through
// which nodes hand their transforms to drawing code.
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

    // Created and initialised on first use.
    static Director* getInstance();
    // Destroys the singleton when it exists; the next getInstance makes a new one.
    static void destroyInstance();

    ~Director() override;

    virtual bool init();

    Scheduler* getScheduler() const { return _scheduler; }
    void setScheduler(Scheduler* scheduler);
    ActionManager* getActionManager() const { return _actionManager; }
    void setActionManager(ActionManager* actionManager);
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    void setEventDispatcher(EventDispatcher* dispatcher);
    // Null while no scene runs.
    Scene* getRunningScene() const { return _runningScene; }
    Console* getConsole() const { return _console; }
    // Null until the frame loop runs a scene.
    Scene* getRunningScene() const { return _runningScene; }
    // Created at init, destroyed with the director.
    TextureCache* getTextureCache() const { return _textureCache; }

    // The window size in points; zero until a GL view is installed.
    const Size& getWinSize() const { return _winSizeInPoints; }
    // A point in view coordinates (origin top left) in GL coordinates,
    // through the current projection and model-view; zero, with a log line,
    // while the window size is zero.
    Vec2 convertToGL(const Vec2& uiPoint) const;
    Projection getProjection() const { return _projection; }
    // The eye distance of the 3D projection: window height / 1.1566.
    float getZEye() const;
    float getContentScaleFactor() const { return _contentScaleFactor; }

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
    Director();

    void initMatrixStack();
    std::vector<Mat4>* stackFor(MATRIX_STACK_TYPE type);

    std::vector<Mat4> _modelViewMatrixStack;
    std::vector<Mat4> _projectionMatrixStack;
    std::vector<Mat4> _textureMatrixStack;
    Scheduler* _scheduler;
    ActionManager* _actionManager;
    EventDispatcher* _eventDispatcher;
    Scene* _runningScene;
    Projection _projection;
    Size _winSizeInPoints;
    float _contentScaleFactor;
    Console* _console;
    TextureCache* _textureCache;
    Scene* _runningScene;

    static Director* s_SharedDirector;
};

} // namespace kiln
