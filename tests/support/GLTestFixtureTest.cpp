/*
 * Checks that the shared context draws and reads back, and has the depth and stencil bits asked
 * for.
 */
#include "support/GLTestFixture.h"

using kiln::testing::GLTestFixture;

class GLContext : public GLTestFixture
{
};

TEST_F(GLContext, clearColourReadsBack)
{
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Each channel is the clear value times 255: 0.2 gives 51, 0.4 gives 102.
    expectPixelNear(10, 10, 51, 102, 153, 255);
    expectPixelNear(kWidth - 1, kHeight - 1, 51, 102, 153, 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLContext, hasRequestedDepthAndStencil)
{
    GLint depthBits = 0;
    GLint stencilBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    EXPECT_GE(depthBits, 24);
    EXPECT_GE(stencilBits, 8);
}
