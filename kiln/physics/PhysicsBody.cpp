/*
 * Wraps one chipmunk body as a node component and keeps the two in step. Shapes add their area,
 * mass and moment to running totals, and applyKindAndMass turns the totals and the dynamic flag
 * into a static, kinematic or dynamic chipmunk body. For each simulation step, beforeSimulation
 * writes the node's scale, rotation and centre into the body and records them, and afterSimulation
 * compares with that record and moves the node, so the calls must come in that order. Changes of
 * kind and reindexing wait for the world's runWhenUnlocked while the space is locked, with the
 * body retained until they run.
 */
#include "physics/PhysicsBody.h"

#include <chipmunk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Log.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"

namespace kiln {

const std::string PhysicsBody::COMPONENT_NAME = "PhysicsBody";
const PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT(0.1f, 0.5f, 0.5f);

namespace {

// In force only while the matching default flag is set; the first mass or moment added replaces
// them instead of adding to them.
const float kDefaultMass = 1.0f;
const float kDefaultMoment = 200.0f;
// Degrees, clockwise, to radians, counter-clockwise.
const double kDegreesToChipmunk = -0.017453292519943295;

cpVect toCp(const Vec2& v)
{
    return cpv(static_cast<cpFloat>(v.x), static_cast<cpFloat>(v.y));
}

Vec2 toVec2(const cpVect& v)
{
    return Vec2(static_cast<float>(v.x), static_cast<float>(v.y));
}

// Every body simulates through this function: it applies the gravity switch
// and the velocity limits, and gives kinematic bodies (dynamic with infinite
// mass) their gravity, which chipmunk's own update skips.
void updateVelocity(cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt)
{
    auto* owner = static_cast<PhysicsBody*>(cpBodyGetUserData(body));
    // A body without an owner still gets the gravity passed in.
    const cpVect g = owner && !owner->isGravityEnabled() ? cpvzero : gravity;
    if (cpBodyGetType(body) == CP_BODY_TYPE_KINEMATIC)
    {
        // For example, a velocity of -10 with damping 0.9, gravity -98 and a dt of 0.1 gives -9 -
        // 9.8 = -18.8.
        cpBodySetVelocity(body, cpvadd(cpvmult(cpBodyGetVelocity(body), damping), cpvmult(g, dt)));
        cpBodySetAngularVelocity(body, cpBodyGetAngularVelocity(body) * damping);
        // Chipmunk's own update clears the force and torque after using them; this branch bypasses
        // it, so they would otherwise pile up.
        cpBodySetForce(body, cpvzero);
        cpBodySetTorque(body, 0.0);
    }
    else
    {
        cpBodyUpdateVelocity(body, g, damping, dt);
    }
    if (!owner)
        return;
    const cpFloat limit = owner->getVelocityLimit();
    // INFINITY means no limit. The clamp shortens the vector but keeps its direction: (30, 40)
    // under a limit of 25 becomes (15, 20).
    if (limit != INFINITY)
        cpBodySetVelocity(body, cpvclamp(cpBodyGetVelocity(body), limit));
    const cpFloat angularLimit = owner->getAngularVelocityLimit();
    if (angularLimit != INFINITY)
        cpBodySetAngularVelocity(body, cpfclamp(cpBodyGetAngularVelocity(body), -angularLimit, angularLimit));
}

} // namespace

PhysicsBody::PhysicsBody()
    : _world(nullptr)
    , _cpBody(nullptr)
    , _dynamic(true)
    , _rotationEnabled(true)
    , _gravityEnabled(true)
    , _massDefault(true)
    , _momentDefault(true)
    , _mass(kDefaultMass)
    , _area(0.0f)
    , _density(0.0f)
    , _moment(kDefaultMoment)
    , _dampingEnabled(false)
    , _linearDamping(0.0f)
    , _angularDamping(0.0f)
    , _tag(0)
    , _massSetByUser(false)
    , _momentSetByUser(false)
    , _rotationOffset(0.0f)
    , _recordRotation(0.0f)
    , _recordAngle(0.0)
    , _recordScaleX(1.0f)
    , _recordScaleY(1.0f)
    , _velocityLimit(INFINITY)
    , _angularVelocityLimit(INFINITY)
    , _inSpace(false)
    , _parentToWorld(Mat4::IDENTITY)
    , _worldToParent(Mat4::IDENTITY)
{
    _name = COMPONENT_NAME;
}

PhysicsBody::~PhysicsBody()
{
    // The list is copied and emptied first, so a removeJoint on this body during the loop finds
    // nothing to erase. Each joint is also taken off the body at its other end, which would
    // otherwise keep a pointer to a deleted joint.
    const std::vector<PhysicsJoint*> joints = _joints;
    _joints.clear();
    for (PhysicsJoint* joint : joints)
    {
        PhysicsBody* other = joint->getBodyA() == this ? joint->getBodyB() : joint->getBodyA();
        if (other && other != this)
            other->removeJoint(joint);
        delete joint;
    }
    // The shapes may outlive the body: they go back to the shared body.
    for (PhysicsShape* shape : _shapes)
    {
        shape->_body = nullptr;
        shape->bindChipmunkShapes();
    }
    _shapes.clear();
    // Freed only after the joints and shapes have let go of it.
    if (_cpBody)
        cpBodyFree(_cpBody);
}

PhysicsBody* PhysicsBody::create()
{
    auto* body = new (std::nothrow) PhysicsBody();
    if (body && body->init())
    {
        body->autorelease();
        return body;
    }
    delete body;
    return nullptr;
}

PhysicsBody* PhysicsBody::create(float mass)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    // An infinite mass passes and gives a kinematic body.
    if (!(mass > 0.0f))
    {
        log("PhysicsBody: cannot create a body of mass %g", static_cast<double>(mass));
        return nullptr;
    }
    auto* body = new (std::nothrow) PhysicsBody();
    if (body)
    {
        // Set before init, whose applyKindAndMass hands it to chipmunk. With the default flag
        // cleared, shapes add to this mass: 5 here and a shape of 2 make 7.
        body->_mass = mass;
        body->_massDefault = false;
        if (body->init())
        {
            body->autorelease();
            return body;
        }
    }
    delete body;
    return nullptr;
}

PhysicsBody* PhysicsBody::create(float mass, float moment)
{
    if (!(mass > 0.0f) || !(moment > 0.0f))
    {
        log("PhysicsBody: cannot create a body of mass %g and moment %g", static_cast<double>(mass),
            static_cast<double>(moment));
        return nullptr;
    }
    auto* body = new (std::nothrow) PhysicsBody();
    if (body)
    {
        body->_mass = mass;
        body->_massDefault = false;
        body->_moment = moment;
        body->_momentDefault = false;
        if (body->init())
        {
            body->autorelease();
            return body;
        }
    }
    delete body;
    return nullptr;
}

// Builds a body around one shape for the create functions below; edge shapes make it static. If
// Shape::create returns null, addShape ignores it and the body comes back without a shape.
template <typename Shape, typename... Args>
PhysicsBody* PhysicsBody::createWithShape(bool edge, Args&&... args)
{
    PhysicsBody* body = create();
    if (!body)
        return nullptr;
    body->addShape(Shape::create(std::forward<Args>(args)...));
    if (edge)
        body->setDynamic(false);
    return body;
}

PhysicsBody* PhysicsBody::createCircle(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    return createWithShape<PhysicsShapeCircle>(false, radius, material, offset);
}

PhysicsBody* PhysicsBody::createBox(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    return createWithShape<PhysicsShapeBox>(false, size, material, offset);
}

PhysicsBody* PhysicsBody::createPolygon(const Vec2* points, int count, const PhysicsMaterial& material,
                                        const Vec2& offset)
{
    return createWithShape<PhysicsShapePolygon>(false, points, count, material, offset);
}

PhysicsBody* PhysicsBody::createEdgeSegment(const Vec2& a, const Vec2& b, const PhysicsMaterial& material,
                                            float border)
{
    return createWithShape<PhysicsShapeEdgeSegment>(true, a, b, material, border);
}

PhysicsBody* PhysicsBody::createEdgeBox(const Size& size, const PhysicsMaterial& material, float border,
                                        const Vec2& offset)
{
    return createWithShape<PhysicsShapeEdgeBox>(true, size, material, border, offset);
}

PhysicsBody* PhysicsBody::createEdgePolygon(const Vec2* points, int count, const PhysicsMaterial& material,
                                            float border)
{
    return createWithShape<PhysicsShapeEdgePolygon>(true, points, count, material, border);
}

PhysicsBody* PhysicsBody::createEdgeChain(const Vec2* points, int count, const PhysicsMaterial& material,
                                          float border)
{
    return createWithShape<PhysicsShapeEdgeChain>(true, points, count, material, border);
}

bool PhysicsBody::init()
{
    // chipmunk takes only a finite positive mass; the kind writer below
    // settles what the stored values mean.
    _cpBody = cpBodyNew(kDefaultMass, kDefaultMoment);
    if (!_cpBody)
        return false;
    // updateVelocity gets from the chipmunk body back to this object through the user data.
    cpBodySetUserData(_cpBody, this);
    cpBodySetVelocityUpdateFunc(_cpBody, updateVelocity);
    applyKindAndMass();
    return true;
}

// Kind and mass

void PhysicsBody::applyKindAndMass()
{
    // The dynamic flag is looked at first: a body that is not dynamic is static whatever its mass.
    const cpBodyType wanted = !_dynamic ? CP_BODY_TYPE_STATIC
                                        : (std::isinf(_mass) ? CP_BODY_TYPE_KINEMATIC : CP_BODY_TYPE_DYNAMIC);
    if (cpBodyGetType(_cpBody) != wanted)
    {
        // Chipmunk cannot take bodies or shapes out of a space during a step. The delayed call
        // works out the kind again from the fields, so several changes made in one step end in the
        // last state.
        if (_world && _world->isLocked())
        {
            retain();
            _world->runWhenUnlocked([this]() {
                applyKindAndMass();
                release();
            });
            return;
        }
        switchKind(wanted);
    }
    writeMassAndMoment();
}

// Takes the body and its shapes out of the space, changes the type and puts them back, so that
// chipmunk files the shapes among the static or the moving ones afresh.
void PhysicsBody::switchKind(int type)
{
    const auto wanted = static_cast<cpBodyType>(type);
    cpSpace* space = _world ? _world->getSpace() : nullptr;
    std::vector<cpShape*> shapesInSpace;
    if (space)
    {
        // Only shapes found in the space are remembered, so none is added below that was not there
        // before.
        for (PhysicsShape* shape : _shapes)
            for (cpShape* cpshape : shape->getChipmunkShapes())
                if (cpSpaceContainsShape(space, cpshape))
                {
                    cpSpaceRemoveShape(space, cpshape);
                    shapesInSpace.push_back(cpshape);
                }
        if (cpSpaceContainsBody(space, _cpBody))
            cpSpaceRemoveBody(space, _cpBody);
    }
    if (wanted == CP_BODY_TYPE_DYNAMIC)
        cpBodyActivate(_cpBody);
    cpBodySetType(_cpBody, wanted);
    // chipmunk resets a body turned dynamic to zero mass and moment.
    writeMassAndMoment();
    if (space && _inSpace)
    {
        // A static body is not added to the space itself; its shapes are enough for collisions.
        if (wanted != CP_BODY_TYPE_STATIC)
            cpSpaceAddBody(space, _cpBody);
        for (cpShape* cpshape : shapesInSpace)
            cpSpaceAddShape(space, cpshape);
    }
}

void PhysicsBody::writeMassAndMoment()
{
    // Chipmunk accepts a mass only for a dynamic body. Until the body becomes one, the values wait
    // in the fields.
    if (cpBodyGetType(_cpBody) != CP_BODY_TYPE_DYNAMIC)
        return;
    cpBodySetMass(_cpBody, _mass);
    // An infinite moment keeps the body from turning, while _moment holds the real value for when
    // rotation is enabled again.
    cpBodySetMoment(_cpBody, _rotationEnabled ? _moment : INFINITY);
}

void PhysicsBody::setDynamic(bool dynamic)
{
    if (dynamic == _dynamic)
        return;
    _dynamic = dynamic;
    // The body stops at once, even when its change of kind has to wait for the end of the step.
    if (!dynamic)
    {
        cpBodyActivate(_cpBody);
        cpBodySetVelocity(_cpBody, cpvzero);
        cpBodySetAngularVelocity(_cpBody, 0.0);
    }
    applyKindAndMass();
}

// Replaces the total, where addMass adds to it, and marks the mass as the user's so that setScale
// leaves it alone.
void PhysicsBody::setMass(float mass)
{
    if (mass <= 0.0f)
        return;
    _mass = mass;
    _massDefault = false;
    _massSetByUser = true;
    // Density follows from mass and area: a mass of 6 on an area of 3 gives 2. Without an area it
    // is 0, which avoids a division by zero.
    if (_mass == PHYSICS_INFINITY)
        _density = PHYSICS_INFINITY;
    else
        _density = _area > 0.0f ? _mass / _area : 0.0f;
    // A static body only stores the mass; setDynamic(true) applies it later.
    if (_dynamic)
        applyKindAndMass();
}

// Adds a shape's mass to the total or, when negative, takes it away. From the default state,
// shapes of 3 and 2 give 5, not 6; removing both gives 0, which brings back the default mass of 1.
// Once the total is infinite, finite amounts leave it infinite.
void PhysicsBody::addMass(float mass)
{
    if (mass == PHYSICS_INFINITY)
    {
        _mass = PHYSICS_INFINITY;
        _massDefault = false;
        _density = PHYSICS_INFINITY;
    }
    else if (mass == -PHYSICS_INFINITY)
    {
        // Taking infinity from an infinite total would give NaN, so the total is left as it is.
        return;
    }
    else
    {
        float sum = _massDefault ? 0.0f : _mass;
        _massDefault = false;
        sum += mass;
        if (sum > 0.0f)
        {
            _mass = sum;
        }
        else
        {
            _mass = kDefaultMass;
            _massDefault = true;
        }
        _density = _area > 0.0f ? _mass / _area : 0.0f;
    }
    if (_dynamic)
        applyKindAndMass();
}

void PhysicsBody::setMoment(float moment)
{
    // Refuses zero, negative values and NaN. Infinity is accepted, and keeps the body from
    // turning.
    if (!(moment > 0.0f))
    {
        log("PhysicsBody: refused moment %g, which chipmunk cannot simulate", static_cast<double>(moment));
        return;
    }
    _moment = moment;
    _momentDefault = false;
    _momentSetByUser = true;
    // With rotation disabled, the chipmunk body keeps its infinite moment and the new value waits
    // in _moment.
    if (_rotationEnabled && _dynamic)
        writeMassAndMoment();
}

// Follows the same scheme as addMass with a default of 200: a first shape with a moment of 50
// gives 50, and removing it returns to 200. An infinite total ignores finite amounts.
void PhysicsBody::addMoment(float moment)
{
    if (moment == PHYSICS_INFINITY)
    {
        _moment = PHYSICS_INFINITY;
        _momentDefault = false;
    }
    else if (moment == -PHYSICS_INFINITY)
    {
        return;
    }
    else if (_moment != PHYSICS_INFINITY)
    {
        float sum = _momentDefault ? 0.0f : _moment;
        _momentDefault = false;
        sum += moment;
        if (sum > 0.0f)
        {
            _moment = sum;
        }
        else
        {
            _moment = kDefaultMoment;
            _momentDefault = true;
        }
    }
    if (_rotationEnabled && _dynamic)
        writeMassAndMoment();
}

void PhysicsBody::setRotationEnable(bool enable)
{
    if (enable == _rotationEnabled)
        return;
    _rotationEnabled = enable;
    writeMassAndMoment();
}

void PhysicsBody::setGravityEnable(bool enable)
{
    // Only a flag; updateVelocity reads it whenever chipmunk updates the body.
    _gravityEnabled = enable;
}

bool PhysicsBody::isResting() const
{
    return cpBodyIsSleeping(_cpBody);
}

void PhysicsBody::setResting(bool rest) const
{
    // chipmunk refuses to put a body to sleep in a space without sleeping.
    if (!rest && cpBodyIsSleeping(_cpBody))
        cpBodyActivate(_cpBody);
}

// Shapes

PhysicsShape* PhysicsBody::addShape(PhysicsShape* shape, bool addMassAndMoment)
{
    if (!shape)
        return nullptr;
    // A shape added twice must not count its mass twice.
    if (_shapes.contains(shape))
        return shape;
    // Detaching from a previous body releases the shape there.
    shape->retain();
    shape->setBody(this);
    // A shape attached with false leaves the totals alone and must be removed with false as well,
    // or its share is subtracted without having been added.
    if (addMassAndMoment)
    {
        _area += shape->getArea();
        addMass(shape->getMass());
        addMoment(shape->getMoment());
    }
    if (_world && cpBodyGetSpace(_cpBody))
        _world->addShape(shape);
    _shapes.pushBack(shape);
    shape->release();
    return shape;
}

void PhysicsBody::removeShape(PhysicsShape* shape, bool reduceMassAndMoment)
{
    if (!shape || !_shapes.contains(shape))
        return;
    if (reduceMassAndMoment)
    {
        _area -= shape->getArea();
        addMass(-shape->getMass());
        addMoment(-shape->getMoment());
    }
    if (_world)
        _world->removeShape(shape);
    shape->_body = nullptr;
    shape->setBody(nullptr);
    // Erased last, because this may drop the final reference to the shape.
    _shapes.eraseObject(shape);
}

void PhysicsBody::removeShape(int tag, bool reduceMassAndMoment)
{
    if (PhysicsShape* shape = getShape(tag))
        removeShape(shape, reduceMassAndMoment);
}

void PhysicsBody::removeAllShapes(bool reduceMassAndMoment)
{
    // Works on a copy, as removeShape erases from _shapes while the loop runs.
    const Vector<PhysicsShape*> shapes = _shapes;
    for (PhysicsShape* shape : shapes)
        removeShape(shape, reduceMassAndMoment);
}

PhysicsShape* PhysicsBody::getShape(int tag) const
{
    // When several shapes share a tag, the one added first is returned.
    for (PhysicsShape* shape : _shapes)
        if (shape->getTag() == tag)
            return shape;
    return nullptr;
}

// World membership

PhysicsWorld* PhysicsBody::sceneWorld() const
{
    // The result is null without an owner, a scene or a physics world in that scene, and the
    // callers then leave the body out.
    if (!_owner)
        return nullptr;
    Scene* scene = _owner->getScene();
    return scene ? scene->getPhysicsWorld() : nullptr;
}

void PhysicsBody::onAdd()
{
    _owner->_physicsBody = this;
    const Size& size = _owner->getContentSize();
    // The way from the node's corner to its centre in node coordinates: a 100 by 40 node gives
    // (50, 20). beforeSimulation places the body at that point.
    _ownerCenterOffset = Vec3(size.width / 2.0f, size.height / 2.0f, 0.0f);
    // No rotation offset from the node: the world's node walk hands the
    // whole rotation to the body, so an offset would count it twice.
    if (PhysicsWorld* world = sceneWorld())
        world->addBody(this);
}

// Covers a node that was given its body before it entered a scene, when onAdd found no world.
void PhysicsBody::onEnter()
{
    addToPhysicsWorld();
}

void PhysicsBody::addToPhysicsWorld()
{
    if (PhysicsWorld* world = sceneWorld())
        world->addBody(this);
}

void PhysicsBody::onExit()
{
    removeFromWorld();
}

void PhysicsBody::onRemove()
{
    // The node must not lead the world's walk to a body it no longer holds.
    if (_owner && _owner->_physicsBody == this)
        _owner->_physicsBody = nullptr;
    removeFromWorld();
}

void PhysicsBody::removeFromWorld()
{
    if (_world)
    {
        _world->removeBody(this);
        // Cleared so that a second call, such as onRemove after onExit, does nothing.
        _world = nullptr;
    }
}

void PhysicsBody::removeFromPhysicsWorld()
{
    removeFromWorld();
}

void PhysicsBody::setEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    // _world is kept while the body is disabled, so enabling it again knows where to add it.
    if (_world)
    {
        if (enabled)
            _world->addBodyOrDelay(this);
        else
            _world->removeBodyOrDelay(this);
    }
}

// Motion

void PhysicsBody::setPosition(float x, float y)
{
    writeChipmunkPosition(static_cast<double>(x) + _positionOffset.x, static_cast<double>(y) + _positionOffset.y);
}

void PhysicsBody::writeChipmunkPosition(double x, double y)
{
    // The node holds floats: a position that only differs below float
    // precision is chipmunk's own, kept rather than rounded every step.
    const cpVect current = cpBodyGetPosition(_cpBody);
    if (static_cast<float>(current.x) == static_cast<float>(x) &&
        static_cast<float>(current.y) == static_cast<float>(y))
        return;
    // Chipmunk wakes a sleeping body here, so the early return above also lets a resting body
    // sleep on.
    cpBodySetPosition(_cpBody, cpv(x, y));
    reindexIfStatic();
}

// Chipmunk refreshes the bounds of moving shapes in each step but not those of static ones, so
// without this a moved static body would still collide at its old place.
void PhysicsBody::reindexIfStatic()
{
    if (!_inSpace || !_world || cpBodyGetType(_cpBody) != CP_BODY_TYPE_STATIC || _shapes.empty())
        return;
    retain();
    _world->runWhenUnlocked([this]() {
        // Checked again, since the body may have left the space before the delayed call runs.
        if (_inSpace && _world)
            cpSpaceReindexShapesForBody(_world->getSpace(), _cpBody);
        release();
    });
}

Vec2 PhysicsBody::getPosition() const
{
    const cpVect p = cpBodyGetPosition(_cpBody);
    return Vec2(static_cast<float>(p.x - _positionOffset.x), static_cast<float>(p.y - _positionOffset.y));
}

void PhysicsBody::setPositionOffset(const Vec2& position)
{
    if (_positionOffset.equals(position))
        return;
    // Read with the old offset and written with the new one: at a reported x of 10, going from
    // offset 0 to 5 moves the chipmunk body to 15 and still reports 10.
    const Vec2 current = getPosition();
    _positionOffset = position;
    setPosition(current.x, current.y);
}

void PhysicsBody::setRotation(float rotation)
{
    // Degrees and radians are recorded as a pair, so getRotation can return exactly the value set,
    // without a rounding error. With no offset, 90 degrees becomes about -1.5708 radians.
    _recordRotation = rotation;
    _recordAngle = (static_cast<double>(rotation) + _rotationOffset) * kDegreesToChipmunk;
    if (cpBodyGetAngle(_cpBody) == _recordAngle)
        return;
    cpBodySetAngle(_cpBody, _recordAngle);
    reindexIfStatic();
}

float PhysicsBody::getRotation()
{
    const double angle = cpBodyGetAngle(_cpBody);
    // A difference means that the body has turned since the last set or read; only then are the
    // degrees worked out anew.
    if (angle != _recordAngle)
    {
        _recordAngle = angle;
        _recordRotation = static_cast<float>(angle * -180.0 / M_PI - _rotationOffset);
    }
    return _recordRotation;
}

void PhysicsBody::setRotationOffset(float rotation)
{
    // Changes of half a degree or less are ignored. A larger one turns the chipmunk body and
    // leaves the reported rotation as it was.
    if (std::fabs(_rotationOffset - rotation) <= 0.5f)
        return;
    const float current = getRotation();
    _rotationOffset = rotation;
    setRotation(current);
}

// Takes each shape's share out of the totals, scales the shape and adds its new share; a mass or
// moment given through setMass or setMoment stays. If the only shape goes from mass 3 to 12, the
// total falls to 0 and so to the default, and the next addMass starts from 0 and reaches 12.
void PhysicsBody::setScale(float scaleX, float scaleY)
{
    for (PhysicsShape* shape : _shapes)
    {
        _area -= shape->getArea();
        if (!_massSetByUser)
            addMass(-shape->getMass());
        if (!_momentSetByUser)
            addMoment(-shape->getMoment());
        shape->setScale(scaleX, scaleY);
        _area += shape->getArea();
        if (!_massSetByUser)
            addMass(shape->getMass());
        if (!_momentSetByUser)
            addMoment(shape->getMoment());
    }
    reindexIfStatic();
}

void PhysicsBody::setVelocity(const Vec2& velocity)
{
    // Static bodies take no velocity, but kinematic ones, which are dynamic with an infinite mass,
    // do.
    if (!_dynamic)
        return;
    cpBodyActivate(_cpBody);
    cpBodySetVelocity(_cpBody, toCp(velocity));
}

Vec2 PhysicsBody::getVelocity()
{
    return toVec2(cpBodyGetVelocity(_cpBody));
}

void PhysicsBody::setAngularVelocity(float velocity)
{
    if (!_dynamic)
        return;
    cpBodyActivate(_cpBody);
    cpBodySetAngularVelocity(_cpBody, velocity);
}

float PhysicsBody::getAngularVelocity()
{
    return static_cast<float>(cpBodyGetAngularVelocity(_cpBody));
}

Vec2 PhysicsBody::getVelocityAtLocalPoint(const Vec2& point)
{
    // The point is in the body's own coordinates, while the resulting velocity is in world
    // coordinates and includes the part due to spin.
    return toVec2(cpBodyGetVelocityAtLocalPoint(_cpBody, toCp(point)));
}

Vec2 PhysicsBody::getVelocityAtWorldPoint(const Vec2& point)
{
    return toVec2(cpBodyGetVelocityAtWorldPoint(_cpBody, toCp(point)));
}

void PhysicsBody::setVelocityLimit(float limit)
{
    // Woken so that the limit takes effect: chipmunk does not run updateVelocity for a sleeping
    // body.
    cpBodyActivate(_cpBody);
    _velocityLimit = limit;
}

float PhysicsBody::getVelocityLimit()
{
    return static_cast<float>(_velocityLimit);
}

void PhysicsBody::setAngularVelocityLimit(float limit)
{
    cpBodyActivate(_cpBody);
    _angularVelocityLimit = limit;
}

float PhysicsBody::getAngularVelocityLimit()
{
    return static_cast<float>(_angularVelocityLimit);
}

void PhysicsBody::applyForce(const Vec2& force, const Vec2& offset)
{
    // A force needs a finite mass to become an acceleration, so static and kinematic bodies ignore
    // it.
    if (!_dynamic || _mass == PHYSICS_INFINITY)
        return;
    // The offset is from the body's position, in world orientation.
    cpBodyApplyForceAtWorldPoint(_cpBody, toCp(force), cpvadd(cpBodyGetPosition(_cpBody), toCp(offset)));
}

void PhysicsBody::resetForces()
{
    cpBodySetForce(_cpBody, cpvzero);
    cpBodySetTorque(_cpBody, 0.0);
}

void PhysicsBody::applyImpulse(const Vec2& impulse, const Vec2& offset)
{
    // Changes the velocity at once, where a force acts in the next step. Chipmunk gives static and
    // kinematic bodies an inverse mass of zero, so they need no test here.
    cpBodyApplyImpulseAtWorldPoint(_cpBody, toCp(impulse), cpvadd(cpBodyGetPosition(_cpBody), toCp(offset)));
}

void PhysicsBody::applyTorque(float torque)
{
    cpBodyActivate(_cpBody);
    cpBodySetTorque(_cpBody, torque);
}

// Takes off the position first and then the rotation, using chipmunk's own position without
// _positionOffset. With the body at (10, 0) and a quarter turn counter-clockwise, world (10, 5)
// becomes (5, 0).
Vec2 PhysicsBody::world2Local(const Vec2& point)
{
    const cpVect p = cpBodyGetPosition(_cpBody);
    const cpVect rot = cpBodyGetRotation(_cpBody);
    return toVec2(cpvunrotate(cpvsub(toCp(point), p), rot));
}

Vec2 PhysicsBody::local2World(const Vec2& point)
{
    // The reverse order of world2Local: rotate, then move, so (5, 0) in that example returns to
    // (10, 5).
    const cpVect p = cpBodyGetPosition(_cpBody);
    const cpVect rot = cpBodyGetRotation(_cpBody);
    return toVec2(cpvadd(p, cpvrotate(toCp(point), rot)));
}

// Bitmasks and group

void PhysicsBody::setCategoryBitmask(int bitmask)
{
    // Reaches the shapes attached now; one added later keeps its own mask.
    for (PhysicsShape* shape : _shapes)
        shape->setCategoryBitmask(bitmask);
}

void PhysicsBody::setContactTestBitmask(int bitmask)
{
    for (PhysicsShape* shape : _shapes)
        shape->setContactTestBitmask(bitmask);
}

void PhysicsBody::setCollisionBitmask(int bitmask)
{
    for (PhysicsShape* shape : _shapes)
        shape->setCollisionBitmask(bitmask);
}

void PhysicsBody::setGroup(int group)
{
    for (PhysicsShape* shape : _shapes)
        shape->setGroup(group);
}

int PhysicsBody::getCategoryBitmask() const
{
    // The first shape answers for all of them, even if they differ. Without shapes the result is
    // -1, which has every bit set.
    return _shapes.empty() ? -1 : _shapes.front()->getCategoryBitmask();
}

int PhysicsBody::getContactTestBitmask() const
{
    return _shapes.empty() ? 0 : _shapes.front()->getContactTestBitmask();
}

int PhysicsBody::getCollisionBitmask() const
{
    return _shapes.empty() ? -1 : _shapes.front()->getCollisionBitmask();
}

int PhysicsBody::getGroup() const
{
    return _shapes.empty() ? 0 : _shapes.front()->getGroup();
}

// Only forgets the joint; it is neither deleted nor taken off the body at its other end.
void PhysicsBody::removeJoint(PhysicsJoint* joint)
{
    auto it = std::find(_joints.begin(), _joints.end(), joint);
    if (it != _joints.end())
        _joints.erase(it);
}

// Per frame

void PhysicsBody::update(float delta)
{
    // A sleeping body is left alone because setting its velocity would wake it.
    if (!_dampingEnabled || !_dynamic || cpBodyIsSleeping(_cpBody))
        return;
    // The share of velocity kept this frame: damping 3 and a delta of 0.1 leave 0.7. With a delta
    // of 0.5 it would be -0.5, and the clamp to 0 below stops the body instead of reversing it.
    const float linear = 1.0f - delta * _linearDamping;
    const float angular = 1.0f - delta * _angularDamping;
    cpBodySetVelocity(_cpBody, cpvmult(cpBodyGetVelocity(_cpBody), cpfclamp(linear, 0.0, 1.0)));
    cpBodySetAngularVelocity(_cpBody, cpBodyGetAngularVelocity(_cpBody) * cpfclamp(angular, 0.0, 1.0));
}

void PhysicsBody::beforeSimulation(const Mat4& parentToWorldTransform, const Mat4& nodeToWorldTransform,
                                   float scaleX, float scaleY, float rotation)
{
    if (_recordScaleX != scaleX || _recordScaleY != scaleY)
    {
        _recordScaleX = scaleX;
        _recordScaleY = scaleY;
        setScale(scaleX, scaleY);
    }
    // afterSimulation reads the rotation back into this record, so a difference means that the
    // node was turned from outside the simulation.
    if (_recordRotation != rotation)
        setRotation(rotation);

    Vec3 center;
    nodeToWorldTransform.transformVector(_ownerCenterOffset.x, _ownerCenterOffset.y, _ownerCenterOffset.z, 1.0f,
                                         &center);
    setPosition(center.x, center.y);
    // afterSimulation compares with this to tell whether the step moved the body.
    _recordPosition.set(center.x, center.y);

    // A node's position is that of its anchor, while the body sits at its centre, so the distance
    // is kept in parent coordinates. An unscaled, unrotated 100 by 40 node at (10, 10) with anchor
    // (0, 0) has its centre at (60, 30), which gives (50, 20).
    const Vec2& anchor = _owner->getAnchorPoint();
    if (!(anchor.x == 0.5f && anchor.y == 0.5f))
    {
        Vec3 inParent;
        worldToParent(parentToWorldTransform).transformVector(center.x, center.y, 0.0f, 1.0f, &inParent);
        _offset.set(inParent.x - _owner->getPositionX(), inParent.y - _owner->getPositionY());
    }
}

// Returns a reference to the cached inverse, which is overwritten by a call with a different
// transform. Both matrices start as the identity, so they match before the first call.
const Mat4& PhysicsBody::worldToParent(const Mat4& parentToWorldTransform)
{
    // Parents seldom move: the inverse is kept for the transform it came from.
    if (std::memcmp(_parentToWorld.m, parentToWorldTransform.m, sizeof(_parentToWorld.m)) != 0)
    {
        _parentToWorld = parentToWorldTransform;
        _worldToParent = parentToWorldTransform.getInversed();
    }
    return _worldToParent;
}

void PhysicsBody::afterSimulation(const Mat4& parentToWorldTransform, float parentRotation)
{
    const Vec2 position = getPosition();
    // If the body has not moved, the node's position is left alone, so converting to world
    // coordinates and back cannot make it drift.
    if (position != _recordPosition)
    {
        Vec3 inParent;
        worldToParent(parentToWorldTransform).transformVector(position.x, position.y, 0.0f, 1.0f, &inParent);
        _owner->setPosition(inParent.x - _offset.x, inParent.y - _offset.y);
    }
    // The body holds the rotation in the world: 50 degrees there under a parent at 20 gives the
    // node 30.
    _owner->setRotation(getRotation() - parentRotation);
}

} // namespace kiln
