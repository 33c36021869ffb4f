/*
 * Checks the geometry and linking of track parts: where each kind's two ends lie, how they turn
 * and move with the part, which points hit it, and how a chain of linked parts is walked. Ends are
 * stored in the part's own coordinates, so the board tests convert them through world space into
 * the board's space before comparing. Most of the cases use parts built by hand without images,
 * whose kind and size must be set before their ends are written. The last fixture loads the real
 * images under a GL stage and ties their sizes to the same table the handmade parts use.
 */
#include <gtest/gtest.h>

#include <string>

#include "2d/Node.h"
#include "base/Vector.h"
#include "math/Vec2.h"
#include "platform/FileUtils.h"
#include "qorkit/KitStage.h"
#include "renderer/GLRendererFixture.h"

#include "TolvPartSprite.h"

using kiln::Size;
using kiln::Vec2;

namespace {

// Part sizes in points, as the art draws them.
const Size kPartSizes[kSpriteTypeCount] = {
    Size(60, 45), Size(60, 45), Size(65, 58.5f), Size(72, 54), Size(60, 45), Size(60, 45), Size(106, 45), Size(72, 45),
};

// A part without an image: its size and centred anchor set by hand as the
// image would set them, its ends written as the board writes them on
// registration. Owned by the test.
TolvPartSprite* makePart(SpriteType type)
{
    auto* part = new TolvPartSprite();
    part->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    part->spriteType = type;
    part->setContentSize(kPartSizes[type]);
    // The ends are computed from the kind and the content size, so this has to follow both; a
    // later change of either would leave the old ends in place.
    part->setFitPoints();
    return part;
}

// A board (the scroll view's container stand-in) holding parts; positions of
// ends are compared in its space, which zoom and scroll do not change.
class PartsOnBoard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        board = kiln::Node::create();
        // create() returns an autoreleased node, so the fixture takes its own reference and gives
        // it back in TearDown.
        board->retain();
    }

    void TearDown() override
    {
        for (TolvPartSprite* part : parts)
        {
            // A placed part has two references, one from new and one from the board; this drops
            // the board's and the release below drops the test's.
            part->removeFromParent();
            part->release();
        }
        board->release();
    }

    TolvPartSprite* place(SpriteType type, Vec2 at, float rotation = 0.0f)
    {
        TolvPartSprite* part = makePart(type);
        part->setPosition(at);
        part->setRotation(rotation);
        board->addChild(part);
        parts.push_back(part);
        return part;
    }

    Vec2 onBoard(TolvPartSprite* part, Vec2 point)
    {
        // Going out to world space and back cancels the board's own scale and position, leaving
        // only the part's placement on the board.
        return board->convertToNodeSpace(part->convertToWorldSpace(point));
    }

    Vec2 inward(const FitablePoint& end)
    {
        // Points from the end into its part and is not normalised: the length is 1 for a straight
        // part's ends but about 1.414 for a corner's fit B, whose direction point is one off on
        // both axes.
        return onBoard(end.owner, end.directionPoint) - onBoard(end.owner, end.position);
    }

    static void link(FitablePoint& a, FitablePoint& b)
    {
        // A link records only the neighbouring part, not which of its ends is joined, and must be
        // written on both sides to be followed both ways.
        a.linkedPart = b.owner;
        b.linkedPart = a.owner;
    }

    kiln::Node* board = nullptr;
    std::vector<TolvPartSprite*> parts;
};

void expectNear(Vec2 actual, Vec2 expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
}

} // namespace

TEST(TolvPartSprite, startsAsAStartPartWithBothEndsFreeAtTheOriginOwnedByItself)
{
    TolvPartSprite part;
    EXPECT_EQ(part.spriteType, kSpriteTypeStart);
    for (const FitablePoint* end : {&part.fitA, &part.fitB})
    {
        // The owner is set at construction, before any ends are written, so an end can lead back
        // to its part from the start.
        EXPECT_EQ(end->owner, &part);
        EXPECT_EQ(end->linkedPart, nullptr);
        EXPECT_TRUE(end->position.equals(Vec2::ZERO));
        EXPECT_TRUE(end->directionPoint.equals(Vec2::ZERO));
    }
}

TEST(TolvPartSprite, writesEachKindsEndsFromItsSize)
{
    struct Case
    {
        SpriteType type;
        Vec2 a, aDirection, b, bDirection;
    };
    // Ends sit 22.5 above the bottom edge, except on the wave, where they lie 22.5 below the top
    // (54 - 22.5 = 31.5), and at the corner's fit B, which is 15.75 in from the right and top
    // edges (65 - 15.75 = 49.25, 58.5 - 15.75 = 42.75). The changer's ends are inset by 23 on both
    // sides, giving 23 and 106 - 23 = 83. Each direction point is one unit further into the part.
    const Case cases[] = {
        {kSpriteTypeStart, {0, 22.5f}, {1, 22.5f}, {60, 22.5f}, {59, 22.5f}},
        {kSpriteTypeStraight, {0, 22.5f}, {1, 22.5f}, {60, 22.5f}, {59, 22.5f}},
        {kSpriteTypeCorner, {0, 22.5f}, {1, 22.5f}, {49.25f, 42.75f}, {48.25f, 41.75f}},
        {kSpriteTypeWave, {0, 31.5f}, {1, 31.5f}, {72, 31.5f}, {71, 31.5f}},
        {kSpriteTypeSlope, {0, 22.5f}, {1, 22.5f}, {60, 22.5f}, {59, 22.5f}},
        {kSpriteTypeBank, {0, 22.5f}, {1, 22.5f}, {60, 22.5f}, {59, 22.5f}},
        {kSpriteTypeChanger, {23, 22.5f}, {24, 22.5f}, {83, 22.5f}, {82, 22.5f}},
        {kSpriteTypeJump, {0, 22.5f}, {1, 22.5f}, {72, 22.5f}, {71, 22.5f}},
    };
    for (const Case& c : cases)
    {
        TolvPartSprite* part = makePart(c.type);
        const std::string kind = "kind " + std::to_string(c.type);
        expectNear(part->fitA.position, c.a, kind + " fit A");
        expectNear(part->fitA.directionPoint, c.aDirection, kind + " fit A direction");
        expectNear(part->fitB.position, c.b, kind + " fit B");
        expectNear(part->fitB.directionPoint, c.bDirection, kind + " fit B direction");
        EXPECT_EQ(part->fitA.owner, part);
        EXPECT_EQ(part->fitB.owner, part);
        part->release();
    }
}

TEST_F(PartsOnBoard, endsTurnWithThePartInFortyFiveDegreeStepsClockwise)
{
    // A straight part centred on (200, 100): its ends 30 points either side of
    // the centre, turning clockwise about it.
    struct Case
    {
        float rotation;
        Vec2 a, aInward, b;
    };
    const float d = 21.2132034f; // 30 / sqrt(2)
    const float s = 0.70710678f;
    // With y pointing up, a clockwise turn first lifts the left end: at 45 its offset (-30, 0)
    // becomes (-d, d), and at 90 it becomes (0, 30), which puts fit A at (200, 130).
    const Case cases[] = {
        {0, {170, 100}, {1, 0}, {230, 100}},
        {45, {200 - d, 100 + d}, {s, -s}, {200 + d, 100 - d}},
        {90, {200, 130}, {0, -1}, {200, 70}},
        {135, {200 + d, 100 + d}, {-s, -s}, {200 - d, 100 - d}},
        {180, {230, 100}, {-1, 0}, {170, 100}},
        {225, {200 + d, 100 - d}, {-s, s}, {200 - d, 100 + d}},
        {270, {200, 70}, {0, 1}, {200, 130}},
        {315, {200 - d, 100 - d}, {s, s}, {200 + d, 100 + d}},
    };
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(200, 100));
    for (const Case& c : cases)
    {
        part->setRotation(c.rotation);
        const std::string at = "rotation " + std::to_string(c.rotation);
        expectNear(onBoard(part, part->fitA.position), c.a, at + " fit A");
        expectNear(inward(part->fitA), c.aInward, at + " fit A inward");
        expectNear(onBoard(part, part->fitB.position), c.b, at + " fit B");
        // The two ends of a straight part face opposite ways, so one expected direction serves
        // both with its sign changed.
        expectNear(inward(part->fitB), -c.aInward, at + " fit B inward");
    }
}

TEST_F(PartsOnBoard, aCornerTurnsTheTrackByFortyFiveDegrees)
{
    TolvPartSprite* corner = place(kSpriteTypeCorner, Vec2(100, 100));
    expectNear(inward(corner->fitB), Vec2(-1, -1), "unturned fit B inward");
    // Turned by one step its far end faces left, as a straight part's does.
    corner->setRotation(45);
    // Turning (-1, -1) clockwise by 45 degrees gives (-1.414, 0): the direction changes, the
    // length stays.
    expectNear(inward(corner->fitB), Vec2(-1.41421356f, 0), "turned fit B inward");
    expectNear(inward(corner->fitA), Vec2(0.70710678f, -0.70710678f), "turned fit A inward");
}

TEST_F(PartsOnBoard, endsFollowMovesAndKeepTheirBoardPositionsUnderZoomAndScroll)
{
    TolvPartSprite* part = place(kSpriteTypeChanger, Vec2(300, 200), 90);
    const Vec2 a = onBoard(part, part->fitA.position);
    // Fit A is 30 left of the changer's centre (23 against 53), and the quarter turn carries that
    // offset to 30 above it.
    expectNear(a, Vec2(300, 230), "fit A");
    part->setPosition(part->getPosition() + Vec2(-40, 15));
    expectNear(onBoard(part, part->fitA.position), a + Vec2(-40, 15), "moved fit A");
    // The centre is now (260, 215) and fit B hangs 30 below it.
    expectNear(onBoard(part, part->fitB.position), Vec2(260, 185), "moved fit B");

    // Zoom and scroll change the world positions of the ends, so a link test done in world space
    // would vary with zoom; in board space the numbers stay as they were.
    board->setScale(2.0f);
    board->setPosition(Vec2(-123, 45));
    expectNear(onBoard(part, part->fitA.position), a + Vec2(-40, 15), "zoomed fit A");
}

TEST_F(PartsOnBoard, twoStraightPartsEndToEndFaceEachOther)
{
    TolvPartSprite* first = place(kSpriteTypeStraight, Vec2(100, 100));
    TolvPartSprite* second = place(kSpriteTypeStraight, Vec2(160, 100));
    // Both ends lie at x = 130: 100 + 30 from the first part and 160 - 30 from the second.
    expectNear(onBoard(first, first->fitB.position), onBoard(second, second->fitA.position), "touching ends");
    // A dot product of -1 between unit directions means exactly opposite, which is how two ends
    // that continue one track face.
    EXPECT_FLOAT_EQ(inward(first->fitB).dot(inward(second->fitA)), -1.0f);
}

TEST_F(PartsOnBoard, theHitOutlineCutsTheCornersEmptyCornersAndTakesOtherPartsEdges)
{
    struct Case
    {
        SpriteType type;
        Vec2 local;
        bool hits;
    };
    const Case cases[] = {
        {kSpriteTypeCorner, {2, 57}, false},     // top left, inside the image, above the cut
        {kSpriteTypeCorner, {64, 2}, false},     // bottom right, beyond the cut
        {kSpriteTypeCorner, {30, 30}, true},     // the track itself
        {kSpriteTypeCorner, {0, 20}, true},      // on the outline's left edge
        {kSpriteTypeStraight, {0, 10}, true},    // on the rectangle's edge
        {kSpriteTypeStraight, {60, 45}, true},   // a rectangle corner
        {kSpriteTypeStraight, {60.5f, 10}, false},
        {kSpriteTypeChanger, {1, 44}, true},
    };
    // The hit check takes a world point, so it has to undo the board's zoom and scroll as well as
    // the part's placement.
    board->setScale(1.5f);
    board->setPosition(Vec2(-20, 30));
    for (const Case& c : cases)
    {
        // The parts pile up on one spot, but each check asks only its own part, so the overlap has
        // no effect.
        TolvPartSprite* part = place(c.type, Vec2(150, 150), 0);
        EXPECT_EQ(part->containsWorldPoint(part->convertToWorldSpace(c.local)), c.hits)
            << "kind " << c.type << " at " << c.local.x << ", " << c.local.y;
    }
}

TEST_F(PartsOnBoard, theHitOutlineTurnsWithThePart)
{
    // A straight part turned upright covers 45 x 60 points around its centre.
    TolvPartSprite* part = place(kSpriteTypeStraight, Vec2(200, 100), 90);
    EXPECT_TRUE(part->containsWorldPoint(Vec2(200, 129)));
    EXPECT_TRUE(part->containsWorldPoint(Vec2(222, 100)));
    // This point would hit the unturned part, which reaches x = 230; upright it ends at 222.5.
    EXPECT_FALSE(part->containsWorldPoint(Vec2(229, 100)));
    // The upright part ends at y = 70, so 69 lies just below it.
    EXPECT_FALSE(part->containsWorldPoint(Vec2(200, 71 - 2)));
}

TEST_F(PartsOnBoard, aChainWalkCollectsEachLinkedPartOnceInTrackOrder)
{
    TolvPartSprite* p = place(kSpriteTypeStraight, Vec2(100, 100));
    TolvPartSprite* q = place(kSpriteTypeCorner, Vec2(160, 100));
    TolvPartSprite* r = place(kSpriteTypeWave, Vec2(220, 100));
    TolvPartSprite* lone = place(kSpriteTypeJump, Vec2(400, 400));

    kiln::Vector<TolvPartSprite*> alone;
    // A part without links still yields a chain of one, itself.
    lone->getChain(&alone, nullptr);
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone.at(0), lone);

    // Entered at either free end, the walk follows the track ...
    link(p->fitB, q->fitA);
    link(q->fitB, r->fitA);
    kiln::Vector<TolvPartSprite*> fromStart;
    p->getChain(&fromStart, nullptr);
    ASSERT_EQ(fromStart.size(), 3);
    EXPECT_EQ(fromStart.at(0), p);
    EXPECT_EQ(fromStart.at(1), q);
    EXPECT_EQ(fromStart.at(2), r);

    kiln::Vector<TolvPartSprite*> fromEnd;
    // From this side the walk enters q by fit B and has to leave by fit A, so it cannot simply
    // follow fit B from part to part.
    r->getChain(&fromEnd, nullptr);
    ASSERT_EQ(fromEnd.size(), 3);
    EXPECT_EQ(fromEnd.at(0), r);
    EXPECT_EQ(fromEnd.at(1), q);
    EXPECT_EQ(fromEnd.at(2), p);

    // ... and a closed loop stops at the first part seen again.
    link(r->fitB, p->fitA);
    // Every part now has both ends linked, so no free end stops the walk. Only the starting part's
    // place is checked, since a loop may be followed either way round.
    for (TolvPartSprite* start : {p, q, r})
    {
        kiln::Vector<TolvPartSprite*> loop;
        start->getChain(&loop, nullptr);
        ASSERT_EQ(loop.size(), 3);
        EXPECT_TRUE(loop.contains(p) && loop.contains(q) && loop.contains(r));
        EXPECT_EQ(loop.at(0), start);
    }
}

// The real parts, made from their images at the app's content scale 2.
class GLTolvPartSprite : public kiln::testing::GLRendererFixture
{
protected:
    void SetUp() override
    {
        GLRendererFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before the stage is built.
        if (IsSkipped() || HasFatalFailure())
            return;
        stage.setUp(1024, 768, 2.0f);
        kiln::FileUtils::getInstance()->addSearchPath(std::string(KILN_TEST_SOURCE_DIR) + "/..");
    }

    void TearDown() override
    {
        // A skipped test never built the stage, but the base fixture is still torn down.
        if (!IsSkipped())
            stage.tearDown();
        GLRendererFixture::TearDown();
    }

    qorkit_testing::KitStage stage;
};

TEST_F(GLTolvPartSprite, eachKindIsMadeFromItsImageAtItsSizeInPoints)
{
    // The kind doubles as the index into both g_sParts and kPartSizes, so those tables must keep
    // the order of SpriteType.
    for (int kind = 0; kind < kSpriteTypeCount; ++kind)
    {
        TolvPartSprite* part = TolvPartSprite::create(g_sParts[kind]);
        ASSERT_NE(part, nullptr) << g_sParts[kind];
        EXPECT_TRUE(part->getContentSize().equals(kPartSizes[kind])) << g_sParts[kind];
        EXPECT_TRUE(part->getAnchorPoint().equals(Vec2::ANCHOR_MIDDLE)) << g_sParts[kind];
        // Creating from an image does not set the kind, whichever image is given; the caller sets
        // it and then has the ends written.
        EXPECT_EQ(part->spriteType, kSpriteTypeStart);
        EXPECT_EQ(part->fitA.owner, part);
        EXPECT_EQ(part->fitB.owner, part);
        ASSERT_NE(part->getTexture(), nullptr);
    }
}

TEST_F(GLTolvPartSprite, aMissingImageGivesNoPart)
{
    // A failed load gives null rather than an empty part, so callers have to check the result
    // before using it.
    EXPECT_EQ(TolvPartSprite::create("res/no_such_part.png"), nullptr);
}
