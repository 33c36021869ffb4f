/*
 * Builds GLSL programs from source text or files and writes their uniforms, skipping writes that
 * would not change a value. A create call compiles both stages, links them, reads back the
 * attributes and uniforms GL kept, and then looks up the built-in uniform locations, in that order
 * because each step needs the result of the one before. The uniform setters go through
 * updateUniformLocation, which keeps a copy of the last bytes per location and decides whether the
 * GL call is made. The setters write to whichever program is current, so use() must come before
 * them. That cache mirrors one GL program object, so it is emptied whenever that object is
 * replaced, forgotten or destroyed.
 */
#include "renderer/GLProgram.h"

#include "base/Director.h"
#include "base/Log.h"
#include "math/Mat4.h"
#include "platform/FileUtils.h"
#include "renderer/GLStateCache.h"

#include <GL/glext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kiln {

const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP = "ShaderPositionTextureColor_noMVP";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST = "ShaderPositionTextureColorAlphaTest";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV = "ShaderPositionTextureColorAlphaTest_NoMV";
const char* GLProgram::SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
const char* GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE = "ShaderPositionColorTexAsPointsize";
const char* GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP = "ShaderPositionColor_noMVP";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR = "ShaderPositionTexture_uColor";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
const char* GLProgram::SHADER_NAME_POSITION_U_COLOR = "ShaderPosition_uColor";
const char* GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR = "ShaderPositionLengthTextureColor";
const char* GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL = "ShaderLabelDFNormal";
const char* GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW = "ShaderLabelDFGlow";
const char* GLProgram::SHADER_NAME_POSITION_GRAYSCALE = "ShaderUIGrayScale";
const char* GLProgram::SHADER_NAME_LABEL_NORMAL = "ShaderLabelNormal";
const char* GLProgram::SHADER_NAME_LABEL_OUTLINE = "ShaderLabelOutline";
const char* GLProgram::SHADER_3D_POSITION = "Shader3DPosition";
const char* GLProgram::SHADER_3D_POSITION_TEXTURE = "Shader3DPositionTexture";
const char* GLProgram::SHADER_3D_SKINPOSITION_TEXTURE = "Shader3DSkinPositionTexture";
const char* GLProgram::SHADER_3D_POSITION_NORMAL = "Shader3DPositionNormal";
const char* GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE = "Shader3DPositionNormalTexture";
const char* GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE = "Shader3DSkinPositionNormalTexture";
const char* GLProgram::SHADER_3D_POSITION_BUMPEDNORMAL_TEXTURE = "Shader3DPositionBumpedNormalTexture";
const char* GLProgram::SHADER_3D_SKINPOSITION_BUMPEDNORMAL_TEXTURE = "Shader3DSkinPositionBumpedNormalTexture";
const char* GLProgram::SHADER_3D_PARTICLE_TEXTURE = "Shader3DParticleTexture";
const char* GLProgram::SHADER_3D_PARTICLE_COLOR = "Shader3DParticleColor";
const char* GLProgram::SHADER_3D_SKYBOX = "Shader3DSkybox";
const char* GLProgram::SHADER_3D_TERRAIN = "Shader3DTerrain";
const char* GLProgram::SHADER_CAMERA_CLEAR = "ShaderCameraClear";

// These strings must match the spellings in the GLSL text, since updateUniforms finds each
// built-in by name. KL_AmbientColor and KL_alpha_value are not in the header text below, so a
// shader that uses them has to declare them itself. KL_alpha_value also has no slot; its location
// has to be asked for by name.
const char* GLProgram::UNIFORM_NAME_AMBIENT_COLOR = "KL_AmbientColor";
const char* GLProgram::UNIFORM_NAME_P_MATRIX = "KL_PMatrix";
const char* GLProgram::UNIFORM_NAME_MV_MATRIX = "KL_MVMatrix";
const char* GLProgram::UNIFORM_NAME_MVP_MATRIX = "KL_MVPMatrix";
const char* GLProgram::UNIFORM_NAME_NORMAL_MATRIX = "KL_NormalMatrix";
const char* GLProgram::UNIFORM_NAME_TIME = "KL_Time";
const char* GLProgram::UNIFORM_NAME_SIN_TIME = "KL_SinTime";
const char* GLProgram::UNIFORM_NAME_COS_TIME = "KL_CosTime";
const char* GLProgram::UNIFORM_NAME_RANDOM01 = "KL_Random01";
const char* GLProgram::UNIFORM_NAME_SAMPLER0 = "KL_Texture0";
const char* GLProgram::UNIFORM_NAME_SAMPLER1 = "KL_Texture1";
const char* GLProgram::UNIFORM_NAME_SAMPLER2 = "KL_Texture2";
const char* GLProgram::UNIFORM_NAME_SAMPLER3 = "KL_Texture3";
const char* GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE = "KL_alpha_value";

// The first seven of these names get fixed locations in link(). The blend, tangent and binormal
// names do not, so their locations are the linker's choice unless bindAttribLocation is called
// before the link.
const char* GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD1 = "a_texCoord1";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD2 = "a_texCoord2";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD3 = "a_texCoord3";
const char* GLProgram::ATTRIBUTE_NAME_NORMAL = "a_normal";
const char* GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT = "a_blendWeight";
const char* GLProgram::ATTRIBUTE_NAME_BLEND_INDEX = "a_blendIndex";
const char* GLProgram::ATTRIBUTE_NAME_TANGENT = "a_tangent";
const char* GLProgram::ATTRIBUTE_NAME_BINORMAL = "a_binormal";

const std::string GLProgram::EMPTY_DEFINE;

namespace {

// Goes in front of every shader source. GLSL wants a #version directive before any declaration, so
// a source compiled here cannot carry its own. Declaring a uniform costs nothing: those a shader
// never uses are not active after the link and report location -1.
const char* const g_builtinUniformHeader =
    "uniform mat4 KL_PMatrix;\n"
    "uniform mat4 KL_MVMatrix;\n"
    "uniform mat4 KL_MVPMatrix;\n"
    "uniform mat3 KL_NormalMatrix;\n"
    "uniform vec4 KL_Time;\n"
    "uniform vec4 KL_SinTime;\n"
    "uniform vec4 KL_CosTime;\n"
    "uniform vec4 KL_Random01;\n"
    "uniform sampler2D KL_Texture0;\n"
    "uniform sampler2D KL_Texture1;\n"
    "uniform sampler2D KL_Texture2;\n"
    "uniform sampler2D KL_Texture3;\n"
    "// kiln includes end\n"
    "\n";

// parseUniforms leaves out uniforms whose names start with this, so a shader's own uniforms must
// not use the prefix if getUniform is to find them.
const char* const g_builtinUniformPrefix = "KL_";

// "A;B" becomes "#define A\n#define B\n"; an empty string stays empty.
std::string definesText(const std::string& compileTimeDefines)
{
    // Without this check an empty string would still produce a bare "#define" line, which does not
    // compile. For the same reason the names are separated by ";" and not ended by one. A name may
    // carry a value: "N 4" becomes "#define N 4".
    if (compileTimeDefines.empty())
        return std::string();
    std::string text = "#define ";
    for (char c : compileTimeDefines)
    {
        if (c == ';')
            text += "\n#define ";
        else
            text += c;
    }
    text += "\n";
    return text;
}

const char* shaderKindName(GLenum type)
{
    return type == GL_VERTEX_SHADER ? "vertex" : "fragment";
}

std::string infoLogOfShader(GLuint shader)
{
    if (shader == 0)
        return std::string();
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating zero, so 1 means an empty log just as 0 does.
    if (length <= 1)
        return std::string();
    std::vector<GLchar> log(length);
    GLsizei written = 0;
    glGetShaderInfoLog(shader, length, &written, log.data());
    // The written count leaves out the terminating zero, so the string holds the message alone.
    return std::string(log.data(), written);
}

// Works as infoLogOfShader does, but through the program queries; the two kinds of object have
// separate GL calls for their logs.
std::string infoLogOfProgram(GLuint program)
{
    if (program == 0)
        return std::string();
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1)
        return std::string();
    std::vector<GLchar> log(length);
    GLsizei written = 0;
    glGetProgramInfoLog(program, length, &written, log.data());
    return std::string(log.data(), written);
}

} // namespace

GLProgram* GLProgram::createWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray,
                                           const std::string& compileTimeDefines)
{
    GLProgram* program = new (std::nothrow) GLProgram();
    if (program && program->initWithByteArrays(vShaderByteArray, fShaderByteArray, compileTimeDefines))
    {
        // The result of link() is not looked at: a program whose link failed is still returned,
        // and only a failed init gives null. Uniform locations exist only after a link, so
        // updateUniforms has to follow it.
        program->link();
        program->updateUniforms();
        program->autorelease();
        return program;
    }
    // Reached when the allocation or the init failed. The object has not been autoreleased at this
    // point, so it is deleted directly, and its destructor releases any shader or program object
    // that init had already made.
    delete program;
    return nullptr;
}

GLProgram* GLProgram::createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename,
                                          const std::string& compileTimeDefines)
{
    GLProgram* program = new (std::nothrow) GLProgram();
    if (program && program->initWithFilenames(vShaderFilename, fShaderFilename, compileTimeDefines))
    {
        program->link();
        program->updateUniforms();
        program->autorelease();
        return program;
    }
    delete program;
    return nullptr;
}

// The director is read when the built-ins are set rather than kept, so a
// program outlives a director that is destroyed and made again.
GLProgram::GLProgram() = default;

// Shader ids are still set here only if link() never got to delete them, for example after a
// failed compile. After reset() all ids are 0 and the destructor makes no delete calls to GL.
GLProgram::~GLProgram()
{
    if (_vertShader)
        glDeleteShader(_vertShader);
    if (_fragShader)
        glDeleteShader(_fragShader);
    _vertShader = _fragShader = 0;
    if (_program)
        GL::deleteProgram(_program);
    clearHashUniforms();
}

// Either source may be null, and that stage is then left out. On a failed compile the ids made so
// far stay in the members, so the log can be read and the destructor can delete them.
bool GLProgram::initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray,
                                   const std::string& compileTimeDefines)
{
    // Without a current context every GL call does nothing: no shader can
    // compile, and a failure reported for each would read as a fault. A
    // program (a physics or navigation run) that draws nothing is told once.
    if (!glGetString(GL_VERSION))
    {
        // Static, so the message appears once per process and not once per program.
        static bool told = false;
        if (!told)
            log("GLProgram: no GL context is current, so shader programs are not built");
        told = true;
        _program = 0;
        return false;
    }
    _program = glCreateProgram();
    const std::string defines = definesText(compileTimeDefines);

    _vertShader = _fragShader = 0;
    if (vShaderByteArray && !compileShader(&_vertShader, GL_VERTEX_SHADER, vShaderByteArray, defines))
        return false;
    if (fShaderByteArray && !compileShader(&_fragShader, GL_FRAGMENT_SHADER, fShaderByteArray, defines))
        return false;

    // Shaders are attached only after every given stage has compiled, so a program never holds a
    // broken stage.
    if (_vertShader)
        glAttachShader(_program, _vertShader);
    if (_fragShader)
        glAttachShader(_program, _fragShader);
    // Values remembered for an earlier program object say nothing about this new one. If they were
    // kept, the first write of an equal value would be skipped and the uniform would stay at its
    // default.
    clearHashUniforms();
    return true;
}

// Unlike the byte array version, this one needs both stages. When both files are missing, only the
// vertex file is named in the log.
bool GLProgram::initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename,
                                  const std::string& compileTimeDefines)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    const std::string vertexSource = fileUtils->getStringFromFile(fileUtils->fullPathForFilename(vShaderFilename));
    const std::string fragmentSource =
        fileUtils->getStringFromFile(fileUtils->fullPathForFilename(fShaderFilename));
    // Empty text would compile on some drivers and only fail at link time;
    // a missing file is a failed compile.
    if (vertexSource.empty() || fragmentSource.empty())
    {
        log("GLProgram: shader file %s is missing or empty",
            vertexSource.empty() ? vShaderFilename.c_str() : fShaderFilename.c_str());
        return false;
    }
    return initWithByteArrays(vertexSource.c_str(), fragmentSource.c_str(), compileTimeDefines);
}

// Writes the new shader id through the pointer even when compilation fails, so the caller's member
// owns the object either way.
bool GLProgram::compileShader(GLuint* shader, GLenum type, const GLchar* source, const std::string& convertedDefines)
{
    if (!source)
        return false;

    // The defines come after the header, so they act on the shader's own source and cannot rewrite
    // the built-in declarations.
    const GLchar* sources[] = {g_builtinUniformHeader, convertedDefines.c_str(), source};
    *shader = glCreateShader(type);
    // With no length array GL reads each string up to its terminating zero, so all three must be
    // zero-terminated.
    glShaderSource(*shader, 3, sources, nullptr);
    glCompileShader(*shader);

    GLint status = GL_FALSE;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE)
    {
        // The shader stays so that its log can still be read.
        log("GLProgram: %s shader failed to compile: %s", shaderKindName(type), infoLogOfShader(*shader).c_str());
        return false;
    }
    return true;
}

bool GLProgram::link()
{
    // Filled on the first call and shared by all programs. Fixed locations let the same vertex
    // attribute setup serve every program without asking each for its layout.
    static const struct
    {
        const char* name;
        GLuint location;
    } fixedAttributes[] = {
        {ATTRIBUTE_NAME_POSITION, VERTEX_ATTRIB_POSITION},   {ATTRIBUTE_NAME_COLOR, VERTEX_ATTRIB_COLOR},
        {ATTRIBUTE_NAME_TEX_COORD, VERTEX_ATTRIB_TEX_COORD}, {ATTRIBUTE_NAME_TEX_COORD1, VERTEX_ATTRIB_TEX_COORD1},
        {ATTRIBUTE_NAME_TEX_COORD2, VERTEX_ATTRIB_TEX_COORD2}, {ATTRIBUTE_NAME_TEX_COORD3, VERTEX_ATTRIB_TEX_COORD3},
        {ATTRIBUTE_NAME_NORMAL, VERTEX_ATTRIB_NORMAL},
    };
    // A program that could not be made (no GL context) has nothing to link.
    if (_program == 0)
        return false;
    // Bindings only count at link time, so this must come before glLinkProgram. Names the shader
    // lacks are ignored. An earlier bindAttribLocation for one of these seven names is overwritten
    // here; other names keep theirs.
    for (const auto& attribute : fixedAttributes)
        glBindAttribLocation(_program, attribute.location, attribute.name);

    glLinkProgram(_program);
    GLint status = GL_FALSE;
    glGetProgramiv(_program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE)
        log("GLProgram: program %u failed to link: %s", _program, getProgramLog().c_str());

    parseVertexAttribs();
    parseUniforms();

    // Deleting an attached shader only marks it; GL frees it once it is no longer attached, which
    // happens when the program is deleted. The linked program does not need the ids, and with them
    // cleared the shader logs can no longer be read.
    if (_vertShader)
        glDeleteShader(_vertShader);
    if (_fragShader)
        glDeleteShader(_fragShader);
    _vertShader = _fragShader = 0;
    return true;
}

// Lists only the attributes GL kept as active; one that is declared but never used does not
// appear.
void GLProgram::parseVertexAttribs()
{
    GLint activeAttributes = 0;
    glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTES, &activeAttributes);
    if (activeAttributes <= 0)
        return;
    GLint maxLength = 0;
    glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
    // One buffer sized for the longest name serves every attribute. When no length is reported it
    // still has one element, so data() points at valid storage.
    std::vector<GLchar> name(maxLength > 0 ? maxLength + 1 : 1);
    for (GLint i = 0; i < activeAttributes; ++i)
    {
        VertexAttrib attribute;
        GLsizei length = 0;
        glGetActiveAttrib(_program, i, static_cast<GLsizei>(name.size()), &length, &attribute.size,
                          &attribute.type, name.data());
        attribute.name = std::string(name.data(), length);
        // The loop index numbers the active attributes and is not a location, so the location has
        // to be looked up by name.
        attribute.index = glGetAttribLocation(_program, attribute.name.c_str());
        _vertexAttribs[attribute.name] = attribute;
    }
}

// Records the active uniforms that belong to the shader itself. The built-ins are passed over here
// because updateUniforms keeps their locations in slots.
void GLProgram::parseUniforms()
{
    GLint activeUniforms = 0;
    glGetProgramiv(_program, GL_ACTIVE_UNIFORMS, &activeUniforms);
    if (activeUniforms <= 0)
        return;
    GLint maxLength = 0;
    glGetProgramiv(_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    std::vector<GLchar> name(maxLength > 0 ? maxLength + 1 : 1);
    for (GLint i = 0; i < activeUniforms; ++i)
    {
        Uniform uniform;
        GLsizei length = 0;
        glGetActiveUniform(_program, i, static_cast<GLsizei>(name.size()), &length, &uniform.size, &uniform.type,
                           name.data());
        uniform.name = std::string(name.data(), length);
        if (uniform.name.compare(0, std::strlen(g_builtinUniformPrefix), g_builtinUniformPrefix) == 0)
            continue;
        // Arrays are reported as "name[0]" and stored under their bare name.
        const std::string::size_type bracket = uniform.name.rfind('[');
        if (bracket != std::string::npos)
            uniform.name.erase(bracket);
        // For an array the bare name gives the location of its first element, which is where the
        // vector setters start writing.
        uniform.location = glGetUniformLocation(_program, uniform.name.c_str());
        // Reads and drops a pending GL error, so one raised by the lookup does not turn up in a
        // later, unrelated check.
        glGetError();
        _userUniforms[uniform.name] = uniform;
    }
}

// Needs a linked program, and leaves it as the current one.
void GLProgram::updateUniforms()
{
    // The order must follow the UNIFORM_ slot enum exactly, because the loop below pairs names and
    // slots by position. A slot added to the enum needs its name added at the same place here.
    static const char* const builtinNames[UNIFORM_MAX] = {
        UNIFORM_NAME_AMBIENT_COLOR, UNIFORM_NAME_P_MATRIX, UNIFORM_NAME_MV_MATRIX, UNIFORM_NAME_MVP_MATRIX,
        UNIFORM_NAME_NORMAL_MATRIX, UNIFORM_NAME_TIME,     UNIFORM_NAME_SIN_TIME,  UNIFORM_NAME_COS_TIME,
        UNIFORM_NAME_RANDOM01,      UNIFORM_NAME_SAMPLER0, UNIFORM_NAME_SAMPLER1,  UNIFORM_NAME_SAMPLER2,
        UNIFORM_NAME_SAMPLER3,
    };
    for (int slot = 0; slot < UNIFORM_MAX; ++slot)
        _builtInUniforms[slot] = glGetUniformLocation(_program, builtinNames[slot]);

    // The header declares these uniforms in every shader, but GL reports -1 for those the code
    // never uses. The flags therefore mean real use, and setUniformsForBuiltins can skip work such
    // as the matrix inverse.
    _flags.usesP = _builtInUniforms[UNIFORM_P_MATRIX] != -1;
    _flags.usesMV = _builtInUniforms[UNIFORM_MV_MATRIX] != -1;
    _flags.usesMVP = _builtInUniforms[UNIFORM_MVP_MATRIX] != -1;
    _flags.usesNormal = _builtInUniforms[UNIFORM_NORMAL_MATRIX] != -1;
    // One flag covers three uniforms, so some of them may still be at -1 when it is set;
    // updateUniformLocation turns those writes away.
    _flags.usesTime = _builtInUniforms[UNIFORM_TIME] != -1 || _builtInUniforms[UNIFORM_SIN_TIME] != -1 ||
                      _builtInUniforms[UNIFORM_COS_TIME] != -1;
    _flags.usesRandom = _builtInUniforms[UNIFORM_RANDOM01] != -1;

    // glUniform calls act on the current program, so this one must be bound before the sampler
    // units are set.
    use();
    for (int unit = 0; unit < 4; ++unit)
    {
        // Relies on the four sampler slots being consecutive in the enum: unit 2 reads slot 9 + 2
        // = 11, which is UNIFORM_SAMPLER2.
        const GLint location = _builtInUniforms[UNIFORM_SAMPLER0 + unit];
        if (location != -1)
            setUniformLocationWith1i(location, unit);
    }
}

void GLProgram::use()
{
    GL::useProgram(_program);
}

// Takes the model-view matrix from the director's stack and passes it on; the next overload adds
// the projection. None of the three calls use(), so the program must already be current.
void GLProgram::setUniformsForBuiltins()
{
    setUniformsForBuiltins(Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW));
}

void GLProgram::setUniformsForBuiltins(const Mat4& modelView)
{
    const Mat4& projection = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    // The director keeps no frame count or animation interval yet, so the
    // time built-ins start from 0.
    setUniformsForBuiltins(projection, modelView, 0.0f);
}

// Sends just the built-ins whose flags updateUniforms set. The ambient colour and the samplers are
// not among them.
void GLProgram::setUniformsForBuiltins(const Mat4& projection, const Mat4& modelView, float elapsedSeconds)
{
    if (_flags.usesP)
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_P_MATRIX], projection.m, 1);
    if (_flags.usesMV)
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MV_MATRIX], modelView.m, 1);
    if (_flags.usesMVP)
    {
        Mat4 modelViewProjection;
        // Projection on the left, so a vertex is taken through the model-view matrix first.
        Mat4::multiply(projection, modelView, &modelViewProjection);
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MVP_MATRIX], modelViewProjection.m, 1);
    }
    // Normals need the inverse transpose to stay perpendicular under uneven scaling. With a scale
    // of (2, 1, 1) the matrix becomes (0.5, 1, 1), so the normal (1, 1, 0) turns into (0.5, 1, 0).
    // Translation, held in elements 12 to 14, must not affect directions and is cleared first.
    if (_flags.usesNormal)
    {
        Mat4 rotation = modelView;
        rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0f;
        Mat4 normalMatrix = rotation.getInversed();
        normalMatrix.transpose();
        // Takes the upper left 3x3 part column by column, skipping elements 3, 7 and 11, since a
        // mat3 is uploaded as nine packed floats.
        const GLfloat normal[9] = {normalMatrix.m[0], normalMatrix.m[1], normalMatrix.m[2],
                                   normalMatrix.m[4], normalMatrix.m[5], normalMatrix.m[6],
                                   normalMatrix.m[8], normalMatrix.m[9], normalMatrix.m[10]};
        setUniformLocationWithMatrix3fv(_builtInUniforms[UNIFORM_NORMAL_MATRIX], normal, 1);
    }
    if (_flags.usesTime)
    {
        const float t = elapsedSeconds;
        // Four speeds of the same clock: at t = 2 the shader gets (0.2, 2, 4, 8).
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_TIME], t / 10.0f, t, t * 2, t * 4);
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_SIN_TIME], t / 8.0f, t / 4.0f, t / 2.0f, std::sin(t));
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_COS_TIME], t / 8.0f, t / 4.0f, t / 2.0f, std::cos(t));
    }
    if (_flags.usesRandom)
    {
        // rand() * 2^-31 lies in [0, 1).
        const float scale = 1.0f / 2147483648.0f;
        // Each call takes four numbers from the shared std::rand sequence, so drawing with such a
        // program shifts what other users of rand() get next.
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_RANDOM01], std::rand() * scale, std::rand() * scale,
                                 std::rand() * scale, std::rand() * scale);
    }
}

// Array uniforms are found by their bare name, and "KL_" names give null. The pointer leads into
// the map and stays valid while the program lives, as entries are never erased.
Uniform* GLProgram::getUniform(const std::string& name)
{
    auto found = _userUniforms.find(name);
    return found == _userUniforms.end() ? nullptr : &found->second;
}

VertexAttrib* GLProgram::getVertexAttrib(const std::string& name)
{
    auto found = _vertexAttribs.find(name);
    return found == _vertexAttribs.end() ? nullptr : &found->second;
}

GLint GLProgram::getAttribLocation(const std::string& attributeName) const
{
    return glGetAttribLocation(_program, attributeName.c_str());
}

// Asks GL on every call, so a location used often is better kept by the caller. Unlike getUniform
// it also finds the built-ins. Gives -1 for a name that is not active.
GLint GLProgram::getUniformLocation(const std::string& attributeName) const
{
    return glGetUniformLocation(_program, attributeName.c_str());
}

GLint GLProgram::getUniformLocationForName(const char* name) const
{
    return glGetUniformLocation(_program, name);
}

void GLProgram::bindAttribLocation(const std::string& attributeName, GLuint index) const
{
    glBindAttribLocation(_program, index, attributeName.c_str());
}

// Decides whether a setter has to call GL. A true result means the bytes are already recorded as
// sent, so the caller must follow with the matching GL call while this program is current;
// otherwise the next equal value is skipped though GL never received it.
bool GLProgram::updateUniformLocation(GLint location, const GLvoid* data, unsigned int bytes)
{
    // -1 is what GL gives for a uniform that is not active, so setters may be called without
    // checking for it first.
    if (location < 0)
        return false;

    auto cached = _hashForUniforms.find(location);
    if (cached == _hashForUniforms.end())
    {
        void* block = std::malloc(bytes);
        std::memcpy(block, data, bytes);
        _hashForUniforms.emplace(location, std::make_pair(block, bytes));
        return true;
    }

    std::pair<void*, unsigned int>& entry = cached->second;
    // A shorter write compares and replaces only the front of the block, and the recorded size
    // stays. This matches GL, where writing fewer array elements leaves the rest alone: after the
    // floats {1, 2}, sending {3} leaves {3, 2} in both places.
    if (entry.second >= bytes)
    {
        // The comparison is by bytes, so 0.0f and -0.0f count as different and are sent.
        if (std::memcmp(entry.first, data, bytes) == 0)
            return false;
        std::memcpy(entry.first, data, bytes);
        return true;
    }

    // The result goes into its own pointer because a failed realloc leaves the old block
    // allocated, and that block must still be freed. A longer write is always sent, even when its
    // front part is unchanged.
    void* grown = std::realloc(entry.first, bytes);
    if (!grown)
    {
        // Without room to remember it the value is sent every time.
        std::free(entry.first);
        _hashForUniforms.erase(cached);
        return true;
    }
    std::memcpy(grown, data, bytes);
    entry.first = grown;
    entry.second = bytes;
    return true;
}

// The map owns its blocks as raw malloc memory, so they have to be freed one by one before the
// entries go.
void GLProgram::clearHashUniforms()
{
    for (auto& entry : _hashForUniforms)
        std::free(entry.second.first);
    _hashForUniforms.clear();
}

void GLProgram::setUniformLocationWith1i(GLint location, GLint i1)
{
    if (updateUniformLocation(location, &i1, sizeof(i1)))
        glUniform1i(location, i1);
}

void GLProgram::setUniformLocationWith2i(GLint location, GLint i1, GLint i2)
{
    // Packed into one array so that the cache can compare and copy the values as a single run of
    // bytes.
    const GLint ints[2] = {i1, i2};
    if (updateUniformLocation(location, ints, sizeof(ints)))
        glUniform2i(location, i1, i2);
}

void GLProgram::setUniformLocationWith3i(GLint location, GLint i1, GLint i2, GLint i3)
{
    const GLint ints[3] = {i1, i2, i3};
    if (updateUniformLocation(location, ints, sizeof(ints)))
        glUniform3i(location, i1, i2, i3);
}

void GLProgram::setUniformLocationWith4i(GLint location, GLint i1, GLint i2, GLint i3, GLint i4)
{
    const GLint ints[4] = {i1, i2, i3, i4};
    if (updateUniformLocation(location, ints, sizeof(ints)))
        glUniform4i(location, i1, i2, i3, i4);
}

// numberOfArrays counts vectors, not ints: 3 means six ints, 24 bytes, must be readable at the
// pointer. The other vector setters count the same way, with their own width.
void GLProgram::setUniformLocationWith2iv(GLint location, GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 2 * numberOfArrays))
        glUniform2iv(location, static_cast<GLsizei>(numberOfArrays), ints);
}

void GLProgram::setUniformLocationWith3iv(GLint location, GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 3 * numberOfArrays))
        glUniform3iv(location, static_cast<GLsizei>(numberOfArrays), ints);
}

void GLProgram::setUniformLocationWith4iv(GLint location, GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 4 * numberOfArrays))
        glUniform4iv(location, static_cast<GLsizei>(numberOfArrays), ints);
}

void GLProgram::setUniformLocationWith1f(GLint location, GLfloat f1)
{
    if (updateUniformLocation(location, &f1, sizeof(f1)))
        glUniform1f(location, f1);
}

void GLProgram::setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2)
{
    const GLfloat floats[2] = {f1, f2};
    if (updateUniformLocation(location, floats, sizeof(floats)))
        glUniform2f(location, f1, f2);
}

void GLProgram::setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3)
{
    const GLfloat floats[3] = {f1, f2, f3};
    if (updateUniformLocation(location, floats, sizeof(floats)))
        glUniform3f(location, f1, f2, f3);
}

void GLProgram::setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4)
{
    const GLfloat floats[4] = {f1, f2, f3, f4};
    if (updateUniformLocation(location, floats, sizeof(floats)))
        glUniform4f(location, f1, f2, f3, f4);
}

// Shares the cache entry with the single-value setter for the same location, so either one sees
// what the other sent last.
void GLProgram::setUniformLocationWith1fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * numberOfArrays))
        glUniform1fv(location, static_cast<GLsizei>(numberOfArrays), floats);
}

void GLProgram::setUniformLocationWith2fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 2 * numberOfArrays))
        glUniform2fv(location, static_cast<GLsizei>(numberOfArrays), floats);
}

void GLProgram::setUniformLocationWith3fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 3 * numberOfArrays))
        glUniform3fv(location, static_cast<GLsizei>(numberOfArrays), floats);
}

void GLProgram::setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 4 * numberOfArrays))
        glUniform4fv(location, static_cast<GLsizei>(numberOfArrays), floats);
}

// GL_FALSE means the data is already in column order, as GL expects; the same holds for the 3x3
// and 4x4 versions.
void GLProgram::setUniformLocationWithMatrix2fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 4 * numberOfMatrices))
        glUniformMatrix2fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
}

// Expects nine packed floats per matrix, with no padding after each column.
void GLProgram::setUniformLocationWithMatrix3fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 9 * numberOfMatrices))
        glUniformMatrix3fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
}

// Sixteen floats per matrix, so two matrices make 128 bytes to compare and remember.
void GLProgram::setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 16 * numberOfMatrices))
        glUniformMatrix4fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
}

// Has something to read only between init and link(), because link() clears the shader ids and id
// 0 gives an empty string.
std::string GLProgram::getVertexShaderLog() const
{
    return infoLogOfShader(_vertShader);
}

std::string GLProgram::getFragmentShaderLog() const
{
    return infoLogOfShader(_fragShader);
}

// Stays readable after link(), since the program id is kept; link() itself uses it to report a
// failure.
std::string GLProgram::getProgramLog() const
{
    return infoLogOfProgram(_program);
}

std::string GLProgram::getDescription() const
{
    // With a 64-bit pointer and the widest numbers the text is 112 characters long, so it fits;
    // snprintf would cut anything longer.
    char text[128];
    std::snprintf(text, sizeof(text), "<GLProgram = %08zX | Program = %i, VertexShader = %i, FragmentShader = %i>",
                  reinterpret_cast<size_t>(this), static_cast<int>(_program), static_cast<int>(_vertShader),
                  static_cast<int>(_fragShader));
    return text;
}

// Zeroing the ids keeps the destructor from deleting objects in the new context that happen to
// have the same numbers. The program has to go through init, link() and updateUniforms() again
// before it is used.
void GLProgram::reset()
{
    _vertShader = _fragShader = 0;
    // The use flags stay set and 0 is a valid location, so updateUniforms must refill the slots
    // before setUniformsForBuiltins runs again.
    std::memset(_builtInUniforms, 0, sizeof(_builtInUniforms));
    _program = 0;
    // A rebuilt program starts with default uniform values, so remembered ones would wrongly hold
    // back the first writes.
    clearHashUniforms();
}

} // namespace kiln
