/*
 * Checks that a sprite built from an image's visible texels, or from its repeating tile, looks
 * like the whole image drawn normally. Plain tests compare mesh rectangles and repeat descriptions
 * as numbers; GL tests draw both sprites at the same placements and let a channel differ by at
 * most 1. The repeat tests write a PNG, describe it, which leaves a plist, a tile and an edges
 * image beside it, and then create the sprite. Creation uses those files while they are current
 * and falls back to the texels otherwise. The child count tells which happened: one child for the
 * tile, none for the fallback.
 */
#include "2d/TransparentCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "2d/Node.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"
#include "base/Director.h"
#include "base/Value.h"
#include "platform/FileUtils.h"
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

// The image is autoreleased, so callers must not release it. Texels must lie inside width x
// height, since the index into the buffer is not checked. The grey of 60 stays below the alpha of
// 128, as premultiplied colour must.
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
    // Each rectangle is four vertices, the first at its left top and the fourth at its right
    // bottom. Mesh y grows upwards, so it is taken from the height: in a 32 high image a vertex at
    // y 24 is texel row 8. An empty mesh gives an empty list.
    std::vector<std::vector<float>> rects;
    for (int64_t i = 0; i + 3 < mesh.triangles.vertCount; i += 4)
    {
        const kiln::V3F_C4B_T2F* quad = mesh.triangles.verts + i;
        rects.push_back({quad[0].vertices.x, height - quad[0].vertices.y, quad[3].vertices.x,
                         height - quad[3].vertices.y});
    }
    return rects;
}

// Draws two sprites in turn through the same steps and compares the frames, so a difference can
// come only from how each sprite is built.
class GLTransparentCells : public kiln::testing::SpriteGLFixture
{
protected:
    // The window after drawing the sprite alone.
    std::vector<unsigned char> frameOf(kiln::Sprite* sprite, kiln::Vec2 position, float scale)
    {
        // The sprite is drawn again for each placement, so it has to leave the root of the
        // previous frame before it joins a new one. With the anchor at zero, the position is the
        // image's lower left corner at any scale.
        kiln::Node* root = kiln::Node::create();
        sprite->setAnchorPoint(kiln::Vec2::ZERO);
        sprite->setPosition(position);
        sprite->setScale(scale);
        sprite->removeFromParent();
        root->addChild(sprite);
        return frameOfTree(root);
    }

    // The largest difference of a channel between the two sprites drawn at
    // each of the placements.
    int worstDifference(kiln::Sprite* a, kiln::Sprite* b, const std::vector<std::pair<kiln::Vec2, float>>& placements)
    {
        // The base class's function of the same name compares two finished frames. This overload
        // hides it, so the call below has to name the base class.
        int worst = 0;
        for (const auto& [position, scale] : placements)
            worst = std::max(worst, SpriteGLFixture::worstDifference(frameOf(a, position, scale),
                                                                     frameOf(b, position, scale)));
        return worst;
    }
};

// Saves straight (not premultiplied) RGBA texels as a PNG file.
void savePNG(const std::vector<unsigned char>& pixels, int width, int height, const std::string& path)
{
    // A failed ASSERT leaves only this helper, and the calling test runs on. Tests that depend on
    // the file therefore check a later step, such as describing it or creating a sprite from it.
    Image image;
    ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8, false));
    ASSERT_TRUE(image.saveToFile(path, false));
}

// A grid repeating every 40 x 32 texels, framed by a band of texels that do
// not repeat and with a mark of its own in the middle, as a board's scale
// overlay is drawn.
constexpr int kFramedWidth = 320, kFramedHeight = 256;

// Band wins over mark and mark over line; the rest keeps alpha 0. A line's alpha depends only on x
// % 40 and y % 32, so it repeats exactly: texels (47, 20) and (87, 52) both get 40 + 14 + 20 = 74.
// The largest alpha is the mark's 230, so no value wraps when cast to a byte.
std::vector<unsigned char> framedGrid()
{
    std::vector<unsigned char> pixels(static_cast<size_t>(kFramedWidth) * kFramedHeight * 4, 0);
    for (int y = 0; y < kFramedHeight; ++y)
    {
        for (int x = 0; x < kFramedWidth; ++x)
        {
            unsigned char* pixel = pixels.data() + (static_cast<size_t>(y) * kFramedWidth + x) * 4;
            const bool band = x < 12 || y < 12 || x >= kFramedWidth - 12 || y >= kFramedHeight - 12;
            // Covers columns 158 to 168 and rows 127 to 135, well inside the band, so one spot in
            // the middle breaks the repetition too.
            const bool mark = std::abs(x - 163) < 6 && std::abs(y - 131) < 5;
            const bool line = x % 40 == 7 || x % 40 == 8 || y % 32 == 11;
            int alpha = 0;
            if (band)
                alpha = 90 + (x * 13 + y * 7) % 120;
            else if (mark)
                alpha = 230;
            else if (line)
                alpha = 40 + (x % 40) * 2 + (y % 32);
            pixel[0] = static_cast<unsigned char>(band ? 30 : 250);
            pixel[1] = static_cast<unsigned char>(band ? 60 : 240);
            pixel[2] = static_cast<unsigned char>(mark ? 20 : 230);
            pixel[3] = static_cast<unsigned char>(alpha);
        }
    }
    return pixels;
}

// Writes the framed grid and its repeat files into a new folder; the image's
// path.
std::string describedFramedGrid()
{
    const std::string path = kiln::testing::TestHome::makeTempDir("repeats") + "/framed.png";
    savePNG(framedGrid(), kFramedWidth, kFramedHeight, path);
    std::string reason;
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // a string. The path is returned even if describing failed, so callers check for current
    // repeats themselves or rely on the description being there.
    EXPECT_TRUE(TransparentCells::describeRepeats(path, &reason)) << reason;
    return path;
}

// Numbers of a repeat description replaced: a key's own value, or the
// number at `index` in the key's list.
struct Change
{
    const char* key;
    // Negative, written as -1 below, replaces the key's own value; zero and up selects an entry of
    // its list.
    int index;
    int value;
};

struct Damage
{
    const char* name;
    std::vector<Change> changes;
};

// Rewrites the plist in place and leaves the image, tile and edges files untouched, so that a
// refusal can come only from the changed numbers.
void damageDescription(const std::string& imagePath, const Damage& damage)
{
    // Drops the last four characters, so the path must end in a three letter extension: framed.png
    // becomes framed.repeat.plist.
    const std::string plist = imagePath.substr(0, imagePath.size() - 4) + ".repeat.plist";
    kiln::FileUtils* files = kiln::FileUtils::getInstance();
    kiln::ValueMap description = files->getValueMapFromFile(plist);
    for (const Change& change : damage.changes)
    {
        kiln::Value& entry = description[change.key];
        if (change.index < 0)
            entry = kiln::Value(change.value);
        else
            entry.asValueVector().at(change.index) = kiln::Value(change.value);
    }
    ASSERT_TRUE(files->writeValueMapToFile(description, plist)) << plist;
}

} // namespace

// Right and bottom are exclusive. Texel (40, 10) covers 40 to 41 and 10 to 11, and two texels of
// reach on each side give 38, 8, 43, 13. Texels at x 10 and 19 reach to 13 and from 17, and that
// gap of 4 is bridged; with the second at x 30 the gap is 15 and two rectangles remain.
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
        // Exact comparison of floats works here because at scale 1 the coordinates are small whole
        // numbers.
        EXPECT_EQ(rectsOf(mesh, 32), c.rects) << c.name;
        EXPECT_EQ(mesh.triangles.indexCount, static_cast<int64_t>(c.rects.size() * 6)) << c.name;
        EXPECT_TRUE(mesh.isVertsOwner()) << c.name;
        // The mesh's rect stays the full image whatever is visible, even with no rectangles at
        // all.
        EXPECT_TRUE(mesh.getRect().equals(kiln::Rect(0, 0, 64, 32))) << c.name;
    }

    // Texture coordinates follow the texels, and points the content scale.
    Image* image = imageWith(64, 32, {{40, 10}});
    // Only positions are divided by the scale: x is 38 / 2 = 19 and y is (32 - 8) / 2 = 12.
    // Texture coordinates stay fractions of the image, with v counted from the top.
    const PolygonInfo mesh = TransparentCells::meshOf(*image, "cells.png", 2.0f);
    ASSERT_EQ(mesh.triangles.vertCount, 4);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[0].vertices.x, 19.0f);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[0].vertices.y, 12.0f);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[0].texCoords.u, 38.0f / 64);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[0].texCoords.v, 8.0f / 32);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[3].texCoords.u, 43.0f / 64);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[3].texCoords.v, 13.0f / 32);
}

// Compares the packed sprite with an ordinary one made from the same file, after checking that
// packing really saved area and texture size. Without those checks a sprite that kept every texel
// would pass as well.
TEST_F(GLTransparentCells, theSpriteDrawsTheSamePixelsAsTheWholeImage)
{
    // Grid lines of varying alpha, as a board's overlay has them.
    const int size = 256;
    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 4, 0);
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            // Keeps grid lines, a 3 x 3 mark in the middle and the last column. That column puts
            // visible texels on the image's border, where the filter's reach is cut off.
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
    // The area's sign depends on the winding of the triangles, hence fabs. Four columns and four
    // rows, each widened to five texels, cover roughly 10,000 of the 65,536 texels, far below the
    // half allowed.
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
    EXPECT_LE(worstDifference(cells, whole, {{kiln::Vec2(10.37f, 20.61f), 0.83f}}), 1);
}

TEST(TransparentCells, describeRepeatsSaysWhyItCannot)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("repeats");
    std::vector<unsigned char> noise(static_cast<size_t>(64) * 64 * 4);
    // A fixed seed gives the same noise on each run. The top byte is taken because the low bits of
    // such a generator repeat after short periods.
    unsigned seed = 7;
    for (unsigned char& value : noise)
    {
        seed = seed * 1664525u + 1013904223u;
        value = static_cast<unsigned char>(seed >> 24);
    }
    savePNG(noise, 64, 64, dir + "/noise.png");

    struct Case
    {
        std::string path;
        const char* says;
    };
    for (const Case& c : {Case{dir + "/noise.png", "does not repeat"}, Case{dir + "/absent.png", "cannot read"}})
    {
        std::string reason;
        EXPECT_FALSE(TransparentCells::describeRepeats(c.path, &reason)) << c.path;
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        // A refusal must leave no description behind, or a later createSprite could find one for
        // an image that does not repeat.
        EXPECT_FALSE(kiln::FileUtils::getInstance()->isFileExist(dir + "/noise.repeat.plist"));
        EXPECT_FALSE(TransparentCells::hasCurrentRepeats(c.path)) << c.path;
        EXPECT_TRUE(TransparentCells::repeatImagesOf(c.path).empty()) << c.path;
    }
}

// Follows one image through describing, drawing and changing. The order matters: the comparison
// with the whole image belongs to the first version of the file, which is overwritten afterwards.
TEST_F(GLTransparentCells, aRepeatingImageIsDrawnFromItsTileAndEdgesAsFromItsTexels)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("repeats");
    const std::string path = dir + "/framed.png";
    std::vector<unsigned char> pixels = framedGrid();
    savePNG(pixels, kFramedWidth, kFramedHeight, path);
    std::string reason;
    ASSERT_TRUE(TransparentCells::describeRepeats(path, &reason)) << reason;
    EXPECT_TRUE(TransparentCells::hasCurrentRepeats(path));
    // The list's order is part of what is checked: the tile first, then the edges.
    EXPECT_EQ(TransparentCells::repeatImagesOf(path),
              (std::vector<std::string>{dir + "/framed.tile.png", dir + "/framed.edges.png"}));
    const kiln::ValueMap description = kiln::FileUtils::getInstance()->getValueMapFromFile(dir + "/framed.repeat.plist");
    EXPECT_EQ(description.at("tileWidth").asInt(), 40);
    EXPECT_EQ(description.at("tileHeight").asInt(), 32);

    kiln::Sprite* repeated = TransparentCells::createSprite(path);
    ASSERT_NE(repeated, nullptr);
    // Has to hold before the child is fetched below, and shows that the tile is in use. A fallback
    // to the texels would match the whole image too and prove nothing about repeats.
    ASSERT_EQ(repeated->getChildrenCount(), 1);
    EXPECT_TRUE(repeated->getContentSize().equals(kiln::Size(kFramedWidth, kFramedHeight)));
    auto* middle = dynamic_cast<kiln::Sprite*>(repeated->getChildren().at(0));
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->getTexture()->getPixelsWide(), 40);
    EXPECT_EQ(middle->getTexture()->getPixelsHigh(), 32);
    kiln::Sprite* whole = kiln::Sprite::create(path);
    ASSERT_NE(whole, nullptr);
    // Shrunk and off the pixel grid, enlarged over the frame's corner and
    // the middle's mark: the filter mixes texels on every seam.
    const std::vector<std::pair<kiln::Vec2, float>> placements = {
        {kiln::Vec2(10.37f, 20.61f), 0.71f}, {kiln::Vec2(-3.3f, -2.1f), 1.73f}, {kiln::Vec2(-150.2f, -110.7f), 2.41f}};
    // In the last placement the mark's centre, 163.5 from the left and 124.5 from the bottom,
    // lands at about (244, 189): 163.5 * 2.41 - 150.2 and 124.5 * 2.41 - 110.7.
    EXPECT_LE(worstDifference(repeated, whole, placements), 1);

    // A changed image is drawn from its own texels again.
    pixels[(static_cast<size_t>(100) * kFramedWidth + 100) * 4 + 3] = 255;
    savePNG(pixels, kFramedWidth, kFramedHeight, path);
    EXPECT_FALSE(TransparentCells::hasCurrentRepeats(path));
    kiln::Sprite* redrawn = TransparentCells::createSprite(path);
    ASSERT_NE(redrawn, nullptr);
    EXPECT_EQ(redrawn->getChildrenCount(), 0);
}

// The one image the designer draws this way: the board's scale overlay,
// whose repeat files are kept in res/ beside it.
TEST_F(GLTransparentCells, theBoardsScaleOverlayIsDrawnAsItsWholeImage)
{
    const std::string path = std::string(KILN_TEST_SOURCE_DIR) + "/../res/base_scale.png";
    // Stops here if the image and its repeat files no longer belong together, with the command
    // that renews them, instead of failing later on the child count.
    ASSERT_TRUE(TransparentCells::hasCurrentRepeats(path))
        << "res/base_scale.png changed: run build/tools/describe_repeats res/base_scale.png";
    kiln::Sprite* repeated = TransparentCells::createSprite(path);
    ASSERT_NE(repeated, nullptr);
    ASSERT_EQ(repeated->getChildrenCount(), 1);
    kiln::Sprite* whole = kiln::Sprite::create(path);
    ASSERT_NE(whole, nullptr);
    // The whole board shrunk, a ruler's corner, the mark in the middle and
    // a stretch of grid, each with the filter mixing texels.
    const std::vector<std::pair<kiln::Vec2, float>> placements = {{kiln::Vec2(0.4f, 30.2f), 0.0617f},
                                                                   {kiln::Vec2(-0.3f, -2500.6f), 0.93f},
                                                                   {kiln::Vec2(-1930.5f, -1410.3f), 1.37f},
                                                                   {kiln::Vec2(-700.25f, -400.75f), 0.49f}};
    EXPECT_LE(worstDifference(repeated, whole, placements), 1);
}

// Each case changes one or two numbers of a valid description. Many are chosen so that start plus
// size exceeds an int: 2147483646 + 32 would wrap to -2147483618 in 32 bits, which a plain test of
// the end against the image's size would accept.
TEST(TransparentCells, damagedRepeatDescriptionsAreRefused)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    // The first edge piece is (left, top, right, bottom, x, y); the first
    // middle rectangle (left, top, right, bottom).
    const Damage damages[] = {
        {"tile past the bottom, its end wrapping", {{"tileTop", -1, kMax - 1}}},
        {"tileTop 2147483646 with tileHeight 37, as a damaged overlay had it",
         {{"tileTop", -1, kMax - 1}, {"tileHeight", -1, 37}}},
        {"tile past the right, its end wrapping", {{"tileLeft", -1, kMax}}},
        {"tile as wide as the largest int", {{"tileWidth", -1, kMax}}},
        {"edge piece placed past the edges, its end wrapping", {{"edges", 4, kMax - 1}}},
        {"edge piece placed below the edges, its end wrapping", {{"edges", 5, kMax}}},
        {"edge piece placed left of the edges", {{"edges", 4, -1}}},
        {"middle rectangle past the image", {{"middle", 2, kMax}}},
        {"tile above the image", {{"tileTop", -1, -1}}},
        {"tile without height", {{"tileHeight", -1, 0}}},
        {"tile of negative width", {{"tileWidth", -1, std::numeric_limits<int>::min()}}},
        {"image without width", {{"width", -1, 0}}},
        {"image wider than its file", {{"width", -1, kFramedWidth + 1}}},
        {"image as tall as the largest int", {{"height", -1, kMax}}},
        {"edges without width", {{"edgesWidth", -1, 0}}},
    };
    for (const Damage& damage : damages)
    {
        // Each case gets its own freshly described image, so damage does not add up. Checking that
        // it is current first shows that the damage alone causes the refusal.
        const std::string path = describedFramedGrid();
        ASSERT_TRUE(TransparentCells::hasCurrentRepeats(path)) << damage.name;
        damageDescription(path, damage);
        EXPECT_FALSE(TransparentCells::hasCurrentRepeats(path)) << damage.name;
    }
}

// A bad description must not cost the user the image: the sprite is still created, without the
// tile, and looks like the whole image.
TEST_F(GLTransparentCells, aDamagedRepeatDescriptionIsLoggedOnceAndTheImageDrawnFromItsTexels)
{
    const std::string path = describedFramedGrid();
    // The tile still matches its file: only the bounds can tell.
    damageDescription(path, {"tile past the bottom, its end wrapping", {{"tileTop", -1, 2147483646}}});

    ::testing::internal::CaptureStdout();
    kiln::Sprite* drawn = TransparentCells::createSprite(path);
    // The capture ends before the first assertion, so a failing ASSERT cannot leave stdout
    // redirected, and before the whole sprite is created, so only output from createSprite is
    // counted.
    const std::string logged = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->getChildrenCount(), 0) << "the tile was taken as current";
    // One line break means one message in total, however often the description is consulted while
    // the sprite is made.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    EXPECT_NE(logged.find("framed.repeat.plist"), std::string::npos) << logged;
    kiln::Sprite* whole = kiln::Sprite::create(path);
    ASSERT_NE(whole, nullptr);
    EXPECT_LE(worstDifference(drawn, whole, {{kiln::Vec2(10.37f, 20.61f), 0.71f}}), 1);
}
