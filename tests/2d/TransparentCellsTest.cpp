#include "2d/TransparentCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"
#include "base/Director.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "support/TestHome.h"

using kiln::Image;
using kiln::PolygonInfo;
using kiln::TransparentCells;

namespace {

// A transparent image with the given texels (x, y from the top left) set to
// a half-transparent grey, premultiplied.
struct Texel
{
    int x, y;
};

Image* imageWith(int width, int height, const std::vector<Texel>& texels)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4, 0);
    for (const Texel& texel : texels)
    {
        unsigned char* pixel = pixels.data() + (static_cast<size_t>(texel.y) * width + texel.x) * 4;
        pixel[0] = pixel[1] = pixel[2] = 60;
        pixel[3] = 128;
    }
    auto* image = new Image();
    image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8, true);
    image->autorelease();
    return image;
}

// The mesh's rectangles in pixels (left, top, right, bottom), at scale 1.
std::vector<std::vector<float>> rectsOf(const PolygonInfo& mesh, float height)
{
    std::vector<std::vector<float>> rects;
    for (int64_t i = 0; i + 3 < mesh.triangles.vertCount; i += 4)
    {
        const kiln::V3F_C4B_T2F* quad = mesh.triangles.verts + i;
        rects.push_back({quad[0].vertices.x, height - quad[0].vertices.y, quad[3].vertices.x,
                         height - quad[3].vertices.y});
    }
    return rects;
}

class GLTransparentCells : public kiln::testing::SpriteGLFixture
{
};

} // namespace

TEST(TransparentCells, theMeshCoversTheVisibleTexelsAndTheirFilterReach)
{
    struct Case
    {
        const char* name;
        std::vector<Texel> texels;
        std::vector<std::vector<float>> rects;
    };
    const Case cases[] = {
        {"nothing visible", {}, {}},
        {"one texel, two texels of reach around it", {{40, 10}}, {{38, 8, 43, 13}}},
        {"at the corner the reach is cut by the edge", {{0, 0}}, {{0, 0, 3, 3}}},
        {"a narrow gap is bridged", {{10, 20}, {19, 20}}, {{8, 18, 22, 23}}},
        {"a wide gap is not", {{10, 20}, {30, 20}}, {{8, 18, 13, 23}, {28, 18, 33, 23}}},
        {"rows alike share a rectangle", {{10, 20}, {10, 21}, {10, 22}}, {{8, 18, 13, 25}}},
    };
    for (const Case& c : cases)
    {
        Image* image = imageWith(64, 32, c.texels);
        const PolygonInfo mesh = TransparentCells::meshOf(*image, "cells.png", 1.0f);
        EXPECT_EQ(rectsOf(mesh, 32), c.rects) << c.name;
        EXPECT_EQ(mesh.triangles.indexCount, static_cast<int64_t>(c.rects.size() * 6)) << c.name;
        EXPECT_TRUE(mesh.isVertsOwner()) << c.name;
        EXPECT_TRUE(mesh.getRect().equals(kiln::Rect(0, 0, 64, 32))) << c.name;
    }

    // Texture coordinates follow the texels, and points the content scale.
    Image* image = imageWith(64, 32, {{40, 10}});
    const PolygonInfo mesh = TransparentCells::meshOf(*image, "cells.png", 2.0f);
    ASSERT_EQ(mesh.triangles.vertCount, 4);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[0].vertices.x, 19.0f);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[0].vertices.y, 12.0f);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[0].texCoords.u, 38.0f / 64);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[0].texCoords.v, 8.0f / 32);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[3].texCoords.u, 43.0f / 64);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[3].texCoords.v, 13.0f / 32);
}

TEST_F(GLTransparentCells, theSpriteDrawsTheSamePixelsAsTheWholeImage)
{
    // Grid lines of varying alpha, as a board's overlay has them.
    const int size = 256;
    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 4, 0);
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            if (x % 64 != 5 && y % 64 != 9 && !(x > 120 && x < 124 && y > 120 && y < 124) && x != size - 1)
                continue;
            unsigned char* pixel = pixels.data() + (static_cast<size_t>(y) * size + x) * 4;
            pixel[3] = static_cast<unsigned char>(60 + (x * 7 + y * 3) % 190);
            pixel[0] = static_cast<unsigned char>(pixel[3] * 0.9f);
            pixel[1] = static_cast<unsigned char>(pixel[3] * 0.7f);
            pixel[2] = pixel[3];
        }
    }
    Image source;
    ASSERT_TRUE(source.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), size, size, 8, false));
    const std::string path = kiln::testing::TestHome::makeTempDir("cells") + "/overlay.png";
    ASSERT_TRUE(source.saveToFile(path, false));

    kiln::Sprite* cells = TransparentCells::createSprite(path);
    ASSERT_NE(cells, nullptr);
    EXPECT_LT(std::fabs(cells->getPolygonInfo().getArea()), size * size * 0.5f);
    EXPECT_TRUE(cells->getContentSize().equals(kiln::Size(size, size)));
    kiln::Sprite* whole = kiln::Sprite::create(path);
    ASSERT_NE(whole, nullptr);
    // Only the visible texels are kept, packed into a smaller texture.
    kiln::Texture2D* packed = cells->getTexture();
    ASSERT_NE(packed, whole->getTexture());
    EXPECT_LT(packed->getPixelsWide() * packed->getPixelsHigh(), size * size / 2);

    // Drawn shrunk and off the pixel grid, so the filter mixes texels, the
    // image's own edge included.
    auto frameOf = [this](kiln::Sprite* sprite) {
        glClearColor(0.2f, 0.5f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        kiln::Node* root = kiln::Node::create();
        sprite->setAnchorPoint(kiln::Vec2::ZERO);
        sprite->setPosition(kiln::Vec2(10.37f, 20.61f));
        sprite->setScale(0.83f);
        sprite->removeFromParent();
        root->addChild(sprite);
        root->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
        _renderer->render();
        std::vector<unsigned char> frame(static_cast<size_t>(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        return frame;
    };
    const std::vector<unsigned char> fromCells = frameOf(cells);
    const std::vector<unsigned char> fromWhole = frameOf(whole);
    int worst = 0;
    for (size_t i = 0; i < fromCells.size(); ++i)
        worst = std::max(worst, std::abs(int(fromCells[i]) - int(fromWhole[i])));
    EXPECT_LE(worst, 1);
    glClearColor(0, 0, 0, 1);
}
