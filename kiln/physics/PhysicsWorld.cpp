/*
 * Couples a chipmunk space to a scene graph. An update flushes waiting bodies, hands node
 * transforms down the tree to the bodies, lets waiting joints in, may step the space, and then
 * walks the tree again so that bodies can move their nodes. chipmunk accepts no additions or
 * removals while it steps or queries, so bodies and joints wait in queues, and shapes wait in
 * callbacks that run at the unlock. A contact object is made when two shapes begin to touch,
 * travels in the arbiter through the later phases, and is released at separation.
 */
#include "physics/PhysicsWorld.h"

#include <chipmunk.h>

#include <algorithm>
#include <cfloat>
#include <new>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/EventDispatcher.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsJoint.h"

namespace kiln {

const int PhysicsWorld::DEBUGDRAW_NONE = 0x00;
const int PhysicsWorld::DEBUGDRAW_SHAPE = 0x01;
const int PhysicsWorld::DEBUGDRAW_JOINT = 0x02;
const int PhysicsWorld::DEBUGDRAW_ALL = DEBUGDRAW_SHAPE | DEBUGDRAW_JOINT;

// One flag shared by all worlds: rayCast, queryRect and queryPoint set it to true before they
// start, and a callback that returns false leaves it false until the next of them begins.
bool PhysicsWorldCallback::continues = true;

namespace {

cpVect toCp(const Vec2& v)
{
    return cpv(static_cast<cpFloat>(v.x), static_cast<cpFloat>(v.y));
}

Vec2 toVec2(const cpVect& v)
{
    return Vec2(static_cast<float>(v.x), static_cast<float>(v.y));
}

// Null for a chipmunk shape that is not registered; find is used because operator[] would insert
// an empty entry.
PhysicsShape* shapeOf(cpShape* shape)
{
    auto found = s_physicsShapeMap.find(shape);
    return found == s_physicsShapeMap.end() ? nullptr : found->second;
}

// Removes the first match only, which is enough for lists that are checked for duplicates before a
// push. The result tells the joint code whether the item was waiting there.
template <typename T>
bool eraseFrom(std::vector<T>& list, T item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

template <typename T>
bool contains(const std::vector<T>& list, T item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Lives on the stack of rayCast; the pointer chipmunk passes back stays valid because the query
// finishes before rayCast returns.
struct RayCastCallbackInfo
{
    PhysicsWorld* world;
    PhysicsRayCastCallbackFunc func;
    Vec2 p1;
    Vec2 p2;
    void* data;
};

struct QueryCallbackInfo
{
    PhysicsWorld* world;
    PhysicsQueryRectCallbackFunc func;
    void* data;
};

// chipmunk has no way to stop a running query, so once a callback has returned false the remaining
// shapes are still visited but skipped here.
void queryShape(cpShape* shape, QueryCallbackInfo* info)
{
    if (!PhysicsWorldCallback::continues)
        return;
    PhysicsShape* found = shapeOf(shape);
    if (!found)
        return;
    PhysicsWorldCallback::continues = info->func(*info->world, *found, info->data);
}

} // namespace

void PhysicsWorldCallback::rayCastCallbackFunc(cpShape* shape, cpVect, cpVect normal, cpFloat alpha, void* data)
{
    if (!PhysicsWorldCallback::continues)
        return;
    auto* info = static_cast<RayCastCallbackInfo*>(data);
    PhysicsShape* hit = shapeOf(shape);
    if (!hit)
        return;
    const float t = static_cast<float>(alpha);
    // The hit point is interpolated from the ends of the ray: from (0, 0) to (10, 0) with alpha
    // 0.25 it is (2.5, 0).
    PhysicsRayCastInfo callbackInfo = {hit, info->p1, info->p2, info->p1 + (info->p2 - info->p1) * t,
                                       toVec2(normal), t, nullptr};
    PhysicsWorldCallback::continues = info->func(*info->world, callbackInfo, info->data);
}

void PhysicsWorldCallback::queryRectCallbackFunc(cpShape* shape, void* data)
{
    queryShape(shape, static_cast<QueryCallbackInfo*>(data));
}

void PhysicsWorldCallback::queryPointFunc(cpShape* shape, cpVect, cpFloat, cpVect, void* data)
{
    queryShape(shape, static_cast<QueryCallbackInfo*>(data));
}

void PhysicsWorldCallback::getShapesAtPointFunc(cpShape* shape, cpVect, cpFloat, cpVect, void* data)
{
    // Adds one entry per chipmunk shape hit, without a check for duplicates, and ignores the
    // continue flag because there is no user callback.
    if (PhysicsShape* found = shapeOf(shape))
        static_cast<Vector<PhysicsShape*>*>(data)->pushBack(found);
}

// Creation and settings

PhysicsWorld::PhysicsWorld()
    : _gravity(0.0f, -98.0f)
    , _speed(1.0f)
    , _updateRate(1)
    , _updateRateCount(0)
    , _updateTime(0.0f)
    , _substeps(1)
    , _cpSpace(nullptr)
    , _scene(nullptr)
    , _autoStep(true)
    , _debugDraw(nullptr)
    , _debugDrawMask(DEBUGDRAW_NONE)
    , _eventDispatcher(nullptr)
{
}

PhysicsWorld* PhysicsWorld::construct(Scene* scene)
{
    auto* world = new (std::nothrow) PhysicsWorld();
    if (!world)
        return nullptr;
    // The destructor copes with a failed init: every list is still empty and cpSpaceFree accepts
    // null.
    if (!world->init())
    {
        delete world;
        return nullptr;
    }
    world->_scene = scene;
    // Without a scene there is no dispatcher: the contact rules still decide what collides, but no
    // event is sent.
    world->_eventDispatcher = scene ? scene->getEventDispatcher() : nullptr;
    return world;
}

bool PhysicsWorld::init()
{
    _cpSpace = cpSpaceNew();
    if (!_cpSpace)
        return false;
    cpSpaceSetGravity(_cpSpace, toCp(_gravity));
    // The default handler serves each pair of collision types that has no handler of its own. Its
    // userData comes back as the data argument of the four callbacks, which is how they find the
    // world.
    cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(_cpSpace);
    handler->beginFunc = PhysicsWorldCallback::collisionBeginCallbackFunc;
    handler->preSolveFunc = PhysicsWorldCallback::collisionPreSolveCallbackFunc;
    handler->postSolveFunc = PhysicsWorldCallback::collisionPostSolveCallbackFunc;
    handler->separateFunc = PhysicsWorldCallback::collisionSeparateCallbackFunc;
    handler->userData = this;
    return true;
}

PhysicsWorld::~PhysicsWorld()
{
    // Contacts that end with the world go unheard: its scene is going too.
    _eventDispatcher = nullptr;
    // Covers the active joints only; those whose removal was still waiting follow in the next
    // call, so constraints are out before the bodies go.
    removeAllJoints(true);
    removePendingJoints();
    removeAllBodies();
    // Joints still waiting to enter belong to their bodies from here on.
    for (PhysicsJoint* joint : _delayAddJoints)
        joint->_world = nullptr;
    _delayAddJoints.clear();
    // Bodies removed while the space was locked, with no update since, are still inside it and
    // have to leave before it is freed.
    for (PhysicsBody* body : _delayRemoveBodies)
        doRemoveBody(body);
    _delayRemoveBodies.clear();
    _delayAddBodies.clear();
    _deferredChanges.clear();
    // Whatever contacts chipmunk still holds leave with their shapes above;
    // the space goes last.
    cpSpaceFree(_cpSpace);
    delete _debugDraw;
}

void PhysicsWorld::setGravity(const Vec2& gravity)
{
    _gravity = gravity;
    cpSpaceSetGravity(_cpSpace, toCp(gravity));
}

void PhysicsWorld::setSubsteps(int steps)
{
    if (steps <= 0)
        return;
    _substeps = steps;
    // Several substeps already divide each update, so they are not combined with skipped updates
    // here. Setting one substep leaves the rate as it is.
    if (steps > 1)
        _updateRate = 1;
}

void PhysicsWorld::setDebugDrawMask(int mask)
{
    // Only frees the drawer; debugDraw makes a new one when a later mask asks for drawing.
    if (mask == DEBUGDRAW_NONE)
    {
        delete _debugDraw;
        _debugDraw = nullptr;
    }
    _debugDrawMask = mask;
}

PhysicsBody* PhysicsWorld::getBody(int tag) const
{
    // With a shared tag the body listed first wins, and removeBody(int) then removes just that
    // one.
    for (PhysicsBody* body : _bodies)
        if (body->getTag() == tag)
            return body;
    return nullptr;
}

bool PhysicsWorld::isLocked() const
{
    // Locked during a step and during queries, thus also inside contact and query callbacks.
    // chipmunk asserts on structural changes made then, so code that adds or removes must ask here
    // first.
    return cpSpaceIsLocked(_cpSpace);
}

void PhysicsWorld::runWhenUnlocked(const std::function<void()>& change)
{
    if (!isLocked())
    {
        change();
        return;
    }
    // Changes run in the order they were asked for, so a shape removed and then added again within
    // one callback ends up in the space.
    _deferredChanges.push_back(change);
    // One callback per world and unlock; chipmunk keeps the first of a key.
    cpSpaceAddPostStepCallback(_cpSpace, runDeferredChanges, this, this);
}

void PhysicsWorld::runDeferredChanges(cpSpace*, void*, void* data)
{
    auto* world = static_cast<PhysicsWorld*>(data);
    // Changes made by these changes run in the same pass.
    for (size_t i = 0; i < world->_deferredChanges.size(); ++i)
    {
        // Copied, because a change that queues another may make the vector reallocate and destroy
        // the function while it runs.
        const std::function<void()> change = world->_deferredChanges[i];
        change();
    }
    world->_deferredChanges.clear();
}

// Bodies

void PhysicsWorld::addBody(PhysicsBody* body)
{
    if (!body || body->_world == this)
        return;
    // A body belongs to one world at a time, so it leaves the old one before it is queued here.
    if (body->_world)
        body->removeFromWorld();
    // Nothing enters the space yet: the body waits for updateBodies, which the next update or
    // callback query calls.
    addBodyOrDelay(body);
    _bodies.pushBack(body);
    body->_world = this;
}

void PhysicsWorld::removeBody(PhysicsBody* body)
{
    if (!body || body->_world != this)
        return;
    removeJointsOf(body);
    // Held while it leaves: the list below may hold its last reference.
    body->retain();
    // In a locked space the body stays physically present until updateBodies runs, although it no
    // longer counts as part of this world.
    removeBodyOrDelay(body);
    _bodies.eraseObject(body);
    body->_world = nullptr;
    body->release();
}

void PhysicsWorld::removeBody(int tag)
{
    if (PhysicsBody* body = getBody(tag))
        removeBody(body);
}

void PhysicsWorld::removeAllBodies()
{
    // Iterates over a copy, so the walk does not depend on what the removals do to the member
    // list.
    const Vector<PhysicsBody*> bodies = _bodies;
    for (PhysicsBody* body : bodies)
    {
        // As removeBody: a body that leaves takes its joints with it.
        removeJointsOf(body);
        removeBodyOrDelay(body);
        body->_world = nullptr;
    }
    _bodies.clear();
}

void PhysicsWorld::removeJointsOf(PhysicsBody* body)
{
    // A copy, since destroying a joint calls back into the body's removeJoint while this loop
    // runs.
    const std::vector<PhysicsJoint*> joints = body->_joints;
    for (PhysicsJoint* joint : joints)
    {
        // A joint outside every world stays with the body, which deletes it.
        if (joint->_world != this)
            continue;
        removeJoint(joint, true);
        body->removeJoint(joint);
    }
}

void PhysicsWorld::addBodyOrDelay(PhysicsBody* body)
{
    // A body whose removal is still waiting never left the space, so cancelling the removal
    // restores it. Queueing it as well would handle the same body twice.
    if (_delayRemoveBodies.contains(body))
    {
        _delayRemoveBodies.eraseObject(body);
        return;
    }
    if (!_delayAddBodies.contains(body))
        _delayAddBodies.pushBack(body);
}

void PhysicsWorld::removeBodyOrDelay(PhysicsBody* body)
{
    // The mirror case: a body still waiting to enter has nothing in the space, so leaving the
    // queue is the whole removal, even when locked.
    if (_delayAddBodies.contains(body))
    {
        _delayAddBodies.eraseObject(body);
        return;
    }
    if (!isLocked())
        doRemoveBody(body);
    else if (!_delayRemoveBodies.contains(body))
        _delayRemoveBodies.pushBack(body);
}

void PhysicsWorld::updateBodies()
{
    // The queues keep their contents when locked, and a later call handles them.
    if (isLocked())
        return;
    // Constraints go first, so that none is left in the space tied to a body that the removals
    // below take out.
    removePendingJoints();
    // Copied and cleared before the work starts, so that requests made meanwhile gather in a fresh
    // queue instead of changing the one being walked.
    const Vector<PhysicsBody*> additions = _delayAddBodies;
    _delayAddBodies.clear();
    for (PhysicsBody* body : additions)
        doAddBody(body);
    const Vector<PhysicsBody*> removals = _delayRemoveBodies;
    _delayRemoveBodies.clear();
    for (PhysicsBody* body : removals)
        doRemoveBody(body);
}

void PhysicsWorld::doAddBody(PhysicsBody* body)
{
    // A disabled body is dropped from the queue without entering the space, though it stays listed
    // in the world.
    if (!body->isEnabled())
        return;
    // Only dynamic bodies are handed to chipmunk for simulation; the shapes of a static body still
    // enter below and can be hit.
    if (body->_dynamic && !cpSpaceContainsBody(_cpSpace, body->_cpBody))
        cpSpaceAddBody(_cpSpace, body->_cpBody);
    // Set for static bodies too, so it cannot be replaced by cpSpaceContainsBody: the deferred
    // branch of addShape relies on it to see whether the owner is still in.
    body->_inSpace = true;
    for (PhysicsShape* shape : body->_shapes)
        addShape(shape);
}

void PhysicsWorld::doRemoveBody(PhysicsBody* body)
{
    for (PhysicsShape* shape : body->_shapes)
        removeShape(shape);
    // The check lets static bodies, and bodies that were disabled when their turn came, pass
    // through without a chipmunk assertion.
    if (cpSpaceContainsBody(_cpSpace, body->_cpBody))
        cpSpaceRemoveBody(_cpSpace, body->_cpBody);
    body->_inSpace = false;
}

// Shapes

void PhysicsWorld::addShape(PhysicsShape* shape)
{
    if (!shape)
        return;
    if (isLocked())
    {
        // Keeps the shape alive until the deferred change has run; the release in the lambda pairs
        // with it, whether or not the shape is added.
        shape->retain();
        runWhenUnlocked([this, shape]() {
            // Still on a body of this world that is in the space?
            PhysicsBody* body = shape->_body;
            if (body && body->_world == this && body->_inSpace)
                addShape(shape);
            shape->release();
        });
        return;
    }
    // Binding comes before the add, because it only reaches chipmunk shapes that are outside every
    // space.
    shape->bindChipmunkShapes();
    for (cpShape* cpshape : shape->_cpShapes)
        if (!cpSpaceContainsShape(_cpSpace, cpshape))
            cpSpaceAddShape(_cpSpace, cpshape);
}

void PhysicsWorld::removeShape(PhysicsShape* shape)
{
    if (!shape)
        return;
    if (isLocked())
    {
        shape->retain();
        // By the time this runs the space is unlocked, so the nested call takes the direct path
        // below instead of queueing itself again.
        runWhenUnlocked([this, shape]() {
            removeShape(shape);
            shape->release();
        });
        return;
    }
    for (cpShape* cpshape : shape->_cpShapes)
        if (cpSpaceContainsShape(_cpSpace, cpshape))
            cpSpaceRemoveShape(_cpSpace, cpshape);
    // Out of the space it may follow its current body.
    shape->bindChipmunkShapes();
}

// Joints

void PhysicsWorld::addJoint(PhysicsJoint* joint)
{
    if (!joint)
        return;
    joint->_world = this;
    // Cancels a removal that a locked space held back: the constraints stay where they are and no
    // addition is queued.
    if (eraseFrom(_delayRemoveJoints, joint))
        return;
    if (!contains(_delayAddJoints, joint))
        _delayAddJoints.push_back(joint);
}

void PhysicsWorld::removeJoint(PhysicsJoint* joint, bool destroy)
{
    if (!joint)
        return;
    if (destroy && joint->_world != this)
        return;
    // Stored on the joint because doRemoveJoint may run much later, after the unlock, and decides
    // from this mark whether to delete.
    joint->_destoryMark = destroy;
    const bool wasPending = eraseFrom(_delayAddJoints, joint);
    if (!isLocked())
    {
        doRemoveJoint(joint);
        return;
    }
    // A joint to destroy always waits in the removals, also one that never
    // became active: nothing else would delete it.
    if ((wasPending && !destroy) || contains(_delayRemoveJoints, joint))
        return;
    _delayRemoveJoints.push_back(joint);
}

void PhysicsWorld::removeAllJoints(bool destroy)
{
    // A copy, since doRemoveJoint erases from the member list. Joints still waiting to enter are
    // not in it and are left alone.
    const std::vector<PhysicsJoint*> joints = _joints;
    for (PhysicsJoint* joint : joints)
        removeJoint(joint, destroy);
}

void PhysicsWorld::updateJoints()
{
    if (isLocked())
        return;
    const std::vector<PhysicsJoint*> additions = _delayAddJoints;
    _delayAddJoints.clear();
    for (PhysicsJoint* joint : additions)
    {
        // Set again because the joint may have lost its world between being queued and being
        // handled.
        joint->_world = this;
        if (joint->initJoint())
        {
            // Queued again while active: listed once.
            if (!contains(_joints, joint))
                _joints.push_back(joint);
        }
        else
        {
            // The world deletes a joint whose initJoint fails, so a pointer passed to addJoint may
            // be gone after the next update.
            joint->_world = nullptr;
            delete joint;
        }
    }
    removePendingJoints();
}

void PhysicsWorld::removePendingJoints()
{
    // Takes one entry at a time off the front and looks at the queue afresh each round, so entries
    // added or erased while a joint is removed do no harm to the loop.
    while (!_delayRemoveJoints.empty())
    {
        PhysicsJoint* joint = _delayRemoveJoints.front();
        _delayRemoveJoints.erase(_delayRemoveJoints.begin());
        doRemoveJoint(joint);
    }
}

void PhysicsWorld::doRemoveJoint(PhysicsJoint* joint)
{
    // A joint taken out without destruction and queued again keeps its
    // constraints outside the space: only those inside leave it.
    for (cpConstraint* constraint : joint->_cpConstraints)
        if (cpSpaceContainsConstraint(_cpSpace, constraint))
            cpSpaceRemoveConstraint(_cpSpace, constraint);
    eraseFrom(_joints, joint);
    joint->_world = nullptr;
    // A joint taken out without destruction stays with its bodies, which
    // delete it in the end unless it is added again.
    if (!joint->_destoryMark)
        return;
    // Both bodies drop the joint before the delete, otherwise their lists would keep a pointer to
    // freed memory.
    if (joint->_bodyA)
        joint->_bodyA->removeJoint(joint);
    if (joint->_bodyB)
        joint->_bodyB->removeJoint(joint);
    delete joint;
}

// Wipes the joint from the active list and both queues without deleting it: unlike doRemoveJoint,
// this leaves its lifetime to the caller.
void PhysicsWorld::forgetJoint(PhysicsJoint* joint)
{
    if (!isLocked())
        for (cpConstraint* constraint : joint->_cpConstraints)
            if (cpSpaceContainsConstraint(_cpSpace, constraint))
                cpSpaceRemoveConstraint(_cpSpace, constraint);
    eraseFrom(_joints, joint);
    eraseFrom(_delayAddJoints, joint);
    eraseFrom(_delayRemoveJoints, joint);
    joint->_world = nullptr;
}

// Stepping

void PhysicsWorld::step(float delta)
{
    // Manual steps count only with automatic stepping off; otherwise the same time could be
    // simulated twice.
    if (_autoStep)
        return;
    update(delta, true);
}

void PhysicsWorld::update(float delta, bool userCall)
{
    // Waiting joint removals are included because updateBodies flushes them too, ahead of the
    // bodies.
    if (!_delayAddBodies.empty() || !_delayRemoveBodies.empty() || !_delayRemoveJoints.empty())
        updateBodies();

    const Mat4 sceneTransform = _scene ? _scene->getNodeToParentTransform() : Mat4::IDENTITY;
    if (_scene)
        beforeSimulation(_scene, sceneTransform, 1.0f, 1.0f, 0.0f);

    // Joints come after the bodies have entered and received their node transforms, so initJoint
    // works with this frame's state. Removals queued during the walk above are picked up as well.
    if (!_delayAddJoints.empty() || !_delayRemoveJoints.empty())
        updateJoints();

    // A zero or negative delta still flushes the queues and passes the transforms on, but neither
    // steps, draws nor moves nodes.
    if (delta < FLT_EPSILON)
        return;

    if (userCall)
    {
        // A manual step takes the delta as it is: speed, update rate and substeps do not apply.
        cpSpaceStep(_cpSpace, delta);
    }
    else
    {
        _updateTime += delta;
        if (++_updateRateCount >= _updateRate)
        {
            if (_substeps > 0)
            {
                // Time from skipped updates is not lost. With an update rate of 2 and deltas of
                // 0.02, the second call sees 0.04; at speed 0.5 with one substep it makes a single
                // step of 0.02.
                const float dt = _updateTime * _speed / _substeps;
                for (int i = 0; i < _substeps; ++i)
                    cpSpaceStep(_cpSpace, dt);
            }
            _updateRateCount = 0;
            _updateTime = 0.0f;
        }
    }

    if (_debugDrawMask != DEBUGDRAW_NONE)
        debugDraw();

    if (_scene)
        afterSimulation(_scene, sceneTransform, 0.0f);
}

// Walks from parent to child, multiplying scales and adding rotations: a node scaled 0.5 under a
// parent scaled 2 hands its body 1, and 15 degrees under 30 gives 45.
void PhysicsWorld::beforeSimulation(Node* node, const Mat4& parentToWorldTransform, float nodeParentScaleX,
                                    float nodeParentScaleY, float parentRotation)
{
    const float scaleX = nodeParentScaleX * node->getScaleX();
    const float scaleY = nodeParentScaleY * node->getScaleY();
    const float rotation = parentRotation + node->getRotation();
    const Mat4 nodeToWorld = parentToWorldTransform * node->getNodeToParentTransform();
    if (PhysicsBody* body = node->getPhysicsBody())
        body->beforeSimulation(parentToWorldTransform, nodeToWorld, scaleX, scaleY, rotation);
    const Vector<Node*>& children = node->getChildren();
    for (int64_t i = 0; i < children.size(); ++i)
        beforeSimulation(children.at(i), nodeToWorld, scaleX, scaleY, rotation);
}

void PhysicsWorld::afterSimulation(Node* node, const Mat4& parentToWorldTransform, float parentRotation)
{
    const Vector<Node*>& children = node->getChildren();
    // Only children need it, taken before the body moves the node.
    const Mat4 nodeToWorld =
        children.empty() ? Mat4::IDENTITY : parentToWorldTransform * node->getNodeToParentTransform();
    // Read before the body can turn the node, for the same reason as the matrix: children must get
    // an angle and a transform from the same pose.
    const float nodeRotation = node->getRotation();
    if (PhysicsBody* body = node->getPhysicsBody())
        body->afterSimulation(parentToWorldTransform, parentRotation);
    for (int64_t i = 0; i < children.size(); ++i)
        afterSimulation(children.at(i), nodeToWorld, nodeRotation + parentRotation);
}

// Contacts

void PhysicsWorld::dispatchContact(PhysicsContact& contact, int eventCode)
{
    contact.setEventCode(static_cast<PhysicsContact::EventCode>(eventCode));
    contact.setWorld(this);
    // Dispatch is synchronous for the callers' purposes: they read the contact's result right
    // after this call to learn what a listener decided.
    if (_eventDispatcher)
        _eventDispatcher->dispatchEvent(&contact);
}

// Decides once per touch whether the pair collides: joints that forbid it come first, then group
// and bitmasks, then the listener. After a false result chipmunk ignores the pair until the shapes
// separate.
bool PhysicsWorld::collisionBeginCallback(PhysicsContact& contact)
{
    PhysicsShape* shapeA = contact.getShapeA();
    PhysicsShape* shapeB = contact.getShapeB();
    PhysicsBody* bodyA = shapeA->getBody();
    PhysicsBody* bodyB = shapeB->getBody();

    if (bodyA)
    {
        const std::vector<PhysicsJoint*> joints = bodyA->_joints;
        for (PhysicsJoint* joint : joints)
        {
            // Joints that are waiting, removed or in another world have no say; only an active one
            // with collision switched off can block the pair.
            if (!contains(_joints, joint) || joint->isCollisionEnabled())
                continue;
            PhysicsBody* other = joint->getBodyA() == bodyA ? joint->getBodyB() : joint->getBodyA();
            if (other == bodyB)
            {
                // The contact lives on until separation, so clearing the flag also silences the
                // separate event of a pair that was never announced.
                contact.setNotificationEnable(false);
                return false;
            }
        }
    }

    // Both directions must match. Categories 1 and 2 with test masks 2 and 1 give 1 & 1 and 2 & 2,
    // so listeners are told; if either mask is 0 they are not.
    if ((shapeA->getCategoryBitmask() & shapeB->getContactTestBitmask()) == 0 ||
        (shapeB->getCategoryBitmask() & shapeA->getContactTestBitmask()) == 0)
        contact.setNotificationEnable(false);

    bool collides;
    // An equal group other than zero overrides the masks: 3 with 3 collides, -3 with -3 does not.
    // Different groups such as 3 and 4, or group 0, fall through to the masks, which must again
    // match both ways.
    if (shapeA->getGroup() != 0 && shapeA->getGroup() == shapeB->getGroup())
        collides = shapeA->getGroup() > 0;
    else
        collides = (shapeA->getCategoryBitmask() & shapeB->getCollisionBitmask()) != 0 &&
                   (shapeA->getCollisionBitmask() & shapeB->getCategoryBitmask()) != 0;

    // Sent even when the pair will not collide, so a listener can learn of an overlap that has no
    // physical effect; its result then counts for nothing.
    if (contact.isNotificationEnabled())
        dispatchContact(contact, static_cast<int>(PhysicsContact::EventCode::BEGIN));

    if (!collides)
        return false;
    const bool result = contact.getResult();
    // The same contact object serves the later phases, so a refusal must not linger and be read as
    // the answer to the next event.
    contact.setResult(true);
    return result;
}

bool PhysicsWorld::collisionPreSolveCallback(PhysicsContact& contact)
{
    // Without listeners the pair simply goes on colliding. With them this runs every step while
    // the shapes touch, and a refusal holds for that step only, so it has to be repeated.
    if (!contact.isNotificationEnabled())
        return true;
    dispatchContact(contact, static_cast<int>(PhysicsContact::EventCode::PRESOLVE));
    const bool result = contact.getResult();
    contact.setResult(true);
    return result;
}

void PhysicsWorld::collisionPostSolveCallback(PhysicsContact& contact)
{
    if (contact.isNotificationEnabled())
        dispatchContact(contact, static_cast<int>(PhysicsContact::EventCode::POSTSOLVE));
}

void PhysicsWorld::collisionSeparateCallback(PhysicsContact& contact)
{
    if (contact.isNotificationEnabled())
        dispatchContact(contact, static_cast<int>(PhysicsContact::EventCode::SEPARATE));
}

unsigned char PhysicsWorldCallback::collisionBeginCallbackFunc(cpArbiter* arb, cpSpace*, void* data)
{
    cpShape* a = nullptr;
    cpShape* b = nullptr;
    cpArbiterGetShapes(arb, &a, &b);
    PhysicsContact* contact = PhysicsContact::construct(shapeOf(a), shapeOf(b));
    // With no contact object the pair collides by chipmunk's defaults, and the null user data
    // makes the later callbacks skip it.
    if (!contact)
        return cpTrue;
    cpArbiterSetUserData(arb, contact);
    contact->setContactInfo(arb);
    return static_cast<PhysicsWorld*>(data)->collisionBeginCallback(*contact);
}

unsigned char PhysicsWorldCallback::collisionPreSolveCallbackFunc(cpArbiter* arb, cpSpace*, void* data)
{
    auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb));
    if (!contact)
        return cpTrue;
    return static_cast<PhysicsWorld*>(data)->collisionPreSolveCallback(*contact);
}

void PhysicsWorldCallback::collisionPostSolveCallbackFunc(cpArbiter* arb, cpSpace*, void* data)
{
    if (auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb)))
        static_cast<PhysicsWorld*>(data)->collisionPostSolveCallback(*contact);
}

void PhysicsWorldCallback::collisionSeparateCallbackFunc(cpArbiter* arb, cpSpace*, void* data)
{
    auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb));
    if (!contact)
        return;
    static_cast<PhysicsWorld*>(data)->collisionSeparateCallback(*contact);
    // chipmunk caches arbiters and may revive one when the same shapes meet again, so the pointer
    // must be cleared before the contact is released.
    cpArbiterSetUserData(arb, nullptr);
    contact->release();
}

// Queries

void PhysicsWorld::rayCast(PhysicsRayCastCallbackFunc func, const Vec2& start, const Vec2& end, void* data)
{
    if (!func)
        return;
    // Lets bodies added since the last update be hit and removed ones be missed. When called from
    // inside a callback the space is locked, and the query sees it unchanged.
    if (!_delayAddBodies.empty() || !_delayRemoveBodies.empty())
        updateBodies();
    RayCastCallbackInfo info = {this, func, start, end, data};
    PhysicsWorldCallback::continues = true;
    // The filter lets everything through: category and collision bitmasks and groups do not limit
    // what a query reports.
    cpSpaceSegmentQuery(_cpSpace, toCp(start), toCp(end), 0.0, CP_SHAPE_FILTER_ALL,
                        PhysicsWorldCallback::rayCastCallbackFunc, &info);
}

void PhysicsWorld::queryRect(PhysicsQueryRectCallbackFunc func, const Rect& rect, void* data)
{
    if (!func)
        return;
    if (!_delayAddBodies.empty() || !_delayRemoveBodies.empty())
        updateBodies();
    QueryCallbackInfo info = {this, func, data};
    PhysicsWorldCallback::continues = true;
    const cpBB box = cpBBNew(rect.getMinX(), rect.getMinY(), rect.getMaxX(), rect.getMaxY());
    // chipmunk compares bounding boxes here, so a shape may be reported although only its box, not
    // its outline, reaches into the rectangle.
    cpSpaceBBQuery(_cpSpace, box, CP_SHAPE_FILTER_ALL, PhysicsWorldCallback::queryRectCallbackFunc, &info);
}

void PhysicsWorld::queryPoint(PhysicsQueryPointCallbackFunc func, const Vec2& point, void* data)
{
    if (!func)
        return;
    if (!_delayAddBodies.empty() || !_delayRemoveBodies.empty())
        updateBodies();
    QueryCallbackInfo info = {this, func, data};
    PhysicsWorldCallback::continues = true;
    // The distance to a shape is negative inside it, so a limit of 0.0 reports only shapes that
    // contain the point.
    cpSpacePointQuery(_cpSpace, toCp(point), 0.0, CP_SHAPE_FILTER_ALL, PhysicsWorldCallback::queryPointFunc,
                      &info);
}

Vector<PhysicsShape*> PhysicsWorld::getShapes(const Vec2& point) const
{
    Vector<PhysicsShape*> shapes;
    // Being const, this does not flush the queues as queryPoint does: a body still waiting to
    // enter is not found, and one waiting to leave still is.
    cpSpacePointQuery(_cpSpace, toCp(point), 0.0, CP_SHAPE_FILTER_ALL, PhysicsWorldCallback::getShapesAtPointFunc,
                      &shapes);
    return shapes;
}

PhysicsShape* PhysicsWorld::getShape(const Vec2& point) const
{
    cpPointQueryInfo info;
    // Where shapes overlap, the lowest signed distance wins, which is the shape the point lies
    // deepest in. The queues are not flushed here either.
    cpShape* shape = cpSpacePointQueryNearest(_cpSpace, toCp(point), 0.0, CP_SHAPE_FILTER_ALL, &info);
    return shape ? shapeOf(shape) : nullptr;
}

// Debug drawing

void PhysicsWorld::debugDraw()
{
    // Made on first use and tried again on the next draw if the allocation fails.
    if (!_debugDraw)
    {
        _debugDraw = new (std::nothrow) PhysicsDebugDraw(*this);
        if (!_debugDraw)
            return;
    }
    if (_bodies.empty())
        return;
    if (!_debugDraw->begin())
        return;
    if (_debugDrawMask & DEBUGDRAW_SHAPE)
        for (PhysicsBody* body : _bodies)
        {
            // The world's list also holds disabled bodies, which take no part in the simulation.
            if (!body->isEnabled())
                continue;
            for (PhysicsShape* shape : body->getShapes())
                _debugDraw->drawShape(*shape);
        }
    // Only active joints are listed here; one still waiting to enter is not drawn.
    if (_debugDrawMask & DEBUGDRAW_JOINT)
        for (PhysicsJoint* joint : _joints)
            _debugDraw->drawJoint(*joint);
    _debugDraw->end();
}

} // namespace kiln
