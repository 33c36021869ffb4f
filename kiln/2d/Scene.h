#pragma once

#include <string>
#include <vector>

#include "2d/Node.h"

namespace kiln {

class Camera;
class EventListenerCustom;
class Physics3DWorld;
class NavMesh;
class PhysicsWorld;
class Renderer;

// The root node that the director runs. It is positioned by its centre with
// the anchor ignored, so its own transform is the identity. It owns a default
// camera, keeps its cameras sorted by render order and renders itself once
// per visible camera.
class Scene : public Node
{
public:
    static Scene* create();
    static Scene* createWithSize(const Size& size);
    // A scene that carries a 2D and a 3D physics world.
    static Scene* createWithPhysics();

    ~Scene() override;

    // "<Scene | tag = %d>".
    std::string getDescription() const override;

    // Sorted by render order first when a camera joined, left or changed its
    // order; cameras of equal order keep the order in which they joined.
    const std::vector<Camera*>& getCameras();
    Camera* getDefaultCamera() const { return _defaultCamera; }

    // Visits and renders the tree once per visible camera.
    virtual void render(Renderer* renderer);
    // Steps what the scene simulates; the director calls it before render.
    // delta: seconds since the previous frame.
    void stepPhysicsAndNavigation(float delta);
    // Null unless the scene was made with physics and the world could be made.
    PhysicsWorld* getPhysicsWorld() const { return _physicsWorld; }
    // Null unless the scene was made with physics.
    Physics3DWorld* getPhysics3DWorld() const { return _physics3DWorld; }
    // The camera whose view the 3D debug drawing uses; the default camera's
    // when null. Retained.
    void setPhysics3DDebugCamera(Camera* camera);
    Camera* getPhysics3DDebugCamera() const { return _physics3dDebugCamera; }

    // Retained; stepped after the physics worlds.
    void setNavMesh(NavMesh* navMesh);
    NavMesh* getNavMesh() const { return _navMesh; }
    // The camera during whose pass the navigation mesh is debug-drawn.
    void setNavMeshDebugCamera(Camera* camera);
    Camera* getNavMeshDebugCamera() const { return _navMeshDebugCamera; }

    // Keeps the default camera.
    void removeAllChildren() override;

    // Takes the director's window size as content size.
    bool init() override;
    bool initWithSize(const Size& size);
    bool initWithPhysics();

protected:
    Scene();

    friend class Camera;
    // Called by cameras as they enter and leave the scene.
    void addCamera(Camera* camera);
    void removeCamera(Camera* camera);
    void setCameraOrderDirty() { _cameraOrderDirty = true; }

    void onProjectionChanged();
    void renderPhysics3DDebug(Renderer* renderer, Camera* defaultCamera);

    std::vector<Camera*> _cameras;
    Camera* _defaultCamera;
    bool _cameraOrderDirty;
    EventListenerCustom* _event;
    // Owned.
    PhysicsWorld* _physicsWorld;
    // Retained.
    Physics3DWorld* _physics3DWorld;
    Camera* _physics3dDebugCamera;
    NavMesh* _navMesh;
    Camera* _navMeshDebugCamera;
};

} // namespace kiln
