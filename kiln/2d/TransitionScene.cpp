/*
 * Holds the outgoing and the incoming scene, draws both while it runs and gives way to the
 * incoming one at the end. A subclass starts its actions in onEnter and has them call finish,
 * which schedules setNewScene to ask the director for the switch. onEnter turns the event
 * dispatcher off and onExit turns it on again, so the two must stay paired.
 */
#include "2d/TransitionScene.h"

#include <new>

#include "base/Director.h"
#include "base/Macros.h"
#include "base/EventDispatcher.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"
#include "base/Log.h"

namespace kiln {

TransitionScene* TransitionScene::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionScene();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    // Also reached with null when the allocation failed; delete then does nothing.
    delete transition;
    return nullptr;
}

TransitionScene::~TransitionScene()
{
    // initWithDuration can fail with both pointers null or with only _inScene held, and the object
    // is then deleted through here.
    KL_SAFE_RELEASE(_inScene);
    KL_SAFE_RELEASE(_outScene);
}

bool TransitionScene::initWithDuration(float duration, Scene* scene)
{
    if (!scene)
    {
        log("TransitionScene: no incoming scene");
        return false;
    }
    Scene* running = Director::getInstance()->getRunningScene();
    if (scene == running)
    {
        log("TransitionScene: the incoming scene %p is the running scene", static_cast<void*>(scene));
        return false;
    }
    if (!Scene::init())
        return false;

    _duration = duration;
    _inScene = scene;
    _inScene->retain();
    // With no running scene, an empty one takes its place, so later code can use _outScene without
    // a null test.
    _outScene = running ? running : Scene::create();
    if (!_outScene)
        return false;
    _outScene->retain();

    // Virtual, and called once both scenes are set, so an override can rely on them.
    sceneOrder();
    return true;
}

void TransitionScene::sceneOrder()
{
    _isInSceneOnTop = true;
}

void TransitionScene::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    if (_isInSceneOnTop)
    {
        // The scene visited second covers the first.
        _outScene->visit(renderer, transform, flags);
        _inScene->visit(renderer, transform, flags);
    }
    else
    {
        _inScene->visit(renderer, transform, flags);
        _outScene->visit(renderer, transform, flags);
    }
}

namespace {

// The orbit cameras leave their view in the additional transform.
void resetScene(Scene* scene, bool visible)
{
    scene->setVisible(visible);
    scene->setPosition(0, 0);
    scene->setScale(1.0f);
    scene->setRotation(0.0f);
    scene->setAdditionalTransform(nullptr);
}

} // namespace

void TransitionScene::finish()
{
    resetScene(_inScene, true);
    resetScene(_outScene, false);
    schedule(KL_SCHEDULE_SELECTOR(TransitionScene::setNewScene), 0);
}

void TransitionScene::setNewScene(float /*dt*/)
{
    // An interval of 0 repeats every tick; without this the switch could be asked for again.
    unschedule(KL_SCHEDULE_SELECTOR(TransitionScene::setNewScene));
    Director* director = Director::getInstance();
    // Read before the replacement below sets it.
    _isSendCleanupToScene = director->isSendCleanupToScene();
    director->replaceScene(_inScene);
    // With duration 0 every action ends in one tick, and the outgoing scene's
    // may have stepped after finish: reset it once more.
    resetScene(_outScene, true);
}

// TransitionFade calls this while its layer covers the scenes, TransitionCrossFade once the
// outgoing picture has faded.
void TransitionScene::hideOutShowIn()
{
    _inScene->setVisible(true);
    _outScene->setVisible(false);
}

void TransitionScene::onEnter()
{
    // When the script handler takes the event, all the steps below are skipped and the dispatcher
    // stays as it was.
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJSExtended(this, kNodeOnEnter))
        return;
    Scene::onEnter();
    _eventDispatcher->setEnabled(false);
    _outScene->onExitTransitionDidStart();
    _inScene->onEnter();
}

void TransitionScene::onExit()
{
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJSExtended(this, kNodeOnExit))
        return;
    Scene::onExit();
    _eventDispatcher->setEnabled(true);
    // Completes what onEnter began: the outgoing scene was told its exit had started, and the
    // incoming scene was entered.
    _outScene->onExit();
    _inScene->onEnterTransitionDidFinish();
}

void TransitionScene::cleanup()
{
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJSExtended(this, kNodeOnCleanup))
        return;
    Scene::cleanup();
    // setNewScene fills the flag; until it has run, the outgoing scene is left alone.
    if (_isSendCleanupToScene)
        _outScene->cleanup();
}

} // namespace kiln
