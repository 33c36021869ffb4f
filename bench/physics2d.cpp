// Milliseconds per 1/60 s step for 1,000 circles in an edge box, through
// the engine's physics scene and through a bare chipmunk space built alike.
#include <chipmunk.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"

using namespace kiln;

namespace {

constexpr int kCircles = 1000;
constexpr int kColumns = 40;
constexpr float kRadius = 5.0f;
// The box is centred on the origin, so its walls stand at -300 and 300 on both axes.
constexpr float kBox = 600.0f;
constexpr int kWarmUpSteps = 60;
constexpr int kDefaultTimedSteps = 600;
constexpr float kStep = 1.0f / 60.0f;
const PhysicsMaterial kMaterial(0.1f, 0.5f, 0.5f);

// Grid positions inside the box, slightly staggered so the pile settles.
Vec2 circlePosition(int i)
{
    // Circle 41 falls in column 1 of row 1 and lands at x = -300 + 20 + 14 + 3 = -263, y = -300 +
    // 20 + 14 = -266. The pitch of 14 exceeds the diameter of 10, so no circles overlap at the
    // start.
    const int column = i % kColumns;
    const int row = i / kColumns;
    return Vec2(-kBox / 2 + 20.0f + column * 14.0f + (row % 2) * 3.0f, -kBox / 2 + 20.0f + row * 14.0f);
}

// Both benchmarks are timed through here, so they get the same warm-up and the same averaging.
// steps must not be 0, since it divides the elapsed time.
template <typename Step>
double millisecondsPerStep(int steps, Step&& step)
{
    for (int i = 0; i < kWarmUpSteps; ++i)
        step();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i)
        step();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / steps;
}

double benchEngine(int steps)
{
    Scene* scene = Scene::createWithPhysics();
    // This reference carries the scene through the pool clear below and is given back by release()
    // after the run.
    scene->retain();
    scene->onEnter();
    PhysicsWorld* world = scene->getPhysicsWorld();

    Node* box = Node::create();
    box->addComponent(PhysicsBody::createEdgeBox(Size(kBox, kBox), kMaterial, 1.0f));
    scene->addChild(box);
    for (int i = 0; i < kCircles; ++i)
    {
        Node* node = Node::create();
        node->setPosition(circlePosition(i));
        node->addComponent(PhysicsBody::createCircle(kRadius, kMaterial));
        scene->addChild(node);
    }
    // Drops the pool's references before timing starts; the scene keeps the nodes added to it.
    PoolManager::getInstance()->getCurrentPool()->clear();

    const double ms = millisecondsPerStep(steps, [world]() { world->update(kStep, false); });
    scene->onExit();
    scene->release();
    return ms;
}

double benchBareSpace(int steps)
{
    cpSpace* space = cpSpaceNew();
    cpSpaceSetGravity(space, cpv(0, -98));
    // The static body is never added to the space, so the teardown frees it without removing it
    // first.
    cpBody* ground = cpBodyNewStatic();
    const cpFloat h = kBox / 2;
    const cpVect corners[4] = {cpv(-h, -h), cpv(h, -h), cpv(h, h), cpv(-h, h)};
    cpShape* walls[4];
    for (int i = 0; i < 4; ++i)
    {
        // The modulo closes the loop: wall 3 runs from corner 3 back to corner 0.
        walls[i] = cpSegmentShapeNew(ground, corners[i], corners[(i + 1) % 4], 1.0);
        cpShapeSetElasticity(walls[i], kMaterial.restitution);
        cpShapeSetFriction(walls[i], kMaterial.friction);
        cpSpaceAddShape(space, walls[i]);
    }
    cpBody* bodies[kCircles];
    cpShape* shapes[kCircles];
    // An inner radius of 0 means a full disc, so the area is 25 pi, about 78.5.
    const cpFloat mass = kMaterial.density * cpAreaForCircle(0, kRadius);
    for (int i = 0; i < kCircles; ++i)
    {
        bodies[i] = cpSpaceAddBody(space, cpBodyNew(mass, cpMomentForCircle(mass, 0, kRadius, cpvzero)));
        const Vec2 p = circlePosition(i);
        cpBodySetPosition(bodies[i], cpv(p.x, p.y));
        shapes[i] = cpSpaceAddShape(space, cpCircleShapeNew(bodies[i], kRadius, cpvzero));
        cpShapeSetElasticity(shapes[i], kMaterial.restitution);
        cpShapeSetFriction(shapes[i], kMaterial.friction);
    }

    const double ms = millisecondsPerStep(steps, [space]() { cpSpaceStep(space, kStep); });

    // The space does not own what was added to it: each shape and body is taken out and freed
    // here, the shape before the body it points to, and cpSpaceFree comes last.
    for (int i = 0; i < kCircles; ++i)
    {
        cpSpaceRemoveShape(space, shapes[i]);
        cpSpaceRemoveBody(space, bodies[i]);
        cpShapeFree(shapes[i]);
        cpBodyFree(bodies[i]);
    }
    for (cpShape* wall : walls)
    {
        cpSpaceRemoveShape(space, wall);
        cpShapeFree(wall);
    }
    cpBodyFree(ground);
    cpSpaceFree(space);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, and max() lifts that and negative counts to one
    // step.
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultTimedSteps;
    const double bare = benchBareSpace(steps);
    const double engine = benchEngine(steps);
    std::printf("\n%-28s %10s\n", "physics2d (1000 circles)", "ms/step");
    std::printf("%-28s %10.3f\n", "bare chipmunk space", bare);
    std::printf("%-28s %10.3f\n", "PhysicsWorld scene", engine);
    std::printf("%-28s %10.2fx\n", "ratio", engine / bare);
    Director::destroyInstance();
    return 0;
}
