/*
 * Drives the paged help view with simulated touches and frames and checks what it shows, blocks,
 * stores and loads. The fixture puts the view above a node that counts the touches reaching it, so
 * a count of zero proves that the help swallowed them. Some tests swipe and wait for the scrolling
 * to settle; others move the scroll container directly and then call the scroll callback or draw,
 * because the page state and the pictures are brought up to date there. The last ones follow the
 * pictures from loading to release and the backdrop behind them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "2d/Layer.h"
#include "2d/Node.h"
#include "2d/Sprite.h"
#include "base/AutoreleasePool.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/PoolManager.h"
#include "platform/FileUtils.h"
#include "platform/UserDefault.h"
#include "renderer/Renderer.h"
#include "renderer/TextureCache.h"
#include "support/DesignStageFixture.h"

#include "HelpView.h"

using kiln::Size;
using kiln::Sprite;
using kiln::Vec2;

namespace {

// The help view as the app opens it: a 1024 x 768 design at content scale
// 2, the art from res/, a listener beneath it on the scene, and no "Help"
// stored yet. The pictures need a GL context for their textures.
class GLHelpView : public DesignStageFixture
{
protected:
    void SetUp() override
    {
        // Without a stage nothing below is built, and TearDown leaves the stage alone when the
        // test was skipped.
        if (!setUpStage())
            return;
        // A value left by an earlier run would make the check for "nothing stored yet" fail.
        kiln::UserDefault::getInstance()->deleteValueForKey("Help");

        kiln::Node* beneath = kiln::Node::create();
        stage.scene->addChild(beneath);
        auto* listener = kiln::EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this](kiln::Touch*, kiln::Event*) {
            ++reachedBeneath;
            // Claims the touch, as a real control beneath the help would.
            return true;
        };
        // Touches are offered by drawing order, topmost first. The help joins the scene after this
        // node and so is asked before it.
        beneath->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, beneath);

        help = HelpView::create();
        ASSERT_NE(help, nullptr);
        help->setAnchorPoint(Vec2::ZERO);
        help->setPosition(Vec2::ZERO);
        stage.scene->addChild(help);
    }

    void TearDown() override
    {
        if (!IsSkipped())
            stage.tearDown();
        // Runs for skipped tests too, unlike the stage's own teardown.
        GLRendererFixture::TearDown();
    }

    bool dotIsLit(int page)
    {
        // Comparing pointers works because the cache gives the same texture for the same path.
        kiln::Texture2D* lit = stage.director->getTextureCache()->addImage("res/help_pager_on.png");
        return help->getDot(page) != nullptr && help->getDot(page)->getTexture() == lit;
    }

    // Tests pair this with dotIsLit: the right dot is lit, and a count of one rules out a second.
    int litDots()
    {
        int count = 0;
        for (int page = 0; page < HelpView::kPageCount; ++page)
            count += dotIsLit(page) ? 1 : 0;
        return count;
    }

    // Goes down as later pages come into view: page 1 rests at -1024.
    float containerX() { return help->getScrollView()->getContainer()->getPositionX(); }

    // A swipe from `from` by `by` in steps of 16 points.
    void swipe(Vec2 from, float by)
    {
        stage.press(from);
        Vec2 at = from;
        const float step = by > 0 ? 16.0f : -16.0f;
        // Whole steps only, so the finger may travel up to one step further than asked: -620 takes
        // 39 steps and ends 624 points to the left.
        for (float done = 0; std::fabs(done) < std::fabs(by); done += step)
        {
            at.x += step;
            stage.move(at);
        }
        stage.lift(at);
    }

    HelpView* help = nullptr;
    int reachedBeneath = 0;
};

} // namespace

TEST_F(GLHelpView, opensOnTheFirstOfFivePagesWithItsDotLitAndOnlyTheRightArrow)
{
    QorKit::QORScrollView* scroll = help->getScrollView();
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->getContentSize().equals(Size(kDesignWidth, kDesignHeight)));
    EXPECT_TRUE(scroll->getContainer()->getContentSize().equals(Size(5 * kDesignWidth, kDesignHeight)));
    EXPECT_TRUE(scroll->isClipping());
    EXPECT_TRUE(scroll->isPaging());
    EXPECT_TRUE(scroll->isBounceHorizontal());
    EXPECT_FALSE(scroll->isBounceVertical());

    // The pictures, one page apart, each filling its page.
    auto& pages = scroll->getContainer()->getChildren();
    ASSERT_EQ(pages.size(), 5);
    for (int page = 0; page < 5; ++page)
    {
        // Page centres: 512 for the first, 1536 for the second, and so on.
        EXPECT_FLOAT_EQ(pages.at(page)->getPositionX(), page * kDesignWidth + kDesignWidth / 2) << page;
        EXPECT_FLOAT_EQ(pages.at(page)->getPositionY(), kDesignHeight / 2) << page;
        EXPECT_TRUE(pages.at(page)->getContentSize().equals(Size(kDesignWidth, kDesignHeight))) << page;
    }
    for (int page = 0; page < 5; ++page)
    {
        ASSERT_NE(help->getDot(page), nullptr);
        // Children of the scroll view and not of its container, so scrolling does not carry the
        // dots along.
        EXPECT_EQ(help->getDot(page)->getParent(), scroll);
        // The first dot is at 441 and the last at 441 + 142 = 583, which centres the row on 512.
        EXPECT_FLOAT_EQ(help->getDot(page)->getPositionX(), kDesignWidth / 2 - 71 + 35.5f * page);
        EXPECT_FLOAT_EQ(help->getDot(page)->getPositionY(), 80);
    }
    EXPECT_EQ(help->getCurrentPage(), 0);
    EXPECT_TRUE(dotIsLit(0));
    EXPECT_EQ(litDots(), 1);

    ASSERT_NE(help->getCloseButton(), nullptr);
    EXPECT_TRUE(help->getCloseButton()->getPosition().equals(Vec2(kDesignWidth - 99, kDesignHeight - 99)));
    EXPECT_TRUE(help->getCloseButton()->getContentSize().equals(Size(99, 99)));
    ASSERT_NE(help->getLeftArrow(), nullptr);
    ASSERT_NE(help->getRightArrow(), nullptr);
    EXPECT_TRUE(help->getLeftArrow()->getPosition().equals(Vec2(70, kDesignHeight / 2)));
    EXPECT_TRUE(help->getRightArrow()->getPosition().equals(Vec2(kDesignWidth - 70, kDesignHeight / 2)));
    EXPECT_FALSE(help->getLeftArrow()->isVisible());
    EXPECT_TRUE(help->getRightArrow()->isVisible());
}

TEST_F(GLHelpView, aSwipePastHalfAPageSnapsToTheNextAndMovesTheLitDotWhileTheDotsStay)
{
    const Vec2 firstDot = help->getDot(0)->getPosition();
    // Moves 624 points, more than the 512 of half a page, so the view must settle on the next page
    // and not return.
    swipe(Vec2(900, 400), -620);
    // Ample time for the snap to finish; containerX is compared with the resting place itself.
    stage.frames(600);
    EXPECT_FLOAT_EQ(containerX(), -kDesignWidth);
    EXPECT_EQ(help->getCurrentPage(), 1);
    EXPECT_TRUE(dotIsLit(1));
    EXPECT_EQ(litDots(), 1);
    EXPECT_TRUE(help->getDot(0)->getPosition().equals(firstDot));
    EXPECT_TRUE(help->getLeftArrow()->isVisible());
    EXPECT_TRUE(help->getRightArrow()->isVisible());

    // A short swipe back springs back onto the same page.
    stage.press(Vec2(500, 400));
    stage.move(Vec2(504, 400));
    stage.move(Vec2(508, 400));
    stage.lift(Vec2(508, 400));
    stage.frames(600);
    EXPECT_FLOAT_EQ(containerX(), -kDesignWidth);
    EXPECT_EQ(help->getCurrentPage(), 1);
}

TEST_F(GLHelpView, theLitDotAndTheArrowsFollowThePageMostOfWhichShows)
{
    struct Case
    {
        float x;
        int page;
        bool left;
        bool right;
    };
    // The page changes where two pages show equally, at -512: -511 still counts as page 0 and -513
    // as page 1. At -3.4 pages the nearest is 3. The last row lies about 4.6 pages along, which
    // would round to 5, so the result has to be held at 4.
    const Case cases[] = {
        {300, 0, false, true},
        {0, 0, false, true},
        {-511, 0, false, true},
        {-513, 1, true, true},
        {-2 * kDesignWidth, 2, true, true},
        {-3.4f * kDesignWidth, 3, true, true},
        {-4 * kDesignWidth, 4, true, false},
        // More than half a page beyond the last.
        {-4 * kDesignWidth - 600, 4, true, false},
    };
    for (const Case& c : cases)
    {
        help->getScrollView()->getContainer()->setPosition(c.x, 0);
        // The callback is called by hand, so each row is judged at exactly the given offset with
        // no scrolling under way.
        help->qorScrollViewDidScroll(help->getScrollView());
        EXPECT_EQ(help->getCurrentPage(), c.page) << c.x;
        EXPECT_TRUE(dotIsLit(c.page)) << c.x;
        EXPECT_EQ(litDots(), 1) << c.x;
        EXPECT_EQ(help->getLeftArrow()->isVisible(), c.left) << c.x;
        EXPECT_EQ(help->getRightArrow()->isVisible(), c.right) << c.x;
    }
}

TEST_F(GLHelpView, noTouchReachesWhatLiesBeneathTheHelp)
{
    // A corner, the middle, a point near the top right, and the place of the left arrow, which is
    // hidden on the first page and must still let nothing through.
    for (const Vec2& at : {Vec2(10, 10), Vec2(512, 384), Vec2(1000, 700), Vec2(70, 384)})
    {
        stage.press(at);
        stage.lift(at);
    }
    swipe(Vec2(900, 400), -300);
    EXPECT_EQ(reachedBeneath, 0);
}

TEST_F(GLHelpView, releasingTheCloseButtonInsideRemovesTheHelpAndStoresHelp)
{
    // Keeps the object alive after the scene lets go of it, so that its parent can still be read.
    help->retain();
    const Vec2 close(kDesignWidth - 50, kDesignHeight - 50);
    // Lifted outside: nothing happens.
    stage.press(close);
    stage.move(Vec2(500, 400));
    stage.lift(Vec2(500, 400));
    // Gives a removal that takes effect a frame later the time to show up.
    stage.frames(2);
    EXPECT_EQ(help->getParent(), stage.scene);
    EXPECT_EQ(kiln::UserDefault::getInstance()->getIntegerForKey("Help", 0), 0);

    stage.press(close);
    stage.lift(close);
    // The removal is looked for after one frame, not directly after the lift.
    stage.frames(1);
    EXPECT_EQ(help->getParent(), nullptr);
    EXPECT_EQ(kiln::UserDefault::getInstance()->getIntegerForKey("Help", 0), 1);
    help->release();

    // The next touch reaches the scene again.
    stage.press(Vec2(10, 10));
    stage.lift(Vec2(10, 10));
    EXPECT_EQ(reachedBeneath, 1);
}

TEST_F(GLHelpView, onlyPagesInViewAreDecodedAtOnceAndClosingGivesThePicturesBack)
{
    // In page order, which is not the order of the file numbers: the fourth page shows help_06.
    const char* const pictures[] = {"res/help_01.png", "res/help_02.png", "res/help_03.png", "res/help_06.png",
                                    "res/help_04.png"};
    kiln::TextureCache* cache = stage.director->getTextureCache();
    // The first page shows at once; the others wait for their images.
    ASSERT_NE(help->getPage(0), nullptr);
    EXPECT_TRUE(help->getPage(0)->isVisible());
    EXPECT_EQ(help->getPage(0)->getTexture(), cache->getTextureForKey(pictures[0]));
    for (int page = 1; page < HelpView::kPageCount; ++page)
    {
        ASSERT_NE(help->getPage(page), nullptr);
        EXPECT_FALSE(help->getPage(page)->isVisible()) << page;
    }

    // A page brought into view is in place when it is drawn, decoded or not.
    help->getScrollView()->getContainer()->setPositionX(-3 * kDesignWidth);
    kiln::Renderer* renderer = stage.director->getRenderer();
    // No frame is stepped between the move and this visit, so drawing itself has to supply the
    // picture.
    stage.scene->visit(renderer, kiln::Mat4::IDENTITY, 0);
    renderer->render();
    EXPECT_TRUE(help->getPage(3)->isVisible());
    EXPECT_EQ(help->getPage(3)->getTexture(), cache->getTextureForKey(pictures[3]));
    EXPECT_TRUE(help->getPage(3)->getContentSize().equals(Size(kDesignWidth, kDesignHeight)));

    // Closed, the view lets go of every picture once the loader is done.
    const Vec2 close(kDesignWidth - 50, kDesignHeight - 50);
    stage.press(close);
    stage.lift(close);
    stage.frames(1);
    ASSERT_EQ(help->getParent(), nullptr);
    // This test holds no reference of its own, so the pointer must not be used once the scene has
    // dropped the view.
    help = nullptr;
    auto anyPictureKept = [&] {
        for (const char* picture : pictures)
        {
            if (cache->getTextureForKey(picture))
                return true;
        }
        return false;
    };
    // Loading goes on in the background for an unknown time, so the wait ends on a condition, with
    // a limit that keeps a leak from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (anyPictureKept() && std::chrono::steady_clock::now() < deadline)
    {
        stage.frames(1);
        // Drops autoreleased references, which would otherwise keep objects and their textures
        // alive while the loop waits.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    EXPECT_FALSE(anyPictureKept());
}

TEST_F(GLHelpView, theBackdropIsLeftUndrawnWhereThePicturesFillTheView)
{
    kiln::Renderer* renderer = stage.director->getRenderer();
    auto draw = [&] {
        // Visits and renders the scene without stepping a frame; the backdrop's visibility is read
        // only after such a draw.
        stage.scene->visit(renderer, kiln::Mat4::IDENTITY, 0);
        renderer->render();
    };
    draw();
    EXPECT_TRUE(help->getPage(0)->isVisible());
    EXPECT_FALSE(help->getBackdrop()->isVisible());
    EXPECT_TRUE(help->coversWindow());

    // Between two pages both pictures fill the view; pulled past the first
    // page the backdrop shows beside it, and covers all the same.
    struct Case
    {
        const char* what;
        float x;
        bool backdrop;
    };
    // At -300 the first picture covers up to x = 724 and the second the rest. At 40 a strip from 0
    // to 40 has no picture, so the backdrop must be drawn there.
    for (const Case& c : {Case{"between the first two pages", -300.0f, false},
                          Case{"bounced past the first page", 40.0f, true}})
    {
        help->getScrollView()->getContainer()->setPositionX(c.x);
        draw();
        EXPECT_EQ(help->getBackdrop()->isVisible(), c.backdrop) << c.what;
        EXPECT_TRUE(help->coversWindow()) << c.what;
    }
}
