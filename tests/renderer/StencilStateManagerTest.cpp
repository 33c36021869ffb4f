/*
 * Runs StencilStateManager against a real GL context and judges it by the pixels and GL state it
 * leaves. Each clip follows one order: onBeforeVisit, draw the shape, onAfterDrawStencil, draw the
 * content, onAfterVisit. The depth is a static counter shared by all managers, so levels must be
 * closed innermost first and a test that leaves one open upsets the next. Most tests draw at once
 * between the steps; the last one queues the same steps as renderer commands.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "2d/DrawNode.h"
#include "2d/DrawPrimitives.h"
#include "2d/SpriteGLFixture.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/Renderer.h"
#include "renderer/StencilStateManager.h"

using kiln::Color4F;
using kiln::StencilStateManager;
using kiln::Vec2;
namespace DrawPrimitives = kiln::DrawPrimitives;

namespace {

// Derives from the manager only to read its static depth. The tests expect -1 while no level is
// open, 0 inside the outermost one and one more for each level nested in it.
class LayerProbe : public StencilStateManager
{
public:
    static GLint layer() { return s_layer; }
};

const Color4F kRed(1, 0, 0, 1);

// Rectangles drawn at once, as the commands between the manager's steps would.
class GLStencilStateManager : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // A skip or fatal failure in the base SetUp does not leave this function by itself, so
        // without the check the GL calls below would still run.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Stencil bits left by an earlier test would otherwise count as part of this test's
        // shapes.
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
    }

    void TearDown() override
    {
        // The GL clean-up is left out for a skipped test, as SetUp returned early too; the base
        // TearDown runs in either case.
        if (!IsSkipped())
        {
            DrawPrimitives::free();
            // A failed ASSERT can end a test between two manager steps, so the stencil and alpha
            // test state goes back to GL's initial values here.
            glDisable(GL_STENCIL_TEST);
            glStencilMask(~0u);
            glStencilFunc(GL_ALWAYS, 0, ~0u);
            glDisable(GL_ALPHA_TEST);
        }
        SpriteGLFixture::TearDown();
    }

    static void rect(float x0, float y0, float x1, float y1, const Color4F& colour = Color4F(1, 1, 1, 1))
    {
        DrawPrimitives::drawSolidRect(Vec2(x0, y0), Vec2(x1, y1), colour);
    }

    // Covers the whole viewport, so a pixel that is not red afterwards was either clipped or drawn
    // over later.
    static void fullContent() { rect(0, 0, kWidth, kHeight, kRed); }

    // The green limit tells red content from the white of a shape, and the red limit tells it from
    // the black background. Blue is not looked at.
    static bool red(int x, int y)
    {
        const std::vector<uint8_t> pixel = readPixel(x, y);
        return pixel[0] > 200 && pixel[1] < 50;
    }
};

} // namespace

TEST_F(GLStencilStateManager, oneLevelDrawsContentOnlyOverTheShape)
{
    StencilStateManager manager;
    EXPECT_EQ(manager.getAlphaThreshold(), 1.0f);
    EXPECT_FALSE(manager.isInverted());
    // The depth values checked below count from an empty start, so the test stops here if an
    // earlier one left a level open.
    ASSERT_EQ(LayerProbe::layer(), -1);

    manager.onBeforeVisit();
    EXPECT_EQ(LayerProbe::layer(), 0);
    // The shape spans x from 0 to 100, which puts the probe at x = 50 inside it and the one at x =
    // 150 outside.
    rect(0, 0, 100, 256);
    manager.onAfterDrawStencil();
    fullContent();
    manager.onAfterVisit();

    EXPECT_EQ(LayerProbe::layer(), -1);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_TRUE(red(50, 128));
    // The shape itself leaves no colour.
    EXPECT_FALSE(red(150, 128));
    expectPixelNear(150, 128, 0, 0, 0, 255);
}

TEST_F(GLStencilStateManager, nestedLevelsDrawInnerContentOnlyWhereBothShapesOverlap)
{
    StencilStateManager outer;
    StencilStateManager inner;

    outer.onBeforeVisit();
    // The outer shape is the half with x below 128 and the inner one the half with y below 128, so
    // they share a single quarter of the viewport.
    rect(0, 0, 128, 256);
    outer.onAfterDrawStencil();
    inner.onBeforeVisit();
    EXPECT_EQ(LayerProbe::layer(), 1);
    rect(0, 0, 256, 128);
    inner.onAfterDrawStencil();
    fullContent();
    inner.onAfterVisit();
    EXPECT_EQ(LayerProbe::layer(), 0);
    // Back in the outer level: its content clips to its own shape again.
    rect(0, 200, 256, 256, Color4F(0, 1, 0, 1));
    outer.onAfterVisit();
    EXPECT_EQ(LayerProbe::layer(), -1);

    // (64, 64) lies in both shapes, (192, 64) only in the inner one and (64, 160) only in the
    // outer one. Red in either of the last two would mean that one level was ignored.
    EXPECT_TRUE(red(64, 64));
    EXPECT_FALSE(red(192, 64));
    EXPECT_FALSE(red(64, 160));
    // The green strip was drawn after the inner level closed. It shows at y = 230, outside the
    // inner shape, but still stops at the outer shape's edge at x = 128.
    expectPixelNear(64, 230, 0, 255, 0, 255);
    expectPixelNear(192, 230, 0, 0, 0, 255);
}

TEST_F(GLStencilStateManager, invertedLevelDrawsContentOutsideTheShape)
{
    StencilStateManager manager;
    // The shape is the same as in the one-level test, so inversion alone has to swap the two
    // results below.
    manager.setInverted(true);
    manager.onBeforeVisit();
    rect(0, 0, 100, 256);
    manager.onAfterDrawStencil();
    fullContent();
    manager.onAfterVisit();

    EXPECT_FALSE(red(50, 128));
    EXPECT_TRUE(red(150, 128));
}

TEST_F(GLStencilStateManager, alphaThresholdKeepsOnlyOpaqueEnoughShapePixels)
{
    // With a threshold of 0.5 the rectangle of alpha 0.4 must drop out of the shape while the one
    // of 0.6 stays. At 1.0 both count, however faint.
    const struct
    {
        float threshold;
        bool faintClips;
    } cases[] = {{0.5f, false}, {1.0f, true}};
    for (const auto& c : cases)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // The caller's alpha test comes back as it was.
        glAlphaFunc(GL_LESS, 0.25f);

        StencilStateManager manager;
        manager.setAlphaThreshold(c.threshold);
        manager.onBeforeVisit();
        // The alpha test is needed only for a threshold below 1; at 1.0 it must stay off, or the
        // faint rectangle would be lost.
        EXPECT_EQ(bool(glIsEnabled(GL_ALPHA_TEST)), c.threshold < 1) << c.threshold;
        rect(0, 0, 100, 256, Color4F(1, 1, 1, 0.4f));
        rect(100, 0, 200, 256, Color4F(1, 1, 1, 0.6f));
        manager.onAfterDrawStencil();
        fullContent();
        manager.onAfterVisit();

        EXPECT_EQ(red(50, 128), c.faintClips) << c.threshold;
        EXPECT_TRUE(red(150, 128)) << c.threshold;
        // x = 230 is beyond both rectangles, so it stays clipped at either threshold.
        EXPECT_FALSE(red(230, 128)) << c.threshold;
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST)) << c.threshold;
        GLint func = 0;
        GLfloat ref = 0;
        glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
        glGetFloatv(GL_ALPHA_TEST_REF, &ref);
        EXPECT_EQ(func, GL_LESS) << c.threshold;
        EXPECT_FLOAT_EQ(ref, 0.25f) << c.threshold;
    }
}

TEST_F(GLStencilStateManager, restoresAStencilTestThatWasOnBefore)
{
    // The enabled test, the GL_INCR operation and the 0x80 write mask all differ from GL's initial
    // values. A manager that reset to those instead of to what it found would fail the checks at
    // the end.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glStencilMask(0x80);
    glDepthMask(GL_TRUE);

    StencilStateManager manager;
    manager.onBeforeVisit();
    rect(0, 0, 100, 256);
    manager.onAfterDrawStencil();
    fullContent();
    manager.onAfterVisit();

    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    GLint value = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    EXPECT_EQ(value, GL_ALWAYS);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    EXPECT_EQ(value, GL_INCR);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &value);
    EXPECT_EQ(value, 0x80);
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_TRUE(depthMask);
}

TEST_F(GLStencilStateManager, aLevelBeyondTheStencilBitsIsRefusedAndClipsNothingMore)
{
    GLint bits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    // The loop opens one level per stencil bit, and the test is written for 8 bits: depths 0 to 7
    // fit and the ninth level does not.
    ASSERT_EQ(bits, 8);

    // The managers have to live from their first step until the closing loop, since each one ends
    // the level it opened.
    std::vector<std::unique_ptr<StencilStateManager>> levels;
    for (int i = 0; i < bits; ++i)
    {
        levels.push_back(std::make_unique<StencilStateManager>());
        levels.back()->onBeforeVisit();
        rect(0, 0, 128, 256);
        levels.back()->onAfterDrawStencil();
    }
    ASSERT_EQ(LayerProbe::layer(), bits - 1);

    StencilStateManager tooDeep;
    ::testing::internal::CaptureStdout();
    tooDeep.onBeforeVisit();
    const std::string logged = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("refused"), std::string::npos) << logged;
    // The refused level must not count, or its onAfterVisit would later leave the depth one off.
    EXPECT_EQ(LayerProbe::layer(), bits - 1);
    rect(0, 0, 64, 256, Color4F(0, 0, 1, 1));
    tooDeep.onAfterDrawStencil();
    fullContent();
    tooDeep.onAfterVisit();
    EXPECT_EQ(LayerProbe::layer(), bits - 1);

    // Levels close in the reverse of the order they opened, taking the depth from 7 back to -1.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        (*it)->onAfterVisit();
    EXPECT_EQ(LayerProbe::layer(), -1);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));

    // Clipped by the enclosing levels only; the refused shape shows nowhere.
    EXPECT_TRUE(red(32, 128));
    // x = 100 is inside the eight accepted shapes but outside the refused one, which ends at 64.
    // Red here shows that the refused shape did not narrow the clip.
    EXPECT_TRUE(red(100, 128));
    EXPECT_FALSE(red(200, 128));
    expectPixelNear(200, 128, 0, 0, 0, 255);
}

// As a clipping node queues it: the three steps as custom commands around a
// draw node's shape and content, all inside one group. The dot's corners are
// transparent, not missing, so only an alpha threshold keeps them out.
TEST_F(GLStencilStateManager, stepsQueuedInAGroupClipADrawNodesContent)
{
    const struct
    {
        float threshold;
        bool cornersClip;
    } cases[] = {{1.0f, true}, {0.5f, false}};
    for (const auto& c : cases)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        StencilStateManager manager;
        manager.setAlphaThreshold(c.threshold);
        kiln::DrawNode* shape = kiln::DrawNode::create();
        shape->drawDot(Vec2(128, 128), 40, Color4F(1, 1, 1, 1));
        kiln::DrawNode* content = kiln::DrawNode::create();
        content->drawSolidRect(Vec2(0, 0), Vec2(kWidth, kHeight), kRed);

        // The renderer is handed the addresses of these commands, and their functions capture the
        // manager by reference, so all of them must outlive renderCounted.
        kiln::GroupCommand group;
        kiln::CustomCommand before;
        kiln::CustomCommand afterStencil;
        kiln::CustomCommand after;
        group.init(0);
        before.init(0);
        afterStencil.init(0);
        after.init(0);
        before.func = [&] { manager.onBeforeVisit(); };
        afterStencil.func = [&] { manager.onAfterDrawStencil(); };
        after.func = [&] { manager.onAfterVisit(); };

        _renderer->addCommand(&group);
        _renderer->pushGroup(group.getRenderQueueID());
        // The adds and visits up to popGroup must keep the clip order: open, shape, switch to
        // content, content, close.
        _renderer->addCommand(&before);
        shape->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
        _renderer->addCommand(&afterStencil);
        content->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
        _renderer->addCommand(&after);
        _renderer->popGroup();
        renderCounted();

        EXPECT_TRUE(red(128, 128)) << c.threshold;
        // The dot has radius 40. (163, 128) is 35 from its centre and inside the circle; (163,
        // 163) is about 49.5 away, outside the circle but inside the square around it.
        EXPECT_TRUE(red(128 + 35, 128)) << c.threshold;
        EXPECT_EQ(red(128 + 35, 128 + 35), c.cornersClip) << c.threshold;
        // The square reaches from 88 to 168 on both axes, so (20, 20) is clipped even when the
        // corners count as shape.
        EXPECT_FALSE(red(20, 20)) << c.threshold;
        EXPECT_EQ(LayerProbe::layer(), -1);
    }
}
