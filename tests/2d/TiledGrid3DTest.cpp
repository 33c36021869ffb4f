/*
 * Checks the mesh under the tiled effects: its array layout, its reads and writes by tile, and its
 * drawing. The first two tests look at the vertex, texture and index arrays directly, through
 * pointers to protected members, and the last one draws a textured grid and reads the pixels.
 * Tiles are numbered column by column, and each has four corners of its own.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "2d/GridGLFixture.h"
#include "2d/TiledGrid3D.h"

using kiln::Quad3;
using kiln::Size;
using kiln::TiledGrid3D;
using kiln::Vec2;
using kiln::Vec3;

namespace {

class GLTiledGrid3D : public kiln::testing::GridGLFixture
{
protected:
    // Names the mesh arrays.
    struct Access : TiledGrid3D
    {
        using TiledGrid3D::_indices;
        using TiledGrid3D::_texCoordinates;
        using TiledGrid3D::_vertices;
    };
};

void expectQuad(const Quad3& actual, const Quad3& expected)
{
    const Vec3 a[4] = {actual.bl, actual.br, actual.tl, actual.tr};
    const Vec3 e[4] = {expected.bl, expected.br, expected.tl, expected.tr};
    for (int i = 0; i < 4; ++i)
    {
        // Each number is checked separately, so a failure tells the corner and the axis.
        EXPECT_FLOAT_EQ(a[i].x, e[i].x) << "corner " << i;
        EXPECT_FLOAT_EQ(a[i].y, e[i].y) << "corner " << i;
        EXPECT_FLOAT_EQ(a[i].z, e[i].z) << "corner " << i;
    }
}

} // namespace

TEST_F(GLTiledGrid3D, twoByTwoMeshGivesEveryTileItsOwnCorners)
{
    TiledGrid3D* grid = TiledGrid3D::create(Size(2, 2));
    ASSERT_NE(grid, nullptr);
    // 4 tiles x 4 corners x 3 coordinates; the texture array below has 2 per corner, hence 32.
    EXPECT_EQ((grid->*(&Access::_vertices)).size(), 48u);
    EXPECT_EQ((grid->*(&Access::_texCoordinates)).size(), 32u);
    EXPECT_EQ(grid->*(&Access::_indices),
              (std::vector<GLushort>{0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7, 8, 9, 10, 9, 10, 11, 12, 13, 14, 13, 14, 15}));
    // The tile at (1, 0) is tile 2.
    const Quad3 expected{Vec3(128, 0, 0), Vec3(256, 0, 0), Vec3(128, 128, 0), Vec3(256, 128, 0)};
    expectQuad(grid->getTile(Vec2(1, 0)), expected);
    const std::vector<GLfloat>& vertices = grid->*(&Access::_vertices);
    // Tile 2 begins at float 2 * 12 = 24 here and at 2 * 8 = 16 in the texture array, where entry
    // 23 is the v of its top-right corner.
    EXPECT_FLOAT_EQ(vertices[24], 128.0f);
    EXPECT_FLOAT_EQ(vertices[25], 0.0f);
    const std::vector<GLfloat>& texCoordinates = grid->*(&Access::_texCoordinates);
    EXPECT_FLOAT_EQ(texCoordinates[16], 0.5f);
    EXPECT_FLOAT_EQ(texCoordinates[23], 0.5f);

    grid->setTextureFlipped(true);
    // Tile 0's bottom corners now sample the top of the texture.
    EXPECT_FLOAT_EQ((grid->*(&Access::_texCoordinates))[1], 1.0f);
    // Entry 5 is the v of tile 0's top-left corner. At 0.5 it lies on the middle line, so the flip
    // to 1 - v leaves it as it was.
    EXPECT_FLOAT_EQ((grid->*(&Access::_texCoordinates))[5], 0.5f);
}

TEST_F(GLTiledGrid3D, tilesOutsideTheGridReadZerosAndWriteNothing)
{
    TiledGrid3D* grid = TiledGrid3D::create(Size(3, 2));
    ASSERT_NE(grid, nullptr);
    const std::vector<GLfloat> before = grid->*(&Access::_vertices);
    const Quad3 marker{Vec3(1, 1, 1), Vec3(2, 2, 2), Vec3(3, 3, 3), Vec3(4, 4, 4)};
    // Taken as it stands, (0, 2) would index tile 2, which belongs to the next column, and (2,
    // 1.5) would start at tile 5.5, float 66, and run to 78 in an array of 72.
    for (const Vec2& outside : {Vec2(-1, 0), Vec2(3, 0), Vec2(0, 2), Vec2(2, 1.5f), Vec2(2.5f, 1.5f)})
    {
        expectQuad(grid->getTile(outside), Quad3{});
        expectQuad(grid->getOriginalTile(outside), Quad3{});
        grid->setTile(outside, marker);
    }
    EXPECT_EQ(grid->*(&Access::_vertices), before);

    grid->setTile(Vec2(2, 1), marker);
    expectQuad(grid->getTile(Vec2(2, 1)), marker);
    // setTile writes only the current mesh; the original changes first when reuse copies the one
    // over the other and uses up the count.
    EXPECT_FLOAT_EQ(grid->getOriginalTile(Vec2(2, 1)).tr.x, 256.0f);
    grid->setReuseGrid(1);
    grid->reuse();
    expectQuad(grid->getOriginalTile(Vec2(2, 1)), marker);
    EXPECT_EQ(grid->getReuseGrid(), 0);
}

TEST_F(GLTiledGrid3D, blitDrawsFromClientMemoryWhateverBuffersWereBound)
{
    TiledGrid3D* grid = TiledGrid3D::create(Size(3, 2), solidTexture(128, 64, kiln::Color4B(255, 0, 0, 255)), false);
    ASSERT_NE(grid, nullptr);
    bindJunk();
    const std::vector<uint8_t> pixels = blitAndRead(grid);
    // Starting from -1 keeps a query that wrote nothing from passing as an unbound buffer.
    GLint arrayBuffer = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    EXPECT_EQ(arrayBuffer, 0);
    unbindJunk();
    // The mesh covers the texture's 128 x 64 points from the origin.
    EXPECT_EQ(pixelAt(pixels, 1, 1), (std::vector<int>{255, 0, 0, 255}));
    // Points just inside the far corner, then just outside the right and the top edge, pin the
    // drawn size to a few pixels.
    EXPECT_EQ(pixelAt(pixels, 126, 62), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, 130, 30), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, 60, 66), (std::vector<int>{0, 0, 0, 255}));
}
