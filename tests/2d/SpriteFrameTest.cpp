/*
 * Checks that a frame keeps its rectangle, offset and original size in step in pixels and in
 * points. The fixture holds the content scale factor at 2, so a value in the wrong unit shows up
 * as twice or half the expected number. The factor is state on the shared director, which the
 * frames consult when they convert, and the fixture puts it back to 1 afterwards. No GL context is
 * set up: the frames are made from a file name or from a null texture.
 */
#include <gtest/gtest.h>

#include "2d/SpriteFrame.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/PoolManager.h"

using kiln::Director;
using kiln::Rect;
using kiln::Size;
using kiln::SpriteFrame;
using kiln::Vec2;

namespace {

// Frames read the director's content scale factor at each conversion.
class SpriteFrameScale : public ::testing::Test
{
protected:
    void SetUp() override { Director::getInstance()->setContentScaleFactor(2.0f); }
    void TearDown() override
    {
        Director::getInstance()->setContentScaleFactor(1.0f);
        // The frames are autoreleased and the tests never release them, so emptying the pool is
        // what lets go of them.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    }
};

} // namespace

TEST_F(SpriteFrameScale, pointCreatorsConvertTheRectToPixelsAndLeaveTheFrameUntrimmed)
{
    // Without rotation, offset and size arguments the rectangle is in points: (1, 2, 10, 20) times
    // 2 gives (2, 4, 20, 40) in pixels, and the original size is the rectangle's own.
    SpriteFrame* frame = SpriteFrame::create("sheet.png", Rect(1, 2, 10, 20));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->getRect().equals(Rect(1, 2, 10, 20)));
    EXPECT_TRUE(frame->getRectInPixels().equals(Rect(2, 4, 20, 40)));
    EXPECT_FALSE(frame->isRotated());
    EXPECT_TRUE(frame->getOffsetInPixels().equals(Vec2::ZERO));
    EXPECT_TRUE(frame->getOriginalSizeInPixels().equals(Size(20, 40)));
    EXPECT_TRUE(frame->getOriginalSize().equals(Size(10, 20)));
    EXPECT_EQ(frame->getTextureFilename(), "sheet.png");
    EXPECT_FALSE(frame->hasPolygonInfo());

    SpriteFrame* textured = SpriteFrame::createWithTexture(nullptr, Rect(0, 0, 4, 4));
    ASSERT_NE(textured, nullptr);
    EXPECT_TRUE(textured->getRectInPixels().equals(Rect(0, 0, 8, 8)));
    EXPECT_EQ(textured->getTexture(), nullptr);
}

TEST_F(SpriteFrameScale, pixelCreatorsKeepPixelsAndDerivePoints)
{
    // The long form takes pixels, so here the points are the derived side: offset (4, -6) halves
    // to (2, -3).
    SpriteFrame* frame =
        SpriteFrame::createWithTexture(nullptr, Rect(10, 20, 30, 40), true, Vec2(4, -6), Size(50, 60));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->getRectInPixels().equals(Rect(10, 20, 30, 40)));
    EXPECT_TRUE(frame->getRect().equals(Rect(5, 10, 15, 20)));
    EXPECT_TRUE(frame->isRotated());
    EXPECT_TRUE(frame->getOffsetInPixels().equals(Vec2(4, -6)));
    EXPECT_TRUE(frame->getOffset().equals(Vec2(2, -3)));
    EXPECT_TRUE(frame->getOriginalSizeInPixels().equals(Size(50, 60)));
    EXPECT_TRUE(frame->getOriginalSize().equals(Size(25, 30)));
}

TEST_F(SpriteFrameScale, settersKeepPixelsAndPointsInStep)
{
    SpriteFrame* frame = SpriteFrame::create("a.png", Rect::ZERO);
    ASSERT_NE(frame, nullptr);
    frame->setRect(Rect(1, 1, 2, 2));
    EXPECT_TRUE(frame->getRectInPixels().equals(Rect(2, 2, 4, 4)));
    frame->setRectInPixels(Rect(6, 8, 10, 12));
    EXPECT_TRUE(frame->getRect().equals(Rect(3, 4, 5, 6)));
    frame->setOffset(Vec2(1, -1));
    EXPECT_TRUE(frame->getOffsetInPixels().equals(Vec2(2, -2)));
    frame->setOffsetInPixels(Vec2(8, 4));
    EXPECT_TRUE(frame->getOffset().equals(Vec2(4, 2)));

    // The scale is read at each conversion, not when the frame was made.
    Director::getInstance()->setContentScaleFactor(4.0f);
    // Pixels (4, 4, 8, 8) over 4 give (1, 1, 2, 2); a factor of 2 kept from creation would give
    // (2, 2, 4, 4).
    frame->setRectInPixels(Rect(4, 4, 8, 8));
    EXPECT_TRUE(frame->getRect().equals(Rect(1, 1, 2, 2)));
}

TEST_F(SpriteFrameScale, cloneCopiesThePixelValuesButNotTheMesh)
{
    SpriteFrame* frame = SpriteFrame::create("a.png", Rect(2, 4, 6, 8), true, Vec2(1, 2), Size(10, 12));
    ASSERT_NE(frame, nullptr);
    // The quad's values do not matter. It is there to give the original a mesh, without which the
    // last check on the copy would prove nothing.
    kiln::PolygonInfo mesh;
    kiln::V3F_C4B_T2F_Quad quad;
    mesh.setQuad(&quad);
    frame->setPolygonInfo(mesh);
    ASSERT_TRUE(frame->hasPolygonInfo());

    SpriteFrame* copy = frame->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, frame);
    EXPECT_EQ(copy->getTextureFilename(), "a.png");
    EXPECT_TRUE(copy->getRectInPixels().equals(Rect(2, 4, 6, 8)));
    EXPECT_TRUE(copy->isRotated());
    EXPECT_TRUE(copy->getOffsetInPixels().equals(Vec2(1, 2)));
    EXPECT_TRUE(copy->getOriginalSizeInPixels().equals(Size(10, 12)));
    EXPECT_FALSE(copy->hasPolygonInfo());
}
