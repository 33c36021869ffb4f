#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cmath>
#include <vector>

#include "2d/Sprite.h"
#include "base/Director.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "math/Vec2.h"
#include "platform/AlertQueue.h"
#include "platform/GLView.h"
#include "platform/MessageBox.h"
#include "platform/UserDefault.h"
#include "platform/linux/AlertSheet.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/TextureCache.h"

#include "CircuitPartRecord.h"
#include "TolvarunScene.h"
#include "app/AppTestFixture.h"
#include "support/BoardEnds.h"
#include "support/TolvarunSceneProbe.h"

using kiln::Vec2;
using Probe = TolvarunSceneProbe;
using tolvarun::testing::AppHarness;
using tolvarun::testing::AppTestFixture;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
// The trash icon's centre at the bottom of the window, in design points.
const Vec2 kTrashCentre(512, 48);
// Where the straight part's palette icon stands with the menu at its bar:
// x = 10 + start width 60 + 55 + half the straight's 60; y = the strip's
// bottom (768 - 100) + 5 + half its height 45.
const Vec2 kStraightIcon(155, 695.5f);
// An oval: two straights along the bottom, four corners turning left, two
// straights along the top and four corners back to the start.
const std::vector<SpriteType> kOval = {
    kSpriteTypeStraight, kSpriteTypeStraight, kSpriteTypeCorner,   kSpriteTypeCorner,
    kSpriteTypeCorner,   kSpriteTypeCorner,   kSpriteTypeStraight, kSpriteTypeStraight,
    kSpriteTypeCorner,   kSpriteTypeCorner,   kSpriteTypeCorner,   kSpriteTypeCorner,
};

// The designer with a circuit open on the board, as after opening one from
// the list: the list closed, the side menu at its bar showing the palette.
// Gestures go in as design points, time as fixed frames.
class GLPartGestures : public AppTestFixture
{
protected:
    void SetUp() override
    {
        startLater();
        if (!started())
            return;
        app = &AppTestFixture::app();
        scene = app->scene();
        board = Probe::board(*scene);
        ASSERT_NE(board, nullptr);
        Probe::listOpen(*scene) = false;
        Probe::circuitOpen(*scene) = true;
        Probe::currentId(*scene) = "gestures";
        Probe::listBackdrop(*scene)->setVisible(false);
        Probe::list(*scene)->setTouchEnabled(false);
        kiln::Sprite* tabBase = Probe::tabBase(*scene);
        tabBase->stopAllActions();
        const float visibleHeight = kiln::Director::getInstance()->getVisibleSize().height;
        tabBase->setPositionY(visibleHeight + tabBase->getContentSize().height / 2 - 100);
        app->step();
    }

    // A part registered on the board with its centre under a window point.
    TolvPartSprite* place(SpriteType kind, Vec2 windowPoint, float rotation = 0.0f)
    {
        TolvPartSprite* part = TolvPartSprite::create(g_sParts[kind]);
        EXPECT_NE(part, nullptr);
        part->spriteType = kind;
        part->setRotation(rotation);
        board->addChild(part);
        part->setPosition(board->getContainer()->convertToNodeSpace(windowPoint));
        scene->circuitBoard().setNewPart(part);
        return part;
    }

    Vec2 onBoard(const FitablePoint& end) { return BoardEnds::onBoard(board, end); }

    Vec2 inWindow(TolvPartSprite* part)
    {
        return part->getParent()->convertToWorldSpace(part->getPosition());
    }

    void putEndAt(FitablePoint& end, Vec2 at) { BoardEnds::putEndAt(board, end, at); }
    static void linkByHand(FitablePoint& a, FitablePoint& b) { BoardEnds::linkByHand(a, b); }

    // Every gesture ends with the links checked.
    void releaseAt(Vec2 at)
    {
        app->release(at);
        expectLinksTwoWay();
    }

    // A release that follows the last move without one of its own, as a
    // real pointer's does.
    void releaseHere()
    {
        app->release();
        expectLinksTwoWay();
    }

    void clickAt(Vec2 at)
    {
        app->click(at);
        expectLinksTwoWay();
    }

    // Presses a part and keeps still until it is picked up.
    void pickUp(Vec2 at)
    {
        app->press(at);
        app->advance(0.1f);
        ASSERT_TRUE(Probe::partDragMode(*scene));
    }

    // Moves the held pointer in small steps, one frame each.
    void dragHeld(Vec2 from, Vec2 to, int steps = 8)
    {
        for (int i = 1; i <= steps; ++i)
        {
            app->moveTo(from + (to - from) * (static_cast<float>(i) / steps));
            app->step();
        }
    }

    // Where the palette icon of a kind stands, in the window.
    Vec2 iconAt(SpriteType kind)
    {
        TolvPartSprite* icon = scene->sideMenu().paletteIcon(kind);
        return icon->getParent()->convertToWorldSpace(icon->getPosition());
    }

    // A palette drop released at once: out of the strip to `at` (the move
    // that makes the part there), released. The part made, or null.
    TolvPartSprite* quickDrop(SpriteType kind, Vec2 at)
    {
        const int before = static_cast<int>(Probe::parts(*scene).size());
        app->press(iconAt(kind));
        app->moveTo(at);
        app->step();
        releaseHere();
        app->step();
        if (static_cast<int>(Probe::parts(*scene).size()) != before + 1)
            return nullptr;
        return Probe::parts(*scene).back();
    }

    // The circuit stored as the open one and opened on the emptied board.
    void loadCircuit(const std::vector<CircuitPartRecord>& records)
    {
        scene->circuitBoard().clearCircuit();
        kiln::UserDefault::getInstance()->setStringForKey("gestures", CircuitPartRecord::serialize(records));
        scene->storage().loadData("gestures");
        app->step();
    }

    std::vector<CircuitPartRecord> stored()
    {
        return CircuitPartRecord::parse(kiln::UserDefault::getInstance()->getStringForKey("gestures"));
    }

    kiln::Texture2D* texture(const char* file)
    {
        return kiln::Director::getInstance()->getTextureCache()->addImage(file);
    }

    void expectLinksTwoWay() { BoardEnds::expectLinksTwoWay(Probe::parts(*scene)); }

    void expectOnBoard(TolvPartSprite* part)
    {
        const kiln::Rect box = part->getBoundingBox();
        const kiln::Size content = board->getContentSize();
        EXPECT_GE(box.getMinX(), -0.01f);
        EXPECT_GE(box.getMinY(), -0.01f);
        EXPECT_LE(box.getMaxX(), content.width + 0.01f);
        EXPECT_LE(box.getMaxY(), content.height + 0.01f);
    }

    AppHarness* app = nullptr;
    TolvarunScene* scene = nullptr;
    kiln::extension::ScrollView* board = nullptr;
};

TEST_F(GLPartGestures, paletteDropPlacesThePartUnderTheFinger)
{
    app->press(kStraightIcon);
    // The ghost follows the finger out of the strip; the next move puts the
    // part where the ghost is, and later moves carry the part.
    app->moveTo(Vec2(300, 500));
    app->step();
    app->moveTo(Vec2(301, 500));
    app->step();
    ASSERT_EQ(Probe::parts(*scene).size(), 1);
    TolvPartSprite* part = Probe::parts(*scene).at(0);
    EXPECT_EQ(part->getOpacity(), 150);
    app->moveTo(Vec2(420, 350));
    app->step();
    releaseAt(Vec2(420, 350));
    app->step();

    EXPECT_EQ(part->spriteType, kSpriteTypeStraight);
    EXPECT_EQ(part->getParent(), board->getContainer());
    const Vec2 at = inWindow(part);
    // Pointer positions pass through window pixels: within a point.
    EXPECT_NEAR(at.x, 419, 1.0f);
    EXPECT_NEAR(at.y, 350, 1.0f);
    EXPECT_EQ(part->getOpacity(), 255);
    EXPECT_EQ(Probe::counts(*scene)[kSpriteTypeStraight], 1);
    EXPECT_EQ(Probe::paletteGhost(*scene), nullptr);
    EXPECT_EQ(Probe::droppedPart(*scene), nullptr);
    expectLinksTwoWay();
}

TEST_F(GLPartGestures, paletteReleaseOverTheStripPlacesNothing)
{
    const int childrenBefore = static_cast<int>(scene->getChildrenCount());
    app->press(kStraightIcon);
    app->step();
    EXPECT_EQ(static_cast<int>(scene->getChildrenCount()), childrenBefore + 1);
    app->moveTo(kStraightIcon + Vec2(40, -10));
    app->step();
    releaseAt(kStraightIcon + Vec2(40, -10));
    app->step();

    EXPECT_TRUE(Probe::parts(*scene).empty());
    EXPECT_EQ(Probe::counts(*scene)[kSpriteTypeStraight], 0);
    EXPECT_EQ(Probe::paletteGhost(*scene), nullptr);
    EXPECT_EQ(static_cast<int>(scene->getChildrenCount()), childrenBefore);
}

TEST_F(GLPartGestures, paletteDropSnapsOntoAFreeEnd)
{
    TolvPartSprite* anchor = place(kSpriteTypeStraight, Vec2(300, 400));
    app->press(kStraightIcon);
    app->moveTo(Vec2(420, 420));
    app->step();
    app->moveTo(Vec2(421, 420));
    app->step();
    // Fit A of the dropped part comes within 30 of the anchor's fit B.
    app->moveTo(Vec2(370, 410));
    app->step();
    releaseAt(Vec2(370, 410));
    app->step();

    ASSERT_EQ(Probe::parts(*scene).size(), 2);
    TolvPartSprite* dropped = Probe::parts(*scene).at(1);
    EXPECT_EQ(dropped->fitA.linkedPart, anchor);
    EXPECT_EQ(anchor->fitB.linkedPart, dropped);
    EXPECT_LT(onBoard(dropped->fitA).distance(onBoard(anchor->fitB)), 0.01f);
    expectLinksTwoWay();
}

TEST_F(GLPartGestures, quickClickTurnsThePartAndRelinksIt)
{
    TolvPartSprite* left = place(kSpriteTypeStraight, Vec2(300, 400));
    TolvPartSprite* old = place(kSpriteTypeStraight, Vec2(600, 200));
    // Turned by 45 more (to 360), this part's fit A lies on the left part's
    // fit B, facing it; the link it has now is to a part it no longer meets.
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(360, 400), 315);
    linkByHand(part->fitB, old->fitA);
    const Vec2 centre = inWindow(part);

    clickAt(centre);
    app->advance(0.5f);

    EXPECT_FLOAT_EQ(part->getRotation(), 360.0f);
    EXPECT_EQ(part->fitA.linkedPart, left);
    EXPECT_EQ(left->fitB.linkedPart, part);
    EXPECT_EQ(part->fitB.linkedPart, nullptr);
    EXPECT_EQ(old->fitA.linkedPart, nullptr);
    // The hold steps of a finished press do nothing.
    EXPECT_FALSE(Probe::partDragMode(*scene));
    EXPECT_EQ(part->getOpacity(), 255);
    EXPECT_EQ(Probe::touchedPart(*scene), nullptr);
    expectLinksTwoWay();
}

TEST_F(GLPartGestures, holdingStillPicksUpThePartThenTheChain)
{
    TolvPartSprite* left = place(kSpriteTypeStraight, Vec2(300, 400));
    TolvPartSprite* right = place(kSpriteTypeStraight, Vec2(360, 400));
    linkByHand(left->fitB, right->fitA);
    kiln::Sprite* trash = Probe::trash(*scene);

    app->press(inWindow(left));
    app->step(0.04f);
    app->step(0.04f);
    EXPECT_FALSE(Probe::partDragMode(*scene));
    app->step(0.02f);
    EXPECT_TRUE(Probe::partDragMode(*scene));
    EXPECT_EQ(left->getOpacity(), 150);
    EXPECT_FALSE(board->isTouchEnabled());
    app->advance(0.25f);
    EXPECT_EQ(trash->getOpacity(), 255);
    EXPECT_FALSE(Probe::chainDragMode(*scene));

    app->advance(0.1f);
    ASSERT_TRUE(Probe::chainDragMode(*scene));
    ASSERT_EQ(Probe::chain(*scene).size(), 2);
    EXPECT_EQ(Probe::chainEndA(*scene), &left->fitA);
    EXPECT_EQ(Probe::chainEndB(*scene), &right->fitB);
    EXPECT_EQ(left->getOpacity(), 100);
    EXPECT_EQ(right->getOpacity(), 100);

    const Vec2 leftBefore = left->getPosition();
    const Vec2 rightBefore = right->getPosition();
    dragHeld(Vec2(300, 400), Vec2(340, 500));
    releaseAt(Vec2(340, 500));
    app->advance(0.3f);

    // Rigidly, and within a point of the pointer's way.
    EXPECT_EQ(right->getPosition() - left->getPosition(), rightBefore - leftBefore);
    EXPECT_NEAR(left->getPosition().x - leftBefore.x, 40, 1.0f);
    EXPECT_NEAR(left->getPosition().y - leftBefore.y, 100, 1.0f);
    EXPECT_EQ(left->fitB.linkedPart, right);
    EXPECT_EQ(left->getOpacity(), 255);
    EXPECT_EQ(right->getOpacity(), 255);
    EXPECT_TRUE(board->isTouchEnabled());
    EXPECT_EQ(trash->getOpacity(), 0);
    EXPECT_TRUE(Probe::chain(*scene).empty());
    EXPECT_FALSE(Probe::chainDragMode(*scene));
    expectLinksTwoWay();
}

TEST_F(GLPartGestures, partDraggedOutOfAChainLeavesItsNeighboursFree)
{
    TolvPartSprite* left = place(kSpriteTypeStraight, Vec2(300, 400));
    TolvPartSprite* middle = place(kSpriteTypeStraight, Vec2(360, 400));
    TolvPartSprite* right = place(kSpriteTypeStraight, Vec2(420, 400));
    linkByHand(left->fitB, middle->fitA);
    linkByHand(middle->fitB, right->fitA);

    pickUp(Vec2(360, 400));
    dragHeld(Vec2(360, 400), Vec2(360, 250));
    releaseAt(Vec2(360, 250));
    app->step();

    EXPECT_EQ(middle->fitA.linkedPart, nullptr);
    EXPECT_EQ(middle->fitB.linkedPart, nullptr);
    EXPECT_EQ(left->fitB.linkedPart, nullptr);
    EXPECT_EQ(right->fitA.linkedPart, nullptr);
}

TEST_F(GLPartGestures, cancelledDragPutsThePartDownAsItIs)
{
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(400, 300));
    kiln::Sprite* trash = Probe::trash(*scene);
    pickUp(Vec2(400, 300));
    dragHeld(Vec2(400, 300), kTrashCentre);
    ASSERT_EQ(part->getColor(), kiln::Color3B(0, 30, 70));

    // The mouse's touch is number 0; where it is cancelled does not matter.
    intptr_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    kiln::Director::getInstance()->getOpenGLView()->handleTouchesCancel(1, &id, &x, &y);
    app->advance(0.3f);

    EXPECT_TRUE(Probe::parts(*scene).contains(part));
    EXPECT_EQ(part->getOpacity(), 255);
    EXPECT_EQ(part->getColor(), kiln::Color3B::WHITE);
    EXPECT_TRUE(board->isTouchEnabled());
    EXPECT_EQ(trash->getOpacity(), 0);
    EXPECT_EQ(Probe::touchedPart(*scene), nullptr);
    EXPECT_FALSE(Probe::partDragMode(*scene));
    // Kept where it was put down, as a release keeps it.
    const std::vector<CircuitPartRecord> records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].x, part->getPositionX());
    EXPECT_EQ(records[0].y, part->getPositionY());
    releaseAt(kTrashCentre);
    app->step();
    EXPECT_TRUE(Probe::parts(*scene).contains(part));
}

TEST_F(GLPartGestures, holdStepOfAnEndedPressLeavesTheNextPressAlone)
{
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(300, 400));
    const Vec2 centre = inWindow(part);
    app->press(centre);
    releaseAt(centre);
    app->step(0.04f);
    app->press(centre);
    app->step(0.04f);
    // The first press's step comes due now, 0.02 s into the second press.
    app->step(0.02f);
    EXPECT_FALSE(Probe::partDragMode(*scene));
    EXPECT_EQ(part->getOpacity(), 255);
    app->step(0.04f);
    EXPECT_TRUE(Probe::partDragMode(*scene));
    releaseAt(centre);
    app->step();
}

TEST_F(GLPartGestures, partDraggedOntoTheTrashVanishesInFourFrames)
{
    TolvPartSprite* neighbour = place(kSpriteTypeStraight, Vec2(300, 300));
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(360, 300));
    linkByHand(neighbour->fitB, part->fitA);
    const int countBefore = Probe::counts(*scene)[kSpriteTypeStraight];
    kiln::Sprite* trash = Probe::trash(*scene);

    pickUp(Vec2(360, 300));
    dragHeld(Vec2(360, 300), kTrashCentre);
    EXPECT_EQ(trash->getTexture(), texture("res/common_deleat_open.png"));
    EXPECT_EQ(part->getColor(), kiln::Color3B(0, 30, 70));
    releaseAt(kTrashCentre);
    app->step(0.0f);

    EXPECT_EQ(Probe::counts(*scene)[kSpriteTypeStraight], countBefore - 1);
    EXPECT_FALSE(Probe::parts(*scene).contains(part));
    EXPECT_EQ(neighbour->fitB.linkedPart, nullptr);
    expectLinksTwoWay();
    part->retain();
    EXPECT_EQ(part->getTexture(), texture("res/common_deleat1.png"));
    EXPECT_EQ(part->getColor(), kiln::Color3B::WHITE);

    // Halfway through a frame: a press on the vanishing part picks nothing up.
    app->step(0.05f);
    app->press(kTrashCentre);
    EXPECT_EQ(Probe::touchedPart(*scene), nullptr);
    releaseAt(kTrashCentre);
    EXPECT_FLOAT_EQ(part->getRotation(), 0.0f);

    const char* frames[] = {"res/common_deleat2.png", "res/common_deleat3.png", "res/common_deleat4.png"};
    for (const char* frame : frames)
    {
        app->step(0.1f);
        EXPECT_EQ(part->getTexture(), texture(frame));
        EXPECT_NE(part->getParent(), nullptr);
    }
    app->step(0.1f);
    EXPECT_EQ(part->getParent(), nullptr);
    part->release();
}

TEST_F(GLPartGestures, pressWithoutMovementNeverDeletesAPartUnderTheTrash)
{
    TolvPartSprite* part = place(kSpriteTypeStraight, kTrashCentre);

    // A click turns it.
    clickAt(kTrashCentre);
    app->advance(0.1f);
    EXPECT_TRUE(Probe::parts(*scene).contains(part));
    EXPECT_FLOAT_EQ(part->getRotation(), 45.0f);

    // Held still until picked up, then let go where it lies: turned again.
    pickUp(kTrashCentre);
    releaseAt(kTrashCentre);
    app->advance(0.5f);
    EXPECT_TRUE(Probe::parts(*scene).contains(part));
    EXPECT_EQ(part->getParent(), board->getContainer());
    EXPECT_FLOAT_EQ(part->getRotation(), 90.0f);
    EXPECT_EQ(Probe::counts(*scene)[kSpriteTypeStraight], 1);

    // So is a chain picked up and let go without a move.
    pickUp(kTrashCentre);
    app->advance(0.3f);
    ASSERT_TRUE(Probe::chainDragMode(*scene));
    releaseAt(kTrashCentre);
    app->advance(0.5f);
    EXPECT_TRUE(Probe::parts(*scene).contains(part));
    EXPECT_EQ(part->getParent(), board->getContainer());
}

TEST_F(GLPartGestures, chainReleasedOverTheTrashIsDeletedWhole)
{
    TolvPartSprite* start = place(kSpriteTypeStart, Vec2(300, 300));
    TolvPartSprite* straight = place(kSpriteTypeStraight, Vec2(360, 300));
    linkByHand(start->fitB, straight->fitA);

    pickUp(Vec2(300, 300));
    app->advance(0.3f);
    ASSERT_TRUE(Probe::chainDragMode(*scene));
    dragHeld(Vec2(300, 300), kTrashCentre);
    releaseAt(kTrashCentre);
    app->advance(0.5f);

    EXPECT_TRUE(Probe::parts(*scene).empty());
    EXPECT_EQ(Probe::counts(*scene)[kSpriteTypeStart], 0);
    EXPECT_EQ(Probe::counts(*scene)[kSpriteTypeStraight], 0);
}

TEST_F(GLPartGestures, paletteDropReleasedAtOnceJoinsTheEndsItLiesAgainst)
{
    // The oval misses a straight, then a corner; the missing part is dropped
    // from the palette where it goes, 0.099 off, released at once after the
    // move that makes it.
    for (int missing : {1, 2})
    {
        SCOPED_TRACE(missing);
        const SpriteType kind = kOval[missing];
        const Vec2 dropAt(450, 150);
        // Where such a drop lands, tried on the empty board.
        TolvPartSprite* trial = quickDrop(kind, dropAt);
        ASSERT_NE(trial, nullptr);
        const Vec2 landed = trial->getPosition();

        std::vector<CircuitPartRecord> oval = BoardEnds::layTrack(kOval, Vec2(1000, 500), 0);
        ASSERT_EQ(oval.size(), kOval.size());
        const double dx = landed.x + 0.099 - oval[missing].x;
        const double dy = landed.y - oval[missing].y;
        for (CircuitPartRecord& record : oval)
        {
            record.x += dx;
            record.y += dy;
        }
        oval.erase(oval.begin() + missing);
        loadCircuit(oval);
        const kiln::Vector<TolvPartSprite*>& parts = Probe::parts(*scene);
        ASSERT_EQ(parts.size(), 11);
        TolvPartSprite* before = parts.at(missing - 1);
        TolvPartSprite* after = parts.at(missing);
        // Loading linked the other eleven into an open chain.
        BoardEnds::expectLinksTwoWay(parts);
        ASSERT_NE(before->fitA.linkedPart, nullptr);
        ASSERT_EQ(before->fitB.linkedPart, nullptr);
        ASSERT_EQ(after->fitA.linkedPart, nullptr);

        TolvPartSprite* dropped = quickDrop(kind, dropAt);
        ASSERT_NE(dropped, nullptr);
        EXPECT_NEAR(onBoard(dropped->fitA).distance(onBoard(before->fitB)), 0.099f, 0.01f);
        EXPECT_NEAR(onBoard(dropped->fitB).distance(onBoard(after->fitA)), 0.099f, 0.01f);
        EXPECT_EQ(dropped->fitA.linkedPart, before);
        EXPECT_EQ(before->fitB.linkedPart, dropped);
        EXPECT_EQ(dropped->fitB.linkedPart, after);
        EXPECT_EQ(after->fitA.linkedPart, dropped);

        // Held 0.8 s and dragged, a straight along the top takes all twelve.
        TolvPartSprite* held = parts.at(5);
        ASSERT_EQ(held->spriteType, kSpriteTypeStraight);
        const Vec2 from = inWindow(held);
        std::vector<Vec2> positions;
        for (TolvPartSprite* part : parts)
            positions.push_back(part->getPosition());
        app->press(from);
        app->advance(0.8f);
        ASSERT_TRUE(Probe::chainDragMode(*scene));
        EXPECT_EQ(Probe::chain(*scene).size(), 12);
        dragHeld(from, from + Vec2(-150, -150), 15);
        releaseAt(from + Vec2(-150, -150));
        app->advance(0.3f);
        for (int i = 0; i < static_cast<int>(parts.size()); ++i)
        {
            EXPECT_NEAR(parts.at(i)->getPositionX() - positions[i].x, -150, 1.0f) << "part " << i;
            EXPECT_NEAR(parts.at(i)->getPositionY() - positions[i].y, -150, 1.0f) << "part " << i;
        }
        scene->circuitBoard().clearCircuit();
        app->step();
    }
}

TEST_F(GLPartGestures, unsnapOnTheLastMoveStillJoinsTheEndsItLeavesAgainst)
{
    // Picked up alone, then as a chain of one.
    for (float hold : {0.1f, 0.45f})
    {
        SCOPED_TRACE(hold);
        TolvPartSprite* anchor = place(kSpriteTypeStraight, Vec2(300, 400));
        TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(450, 400));
        TolvPartSprite* ahead = place(kSpriteTypeStraight, Vec2(661, 200));
        app->press(Vec2(450, 400));
        app->advance(hold);
        ASSERT_TRUE(Probe::partDragMode(*scene));
        ASSERT_EQ(Probe::chainDragMode(*scene), hold > 0.35f);
        // Fit A comes within 26 of the anchor's fit B and snaps onto it.
        dragHeld(Vec2(450, 400), Vec2(386, 400));
        ASSERT_EQ(Probe::snapAnchor(*scene), &anchor->fitB);
        // One move pulls it off, under the finger, its fit B 1 from the fit
        // A of the part ahead, facing it; the release follows.
        app->moveTo(Vec2(600, 200));
        ASSERT_EQ(Probe::snapAnchor(*scene), nullptr);
        releaseHere();
        app->advance(0.3f);

        EXPECT_NEAR(onBoard(part->fitB).distance(onBoard(ahead->fitA)), 1.0f, 0.5f);
        EXPECT_EQ(part->fitB.linkedPart, ahead);
        EXPECT_EQ(ahead->fitA.linkedPart, part);
        EXPECT_EQ(part->fitA.linkedPart, nullptr);
        EXPECT_EQ(anchor->fitB.linkedPart, nullptr);
        scene->circuitBoard().clearCircuit();
        app->step();
    }
}

TEST_F(GLPartGestures, snapHeldBackByTheBoardsEdgeLeavesTheEndsUnlinked)
{
    // The board's right edge in view; the anchor's fit B 20 from it. A
    // standing part pushed up towards that end snaps, turns to lie along it
    // and would reach past the edge: held on the board, its fit A stays 40
    // short of the anchor's end.
    board->setContentOffset(Vec2(-1024, -384));
    app->step();
    TolvPartSprite* anchor = place(kSpriteTypeStraight, Vec2(974, 400));
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(996, 250), 90);
    pickUp(Vec2(996, 250));
    dragHeld(Vec2(996, 250), Vec2(996, 345), 19);
    ASSERT_EQ(Probe::snapAnchor(*scene), &anchor->fitB);
    releaseHere();
    app->step();

    expectOnBoard(part);
    EXPECT_NEAR(onBoard(part->fitA).distance(onBoard(anchor->fitB)), 40.0f, 0.05f);
    EXPECT_EQ(part->fitA.linkedPart, nullptr);
    EXPECT_EQ(anchor->fitB.linkedPart, nullptr);
}

TEST_F(GLPartGestures, anAlertDuringAPaletteDragPutsThePartDownAndFreesThePalette)
{
    app->press(kStraightIcon);
    app->moveTo(Vec2(400, 300));
    app->step();
    app->moveTo(Vec2(401, 300));
    app->step();
    ASSERT_EQ(Probe::parts(*scene).size(), 1);
    TolvPartSprite* part = Probe::parts(*scene).at(0);
    kiln::MessageBox("Posting failed.", "");
    app->step();
    // The alert takes the pointer at its next move.
    app->moveTo(Vec2(402, 300));
    app->release(Vec2(402, 300));
    app->key(GLFW_KEY_ENTER);
    ASSERT_TRUE(kiln::AlertQueue::getInstance()->empty());
    app->step();

    EXPECT_EQ(Probe::paletteGhost(*scene), nullptr);
    EXPECT_EQ(Probe::droppedPart(*scene), nullptr);
    EXPECT_EQ(part->getOpacity(), 255);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].x, part->getPositionX());
    EXPECT_NE(quickDrop(kSpriteTypeStraight, Vec2(600, 300)), nullptr);
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(GLPartGestures, partNeverLeavesTheBoard)
{
    // The window shows the middle of the board; drag a part far past its
    // lower left corner, then turn one lying against the edge.
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(200, 200));
    pickUp(Vec2(200, 200));
    dragHeld(Vec2(200, 200), Vec2(-900, -900), 20);
    releaseAt(Vec2(-900, -900));
    app->step();
    expectOnBoard(part);
    EXPECT_NEAR(part->getPosition().x, 30, 0.01f);
    EXPECT_NEAR(part->getPosition().y, 22.5f, 0.01f);

    board->setContentOffset(Vec2::ZERO);
    app->step();
    clickAt(inWindow(part));
    app->step();
    EXPECT_FLOAT_EQ(part->getRotation(), 45.0f);
    expectOnBoard(part);
}

TEST_F(GLPartGestures, zeroZoomMovesNothing)
{
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(300, 300));
    board->setZoomScale(0.0f);
    app->step();
    ASSERT_EQ(board->getZoomScale(), 0.0f);
    const Vec2 before = part->getPosition();

    app->press(Vec2(300, 300));
    app->advance(0.1f);
    ASSERT_TRUE(Probe::partDragMode(*scene));
    dragHeld(Vec2(300, 300), Vec2(400, 350));
    releaseAt(Vec2(400, 350));
    app->step();
    EXPECT_TRUE(std::isfinite(part->getPosition().x) && std::isfinite(part->getPosition().y));
    EXPECT_EQ(part->getPosition(), before);

    app->press(kStraightIcon);
    app->moveTo(Vec2(300, 400));
    app->step();
    app->moveTo(Vec2(310, 400));
    app->step();
    releaseAt(Vec2(310, 400));
    app->step();
    EXPECT_EQ(Probe::parts(*scene).size(), 1);
    EXPECT_EQ(Probe::paletteGhost(*scene), nullptr);
}

} // namespace

// An alert over the designer: it takes the click that would turn a part,
// and its "OK" gives the pointer back to the board.
TEST_F(GLPartGestures, anAlertTakesTheClickUntilItsOKIsClicked)
{
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(400, 300));
    const Vec2 centre = inWindow(part);
    kiln::MessageBox("The circuit could not be saved.", "The disk is full.");
    app->step();
    auto* view = static_cast<kiln::GLViewImpl*>(kiln::Director::getInstance()->getOpenGLView());
    const kiln::AlertSheet* sheet = view->getAlertSheet();
    const kiln::Rect button = sheet->getButtonRect();
    ASSERT_GT(button.size.width, 0.0f);
    unsigned char rgba[4];
    app->readPixel(app->designPointAt(Vec2(button.getMinX() + 6, button.getMidY())), rgba);
    EXPECT_NEAR(rgba[0], 51, 3);
    EXPECT_NEAR(rgba[1], 120, 3);
    EXPECT_NEAR(rgba[2], 219, 3);

    clickAt(centre);
    app->advance(0.5f);
    EXPECT_FLOAT_EQ(part->getRotation(), 0.0f);
    EXPECT_TRUE(sheet->isShowing());

    clickAt(app->designPointAt(Vec2(button.getMidX(), button.getMidY())));
    EXPECT_TRUE(kiln::AlertQueue::getInstance()->empty());
    clickAt(centre);
    app->advance(0.5f);
    EXPECT_FLOAT_EQ(part->getRotation(), 45.0f);

    // One still on screen when the designer ends goes with its window.
    kiln::MessageBox("Still open at the end.", "");
    app->step();
    EXPECT_TRUE(sheet->isShowing());
}

TEST_F(GLPartGestures, aPressHeldWhenAnAlertAppearsPicksNothingUp)
{
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(300, 400));
    const Vec2 centre = inWindow(part);
    app->press(centre);
    app->step(0.04f);
    kiln::MessageBox("Posting failed.", "");
    // Well past the hold that picks a part up.
    app->advance(0.5f);
    EXPECT_FALSE(Probe::partDragMode(*scene));
    EXPECT_EQ(Probe::touchedPart(*scene), nullptr);
    EXPECT_EQ(part->getOpacity(), 255);
    releaseAt(centre);
    app->advance(0.5f);
    EXPECT_FLOAT_EQ(part->getRotation(), 0.0f);

    app->key(GLFW_KEY_ENTER);
    EXPECT_TRUE(kiln::AlertQueue::getInstance()->empty());
    pickUp(centre);
    releaseAt(centre);
    app->step();
}
