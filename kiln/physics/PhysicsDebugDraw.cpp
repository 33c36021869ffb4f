/*
 * Draws chipmunk shapes and constraints as polygons, segments and dots in one drawing node that is
 * attached to the world's scene. Positions are read from the chipmunk bodies at the moment of the
 * call, not from the nodes, so the picture shows what the simulation holds. A pass starts with
 * begin, which empties the node; the draw calls then add to it, and they use the node unchecked,
 * so they may follow only when begin returned true.
 */
#include "physics/PhysicsDebugDraw.h"

#include <chipmunk.h>

#include <cmath>
#include <new>
#include <vector>

#include "2d/DrawNode.h"
#include "2d/Scene.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsWorld.h"

namespace kiln {

namespace {

const Color4F kShapeFill(1.0f, 0.0f, 0.0f, 0.3f);
const Color4F kShapeOutline(1.0f, 0.0f, 0.0f, 1.0f);
const Color4F kJointLine(0.0f, 0.0f, 1.0f, 1.0f);
const Color4F kJointDot(0.0f, 1.0f, 0.0f, 1.0f);
const int kCircleCorners = 12;

// A body-local point in world space.
Vec2 worldPoint(const cpBody* body, const cpVect& local)
{
    // The rotation is the pair (cosine, sine), so this turns the point and then shifts it. With
    // the body at (10, 5) turned by 90 degrees, rot is (0, 1) and the local point (2, 0) becomes
    // (0 + 10, 2 + 5) = (10, 7).
    const cpVect p = cpBodyGetPosition(body);
    const cpVect rot = cpBodyGetRotation(body);
    return Vec2(static_cast<float>(local.x * rot.x - local.y * rot.y + p.x),
                static_cast<float>(local.x * rot.y + local.y * rot.x + p.y));
}

} // namespace

PhysicsDebugDraw::PhysicsDebugDraw(PhysicsWorld& world)
    : _drawNode(nullptr)
    , _world(world)
{
    _drawNode = DrawNode::create(2);
    if (!_drawNode)
        return;
    // Retained and in the world's own scene: the drawing never outlives the
    // node, and never lands in whichever scene happens to run.
    _drawNode->retain();
    // Without a scene the node stays detached: it can still be filled, but it has no parent to be
    // shown under.
    Scene* scene = _world._scene;
    if (scene)
        scene->addChild(_drawNode);
}

PhysicsDebugDraw::~PhysicsDebugDraw()
{
    if (_drawNode)
    {
        // Detaching drops the scene's hold on the node; the release then gives back the reference
        // taken in the constructor.
        _drawNode->removeFromParent();
        _drawNode->release();
        _drawNode = nullptr;
    }
}

bool PhysicsDebugDraw::begin()
{
    if (!_drawNode)
        return false;
    _drawNode->clear();
    return true;
}

// Nothing to flush: shapes and joints go into the node as they are drawn.
void PhysicsDebugDraw::end()
{
}

void PhysicsDebugDraw::drawContact()
{
}

void PhysicsDebugDraw::drawShape(PhysicsShape& shape)
{
    // One shape can hold several chipmunk shapes, and they are all drawn by the kind of the owning
    // shape.
    for (cpShape* cpshape : shape.getChipmunkShapes())
    {
        const cpBody* body = cpShapeGetBody(cpshape);
        switch (shape.getType())
        {
        case PhysicsShape::Type::CIRCLE:
        {
            const Vec2 center = worldPoint(body, cpCircleShapeGetOffset(cpshape));
            const float radius = static_cast<float>(cpCircleShapeGetRadius(cpshape));
            Vec2 corners[kCircleCorners];
            for (int i = 0; i < kCircleCorners; ++i)
            {
                // Twelve corners stand 30 degrees apart; i = 3 gives half of pi, the top of the
                // circle. The body's rotation moves the centre but does not turn the corners, so a
                // spinning circle looks still.
                const float angle = static_cast<float>(i * M_PI / kCircleCorners * 2);
                corners[i] = center + Vec2(std::cos(angle) * radius, std::sin(angle) * radius);
            }
            _drawNode->drawPolygon(corners, kCircleCorners, kShapeFill, 1.0f, kShapeOutline);
            break;
        }
        case PhysicsShape::Type::BOX:
        case PhysicsShape::Type::POLYGON:
        {
            const int count = cpPolyShapeGetCount(cpshape);
            std::vector<Vec2> points;
            points.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                points.push_back(worldPoint(body, cpPolyShapeGetVert(cpshape, i)));
            _drawNode->drawPolygon(points.data(), count, kShapeFill, 1.0f, kShapeOutline);
            break;
        }
        case PhysicsShape::Type::EDGESEGMENT:
        case PhysicsShape::Type::EDGEBOX:
        case PhysicsShape::Type::EDGEPOLYGON:
        case PhysicsShape::Type::EDGECHAIN:
        {
            // A radius of 0 would give a line without thickness, so 1 is used instead.
            const float radius = static_cast<float>(cpSegmentShapeGetRadius(cpshape));
            _drawNode->drawSegment(worldPoint(body, cpSegmentShapeGetA(cpshape)),
                                   worldPoint(body, cpSegmentShapeGetB(cpshape)), radius == 0.0f ? 1.0f : radius,
                                   kShapeOutline);
            break;
        }
        default:
            break;
        }
    }
}

void PhysicsDebugDraw::drawJoint(PhysicsJoint& joint)
{
    // Constraints that match no branch, such as gears and motors, have no anchors to show and are
    // passed over. A fixed joint therefore appears as the dots of its pivot.
    for (cpConstraint* constraint : joint.getConstraints())
    {
        const cpBody* a = cpConstraintGetBodyA(constraint);
        const cpBody* b = cpConstraintGetBodyB(constraint);
        if (cpConstraintIsPinJoint(constraint) || cpConstraintIsSlideJoint(constraint) ||
            cpConstraintIsDampedSpring(constraint))
        {
            cpVect anchorA, anchorB;
            if (cpConstraintIsPinJoint(constraint))
            {
                anchorA = cpPinJointGetAnchorA(constraint);
                anchorB = cpPinJointGetAnchorB(constraint);
            }
            else if (cpConstraintIsSlideJoint(constraint))
            {
                anchorA = cpSlideJointGetAnchorA(constraint);
                anchorB = cpSlideJointGetAnchorB(constraint);
            }
            else
            {
                anchorA = cpDampedSpringGetAnchorA(constraint);
                anchorB = cpDampedSpringGetAnchorB(constraint);
            }
            const Vec2 p1 = worldPoint(a, anchorA);
            const Vec2 p2 = worldPoint(b, anchorB);
            _drawNode->drawSegment(p1, p2, 1.0f, kJointLine);
            _drawNode->drawDot(p1, 2.0f, kJointDot);
            _drawNode->drawDot(p2, 2.0f, kJointDot);
        }
        else if (cpConstraintIsPivotJoint(constraint))
        {
            // Both anchors are drawn, since they coincide only while the joint is satisfied; two
            // separate dots show its current error.
            _drawNode->drawDot(worldPoint(a, cpPivotJointGetAnchorA(constraint)), 2.0f, kJointDot);
            _drawNode->drawDot(worldPoint(b, cpPivotJointGetAnchorB(constraint)), 2.0f, kJointDot);
        }
        else if (cpConstraintIsGrooveJoint(constraint))
        {
            // The groove lies in the space of body A and the sliding anchor in that of body B, so
            // each is transformed by its own body.
            _drawNode->drawSegment(worldPoint(a, cpGrooveJointGetGrooveA(constraint)),
                                   worldPoint(a, cpGrooveJointGetGrooveB(constraint)), 1.0f, kJointLine);
            _drawNode->drawDot(worldPoint(b, cpGrooveJointGetAnchorB(constraint)), 2.0f, kJointDot);
        }
    }
}

} // namespace kiln
