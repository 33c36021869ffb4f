/*
 * Keeps the list of objects overlapping a collider's ghost object and reports changes to the
 * owner. Adding and removing both update the list before calling out, so the enter and exit
 * functions already see the new state; an object added twice enters once.
 */
#include "physics3d/btCollider.h"

#include "physics3d/Physics3DCollider.h"
#include "physics3d/Physics3DWorld.h"

namespace kiln {

btCollider::btCollider(Physics3DCollider* owner)
    : _owner(owner)
{
}

btCollider::~btCollider() = default;

void btCollider::addOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btBroadphaseProxy* /*thisProxy*/)
{
    auto* otherObject = static_cast<btCollisionObject*>(otherProxy->m_clientObject);
    if (m_overlappingObjects.findLinearSearch(otherObject) != m_overlappingObjects.size())
        return;
    // The list is kept whether or not the owner is a trigger; only the report depends on that.
    m_overlappingObjects.push_back(otherObject);
    if (_owner->onTriggerEnter && _owner->isTrigger())
        _owner->onTriggerEnter(getPhysicsObject(otherObject));
}

void btCollider::removeOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btDispatcher* /*dispatcher*/,
                                                 btBroadphaseProxy* /*thisProxy*/)
{
    auto* otherObject = static_cast<btCollisionObject*>(otherProxy->m_clientObject);
    const int index = m_overlappingObjects.findLinearSearch(otherObject);
    if (index == m_overlappingObjects.size())
        return;
    // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
    m_overlappingObjects[index] = m_overlappingObjects[m_overlappingObjects.size() - 1];
    m_overlappingObjects.pop_back();
    if (_owner->onTriggerExit && _owner->isTrigger())
        _owner->onTriggerExit(getPhysicsObject(otherObject));
}

Physics3DObject* btCollider::getPhysicsObject(const btCollisionObject* btObj) const
{
    Physics3DWorld* world = _owner->getPhysicsWorld();
    return world ? world->getPhysicsObject(btObj) : nullptr;
}

} // namespace kiln
