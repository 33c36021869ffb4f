#pragma once

#include "base/Ref.h"

#include <GL/gl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace kiln {

class GLProgram;
class Mat4;
class Node;
class Texture2D;
class Vec2;
class Vec3;
class Vec4;
struct Uniform;
struct VertexAttrib;

// The value one user uniform of a program takes: a plain value, a pointer to
// the caller's floats, or a callback that sets the uniform itself.
class UniformValue
{
    friend class GLProgram;
    friend class GLProgramState;

public:
    UniformValue();
    UniformValue(Uniform* uniform, GLProgram* glprogram);
    UniformValue(const UniformValue& o);
    ~UniformValue();

    UniformValue& operator=(const UniformValue& o);

    void setFloat(float value);
    void setInt(int value);
    // The caller keeps the array alive while the value may be applied.
    void setFloatv(ssize_t size, const float* pointer);
    void setVec2(const Vec2& value);
    void setVec2v(ssize_t size, const Vec2* pointer);
    void setVec3(const Vec3& value);
    void setVec3v(ssize_t size, const Vec3* pointer);
    void setVec4(const Vec4& value);
    void setVec4v(ssize_t size, const Vec4* pointer);
    void setMat4(const Mat4& value);
    void setCallback(const std::function<void(GLProgram*, Uniform*)>& callback);
    void setTexture(GLuint textureId, GLuint textureUnit);

    // Sends the value through the program's uniform cache.
    void apply();

    const Uniform* getUniform() const { return _uniform; }

protected:
    enum class Type
    {
        VALUE,
        POINTER,
        CALLBACK_FN,
    };

    // Destroys an owned callback before another kind of value takes its place.
    void cleanupCallback();

    Uniform* _uniform;
    GLProgram* _glprogram;
    Type _type;

    union U
    {
        float floatValue;
        int intValue;
        float v2Value[2];
        float v3Value[3];
        float v4Value[4];
        float matrixValue[16];
        struct
        {
            GLuint textureId;
            GLuint textureUnit;
        } tex;
        struct
        {
            const float* pointer;
            int64_t size;
        } floatv;
        struct
        {
            const float* pointer;
            int64_t size;
        } v2f;
        struct
        {
            const float* pointer;
            int64_t size;
        } v3f;
        struct
        {
            const float* pointer;
            int64_t size;
        } v4f;
        std::function<void(GLProgram*, Uniform*)>* callback;
    } _value;
};

// The value one vertex attribute of a program takes: an array description
// or a callback that sets the attribute itself.
class VertexAttribValue
{
    friend class GLProgram;
    friend class GLProgramState;
    friend class VertexAttribBinding;

public:
    VertexAttribValue();
    explicit VertexAttribValue(VertexAttrib* vertexAttrib);
    VertexAttribValue(const VertexAttribValue& o);
    ~VertexAttribValue();

    VertexAttribValue& operator=(const VertexAttribValue& o);

    void setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, GLvoid* pointer);
    void setCallback(const std::function<void(VertexAttrib*)>& callback);
    // Nothing unless enabled.
    void apply();

    const VertexAttrib* getVertexAttrib() const { return _vertexAttrib; }
    bool isEnabled() const { return _enabled; }

protected:
    void cleanupCallback();

    VertexAttrib* _vertexAttrib;
    bool _useCallback;
    bool _enabled;

    union U
    {
        struct
        {
            GLint size;
            GLenum type;
            GLboolean normalized;
            GLsizei stride;
            GLvoid* pointer;
        } pointer;
        std::function<void(VertexAttrib*)>* callback;
    } _value;
};

// A program with the values its user uniforms and vertex attributes take
// when something is drawn with it. States obtained by program or program
// name are shared, one per program; a holder that sets values of its own
// takes a private state (create or clone).
class GLProgramState : public Ref
{
    friend class GLProgramStateCache;

public:
    // Resolves the auto bindings of a node's program state; none is made by
    // the engine itself.
    class AutoBindingResolver
    {
    public:
        AutoBindingResolver();
        virtual ~AutoBindingResolver();
        virtual bool resolve(GLProgramState* glProgramState, Node* node, const std::string& uniform,
                             const std::string& autoBinding) = 0;
    };

    // A private state.
    static GLProgramState* create(GLProgram* glprogram);
    // The shared state of the program.
    static GLProgramState* getOrCreateWithGLProgram(GLProgram* glprogram);
    // The shared state of the program cache's program of that name; null when
    // there is none.
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& glProgramName);
    // A private state of the program built from the two files, which the
    // program cache keeps under a key made of the files and the defines.
    static GLProgramState* getOrCreateWithShaders(const std::string& vertexShader, const std::string& fragShader,
                                                  const std::string& compileTimeDefines);

    // A private copy without the node binding.
    GLProgramState* clone() const;

    void apply(const Mat4& modelView);
    void applyGLProgram(const Mat4& modelView);
    void applyAttributes(bool applyAttribFlags = true);
    void applyUniforms();

    // Switches to another program, dropping every value, sampler unit and
    // attribute flag of the old one.
    void setGLProgram(GLProgram* glprogram);
    GLProgram* getGLProgram() const { return _glprogram; }

    uint32_t getVertexAttribsFlags();
    ssize_t getVertexAttribCount();
    void setVertexAttribCallback(const std::string& name, const std::function<void(VertexAttrib*)>& callback);
    void setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, GLvoid* pointer);

    // Number of user uniform values: a state with any is never batched with
    // another draw.
    ssize_t getUniformCount();

    void setUniformInt(const std::string& uniformName, int value);
    void setUniformFloat(const std::string& uniformName, float value);
    void setUniformFloatv(const std::string& uniformName, ssize_t size, const float* pointer);
    void setUniformVec2(const std::string& uniformName, const Vec2& value);
    void setUniformVec2v(const std::string& uniformName, ssize_t size, const Vec2* pointer);
    void setUniformVec3(const std::string& uniformName, const Vec3& value);
    void setUniformVec3v(const std::string& uniformName, ssize_t size, const Vec3* pointer);
    void setUniformVec4(const std::string& uniformName, const Vec4& value);
    void setUniformVec4v(const std::string& uniformName, ssize_t size, const Vec4* pointer);
    void setUniformMat4(const std::string& uniformName, const Mat4& value);
    void setUniformCallback(const std::string& uniformName,
                            const std::function<void(GLProgram*, Uniform*)>& callback);
    void setUniformTexture(const std::string& uniformName, Texture2D* texture);
    void setUniformTexture(const std::string& uniformName, GLuint textureId);

    void setUniformInt(GLint uniformLocation, int value);
    void setUniformFloat(GLint uniformLocation, float value);
    void setUniformFloatv(GLint uniformLocation, ssize_t size, const float* pointer);
    void setUniformVec2(GLint uniformLocation, const Vec2& value);
    void setUniformVec2v(GLint uniformLocation, ssize_t size, const Vec2* pointer);
    void setUniformVec3(GLint uniformLocation, const Vec3& value);
    void setUniformVec3v(GLint uniformLocation, ssize_t size, const Vec3* pointer);
    void setUniformVec4(GLint uniformLocation, const Vec4& value);
    void setUniformVec4v(GLint uniformLocation, ssize_t size, const Vec4* pointer);
    void setUniformMat4(GLint uniformLocation, const Mat4& value);
    void setUniformCallback(GLint uniformLocation, const std::function<void(GLProgram*, Uniform*)>& callback);
    void setUniformTexture(GLint uniformLocation, Texture2D* texture);
    void setUniformTexture(GLint uniformLocation, GLuint textureId);

    // Records uniform ← binding and resolves it at once when a node is bound.
    void setParameterAutoBinding(const std::string& uniformName, const std::string& autoBinding);
    // Not retained; resolves every recorded auto binding.
    void setNodeBinding(Node* node);
    Node* getNodeBinding() const { return _nodeBinding; }

    UniformValue* getUniformValue(const std::string& uniformName);
    UniformValue* getUniformValue(GLint uniformLocation);
    VertexAttribValue* getVertexAttribValue(const std::string& attributeName);

    static std::vector<AutoBindingResolver*> _customAutoBindingResolvers;

protected:
    GLProgramState();
    ~GLProgramState() override;

    bool init(GLProgram* program);
    void resetGLProgram();
    void updateUniformsAndAttributes();
    void applyAutoBinding(const std::string& uniformName, const std::string& autoBinding);
    // The unit of the sampler, given on first use from 4 upwards.
    GLuint textureUnitFor(const std::string& samplerName);

    bool _uniformAttributeValueDirty;
    std::unordered_map<std::string, GLint> _uniformsByName;
    std::unordered_map<GLint, UniformValue> _uniforms;
    std::unordered_map<std::string, VertexAttribValue> _attributes;
    std::unordered_map<std::string, int> _boundTextureUnits;

    int _textureUnitIndex;
    uint32_t _vertexAttribsFlags;
    GLProgram* _glprogram;

    Node* _nodeBinding;
    std::unordered_map<std::string, std::string> _autoBindings;
};

} // namespace kiln
