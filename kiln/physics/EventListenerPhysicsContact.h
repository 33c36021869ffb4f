#pragma once

#include <functional>

#include "base/EventListenerCustom.h"

namespace kiln {

class PhysicsBody;
class PhysicsContact;
class PhysicsContactPostSolve;
class PhysicsContactPreSolve;
class PhysicsShape;

// Hears the world's contact events and calls the game's callbacks; begin and
// pre-solve return whether the pair collides. Every listener that receives a
// begin or pre-solve writes its verdict (true without a callback), so the
// last listener called decides. The three filtering kinds below share this
// pair.
class EventListenerPhysicsContact : public EventListenerCustom
{
public:
    static EventListenerPhysicsContact* create();

    ~EventListenerPhysicsContact() override;

    // Needs at least one of the four callbacks.
    bool checkAvailable() override;
    EventListenerPhysicsContact* clone() override;

    // Whether the callbacks hear of this pair; always for the base kind.
    virtual bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB);

    std::function<bool(PhysicsContact& contact)> onContactBegin;
    std::function<bool(PhysicsContact& contact, PhysicsContactPreSolve& solve)> onContactPreSolve;
    std::function<void(PhysicsContact& contact, const PhysicsContactPostSolve& solve)> onContactPostSolve;
    std::function<void(PhysicsContact& contact)> onContactSeparate;

protected:
    friend struct EventListenerPhysicsContactFactory;

    EventListenerPhysicsContact();
    bool init();
    void onEvent(EventCustom* event);
    // Copies the four callbacks into a clone.
    void copyCallbacksTo(EventListenerPhysicsContact* other) const;
};

// The pair of two bodies, in either order.
class EventListenerPhysicsContactWithBodies : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithBodies* create(PhysicsBody* bodyA, PhysicsBody* bodyB);

    ~EventListenerPhysicsContactWithBodies() override;

    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithBodies* clone() override;

protected:
    friend struct EventListenerPhysicsContactFactory;

    EventListenerPhysicsContactWithBodies();

    PhysicsBody* _a;
    PhysicsBody* _b;
};

// The pair of two shapes, in either order.
class EventListenerPhysicsContactWithShapes : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithShapes* create(PhysicsShape* shapeA, PhysicsShape* shapeB);

    ~EventListenerPhysicsContactWithShapes() override;

    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithShapes* clone() override;

protected:
    friend struct EventListenerPhysicsContactFactory;

    EventListenerPhysicsContactWithShapes();

    PhysicsShape* _a;
    PhysicsShape* _b;
};

// Pairs where either shape is in the group.
class EventListenerPhysicsContactWithGroup : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithGroup* create(int group);

    ~EventListenerPhysicsContactWithGroup() override;

    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithGroup* clone() override;

protected:
    friend struct EventListenerPhysicsContactFactory;

    EventListenerPhysicsContactWithGroup();

    int _group;
};

} // namespace kiln
