/*
 * Runs a Bullet dynamics world and maps between its collision objects and the engine's own. Added
 * objects are retained, listed and registered with Bullet; constraints are held by their bodies,
 * not by the world. A step refreshes the ghost callback, lets components synchronise before and
 * after Bullet simulates, then gathers contacts and runs the collision callbacks. Two flags mark
 * cached answers about the object list as stale, so that they are worked out again only at the
 * next step. Teardown takes constraints off first, then objects, then Bullet's own parts.
 */
#include "physics3d/Physics3DWorld.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <new>

#include "base/Log.h"
#include "physics3d/Physics3DCollider.h"
#include "physics3d/Physics3DComponent.h"
#include "physics3d/Physics3DConstraint.h"
#include "physics3d/Physics3DDebugDrawer.h"
#include "physics3d/Physics3DObject.h"
#include "physics3d/Physics3DRigidBody.h"
#include "physics3d/Physics3DShape.h"

namespace kiln {

namespace {

// Bullet drops whole steps beyond this limit. A dt of 0.11 s holds 6 full steps: 3 are run, 3 are
// lost, and the remaining 0.01 s or so carries over to the next call.
const int kMaxSubSteps = 3;
const float kFixedTimeStep = 1.0f / 60.0f;
// Used for both the manifold pool and the collision algorithm pool.
const int kPoolSize = 4096;

} // namespace

// Conversions

btVector3 convertVec3TobtVector3(const Vec3& vec3)
{
    return btVector3(vec3.x, vec3.y, vec3.z);
}

Vec3 convertbtVector3ToVec3(const btVector3& btVec3)
{
    return Vec3(btVec3.x(), btVec3.y(), btVec3.z());
}

btQuaternion convertQuatTobtQuat(const Quaternion& quat)
{
    return btQuaternion(quat.x, quat.y, quat.z, quat.w);
}

Quaternion convertbtQuatToQuat(const btQuaternion& btQuat)
{
    return Quaternion(btQuat.x(), btQuat.y(), btQuat.z(), btQuat.w());
}

btTransform convertMat4TobtTransform(const Mat4& mat4)
{
    // Mat4 is column-major: row i of the basis gathers element i of each column.
    const float* m = mat4.m;
    // btMatrix3x3 takes its elements row by row. Scale in the matrix goes into the basis
    // unchanged, and elements 3, 7, 11 and 15 are ignored.
    btMatrix3x3 basis(m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]);
    return btTransform(basis, btVector3(m[12], m[13], m[14]));
}

Mat4 convertbtTransformToMat4(const btTransform& btTrans)
{
    // Elements 3, 7, 11 and 15 are not written below and keep what Mat4's default constructor
    // gives them.
    Mat4 mat;
    const btMatrix3x3& basis = btTrans.getBasis();
    for (int i = 0; i < 3; ++i)
    {
        const btVector3& row = basis.getRow(i);
        // Row i is spread over the three columns: row 1 lands in elements 1, 5 and 9.
        mat.m[i] = row.x();
        mat.m[4 + i] = row.y();
        mat.m[8 + i] = row.z();
    }
    const btVector3& origin = btTrans.getOrigin();
    mat.m[12] = origin.x();
    mat.m[13] = origin.y();
    mat.m[14] = origin.z();
    return mat;
}

const char* physics3dVersion()
{
    return "bullet2.82";
}

// Life

Physics3DWorld::Physics3DWorld()
    : _needCollisionChecking(false)
    , _collisionCheckingFlag(false)
    , _needGhostPairCallbackChecking(false)
{
}

Physics3DWorld::~Physics3DWorld()
{
    // Covers the bodies still listed, and must run while they are: it finds the constraints
    // through _objects.
    removeAllPhysics3DConstraints();
    // Bodies that left still hold constraints of this world.
    detachConstraintsFromBodies();
    removeAllPhysics3DObjects();
    // Objects that others still retain outlive the world, so their pointers to it are cleared
    // here.
    detachKnownObjects();

    // The Bullet world first: it still points at everything else.
    _btPhysicsWorld.reset();
    _constraintSolver.reset();
    _ghostCallback.reset();
    _broadphase.reset();
    // Goes before the collision configuration, whose pools it allocates from.
    _dispatcher.reset();
    _collisionConfiguration.reset();
    _debugDrawer.reset();

    std::vector<Physics3DComponent*> components;
    // The loop walks a local list, so a component that leaves the member list during the call
    // cannot disturb it.
    components.swap(_physicsComponents);
    for (Physics3DComponent* component : components)
        component->setPhysics3DObject(nullptr);
}

Physics3DWorld* Physics3DWorld::create(Physics3DWorldDes* info)
{
    auto* world = new (std::nothrow) Physics3DWorld();
    if (world && world->init(info))
    {
        world->autorelease();
        return world;
    }
    delete world;
    return nullptr;
}

bool Physics3DWorld::init(Physics3DWorldDes* info)
{
    // Stands in for a null descriptor: gravity of -9.8 along y and no debug drawing. It is only
    // read, which is what makes the const_cast below acceptable.
    const Physics3DWorldDes defaults;
    if (!info)
        info = const_cast<Physics3DWorldDes*>(&defaults);

    btDefaultCollisionConstructionInfo construction;
    // With null pools the configuration allocates and owns its own, using the sizes given below.
    construction.m_persistentManifoldPool = nullptr;
    construction.m_collisionAlgorithmPool = nullptr;
    construction.m_defaultMaxPersistentManifoldPoolSize = kPoolSize;
    construction.m_defaultMaxCollisionAlgorithmPoolSize = kPoolSize;
    // 0 adds no requirement of its own: Bullet sizes the elements for its built-in algorithms.
    construction.m_customCollisionAlgorithmMaxElementSize = 0;
    construction.m_useEpaPenetrationAlgorithm = true;
    // Built in order of dependence: the dispatcher needs the configuration, and the dynamics world
    // needs all the parts. Bullet keeps raw pointers to them, so this object must keep them alive
    // as long as the dynamics world.
    _collisionConfiguration = std::make_unique<btDefaultCollisionConfiguration>(construction);
    _dispatcher = std::make_unique<btCollisionDispatcher>(_collisionConfiguration.get());
    _broadphase = std::make_unique<btDbvtBroadphase>();
    _constraintSolver = std::make_unique<btSequentialImpulseConstraintSolver>();
    _ghostCallback = std::make_unique<btGhostPairCallback>();
    _btPhysicsWorld = std::make_unique<btDiscreteDynamicsWorld>(_dispatcher.get(), _broadphase.get(),
                                                                _constraintSolver.get(),
                                                                _collisionConfiguration.get());
    // Bullet gives a non-static body the world's gravity when it is added, so this is set before
    // any can join.
    _btPhysicsWorld->setGravity(convertVec3TobtVector3(info->gravity));
    if (info->isDebugDrawEnabled)
    {
        _debugDrawer = std::make_unique<Physics3DDebugDrawer>();
        _btPhysicsWorld->setDebugDrawer(_debugDrawer.get());
    }
    return true;
}

void Physics3DWorld::setGravity(const Vec3& gravity)
{
    _btPhysicsWorld->setGravity(convertVec3TobtVector3(gravity));
}

Vec3 Physics3DWorld::getGravity() const
{
    return convertbtVector3ToVec3(_btPhysicsWorld->getGravity());
}

// Debug drawing

void Physics3DWorld::setDebugDrawEnable(bool enableDebugDraw)
{
    if (!enableDebugDraw)
    {
        _btPhysicsWorld->setDebugDrawer(nullptr);
        return;
    }
    if (_btPhysicsWorld->getDebugDrawer())
        return;
    // Made once and kept while disabled, so enabling again reuses it.
    if (!_debugDrawer)
        _debugDrawer = std::make_unique<Physics3DDebugDrawer>();
    _btPhysicsWorld->setDebugDrawer(_debugDrawer.get());
}

bool Physics3DWorld::isDebugDrawEnabled() const
{
    // Bullet's own pointer is the switch; _debugDrawer stays set while drawing is off and cannot
    // answer this.
    return _btPhysicsWorld->getDebugDrawer() != nullptr;
}

void Physics3DWorld::debugDraw(Renderer* renderer)
{
    if (!_debugDrawer)
        return;
    // Emptied on each call, because with drawing disabled Bullet adds nothing and lines from an
    // earlier frame would otherwise remain.
    _debugDrawer->clear();
    _btPhysicsWorld->debugDrawWorld();
    _debugDrawer->draw(renderer);
}

// Objects

void Physics3DWorld::rememberObject(Physics3DObject* object)
{
    // Kept free of duplicates, so that a single forgetObject is enough.
    if (std::find(_knownObjects.begin(), _knownObjects.end(), object) == _knownObjects.end())
        _knownObjects.push_back(object);
}

void Physics3DWorld::forgetObject(Physics3DObject* object)
{
    auto found = std::find(_knownObjects.begin(), _knownObjects.end(), object);
    if (found != _knownObjects.end())
        _knownObjects.erase(found);
}

void Physics3DWorld::detachKnownObjects()
{
    // The pointer is assigned directly, so nothing alters the list during the walk.
    for (Physics3DObject* object : _knownObjects)
        object->_physicsWorld = nullptr;
    _knownObjects.clear();
}

void Physics3DWorld::addToBullet(Physics3DObject* physicsObj)
{
    // The type tag alone picks the downcast, so it has to match the object's real class. An object
    // with any other tag stays listed and retained but unknown to Bullet.
    if (physicsObj->getObjType() == Physics3DObject::PhysicsObjType::RIGID_BODY)
    {
        _btPhysicsWorld->addRigidBody(static_cast<Physics3DRigidBody*>(physicsObj)->getRigidBody());
    }
    else if (physicsObj->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER)
    {
        // With these filters a collider also overlaps static bodies and other colliders.
        _btPhysicsWorld->addCollisionObject(static_cast<Physics3DCollider*>(physicsObj)->getGhostObject(),
                                            btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    }
}

void Physics3DWorld::removeFromBullet(Physics3DObject* physicsObj)
{
    if (physicsObj->getObjType() == Physics3DObject::PhysicsObjType::RIGID_BODY)
        _btPhysicsWorld->removeRigidBody(static_cast<Physics3DRigidBody*>(physicsObj)->getRigidBody());
    else if (physicsObj->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER)
        _btPhysicsWorld->removeCollisionObject(static_cast<Physics3DCollider*>(physicsObj)->getGhostObject());
}

void Physics3DWorld::addPhysics3DObject(Physics3DObject* physicsObj)
{
    if (!physicsObj)
    {
        log("Physics3DWorld: cannot add a null object");
        return;
    }
    // A second add changes nothing, neither the reference count nor Bullet, so one remove always
    // undoes any number of adds.
    if (std::find(_objects.begin(), _objects.end(), physicsObj) != _objects.end())
        return;
    _objects.push_back(physicsObj);
    physicsObj->retain();
    // Direct callers too: a trigger looks objects up through this pointer.
    physicsObj->setPhysicsWorld(this);
    addToBullet(physicsObj);
    // The new object may bring a callback or be the first collider, so both cached answers are
    // stale.
    _collisionCheckingFlag = true;
    _needGhostPairCallbackChecking = true;
}

void Physics3DWorld::removePhysics3DObject(Physics3DObject* physicsObj)
{
    // A null or unlisted object is not found and is left alone, so each retain gets one release.
    auto found = std::find(_objects.begin(), _objects.end(), physicsObj);
    if (found == _objects.end())
        return;
    _objects.erase(found);
    // Constraints on a body are not taken off here; it keeps them in its list until they are
    // removed or the world is torn down.
    removeFromBullet(physicsObj);
    _collisionCheckingFlag = true;
    _needGhostPairCallbackChecking = true;
    // Last, because this may free the object. Its world pointer is not cleared here;
    // detachKnownObjects deals with remembered objects at teardown.
    physicsObj->release();
}

void Physics3DWorld::removeAllPhysics3DObjects()
{
    std::vector<Physics3DObject*> objects;
    // The member list is empty before the first release, so code run by a destructor finds none of
    // these objects listed.
    objects.swap(_objects);
    // All objects leave Bullet before any is released, so Bullet never holds a pointer to a freed
    // one.
    for (Physics3DObject* object : objects)
        removeFromBullet(object);
    _collisionCheckingFlag = true;
    _needGhostPairCallbackChecking = true;
    for (Physics3DObject* object : objects)
        object->release();
}

Physics3DObject* Physics3DWorld::getPhysicsObject(const btCollisionObject* btObj) const
{
    // A linear search, run twice for each touching manifold. Bullet objects added through
    // getbtWorld, or whose owner has left the list, give null.
    for (Physics3DObject* object : _objects)
    {
        if (object->getObjType() == Physics3DObject::PhysicsObjType::RIGID_BODY)
        {
            if (static_cast<Physics3DRigidBody*>(object)->getRigidBody() == btObj)
                return object;
        }
        else if (object->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER)
        {
            if (static_cast<Physics3DCollider*>(object)->getGhostObject() == btObj)
                return object;
        }
    }
    return nullptr;
}

// Constraints

void Physics3DWorld::addPhysics3DConstraint(Physics3DConstraint* constraint, bool disableCollisionsBetweenLinkedObjs)
{
    if (!constraint || !constraint->getbtConstraint())
    {
        log("Physics3DWorld: cannot add a null constraint");
        return;
    }
    // The bodies' lists are the only references taken here; the world keeps no list of
    // constraints. Either body may be null.
    if (Physics3DRigidBody* body = constraint->getBodyA())
        body->addConstraint(constraint);
    if (Physics3DRigidBody* body = constraint->getBodyB())
        body->addConstraint(constraint);
    // With the flag true, Bullet ignores collisions between the two linked bodies.
    _btPhysicsWorld->addConstraint(constraint->getbtConstraint(), disableCollisionsBetweenLinkedObjs);
}

void Physics3DWorld::removePhysics3DConstraint(Physics3DConstraint* constraint)
{
    if (!constraint)
        return;
    // Held while the bodies let go: the last release would free it midway.
    constraint->retain();
    // Taken out of Bullet while the bodies still hold it, so the simulation never sees a
    // half-detached constraint.
    _btPhysicsWorld->removeConstraint(constraint->getbtConstraint());
    if (Physics3DRigidBody* body = constraint->getBodyA())
        body->removeConstraint(constraint);
    if (Physics3DRigidBody* body = constraint->getBodyB())
        body->removeConstraint(constraint);
    constraint->release();
}

void Physics3DWorld::removeAllPhysics3DConstraints()
{
    for (Physics3DObject* object : _objects)
    {
        if (object->getObjType() != Physics3DObject::PhysicsObjType::RIGID_BODY)
            continue;
        auto* body = static_cast<Physics3DRigidBody*>(object);
        std::vector<Physics3DConstraint*> constraints;
        // The body's list is empty before any release. A constraint between two listed bodies is
        // met once in each list, and each visit drops that body's reference, so it lives at least
        // until the second.
        constraints.swap(body->_constraintList);
        for (Physics3DConstraint* constraint : constraints)
        {
            _btPhysicsWorld->removeConstraint(constraint->getbtConstraint());
            constraint->release();
        }
    }
}

void Physics3DWorld::detachConstraintsFromBodies()
{
    // A copy: a last release may free a body, which then forgets itself.
    const std::vector<Physics3DObject*> known = _knownObjects;
    for (Physics3DObject* object : known)
    {
        if (object->getObjType() != Physics3DObject::PhysicsObjType::RIGID_BODY)
            continue;
        auto* body = static_cast<Physics3DRigidBody*>(object);
        std::vector<Physics3DConstraint*> constraints;
        constraints.swap(body->_constraintList);
        for (Physics3DConstraint* constraint : constraints)
        {
            _btPhysicsWorld->removeConstraint(constraint->getbtConstraint());
            // The partner may be a body that never joined this world.
            Physics3DRigidBody* other = constraint->getBodyA() == body ? constraint->getBodyB() : constraint->getBodyA();
            if (other && other != body)
                other->removeConstraint(constraint);
            // This body's reference is kept until here, so the constraint stays alive while the
            // partner lets go of its own.
            constraint->release();
        }
    }
}

// Stepping

void Physics3DWorld::setGhostPairCallback()
{
    if (!_needGhostPairCallbackChecking)
        return;
    // Bullet fills a ghost object's list of overlaps only through this callback, so it is needed
    // as soon as one collider is listed and left out otherwise.
    const bool hasCollider = std::any_of(_objects.begin(), _objects.end(), [](Physics3DObject* object) {
        return object->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER;
    });
    _broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(hasCollider ? _ghostCallback.get()
                                                                                     : nullptr);
    _needGhostPairCallbackChecking = false;
}

void Physics3DWorld::stepSimulate(float dt)
{
    if (!_btPhysicsWorld)
        return;
    // Before the step, because the step is what records the overlaps.
    setGhostPairCallback();
    // Copies: a component may leave the list from inside the loop.
    const std::vector<Physics3DComponent*> before = _physicsComponents;
    for (Physics3DComponent* component : before)
    {
        // An earlier component may have removed this one. The pointer is only compared here, not
        // followed, so a stale one is skipped. A component added during the loop is not in the
        // copy and gets no preSimulate in this step.
        if (std::find(_physicsComponents.begin(), _physicsComponents.end(), component) != _physicsComponents.end())
            component->preSimulate();
    }
    _btPhysicsWorld->stepSimulation(dt, kMaxSubSteps, kFixedTimeStep);
    // Copied again after the step, so components that joined since the first copy get their
    // postSimulate.
    const std::vector<Physics3DComponent*> after = _physicsComponents;
    for (Physics3DComponent* component : after)
    {
        if (std::find(_physicsComponents.begin(), _physicsComponents.end(), component) != _physicsComponents.end())
            component->postSimulate();
    }
    // After postSimulate, so that callbacks run once the components are synchronised. This happens
    // once per call, not per fixed step: when dt is too short to complete a fixed step, the
    // manifolds of the last one are reported again.
    if (needCollisionChecking())
        collisionChecking();
}

bool Physics3DWorld::needCollisionChecking()
{
    // The list is scanned only when the flag is set, so whatever changes an object's callback has
    // to set it too; otherwise the old answer stays in use.
    if (_collisionCheckingFlag)
    {
        _needCollisionChecking = std::any_of(_objects.begin(), _objects.end(), [](Physics3DObject* object) {
            return static_cast<bool>(object->getCollisionCallback());
        });
        _collisionCheckingFlag = false;
    }
    return _needCollisionChecking;
}

void Physics3DWorld::collisionChecking()
{
    // Every contact of the step is gathered before any callback runs: a
    // callback that removes an object destroys its manifolds, and Bullet
    // moves the last manifold into the freed index, so a walk that called
    // back as it went would skip it.
    struct Contact
    {
        Physics3DCollisionInfo info;
        // Whose callbacks were set when the contact was gathered.
        bool callA;
        bool callB;
    };
    std::vector<Contact> contacts;
    for (int i = 0; i < _dispatcher->getNumManifolds(); ++i)
    {
        btPersistentManifold* manifold = _dispatcher->getManifoldByIndexInternal(i);
        const int numContacts = manifold->getNumContacts();
        // Bullet keeps a manifold while the bounds of two objects overlap, even when the shapes
        // themselves do not touch.
        if (numContacts <= 0)
            continue;
        // Null for a Bullet object with no listed owner. The contact is still reported if the
        // other side has a callback, so callbacks must allow for a null objA or objB.
        Physics3DObject* objA = getPhysicsObject(manifold->getBody0());
        Physics3DObject* objB = getPhysicsObject(manifold->getBody1());
        const bool callA = objA && objA->getCollisionCallback();
        const bool callB = objB && objB->getCollisionCallback();
        if (!callA && !callB)
            continue;

        Contact contact{Physics3DCollisionInfo(), callA, callB};
        contact.info.objA = objA;
        contact.info.objB = objB;
        contact.info.collisionPointList.reserve(static_cast<size_t>(numContacts));
        for (int j = 0; j < numContacts; ++j)
        {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            // Copied by value, since a callback may destroy the manifold. The order must follow
            // the fields of CollisionPoint: local and world on A, local and world on B, then the
            // normal, which points from B towards A.
            contact.info.collisionPointList.push_back({convertbtVector3ToVec3(point.m_localPointA),
                                                       convertbtVector3ToVec3(point.getPositionWorldOnA()),
                                                       convertbtVector3ToVec3(point.m_localPointB),
                                                       convertbtVector3ToVec3(point.getPositionWorldOnB()),
                                                       convertbtVector3ToVec3(point.m_normalWorldOnB)});
        }
        contacts.push_back(std::move(contact));
    }

    // Every object of a gathered contact is held until all callbacks have
    // run: one may remove, and so release, an object of a later contact.
    for (const Contact& contact : contacts)
    {
        // One reference per contact: an object in three contacts is retained three times here and
        // released three times below.
        if (contact.info.objA)
            contact.info.objA->retain();
        if (contact.info.objB)
            contact.info.objB->retain();
    }
    for (const Contact& contact : contacts)
    {
        // callA implies that objA is not null. The callback is looked up again because an earlier
        // one may have cleared it. An object that an earlier callback removed from the world still
        // gets its call.
        if (contact.callA && contact.info.objA->getCollisionCallback())
            contact.info.objA->getCollisionCallback()(contact.info);
        if (contact.callB && contact.info.objB->getCollisionCallback())
            contact.info.objB->getCollisionCallback()(contact.info);
    }
    for (const Contact& contact : contacts)
    {
        // May free the object, which is why the releases wait until no callback is left to run.
        if (contact.info.objB)
            contact.info.objB->release();
        if (contact.info.objA)
            contact.info.objA->release();
    }
}

// Queries

bool Physics3DWorld::rayCast(const Vec3& startPos, const Vec3& endPos, HitResult* result)
{
    const btVector3 from = convertVec3TobtVector3(startPos);
    const btVector3 to = convertVec3TobtVector3(endPos);
    btCollisionWorld::ClosestRayResultCallback callback(from, to);
    callback.m_closestHitFraction = 1.0f;
    // This group and mask let the ray hit static bodies and colliders as well as moving bodies.
    callback.m_collisionFilterGroup = btBroadphaseProxy::DefaultFilter;
    callback.m_collisionFilterMask = btBroadphaseProxy::AllFilter;
    _btPhysicsWorld->rayTest(from, to, callback);
    if (!callback.hasHit())
    {
        // Only hitObj is reset on a miss; the position and normal keep their former values.
        if (result)
            result->hitObj = nullptr;
        return false;
    }
    if (result)
    {
        // Can be null even on a hit, when no listed object owns the Bullet object, so callers
        // should go by the return value. A ray from (0, 10, 0) to (0, -10, 0) onto a floor whose
        // top is at y = 0 gives position (0, 0, 0) and normal (0, 1, 0).
        result->hitObj = getPhysicsObject(callback.m_collisionObject);
        result->hitPosition = convertbtVector3ToVec3(callback.m_hitPointWorld);
        result->hitNormal = convertbtVector3ToVec3(callback.m_hitNormalWorld);
    }
    return true;
}

bool Physics3DWorld::sweepShape(Physics3DShape* shape, const Mat4& startTransform, const Mat4& endTransform,
                                HitResult* result)
{
    // A null shape and a wrapper without a Bullet shape are refused alike.
    btCollisionShape* btShape = shape ? shape->getbtShape() : nullptr;
    if (!btShape || !btShape->isConvex())
    {
        // Bullet sweeps only convex shapes; anything else would be read as one.
        log("Physics3DWorld: cannot sweep %s", btShape ? "a shape that is not convex" : "a null shape");
        if (result)
            result->hitObj = nullptr;
        return false;
    }
    const btTransform from = convertMat4TobtTransform(startTransform);
    const btTransform to = convertMat4TobtTransform(endTransform);
    // The callback takes only the two origins; the rotations reach Bullet through the full
    // transforms passed to the sweep.
    btCollisionWorld::ClosestConvexResultCallback callback(from.getOrigin(), to.getOrigin());
    callback.m_closestHitFraction = 1.0f;
    callback.m_collisionFilterGroup = btBroadphaseProxy::DefaultFilter;
    callback.m_collisionFilterMask = btBroadphaseProxy::AllFilter;
    // The isConvex check above is what makes this downcast valid. The last argument allows no
    // penetration.
    _btPhysicsWorld->convexSweepTest(static_cast<btConvexShape*>(btShape), from, to, callback, 0.0f);
    // The fraction starts at 1 and a hit lowers it: 0.25 means contact a quarter of the way along.
    // Written as a negation, the test also counts NaN as a miss.
    if (!(callback.m_closestHitFraction < 1.0f))
    {
        if (result)
            result->hitObj = nullptr;
        return false;
    }
    if (result)
    {
        // The sweep does not exclude the owner of the shape, so sweeping the shape of a listed
        // body from where it stands can report that body itself.
        result->hitObj = getPhysicsObject(callback.m_hitCollisionObject);
        result->hitPosition = convertbtVector3ToVec3(callback.m_hitPointWorld);
        result->hitNormal = convertbtVector3ToVec3(callback.m_hitNormalWorld);
    }
    return true;
}

} // namespace kiln
