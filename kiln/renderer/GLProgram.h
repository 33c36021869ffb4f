#pragma once

#include "base/Ref.h"

#include <GL/gl.h>

#include <string>
#include <unordered_map>

namespace kiln {

class Mat4;

// A uniform the program declares itself (not one of the "KL_" built-ins).
struct Uniform
{
    GLint location;
    GLint size;
    GLenum type;
    std::string name;
};

// An active vertex attribute with the location GL gave it.
struct VertexAttrib
{
    GLuint index;
    GLint size;
    GLenum type;
    std::string name;
};

// One linked shader program. Every program binds the engine's standard
// attribute locations before linking and gets the built-in uniform header
// in front of both sources. Uniform writes pass through a per-location
// cache, so an unchanged value is not sent to GL again.
class GLProgram : public Ref
{
public:
    // Fixed attribute locations, bound before every link.
    enum
    {
        VERTEX_ATTRIB_POSITION,
        VERTEX_ATTRIB_COLOR,
        VERTEX_ATTRIB_TEX_COORD,
        VERTEX_ATTRIB_TEX_COORD1,
        VERTEX_ATTRIB_TEX_COORD2,
        VERTEX_ATTRIB_TEX_COORD3,
        VERTEX_ATTRIB_NORMAL,
        VERTEX_ATTRIB_MAX,
    };

    // Slots of the built-in uniform locations.
    enum
    {
        UNIFORM_AMBIENT_COLOR,
        UNIFORM_P_MATRIX,
        UNIFORM_MV_MATRIX,
        UNIFORM_MVP_MATRIX,
        UNIFORM_NORMAL_MATRIX,
        UNIFORM_TIME,
        UNIFORM_SIN_TIME,
        UNIFORM_COS_TIME,
        UNIFORM_RANDOM01,
        UNIFORM_SAMPLER0,
        UNIFORM_SAMPLER1,
        UNIFORM_SAMPLER2,
        UNIFORM_SAMPLER3,
        UNIFORM_MAX,
    };

    // Names of the built-in programs in the program cache.
    static const char* SHADER_NAME_POSITION_TEXTURE_COLOR;
    static const char* SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST;
    static const char* SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    static const char* SHADER_NAME_POSITION_COLOR;
    static const char* SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE;
    static const char* SHADER_NAME_POSITION_COLOR_NO_MVP;
    static const char* SHADER_NAME_POSITION_TEXTURE;
    static const char* SHADER_NAME_POSITION_TEXTURE_U_COLOR;
    static const char* SHADER_NAME_POSITION_TEXTURE_A8_COLOR;
    static const char* SHADER_NAME_POSITION_U_COLOR;
    static const char* SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    static const char* SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
    static const char* SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
    static const char* SHADER_NAME_POSITION_GRAYSCALE;
    static const char* SHADER_NAME_LABEL_NORMAL;
    static const char* SHADER_NAME_LABEL_OUTLINE;
    static const char* SHADER_3D_POSITION;
    static const char* SHADER_3D_POSITION_TEXTURE;
    static const char* SHADER_3D_SKINPOSITION_TEXTURE;
    static const char* SHADER_3D_POSITION_NORMAL;
    static const char* SHADER_3D_POSITION_NORMAL_TEXTURE;
    static const char* SHADER_3D_SKINPOSITION_NORMAL_TEXTURE;
    static const char* SHADER_3D_POSITION_BUMPEDNORMAL_TEXTURE;
    static const char* SHADER_3D_SKINPOSITION_BUMPEDNORMAL_TEXTURE;
    static const char* SHADER_3D_PARTICLE_TEXTURE;
    static const char* SHADER_3D_PARTICLE_COLOR;
    static const char* SHADER_3D_SKYBOX;
    static const char* SHADER_3D_TERRAIN;
    static const char* SHADER_CAMERA_CLEAR;

    // Built-in uniform names, in slot order.
    static const char* UNIFORM_NAME_AMBIENT_COLOR;
    static const char* UNIFORM_NAME_P_MATRIX;
    static const char* UNIFORM_NAME_MV_MATRIX;
    static const char* UNIFORM_NAME_MVP_MATRIX;
    static const char* UNIFORM_NAME_NORMAL_MATRIX;
    static const char* UNIFORM_NAME_TIME;
    static const char* UNIFORM_NAME_SIN_TIME;
    static const char* UNIFORM_NAME_COS_TIME;
    static const char* UNIFORM_NAME_RANDOM01;
    static const char* UNIFORM_NAME_SAMPLER0;
    static const char* UNIFORM_NAME_SAMPLER1;
    static const char* UNIFORM_NAME_SAMPLER2;
    static const char* UNIFORM_NAME_SAMPLER3;
    static const char* UNIFORM_NAME_ALPHA_TEST_VALUE;

    static const char* ATTRIBUTE_NAME_COLOR;
    static const char* ATTRIBUTE_NAME_POSITION;
    static const char* ATTRIBUTE_NAME_TEX_COORD;
    static const char* ATTRIBUTE_NAME_TEX_COORD1;
    static const char* ATTRIBUTE_NAME_TEX_COORD2;
    static const char* ATTRIBUTE_NAME_TEX_COORD3;
    static const char* ATTRIBUTE_NAME_NORMAL;
    static const char* ATTRIBUTE_NAME_BLEND_WEIGHT;
    static const char* ATTRIBUTE_NAME_BLEND_INDEX;
    static const char* ATTRIBUTE_NAME_TANGENT;
    static const char* ATTRIBUTE_NAME_BINORMAL;

    // The default of the compile-time defines: none.
    static const std::string EMPTY_DEFINE;

    // Initialised, linked and with its uniforms read; null when a shader
    // does not compile.
    static GLProgram* createWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray,
                                           const std::string& compileTimeDefines = EMPTY_DEFINE);
    static GLProgram* createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename,
                                          const std::string& compileTimeDefines = EMPTY_DEFINE);

    GLProgram();
    ~GLProgram() override;

    // compileTimeDefines holds names separated by ";", each becoming a
    // "#define" line between the header and the source.
    bool initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray,
                            const std::string& compileTimeDefines = EMPTY_DEFINE);
    bool initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename,
                           const std::string& compileTimeDefines = EMPTY_DEFINE);

    // Binds the fixed attribute locations, links, lists the active
    // attributes and user uniforms and drops the shaders. A failed link is
    // logged with the driver's message; it still returns true, and the
    // program then has nothing to set and draws nothing.
    bool link();
    // Reads the built-in locations and use flags, and points the samplers
    // KL_Texture0..3 at units 0..3.
    void updateUniforms();
    void use();

    // The built-ins this program uses, from the current projection and the
    // given model-view matrix.
    void setUniformsForBuiltins();
    void setUniformsForBuiltins(const Mat4& modelView);

    // Null when the program has no such user uniform or attribute.
    Uniform* getUniform(const std::string& name);
    VertexAttrib* getVertexAttrib(const std::string& name);

    GLint getAttribLocation(const std::string& attributeName) const;
    GLint getUniformLocation(const std::string& attributeName) const;
    GLint getUniformLocationForName(const char* name) const;
    // Takes effect at the next link.
    void bindAttribLocation(const std::string& attributeName, GLuint index) const;

    // The uniform setters send only when the value differs from the last one
    // sent to the location.
    void setUniformLocationWith1i(GLint location, GLint i1);
    void setUniformLocationWith2i(GLint location, GLint i1, GLint i2);
    void setUniformLocationWith3i(GLint location, GLint i1, GLint i2, GLint i3);
    void setUniformLocationWith4i(GLint location, GLint i1, GLint i2, GLint i3, GLint i4);
    void setUniformLocationWith2iv(GLint location, GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith3iv(GLint location, GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith4iv(GLint location, GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith1f(GLint location, GLfloat f1);
    void setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2);
    void setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3);
    void setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4);
    void setUniformLocationWith1fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith2fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith3fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWithMatrix2fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix3fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);

    // Whether the bytes differ from those last sent to the location (and
    // records them); false for a negative location.
    bool updateUniformLocation(GLint location, const GLvoid* data, unsigned int bytes);

    // The driver's info logs; empty when there is none.
    std::string getVertexShaderLog() const;
    std::string getFragmentShaderLog() const;
    std::string getProgramLog() const;

    virtual std::string getDescription() const;

    // Forgets the GL objects without deleting them, after the context was
    // lost; the use flags, user uniforms and attributes stay.
    void reset();

    GLuint getProgram() const { return _program; }
    // The location of a built-in uniform slot; -1 when the program lacks it.
    GLint getBuiltInUniformLocation(int slot) const { return _builtInUniforms[slot]; }

    // Which built-ins the program declares, read by updateUniforms.
    struct UniformFlags
    {
        unsigned int usesTime : 1;
        unsigned int usesNormal : 1;
        unsigned int usesMVP : 1;
        unsigned int usesMV : 1;
        unsigned int usesP : 1;
        unsigned int usesRandom : 1;
        UniformFlags() { setFlagsToZero(); }
        void setFlagsToZero() { usesTime = usesNormal = usesMVP = usesMV = usesP = usesRandom = 0; }
    };
    const UniformFlags& getUniformFlags() const { return _flags; }

    const std::unordered_map<std::string, Uniform>& getUserUniforms() const { return _userUniforms; }
    const std::unordered_map<std::string, VertexAttrib>& getVertexAttribs() const { return _vertexAttribs; }

protected:
    bool compileShader(GLuint* shader, GLenum type, const GLchar* source,
                       const std::string& convertedDefines = "");
    // The built-ins from explicit matrices and elapsed seconds.
    void setUniformsForBuiltins(const Mat4& projection, const Mat4& modelView, float elapsedSeconds);
    void parseVertexAttribs();
    void parseUniforms();
    void clearHashUniforms();

    GLuint _program = 0;
    GLuint _vertShader = 0;
    GLuint _fragShader = 0;
    GLint _builtInUniforms[UNIFORM_MAX] = {};
    UniformFlags _flags;

    std::unordered_map<std::string, Uniform> _userUniforms;
    std::unordered_map<std::string, VertexAttrib> _vertexAttribs;
    // Location -> the last bytes sent there and the block's size.
    std::unordered_map<GLint, std::pair<void*, unsigned int>> _hashForUniforms;
};

} // namespace kiln
