/*
 * Checks a scene's default camera, the order in which it keeps its cameras, and the passes it
 * renders for them. The first group of tests needs no renderer; the GLScene tests create one and
 * run scene->render() or apply a camera directly. RecordingNode ties these together by logging
 * into a vector owned by the test, once when it is visited and once when its queued command runs,
 * so the log shows how passes and execution interleave. Tests that render or look at the camera
 * list call onEnter() first and onExit() at the end.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <deque>
#include <string>
#include <vector>

#include "2d/Camera.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/PoolManager.h"
#include "renderer/CustomCommand.h"
#include "renderer/FrameBuffer.h"
#include "renderer/Renderer.h"
#include "support/DirectorMetrics.h"
#include "support/GLTestFixture.h"

using kiln::Camera;
using kiln::Director;
using kiln::Mat4;
using kiln::MATRIX_STACK_TYPE;
using kiln::Node;
using kiln::Renderer;
using kiln::Scene;
using kiln::Size;
using kiln::Vec2;
using kiln::Vec3;
using kiln::testing::DirectorMetrics;

namespace {

// What happened during a scene's render, in order: "draw" while the tree is
// visited and "run" when the renderer executes the command queued then.
struct RenderEvent
{
    // Compared by content with "draw" or "run".
    std::string what;
    // The camera being visited at the time of the draw; a "run" event repeats the one its command
    // was queued for.
    const Camera* camera;
    // Meaningful for "draw" events; "run" events carry identity here and in the transform.
    Mat4 projection;
    Mat4 transform;
};

// Queues one custom command per draw, recording both moments.
class RecordingNode : public Node
{
public:
    // The node is autoreleased, so it lives on through the parent it is added to. The event vector
    // is borrowed and must outlive both the node and its queued commands.
    static RecordingNode* create(std::vector<RenderEvent>* events)
    {
        auto* node = new RecordingNode();
        node->_events = events;
        node->init();
        node->autorelease();
        return node;
    }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/) override
    {
        // Taken from the director's stack during the visit, because the scene may put another
        // matrix there for the next camera.
        const Mat4& projection = _director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        _events->push_back({"draw", Camera::getVisitingCamera(), projection, transform});
        _commands.emplace_back();
        kiln::CustomCommand& command = _commands.back();
        command.init(0.0f);
        // Copied into a local for the lambda: when the command runs, the visiting camera may have
        // changed.
        const Camera* camera = Camera::getVisitingCamera();
        std::vector<RenderEvent>* events = _events;
        command.func = [events, camera] { events->push_back({"run", camera, Mat4::IDENTITY, Mat4::IDENTITY}); };
        renderer->addCommand(&command);
    }

private:
    // Borrowed from the test, not owned.
    std::vector<RenderEvent>* _events = nullptr;
    // Stable addresses while the renderer points at them.
    std::deque<kiln::CustomCommand> _commands;
};

// Compares the 16 elements one by one with an absolute tolerance, so a failure names the element
// that is off.
void expectMatrixNear(const Mat4& actual, const Mat4& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5f) << "element " << i;
}

} // namespace

TEST(Scene, constructionGivesAnIdentityRootWithADefaultCamera)
{
    DirectorMetrics metrics(Size(960, 640), Director::Projection::_2D);
    Scene* scene = Scene::create();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->getContentSize().equals(Size(960, 640)));
    // The anchor stays at the centre but does not move the scene. If it counted, a 960 x 640 scene
    // would be shifted by (-480, -320) and the transform below would not be identity.
    EXPECT_TRUE(scene->isIgnoreAnchorPointForPosition());
    EXPECT_TRUE(scene->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    expectMatrixNear(scene->getNodeToParentTransform(), Mat4::IDENTITY);

    ASSERT_NE(scene->getDefaultCamera(), nullptr);
    EXPECT_EQ(scene->getDefaultCamera()->getParent(), scene);
    EXPECT_EQ(scene->getDefaultCamera()->getCameraFlag(), 1);

    // An explicit size takes precedence over the director's window size.
    Scene* sized = Scene::createWithSize(Size(10, 20));
    EXPECT_TRUE(sized->getContentSize().equals(Size(10, 20)));

    scene->setTag(3);
    EXPECT_EQ(scene->getDescription(), "<Scene | tag = 3>");
}

TEST(Scene, removeAllChildrenKeepsTheDefaultCamera)
{
    Scene* scene = Scene::create();
    scene->addChild(Node::create());
    scene->addChild(Camera::createPerspective(60, 1, 1, 100));
    scene->onEnter();
    // The default camera and the one just added.
    ASSERT_EQ(scene->getCameras().size(), 2u);

    // The added camera must leave both the child list and the camera list, or the scene would keep
    // a pointer to a camera it no longer holds.
    scene->removeAllChildren();
    ASSERT_EQ(scene->getChildrenCount(), 1);
    EXPECT_EQ(scene->getChildren().at(0), scene->getDefaultCamera());
    ASSERT_EQ(scene->getCameras().size(), 1u);
    EXPECT_EQ(scene->getCameras()[0], scene->getDefaultCamera());
    scene->onExit();
}

TEST(Scene, camerasOfEqualOrderKeepTheOrderTheyJoined)
{
    Scene* scene = Scene::create();
    scene->onEnter();
    Camera* first = Camera::createOrthographic(10, 10, -1, 1);
    Camera* second = Camera::createOrthographic(10, 10, -1, 1);
    Camera* third = Camera::createOrthographic(10, 10, -1, 1);
    // Joins last but sorts first, since -2 is below the depth -1 that the other two keep.
    third->setDepth(-2);
    scene->addChild(first);
    scene->addChild(second);
    scene->addChild(third);

    // Lower depth first, then order of joining. The default camera joined before the others, so
    // its last place comes from its depth.
    const std::vector<Camera*> expected = {third, first, second, scene->getDefaultCamera()};
    EXPECT_EQ(scene->getCameras(), expected);
    // Re-sorting with nothing changed keeps the order.
    second->setDepth(-1);
    EXPECT_EQ(scene->getCameras(), expected);
    scene->onExit();
}

TEST(Scene, projectionChangeReinitialisesTheDefaultCamera)
{
    DirectorMetrics metrics(Size(960, 640), Director::Projection::_3D);
    kiln::EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    // The dispatcher is shared through the director, so its state is noted and put back at the
    // end.
    const bool wasEnabled = dispatcher->isEnabled();
    dispatcher->setEnabled(true);

    Scene* scene = Scene::create();
    // The pool is cleared further down, which would otherwise destroy this scene along with the
    // temporary one.
    scene->retain();
    Camera* camera = scene->getDefaultCamera();
    // The 3D projection places the camera at a distance derived from the window height: 640 /
    // 1.1566 is about 553.35.
    EXPECT_NEAR(camera->getPosition3D().z, 640.0f / 1.1566f, 1e-3f);

    {
        // A scene already gone must not be reached by the event.
        Scene* gone = Scene::create();
        // Retain and release cancel out, so clearing the pool drops the last reference and the
        // scene is destroyed before the event is sent.
        gone->retain();
        gone->release();
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    // The metrics change before the event goes out, so the camera is reinitialised from the 2D
    // projection.
    DirectorMetrics::set(Size(960, 640), Director::Projection::_2D, 1.0f);
    dispatcher->dispatchCustomEvent("director_projection_changed", Director::getInstance());
    // A tolerance of zero: the position has to be exactly 0.
    EXPECT_NEAR(camera->getPosition3D().z, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(camera->getFarPlane(), 1024.0f);
    expectMatrixNear(camera->getViewMatrix(), Mat4::IDENTITY);

    dispatcher->setEnabled(wasEnabled);
    scene->release();
}

// Adds a renderer to the GL fixture. It is created after the base is set up and deleted before the
// base is torn down.
class GLScene : public kiln::testing::GLTestFixture
{
protected:
    void SetUp() override
    {
        GLTestFixture::SetUp();
        // Returning from the base SetUp does not mean that it succeeded, and the renderer needs
        // what it provides. After an early return the pointer stays null, which delete accepts.
        if (IsSkipped() || HasFatalFailure())
            return;
        renderer = new Renderer();
        renderer->initGLView();
    }
    void TearDown() override
    {
        // The renderer goes before the pool is cleared, because it was given raw pointers to
        // commands that the pooled nodes own. The pool in turn is cleared before the base fixture
        // is torn down.
        delete renderer;
        renderer = nullptr;
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        GLTestFixture::TearDown();
    }

    Renderer* renderer = nullptr;
};

TEST_F(GLScene, rendersOncePerVisibleCameraInRenderOrder)
{
    DirectorMetrics metrics(Size(256, 256), Director::Projection::_2D);
    std::vector<RenderEvent> events;
    Scene* scene = Scene::create();
    scene->addChild(RecordingNode::create(&events));
    Camera* early = Camera::createOrthographic(100, 100, -10, 10);
    Camera* hidden = Camera::createOrthographic(100, 100, -10, 10);
    hidden->setVisible(false);
    scene->addChild(early);
    scene->addChild(hidden);
    scene->onEnter();

    // A copy, not a reference, so it can be compared with the stack's matrix after the render.
    const Mat4 projectionBefore = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    scene->render(renderer);

    Camera* byDefault = scene->getDefaultCamera();
    // Two visible cameras with one "draw" and one "run" each; the hidden camera adds nothing. The
    // order below shows that one camera's commands run before the next camera's visit starts.
    ASSERT_EQ(events.size(), 4u);
    const std::pair<const char*, const Camera*> expected[] = {
        {"draw", early}, {"run", early}, {"draw", byDefault}, {"run", byDefault}};
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].what, expected[i].first) << "event " << i;
        EXPECT_EQ(events[i].camera, expected[i].second) << "event " << i;
    }
    // Each pass draws with its camera's view-projection.
    expectMatrixNear(events[0].projection, early->getViewProjectionMatrix());
    expectMatrixNear(events[2].projection, byDefault->getViewProjectionMatrix());

    // After the render neither the visiting camera nor the projection stack keeps anything from
    // the last pass.
    EXPECT_EQ(Camera::getVisitingCamera(), nullptr);
    expectMatrixNear(Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION),
                     projectionBefore);
    scene->onExit();
}

TEST_F(GLScene, sceneTransformIsAppliedAsItsOwnParent)
{
    std::vector<RenderEvent> events;
    Scene* scene = Scene::create();
    scene->addChild(RecordingNode::create(&events));
    scene->setPosition(Vec2(10, 0));
    scene->onEnter();
    scene->render(renderer);
    ASSERT_EQ(events.size(), 2u);
    // Element 12 is the x translation. The scene's own transform is passed in as the parent's and
    // then applied again, so a position of 10 arrives as 10 + 10 = 20.
    EXPECT_FLOAT_EQ(events[0].transform.m[12], 20.0f);
    scene->onExit();
}

TEST_F(GLScene, cameraWithAFrameBufferUsesItsViewportAndOrder)
{
    kiln::experimental::FrameBuffer* fbo = kiln::experimental::FrameBuffer::create(3, 512, 256);
    ASSERT_NE(fbo, nullptr);
    Camera* camera = Camera::createOrthographic(10, 10, -1, 1);
    camera->setFrameBufferObject(fbo);
    // The render order is the frame buffer's id times 256 plus the depth: 3 * 256 - 1 = 767 with
    // the camera's initial depth of -1.
    EXPECT_EQ(camera->getRenderOrder(), 3 * 256 - 1);
    // The viewport is given in fractions of the target: half of 512 gives x = 256 and width 256,
    // and the full height is 256.
    camera->setViewport(kiln::experimental::Viewport(0.5f, 0.0f, 0.5f, 1.0f));
    camera->apply();

    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 256);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 256);
    EXPECT_EQ(viewport[3], 256);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), fbo->getFBO());

    // A scene's camera order follows a change of target.
    Scene* scene = Scene::create();
    scene->addChild(camera);
    scene->onEnter();
    // The frame buffer's order of 767 places this camera ahead of the default one.
    EXPECT_EQ(scene->getCameras()[0], camera);
    camera->setFrameBufferObject(nullptr);
    EXPECT_EQ(scene->getCameras()[0], camera) << "32511 still renders before the default camera";
    // A depth of 1 now outweighs the default camera's, so the list is sorted anew and this camera
    // moves to second place.
    camera->setDepth(1);
    EXPECT_EQ(scene->getCameras()[1], camera);
    scene->onExit();
    // apply() bound the camera's frame buffer, so the window's is bound again for what follows.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GLScene, nodesAreDrawnOnlyForCamerasTheirMaskSelects)
{
    std::vector<RenderEvent> events;
    Scene* scene = Scene::create();
    RecordingNode* node = RecordingNode::create(&events);
    // A node is drawn when its mask shares a bit with the camera's flag: 2 & 2 selects the second
    // camera, while 2 & 1 is 0 for the default one.
    node->setCameraMask(2);
    scene->addChild(node);
    Camera* second = Camera::createOrthographic(100, 100, -10, 10);
    second->setCameraFlag(2);
    scene->addChild(second);
    scene->onEnter();
    scene->render(renderer);
    // One draw and one run, so the default camera's pass skipped the node.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].camera, second);
    EXPECT_EQ(events[1].camera, second);
    scene->onExit();
}
