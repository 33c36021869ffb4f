#include <gtest/gtest.h>

#include <utility>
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

    // The pairs linked among `ends`, as indices into them, the earlier first.
    static std::vector<std::pair<int, int>> linkedPairs(const std::vector<BoardLinks::End>& ends)
    {
        std::vector<std::pair<int, int>> pairs;
        for (size_t i = 0; i < ends.size(); ++i)
        {
            for (size_t j = i + 1; j < ends.size(); ++j)
            {
                if (linked(ends[i], ends[j]))
                    pairs.emplace_back(static_cast<int>(i), static_cast<int>(j));
            }
        }
        return pairs;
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

TEST_F(BoardLinksRule, theNearestPairIsLinkedFirstWhateverLiesEarlierInTheBoardsOrder)
{
    // Two straights exactly joined, and a third, placed before them, lying
    // over the second with its fit A 4.24 from the joint, facing as the
    // second's fit A does: the joined two stay linked and the third is free.
    TolvPartSprite* s2 = part();
    TolvPartSprite* s0 = part();
    TolvPartSprite* s1 = part();
    const auto seen = [](FitablePoint& fit, Vec2 at, Vec2 inward) {
        BoardLinks::End end;
        end.end = &fit;
        end.at = at;
        end.inward = inward;
        return end;
    };
    const std::vector<BoardLinks::End> ends = {
        seen(s2->fitA, Vec2(103, 3), kRight), seen(s2->fitB, Vec2(203, 3), kLeft),
        seen(s0->fitA, Vec2(0, 0), kRight),   seen(s0->fitB, Vec2(100, 0), kLeft),
        seen(s1->fitA, Vec2(100, 0), kRight), seen(s1->fitB, Vec2(200, 0), kLeft),
    };
    BoardLinks(ends).linkAll();
    EXPECT_EQ(s0->fitB.linkedPart, s1);
    EXPECT_EQ(s1->fitA.linkedPart, s0);
    EXPECT_EQ(s2->fitA.linkedPart, nullptr);
    EXPECT_EQ(s2->fitB.linkedPart, nullptr);
    EXPECT_EQ(s0->fitA.linkedPart, nullptr);
    EXPECT_EQ(s1->fitB.linkedPart, nullptr);
}

TEST_F(BoardLinksRule, pairsAreLinkedNearestFirstThenInTheBoardsOrder)
{
    struct Case
    {
        const char* what;
        // The ends in the board's order, each of a part of its own.
        std::vector<std::pair<Vec2, Vec2>> ends;
        std::vector<std::pair<int, int>> linked;
    };
    const std::vector<Case> cases = {
        {"a nearer pair goes before an earlier end's farther one",
         {{Vec2(0, 0), kRight}, {Vec2(3, 0), kLeft}, {Vec2(3, 0), kRight}},
         {{1, 2}}},
        {"one end between two equally near: the earlier of them takes it",
         {{Vec2(100, 0), kRight}, {Vec2(102, 0), kLeft}, {Vec2(98, 0), kLeft}},
         {{0, 1}}},
        {"the same, the later of the two lying first along x",
         {{Vec2(98, 0), kLeft}, {Vec2(100, 0), kRight}, {Vec2(102, 0), kLeft}},
         {{0, 1}}},
        {"two pairs sharing a later end: the one with the earlier end goes first",
         {{Vec2(-2, 0), kRight}, {Vec2(50, 0), kRight}, {Vec2(2, 0), kRight}, {Vec2(0, 0), kLeft}},
         {{0, 3}}},
        {"a row of equal steps from its first end links every other pair",
         {{Vec2(0, 0), kRight}, {Vec2(2, 0), kLeft}, {Vec2(4, 0), kRight}, {Vec2(6, 0), kLeft}},
         {{0, 1}, {2, 3}}},
        {"the same row from its last end: the same pairs",
         {{Vec2(6, 0), kLeft}, {Vec2(4, 0), kRight}, {Vec2(2, 0), kLeft}, {Vec2(0, 0), kRight}},
         {{0, 1}, {2, 3}}},
        {"the row from a middle end: its middle pair, both outer ends free",
         {{Vec2(2, 0), kLeft}, {Vec2(4, 0), kRight}, {Vec2(0, 0), kRight}, {Vec2(6, 0), kLeft}},
         {{0, 1}}},
        {"four ends on one point: the first two that face each other, then the rest",
         {{Vec2(9, 9), kRight}, {Vec2(9, 9), kRight}, {Vec2(9, 9), kLeft}, {Vec2(9, 9), kLeft}},
         {{0, 2}, {1, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<BoardLinks::End> ends;
        for (const auto& [at, inward] : c.ends)
            ends.push_back(end(at, inward));
        BoardLinks(ends).linkAll();
        EXPECT_EQ(linkedPairs(ends), c.linked);
    }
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
