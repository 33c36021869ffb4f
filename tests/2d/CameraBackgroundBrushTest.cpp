/*
 * Draws camera background brushes into a GL frame and reads pixels and depths back. SetUp leaves
 * the frame blue at depth 0, so what a brush writes or leaves alone can be told from it. A clip
 * depth d arrives as the window depth (d + 1) / 2. The depth and colour tests also set a depth
 * state before drawing and expect the same state afterwards, while the sky box test expects face
 * culling to be on at the end. TearDown drops the pooled objects, the director and the program
 * cache before the base fixture finishes.
 */
#include "2d/CameraBackgroundBrush.h"

#include <string>
#include <vector>

#include "2d/Camera.h"
#include "base/AutoreleasePool.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "platform/Image.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/RenderState.h"
#include "renderer/Renderer.h"
#include "support/GLTestFixture.h"
#include "support/TestHome.h"

using kiln::Camera;
using kiln::CameraBackgroundBrush;
using kiln::CameraBackgroundColorBrush;
using kiln::CameraBackgroundDepthBrush;
using kiln::CameraBackgroundSkyBoxBrush;
using kiln::Color4F;
using kiln::Director;

namespace {

class GLCameraBackgroundBrush : public kiln::testing::GLTestFixture
{
protected:
    void SetUp() override
    {
        GLTestFixture::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be asked for before GL is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        kiln::Configuration::getInstance()->gatherGPUInfo();
        // The cache may describe state from an earlier test; forgetting it makes the next calls
        // reach GL.
        kiln::GL::invalidateStateCache();
        kiln::RenderState::initialize();
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 1, 1);
        glClearDepth(0.0);
        // glClear leaves depth alone while the depth mask is off, so the mask has to be on before
        // the clear.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Only the frame starts at 0; the clear value goes back to GL's default of 1.
        glClearDepth(1.0);
    }

    void TearDown() override
    {
        // After a skip none of the setup below the base class was done, so there is nothing to
        // undo.
        if (!IsSkipped())
        {
            kiln::PoolManager::getInstance()->getCurrentPool()->clear();
            Director::destroyInstance();
            kiln::GLProgramCache::destroyInstance();
            kiln::GL::invalidateStateCache();
            // Drawing the sky box leaves culling on.
            glDisable(GL_CULL_FACE);
        }
        GLTestFixture::TearDown();
    }

    static float depthAt(int x, int y)
    {
        // Window depths lie in 0..1, so -1 left by a failed read matches no expected value.
        float depth = -1;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    }
};

// The part of the GL depth state that a brush may change while drawing: the test, its comparison
// and the write mask.
struct DepthState
{
    bool test;
    GLenum function;
    GLboolean write;
};

void setDepthState(const DepthState& state)
{
    if (state.test)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthFunc(state.function);
    glDepthMask(state.write);
}

void expectDepthState(const DepthState& state)
{
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) != GL_FALSE, state.test);
    GLint function = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    EXPECT_EQ(static_cast<GLenum>(function), state.function);
    // 2 is neither GL_FALSE nor GL_TRUE, so a query that writes nothing fails the comparison.
    GLboolean write = 2;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &write);
    EXPECT_EQ(write, state.write);
}

// Saves a picture of 4 x 4 pixels in one colour. It is saved only if it could be built, and the
// image is released in both cases before the result is returned.
bool writeFace(const std::string& path, const unsigned char colour[4])
{
    std::vector<unsigned char> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), colour, colour + 4);
    kiln::Image* image = new kiln::Image();
    const bool ok = image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 4, 4, 8) &&
                    image->saveToFile(path, false);
    image->release();
    return ok;
}

} // namespace

TEST_F(GLCameraBackgroundBrush, depthBrushWritesOnlyDepth)
{
    CameraBackgroundDepthBrush* brush = CameraBackgroundBrush::createDepthBrush();
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->getBrushType(), CameraBackgroundBrush::BrushType::DEPTH);
    EXPECT_EQ(brush->getDepth(), 1.0f);
    // This brush is drawn without a camera. The frame has to stay blue, since it writes no colour.
    brush->drawBackground(nullptr);
    expectPixelNear(128, 128, 0, 0, 255, 255);
    // Clip depth 1 is window depth 1.
    EXPECT_NEAR(depthAt(128, 128), 1.0f, 1e-3);
    // A second sample near a corner shows that the whole frame is covered and not just its centre.
    EXPECT_NEAR(depthAt(3, 250), 1.0f, 1e-3);
}

TEST_F(GLCameraBackgroundBrush, depthBrushCoversOnlyTheViewportInsideTheScissorAndRestoresTheState)
{
    // The frame starts at depth 0; the brush at clip depth 0 writes 0.5.
    CameraBackgroundDepthBrush* brush = CameraBackgroundBrush::createDepthBrush(0.0f);
    ASSERT_NE(brush, nullptr);
    // The viewport takes the left half and the scissor box the bottom 64 rows, so only x below 128
    // with y below 64 may change.
    glViewport(0, 0, 128, 256);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 256, 64);
    // With this state the brush could not write: 0.5 fails GL_LEQUAL against the stored 0, and the
    // mask is off. It has to set its own state and then bring this one back.
    const DepthState state{true, GL_LEQUAL, GL_FALSE};
    setDepthState(state);
    // An unusual clear value, so that a brush which changed it without restoring it would be
    // noticed.
    glClearDepth(0.25);

    brush->drawBackground(nullptr);

    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    GLfloat clearDepth = 0;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(box[3], 64);
    EXPECT_FLOAT_EQ(clearDepth, 0.25f);
    expectDepthState(state);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, kWidth, kHeight);

    EXPECT_NEAR(depthAt(10, 10), 0.5f, 1e-3);
    // The last pixel inside both limits, at the corner of the covered area.
    EXPECT_NEAR(depthAt(127, 63), 0.5f, 1e-3);
    EXPECT_NEAR(depthAt(200, 10), 0.0f, 1e-3) << "outside the viewport";
    EXPECT_NEAR(depthAt(10, 100), 0.0f, 1e-3) << "outside the scissor box";
    expectPixelNear(10, 10, 0, 0, 255, 255);
    glClearDepth(1.0);
}

TEST_F(GLCameraBackgroundBrush, colourBrushFillsAtItsDepthAndRestoresTheDepthState)
{
    // With the depth test off GL writes no depth at all, so in the first case the brush has to
    // switch it on itself and off again afterwards.
    const DepthState before[] = {{false, GL_LESS, GL_FALSE}, {true, GL_LEQUAL, GL_TRUE}};
    for (const DepthState& state : before)
    {
        CameraBackgroundColorBrush* brush = CameraBackgroundBrush::createColorBrush(Color4F(1, 0, 0, 1), 0.5f);
        ASSERT_NE(brush, nullptr);
        EXPECT_EQ(brush->getBrushType(), CameraBackgroundBrush::BrushType::COLOR);
        setDepthState(state);
        brush->drawBackground(nullptr);
        expectDepthState(state);
        expectPixelNear(128, 128, 255, 0, 0, 255);
        expectPixelNear(250, 5, 255, 0, 0, 255);
        // Clip depth 0.5 is window depth 0.75.
        EXPECT_NEAR(depthAt(128, 128), 0.75f, 1e-3);
    }
}

TEST_F(GLCameraBackgroundBrush, noneBrushDrawsNothing)
{
    CameraBackgroundBrush* brush = CameraBackgroundBrush::createNoneBrush();
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->getBrushType(), CameraBackgroundBrush::BrushType::NONE);
    EXPECT_TRUE(brush->isValid());
    brush->drawBackground(nullptr);
    // Blue and depth 0 are what SetUp left. The brush counts as valid although it draws nothing.
    expectPixelNear(128, 128, 0, 0, 255, 255);
    EXPECT_NEAR(depthAt(128, 128), 0.0f, 1e-3);
}

TEST_F(GLCameraBackgroundBrush, skyBoxShowsTheFaceTheCameraLooksAt)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("skybox");
    // Six different colours, so the pixel in the centre names the face that was drawn.
    const unsigned char colours[6][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {255, 255, 0, 255},
                                         {255, 0, 255, 255}, {0, 255, 255, 255}, {255, 255, 255, 255}};
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
    {
        paths.push_back(dir + "/face" + std::to_string(i) + ".png");
        ASSERT_TRUE(writeFace(paths.back(), colours[i]));
    }
    // One unreadable face is enough to give no brush at all.
    EXPECT_EQ(CameraBackgroundBrush::createSkyboxBrush(paths[0], paths[1], paths[2], paths[3], paths[4],
                                                       dir + "/missing.png"),
              nullptr);

    CameraBackgroundSkyBoxBrush* brush =
        CameraBackgroundBrush::createSkyboxBrush(paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->getBrushType(), CameraBackgroundBrush::BrushType::SKYBOX);
    Camera* camera = Camera::create();
    ASSERT_NE(camera, nullptr);
    kiln::Renderer* renderer = Director::getInstance()->getRenderer();
    // Starts the counts at zero, so the numbers below belong to the two draws of this test.
    renderer->clearDrawStats();

    // Looking down -Z, then turned half round to +Z.
    const struct
    {
        float yaw;
        // An index into colours, and so into the paths given to the brush: the unturned camera
        // sees the sixth face, the turned one the fifth.
        int face;
    } views[] = {{0.0f, 5}, {180.0f, 4}};
    for (const auto& view : views)
    {
        camera->setRotation3D(kiln::Vec3(0, view.yaw, 0));
        brush->drawBackground(camera);
        const unsigned char* c = colours[view.face];
        expectPixelNear(128, 128, c[0], c[1], c[2], 255, 4);
    }
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    // Two draws of 8 vertices each.
    EXPECT_EQ(renderer->getDrawnVertices(), 16);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    // The stored default state has to agree with GL, or later code that trusts it would skip a
    // change that is needed.
    EXPECT_TRUE(kiln::RenderState::StateBlock::_defaultState->_cullFaceEnabled);

    // Inactive: nothing drawn, not valid.
    brush->setActived(false);
    EXPECT_FALSE(brush->isValid());
    // Clears to the blue from SetUp, so the face drawn last cannot be taken for a new one. The
    // batch count staying at 2 confirms that nothing was drawn.
    glClear(GL_COLOR_BUFFER_BIT);
    brush->drawBackground(camera);
    expectPixelNear(128, 128, 0, 0, 255, 255);
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
}
