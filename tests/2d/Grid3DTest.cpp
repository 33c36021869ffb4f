/*
 * Checks the mesh of Grid3D: how points, texture coordinates and triangle indices are laid out,
 * and how the mesh is edited, reused and drawn. The grid keeps a current shape, which setVertex
 * changes, and a starting shape, which changes only when reuse copies the current one over it. The
 * last tests blit the mesh and check the depth state, buffer bindings and pixels around that call.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "2d/Grid3D.h"
#include "2d/GridGLFixture.h"
#include "renderer/RenderState.h"
#include "renderer/Texture2D.h"

using kiln::Grid3D;
using kiln::Rect;
using kiln::Size;
using kiln::Texture2D;
using kiln::Vec2;
using kiln::Vec3;

namespace {

class GLGrid3D : public kiln::testing::GridGLFixture
{
protected:
    // Names the mesh arrays.
    struct Access : Grid3D
    {
        using Grid3D::_indices;
        using Grid3D::_originalVertices;
        using Grid3D::_texCoordinates;
        using Grid3D::_vertices;
    };

    // Pointers to members taken through Access reach the mesh arrays of a plain Grid3D, which are
    // not public.
    static const std::vector<GLushort>& indices(Grid3D* grid) { return grid->*(&Access::_indices); }
    static const std::vector<GLfloat>& texCoordinates(Grid3D* grid) { return grid->*(&Access::_texCoordinates); }
};

void expectVec3(const Vec3& actual, const Vec3& expected)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

} // namespace

TEST_F(GLGrid3D, twoByTwoMeshSharesItsNinePoints)
{
    Grid3D* grid = Grid3D::create(Size(2, 2));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->*(&Access::_vertices), grid->*(&Access::_originalVertices));
    // 3 x 3 points with three floats each give 27, and with two texture coordinates each 18. Four
    // cells of two triangles need 4 x 6 = 24 indices.
    EXPECT_EQ((grid->*(&Access::_vertices)).size(), 27u);
    EXPECT_EQ(texCoordinates(grid).size(), 18u);
    ASSERT_EQ(indices(grid).size(), 24u);
    // Points are numbered up each column, x * 3 + y here, so cell (0, 0) has the corners 0, 3, 4
    // and 1. Cells are numbered along rows instead, so the two orders must not be mixed.
    EXPECT_EQ(std::vector<GLushort>(indices(grid).begin(), indices(grid).begin() + 6),
              (std::vector<GLushort>{0, 3, 1, 3, 4, 1}));
    // Cell (1, 0) is cell number 1, cell (0, 1) number 2.
    EXPECT_EQ(std::vector<GLushort>(indices(grid).begin() + 6, indices(grid).begin() + 12),
              (std::vector<GLushort>{3, 6, 4, 6, 7, 4}));
    EXPECT_EQ(std::vector<GLushort>(indices(grid).begin() + 12, indices(grid).begin() + 18),
              (std::vector<GLushort>{1, 4, 2, 4, 5, 2}));
    expectVec3(grid->getVertex(Vec2(1, 1)), Vec3(128, 128, 0));
    expectVec3(grid->getVertex(Vec2(2, 2)), Vec3(256, 256, 0));
    expectVec3(grid->getOriginalVertex(Vec2(2, 0)), Vec3(256, 0, 0));
    // Point 5 is (1, 2): its texture coordinate is the top of column 1.
    EXPECT_FLOAT_EQ(texCoordinates(grid)[10], 0.5f);
    // Point 5 owns floats 10 and 11: x is 128 / 256 and y is 256 / 256.
    EXPECT_FLOAT_EQ(texCoordinates(grid)[11], 1.0f);
}

TEST_F(GLGrid3D, gridRectangleOffsetsTheMeshInTheTexture)
{
    Grid3D* grid = Grid3D::create(Size(2, 1), Rect(16, 32, 64, 128));
    ASSERT_NE(grid, nullptr);
    // The step is the rectangle divided by the cells: 64 / 2 across and 128 / 1 up. The far corner
    // is therefore (16 + 2 * 32, 32 + 128) = (80, 160).
    EXPECT_FLOAT_EQ(grid->getStep().x, 32.0f);
    EXPECT_FLOAT_EQ(grid->getStep().y, 128.0f);
    expectVec3(grid->getVertex(Vec2(0, 0)), Vec3(16, 32, 0));
    expectVec3(grid->getVertex(Vec2(2, 1)), Vec3(80, 160, 0));
    EXPECT_FLOAT_EQ(texCoordinates(grid)[0], 16.0f / 256);
    EXPECT_FLOAT_EQ(texCoordinates(grid)[1], 32.0f / 256);
}

TEST_F(GLGrid3D, flippingMirrorsTheTextureCoordinatesAndTwiceRestoresThem)
{
    Texture2D* texture = solidTexture(64, 32, kiln::Color4B(1, 2, 3, 255));
    Grid3D* grid = Grid3D::create(Size(2, 2), texture, false);
    ASSERT_NE(grid, nullptr);
    const std::vector<GLfloat> first = texCoordinates(grid);
    grid->setTextureFlipped(true);
    EXPECT_TRUE(grid->isTextureFlipped());
    // Point 0 lies at y = 0: content height over texture height.
    EXPECT_FLOAT_EQ(texCoordinates(grid)[1], 1.0f);
    // Point 1 lies at y = 16 of 32, halfway up, so mirroring leaves its coordinate at 0.5.
    EXPECT_FLOAT_EQ(texCoordinates(grid)[3], 0.5f);
    grid->setTextureFlipped(false);
    EXPECT_EQ(texCoordinates(grid), first);
}

TEST_F(GLGrid3D, verticesOutsideTheGridReadZeroAndWriteNothing)
{
    Grid3D* grid = Grid3D::create(Size(2, 3));
    ASSERT_NE(grid, nullptr);
    const std::vector<GLfloat> before = grid->*(&Access::_vertices);
    // Valid points run from 0 to 2 across and 0 to 3 up. The fractional ones matter most: cut to
    // integers, -0.5, 3.5 and 2.5 would become 0, 3 and 2 and pass as valid, so the range has to
    // be checked on the unrounded position.
    for (const Vec2& outside : {Vec2(-1, 0), Vec2(0, -0.5f), Vec2(3, 0), Vec2(0, 4), Vec2(2, 3.5f), Vec2(2.5f, 3)})
    {
        expectVec3(grid->getVertex(outside), Vec3::ZERO);
        expectVec3(grid->getOriginalVertex(outside), Vec3::ZERO);
        grid->setVertex(outside, Vec3(7, 7, 7));
    }
    EXPECT_EQ(grid->*(&Access::_vertices), before);
    // The far corner is still a valid point, since there is one more point than cells in each
    // direction.
    grid->setVertex(Vec2(2, 3), Vec3(1, 2, 3));
    expectVec3(grid->getVertex(Vec2(2, 3)), Vec3(1, 2, 3));
    expectVec3(grid->getOriginalVertex(Vec2(2, 3)), Vec3(256, 256, 0));
}

TEST_F(GLGrid3D, reuseTurnsTheCurrentShapeIntoTheStartingShapeWhileCountsRemain)
{
    Grid3D* grid = Grid3D::create(Size(1, 1));
    ASSERT_NE(grid, nullptr);
    grid->setVertex(Vec2(1, 1), Vec3(1, 1, 1));
    // With no reuse count left, reuse does nothing, and the starting shape keeps its flat corner.
    grid->reuse();
    expectVec3(grid->getOriginalVertex(Vec2(1, 1)), Vec3(256, 256, 0));

    // Each of the next two calls copies the current shape over the starting one and uses up one
    // count. The third finds the count at 0, so the starting point stays at 2.
    grid->setReuseGrid(2);
    grid->reuse();
    expectVec3(grid->getOriginalVertex(Vec2(1, 1)), Vec3(1, 1, 1));
    grid->setVertex(Vec2(1, 1), Vec3(2, 2, 2));
    grid->reuse();
    expectVec3(grid->getOriginalVertex(Vec2(1, 1)), Vec3(2, 2, 2));
    EXPECT_EQ(grid->getReuseGrid(), 0);
    grid->setVertex(Vec2(1, 1), Vec3(3, 3, 3));
    grid->reuse();
    expectVec3(grid->getOriginalVertex(Vec2(1, 1)), Vec3(2, 2, 2));
}

TEST_F(GLGrid3D, depthTestForBlitIsOnDuringTheBlitAndRestoredAfter)
{
    kiln::RenderState::initialize();
    Grid3D* grid = Grid3D::create(Size(1, 1));
    ASSERT_NE(grid, nullptr);
    // Starting with test and write mask both off makes a failure to restore them visible.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);

    grid->beforeBlit();
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    grid->afterBlit();

    grid->setNeedDepthTestForBlit(true);
    grid->beforeBlit();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
    // The default state block mirrors the GL depth flags, and the two have to change together or
    // later state changes would work from wrong values.
    EXPECT_TRUE(kiln::RenderState::StateBlock::_defaultState->_depthTestEnabled);
    grid->afterBlit();
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);
    EXPECT_FALSE(kiln::RenderState::StateBlock::_defaultState->_depthTestEnabled);
    EXPECT_FALSE(kiln::RenderState::StateBlock::_defaultState->_depthWriteEnabled);
    // Depth writes go back on in both GL and the mirror, so the next test does not inherit a
    // closed mask.
    glDepthMask(GL_TRUE);
    kiln::RenderState::StateBlock::_defaultState->setDepthWrite(true);
}

TEST_F(GLGrid3D, blitDrawsFromClientMemoryWhateverBuffersWereBound)
{
    Grid3D* grid = Grid3D::create(Size(3, 2), solidTexture(128, 64, kiln::Color4B(255, 0, 0, 255)), false);
    ASSERT_NE(grid, nullptr);
    // While a buffer is bound, GL takes vertex and index pointers as offsets into it, so the blit
    // has to unbind such buffers before it draws from its own arrays.
    bindJunk();
    const std::vector<uint8_t> pixels = blitAndRead(grid);
    GLint arrayBuffer = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    EXPECT_EQ(arrayBuffer, 0);
    unbindJunk();
    // The mesh covers the texture's 128 x 64 points from the origin.
    EXPECT_EQ(pixelAt(pixels, 1, 1), (std::vector<int>{255, 0, 0, 255}));
    // Just inside the far corner of the mesh. The next two points lie just past its right and top
    // edges and show the background.
    EXPECT_EQ(pixelAt(pixels, 126, 62), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, 130, 30), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, 60, 66), (std::vector<int>{0, 0, 0, 255}));
}
