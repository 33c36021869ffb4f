/*
 * Draws the same scenery under a plain Node and under a NodeGrid and demands the same picture,
 * both directly and inside a render texture. A flat grid moves nothing, so a difference points to
 * the capture or the redraw. The drawing tests take the plain picture first; where a grid is
 * active and visible, they also read the GL bindings and matrix stacks on both sides of the draw.
 * The last tests cover hidden nodes, reference counts and the grid rectangle.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "2d/Grid3D.h"
#include "2d/GridGLFixture.h"
#include "2d/NodeGrid.h"
#include "2d/RenderTexture.h"
#include "2d/TiledGrid3D.h"
#include "platform/Image.h"

using kiln::Color4B;
using kiln::Director;
using kiln::Grid3D;
using kiln::GridBase;
using kiln::Image;
using kiln::LayerColor;
using kiln::Mat4;
using kiln::MATRIX_STACK_TYPE;
using kiln::Node;
using kiln::NodeGrid;
using kiln::RenderTexture;
using kiln::Size;
using kiln::TiledGrid3D;

namespace {

class GLNodeGrid : public kiln::testing::GridGLFixture
{
protected:
    struct GLState
    {
        GLint frameBuffer = -1;
        std::vector<GLint> viewport;
        Mat4 projection;
        Mat4 modelView;
    };

    static GLState currentState()
    {
        GLState state;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &state.frameBuffer);
        // glGetIntegerv writes four values for GL_VIEWPORT, so the vector needs its four elements
        // before data() is handed over.
        state.viewport.resize(4);
        glGetIntegerv(GL_VIEWPORT, state.viewport.data());
        state.projection = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        state.modelView = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        return state;
    }

    // Integers must match exactly, matrix elements within the few float steps EXPECT_FLOAT_EQ
    // allows. The checks are non-fatal, so one run reports each element that moved.
    static void expectSameState(const GLState& before, const GLState& after)
    {
        EXPECT_EQ(after.frameBuffer, before.frameBuffer);
        EXPECT_EQ(after.viewport, before.viewport);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_FLOAT_EQ(after.projection.m[i], before.projection.m[i]) << "projection element " << i;
            EXPECT_FLOAT_EQ(after.modelView.m[i], before.modelView.m[i]) << "model-view element " << i;
        }
    }

    // Flat grids of both kinds, as grid actions install them.
    static std::vector<std::pair<std::string, std::function<GridBase*()>>> flatGrids()
    {
        // Hands out factories instead of grids, so each loop pass makes a fresh grid for its own
        // node.
        return {{"Grid3D 4 x 3", [] { return static_cast<GridBase*>(Grid3D::create(Size(4, 3))); }},
                {"TiledGrid3D 5 x 2", [] { return static_cast<GridBase*>(TiledGrid3D::create(Size(5, 2))); }}};
    }
};

} // namespace

TEST_F(GLNodeGrid, activeFlatGridGivesTheBareTreesPixelsAndLeavesTheStateAsFound)
{
    Node* bare = Node::create();
    addScenery(bare);
    const std::vector<uint8_t> expected = renderAndRead(bare);
    // Proves that the reference holds the scenery; two blank pictures would compare equal as well.
    ASSERT_EQ(pixelAt(expected, 5, 5), (std::vector<int>{255, 0, 0, 255}));
    ASSERT_EQ(pixelAt(expected, 210, 190), (std::vector<int>{255, 255, 0, 255}));

    for (const auto& [name, makeGrid] : flatGrids())
    {
        SCOPED_TRACE(name);
        NodeGrid* node = NodeGrid::create();
        addScenery(node);
        GridBase* grid = makeGrid();
        ASSERT_NE(grid, nullptr);
        node->setGrid(grid);
        grid->setActive(true);

        // Read once the grid is in place, so the comparison spans the draw and not the set-up.
        const GLState before = currentState();
        const std::vector<uint8_t> drawn = renderAndRead(node);
        expectSameState(before, currentState());
        EXPECT_EQ(countDifferences(drawn, expected), 0);
        EXPECT_EQ(pixelAt(drawn, 80, 40), (std::vector<int>{0, 255, 0, 255}));
    }
}

TEST_F(GLNodeGrid, gridInsideARenderTextureDrawsThereAndRebindsItsFrameBuffer)
{
    // Renders a tree into a 128 x 96 texture and reads it back. renderCounted() has to come before
    // newImage(), since the image is to show the finished drawing. The caller owns the image.
    const auto capture = [this](Node* tree) {
        RenderTexture* rt = RenderTexture::create(128, 96);
        // A fatal ASSERT expands to a plain return, which does not compile in a lambda that
        // returns a value; hence EXPECT here and ASSERT on the result outside.
        EXPECT_NE(rt, nullptr);
        rt->beginWithClear(0, 0, 0, 1);
        tree->visit(_renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        rt->end();
        renderCounted();
        return std::unique_ptr<Image>(rt->newImage(false));
    };
    Node* bare = Node::create();
    addScenery(bare);
    std::unique_ptr<Image> expected = capture(bare);
    ASSERT_NE(expected, nullptr);

    for (const auto& [name, makeGrid] : flatGrids())
    {
        SCOPED_TRACE(name);
        NodeGrid* node = NodeGrid::create();
        addScenery(node);
        GridBase* grid = makeGrid();
        ASSERT_NE(grid, nullptr);
        node->setGrid(grid);
        grid->setActive(true);

        const GLState before = currentState();
        std::unique_ptr<Image> drawn = capture(node);
        ASSERT_NE(drawn, nullptr);
        expectSameState(before, currentState());
        // The loop below indexes both copies by the length of the first, so unequal lengths have
        // to stop the test here.
        ASSERT_EQ(drawn->getDataLen(), expected->getDataLen());
        const std::vector<uint8_t> a(drawn->getData(), drawn->getData() + drawn->getDataLen());
        const std::vector<uint8_t> b(expected->getData(), expected->getData() + expected->getDataLen());
        // Counts colour bytes, not pixels, that are more than 2 apart: 100 against 102 passes, 100
        // against 103 counts.
        int differing = 0;
        for (size_t i = 0; i < a.size(); ++i)
            differing += std::abs(int(a[i]) - int(b[i])) > 2 ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(GLNodeGrid, withoutAnActiveGridTheChildrenAndTargetDrawAsAPlainNodeDoes)
{
    Node* bare = Node::create();
    addScenery(bare);
    const std::vector<uint8_t> expected = renderAndRead(bare);

    NodeGrid* withChildren = NodeGrid::create();
    addScenery(withChildren);
    EXPECT_EQ(countDifferences(renderAndRead(withChildren), expected), 0);

    // An inactive grid changes nothing either.
    withChildren->setGrid(Grid3D::create(Size(2, 2)));
    EXPECT_EQ(countDifferences(renderAndRead(withChildren), expected), 0);

    // A target with a parent of its own is drawn by both.
    Node* owner = Node::create();
    Node* target = Node::create();
    addScenery(target);
    owner->addChild(target);
    NodeGrid* withTarget = NodeGrid::create();
    // A target is drawn without becoming a child: its parent stays the owner, which can still draw
    // it afterwards.
    withTarget->setTarget(target);
    EXPECT_EQ(target->getParent(), owner);
    EXPECT_EQ(countDifferences(renderAndRead(withTarget), expected), 0);
    EXPECT_EQ(countDifferences(renderAndRead(owner), expected), 0);
}

TEST_F(GLNodeGrid, invisibleGridNodeDrawsNothing)
{
    NodeGrid* node = NodeGrid::create();
    addScenery(node);
    GridBase* grid = Grid3D::create(Size(2, 2));
    node->setGrid(grid);
    grid->setActive(true);
    node->setVisible(false);
    const std::vector<uint8_t> drawn = renderAndRead(node);
    // The black pixel shows that no scenery appeared; the batch count also rules out drawing that
    // would not show.
    EXPECT_EQ(pixelAt(drawn, 128, 128), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(_renderer->getDrawnBatches(), 0);
}

TEST_F(GLNodeGrid, settingTheHeldGridOrTargetAgainKeepsItAlive)
{
    NodeGrid* node = NodeGrid::create();
    node->retain();
    GridBase* grid = Grid3D::create(Size(2, 2));
    Node* target = Node::create();
    node->setGrid(grid);
    node->setTarget(target);
    // The node becomes the only holder.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    // Creation left one reference with the pool and the setter added one, so 2 - 1 = 1 remains. A
    // setter that released the old value before retaining the new one would destroy the object
    // here.
    ASSERT_EQ(grid->getReferenceCount(), 1u);
    node->setGrid(grid);
    node->setTarget(target);
    EXPECT_EQ(grid->getReferenceCount(), 1u);
    EXPECT_EQ(target->getReferenceCount(), 1u);
    EXPECT_EQ(node->getGrid(), grid);
    EXPECT_EQ(node->getTarget(), target);
    // Drops the last references; neither the grid nor the target may be used from here on.
    node->setGrid(nullptr);
    node->setTarget(nullptr);
    EXPECT_EQ(node->getGrid(), nullptr);
    node->release();
}

TEST_F(GLNodeGrid, rectangleCreatorSetsTheGridRectangle)
{
    NodeGrid* node = NodeGrid::create(kiln::Rect(10, 20, 100, 50));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->getGridRect().equals(kiln::Rect(10, 20, 100, 50)));
    EXPECT_TRUE(NodeGrid::create()->getGridRect().equals(kiln::Rect::ZERO));
}
