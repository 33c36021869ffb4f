/*
 * Exercises the debug-draw recorder in three settings: alone, filled by a navigation mesh, and
 * rendered on a real GL context. Vertices land in one shared list, and begin and end bracket the
 * index range of it that a primitive covers. Drawing then takes two steps, draw handing the
 * recorded primitives to a renderer and render issuing them. The first two settings need no GL, so
 * they check the recorded lists, while the last checks batch counts and a pixel.
 */
#include <gtest/gtest.h>

#include "navmesh/NavMeshAgent.h"
#include "navmesh/NavMeshDebugDraw.h"
#include "navmesh/NavMeshObstacle.h"
#include "renderer/Renderer.h"
#include "support/NavMeshSceneFixture.h"

using kiln::NavMeshDebugDraw;

TEST(NavMeshDebugDraw, verticesJoinOnlyAnOpenPrimitive)
{
    NavMeshDebugDraw draw;
    // With no primitive open there is no range to own this vertex, so it is dropped.
    draw.vertex(1, 2, 3, 0xffffffff);
    EXPECT_TRUE(draw.getVertices().empty());
    draw.begin(DU_DRAW_LINES, 2.0f);
    draw.vertex(0, 0, 0, 0xff0000ff);
    // A second begin is ignored: its vertices join the first primitive.
    draw.begin(DU_DRAW_TRIS);
    const float p[3] = {1, 0, 0};
    draw.vertex(p, 0xff0000ff);
    draw.vertex(1, 0, 0, 0xff0000ff, 0.5f, 0.5f);
    draw.end();
    ASSERT_EQ(draw.getPrimitives().size(), 1u);
    const NavMeshDebugDraw::Primitive* line = draw.getPrimitives()[0];
    EXPECT_EQ(line->type, static_cast<uint32_t>(GL_LINES));
    EXPECT_EQ(line->start, 0);
    // The end index is one past the last vertex, so 2 means that two of the three vertex calls
    // since the first begin stored one.
    EXPECT_EQ(line->end, 2);
    EXPECT_FLOAT_EQ(line->size, 2.0f);
    draw.clear();
    EXPECT_TRUE(draw.getVertices().empty());
    EXPECT_TRUE(draw.getPrimitives().empty());
}

TEST(NavMeshDebugDraw, primitiveKeepsTheDepthMaskItBeganWith)
{
    NavMeshDebugDraw draw;
    draw.depthMask(false);
    draw.begin(DU_DRAW_TRIS);
    // The mask is captured at begin; changing it while the primitive is open must not reach back
    // into it.
    draw.depthMask(true);
    draw.end();
    ASSERT_EQ(draw.getPrimitives().size(), 1u);
    EXPECT_FALSE(draw.getPrimitives()[0]->depthMask);
}

TEST(NavMeshDebugDraw, coloursAndPrimitiveKinds)
{
    float c[4];
    // Red sits in the lowest byte and alpha in the highest: 0x80ff0000 gives red 0, green 0, blue
    // 255/255 = 1 and alpha 128/255 = 0.50196.
    NavMeshDebugDraw::getColor(0x80ff0000, c);
    EXPECT_FLOAT_EQ(c[0], 0.0f);
    EXPECT_FLOAT_EQ(c[1], 0.0f);
    EXPECT_FLOAT_EQ(c[2], 1.0f);
    EXPECT_NEAR(c[3], 0.50196f, 1e-5f);
    // 0 is also the numeric value of GL_POINTS, so this result alone does not show that such
    // primitives are skipped; the GL test below does.
    EXPECT_EQ(NavMeshDebugDraw::getPrimitiveType(DU_DRAW_POINTS), 0u);
    EXPECT_EQ(NavMeshDebugDraw::getPrimitiveType(DU_DRAW_QUADS), 0u);
    EXPECT_EQ(NavMeshDebugDraw::getPrimitiveType(DU_DRAW_TRIS), static_cast<uint32_t>(GL_TRIANGLES));
}

TEST(NavMeshDebugDraw, aFrameHoldsAtMostSixteenBitsOfVertices)
{
    NavMeshDebugDraw draw;
    draw.begin(DU_DRAW_LINES);
    // The ten vertices past the limit are dropped, and end must stop at the limit too, or the
    // range would reach beyond the stored list.
    for (size_t i = 0; i < NavMeshDebugDraw::MAX_VERTICES + 10; ++i)
        draw.vertex(0, 0, 0, 0);
    draw.end();
    EXPECT_EQ(draw.getVertices().size(), NavMeshDebugDraw::MAX_VERTICES);
    EXPECT_EQ(draw.getPrimitives()[0]->end, NavMeshDebugDraw::MAX_VERTICES);
}

class NavMeshDebugDrawScene : public kiln::testing::NavMeshSceneFixture
{
};

TEST_F(NavMeshDebugDrawScene, meshFillsTheDebugDrawWithoutGL)
{
    kiln::NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    addNode(kiln::Vec3(5, 0, 5), kiln::NavMeshAgent::create(kiln::NavMeshAgentParam()));
    addNode(kiln::Vec3(9, 0, 9), kiln::NavMeshObstacle::create(1.0f, 2.0f));
    step(2);
    // A renderer that is never initialised for GL only queues commands.
    kiln::Renderer renderer;
    mesh->debugDraw(&renderer);
    EXPECT_TRUE(mesh->getDebugDraw().getVertices().empty());
    mesh->setDebugDrawEnable(true);
    mesh->debugDraw(&renderer);
    EXPECT_GT(mesh->getDebugDraw().getVertices().size(), 100u);
    EXPECT_GT(mesh->getDebugDraw().getPrimitives().size(), 5u);
    // Cleared and refilled each frame, not accumulated.
    const size_t frame = mesh->getDebugDraw().getVertices().size();
    mesh->debugDraw(&renderer);
    // Nothing steps between the two draws, so equal counts show a refill; accumulating would have
    // doubled the count.
    EXPECT_EQ(mesh->getDebugDraw().getVertices().size(), frame);
}

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "support/GLTestFixture.h"

namespace {

class GLNavMeshDebugDraw : public kiln::testing::GLTestFixture
{
protected:
    void TearDown() override
    {
        if (!IsSkipped())
        {
            kiln::Director::destroyInstance();
            kiln::GLProgramCache::destroyInstance();
            kiln::GL::invalidateStateCache();
        }
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        GLTestFixture::TearDown();
    }
};

} // namespace

TEST_F(GLNavMeshDebugDraw, trianglesAndLinesDrawWhilePointsAndQuadsDoNot)
{
    kiln::Configuration::getInstance()->gatherGPUInfo();
    kiln::GL::invalidateStateCache();
    kiln::Renderer* renderer = kiln::Director::getInstance()->getRenderer();
    ASSERT_NE(renderer, nullptr);
    renderer->initGLView();
    // With an identity projection the coordinates below are already clip space, from -1 to 1.
    kiln::Director::getInstance()->loadIdentityMatrix(kiln::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    NavMeshDebugDraw draw;
    // Counter-clockwise in clip space, so back-face culling keeps it.
    draw.begin(DU_DRAW_TRIS);
    draw.vertex(-0.5f, -0.5f, 0.0f, 0xff0000ff);
    draw.vertex(0.5f, -0.5f, 0.0f, 0xff0000ff);
    draw.vertex(0.0f, 0.5f, 0.0f, 0xff0000ff);
    draw.end();
    draw.begin(DU_DRAW_LINES, 2.0f);
    draw.vertex(-0.9f, 0.9f, 0.0f, 0xff00ff00);
    draw.vertex(0.9f, 0.9f, 0.0f, 0xff00ff00);
    draw.end();
    draw.begin(DU_DRAW_POINTS);
    draw.vertex(0.0f, -0.9f, 0.0f, 0xffffffff);
    draw.end();
    draw.begin(DU_DRAW_QUADS);
    for (int i = 0; i < 4; ++i)
        draw.vertex(0.8f, -0.8f, 0.0f, 0xffffffff);
    draw.end();

    // Zeroed here so that the counts below cover this draw alone.
    renderer->clearDrawStats();
    draw.draw(renderer);
    renderer->render();
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    // Three triangle vertices plus two line vertices; the point and the quad would have made it
    // 10, in four batches.
    EXPECT_EQ(renderer->getDrawnVertices(), 5);
    EXPECT_FALSE(draw.isDirty());
    // Close to the centre, inside the triangle and well away from the line at y = 0.9; 0xff0000ff
    // is opaque red.
    expectPixelNear(kWidth / 2, kHeight / 2 - 10, 255, 0, 0, 255, 3);
}
