/*
 * Tests the debug drawer on its own first, by its vertex count, capacity and draw calls and by one
 * pixel read back, then as the property of a physics world, and last through a scene that renders
 * it. Lines gather in the drawer until clear(), and they reach the window only once draw() has
 * passed them on and the renderer has rendered. The GL fixture supplies the renderer and the pixel
 * check.
 */
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include "2d/Camera.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "2d/SpriteGLFixture.h"
#include "physics3d/Physics3DComponent.h"
#include "physics3d/Physics3DDebugDrawer.h"
#include "physics3d/Physics3DRigidBody.h"
#include "physics3d/Physics3DShape.h"
#include "physics3d/Physics3DWorld.h"

using kiln::Mat4;
using kiln::Physics3DDebugDrawer;
using kiln::Physics3DWorld;
using kiln::Physics3DWorldDes;

namespace {

class GLPhysics3DDebugDrawer : public kiln::testing::SpriteGLFixture
{
};

} // namespace

TEST_F(GLPhysics3DDebugDrawer, threeHundredLinesGrowTheRoomAndDrawInOneCall)
{
    Physics3DDebugDrawer drawer;
    EXPECT_EQ(drawer.getVertexCapacity(), 512);
    EXPECT_EQ(drawer.getDebugMode(), 6145);
    // Red horizontal lines across the middle of the 256 x 256 window.
    for (int i = 0; i < 300; ++i)
    {
        // The remainder spreads the lines over y = 100 to 149, six to each height, so the pixel
        // sampled below lies within the red band.
        const float y = 100.0f + static_cast<float>(i % 50);
        drawer.drawLine(btVector3(10, y, 0), btVector3(240, y, 0), btVector3(1, 0, 0));
    }
    // Two vertices a line: 300 lines make 600, more than the first 512, so the capacity has to
    // grow to 1024.
    EXPECT_EQ(drawer.getVertexCount(), 600);
    EXPECT_EQ(drawer.getVertexCapacity(), 1024);

    // The statistics add up over frames, so they are cleared to make the numbers below those of
    // this frame alone.
    _renderer->clearDrawStats();
    drawer.draw(_renderer);
    _renderer->render();
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    EXPECT_EQ(_renderer->getDrawnVertices(), 600);
    expectPixelNear(128, 120, 255, 0, 0, 255, 8);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    // Cleared: no lines, yet still one call of nothing.
    drawer.clear();
    // Clearing drops the vertices but keeps the grown room.
    EXPECT_EQ(drawer.getVertexCapacity(), 1024);
    _renderer->clearDrawStats();
    drawer.draw(_renderer);
    _renderer->render();
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    EXPECT_EQ(_renderer->getDrawnVertices(), 0);

    // A contact point of distance 0 is a line of two equal vertices.
    drawer.drawContactPoint(btVector3(1, 2, 3), btVector3(0, 1, 0), 0.0f, 0, btVector3(0, 1, 0));
    EXPECT_EQ(drawer.getVertexCount(), 2);
}

TEST_F(GLPhysics3DDebugDrawer, enablingAgainReusesTheWorldsDrawer)
{
    Physics3DWorldDes description;
    Physics3DWorld* world = Physics3DWorld::create(&description);
    world->setDebugDrawEnable(true);
    Physics3DDebugDrawer* drawer = world->getDebugDrawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(world->isDebugDrawEnabled());
    world->setDebugDrawEnable(false);
    EXPECT_FALSE(world->isDebugDrawEnabled());
    EXPECT_EQ(world->getDebugDrawer(), drawer);
    world->setDebugDrawEnable(true);
    EXPECT_EQ(world->getDebugDrawer(), drawer);
    // Bullet's own world must hold the same drawer as the wrapper, or its debug lines would go
    // elsewhere.
    EXPECT_EQ(world->getbtWorld()->getDebugDrawer(), drawer);
}

TEST_F(GLPhysics3DDebugDrawer, theSceneDrawsTheWorldThroughItsDebugOrDefaultCamera)
{
    struct Case
    {
        bool defaultVisible;
        bool debugCamera;
        bool drawn;
    };
    // The middle case hides the default camera and sets no debug camera, so nothing is drawn; in
    // the last one the debug camera alone is enough.
    const Case cases[] = {{true, false, true}, {false, false, false}, {false, true, true}};
    for (const Case& c : cases)
    {
        kiln::Scene* scene = kiln::Scene::createWithPhysics();
        ASSERT_NE(scene, nullptr);
        scene->onEnter();
        Physics3DWorld* world = scene->getPhysics3DWorld();
        ASSERT_NE(world, nullptr);
        world->setDebugDrawEnable(true);
        kiln::Physics3DRigidBodyDes des;
        des.shape = kiln::Physics3DShape::createBox(kiln::Vec3(10, 10, 10));
        kiln::Node* node = kiln::Node::create();
        node->addComponent(kiln::Physics3DComponent::create(kiln::Physics3DRigidBody::create(&des)));
        scene->addChild(node);
        scene->getDefaultCamera()->setVisible(c.defaultVisible);
        if (c.debugCamera)
            scene->setPhysics3DDebugCamera(kiln::Camera::createOrthographic(256, 256, -100, 100));

        scene->stepPhysicsAndNavigation(1.0f / 60.0f);
        // The lines are still in the drawer after rendering and can be counted there: two vertices
        // for each edge of the box make 24.
        scene->render(_renderer);
        // A box is twelve edges.
        EXPECT_EQ(world->getDebugDrawer()->getVertexCount(), c.drawn ? 24 : 0)
            << c.defaultVisible << " " << c.debugCamera;
        scene->onExit();
    }
}
