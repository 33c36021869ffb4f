/*
 * Ties a node to a physics object by copying poses between them around each simulation step.
 * addToPhysicsWorld puts the object into a world and the component into that world's list;
 * preSimulate then writes the node's pose to Bullet, and postSimulate writes Bullet's result back
 * to the node, as the sync flag permits. A fixed offset between node and object is applied through
 * its inverse on the way in and directly on the way out. The world is reached through the object,
 * so leaving the list must come before the object is released or replaced.
 */
#include "physics3d/Physics3DComponent.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "physics3d/Physics3DCollider.h"
#include "physics3d/Physics3DObject.h"
#include "physics3d/Physics3DRigidBody.h"
#include "physics3d/Physics3DWorld.h"

namespace kiln {

namespace {

// Scales the three basis columns to unit length, so that a node's scale
// never reaches the simulation.
void normaliseBasis(Mat4& mat)
{
    // The fourth column, the translation, is left alone. A column (0, 3, 4) has length 5 and
    // becomes (0, 0.6, 0.8); a zero column stays zero, which avoids a division by zero.
    for (int column = 0; column < 3; ++column)
    {
        float* m = mat.m + column * 4;
        const float length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        if (length > 0.0f)
        {
            m[0] /= length;
            m[1] /= length;
            m[2] /= length;
        }
    }
}

// A flag with both bits set answers true for either direction.
bool hasBit(Physics3DComponent::PhysicsSyncFlag flag, Physics3DComponent::PhysicsSyncFlag bit)
{
    return (static_cast<int>(flag) & static_cast<int>(bit)) != 0;
}

} // namespace

const std::string& Physics3DComponent::getPhysics3DComponentName()
{
    static const std::string name = "___Physics3DComponent___";
    return name;
}

Physics3DComponent::Physics3DComponent()
    : _physics3DObj(nullptr)
    , _syncFlag(PhysicsSyncFlag::NODE_AND_PHYSICS)
{
}

Physics3DComponent::~Physics3DComponent()
{
    // The world must not step a component that is gone.
    leaveSynchronisation();
    if (_physics3DObj)
        _physics3DObj->release();
}

// A null object is accepted: the component then synchronises nothing until setPhysics3DObject
// gives it one.
Physics3DComponent* Physics3DComponent::create(Physics3DObject* physicsObj, const Vec3& translateInPhysics,
                                               const Quaternion& rotInPhysics)
{
    auto* component = new (std::nothrow) Physics3DComponent();
    if (component && component->init())
    {
        component->setPhysics3DObject(physicsObj);
        component->setTransformInPhysics(translateInPhysics, rotInPhysics);
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

bool Physics3DComponent::init()
{
    setName(getPhysics3DComponentName());
    return Component::init();
}

// The component retains its object. The new one is not registered here; that takes
// addToPhysicsWorld, called directly or through onEnter.
void Physics3DComponent::setPhysics3DObject(Physics3DObject* physicsObj)
{
    if (physicsObj == _physics3DObj)
        return;
    // The list belongs to the old object's world; it would keep stepping us.
    leaveSynchronisation();
    if (physicsObj)
        physicsObj->retain();
    if (_physics3DObj)
        _physics3DObj->release();
    _physics3DObj = physicsObj;
}

void Physics3DComponent::setTransformInPhysics(const Vec3& translateInPhysics, const Quaternion& rotInPhysics)
{
    Mat4::createRotation(rotInPhysics, &_transformInPhysics);
    _transformInPhysics.m[12] = translateInPhysics.x;
    _transformInPhysics.m[13] = translateInPhysics.y;
    _transformInPhysics.m[14] = translateInPhysics.z;
    // Cached because syncNodeToPhysics needs it on every call. The two matrices must change
    // together, or a pose would not survive the trip to Bullet and back.
    _invTransformInPhysics = _transformInPhysics.getInversed();
}

void Physics3DComponent::addToPhysicsWorld(Physics3DWorld* world)
{
    if (!_physics3DObj || !world)
        return;
    // leaveSynchronisation, setEnabled and onEnter all find the world through the object, so it
    // has to be recorded there.
    _physics3DObj->setPhysicsWorld(world);
    world->addPhysics3DObject(_physics3DObj);

    std::vector<Physics3DComponent*>& components = world->_physicsComponents;
    // A second entry would synchronise the component twice, and leaveSynchronisation erases just
    // one.
    if (std::find(components.begin(), components.end(), this) != components.end())
        return;
    // Before the nearest registered ancestor: a parent is synchronised after
    // its children.
    for (Node* ancestor = _owner ? _owner->getParent() : nullptr; ancestor; ancestor = ancestor->getParent())
    {
        // The walk goes upwards, so the closest ancestor wins. With A listed, adding its child B
        // gives B, A; adding B's child C then gives C, B, A.
        auto found = std::find_if(components.begin(), components.end(),
                                  [ancestor](Physics3DComponent* other) { return other->getOwner() == ancestor; });
        if (found != components.end())
        {
            components.insert(found, this);
            return;
        }
    }
    components.insert(components.begin(), this);
}

// Takes out the list entry alone; the object stays in its world. A repeated call finds nothing and
// does nothing, so onExit, onRemove and the destructor may follow one another.
void Physics3DComponent::leaveSynchronisation()
{
    Physics3DWorld* world = _physics3DObj ? _physics3DObj->getPhysicsWorld() : nullptr;
    if (!world)
        return;
    std::vector<Physics3DComponent*>& components = world->_physicsComponents;
    auto found = std::find(components.begin(), components.end(), this);
    if (found != components.end())
        components.erase(found);
}

void Physics3DComponent::setEnabled(bool enabled)
{
    // Compared before the base class stores the new value. Without a change the object is neither
    // added nor removed a second time.
    const bool changed = enabled != _enabled;
    Component::setEnabled(enabled);
    if (!changed || !_physics3DObj)
        return;
    Physics3DWorld* world = _physics3DObj->getPhysicsWorld();
    if (!world)
        return;
    if (enabled)
        world->addPhysics3DObject(_physics3DObj);
    else
        world->removePhysics3DObject(_physics3DObj);
}

void Physics3DComponent::onEnter()
{
    Component::onEnter();
    // Only an object that never joined: a node that comes back stays out.
    if (!_physics3DObj || _physics3DObj->getPhysicsWorld() || !_owner)
        return;
    Scene* scene = _owner->getScene();
    if (scene && scene->getPhysics3DWorld())
        addToPhysicsWorld(scene->getPhysics3DWorld());
}

void Physics3DComponent::onExit()
{
    Component::onExit();
    // This takes the object out of the world but does not touch the component list, hence the
    // separate call after it.
    setEnabled(false);
    leaveSynchronisation();
}

void Physics3DComponent::onRemove()
{
    Component::onRemove();
    // Removed from a running node: onExit does not come.
    leaveSynchronisation();
}

void Physics3DComponent::preSimulate()
{
    if (hasBit(_syncFlag, PhysicsSyncFlag::NODE_TO_PHYSICS) && _physics3DObj && _owner)
        syncNodeToPhysics();
}

void Physics3DComponent::postSimulate()
{
    if (hasBit(_syncFlag, PhysicsSyncFlag::PHYSICS_TO_NODE) && _physics3DObj && _owner)
        syncPhysicsToNode();
}

void Physics3DComponent::syncNodeToPhysics()
{
    if (!_physics3DObj || !_owner)
        return;
    Mat4 transform = _owner->getNodeToWorldTransform();
    // Done before the offset is applied, so the offset keeps its length in world units: under a
    // node scale of 2, an offset of 1 still moves the object by 1.
    normaliseBasis(transform);
    // With an offset of (0, 1, 0) and no rotation, a node at (5, 0, 0) puts the object at (5, -1,
    // 0). syncPhysicsToNode adds the offset again and returns to (5, 0, 0).
    transform = transform * _invTransformInPhysics;

    if (_physics3DObj->getObjType() == Physics3DObject::PhysicsObjType::RIGID_BODY)
    {
        btRigidBody* body = static_cast<Physics3DRigidBody*>(_physics3DObj)->getRigidBody();
        // A body without a motion state is left where it is.
        btMotionState* motionState = body->getMotionState();
        if (!motionState)
            return;
        motionState->setWorldTransform(convertMat4TobtTransform(transform));
        // Setting it again makes the body read its transform back from it.
        body->setMotionState(motionState);
    }
    else if (_physics3DObj->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER)
    {
        // A ghost object has no motion state, so its transform is set directly.
        static_cast<Physics3DCollider*>(_physics3DObj)
            ->getGhostObject()
            ->setWorldTransform(convertMat4TobtTransform(transform));
    }
}

void Physics3DComponent::syncPhysicsToNode()
{
    if (!_physics3DObj || !_owner)
        return;
    const Physics3DObject::PhysicsObjType type = _physics3DObj->getObjType();
    if (type != Physics3DObject::PhysicsObjType::RIGID_BODY && type != Physics3DObject::PhysicsObjType::COLLIDER)
        return;

    Node* parent = _owner->getParent();
    const Mat4 parentTransform = parent ? parent->getNodeToWorldTransform() : Mat4::IDENTITY;
    // Brings the world pose into the parent's space, since the node's position and rotation are
    // relative to its parent. Under a parent at the origin with scale 2, an object at x = 10 gives
    // a local x of 5.
    Mat4 transform = parentTransform.getInversed() * _physics3DObj->getWorldTransform();
    // The inverse of a scaled parent also scales the basis, to 0.5 in that case; this restores
    // unit length so that a pure rotation is left to decompose.
    normaliseBasis(transform);
    transform = transform * _transformInPhysics;

    Vec3 scale;
    Vec3 translation;
    Quaternion rotation;
    // The scale is taken out but not used: the node keeps its own, which the simulation never saw.
    transform.decompose(&scale, &rotation, &translation);
    rotation.normalize();
    _owner->setPosition3D(translation);
    _owner->setRotationQuat(rotation);
}

} // namespace kiln
