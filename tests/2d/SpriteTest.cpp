/*
 * Checks how a sprite turns a texture, rectangle, frame or name into a mesh, and what that mesh
 * looks like once drawn. Many tests read the quad or polygon directly: positions, texture
 * coordinates and vertex colours. Others visit a node tree, render the queue and compare pixels
 * and batch counts, which shows batching, culling and blending at work. Textures and sprites are
 * autoreleased and let go by the fixture, while the frame cache and the default camera viewport
 * outlast a test and are reset by the tests that touch them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "2d/Camera.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "2d/Sprite.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteFrameCache.h"
#include "2d/SpriteGLFixture.h"
#include "base/Director.h"
#include "support/DirectorMetrics.h"

using kiln::Color3B;
using kiln::Color4B;
using kiln::Rect;
using kiln::Size;
using kiln::Sprite;
using kiln::SpriteFrame;
using kiln::SpriteFrameCache;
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
    // A sprite made from nothing shows a white texture two pixels wide, yet its own size stays
    // zero, so it covers no area until it gets a rectangle.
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
    // Width and height are those of the upright picture. Plain, it covers 10 to 40 across and 10
    // to 30 down, which in a 100 pixel texture is 0.1 to 0.4 and 0.1 to 0.3. Stored turned, the
    // sides swap: 10 to 30 across and 10 to 40 down.
    const Rect rect(10, 10, 30, 20);
    const struct
    {
        const char* name;
        bool rotated, flipX, flipY;
        // Each pair is u, v for one corner of the quad. v grows downwards in the image, so the
        // plain bottom left corner has the larger v, 0.3.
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
        // A flip on its own mirrors the positions of the mesh it finds. Setting the rectangle
        // again rebuilds the quad with the flips already in force, and they then show in the
        // texture coordinates checked below.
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
    // The rectangle is centred in the untrimmed size: (30 - 10) / 2 = 10 and (20 - 6) / 2 = 7.
    // Being rotated in the texture does not swap the sides on screen, so the quad reaches 10 + 10
    // = 20 and 7 + 6 = 13.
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
    // A copy, not a reference: getQuad gives access to the live quad, which the flips change, and
    // the final comparison needs the old positions.
    const kiln::V3F_C4B_T2F_Quad before = sprite->getQuad();
    sprite->setFlippedX(true);
    EXPECT_NEAR(sprite->getQuad().bl.vertices.x, 16.0f, 1e-5f);
    sprite->setFlippedX(false);
    sprite->setFlippedY(true);
    sprite->setFlippedY(false);
    for (int i = 0; i < 4; ++i)
    {
        // Steps through the four corners as if they were an array, which relies on tl being the
        // quad's first corner and the others following it directly.
        const Vec3& a = (&before.tl)[i].vertices;
        const Vec3& b = (&sprite->getQuad().tl)[i].vertices;
        EXPECT_TRUE(a == b) << i;
    }
}

TEST_F(GLSprite, vertexColoursComeFromTheDisplayedColourAndOpacity)
{
    // With a premultiplied texture the colour is scaled by the opacity: at 51, 100 * 51 / 255 =
    // 20, 200 gives 40 and 50 gives 10. With straight alpha the colour stays whole and the opacity
    // goes into alpha alone.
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
    // The count is of indices: a quad is two triangles, so six each, 120 in all, although it has
    // four corners.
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
    // The whole tree is visited again for a new frame. Children are drawn in the order added,
    // which gives twenty reds, the blue and the last red: three batches, as the last red cannot
    // join the others across the blue.
    root->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 3);
    expectPixelNear(100, 200, 0, 0, 255, 255);
}

TEST_F(GLSprite, aRotatedTrimmedFramePlacesTheQuadAndMapsItsCorners)
{
    Texture2D* texture = solidTexture(100, 100, Color4B::WHITE);
    // 30 x 20 at (10, 10), stored turned, trimmed from 40 x 30 and shifted by (2, -3).
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(10, 10, 30, 20), true, Vec2(2, -3), Size(40, 30));
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getTexture(), texture);
    EXPECT_EQ(sprite->getSpriteFrame(), frame);
    EXPECT_EQ(sprite->getDisplayFrame(), frame);
    EXPECT_TRUE(sprite->isFrameDisplayed(frame));
    EXPECT_TRUE(sprite->isTextureRectRotated());
    EXPECT_TRUE(sprite->getContentSize().equals(Size(40, 30)));
    EXPECT_TRUE(sprite->getTextureRect().equals(Rect(10, 10, 30, 20)));
    // Offset + (original size - rectangle size) / 2.
    EXPECT_TRUE(sprite->getOffsetPosition().equals(Vec2(7, 2)));

    const auto& quad = sprite->getQuad();
    // The offset is 2 + (40 - 30) / 2 = 7 and -3 + (30 - 20) / 2 = 2; from there the 30 by 20
    // rectangle reaches (37, 22). The texture coordinates are those of the rotated case without
    // flips.
    expectXY(quad.bl, 7, 2, "bl");
    expectXY(quad.tr, 37, 22, "tr");
    expectUV(quad.bl, 0.1f, 0.1f, "bl");
    expectUV(quad.br, 0.1f, 0.4f, "br");
    expectUV(quad.tl, 0.3f, 0.1f, "tl");
    expectUV(quad.tr, 0.3f, 0.4f, "tr");

    SpriteFrame* other = SpriteFrame::createWithTexture(texture, Rect(0, 0, 5, 5));
    EXPECT_FALSE(sprite->isFrameDisplayed(other));
    sprite->setDisplayFrame(other);
    EXPECT_EQ(sprite->getSpriteFrame(), other);
    EXPECT_FALSE(sprite->isTextureRectRotated());
    EXPECT_TRUE(sprite->getContentSize().equals(Size(5, 5)));
}

TEST_F(GLSprite, withoutAFrameGetSpriteFrameDescribesWhatTheSpriteShows)
{
    Texture2D* texture = solidTexture(64, 64, Color4B::WHITE);
    Sprite* sprite = Sprite::createWithTexture(texture, Rect(10, 10, 20, 20));
    ASSERT_NE(sprite, nullptr);
    // The factor is 2 just while the frame is made, so the point rectangle (10, 10, 20, 20) is
    // doubled into pixels. No frame was set on the sprite, so this one is built on request.
    kiln::Director::getInstance()->setContentScaleFactor(2.0f);
    SpriteFrame* frame = sprite->getSpriteFrame();
    kiln::Director::getInstance()->setContentScaleFactor(1.0f);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getTexture(), texture);
    EXPECT_TRUE(frame->getRectInPixels().equals(Rect(20, 20, 40, 40)));
    EXPECT_TRUE(frame->getOriginalSizeInPixels().equals(Size(40, 40)));
    EXPECT_FALSE(frame->isRotated());
    EXPECT_TRUE(sprite->isFrameDisplayed(frame));
}

TEST_F(GLSprite, aPolygonFrameGivesTheSpriteItsMesh)
{
    Texture2D* texture = solidTexture(64, 64, Color4B::WHITE);
    kiln::V3F_C4B_T2F verts[3] = {};
    unsigned short indices[3] = {0, 1, 2};
    for (auto& v : verts)
        v.colors = Color4B::WHITE;
    // With the first vertex left at the origin this is the lower right half of an 8 by 8 square:
    // three vertices, so it cannot be mistaken for the usual quad of four.
    verts[1].vertices = Vec3(8, 0, 0);
    verts[2].vertices = Vec3(8, 8, 0);
    kiln::TrianglesCommand::Triangles triangles;
    triangles.verts = verts;
    triangles.indices = indices;
    triangles.vertCount = 3;
    triangles.indexCount = 3;
    kiln::PolygonInfo mesh;
    mesh.setTriangles(triangles);
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(0, 0, 8, 8));
    frame->setPolygonInfo(mesh);

    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(sprite, nullptr);
    const kiln::PolygonInfo& shown = sprite->getPolygonInfo();
    EXPECT_EQ(shown.getVertCount(), 3u);
    // The sprite owns a copy of the vertices. It writes its colour and opacity into them, so
    // sharing the frame's would tint the frame and whatever else uses it.
    EXPECT_TRUE(shown.isVertsOwner());
    EXPECT_NE(shown.triangles.verts, frame->getPolygonInfo().triangles.verts);

    // Colours change the sprite's copy, not the frame's mesh.
    sprite->setOpacity(0);
    EXPECT_EQ(frame->getPolygonInfo().triangles.verts[0].colors, Color4B::WHITE);

    // A plain rectangle goes back to the quad.
    sprite->setTextureRect(Rect(0, 0, 4, 4));
    EXPECT_EQ(sprite->getPolygonInfo().getVertCount(), 4u);
}

TEST_F(GLSprite, framesByNameComeFromTheCache)
{
    Texture2D* texture = solidTexture(32, 32, Color4B::WHITE);
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();
    SpriteFrame* hero = SpriteFrame::createWithTexture(texture, Rect(0, 0, 8, 8));
    SpriteFrame* enemy = SpriteFrame::createWithTexture(texture, Rect(8, 0, 4, 4));
    cache->addSpriteFrame(hero, "hero");
    cache->addSpriteFrame(enemy, "enemy");

    Sprite* sprite = Sprite::createWithSpriteFrameName("hero");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getSpriteFrame(), hero);
    sprite->setSpriteFrame("enemy");
    EXPECT_EQ(sprite->getSpriteFrame(), enemy);

    // Messages are captured over the failing calls and checked only after the capture has ended,
    // so failure reports from the checks are not swallowed by it.
    testing::internal::CaptureStdout();
    sprite->setSpriteFrame("nobody");
    sprite->setSpriteFrame(static_cast<SpriteFrame*>(nullptr));
    Sprite* unknown = Sprite::createWithSpriteFrameName("nobody");
    Sprite* nullFrame = Sprite::createWithSpriteFrame(nullptr);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sprite->getSpriteFrame(), enemy);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(nullFrame, nullptr);
    EXPECT_NE(output.find("nobody"), std::string::npos) << output;
    EXPECT_NE(output.find("createWithSpriteFrame given no sprite frame"), std::string::npos) << output;

    // Only the name initialiser records the name.
    Sprite* bare = Sprite::create();
    EXPECT_TRUE(bare->initWithSpriteFrameName("hero"));
    EXPECT_EQ(bare->getSpriteFrame(), hero);
    EXPECT_EQ(bare->getResourceName(), "hero");
    EXPECT_EQ(bare->getResourceType(), 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(bare->initWithSpriteFrameName("nobody"));
    testing::internal::GetCapturedStdout();
    // The name is recorded even though the lookup failed, so it does not prove that such a frame
    // was found.
    EXPECT_EQ(bare->getResourceName(), "nobody");
    EXPECT_EQ(bare->getResourceType(), 1);
    // The fixture's TearDown does not destroy this cache; left alone it would carry hero, enemy
    // and their texture into later tests.
    SpriteFrameCache::destroyInstance();
}

// Only the default camera moves: the still sprite's last culling result no
// longer holds, in either direction.
TEST_F(GLSprite, aStillSpriteIsCulledAgainWhenTheDefaultCameraMoves)
{
    kiln::testing::DirectorMetrics metrics(Size(kWidth, kHeight), kiln::Director::Projection::_2D);
    // The default viewport is static and outlives the scene, so it is saved here and put back at
    // the end.
    const kiln::experimental::Viewport viewportBefore = kiln::Camera::getDefaultViewport();
    kiln::Camera::setDefaultViewport(kiln::experimental::Viewport(0, 0, kWidth, kHeight));
    kiln::Scene* scene = kiln::Scene::create();
    kiln::testing::DirectorMetrics::setRunningScene(scene);
    Sprite* sprite = Sprite::createWithTexture(solidTexture(8, 8, Color4B(0, 255, 0, 255)));
    sprite->setPosition(Vec2(kWidth + 100, 100));
    scene->addChild(sprite);
    scene->onEnter();
    kiln::Camera* camera = scene->getDefaultCamera();

    // Renders one frame and gives its batch count alone: 0 means the sprite was culled, 1 that it
    // was drawn.
    const auto drawnBatches = [&] {
        _renderer->clearDrawStats();
        scene->render(_renderer);
        return _renderer->getDrawnBatches();
    };
    EXPECT_EQ(drawnBatches(), 0) << "right of the window";
    // The view now spans x 150 to 406 and the sprite stands at 356, so it shows up at window x
    // 206.
    camera->setPosition(Vec2(150, 0));
    EXPECT_EQ(drawnBatches(), 1) << "the camera turned to it";
    expectPixelNear(kWidth + 100 - 150, 100, 0, 255, 0, 255);
    EXPECT_EQ(drawnBatches(), 1) << "nothing moved";
    camera->setPosition(Vec2(0, 0));
    EXPECT_EQ(drawnBatches(), 0) << "the camera turned away";

    scene->onExit();
    kiln::Camera::setDefaultViewport(viewportBefore);
}

namespace {

// Autoreleased; every texel the colour, in a format without alpha.
Texture2D* opaqueTexture(int width, int height, const Color3B& colour)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {colour.r, colour.g, colour.b});
    auto* texture = new Texture2D();
    if (!texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGB888,
                               width, height, Size(static_cast<float>(width), static_cast<float>(height))))
    {
        delete texture;
        return nullptr;
    }
    texture->autorelease();
    return texture;
}

bool sameBlend(const kiln::BlendFunc& a, const kiln::BlendFunc& b)
{
    return a.src == b.src && a.dst == b.dst;
}

} // namespace

TEST_F(GLSprite, blendingIsLeftOutOnlyWhereItCouldNotChangeAPixel)
{
    Texture2D* opaque = opaqueTexture(8, 8, Color3B(0, 200, 0));
    Texture2D* translucent = solidTexture(8, 8, Color4B(0, 100, 0, 128), true);
    ASSERT_NE(opaque, nullptr);
    ASSERT_NE(translucent, nullptr);
    EXPECT_TRUE(opaque->isOpaque());
    EXPECT_FALSE(translucent->isOpaque());

    struct Case
    {
        Texture2D* texture;
        uint8_t opacity;
        kiln::BlendFunc blend;
        bool blended;
        // False where the sprite would leave the pixels behind it as they are and can be left out.
        bool drawn;
    };
    // With source alpha 1 both alpha blends give source * 1 + ground * 0, so blending can be off.
    // At opacity 254 a little of the ground still counts, and an additive blend keeps all of it.
    // At opacity 0 the alpha blends keep the whole ground; the draw can go if the source term is
    // zero as well, which it is when the blend multiplies by alpha or the colour was
    // premultiplied.
    const Case cases[] = {
        {opaque, 255, kiln::BlendFunc::ALPHA_NON_PREMULTIPLIED, false, true},
        {opaque, 255, kiln::BlendFunc::ALPHA_PREMULTIPLIED, false, true},
        {opaque, 254, kiln::BlendFunc::ALPHA_NON_PREMULTIPLIED, true, true},
        {opaque, 255, kiln::BlendFunc::ADDITIVE, true, true},
        {translucent, 255, kiln::BlendFunc::ALPHA_PREMULTIPLIED, true, true},
        {translucent, 0, kiln::BlendFunc::ALPHA_PREMULTIPLIED, true, false},
        {opaque, 0, kiln::BlendFunc::ALPHA_NON_PREMULTIPLIED, true, false},
        // Not premultiplied, the colour would still be added.
        {opaque, 0, kiln::BlendFunc::ALPHA_PREMULTIPLIED, true, true},
        {opaque, 0, kiln::BlendFunc::ADDITIVE, true, true},
    };
    for (const Case& c : cases)
    {
        const int index = static_cast<int>(&c - cases);
        Sprite* sprite = Sprite::createWithTexture(c.texture);
        sprite->setOpacity(c.opacity);
        sprite->setBlendFunc(c.blend);
        // What is drawn with may differ from what was set: leaving blending out must not change
        // the answer of getBlendFunc.
        EXPECT_EQ(!sameBlend(sprite->drawingBlendFunc(), kiln::BlendFunc::DISABLE), c.blended) << index;
        EXPECT_TRUE(sameBlend(sprite->getBlendFunc(), c.blend)) << index;
        EXPECT_EQ(!sprite->isInvisibleOverBlend(), c.drawn) << index;
    }

    // Over a red background: the opaque sprite shows its own colour, the
    // translucent one its blend, the transparent one nothing and no draw.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    kiln::Node* root = kiln::Node::create();
    Sprite* solid = Sprite::createWithTexture(opaque);
    solid->setPosition(Vec2(20, 20));
    root->addChild(solid);
    Sprite* glass = Sprite::createWithTexture(translucent);
    glass->setPosition(Vec2(40, 20));
    root->addChild(glass);
    root->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
    renderCounted();
    expectPixelNear(20, 20, 0, 200, 0, 255);
    // Red is 255 * (1 - 128 / 255) = 127 from the ground. The green of 100 is already multiplied
    // by alpha and is added as it is.
    expectPixelNear(40, 20, 127, 100, 0, 255, 3);

    Sprite* gone = Sprite::createWithTexture(translucent);
    gone->setOpacity(0);
    gone->setPosition(Vec2(60, 20));
    // A root of its own keeps the other sprites out of the batch count; the window is not cleared,
    // so the pixel is still the red ground.
    kiln::Node* alone = kiln::Node::create();
    alone->addChild(gone);
    alone->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 0);
    expectPixelNear(60, 20, 255, 0, 0, 255);
    glClearColor(0, 0, 0, 1);
}
