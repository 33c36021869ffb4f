/*
 * Checks the immediate drawing functions, which issue their GL draws during the call instead of
 * queueing them, so a test can read pixels and draw statistics straight after it. Colour, point
 * size and the shader program are shared between calls: the setters change the first two, and the
 * program is fetched once and kept until free() drops it. The fixture therefore resets that state
 * around each test. The tests cover point scaling, vertex counts, which colour a shape takes,
 * refetching the program and drawing while a foreign vertex buffer is bound.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "2d/DrawPrimitives.h"
#include "2d/PointArray.h"
#include "2d/SpriteGLFixture.h"
#include "renderer/GLProgram.h"

using kiln::Color4F;
using kiln::Director;
using kiln::PointArray;
using kiln::Vec2;
namespace DrawPrimitives = kiln::DrawPrimitives;

namespace {

// The shared colour and point size outlive a test, so each starts from the
// defaults; the director goes between tests, so the program is fetched anew.
class GLDrawPrimitives : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // A skipped or failed base setup may leave no context or renderer to work with, so nothing
        // below may run then.
        if (IsSkipped() || HasFatalFailure())
            return;
        glEnable(GL_PROGRAM_POINT_SIZE);
        DrawPrimitives::free();
        DrawPrimitives::setDrawColor4F(1, 1, 1, 1);
        DrawPrimitives::setPointSize(1);
        // The statistics start at zero here, so a test that makes one call can compare the totals
        // directly.
        _renderer->clearDrawStats();
    }

    void TearDown() override
    {
        if (!IsSkipped())
        {
            // The shared program is dropped before the base teardown takes down what it was
            // fetched from.
            DrawPrimitives::free();
            glDisable(GL_PROGRAM_POINT_SIZE);
        }
        SpriteGLFixture::TearDown();
    }
};

} // namespace

TEST_F(GLDrawPrimitives, pointTakesTheByteColourAndTheScaledSize)
{
    Director::getInstance()->setContentScaleFactor(2.0f);
    DrawPrimitives::setDrawColor4B(255, 128, 0, 255);
    DrawPrimitives::setPointSize(2);
    DrawPrimitives::drawPoint(Vec2(50, 50));
    // The scale is restored before the checks; the point was already drawn during the call at 2 *
    // 2 = 4 pixels.
    Director::getInstance()->setContentScaleFactor(1.0f);

    // Four pixels wide around (50, 50): pixels 48 to 51.
    expectPixelNear(48, 49, 255, 128, 0, 255);
    expectPixelNear(51, 50, 255, 128, 0, 255);
    expectPixelNear(47, 50, 0, 0, 0, 255);
    expectPixelNear(52, 50, 0, 0, 0, 255);
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    EXPECT_EQ(_renderer->getDrawnVertices(), 1);
}

TEST_F(GLDrawPrimitives, eachCallIsOneDrawOfItsVertices)
{
    const Vec2 square[] = {Vec2(10, 10), Vec2(60, 10), Vec2(60, 60), Vec2(10, 60)};
    PointArray* spline = PointArray::create(3);
    spline->addControlPoint(Vec2(0, 0));
    spline->addControlPoint(Vec2(50, 20));
    spline->addControlPoint(Vec2(100, 0));

    // Curves and circles send one vertex more than their segments: 10 segments give 11, and the
    // line to the centre adds a twelfth. The closed polygon sends just its 4 corners, while the
    // rect is drawn as 4 separate lines, hence 4 batches of 2 vertices.
    const struct
    {
        const char* name;
        std::function<void()> draw;
        int64_t batches;
        int64_t vertices;
    } cases[] = {
        {"circle to centre", [] { DrawPrimitives::drawCircle(Vec2(100, 100), 20, 0, 10, true); }, 1, 12},
        {"circle", [] { DrawPrimitives::drawCircle(Vec2(100, 100), 20, 0, 10, false); }, 1, 11},
        {"solid circle", [] { DrawPrimitives::drawSolidCircle(Vec2(100, 100), 20, 0, 10); }, 1, 11},
        {"circle of no segments", [] { DrawPrimitives::drawCircle(Vec2(100, 100), 20, 0, 0, true); }, 0, 0},
        {"rect", [] { DrawPrimitives::drawRect(Vec2(10, 10), Vec2(20, 20)); }, 4, 8},
        {"solid rect", [] { DrawPrimitives::drawSolidRect(Vec2(10, 10), Vec2(20, 20), Color4F(1, 0, 0, 1)); }, 1, 4},
        {"poly", [&] { DrawPrimitives::drawPoly(square, 4, true); }, 1, 4},
        {"points", [&] { DrawPrimitives::drawPoints(square, 4); }, 1, 4},
        {"quad bezier", [] { DrawPrimitives::drawQuadBezier(Vec2(0, 0), Vec2(5, 5), Vec2(9, 0), 6); }, 1, 7},
        {"cubic bezier",
         [] { DrawPrimitives::drawCubicBezier(Vec2(0, 0), Vec2(3, 5), Vec2(6, 5), Vec2(9, 0), 8); }, 1, 9},
        {"catmull-rom", [&] { DrawPrimitives::drawCatmullRom(spline, 10); }, 1, 11},
        {"spline without points", [] { DrawPrimitives::drawCardinalSpline(PointArray::create(0), 0.5f, 10); }, 0, 0},
    };
    for (const auto& c : cases)
    {
        // Without this reset each row would also count the draws of the rows before it.
        _renderer->clearDrawStats();
        ::testing::internal::CaptureStdout();
        c.draw();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(_renderer->getDrawnBatches(), c.batches) << c.name;
        EXPECT_EQ(_renderer->getDrawnVertices(), c.vertices) << c.name;
    }
}

TEST_F(GLDrawPrimitives, solidShapesUseTheirOwnColourAndLeaveTheDrawingColour)
{
    DrawPrimitives::setDrawColor4F(0, 0, 1, 1);
    DrawPrimitives::drawSolidRect(Vec2(10, 10), Vec2(60, 60), Color4F(1, 0, 0, 1));
    // Unlike the rect, this call takes no colour and comes out in the drawing colour, blue.
    DrawPrimitives::drawSolidCircle(Vec2(150, 150), 30, 0, 24);
    DrawPrimitives::drawLine(Vec2(100.5f, 20.5f), Vec2(200.5f, 20.5f));

    expectPixelNear(30, 30, 255, 0, 0, 255);
    expectPixelNear(150, 150, 0, 0, 255, 255);
    expectPixelNear(185, 150, 0, 0, 0, 255);
    // The line is blue although the red rect was drawn in between, so the rect's colour did not
    // replace the drawing colour.
    expectPixelNear(150, 20, 0, 0, 255, 255);
}

TEST_F(GLDrawPrimitives, afterFreeTheNextCallFetchesTheProgramAgain)
{
    DrawPrimitives::setDrawColor4F(1, 0, 0, 1);
    DrawPrimitives::setPointSize(6);
    DrawPrimitives::drawPoint(Vec2(20, 20));
    expectPixelNear(20, 20, 255, 0, 0, 255);

    // A stand-in under the shared program's name paints green whatever the colour.
    kiln::GLProgram* green = kiln::GLProgram::createWithByteArrays(
        "attribute vec4 a_position; uniform vec4 u_color; uniform float u_pointSize;\n"
        "void main() { gl_Position = KL_MVPMatrix * a_position; gl_PointSize = u_pointSize + u_color.r; }\n",
        "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    // Reading u_color in the point size keeps that uniform active in the linked program, so
    // setting it still has a target. With red at 1 the point is 6 + 1 = 7 wide.
    ASSERT_NE(green, nullptr);
    kiln::GLProgramCache::getInstance()->addGLProgram(green, kiln::GLProgram::SHADER_NAME_POSITION_U_COLOR);

    DrawPrimitives::drawPoint(Vec2(60, 20));
    // Still red: the program fetched by the first call is in use, and replacing the cache entry
    // does not reach it until free().
    expectPixelNear(60, 20, 255, 0, 0, 255);

    DrawPrimitives::free();
    DrawPrimitives::drawPoint(Vec2(100, 20));
    expectPixelNear(100, 20, 0, 255, 0, 255);
}

TEST_F(GLDrawPrimitives, verticesComeFromClientMemoryWhateverBufferWasBound)
{
    // A buffer left bound by earlier drawing, full of points far off screen.
    std::vector<float> elsewhere(64, -5000.0f);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, elsewhere.size() * sizeof(float), elsewhere.data(), GL_STATIC_DRAW);

    // While a buffer is bound to GL_ARRAY_BUFFER, GL reads a vertex pointer as an offset into that
    // buffer. The rect appears only if the call unbinds it before passing its own array; otherwise
    // its corners would come from the wrong memory.
    DrawPrimitives::drawSolidRect(Vec2(10, 10), Vec2(60, 60), Color4F(1, 0, 0, 1));
    expectPixelNear(30, 30, 255, 0, 0, 255);

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
}
