/*
 * Runs small generated pictures through the making of a polygon mesh, as a whole with
 * generatePolygon and in single steps: trace, reduce with rdp, triangulate and calculateUV.
 * writePng turns a predicate over pixels into a PNG in the writable folder, and its path goes to
 * the polygon code. The predicates count y from the top, while outlines and vertices are in points
 * with y upwards, so expected values flip y by the image height. The shapes are small enough for
 * their areas and corners to be worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "2d/AutoPolygon.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "support/TestDirector.h"

using kiln::AutoPolygon;
using kiln::PolygonInfo;
using kiln::Rect;
using kiln::Vec2;

namespace {

// Opens the steps of the pipeline to the tests.
class OpenAutoPolygon : public AutoPolygon
{
public:
    using AutoPolygon::AutoPolygon;
    using AutoPolygon::findFirstNoneTransparentPixel;
    using AutoPolygon::getRealRect;
    using AutoPolygon::rdp;
};

class AutoPolygonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own director, so the content scale factor that one test sets to 2
        // goes with the instance destroyed in TearDown.
        kiln::testing::TestDirector::install();
        _folder = kiln::FileUtils::getInstance()->getWritablePath();
    }

    void TearDown() override
    {
        // Pooled objects go first, while the director still exists.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        kiln::Director::destroyInstance();
    }

    // A width x height PNG, opaque white where `opaque` holds and fully
    // transparent elsewhere; RGB (no alpha) when asked.
    std::string writePng(const std::string& name, int width, int height, const std::function<bool(int, int)>& opaque,
                         bool rgb = false)
    {
        // Four bytes per pixel, row by row from the top. Colour is white even where alpha is 0, so
        // only alpha tells the shape.
        std::vector<unsigned char> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const unsigned char alpha = opaque(x, y) ? 255 : 0;
                pixels.insert(pixels.end(), {255, 255, 255, alpha});
            }
        kiln::Image image;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the path.
        EXPECT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8));
        const std::string path = _folder + name;
        EXPECT_TRUE(image.saveToFile(path, rgb));
        return path;
    }

    // 40 x 30 pixels, opaque in x 10..29 and y 8..21, transparent around.
    std::string blockWithMargin()
    {
        // The bounds are half open: 20 columns and 14 rows are opaque.
        return writePng("block.png", 40, 30, [](int x, int y) { return x >= 10 && x < 30 && y >= 8 && y < 22; });
    }

    // Reduces the mesh to its vertex positions in order, so that two meshes can be compared or
    // checked point by point.
    static std::vector<Vec2> positions(const PolygonInfo& info)
    {
        std::vector<Vec2> result;
        for (int64_t i = 0; i < info.triangles.vertCount; ++i)
            result.emplace_back(info.triangles.verts[i].vertices.x, info.triangles.verts[i].vertices.y);
        return result;
    }

    // File names are appended directly, so the path has to end with a separator.
    std::string _folder;
};

} // namespace

TEST_F(AutoPolygonTest, outlineOfABlockWithATransparentMarginIsItsRectangleGrownByEpsilon)
{
    const std::string path = blockWithMargin();
    // Rect::ZERO stands for the whole image, as the rectangle checked next shows. The 2.0f is the
    // epsilon by which the outline grows.
    const PolygonInfo info = AutoPolygon::generatePolygon(path, Rect::ZERO, 2.0f, 0.0f);

    EXPECT_TRUE(info.rect.equals(Rect(0, 0, 40, 30)));
    EXPECT_EQ(info.filename, path);
    EXPECT_TRUE(info.isVertsOwner());
    ASSERT_EQ(info.getVertCount(), 4u);
    EXPECT_EQ(info.getTriaglesCount(), 2u);
    // Points, y upwards: the block spans x 10..30 and y 8..22 from the top.
    EXPECT_FLOAT_EQ(info.getArea(), 24.0f * 18.0f);
    for (int64_t i = 0; i < info.triangles.vertCount; ++i)
    {
        const kiln::V3F_C4B_T2F& vertex = info.triangles.verts[i];
        // x 10..30 grown by 2 is 8..32. From the bottom the block spans y 30 - 22 = 8 to 30 - 8 =
        // 22, grown to 6..24. That makes the area 24 x 18 = 432.
        EXPECT_TRUE(vertex.vertices.x == 8 || vertex.vertices.x == 32) << vertex.vertices.x;
        EXPECT_TRUE(vertex.vertices.y == 6 || vertex.vertices.y == 24) << vertex.vertices.y;
        // u runs with x and v against y: the vertex (8, 6) has u = 8 / 40 = 0.2 and v = 24 / 30 =
        // 0.8.
        EXPECT_FLOAT_EQ(vertex.texCoords.u, vertex.vertices.x / 40);
        EXPECT_FLOAT_EQ(vertex.texCoords.v, (30 - vertex.vertices.y) / 30);
    }
}

TEST_F(AutoPolygonTest, meshOfADiscCoversEveryOpaquePixelAndLeavesTheCornersOut)
{
    // Radius 10 round (20, 15), which leaves room for the outline to grow by 1 without meeting the
    // image edge.
    auto inDisc = [](int x, int y) { return (x - 20) * (x - 20) + (y - 15) * (y - 15) <= 100; };
    const PolygonInfo info = AutoPolygon::generatePolygon(writePng("disc.png", 40, 30, inDisc), Rect::ZERO, 1.0f, 0.0f);
    // A box needs two triangles, so more than four show that the outline follows the curve.
    ASSERT_GT(info.getTriaglesCount(), 4u);

    // Looks for a triangle that holds the point. Indices are read in threes, and the bound i + 2
    // keeps the last read inside the index list.
    auto covered = [&](float px, float py) {
        for (int64_t i = 0; i + 2 < info.triangles.indexCount; i += 3)
        {
            const kiln::Vec3& a = info.triangles.verts[info.triangles.indices[i]].vertices;
            const kiln::Vec3& b = info.triangles.verts[info.triangles.indices[i + 1]].vertices;
            const kiln::Vec3& c = info.triangles.verts[info.triangles.indices[i + 2]].vertices;
            // The cross product is positive when the point lies left of the line from p to q. For
            // p (0, 0), q (4, 0) and the point (1, 2) it is 4 x 2 - 0 x 1 = 8.
            auto side = [&](const kiln::Vec3& p, const kiln::Vec3& q) {
                return (q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x);
            };
            // Being left of all three sides means inside a counter-clockwise triangle. Zero counts
            // as inside, so a point on an edge shared by two triangles is not lost.
            if (side(a, b) >= 0 && side(b, c) >= 0 && side(c, a) >= 0)
                return true;
        }
        return false;
    };
    for (int y = 0; y < 30; ++y)
    {
        for (int x = 0; x < 40; ++x)
        {
            if (inDisc(x, y))
            {
                // Tests the centre of the pixel, with y flipped: row 0 has its centre at 29.5.
                EXPECT_TRUE(covered(x + 0.5f, 30 - (y + 0.5f))) << "pixel " << x << ", " << y;
            }
        }
    }
    for (const Vec2& corner : {Vec2(1, 1), Vec2(39, 1), Vec2(1, 29), Vec2(39, 29)})
        EXPECT_FALSE(covered(corner.x, corner.y)) << corner.x << ", " << corner.y;
    // The disc covers about 314 of the 1200 square points. The limit of 600 leaves room for the
    // margin but not for a box round the whole image.
    EXPECT_LT(info.getArea(), 0.5f * 40 * 30);
}

TEST_F(AutoPolygonTest, rectangleInPointsIsScaledToPixelsAndClampedToTheImage)
{
    const std::string path = blockWithMargin();
    kiln::Director::getInstance()->setContentScaleFactor(2.0f);

    // At scale 2 the rectangle of 20 x 15 points is the whole image of 40 x 30 pixels. The block
    // measures 10 x 7 points, and 2 more on each side give 14 x 11.
    const PolygonInfo half = AutoPolygon::generatePolygon(path, Rect(0, 0, 20, 15), 2.0f, 0.0f);
    EXPECT_TRUE(half.rect.equals(Rect(0, 0, 40, 30)));
    // Outline in points (half the pixels), grown by 2 points.
    EXPECT_FLOAT_EQ(half.getArea(), 14.0f * 11.0f);

    // Reaching past the image reads only the image.
    const PolygonInfo wide = AutoPolygon::generatePolygon(path, Rect(-10, -10, 500, 500), 2.0f, 0.0f);
    EXPECT_TRUE(wide.rect.equals(Rect(0, 0, 40, 30)));
    EXPECT_EQ(positions(wide), positions(half));

    OpenAutoPolygon polygon(path);
    EXPECT_TRUE(polygon.getRealRect(Rect(5, 5, 10, 5)).equals(Rect(10, 10, 20, 10)));
    // Doubling gives (30, 20, 20, 20), and the image ends at 40 x 30, so width and height are cut
    // to 10. The rectangle before it lies inside and is only doubled.
    EXPECT_TRUE(polygon.getRealRect(Rect(15, 10, 10, 10)).equals(Rect(30, 20, 10, 10)));
}

TEST_F(AutoPolygonTest, outlineTouchingTheImageEdgeIsClippedToTheRectangle)
{
    const std::string path = writePng("opaque.png", 16, 16, [](int, int) { return true; });
    // Growing by 2 would carry the outline past 0 and 16. An area of exactly 256 means that it was
    // cut at the edges.
    const PolygonInfo info = AutoPolygon::generatePolygon(path, Rect::ZERO, 2.0f, 0.0f);
    ASSERT_GT(info.getVertCount(), 0u);
    for (const Vec2& point : positions(info))
    {
        EXPECT_GE(point.x, 0);
        EXPECT_LE(point.x, 16);
        EXPECT_GE(point.y, 0);
        EXPECT_LE(point.y, 16);
    }
    // The last two columns and rows never count, so only the margin covers them.
    EXPECT_FLOAT_EQ(info.getArea(), 16.0f * 16.0f);
}

TEST_F(AutoPolygonTest, imagesWithoutAnOutlineGiveAnEmptyMesh)
{
    const std::string transparent = writePng("clear.png", 12, 12, [](int, int) { return false; });
    const std::string opaqueRgb = writePng("rgb.png", 12, 12, [](int, int) { return true; }, true);
    const std::string garbage = _folder + "garbage.png";
    // Written with stdio, because Image could save nothing but a real picture.
    FILE* file = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("this is not a picture", file);
    std::fclose(file);
    // A single pixel in the last column never counts: no boundary to follow.
    const std::string edge = writePng("edge.png", 12, 12, [](int x, int y) { return x == 11 && y == 3; });

    // Five different causes lead to one result: no opaque pixel, no alpha channel, undecodable
    // bytes, an ignored pixel and an absent file. A caller can rely on zero counts together with a
    // null vertex pointer.
    for (const std::string& path : {transparent, opaqueRgb, garbage, edge, _folder + "missing.png"})
    {
        const PolygonInfo info = AutoPolygon::generatePolygon(path, Rect::ZERO, 2.0f, 0.0f);
        EXPECT_EQ(info.getVertCount(), 0u) << path;
        EXPECT_EQ(info.getTriaglesCount(), 0u) << path;
        EXPECT_EQ(info.triangles.verts, nullptr) << path;
    }
}

TEST_F(AutoPolygonTest, traceOfAnOpaqueImageFollowsThePixelsInsideTheShrunkRectangle)
{
    const std::string path = writePng("full.png", 8, 8, [](int, int) { return true; });
    OpenAutoPolygon polygon(path);
    bool found = false;
    const Vec2 start = polygon.findFirstNoneTransparentPixel(Rect(0, 0, 8, 8), 0.0f, &found);
    EXPECT_TRUE(found);
    // This start counts y from the top, while the trace counts upwards: (0, 1) here is the closing
    // point (0, 8 - 1) = (0, 7) there.
    EXPECT_EQ(start, Vec2(0, 1));

    // Pixels 0..6 count: corners (0, 0) and (7, 7) from the top, in points
    // with y upwards; the last point is the start on the left edge.
    const std::vector<Vec2> expected = {{0, 1}, {7, 1}, {7, 8}, {0, 8}, {0, 7}};
    EXPECT_EQ(polygon.trace(Rect(0, 0, 8, 8), 0.0f), expected);
}

TEST_F(AutoPolygonTest, saddleMetTwiceIsLeftTheOtherWay)
{
    // A ring of pixels round the hole (2, 1), closed only through the corner
    // (2, 2) where (1, 1) and (2, 2) touch: the trace goes up there first,
    // round the hole, and down when it comes back, then round the outside.
    const std::vector<std::pair<int, int>> ring = {{1, 0}, {2, 0}, {3, 0}, {1, 1}, {3, 1}, {2, 2}, {3, 2}};
    // Opaque exactly where the pair (x, y) is listed in the ring.
    const std::string path = writePng("saddle.png", 7, 7, [&](int x, int y) {
        return std::find(ring.begin(), ring.end(), std::make_pair(x, y)) != ring.end();
    });
    OpenAutoPolygon polygon(path);
    // The touching corner, (2, 2) from the top, is (2, 5) here and appears twice. After the first
    // visit the path goes up to (2, 6) and round the hole; after the second it goes down to (2,
    // 4).
    const std::vector<Vec2> expected = {{1, 5}, {2, 5}, {2, 6}, {3, 6}, {3, 5}, {2, 5},
                                        {2, 4}, {4, 4}, {4, 7}, {1, 7}, {1, 6}};
    EXPECT_EQ(polygon.trace(Rect(0, 0, 7, 7), 0.0f), expected);
}

TEST_F(AutoPolygonTest, simplificationKeepsCornersAndSmallOutlines)
{
    const std::string path = blockWithMargin();
    OpenAutoPolygon polygon(path);
    // The inner points lie on the line between the ends, at distance 0, so only the ends stay.
    EXPECT_EQ(polygon.rdp({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, 0.5f), (std::vector<Vec2>{{0, 0}, {4, 4}}));
    // The corner (5, 0) is about 3.5 away from the line between the ends, more than the epsilon of
    // 1, so it stays.
    EXPECT_EQ(polygon.rdp({{0, 0}, {5, 0}, {5, 5}}, 1.0f), (std::vector<Vec2>{{0, 0}, {5, 0}, {5, 5}}));

    // Four points are too few to reduce: they come back unchanged and a message goes to the
    // standard output, which is why the output is captured round the call.
    const std::vector<Vec2> small = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    ::testing::internal::CaptureStdout();
    const std::vector<Vec2> reduced = polygon.reduce(small, Rect(0, 0, 40, 30), 2.0f);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(reduced, small);
    EXPECT_NE(log.find("AUTOPOLYGON: cannot reduce points for " + path + " e: 2.000000"), std::string::npos) << log;

    // A staircase of ten points and a far end: of the two highest points the
    // earlier one is kept.
    std::vector<Vec2> stairs;
    for (int i = 0; i < 5; ++i)
        stairs.insert(stairs.end(), {Vec2(i * 0.5f, i * 0.5f), Vec2(i * 0.5f + 0.5f, i * 0.5f)});
    stairs.emplace_back(20, 0);
    // Measured from the line between the ends, (2, 2) and (2.5, 2) are both 2 away. Once (2, 2) is
    // kept, the other steps are less than 1 from the two new lines and go.
    EXPECT_EQ(polygon.reduce(stairs, Rect(0, 0, 40, 30), 1.0f), (std::vector<Vec2>{{0, 0}, {2, 2}, {20, 0}}));
}

TEST_F(AutoPolygonTest, triangulationCoversAConcaveOutlineWithItsOwnVertices)
{
    OpenAutoPolygon polygon(blockWithMargin());
    struct Case
    {
        const char* name;
        std::vector<Vec2> outline;
        float area;
    };
    // The areas follow from boxes: U is 9 x 9 less a notch of 3 x 6, L is 4 x 4 less 2 x 2, and
    // the star is a 2 x 2 square plus four triangles of area 2.
    const Case cases[] = {
        {"U, counter-clockwise", {{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}}, 63},
        {"U, clockwise", {{0, 9}, {3, 9}, {3, 3}, {6, 3}, {6, 9}, {9, 9}, {9, 0}, {0, 0}}, 63},
        {"L with a straight run", {{0, 0}, {2, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}}, 12},
        {"star", {{0, 3}, {2, 2}, {3, 0}, {4, 2}, {6, 3}, {4, 4}, {3, 6}, {2, 4}}, 12},
    };
    for (const Case& c : cases)
    {
        PolygonInfo info;
        info.triangles = polygon.triangulate(c.outline);
        EXPECT_FLOAT_EQ(info.getArea(), c.area) << c.name;
        // No vertices are added, though there may be fewer than in the outline.
        EXPECT_LE(info.getVertCount(), c.outline.size()) << c.name;
        for (int64_t i = 0; i + 2 < info.triangles.indexCount; i += 3)
        {
            const unsigned short* t = info.triangles.indices + i;
            // The indices are used to read vertices just below, so a bad one has to end the test
            // here.
            ASSERT_LT(t[0], info.getVertCount());
            ASSERT_LT(t[1], info.getVertCount());
            ASSERT_LT(t[2], info.getVertCount());
            const kiln::Vec3& a = info.triangles.verts[t[0]].vertices;
            const kiln::Vec3& b = info.triangles.verts[t[1]].vertices;
            const kiln::Vec3& d = info.triangles.verts[t[2]].vertices;
            // Twice the signed area of the triangle. Above 0 means counter-clockwise and not flat,
            // whichever way the outline ran.
            EXPECT_GT((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x), 0) << c.name << " triangle " << i / 3;
        }
    }

    PolygonInfo empty;
    // Two points enclose nothing, so the mesh is empty.
    empty.triangles = polygon.triangulate({{0, 0}, {1, 1}});
    EXPECT_EQ(empty.getVertCount(), 0u);
}

TEST_F(AutoPolygonTest, textureCoordinatesOfTheOriginAreTheImagesBottomLeft)
{
    AutoPolygon polygon(blockWithMargin());
    // Zero initialisation puts the first vertex at the origin; the second is set to the opposite
    // corner of the image.
    kiln::V3F_C4B_T2F vertices[2] = {};
    vertices[1].vertices = kiln::Vec3(40, 30, 0);
    polygon.calculateUV(Rect(0, 0, 40, 30), vertices, 2);
    EXPECT_FLOAT_EQ(vertices[0].texCoords.u, 0);
    EXPECT_FLOAT_EQ(vertices[0].texCoords.v, 1);
    EXPECT_FLOAT_EQ(vertices[1].texCoords.u, 1);
    EXPECT_FLOAT_EQ(vertices[1].texCoords.v, 0);
}
