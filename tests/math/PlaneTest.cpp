/*
 * Builds planes from a normal and distance, from three points, and from a normal and a point, then
 * classifies points by signed distance. The normal is kept at unit length.
 */
#include <gtest/gtest.h>

#include "math/Plane.h"

using kiln::Plane;
using kiln::PointSide;
using kiln::Vec3;

TEST(Plane, defaultAndInitForms)
{
    const Plane plane;
    EXPECT_EQ(plane.getNormal(), Vec3(0, 0, 1));
    EXPECT_EQ(plane.getDist(), 0.0f);

    // The normal has length 2, so the distance is divided by 2 along with it.
    const Plane scaled(Vec3(0, 0, 2), 4.0f);
    EXPECT_EQ(scaled.getNormal(), Vec3(0, 0, 1));
    EXPECT_EQ(scaled.getDist(), 2.0f);

    // Counter-clockwise seen from +Z.
    const Plane fromPoints(Vec3(0, 0, 3), Vec3(1, 0, 3), Vec3(0, 1, 3));
    // The edges (1, 0, 0) and (0, 1, 0) have cross product +Z; swapping the last two points flips
    // it.
    EXPECT_EQ(fromPoints.getNormal(), Vec3(0, 0, 1));
    EXPECT_EQ(fromPoints.getDist(), 3.0f);
    const Plane clockwise(Vec3(0, 0, 3), Vec3(0, 1, 3), Vec3(1, 0, 3));
    EXPECT_EQ(clockwise.getNormal(), Vec3(0, 0, -1));

    const Plane throughPoint(Vec3(3, 0, 0), Vec3(2, 7, 7));
    // The normal is the first argument; the distance is (1, 0, 0) dot (2, 7, 7) = 2.
    EXPECT_EQ(throughPoint.getNormal(), Vec3(1, 0, 0));
    EXPECT_EQ(throughPoint.getDist(), 2.0f);
}

TEST(Plane, sidesAndSignedDistance)
{
    const Plane plane(Vec3(0, 1, 0), 1.0f);
    struct Case
    {
        Vec3 point;
        float distance;
        PointSide side;
    };
    const Case cases[] = {
        {{5, 1, -3}, 0.0f, PointSide::IN_PLANE},
        {{0, 4, 0}, 3.0f, PointSide::FRONT_PLANE},
        {{0, -1, 0}, -2.0f, PointSide::BEHIND_PLANE},
    };
    for (const auto& c : cases)
    {
        // The distance is the dot product minus the plane's own: 4 - 1 = 3 in front, -1 - 1 = -2
        // behind.
        EXPECT_EQ(plane.dist2Plane(c.point), c.distance);
        EXPECT_EQ(plane.getSide(c.point), c.side);
    }
    EXPECT_EQ(static_cast<int>(PointSide::FRONT_PLANE), 1);
    EXPECT_EQ(static_cast<int>(PointSide::BEHIND_PLANE), 2);
}
