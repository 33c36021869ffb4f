/*
 * Checks how a draw node turns shapes into vertices in three buffers, for triangles, points and
 * lines, and how those buffers look once rendered. A probe subclass exposes the count and capacity
 * of each buffer, so the counting tests need no frame: they draw shapes and read the numbers. The
 * other tests pass the node through renderFrame, which visits it to queue its commands and then
 * renders them, and compare draw calls, vertex totals or single pixels. Shapes stay in the node
 * from frame to frame until clear() is called, so a second frame shows the earlier shapes as well.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "2d/DrawNode.h"
#include "2d/PointArray.h"
#include "2d/SpriteGLFixture.h"
#include "renderer/GLProgram.h"

using kiln::Color4F;
using kiln::DrawNode;
using kiln::Mat4;
using kiln::PointArray;
using kiln::Vec2;

namespace {

// A draw node whose buffers the test can read.
class ProbeDrawNode : public DrawNode
{
public:
    // The node is autoreleased, so tests hold a plain pointer and do not delete it. The private
    // constructor leaves this as the way to make a probe.
    static ProbeDrawNode* create(int defaultLineWidth = 2)
    {
        auto* node = new ProbeDrawNode(defaultLineWidth);
        node->init();
        node->autorelease();
        return node;
    }

    // Counts are vertices in use, not shapes: one triangle adds 3 and one line adds 2. Capacities
    // are measured in vertices too.
    int triangleCount() const { return _triangles.count; }
    int pointCount() const { return _points.count; }
    int lineCount() const { return _lines.count; }
    int triangleCapacity() const { return _triangles.capacity; }
    int pointCapacity() const { return _points.capacity; }
    int lineCapacity() const { return _lines.capacity; }

private:
    explicit ProbeDrawNode(int lineWidth)
        : DrawNode(lineWidth)
    {
    }
};

const Color4F kRed(1, 0, 0, 1);
const Color4F kGreen(0, 1, 0, 1);

class GLDrawNode : public kiln::testing::SpriteGLFixture
{
protected:
    // Draws the node as one frame and returns the draw calls it made.
    int64_t renderFrame(DrawNode* node)
    {
        // The identity parent transform leaves shapes at the coordinates they were drawn with. The
        // visit has to come before renderCounted, since it queues the commands which the render
        // then draws.
        node->visit(_renderer, Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
        renderCounted();
        return _renderer->getDrawnBatches();
    }
};

} // namespace

TEST_F(GLDrawNode, buffersStartWithTheirCapacitiesAndAtLeastDoubleWhenFull)
{
    ProbeDrawNode* node = ProbeDrawNode::create();
    EXPECT_EQ(node->triangleCapacity(), 512);
    EXPECT_EQ(node->pointCapacity(), 64);
    EXPECT_EQ(node->lineCapacity(), 256);
    EXPECT_EQ(node->getBlendFunc().src, kiln::BlendFunc::ALPHA_PREMULTIPLIED.src);
    EXPECT_EQ(node->getBlendFunc().dst, kiln::BlendFunc::ALPHA_PREMULTIPLIED.dst);

    // A fan of 202 vertices is 200 triangles: 600 vertices at once.
    std::vector<Vec2> fan;
    for (int i = 0; i < 202; ++i)
        fan.emplace_back(static_cast<float>(i), static_cast<float>(i * i % 7));
    node->drawSolidPoly(fan.data(), static_cast<unsigned int>(fan.size()), kRed);
    EXPECT_EQ(node->triangleCount(), 600);
    // Growth adds the larger of the current capacity and the vertices asked for: 512 + 600 = 1112,
    // although plain doubling to 1024 would have held them too.
    EXPECT_EQ(node->triangleCapacity(), 1112);

    // Small appends double the capacity.
    std::vector<Vec2> points(64, Vec2(1, 1));
    // Exactly 64 points fit without growth. The next single point adds another 64, because the
    // current capacity outweighs the one vertex asked for.
    node->drawPoints(points.data(), 64, kRed);
    EXPECT_EQ(node->pointCapacity(), 64);
    node->drawPoint(Vec2(2, 2), 1, kRed);
    EXPECT_EQ(node->pointCapacity(), 128);
}

TEST_F(GLDrawNode, eachShapeAddsItsVertexCount)
{
    const Vec2 pentagon[] = {Vec2(0, 0), Vec2(10, 0), Vec2(12, 8), Vec2(5, 14), Vec2(-2, 8)};
    const Vec2 square[] = {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10)};
    PointArray* spline = PointArray::create(3);
    spline->addControlPoint(Vec2(0, 0));
    spline->addControlPoint(Vec2(50, 20));
    spline->addControlPoint(Vec2(100, 0));

    // Expected values are vertices. The pentagon fills 5 - 2 = 3 triangles, so 9, and a visible
    // outline adds 6 per edge: 9 + 5 * 6 = 39. Lines are stored as pairs of ends: a closed square
    // takes 4 * 2 = 8, an open one 3 * 2 = 6. A circle of 10 segments has 11 rim points, closed
    // into 11 pairs or 22; the line to the centre adds a twelfth point, giving 24.
    const struct
    {
        const char* name;
        std::function<void(DrawNode*)> draw;
        int triangles;
        int lines;
        int points;
    } cases[] = {
        {"dot", [](DrawNode* n) { n->drawDot(Vec2(5, 5), 3, kRed); }, 6, 0, 0},
        {"segment", [](DrawNode* n) { n->drawSegment(Vec2(0, 0), Vec2(9, 0), 2, kRed); }, 18, 0, 0},
        {"polygon", [&](DrawNode* n) { n->drawPolygon(pentagon, 5, kRed, 0, kGreen); }, 9, 0, 0},
        {"polygon with outline", [&](DrawNode* n) { n->drawPolygon(pentagon, 5, kRed, 1, kGreen); }, 39, 0, 0},
        {"transparent outline",
         [&](DrawNode* n) { n->drawPolygon(pentagon, 5, kRed, 1, Color4F(0, 1, 0, 0)); }, 9, 0, 0},
        {"two-point polygon", [&](DrawNode* n) { n->drawPolygon(pentagon, 2, kRed, 1, kGreen); }, 0, 0, 0},
        {"null polygon", [](DrawNode* n) { n->drawPolygon(nullptr, 5, kRed, 1, kGreen); }, 0, 0, 0},
        {"solid rect", [](DrawNode* n) { n->drawSolidRect(Vec2(0, 0), Vec2(4, 4), kRed); }, 6, 0, 0},
        {"solid circle", [](DrawNode* n) { n->drawSolidCircle(Vec2(0, 0), 4, 0, 8, kRed); }, 18, 0, 0},
        {"triangle", [](DrawNode* n) { n->drawTriangle(Vec2(0, 0), Vec2(4, 0), Vec2(0, 4), kRed); }, 3, 0, 0},
        {"line", [](DrawNode* n) { n->drawLine(Vec2(0, 0), Vec2(4, 4), kRed); }, 0, 2, 0},
        {"rect", [](DrawNode* n) { n->drawRect(Vec2(0, 0), Vec2(4, 4), kRed); }, 0, 8, 0},
        {"closed poly", [&](DrawNode* n) { n->drawPoly(square, 4, true, kRed); }, 0, 8, 0},
        {"open poly", [&](DrawNode* n) { n->drawPoly(square, 4, false, kRed); }, 0, 6, 0},
        {"empty poly", [&](DrawNode* n) { n->drawPoly(square, 0, true, kRed); }, 0, 0, 0},
        {"circle to centre", [](DrawNode* n) { n->drawCircle(Vec2(0, 0), 5, 0, 10, true, kRed); }, 0, 24, 0},
        {"circle", [](DrawNode* n) { n->drawCircle(Vec2(0, 0), 5, 0, 10, false, kRed); }, 0, 22, 0},
        {"circle of no segments", [](DrawNode* n) { n->drawCircle(Vec2(0, 0), 5, 0, 0, true, kRed); }, 0, 0, 0},
        {"bezier of no segments",
         [](DrawNode* n) { n->drawQuadBezier(Vec2(0, 0), Vec2(5, 5), Vec2(9, 0), 0, kRed); }, 0, 0, 0},
        {"cubic bezier",
         [](DrawNode* n) { n->drawCubicBezier(Vec2(0, 0), Vec2(3, 5), Vec2(6, 5), Vec2(9, 0), 4, kRed); }, 0, 8, 0},
        {"spline", [&](DrawNode* n) { n->drawCatmullRom(spline, 10, kRed); }, 0, 20, 0},
        {"spline without points", [](DrawNode* n) { n->drawCatmullRom(PointArray::create(0), 10, kRed); }, 0, 0, 0},
        {"points", [&](DrawNode* n) { n->drawPoints(square, 4, 3, kRed); }, 0, 0, 4},
    };
    for (const auto& c : cases)
    {
        // A fresh node per row makes the counts absolute, so the vertices of one row do not add to
        // the next.
        ProbeDrawNode* node = ProbeDrawNode::create();
        ::testing::internal::CaptureStdout();
        // Whatever the call prints is captured and dropped; only the vertex counts are judged.
        c.draw(node);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(node->triangleCount(), c.triangles) << c.name;
        EXPECT_EQ(node->lineCount(), c.lines) << c.name;
        EXPECT_EQ(node->pointCount(), c.points) << c.name;
    }
}

TEST_F(GLDrawNode, clearEmptiesTheBuffersAndRestoresTheDefaultLineWidth)
{
    ProbeDrawNode* node = ProbeDrawNode::create(3);
    EXPECT_EQ(node->getLineWidth(), 3.0f);
    node->setLineWidth(7);
    EXPECT_EQ(node->getLineWidth(), 7.0f);
    std::vector<Vec2> many(300, Vec2(2, 2));
    // A closed run of 300 points is 300 lines or 600 vertices, more than the initial 256, so the
    // buffer grows to 256 + 600 = 856.
    node->drawPoly(many.data(), 300, true, kRed);
    node->drawDot(Vec2(1, 1), 1, kRed);
    node->drawPoint(Vec2(1, 1), 2, kRed);
    ASSERT_EQ(node->lineCapacity(), 856);

    node->clear();
    EXPECT_EQ(node->getLineWidth(), 3.0f);
    EXPECT_EQ(node->triangleCount(), 0);
    EXPECT_EQ(node->lineCount(), 0);
    EXPECT_EQ(node->pointCount(), 0);
    // Clearing resets the counts but keeps the grown buffer, so drawing the same load again needs
    // no new growth.
    EXPECT_EQ(node->lineCapacity(), 856);
}

TEST_F(GLDrawNode, queuesOneDrawCallPerNonEmptyBuffer)
{
    // Desktop OpenGL ignores the gl_PointSize a vertex shader writes unless this is enabled, and
    // the points below are 4 wide.
    glEnable(GL_PROGRAM_POINT_SIZE);
    ProbeDrawNode* node = ProbeDrawNode::create();
    EXPECT_EQ(renderFrame(node), 0);

    const Vec2 points[] = {Vec2(10, 10), Vec2(20, 10), Vec2(30, 10)};
    node->drawPoints(points, 3, 4, kGreen);
    EXPECT_EQ(renderFrame(node), 1);
    EXPECT_EQ(_renderer->getDrawnVertices(), 3);
    expectPixelNear(20, 10, 0, 255, 0, 255);

    node->drawDot(Vec2(100, 100), 5, kRed);
    node->drawLine(Vec2(0, 200), Vec2(50, 200), kRed);
    EXPECT_EQ(renderFrame(node), 3);
    EXPECT_EQ(_renderer->getDrawnVertices(), 3 + 6 + 2);
    glDisable(GL_PROGRAM_POINT_SIZE);
}

TEST_F(GLDrawNode, dotsAndSegmentCapsAreRound)
{
    DrawNode* node = DrawNode::create();
    // The shape's texture coordinates reach the program where the node feeds them.
    ASSERT_NE(node->getGLProgram(), nullptr);
    EXPECT_EQ(node->getGLProgram()->getAttribLocation("a_texcoord"), kiln::GLProgram::VERTEX_ATTRIB_TEX_COORD);
    node->drawDot(Vec2(64, 64), 20, kRed);
    node->drawSegment(Vec2(100, 180), Vec2(200, 180), 10, kGreen);
    // Colours arrive unpremultiplied and blend as premultiplied.
    node->drawDot(Vec2(200, 60), 10, Color4F(0, 0, 1, 0.5f));
    renderFrame(node);

    // Blue 1 at alpha 0.5 is scaled to 0.5 before it is blended over black, hence about 128.
    expectPixelNear(200, 60, 0, 0, 128, 255);

    expectPixelNear(64, 64, 255, 0, 0, 255);
    // 17 along one axis is within the radius of 20, while 17 along both is about 24 from the
    // centre: past the disc, yet inside the square that carries it.
    expectPixelNear(64 + 17, 64, 255, 0, 0, 255);
    // Inside the dot's square, outside its disc.
    expectPixelNear(64 + 17, 64 + 17, 0, 0, 0, 255);
    expectPixelNear(64 - 17, 64 - 17, 0, 0, 0, 255);

    expectPixelNear(150, 180, 0, 255, 0, 255);
    expectPixelNear(150, 188, 0, 255, 0, 255);
    // The caps reach one radius past the ends along the axis, round at the corners.
    expectPixelNear(207, 180, 0, 255, 0, 255);
    expectPixelNear(93, 180, 0, 255, 0, 255);
    // Seen from the end at (200, 180) this is 7 across and 8 up, about 10.6 away and so outside
    // the radius of 10. A square cap would have covered it.
    expectPixelNear(207, 188, 0, 0, 0, 255);
    expectPixelNear(92, 172, 0, 0, 0, 255);
}

TEST_F(GLDrawNode, polygonOutlineIsABandCentredOnTheEdges)
{
    DrawNode* node = DrawNode::create();
    const Vec2 square[] = {Vec2(50, 50), Vec2(150, 50), Vec2(150, 150), Vec2(50, 150)};
    node->drawPolygon(square, 4, kRed, 5, kGreen);
    renderFrame(node);

    expectPixelNear(100, 100, 255, 0, 0, 255);
    // A border of 5 reaches 5 to either side of the edge at y = 50, so the band runs from 45 to
    // 55: 52 and 47 are green, 42 is background and 58 is fill.
    expectPixelNear(100, 52, 0, 255, 0, 255);
    expectPixelNear(100, 47, 0, 255, 0, 255);
    expectPixelNear(100, 42, 0, 0, 0, 255);
    expectPixelNear(100, 58, 255, 0, 0, 255);
}

TEST_F(GLDrawNode, linesDrawnAfterAFrameShowInTheNext)
{
    DrawNode* node = DrawNode::create();
    node->drawDot(Vec2(20, 20), 4, kRed);
    renderFrame(node);
    expectPixelNear(100, 60, 0, 0, 0, 255);

    // Half-pixel coordinates run the lines through pixel centres, so which row and column they
    // cover does not hang on rounding.
    const Vec2 square[] = {Vec2(60.5f, 60.5f), Vec2(140.5f, 60.5f), Vec2(140.5f, 140.5f), Vec2(60.5f, 140.5f)};
    node->drawPoly(square, 4, true, kGreen);
    // Wiping the target first means that whatever shows afterwards was drawn by the second frame.
    glClear(GL_COLOR_BUFFER_BIT);
    renderFrame(node);
    expectPixelNear(100, 60, 0, 255, 0, 255);
    expectPixelNear(140, 100, 0, 255, 0, 255);
    expectPixelNear(100, 100, 0, 0, 0, 255);
    // The dot was added before the first frame and shows again, as rendering does not empty the
    // buffers.
    expectPixelNear(20, 20, 255, 0, 0, 255);
}
