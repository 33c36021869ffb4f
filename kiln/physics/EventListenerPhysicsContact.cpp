/*
 * Turns physics contact events into calls of up to four game callbacks. Every kind of listener is
 * built by one factory, and init subscribes onEvent under a shared event name. onEvent picks the
 * callback by the contact's phase and first asks the virtual hitTest whether the pair concerns
 * this listener, so a filtering kind mostly supplies its own hitTest, the values it compares and a
 * clone that carries them over. Begin and pre-solve also write a result back into the contact,
 * while post-solve and separate only report.
 */
#include "physics/EventListenerPhysicsContact.h"

#include <new>

#include "physics/PhysicsBody.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsShape.h"

namespace kiln {

// The factories reach the protected constructors and init through here.
struct EventListenerPhysicsContactFactory
{
    template <typename Listener>
    static Listener* make()
    {
        // Running out of memory gives null here instead of an exception; the delete below accepts
        // that null as well as a listener whose init failed.
        auto* listener = new (std::nothrow) Listener();
        if (listener && static_cast<EventListenerPhysicsContact*>(listener)->init())
        {
            // The new reference passes to the autorelease pool, so a caller that keeps the
            // listener must see that it is retained.
            listener->autorelease();
            return listener;
        }
        delete listener;
        return nullptr;
    }
};

EventListenerPhysicsContact::EventListenerPhysicsContact() = default;

EventListenerPhysicsContact::~EventListenerPhysicsContact() = default;

EventListenerPhysicsContact* EventListenerPhysicsContact::create()
{
    return EventListenerPhysicsContactFactory::make<EventListenerPhysicsContact>();
}

bool EventListenerPhysicsContact::init()
{
    // onEvent is not virtual; a kind changes what it hears through hitTest.
    return EventListenerCustom::init(PHYSICSCONTACT_EVENT_NAME, [this](EventCustom* event) { onEvent(event); });
}

bool EventListenerPhysicsContact::checkAvailable()
{
    return onContactBegin || onContactPreSolve || onContactPostSolve || onContactSeparate;
}

bool EventListenerPhysicsContact::hitTest(PhysicsShape*, PhysicsShape*)
{
    return true;
}

void EventListenerPhysicsContact::onEvent(EventCustom* event)
{
    auto* contact = dynamic_cast<PhysicsContact*>(event);
    // Another custom event sent under the same name is ignored.
    if (!contact)
        return;
    switch (contact->getEventCode())
    {
    case PhysicsContact::EventCode::BEGIN:
    {
        // Stays true when no callback is set or hitTest turns the pair away, and is written to the
        // contact either way.
        bool verdict = true;
        if (onContactBegin && hitTest(contact->getShapeA(), contact->getShapeB()))
        {
            // Done before the callback so that the callback can use the data, and only for a pair
            // that passed the filter.
            contact->generateContactData();
            verdict = onContactBegin(*contact);
        }
        contact->setResult(verdict);
        break;
    }
    case PhysicsContact::EventCode::PRESOLVE:
    {
        bool verdict = true;
        if (onContactPreSolve && hitTest(contact->getShapeA(), contact->getShapeB()))
        {
            PhysicsContactPreSolve solve(contact->getContactInfo());
            contact->generateContactData();
            verdict = onContactPreSolve(*contact, solve);
        }
        contact->setResult(verdict);
        break;
    }
    case PhysicsContact::EventCode::POSTSOLVE:
        if (onContactPostSolve && hitTest(contact->getShapeA(), contact->getShapeB()))
        {
            // Const because the collision is already resolved at this point, so there is no result
            // to set either.
            const PhysicsContactPostSolve solve(contact->getContactInfo());
            onContactPostSolve(*contact, solve);
        }
        break;
    case PhysicsContact::EventCode::SEPARATE:
        if (onContactSeparate && hitTest(contact->getShapeA(), contact->getShapeB()))
            onContactSeparate(*contact);
        break;
    default:
        break;
    }
}

void EventListenerPhysicsContact::copyCallbacksTo(EventListenerPhysicsContact* other) const
{
    // Each std::function is copied, so changing a callback on the clone later leaves the original
    // alone.
    other->onContactBegin = onContactBegin;
    other->onContactPreSolve = onContactPreSolve;
    other->onContactPostSolve = onContactPostSolve;
    other->onContactSeparate = onContactSeparate;
}

EventListenerPhysicsContact* EventListenerPhysicsContact::clone()
{
    // The filtering kinds override clone because create here makes a listener without a filter.
    EventListenerPhysicsContact* copy = create();
    if (copy)
        copyCallbacksTo(copy);
    return copy;
}

// With bodies

EventListenerPhysicsContactWithBodies::EventListenerPhysicsContactWithBodies()
    : _a(nullptr)
    , _b(nullptr)
{
}

EventListenerPhysicsContactWithBodies::~EventListenerPhysicsContactWithBodies() = default;

EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::create(PhysicsBody* bodyA,
                                                                                    PhysicsBody* bodyB)
{
    auto* listener = EventListenerPhysicsContactFactory::make<EventListenerPhysicsContactWithBodies>();
    if (listener)
    {
        // Only the pointers are stored, without a retain; hitTest compares them and does not look
        // inside.
        listener->_a = bodyA;
        listener->_b = bodyB;
    }
    return listener;
}

bool EventListenerPhysicsContactWithBodies::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    PhysicsBody* a = shapeA->getBody();
    PhysicsBody* b = shapeB->getBody();
    // Any shape of one body touching any shape of the other matches. For a listener on bodies P
    // and Q, the contacts P-Q and Q-P pass, while P-R does not.
    return (a == _a && b == _b) || (a == _b && b == _a);
}

EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::clone()
{
    auto* copy = create(_a, _b);
    if (copy)
        copyCallbacksTo(copy);
    return copy;
}

// With shapes

EventListenerPhysicsContactWithShapes::EventListenerPhysicsContactWithShapes()
    : _a(nullptr)
    , _b(nullptr)
{
}

EventListenerPhysicsContactWithShapes::~EventListenerPhysicsContactWithShapes() = default;

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::create(PhysicsShape* shapeA,
                                                                                    PhysicsShape* shapeB)
{
    auto* listener = EventListenerPhysicsContactFactory::make<EventListenerPhysicsContactWithShapes>();
    if (listener)
    {
        listener->_a = shapeA;
        listener->_b = shapeB;
    }
    return listener;
}

bool EventListenerPhysicsContactWithShapes::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    // Narrower than the body filter: other shapes of the same two bodies do not match.
    return (shapeA == _a && shapeB == _b) || (shapeA == _b && shapeB == _a);
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::clone()
{
    auto* copy = create(_a, _b);
    if (copy)
        copyCallbacksTo(copy);
    return copy;
}

// With group

EventListenerPhysicsContactWithGroup::EventListenerPhysicsContactWithGroup()
    : _group(0)
{
}

EventListenerPhysicsContactWithGroup::~EventListenerPhysicsContactWithGroup() = default;

EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::create(int group)
{
    auto* listener = EventListenerPhysicsContactFactory::make<EventListenerPhysicsContactWithGroup>();
    if (listener)
        listener->_group = group;
    return listener;
}

bool EventListenerPhysicsContactWithGroup::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    // One member is enough: with _group 3, shapes of groups 3 and 0 pass, and groups 0 and 5 do
    // not.
    return shapeA->getGroup() == _group || shapeB->getGroup() == _group;
}

EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::clone()
{
    auto* copy = create(_group);
    if (copy)
        copyCallbacksTo(copy);
    return copy;
}

} // namespace kiln
