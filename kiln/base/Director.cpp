#include "base/Director.h"

#include <new>

#include "2d/ActionManager.h"
#include "2d/Scene.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/Scheduler.h"
#include "network/Console.h"

namespace kiln {

Director* Director::s_SharedDirector = nullptr;

Director* Director::getInstance()
{
    if (!s_SharedDirector)
    {
        // Stored before init, so that objects made during init find the director.
        s_SharedDirector = new (std::nothrow) Director();
        if (s_SharedDirector)
            s_SharedDirector->init();
    }
    return s_SharedDirector;
}

void Director::destroyInstance()
{
    if (s_SharedDirector)
        s_SharedDirector->release();
}

Director::Director()
    : _scheduler(nullptr)
    , _actionManager(nullptr)
    , _eventDispatcher(nullptr)
    , _runningScene(nullptr)
    , _projection(Projection::DEFAULT)
    , _contentScaleFactor(1.0f)
    , _console(nullptr)
    , _textureCache(nullptr)
    , _runningScene(nullptr)
{
}

bool Director::init()
{
    _winSizeInPoints = Size::ZERO;
    _contentScaleFactor = 1.0f;

    _console = new (std::nothrow) Console();
    setLogConsole(_console);

    _scheduler = new (std::nothrow) Scheduler();
    _actionManager = new (std::nothrow) ActionManager();
    // Actions step before every other per-frame update.
    if (_scheduler && _actionManager)
        _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);
    // Disabled until a GL view exists.
    _eventDispatcher = new (std::nothrow) EventDispatcher();

    initMatrixStack();
    return true;
}

Director::~Director()
{
    // Nodes may keep the scheduler alive after the director: it must not
    // call an action manager that is gone.
    if (_scheduler && _actionManager)
        _scheduler->unscheduleUpdate(_actionManager);
    KL_SAFE_RELEASE(_runningScene);
    KL_SAFE_RELEASE(_scheduler);
    KL_SAFE_RELEASE(_actionManager);

    setLogConsole(nullptr);
    delete _console;
    _console = nullptr;
    KL_SAFE_RELEASE(_eventDispatcher);

    if (s_SharedDirector == this)
        s_SharedDirector = nullptr;
}

void Director::setScheduler(Scheduler* scheduler)
{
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

Vec2 Director::convertToGL(const Vec2& uiPoint) const
{
    const Size& size = _winSizeInPoints;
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
    return Vec2(glPoint.x / glPoint.w, glPoint.y / glPoint.w);
}

float Director::getZEye() const
{
    return _winSizeInPoints.height / 1.1566f;
}

// Matrix stacks

void Director::initMatrixStack()
{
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

void Director::multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    if (std::vector<Mat4>* stack = stackFor(type))
        Mat4::multiply(stack->back(), mat, &stack->back());
}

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

} // namespace kiln
