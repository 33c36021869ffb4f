/*
 * Checks how a grid sizes its texture, rectangle and step from the director's window metrics,
 * which sizes its factories refuse, and what it does to the director's matrix stacks. Metrics are
 * read when a grid is created, so a test that needs another window sets them before calling
 * create. The projection tests put a known wrong matrix on a stack, call the grid, and compare the
 * stack with the expected result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "2d/Grid3D.h"
#include "2d/GridBase.h"
#include "2d/GridGLFixture.h"
#include "2d/TiledGrid3D.h"
#include "renderer/Texture2D.h"

using kiln::Director;
using kiln::Grid3D;
using kiln::GridBase;
using kiln::Mat4;
using kiln::MATRIX_STACK_TYPE;
using kiln::Rect;
using kiln::Size;
using kiln::TiledGrid3D;

namespace {

class GLGridBase : public kiln::testing::GridGLFixture
{
};

} // namespace

TEST_F(GLGridBase, windowTextureIsThePowerOfTwoAboveTheWindowInPixels)
{
    struct Case
    {
        Size window;
        float scale;
        int pixels;
        Rect rect;
    };
    // The third case tells pixels from points: 100 x 60 points at scale 2 are 200 x 120 pixels,
    // which round up to a 256 x 128 texture, and divided by the scale again give a 128 x 64
    // rectangle. Its step is then 128 / 4 = 32 by 64 / 2 = 32.
    for (const Case& c : {Case{Size(256, 256), 1.0f, 256, Rect(0, 0, 256, 256)},
                          Case{Size(200, 100), 1.0f, 256, Rect(0, 0, 256, 128)},
                          Case{Size(100, 60), 2.0f, 256, Rect(0, 0, 128, 64)}})
    {
        kiln::testing::DirectorMetrics::set(c.window, Director::Projection::_2D, c.scale);
        GridBase* grid = GridBase::create(Size(4, 2));
        ASSERT_NE(grid, nullptr);
        ASSERT_NE(grid->getTexture(), nullptr);
        EXPECT_EQ(grid->getTexture()->getPixelsWide(), c.pixels);
        // Both oblong windows round up to a texture half as high as it is wide, so one pixel count
        // per case is enough.
        EXPECT_EQ(grid->getTexture()->getPixelsHigh(), c.pixels / (c.window.width == c.window.height ? 1 : 2));
        EXPECT_EQ(grid->getTexture()->getPixelFormat(), kiln::Texture2D::PixelFormat::RGBA8888);
        EXPECT_TRUE(grid->getGridRect().equals(c.rect)) << c.window.width << " x " << c.window.height;
        EXPECT_FLOAT_EQ(grid->getStep().x, c.rect.size.width / 4);
        EXPECT_FLOAT_EQ(grid->getStep().y, c.rect.size.height / 2);
        EXPECT_FALSE(grid->isActive());
        EXPECT_EQ(grid->getReuseGrid(), 0);
        EXPECT_FALSE(grid->isTextureFlipped());
    }
}

TEST_F(GLGridBase, unusableSizesAreRefusedWithALogLine)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        Size size;
        bool grid3D;
        bool tiled;
    };
    // A Grid3D shares its points: 255 x 255 cells need 256 x 256 = 65,536. Tiles share none, so
    // 128 x 128 tiles with four corners each reach the same 65,536, and 129 x 128 is refused as
    // tiled though it passes as a plain grid.
    for (const Case& c : {Case{Size(0, 3), false, false}, Case{Size(3, 0), false, false},
                          Case{Size(-2, -3), false, false}, Case{Size(2.5f, 2), false, false},
                          Case{Size(nan, 1), false, false}, Case{Size(1, 1), true, true},
                          // 65,536 points, and one row more.
                          Case{Size(255, 255), true, false}, Case{Size(256, 255), false, false},
                          // 16,384 tiles, and one column more.
                          Case{Size(128, 128), true, true}, Case{Size(129, 128), true, false}})
    {
        const std::string size = std::to_string(c.size.width) + " x " + std::to_string(c.size.height);
        ::testing::internal::CaptureStdout();
        Grid3D* grid3D = Grid3D::create(c.size);
        TiledGrid3D* tiled = TiledGrid3D::create(c.size);
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(grid3D != nullptr, c.grid3D) << size;
        EXPECT_EQ(tiled != nullptr, c.tiled) << size;
        // One capture spans both factories, so this shows that at least one of them logged, not
        // which.
        if (!c.grid3D || !c.tiled)
        {
            EXPECT_NE(output.find("grid of"), std::string::npos) << size << ": " << output;
        }
    }
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(GridBase::create(Size(0, 0)), nullptr);
    EXPECT_EQ(Grid3D::create(Size(2, 2), nullptr, false), nullptr);
    // The zero window must come after the null-texture call, so that each refusal has its own
    // cause and message.
    kiln::testing::DirectorMetrics::set(Size::ZERO, Director::Projection::_2D, 1.0f);
    EXPECT_EQ(TiledGrid3D::create(Size(2, 2)), nullptr);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("no texture"), std::string::npos) << output;
    EXPECT_NE(output.find("no window"), std::string::npos) << output;
}

TEST_F(GLGridBase, deactivatingReappliesTheDirectorsProjectionEvenWhenInactive)
{
    GridBase* grid = GridBase::create(Size(2, 2));
    ASSERT_NE(grid, nullptr);
    Director* director = Director::getInstance();
    // Held by value, so the loads below cannot change the expected matrix.
    const Mat4 projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);

    grid->setActive(true);
    EXPECT_TRUE(grid->isActive());
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, Mat4::IDENTITY);
    grid->setActive(false);
    EXPECT_FALSE(grid->isActive());
    EXPECT_TRUE(sameMatrix(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), projection));

    // The grid is already inactive here; an early return for an unchanged state would leave the
    // identity on the stack.
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, Mat4::IDENTITY);
    grid->setActive(false);
    EXPECT_TRUE(sameMatrix(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), projection));
}

TEST_F(GLGridBase, twoDimensionalProjectionMapsWindowPixels)
{
    kiln::testing::DirectorMetrics::set(Size(100, 50), Director::Projection::_2D, 2.0f);
    GridBase* grid = GridBase::create(Size(1, 1));
    ASSERT_NE(grid, nullptr);
    Director* director = Director::getInstance();
    Mat4 shifted;
    shifted.m[12] = 5.0f;
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, shifted);
    grid->set2DProjection();
    EXPECT_TRUE(sameMatrix(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), Mat4::IDENTITY));
    // The window is 200 x 100 pixels, so its far corner must land on clip (1, 1). A projection
    // over the 100 x 50 points would give 2 * 200 / 100 - 1 = 3 for x.
    kiln::Vec4 corner(200, 100, 0, 1);
    kiln::Vec4 clip;
    director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION).transformVector(corner, &clip);
    EXPECT_FLOAT_EQ(clip.x, 1.0f);
    EXPECT_FLOAT_EQ(clip.y, 1.0f);
}
