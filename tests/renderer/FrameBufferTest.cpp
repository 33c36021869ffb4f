/*
 * Exercises frame buffers and their targets against a live GL context: which attachments are
 * accepted, what a clear writes, who owns a render buffer and how the default frame buffer
 * behaves. Results are mostly read back from GL through state queries and pixel reads, not just
 * from the objects' getters. Those reads act on whichever frame buffer is bound, so a frame buffer
 * is applied before its attachments are inspected.
 */
#include "renderer/FrameBuffer.h"

#include <GL/glext.h>

#include "GLRendererFixture.h"
#include "renderer/RenderTarget.h"

using kiln::Color4F;
using kiln::experimental::FrameBuffer;
using kiln::experimental::RenderTarget;
using kiln::experimental::RenderTargetDepthStencil;
using kiln::experimental::RenderTargetRenderBuffer;
using kiln::experimental::Viewport;

namespace {

// Only its address matters: the default frame buffer needs a view to exist.
kiln::GLView* fakeView()
{
    static int token = 0;
    // Static storage keeps this address valid and the same for each call, so repeated requests for
    // the default frame buffer pass one and the same view.
    return reinterpret_cast<kiln::GLView*>(&token);
}

// Asks about the frame buffer bound at the time, so apply the one of interest first. A query that
// GL rejects leaves -1, which cannot be mistaken for 0, the answer when nothing is attached.
GLint attachedName(GLenum attachment)
{
    GLint name = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    return name;
}

class GLFrameBuffer : public kiln::testing::GLRendererFixture
{
};

} // namespace

TEST(FrameBufferViewport, defaultIsTheWholeTarget)
{
    const Viewport viewport;
    EXPECT_EQ(viewport._left, 0.0f);
    EXPECT_EQ(viewport._bottom, 0.0f);
    EXPECT_EQ(viewport._width, 1.0f);
    EXPECT_EQ(viewport._height, 1.0f);
}

TEST_F(GLFrameBuffer, attachesOnlyTargetsOfItsSizeAndClearsThroughThem)
{
    FrameBuffer* fbo = FrameBuffer::create(1, 64, 64);
    ASSERT_NE(fbo, nullptr);
    RenderTarget* colour = RenderTarget::create(64, 64);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(colour->getTexture(), nullptr);
    fbo->attachRenderTarget(colour);
    // 32x32 does not match the 64x64 frame buffer, so the first target stays attached.
    fbo->attachRenderTarget(RenderTarget::create(32, 32));
    EXPECT_EQ(fbo->getRenderTarget(), colour);
    RenderTargetDepthStencil* depthStencil = RenderTargetDepthStencil::create(64, 64);
    // The wrong size comes first here, so a null getter shows that it was refused; the matching
    // one is attached after that.
    fbo->attachDepthStencilTarget(RenderTargetDepthStencil::create(16, 16));
    EXPECT_EQ(fbo->getDepthStencilTarget(), nullptr);
    fbo->attachDepthStencilTarget(depthStencil);

    fbo->setClearColor(Color4F(0, 1, 0, 1));
    fbo->setClearDepth(0.5f);
    // GL drops depth clears while the depth mask is off, so 0.5 can reach the buffer only if
    // clearFBO turns writes on for the clear.
    glDepthMask(GL_FALSE);
    fbo->clearFBO();
    // The clear wrote depth although writes were off, and left them off.
    GLboolean depthWrite = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
    EXPECT_EQ(depthWrite, GL_FALSE);

    fbo->applyFBO();
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(colour->getTexture()->getName()));
    expectPixelNear(10, 10, 0, 255, 0, 255);
    float depth = 0;
    glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.5f, 1e-3);

    // Detaching the depth-stencil target attaches render buffer 0.
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), static_cast<GLint>(depthStencil->getBuffer()));
    fbo->attachDepthStencilTarget(nullptr);
    fbo->applyFBO();
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), 0);
    EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GLFrameBuffer, renderBufferTargetsOwnTheirBuffers)
{
    RenderTargetRenderBuffer* colour = RenderTargetRenderBuffer::create(8, 8);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->getType(), RenderTargetRenderBuffer::Type::RenderBuffer);
    EXPECT_EQ(colour->getTexture(), nullptr);
    // Copied now, because the target itself is gone by the time the name is checked again.
    const GLuint name = colour->getBuffer();
    EXPECT_EQ(glIsRenderbuffer(name), GL_TRUE);
    // This pair leaves the count as it was, so the pool holds the last reference and clearing it
    // deletes the render buffer.
    colour->retain();
    colour->release();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(glIsRenderbuffer(name), GL_FALSE);
}

TEST_F(GLFrameBuffer, defaultFrameBufferIsMadeOnceAndClearedByClearAll)
{
    EXPECT_EQ(FrameBuffer::getOrCreateDefaultFBO(nullptr), nullptr);
    FrameBuffer* made = FrameBuffer::getOrCreateDefaultFBO(fakeView());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isDefaultFBO());
    EXPECT_EQ(made->getFBO(), 0u);

    // A second call reads no binding: another bound frame buffer changes nothing.
    FrameBuffer* other = FrameBuffer::create(2, 4, 4);
    other->applyFBO();
    EXPECT_EQ(FrameBuffer::getOrCreateDefaultFBO(fakeView()), made);
    EXPECT_EQ(made->getFBO(), 0u);
    // The default one ignores attachments.
    made->attachRenderTarget(RenderTarget::create(0, 0));
    EXPECT_EQ(made->getRenderTarget(), nullptr);

    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    // Has to end with the default frame buffer bound, since the reads below take their pixels from
    // it.
    FrameBuffer::clearAllFBOs();
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    // This test sets no clear values on the default frame buffer, so opaque black, depth 1 and
    // stencil 0 are the ones it already has.
    expectPixelNear(100, 100, 0, 0, 0, 255);
    float depth = 0;
    glReadPixels(100, 100, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 1.0f, 1e-3);
    GLint stencil = -1;
    glReadPixels(100, 100, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
    EXPECT_EQ(stencil, 0);
}
