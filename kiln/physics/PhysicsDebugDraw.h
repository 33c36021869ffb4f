#pragma once

namespace kiln {

class DrawNode;
class PhysicsJoint;
class PhysicsShape;
class PhysicsWorld;

// Draws a world's shapes and joints, in world coordinates and from
// chipmunk's current data, into a drawing node that joins the world's scene.
// The world clears and refills it every step.
class PhysicsDebugDraw
{
public:
    explicit PhysicsDebugDraw(PhysicsWorld& world);
    virtual ~PhysicsDebugDraw();

    // Clears the drawing.
    virtual bool begin();
    virtual void end();
    virtual void drawShape(PhysicsShape& shape);
    virtual void drawJoint(PhysicsJoint& joint);
    // Contacts are not drawn.
    virtual void drawContact();

    // Retained while the drawer lives; null when it could not be made.
    DrawNode* getDrawNode() const { return _drawNode; }

protected:
    DrawNode* _drawNode;
    PhysicsWorld& _world;
};

} // namespace kiln
