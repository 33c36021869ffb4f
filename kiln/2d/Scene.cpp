#include "2d/Scene.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "2d/Camera.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/Macros.h"
#include "navmesh/NavMesh.h"
#include "physics/PhysicsWorld.h"
#include "physics3d/Physics3DWorld.h"

#include "renderer/FrameBuffer.h"
#include "renderer/Renderer.h"

namespace kiln {

Scene::Scene()
    : _defaultCamera(nullptr)
    , _cameraOrderDirty(true)
    , _event(nullptr)
    , _physicsWorld(nullptr)
    , _physics3DWorld(nullptr)
    , _physics3dDebugCamera(nullptr)
    , _navMesh(nullptr)
    , _navMeshDebugCamera(nullptr)
{
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));

    _defaultCamera = Camera::create();
    if (_defaultCamera)
        addChild(_defaultCamera);

    // The default camera follows every projection change, running or not.
    if (EventDispatcher* dispatcher = _director->getEventDispatcher())
    {
        _event = dispatcher->addCustomEventListener("director_projection_changed",
                                                    [this](EventCustom*) { onProjectionChanged(); });
        KL_SAFE_RETAIN(_event);
    }

    Camera::_visitingCamera = nullptr;
}

Scene::~Scene()
{
    // Before anything else, while the nodes still exist: the 3D world lets go
    // of their objects and the mesh of their agents and obstacles.
    KL_SAFE_RELEASE_NULL(_physics3DWorld);
    KL_SAFE_RELEASE_NULL(_physics3dDebugCamera);
    KL_SAFE_RELEASE_NULL(_navMesh);
    KL_SAFE_RELEASE_NULL(_navMeshDebugCamera);
    // Cameras that outlive the scene must not point back at it.
    for (Camera* camera : _cameras)
        camera->_scene = nullptr;
    _cameras.clear();

    if (_event)
    {
        if (EventDispatcher* dispatcher = _director->getEventDispatcher())
            dispatcher->removeEventListener(_event);
        _event->release();
        _event = nullptr;
    }
    // Before the children go: the world lets go of their bodies and joints.
    delete _physicsWorld;
    _physicsWorld = nullptr;
}

Scene* Scene::create()
{
    auto* scene = new (std::nothrow) Scene();
    if (scene && scene->init())
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

Scene* Scene::createWithSize(const Size& size)
{
    auto* scene = new (std::nothrow) Scene();
    if (scene && scene->initWithSize(size))
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

Scene* Scene::createWithPhysics()
{
    auto* scene = new (std::nothrow) Scene();
    if (scene && scene->initWithPhysics())
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

std::string Scene::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof(text), "<Scene | tag = %d>", _tag);
    return text;
}

bool Scene::init()
{
    setContentSize(_director->getWinSize());
    return true;
}

bool Scene::initWithSize(const Size& size)
{
    setContentSize(size);
    return true;
}

bool Scene::initWithPhysics()
{
    if (!_director)
        return false;
    // A world that cannot be made leaves the scene without physics.
    _physicsWorld = PhysicsWorld::construct(this);
    setContentSize(_director->getWinSize());
    Physics3DWorldDes description;
    _physics3DWorld = Physics3DWorld::create(&description);
    KL_SAFE_RETAIN(_physics3DWorld);
    return _physics3DWorld != nullptr;
}

void Scene::stepPhysicsAndNavigation(float delta)
{
    // A callback of a world or of the mesh may end this scene, or swap or
    // release its mesh: the scene and the mesh being stepped are held until
    // their step is over.
    retain();
    if (_physicsWorld && _physicsWorld->isAutoStep())
        _physicsWorld->update(delta, false);
    if (_physics3DWorld)
        _physics3DWorld->stepSimulate(delta);
    if (NavMesh* navMesh = _navMesh)
    {
        navMesh->retain();
        navMesh->update(delta);
        navMesh->release();
    }
    release();
}

void Scene::setNavMesh(NavMesh* navMesh)
{
    if (_navMesh == navMesh)
        return;
    KL_SAFE_RETAIN(navMesh);
    KL_SAFE_RELEASE(_navMesh);
    _navMesh = navMesh;
}

void Scene::setNavMeshDebugCamera(Camera* camera)
{
    KL_SAFE_RETAIN(camera);
    KL_SAFE_RELEASE(_navMeshDebugCamera);
    _navMeshDebugCamera = camera;
}

void Scene::setPhysics3DDebugCamera(Camera* camera)
{
    KL_SAFE_RETAIN(camera);
    KL_SAFE_RELEASE(_physics3dDebugCamera);
    _physics3dDebugCamera = camera;
}

// Cameras

void Scene::addCamera(Camera* camera)
{
    if (std::find(_cameras.begin(), _cameras.end(), camera) != _cameras.end())
        return;
    _cameras.push_back(camera);
    _cameraOrderDirty = true;
}

void Scene::removeCamera(Camera* camera)
{
    auto it = std::find(_cameras.begin(), _cameras.end(), camera);
    if (it != _cameras.end())
        _cameras.erase(it);
}

const std::vector<Camera*>& Scene::getCameras()
{
    if (_cameraOrderDirty)
    {
        std::stable_sort(_cameras.begin(), _cameras.end(),
                         [](const Camera* a, const Camera* b) { return a->getRenderOrder() < b->getRenderOrder(); });
        _cameraOrderDirty = false;
    }
    return _cameras;
}

void Scene::onProjectionChanged()
{
    if (_defaultCamera)
        _defaultCamera->initDefault();
}

void Scene::removeAllChildren()
{
    if (_defaultCamera)
    {
        _defaultCamera->retain();
        Node::removeAllChildren();
        addChild(_defaultCamera);
        _defaultCamera->release();
    }
    else
    {
        Node::removeAllChildren();
    }
}

// Rendering

void Scene::render(Renderer* renderer)
{
    const Mat4 transform = getNodeToParentTransform();

    // A copy: a node visited below may add or remove cameras.
    const std::vector<Camera*> cameras = getCameras();
    Camera* defaultCamera = nullptr;
    for (Camera* camera : cameras)
    {
        if (!camera->isVisible())
            continue;

        Camera::_visitingCamera = camera;
        // Flag 1 marks a default camera; the last one visited wins.
        if (camera->getCameraFlag() == 1)
            defaultCamera = camera;
        _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, camera->getViewProjectionMatrix());

        camera->apply();
        camera->clearBackground();
        visit(renderer, transform, 0);
        if (_navMesh && camera == _navMeshDebugCamera && renderer)
            _navMesh->debugDraw(renderer);
        if (renderer)
            renderer->render();

        _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    }

    renderPhysics3DDebug(renderer, defaultCamera);

    Camera::_visitingCamera = nullptr;
    experimental::FrameBuffer::applyDefaultFBO();
}

void Scene::renderPhysics3DDebug(Renderer* renderer, Camera* defaultCamera)
{
    if (!_physics3DWorld || !_physics3DWorld->isDebugDrawEnabled())
        return;
    // Without a camera to look through there is no view to draw in.
    Camera* camera = _physics3dDebugCamera ? _physics3dDebugCamera : defaultCamera;
    if (!camera)
        return;
    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, camera->getViewProjectionMatrix());
    _physics3DWorld->debugDraw(renderer);
    if (renderer)
        renderer->render();
    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
}

} // namespace kiln
