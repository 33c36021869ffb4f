#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "base/Ref.h"
#include "renderer/Texture2D.h"

namespace kiln {
namespace experimental {

// Something a frame buffer can draw into: a texture or a render buffer.
class RenderTargetBase : public Ref
{
public:
    enum class Type
    {
        RenderBuffer = 0,
        Texture2D = 1
    };

    virtual Texture2D* getTexture() const { return nullptr; }
    virtual GLuint getBuffer() const { return 0; }

    Type getType() const { return _type; }
    uint32_t getWidth() const { return _width; }
    uint32_t getHeight() const { return _height; }

protected:
    RenderTargetBase();
    ~RenderTargetBase() override;

    bool init(uint32_t width, uint32_t height);

    Type _type;
    uint32_t _width;
    uint32_t _height;
};

// A colour target over a 2D texture of zeroed pixels.
class RenderTarget : public RenderTargetBase
{
public:
    // Null when the texture cannot be made.
    static RenderTarget* create(uint32_t width, uint32_t height,
                                Texture2D::PixelFormat format = Texture2D::PixelFormat::RGBA8888);

    bool init(uint32_t width, uint32_t height, Texture2D::PixelFormat format);

    Texture2D* getTexture() const override { return _texture; }

protected:
    RenderTarget();
    ~RenderTarget() override;

    Texture2D* _texture;
};

// A colour target over a render buffer.
class RenderTargetRenderBuffer : public RenderTargetBase
{
public:
    static RenderTargetRenderBuffer* create(uint32_t width, uint32_t height);

    bool init(uint32_t width, uint32_t height);

    GLuint getBuffer() const override { return _colorBuffer; }

protected:
    RenderTargetRenderBuffer();
    ~RenderTargetRenderBuffer() override;

    GLuint _colorBuffer;
    GLenum _format;
};

// A combined depth and stencil render buffer (24 + 8 bits).
class RenderTargetDepthStencil : public RenderTargetBase
{
public:
    static RenderTargetDepthStencil* create(uint32_t width, uint32_t height);

    bool init(uint32_t width, uint32_t height);

    GLuint getBuffer() const override { return _depthStencilBuffer; }

protected:
    RenderTargetDepthStencil();
    ~RenderTargetDepthStencil() override;

    GLuint _depthStencilBuffer;
};

} // namespace experimental
} // namespace kiln
