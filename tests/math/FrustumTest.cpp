/*
 * Checks which boxes a view frustum reports as entirely outside it, for upright and turned boxes.
 * The planes come from an orthographic camera, so the visible region is itself a plain box and the
 * expected answers can be read off the coordinates. A box counts as out when it lies wholly beyond
 * one side.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/Frustum.h"

using kiln::AABB;
using kiln::Frustum;
using kiln::Mat4;
using kiln::OBB;
using kiln::Vec3;

namespace {

// An orthographic camera at z = 100 looking down -Z at the box x, y in
// [0, 100], with near 1 and far 50 (so z from 99 down to 50 is visible).
Mat4 orthographicViewProjection()
{
    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, 100, 0, 100, 1, 50, &projection);
    Mat4 view;
    Mat4::createLookAt(Vec3(0, 0, 100), Vec3(0, 0, 0), Vec3(0, 1, 0), &view);
    // The view matrix stands on the right so that it acts first, taking world points to camera
    // space before projection.
    return projection * view;
}

class FrustumCulling : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(frustum.initFrustumFromViewProjection(orthographicViewProjection())); }

    static AABB box(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
    {
        return AABB(Vec3(minX, minY, minZ), Vec3(maxX, maxY, maxZ));
    }

    Frustum frustum;
};

} // namespace

// Without planes nothing is culled, so even a box a million units away counts as inside.
TEST(Frustum, uninitialisedReportsEveryBoxInside)
{
    Frustum frustum;
    EXPECT_TRUE(frustum.isClipZ());
    EXPECT_FALSE(frustum.isOutOfFrustum(AABB(Vec3(1e6f, 1e6f, 1e6f), Vec3(2e6f, 2e6f, 2e6f))));
    OBB far;
    far._center = Vec3(1e6f, 0, 0);
    EXPECT_FALSE(frustum.isOutOfFrustum(far));
}

TEST_F(FrustumCulling, axisAlignedBoxes)
{
    struct Case
    {
        const char* what;
        AABB box;
        bool out;
    };
    // Straddling boxes are kept. The last box has no corner inside the view, so testing corners
    // for being inside would wrongly drop it.
    const Case cases[] = {
        {"inside", box(10, 10, 60, 20, 20, 70), false},
        {"left of the view", box(-30, 10, 60, -10, 20, 70), true},
        {"straddling the left edge", box(-10, 10, 60, 10, 20, 70), false},
        {"right of the view", box(110, 10, 60, 120, 20, 70), true},
        {"below the view", box(10, -30, 60, 20, -10, 70), true},
        {"above the view", box(10, 110, 60, 20, 120, 70), true},
        {"behind the far plane", box(10, 10, 10, 20, 20, 40), true},
        {"before the near plane", box(10, 10, 99.5f, 20, 20, 150), true},
        {"enclosing the whole view", box(-500, -500, -500, 500, 500, 500), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frustum.isOutOfFrustum(c.box), c.out) << c.what;
}

// The first box lies at z 10 to 40, beyond the far limit of 50, and is kept once depth is ignored;
// the second still fails on the left side.
TEST_F(FrustumCulling, withoutClipZOnlyTheSidesCount)
{
    frustum.setClipZ(false);
    EXPECT_FALSE(frustum.isClipZ());
    EXPECT_FALSE(frustum.isOutOfFrustum(box(10, 10, 10, 20, 20, 40)));
    EXPECT_TRUE(frustum.isOutOfFrustum(box(-30, 10, 10, -10, 20, 40)));
}

TEST_F(FrustumCulling, orientedBoxes)
{
    // A box turned by 45 degrees about Z whose corner reaches past the left edge.
    const float r = std::sqrt(0.5f);
    OBB turned;
    turned._xAxis = Vec3(r, r, 0);
    turned._yAxis = Vec3(-r, r, 0);
    turned._zAxis = Vec3(0, 0, 1);
    // Turned by 45 degrees, the box reaches 0.7071 * (10 + 10) = 14.14 from its centre along x.
    turned._extents = Vec3(10, 10, 5);

    turned._center = Vec3(-12, 50, 60);  // its corner reaches x = -12 + 14.1
    EXPECT_FALSE(frustum.isOutOfFrustum(turned));
    turned._center = Vec3(-15, 50, 60);  // corner at x = -0.86: entirely left
    EXPECT_TRUE(frustum.isOutOfFrustum(turned));
    turned._center = Vec3(50, 50, 30);   // behind the far plane
    EXPECT_TRUE(frustum.isOutOfFrustum(turned));
    // With depth ignored the same box passes, as its centre is in the middle of x and y.
    frustum.setClipZ(false);
    EXPECT_FALSE(frustum.isOutOfFrustum(turned));
}
