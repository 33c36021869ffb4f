/*
 * Checks the nine-slice sprite on two levels: the mesh it builds and the pixels it draws. Mesh
 * tests make a sprite from a generated texture, set its size, visit it so that the triangles
 * exist, then compare the cut positions and texture coordinates with worked values. Pixel tests
 * also render the queue and read the framebuffer, which keeps earlier drawing, so a test that
 * draws the same sprite again to see a change clears it first. Cap insets are measured from the
 * image's top left, while mesh rows run from the bottom; many of the expected numbers turn on that
 * difference.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "2d/Sprite.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteGLFixture.h"
#include "base/Director.h"
#include "platform/Image.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/Texture2D.h"
#include "ui/UIScale9Sprite.h"

using kiln::Color3B;
using kiln::Color4B;
using kiln::Mat4;
using kiln::Rect;
using kiln::Size;
using kiln::SpriteFrame;
using kiln::Texture2D;
using kiln::V3F_C4B_T2F;
using kiln::Vec2;
using kiln::ui::Scale9Sprite;

namespace {

const Color4B kRed(255, 0, 0, 255);
const Color4B kGreen(0, 255, 0, 255);
const Color4B kBlue(0, 0, 255, 255);
const Color4B kWhite(255, 255, 255, 255);
const Color4B kBlack(0, 0, 0, 255);

using PixelAt = std::function<Color4B(int x, int yFromTop)>;

class GLScale9Sprite : public kiln::testing::SpriteGLFixture
{
protected:
    // Autoreleased; each pixel from the function, rows from the top.
    static Texture2D* patternTexture(int width, int height, const PixelAt& pixelAt)
    {
        // Four bytes a pixel in the order r, g, b, a, row after row: a 30 x 30 pattern gives 3600
        // bytes.
        std::vector<uint8_t> pixels;
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const Color4B c = pixelAt(x, y);
                pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
            }
        }
        kiln::Image image;
        if (!image.initWithRawData(pixels.data(), pixels.size(), width, height, 8, false))
            return nullptr;
        auto* texture = new Texture2D();
        if (!texture->initWithImage(&image, Texture2D::PixelFormat::RGBA8888))
        {
            // Not yet in the autorelease pool at this point, so a failed texture has to be deleted
            // by hand.
            delete texture;
            return nullptr;
        }
        texture->autorelease();
        return texture;
    }

    // The frame covers the whole texture. Zero cap insets leave the choice of cuts to the sprite:
    // thirds of the image, or the texture's own insets where it has some.
    static Scale9Sprite* sliced(Texture2D* texture, const Rect& capInsets = Rect::ZERO)
    {
        const Rect whole(Vec2::ZERO, texture->getContentSize());
        return Scale9Sprite::createWithSpriteFrame(SpriteFrame::createWithTexture(texture, whole), capInsets);
    }

    void drawAt(Scale9Sprite* sprite, const Vec2& position)
    {
        // With the anchor at zero, the position is the lower-left corner of the drawn area, so a
        // test can add offsets to it directly. The anchor stays changed after the call.
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setPosition(position);
        sprite->visit(_renderer, Mat4::IDENTITY, 0);
        _renderer->render();
    }

    // Visits without drawing, so the mesh is built.
    void build(Scale9Sprite* sprite) { sprite->visit(_renderer, Mat4::IDENTITY, 0); }

    // Refers to the triangles inside the sprite's inner image, so it needs a sprite that has an
    // image, and a later change to the mesh shows through the same reference.
    static const kiln::TrianglesCommand::Triangles& mesh(Scale9Sprite* sprite)
    {
        return sprite->getSprite()->getPolygonInfo().triangles;
    }

    // The cuts of a built mesh: columns along x, rows along y.
    static std::vector<float> columns(Scale9Sprite* sprite)
    {
        const auto& triangles = mesh(sprite);
        // Sixteen vertices form a 4 x 4 grid, the sliced mesh; otherwise the mesh is taken as the
        // 2 x 2 grid of a single quad. The first row of the grid holds one vertex for each column.
        const int cuts = triangles.vertCount == 16 ? 4 : 2;
        std::vector<float> xs;
        for (int column = 0; column < cuts; ++column)
            xs.push_back(triangles.verts[column].vertices.x);
        return xs;
    }

    static std::vector<float> rows(Scale9Sprite* sprite)
    {
        const auto& triangles = mesh(sprite);
        const int cuts = triangles.vertCount == 16 ? 4 : 2;
        std::vector<float> ys;
        // The first vertex of each row: 0, 4, 8 and 12 in a sliced mesh, 0 and 2 in a simple one.
        for (int row = 0; row < cuts; ++row)
            ys.push_back(triangles.verts[row * cuts].vertices.y);
        return ys;
    }

    static std::vector<float> us(Scale9Sprite* sprite)
    {
        const auto& triangles = mesh(sprite);
        const int cuts = triangles.vertCount == 16 ? 4 : 2;
        std::vector<float> result;
        for (int column = 0; column < cuts; ++column)
            result.push_back(triangles.verts[column].texCoords.u);
        return result;
    }

    static std::vector<float> vs(Scale9Sprite* sprite)
    {
        const auto& triangles = mesh(sprite);
        const int cuts = triangles.vertCount == 16 ? 4 : 2;
        std::vector<float> result;
        for (int row = 0; row < cuts; ++row)
            result.push_back(triangles.verts[row * cuts].texCoords.v);
        return result;
    }

    static void expectCuts(const std::vector<float>& actual, const std::vector<float>& expected)
    {
        // Stops here on a size mismatch, because the loop would otherwise read past the end of the
        // shorter list.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-4f) << "cut " << i;
    }
};

} // namespace

TEST_F(GLScale9Sprite, zeroCapInsetsCutTheImageInThirds)
{
    Scale9Sprite* sprite = sliced(solidTexture(30, 30, kRed));
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->getContentSize().equals(Size(30, 30)));
    EXPECT_TRUE(sprite->getOriginalSize().equals(Size(30, 30)));
    // Corners stay 10 wide while the middle takes the rest: 90 - 20 = 70 across and 60 - 20 = 40
    // up.
    sprite->setContentSize(Size(90, 60));
    EXPECT_TRUE(sprite->getPreferredSize().equals(Size(90, 60)));
    build(sprite);

    ASSERT_EQ(mesh(sprite).vertCount, 16);
    // Nine quads of two triangles each: 9 * 6 = 54 indices.
    ASSERT_EQ(mesh(sprite).indexCount, 54);
    expectCuts(columns(sprite), {0, 10, 80, 90});
    expectCuts(rows(sprite), {0, 10, 50, 60});
    expectCuts(us(sprite), {0, 1.0f / 3, 2.0f / 3, 1});
    // Rows run from the bottom; texture rows from the top.
    expectCuts(vs(sprite), {1, 2.0f / 3, 1.0f / 3, 0});
    // The first quad: lower-left vertex 0.
    const unsigned short firstQuad[] = {4, 0, 5, 1, 5, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mesh(sprite).indices[i], firstQuad[i]);
    // The last quad starts at row 2, column 2, which is vertex 2 * 4 + 2 = 10. Like the first
    // quad, it ends on its lower-left vertex.
    EXPECT_EQ(mesh(sprite).indices[53], 10);
}

TEST_F(GLScale9Sprite, capInsetsAndInsetsDescribeOneCentreSlice)
{
    // A 30 x 20 image whose centre is 10 x 6 at (5, 8) from the top left.
    Scale9Sprite* sprite = sliced(solidTexture(30, 20, kRed), Rect(5, 8, 10, 6));
    ASSERT_NE(sprite, nullptr);
    sprite->setCapInsets(Rect(5, 8, 10, 6));
    EXPECT_FLOAT_EQ(sprite->getInsetLeft(), 5);
    EXPECT_FLOAT_EQ(sprite->getInsetTop(), 8);
    // What the centre leaves over: 30 - 5 - 10 = 15 on the right and 20 - 8 - 6 = 6 at the bottom.
    EXPECT_FLOAT_EQ(sprite->getInsetRight(), 15);
    EXPECT_FLOAT_EQ(sprite->getInsetBottom(), 6);
    sprite->setContentSize(Size(100, 50));
    build(sprite);
    // The right cut is at 100 - 15 = 85 and the upper one at 50 - 8 = 42.
    expectCuts(columns(sprite), {0, 5, 85, 100});
    expectCuts(rows(sprite), {0, 6, 42, 50});
    expectCuts(us(sprite), {0, 5.0f / 30, 15.0f / 30, 1});
    // Six pixels above the bottom of a 20-pixel image is v = 14/20, and eight below its top is
    // 8/20.
    expectCuts(vs(sprite), {1, 14.0f / 20, 8.0f / 20, 0});

    // An inset changes the cap insets and keeps the size.
    sprite->setInsetLeft(2);
    // The right inset stays 15, so the centre grows to 30 - 2 - 15 = 13 wide. Moving only the left
    // edge at a fixed width would shift the cut at 85 too.
    EXPECT_TRUE(sprite->getCapInsets().equals(Rect(2, 8, 13, 6)));
    EXPECT_TRUE(sprite->getContentSize().equals(Size(100, 50)));
    build(sprite);
    expectCuts(columns(sprite), {0, 2, 85, 100});
}

TEST_F(GLScale9Sprite, aSizeSmallerThanTheCornersShrinksThemAndDropsTheCentre)
{
    Scale9Sprite* sprite = sliced(solidTexture(30, 30, kRed));
    sprite->setContentSize(Size(10, 16));
    build(sprite);
    // Each axis shrinks by its own factor. Corners of 10 + 10 in a width of 10 are halved to 5; in
    // a height of 16 they scale by 0.8 to 8. The two inner cuts then meet and leave the centre no
    // area.
    expectCuts(columns(sprite), {0, 5, 5, 10});
    expectCuts(rows(sprite), {0, 8, 8, 16});
}

TEST_F(GLScale9Sprite, aTrimmedFrameKeepsItsPlaceInTheUntrimmedSize)
{
    // 20 x 20 of pixels from a 30 x 30 original, shifted right 2 and down 1.
    Texture2D* texture = solidTexture(20, 20, kRed);
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(0, 0, 20, 20), false, Vec2(2, -1), Size(30, 30));
    Scale9Sprite* sprite = Scale9Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->getContentSize().equals(Size(30, 30)));
    build(sprite);
    // Centring 20 in 30 leaves 5 on each side, and the shift of 2 makes that 7 on the left and 3
    // on the right. The inner cuts stay at thirds of the untrimmed 30, so the first column is only
    // 3 wide.
    expectCuts(columns(sprite), {7, 10, 20, 27});
    // The offset's y points up, so -1 lowers the pixels: they start at 5 - 1 = 4 and end at 24.
    expectCuts(rows(sprite), {4, 10, 20, 24});
    // Texture coordinates count within the trimmed pixels: the cut at 10 is 3 of 20 in, the one at
    // 20 is 13 of 20. For rows, the cuts lie 6 and 16 above the bottom, giving 14/20 and 4/20.
    expectCuts(us(sprite), {0, 3.0f / 20, 13.0f / 20, 1});
    expectCuts(vs(sprite), {1, 14.0f / 20, 4.0f / 20, 0});
}

TEST_F(GLScale9Sprite, theSimpleTypeMapsTheWholeImageOnOneQuad)
{
    Scale9Sprite* sprite = sliced(solidTexture(30, 30, kRed), Rect(5, 5, 20, 20));
    sprite->setCapInsets(Rect(5, 5, 20, 20));
    sprite->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
    sprite->setContentSize(Size(60, 40));
    build(sprite);
    ASSERT_EQ(mesh(sprite).vertCount, 4);
    ASSERT_EQ(mesh(sprite).indexCount, 6);
    expectCuts(columns(sprite), {0, 60});
    expectCuts(rows(sprite), {0, 40});
    expectCuts(us(sprite), {0, 1});
    expectCuts(vs(sprite), {1, 0});
    // The simple type reports no insets, although cap insets with 5 on each side were set before
    // the switch.
    EXPECT_FLOAT_EQ(sprite->getInsetLeft(), 0);
    EXPECT_FLOAT_EQ(sprite->getInsetTop(), 0);
    EXPECT_FLOAT_EQ(sprite->getInsetRight(), 0);
    EXPECT_FLOAT_EQ(sprite->getInsetBottom(), 0);
    EXPECT_TRUE(sprite->getContentSize().equals(Size(60, 40)));
}

TEST_F(GLScale9Sprite, cornersKeepTheirSizeAndTheCentreStretches)
{
    // A blue ring 10 wide around a red centre; drawn at 90 x 90.
    Texture2D* texture = patternTexture(30, 30, [](int x, int y) {
        return (x >= 10 && x < 20 && y >= 10 && y < 20) ? kRed : kBlue;
    });
    Scale9Sprite* sprite = sliced(texture);
    sprite->setContentSize(Size(90, 90));
    // The sprite covers 20 to 110 on the screen: blue from 20 to 30, red from 30 to 100, blue
    // again up to 110.
    drawAt(sprite, Vec2(20, 20));
    expectPixelNear(22, 22, 0, 0, 255, 255);
    expectPixelNear(27, 100, 0, 0, 255, 255);
    expectPixelNear(100, 107, 0, 0, 255, 255);
    // Ten red texels stretch over 70 pixels, seven to a texel. The middle of pixel 33 is 3.5
    // pixels in, exactly the middle of the first red texel, where linear filtering no longer mixes
    // in any blue.
    expectPixelNear(33, 33, 255, 0, 0, 255, 8);
    expectPixelNear(65, 65, 255, 0, 0, 255);
    expectPixelNear(95, 95, 255, 0, 0, 255, 8);
    expectPixelNear(15, 65, 0, 0, 0, 255);
    expectPixelNear(115, 65, 0, 0, 0, 255);
}

TEST_F(GLScale9Sprite, aRotatedAtlasFrameShowsTheSamePicture)
{
    // Quadrants of a 20 x 20 image; its rotated copy lies turned in a 20 x 20
    // atlas: image pixel (x, y from the bottom) at atlas (y, x from the top).
    const auto quadrant = [](int x, int yFromBottom) {
        if (yFromBottom < 10)
            return x < 10 ? kRed : kGreen;
        return x < 10 ? kBlue : kWhite;
    };
    // The pattern function counts rows from the top and the quadrants from the bottom, hence 19 -
    // y.
    Texture2D* upright = patternTexture(20, 20, [&](int x, int y) { return quadrant(x, 19 - y); });
    // Atlas column x holds the image row x from the bottom, and atlas row y the image column y, so
    // the arguments change places.
    Texture2D* turned = patternTexture(20, 20, [&](int x, int y) { return quadrant(y, x); });
    Scale9Sprite* plain = sliced(upright);
    SpriteFrame* frame = SpriteFrame::createWithTexture(turned, Rect(0, 0, 20, 20), true, Vec2::ZERO, Size(20, 20));
    Scale9Sprite* rotated = Scale9Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(rotated, nullptr);
    plain->setContentSize(Size(60, 60));
    rotated->setContentSize(Size(60, 60));
    drawAt(plain, Vec2(10, 10));
    drawAt(rotated, Vec2(100, 10));

    const struct
    {
        int x, y;
        Color4B colour;
    } samples[] = {{15, 15, kRed}, {60, 15, kGreen}, {15, 60, kBlue}, {60, 60, kWhite}, {30, 30, kRed},
                   {48, 52, kWhite}};
    for (const auto& sample : samples)
    {
        SCOPED_TRACE(std::to_string(sample.x) + "," + std::to_string(sample.y));
        expectPixelNear(sample.x, sample.y, sample.colour.r, sample.colour.g, sample.colour.b, 255, 8);
        // The rotated sprite is drawn 90 pixels to the right, so the same sample applies with x +
        // 90.
        expectPixelNear(sample.x + 90, sample.y, sample.colour.r, sample.colour.g, sample.colour.b, 255, 8);
    }
}

TEST_F(GLScale9Sprite, aNinePatchImageHidesItsBorderAndIsTwoSmaller)
{
    // 12 x 12 with a black one-pixel border around red; the border's markers
    // have given the texture cap insets of its own.
    Texture2D* texture = patternTexture(12, 12, [](int x, int y) {
        return (x == 0 || y == 0 || x == 11 || y == 11) ? kBlack : kRed;
    });
    // Registered before the sprite is made, because creation already reads it: the size comes out
    // as 12 - 2 = 10 on each side, and the cap insets are the texture's instead of thirds.
    texture->addSpriteFrameCapInset(nullptr, Rect(3, 3, 4, 4));
    Scale9Sprite* sprite = sliced(texture);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->getContentSize().equals(Size(10, 10)));
    EXPECT_TRUE(sprite->getCapInsets().equals(Rect(3, 3, 4, 4)));

    sprite->setContentSize(Size(40, 40));
    drawAt(sprite, Vec2(20, 20));
    // The texture rectangle starts 1.3 pixels in, so only the outermost
    // pixels of the right and bottom edges reach into the border at all.
    for (const Vec2& p : {Vec2(20, 21), Vec2(20, 58), Vec2(58, 21), Vec2(40, 40), Vec2(58, 58)})
    {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        expectPixelNear(static_cast<int>(p.x), static_cast<int>(p.y), 255, 0, 0, 255, 8);
    }
}

TEST_F(GLScale9Sprite, withoutSlicingTheImageShowsAtItsOwnSizeByTheAnchor)
{
    Scale9Sprite* sprite = sliced(solidTexture(20, 20, kRed));
    sprite->setScale9Enabled(false);
    EXPECT_FALSE(sprite->isScale9Enabled());
    sprite->setContentSize(Size(100, 60));
    kiln::Sprite* image = sprite->getSprite();
    expectCuts({image->getAnchorPoint().x, image->getAnchorPoint().y}, {0.5f, 0.5f});
    // The image stands at the node's anchor point, half of 100 x 60, and is not stretched to fill
    // the node.
    expectCuts({image->getPosition().x, image->getPosition().y}, {50, 30});
    EXPECT_TRUE(image->getContentSize().equals(Size(20, 20)));

    drawAt(sprite, Vec2(0, 0));
    // The anchor of the node moved to (0, 0) goes to the image as well.
    expectCuts({image->getAnchorPoint().x, image->getAnchorPoint().y}, {0, 0});
    expectPixelNear(5, 5, 255, 0, 0, 255);
    // Inside the 100 x 60 node but outside the 20 x 20 image, so the background shows.
    expectPixelNear(25, 25, 0, 0, 0, 255);

    // Slicing again stretches it to the content size.
    sprite->setScale9Enabled(true);
    glClear(GL_COLOR_BUFFER_BIT);
    drawAt(sprite, Vec2(0, 0));
    // The 100 x 60 set earlier has given way to the image's own size, so it must be set again
    // before the stretched sprite can be sampled.
    EXPECT_TRUE(sprite->getContentSize().equals(Size(20, 20)));
    sprite->setContentSize(Size(100, 60));
    glClear(GL_COLOR_BUFFER_BIT);
    drawAt(sprite, Vec2(0, 0));
    expectPixelNear(90, 50, 255, 0, 0, 255);
}

TEST_F(GLScale9Sprite, flippingKeepsTheScalePositiveAndMirrorsTheNode)
{
    Scale9Sprite* sprite = sliced(solidTexture(20, 20, kRed));
    sprite->setFlippedX(true);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_FLOAT_EQ(sprite->getScaleX(), 1.0f);
    // Elements 0 and 5 of the matrix hold the x and y scale while nothing is rotated. The flip
    // shows only there, and the scale getters stay positive.
    EXPECT_LT(sprite->getNodeToParentTransform().m[0], 0.0f);
    sprite->setScale(2.0f);
    EXPECT_FLOAT_EQ(sprite->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(sprite->getScale(), 2.0f);
    // A scale set after the flip keeps the mirroring: the matrix has -2 where the getter says 2.
    EXPECT_FLOAT_EQ(sprite->getNodeToParentTransform().m[0], -2.0f);
    sprite->setFlippedY(true);
    EXPECT_FLOAT_EQ(sprite->getScaleY(), 2.0f);
    EXPECT_FLOAT_EQ(sprite->getNodeToParentTransform().m[5], -2.0f);
    sprite->setFlippedX(false);
    EXPECT_FLOAT_EQ(sprite->getNodeToParentTransform().m[0], 2.0f);
}

TEST_F(GLScale9Sprite, theGreyStateDrawsThroughTheGreyScaleProgram)
{
    Scale9Sprite* sprite = sliced(solidTexture(20, 20, kRed));
    sprite->setState(Scale9Sprite::State::GRAY);
    EXPECT_EQ(sprite->getState(), Scale9Sprite::State::GRAY);
    EXPECT_EQ(sprite->getSprite()->getGLProgram(),
              kiln::GLProgramCache::getInstance()->getGLProgram(kiln::GLProgram::SHADER_NAME_POSITION_GRAYSCALE));
    drawAt(sprite, Vec2(0, 0));
    const std::vector<uint8_t> grey = readPixel(10, 10);
    // Only a floor to show that something was drawn; the two checks after it make the colour grey
    // by comparing the channels.
    EXPECT_GT(grey[0], 30);
    EXPECT_NEAR(grey[0], grey[1], 2);
    EXPECT_NEAR(grey[1], grey[2], 2);

    sprite->setState(Scale9Sprite::State::NORMAL);
    glClear(GL_COLOR_BUFFER_BIT);
    drawAt(sprite, Vec2(0, 0));
    expectPixelNear(10, 10, 255, 0, 0, 255);
}

TEST_F(GLScale9Sprite, colourAndOpacityReachTheMeshAndCascadeFromAParent)
{
    Scale9Sprite* sprite = sliced(solidTexture(20, 20, kWhite));
    sprite->setColor(Color3B(200, 100, 50));
    sprite->setOpacity(128);
    build(sprite);
    // Vertex 5 is an inner corner of the grid. Red stays 200 at an opacity of 128, so the opacity
    // goes into alpha alone and is not multiplied into the colour.
    const Color4B& colour = mesh(sprite).verts[5].colors;
    EXPECT_EQ(colour.r, 200);
    EXPECT_EQ(colour.g, 100);
    EXPECT_EQ(colour.a, 128);

    kiln::Node* parent = kiln::Node::create();
    // Both cascades are switched on before the sprite joins, so the parent's later colour and
    // opacity reach it.
    parent->setCascadeColorEnabled(true);
    parent->setCascadeOpacityEnabled(true);
    parent->addChild(sprite);
    parent->setColor(Color3B(128, 255, 255));
    parent->setOpacity(0);
    // 200 * 128 / 255 is 100.4, cut to 100.
    EXPECT_EQ(sprite->getDisplayedColor().r, 100);
    EXPECT_EQ(sprite->getSprite()->getDisplayedColor().r, 100);
    // Read without another visit: the cascade writes its colours into the mesh that is already
    // built. The first and the last vertex stand for the two ends of the grid.
    EXPECT_EQ(mesh(sprite).verts[0].colors.r, 100);
    EXPECT_EQ(mesh(sprite).verts[15].colors.a, 0);
    drawAt(sprite, Vec2(0, 0));
    expectPixelNear(10, 10, 0, 0, 0, 255);
}

TEST_F(GLScale9Sprite, aResizableCopyDrawsItsOwnMesh)
{
    Scale9Sprite* original = sliced(solidTexture(30, 30, kRed));
    Scale9Sprite* copy = original->resizableSpriteWithCapInsets(Rect(5, 5, 20, 20));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getSprite(), original->getSprite());
    EXPECT_TRUE(copy->getCapInsets().equals(Rect(5, 5, 20, 20)));
    original->setContentSize(Size(60, 60));
    copy->setContentSize(Size(120, 30));
    // Both meshes are built before either is read; if the two shared one mesh, the second build
    // would overwrite the first and the original's cuts would be wrong.
    build(original);
    build(copy);
    expectCuts(columns(original), {0, 10, 50, 60});
    expectCuts(columns(copy), {0, 5, 115, 120});
}

TEST_F(GLScale9Sprite, missingImagesAndFramesFailCreation)
{
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Scale9Sprite::create("no/such/image.png"), nullptr);
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrame(nullptr), nullptr);
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrameName("no-such-frame"), nullptr);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Could not allocate Scale9Sprite()"), std::string::npos);
    EXPECT_NE(output.find("no/such/image.png"), std::string::npos);

    // An empty one is no failure, and draws nothing.
    Scale9Sprite* empty = Scale9Sprite::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getSprite(), nullptr);
    // Size and cap insets may be set while there is no image, and so may a visit take place. The
    // mesh helpers can't be used here, as they go through the inner sprite.
    empty->setContentSize(Size(50, 50));
    empty->setCapInsets(Rect(1, 1, 2, 2));
    drawAt(empty, Vec2(0, 0));
    expectPixelNear(10, 10, 0, 0, 0, 255);

    Scale9Sprite* reset = sliced(solidTexture(20, 20, kRed));
    // Drops the inner sprite, which leaves the object in the same state as an empty one: it can
    // still be visited and draws nothing.
    reset->resetRender();
    EXPECT_EQ(reset->getSprite(), nullptr);
    drawAt(reset, Vec2(0, 0));
    expectPixelNear(10, 10, 0, 0, 0, 255);
}

TEST_F(GLScale9Sprite, aNewFrameShowsOnlyItselfWhenSlicingIsOff)
{
    // An atlas: red on the left half, green on the right; the frame is the right.
    Texture2D* atlas = patternTexture(40, 20, [](int x, int) { return x < 20 ? kRed : kGreen; });
    Scale9Sprite* sprite = sliced(solidTexture(20, 20, kBlue));
    sprite->setScale9Enabled(false);
    // The frame replaces the blue image and its size. Its centre of 10 at 5 leaves 20 - 5 - 10 = 5
    // on the right.
    sprite->setSpriteFrame(SpriteFrame::createWithTexture(atlas, Rect(20, 0, 20, 20)), Rect(5, 5, 10, 10));
    EXPECT_TRUE(sprite->getContentSize().equals(Size(20, 20)));
    EXPECT_FLOAT_EQ(sprite->getInsetRight(), 5);
    EXPECT_TRUE(sprite->getSprite()->getContentSize().equals(Size(20, 20)));
    drawAt(sprite, Vec2(0, 0));
    // Pixel 3 would be red if the whole atlas were drawn, and pixel 25 would be coloured if the
    // image were wider than the frame's 20.
    expectPixelNear(3, 10, 0, 255, 0, 255);
    expectPixelNear(17, 10, 0, 255, 0, 255);
    expectPixelNear(25, 10, 0, 0, 0, 255);

    // Sliced, it shows the frame's rectangle as well.
    sprite->setScale9Enabled(true);
    sprite->setContentSize(Size(60, 20));
    glClear(GL_COLOR_BUFFER_BIT);
    drawAt(sprite, Vec2(0, 0));
    // One sample in each outer slice, both within 5 pixels of an edge of the 60-wide sprite: the
    // left slice must start at the frame's edge, not at the atlas's.
    expectPixelNear(3, 10, 0, 255, 0, 255);
    expectPixelNear(57, 10, 0, 255, 0, 255);
}
