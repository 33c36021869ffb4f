#include "renderer/RendererGLFixture.h"

#include "base/Configuration.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"

namespace GL = kiln::GL;
using kiln::Configuration;
using kiln::GLProgram;

namespace {

const char* const kVertex = "attribute vec4 a_position; void main() { gl_Position = a_position; }";
const char* const kFragment = "void main() { gl_FragColor = vec4(1.0); }";

GLuint makeTexture()
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    return texture;
}

} // namespace

class GLStateCache : public kiln::testing::RendererGLFixture
{
};

TEST_F(GLStateCache, repeatedUseProgramReachesGLOnceUntilInvalidated)
{
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    const GLuint name = program->getProgram();

    GL::useProgram(name);
    EXPECT_EQ(getInteger(GL_CURRENT_PROGRAM), static_cast<GLint>(name));

    // Changed behind the cache's back: the repeated request is skipped...
    glUseProgram(0);
    GL::useProgram(name);
    EXPECT_EQ(getInteger(GL_CURRENT_PROGRAM), 0);

    // ...until the cache is told to forget.
    GL::invalidateStateCache();
    GL::useProgram(name);
    EXPECT_EQ(getInteger(GL_CURRENT_PROGRAM), static_cast<GLint>(name));
}

TEST_F(GLStateCache, blendFuncOneZeroTurnsBlendingOff)
{
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(getInteger(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(getInteger(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);

    glBlendFunc(GL_ONE, GL_ONE);
    GL::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // Factors are left alone when blending goes off.
    EXPECT_EQ(getInteger(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(getInteger(GL_BLEND_DST_RGB), GL_ONE);

    // The same pair again is skipped.
    glEnable(GL_BLEND);
    GL::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    // blendResetToCache applies the cached pair whatever GL holds.
    GL::blendResetToCache();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(GLStateCache, deletingATextureClearsEveryUnitThatHeldIt)
{
    const GLuint texture = makeTexture();
    GL::bindTexture2DN(0, texture);
    GL::bindTexture2DN(1, texture);
    GL::deleteTexture(texture);
    EXPECT_EQ(textureBoundOnUnit(0), 0);
    EXPECT_EQ(textureBoundOnUnit(1), 0);

    // Both entries were forgotten, so binding the name again reaches GL.
    const GLuint again = makeTexture();
    GL::bindTexture2DN(0, again);
    GL::bindTexture2DN(1, again);
    EXPECT_EQ(textureBoundOnUnit(0), static_cast<GLint>(again));
    EXPECT_EQ(textureBoundOnUnit(1), static_cast<GLint>(again));
    GL::deleteTextureN(1, again);
}

TEST_F(GLStateCache, bindingOnAUnitLeavesItActiveAndSkipsARepeatedSwitch)
{
    const GLuint first = makeTexture();
    const GLuint second = makeTexture();
    GL::bindTexture2DN(0, first);
    GL::bindTexture2DN(3, first);
    EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE0 + 3);

    // The cache believes unit 3 is active and issues no glActiveTexture, so
    // the bind lands on the unit GL has active.
    glActiveTexture(GL_TEXTURE0);
    GL::bindTexture2DN(3, second);
    EXPECT_EQ(textureBoundOnUnit(0), static_cast<GLint>(second));

    glActiveTexture(GL_TEXTURE0 + 3);
    GL::deleteTexture(first);
    GL::deleteTexture(second);
}

TEST_F(GLStateCache, bindingACachedTextureStillSelectsItsUnit)
{
    const GLuint onUnit0 = makeTexture();
    const GLuint onUnit1 = makeTexture();
    GL::bindTexture2DN(0, onUnit0);
    GL::bindTexture2DN(1, onUnit1);

    // Already cached on unit 0, but unit 1 is active: a bind-then-modify
    // must modify onUnit0.
    GL::bindTexture2D(onUnit0);
    EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, onUnit0);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);

    GL::deleteTexture(onUnit0);
    GL::deleteTexture(onUnit1);
}

TEST_F(GLStateCache, unitsPastTheCacheAreBoundEveryTime)
{
    if (getInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS) <= 20)
        GTEST_SKIP() << "fewer than 21 texture units";
    const GLuint texture = makeTexture();
    GL::bindTexture2DN(20, texture);
    EXPECT_EQ(textureBoundOnUnit(20), static_cast<GLint>(texture));
    glBindTexture(GL_TEXTURE_2D, 0);
    GL::bindTexture2DN(20, texture);
    EXPECT_EQ(textureBoundOnUnit(20), static_cast<GLint>(texture));
    GL::deleteTexture(texture);
    GL::activeTexture(GL_TEXTURE0);
}

TEST_F(GLStateCache, enableVertexAttribsTouchesOnlyChangedArraysAndUnbindsTheVAO)
{
    ASSERT_TRUE(Configuration::getInstance()->supportsShareableVAO());
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);

    GL::bindVAO(vao);
    EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(vao));
    GL::enableVertexAttribs(3);
    EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING), 0);

    // Array 0 is turned off behind the cache: going from 3 to 7 must only
    // enable array 2, so array 0 stays off.
    glDisableVertexAttribArray(0);
    GL::bindVAO(vao);
    GL::enableVertexAttribs(7);
    EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING), 0);

    const struct
    {
        GLuint index;
        GLint enabled;
    } expected[] = {{0, GL_FALSE}, {1, GL_TRUE}, {2, GL_TRUE}, {3, GL_FALSE}};
    for (const auto& array : expected)
    {
        GLint enabled = -1;
        glGetVertexAttribiv(array.index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, array.enabled) << "array " << array.index;
    }

    GL::enableVertexAttribs(0);
    glDeleteVertexArrays(1, &vao);
}

TEST_F(GLStateCache, withoutShareableVAOsBindVAONeverReachesGL)
{
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);

    // A configuration that has not measured the GL reports no VAO support.
    Configuration::destroyInstance();
    ASSERT_FALSE(Configuration::getInstance()->supportsShareableVAO());
    GL::bindVAO(vao);
    EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING), 0);

    Configuration::getInstance()->gatherGPUInfo();
    glDeleteVertexArrays(1, &vao);
}
