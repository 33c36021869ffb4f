#pragma once

#include <string>
#include <vector>

#include "base/Configuration.h"
#include "base/Director.h"
#include "platform/Image.h"
#include "renderer/GLStateCache.h"
#include "renderer/TextureCache.h"
#include "support/GLTestFixture.h"

namespace kiln {
namespace testing {

// GL tests of the fonts that load their pages through the texture cache.
class FontGLFixture : public GLTestFixture
{
protected:
    void SetUp() override
    {
        GLTestFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Configuration::getInstance()->gatherGPUInfo();
        GL::invalidateStateCache();
    }
    void TearDown() override
    {
        Director::getInstance()->setContentScaleFactor(1.0f);
        GLTestFixture::TearDown();
    }

    // An opaque grey RGBA PNG of the given size.
    static std::string writeGridPNG(const std::string& path, int width, int height)
    {
        std::vector<unsigned char> pixels((size_t)width * height * 4, 0x80);
        Image* image = new Image();
        image->initWithRawData(pixels.data(), (ssize_t)pixels.size(), width, height, 8);
        image->saveToFile(path, false);
        image->release();
        return path;
    }
};

} // namespace testing
} // namespace kiln
