/*
 * Builds cameras, moves them or the nodes around them, and compares the outcome with numbers
 * worked out by hand. Matrices are mostly judged by what they do to sample points, which the
 * helpers push through a view or a view-projection and compare within a tolerance. Tests that
 * depend on window size or projection mode set up a DirectorMetrics before creating the camera,
 * since the default camera is configured from those values. Cameras, nodes and scenes come
 * autoreleased from their factories, so a test that clears the pool midway first retains what it
 * still needs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "2d/Camera.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerMouse.h"
#include "base/EventMouse.h"
#include "base/PoolManager.h"
#include "math/AABB.h"
#include "support/DirectorMetrics.h"
#include "support/GLTestFixture.h"

using kiln::AABB;
using kiln::Camera;
using kiln::Director;
using kiln::Mat4;
using kiln::Node;
using kiln::Scene;
using kiln::Size;
using kiln::Vec2;
using kiln::Vec3;
using kiln::Vec4;
using kiln::testing::DirectorMetrics;

namespace {

// Exposes the cache flags that the view-matrix caching must keep.
class ProbeCamera : public Camera
{
public:
    // Hides the Camera factory of the same name, which would not give access to the probes below.
    // The pool owns the result, so a test that clears the pool must retain the camera first.
    static ProbeCamera* createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane)
    {
        auto* camera = new ProbeCamera();
        camera->initOrthographic(zoomX, zoomY, nearPlane, farPlane);
        camera->autorelease();
        return camera;
    }
    bool viewProjectionDirty() const { return _viewProjectionDirty; }
    bool frustumDirty() const { return _frustumDirty; }
    Scene* scene() const { return _scene; }
};

// Treats p as a point by giving it w 1, then divides by the resulting w to reach normalized device
// coordinates. The divide matters for perspective matrices, where w varies with depth. A point
// level with the eye would give w 0, so callers pass points in front of the camera.
Vec4 clip(const Mat4& m, const Vec3& p)
{
    Vec4 out;
    m.transformVector(Vec4(p.x, p.y, p.z, 1.0f), &out);
    return Vec4(out.x / out.w, out.y / out.w, out.z / out.w, 1.0f);
}

// Leaves out the divide by w, so it suits affine matrices such as a view or a node-to-world
// transform. Use clip for anything that contains a projection.
Vec3 transformPoint(const Mat4& m, const Vec3& p)
{
    Vec4 out;
    m.transformVector(Vec4(p.x, p.y, p.z, 1.0f), &out);
    return Vec3(out.x, out.y, out.z);
}

// EXPECT_FLOAT_EQ allows a few units in the last place, which leaves almost no slack around zero.
// Checking continues after a mismatch, so one run lists the elements that differ by index.
void expectMatrixEq(const Mat4& actual, const Mat4& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(actual.m[i], expected.m[i]) << "element " << i;
}

// The tolerance is absolute and applies to x, y and z separately. Passing 0 asks for exact
// equality.
void expectVec3Near(const Vec3& actual, const Vec3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Distance of q from the line through a and b.
float distanceFromLine(const Vec3& q, const Vec3& a, const Vec3& b)
{
    Vec3 direction = b - a;
    // With a unit direction the cross product's length is the offset times the sine of the angle,
    // which is the perpendicular distance. For q (0, 3, 0) and a line from the origin to (5, 0,
    // 0), the direction is (1, 0, 0) and the result 3. The points a and b must differ, or there is
    // no direction to normalize.
    direction.normalize();
    Vec3 offset = q - a;
    Vec3 across;
    Vec3::cross(offset, direction, &across);
    return across.length();
}

} // namespace

TEST(CameraDefault, twoDimensionalCameraMapsTheWindowToClipSpace)
{
    DirectorMetrics metrics(Size(960, 640), Director::Projection::_2D);
    Camera* camera = Camera::create();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getDepth(), 0);
    expectMatrixEq(camera->getViewMatrix(), Mat4::IDENTITY);
    EXPECT_FLOAT_EQ(camera->getNearPlane(), -1024.0f);
    EXPECT_FLOAT_EQ(camera->getFarPlane(), 1024.0f);

    // The view is the identity here, so these cases test the projection alone. For x, 960 gives 2
    // * 960 / 960 - 1 = 1. Depth runs against world z: the near plane at -1024 lies at world z
    // 1024 and maps to -1, while world z -1024 maps to 1.
    const Mat4& vp = camera->getViewProjectionMatrix();
    const struct
    {
        Vec3 world;
        Vec3 ndc;
    } cases[] = {
        {Vec3(0, 0, 0), Vec3(-1, -1, 0)},
        {Vec3(960, 640, 0), Vec3(1, 1, 0)},
        {Vec3(480, 320, 1024), Vec3(0, 0, -1)},
        {Vec3(480, 320, -1024), Vec3(0, 0, 1)},
    };
    for (const auto& c : cases)
    {
        const Vec4 n = clip(vp, c.world);
        expectVec3Near(Vec3(n.x, n.y, n.z), c.ndc, 1e-5f);
    }
}

TEST(CameraDefault, threeDimensionalCameraLooksAtTheWindowCentre)
{
    DirectorMetrics metrics(Size(960, 640), Director::Projection::_3D);
    Camera* camera = Camera::create();
    ASSERT_NE(camera, nullptr);
    // About 553.35 for a height of 640. The far plane checked below adds half the height, which
    // puts it near 873.35 from the eye, or at world z -320.
    const float zEye = 640.0f / 1.1566f;
    expectVec3Near(camera->getPosition3D(), Vec3(480, 320, zEye), 1e-3f);
    EXPECT_FLOAT_EQ(camera->getNearPlane(), 10.0f);
    EXPECT_FLOAT_EQ(camera->getFarPlane(), zEye + 320.0f);

    // The window centre lies straight ahead at the eye distance.
    const Vec3 ahead = transformPoint(camera->getViewMatrix(), Vec3(480, 320, 0));
    expectVec3Near(ahead, Vec3(0, 0, -zEye), 1e-2f);

    // Field of view 60: the window's top edge at z 0 is about the top of
    // the view (the eye distance 1.1566 rounds 2 tan 30 degrees).
    const Vec2 top = camera->projectGL(Vec3(480, 640, 0));
    // At z 0 the view reaches 553.35 * tan 30 degrees = 319.47 above the centre, slightly less
    // than the window's 320. The top edge therefore projects to about 320 + 320 * 320 / 319.47 =
    // 640.5, which the tolerance of 1 admits.
    EXPECT_NEAR(top.y, 640.0f, 1.0f);
    const Vec2 centre = camera->projectGL(Vec3(480, 320, 0));
    EXPECT_NEAR(centre.x, 480.0f, 1e-2f);
    EXPECT_NEAR(centre.y, 320.0f, 1e-2f);
}

TEST(CameraDefault, customProjectionLeavesTheCameraUntouched)
{
    DirectorMetrics metrics(Size(960, 640), Director::Projection::CUSTOM);
    Camera* camera = Camera::create();
    ASSERT_NE(camera, nullptr);
    // With a custom projection create must still return a camera, but one with an identity
    // projection and an exact zero position.
    expectMatrixEq(camera->getProjectionMatrix(), Mat4::IDENTITY);
    expectVec3Near(camera->getPosition3D(), Vec3(0, 0, 0), 0.0f);
}

TEST(CameraMatrices, viewFollowsTheNodeAndIsCachedOtherwise)
{
    ProbeCamera* camera = ProbeCamera::createOrthographic(100, 100, -10, 10);
    // Building the view-projection clears its dirty flag. From here on, a raised flag means that a
    // later getViewMatrix found a changed world transform.
    camera->getViewProjectionMatrix();
    EXPECT_FALSE(camera->viewProjectionDirty());

    // Unchanged world transform: nothing is recomputed.
    camera->getViewMatrix();
    EXPECT_FALSE(camera->viewProjectionDirty());

    camera->setPosition3D(Vec3(10, 20, 0));
    // The flags are checked after this read because getViewMatrix is the call that has to notice
    // the move. It must then invalidate both the view-projection and the frustum, which depend on
    // the view.
    const Vec3 origin = transformPoint(camera->getViewMatrix(), Vec3(10, 20, 0));
    expectVec3Near(origin, Vec3(0, 0, 0), 1e-5f);
    EXPECT_TRUE(camera->viewProjectionDirty());
    EXPECT_TRUE(camera->frustumDirty());

    // With the camera at (10, 20) the point is (50, 50) in view space, the middle of a 100 by 100
    // view, so both coordinates come out as 2 * 50 / 100 - 1 = 0.
    const Vec4 n = clip(camera->getViewProjectionMatrix(), Vec3(60, 70, 0));
    EXPECT_NEAR(n.x, 0.0f, 1e-5f);
    EXPECT_NEAR(n.y, 0.0f, 1e-5f);
}

// The view is cached against the nodes up the tree: whatever changes one of
// them between two reads, the second read sees it.
TEST(CameraMatrices, viewFollowsEveryChangeUpTheTreeBetweenTwoReads)
{
    // The window has the same size as the camera's view, so projectGL returns view units unchanged
    // and the view's corner comes out at (0, 0).
    DirectorMetrics metrics(Size(100, 100), Director::Projection::_2D);
    Node* grandparent = Node::create();
    Node* parent = Node::create();
    Node* elsewhere = Node::create();
    // A position of its own makes the later move under this node change the camera's world
    // transform.
    elsewhere->setPosition(Vec2(-40, 25));
    grandparent->addChild(parent);
    ProbeCamera* camera = ProbeCamera::createOrthographic(100, 100, -10, 10);
    // Needed because the camera is read again after the pool is cleared and its last parent
    // destroyed.
    camera->retain();
    parent->addChild(camera);
    camera->setPosition(Vec2(3, 4));

    // Compares the cached view with a freshly inverted world transform byte for byte, so even a
    // stale last bit shows up. The projectGL call that follows also brings the view-projection up
    // to date, which the loop below relies on when it expects the flag to be clear.
    const auto expectFreshView = [camera](const char* after) {
        const Mat4 expected = camera->getNodeToWorldTransform().getInversed();
        EXPECT_EQ(std::memcmp(camera->getViewMatrix().m, expected.m, sizeof(expected.m)), 0) << after;
        // The point the camera sits on lands on the corner of the view.
        const Vec2 corner = camera->projectGL(transformPoint(camera->getNodeToWorldTransform(), Vec3(0, 0, 0)));
        EXPECT_NEAR(corner.x, 0.0f, 1e-3f) << after;
        EXPECT_NEAR(corner.y, 0.0f, 1e-3f) << after;
    };
    expectFreshView("first read");

    // The changes run in order on one tree, each starting from what the previous one left. By the
    // last step the parent hangs under elsewhere, and the camera goes to a grandparent that is
    // still turned by 30 degrees and scaled by 2.
    const struct
    {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"the parent moves", [&] { parent->setPosition(Vec2(10, 20)); }},
        {"the grandparent turns", [&] { grandparent->setRotation(30.0f); }},
        {"the grandparent scales", [&] { grandparent->setScale(2.0f); }},
        {"the parent takes an explicit transform",
         [&] {
             Mat4 moved;
             Mat4::createTranslation(7, -3, 0, &moved);
             parent->setNodeToParentTransform(moved);
         }},
        {"the parent moves under another node",
         [&] {
             // Keeps the parent alive between the two addChild calls, while no node holds a
             // reference to it.
             parent->retain();
             parent->removeFromParent();
             elsewhere->addChild(parent);
             parent->release();
         }},
        {"the camera moves to the grandparent", [&] {
             camera->removeFromParent();
             grandparent->addChild(camera);
         }},
    };
    for (const auto& c : changes)
    {
        c.change();
        expectFreshView(c.name);
        EXPECT_FALSE(camera->viewProjectionDirty()) << c.name << ": projectGL rebuilt the view-projection";
    }

    // An unchanged tree leaves every cache as it is.
    camera->getViewMatrix();
    EXPECT_FALSE(camera->viewProjectionDirty());

    // A destroyed parent leaves the camera at the root.
    camera->removeFromParent();
    // The explicit retain makes the test's release the one that destroys this node, after the
    // clear has dropped the pool's reference. The same clear frees the grandparent, parent and
    // elsewhere, so those pointers must not be used afterwards.
    Node* doomed = Node::create();
    doomed->setPosition(Vec2(50, 50));
    doomed->retain();
    doomed->addChild(camera);
    expectFreshView("under a new parent");
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    doomed->release();
    ASSERT_EQ(camera->getParent(), nullptr);
    expectFreshView("after the parent is destroyed");
    camera->release();
}

TEST(CameraMatrices, additionalProjectionIsAppliedAfterTheProjection)
{
    Camera* camera = Camera::createOrthographic(100, 100, -10, 10);
    Mat4 scale;
    Mat4::createScale(0.5f, 0.5f, 1.0f, &scale);
    camera->setAdditionalProjection(scale);
    // The corner (100, 100) projects to (1, 1), and scaling that by 0.5 gives (0.5, 0.5). Scaling
    // before the projection would turn the corner into (50, 50) and give (0, 0), so the result
    // tells the two orders apart.
    const Vec4 n = clip(camera->getViewProjectionMatrix(), Vec3(100, 100, 0));
    EXPECT_NEAR(n.x, 0.5f, 1e-5f);
    EXPECT_NEAR(n.y, 0.5f, 1e-5f);
}

TEST(CameraMatrices, lookAtTurnsWithoutMoving)
{
    const struct
    {
        Vec3 eye;
        Vec3 target;
    } cases[] = {
        {Vec3(0, 0, 10), Vec3(0, 0, 0)},
        {Vec3(5, 5, 5), Vec3(0, 0, 0)},
        {Vec3(-3, 2, 8), Vec3(4, -1, 2)},
    };
    for (const auto& c : cases)
    {
        Camera* camera = Camera::createPerspective(60, 1, 1, 100);
        camera->setPosition3D(c.eye);
        camera->lookAt(c.target);
        // The tolerance of 0 means lookAt may change the rotation but not a single bit of the
        // position.
        expectVec3Near(camera->getPosition3D(), c.eye, 0.0f);

        const Vec3 inView = transformPoint(camera->getViewMatrix(), c.target);
        // The camera looks along its negative z axis, so the target must land at (0, 0,
        // -distance). For the eye (5, 5, 5) and a target at the origin the distance is the square
        // root of 75, about 8.66.
        const float distance = (c.target - c.eye).length();
        expectVec3Near(inView, Vec3(0, 0, -distance), 1e-4f);

        Mat4 atTarget;
        Mat4::createTranslation(c.target, &atTarget);
        // getDepthInView counts depth as positive in front of the camera, the opposite sign to
        // view-space z.
        EXPECT_NEAR(camera->getDepthInView(atTarget), distance, 1e-4f);
    }
}

TEST(CameraProjection, projectAndProjectGLDifferInTheVerticalFlip)
{
    DirectorMetrics metrics(Size(960, 640), Director::Projection::_3D);
    Camera* camera = Camera::create();
    const Vec3 points[] = {Vec3(0, 0, 0), Vec3(480, 320, 0), Vec3(100, 600, -50), Vec3(900, 20, 100)};
    for (const Vec3& p : points)
    {
        const Vec2 ui = camera->project(p);
        const Vec2 gl = camera->projectGL(p);
        EXPECT_NEAR(ui.x, gl.x, 1e-3f);
        // project measures y down from the top of the window and projectGL up from the bottom.
        // With a height of 640, a GL height of 600 corresponds to 40 from the top.
        EXPECT_NEAR(ui.y, 640.0f - gl.y, 1e-3f);
    }
}

TEST(CameraProjection, unprojectReturnsPointsOnTheRayThroughTheProjectedPoint)
{
    DirectorMetrics metrics(Size(960, 640), Director::Projection::_3D);
    Camera* camera = Camera::create();
    const Vec3 eye = camera->getPosition3D();
    const Vec3 points[] = {Vec3(200, 100, 0), Vec3(700, 500, -80)};
    const float depths[] = {0.0f, 0.3f, 0.7f, 1.0f};
    for (const Vec3& p : points)
    {
        const Vec2 gl = camera->projectGL(p);
        const Vec2 ui = camera->project(p);
        for (float depth : depths)
        {
            // A screen point with a free depth describes a ray, not one place, so the test
            // measures the distance to the line from the eye through p instead of comparing with p
            // itself.
            EXPECT_LT(distanceFromLine(camera->unprojectGL(Vec3(gl.x, gl.y, depth)), eye, p), 0.05f)
                << "depth " << depth;
            EXPECT_LT(distanceFromLine(camera->unproject(Vec3(ui.x, ui.y, depth)), eye, p), 0.05f)
                << "depth " << depth;
        }
    }

    // Depth 0 lands on the near plane, depth 1 on the far plane.
    const Vec2 centre = camera->projectGL(Vec3(480, 320, 0));
    // The eye is at z 553.35, so depth 0 should give about 543.35 and depth 1 about -320.
    EXPECT_NEAR(camera->unprojectGL(Vec3(centre.x, centre.y, 0.0f)).z, eye.z - 10.0f, 1e-2f);
    EXPECT_NEAR(camera->unprojectGL(Vec3(centre.x, centre.y, 1.0f)).z, eye.z - camera->getFarPlane(), 0.5f);
}

TEST(CameraFrustum, cullsBoxesOutsideAndFollowsTheCamera)
{
    Camera* camera = Camera::createOrthographic(100, 100, -10, 10);
    // At the origin this camera sees x and y from 0 to 100 and z from 10 down to -10. The second
    // box crosses the edge x 0 and must count as visible. The last starts at z 20, on the viewer's
    // side of the near plane.
    const AABB inside(Vec3(10, 10, -1), Vec3(20, 20, 1));
    const AABB straddling(Vec3(-5, 10, -1), Vec3(5, 20, 1));
    const AABB left(Vec3(-30, 10, -1), Vec3(-20, 20, 1));
    const AABB behind(Vec3(10, 10, 20), Vec3(20, 20, 30));
    EXPECT_TRUE(camera->isVisibleInFrustum(&inside));
    EXPECT_TRUE(camera->isVisibleInFrustum(&straddling));
    EXPECT_FALSE(camera->isVisibleInFrustum(&left));
    EXPECT_FALSE(camera->isVisibleInFrustum(&behind));

    // Moving the camera rebuilds the frustum before the next test.
    camera->setPosition3D(Vec3(-100, 0, 0));
    // The camera now sees x from -100 to 0, which holds the left box at -30 to -20 but not the
    // inside box at 10 to 20.
    EXPECT_TRUE(camera->isVisibleInFrustum(&left));
    EXPECT_FALSE(camera->isVisibleInFrustum(&inside));

    // Halving the projection doubles the view: the frustum follows it too.
    const AABB far(Vec3(150, 10, -1), Vec3(160, 20, 1));
    camera->setPosition3D(Vec3(0, 0, 0));
    // These two checks build the frustum for the unscaled projection, so the final check would
    // fail if setAdditionalProjection left that frustum in the cache.
    EXPECT_TRUE(camera->isVisibleInFrustum(&inside));
    EXPECT_FALSE(camera->isVisibleInFrustum(&far));
    Mat4 half;
    Mat4::createScale(0.5f, 0.5f, 1.0f, &half);
    camera->setAdditionalProjection(half);
    // The right edge is where 0.5 * (2x / 100 - 1) reaches 1, at x 150, so the view now spans -50
    // to 150. The box begins at exactly 150, so touching the plane has to count as visible.
    EXPECT_TRUE(camera->isVisibleInFrustum(&far));
}

TEST(CameraOrder, renderOrderIsTargetThenDepth)
{
    Camera* byCreate = Camera::create();
    Camera* perspective = Camera::createPerspective(60, 1, 1, 100);
    Camera* orthographic = Camera::createOrthographic(10, 10, -1, 1);
    // The orders here are 32512 plus the depth. create gives depth 0, the other two factories -1,
    // and depth 5 gives 32517.
    EXPECT_EQ(byCreate->getRenderOrder(), 32512);
    EXPECT_EQ(perspective->getRenderOrder(), 32511);
    EXPECT_EQ(orthographic->getRenderOrder(), 32511);
    perspective->setDepth(5);
    EXPECT_EQ(perspective->getRenderOrder(), 32517);
}

TEST(CameraScene, joinsItsSceneOnceAndLeavesOnExit)
{
    Scene* scene = Scene::create();
    Camera* camera = Camera::createPerspective(60, 1, 1, 100);
    scene->addChild(camera);
    EXPECT_TRUE(scene->getCameras().empty()) << "cameras join when they enter";

    scene->onEnter();
    // The second entry is the default camera that the scene brings itself. The assertion stops the
    // test before the indexed reads below could run past the list.
    ASSERT_EQ(scene->getCameras().size(), 2u);
    // Depth -1 renders before the default camera's 0.
    EXPECT_EQ(scene->getCameras()[0], camera);
    EXPECT_EQ(scene->getCameras()[1], scene->getDefaultCamera());

    // Joining the scene a camera is already in must not list it twice.
    camera->setScene(scene);
    EXPECT_EQ(scene->getCameras().size(), 2u);

    // A change of depth re-sorts the list.
    camera->setDepth(1);
    EXPECT_EQ(scene->getCameras()[1], camera);

    // Leaving a running scene takes the camera off the list at once, and the scene's own exit then
    // takes off the default camera.
    camera->removeFromParent();
    ASSERT_EQ(scene->getCameras().size(), 1u);
    EXPECT_EQ(scene->getCameras()[0], scene->getDefaultCamera());
    scene->onExit();
    EXPECT_TRUE(scene->getCameras().empty());
}

TEST(CameraScene, frameBufferChangeOutsideASceneTouchesNoScene)
{
    Camera* camera = Camera::createPerspective(60, 1, 1, 100);
    // There is no scene whose camera list could need sorting, so the setter has to cope with a
    // null scene and leave the order at 32511.
    camera->setFrameBufferObject(nullptr);
    EXPECT_EQ(camera->getFrameBufferObject(), nullptr);
    EXPECT_EQ(camera->getRenderOrder(), 32511);
}

TEST(CameraScene, cameraOutlivingItsSceneForgetsIt)
{
    ProbeCamera* camera = ProbeCamera::createOrthographic(100, 100, 1, 100);
    camera->retain();
    Scene* scene = Scene::create();
    scene->retain();
    scene->addChild(camera);
    // The scene is not entered in this test, so the camera has to be joined by hand.
    camera->setScene(scene);
    ASSERT_EQ(camera->scene(), scene);
    // Only the test's reference keeps the scene now.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    // Guarantees that the release below destroys the scene. With another holder left, the checks
    // after it would prove nothing.
    ASSERT_EQ(scene->getReferenceCount(), 1u);
    scene->release();

    EXPECT_EQ(camera->scene(), nullptr) << "the camera still points at the freed scene";
    EXPECT_EQ(camera->getParent(), nullptr);
    // Would reach into the freed scene's camera list.
    camera->setDepth(4);
    // Leaving a scene when there is none must also be harmless.
    camera->setScene(nullptr);
    camera->release();
}

TEST(CameraScene, defaultCameraIsTheRunningScenes)
{
    DirectorMetrics metrics(Size(960, 640), Director::Projection::_2D);
    // Before a scene runs there is no default camera to return, so callers must expect null.
    EXPECT_EQ(Camera::getDefaultCamera(), nullptr);
    Scene* scene = Scene::create();
    DirectorMetrics::setRunningScene(scene);
    EXPECT_EQ(Camera::getDefaultCamera(), scene->getDefaultCamera());
}

TEST(CameraScene, pointerEventsVisitTheCamerasLastToFirst)
{
    kiln::EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    // The dispatcher is shared through the director, so its state is saved here and put back at
    // the end.
    const bool wasEnabled = dispatcher->isEnabled();
    dispatcher->setEnabled(true);

    Scene* scene = Scene::create();
    Camera* early = Camera::createOrthographic(10, 10, -1, 1);
    // A camera visits a node when its flag shares a bit with the node's mask. Flag 2 matches the
    // mask 3 of both (1 and 2), but not the mask that defaultOnly starts with.
    early->setCameraFlag(2);
    Camera* hidden = Camera::createOrthographic(10, 10, -1, 1);
    hidden->setVisible(false);
    scene->addChild(early);
    scene->addChild(hidden);
    kiln::Node* both = kiln::Node::create();
    both->setCameraMask(3);
    kiln::Node* defaultOnly = kiln::Node::create();
    scene->addChild(both);
    scene->addChild(defaultOnly);
    scene->onEnter();
    DirectorMetrics::setRunningScene(scene);

    // Pairs the node whose listener fired with the camera being visited at that moment, which can
    // be read only during the dispatch.
    std::vector<std::pair<kiln::Node*, const Camera*>> calls;
    for (kiln::Node* node : {both, defaultOnly})
    {
        auto* listener = kiln::EventListenerMouse::create();
        listener->onMouseDown = [&calls, node](kiln::EventMouse*) {
            calls.emplace_back(node, Camera::getVisitingCamera());
        };
        dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    }
    kiln::EventMouse event(kiln::EventMouse::MouseEventType::MOUSE_DOWN);
    dispatcher->dispatchEvent(&event);

    // Default camera (last in render order) first; each node once per camera that sees it.
    Camera* byDefault = scene->getDefaultCamera();
    // The default camera reaches both nodes and the early camera reaches one, which makes three.
    // The hidden camera must add none. For the first two calls just the camera is compared, so the
    // order of the sibling nodes is left open.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].second, byDefault);
    EXPECT_EQ(calls[1].second, byDefault);
    EXPECT_EQ(calls[2], std::make_pair(both, static_cast<const Camera*>(early)));
    EXPECT_EQ(Camera::getVisitingCamera(), nullptr);

    // Undoes the shared state while the nodes still exist, so no listener stays registered for a
    // node that is gone.
    DirectorMetrics::setRunningScene(nullptr);
    scene->onExit();
    dispatcher->removeEventListenersForTarget(both);
    dispatcher->removeEventListenersForTarget(defaultOnly);
    dispatcher->setEnabled(wasEnabled);
}

// Runs the viewport test on the GL fixture, because glGetIntegerv needs a current context.
class GLCamera : public kiln::testing::GLTestFixture
{
};

TEST_F(GLCamera, viewportWithoutFrameBufferIsTheDefaultViewport)
{
    // The default viewport is static and shared by the cameras, so it is restored at the end.
    const kiln::experimental::Viewport saved = Camera::getDefaultViewport();
    Camera::setDefaultViewport(kiln::experimental::Viewport(10, 20, 200, 100));
    Camera* camera = Camera::createOrthographic(10, 10, -1, 1);
    // Asks for the right half of the target. Without a frame buffer these fractions have no
    // effect, and GL must receive the default viewport's 10, 20, 200 and 100 as they are.
    camera->setViewport(kiln::experimental::Viewport(0.5f, 0.0f, 0.5f, 1.0f));
    camera->applyViewport();
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 10);
    EXPECT_EQ(viewport[1], 20);
    EXPECT_EQ(viewport[2], 200);
    EXPECT_EQ(viewport[3], 100);
    Camera::setDefaultViewport(saved);
}
