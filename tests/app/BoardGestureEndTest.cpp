#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "2d/Sprite.h"
#include "base/Director.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "math/Vec2.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/UserDefault.h"

#include "CircuitBoard.h"
#include "CircuitPartRecord.h"
#include "SideMenu.h"
#include "ThumbnailWriter.h"
#include "TolvarunScene.h"
#include "app/AppTestFixture.h"
#include "support/TolvarunSceneProbe.h"

using kiln::Vec2;
using Probe = TolvarunSceneProbe;
using tolvarun::testing::AppHarness;
using tolvarun::testing::AppTestFixture;

namespace {

constexpr float kDesignWidth = 1024.0f;
constexpr float kDesignHeight = 768.0f;
// The trash icon's centre at the bottom of the window.
const Vec2 kTrashCentre(512, 48);
// The straight's palette icon with the menu at its bar (x = 10 + the start's
// 60 + 55 + half the straight's 60; y = the strip's bottom + 5 + half its
// height of 45).
const Vec2 kStraightIcon(155, 695.5f);
// Where the ghost's centre lies wholly below the strip: the strip's bottom
// (768 - 100) less half the straight's height.
constexpr float kBelowStrip = 668.0f - 22.5f;
// At zoom 1 the board shows its middle: board point = window point + this.
const Vec2 kBoardAtZoom1(512, 384);

const char* const kCircuitA = "20260101120002";
const char* const kCircuitB = "20260101120001";
// Circuit A: three straights apart from each other, open at start; circuit B:
// one corner. A stands in the middle of the list, B to its right.
const std::string kTwoCircuits = std::string("<key>open</key><true/>") +
                                 "<key>savelist</key><string>[{\"id\":\"" + kCircuitA +
                                 "\",\"name\":\"A\"},{\"id\":\"" + kCircuitB + "\",\"name\":\"B\"}]</string>" +
                                 "<key>load</key><string>" + kCircuitA + "</string>" + "<key>" + kCircuitA +
                                 "</key><string>[{\"rot\":0,\"type\":1,\"x\":700,\"y\":900},"
                                 "{\"rot\":0,\"type\":1,\"x\":1000,\"y\":760},"
                                 "{\"rot\":0,\"type\":1,\"x\":1300,\"y\":760}]</string>" +
                                 "<key>" + kCircuitB +
                                 "</key><string>[{\"rot\":0,\"type\":2,\"x\":1000,\"y\":700}]</string>";
// A window point of A's straight at board (1300, 760), and of bare board.
const Vec2 kThirdStraight(788, 376);
const Vec2 kGround(300, 200);

std::vector<CircuitPartRecord> stored(const std::string& circuitId)
{
    return CircuitPartRecord::parse(kiln::UserDefault::getInstance()->getStringForKey(circuitId.c_str(), ""));
}

::testing::AssertionResult near(const kiln::Color4B& actual, const kiln::Color4B& expected)
{
    const int tolerance = 24;
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rgb (" << int(actual.r) << ", " << int(actual.g) << ", "
                                         << int(actual.b) << "), expected (" << int(expected.r) << ", "
                                         << int(expected.g) << ", " << int(expected.b) << ")";
}

// The designer with circuit A open and the menu at its bar, the wheel on, as
// a user finds it after opening A. Every test here drives the pointer and the
// wheel as quick hands do, in fixed frames.
class GLBoardGestureEnd : public AppTestFixture
{
protected:
    void SetUp() override
    {
        AppHarness::Options options;
        options.preferences = kTwoCircuits;
        start(options);
        if (!started())
            return;
        app = &AppTestFixture::app();
        scene = app->scene();
        board = Probe::board(*scene);
        ASSERT_NE(board, nullptr);
        ASSERT_EQ(Probe::currentId(*scene), kCircuitA);
        ASSERT_EQ(Probe::parts(*scene).size(), 3);
        app->useSteppedClock();
        scene->sideMenu().openMenuBar(true);
        app->advance(1.0f);
        ASSERT_TRUE(Probe::wheelListener(*scene)->isEnabled());
    }

    // Notches of the wheel away from the user where the pointer is, as many
    // as given, one frame apart; then the quiet after the burst that ends it.
    void wheelOut(int notches)
    {
        for (int notch = 0; notch < notches; ++notch)
        {
            app->scrollHere(0.0f, 1.0f);
            app->step();
        }
        app->advance(0.4f);
    }

    // The pointer pressed on the straight's icon (off its centre by `grab`)
    // and moved down in `steps` moves to `to`, one frame each.
    void dragFromPalette(Vec2 to, int steps, Vec2 grab = Vec2::ZERO)
    {
        const Vec2 from = kStraightIcon + grab;
        app->press(from);
        app->step();
        for (int i = 1; i <= steps; ++i)
        {
            app->moveTo(from + (to - from) * (static_cast<float>(i) / steps));
            app->step();
        }
    }

    // A's third straight picked up and dragged 40 points right, the button
    // still down; whether it was picked up.
    bool dragThirdStraightHeld()
    {
        app->press(kThirdStraight);
        app->advance(0.1f);
        if (!Probe::partDragMode(*scene))
            return false;
        for (int i = 1; i <= 4; ++i)
        {
            app->moveTo(kThirdStraight + Vec2(10.0f * i, 0));
            app->step();
        }
        return true;
    }

    // Whatever a gesture leaves behind when it is over.
    void expectNothingHeld()
    {
        EXPECT_FALSE(scene->circuitBoard().isGestureHeld());
        EXPECT_EQ(Probe::paletteGhost(*scene), nullptr);
        EXPECT_EQ(Probe::droppedPart(*scene), nullptr);
        EXPECT_EQ(Probe::touchedPart(*scene), nullptr);
        EXPECT_EQ(Probe::snapAnchor(*scene), nullptr);
        EXPECT_TRUE(Probe::chain(*scene).empty());
        EXPECT_TRUE(board->isTouchEnabled());
        for (kiln::Node* child : scene->getChildren())
            EXPECT_EQ(dynamic_cast<TolvPartSprite*>(child), nullptr) << "a ghost is left on the scene";
        for (TolvPartSprite* part : Probe::parts(*scene))
        {
            EXPECT_EQ(part->getOpacity(), 255);
            EXPECT_EQ(part->getColor(), kiln::Color3B::WHITE);
        }
        app->advance(0.3f);
        EXPECT_EQ(Probe::trash(*scene)->getOpacity(), 0) << "the trash is left on screen";
    }

    // Renders a frame and reads the window there.
    kiln::Color4B windowPixel(Vec2 at)
    {
        unsigned char rgba[4] = {};
        app->readPixel(at, rgba);
        return kiln::Color4B(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

    // The pixel of a circuit's thumbnail file that shows a window point.
    static kiln::Color4B thumbnailPixel(const std::string& circuitId, Vec2 at)
    {
        kiln::Image image;
        const std::string path = kiln::FileUtils::getInstance()->getWritablePath() + "screen/" + circuitId + ".png";
        if (!image.initWithImageFile(path) || image.getWidth() <= 0 || !image.hasAlpha())
        {
            ADD_FAILURE() << "no RGBA thumbnail in " << path;
            return kiln::Color4B(0, 0, 0, 0);
        }
        const float scale = static_cast<float>(image.getWidth()) / kDesignWidth;
        const int x = static_cast<int>(at.x * scale);
        const int y = static_cast<int>((kDesignHeight - at.y) * scale);
        const unsigned char* pixel = image.getData() + (static_cast<size_t>(y) * image.getWidth() + x) * 4;
        return kiln::Color4B(pixel[0], pixel[1], pixel[2], pixel[3]);
    }

    AppHarness* app = nullptr;
    TolvarunScene* scene = nullptr;
    kiln::extension::ScrollView* board = nullptr;
};

} // namespace

// The part made by a palette drag, the button still down, the wheel turned
// out until the list opens: the move and the release that follow find
// nothing held (they used the part the list had freed), and the part, which
// the board showed, is stored with A.
TEST_F(GLBoardGestureEnd, theListOpeningMidDropEndsTheDropWhole)
{
    dragFromPalette(Vec2(400, 300), 8);
    ASSERT_EQ(Probe::parts(*scene).size(), 4);
    wheelOut(8);
    ASSERT_TRUE(Probe::listOpen(*scene));
    EXPECT_FALSE(scene->circuitBoard().isGestureHeld());

    app->moveTo(Vec2(420, 320));
    app->step();
    app->release(Vec2(440, 340));
    app->step();

    const std::vector<CircuitPartRecord> records = stored(kCircuitA);
    ASSERT_EQ(records.size(), 4);
    EXPECT_TRUE(Probe::parts(*scene).empty());
    expectNothingHeld();
    // A's picture shows it too, as the board stood at its last picture (zoom
    // 1, centred), though the board was zoomed out when the drop ended.
    ThumbnailWriter::getInstance()->finish();
    app->step();
    const Vec2 dropped = Vec2(static_cast<float>(records[3].x), static_cast<float>(records[3].y)) - kBoardAtZoom1;
    EXPECT_FALSE(near(thumbnailPixel(kCircuitA, dropped), thumbnailPixel(kCircuitA, kGround)))
        << "the dropped part is not in the picture";
}

// The wheel turned while the ghost is still over the strip: the list opens,
// and the drag that goes on over the list neither makes a part on the hidden
// board nor writes to A. B, opened next, shows only its own corner, and its
// next gesture stores only that.
TEST_F(GLBoardGestureEnd, aDropStillOnTheStripWhenTheListOpensWritesNowhere)
{
    dragFromPalette(kStraightIcon + Vec2(20, -20), 2);
    wheelOut(8);
    ASSERT_TRUE(Probe::listOpen(*scene));
    app->moveTo(Vec2(400, 400));
    app->step();
    app->moveTo(Vec2(500, 300));
    app->step();
    app->release();
    app->step();

    EXPECT_EQ(stored(kCircuitA).size(), 3);
    EXPECT_TRUE(Probe::parts(*scene).empty());
    expectNothingHeld();

    // B stands right of A in the list.
    app->click(Vec2(kDesignWidth / 2 + 380, kDesignHeight / 2));
    app->advance(0.6f);
    ASSERT_EQ(Probe::currentId(*scene), kCircuitB);
    ASSERT_EQ(Probe::parts(*scene).size(), 1);
    EXPECT_EQ(Probe::parts(*scene).at(0)->spriteType, kSpriteTypeCorner);
    EXPECT_EQ(Probe::counts(*scene)[kSpriteTypeStraight], 0);
    // A tap turns the corner and stores B.
    const Vec2 corner = Probe::parts(*scene).at(0)->getPosition() - kBoardAtZoom1;
    app->click(corner);
    app->advance(0.1f);
    EXPECT_EQ(stored(kCircuitB).size(), 1);
    EXPECT_EQ(stored(kCircuitA).size(), 3);
}

// A part picked up and dragged, the wheel turned out mid-drag: the list
// opens and the release comes over it. The trash goes, the board is not
// left frozen, and A, opened again, scrolls under a drag of the board.
TEST_F(GLBoardGestureEnd, thePartHeldWhenTheListOpensIsPutDown)
{
    ASSERT_TRUE(dragThirdStraightHeld());
    wheelOut(8);
    ASSERT_TRUE(Probe::listOpen(*scene));
    app->release();
    app->step();
    expectNothingHeld();
    // Put down where the drag had taken it, and stored so.
    const std::vector<CircuitPartRecord> records = stored(kCircuitA);
    ASSERT_EQ(records.size(), 3);
    EXPECT_NEAR(records[2].x, 1340, 1.5);

    app->click(Vec2(kDesignWidth / 2, kDesignHeight / 2));
    app->advance(0.6f);
    ASSERT_EQ(Probe::currentId(*scene), kCircuitA);
    ASSERT_FALSE(Probe::listOpen(*scene));
    EXPECT_EQ(Probe::trash(*scene)->getOpacity(), 0);
    const Vec2 offsetBefore = board->getContentOffset();
    app->drag(kGround, kGround + Vec2(60, 40), 6);
    app->advance(0.1f);
    EXPECT_NE(board->getContentOffset(), offsetBefore) << "the board no longer scrolls";
}

// Every way the board is taken from the pointer ends what it holds, as a
// cancel: the menu opening over the board, the circuit cleared, an alert's
// cancel of the touch. Each leaves nothing behind, and the board answers the
// next gesture.
TEST_F(GLBoardGestureEnd, everyModeChangeEndsTheHeldGestureWhole)
{
    struct Case
    {
        const char* name;
        std::function<void()> takeAway;
    };
    const std::vector<Case> cases = {
        {"menu fully open", [this] { scene->sideMenu().openMenuBarAll(true); }},
        {"held gesture ended", [this] { scene->circuitBoard().endHeldGesture(); }},
        {"circuit cleared", [this] { scene->circuitBoard().clearCircuit(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A part picked up and dragged, then a palette drop under way.
        if (!Probe::parts(*scene).empty())
        {
            TolvPartSprite* part = Probe::parts(*scene).at(0);
            const Vec2 at = part->getParent()->convertToWorldSpace(part->getPosition());
            app->press(at);
            app->advance(0.5f);
            ASSERT_TRUE(Probe::chainDragMode(*scene));
            app->moveTo(at + Vec2(0, -20));
            app->step();
            c.takeAway();
            app->release();
            app->step();
            expectNothingHeld();
        }
        scene->sideMenu().openMenuBar(true);
        app->advance(1.0f);
        dragFromPalette(Vec2(400, 300), 6);
        ASSERT_NE(Probe::droppedPart(*scene), nullptr);
        c.takeAway();
        app->release();
        app->step();
        expectNothingHeld();
        scene->sideMenu().openMenuBar(true);
        app->advance(1.0f);
    }
    // The palette still answers.
    const size_t before = Probe::parts(*scene).size();
    dragFromPalette(Vec2(400, 300), 6);
    app->release();
    app->step();
    EXPECT_EQ(Probe::parts(*scene).size(), before + 1);
}

// One straight of three thrown in the trash; the list opened 3 s later: A's
// thumbnail shows the board without it (the picture was taken while it
// still lay there for its vanishing).
TEST_F(GLBoardGestureEnd, theThumbnailLeavesOutAPartThrownAway)
{
    const kiln::Color4B asphalt = windowPixel(kThirdStraight);
    app->press(kThirdStraight);
    app->advance(0.1f);
    ASSERT_TRUE(Probe::partDragMode(*scene));
    for (int i = 1; i <= 8; ++i)
    {
        app->moveTo(kThirdStraight + (kTrashCentre - kThirdStraight) * (i / 8.0f));
        app->step();
    }
    app->release();
    app->step();
    EXPECT_EQ(stored(kCircuitA).size(), 2);
    app->advance(3.0f);
    // Where the thrown part lay, once it has vanished: bare board.
    const kiln::Color4B ground = windowPixel(kTrashCentre + Vec2(10, 10));
    ASSERT_FALSE(near(asphalt, ground));

    app->moveTo(kGround);
    wheelOut(8);
    ASSERT_TRUE(Probe::listOpen(*scene));
    app->step();
    ThumbnailWriter::getInstance()->finish();
    app->step();
    EXPECT_TRUE(near(thumbnailPixel(kCircuitA, kTrashCentre + Vec2(10, 10)), ground));
}

// The board flicked into a glide, and a part pressed while it glides: the
// press stops the board, the part is picked up and dragged elsewhere. The
// board is at rest from then on, so the drag's release photographs it, and
// the list's picture shows the part where it now lies.
TEST_F(GLBoardGestureEnd, aPartDraggedOffAGlidingBoardIsInTheThumbnail)
{
    const kiln::Color4B asphalt = windowPixel(kThirdStraight);
    const Vec2 step(12.0f, 0.0f);
    Vec2 at = kGround;
    app->press(at);
    app->step();
    for (int i = 0; i < 4; ++i)
    {
        at += step;
        app->moveTo(at);
        app->step();
    }
    app->release(at + step);
    app->step();
    app->step();
    ASSERT_TRUE(Probe::scrolling(*scene));

    TolvPartSprite* third = Probe::parts(*scene).at(2);
    const Vec2 pressed = third->getParent()->convertToWorldSpace(third->getPosition());
    app->press(pressed);
    app->advance(0.15f);
    ASSERT_TRUE(Probe::partDragMode(*scene));
    const Vec2 to = pressed + Vec2(0.0f, -200.0f);
    for (int i = 1; i <= 8; ++i)
    {
        app->moveTo(pressed + (to - pressed) * (i / 8.0f));
        app->step();
    }
    app->release();
    app->advance(1.0f);
    EXPECT_FALSE(Probe::scrolling(*scene));
    ASSERT_TRUE(near(windowPixel(to), asphalt));

    app->moveTo(kGround);
    wheelOut(8);
    ASSERT_TRUE(Probe::listOpen(*scene));
    app->step();
    ThumbnailWriter::getInstance()->finish();
    app->step();
    EXPECT_TRUE(near(thumbnailPixel(kCircuitA, to), asphalt));
    EXPECT_FALSE(near(thumbnailPixel(kCircuitA, pressed), asphalt));
}

// At zoom 0.5 a lone straight held until its chain (of one) is picked up,
// and a chain of two, dragged to the window's right edge and beyond: their
// boxes stay on the board's content, the chain's shape kept. So does a
// single part's drag and a palette drop at the edge.
TEST_F(GLBoardGestureEnd, noPartOrChainLeavesTheBoard)
{
    board->setZoomScale(0.5f);
    board->setContentOffset(Vec2::ZERO);
    app->advance(0.5f);
    const kiln::Size content = board->getContentSize();
    auto expectOnBoard = [&](const char* what) {
        for (TolvPartSprite* part : Probe::parts(*scene))
        {
            const kiln::Rect box = part->getBoundingBox();
            EXPECT_GE(box.getMinX(), -0.01f) << what;
            EXPECT_GE(box.getMinY(), -0.01f) << what;
            EXPECT_LE(box.getMaxX(), content.width + 0.01f) << what;
            EXPECT_LE(box.getMaxY(), content.height + 0.01f) << what;
        }
    };
    auto inWindow = [](TolvPartSprite* part) { return part->getParent()->convertToWorldSpace(part->getPosition()); };

    // Two of A's straights joined end to end, the third alone.
    TolvPartSprite* second = Probe::parts(*scene).at(1);
    TolvPartSprite* third = Probe::parts(*scene).at(2);
    third->setPosition(second->getPosition() + Vec2(second->getContentSize().width, 0));
    scene->circuitBoard().linkLyingEnds();
    ASSERT_EQ(second->fitB.linkedPart, third);
    const Vec2 shape = third->getPosition() - second->getPosition();

    struct Case
    {
        const char* name;
        TolvPartSprite* part;
        float hold;
    };
    for (const Case& c : {Case{"a lone part's chain", Probe::parts(*scene).at(0), 0.8f},
                          Case{"a chain of two", second, 0.8f}, Case{"a single part", Probe::parts(*scene).at(0), 0.1f}})
    {
        SCOPED_TRACE(c.name);
        const Vec2 from = inWindow(c.part);
        app->press(from);
        app->advance(c.hold);
        ASSERT_TRUE(Probe::partDragMode(*scene));
        for (int i = 1; i <= 12; ++i)
        {
            app->moveTo(Vec2(from.x + (1100 - from.x) * (i / 12.0f), from.y - 400 * (i / 12.0f)));
            app->step();
            expectOnBoard(c.name);
        }
        app->release();
        app->step();
        expectOnBoard(c.name);
        EXPECT_LT(third->getPosition().distance(second->getPosition() + shape), 0.01f);
    }
    const std::vector<CircuitPartRecord> records = stored(kCircuitA);
    for (const CircuitPartRecord& record : records)
        EXPECT_LE(record.x, content.width);

    dragFromPalette(Vec2(1020, 300), 6);
    expectOnBoard("a drop");
    app->release(Vec2(1100, 300));
    app->step();
    expectOnBoard("a drop");
}

// A palette drop lands under the pointer, keeping where the icon was
// grabbed, however the drag went: in small steps released without another
// move once the ghost lies wholly below the strip, in one quick flick, or in
// a few fast moves.
TEST_F(GLBoardGestureEnd, aDropLandsUnderThePointerAsGrabbed)
{
    const Vec2 grab(12, -8);
    struct Case
    {
        const char* name;
        Vec2 to;
        int steps;
    };
    // The pointer's place that puts the ghost just below the strip.
    const float justBelow = kBelowStrip - 1 + grab.y;
    const std::vector<Case> cases = {
        {"small steps, released without a move", Vec2(kStraightIcon.x + grab.x, justBelow), 9},
        {"one flick", Vec2(420, 300), 1},
        {"fast moves", Vec2(600, 260), 3},
    };
    size_t count = Probe::parts(*scene).size();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dragFromPalette(c.to, c.steps, grab);
        app->release();
        app->step();
        const std::vector<CircuitPartRecord> records = stored(kCircuitA);
        EXPECT_EQ(records.size(), count + 1) << "nothing dropped";
        if (records.size() != ++count)
        {
            count = records.size();
            continue;
        }
        // The ghost's centre was the icon's: the part's centre lies where
        // the pointer put the ghost.
        const Vec2 expected = c.to - grab + kBoardAtZoom1;
        EXPECT_NEAR(records.back().x, expected.x, 1.5);
        EXPECT_NEAR(records.back().y, expected.y, 1.5);
        expectNothingHeld();
    }
}

// A double tap zooms the board in, animated; a straight dropped once it has
// zoomed, the wheel out to the list: A's thumbnail shows the straight where
// the window showed it (the double tap's zoom never ended as a scroll, and
// the thumbnail showed A as it was before).
TEST_F(GLBoardGestureEnd, aDropAfterADoubleTapZoomIsInTheThumbnail)
{
    app->click(kGround);
    app->advance(0.1f);
    app->click(kGround);
    app->advance(1.0f);
    ASSERT_FLOAT_EQ(board->getZoomScale(), 2.0f);
    const Vec2 drop(600, 300);
    dragFromPalette(drop, 8);
    app->release();
    app->advance(1.0f);
    ASSERT_EQ(stored(kCircuitA).size(), 4);
    const kiln::Color4B shown = windowPixel(drop);
    ASSERT_FALSE(near(shown, windowPixel(kGround))) << "the straight is not under the pointer";
    wheelOut(20);
    ASSERT_TRUE(Probe::listOpen(*scene));
    app->step();
    ThumbnailWriter::getInstance()->finish();
    app->step();
    EXPECT_TRUE(near(thumbnailPixel(kCircuitA, drop), shown));
}

// The window closed while a part is dragged (the run cancels the touches
// still held, as the harness's end does): the next run finds the part where
// the board showed it.
TEST_F(GLBoardGestureEnd, closingTheWindowMidDragKeepsThePartWhereItWasShown)
{
    ASSERT_TRUE(dragThirdStraightHeld());
    startAgain();
    if (!started())
        return;
    const std::vector<CircuitPartRecord> records = stored(kCircuitA);
    ASSERT_EQ(records.size(), 3);
    EXPECT_NEAR(records[2].x, 1340, 1.5);
}

// The board scrolled to its left edge, the wheel turned out: the zoom about
// the window's middle ends with the board still filling the window (a strip
// beyond its edge was left black).
TEST_F(GLBoardGestureEnd, aWheelZoomEndsWithTheBoardFillingTheWindow)
{
    board->setContentOffset(Vec2(0, -kDesignHeight / 2), false);
    app->advance(0.5f);
    app->moveTo(kGround);
    wheelOut(5);
    ASSERT_FALSE(Probe::listOpen(*scene));
    const Vec2 offset = board->getContentOffset();
    const float zoom = board->getZoomScale();
    const kiln::Size content = board->getContentSize();
    EXPECT_LE(offset.x, 0.0f);
    EXPECT_LE(offset.y, 0.0f);
    EXPECT_GE(offset.x + content.width * zoom, kDesignWidth);
    EXPECT_GE(offset.y + content.height * zoom, kDesignHeight);
}
