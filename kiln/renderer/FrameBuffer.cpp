/*
 * Manages GL frame buffers together with the targets attached to them. Attaching a target just
 * records it and marks the binding dirty; applyFBO later binds the frame buffer and sends the
 * attachments to GL. Live objects register themselves in a static set, which lets clearAllFBOs
 * reach them, and one may be the default that clearFBO binds again when it is done. The default
 * adopts an existing GL name and takes no attachments.
 */
#include "renderer/FrameBuffer.h"

#include <GL/glext.h>

#include <new>

#include "base/Macros.h"
#include "renderer/RenderTarget.h"

namespace kiln {
namespace experimental {

// Not a counted reference: the destructor resets it when the default frame buffer dies, so it does
// not dangle.
FrameBuffer* FrameBuffer::_defaultFBO = nullptr;
std::set<FrameBuffer*> FrameBuffer::_frameBuffers;

FrameBuffer* FrameBuffer::create(uint8_t fid, unsigned int width, unsigned int height)
{
    FrameBuffer* frameBuffer = new (std::nothrow) FrameBuffer();
    if (!frameBuffer)
        return nullptr;
    frameBuffer->init(fid, width, height);
    frameBuffer->autorelease();
    return frameBuffer;
}

FrameBuffer::FrameBuffer()
    : _fbo(0)
    , _fboBindingDirty(true)
    , _fid(0)
    , _clearColor(0.0f, 0.0f, 0.0f, 1.0f)
    , _clearDepth(1.0f)
    , _clearStencil(0)
    , _width(0)
    , _height(0)
    , _rt(nullptr)
    , _rtDepthStencil(nullptr)
    , _isDefault(false)
{
    _frameBuffers.insert(this);
}

FrameBuffer::~FrameBuffer()
{
    KL_SAFE_RELEASE_NULL(_rt);
    KL_SAFE_RELEASE_NULL(_rtDepthStencil);
    // The default frame buffer's name is the window's (0 for the window
    // itself, which GL ignores) and is deleted like any other.
    glDeleteFramebuffers(1, &_fbo);
    _fbo = 0;
    _frameBuffers.erase(this);
    if (_isDefault && _defaultFBO == this)
        _defaultFBO = nullptr;
}

bool FrameBuffer::init(uint8_t fid, unsigned int width, unsigned int height)
{
    _fid = fid;
    _width = width;
    _height = height;
    // Generating a name only reserves it; the first bind creates the object. The earlier binding
    // is put back so that creating a frame buffer does not redirect drawing in progress.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return true;
}

bool FrameBuffer::initWithGLView(GLView* view)
{
    if (!view)
        return false;
    // Adopts whatever frame buffer is bound at this moment, so the first call must come while the
    // window's own is bound.
    GLint current = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &current);
    _fbo = static_cast<GLuint>(current);
    return true;
}

FrameBuffer* FrameBuffer::getOrCreateDefaultFBO(GLView* glView)
{
    if (_defaultFBO)
        return _defaultFBO;
    FrameBuffer* frameBuffer = new (std::nothrow) FrameBuffer();
    if (frameBuffer && frameBuffer->initWithGLView(glView))
    {
        // The static pointer holds no reference, so a caller that wants the default to outlast the
        // autorelease pool must retain it.
        frameBuffer->autorelease();
        frameBuffer->_isDefault = true;
        _defaultFBO = frameBuffer;
        return _defaultFBO;
    }
    // Also reached when allocation failed, where deleting null does nothing; otherwise the
    // destructor takes the object out of the live set.
    delete frameBuffer;
    return nullptr;
}

void FrameBuffer::attachRenderTarget(RenderTargetBase* renderTarget)
{
    if (_isDefault)
        return;
    if (!renderTarget || renderTarget->getWidth() != _width || renderTarget->getHeight() != _height)
        return;
    // Retained before the old target is released, so attaching the same target again cannot
    // destroy it in between.
    renderTarget->retain();
    KL_SAFE_RELEASE(_rt);
    _rt = renderTarget;
    _fboBindingDirty = true;
}

void FrameBuffer::attachDepthStencilTarget(RenderTargetDepthStencil* renderTarget)
{
    if (_isDefault)
        return;
    if (renderTarget && (renderTarget->getWidth() != _width || renderTarget->getHeight() != _height))
        return;
    KL_SAFE_RETAIN(renderTarget);
    KL_SAFE_RELEASE(_rtDepthStencil);
    _rtDepthStencil = renderTarget;
    _fboBindingDirty = true;
}

void FrameBuffer::applyFBO()
{
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    // Attachments are stored in the GL frame buffer object, so binding is enough until a target
    // changes.
    if (!_fboBindingDirty || _isDefault)
        return;
    // Without a colour target the colour attachment is left as it is.
    if (_rt)
    {
        if (_rt->getType() == RenderTargetBase::Type::Texture2D)
        {
            Texture2D* texture = _rt->getTexture();
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   texture ? texture->getName() : 0, 0);
        }
        else
        {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _rt->getBuffer());
        }
    }
    const GLuint depthStencil = _rtDepthStencil ? _rtDepthStencil->getBuffer() : 0;
    // One renderbuffer serves both attachment points, and name 0 detaches whatever was there,
    // which is how a null target takes effect.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    _fboBindingDirty = false;
}

void FrameBuffer::clearFBO()
{
    // Must come first, because glClear acts on the bound frame buffer.
    applyFBO();
    glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    glClearDepth(_clearDepth);
    glClearStencil(_clearStencil);
    // Clearing obeys the write masks: depth writes are off outside 3D draws,
    // and a clear with them off would leave the depth buffer as it was.
    GLboolean depthWrite = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDepthMask(depthWrite);
    // With no default frame buffer, this one stays bound after the clear.
    if (_defaultFBO)
        _defaultFBO->applyFBO();
}

void FrameBuffer::applyDefaultFBO()
{
    if (_defaultFBO)
        _defaultFBO->applyFBO();
}

void FrameBuffer::clearAllFBOs()
{
    for (FrameBuffer* frameBuffer : _frameBuffers)
        frameBuffer->clearFBO();
}

} // namespace experimental
} // namespace kiln
