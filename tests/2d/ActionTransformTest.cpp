/*
 * Checks the actions that move, rotate, scale, skew, jump or curve a node by comparing its
 * transform with values worked out beforehand. Most tests start an action and jump straight to a
 * progress value, so no clock is involved; the move test runs through timed frames instead,
 * because it is about actions and other changes mixing over time. The node is shared within a test
 * and keeps its state from one block to the next, so the order of the blocks matters to the
 * expected numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/ActionManager.h"
#include "2d/BezierBy.h"
#include "2d/BezierTo.h"
#include "2d/JumpBy.h"
#include "2d/JumpTo.h"
#include "2d/MoveBy.h"
#include "2d/MoveTo.h"
#include "2d/Node.h"
#include "2d/RotateBy.h"
#include "2d/RotateTo.h"
#include "2d/ScaleBy.h"
#include "2d/ScaleTo.h"
#include "2d/SkewBy.h"
#include "2d/SkewTo.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "support/ActionTestFixture.h"

using kiln::Action;
using kiln::Node;
using kiln::Vec2;
using kiln::Vec3;

namespace {

// A node that records which rotation setters are called.
class RotationLog : public Node
{
public:
    static RotationLog* create()
    {
        // The pool owns the new node once autorelease is called, so callers must not release it.
        auto* node = new RotationLog();
        node->init();
        node->autorelease();
        return node;
    }

    void setRotation(float rotation) override
    {
        // Logs the call and then forwards it, so the rotation still changes and can be checked
        // along with the log.
        calls.push_back("rotation");
        Node::setRotation(rotation);
    }
    void setRotationSkewX(float rotation) override
    {
        calls.push_back("skew x");
        Node::setRotationSkewX(rotation);
    }
    void setRotationSkewY(float rotation) override
    {
        calls.push_back("skew y");
        Node::setRotationSkewY(rotation);
    }

    std::vector<std::string> calls;
};

class TransformActions : public kiln::testing::ActionNodeFixture
{
protected:
    // Starts the action on the node and shows it at the progress given.
    void showAt(Action* action, float progress)
    {
        // The action must be started first, as that is when it takes the node and its present
        // transform as the starting point. The update then bypasses step and its timing.
        action->startWithTarget(node);
        action->update(progress);
    }

};

} // namespace

TEST_F(TransformActions, movesKeepWhatElseChangesThePositionAndStack)
{
    node->runAction(kiln::MoveBy::create(1.0f, Vec2(100, 0)));
    // The leading frame of 0 uses up the first step, whose dt is dropped; only after it does 0.5
    // count as half the move.
    frames({0.0f, 0.5f});
    // A shift of 50 made halfway through must survive. The move adds its own share to the present
    // position, giving (100, 50) instead of pulling y back to 0.
    node->setPositionY(node->getPositionY() + 50);
    frames({0.5f});
    EXPECT_EQ(node->getPosition(), Vec2(100, 50));

    node->setPosition(0, 0);
    node->runAction(kiln::MoveBy::create(1.0f, Vec2(100, 0)));
    // Two moves running at once add up: 100 + 100 = 200.
    node->runAction(kiln::MoveBy::create(1.0f, Vec2(100, 0)));
    frames({0.0f, 0.5f, 0.5f});
    EXPECT_FLOAT_EQ(node->getPositionX(), 200.0f);

    node->setPosition3D(Vec3(0, 0, 10));
    node->runAction(kiln::MoveTo::create(1.0f, Vec2(100, 100)));
    frames({0.0f, 1.0f});
    EXPECT_EQ(node->getPosition3D(), Vec3(100, 100, 0)) << "a 2D move aims at z = 0";
}

TEST_F(TransformActions, rotateToTakesTheShorterWay)
{
    struct Case
    {
        float start;
        float destination;
        float reducedStart;
        float difference;
        float end;
    };
    // From 350 to 90 the plain difference is -260, so the way round is +100 and ends at 450. From
    // -270 to 0 it is 270, which becomes -90 and ends at -360. A start of 730 is first reduced to
    // 10, leaving -10.
    const std::vector<Case> cases = {
        {350.0f, 90.0f, 350.0f, 100.0f, 450.0f},
        {-270.0f, 0.0f, -270.0f, -90.0f, -360.0f},
        {730.0f, 0.0f, 10.0f, -10.0f, 0.0f},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.start);
        kiln::RotateTo* rotate = kiln::RotateTo::create(1.0f, test.destination);
        float start = test.start;
        float difference = 0.0f;
        // Both start and difference are passed by reference and rewritten, which is why start is a
        // copy of the table's value.
        rotate->calculateAngles(start, difference, test.destination);
        EXPECT_FLOAT_EQ(start, test.reducedStart);
        EXPECT_FLOAT_EQ(difference, test.difference);

        // The node gets the unreduced angle, so this also shows that starting the action does the
        // same reduction.
        node->setRotation(test.start);
        showAt(rotate, 1.0f);
        EXPECT_FLOAT_EQ(node->getRotation(), test.end);
    }
}

TEST_F(TransformActions, rotateBySetsThePlainRotationOnlyWhenBothAxesAgree)
{
    RotationLog* same = RotationLog::create();
    same->setRotation(30);
    RotationLog* skewed = RotationLog::create();
    skewed->setRotationSkewX(10);
    skewed->setRotationSkewY(20);
    for (RotationLog* target : {same, skewed})
    {
        // Drops the calls made while setting the nodes up, leaving only those of the action in the
        // log.
        target->calls.clear();
        kiln::RotateBy* rotate = kiln::RotateBy::create(1.0f, 90);
        rotate->startWithTarget(target);
        rotate->update(1.0f);
    }
    EXPECT_EQ(same->calls, std::vector<std::string>{"rotation"});
    EXPECT_FLOAT_EQ(same->getRotation(), 120.0f);
    EXPECT_EQ(skewed->calls, (std::vector<std::string>{"skew x", "skew y"}));
    EXPECT_FLOAT_EQ(skewed->getRotationSkewX(), 100.0f);
    EXPECT_FLOAT_EQ(skewed->getRotationSkewY(), 110.0f);

    node->setRotation3D(Vec3(10, 20, 30));
    // The reversed action turns by (-1, -2, -3), taking (10, 20, 30) to (9, 18, 27).
    showAt(kiln::RotateBy::create(1.0f, Vec3(1, 2, 3))->reverse(), 1.0f);
    EXPECT_EQ(node->getRotation3D(), Vec3(9, 18, 27));
}

TEST_F(TransformActions, scalesMultiplyOrReachTheirFactors)
{
    node->setScale(1.5f);
    kiln::ScaleBy* doubling = kiln::ScaleBy::create(1.0f, 2.0f);
    showAt(doubling, 1.0f);
    EXPECT_FLOAT_EQ(node->getScaleX(), 3.0f);
    EXPECT_FLOAT_EQ(node->getScaleY(), 3.0f);
    // The reverse scales by 1 / 2 from the present 3, which leads back to 1.5.
    showAt(doubling->reverse(), 1.0f);
    EXPECT_FLOAT_EQ(node->getScaleX(), 1.5f);

    node->setScaleZ(2.0f);
    // Halfway, x is 1.5 + 0.5 / 2 = 1.75 and y is 1.5 + 1.5 / 2 = 2.25. With two factors given, z
    // heads from 2 to 1 and stands at 1.5.
    showAt(kiln::ScaleTo::create(1.0f, 2.0f, 3.0f), 0.5f);
    EXPECT_FLOAT_EQ(node->getScaleX(), 1.75f);
    EXPECT_FLOAT_EQ(node->getScaleY(), 2.25f);
    EXPECT_FLOAT_EQ(node->getScaleZ(), 1.5f) << "Z goes to 1";
}

TEST_F(TransformActions, skewsReduceTheirStartAndDoNothingWithoutATarget)
{
    node->setSkewX(190);
    node->setSkewY(190);
    // Progress 0 shows the start the action works from: 190 becomes 10 on x, but stays 190 on y,
    // being below 360.
    showAt(kiln::SkewTo::create(1.0f, 10, 190), 0.0f);
    EXPECT_FLOAT_EQ(node->getSkewX(), 10.0f) << "X is reduced by 180";
    EXPECT_FLOAT_EQ(node->getSkewY(), 190.0f) << "Y by 360";

    kiln::SkewBy* skew = kiln::SkewBy::create(1.0f, 20, -30);
    showAt(skew, 1.0f);
    EXPECT_FLOAT_EQ(node->getSkewX(), 30.0f);
    EXPECT_FLOAT_EQ(node->getSkewY(), 160.0f);
    showAt(skew->reverse(), 1.0f);
    EXPECT_FLOAT_EQ(node->getSkewX(), 10.0f);
    EXPECT_FLOAT_EQ(node->getSkewY(), 190.0f);

    // A stopped action has no target. Were the node still attached, progress 0.5 would put x at 20
    // and not leave it at 10.
    skew->stop();
    skew->update(0.5f);
    EXPECT_FLOAT_EQ(node->getSkewX(), 10.0f);
}

TEST_F(TransformActions, jumpsRiseByTheirHeightBetweenLandings)
{
    kiln::JumpBy* jump = kiln::JumpBy::create(1.0f, Vec2(100, 0), 50, 2);
    jump->startWithTarget(node);
    // Two jumps share the duration, so the peaks of 50 fall at 0.25 and 0.75 and the landings at
    // 0.5 and 1.
    const std::vector<std::pair<float, Vec2>> expected = {
        {0.25f, Vec2(25, 50)}, {0.5f, Vec2(50, 0)}, {0.75f, Vec2(75, 50)}, {1.0f, Vec2(100, 0)}};
    for (const auto& [progress, position] : expected)
    {
        jump->update(progress);
        EXPECT_EQ(node->getPosition(), position) << progress;
    }

    // The node stands at (100, 0) after the loop above, so halfway to (40, 10) is (70, 5).
    showAt(kiln::JumpTo::create(1.0f, Vec2(40, 10), 30, 0), 0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(70, 5)) << "no jumps: a straight line";

    // A negative number of jumps is refused with null, while 0 is allowed.
    EXPECT_EQ(kiln::JumpBy::create(1.0f, Vec2(100, 0), 50, -1), nullptr);
    EXPECT_EQ(kiln::JumpTo::create(1.0f, Vec2(100, 0), 50, -1), nullptr);
}

TEST_F(TransformActions, bezierCurvesPassTheirMiddleAndReverseBack)
{
    node->setPosition(10, 10);
    // The end comes first, then the two control points, all relative to the start. At 0.5 the
    // weights are 1/8, 3/8, 3/8 and 1/8, so x is 37.5 + 12.5 = 50 and y is 75. Added to (10, 10),
    // this gives (60, 85).
    kiln::_ccBezierConfig curve{Vec2(100, 0), Vec2(50, 100), Vec2(50, 100)};
    kiln::BezierBy* bezier = kiln::BezierBy::create(1.0f, curve);
    showAt(bezier, 0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(60, 85));
    // Finishes the curve first, since the reversed one starts from wherever the node is.
    bezier->update(1.0f);
    showAt(bezier->reverse(), 0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(60, 85)) << "the same curve travelled back";
    bezier->update(1.0f);

    // The same curve in absolute points, each shifted by the start (10, 10).
    kiln::_ccBezierConfig absolute{Vec2(110, 10), Vec2(60, 110), Vec2(60, 110)};
    node->setPosition(10, 10);
    showAt(kiln::BezierTo::create(1.0f, absolute), 0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(60, 85));
}
