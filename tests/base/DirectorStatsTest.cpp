#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "2d/LabelAtlas.h"
#include "2d/SpriteGLFixture.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "platform/Image.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

using kiln::Director;
using kiln::LabelAtlas;
using kiln::Texture2D;
using kiln::Vec2;

namespace {

// A director whose statistics labels and time step the test can reach.
class StatsDirector : public kiln::DisplayLinkDirector
{
public:
    static StatsDirector* install()
    {
        Director::destroyInstance();
        auto* director = new StatsDirector();
        s_SharedDirector = director;
        director->init();
        return director;
    }

    LabelAtlas* fpsLabel() const { return _FPSLabel; }
    LabelAtlas* batchesLabel() const { return _drawnBatchesLabel; }
    LabelAtlas* verticesLabel() const { return _drawnVerticesLabel; }
    void setDeltaTime(float dt) { _deltaTime = dt; }
};

class GLDirectorStats : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        installDirector();
    }

    void installDirector()
    {
        _director = StatsDirector::install();
        // The configuration went with the old director.
        kiln::Configuration::getInstance()->gatherGPUInfo();
        _renderer = _director->getRenderer();
        _renderer->initGLView();
        kiln::Mat4 projection;
        kiln::Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
        _director->loadMatrix(kiln::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    }

    // Whether some pixel of the block is lit.
    static bool anyLit(int x, int y, int width, int height)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            if (pixels[i] > 128 && pixels[i + 1] > 128 && pixels[i + 2] > 128)
                return true;
        }
        return false;
    }

    StatsDirector* _director = nullptr;
};

} // namespace

TEST(DirectorStats, glyphImageHoldsOneRowOfCellsFromTheFullStop)
{
    const unsigned char* data = nullptr;
    ssize_t length = 0;
    Director::getFPSImageData(&data, &length);
    ASSERT_NE(data, nullptr);
    ASSERT_GT(length, 0);

    kiln::Image image;
    ASSERT_TRUE(image.initWithImageData(data, length));
    ASSERT_EQ(image.getWidth(), 999);
    ASSERT_EQ(image.getHeight(), 54);
    ASSERT_EQ(image.getDataLen(), 999 * 54 * 4);

    auto maxAlphaIn = [&](int x0, int y0, int x1, int y1) {
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                best = std::max<int>(best, image.getData()[(y * 999 + x) * 4 + 3]);
        return best;
    };
    // Every digit has ink in its own cell; below the glyph row all is clear,
    // which is where characters below '.' (the spaces of the counts) land.
    for (char c = '0'; c <= '9'; ++c)
    {
        const int cell = c - '.';
        EXPECT_GT(maxAlphaIn(cell * 12, 0, cell * 12 + 12, 32), 200) << c;
    }
    EXPECT_EQ(maxAlphaIn(0, 32, 999, 54), 0);
}

TEST_F(GLDirectorStats, labelsStartAtZeroAtTheVisibleOriginScaledToPixels)
{
    const Texture2D::PixelFormat before = Texture2D::getDefaultAlphaPixelFormat();
    _director->setContentScaleFactor(2.0f);
    _director->createStatsLabel();

    ASSERT_NE(_director->fpsLabel(), nullptr);
    ASSERT_NE(_director->batchesLabel(), nullptr);
    ASSERT_NE(_director->verticesLabel(), nullptr);
    EXPECT_EQ(_director->fpsLabel()->getString(), "00.0");
    EXPECT_EQ(_director->batchesLabel()->getString(), "000");
    EXPECT_EQ(_director->verticesLabel()->getString(), "00000");
    EXPECT_EQ(_director->fpsLabel()->getScale(), 0.5f);
    EXPECT_EQ(_director->fpsLabel()->getPosition(), Vec2(0, 0));
    EXPECT_EQ(_director->batchesLabel()->getPosition(), Vec2(0, 11));
    EXPECT_EQ(_director->verticesLabel()->getPosition(), Vec2(0, 22));

    Texture2D* glyphs = _director->getTextureCache()->getTextureForKey("/kl_fps_images");
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(glyphs->getPixelFormat(), Texture2D::PixelFormat::RGBA4444);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), before);
    _director->setContentScaleFactor(1.0f);
}

TEST_F(GLDirectorStats, showStatsWritesTheCountsAndDrawsTheLabels)
{
    _director->setDisplayStats(true);
    _renderer->clearDrawStats();
    _renderer->addDrawnBatches(5);
    _renderer->addDrawnVertices(123);
    _director->setDeltaTime(0.2f);

    _director->showStats();
    ASSERT_NE(_director->fpsLabel(), nullptr);
    // Smoothed: 0.2 x 0.1 + 0.016 x 0.9 = 0.0344 s, 29.07 frames a second.
    EXPECT_EQ(_director->fpsLabel()->getString(), "29.1 / 1.000");
    EXPECT_NEAR(_director->getFrameRate(), 1 / 0.0344f, 0.01f);
    EXPECT_EQ(_director->batchesLabel()->getString(), "GL calls:     5");
    EXPECT_EQ(_director->verticesLabel()->getString(), "GL verts:   123");

    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    EXPECT_TRUE(anyLit(0, 0, 200, 80));
    EXPECT_FALSE(anyLit(0, 100, 256, 150));

    // Before 0.1 s have gathered, the frame-rate text waits.
    _director->setDeltaTime(0.05f);
    _director->showStats();
    EXPECT_EQ(_director->fpsLabel()->getString(), "29.1 / 1.000");
    _director->setDeltaTime(0.06f);
    _director->showStats();
    EXPECT_EQ(_director->fpsLabel()->getString(), "26.1 / 1.000");
}

TEST_F(GLDirectorStats, nothingIsShownWhileTheSwitchIsOff)
{
    _director->setDisplayStats(false);
    _renderer->addDrawnBatches(5);
    _director->showStats();
    ASSERT_NE(_director->batchesLabel(), nullptr);
    EXPECT_EQ(_director->batchesLabel()->getString(), "000");
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 0);
}

TEST_F(GLDirectorStats, rebuiltLabelsKeepTheirTexts)
{
    _director->setDisplayStats(true);
    _renderer->addDrawnBatches(7);
    _director->showStats();
    ASSERT_NE(_director->batchesLabel(), nullptr);
    ASSERT_EQ(_director->batchesLabel()->getString(), "GL calls:     7");
    LabelAtlas* old = _director->batchesLabel();

    _director->setContentScaleFactor(2.0f);
    _director->showStats();
    EXPECT_NE(_director->batchesLabel(), old);
    EXPECT_EQ(_director->batchesLabel()->getString(), "GL calls:     7");
    EXPECT_EQ(_director->batchesLabel()->getScale(), 0.5f);
    _director->setContentScaleFactor(1.0f);
}

TEST_F(GLDirectorStats, aNewDirectorShowsTheCountEvenWhenTheLastOneShowedTheSame)
{
    _director->setDisplayStats(true);
    _renderer->addDrawnBatches(9);
    _director->showStats();
    ASSERT_NE(_director->batchesLabel(), nullptr);
    ASSERT_EQ(_director->batchesLabel()->getString(), "GL calls:     9");

    installDirector();
    _director->setDisplayStats(true);
    _renderer->addDrawnBatches(9);
    _director->showStats();
    ASSERT_NE(_director->batchesLabel(), nullptr);
    EXPECT_EQ(_director->batchesLabel()->getString(), "GL calls:     9");
}

TEST_F(GLDirectorStats, aRestartDropsTheLabelsAndTheNextShowBuildsThemAgain)
{
    _director->setDisplayStats(true);
    _director->showStats();
    ASSERT_NE(_director->fpsLabel(), nullptr);

    _director->restart();
    _director->mainLoop();
    EXPECT_EQ(_director->fpsLabel(), nullptr);
    EXPECT_EQ(_director->batchesLabel(), nullptr);
    EXPECT_EQ(_director->verticesLabel(), nullptr);

    _director->showStats();
    ASSERT_NE(_director->fpsLabel(), nullptr);
    EXPECT_EQ(_director->batchesLabel()->getString(), "000");
    EXPECT_NE(_director->getTextureCache()->getTextureForKey("/kl_fps_images"), nullptr);
}
