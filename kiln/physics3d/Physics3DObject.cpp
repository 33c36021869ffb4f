#include "physics3d/Physics3DObject.h"

#include "physics3d/Physics3DWorld.h"

namespace kiln {

Physics3DObject::Physics3DObject()
    : _type(PhysicsObjType::UNKNOWN)
    , _userData(nullptr)
    , _physicsWorld(nullptr)
    , _mask(0xffffffffu)
{
}

Physics3DObject::~Physics3DObject()
{
    setPhysicsWorld(nullptr);
}

void Physics3DObject::setPhysicsWorld(Physics3DWorld* world)
{
    if (world == _physicsWorld)
        return;
    // The world keeps every object that points at it, listed or not, so that
    // it can clear those pointers when it goes before them.
    if (_physicsWorld)
        _physicsWorld->forgetObject(this);
    _physicsWorld = world;
    if (_physicsWorld)
        _physicsWorld->rememberObject(this);
}

} // namespace kiln
