#include <gtest/gtest.h>

#include <chipmunk.h>

#include <cmath>
#include <vector>

#include "base/PoolManager.h"
#include "physics/PhysicsShape.h"

using kiln::PHYSICS_INFINITY;
using kiln::PhysicsMaterial;
using kiln::PhysicsShape;
using kiln::PhysicsShapeBox;
using kiln::PhysicsShapeCircle;
using kiln::PhysicsShapeEdgeChain;
using kiln::PhysicsShapeEdgePolygon;
using kiln::PhysicsShapePolygon;
using kiln::Size;
using kiln::Vec2;

namespace {

class PhysicsShapes : public ::testing::Test
{
protected:
    void TearDown() override { kiln::PoolManager::getInstance()->getCurrentPool()->clear(); }
};

std::vector<Vec2> pointsOf(const PhysicsShapePolygon& polygon)
{
    std::vector<Vec2> points(static_cast<size_t>(polygon.getPointsCount()));
    polygon.getPoints(points.data());
    return points;
}

TEST_F(PhysicsShapes, boxMeasuresItsSizeAreaAndMass)
{
    PhysicsShapeBox* box = PhysicsShapeBox::create(Size(10, 20), PhysicsMaterial(1, 0, 0), Vec2(3, 4));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getType(), PhysicsShape::Type::BOX);
    // chipmunk's signed area of the clockwise corners would be -200.
    EXPECT_FLOAT_EQ(box->getArea(), 200.0f);
    EXPECT_FLOAT_EQ(box->getMass(), 200.0f);
    EXPECT_GT(box->getMoment(), 0.0f);
    EXPECT_FLOAT_EQ(box->getSize().width, 10.0f);
    EXPECT_FLOAT_EQ(box->getSize().height, 20.0f);
    EXPECT_EQ(box->getCenter(), Vec2(3, 4));
    EXPECT_EQ(box->getOffset(), Vec2(3, 4));
}

TEST_F(PhysicsShapes, polygonIsStoredCounterClockwiseAndReportedAsGiven)
{
    const std::vector<Vec2> clockwise = {Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0)};
    const std::vector<Vec2> counter = {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10)};
    for (const auto& given : {clockwise, counter})
    {
        PhysicsShapePolygon* polygon = PhysicsShapePolygon::create(given.data(), 4, PhysicsMaterial(2, 0, 0));
        ASSERT_NE(polygon, nullptr);
        EXPECT_EQ(pointsOf(*polygon), given);
        cpShape* shape = polygon->getChipmunkShapes().front();
        std::vector<cpVect> stored;
        for (int i = 0; i < 4; ++i)
            stored.push_back(cpPolyShapeGetVert(shape, i));
        EXPECT_GT(cpAreaForPoly(4, stored.data(), 0.0), 0.0);
        EXPECT_FLOAT_EQ(polygon->getArea(), 100.0f);
        EXPECT_FLOAT_EQ(polygon->getMass(), 200.0f);
        EXPECT_EQ(polygon->getCenter(), Vec2(5, 5));
    }
    EXPECT_FLOAT_EQ(PhysicsShapePolygon::calculateArea(clockwise.data(), 4), 100.0f);
    EXPECT_EQ(PhysicsShapePolygon::create(clockwise.data(), 2), nullptr);
}

TEST_F(PhysicsShapes, mirroringAPolygonReversesItsOrder)
{
    const Vec2 given[] = {Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0)};
    PhysicsShapePolygon* polygon = PhysicsShapePolygon::create(given, 4, PhysicsMaterial(1, 0, 0));
    polygon->setScale(-1, 1);
    const std::vector<Vec2> expected = {Vec2(-10, 0), Vec2(-10, 10), Vec2(0, 10), Vec2(0, 0)};
    EXPECT_EQ(pointsOf(*polygon), expected);
    EXPECT_FLOAT_EQ(polygon->getArea(), 100.0f);
    // Still a valid polygon for chipmunk: a point inside is inside.
    EXPECT_TRUE(polygon->containsPoint(Vec2(-5, 5)));
    EXPECT_FALSE(polygon->containsPoint(Vec2(5, 5)));
    polygon->setScale(-2, 3);
    EXPECT_FLOAT_EQ(polygon->getArea(), 600.0f);
}

TEST_F(PhysicsShapes, circleAreaMassAndScale)
{
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(2, PhysicsMaterial(1, 0, 0));
    EXPECT_FLOAT_EQ(circle->getArea(), static_cast<float>(4 * M_PI));
    EXPECT_FLOAT_EQ(circle->getMass(), static_cast<float>(4 * M_PI));
    circle->setScale(2, 3);
    EXPECT_FLOAT_EQ(circle->getRadius(), 2.0f);
    circle->setScale(2, 2);
    EXPECT_FLOAT_EQ(circle->getRadius(), 4.0f);
    EXPECT_FLOAT_EQ(circle->getArea(), static_cast<float>(16 * M_PI));

    PhysicsShapeCircle* heavy = PhysicsShapeCircle::create(2, PhysicsMaterial(PHYSICS_INFINITY, 0, 0));
    EXPECT_EQ(heavy->getMass(), PHYSICS_INFINITY);
    EXPECT_EQ(heavy->getMoment(), PHYSICS_INFINITY);
}

TEST_F(PhysicsShapes, edgeOutlinesCountTheirPoints)
{
    const Vec2 points[] = {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10)};
    PhysicsShapeEdgePolygon* outline = PhysicsShapeEdgePolygon::create(points, 4);
    EXPECT_EQ(outline->getChipmunkShapes().size(), 4u);
    EXPECT_EQ(outline->getPointsCount(), 4);
    EXPECT_EQ(outline->getMass(), PHYSICS_INFINITY);
    EXPECT_EQ(outline->getCenter(), Vec2(5, 5));

    PhysicsShapeEdgeChain* chain = PhysicsShapeEdgeChain::create(points, 4);
    EXPECT_EQ(chain->getChipmunkShapes().size(), 3u);
    EXPECT_EQ(chain->getPointsCount(), 4);
    std::vector<Vec2> reported(4);
    chain->getPoints(reported.data());
    EXPECT_EQ(reported, std::vector<Vec2>(points, points + 4));

    PhysicsShapeEdgeChain* dot = PhysicsShapeEdgeChain::create(points, 1);
    EXPECT_TRUE(dot->getChipmunkShapes().empty());
    EXPECT_EQ(dot->getPointsCount(), 1);
    EXPECT_EQ(dot->getCenter(), Vec2::ZERO);
}

TEST_F(PhysicsShapes, onlyNegativeGroupsReachChipmunk)
{
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(1);
    cpShape* shape = circle->getChipmunkShapes().front();
    circle->setGroup(-3);
    EXPECT_EQ(cpShapeGetFilter(shape).group, static_cast<cpGroup>(static_cast<intptr_t>(-3)));
    circle->setGroup(2);
    EXPECT_EQ(circle->getGroup(), 2);
    EXPECT_EQ(cpShapeGetFilter(shape).group, static_cast<cpGroup>(static_cast<intptr_t>(-3)));
}

TEST_F(PhysicsShapes, negativeValuesAreIgnoredAndShapesShareABodyUntilAttached)
{
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(1, PhysicsMaterial(1, 0, 0));
    const float mass = circle->getMass();
    circle->setDensity(-1);
    circle->setMass(-1);
    EXPECT_FLOAT_EQ(circle->getDensity(), 1.0f);
    EXPECT_FLOAT_EQ(circle->getMass(), mass);
    PhysicsShapeBox* box = PhysicsShapeBox::create(Size(1, 1));
    EXPECT_EQ(cpShapeGetBody(circle->getChipmunkShapes().front()), cpShapeGetBody(box->getChipmunkShapes().front()));
    EXPECT_EQ(kiln::s_physicsShapeMap.at(box->getChipmunkShapes().front()), box);
}

} // namespace
