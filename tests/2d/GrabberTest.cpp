/*
 * Checks that Grabber redirects drawing into a texture through its own frame buffer and puts the
 * caller's GL state back. The order is grab to attach the texture, then beforeRender, drawing and
 * afterRender. The binding and clear colour are read from GL itself between those calls.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "2d/Grabber.h"
#include "2d/GridGLFixture.h"
#include "renderer/Texture2D.h"

using kiln::Grabber;
using kiln::Texture2D;

namespace {

class GLGrabber : public kiln::testing::GridGLFixture
{
protected:
    static GLint boundFrameBuffer()
    {
        GLint name = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
        return name;
    }

    // Names the frame buffer for the binding checks.
    struct Access : Grabber
    {
        using Grabber::_FBO;
    };
};

} // namespace

TEST_F(GLGrabber, grabAndRenderRebindTheFrameBufferTheyFoundAndItsClearColour)
{
    // A bound frame buffer other than 0 tells restoring what was found apart from simply binding
    // 0.
    GLuint outer = 0;
    glGenFramebuffers(1, &outer);
    Texture2D* outerTexture = solidTexture(8, 8, kiln::Color4B(0, 0, 0, 255));
    glBindFramebuffer(GL_FRAMEBUFFER, outer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outerTexture->getName(), 0);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);

    Texture2D* texture = solidTexture(16, 16, kiln::Color4B(255, 255, 255, 255));
    auto* grabber = new Grabber();
    grabber->grab(texture);
    EXPECT_EQ(boundFrameBuffer(), static_cast<GLint>(outer));

    grabber->beforeRender(texture);
    // The member pointer named through Access has the type of a Grabber member, so it works on a
    // plain Grabber although the field is not public.
    EXPECT_EQ(boundFrameBuffer(), static_cast<GLint>(grabber->*(&Access::_FBO)));
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // The clear colour set above had alpha 1, so a 0 here must come from beforeRender.
    EXPECT_FLOAT_EQ(clear[3], 0.0f);
    // The texture was cleared to transparent black.
    expectPixelNear(3, 3, 0, 0, 0, 0);
    grabber->afterRender(texture);
    EXPECT_EQ(boundFrameBuffer(), static_cast<GLint>(outer));
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.25f);
    EXPECT_FLOAT_EQ(clear[2], 0.75f);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &outer);
    grabber->release();
}

TEST_F(GLGrabber, incompleteFrameBufferIsLogged)
{
    // A texture without GL storage leaves the frame buffer without an image.
    auto* empty = new Texture2D();
    auto* grabber = new Grabber();
    ::testing::internal::CaptureStdout();
    grabber->grab(empty);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("incomplete"), std::string::npos) << output;
    // Even when the attachment fails, grab goes back to the binding it found.
    EXPECT_EQ(boundFrameBuffer(), 0);
    grabber->release();
    empty->release();
}
