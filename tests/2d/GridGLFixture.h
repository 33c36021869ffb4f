#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "2d/Camera.h"
#include "2d/GridBase.h"
#include "2d/Layer.h"
#include "2d/Node.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "math/Mat4.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"
#include "support/DirectorMetrics.h"

namespace kiln {
namespace testing {

// A director with a 256 x 256-point window in 2D at scale 1, the cameras'
// default viewport on the whole window, and an opaque tree to draw flat or
// through a grid.
class GridGLFixture : public SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DirectorMetrics::set(Size(kWidth, kHeight), Director::Projection::_2D, 1.0f);
        _savedViewport = Camera::getDefaultViewport();
        Camera::setDefaultViewport(experimental::Viewport(0, 0, kWidth, kHeight));
        glViewport(0, 0, kWidth, kHeight);
    }

    void TearDown() override
    {
        if (!IsSkipped())
        {
            Camera::setDefaultViewport(_savedViewport);
            DirectorMetrics::set(Size::ZERO, Director::Projection::_3D, 1.0f);
        }
        SpriteGLFixture::TearDown();
    }

    // Blue over the whole window, a red 50 x 25 layer at the origin, a green
    // 10 x 10 sprite centred on (80, 40) and a yellow 30 x 30 layer at
    // (200, 180): no two corners of the window look alike.
    static void addScenery(Node* parent)
    {
        parent->addChild(LayerColor::create(Color4B(0, 0, 255, 255), kWidth, kHeight));
        parent->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 50, 25));
        Sprite* sprite = Sprite::createWithTexture(solidTexture(10, 10, Color4B(0, 255, 0, 255)));
        sprite->setPosition(80, 40);
        parent->addChild(sprite);
        LayerColor* corner = LayerColor::create(Color4B(255, 255, 0, 255), 30, 30);
        corner->setPosition(200, 180);
        parent->addChild(corner);
    }

    // Draws the tree into the window and reads the whole window back, RGBA
    // rows from the bottom.
    std::vector<uint8_t> renderAndRead(Node* root)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        root->visit(_renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderCounted();
        return readWindow();
    }

    static std::vector<uint8_t> readWindow()
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Pixels whose channels differ by more than the tolerance.
    static int countDifferences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance = 2)
    {
        if (a.size() != b.size())
            return -1;
        int differing = 0;
        for (size_t i = 0; i < a.size(); i += 4)
        {
            for (size_t c = 0; c < 4; ++c)
            {
                if (std::abs(int(a[i + c]) - int(b[i + c])) > tolerance)
                {
                    ++differing;
                    break;
                }
            }
        }
        return differing;
    }

    static std::vector<int> pixelAt(const std::vector<uint8_t>& pixels, int x, int y)
    {
        const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    // Binds a vertex array object (where the configuration shares them) and
    // buffers of zeros on both buffer targets, as a draw before a blit may
    // leave them; release them with unbindJunk.
    void bindJunk()
    {
        if (Configuration::getInstance()->supportsShareableVAO())
        {
            glGenVertexArrays(1, &_junkVAO);
            GL::bindVAO(_junkVAO);
        }
        glGenBuffers(2, _junkBuffers);
        const std::vector<uint8_t> zeros(64, 0);
        glBindBuffer(GL_ARRAY_BUFFER, _junkBuffers[0]);
        glBufferData(GL_ARRAY_BUFFER, zeros.size(), zeros.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _junkBuffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, zeros.size(), zeros.data(), GL_STATIC_DRAW);
    }

    void unbindJunk()
    {
        GL::bindVAO(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDeleteBuffers(2, _junkBuffers);
        if (_junkVAO)
            glDeleteVertexArrays(1, &_junkVAO);
        _junkVAO = 0;
    }

    // Blits the grid over a texture into the cleared window, as afterDraw
    // does, and reads the window back.
    std::vector<uint8_t> blitAndRead(GridBase* grid)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        GL::bindTexture2D(grid->getTexture()->getName());
        grid->beforeBlit();
        grid->blit();
        grid->afterBlit();
        return readWindow();
    }

    static bool sameMatrix(const Mat4& a, const Mat4& b)
    {
        for (int i = 0; i < 16; ++i)
        {
            if (std::fabs(a.m[i] - b.m[i]) > 1e-6f)
                return false;
        }
        return true;
    }

    experimental::Viewport _savedViewport;
    GLuint _junkVAO = 0;
    GLuint _junkBuffers[2] = {0, 0};
};

} // namespace testing
} // namespace kiln
