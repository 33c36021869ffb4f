/*
 * Tests the physics wrappers around Bullet: conversions, adding and removing objects, stepping,
 * triggers, ray casts and sweeps, contact callbacks, constraints, and above all who keeps what
 * alive. Fixture tests start from a new world, put bodies made by body() into it and advance it
 * with stepSimulate(). What create() returns is held by the autorelease pool, so an object that
 * must outlast a clearing of the pool needs a reference from the world or from the test.
 */
#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <btBulletDynamicsCommon.h>

#include <vector>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "physics3d/Physics3DCollider.h"
#include "physics3d/Physics3DComponent.h"
#include "physics3d/Physics3DConstraint.h"
#include "physics3d/Physics3DRigidBody.h"
#include "physics3d/Physics3DShape.h"
#include "physics3d/Physics3DWorld.h"

using namespace kiln;

namespace {

// Equal to the fixed substep of the world, so a step of this length runs exactly one tick.
const float kFrame = 1.0f / 60.0f;

// A shape Bullet cannot sweep.
struct CompoundShape : Physics3DShape
{
    // Bullet's compound shape does not derive from its convex shape, while its sweep accepts
    // convex shapes only, so sweepShape() has to tell them apart before any cast.
    CompoundShape() { _btShape.reset(new btCompoundShape()); }
};

class Physics3DWorldFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Physics3DWorldDes description;
        world = Physics3DWorld::create(&description);
        ASSERT_NE(world, nullptr);
        // Some tests clear the pool halfway through; this reference keeps the world alive across
        // that.
        world->retain();
    }

    void TearDown() override
    {
        // A test that gives up the world itself sets the pointer to null, so that the reference is
        // not released twice.
        if (world)
            world->release();
        // Objects the test left in the pool go now, so that none of them reaches into the next
        // test.
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }

    // A mass of 0 makes a body static in Bullet, which is how addFloor() gets a floor that does
    // not fall.
    static Physics3DRigidBody* body(Physics3DShape* shape, float mass, const Vec3& position)
    {
        Physics3DRigidBodyDes des;
        des.mass = mass;
        des.shape = shape;
        des.originalTransform.translate(position);
        return Physics3DRigidBody::create(&des);
    }

    // A static box 10 x 1 x 10 whose top is at y = 0.5.
    Physics3DRigidBody* addFloor()
    {
        // createBox() takes whole edge lengths, not half extents: a height of 1 centred on the
        // origin reaches from -0.5 to 0.5.
        Physics3DRigidBody* floor = body(Physics3DShape::createBox(Vec3(10, 1, 10)), 0.0f, Vec3::ZERO);
        world->addPhysics3DObject(floor);
        return floor;
    }

    void step(int frames, float dt = kFrame)
    {
        for (int i = 0; i < frames; ++i)
            world->stepSimulate(dt);
    }

    Physics3DWorld* world = nullptr;
};

// Global because Bullet takes the tick callback as a plain function pointer, which cannot capture
// a counter local to a test.
int g_ticks = 0;
void countTick(btDynamicsWorld*, btScalar)
{
    ++g_ticks;
}

} // namespace

TEST(Physics3DConversions, matricesRoundTripAndTheVersionIsTheInterfaces)
{
    Mat4 rotation;
    Mat4::createRotation(Vec3(1, 2, 3).getNormalized(), 0.7f, &rotation);
    // The matrix is stored by columns, so elements 12 to 14 are the translation, while Bullet's
    // basis is indexed by rows. The skew axis makes mirrored elements of the rotation differ, so a
    // forgotten transpose would show.
    rotation.m[12] = 4;
    rotation.m[13] = -5;
    rotation.m[14] = 6;
    const btTransform transform = convertMat4TobtTransform(rotation);
    // Row 0 of the basis is element 0 of each column.
    EXPECT_FLOAT_EQ(transform.getBasis()[0].y(), rotation.m[4]);
    EXPECT_FLOAT_EQ(transform.getOrigin().y(), -5.0f);
    const Mat4 back = convertbtTransformToMat4(transform);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(back.m[i], rotation.m[i], 1e-6f) << i;
    EXPECT_STREQ(physics3dVersion(), "bullet2.82");
}

TEST_F(Physics3DWorldFixture, defaultsAndAddingTwiceListsOnce)
{
    EXPECT_EQ(world->getGravity(), Vec3(0, -9.8f, 0));
    EXPECT_FALSE(world->isDebugDrawEnabled());
    EXPECT_EQ(world->getDebugDrawer(), nullptr);

    Physics3DRigidBody* ball = body(Physics3DShape::createSphere(0.5f), 1.0f, Vec3::ZERO);
    // Counts are compared with this starting value, so references held elsewhere do not matter.
    // The second add must neither list the ball again nor retain it again, and a single removal
    // then undoes both adds.
    const unsigned int before = ball->getReferenceCount();
    world->addPhysics3DObject(ball);
    world->addPhysics3DObject(ball);
    EXPECT_EQ(world->getPhysicsObjects().size(), 1u);
    EXPECT_EQ(ball->getReferenceCount(), before + 1);
    // Also for a direct caller: colliders look objects up through it.
    EXPECT_EQ(ball->getPhysicsWorld(), world);
    world->removePhysics3DObject(ball);
    EXPECT_TRUE(world->getPhysicsObjects().empty());
    EXPECT_EQ(ball->getReferenceCount(), before);
}

TEST_F(Physics3DWorldFixture, rigidBodyTakesTheShapesInertiaOnlyWithMass)
{
    Physics3DRigidBodyDes des;
    // Without a shape there is no body: create() returns null.
    EXPECT_EQ(Physics3DRigidBody::create(&des), nullptr);

    des.shape = Physics3DShape::createBox(Vec3(1, 2, 3));
    // This value counts only while the mass is 0, which gives 1/7 for x. With a mass of 12 the
    // shape's own inertia replaces it: edges of 2 and 3 give 12 * (4 + 9) / 12 = 13.
    des.localInertia = Vec3(7, 8, 9);
    Physics3DRigidBody* still = Physics3DRigidBody::create(&des);
    ASSERT_NE(still, nullptr);
    EXPECT_NEAR(still->getInvInertiaDiagLocal().x, 1.0f / 7.0f, 1e-6f);
    des.mass = 12.0f;
    Physics3DRigidBody* heavy = Physics3DRigidBody::create(&des);
    // A box's inertia about x: m (y^2 + z^2) / 12 = 13.
    EXPECT_NEAR(heavy->getInvInertiaDiagLocal().x, 1.0f / 13.0f, 1e-5f);

    heavy->setKinematic(true);
    EXPECT_TRUE(heavy->isKinematic());
    heavy->setKinematic(false);
    EXPECT_FALSE(heavy->isKinematic());
    // Back from kinematic, the body must be in the ordinary active state; one left with
    // deactivation disabled would never go to sleep.
    EXPECT_EQ(heavy->getRigidBody()->getActivationState(), ACTIVE_TAG);
}

TEST_F(Physics3DWorldFixture, aFrameRunsAtMostThreeFixedSubsteps)
{
    body(Physics3DShape::createSphere(0.5f), 1.0f, Vec3::ZERO);
    world->getbtWorld()->setInternalTickCallback(countTick);
    struct Case
    {
        std::vector<float> frames;
        std::vector<int> ticks;
    };
    // One second would need 60 substeps but gets only 3. A frame of 0.01 s is shorter than a
    // substep of about 0.0167 s and runs none, but its time is carried over, so the second frame
    // reaches 0.02 s and runs one.
    const Case cases[] = {{{1.0f}, {3}}, {{0.01f, 0.01f}, {0, 1}}, {{kFrame}, {1}}};
    for (const Case& c : cases)
    {
        // Each case needs its own world, because time carried over from one case would shift the
        // ticks of the next.
        Physics3DWorldDes description;
        Physics3DWorld* fresh = Physics3DWorld::create(&description);
        fresh->getbtWorld()->setInternalTickCallback(countTick);
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            // Reset for each frame, so the expected ticks are per frame and not a running total.
            g_ticks = 0;
            fresh->stepSimulate(c.frames[i]);
            EXPECT_EQ(g_ticks, c.ticks[i]) << "frame " << i << " of " << c.frames[i] << " s";
        }
    }
}

TEST_F(Physics3DWorldFixture, triggerReportsAPassingSphereOnceEachWay)
{
    Physics3DColliderDes des;
    des.shape = Physics3DShape::createBox(Vec3(4, 2, 4));
    des.isTrigger = true;
    Physics3DCollider* trigger = Physics3DCollider::create(&des);
    ASSERT_NE(trigger, nullptr);
    btTransform at;
    at.setIdentity();
    at.setOrigin(btVector3(0, 5, 0));
    // The ghost object is placed directly through Bullet, before the trigger joins the world. With
    // a height of 2 around y = 5 it spans 4 to 6.
    trigger->getGhostObject()->setWorldTransform(at);
    std::vector<Physics3DObject*> entered;
    std::vector<Physics3DObject*> left;
    trigger->onTriggerEnter = [&](Physics3DObject* other) { entered.push_back(other); };
    trigger->onTriggerExit = [&](Physics3DObject* other) { left.push_back(other); };
    world->addPhysics3DObject(trigger);

    Physics3DRigidBody* ball = body(Physics3DShape::createSphere(0.5f), 1.0f, Vec3(0, 10, 0));
    world->addPhysics3DObject(ball);
    // Two seconds of free fall cover about 19.6, so the ball starting at 10 passes right through
    // the trigger.
    step(120);

    ASSERT_EQ(entered.size(), 1u);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(entered[0], ball);
    EXPECT_EQ(left[0], ball);
    // At a centre of 3.5 a sphere of radius 0.5 has just cleared the trigger's underside at 4.
    EXPECT_LT(ball->getWorldTransform().m[13], 3.5f);
}

TEST_F(Physics3DWorldFixture, aColliderThatIsNoTriggerTracksOverlapsSilently)
{
    Physics3DColliderDes des;
    des.shape = Physics3DShape::createBox(Vec3(4, 1, 4));
    Physics3DCollider* collider = Physics3DCollider::create(&des);
    int calls = 0;
    collider->onTriggerEnter = [&](Physics3DObject*) { ++calls; };
    collider->onTriggerExit = [&](Physics3DObject*) { ++calls; };
    EXPECT_FALSE(collider->isTrigger());
    world->addPhysics3DObject(collider);
    Physics3DRigidBody* ball = body(Physics3DShape::createSphere(0.5f), 1.0f, Vec3(0, 3, 0));
    world->addPhysics3DObject(ball);
    // Time enough to fall and settle: the box's top at 0.5 plus the sphere's radius of 0.5 gives a
    // resting height of 1.
    step(120);
    // It pushes back: the sphere rests on it.
    EXPECT_NEAR(ball->getWorldTransform().m[13], 1.0f, 0.05f);
    // The ghost object still knows of the overlap; only the reporting through the two callbacks
    // depends on isTrigger.
    EXPECT_EQ(collider->getGhostObject()->getNumOverlappingObjects(), 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(Physics3DWorldFixture, rayAndSweepHitTheTopOfTheBox)
{
    Physics3DRigidBody* floor = addFloor();
    Physics3DWorld::HitResult hit;
    ASSERT_TRUE(world->rayCast(Vec3(1, 5, 1), Vec3(1, -5, 1), &hit));
    EXPECT_EQ(hit.hitObj, floor);
    EXPECT_NEAR(hit.hitPosition.y, 0.5f, 1e-4f);
    EXPECT_NEAR(hit.hitNormal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.hitNormal.x, 0.0f, 1e-4f);

    Mat4 from;
    from.translate(0, 5, 0);
    Mat4 to;
    to.translate(0, -5, 0);
    Physics3DWorld::HitResult swept;
    ASSERT_TRUE(world->sweepShape(Physics3DShape::createSphere(0.25f), from, to, &swept));
    EXPECT_EQ(swept.hitObj, floor);
    // A sweep reports the point of contact and not the centre of the moving sphere, which would be
    // at 0.5 + 0.25 = 0.75.
    EXPECT_NEAR(swept.hitPosition.y, 0.5f, 1e-3f);
    EXPECT_NEAR(swept.hitNormal.y, 1.0f, 1e-4f);

    // A miss leaves the position and normal as they were.
    Physics3DWorld::HitResult miss;
    miss.hitPosition = Vec3(7, 7, 7);
    // A stale object is put in on purpose, to show that a miss overwrites it with null.
    miss.hitObj = floor;
    EXPECT_FALSE(world->rayCast(Vec3(50, 5, 0), Vec3(50, -5, 0), &miss));
    EXPECT_EQ(miss.hitObj, nullptr);
    EXPECT_EQ(miss.hitPosition, Vec3(7, 7, 7));

    // A shape that is not convex is refused, not read as one.
    auto* compound = new CompoundShape();
    miss.hitObj = floor;
    EXPECT_FALSE(world->sweepShape(compound, from, to, &miss));
    EXPECT_EQ(miss.hitObj, nullptr);
    // Made with new and not by a create() function, so the test owns this reference and has to
    // give it back.
    compound->release();
}

TEST_F(Physics3DWorldFixture, aCallbackMayRemoveTheOtherObjectOfItsContact)
{
    Physics3DRigidBody* floor = addFloor();
    Physics3DRigidBody* ball = body(Physics3DShape::createSphere(0.5f), 1.0f, Vec3(0, 1.2f, 0));
    world->addPhysics3DObject(ball);
    // The world now holds both alone.
    PoolManager::getInstance()->getCurrentPool()->clear();

    int calls = 0;
    Physics3DObject* seenB = nullptr;
    // Both objects share this callback, and the removal takes place in the first call only. By
    // then the pool is empty, so the world's reference was the last lasting one, and yet the
    // second callback of the same contact is still due.
    auto removeTheOther = [&](const Physics3DCollisionInfo& info) {
        ++calls;
        seenB = info.objB;
        EXPECT_FALSE(info.collisionPointList.empty());
        // Whichever side the floor is on, this picks the ball, so the floor is the one object left
        // at the end.
        if (calls == 1)
            world->removePhysics3DObject(info.objA == floor ? info.objB : info.objA);
    };
    floor->setCollisionCallback(removeTheOther);
    ball->setCollisionCallback(removeTheOther);
    // The ball's underside starts at 0.7, 0.2 above the floor, which is about 0.2 s or twelve
    // frames of falling. The loop stops at the first contact, and the limit of 60 keeps a missing
    // contact from hanging the test.
    for (int i = 0; i < 60 && calls == 0; ++i)
        world->stepSimulate(kFrame);
    // Both callbacks of the manifold ran, the second on an object kept alive.
    EXPECT_EQ(calls, 2);
    EXPECT_NE(seenB, nullptr);
    EXPECT_EQ(world->getPhysicsObjects().size(), 1u);
}

TEST_F(Physics3DWorldFixture, everyContactOfAStepIsReportedWhenCallbacksRemoveTheirObjects)
{
    addFloor();
    // Three balls resting on the floor, apart from each other: three
    // manifolds. Each ball leaves the world from its own callback, which
    // makes Bullet move the last manifold into the one that goes.
    std::vector<int> calls(3, 0);
    for (int i = 0; i < 3; ++i)
    {
        // Centres at x = -3, 0 and 3 with a radius of 0.5 leave gaps of 2 between the balls. At y
        // = 1 each already touches the floor's top at 0.5, so a single step reports all the
        // contacts.
        Physics3DRigidBody* ball = body(Physics3DShape::createSphere(0.5f), 1.0f, Vec3(-3.0f + 3.0f * i, 1.0f, 0));
        world->addPhysics3DObject(ball);
        // Runs during step(), after the loop has ended, so ball and i are captured by value. The
        // plain pointer adds no reference, as a body owning a callback that owns the body would
        // never be freed.
        ball->setCollisionCallback([this, ball, &calls, i](const Physics3DCollisionInfo&) {
            ++calls[i];
            world->removePhysics3DObject(ball);
        });
    }
    step(1);
    // A manifold skipped after such a move would leave a 0 here, and one reported twice a 2.
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(world->getPhysicsObjects().size(), 1u);
}

TEST_F(Physics3DWorldFixture, onlyBsCallbackSeesAAsObjectA)
{
    Physics3DRigidBody* floor = addFloor();
    Physics3DRigidBody* ball = body(Physics3DShape::createSphere(0.5f), 1.0f, Vec3(0, 1.0f, 0));
    world->addPhysics3DObject(ball);
    int calls = 0;
    Physics3DObject* other = nullptr;
    // Which of the two becomes object A is not up to the test, so the callback takes the side that
    // is not the ball.
    ball->setCollisionCallback([&](const Physics3DCollisionInfo& info) {
        ++calls;
        other = info.objA == ball ? info.objB : info.objA;
    });
    step(1);
    // Only the ball has a callback, so its one contact with the floor makes one call.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(other, floor);
}

TEST_F(Physics3DWorldFixture, objectsOutliveTheirWorldWithoutCallingIntoIt)
{
    Physics3DShape* box = Physics3DShape::createBox(Vec3(1, 1, 1));
    Physics3DRigidBody* a = body(box, 1.0f, Vec3(0, 0, 0));
    Physics3DRigidBody* b = body(box, 1.0f, Vec3(2, 0, 0));
    Physics3DRigidBody* c = body(box, 1.0f, Vec3(4, 0, 0));
    // The test's own references let the bodies outlast both the pool and the world.
    a->retain();
    b->retain();
    c->retain();
    world->addPhysics3DObject(a);
    world->addPhysics3DObject(b);
    world->addPhysics3DObject(c);
    // Pivots are given in each body's own space: 1 from a at x = 0 and -1 from b at x = 2 both
    // fall on x = 1, so the hinge starts without strain. The pin joins b and c at x = 3 in the
    // same way.
    Physics3DConstraint* hinge =
        Physics3DConstraint::createHinge(a, b, Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(0, 0, 1));
    Physics3DConstraint* pin = Physics3DConstraint::createPointToPoint(b, c, Vec3(1, 0, 0), Vec3(-1, 0, 0));
    world->addPhysics3DConstraint(hinge);
    world->addPhysics3DConstraint(pin);
    EXPECT_EQ(b->getConstraintCount(), 2u);
    step(10);
    // a leaves but keeps its hinge; c leaves too.
    world->removePhysics3DObject(a);
    world->removePhysics3DObject(c);
    PoolManager::getInstance()->getCurrentPool()->clear();

    // With the pool cleared just above, this is the last reference, and the world is destroyed
    // here.
    world->release();
    world = nullptr;
    // The world's end must reach b, which was still inside, as well as a and c, which had left:
    // none may keep a pointer to the world or a constraint.
    for (Physics3DRigidBody* left : {a, b, c})
    {
        EXPECT_EQ(left->getPhysicsWorld(), nullptr);
        EXPECT_EQ(left->getConstraintCount(), 0u);
    }
    // The bodies are destroyed with no world left, so nothing on this path may depend on one.
    a->release();
    b->release();
    c->release();
}

TEST_F(Physics3DWorldFixture, aBodyGoingAwayTakesItsConstraintsFromBothLists)
{
    Physics3DShape* box = Physics3DShape::createBox(Vec3(1, 1, 1));
    Physics3DRigidBody* a = body(box, 1.0f, Vec3(0, 0, 0));
    Physics3DRigidBody* b = body(box, 1.0f, Vec3(2, 0, 0));
    // Only b is retained, as a is meant to die once the world and the pool have let go of it.
    b->retain();
    world->addPhysics3DObject(a);
    world->addPhysics3DObject(b);
    Physics3DConstraint* hinge = Physics3DConstraint::createHinge(a, Vec3(1, 0, 0), Vec3(0, 0, 1));
    world->addPhysics3DConstraint(hinge);
    hinge->retain();
    // The hinge is already in the body's list from being added to the world; adding it again must
    // not list it twice.
    a->addConstraint(hinge);
    EXPECT_EQ(a->getConstraintCount(), 1u);
    // One reference is the test's own. The other two must be gone after a has died and the pool
    // has been cleared, which the count of 1 further down checks.
    EXPECT_EQ(hinge->getReferenceCount(), 2u + 1u);

    Physics3DConstraint* pin = Physics3DConstraint::createPointToPoint(a, b, Vec3(1, 0, 0), Vec3(-1, 0, 0));
    world->addPhysics3DConstraint(pin);
    // This alone does not destroy a, which the pool still holds. Leaving the world keeps a body's
    // constraints; it is the destruction of a, brought about by clearing the pool, that takes them
    // away.
    world->removePhysics3DObject(a);
    PoolManager::getInstance()->getCurrentPool()->clear();
    // a is gone: its pin left b and the Bullet world.
    EXPECT_EQ(b->getConstraintCount(), 0u);
    EXPECT_EQ(world->getbtWorld()->getNumConstraints(), 0);
    EXPECT_EQ(hinge->getReferenceCount(), 1u);
    // If a constraint on the dead body were still in Bullet's list, the solver would touch freed
    // memory here.
    step(5);
    hinge->release();
    b->release();
}
