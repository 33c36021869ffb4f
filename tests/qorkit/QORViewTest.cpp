/*
 * Checks how kit views hand touches down their tree and how they clip what they draw. The routing
 * tests let views write their touch phases into a shared log and place an ordinary listener under
 * them, which counts the touches that got through. The drawing tests visit a root view directly,
 * with no scene, and read pixels back from a 256 x 256 window. Their sprites cover the whole
 * window, so a black pixel means that clipping kept the sprite out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/Node.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Touch.h"
#include "qorkit/KitStage.h"
#include "qorkit/QORView.h"

using kiln::Node;
using kiln::Size;
using kiln::Touch;
using kiln::Vec2;
using QorKit::QORView;

namespace {

// A kit view that writes down the phases it is handed and accepts a touch
// when told to.
class RecordingView : public QORView
{
public:
    // The log is borrowed and must outlive the view. Tests give several views the same log, which
    // makes the order of calls between views visible.
    static RecordingView* create(const std::string& name, std::vector<std::string>* log, bool accepts)
    {
        auto* view = new RecordingView();
        view->init();
        view->autorelease();
        view->_label = name;
        view->_log = log;
        view->_accepts = accepts;
        return view;
    }

    bool viewTouchBegan(Touch* touch, kiln::Event* event) override
    {
        _log->push_back(_label + " began");
        // The base class comes first so that it runs whatever _accepts says; with the operands
        // swapped, an accepting view would skip it through short-circuiting. A view set to refuse
        // still accepts when the base class does.
        return QORView::viewTouchBegan(touch, event) || _accepts;
    }
    void viewTouchMoved(Touch* touch, kiln::Event* event) override
    {
        _log->push_back(_label + " moved");
        QORView::viewTouchMoved(touch, event);
    }
    void viewTouchEnded(Touch* touch, kiln::Event* event) override
    {
        _log->push_back(_label + " ended");
        QORView::viewTouchEnded(touch, event);
    }
    void viewTouchCancelled(Touch* touch, kiln::Event* event) override
    {
        _log->push_back(_label + " cancelled");
        QORView::viewTouchCancelled(touch, event);
    }

private:
    std::string _label;
    std::vector<std::string>* _log = nullptr;
    bool _accepts = false;
};

// A 1024 x 768 stage with a plain listener beneath everything, so a test can
// tell whether a touch got past the kit views.
class QORViewRouting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stage.setUp(1024, 768);
        Node* beneath = Node::create();
        // Added before the kit views the tests create, so it lies below them and hears of a touch
        // only if they let it pass.
        stage.scene->addChild(beneath);
        auto* listener = kiln::EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this](Touch*, kiln::Event*) {
            ++reachedBeneath;
            return true;
        };
        beneath->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, beneath);
    }

    void TearDown() override { stage.tearDown(); }

    // Adds the view to the stage at the given rectangle.
    template <typename View>
    View* place(View* view, Node* parent, float x, float y, float width, float height)
    {
        // Position and size are in the parent's space. The pointer comes back with the type it
        // came in with, so a RecordingView can be placed and kept in one expression.
        view->setPosition(x, y);
        view->setContentSize(Size(width, height));
        parent->addChild(view);
        return view;
    }

    void tap(Vec2 at)
    {
        stage.press(at);
        stage.lift(at);
    }

    qorkit_testing::KitStage stage;
    std::vector<std::string> log;
    int reachedBeneath = 0;
};

} // namespace

// Views below another kit view have no listener of their own and depend on the outermost one to
// pass touches down to them.
TEST_F(QORViewRouting, creationPutsTheOriginAtTheLowerLeftAndOnlyTheOutermostViewListens)
{
    QORView* outer = place(QORView::create(), stage.scene, 100, 100, 400, 300);
    QORView* inner = place(QORView::create(), outer, 10, 10, 50, 50);
    Node* plain = Node::create();
    outer->addChild(plain);
    QORView* belowPlain = place(QORView::create(), plain, 0, 0, 50, 50);

    EXPECT_TRUE(outer->isIgnoreAnchorPointForPosition());
    EXPECT_TRUE(outer->getAnchorPoint().equals(Vec2::ZERO));
    EXPECT_FALSE(outer->isClipping());
    EXPECT_TRUE(outer->isTouchEnabled());
    EXPECT_NE(outer->getTouchListener(), nullptr);
    EXPECT_TRUE(outer->getTouchListener()->isSwallowTouches());
    EXPECT_EQ(outer->getAncestorView(), nullptr);
    EXPECT_EQ(inner->getTouchListener(), nullptr);
    EXPECT_EQ(inner->getAncestorView(), outer);
    // The nearest kit view up the tree, across plain nodes.
    EXPECT_EQ(belowPlain->getAncestorView(), outer);
    EXPECT_EQ(belowPlain->getTouchListener(), nullptr);
}

TEST_F(QORViewRouting, childrenAreOfferedATouchTopMostFirstAndThePhasesReachEveryHolder)
{
    QORView* outer = place(QORView::create(), stage.scene, 0, 0, 1024, 768);
    // All four views cover the same spot, and later children lie on top. The one under the plain
    // node is never offered the touch: the walk looks at the outer view's own children and does
    // not go down through a node that is not a kit view.
    place(RecordingView::create("first", &log, true), outer, 0, 0, 100, 100);
    place(RecordingView::create("second", &log, true), outer, 0, 0, 100, 100);
    place(RecordingView::create("third", &log, false), outer, 0, 0, 100, 100);
    Node* plain = Node::create();
    outer->addChild(plain);
    place(RecordingView::create("under plain node", &log, true), plain, 0, 0, 100, 100);

    stage.press(Vec2(50, 50));
    // "third" refuses, "second" accepts and ends the walk: "first" never sees it.
    EXPECT_EQ(log, (std::vector<std::string>{"third began", "second began"}));
    log.clear();
    // "third" is included although it refused the touch: having been offered it is enough to get
    // the later phases.
    stage.move(Vec2(60, 60));
    stage.lift(Vec2(60, 60));
    // Every child the touch was handed to follows it to its end.
    EXPECT_EQ(log, (std::vector<std::string>{"third moved", "second moved", "third ended", "second ended"}));
    EXPECT_EQ(reachedBeneath, 0);
}

// The view covers 100 to 300 on both axes. A tap at (50, 50) misses it and is swallowed all the
// same, and clipping does not change that for (900, 700). Only disabling touches lets one through.
TEST_F(QORViewRouting, anOutermostViewSwallowsEveryTouchWhileEnabled)
{
    QORView* outer = place(QORView::create(), stage.scene, 100, 100, 200, 200);
    tap(Vec2(50, 50));
    tap(Vec2(150, 150));
    EXPECT_EQ(reachedBeneath, 0);

    outer->setClipping(true);
    tap(Vec2(900, 700));
    EXPECT_EQ(reachedBeneath, 0);

    outer->setTouchEnabled(false);
    tap(Vec2(150, 150));
    EXPECT_EQ(reachedBeneath, 1);
}

// The clipping view spans 100 to 150. For the tap at (300, 300) its viewTouchBegan is not even
// called, so the log starts with the view behind it. The tap at (150, 150) hits its corner, and
// the view behind is not asked.
TEST_F(QORViewRouting, aNestedClippingViewLetsATouchOutsideItGoOnToTheNextChild)
{
    QORView* outer = place(QORView::create(), stage.scene, 0, 0, 1024, 768);
    RecordingView* behind = place(RecordingView::create("behind", &log, true), outer, 0, 0, 1024, 768);
    RecordingView* clipped = place(RecordingView::create("clipped", &log, true), outer, 100, 100, 50, 50);
    clipped->setClipping(true);

    tap(Vec2(300, 300));
    EXPECT_EQ(log, (std::vector<std::string>{"behind began", "behind ended"}));
    EXPECT_EQ(clipped->getHeldTouch(), nullptr);

    log.clear();
    // On the edge counts as inside.
    tap(Vec2(150, 150));
    EXPECT_EQ(log, (std::vector<std::string>{"clipped began", "clipped ended"}));
    EXPECT_EQ(behind->getHeldTouch(), nullptr);
}

TEST_F(QORViewRouting, aSecondTouchIsClaimedAndIgnoredWhileTheFirstIsHeld)
{
    QORView* outer = place(QORView::create(), stage.scene, 0, 0, 1024, 768);
    place(RecordingView::create("child", &log, true), outer, 0, 0, 1024, 768);

    stage.press(Vec2(10, 10), 0);
    // The second finger gets no entry in the log, nor does it reach the listener beneath: it is
    // claimed and then dropped, while touch 0 stays the held one.
    stage.press(Vec2(500, 500), 1);
    stage.move(Vec2(520, 520), 1);
    stage.lift(Vec2(520, 520), 1);
    EXPECT_EQ(reachedBeneath, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"child began"}));
    ASSERT_NE(outer->getHeldTouch(), nullptr);
    EXPECT_EQ(outer->getHeldTouch()->getID(), 0);

    stage.move(Vec2(20, 20), 0);
    stage.lift(Vec2(20, 20), 0, true);
    EXPECT_EQ(log, (std::vector<std::string>{"child began", "child moved", "child cancelled"}));
    EXPECT_EQ(outer->getHeldTouch(), nullptr);
}

TEST_F(QORViewRouting, aViewAddedAgainAfterLeavingTheStageListensAgain)
{
    QORView* outer = place(QORView::create(), stage.scene, 0, 0, 1024, 768);
    // The parent holds the view, so without this reference the removal could destroy it before it
    // is added again.
    outer->retain();
    outer->removeFromParent();
    EXPECT_EQ(outer->getTouchListener(), nullptr);
    tap(Vec2(10, 10));
    EXPECT_EQ(reachedBeneath, 1);

    stage.scene->addChild(outer);
    outer->release();
    EXPECT_NE(outer->getTouchListener(), nullptr);
    // The count stays at 1 from the tap made while the view was away, which shows that the new
    // listener swallows touches again.
    tap(Vec2(10, 10));
    EXPECT_EQ(reachedBeneath, 1);
}

// Drawing: views over a black 256 x 256 window, with solid sprites inside.
namespace {

class GLQORView : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // The base fixture may have skipped or failed, and the GL calls below need the context it
        // sets up.
        if (IsSkipped() || HasFatalFailure())
            return;
        _view = new qorkit_testing::StubView();
        _view->setFrameSize(kWidth, kHeight);
        _view->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::SHOW_ALL);
        kiln::Director::getInstance()->setOpenGLView(_view);
        kiln::Mat4 projection;
        // One unit equals one pixel with the origin at the lower left, so the coordinates in these
        // tests are also the pixels they read.
        kiln::Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
        kiln::Director::getInstance()->loadMatrix(kiln::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glDisable(GL_SCISSOR_TEST);
        root = QORView::create();
        // The root has no parent to hold it, so the fixture keeps its own reference until
        // TearDown.
        root->retain();
        root->setContentSize(Size(kWidth, kHeight));
    }

    void TearDown() override
    {
        // After a skip SetUp returned early and there is nothing here to undo.
        if (!IsSkipped())
        {
            glDisable(GL_SCISSOR_TEST);
            KL_SAFE_RELEASE(root);
            // The director lets go of the view before the fixture drops its own reference. The
            // base class comes last because this block still makes GL calls.
            kiln::Director::getInstance()->setOpenGLView(nullptr);
            KL_SAFE_RELEASE(_view);
        }
        SpriteGLFixture::TearDown();
    }

    QORView* clippingView(Node* parent, float x, float y, float width, float height)
    {
        QORView* view = QORView::create();
        view->setClipping(true);
        view->setPosition(x, y);
        view->setContentSize(Size(width, height));
        parent->addChild(view);
        return view;
    }

    // A sprite covering the whole window in the parent's space at (0, 0).
    void fill(Node* parent, const kiln::Color4B& colour)
    {
        kiln::Sprite* sprite = kiln::Sprite::createWithTexture(solidTexture(kWidth, kHeight, colour));
        ASSERT_NE(sprite, nullptr);
        sprite->setAnchorPoint(Vec2::ZERO);
        // Cancels the parent's offset: for a parent at (50, 50) the sprite sits at (-50, -50) and
        // starts at the window's corner. The parent must already be in its final place in the
        // tree, or its world position would be a different one.
        sprite->setPosition(-parent->convertToWorldSpace(Vec2::ZERO));
        parent->addChild(sprite);
    }

    // Clears the whole window first, whatever scissor the test set.
    void draw()
    {
        // glClear respects the scissor, so old pixels outside the box would survive it. The test
        // is switched back on before the visit because the views have to find the scissor the test
        // set up; the box itself is not touched by switching.
        const bool scissor = glIsEnabled(GL_SCISSOR_TEST);
        glDisable(GL_SCISSOR_TEST);
        glClear(GL_COLOR_BUFFER_BIT);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        // The visit collects the drawing and render() carries it out, so pixels may be read only
        // after both.
        root->visit(_renderer, kiln::Mat4::IDENTITY, 0);
        _renderer->render();
    }

    QORView* root = nullptr;
    const kiln::Color4B red{255, 0, 0, 255};
    const kiln::Color4B green{0, 255, 0, 255};

private:
    qorkit_testing::StubView* _view = nullptr;
};

} // namespace

// The view covers 50 to 150. The samples at 55 and 145 lie just inside, those at x 40 and 160 just
// outside. With clipping off the same sprite reaches (200, 200).
TEST_F(GLQORView, aClippingViewDrawsOnlyInsideItsRectangleAndTheScissorTestEndsOff)
{
    QORView* view = clippingView(root, 50, 50, 100, 100);
    fill(view, red);
    draw();
    expectPixelNear(55, 55, 255, 0, 0, 255);
    expectPixelNear(145, 145, 255, 0, 0, 255);
    expectPixelNear(40, 100, 0, 0, 0, 255);
    expectPixelNear(160, 100, 0, 0, 0, 255);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    view->setClipping(false);
    draw();
    expectPixelNear(200, 200, 255, 0, 0, 255);
}

TEST_F(GLQORView, aClippingViewWithoutAreaDrawsNothingChildrenIncluded)
{
    // Zero in either direction and a negative width. glScissor raises an error for a negative size
    // and keeps the old box, so such a size needs handling before it gets there.
    for (const Size& size : {Size(0, 100), Size(100, 0), Size(-20, 100)})
    {
        root->removeAllChildren();
        QORView* view = clippingView(root, 50, 50, size.width, size.height);
        fill(view, red);
        draw();
        expectPixelNear(50, 60, 0, 0, 0, 255);
        expectPixelNear(200, 200, 0, 0, 0, 255);
    }
}

// The view spans 50 to 150 and the outer box 0 to 80, which leaves 50 to 80 to draw in. (100, 100)
// is inside the view but stays black. Afterwards the scissor test must be on again with its box 80
// wide and high.
TEST_F(GLQORView, insideAnOuterScissorOnlyTheOverlapIsDrawnAndTheOuterBoxComesBack)
{
    fill(clippingView(root, 50, 50, 100, 100), red);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 80, 80);
    draw();
    expectPixelNear(70, 70, 255, 0, 0, 255);
    expectPixelNear(100, 100, 0, 0, 0, 255);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 80);
    EXPECT_EQ(box[3], 80);
}

TEST_F(GLQORView, theOutermostClipIsNotPassedOnButAnInnerClipIsPassedThroughPlainKitViews)
{
    // Directly inside a clipping outermost view: its own rectangle alone.
    root->setClipping(true);
    root->setContentSize(Size(100, 100));
    fill(clippingView(root, 50, 50, 100, 100), red);
    draw();
    // (140, 140) lies outside the root's 100 x 100 but inside the child's 50 to 150, so red here
    // shows that the root's clip was not applied to the child.
    expectPixelNear(140, 140, 255, 0, 0, 255);

    // Clipping, then a plain kit view, then clipping: the inner one is held
    // within the outer clip.
    root->removeAllChildren();
    root->setClipping(false);
    root->setContentSize(Size(kWidth, kHeight));
    QORView* outerClip = clippingView(root, 50, 50, 100, 100);
    QORView* passing = QORView::create();
    passing->setContentSize(Size(kWidth, kHeight));
    outerClip->addChild(passing);
    // The inner view sits at (50, 50) in the window and would reach 250, but the outer clip ends
    // at 50 + 100 = 150. Hence (170, 170) stays black, and the plain view between them reports 150
    // as the right edge it passes on.
    fill(clippingView(passing, 0, 0, 200, 200), red);
    draw();
    expectPixelNear(100, 100, 255, 0, 0, 255);
    expectPixelNear(170, 170, 0, 0, 0, 255);
    EXPECT_TRUE(passing->isClipInEffect());
    EXPECT_FLOAT_EQ(passing->getClipRight(), 150.0f);
}

TEST_F(GLQORView, childrenDrawnAfterANestedClipStayWithinTheEnclosingClip)
{
    QORView* outerClip = clippingView(root, 50, 50, 100, 100);
    fill(clippingView(outerClip, 0, 0, 20, 20), red);
    // Added after the nested view and so drawn after it, when the enclosing box of 50 to 150 must
    // be back. With the nested box still set, (100, 100) would be black; with no box at all, (200,
    // 200) would be green.
    fill(outerClip, green);
    draw();
    expectPixelNear(100, 100, 0, 255, 0, 255);
    expectPixelNear(200, 200, 0, 0, 0, 255);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    // Within an outer scissor the enclosing clip comes back narrowed by it.
    glEnable(GL_SCISSOR_TEST);
    // The enclosing clip now ends at 120 instead of 150, so (130, 130) turns black although it is
    // inside the view.
    glScissor(0, 0, 120, 120);
    draw();
    glDisable(GL_SCISSOR_TEST);
    expectPixelNear(100, 100, 0, 255, 0, 255);
    expectPixelNear(130, 130, 0, 0, 0, 255);
}
