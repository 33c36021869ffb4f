/*
 * Tests the cache of built-in shader programs: that they link and use the expected matrices, that
 * they draw the expected pixels, and that the cache counts references correctly when entries are
 * replaced, removed or rebuilt. Most tests work on the shared cache instance, so those that change
 * its programs or the light limits put them back before they end. Tests that need a cache of their
 * own use a subclass that opens up the loader and the program map. Drawing goes through a helper
 * that fills the viewport with uniform vertex data, after which one or two pixels are read back.
 */
#include "renderer/RendererGLFixture.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"
#include "support/TestHome.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using kiln::Configuration;
using kiln::Director;
using kiln::GLProgram;
using kiln::GLProgramCache;
using kiln::Texture2D;
typedef Texture2D::PixelFormat PF;

namespace {

// Exposes the per-type loader that the cache uses internally.
class ExposedProgramCache : public GLProgramCache
{
public:
    using GLProgramCache::loadDefaultGLProgram;
    // Lets a test count what has been built so far; looking a name up instead could itself build
    // the program.
    const std::unordered_map<std::string, GLProgram*>& programs() const { return _programs; }
};

// Starts from GL_FALSE, so a query that GL rejects counts as a failed link.
GLint linkStatusOf(const GLProgram* program)
{
    GLint status = GL_FALSE;
    glGetProgramiv(program->getProgram(), GL_LINK_STATUS, &status);
    return status;
}

// Draws a full-viewport quad with every vertex carrying the same colour
// and texture coordinates, so each pixel shows the program's output for them.
void drawQuad(GLProgram* program, const GLubyte color[4], float texCoord)
{
    // The four corners of clip space in strip order. They fill the viewport only if the matrices
    // leave them unchanged, which is why the fixture resets the matrix stacks.
    const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLubyte colors[] = {color[0], color[1], color[2], color[3], color[0], color[1], color[2], color[3],
                              color[0], color[1], color[2], color[3], color[0], color[1], color[2], color[3]};
    const GLfloat texCoords[] = {texCoord, texCoord, texCoord, texCoord, texCoord, texCoord, texCoord, texCoord};

    // The program has to be current before its built-in uniforms are sent, as GL writes uniforms
    // to the program in use.
    program->use();
    program->setUniformsForBuiltins();
    kiln::GL::enableVertexAttribs(kiln::GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    // These pointers refer to the local arrays, which GL reads during the draw call, so the draw
    // must happen before this function returns.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, positions);
    // GL_TRUE scales the bytes to the range 0 to 1, so 128 arrives in the shader as about 0.502.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colors);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    // The disc program's coordinates are not at a fixed location.
    const GLint texcoord = program->getAttribLocation("a_texcoord");
    // A location of -1, meaning the program has no such active attribute, fails this test too, so
    // nothing is enabled for it.
    if (texcoord > GLProgram::VERTEX_ATTRIB_TEX_COORD)
    {
        glEnableVertexAttribArray(texcoord);
        glVertexAttribPointer(texcoord, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // This array was enabled directly and not through enableVertexAttribs, so it is also disabled
    // directly. Left on, a later draw could read from the stack memory of this finished call.
    if (texcoord > GLProgram::VERTEX_ATTRIB_TEX_COORD)
        glDisableVertexAttribArray(texcoord);
}

// Overwrites an existing file. The assertion returns from this helper only: the calling test
// carries on with a fatal failure recorded.
void writeTextFile(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

} // namespace

class GLProgramCacheTest : public kiln::testing::RendererGLFixture
{
protected:
    void SetUp() override
    {
        RendererGLFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The draw tests give positions in clip space, so matrices left over from an earlier test
        // would move their geometry.
        Director::getInstance()->resetMatrixStack();
    }
};

TEST_F(GLProgramCacheTest, everyBuiltinProgramCompilesAndLinksWithItsBuiltins)
{
    // The flags say which built-in matrices a program should use. Most take the combined matrix,
    // the noMVP and NoMV variants take the projection alone, and the programs with normals take
    // projection, model-view and normal matrix separately. The skybox and camera clear programs
    // use none of them.
    const struct
    {
        const char* name;
        bool p, mv, mvp, normal;
    } builtins[] = {
        {"ShaderPositionTextureColor", false, false, true, false},
        {"ShaderPositionTextureColor_noMVP", true, false, false, false},
        {"ShaderPositionTextureColorAlphaTest", false, false, true, false},
        {"ShaderPositionTextureColorAlphaTest_NoMV", true, false, false, false},
        {"ShaderPositionColor", false, false, true, false},
        {"ShaderPositionColorTexAsPointsize", false, false, true, false},
        {"ShaderPositionColor_noMVP", true, false, false, false},
        {"ShaderPositionTexture", false, false, true, false},
        {"ShaderPositionTexture_uColor", false, false, true, false},
        {"ShaderPositionTextureA8Color", false, false, true, false},
        {"ShaderPosition_uColor", false, false, true, false},
        {"ShaderPositionLengthTextureColor", false, false, true, false},
        {"ShaderLabelDFNormal", false, false, true, false},
        {"ShaderLabelDFGlow", false, false, true, false},
        {"ShaderUIGrayScale", true, false, false, false},
        {"ShaderLabelNormal", false, false, true, false},
        {"ShaderLabelOutline", false, false, true, false},
        {"Shader3DPosition", false, false, true, false},
        {"Shader3DPositionTexture", false, false, true, false},
        {"Shader3DSkinPositionTexture", false, false, true, false},
        {"Shader3DPositionNormal", true, true, false, true},
        {"Shader3DPositionNormalTexture", true, true, false, true},
        {"Shader3DSkinPositionNormalTexture", true, true, false, true},
        {"Shader3DPositionBumpedNormalTexture", true, true, false, true},
        {"Shader3DSkinPositionBumpedNormalTexture", true, true, false, true},
        {"Shader3DParticleTexture", true, false, false, false},
        {"Shader3DParticleColor", true, false, false, false},
        {"Shader3DSkybox", false, false, false, false},
        {"Shader3DTerrain", false, false, true, false},
        {"ShaderCameraClear", false, false, false, false},
    };
    // Stops the build when a row is added or dropped without updating the count. It checks this
    // table only, not the cache's own list.
    static_assert(sizeof(builtins) / sizeof(builtins[0]) == 30, "thirty built-in programs");

    // Built afresh so that any compile or link message would be caught.
    GLProgramCache::destroyInstance();
    ::testing::internal::CaptureStdout();
    GLProgramCache* cache = GLProgramCache::getInstance();
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(output, "");

    // The name is streamed into each check, because the loop would otherwise not show which
    // program failed.
    for (const auto& builtin : builtins)
    {
        GLProgram* program = cache->getGLProgram(builtin.name);
        ASSERT_NE(program, nullptr) << builtin.name;
        EXPECT_NE(program->getProgram(), 0u) << builtin.name;
        EXPECT_EQ(linkStatusOf(program), GL_TRUE) << builtin.name;
        EXPECT_EQ(program->getProgramLog(), "") << builtin.name;
        const GLProgram::UniformFlags& flags = program->getUniformFlags();
        EXPECT_EQ(bool(flags.usesP), builtin.p) << builtin.name;
        EXPECT_EQ(bool(flags.usesMV), builtin.mv) << builtin.name;
        EXPECT_EQ(bool(flags.usesMVP), builtin.mvp) << builtin.name;
        EXPECT_EQ(bool(flags.usesNormal), builtin.normal) << builtin.name;
        EXPECT_FALSE(flags.usesTime || flags.usesRandom) << builtin.name;
        EXPECT_NE(program->getVertexAttrib("a_position"), nullptr) << builtin.name;
    }
    // An unknown name gives null and not some default program, so callers have to check the
    // result.
    EXPECT_EQ(cache->getGLProgram("NoSuchProgram"), nullptr);
    // The second accessor has to return the same instance; two caches would hold two copies of
    // each program.
    EXPECT_EQ(GLProgramCache::sharedShaderCache(), cache);
}

TEST_F(GLProgramCacheTest, builtinProgramsDrawWhatTheyCompute)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    // Each case feeds one colour and one coordinate to all vertices, so the pixel at the centre
    // equals the program's result for that input. For example, texel 200, 100, 50 under a u_color
    // of 0.5, 1, 1, 1 gives 100, 100, 50, as only red is halved.
    const struct
    {
        const char* program;
        // NONE means that no texture is created or bound for the case.
        PF textureFormat;
        // The only texel of a 1x1 texture, so the coordinate does not affect which colour is
        // sampled.
        std::vector<uint8_t> texel;
        GLubyte color[4];
        // Used for both s and t. In the disc cases 0 is the centre, while 0.75 in both directions
        // has length 1.06 and so falls just outside the unit disc.
        float texCoord;
        // May be empty. When set, it runs with the program already in use.
        std::function<void(GLProgram*)> setUniforms;
        // Worked out by hand from the inputs. The grey of 54 is pure red weighted by about 0.21
        // (255 x 0.21 = 54), with the texel's alpha of 200 kept and the blue vertex colour
        // ignored. The A8 case takes its colour from the vertices and its alpha from the texel,
        // and the camera clear case expects alpha 255 although the vertices carry 17.
        uint8_t expected[4];
    } cases[] = {
        {"ShaderPositionColor", PF::NONE, {}, {255, 0, 0, 255}, 0, nullptr, {255, 0, 0, 255}},
        {"ShaderPositionColor_noMVP", PF::NONE, {}, {0, 255, 0, 100}, 0, nullptr, {0, 255, 0, 100}},
        {"ShaderPositionTextureColor", PF::RGBA8888, {200, 100, 50, 255}, {255, 255, 255, 128}, 0.5f, nullptr,
         {200, 100, 50, 128}},
        {"ShaderPositionTexture", PF::RGB888, {10, 20, 30}, {0, 0, 0, 0}, 0.5f, nullptr, {10, 20, 30, 255}},
        {"ShaderPositionTexture_uColor", PF::RGBA8888, {200, 100, 50, 255}, {0, 0, 0, 0}, 0.5f,
         [](GLProgram* p) { p->setUniformLocationWith4f(p->getUniformLocation("u_color"), 0.5f, 1, 1, 1); },
         {100, 100, 50, 255}},
        {"ShaderUIGrayScale", PF::RGBA8888, {255, 0, 0, 200}, {0, 0, 255, 255}, 0.5f, nullptr, {54, 54, 54, 200}},
        {"ShaderPositionTextureA8Color", PF::A8, {128}, {10, 20, 30, 255}, 0.5f, nullptr, {10, 20, 30, 128}},
        // Alpha 100/255 is at most 0.5: discarded, the clear colour stays.
        {"ShaderPositionTextureColorAlphaTest", PF::RGBA8888, {255, 255, 255, 100}, {255, 255, 255, 255}, 0.5f,
         [](GLProgram* p) { p->setUniformLocationWith1f(p->getUniformLocation("KL_alpha_value"), 0.5f); },
         {0, 0, 64, 255}},
        {"ShaderPositionTextureColorAlphaTest", PF::RGBA8888, {255, 255, 255, 200}, {255, 255, 255, 255}, 0.5f,
         [](GLProgram* p) { p->setUniformLocationWith1f(p->getUniformLocation("KL_alpha_value"), 0.5f); },
         {255, 255, 255, 200}},
        // Inside the unit disc the colour is premultiplied; outside transparent.
        {"ShaderPositionLengthTextureColor", PF::NONE, {}, {255, 255, 255, 128}, 0.0f, nullptr,
         {128, 128, 128, 128}},
        {"ShaderPositionLengthTextureColor", PF::NONE, {}, {255, 255, 255, 128}, 0.75f, nullptr, {0, 0, 0, 0}},
        {"ShaderLabelNormal", PF::A8, {128}, {255, 255, 255, 255}, 0.5f,
         [](GLProgram* p) { p->setUniformLocationWith4f(p->getUniformLocation("u_textColor"), 1, 0, 0, 1); },
         {255, 0, 0, 128}},
        {"ShaderCameraClear", PF::NONE, {}, {0, 255, 0, 17}, 0, nullptr, {0, 255, 0, 255}},
    };

    for (const auto& c : cases)
    {
        // Adds the program name to the failures in this pass, including those reported from inside
        // the pixel helper.
        SCOPED_TRACE(c.program);
        GLProgram* program = cache->getGLProgram(c.program);
        ASSERT_NE(program, nullptr);
        Texture2D* texture = nullptr;
        if (c.textureFormat != PF::NONE)
        {
            texture = new Texture2D();
            ASSERT_TRUE(texture->initWithData(c.texel.data(), c.texel.size(), c.textureFormat, 1, 1, {1, 1}));
            texture->setAliasTexParameters();
            kiln::GL::bindTexture2D(texture->getName());
        }
        // A blue of 0.25 reads back as 64 (0.25 x 255 = 63.75), which is what the discarded alpha
        // test case expects to find. It also differs from the expected colour of the other cases,
        // so a draw that does nothing is noticed.
        glClearColor(0, 0, 0.25f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Needed before setUniforms, which runs ahead of drawQuad and its own call to use.
        program->use();
        if (c.setUniforms)
            c.setUniforms(program);
        drawQuad(program, c.color, c.texCoord);
        expectPixelNear(kWidth / 2, kHeight / 2, c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
        if (texture)
            texture->release();
    }
}

TEST_F(GLProgramCacheTest, pointSizeComesFromTheProgram)
{
    // Without this, desktop GL ignores the size the vertex shader writes and uses the fixed point
    // size.
    glEnable(GL_PROGRAM_POINT_SIZE);
    GLProgramCache* cache = GLProgramCache::getInstance();
    // Each case passes 9 by one route and 0 by the other, so a point of the right size shows that
    // the program read the intended source.
    const struct
    {
        const char* program;
        float texCoordSize;
        float uniformSize;
    } cases[] = {
        {"ShaderPositionColorTexAsPointsize", 9, 0},
        {"ShaderPosition_uColor", 0, 9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.program);
        GLProgram* program = cache->getGLProgram(c.program);
        ASSERT_NE(program, nullptr);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        program->use();
        program->setUniformsForBuiltins();
        program->setUniformLocationWith1f(program->getUniformLocation("u_pointSize"), c.uniformSize);
        program->setUniformLocationWith4f(program->getUniformLocation("u_color"), 1, 1, 1, 1);

        // The origin of clip space, which lands on the centre of the viewport while the matrices
        // leave it unchanged.
        const GLfloat position[] = {0, 0};
        const GLubyte color[] = {255, 255, 255, 255};
        // Only the first component carries the size.
        const GLfloat texCoord[] = {c.texCoordSize, 0};
        kiln::GL::enableVertexAttribs(kiln::GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, position);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, color);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, texCoord);
        glDrawArrays(GL_POINTS, 0, 1);

        // A 9-pixel point around the centre covers 3 pixels off it, not 6.
        expectPixelNear(kWidth / 2 + 3, kHeight / 2, 255, 255, 255, 255);
        // Half of 9 is 4.5, so this offset of 6 lies outside the point and must still show the
        // black clear colour.
        expectPixelNear(kWidth / 2 + 6, kHeight / 2, 0, 0, 0, 255);
    }
    // Context state outlives the test, so later point draws would otherwise be affected.
    glDisable(GL_PROGRAM_POINT_SIZE);
}

TEST_F(GLProgramCacheTest, addingUnderATakenKeyReleasesTheOldProgram)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* builtin = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(builtin, nullptr);
    // Keeps the built-in alive once the cache lets go of it, so that it can be put back at the
    // end.
    builtin->retain();
    // Taken after the retain, so it includes the cache's reference as well as this test's.
    // Replacing the entry must lower it by exactly one.
    const unsigned int heldByCache = builtin->getReferenceCount();

    // It has no shaders; only its identity and reference count matter here. It starts with a count
    // of one, and the cache's reference makes two.
    GLProgram* replacement = new GLProgram();
    cache->addGLProgram(replacement, GLProgram::SHADER_NAME_POSITION_COLOR);
    EXPECT_EQ(builtin->getReferenceCount(), heldByCache - 1);
    EXPECT_EQ(replacement->getReferenceCount(), 2u);
    EXPECT_EQ(cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR), replacement);

    // The same program under the same key changes nothing.
    cache->addGLProgram(replacement, GLProgram::SHADER_NAME_POSITION_COLOR);
    EXPECT_EQ(replacement->getReferenceCount(), 2u);

    // Put the built-in back for the tests after this one.
    cache->addGLProgram(builtin, GLProgram::SHADER_NAME_POSITION_COLOR);
    // Back to the one reference from new, which shows that the cache gave up its own; the release
    // below then destroys the program.
    EXPECT_EQ(replacement->getReferenceCount(), 1u);
    replacement->release();
    builtin->release();
}

TEST_F(GLProgramCacheTest, aDirectorRestartStartsBothProgramCachesAfresh)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(program, nullptr);
    kiln::GLProgramState* state = kiln::GLProgramState::getOrCreateWithGLProgram(program);
    ASSERT_NE(state, nullptr);
    // Besides keeping the old objects readable after the restart, holding them keeps their
    // addresses in use. A new object can therefore not reuse one, and the inequality checks below
    // mean what they say.
    program->retain();
    state->retain();

    Director::getInstance()->restart();
    Director::getInstance()->mainLoop();

    // Only this test still holds the old ones; the caches build new ones.
    EXPECT_EQ(state->getReferenceCount(), 1u);
    GLProgram* fresh = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, program);
    EXPECT_NE(kiln::GLProgramState::getOrCreateWithGLProgram(fresh), state);
    state->release();
    // The state held a reference to its program, so the count is down to this test's own only
    // after the state has been released.
    EXPECT_EQ(program->getReferenceCount(), 1u);
    program->release();
}

TEST_F(GLProgramCacheTest, particleTypesAreTexturedThenColourOnly)
{
    // A separate loader, so that the programs in the shared cache are left alone.
    ExposedProgramCache loader;
    // The numbers are the loader's own program types, passed straight to loadDefaultGLProgram.
    const struct
    {
        int type;
        bool samplesTexture;
    } cases[] = {{25, true}, {26, false}};
    for (const auto& c : cases)
    {
        GLProgram* program = new GLProgram();
        loader.loadDefaultGLProgram(program, c.type);
        EXPECT_EQ(linkStatusOf(program), GL_TRUE) << c.type;
        // The linker drops uniforms that the shaders do not use, so a location of -1 shows that
        // the program does not sample a texture.
        EXPECT_EQ(program->getBuiltInUniformLocation(GLProgram::UNIFORM_SAMPLER0) != -1, c.samplesTexture) << c.type;
        program->release();
    }

    // A type past the table leaves the program untouched.
    GLProgram* untouched = new GLProgram();
    loader.loadDefaultGLProgram(untouched, 30);
    // GL never uses 0 as the name of a program, so 0 here means that none was created.
    EXPECT_EQ(untouched->getProgram(), 0u);
    untouched->release();
}

TEST_F(GLProgramCacheTest, raisedLightCountsRebuildOnlyTheLitPrograms)
{
    // The programs whose shaders size their light arrays from the configured limits. The unlit
    // ones below serve as the control group.
    const char* lit[] = {"Shader3DPositionNormal", "Shader3DPositionNormalTexture",
                         "Shader3DSkinPositionNormalTexture", "Shader3DPositionBumpedNormalTexture",
                         "Shader3DSkinPositionBumpedNormalTexture"};
    const char* unlit[] = {"ShaderPositionTextureColor", "Shader3DPosition", "ShaderUIGrayScale"};

    GLProgramCache* cache = GLProgramCache::getInstance();
    // GL names are kept for the unlit programs, since a rebuild could give them another name even
    // where the object stays the same.
    std::map<std::string, GLuint> namesBefore;
    for (const char* name : unlit)
        namesBefore[name] = cache->getGLProgram(name)->getProgram();
    std::map<std::string, GLProgram*> litBefore;
    for (const char* name : lit)
    {
        // For the lit ones the object is kept, because a rebuild is expected to change its
        // contents but not its address.
        litBefore[name] = cache->getGLProgram(name);
        ASSERT_NE(litBefore[name]->getUniform("u_PointLightSourceColor"), nullptr) << name;
        // The array size of this uniform reveals the limit the shader was compiled with: 1 at
        // first, and 4 once the file below has been loaded and the programs rebuilt.
        EXPECT_EQ(litBefore[name]->getUniform("u_PointLightSourceColor")->size, 1) << name;
    }

    const std::string dir = kiln::testing::TestHome::makeTempDir("lights");
    writeTextFile(dir + "/config.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>metadata</key>
  <dict><key>format</key><integer>1</integer></dict>
  <key>data</key>
  <dict><key>kiln.3d.max_point_light_in_shader</key><integer>4</integer></dict>
</dict>
</plist>
)");
    // Starting from a new Configuration leaves out values that earlier tests may have loaded.
    Configuration::destroyInstance();
    Configuration::getInstance()->gatherGPUInfo();
    Configuration::getInstance()->loadConfigFile(dir + "/config.plist");
    ASSERT_EQ(Configuration::getInstance()->getMaxSupportPointLightInShader(), 4);
    // The line breaks matter: a preprocessor directive has to stand on a line of its own once the
    // macros are joined to the shader source.
    EXPECT_NE(cache->getShaderMacrosForLight().find("\n#define MAX_POINT_LIGHT_NUM 4 \n"), std::string::npos);

    ::testing::internal::CaptureStdout();
    // The limit is compiled into the shaders, so the new configuration has no effect on existing
    // programs until they are rebuilt.
    cache->reloadDefaultGLProgramsRelativeToLights();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    for (const char* name : lit)
    {
        GLProgram* program = cache->getGLProgram(name);
        // Code that already holds a pointer to a lit program relies on this: the object must
        // survive the rebuild.
        EXPECT_EQ(program, litBefore[name]) << "rebuilt in place: " << name;
        EXPECT_EQ(linkStatusOf(program), GL_TRUE) << name;
        ASSERT_NE(program->getUniform("u_PointLightSourceColor"), nullptr) << name;
        EXPECT_EQ(program->getUniform("u_PointLightSourceColor")->size, 4) << name;
    }
    for (const char* name : unlit)
        EXPECT_EQ(cache->getGLProgram(name)->getProgram(), namesBefore[name]) << name;

    // Back to the default counts for the tests after this one.
    Configuration::destroyInstance();
    // Resetting the configuration is not enough, because the lit programs in the shared cache
    // would stay compiled for four point lights.
    Configuration::getInstance()->gatherGPUInfo();
    cache->reloadDefaultGLProgramsRelativeToLights();
}

TEST_F(GLProgramCacheTest, builtinProgramsAreMadeWhenFirstAskedForAndStayOutOnceTakenOut)
{
    // A cache of its own, so taking a built-in out does not disturb the shared one.
    ExposedProgramCache cache;
    ASSERT_TRUE(cache.init());
    // Setting the cache up builds nothing; the first request for a name does.
    EXPECT_TRUE(cache.programs().empty());
    GLProgram* colour = cache.getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(linkStatusOf(colour), GL_TRUE);
    EXPECT_EQ(cache.getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR), colour);
    // One entry after two requests: the second found the program made by the first.
    EXPECT_EQ(cache.programs().size(), 1u);
    EXPECT_EQ(cache.getGLProgram("no such program"), nullptr);

    // Adding null takes the entry out. This test holds no reference of its own, so colour is not
    // used after this.
    cache.addGLProgram(nullptr, GLProgram::SHADER_NAME_POSITION_COLOR);
    // Null here shows that the cache does not rebuild a built-in that was taken out on purpose,
    // although it builds others on request.
    EXPECT_EQ(cache.getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR), nullptr);

    // Made all at once, the others join the one made first.
    cache.loadDefaultGLPrograms();
    // The thirty built-in names less the one taken out, which loading the rest does not bring
    // back.
    EXPECT_EQ(cache.programs().size(), 29u);
}
