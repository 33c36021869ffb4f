/*
 * Makes the surfaces a frame buffer draws into: a zero-filled texture, a colour render buffer or a
 * depth-stencil render buffer. The factories hand out autoreleased objects, so a caller that keeps
 * one has to retain it. A target owns its texture or render buffer, replaces it when init runs
 * again and gives it up in its destructor, which for render buffers needs a current GL context.
 */
#include "renderer/RenderTarget.h"

#include <GL/glext.h>

#include <cstdlib>
#include <new>

#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {
namespace experimental {

namespace {

// Allocates render-buffer storage without disturbing the bound render buffer.
GLuint makeRenderBuffer(GLenum internalFormat, uint32_t width, uint32_t height)
{
    GLint previous = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    GLuint buffer = 0;
    glGenRenderbuffers(1, &buffer);
    glBindRenderbuffer(GL_RENDERBUFFER, buffer);
    glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
    return buffer;
}

void deleteRenderBuffer(GLuint* buffer)
{
    // The name is zeroed afterwards, so a repeated call, or one before a buffer was made, does
    // nothing.
    if (*buffer && glIsRenderbuffer(*buffer))
        glDeleteRenderbuffers(1, buffer);
    *buffer = 0;
}

} // namespace

RenderTargetBase::RenderTargetBase()
    : _type(Type::RenderBuffer)
    , _width(0)
    , _height(0)
{
}

RenderTargetBase::~RenderTargetBase()
{
}

bool RenderTargetBase::init(uint32_t width, uint32_t height)
{
    _width = width;
    _height = height;
    return true;
}

RenderTarget* RenderTarget::create(uint32_t width, uint32_t height, Texture2D::PixelFormat format)
{
    RenderTarget* target = new (std::nothrow) RenderTarget();
    if (target && target->init(width, height, format))
    {
        target->autorelease();
        return target;
    }
    // Deleted directly, since the target was not yet handed to the pool; deleting null does
    // nothing.
    delete target;
    return nullptr;
}

RenderTarget::RenderTarget()
    : _texture(nullptr)
{
    // Set in the body because a base-class member cannot appear in this initialiser list.
    _type = Type::Texture2D;
}

RenderTarget::~RenderTarget()
{
    KL_SAFE_RELEASE(_texture);
}

bool RenderTarget::init(uint32_t width, uint32_t height, Texture2D::PixelFormat format)
{
    RenderTargetBase::init(width, height);
    KL_SAFE_RELEASE_NULL(_texture);
    _texture = new (std::nothrow) Texture2D();
    if (!_texture)
        return false;
    // Four bytes a pixel whatever the format: a 256 by 128 target takes 131072 bytes.
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    // calloc may return null for zero bytes, which would look like a failed allocation, so an
    // empty target asks for one byte.
    void* data = calloc(bytes ? bytes : 1, 1);
    if (!data)
    {
        log("RenderTarget: cannot allocate %zu bytes for a %ux%u target", bytes, width, height);
        delete _texture;
        // Nulled so that the destructor, which runs when create gives up, does not release a
        // deleted texture.
        _texture = nullptr;
        return false;
    }
    const bool made = _texture->initWithData(data, static_cast<ssize_t>(bytes), format, static_cast<int>(width),
                                             static_cast<int>(height), Size(static_cast<float>(width),
                                                                            static_cast<float>(height)));
    free(data);
    if (!made)
    {
        log("RenderTarget: cannot make a %ux%u texture", width, height);
        delete _texture;
        _texture = nullptr;
        return false;
    }
    // Held once the pool drains.
    _texture->autorelease();
    // The pool's drain drops one of two references; the other belongs to this target and goes in
    // its destructor.
    _texture->retain();
    return true;
}

RenderTargetRenderBuffer* RenderTargetRenderBuffer::create(uint32_t width, uint32_t height)
{
    RenderTargetRenderBuffer* target = new (std::nothrow) RenderTargetRenderBuffer();
    if (!target)
        return nullptr;
    // The result is not tested because this init has no failing path.
    target->init(width, height);
    target->autorelease();
    return target;
}

RenderTargetRenderBuffer::RenderTargetRenderBuffer()
    : _colorBuffer(0)
    , _format(GL_RGBA4)
{
    _type = Type::RenderBuffer;
}

RenderTargetRenderBuffer::~RenderTargetRenderBuffer()
{
    deleteRenderBuffer(&_colorBuffer);
}

bool RenderTargetRenderBuffer::init(uint32_t width, uint32_t height)
{
    RenderTargetBase::init(width, height);
    // Without this, a second init would leak the earlier buffer.
    deleteRenderBuffer(&_colorBuffer);
    // New render-buffer storage has undefined contents, unlike RenderTarget's zeroed texture, so
    // it needs a clear or a full draw first.
    _colorBuffer = makeRenderBuffer(_format, width, height);
    return true;
}

RenderTargetDepthStencil* RenderTargetDepthStencil::create(uint32_t width, uint32_t height)
{
    RenderTargetDepthStencil* target = new (std::nothrow) RenderTargetDepthStencil();
    if (!target)
        return nullptr;
    target->init(width, height);
    target->autorelease();
    return target;
}

RenderTargetDepthStencil::RenderTargetDepthStencil()
    : _depthStencilBuffer(0)
{
    _type = Type::RenderBuffer;
}

RenderTargetDepthStencil::~RenderTargetDepthStencil()
{
    deleteRenderBuffer(&_depthStencilBuffer);
}

bool RenderTargetDepthStencil::init(uint32_t width, uint32_t height)
{
    RenderTargetBase::init(width, height);
    deleteRenderBuffer(&_depthStencilBuffer);
    _depthStencilBuffer = makeRenderBuffer(GL_DEPTH24_STENCIL8, width, height);
    return true;
}

} // namespace experimental
} // namespace kiln
