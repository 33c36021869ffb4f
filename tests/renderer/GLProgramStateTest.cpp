/*
 * Tests the object that stores uniform values, sampler textures and vertex attribute pointers for
 * a program and sends them to GL on request. A test typically creates a state for one of two small
 * programs, sets values by name or location, makes the program current and applies the state. It
 * then reads the outcome back from GL, so that storing and sending are checked together. Raw GL
 * calls go past the engine's own cache of GL state, so the tests invalidate that cache after
 * changing texture bindings themselves.
 */
#include "renderer/GLProgramState.h"

#include "GLRendererFixture.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"

#include <memory>
#include <string>

using kiln::GLProgram;
using kiln::GLProgramCache;
using kiln::GLProgramState;
using kiln::GLProgramStateCache;
using kiln::Uniform;
using kiln::testing::GLRendererFixture;

namespace {

// Each uniform feeds into gl_Position and the colour is passed on, because a linker drops unused
// inputs and the counts and lookups in the tests would then be off.
const char* kVertex = "attribute vec4 a_position; attribute vec4 a_color; varying vec4 v_color;\n"
                      "uniform mat4 u_m; uniform float u_f; uniform vec4 u_v;\n"
                      "void main() { gl_Position = u_m * a_position + vec4(u_f) + u_v; v_color = a_color; }\n";
// Both samplers are multiplied into the result to keep both of them active.
const char* kTwoSamplers = "uniform sampler2D u_texA; uniform sampler2D u_texB; varying vec4 v_color;\n"
                           "void main() { gl_FragColor = v_color * texture2D(u_texA, vec2(0.5))"
                           " * texture2D(u_texB, vec2(0.5)); }\n";

// The second program shares only a_position and u_texA with the first, so after a switch the tests
// can tell names that survive from names that must vanish.
const char* kOtherVertex = "attribute vec4 a_position; uniform vec4 u_other;\n"
                           "void main() { gl_Position = a_position + u_other; }\n";
const char* kOtherSamplers = "uniform sampler2D u_texA; uniform sampler2D u_texC;\n"
                             "void main() { gl_FragColor = texture2D(u_texA, vec2(0.5))"
                             " * texture2D(u_texC, vec2(0.5)); }\n";

} // namespace

class GLProgramStates : public GLRendererFixture
{
protected:
    void SetUp() override
    {
        GLRendererFixture::SetUp();
        // Without a context the shaders below could not be compiled, and a skip in the base SetUp
        // does not end this function by itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        _program = GLProgram::createWithByteArrays(kVertex, kTwoSamplers);
        _other = GLProgram::createWithByteArrays(kOtherVertex, kOtherSamplers);
        ASSERT_NE(_program, nullptr);
        ASSERT_NE(_other, nullptr);
    }

    void TearDown() override
    {
        kiln::GL::useProgram(0);
        // Shared states live in a global cache keyed by program; clearing it keeps those for this
        // test's programs from reaching the next test.
        GLProgramStateCache::getInstance()->removeAllGLProgramState();
        GLRendererFixture::TearDown();
    }

    // The unit a sampler was last sent, read back from GL.
    GLint samplerUnit(GLProgram* program, const char* name)
    {
        GLint unit = -1;
        // Reads the value stored in the program, which works whether or not the program is in use.
        glGetUniformiv(program->getProgram(), program->getUniformLocation(name), &unit);
        return unit;
    }

    GLuint textureOnUnit(GLuint unit)
    {
        GLint name = 0;
        glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        // Unit 0 is made active again, and the cache is then invalidated because it did not see
        // these unit changes.
        glActiveTexture(GL_TEXTURE0);
        kiln::GL::invalidateStateCache();
        return static_cast<GLuint>(name);
    }

    GLProgram* _program = nullptr;
    GLProgram* _other = nullptr;
};

TEST_F(GLProgramStates, sharedStatesAreOnePerProgramAndCreatedOnesArePrivate)
{
    GLProgramState* shared = GLProgramState::getOrCreateWithGLProgram(_program);
    ASSERT_NE(shared, nullptr);
    // A second request finds the existing state, so a value set through one holder is seen by the
    // others. Callers that need separate values use create instead.
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgram(_program), shared);
    EXPECT_NE(GLProgramState::getOrCreateWithGLProgram(_other), shared);

    GLProgramState* first = GLProgramState::create(_program);
    GLProgramState* second = GLProgramState::create(_program);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first, shared);
    EXPECT_EQ(first->getGLProgram(), _program);

    GLProgram* builtIn = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    ASSERT_NE(builtIn, nullptr);
    // Looking up by name must lead to the same shared state as looking up by program, not to a
    // second one.
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor_noMVP"),
              GLProgramState::getOrCreateWithGLProgram(builtIn));
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName("NoSuchProgram"), nullptr);
    EXPECT_EQ(GLProgramState::create(nullptr), nullptr);
}

TEST_F(GLProgramStates, removeUnusedKeepsHeldStatesAndDropsTheRest)
{
    GLProgramState* held = GLProgramState::getOrCreateWithGLProgram(_program);
    held->retain();
    // Taken before the state exists, so the increase of one is the reference that the new state
    // holds on its program.
    const unsigned int otherCount = _other->getReferenceCount();
    // The result is dropped on purpose: nobody but the cache holds this state, which makes it the
    // one to be removed.
    GLProgramState::getOrCreateWithGLProgram(_other);
    EXPECT_EQ(_other->getReferenceCount(), otherCount + 1);

    GLProgramStateCache::getInstance()->removeUnusedGLProgramState();
    // The state that only the cache held is gone with its reference to the
    // program; the held one is still the shared state.
    EXPECT_EQ(_other->getReferenceCount(), otherCount);
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgram(_program), held);
    held->release();
}

TEST_F(GLProgramStates, samplersGetUnitsFromFourAndKeepThem)
{
    GLProgramState* state = GLProgramState::create(_program);
    // The texture names are made up, as only the units matter. Setting u_texA a second time must
    // keep unit 4 and not take a third one.
    state->setUniformTexture("u_texA", 11u);
    state->setUniformTexture("u_texB", 12u);
    state->setUniformTexture("u_texA", 13u);
    _program->use();
    state->applyUniforms();

    EXPECT_EQ(samplerUnit(_program, "u_texA"), 4);
    EXPECT_EQ(samplerUnit(_program, "u_texB"), 5);
    kiln::GL::invalidateStateCache();
}

TEST_F(GLProgramStates, texturesAreBoundOnTheirSamplerUnits)
{
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    for (GLuint texture : textures)
    {
        // The first bind turns a generated name into a texture object, which must exist before its
        // storage can be set.
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    kiln::GL::invalidateStateCache();

    GLProgramState* state = GLProgramState::create(_program);
    // One texture is set by name and the other by location, so both routes have to draw on the
    // same run of units.
    state->setUniformTexture("u_texA", textures[0]);
    state->setUniformTexture(_program->getUniformLocation("u_texB"), textures[1]);
    _program->use();
    state->applyUniforms();

    EXPECT_EQ(textureOnUnit(4), textures[0]);
    EXPECT_EQ(textureOnUnit(5), textures[1]);
    glDeleteTextures(2, textures);
    kiln::GL::invalidateStateCache();
}

// Switching programs forgets the old program's sampler units, so a sampler
// of the new program never shares a unit with one that kept its old unit.
TEST_F(GLProgramStates, switchingProgramsStartsSamplerUnitsAfresh)
{
    GLProgramState* state = GLProgramState::create(_program);
    state->setUniformTexture("u_texA", 1u);
    state->setUniformTexture("u_texB", 2u);

    state->setGLProgram(_other);
    EXPECT_EQ(state->getGLProgram(), _other);
    // Set in the opposite order to the first program. u_texC gets unit 4, which u_texA had before
    // the switch, so a remembered unit would leave both samplers on 4.
    state->setUniformTexture("u_texC", 3u);
    state->setUniformTexture("u_texA", 4u);
    _other->use();
    state->applyUniforms();

    EXPECT_EQ(samplerUnit(_other, "u_texC"), 4);
    EXPECT_EQ(samplerUnit(_other, "u_texA"), 5);
}

TEST_F(GLProgramStates, switchingProgramsDropsTheOldUniformsAndAttributes)
{
    GLProgramState* state = GLProgramState::create(_program);
    // Noted before the switch, as the same number may belong to a different uniform in the other
    // program.
    const GLint oldLocation = _program->getUniformLocation("u_f");
    ASSERT_NE(state->getUniformValue("u_f"), nullptr);
    state->setVertexAttribPointer("a_color", 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    // The bit position is the attribute's location. a_color sits at 1, which gives 1 << 1 = 2.
    EXPECT_EQ(state->getVertexAttribsFlags(), 1u << 1);

    state->setGLProgram(_other);
    EXPECT_EQ(state->getUniformValue("u_f"), nullptr);
    EXPECT_EQ(state->getVertexAttribValue("a_color"), nullptr);
    EXPECT_EQ(state->getVertexAttribsFlags(), 0u);
    // u_other, u_texA and u_texC.
    EXPECT_EQ(state->getUniformCount(), 3);
    ASSERT_NE(state->getUniformValue("u_other"), nullptr);

    // A name the new program lacks changes nothing, and whatever uniform of
    // the new program sits at the old location keeps its own record.
    state->setUniformFloat("u_f", 3.0f);
    state->setUniformFloat("u_missing", 3.0f);
    EXPECT_EQ(state->getUniformCount(), 3);
    EXPECT_EQ(state->getUniformValue("u_f"), nullptr);
    // Null is also a valid outcome, because the new program need not have a uniform at that
    // location.
    if (kiln::UniformValue* atOldLocation = state->getUniformValue(oldLocation))
    {
        EXPECT_NE(atOldLocation->getUniform()->name, "u_f");
    }
}

TEST_F(GLProgramStates, valuesReachTheirUniformsByType)
{
    GLProgramState* state = GLProgramState::create(_program);
    // The matrix, the float, the vector and the two samplers.
    EXPECT_EQ(state->getUniformCount(), 5);
    EXPECT_EQ(state->getVertexAttribCount(), 2);

    // Nines, because GL sets uniforms to zero when a program links: finding zeros afterwards
    // proves that nothing was uploaded.
    const float floats[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    state->setUniformFloat("u_f", 0.25f);
    state->setUniformVec4(_program->getUniformLocation("u_v"), kiln::Vec4(1, 2, 3, 4));
    // A matrix has no pointer form: nothing is uploaded.
    state->setUniformFloatv("u_m", 16, floats);
    _program->use();
    state->applyUniforms();

    GLfloat f = 0;
    GLfloat v[4] = {0, 0, 0, 0};
    GLfloat m[16];
    glGetUniformfv(_program->getProgram(), _program->getUniformLocation("u_f"), &f);
    glGetUniformfv(_program->getProgram(), _program->getUniformLocation("u_v"), v);
    glGetUniformfv(_program->getProgram(), _program->getUniformLocation("u_m"), m);
    EXPECT_FLOAT_EQ(f, 0.25f);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[3], 4.0f);
    for (float element : m)
        EXPECT_FLOAT_EQ(element, 0.0f);
}

TEST_F(GLProgramStates, aPlainValueReplacesAndDestroysACallback)
{
    GLProgramState* state = GLProgramState::create(_program);
    // Its use count tells how many copies of the callback are alive: this variable accounts for
    // one, and each state holding the callback adds another.
    auto token = std::make_shared<int>(0);
    int calls = 0;
    state->setUniformCallback("u_f", [token, &calls](GLProgram*, Uniform*) { ++calls; });
    EXPECT_EQ(token.use_count(), 2);

    // A clone carries its own copy of the callback.
    GLProgramState* copy = state->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(token.use_count(), 3);
    EXPECT_EQ(copy->getNodeBinding(), nullptr);

    // Overwriting has to destroy the stored callback along with what it captured, which brings the
    // count from 3 back to 2. The copy held by the clone is untouched.
    state->setUniformFloat("u_f", 0.5f);
    EXPECT_EQ(token.use_count(), 2);
    _program->use();
    state->applyUniforms();
    EXPECT_EQ(calls, 0);
    GLfloat f = 0;
    glGetUniformfv(_program->getProgram(), _program->getUniformLocation("u_f"), &f);
    EXPECT_FLOAT_EQ(f, 0.5f);

    // The program is still in use from above. The clone's callback runs even though the original
    // has had its own replaced.
    copy->applyUniforms();
    EXPECT_EQ(calls, 1);
}

TEST_F(GLProgramStates, attributesApplyOnlyWhenSet)
{
    // Starts with the arrays off, so an enabled one found later must come from the state under
    // test.
    kiln::GL::enableVertexAttribs(0);
    GLProgramState* idle = GLProgramState::create(_program);
    EXPECT_EQ(idle->getVertexAttribsFlags(), 0u);
    // With no attribute set, applying must not switch on arrays that have no data behind them.
    idle->applyAttributes();
    GLint enabled = -1;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE);

    // GL keeps the address and not the data, so the array is static to stay valid beyond the call.
    static const float colours[8] = {};
    GLProgramState* state = GLProgramState::create(_program);
    // 16 bytes is four floats, the same spacing that 0 would mean, but a non-zero stride can be
    // recognised when read back.
    state->setVertexAttribPointer("a_color", 4, GL_FLOAT, GL_FALSE, 16, const_cast<float*>(colours));
    // The program has no such attribute, so this must leave the flags as they were.
    state->setVertexAttribPointer("a_missing", 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    EXPECT_EQ(state->getVertexAttribsFlags(), 1u << 1);
    state->applyAttributes();

    GLint stride = 0;
    GLvoid* pointer = nullptr;
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    glGetVertexAttribPointerv(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    EXPECT_EQ(enabled, GL_TRUE);
    EXPECT_EQ(stride, 16);
    EXPECT_EQ(pointer, colours);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE);
    // Leaves no array enabled that still points at this test's data.
    kiln::GL::enableVertexAttribs(0);
}

TEST_F(GLProgramStates, cubeSamplersBindTheirCubeMapOnTheirUnit)
{
    const char* fragment = "uniform samplerCube u_env; void main() { gl_FragColor = textureCube(u_env, vec3(1.0)); }\n";
    GLProgram* program = GLProgram::createWithByteArrays(kOtherVertex, fragment);
    ASSERT_NE(program, nullptr);
    GLuint cube = 0;
    glGenTextures(1, &cube);
    // The target of the first bind fixes the kind of texture, so this makes the name a cube map
    // for good. No faces are needed, as only the binding is checked.
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    kiln::GL::invalidateStateCache();

    GLProgramState* state = GLProgramState::create(program);
    state->setUniformTexture("u_env", cube);
    program->use();
    state->applyUniforms();

    EXPECT_EQ(samplerUnit(program, "u_env"), 4);
    GLint bound = 0;
    // Cube samplers are numbered from 4 just like 2D ones, so the binding is looked up on that
    // unit and cleared there too.
    glActiveTexture(GL_TEXTURE4);
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glActiveTexture(GL_TEXTURE0);
    kiln::GL::invalidateStateCache();
    EXPECT_EQ(static_cast<GLuint>(bound), cube);
    glDeleteTextures(1, &cube);
}
