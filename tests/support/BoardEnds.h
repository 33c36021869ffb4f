#pragma once

#include <gtest/gtest.h>

#include "base/Vector.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "math/Vec2.h"

#include "FitablePoint.h"
#include "TolvPartSprite.h"

// Measures, moves and links the ends of parts on the designer's board for
// tests, through the board's container, independently of the scene's own
// helpers.
struct BoardEnds
{
    // Where an end lies in the board's content.
    static kiln::Vec2 onBoard(kiln::extension::ScrollView* board, const FitablePoint& end)
    {
        return board->getContainer()->convertToNodeSpace(end.owner->convertToWorldSpace(end.position));
    }

    // Moves a part so that one of its ends lies at a board point.
    static void putEndAt(kiln::extension::ScrollView* board, FitablePoint& end, kiln::Vec2 at)
    {
        end.owner->setPosition(end.owner->getPosition() + (at - onBoard(board, end)));
    }

    static void linkByHand(FitablePoint& a, FitablePoint& b)
    {
        a.linkedPart = b.owner;
        b.linkedPart = a.owner;
    }

    // Every link has its partner (as many ends of Y point at X as ends of X
    // at Y) and no end points at a part that is not on the board.
    static void expectLinksTwoWay(const kiln::Vector<TolvPartSprite*>& parts)
    {
        for (TolvPartSprite* part : parts)
        {
            for (const FitablePoint* end : {&part->fitA, &part->fitB})
            {
                TolvPartSprite* other = end->linkedPart;
                if (!other)
                    continue;
                EXPECT_TRUE(parts.contains(other)) << "an end points at a part that left the board";
                const int mine = (part->fitA.linkedPart == other) + (part->fitB.linkedPart == other);
                const int theirs = (other->fitA.linkedPart == part) + (other->fitB.linkedPart == part);
                EXPECT_EQ(mine, theirs) << "a link of a kind " << part->spriteType << " part is one-way";
            }
        }
    }
};
