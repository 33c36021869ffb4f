#include <gtest/gtest.h>

#include "2d/Node.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"

using kiln::Color3B;
using kiln::Color4B;
using kiln::Rect;
using kiln::Size;
using kiln::Sprite;
using kiln::Texture2D;
using kiln::Vec2;
using kiln::Vec3;

namespace {

class GLSprite : public kiln::testing::SpriteGLFixture
{
};

void expectUV(const kiln::V3F_C4B_T2F& vertex, float u, float v, const char* corner)
{
    EXPECT_NEAR(vertex.texCoords.u, u, 1e-6f) << corner;
    EXPECT_NEAR(vertex.texCoords.v, v, 1e-6f) << corner;
}

void expectXY(const kiln::V3F_C4B_T2F& vertex, float x, float y, const char* corner)
{
    EXPECT_NEAR(vertex.vertices.x, x, 1e-4f) << corner;
    EXPECT_NEAR(vertex.vertices.y, y, 1e-4f) << corner;
}

} // namespace

TEST_F(GLSprite, createShowsTheWhiteTextureAndANullTextureGivesNoSprite)
{
    Sprite* sprite = Sprite::create();
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getTexture()->getPixelsWide(), 2);
    EXPECT_TRUE(sprite->getContentSize().equals(Size::ZERO));
    EXPECT_TRUE(sprite->getTextureRect().equals(Rect::ZERO));
    EXPECT_EQ(sprite->getPolygonInfo().getVertCount(), 4u);

    EXPECT_EQ(Sprite::createWithTexture(nullptr), nullptr);
    EXPECT_EQ(Sprite::create(""), nullptr);
    EXPECT_EQ(Sprite::create("no/such/image.png"), nullptr);
}

TEST_F(GLSprite, textureCoordinatesFollowRotationAndFlips)
{
    Texture2D* texture = solidTexture(100, 100, Color4B::WHITE);
    const Rect rect(10, 10, 30, 20);
    const struct
    {
        const char* name;
        bool rotated, flipX, flipY;
        float bl[2], br[2], tl[2], tr[2];
    } cases[] = {
        // left 0.1, right 0.3, top 0.1, bottom 0.4 for the rotated rectangle.
        {"rotated", true, false, false, {0.1f, 0.1f}, {0.1f, 0.4f}, {0.3f, 0.1f}, {0.3f, 0.4f}},
        {"rotated, flipped X", true, true, false, {0.1f, 0.4f}, {0.1f, 0.1f}, {0.3f, 0.4f}, {0.3f, 0.1f}},
        {"rotated, flipped Y", true, false, true, {0.3f, 0.1f}, {0.3f, 0.4f}, {0.1f, 0.1f}, {0.1f, 0.4f}},
        {"plain", false, false, false, {0.1f, 0.3f}, {0.4f, 0.3f}, {0.1f, 0.1f}, {0.4f, 0.1f}},
        {"flipped X", false, true, false, {0.4f, 0.3f}, {0.1f, 0.3f}, {0.4f, 0.1f}, {0.1f, 0.1f}},
        {"flipped Y", false, false, true, {0.1f, 0.1f}, {0.4f, 0.1f}, {0.1f, 0.3f}, {0.4f, 0.3f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sprite* sprite = Sprite::createWithTexture(texture, rect, c.rotated);
        ASSERT_NE(sprite, nullptr);
        sprite->setFlippedX(c.flipX);
        sprite->setFlippedY(c.flipY);
        sprite->setTextureRect(rect, c.rotated, rect.size);
        const auto& quad = sprite->getQuad();
        expectUV(quad.bl, c.bl[0], c.bl[1], "bl");
        expectUV(quad.br, c.br[0], c.br[1], "br");
        expectUV(quad.tl, c.tl[0], c.tl[1], "tl");
        expectUV(quad.tr, c.tr[0], c.tr[1], "tr");
    }
}

TEST_F(GLSprite, quadPositionsPlaceATrimmedRectangleInsideItsUntrimmedSize)
{
    Sprite* sprite = Sprite::createWithTexture(solidTexture(64, 64, Color4B::WHITE), Rect(0, 0, 10, 6), true);
    ASSERT_NE(sprite, nullptr);
    sprite->setTextureRect(Rect(4, 4, 10, 6), true, Size(30, 20));
    EXPECT_TRUE(sprite->getContentSize().equals(Size(30, 20)));
    EXPECT_TRUE(sprite->getOffsetPosition().equals(Vec2(10, 7)));
    const auto& quad = sprite->getQuad();
    expectXY(quad.bl, 10, 7, "bl");
    expectXY(quad.br, 20, 7, "br");
    expectXY(quad.tl, 10, 13, "tl");
    expectXY(quad.tr, 20, 13, "tr");

    // The one-argument form takes the rectangle unrotated and untrimmed.
    sprite->setTextureRect(Rect(0, 0, 8, 8));
    EXPECT_FALSE(sprite->isTextureRectRotated());
    EXPECT_TRUE(sprite->getContentSize().equals(Size(8, 8)));
    expectXY(sprite->getQuad().tr, 8, 8, "tr untrimmed");
}

TEST_F(GLSprite, flippingTwiceRestoresTheMesh)
{
    Sprite* sprite = Sprite::createWithTexture(solidTexture(16, 8, Color4B::WHITE));
    ASSERT_NE(sprite, nullptr);
    const kiln::V3F_C4B_T2F_Quad before = sprite->getQuad();
    sprite->setFlippedX(true);
    EXPECT_NEAR(sprite->getQuad().bl.vertices.x, 16.0f, 1e-5f);
    sprite->setFlippedX(false);
    sprite->setFlippedY(true);
    sprite->setFlippedY(false);
    for (int i = 0; i < 4; ++i)
    {
        const Vec3& a = (&before.tl)[i].vertices;
        const Vec3& b = (&sprite->getQuad().tl)[i].vertices;
        EXPECT_TRUE(a == b) << i;
    }
}

TEST_F(GLSprite, vertexColoursComeFromTheDisplayedColourAndOpacity)
{
    const struct
    {
        const char* name;
        bool premultiplied;
        Color3B colour;
        uint8_t opacity;
        Color4B expected;
    } cases[] = {
        {"premultiplied white at 128", true, Color3B::WHITE, 128, Color4B(128, 128, 128, 128)},
        {"straight white at 128", false, Color3B::WHITE, 128, Color4B(255, 255, 255, 128)},
        {"premultiplied red at 255", true, Color3B(255, 0, 0), 255, Color4B(255, 0, 0, 255)},
        {"premultiplied grey at 51", true, Color3B(100, 200, 50), 51, Color4B(20, 40, 10, 51)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sprite* sprite = Sprite::createWithTexture(solidTexture(4, 4, Color4B::WHITE, c.premultiplied));
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->isOpacityModifyRGB(), c.premultiplied);
        sprite->setColor(c.colour);
        sprite->setOpacity(c.opacity);
        const auto& mesh = sprite->getPolygonInfo().triangles;
        ASSERT_EQ(mesh.vertCount, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(mesh.verts[i].colors == c.expected)
                << i << ": " << int(mesh.verts[i].colors.r) << "," << int(mesh.verts[i].colors.a);
    }
}

TEST_F(GLSprite, spritesOfOneTextureDrawInOneBatchAndShowTheirPixels)
{
    Texture2D* texture = solidTexture(8, 8, Color4B(255, 0, 0, 255));
    Texture2D* other = solidTexture(8, 8, Color4B(0, 0, 255, 255));
    kiln::Node* root = kiln::Node::create();
    for (int i = 0; i < 20; ++i)
    {
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setPosition(Vec2(8.0f + 10 * i, 100));
        root->addChild(sprite);
    }
    root->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    EXPECT_EQ(_renderer->getDrawnVertices(), 20 * 6);
    expectPixelNear(8, 100, 255, 0, 0, 255);
    expectPixelNear(8, 120, 0, 0, 0, 255);

    // A second texture between them splits the run.
    Sprite* blue = Sprite::createWithTexture(other);
    blue->setPosition(Vec2(100, 200));
    root->addChild(blue);
    Sprite* red = Sprite::createWithTexture(texture);
    red->setPosition(Vec2(120, 200));
    root->addChild(red);
    root->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 3);
    expectPixelNear(100, 200, 0, 0, 255, 255);
}
