/*
 * Tests the camera actions, which show a node as if seen from an eye point by giving it a look-at
 * matrix as its additional transform. An orbit computes the eye from a radius and two angles, and
 * the eye is scaled by FLT_EPSILON, so a radius of 1 is an eye 1.19e-7 from the centre. Tests read
 * either the eye or the node's transform to its parent. The additional transform stays on the node
 * after an action ends, so tests that need a clean node clear it first.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "2d/ActionCamera.h"
#include "2d/Node.h"
#include "2d/OrbitCamera.h"
#include "math/Mat4.h"
#include "support/ActionTestFixture.h"

using kiln::ActionCamera;
using kiln::Mat4;
using kiln::OrbitCamera;
using kiln::Size;
using kiln::Vec2;
using kiln::Vec3;

namespace {

// As an orbit's radius or angle, NaN asks for the value to be taken from the current eye at the
// first start.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class CameraActions : public kiln::testing::ActionNodeFixture
{
protected:
    static ActionCamera* makeCamera(float duration)
    {
        // Made with new and set up by hand, then autoreleased: the caller gets no reference of its
        // own to release.
        auto* camera = new ActionCamera();
        camera->initWithDuration(duration);
        camera->autorelease();
        return camera;
    }

    static Mat4 lookAt(const Vec3& eye, const Vec3& center, const Vec3& up)
    {
        Mat4 matrix;
        Mat4::createLookAt(eye, center, up, &matrix);
        return matrix;
    }

    static Mat4 translation(float x, float y)
    {
        Mat4 matrix;
        Mat4::createTranslation(x, y, 0.0f, &matrix);
        return matrix;
    }

    static void expectMatrixNear(const Mat4& actual, const Mat4& expected)
    {
        // Compares element by element with a tolerance, since the expected matrices are products
        // whose rounding may differ.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(actual.m[i], expected.m[i], 1e-4f) << "element " << i;
    }
};

} // namespace

TEST_F(CameraActions, orbitTurnsTheEyeFromTheZAxisToTheXAxis)
{
    // The arguments after the duration are the radius, the angle from the z axis and the angle
    // about it, each start value followed by its change. Here only the angle from the z axis
    // changes, by 90 degrees.
    OrbitCamera* orbit = OrbitCamera::create(1.0f, 1.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f);
    node->runAction(orbit);

    frames({0.0f});
    EXPECT_FLOAT_EQ(orbit->getEye().x, 0.0f);
    EXPECT_FLOAT_EQ(orbit->getEye().z, FLT_EPSILON);

    frames({1.0f});
    EXPECT_FLOAT_EQ(orbit->getEye().x, FLT_EPSILON);
    // The tolerance has to lie far below FLT_EPSILON, the length of the whole eye vector; 1e-6
    // would accept an eye that never moved.
    EXPECT_NEAR(orbit->getEye().y, 0.0f, 1e-12f);
    EXPECT_NEAR(orbit->getEye().z, 0.0f, 1e-12f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(CameraActions, sphericalCoordinatesOfTheEye)
{
    struct Case
    {
        Vec3 eye;
        float radius, zenith, azimuth;
    };
    const float pi = 3.1415927f;
    // The radius is the eye's distance divided by FLT_EPSILON, which is 2^-23, so a distance of 1
    // gives 8388608. Angles are in radians.
    const Case cases[] = {
        // The default eye sits on the z axis: its x-y distance counts as
        // FLT_EPSILON.
        {Vec3(0, 0, FLT_EPSILON), 1.0f, 0.0f, 0.0f},
        {Vec3(0, 2, 0), 2.0f * 8388608.0f, pi / 2, pi / 2},
        // Behind the y-z plane the azimuth is measured from the other side.
        {Vec3(-1, 0, 0), 8388608.0f, pi / 2, pi},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.eye.x);
        // Not started: setting the eye has no node to show it on yet.
        OrbitCamera* orbit = OrbitCamera::create(1.0f, 0, 0, 0, 0, 0, 0);
        orbit->setEye(c.eye);
        // None of the expected results is -1, so an output left unwritten fails the check.
        float radius = -1, zenith = -1, azimuth = -1;
        orbit->sphericalRadius(&radius, &zenith, &azimuth);
        EXPECT_FLOAT_EQ(radius, c.radius);
        EXPECT_NEAR(zenith, c.zenith, 1e-6f);
        EXPECT_NEAR(azimuth, c.azimuth, 1e-6f);
    }
}

TEST_F(CameraActions, orbitFillsNaNArgumentsAtItsFirstStartAndKeepsThem)
{
    OrbitCamera* orbit = OrbitCamera::create(1.0f, kNaN, 0.0f, kNaN, 90.0f, kNaN, 0.0f);
    node->runAction(orbit);
    frames({0.0f});
    // From the default eye: radius 1, on the z axis.
    EXPECT_FLOAT_EQ(orbit->getEye().z, FLT_EPSILON);
    frames({1.0f});
    EXPECT_FLOAT_EQ(orbit->getEye().x, FLT_EPSILON);

    // The eye is now on the x axis; a second start still begins on the z
    // axis, because the filled-in values stay.
    orbit->startWithTarget(node);
    orbit->update(0.0f);
    EXPECT_NEAR(orbit->getEye().x, 0.0f, 1e-12f);
    EXPECT_FLOAT_EQ(orbit->getEye().z, FLT_EPSILON);

    // The copy must be usable by itself: started and taken to its end, it reaches the x axis with
    // no NaN left in the eye.
    OrbitCamera* copy = orbit->clone();
    copy->startWithTarget(node);
    copy->update(1.0f);
    EXPECT_FALSE(std::isnan(copy->getEye().x));
    EXPECT_FLOAT_EQ(copy->getEye().x, FLT_EPSILON);
}

TEST_F(CameraActions, turnsTheNodeAboutItsAnchorPoint)
{
    const Vec3 eye(30, 40, 500);
    const Mat4 seen = lookAt(eye, Vec3::ZERO, Vec3(0, 1, 0));

    // Anchor at the origin: the look-at alone.
    ActionCamera* camera = makeCamera(1.0f);
    node->runAction(camera);
    // runAction has already started the camera on the node, so setting the eye shows at once,
    // without a frame.
    camera->setEye(eye);
    expectMatrixNear(node->getNodeToParentTransform(), seen);
    node->stopAllActions();

    node->setContentSize(Size(100, 50));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    // Removes the matrix the stopped camera left behind; otherwise it would be counted in the
    // node's own transform read next.
    node->setAdditionalTransform(nullptr);
    const Mat4 own = node->getNodeToParentTransform();
    camera = makeCamera(1.0f);
    node->runAction(camera);
    camera->setEye(eye);
    // Read from the right: the anchor point, half of 100 by 50, moves to the origin, the look-at
    // turns about it, the anchor moves back, and the node's own transform comes last.
    expectMatrixNear(node->getNodeToParentTransform(), own * translation(50, 25) * seen * translation(-50, -25));
}

TEST_F(CameraActions, nodeKeepsTheLastCameraAndRestoreWaitsForTheNextUpdate)
{
    OrbitCamera* orbit = OrbitCamera::create(1.0f, 100.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f);
    node->runAction(orbit);
    frames({0.0f, 0.5f});
    const Mat4 halfway = node->getNodeToParentTransform();
    EXPECT_FALSE(halfway.isIdentity());

    // restore resets only the action's eye; the node keeps the half-way matrix until
    // updateTransform writes the new one.
    orbit->restore();
    EXPECT_FLOAT_EQ(orbit->getEye().z, FLT_EPSILON);
    expectMatrixNear(node->getNodeToParentTransform(), halfway);
    orbit->updateTransform();
    expectMatrixNear(node->getNodeToParentTransform(), lookAt(Vec3(0, 0, FLT_EPSILON), Vec3::ZERO, Vec3(0, 1, 0)));

    // The orbit works out its eye from its own angles and the progress, so the restore in between
    // does not disturb its end.
    frames({0.5f});
    const Mat4 end = node->getNodeToParentTransform();
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    frames({0.5f});
    expectMatrixNear(node->getNodeToParentTransform(), end);
}

TEST_F(CameraActions, cloneOfTheBaseCopiesNothing)
{
    // Each value set here differs from its default, so anything the clone copied would show.
    ActionCamera* camera = makeCamera(2.0f);
    camera->setEye(1, 2, 3);
    camera->setCenter(Vec3(4, 5, 6));
    camera->setUp(Vec3(1, 0, 0));

    ActionCamera* copy = camera->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDuration(), 0.0f);
    EXPECT_EQ(copy->getEye(), Vec3(0, 0, FLT_EPSILON));
    EXPECT_EQ(copy->getCenter(), Vec3::ZERO);
    EXPECT_EQ(copy->getUp(), Vec3(0, 1, 0));
}

TEST_F(CameraActions, reversedOrbitStartsWhereTheOrbitEnds)
{
    OrbitCamera* orbit = OrbitCamera::create(1.0f, 100.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f);
    node->runAction(orbit);
    frames({0.0f, 1.0f});
    const Mat4 end = node->getNodeToParentTransform();

    // Without this the end matrix would still be on the node, and the check below would pass even
    // if the reverse did nothing.
    node->setAdditionalTransform(nullptr);
    ActionCamera* forward = orbit->clone();
    node->runAction(forward->reverse());
    frames({0.0f});
    expectMatrixNear(node->getNodeToParentTransform(), end);
}
