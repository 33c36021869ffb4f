#pragma once

#include <functional>
#include <vector>

#include "base/Vector.h"
#include "math/Mat4.h"
#include "math/Rect.h"
#include "math/Vec2.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsShape.h"

struct cpArbiter;
struct cpShape;
struct cpSpace;
struct cpVect;

namespace kiln {

class EventDispatcher;
class Node;
class PhysicsContact;
class PhysicsDebugDraw;
class PhysicsJoint;
class PhysicsWorld;
class Scene;

struct PhysicsRayCastInfo
{
    PhysicsShape* shape;
    Vec2 start;
    Vec2 end;
    Vec2 contact;
    Vec2 normal;
    // 0 at start, 1 at end.
    float fraction;
    void* data;
};

// Each returns whether the query goes on calling it.
typedef std::function<bool(PhysicsWorld& world, const PhysicsRayCastInfo& info, void* data)> PhysicsRayCastCallbackFunc;
typedef std::function<bool(PhysicsWorld&, PhysicsShape&, void*)> PhysicsQueryRectCallbackFunc;
typedef PhysicsQueryRectCallbackFunc PhysicsQueryPointCallbackFunc;

// The 2D physics world of one scene: one chipmunk space with the bodies and
// joints that take part. Each step copies node transforms into the bodies,
// lets chipmunk advance and copies the results back; chipmunk's collision
// callbacks become "PhysicsContactEvent" events on the scene's dispatcher.
// Changes made while chipmunk is inside a step wait for the next safe moment.
class PhysicsWorld
{
public:
    static const int DEBUGDRAW_NONE;
    static const int DEBUGDRAW_SHAPE;
    static const int DEBUGDRAW_JOINT;
    static const int DEBUGDRAW_ALL;

    // Null when the space cannot be made. The caller owns the world.
    static PhysicsWorld* construct(Scene* scene);

    virtual ~PhysicsWorld();

    virtual void addJoint(PhysicsJoint* joint);
    virtual void removeJoint(PhysicsJoint* joint, bool destroy = true);
    virtual void removeAllJoints(bool destroy = true);
    virtual void removeBody(PhysicsBody* body);
    virtual void removeBody(int tag);
    virtual void removeAllBodies();
    virtual void addBody(PhysicsBody* body);
    // At once; bodies decide when their shapes enter and leave.
    virtual void addShape(PhysicsShape* shape);
    virtual void removeShape(PhysicsShape* shape);
    // dt in seconds; the scene calls it with userCall false every frame.
    virtual void update(float delta, bool userCall = false);
    virtual void debugDraw();

    // Only while auto step is off: one chipmunk step of dt.
    void step(float delta);

    // Queries in world coordinates.
    void rayCast(PhysicsRayCastCallbackFunc func, const Vec2& start, const Vec2& end, void* data);
    void queryRect(PhysicsQueryRectCallbackFunc func, const Rect& rect, void* data);
    void queryPoint(PhysicsQueryPointCallbackFunc func, const Vec2& point, void* data);
    Vector<PhysicsShape*> getShapes(const Vec2& point) const;
    PhysicsShape* getShape(const Vec2& point) const;

    const Vector<PhysicsBody*>& getAllBodies() const { return _bodies; }
    PhysicsBody* getBody(int tag) const;
    const std::vector<PhysicsJoint*>& getAllJoints() const { return _joints; }

    Scene& getScene() const { return *_scene; }
    Vec2 getGravity() const { return _gravity; }
    void setGravity(const Vec2& gravity);
    float getSpeed() const { return _speed; }
    void setSpeed(float speed) { _speed = speed; }
    int getUpdateRate() const { return _updateRate; }
    void setUpdateRate(int rate) { _updateRate = rate; }
    int getSubsteps() const { return _substeps; }
    // 0 or less is ignored; more than 1 forces the update rate to 1.
    void setSubsteps(int steps);
    // Bit 1 shapes, bit 2 joints; 0 deletes the debug drawer.
    void setDebugDrawMask(int mask);
    int getDebugDrawMask() const { return _debugDrawMask; }
    bool isAutoStep() const { return _autoStep; }
    void setAutoStep(bool autoStep) { _autoStep = autoStep; }
    PhysicsDebugDraw* getDebugDrawer() const { return _debugDraw; }

    cpSpace* getSpace() const { return _cpSpace; }
    bool isLocked() const;
    // Runs the change now, or once chipmunk unlocks the space when it is
    // inside a step or a callback.
    void runWhenUnlocked(const std::function<void()>& change);

protected:
    PhysicsWorld();
    bool init();

    virtual bool collisionBeginCallback(PhysicsContact& contact);
    virtual bool collisionPreSolveCallback(PhysicsContact& contact);
    virtual void collisionPostSolveCallback(PhysicsContact& contact);
    virtual void collisionSeparateCallback(PhysicsContact& contact);
    virtual void doAddBody(PhysicsBody* body);
    virtual void doRemoveBody(PhysicsBody* body);
    virtual void doRemoveJoint(PhysicsJoint* joint);
    virtual void addBodyOrDelay(PhysicsBody* body);
    virtual void removeBodyOrDelay(PhysicsBody* body);
    virtual void updateBodies();
    virtual void updateJoints();

    void beforeSimulation(Node* node, const Mat4& parentToWorldTransform, float nodeParentScaleX,
                          float nodeParentScaleY, float parentRotation);
    void afterSimulation(Node* node, const Mat4& parentToWorldTransform, float parentRotation);

    // Joints whose removal waits; runs before bodies leave the space, since
    // their constraints still point at the bodies.
    void removePendingJoints();
    // Every joint of the body that belongs to this world, destroyed.
    void removeJointsOf(PhysicsBody* body);
    // A joint that is being deleted elsewhere: no list keeps it.
    void forgetJoint(PhysicsJoint* joint);
    void dispatchContact(PhysicsContact& contact, int eventCode);

    static void runDeferredChanges(cpSpace* space, void* key, void* data);

    friend class PhysicsBody;
    friend class PhysicsDebugDraw;
    friend class PhysicsJoint;
    friend class PhysicsWorldCallback;
    friend class Scene;

    Vec2 _gravity;
    float _speed;
    int _updateRate;
    int _updateRateCount;
    float _updateTime;
    int _substeps;
    cpSpace* _cpSpace;
    Vector<PhysicsBody*> _bodies;
    std::vector<PhysicsJoint*> _joints;
    Scene* _scene;
    bool _autoStep;
    PhysicsDebugDraw* _debugDraw;
    int _debugDrawMask;
    EventDispatcher* _eventDispatcher;
    Vector<PhysicsBody*> _delayAddBodies;
    Vector<PhysicsBody*> _delayRemoveBodies;
    std::vector<PhysicsJoint*> _delayAddJoints;
    std::vector<PhysicsJoint*> _delayRemoveJoints;
    std::vector<std::function<void()>> _deferredChanges;
};

// The functions chipmunk calls back.
class PhysicsWorldCallback
{
public:
    static unsigned char collisionBeginCallbackFunc(cpArbiter* arb, cpSpace* space, void* world);
    static unsigned char collisionPreSolveCallbackFunc(cpArbiter* arb, cpSpace* space, void* world);
    static void collisionPostSolveCallbackFunc(cpArbiter* arb, cpSpace* space, void* world);
    static void collisionSeparateCallbackFunc(cpArbiter* arb, cpSpace* space, void* world);
    // The query callbacks; info is the query's record on the caller's stack.
    static void rayCastCallbackFunc(cpShape* shape, cpVect point, cpVect normal, double alpha, void* info);
    static void queryRectCallbackFunc(cpShape* shape, void* info);
    static void queryPointFunc(cpShape* shape, cpVect point, double distance, cpVect gradient, void* info);
    static void getShapesAtPointFunc(cpShape* shape, cpVect point, double distance, cpVect gradient, void* shapes);

    // Shared by every world; set before each query.
    static bool continues;
};

} // namespace kiln
