/*
 * Checks the physics debug drawing by reading the triangle buffer of the node it fills. Each test
 * adds bodies to a physics scene, sets a draw mask and calls the world's update, which creates the
 * drawing; the vertex count then tells which figures were drawn, and single vertices tell where.
 * The scene is entered and left by hand, and the fixture holds its own reference to it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "2d/DrawNode.h"
#include "2d/Scene.h"
#include "2d/SpriteGLFixture.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"

using kiln::DrawNode;
using kiln::Node;
using kiln::PhysicsBody;
using kiln::PhysicsMaterial;
using kiln::PhysicsWorld;
using kiln::Scene;
using kiln::Vec2;

namespace {

// Reads the triangle buffer of any draw node, without a cast.
struct DrawNodeProbe : DrawNode
{
    // Naming the member through the derived class satisfies the protected access rule, yet the
    // pointer applies to a plain DrawNode. The count is in vertices, not triangles: a dot of two
    // triangles gives 6.
    static int triangles(DrawNode* node) { return (node->*(&DrawNodeProbe::_triangles)).count; }
    // The index is not checked, so it has to be below the count that triangles returns.
    static Vec2 triangleVertex(DrawNode* node, int i)
    {
        const auto& buffer = node->*(&DrawNodeProbe::_triangles);
        const auto& vertex = buffer.vertices[static_cast<size_t>(i)].vertices;
        return Vec2(vertex.x, vertex.y);
    }
};

// Vertices DrawNode makes: a dot 6, a segment 18, an n-gon with an outline
// (n - 2) x 3 + n x 6.
const int kDot = 6;
const int kSegment = 18;
// 30 vertices for the fill and 72 for the outline, 102 together.
const int kTwelveGon = 10 * 3 + 12 * 6;

class GLPhysicsDebugDraw : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the scene is built.
        if (IsSkipped() || HasFatalFailure())
            return;
        scene = Scene::createWithPhysics();
        ASSERT_NE(scene, nullptr);
        scene->retain();
        scene->onEnter();
        world = scene->getPhysicsWorld();
        // Without gravity the bodies stay where they were put, so drawn coordinates can be
        // compared with the positions given.
        world->setGravity(Vec2::ZERO);
    }

    void TearDown() override
    {
        // The scene is null when SetUp stopped early or when a test has already released it;
        // GoogleTest runs TearDown in both cases.
        if (scene)
        {
            scene->onExit();
            scene->release();
        }
        SpriteGLFixture::TearDown();
    }

    Node* add(PhysicsBody* body, const Vec2& position)
    {
        Node* node = Node::create();
        node->setPosition(position);
        node->addComponent(body);
        scene->addChild(node);
        return node;
    }

    // Null while the world has no drawer, as before the first drawing or after the mask was set to
    // none.
    DrawNode* drawing() const { return world->getDebugDrawer() ? world->getDebugDrawer()->getDrawNode() : nullptr; }

    Scene* scene = nullptr;
    PhysicsWorld* world = nullptr;
};

// For a centre of (50, 60) and a radius of 10, the first corner is (50 + 10, 60).
TEST_F(GLPhysicsDebugDraw, circleIsATwelveGonStartingRightOfItsCentre)
{
    add(PhysicsBody::createCircle(10.0f), Vec2(50, 60));
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
    world->update(1.0f / 60.0f);
    DrawNode* node = drawing();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getParent(), scene);
    EXPECT_EQ(DrawNodeProbe::triangles(node), kTwelveGon);
    // The fan starts at the first corner.
    const Vec2 first = DrawNodeProbe::triangleVertex(node, 0);
    EXPECT_NEAR(first.x, 60.0f, 1e-3f);
    EXPECT_NEAR(first.y, 60.0f, 1e-3f);
}

TEST_F(GLPhysicsDebugDraw, segmentsAndJointsDrawTheirLinesAndDots)
{
    PhysicsBody* edge = PhysicsBody::createEdgeSegment(Vec2(0, 0), Vec2(100, 0), PhysicsMaterial(), 0.0f);
    add(edge, Vec2(0, 10));
    PhysicsBody* a = PhysicsBody::create();
    PhysicsBody* b = PhysicsBody::create();
    add(a, Vec2(20, 100));
    add(b, Vec2(80, 100));
    // The gear joint adds no vertices even with the full mask, and the two bodies have no shapes,
    // so only the edge's 18 remain.
    world->addJoint(kiln::PhysicsJointGear::construct(a, b, 0.0f, 1.0f));
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_ALL);
    world->update(1.0f / 60.0f);
    EXPECT_EQ(DrawNodeProbe::triangles(drawing()), kSegment);
    // A segment without a radius is drawn 1 thick around y = 10.
    float top = 0.0f;
    for (int i = 0; i < kSegment; ++i)
        top = std::max(top, DrawNodeProbe::triangleVertex(drawing(), i).y);
    EXPECT_NEAR(top, 11.0f, 1e-3f);

    world->addJoint(kiln::PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 1.0f, 0.0f));
    world->update(1.0f / 60.0f);
    // The spring adds a line and a dot at each end: 18 + 18 + 2 * 6 = 48. The edge is counted
    // once, so the buffer is emptied before it is filled again.
    EXPECT_EQ(DrawNodeProbe::triangles(drawing()), kSegment + kSegment + 2 * kDot);
}

TEST_F(GLPhysicsDebugDraw, maskZeroDeletesTheDrawerAndAnEmptyWorldKeepsTheLastDrawing)
{
    Node* node = add(PhysicsBody::createCircle(10.0f), Vec2(50, 60));
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
    world->update(1.0f / 60.0f);
    DrawNode* first = drawing();
    ASSERT_NE(first, nullptr);
    // Keeps the node alive past the deletion of its drawer, so that its parent can still be read.
    first->retain();
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_NONE);
    EXPECT_EQ(world->getDebugDrawer(), nullptr);
    EXPECT_EQ(first->getParent(), nullptr);
    first->release();

    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
    world->update(1.0f / 60.0f);
    ASSERT_NE(drawing(), nullptr);
    node->removeFromParent();
    world->update(1.0f / 60.0f);
    // With no bodies left the update does not redraw, so the circle's 102 vertices are still
    // there.
    EXPECT_EQ(DrawNodeProbe::triangles(drawing()), kTwelveGon);
}

TEST_F(GLPhysicsDebugDraw, drawingStaysWithTheWorldsSceneAfterItGoes)
{
    add(PhysicsBody::createCircle(10.0f), Vec2(50, 60));
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
    world->update(1.0f / 60.0f);
    // Another scene runs meanwhile: the drawing stays where the world is.
    Scene* other = Scene::create();
    EXPECT_EQ(drawing()->getParent(), scene);
    EXPECT_NE(drawing()->getParent(), other);
    // The scene goes while the drawer is still active. The pointer is then cleared so that
    // TearDown does not exit and release it a second time, and the world pointer must not be used
    // any more.
    scene->onExit();
    scene->release();
    scene = nullptr;
}

} // namespace
