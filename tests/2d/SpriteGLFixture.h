#pragma once

#include <cstdint>
#include <vector>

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

    void renderCounted()
    {
        _renderer->clearDrawStats();
        _renderer->render();
    }

    Renderer* _renderer = nullptr;
};

} // namespace testing
} // namespace kiln
