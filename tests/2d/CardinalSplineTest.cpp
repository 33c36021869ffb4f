/*
 * Runs spline actions on a node by feeding the fixture fixed time steps, then checks where the
 * node is after the frames. Expected positions come from the curve function, from the control
 * points, or from a second node that runs a clone of the same action. A frame of zero comes first
 * so that the start of the path can be seen before time passes. The cases cover exact end points,
 * reversal, outside movement during a spline, and lists that hold no curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <typeinfo>
#include <vector>

#include "2d/CardinalSplineBy.h"
#include "2d/CardinalSplineTo.h"
#include "2d/CatmullRomBy.h"
#include "2d/CatmullRomTo.h"
#include "2d/MoveBy.h"
#include "2d/Node.h"
#include "2d/PointArray.h"
#include "support/ActionTestFixture.h"

using kiln::ActionInterval;
using kiln::CardinalSplineBy;
using kiln::CardinalSplineTo;
using kiln::CatmullRomBy;
using kiln::CatmullRomTo;
using kiln::Node;
using kiln::PointArray;
using kiln::Vec2;

namespace {

// An empty initializer gives an empty list rather than null, so the two cases can be tested apart.
PointArray* pointsOf(std::initializer_list<Vec2> points)
{
    PointArray* array = PointArray::create(0);
    for (const Vec2& point : points)
        array->addControlPoint(point);
    return array;
}

class SplineActions : public kiln::testing::ActionNodeFixture
{
protected:
    // Runs the action on the node in eighths of a second and returns where
    // the node is after each frame, the first frame showing the start.
    std::vector<Vec2> path(ActionInterval* action)
    {
        node->runAction(action);
        std::vector<Vec2> positions;
        frames({0.0f});
        positions.push_back(node->getPosition());
        // The loop ends when the action finishes, so the action must have a finite duration. One
        // second gives the start plus eight steps, 9 positions. Eighths are exact in binary, so
        // the steps add up to the duration without rounding.
        while (node->getNumberOfRunningActions() > 0)
        {
            frames({0.125f});
            positions.push_back(node->getPosition());
        }
        return positions;
    }
};

} // namespace

TEST_F(SplineActions, catmullRomToFollowsItsSegmentsAndEndsOnTheLastPoint)
{
    const Vec2 points[] = {Vec2(0, 0), Vec2(100, 0), Vec2(100, 100), Vec2(0, 100), Vec2(-50, 30)};
    node->runAction(CatmullRomTo::create(2.0f, pointsOf({points[0], points[1], points[2], points[3], points[4]})));

    // Progress 0.6 of four segments: segment 2 at 0.4, between points 2 and 3.
    frames({0.0f, 1.2f});
    // The curve runs between the two middle points, while the outer two shape its slopes. A
    // tension of 0.5 is what makes a cardinal spline a Catmull-Rom spline.
    const Vec2 expected = kiln::klCardinalSplineAt(points[1], points[2], points[3], points[4], 0.5f, 0.4f);
    EXPECT_NEAR(node->getPositionX(), expected.x, 1e-3f);
    EXPECT_NEAR(node->getPositionY(), expected.y, 1e-3f);

    frames({0.8f});
    // 1.2 and 0.8 complete the 2 seconds. The comparison is exact, so the action has to land on
    // the point itself and not just near it.
    EXPECT_EQ(node->getPosition(), points[4]);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);

    // With eight points 1 / (1 / 7) falls short of 7 in floats: the end
    // must not be left to the division.
    PointArray* eight = PointArray::create(0);
    // The remainders scatter the points. The last one, for i 7, is (259 % 101, 371 % 97) = (57,
    // 80).
    for (int i = 0; i < 8; ++i)
        eight->addControlPoint(Vec2(static_cast<float>(i * 37 % 101), static_cast<float>(i * 53 % 97)));
    node->runAction(CatmullRomTo::create(2.0f, eight));
    frames({0.0f, 2.0f});
    EXPECT_EQ(node->getPosition(), eight->getControlPointAtIndex(7));
}

TEST_F(SplineActions, relativeSplineMovesFromTheStartAndItsReverseComesBackTheSameWay)
{
    struct Case
    {
        std::string name;
        std::function<ActionInterval*(PointArray*)> make;
    };
    const Case cases[] = {
        {"CardinalSplineBy", [](PointArray* points) { return CardinalSplineBy::create(1.0f, points, 0.5f); }},
        {"CatmullRomBy", [](PointArray* points) { return CatmullRomBy::create(1.0f, points); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        node->setPosition(100, 100);
        ActionInterval* spline = c.make(pointsOf({Vec2(0, 0), Vec2(50, 0), Vec2(50, 50)}));
        const std::vector<Vec2> there = path(spline);
        ASSERT_EQ(there.size(), 9u);
        // The points are offsets from the start at (100, 100). Frame 4 is half the time, the end
        // of the first of two segments, so the node is at (100 + 50, 100).
        EXPECT_EQ(there.front(), Vec2(100, 100));
        EXPECT_EQ(there[4], Vec2(150, 100));
        EXPECT_EQ(there.back(), Vec2(150, 150));

        // The node is not put back first: the reversed action has to start from (150, 150), where
        // the forward one ended.
        ActionInterval* reversed = spline->reverse();
        ASSERT_NE(reversed, nullptr);
        // Reversing must keep the concrete class, so a CatmullRomBy does not come back as a plain
        // CardinalSplineBy.
        EXPECT_EQ(typeid(*reversed), typeid(*spline));
        const std::vector<Vec2> back = path(reversed);
        ASSERT_EQ(back.size(), there.size());
        for (size_t i = 0; i < there.size(); ++i)
        {
            // Frame i on the way back mirrors frame 8 - i on the way there, so the whole route is
            // compared and not just its ends.
            EXPECT_NEAR(back[i].x, there[there.size() - 1 - i].x, 1e-3f) << "frame " << i;
            EXPECT_NEAR(back[i].y, there[there.size() - 1 - i].y, 1e-3f) << "frame " << i;
        }
    }
}

TEST_F(SplineActions, aMoveWhileTheSplineRunsShiftsTheRestOfThePath)
{
    // The same spline on an undisturbed node shows where the path would be.
    Node* reference = Node::create();
    // This node has no parent to start it, so it is entered by hand for its actions to run, and
    // exited at the end.
    reference->onEnter();
    PointArray* points = pointsOf({Vec2(0, 0), Vec2(80, 20), Vec2(40, 90), Vec2(120, 60)});
    CatmullRomTo* spline = CatmullRomTo::create(1.0f, points);
    node->runAction(spline);
    // The clone carries its own running state, so the two nodes can take the same steps
    // independently.
    reference->runAction(spline->clone());

    frames({0.0f, 0.125f, 0.125f, 0.125f, 0.125f});
    EXPECT_EQ(node->getPosition(), reference->getPosition());

    node->runAction(kiln::MoveBy::create(0.125f, Vec2(0, 10)));
    frames({0.125f, 0.125f});
    // The move has finished by now, and only the spline still runs, at three quarters of its time.
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    // The shift stays in effect in every later frame, not just the next.
    for (int frame = 0; frame < 2; ++frame)
    {
        frames({0.125f});
        EXPECT_NEAR(node->getPositionX(), reference->getPositionX(), 1e-3f);
        EXPECT_NEAR(node->getPositionY() - reference->getPositionY(), 10.0f, 1e-3f);
    }
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    // The end point (120, 60) is shifted by the (0, 10) of the move. An action that set absolute
    // positions would pull the node back to 60.
    EXPECT_NEAR(node->getPositionX(), 120.0f, 1e-3f);
    EXPECT_NEAR(node->getPositionY(), 70.0f, 1e-3f);
    EXPECT_EQ(reference->getPosition(), Vec2(120, 60));

    reference->stopAllActions();
    reference->onExit();
}

TEST_F(SplineActions, listsTooShortForACurveLeaveTheNodeInPlace)
{
    struct Case
    {
        std::string name;
        std::function<ActionInterval*()> make;
    };
    // A segment needs two points, so a missing list, an empty one and a single point are three
    // ways to have nothing to follow.
    const Case cases[] = {
        {"To, no list", [] { return CardinalSplineTo::create(1.0f, nullptr, 0.2f); }},
        {"To, empty list", [] { return CardinalSplineTo::create(1.0f, pointsOf({}), 0.2f); }},
        {"To, one point", [] { return CardinalSplineTo::create(1.0f, pointsOf({Vec2(50, 50)}), 0.2f); }},
        {"By, no list", [] { return CardinalSplineBy::create(1.0f, nullptr, 0.2f); }},
        {"By, empty list", [] { return CardinalSplineBy::create(1.0f, pointsOf({}), 0.2f); }},
        {"By, one point", [] { return CardinalSplineBy::create(1.0f, pointsOf({Vec2(50, 50)}), 0.2f); }},
        {"CatmullRomTo, one point", [] { return CatmullRomTo::create(1.0f, pointsOf({Vec2(50, 50)})); }},
        {"CatmullRomBy, no list", [] { return CatmullRomBy::create(1.0f, nullptr); }},
    };
    // Differs from both the origin and the single point (50, 50), so a jump to either would be
    // noticed.
    const Vec2 start(7, 9);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ActionInterval* spline = c.make();
        ASSERT_NE(spline, nullptr);
        // The three actions are created before the first of them runs, so cloning and reversing
        // are tested on a spline that has not started.
        for (ActionInterval* action : {spline, spline->clone(), spline->reverse()})
        {
            ASSERT_NE(action, nullptr);
            node->setPosition(start);
            const std::vector<Vec2> positions = path(action);
            // The action still takes its time.
            EXPECT_EQ(positions.size(), 9u);
            for (const Vec2& position : positions)
                EXPECT_EQ(position, start);
        }
    }
}
