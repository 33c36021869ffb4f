#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/Vector.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "math/Vec2.h"

#include "CircuitPartRecord.h"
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

    // The records of parts laid end to end as a track, each part's fit A on
    // the fit B of the one before and facing it, the first at `start` turned
    // `rotation`. The parts' images decide their ends, so the images must be
    // loadable (a GL context).
    static std::vector<CircuitPartRecord> layTrack(const std::vector<SpriteType>& kinds, kiln::Vec2 start,
                                                   int rotation)
    {
        std::vector<CircuitPartRecord> records;
        kiln::Vec2 endBefore;
        kiln::Vec2 inwardBefore;
        for (SpriteType kind : kinds)
        {
            // Parentless: the parts' "world" is the board space they are
            // laid in.
            TolvPartSprite* part = TolvPartSprite::create(g_sParts[kind]);
            if (!part)
            {
                ADD_FAILURE() << "cannot make a part of kind " << kind;
                return records;
            }
            part->spriteType = kind;
            part->setFitPoints();
            if (!records.empty())
            {
                // Fit A faces (1, 0) unturned; clockwise turns make it face
                // (cos r, -sin r), which must be the opposite of the end before.
                const double degrees = std::atan2(inwardBefore.y, -inwardBefore.x) * 180.0 / M_PI;
                rotation = static_cast<int>(std::lround(degrees));
            }
            part->setRotation(static_cast<float>(rotation));
            part->setPosition(start);
            if (!records.empty())
                part->setPosition(start + (endBefore - part->convertToWorldSpace(part->fitA.position)));
            start = part->getPosition();
            endBefore = part->convertToWorldSpace(part->fitB.position);
            inwardBefore = part->convertToWorldSpace(part->fitB.directionPoint) - endBefore;
            CircuitPartRecord record;
            record.type = kind;
            record.rot = rotation;
            record.x = part->getPositionX();
            record.y = part->getPositionY();
            records.push_back(record);
        }
        return records;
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
