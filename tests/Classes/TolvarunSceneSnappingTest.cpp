#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "math/Vec2.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "support/BoardEnds.h"
#include "support/StubGLView.h"
#include "support/TestDirector.h"
#include "support/TolvarunSceneProbe.h"

#include "TolvarunScene.h"

using kiln::Size;
using kiln::Vec2;
using Probe = TolvarunSceneProbe;

namespace {

const Size kVisible(1024, 768);
// Straight, start and corner parts as their images size them, in points.
const Size kStraightSize(60, 45);
const Size kCornerSize(65, 58.5f);

// The snapping rules of the designer on a board like the one it builds
// (twice the window, zoom 1), with parts made without images and without
// the scene's own node tree. Ends are measured through the board's
// container, independently of the scene's helpers.
class SceneSnapping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        director = kiln::testing::TestDirector::install();
        view = new kiln::testing::StubGLView();
        view->setFrameSize(kVisible.width, kVisible.height);
        view->setDesignResolutionSize(kVisible.width, kVisible.height, ResolutionPolicy::SHOW_ALL);
        director->setOpenGLView(view);

        scene = new TolvarunScene();
        ASSERT_TRUE(scene->kiln::Layer::init());
        board = kiln::extension::ScrollView::create(kVisible);
        board->setContentSize(Size(kVisible.width * 2, kVisible.height * 2));
        board->setContentOffset(Vec2(-kVisible.width / 2, -kVisible.height / 2));
        scene->addChild(board);
        Probe::board(*scene) = board;
    }

    void TearDown() override
    {
        Probe::parts(*scene).clear();
        Probe::chain(*scene).clear();
        scene->release();
        view->release();
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        kiln::Director::destroyInstance();
        kiln::GLProgramCache::destroyInstance();
        kiln::GL::invalidateStateCache();
    }

    // A registered part of the board; `kind` decides its ends.
    TolvPartSprite* place(SpriteType kind, Vec2 at, float rotation = 0.0f)
    {
        auto* part = new TolvPartSprite();
        part->autorelease();
        part->spriteType = kind;
        part->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
        part->setContentSize(kind == kSpriteTypeCorner ? kCornerSize : kStraightSize);
        part->setFitPoints();
        part->setRotation(rotation);
        part->setPosition(at);
        board->addChild(part);
        Probe::parts(*scene).pushBack(part);
        return part;
    }

    Vec2 onBoard(const FitablePoint& end) { return BoardEnds::onBoard(board, end); }

    Vec2 inward(const FitablePoint& end)
    {
        Vec2 direction =
            board->getContainer()->convertToNodeSpace(end.owner->convertToWorldSpace(end.directionPoint)) -
            onBoard(end);
        return direction.getNormalized();
    }

    void putEndAt(FitablePoint& end, Vec2 at) { BoardEnds::putEndAt(board, end, at); }
    static void linkByHand(FitablePoint& a, FitablePoint& b) { BoardEnds::linkByHand(a, b); }
    void expectLinksTwoWay() { BoardEnds::expectLinksTwoWay(Probe::parts(*scene)); }

    void expectEndsJoined(const FitablePoint& a, const FitablePoint& b)
    {
        EXPECT_EQ(a.linkedPart, b.owner);
        EXPECT_EQ(b.linkedPart, a.owner);
        EXPECT_LT(onBoard(a).distance(onBoard(b)), 0.01f);
        EXPECT_NEAR(inward(a).dot(inward(b)), -1.0f, 1e-4f);
    }

    kiln::testing::TestDirector* director = nullptr;
    kiln::testing::StubGLView* view = nullptr;
    TolvarunScene* scene = nullptr;
    kiln::extension::ScrollView* board = nullptr;
};

TEST_F(SceneSnapping, dragWithinReachSnapsOnlyEndsFacingAtLeastSquareOn)
{
    struct Case
    {
        float rotation;
        bool snaps;
    };
    // The dragged part's fit A comes 20 from the anchor's fit B, whose inward
    // direction is (-1, 0); at 135 and 225 the inward directions are only 45
    // degrees apart, at 180 they point the same way.
    const std::vector<Case> cases = {{0, true}, {90, true}, {270, true}, {135, false}, {225, false}, {180, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rotation);
        TolvPartSprite* anchor = place(kSpriteTypeStraight, Vec2(1000, 700));
        TolvPartSprite* dragged = place(kSpriteTypeStraight, Vec2(1200, 700), c.rotation);
        putEndAt(dragged->fitA, onBoard(anchor->fitB) + Vec2(30, 0));

        scene->circuitBoard().setTargetPosition(dragged, Vec2(-10, 0));

        if (c.snaps)
        {
            expectEndsJoined(dragged->fitA, anchor->fitB);
            EXPECT_EQ(Probe::snapAnchor(*scene), &anchor->fitB);
            EXPECT_EQ(Probe::snappedEnd(*scene), &dragged->fitA);
            EXPECT_EQ(Probe::rotationBeforeSnap(*scene), static_cast<int>(c.rotation));
        }
        else
        {
            EXPECT_EQ(dragged->fitA.linkedPart, nullptr);
            EXPECT_EQ(anchor->fitB.linkedPart, nullptr);
            EXPECT_EQ(Probe::snapAnchor(*scene), nullptr);
            EXPECT_FLOAT_EQ(onBoard(dragged->fitA).distance(onBoard(anchor->fitB)), 20.0f);
        }
        expectLinksTwoWay();
        Probe::snapAnchor(*scene) = nullptr;
        Probe::parts(*scene).clear();
    }
}

TEST_F(SceneSnapping, farEndLinksWhenTheNearEndDoesNotSnap)
{
    TolvPartSprite* aslant = place(kSpriteTypeStraight, Vec2(1000, 700), 225);
    TolvPartSprite* dragged = place(kSpriteTypeStraight, Vec2(1200, 700));
    TolvPartSprite* ahead = place(kSpriteTypeStraight, Vec2(1400, 700));
    // After the move the dragged part's fit A lies about 1.4 from the aslant
    // part's fit B (their inward directions 45 degrees apart: no snap) and
    // its fit B about 4.2 from the fit A of the part ahead, facing it.
    putEndAt(aslant->fitB, onBoard(dragged->fitA) + Vec2(-5, 1));
    putEndAt(ahead->fitA, onBoard(dragged->fitB) + Vec2(-1, 0));
    ahead->setPosition(ahead->getPosition() + Vec2(0, 3));

    scene->circuitBoard().setTargetPosition(dragged, Vec2(-4, 0));

    EXPECT_EQ(Probe::snapAnchor(*scene), nullptr);
    EXPECT_EQ(dragged->fitA.linkedPart, nullptr);
    EXPECT_EQ(dragged->fitB.linkedPart, ahead);
    EXPECT_EQ(ahead->fitA.linkedPart, dragged);
    expectLinksTwoWay();
}

TEST_F(SceneSnapping, equalDistancesGoToTheEndFoundFirst)
{
    // Fit A of the dragged part is looked at before its fit B.
    TolvPartSprite* left = place(kSpriteTypeStraight, Vec2(900, 700));
    TolvPartSprite* dragged = place(kSpriteTypeStraight, Vec2(1000, 700));
    TolvPartSprite* right = place(kSpriteTypeStraight, Vec2(1100, 700));
    putEndAt(left->fitB, onBoard(dragged->fitA) + Vec2(-20, 0));
    putEndAt(right->fitA, onBoard(dragged->fitB) + Vec2(20, 0));
    scene->circuitBoard().setTargetPosition(dragged, Vec2::ZERO);
    EXPECT_EQ(Probe::snapAnchor(*scene), &left->fitB);
    EXPECT_EQ(right->fitA.linkedPart, nullptr);

    // Among the other parts, the one placed first wins.
    Probe::snapAnchor(*scene) = nullptr;
    Probe::parts(*scene).clear();
    TolvPartSprite* first = place(kSpriteTypeStraight, Vec2(600, 400));
    TolvPartSprite* second = place(kSpriteTypeStraight, Vec2(600, 600));
    TolvPartSprite* mover = place(kSpriteTypeStraight, Vec2(800, 500));
    putEndAt(first->fitB, onBoard(mover->fitA) + Vec2(-12, -16));
    putEndAt(second->fitB, onBoard(mover->fitA) + Vec2(-12, 16));
    scene->circuitBoard().setTargetPosition(mover, Vec2::ZERO);
    EXPECT_EQ(Probe::snapAnchor(*scene), &first->fitB);
    EXPECT_EQ(second->fitB.linkedPart, nullptr);
    expectLinksTwoWay();
}

TEST_F(SceneSnapping, snappedPartHoldsUntilPulledMoreThanThirtyAway)
{
    TolvPartSprite* anchor = place(kSpriteTypeStraight, Vec2(1000, 700));
    TolvPartSprite* dragged = place(kSpriteTypeStraight, Vec2(1200, 700), 90);
    putEndAt(dragged->fitA, onBoard(anchor->fitB) + Vec2(30, 0));
    const Vec2 before = dragged->getPosition();
    scene->circuitBoard().setTargetPosition(dragged, Vec2(-10, 0));
    ASSERT_EQ(Probe::snapAnchor(*scene), &anchor->fitB);
    const Vec2 snappedAt = dragged->getPosition();

    // The finger's end was 20 from the anchor at the snap.
    scene->circuitBoard().setTargetPosition(dragged, Vec2(9.99f, 0));
    EXPECT_EQ(dragged->getPosition(), snappedAt);
    EXPECT_EQ(Probe::snapAnchor(*scene), &anchor->fitB);

    scene->circuitBoard().setTargetPosition(dragged, Vec2(0.02f, 0));
    EXPECT_EQ(Probe::snapAnchor(*scene), nullptr);
    EXPECT_FLOAT_EQ(dragged->getRotation(), 90.0f);
    EXPECT_NEAR(dragged->getPosition().x, before.x + 0.01f, 1e-3f);
    EXPECT_NEAR(dragged->getPosition().y, before.y, 1e-3f);
    EXPECT_EQ(dragged->fitA.linkedPart, nullptr);
    EXPECT_EQ(anchor->fitB.linkedPart, nullptr);
    EXPECT_EQ(Probe::dragSinceSnap(*scene), Vec2::ZERO);
}

TEST_F(SceneSnapping, freeMoveDropsLinksWhoseEndsParted)
{
    TolvPartSprite* left = place(kSpriteTypeStraight, Vec2(1000, 700));
    TolvPartSprite* dragged = place(kSpriteTypeStraight, Vec2(1060, 700));
    TolvPartSprite* right = place(kSpriteTypeStraight, Vec2(1120, 700));
    linkByHand(left->fitB, dragged->fitA);
    linkByHand(dragged->fitB, right->fitA);

    scene->circuitBoard().setTargetPosition(dragged, Vec2(0, 200));

    EXPECT_EQ(dragged->fitA.linkedPart, nullptr);
    EXPECT_EQ(dragged->fitB.linkedPart, nullptr);
    EXPECT_EQ(left->fitB.linkedPart, nullptr);
    EXPECT_EQ(right->fitA.linkedPart, nullptr);

    // A move that keeps an end against its partner keeps that link.
    linkByHand(left->fitB, dragged->fitA);
    putEndAt(dragged->fitA, onBoard(left->fitB));
    scene->circuitBoard().setTargetPosition(dragged, Vec2(0, 1));
    EXPECT_EQ(dragged->fitA.linkedPart, left);
    expectLinksTwoWay();
}

TEST_F(SceneSnapping, linkingAnEndReleasesItsOldPartner)
{
    TolvPartSprite* old = place(kSpriteTypeStraight, Vec2(400, 300));
    TolvPartSprite* left = place(kSpriteTypeStraight, Vec2(1000, 700));
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(1060, 700));
    linkByHand(old->fitB, part->fitA);
    putEndAt(part->fitA, onBoard(left->fitB) + Vec2(2, 0));

    scene->circuitBoard().setSearchFitPoint(&part->fitA);

    EXPECT_EQ(part->fitA.linkedPart, left);
    EXPECT_EQ(left->fitB.linkedPart, part);
    EXPECT_EQ(old->fitB.linkedPart, nullptr);
    expectLinksTwoWay();
}

TEST_F(SceneSnapping, searchLinksOnlyEndsWithinFiveFacingExactly)
{
    struct Case
    {
        Vec2 offset;
        float rotation;
        bool links;
    };
    const std::vector<Case> cases = {
        {Vec2(4.9f, 0), 0, true}, {Vec2(5, 0), 0, false}, {Vec2(1, 0), 90, false}, {Vec2(0, 0), 0, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset.x);
        TolvPartSprite* left = place(kSpriteTypeStraight, Vec2(1000, 700));
        TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(1200, 700), c.rotation);
        putEndAt(part->fitA, onBoard(left->fitB) + c.offset);
        scene->circuitBoard().setSearchFitPoint(&part->fitA);
        EXPECT_EQ(part->fitA.linkedPart == left, c.links);
        EXPECT_EQ(left->fitB.linkedPart == part, c.links);
        Probe::parts(*scene).clear();
    }
}

TEST_F(SceneSnapping, positionsKeepTheBoundingBoxOnTheBoard)
{
    struct Case
    {
        Vec2 asked;
        float rotation;
        Vec2 expected;
    };
    // 60 x 45, and turned 45 degrees a box of about 74.25 square.
    const float half45 = (60.0f + 45.0f) * std::sqrt(0.5f) / 2;
    const std::vector<Case> cases = {
        {Vec2(10, 10), 0, Vec2(30, 22.5f)},
        {Vec2(3000, 2000), 0, Vec2(2018, 1513.5f)},
        {Vec2(-50, 800), 45, Vec2(half45, 800)},
        {Vec2(700, 1530), 45, Vec2(700, 1536 - half45)},
        {Vec2(500, 500), 0, Vec2(500, 500)},
    };
    for (const Case& c : cases)
    {
        TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(1000, 700), c.rotation);
        Vec2 position = c.asked;
        scene->circuitBoard().setRegulationPosition(part, position);
        EXPECT_NEAR(position.x, c.expected.x, 0.01f);
        EXPECT_NEAR(position.y, c.expected.y, 0.01f);
        EXPECT_EQ(part->getPosition(), position);
    }

    // A snap while the finger pulls below the board's edge still lands the
    // end on its anchor, which lies above where the part is held.
    TolvPartSprite* anchor = place(kSpriteTypeStraight, Vec2(1000, 30));
    TolvPartSprite* dragged = place(kSpriteTypeStraight, Vec2(1080, 40));
    scene->circuitBoard().setTargetPosition(dragged, Vec2(0, -30));
    EXPECT_EQ(Probe::snapAnchor(*scene), &anchor->fitB);
    expectEndsJoined(dragged->fitA, anchor->fitB);
}

// A chain picked up as the hold step does it: parts in order along the
// track and its two free ends.
class ChainSnapping : public SceneSnapping
{
protected:
    void pickUp(std::initializer_list<TolvPartSprite*> parts, FitablePoint* endA, FitablePoint* endB)
    {
        for (TolvPartSprite* part : parts)
            Probe::chain(*scene).pushBack(part);
        Probe::chainEndA(*scene) = endA;
        Probe::chainEndB(*scene) = endB;
        Probe::chainDragMode(*scene) = true;
    }
};

TEST_F(ChainSnapping, chainSnapsByItsCornerAndRefitsTheRestBehindIt)
{
    TolvPartSprite* start = place(kSpriteTypeStart, Vec2(600, 600));
    TolvPartSprite* straight1 = place(kSpriteTypeStraight, Vec2(660, 600));
    TolvPartSprite* straight2 = place(kSpriteTypeStraight, Vec2(720, 600));
    TolvPartSprite* corner = place(kSpriteTypeCorner, Vec2(800, 600));
    putEndAt(corner->fitA, onBoard(straight2->fitB));
    linkByHand(start->fitB, straight1->fitA);
    linkByHand(straight1->fitB, straight2->fitA);
    linkByHand(straight2->fitB, corner->fitA);
    // A free end 21 to the right of the corner's end, facing left: at 135
    // degrees to the corner's end, so the whole chain turns by 45.
    TolvPartSprite* target = place(kSpriteTypeStraight, Vec2(1000, 600));
    putEndAt(target->fitA, onBoard(corner->fitB) + Vec2(21, 0));
    pickUp({start, straight1, straight2, corner}, &start->fitA, &corner->fitB);

    scene->circuitBoard().chainDrag().setChainPosition(Vec2(1, 0));

    ASSERT_EQ(Probe::snapAnchor(*scene), &target->fitA);
    expectEndsJoined(corner->fitB, target->fitA);
    expectEndsJoined(straight2->fitB, corner->fitA);
    expectEndsJoined(straight1->fitB, straight2->fitA);
    expectEndsJoined(start->fitB, straight1->fitA);
    EXPECT_NEAR(corner->getRotation(), 45.0f, 0.01f);
    expectLinksTwoWay();

    // Pulled away, the corner returns to its old turn under the finger and
    // the chain follows it; both chain ends are free.
    scene->circuitBoard().chainDrag().setChainPosition(Vec2(0, 60));
    EXPECT_EQ(Probe::snapAnchor(*scene), nullptr);
    EXPECT_FLOAT_EQ(corner->getRotation(), 0.0f);
    EXPECT_EQ(corner->fitB.linkedPart, nullptr);
    EXPECT_EQ(target->fitA.linkedPart, nullptr);
    EXPECT_EQ(start->fitA.linkedPart, nullptr);
    expectEndsJoined(straight2->fitB, corner->fitA);
    expectEndsJoined(start->fitB, straight1->fitA);
    expectLinksTwoWay();
}

TEST_F(ChainSnapping, loopMovesWholeAndNeverSnaps)
{
    TolvPartSprite* a = place(kSpriteTypeStraight, Vec2(600, 600));
    TolvPartSprite* b = place(kSpriteTypeStraight, Vec2(660, 600));
    TolvPartSprite* other = place(kSpriteTypeStraight, Vec2(760, 600));
    linkByHand(a->fitB, b->fitA);
    linkByHand(b->fitB, a->fitA);
    putEndAt(other->fitA, onBoard(b->fitB) + Vec2(10, 0));
    pickUp({a, b}, nullptr, nullptr);

    scene->circuitBoard().chainDrag().setChainPosition(Vec2(2, -3));

    EXPECT_EQ(a->getPosition(), Vec2(602, 597));
    EXPECT_EQ(b->getPosition(), Vec2(662, 597));
    EXPECT_EQ(Probe::snapAnchor(*scene), nullptr);
    EXPECT_EQ(other->fitA.linkedPart, nullptr);
}

// A chain moved past the board's edge stops there as a whole: its box stays
// on the content, its shape kept.
TEST_F(ChainSnapping, chainIsClampedToTheBoardAsAWhole)
{
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(40, 40));
    pickUp({part}, &part->fitA, &part->fitB);
    scene->circuitBoard().chainDrag().setChainPosition(Vec2(-100, -100));
    const kiln::Size box = part->getBoundingBox().size;
    EXPECT_EQ(part->getPosition(), Vec2(box.width / 2, box.height / 2));

    TolvPartSprite* a = place(kSpriteTypeStraight, Vec2(300, 300));
    TolvPartSprite* b = place(kSpriteTypeStraight, Vec2(360, 300));
    linkByHand(a->fitB, b->fitA);
    Probe::chain(*scene).clear();
    pickUp({a, b}, &a->fitA, &b->fitB);
    const kiln::Size content = Probe::board(*scene)->getContentSize();
    scene->circuitBoard().chainDrag().setChainPosition(Vec2(content.width, 0));
    EXPECT_FLOAT_EQ(b->getBoundingBox().getMaxX(), content.width);
    EXPECT_EQ(b->getPosition() - a->getPosition(), Vec2(60, 0));

    // Turned, from positions that are not whole, the part at the edge lies
    // on it, not a rounding step past it.
    for (TolvPartSprite* turned : {a, b})
        turned->setRotation(90);
    a->setPosition(Vec2(939.217285f, 266.420013f));
    b->setPosition(Vec2(939.217285f, 326.420013f));
    scene->circuitBoard().chainDrag().setChainPosition(Vec2(1002.88538f, -1200.60022f));
    for (TolvPartSprite* turned : {a, b})
    {
        const kiln::Rect on = turned->getBoundingBox();
        EXPECT_GE(on.getMinY(), 0.0f);
        EXPECT_LE(on.getMaxY(), content.height);
    }
}

} // namespace
