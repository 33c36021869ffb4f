#pragma once

#include "support/GLTestFixture.h"

#include "base/Configuration.h"
#include "renderer/GLStateCache.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace kiln {
namespace testing {

// A GL test whose configuration has measured the context and whose state
// cache agrees with the GL state, whatever the previous test left behind.
class RendererGLFixture : public GLTestFixture
{
protected:
    void SetUp() override
    {
        GLTestFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Configuration::getInstance()->gatherGPUInfo();
        syncStateCacheWithGL();
    }

    // Puts GL into the state the cache assumes after invalidation.
    static void syncStateCacheWithGL()
    {
        GL::invalidateStateCache();
        glBindVertexArray(0);
        glUseProgram(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        GLint maxAttribs = 0;
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
        for (GLint i = 0; i < maxAttribs && i < 16; ++i)
            glDisableVertexAttribArray(i);
        GL::activeTexture(GL_TEXTURE0);
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }

    static GLint getInteger(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }

    static GLint textureBoundOnUnit(GLuint unit)
    {
        GLint active = getInteger(GL_ACTIVE_TEXTURE);
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint bound = getInteger(GL_TEXTURE_BINDING_2D);
        glActiveTexture(active);
        return bound;
    }
};

} // namespace testing
} // namespace kiln
