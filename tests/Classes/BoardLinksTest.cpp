#include <gtest/gtest.h>

#include <vector>

#include "math/Vec2.h"

#include "BoardLinks.h"
#include "TolvPartSprite.h"

using kiln::Vec2;

namespace {

const Vec2 kRight(1, 0);
const Vec2 kLeft(-1, 0);
const Vec2 kUp(0, 1);

// Parts that only own ends: the rule sees where an end lies and which way
// it faces, given here by hand in board units.
class BoardLinksRule : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (TolvPartSprite* part : parts)
            part->release();
    }

    TolvPartSprite* part()
    {
        parts.push_back(new TolvPartSprite());
        return parts.back();
    }

    // Fit A of a new part, where and facing as given.
    BoardLinks::End end(Vec2 at, Vec2 inward)
    {
        BoardLinks::End seen;
        seen.end = &part()->fitA;
        seen.at = at;
        seen.inward = inward;
        return seen;
    }

    static bool linked(const BoardLinks::End& a, const BoardLinks::End& b)
    {
        return a.end->linkedPart == b.end->owner && b.end->linkedPart == a.end->owner;
    }

    std::vector<TolvPartSprite*> parts;
};

TEST_F(BoardLinksRule, linksTheEndsLyingAgainstEachOtherAndNoOthers)
{
    struct Case
    {
        Vec2 offset;
        Vec2 inward;
        bool links;
    };
    // The second end, off the first (at the origin, facing right) by the
    // offset; the first faces right.
    const std::vector<Case> cases = {
        {Vec2(0, 0), kLeft, true},   {Vec2(4.9f, 0), kLeft, true}, {Vec2(2, -2), kLeft, true},
        {Vec2(5, 0), kLeft, false},  {Vec2(3, 4), kLeft, false},   {Vec2(0, 0), kUp, false},
        {Vec2(0, 0), kRight, false}, {Vec2(1, 0), Vec2(-1, -1), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.offset.x << ", " << c.offset.y);
        const BoardLinks::End first = end(Vec2::ZERO, kRight);
        const BoardLinks::End second = end(c.offset, c.inward);
        const BoardLinks::End far = end(Vec2(300, 0), kLeft);
        // A link of ends far apart, as a drag may leave one, goes.
        first.end->linkedPart = far.end->owner;
        far.end->linkedPart = first.end->owner;

        BoardLinks({first, second, far}).linkAll();

        EXPECT_EQ(linked(first, second), c.links);
        EXPECT_EQ(second.end->linkedPart != nullptr, c.links);
        EXPECT_EQ(far.end->linkedPart, nullptr);
    }
}

TEST_F(BoardLinksRule, endsLyingTogetherLinkOnceEachInTheBoardsOrder)
{
    // Two ends facing the same way lie on a third, facing it: the first of
    // them in the board's order takes it.
    const BoardLinks::End a = end(Vec2::ZERO, kRight);
    const BoardLinks::End b = end(Vec2::ZERO, kLeft);
    const BoardLinks::End c = end(Vec2::ZERO, kLeft);
    BoardLinks({a, b, c}).linkAll();
    EXPECT_TRUE(linked(a, b));
    EXPECT_EQ(c.end->linkedPart, nullptr);
    BoardLinks({c, a, b}).linkAll();
    EXPECT_TRUE(linked(c, a));
    EXPECT_EQ(b.end->linkedPart, nullptr);

    // A nearer end wins over an earlier one, and between equally near ends
    // the board's order decides, not which lies further left.
    const BoardLinks::End mine = end(Vec2(100, 0), kRight);
    const BoardLinks::End earlier = end(Vec2(103, 0), kLeft);
    const BoardLinks::End nearer = end(Vec2(101, 0), kLeft);
    BoardLinks({mine, earlier, nearer}).linkAll();
    EXPECT_TRUE(linked(mine, nearer));
    const BoardLinks::End right = end(Vec2(102, 0), kLeft);
    const BoardLinks::End left = end(Vec2(98, 0), kLeft);
    BoardLinks({mine, right, left}).linkAll();
    EXPECT_TRUE(linked(mine, right));
    EXPECT_EQ(left.end->linkedPart, nullptr);
}

TEST_F(BoardLinksRule, nearestLooksOnlyAtOtherPartsWithinReach)
{
    const BoardLinks::End mine = end(Vec2::ZERO, kRight);
    BoardLinks::End sibling;
    sibling.end = &mine.end->owner->fitB;
    sibling.at = Vec2(0.5f, 0);
    sibling.inward = kLeft;
    const BoardLinks::End near = end(Vec2(0, 3), kUp);
    const BoardLinks::End out = end(Vec2(-5, 0), kLeft);
    const BoardLinks ends({mine, sibling, near, out});
    const auto anyEnd = [](const BoardLinks::End&) { return true; };
    ASSERT_NE(ends.nearest(mine, anyEnd), nullptr);
    EXPECT_EQ(ends.nearest(mine, anyEnd)->end, near.end);
    EXPECT_EQ(ends.nearest(mine, [&near](const BoardLinks::End& theirs) { return theirs.end != near.end; }),
              nullptr);
}

} // namespace
