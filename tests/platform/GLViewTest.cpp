/*
 * Checks how a view maps between window and design coordinates: scales, viewport and visible area
 * under the resolution policies, viewport and scissor boxes given in points, and touch locations.
 * PlainView fills in the window functions with stubs, so the layout and touch tests run on a plain
 * fixture, while the scissor test needs real GL state. The frame size has to be set before the
 * design size, because the layout is derived from both. Touch tests feed in ids with frame
 * positions and read the resulting events from an InputRecorder, whose take also empties it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "2d/Camera.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/InputRecorder.h"
#include "support/GLTestFixture.h"

using kiln::Director;
using kiln::GLView;
using kiln::Rect;
using kiln::Size;
using kiln::Vec2;
using kiln::testing::InputRecorder;

namespace {

// The platform-independent view, with no window behind it.
class PlainView : public GLView
{
public:
    void end() override {}
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
    void* getCocoaWindow() override { return nullptr; }
};

class ViewLayout : public ::testing::Test
{
protected:
    // The director is a singleton that holds the design size, so it is destroyed to keep one
    // test's layout out of the next. This runs while the fixture's view still exists.
    void TearDown() override { Director::destroyInstance(); }

    PlainView view;
};

void expectRect(const Rect& actual, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(actual.origin.x, x);
    EXPECT_FLOAT_EQ(actual.origin.y, y);
    EXPECT_FLOAT_EQ(actual.size.width, w);
    EXPECT_FLOAT_EQ(actual.size.height, h);
}

} // namespace

TEST_F(ViewLayout, resolutionPoliciesGiveScalesViewportAndVisibleArea)
{
    struct Case
    {
        Size frame;
        ResolutionPolicy policy;
        float scaleX, scaleY;
        Rect viewport;
        Size design;
        Size visibleSize;
        Vec2 visibleOrigin;
    };
    // The design passed in is 1024 by 768. For a 1200 by 768 frame the ratios are 1.171875 and 1.
    // SHOW_ALL takes the smaller, leaving (1200 - 1024) / 2 = 88 on each side. NO_BORDER takes the
    // larger: the viewport is 768 * 1.171875 = 900 high and starts at (768 - 900) / 2 = -66, so
    // 768 / 1.171875 = 655.36 units are visible, from (768 - 655.36) / 2 = 56.32 up. FIXED_HEIGHT
    // and FIXED_WIDTH resize the design on the other axis, and EXACT_FIT uses both ratios.
    const Case cases[] = {
        {Size(2048, 1536), ResolutionPolicy::SHOW_ALL, 2, 2, Rect(0, 0, 2048, 1536), Size(1024, 768), Size(1024, 768),
         Vec2(0, 0)},
        {Size(1200, 768), ResolutionPolicy::SHOW_ALL, 1, 1, Rect(88, 0, 1024, 768), Size(1024, 768), Size(1024, 768),
         Vec2(0, 0)},
        {Size(1200, 768), ResolutionPolicy::NO_BORDER, 1.171875f, 1.171875f, Rect(0, -66, 1200, 900), Size(1024, 768),
         Size(1024, 655.36f), Vec2(0, 56.32f)},
        {Size(1200, 768), ResolutionPolicy::FIXED_HEIGHT, 1, 1, Rect(0, 0, 1200, 768), Size(1200, 768),
         Size(1200, 768), Vec2(0, 0)},
        {Size(1024, 900), ResolutionPolicy::FIXED_WIDTH, 1, 1, Rect(0, 0, 1024, 900), Size(1024, 900),
         Size(1024, 900), Vec2(0, 0)},
        {Size(1200, 768), ResolutionPolicy::EXACT_FIT, 1.171875f, 1, Rect(0, 0, 1200, 768), Size(1024, 768),
         Size(1024, 768), Vec2(0, 0)},
        {Size(800, 600), ResolutionPolicy::SHOW_ALL, 0.78125f, 0.78125f, Rect(0, 0, 800, 600), Size(1024, 768),
         Size(1024, 768), Vec2(0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.policy)) + " frame " + std::to_string(c.frame.width));
        view.setFrameSize(c.frame.width, c.frame.height);
        view.setDesignResolutionSize(1024, 768, c.policy);
        EXPECT_FLOAT_EQ(view.getScaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(view.getScaleY(), c.scaleY);
        expectRect(view.getViewPortRect(), c.viewport.origin.x, c.viewport.origin.y, c.viewport.size.width,
                   c.viewport.size.height);
        EXPECT_FLOAT_EQ(view.getDesignResolutionSize().width, c.design.width);
        EXPECT_FLOAT_EQ(view.getDesignResolutionSize().height, c.design.height);
        EXPECT_NEAR(view.getVisibleSize().width, c.visibleSize.width, 1e-3);
        EXPECT_NEAR(view.getVisibleSize().height, c.visibleSize.height, 1e-3);
        EXPECT_NEAR(view.getVisibleOrigin().x, c.visibleOrigin.x, 1e-3);
        EXPECT_NEAR(view.getVisibleOrigin().y, c.visibleOrigin.y, 1e-3);
        // The director lays the scene out in the design resolution.
        EXPECT_TRUE(Director::getInstance()->getWinSize().equals(view.getDesignResolutionSize()));
    }
}

TEST_F(ViewLayout, zeroDesignOrFrameSizeChangesNothing)
{
    view.setFrameSize(1200, 768);
    view.setDesignResolutionSize(1024, 768, ResolutionPolicy::SHOW_ALL);
    // A zero height rejects the call as a whole: even the policy stays SHOW_ALL.
    view.setDesignResolutionSize(1024, 0, ResolutionPolicy::EXACT_FIT);
    EXPECT_EQ(view.getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);
    EXPECT_TRUE(view.getDesignResolutionSize().equals(Size(1024, 768)));

    // A new view has no frame size yet, so the scales keep their value of 1 and the viewport stays
    // empty.
    PlainView noFrame;
    noFrame.setDesignResolutionSize(1024, 768, ResolutionPolicy::SHOW_ALL);
    EXPECT_FLOAT_EQ(noFrame.getScaleX(), 1.0f);
    expectRect(noFrame.getViewPortRect(), 0, 0, 0, 0);
}

TEST_F(ViewLayout, viewportInPointsBecomesTheCamerasDefaultViewport)
{
    view.setFrameSize(1200, 768);
    view.setDesignResolutionSize(1024, 768, ResolutionPolicy::SHOW_ALL);
    view.setViewPortInPoints(10, 20, 100, 50);
    const kiln::experimental::Viewport& viewport = kiln::Camera::getDefaultViewport();
    // The scale is 1 and the viewport begins at x 88, so the left edge is 10 * 1 + 88 = 98. The
    // vertical offset is 0, which leaves 20 unchanged.
    EXPECT_FLOAT_EQ(viewport._left, 98);
    EXPECT_FLOAT_EQ(viewport._bottom, 20);
    EXPECT_FLOAT_EQ(viewport._width, 100);
    EXPECT_FLOAT_EQ(viewport._height, 50);
}

TEST_F(ViewLayout, touchesTakeTheLowestFreeSlotAndCarryDesignLocations)
{
    view.setFrameSize(1200, 768);
    view.setDesignResolutionSize(1024, 768, ResolutionPolicy::SHOW_ALL);
    InputRecorder recorder;

    intptr_t ids[] = {1000, 2000, 3000};
    // Frame positions lose the viewport offset of 88 on the way: 88 is reported as 0, 188 as 100
    // and 288 as 200.
    float xs[] = {88, 188, 288};
    float ys[] = {0, 10, 20};
    view.handleTouchesBegin(3, ids, xs, ys);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"touch began 0 0,0", "touch began 1 100,10",
                                                         "touch began 2 200,20"}));
    EXPECT_EQ(view.getAllTouches().size(), 3u);

    // A second begin of a known id is skipped.
    view.handleTouchesBegin(1, &ids[0], xs, ys);
    EXPECT_TRUE(recorder.take().empty());

    // Ending id 2000 frees slot 1 while slots 0 and 2 stay held, so id 4000 gets 1, not 3. Its x
    // of 98 becomes 98 - 88 = 10.
    view.handleTouchesEnd(1, &ids[1], &xs[1], &ys[1]);
    intptr_t next = 4000;
    float x = 98;
    float y = 5;
    view.handleTouchesBegin(1, &next, &x, &y);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"touch ended 1 100,10", "touch began 1 10,5"}));

    // Unknown ids move and end nothing.
    intptr_t unknown = 77;
    view.handleTouchesMove(1, &unknown, &x, &y);
    view.handleTouchesCancel(1, &unknown, &x, &y);
    EXPECT_TRUE(recorder.take().empty());

    intptr_t rest[] = {1000, 3000, 4000};
    // Cancelling frees slots just as ending does, so no touch is left afterwards.
    view.handleTouchesCancel(3, rest, xs, ys);
    EXPECT_EQ(recorder.take().size(), 3u);
    EXPECT_TRUE(view.getAllTouches().empty());
}

// A view going with touches held cancels each where it last was, once.
TEST_F(ViewLayout, heldTouchesAreCancelledWhereTheyLastWere)
{
    view.setFrameSize(1200, 768);
    view.setDesignResolutionSize(1024, 768, ResolutionPolicy::SHOW_ALL);
    InputRecorder recorder;
    view.cancelHeldTouches();
    EXPECT_TRUE(recorder.take().empty());

    intptr_t ids[] = {1000, 2000};
    float xs[] = {88, 188};
    float ys[] = {0, 10};
    view.handleTouchesBegin(2, ids, xs, ys);
    float x = 288;
    float y = 30;
    view.handleTouchesMove(1, &ids[1], &x, &y);
    // Discards the began and moved events, so that only the cancellations are compared below.
    recorder.take();
    view.cancelHeldTouches();
    // Slot 0 never moved and is cancelled where it began. Slot 1 is cancelled at its moved
    // position, 288 - 88 = 200 and 30, not at 100,10.
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"touch cancelled 0 0,0", "touch cancelled 1 200,30"}));
    EXPECT_TRUE(view.getAllTouches().empty());
    // The first call released both slots, so a repeated one has nothing to report.
    view.cancelHeldTouches();
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(ViewLayout, aSixteenthTouchIsIgnoredForItsWholeLife)
{
    view.setFrameSize(1024, 768);
    view.setDesignResolutionSize(1024, 768, ResolutionPolicy::SHOW_ALL);
    InputRecorder recorder;

    std::vector<intptr_t> ids;
    std::vector<float> xs(16, 1.0f);
    std::vector<float> ys(16, 2.0f);
    // Ids 500 to 514 fill the fifteen slots, and 515 finds none free.
    for (intptr_t i = 0; i < 16; ++i)
        ids.push_back(500 + i);
    view.handleTouchesBegin(16, ids.data(), xs.data(), ys.data());
    EXPECT_EQ(recorder.take().size(), 15u);

    // ids[15] never received a slot, so its move and end are dropped like those of an unknown id.
    view.handleTouchesMove(1, &ids[15], xs.data(), ys.data());
    view.handleTouchesEnd(1, &ids[15], xs.data(), ys.data());
    EXPECT_TRUE(recorder.take().empty());

    view.handleTouchesEnd(15, ids.data(), xs.data(), ys.data());
    EXPECT_EQ(recorder.take().size(), 15u);
    EXPECT_TRUE(view.getAllTouches().empty());
}

class GLGLView : public kiln::testing::GLTestFixture
{
protected:
    void TearDown() override
    {
        // The scissor flag belongs to the GL context and not to the view, so it would outlive the
        // view if it were left on.
        glDisable(GL_SCISSOR_TEST);
        Director::destroyInstance();
        GLTestFixture::TearDown();
    }
};

TEST_F(GLGLView, scissorInPointsRoundTripsThroughTheGLBox)
{
    PlainView view;
    view.setFrameSize(2048, 1536);
    view.setDesignResolutionSize(1024, 768, ResolutionPolicy::SHOW_ALL);
    EXPECT_FALSE(view.isScissorEnabled());
    // Set through GL directly, not through the view, which shows that isScissorEnabled reports the
    // context's own flag.
    glEnable(GL_SCISSOR_TEST);
    EXPECT_TRUE(view.isScissorEnabled());

    view.setScissorInPoints(10, 20, 30, 40);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // The frame is twice the design size, so the box in pixels is double the one in points.
    // getScissorRect divides by the same scale and gives the original numbers back.
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{20, 40, 60, 80}));
    expectRect(view.getScissorRect(), 10, 20, 30, 40);
}
