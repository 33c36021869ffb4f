/*
 * Gives sprite tests a working renderer and a way to read back what was drawn. SetUp builds on the
 * GL fixture: it prepares the director's renderer, loads a projection in which one point is one
 * pixel, and clears the window to black. A test then makes textures, visits a node tree, which
 * queues draw commands, and renders the queue before it reads pixels or draw statistics. TearDown
 * takes the shared objects down again, so the next test starts from fresh ones.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "2d/Node.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "math/Mat4.h"
#include "platform/Image.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/GLRendererFixture.h"

namespace kiln {
namespace testing {

// A director with its renderer, an orthographic projection of the 256 x 256
// window in points, and solid-colour textures made on demand.
class SpriteGLFixture : public GLRendererFixture
{
protected:
    void SetUp() override
    {
        GLRendererFixture::SetUp();
        // A skip or fatal failure in the base SetUp ends that function only, so it has to be
        // looked for here before any GL call.
        if (IsSkipped() || HasFatalFailure())
            return;
        Configuration::getInstance()->gatherGPUInfo();
        GL::invalidateStateCache();
        _renderer = Director::getInstance()->getRenderer();
        ASSERT_NE(_renderer, nullptr);
        _renderer->initGLView();
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
        Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    void TearDown() override
    {
        if (!IsSkipped())
        {
            // Nodes and textures in the pool go first, while the director and the base fixture's
            // GL set-up are still there.
            PoolManager::getInstance()->getCurrentPool()->clear();
            Director::destroyInstance();
            GLProgramCache::destroyInstance();
            GL::invalidateStateCache();
        }
        GLRendererFixture::TearDown();
    }

    // Autoreleased; every pixel the given colour.
    static Texture2D* solidTexture(int width, int height, const Color4B& colour, bool premultiplied = false)
    {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < width * height; ++i)
            pixels.insert(pixels.end(), {colour.r, colour.g, colour.b, colour.a});
        Image image;
        // The flag is only passed on: nothing here multiplies the colour by its alpha, so a caller
        // asking for premultiplied must give such a colour.
        if (!image.initWithRawData(pixels.data(), pixels.size(), width, height, 8, premultiplied))
            return nullptr;
        auto* texture = new Texture2D();
        if (!texture->initWithImage(&image, Texture2D::PixelFormat::RGBA8888))
        {
            delete texture;
            return nullptr;
        }
        texture->autorelease();
        return texture;
    }

    // The window after drawing the node's tree over a green ground (RGBA
    // rows, bottom first); the draw statistics count that drawing only.
    std::vector<uint8_t> frameOfTree(Node* root)
    {
        glClearColor(0.2f, 0.5f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        _renderer->clearDrawStats();
        root->visit(_renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        _renderer->render();
        std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        glClearColor(0, 0, 0, 1);
        return frame;
    }

    // The largest difference of one channel between two frames.
    static int worstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        // Frames of different size count as 255, the largest difference a channel can have; two
        // empty ones give 0.
        int worst = a.size() == b.size() ? 0 : 255;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        return worst;
    }

    // Draws what was queued by an earlier visit, with the counters zeroed first so they cover this
    // render alone.
    void renderCounted()
    {
        _renderer->clearDrawStats();
        _renderer->render();
    }

    // Borrowed from the director and not deleted here; null until SetUp has fetched it.
    Renderer* _renderer = nullptr;
};

} // namespace testing
} // namespace kiln
