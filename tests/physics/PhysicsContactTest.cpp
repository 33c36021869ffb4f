/*
 * Drops a ball onto a floor and checks how contact listeners hear of the pair and influence it.
 * The fixture places both bodies and opens their contact test masks; each test then registers its
 * listeners and only afterwards steps the world, so that the begin is not missed. The outcome is
 * read either from values the callbacks recorded or from the ball's height.
 */
#include <gtest/gtest.h>

#include <string>

#include "physics/EventListenerPhysicsContact.h"
#include "physics/PhysicsContact.h"
#include "support/PhysicsSceneFixture.h"

using kiln::EventListenerPhysicsContact;
using kiln::EventListenerPhysicsContactWithBodies;
using kiln::EventListenerPhysicsContactWithGroup;
using kiln::Node;
using kiln::PhysicsBody;
using kiln::PhysicsContact;
using kiln::PhysicsContactPreSolve;
using kiln::PhysicsMaterial;
using kiln::Vec2;

namespace {

const PhysicsMaterial kSolid(1.0f, 0.0f, 0.5f);

class PhysicsContacts : public kiln::testing::PhysicsSceneFixture
{
protected:
    void SetUp() override
    {
        // Has to come first, since addBody needs the scene the base fixture prepares.
        PhysicsSceneFixture::SetUp();
        floor = PhysicsBody::createEdgeSegment(Vec2(-200, 0), Vec2(200, 0), kSolid, 0.0f);
        addBody(floor, Vec2::ZERO);
        ball = PhysicsBody::createCircle(10.0f, kSolid);
        // The ball starts 20 above the floor, which leaves time to register listeners before the
        // first touch.
        ballNode = addBody(ball, Vec2(0, 30));
        floor->setContactTestBitmask(-1);
        ball->setContactTestBitmask(-1);
    }

    // A ball resting on the floor has its centre near 10, one that passed through drops below 5.
    // The start height of 30 also counts as landed, so this means something only after enough
    // steps.
    bool landed() const { return ballNode->getPositionY() > 5.0f; }

    PhysicsBody* floor = nullptr;
    PhysicsBody* ball = nullptr;
    Node* ballNode = nullptr;
};

// A listener without callbacks is not available for registration; a separate callback alone is
// enough. The missing begin callback must then count as consent to the collision.
TEST_F(PhysicsContacts, separateOnlyListenerLetsThePairCollide)
{
    auto* listener = EventListenerPhysicsContact::create();
    EXPECT_FALSE(listener->checkAvailable());
    listener->onContactSeparate = [](PhysicsContact&) {};
    EXPECT_TRUE(listener->checkAvailable());
    listen(listener);
    step(60);
    EXPECT_TRUE(landed());
}

TEST_F(PhysicsContacts, theLastListenerCalledDecides)
{
    auto* refusing = EventListenerPhysicsContact::create();
    refusing->onContactBegin = [](PhysicsContact&) { return false; };
    // Fixed priorities settle the order: the refusing listener is called first, the silent one
    // second. Having no begin callback, the second one counts as a yes and overrides the refusal.
    scene->getEventDispatcher()->addEventListenerWithFixedPriority(refusing, 1);
    auto* silent = EventListenerPhysicsContact::create();
    silent->onContactSeparate = [](PhysicsContact&) {};
    scene->getEventDispatcher()->addEventListenerWithFixedPriority(silent, 2);
    step(60);
    EXPECT_TRUE(landed());
}

TEST_F(PhysicsContacts, filteredListenersMatchEitherOrder)
{
    int bodies = 0;
    auto* byBodies = EventListenerPhysicsContactWithBodies::create(ball, floor);
    byBodies->onContactBegin = [&bodies](PhysicsContact&) { return ++bodies, true; };
    // Only the clone is registered, so a count of 1 shows that it took over both the bodies and
    // the callback.
    auto* copy = byBodies->clone();
    ASSERT_NE(copy, nullptr);
    listen(copy);

    int grouped = 0, otherGroup = 0;
    // The floor keeps group 0, so one body of the pair in group 5 is enough for a match.
    ball->setGroup(5);
    auto* byGroup = EventListenerPhysicsContactWithGroup::create(5);
    byGroup->onContactBegin = [&grouped](PhysicsContact&) { return ++grouped, true; };
    listen(byGroup);
    auto* byOtherGroup = EventListenerPhysicsContactWithGroup::create(6);
    byOtherGroup->onContactBegin = [&otherGroup](PhysicsContact&) { return ++otherGroup, true; };
    listen(byOtherGroup);
    step(60);
    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(grouped, 1);
    EXPECT_EQ(otherGroup, 0);
}

TEST_F(PhysicsContacts, contactDataHasTheMidpointAndTheNormalFromAToB)
{
    // Stays -1 if no begin arrives or the contact has no data, and the assertion after the steps
    // then fails.
    int count = -1;
    Vec2 point, normal;
    bool floorFirst = false;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&](PhysicsContact& contact) {
        const kiln::PhysicsContactData* data = contact.getContactData();
        if (!data)
            return true;
        count = data->count;
        // The values are copied out so that the checks do not depend on the contact still existing
        // after the callback.
        point = data->points[0];
        normal = data->normal;
        // Which shape comes first is not assumed. The normal runs from A to B, so it points up (1)
        // with the floor first and down (-1) with the ball first.
        floorFirst = contact.getShapeA()->getBody() == floor;
        return true;
    };
    listen(listener);
    step(60);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(point.x, 0.0f, 1e-3f);
    EXPECT_NEAR(point.y, 0.0f, 0.2f);
    EXPECT_NEAR(normal.y, floorFirst ? 1.0f : -1.0f, 1e-4f);

    // Built by hand, outside a collision, so there is nothing to generate data from and the result
    // stays null. The caller owns the object and has to release it.
    PhysicsContact* bare = PhysicsContact::construct(floor->getFirstShape(), ball->getFirstShape());
    bare->generateContactData();
    EXPECT_EQ(bare->getContactData(), nullptr);
    bare->release();
    EXPECT_EQ(PhysicsContact::construct(nullptr, ball->getFirstShape()), nullptr);
}

// Ignoring the pair in its first pre-solve holds until the shapes part, even though the callback
// returns true. The letters record the order: one begin, a single pre-solve, then the separation
// as the ball falls through.
TEST_F(PhysicsContacts, ignoredInPreSolveUntilSeparation)
{
    std::string phases;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&phases](PhysicsContact&) { return phases += 'b', true; };
    listener->onContactPreSolve = [&phases](PhysicsContact&, PhysicsContactPreSolve& solve) {
        phases += 'p';
        solve.ignore();
        return true;
    };
    listener->onContactSeparate = [&phases](PhysicsContact&) { phases += 's'; };
    listen(listener);
    step(120);
    EXPECT_FALSE(landed());
    EXPECT_EQ(phases, "bps");
}

} // namespace
