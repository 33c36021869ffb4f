/*
 * Wraps chipmunk shapes as circles, convex polygons, boxes and edge outlines built from segments.
 * Each create goes through createShape into an init that makes the chipmunk shapes on a shared
 * static body, registers them through addShape, sets mass and moment, and applies the material
 * last. setBody later moves the shapes onto a real body, and a null body sends them back to the
 * shared one. Scaling changes the chipmunk geometry itself: setScale stores the wanted scale, the
 * virtual updateScale applies the ratio of new to current, and area, mass and moment are then
 * derived again. Points and centres are read back from the chipmunk shapes, so there is no second
 * copy to keep in step.
 */
#include "physics/PhysicsShape.h"

#include <chipmunk.h>
#include <chipmunk_unsafe.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

#include "base/Log.h"
#include "physics/PhysicsBody.h"

namespace kiln {

// Stands for the mass and moment of shapes that must not be moved by forces. It is tested with ==,
// which is exact for infinity.
const float PHYSICS_INFINITY = std::numeric_limits<float>::infinity();
// All three values are zero, so a solid shape created with this material gets mass and moment
// zero.
const PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT(0.0f, 0.0f, 0.0f);
// Leads from a chipmunk shape back to its wrapper. addShape inserts the entry and the destructor
// erases it, so a key must not outlive its cpShape.
std::unordered_map<cpShape*, PhysicsShape*> s_physicsShapeMap;

namespace {

// Created on first use by PhysicsShape::sharedBody and shared by the shapes that have no body of
// their own.
cpBody* s_sharedBody = nullptr;

cpVect toCp(const Vec2& v)
{
    return cpv(static_cast<cpFloat>(v.x), static_cast<cpFloat>(v.y));
}

Vec2 toVec2(const cpVect& v)
{
    return Vec2(static_cast<float>(v.x), static_cast<float>(v.y));
}

// A sleeping body is not simulated, so a changed property would not show until something else woke
// it. The shape may have no body, hence the test.
void wake(cpShape* shape)
{
    if (cpBody* body = cpShapeGetBody(shape))
        cpBodyActivate(body);
}

// Returns an autoreleased shape, or null if allocation or init fails. An init may give up halfway:
// the delete runs the destructor, which frees the chipmunk shapes added so far.
template <typename Shape, typename... Args>
Shape* createShape(Args&&... args)
{
    auto* shape = new (std::nothrow) Shape();
    if (shape && shape->init(std::forward<Args>(args)...))
    {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

// The count must not be negative, as it is cast to size_t for the allocation; the callers check it
// first. The offset is added in float, before the values are widened to cpFloat.
std::vector<cpVect> toCpPoints(const Vec2* points, int count, const Vec2& offset)
{
    std::vector<cpVect> result(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        result[static_cast<size_t>(i)] = toCp(points[i] + offset);
    return result;
}

// Collects the start of each segment and takes the centroid. In a closed outline the starts
// already cover every corner; an open chain also needs the end of its last segment, which
// withLastEnd adds.
Vec2 centroidOfStarts(const std::vector<cpShape*>& segments, bool withLastEnd)
{
    std::vector<cpVect> points;
    points.reserve(segments.size() + 1);
    for (cpShape* segment : segments)
        points.push_back(cpSegmentShapeGetA(segment));
    if (withLastEnd && !segments.empty())
        points.push_back(cpSegmentShapeGetB(segments.back()));
    if (points.empty())
        return Vec2::ZERO;
    // One or two points enclose no area, and cpCentroidForPoly divides by the area, so the mean is
    // used instead. A chain from (0,0) to (4,0) gives (2,0).
    if (points.size() < 3)
    {
        cpVect sum = cpvzero;
        for (const cpVect& p : points)
            sum = cpvadd(sum, p);
        return toVec2(cpvmult(sum, 1.0 / static_cast<cpFloat>(points.size())));
    }
    return toVec2(cpCentroidForPoly(static_cast<int>(points.size()), points.data()));
}

// Multiplies the local endpoints by the ratios and leaves the border radius as it is. The cached
// world geometry is stale afterwards, so callers follow up with refreshGeometry.
void scaleSegments(const std::vector<cpShape*>& segments, float ratioX, float ratioY)
{
    for (cpShape* segment : segments)
    {
        cpVect a = cpSegmentShapeGetA(segment);
        cpVect b = cpSegmentShapeGetB(segment);
        a.x *= ratioX;
        a.y *= ratioY;
        b.x *= ratioX;
        b.y *= ratioY;
        cpSegmentShapeSetEndpoints(segment, a, b);
    }
}

} // namespace

// PhysicsShape

PhysicsShape::PhysicsShape()
    : _body(nullptr)
    , _type(Type::UNKNOWN)
    , _area(0.0f)
    , _mass(0.0f)
    , _moment(0.0f)
    , _sensor(false)
    , _scaleX(1.0f)
    , _scaleY(1.0f)
    , _newScaleX(1.0f)
    , _newScaleY(1.0f)
    , _tag(0)
    , _categoryBitmask(-1)
    , _collisionBitmask(-1)
    , _contactTestBitmask(0)
    , _group(0)
{
    sharedBody();
}

// The map entry goes before the shape is freed, so no lookup can find a dangling key. cpShapeFree
// does not take a shape out of a space, so that must have happened by now.
PhysicsShape::~PhysicsShape()
{
    for (cpShape* shape : _cpShapes)
    {
        s_physicsShapeMap.erase(shape);
        cpShapeFree(shape);
    }
}

// A chipmunk shape needs a body to place it in the world. This one stays static at the origin
// without rotation, so for an unattached shape local and world coordinates are the same.
cpBody* PhysicsShape::sharedBody()
{
    if (!s_sharedBody)
        s_sharedBody = cpBodyNewStatic();
    return s_sharedBody;
}

// Takes ownership: the destructor frees what is listed here. Null is ignored.
void PhysicsShape::addShape(cpShape* shape)
{
    if (!shape)
        return;
    wake(shape);
    cpShapeFilter filter = cpShapeGetFilter(shape);
    // Widening through intptr_t keeps the sign, so equal int groups, negative ones included,
    // become equal cpGroup values.
    filter.group = static_cast<cpGroup>(static_cast<intptr_t>(_group));
    cpShapeSetFilter(shape, filter);
    _cpShapes.push_back(shape);
    s_physicsShapeMap.emplace(shape, this);
}

// Scales are absolute, not cumulative: calling this twice with 2 leaves the shape at twice its
// original size, and the second call returns early.
void PhysicsShape::setScale(float scaleX, float scaleY)
{
    if (std::fabs(_scaleX - scaleX) <= FLT_EPSILON && std::fabs(_scaleY - scaleY) <= FLT_EPSILON)
        return;
    // Chipmunk has no ellipse, so a circle ignores a scale whose two factors differ.
    if (_type == Type::CIRCLE && scaleX != scaleY)
        return;
    _newScaleX = scaleX;
    _newScaleY = scaleY;
    // The order matters from here: the area is measured on the scaled geometry, the mass comes
    // from the area, and calculateDefaultMoment reads the mass.
    updateScale();
    _area = calculateArea();
    _mass = _area * _material.density;
    _moment = calculateDefaultMoment();
}

// The chipmunk setters used for scaling change local data. cpShapeCacheBB recomputes the world
// geometry and bounding box from the body's current transform.
void PhysicsShape::refreshGeometry()
{
    for (cpShape* shape : _cpShapes)
        cpShapeCacheBB(shape);
}

// Makes the wanted scale the current one. Overrides call this last, because their ratios need the
// old _scaleX and _scaleY.
void PhysicsShape::updateScale()
{
    _scaleX = _newScaleX;
    _scaleY = _newScaleY;
}

void PhysicsShape::setMass(float mass)
{
    if (mass < 0.0f)
        return;
    // The body is handed the negated old mass and then the new one: going from 2 to 5 passes -2,
    // then 5. So _mass must keep its old value until both calls are done.
    if (_body)
    {
        _body->addMass(-_mass);
        _body->addMass(mass);
    }
    _mass = mass;
}

void PhysicsShape::setMoment(float moment)
{
    if (moment < 0.0f)
        return;
    // Same exchange as in setMass, with _moment overwritten only after the body has been given
    // both values.
    if (_body)
    {
        _body->addMoment(-_moment);
        _body->addMoment(moment);
    }
    _moment = moment;
}

// Goes through the single setters, so a negative density is dropped while restitution and friction
// still apply.
void PhysicsShape::setMaterial(const PhysicsMaterial& material)
{
    setDensity(material.density);
    setRestitution(material.restitution);
    setFriction(material.friction);
}

void PhysicsShape::setDensity(float density)
{
    if (density < 0.0f)
        return;
    _material.density = density;
    // Infinity is handled apart because infinity times a zero area is not a number. Edge shapes
    // are created with area zero, so a finite density calls setMass in neither branch and leaves
    // their infinite mass alone.
    if (density == PHYSICS_INFINITY)
        setMass(PHYSICS_INFINITY);
    else if (_area > 0.0f)
        setMass(_area * density);
}

void PhysicsShape::setRestitution(float restitution)
{
    _material.restitution = restitution;
    for (cpShape* shape : _cpShapes)
        cpShapeSetElasticity(shape, restitution);
}

void PhysicsShape::setFriction(float friction)
{
    _material.friction = friction;
    for (cpShape* shape : _cpShapes)
    {
        wake(shape);
        cpShapeSetFriction(shape, friction);
    }
}

// A sensor still reports contacts but produces no collision response.
void PhysicsShape::setSensor(bool sensor)
{
    if (sensor == _sensor)
        return;
    for (cpShape* shape : _cpShapes)
    {
        wake(shape);
        cpShapeSetSensor(shape, sensor);
    }
    _sensor = sensor;
}

void PhysicsShape::setGroup(int group)
{
    // A negative group is written to the chipmunk filters, where shapes with the same nonzero
    // group do not collide with each other.
    if (group < 0)
    {
        for (cpShape* shape : _cpShapes)
        {
            wake(shape);
            cpShapeFilter filter = cpShapeGetFilter(shape);
            filter.group = static_cast<cpGroup>(static_cast<intptr_t>(group));
            cpShapeSetFilter(shape, filter);
        }
    }
    _group = group;
}

// The point is in world coordinates.
bool PhysicsShape::containsPoint(const Vec2& point) const
{
    for (cpShape* shape : _cpShapes)
    {
        // chipmunk refreshes the world geometry of shapes in a space itself.
        if (!cpShapeGetSpace(shape))
            cpShapeCacheBB(shape);
        cpPointQueryInfo info;
        // The query returns a signed distance, negative inside, so a point exactly on the outline
        // counts as contained. For segments the border radius is already subtracted, which makes
        // the whole band around the line count.
        if (cpShapePointQuery(shape, toCp(point), &info) <= 0.0)
            return true;
    }
    return false;
}

cpBody* PhysicsShape::targetChipmunkBody() const
{
    return _body ? _body->getCPBody() : sharedBody();
}

void PhysicsShape::bindChipmunkShapes()
{
    cpBody* target = targetChipmunkBody();
    for (cpShape* shape : _cpShapes)
    {
        // chipmunk refuses to rebind a shape inside a space; the world's
        // deferred removal rebinds it once it is out.
        if (!cpShapeGetSpace(shape) && cpShapeGetBody(shape) != target)
            cpShapeSetBody(shape, target);
    }
}

// Records the link and rebinds the chipmunk shapes, but does not add this shape to the new body.
// Null detaches.
void PhysicsShape::setBody(PhysicsBody* body)
{
    if (body && body == _body)
        return;
    // The old body has to let go while _body still points to it; only then is the pointer
    // replaced.
    if (_body)
        _body->removeShape(this, true);
    _body = body;
    bindChipmunkShapes();
}

// Moves the points in place so that their centroid lands on center. The square (0,0), (0,2),
// (2,2), (2,0) has centroid (1,1); with center (5,0) its first point becomes (-1,-1) and then
// (4,-1). The points must enclose an area, since the centroid is divided by it.
void PhysicsShape::recenterPoints(Vec2* points, int count, const Vec2& center)
{
    if (!points || count <= 0)
        return;
    std::vector<cpVect> cpPoints = toCpPoints(points, count, Vec2::ZERO);
    // chipmunk 7 dropped its recentring helper: the same, by the centroid.
    const cpVect centroid = cpCentroidForPoly(count, cpPoints.data());
    for (cpVect& p : cpPoints)
        p = cpvsub(p, centroid);
    const bool shift = !(center.x == 0.0f && center.y == 0.0f);
    for (int i = 0; i < count; ++i)
    {
        points[i] = toVec2(cpPoints[static_cast<size_t>(i)]);
        if (shift)
            points[i] += center;
    }
}

// Area centroid, not the mean of the corners, so extra points along one side do not pull it over.
// The points must enclose an area.
Vec2 PhysicsShape::getPolyonCenter(const Vec2* points, int count)
{
    if (!points || count <= 0)
        return Vec2::ZERO;
    std::vector<cpVect> cpPoints = toCpPoints(points, count, Vec2::ZERO);
    return toVec2(cpCentroidForPoly(count, cpPoints.data()));
}

// PhysicsShapeCircle

PhysicsShapeCircle* PhysicsShapeCircle::create(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    return createShape<PhysicsShapeCircle>(radius, material, offset);
}

bool PhysicsShapeCircle::init(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    _type = Type::CIRCLE;
    cpShape* shape = cpCircleShapeNew(sharedBody(), radius, toCp(offset));
    if (!shape)
        return false;
    addShape(shape);
    _area = calculateArea();
    // The mass must be set before calculateDefaultMoment reads it. setMaterial then derives the
    // same mass again and passes restitution and friction to the chipmunk shape, which is why it
    // comes after addShape.
    _mass = material.density == PHYSICS_INFINITY ? PHYSICS_INFINITY : _area * material.density;
    _moment = calculateDefaultMoment();
    setMaterial(material);
    return true;
}

float PhysicsShapeCircle::calculateArea(float radius)
{
    return static_cast<float>(cpAreaForCircle(0.0, radius));
}

// Moment about the body's origin, so the offset adds its squared length: mass 2, radius 3 and
// offset (4,0) give 2 * (4.5 + 16) = 41.
float PhysicsShapeCircle::calculateMoment(float mass, float radius, const Vec2& offset)
{
    if (mass == PHYSICS_INFINITY)
        return PHYSICS_INFINITY;
    return static_cast<float>(cpMomentForCircle(mass, 0.0, radius, toCp(offset)));
}

float PhysicsShapeCircle::calculateDefaultMoment()
{
    return calculateMoment(_mass, getRadius(), getOffset());
}

float PhysicsShapeCircle::getRadius() const
{
    return static_cast<float>(cpCircleShapeGetRadius(_cpShapes.front()));
}

Vec2 PhysicsShapeCircle::getOffset()
{
    return toVec2(cpCircleShapeGetOffset(_cpShapes.front()));
}

float PhysicsShapeCircle::calculateArea()
{
    return calculateArea(getRadius());
}

void PhysicsShapeCircle::updateScale()
{
    // setScale lets only equal factors through for circles, so the X ratio is enough. Going from 2
    // to 3 gives 1.5 and turns radius 20 into 30. The absolute value keeps the radius positive
    // when the sign of the scale changes.
    const float factor = std::fabs(_newScaleX / _scaleX);
    cpShape* shape = _cpShapes.front();
    cpCircleShapeSetOffset(shape, cpvmult(cpCircleShapeGetOffset(shape), factor));
    cpCircleShapeSetRadius(shape, cpCircleShapeGetRadius(shape) * factor);
    refreshGeometry();
    PhysicsShape::updateScale();
}

// PhysicsShapePolygon

PhysicsShapePolygon::PhysicsShapePolygon()
    : _reportReversed(false)
{
}

PhysicsShapePolygon* PhysicsShapePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                 const Vec2& offset)
{
    return createShape<PhysicsShapePolygon>(points, count, material, offset);
}

// The points must form a convex outline, in either winding. The offset is baked into the stored
// vertices.
bool PhysicsShapePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset)
{
    _type = Type::POLYGON;
    if (!points || count < 3)
    {
        log("PhysicsShapePolygon: a polygon needs at least 3 points, got %d", points ? count : 0);
        return false;
    }
    std::vector<cpVect> verts = toCpPoints(points, count, offset);
    // The signed area is negative for clockwise points. Chipmunk wants them counter-clockwise, so
    // they are stored reversed and the flag lets getPoint still answer in the caller's order.
    if (cpAreaForPoly(count, verts.data(), 0.0) < 0.0)
    {
        std::reverse(verts.begin(), verts.end());
        _reportReversed = true;
    }
    // The raw constructor builds no convex hull, so vertices are neither dropped nor reordered and
    // storedIndex can rely on their positions.
    cpShape* shape = cpPolyShapeNewRaw(sharedBody(), count, verts.data(), 0.0);
    if (!shape)
        return false;
    addShape(shape);
    _area = calculateArea();
    _mass = material.density == PHYSICS_INFINITY ? PHYSICS_INFINITY : _area * material.density;
    _moment = calculateDefaultMoment();
    setMaterial(material);
    return true;
}

// The absolute value makes the result the same for both windings.
float PhysicsShapePolygon::calculateArea(const Vec2* points, int count)
{
    if (!points || count < 3)
        return 0.0f;
    std::vector<cpVect> verts = toCpPoints(points, count, Vec2::ZERO);
    return static_cast<float>(std::fabs(cpAreaForPoly(count, verts.data(), 0.0)));
}

// Here the offset is passed to chipmunk along with points that do not contain it, unlike in
// calculateDefaultMoment.
float PhysicsShapePolygon::calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset)
{
    if (mass == PHYSICS_INFINITY)
        return PHYSICS_INFINITY;
    if (!points || count < 3)
        return 0.0f;
    std::vector<cpVect> verts = toCpPoints(points, count, Vec2::ZERO);
    return static_cast<float>(cpMomentForPoly(mass, count, verts.data(), toCp(offset), 0.0));
}

// Maps the caller's index to chipmunk's and back. With four reversed points 0 and 3 swap, and so
// do 1 and 2.
int PhysicsShapePolygon::storedIndex(int i) const
{
    return _reportReversed ? getPointsCount() - 1 - i : i;
}

float PhysicsShapePolygon::calculateDefaultMoment()
{
    if (_mass == PHYSICS_INFINITY)
        return PHYSICS_INFINITY;
    const int count = getPointsCount();
    std::vector<cpVect> verts(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        verts[static_cast<size_t>(i)] = cpPolyShapeGetVert(_cpShapes.front(), i);
    // The stored vertices already include the offset, so passing it again would count it twice.
    return static_cast<float>(cpMomentForPoly(_mass, count, verts.data(), cpvzero, 0.0));
}

// An index out of range gives the zero vector, which looks the same as a vertex at the origin.
Vec2 PhysicsShapePolygon::getPoint(int i) const
{
    if (i < 0 || i >= getPointsCount())
        return Vec2::ZERO;
    return toVec2(cpPolyShapeGetVert(_cpShapes.front(), storedIndex(i)));
}

// outPoints must have room for getPointsCount() entries.
void PhysicsShapePolygon::getPoints(Vec2* outPoints) const
{
    const int count = getPointsCount();
    for (int i = 0; i < count; ++i)
        outPoints[i] = getPoint(i);
}

int PhysicsShapePolygon::getPointsCount() const
{
    return cpPolyShapeGetCount(_cpShapes.front());
}

// In the body's local space, with the creation offset included.
Vec2 PhysicsShapePolygon::getCenter()
{
    const int count = getPointsCount();
    std::vector<cpVect> verts(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        verts[static_cast<size_t>(i)] = cpPolyShapeGetVert(_cpShapes.front(), i);
    return toVec2(cpCentroidForPoly(count, verts.data()));
}

float PhysicsShapePolygon::calculateArea()
{
    const int count = getPointsCount();
    std::vector<cpVect> verts(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        verts[static_cast<size_t>(i)] = cpPolyShapeGetVert(_cpShapes.front(), i);
    return static_cast<float>(std::fabs(cpAreaForPoly(count, verts.data(), 0.0)));
}

void PhysicsShapePolygon::updateScale()
{
    // The stored vertices already carry the current scale, so only the ratio is applied: from 2 to
    // 3 a vertex at x = 4 moves to x = 6.
    const float ratioX = _newScaleX / _scaleX;
    const float ratioY = _newScaleY / _scaleY;
    cpShape* shape = _cpShapes.front();
    const int count = getPointsCount();
    std::vector<cpVect> verts(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        cpVect v = cpPolyShapeGetVert(shape, i);
        verts[static_cast<size_t>(i)] = cpv(v.x * ratioX, v.y * ratioY);
    }
    // A mirror turns the winding: reversing keeps chipmunk's counter-clockwise
    // order, and the reported order turns with it.
    if (ratioX * ratioY < 0.0f)
        std::reverse(verts.begin(), verts.end());
    cpPolyShapeSetVertsRaw(shape, count, verts.data());
    refreshGeometry();
    PhysicsShape::updateScale();
}

// PhysicsShapeBox

PhysicsShapeBox* PhysicsShapeBox::create(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    return createShape<PhysicsShapeBox>(size, material, offset);
}

bool PhysicsShapeBox::init(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    const float w = size.width / 2.0f;
    const float h = size.height / 2.0f;
    // These corners run clockwise, so the polygon init stores them reversed and getPoint turns
    // them back. getSize depends on this order.
    const Vec2 corners[4] = {Vec2(-w, -h), Vec2(-w, h), Vec2(w, h), Vec2(w, -h)};
    if (!PhysicsShapePolygon::init(corners, 4, material, offset))
        return false;
    // Has to follow the polygon init, which sets the type to POLYGON.
    _type = Type::BOX;
    return true;
}

// Points 0 to 1 span the height and 1 to 2 the width. After a mirroring scale the reported order
// is reversed, but 1 to 2 is then the same side backwards and 0 to 1 the opposite one, so the
// result holds.
Size PhysicsShapeBox::getSize() const
{
    const Vec2 v0 = getPoint(0);
    const Vec2 v1 = getPoint(1);
    const Vec2 v2 = getPoint(2);
    return Size(v1.distance(v2), v0.distance(v1));
}

// PhysicsShapeEdgeSegment

PhysicsShapeEdgeSegment* PhysicsShapeEdgeSegment::create(const Vec2& a, const Vec2& b,
                                                         const PhysicsMaterial& material, float border)
{
    return createShape<PhysicsShapeEdgeSegment>(a, b, material, border);
}

bool PhysicsShapeEdgeSegment::init(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border)
{
    _type = Type::EDGESEGMENT;
    cpShape* shape = cpSegmentShapeNew(sharedBody(), toCp(a), toCp(b), border);
    if (!shape)
        return false;
    addShape(shape);
    // An edge has no area to derive a mass from. Both values are set directly, and a finite
    // density in setMaterial leaves them untouched.
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

// In world space, through the transform of the body the shape is bound to, whereas getCenter stays
// in local space.
Vec2 PhysicsShapeEdgeSegment::getPointA() const
{
    cpShape* shape = _cpShapes.front();
    return toVec2(cpBodyLocalToWorld(cpShapeGetBody(shape), cpSegmentShapeGetA(shape)));
}

Vec2 PhysicsShapeEdgeSegment::getPointB() const
{
    cpShape* shape = _cpShapes.front();
    return toVec2(cpBodyLocalToWorld(cpShapeGetBody(shape), cpSegmentShapeGetB(shape)));
}

Vec2 PhysicsShapeEdgeSegment::getCenter()
{
    cpShape* shape = _cpShapes.front();
    return toVec2(cpvlerp(cpSegmentShapeGetA(shape), cpSegmentShapeGetB(shape), 0.5));
}

void PhysicsShapeEdgeSegment::updateScale()
{
    scaleSegments(_cpShapes, _newScaleX / _scaleX, _newScaleY / _scaleY);
    refreshGeometry();
    PhysicsShape::updateScale();
}

// PhysicsShapeEdgePolygon

PhysicsShapeEdgePolygon* PhysicsShapeEdgePolygon::create(const Vec2* points, int count,
                                                         const PhysicsMaterial& material, float border)
{
    return createShape<PhysicsShapeEdgePolygon>(points, count, material, border);
}

bool PhysicsShapeEdgePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, float border)
{
    _type = Type::EDGEPOLYGON;
    if (!points || count < 0)
    {
        log("PhysicsShapeEdgePolygon: no points (count %d)", count);
        return false;
    }
    // The modulo closes the outline: three points give segments 0-1, 1-2 and 2-0. A count of zero
    // skips the loop and succeeds with no segments.
    for (int i = 0; i < count; ++i)
    {
        cpShape* segment = cpSegmentShapeNew(sharedBody(), toCp(points[i]), toCp(points[(i + 1) % count]), border);
        if (!segment)
            return false;
        // These two values last only until setMaterial below overwrites them.
        cpShapeSetElasticity(segment, 1.0);
        cpShapeSetFriction(segment, 1.0);
        addShape(segment);
    }
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

Vec2 PhysicsShapeEdgePolygon::getCenter()
{
    return centroidOfStarts(_cpShapes, false);
}

// The starts alone are enough, as the last segment ends at the first point. outPoints must have
// room for getPointsCount() entries.
void PhysicsShapeEdgePolygon::getPoints(Vec2* outPoints) const
{
    for (size_t i = 0; i < _cpShapes.size(); ++i)
        outPoints[i] = toVec2(cpSegmentShapeGetA(_cpShapes[i]));
}

int PhysicsShapeEdgePolygon::getPointsCount() const
{
    return static_cast<int>(_cpShapes.size());
}

void PhysicsShapeEdgePolygon::updateScale()
{
    scaleSegments(_cpShapes, _newScaleX / _scaleX, _newScaleY / _scaleY);
    refreshGeometry();
    PhysicsShape::updateScale();
}

// PhysicsShapeEdgeBox

PhysicsShapeEdgeBox* PhysicsShapeEdgeBox::create(const Size& size, const PhysicsMaterial& material, float border,
                                                 const Vec2& offset)
{
    return createShape<PhysicsShapeEdgeBox>(size, material, border, offset);
}

bool PhysicsShapeEdgeBox::init(const Size& size, const PhysicsMaterial& material, float border, const Vec2& offset)
{
    const float w = size.width / 2.0f;
    const float h = size.height / 2.0f;
    // The corners run counter-clockwise from the lower left, with the offset added before the
    // segments are made.
    const Vec2 corners[4] = {Vec2(offset.x - w, offset.y - h), Vec2(offset.x + w, offset.y - h),
                             Vec2(offset.x + w, offset.y + h), Vec2(offset.x - w, offset.y + h)};
    _type = Type::EDGEBOX;
    for (int i = 0; i < 4; ++i)
    {
        cpShape* segment = cpSegmentShapeNew(sharedBody(), toCp(corners[i]), toCp(corners[(i + 1) % 4]), border);
        if (!segment)
            return false;
        addShape(segment);
    }
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

// PhysicsShapeEdgeChain

PhysicsShapeEdgeChain* PhysicsShapeEdgeChain::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                     float border)
{
    return createShape<PhysicsShapeEdgeChain>(points, count, material, border);
}

bool PhysicsShapeEdgeChain::init(const Vec2* points, int count, const PhysicsMaterial& material, float border)
{
    _type = Type::EDGECHAIN;
    if (!points && count > 0)
    {
        log("PhysicsShapeEdgeChain: no points (count %d)", count);
        return false;
    }
    // An open chain has one segment fewer than points: four points give three. With a count of one
    // or less no segment is made, and init still succeeds.
    for (int i = 0; i + 1 < count; ++i)
    {
        cpShape* segment = cpSegmentShapeNew(sharedBody(), toCp(points[i]), toCp(points[i + 1]), border);
        if (!segment)
            return false;
        cpShapeSetElasticity(segment, 1.0);
        cpShapeSetFriction(segment, 1.0);
        addShape(segment);
    }
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

Vec2 PhysicsShapeEdgeChain::getCenter()
{
    return centroidOfStarts(_cpShapes, true);
}

void PhysicsShapeEdgeChain::getPoints(Vec2* outPoints) const
{
    if (_cpShapes.empty())
        return;
    for (size_t i = 0; i < _cpShapes.size(); ++i)
        outPoints[i] = toVec2(cpSegmentShapeGetA(_cpShapes[i]));
    // Each segment contributes its start, and the end of the last one completes the chain: three
    // segments fill entries 0 to 2 here and entry 3 with the final end.
    outPoints[_cpShapes.size()] = toVec2(cpSegmentShapeGetB(_cpShapes.back()));
}

int PhysicsShapeEdgeChain::getPointsCount() const
{
    return static_cast<int>(_cpShapes.size()) + 1;
}

void PhysicsShapeEdgeChain::updateScale()
{
    scaleSegments(_cpShapes, _newScaleX / _scaleX, _newScaleY / _scaleY);
    refreshGeometry();
    PhysicsShape::updateScale();
}

} // namespace kiln
