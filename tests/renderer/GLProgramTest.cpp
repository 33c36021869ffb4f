/*
 * Tests GLProgram in three settings: the uniform value cache, which runs without GL; compiling,
 * linking and lookups on a real context; and the refusal to build when no context is current. Most
 * GL tests call createWithByteArrays, whose result can be queried for uniforms and attributes at
 * once. Those that call initWithByteArrays themselves go on to link() and, where they look up
 * uniforms, updateUniforms(), in that order. Expected failures are wrapped in a stdout capture, so
 * the logged text can be checked or kept out of the test output.
 */
#include "renderer/RendererGLFixture.h"

#include "base/Director.h"
#include "math/Mat4.h"
#include "renderer/GLProgram.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <cstring>
#include <string>

using kiln::Director;
using kiln::GLProgram;
using kiln::Mat4;
using kiln::MATRIX_STACK_TYPE;

namespace {

// KL_MVPMatrix is used here without a declaration: the compile step puts a header of built-in
// uniforms in front of the source. Handed to the driver alone, this text would not compile.
const char* const kVertex = R"(
attribute vec4 a_position;
void main() { gl_Position = KL_MVPMatrix * a_position; }
)";

const char* const kFragment = R"(
uniform vec4 u_color;
void main() { gl_FragColor = u_color; }
)";

// A program that can be made without GL, for the uniform value cache.
class UnlinkedProgram : public GLProgram
{
};

// Reads back the whole source that the compile step hands the driver.
class SourceProbeProgram : public GLProgram
{
public:
    // The text can be read back whether or not the compile succeeds, since GL keeps the source
    // with the shader object. The result of compileShader is therefore not looked at.
    std::string compiledSource(GLenum type, const char* source, const std::string& convertedDefines)
    {
        GLuint shader = 0;
        compileShader(&shader, type, source, convertedDefines);
        GLint length = 0;
        glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
        // GL counts the terminating null in the length and reports 0 for a shader without source.
        // At least one byte keeps &text[0] and the size passed below valid.
        std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
        GLsizei written = 0;
        glGetShaderSource(shader, static_cast<GLsizei>(text.size()), &written, &text[0]);
        glDeleteShader(shader);
        // The written count leaves out the terminating null, so this cuts it off: ten characters
        // of source give a length of 11 and a written count of 10.
        text.resize(static_cast<size_t>(written));
        return text;
    }
};

} // namespace

// ---- The uniform value cache (no GL involved) ----

TEST(ProgramUniformCache, sendsOnlyWhatChangedAndKeepsTheLargestBlock)
{
    UnlinkedProgram program;
    const float four[4] = {1, 2, 3, 4};
    const float otherFour[4] = {1, 2, 3, 5};
    // Starts with the same four floats as otherFour; the loop fills elements 4 to 15 with their
    // own index.
    float sixteen[16] = {1, 2, 3, 5};
    for (int i = 4; i < 16; ++i)
        sixteen[i] = static_cast<float>(i);

    // All steps write to location 7 of the same program, so each expected result depends on the
    // block left by the steps before it, and reordering them changes the answers. In the last step
    // the cached block starts 1, 2, 3, 5 and the new value is 1, 2, 3, 4, so it has to be sent.
    const struct
    {
        const char* what;
        const void* data;
        unsigned int bytes;
        bool sent;
    } steps[] = {
        {"first value at the location", four, sizeof(four), true},
        {"the same value again", four, sizeof(four), false},
        {"a changed value", otherFour, sizeof(otherFour), true},
        {"a larger value", sixteen, sizeof(sixteen), true},
        {"the larger value again", sixteen, sizeof(sixteen), false},
        // The 64-byte block's first 16 bytes equal otherFour.
        {"a smaller value matching the block's start", otherFour, sizeof(otherFour), false},
        {"a smaller value differing from it", four, sizeof(four), true},
    };
    for (const auto& step : steps)
        EXPECT_EQ(program.updateUniformLocation(7, step.data, step.bytes), step.sent) << step.what;
}

TEST(ProgramUniformCache, negativeLocationIsNeverCachedOrSent)
{
    UnlinkedProgram program;
    const int value = 3;
    // A first value at a valid location returns true, so false on the very first call shows that
    // -1 is turned away rather than compared. GL gives -1 as the location of a uniform it does not
    // know.
    EXPECT_FALSE(program.updateUniformLocation(-1, &value, sizeof(value)));
    EXPECT_FALSE(program.updateUniformLocation(-1, &value, sizeof(value)));
    // Setters with a negative location never reach GL (no context here).
    program.setUniformLocationWith1i(-1, 3);
    program.setUniformLocationWith4f(-1, 1, 2, 3, 4);
}

// ---- Programs on GL ----

class GLProgramTest : public kiln::testing::RendererGLFixture
{
};

TEST_F(GLProgramTest, unchangedUniformIsSentOnce)
{
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    // glUniform calls write to the current program, so this has to come before the setters and the
    // raw glUniform4f below.
    program->use();
    const GLint location = program->getUniformLocationForName("u_color");
    ASSERT_GE(location, 0);

    program->setUniformLocationWith4f(location, 0.25f, 0.5f, 0.75f, 1.0f);
    float read[4] = {};
    glGetUniformfv(program->getProgram(), location, read);
    EXPECT_FLOAT_EQ(read[1], 0.5f);

    // Overwritten behind the program's back: the unchanged value is not sent
    // again, a changed one is.
    glUniform4f(location, 0, 0, 0, 0);
    program->setUniformLocationWith4f(location, 0.25f, 0.5f, 0.75f, 1.0f);
    glGetUniformfv(program->getProgram(), location, read);
    EXPECT_FLOAT_EQ(read[1], 0.0f);

    // Only the second component differs from the cached value, 0.125 against 0.5, and that is
    // enough for a send.
    program->setUniformLocationWith4f(location, 0.25f, 0.125f, 0.75f, 1.0f);
    glGetUniformfv(program->getProgram(), location, read);
    EXPECT_FLOAT_EQ(read[1], 0.125f);
}

TEST_F(GLProgramTest, builtinHeaderEndsWithTheEngineMarkerBeforeDefinesAndSource)
{
    SourceProbeProgram program;
    // The defines are passed in their converted form here; turning "A;B" into such lines is
    // covered by definesBecomeOneLinePerName.
    const std::string text = program.compiledSource(GL_VERTEX_SHADER, kVertex, "#define A\n");
    // Searching backwards from position 0 can match only at the very start, so 0 means the text
    // begins with this line. A plain find would also scan the rest of the text.
    EXPECT_EQ(text.rfind("uniform mat4 KL_PMatrix;\n", 0), 0u) << text;
    EXPECT_NE(text.find(std::string("uniform sampler2D KL_Texture3;\n// kiln includes end\n\n#define A\n") + kVertex),
              std::string::npos)
        << text;
}

TEST_F(GLProgramTest, compileFailureReturnsNullAndLogsTheDriverMessage)
{
    ::testing::internal::CaptureStdout();
    // The vertex source is the valid shared one, which leaves the fragment stage as the only one
    // that can fail.
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, "void main() { gl_FragColor = undeclared; }");
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(program, nullptr);
    EXPECT_NE(output.find("fragment shader failed to compile"), std::string::npos) << output;
    EXPECT_NE(output.find("undeclared"), std::string::npos) << "the driver's message names the culprit: " << output;

    // createWithByteArrays returns null on failure and leaves no object to ask, so the per-shader
    // log is checked on a program initialised directly.
    GLProgram direct;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(direct.initWithByteArrays("void main() { nonsense }", kFragment));
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(direct.getVertexShaderLog().empty());
}

TEST_F(GLProgramTest, linkFailureIsLogged)
{
    // The fragment stage reads a varying the vertex stage never declares.
    const char* fragment = "varying vec4 v_missing; void main() { gl_FragColor = v_missing; }";
    GLProgram program;
    // Each stage is valid on its own, so compiling succeeds and the mismatch shows only when the
    // two are joined.
    ASSERT_TRUE(program.initWithByteArrays("void main() { gl_Position = vec4(0.0); }", fragment));
    ::testing::internal::CaptureStdout();
    // The failure is visible in the output and in getProgramLog(), not in the result: link()
    // returns true here.
    EXPECT_TRUE(program.link());
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("failed to link"), std::string::npos) << output;
    EXPECT_FALSE(program.getProgramLog().empty());
}

// Names arrive in one string separated by semicolons, and "A;B" becomes one #define line for A and
// one for B. The shaders check this with the preprocessor: #error breaks the compile when the
// wrong names are set, so the boolean result tells which ones were defined. With "A" alone, B is
// missing and the first shader fails.
TEST_F(GLProgramTest, definesBecomeOneLinePerName)
{
    // Compiles only when exactly A and B are defined.
    const char* fragment = R"(
#if !defined(A) || !defined(B) || defined(C)
#error wrong defines
#endif
void main() { gl_FragColor = vec4(1.0); }
)";
    // An empty string must add no line at all: a bare "#define" would break this compile just as
    // the trailing semicolon does in the last case.
    const char* withoutDefines = R"(
#if defined(A)
#error unexpected define
#endif
void main() { gl_FragColor = vec4(1.0); }
)";
    const struct
    {
        const char* fragment;
        const char* defines;
        bool compiles;
    } cases[] = {
        {fragment, "A;B", true},
        {fragment, "A", false},
        {withoutDefines, "", true},
        // A trailing semicolon adds a "#define" without a name.
        {fragment, "A;B;", false},
    };
    for (const auto& c : cases)
    {
        GLProgram program;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(program.initWithByteArrays(kVertex, c.fragment, c.defines), c.compiles) << '"' << c.defines << '"';
        ::testing::internal::GetCapturedStdout();
    }
}

TEST_F(GLProgramTest, linkListsUserUniformsAndAttributes)
{
    const char* vertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying vec4 v_color;
void main() { v_color = a_color; gl_Position = KL_MVPMatrix * a_position; }
)";
    // A driver may report an array only up to the highest element used, so reading u_colors[2] is
    // what makes a size of 3 certain. An unused uniform could be dropped altogether.
    const char* fragment = R"(
uniform vec4 u_colors[3];
uniform float u_mix;
varying vec4 v_color;
void main() { gl_FragColor = v_color * u_colors[0] + u_colors[2] * u_mix; }
)";
    GLProgram* program = GLProgram::createWithByteArrays(vertex, fragment);
    ASSERT_NE(program, nullptr);

    // Array uniforms are stored under their bare name; built-ins are left out.
    ASSERT_NE(program->getUniform("u_colors"), nullptr);
    EXPECT_EQ(program->getUniform("u_colors")->size, 3);
    EXPECT_EQ(program->getUniform("u_colors")->type, static_cast<GLenum>(GL_FLOAT_VEC4));
    // GL itself names an active array "u_colors[0]"; the suffix is cut before storing, so a lookup
    // that includes it finds nothing.
    EXPECT_EQ(program->getUniform("u_colors[0]"), nullptr);
    ASSERT_NE(program->getUniform("u_mix"), nullptr);
    EXPECT_EQ(program->getUniform("u_mix")->location, program->getUniformLocationForName("u_mix"));
    // The vertex shader does use this matrix, so its absence comes from filtering out built-ins
    // and not from the linker dropping it. That leaves u_colors and u_mix.
    EXPECT_EQ(program->getUniform("KL_MVPMatrix"), nullptr);
    EXPECT_EQ(program->getUserUniforms().size(), 2u);

    // The fixed locations hold for the attributes.
    ASSERT_NE(program->getVertexAttrib("a_position"), nullptr);
    EXPECT_EQ(program->getVertexAttrib("a_position")->index, 0u);
    ASSERT_NE(program->getVertexAttrib("a_color"), nullptr);
    EXPECT_EQ(program->getVertexAttrib("a_color")->index, 1u);
    EXPECT_EQ(program->getVertexAttrib("a_texCoord"), nullptr);

    const GLProgram::UniformFlags& flags = program->getUniformFlags();
    EXPECT_TRUE(flags.usesMVP);
    EXPECT_FALSE(flags.usesMV || flags.usesP || flags.usesNormal || flags.usesTime || flags.usesRandom);
    // The projection matrix is declared in the header but read by neither shader, so the linker
    // drops it and its location is -1, which the setters ignore.
    EXPECT_EQ(program->getBuiltInUniformLocation(GLProgram::UNIFORM_P_MATRIX), -1);
}

TEST_F(GLProgramTest, resetAndRebuildKeepEarlierUserUniforms)
{
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(program->getUniform("u_color"), nullptr);

    // As after a lost context: GL objects forgotten (deleted here by hand).
    kiln::GL::deleteProgram(program->getProgram());
    program->reset();
    EXPECT_EQ(program->getProgram(), 0u);
    // A reset location is 0, not the -1 of an unused built-in, so it says nothing about the
    // uniform until the program is rebuilt.
    EXPECT_EQ(program->getBuiltInUniformLocation(GLProgram::UNIFORM_MVP_MATRIX), 0);

    ASSERT_TRUE(program->initWithByteArrays(kVertex, "uniform float u_other; void main() { gl_FragColor = vec4(u_other); }"));
    program->link();
    program->updateUniforms();
    // The new fragment source has no u_color; the entry is left from the first build. A non-null
    // getUniform therefore does not prove that the current program has that uniform.
    EXPECT_NE(program->getUniform("u_color"), nullptr);
    EXPECT_NE(program->getUniform("u_other"), nullptr);
    EXPECT_NE(program->getProgram(), 0u);
}

TEST_F(GLProgramTest, builtinsComeFromTheDirectorsMatrices)
{
    // Each of the four built-ins feeds v_value or gl_Position, so the linker has to keep them all
    // active.
    const char* vertex = R"(
attribute vec4 a_position;
attribute vec3 a_normal;
varying vec4 v_value;
void main()
{
    v_value = KL_PMatrix[0] + KL_MVMatrix[0] + vec4(KL_NormalMatrix * a_normal, 0.0);
    gl_Position = KL_MVPMatrix * a_position;
}
)";
    const char* fragment = "varying vec4 v_value; void main() { gl_FragColor = v_value; }";
    GLProgram* program = GLProgram::createWithByteArrays(vertex, fragment);
    ASSERT_NE(program, nullptr);
    const GLProgram::UniformFlags& flags = program->getUniformFlags();
    EXPECT_TRUE(flags.usesP && flags.usesMV && flags.usesMVP && flags.usesNormal);

    Director* director = Director::getInstance();
    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, 256, 0, 256, -1, 1, &projection);
    // setUniformsForBuiltins takes only the model-view matrix, so the projection has to be on the
    // director's stack before that call.
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    Mat4 modelView;
    Mat4::createScale(2, 4, 8, &modelView);
    // Element 12 is the x translation of a column-major matrix. It makes the product depend on the
    // order of multiplication, and the normal matrix must not pick it up. An x of 0 moves to 10,
    // then to 10/128 - 1 = -0.921875 under the projection.
    modelView.m[12] = 10;

    program->use();
    program->setUniformsForBuiltins(modelView);

    Mat4 expectedMVP;
    Mat4::multiply(projection, modelView, &expectedMVP);
    float mvp[16] = {};
    glGetUniformfv(program->getProgram(), program->getBuiltInUniformLocation(GLProgram::UNIFORM_MVP_MATRIX), mvp);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(mvp[i], expectedMVP.m[i]) << "element " << i;

    // Inverse transpose of the scale without translation: 1/2, 1/4, 1/8.
    float normal[9] = {};
    glGetUniformfv(program->getProgram(), program->getBuiltInUniformLocation(GLProgram::UNIFORM_NORMAL_MATRIX),
                   normal);
    // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix; element 1 lies off it and stays 0
    // for a pure scale.
    EXPECT_FLOAT_EQ(normal[0], 0.5f);
    EXPECT_FLOAT_EQ(normal[4], 0.25f);
    EXPECT_FLOAT_EQ(normal[8], 0.125f);
    EXPECT_FLOAT_EQ(normal[1], 0.0f);

    // The director is shared, so the projection loaded above must not stay on its stack.
    director->resetMatrixStack();
}

TEST_F(GLProgramTest, loadsSourcesFromFiles)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("glprogram");
    const std::string vertexPath = dir + "/flat.vsh";
    const std::string fragmentPath = dir + "/flat.fsh";
    FILE* file = std::fopen(vertexPath.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(kVertex, file);
    std::fclose(file);
    file = std::fopen(fragmentPath.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(kFragment, file);
    std::fclose(file);

    GLProgram* program = GLProgram::createWithFilenames(vertexPath, fragmentPath);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(program->getUniform("u_color"), nullptr);

    // A missing file reads as empty text, which does not compile.
    ::testing::internal::CaptureStdout();
    GLProgram* missing = GLProgram::createWithFilenames(dir + "/missing.vsh", fragmentPath);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing, nullptr);
    // Empty text gives a compile error that says nothing about its origin, so the output has to
    // name the path.
    EXPECT_NE(output.find("missing.vsh"), std::string::npos) << output;
}

// Without a GL context (a physics or navigation program that draws
// nothing) no program is built and nothing reads as a failed shader: one
// plain line, once.
TEST(ProgramWithoutContext, isNotBuiltAndSaysSoOncePlainly)
{
    // The test means something only while no context is current, in which case glGetString returns
    // null.
    if (glGetString(GL_VERSION))
        GTEST_SKIP() << "a GL context is current in this process";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(GLProgram::createWithByteArrays(kVertex, kFragment), nullptr);
    EXPECT_EQ(GLProgram::createWithByteArrays(kVertex, kFragment), nullptr);
    GLProgram direct;
    EXPECT_FALSE(direct.initWithByteArrays(kVertex, kFragment));
    EXPECT_FALSE(direct.link());
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("failed"), std::string::npos) << output;
    // At most one line for all four attempts, rather than exactly one, so the test also passes
    // when the message was already printed earlier in the process.
    EXPECT_LE(std::count(output.begin(), output.end(), '\n'), 1) << output;
}
