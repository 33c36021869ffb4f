// Milliseconds per 1/60 s frame for 1,000 spheres dropped on a box, through
// the engine's 3D physics components in a scene and through a bare Bullet
// world built alike.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "physics3d/Physics3DComponent.h"
#include "physics3d/Physics3DRigidBody.h"
#include "physics3d/Physics3DShape.h"
#include "physics3d/Physics3DWorld.h"

using namespace kiln;

namespace {

constexpr int kSpheres = 1000;
constexpr int kColumns = 10;
constexpr float kRadius = 0.5f;
constexpr float kSpacing = 1.2f;
constexpr int kWarmUpFrames = 60;
constexpr int kDefaultTimedFrames = 600;
constexpr float kFrame = 1.0f / 60.0f;

// A 10 x 10 grid per layer, ten layers, slightly staggered.
Vec3 spherePosition(int i)
{
    // Sphere 234 gets x = 4, z = 23 % 10 = 3 and layer 2, hence no stagger and the position (-1.2,
    // 4.4, -2.4). The lowest layer starts at y = 2, which leaves one unit between the spheres and
    // the floor's top at 0.5.
    const int x = i % kColumns;
    const int z = (i / kColumns) % kColumns;
    const int layer = i / (kColumns * kColumns);
    const float stagger = (layer % 2) * 0.3f;
    return Vec3((x - kColumns / 2) * kSpacing + stagger, 2.0f + layer * kSpacing, (z - kColumns / 2) * kSpacing);
}

// The 60 warm-up frames simulate one second, long enough for the lowest layer to reach the floor,
// so the timed part starts with contacts in place. frames must not be 0, as it is the divisor.
template <typename Step>
double millisecondsPerFrame(int frames, Step&& step)
{
    for (int i = 0; i < kWarmUpFrames; ++i)
        step();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        step();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / frames;
}

double benchEngine(int frames)
{
    Scene* scene = Scene::createWithPhysics();
    scene->retain();
    scene->onEnter();

    Physics3DRigidBodyDes floor;
    floor.shape = Physics3DShape::createBox(Vec3(40, 1, 40));
    Node* box = Node::create();
    box->addComponent(Physics3DComponent::create(Physics3DRigidBody::create(&floor)));
    scene->addChild(box);

    Physics3DShape* sphere = Physics3DShape::createSphere(kRadius);
    for (int i = 0; i < kSpheres; ++i)
    {
        Physics3DRigidBodyDes des;
        des.mass = 1.0f;
        des.shape = sphere;
        Node* node = Node::create();
        node->setPosition3D(spherePosition(i));
        node->addComponent(Physics3DComponent::create(Physics3DRigidBody::create(&des)));
        scene->addChild(node);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();

    const double ms = millisecondsPerFrame(frames, [scene]() { scene->stepPhysicsAndNavigation(kFrame); });
    scene->onExit();
    scene->release();
    // No main loop runs here to empty the pool, so what the frames and the teardown autoreleased
    // is let go by hand.
    PoolManager::getInstance()->getCurrentPool()->clear();
    return ms;
}

double benchBareWorld(int frames)
{
    btDefaultCollisionConstructionInfo construction;
    construction.m_defaultMaxPersistentManifoldPoolSize = 4096;
    construction.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    btDefaultCollisionConfiguration configuration(construction);
    // The world keeps pointers to the objects it is built from; locals are destroyed in reverse
    // order, so declaring them before it makes the world go first.
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.8f, 0));

    // Bullet takes half extents: this is a 40 x 1 x 40 floor with its top at y = 0.5.
    btBoxShape floorShape(btVector3(20, 0.5f, 20));
    btDefaultMotionState floorState;
    // A mass of 0 makes the body static in Bullet.
    btRigidBody floor(btRigidBody::btRigidBodyConstructionInfo(0, &floorState, &floorShape));
    world.addRigidBody(&floor);

    btSphereShape sphere(kRadius);
    btVector3 inertia;
    // The spheres are identical, so the inertia is worked out once: 0.4 * 1 * 0.25 = 0.1 on each
    // axis.
    sphere.calculateLocalInertia(1.0f, inertia);
    // Bullet holds raw pointers to the states and bodies, so each lives on the heap, where growth
    // of the vectors does not move it. states is declared first and so outlives the bodies that
    // point to its elements.
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < kSpheres; ++i)
    {
        const Vec3 p = spherePosition(i);
        btTransform at;
        at.setIdentity();
        at.setOrigin(btVector3(p.x, p.y, p.z));
        states.push_back(std::make_unique<btDefaultMotionState>(at));
        bodies.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(1.0f, states.back().get(), &sphere, inertia)));
        world.addRigidBody(bodies.back().get());
    }

    // The fixed step equals the frame time, so each call makes one substep and the limit of 3 is
    // not reached.
    const double ms = millisecondsPerFrame(frames, [&world]() { world.stepSimulation(kFrame, 3, kFrame); });

    // The bodies and the floor are declared after the world and so are destroyed before it; they
    // have to be taken out while they still exist.
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
    world.removeRigidBody(&floor);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultTimedFrames;
    const double bare = benchBareWorld(frames);
    const double engine = benchEngine(frames);
    std::printf("\n%-28s %10s\n", "physics3d (1000 spheres)", "ms/frame");
    std::printf("%-28s %10.3f\n", "bare Bullet world", bare);
    std::printf("%-28s %10.3f\n", "Physics3DComponent scene", engine);
    std::printf("%-28s %10.2fx\n", "ratio", engine / bare);
    Director::destroyInstance();
    return 0;
}
