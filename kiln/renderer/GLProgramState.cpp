/*
 * Stores the uniform values and vertex attribute settings to be used with one shader program and
 * sends them to GL on apply. Setters only write into a UniformValue or VertexAttribValue found by
 * name or location; GL sees nothing until apply puts the program in use, then sets the attributes,
 * then the uniforms. Each value is a union with a tag or flag beside it saying which member
 * counts, and it owns a heap callback when it holds one. The values point at records inside the
 * program, which the state retains, and updateUniformsAndAttributes looks those records up again
 * whenever the dirty flag is set. Changing the program discards all values but keeps the auto
 * bindings.
 */
#include "renderer/GLProgramState.h"

#include "base/Log.h"
#include "base/Macros.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kiln {

// Units 0 to 3 belong to the program's built-in samplers.
static const int kFirstUserTextureUnit = 4;

// ---------------------------------------------------------------------------
// UniformValue
// ---------------------------------------------------------------------------

UniformValue::UniformValue()
    : _uniform(nullptr)
    , _glprogram(nullptr)
    , _type(Type::VALUE)
{
    // Clears every view of the union at once, so a value that is applied before being set sends
    // zeros, not leftover memory.
    std::memset(&_value, 0, sizeof(_value));
}

// Both pointers are borrowed: the value neither retains the program nor owns the uniform record,
// so the GLProgramState holding it must keep the program alive.
UniformValue::UniformValue(Uniform* uniform, GLProgram* glprogram)
    : _uniform(uniform)
    , _glprogram(glprogram)
    , _type(Type::VALUE)
{
    std::memset(&_value, 0, sizeof(_value));
}

// The members need a valid state before the assignment, because operator= begins with
// cleanupCallback, which reads _type and would delete a garbage pointer if it happened to say
// CALLBACK_FN.
UniformValue::UniformValue(const UniformValue& o)
    : _uniform(nullptr)
    , _glprogram(nullptr)
    , _type(Type::VALUE)
{
    std::memset(&_value, 0, sizeof(_value));
    *this = o;
}

UniformValue::~UniformValue()
{
    cleanupCallback();
}

UniformValue& UniformValue::operator=(const UniformValue& o)
{
    // Assigning a value to itself would otherwise delete the callback and then try to copy it.
    if (this == &o)
        return *this;
    cleanupCallback();
    _uniform = o._uniform;
    _glprogram = o._glprogram;
    _type = o._type;
    // Each value deletes its own callback, so the function object is duplicated; copying the bare
    // pointer would end in a double delete. The other kinds are copied byte for byte, which means
    // an array value still points at the same caller's array.
    if (o._type == Type::CALLBACK_FN)
        _value.callback = new std::function<void(GLProgram*, Uniform*)>(*o._value.callback);
    else
        std::memcpy(&_value, &o._value, sizeof(_value));
    return *this;
}

// Must run before the union is written, as the write would overwrite the only pointer to the
// callback. Falling back to VALUE makes a second call do nothing.
void UniformValue::cleanupCallback()
{
    if (_type == Type::CALLBACK_FN)
    {
        delete _value.callback;
        _value.callback = nullptr;
        _type = Type::VALUE;
    }
}

// All setters follow this pattern: free an old callback, write one union member, then set the tag.
// None checks the uniform's GL type, so the setter has to match it. An int 1 stored for a GL_FLOAT
// uniform would be read through floatValue as roughly 1.4e-45, not 1.0.
void UniformValue::setFloat(float value)
{
    cleanupCallback();
    _value.floatValue = value;
    _type = Type::VALUE;
}

void UniformValue::setInt(int value)
{
    cleanupCallback();
    _value.intValue = value;
    _type = Type::VALUE;
}

// Only the address is kept. The array must stay alive and in place for as long as the state may be
// applied, and changes made to it in the meantime show up at the next apply.
void UniformValue::setFloatv(ssize_t size, const float* pointer)
{
    cleanupCallback();
    _value.floatv.pointer = pointer;
    _value.floatv.size = size;
    _type = Type::POINTER;
}

void UniformValue::setVec2(const Vec2& value)
{
    cleanupCallback();
    _value.v2Value[0] = value.x;
    _value.v2Value[1] = value.y;
    _type = Type::VALUE;
}

void UniformValue::setVec2v(ssize_t size, const Vec2* pointer)
{
    cleanupCallback();
    // Treats the vectors as a plain run of floats, which needs Vec2 to be exactly two packed
    // floats. The size counts vectors: with 3, GL reads 6 floats.
    _value.v2f.pointer = reinterpret_cast<const float*>(pointer);
    _value.v2f.size = size;
    _type = Type::POINTER;
}

void UniformValue::setVec3(const Vec3& value)
{
    cleanupCallback();
    _value.v3Value[0] = value.x;
    _value.v3Value[1] = value.y;
    _value.v3Value[2] = value.z;
    _type = Type::VALUE;
}

void UniformValue::setVec3v(ssize_t size, const Vec3* pointer)
{
    cleanupCallback();
    // As with Vec2, but three floats for each element, so a padded Vec3 would shift everything
    // after the first one.
    _value.v3f.pointer = reinterpret_cast<const float*>(pointer);
    _value.v3f.size = size;
    _type = Type::POINTER;
}

void UniformValue::setVec4(const Vec4& value)
{
    cleanupCallback();
    _value.v4Value[0] = value.x;
    _value.v4Value[1] = value.y;
    _value.v4Value[2] = value.z;
    _value.v4Value[3] = value.w;
    _type = Type::VALUE;
}

void UniformValue::setVec4v(ssize_t size, const Vec4* pointer)
{
    cleanupCallback();
    _value.v4f.pointer = reinterpret_cast<const float*>(pointer);
    _value.v4f.size = size;
    _type = Type::POINTER;
}

void UniformValue::setMat4(const Mat4& value)
{
    cleanupCallback();
    // The matrix is copied, unlike the arrays, so the caller may change or drop its own
    // afterwards. The byte count comes from the destination, which value.m must be able to fill.
    std::memcpy(_value.matrixValue, value.m, sizeof(_value.matrixValue));
    _type = Type::VALUE;
}

void UniformValue::setCallback(const std::function<void(GLProgram*, Uniform*)>& callback)
{
    cleanupCallback();
    // The union can hold only a plain pointer, as std::function has a constructor and destructor
    // of its own, so the copy lives on the heap until cleanupCallback deletes it.
    _value.callback = new std::function<void(GLProgram*, Uniform*)>(callback);
    _type = Type::CALLBACK_FN;
}

// Records the GL texture name and the unit chosen by textureUnitFor; binding waits for apply.
// Nothing here retains a texture object, so the name must still exist at that time.
void UniformValue::setTexture(GLuint textureId, GLuint textureUnit)
{
    cleanupCallback();
    _value.tex.textureId = textureId;
    _value.tex.textureUnit = textureUnit;
    _type = Type::VALUE;
}

// Sends the stored value to GL. The program must already be in use, because GL uniform calls write
// to the current program; GLProgramState::apply sees to that by running applyGLProgram first.
void UniformValue::apply()
{
    // A default-constructed value has neither pointer, and a lookup in updateUniformsAndAttributes
    // may leave _uniform null; both are passed over silently.
    if (!_uniform || !_glprogram)
        return;
    const GLint location = _uniform->location;

    if (_type == Type::CALLBACK_FN)
    {
        (*_value.callback)(_glprogram, _uniform);
        // The callback is responsible for the whole upload; no stored number is sent after it.
        return;
    }

    if (_type == Type::POINTER)
    {
        // The size is read through floatv whichever array setter wrote it, so the four
        // pointer-and-size members must keep the same layout.
        const unsigned int count = static_cast<unsigned int>(_value.floatv.size);
        switch (_uniform->type)
        {
        case GL_FLOAT:
            _glprogram->setUniformLocationWith1fv(location, _value.floatv.pointer, count);
            break;
        case GL_FLOAT_VEC2:
            _glprogram->setUniformLocationWith2fv(location, _value.v2f.pointer, count);
            break;
        case GL_FLOAT_VEC3:
            _glprogram->setUniformLocationWith3fv(location, _value.v3f.pointer, count);
            break;
        case GL_FLOAT_VEC4:
            _glprogram->setUniformLocationWith4fv(location, _value.v4f.pointer, count);
            break;
        // Arrays are sent for the four float types only; one stored for an int, matrix or sampler
        // uniform is ignored.
        default:
            break;
        }
        return;
    }

    // The uniform's type in the shader, not the setter that was used, decides which union member
    // is read.
    switch (_uniform->type)
    {
    case GL_INT:
        _glprogram->setUniformLocationWith1i(location, _value.intValue);
        break;
    case GL_FLOAT:
        _glprogram->setUniformLocationWith1f(location, _value.floatValue);
        break;
    case GL_FLOAT_VEC2:
        _glprogram->setUniformLocationWith2f(location, _value.v2Value[0], _value.v2Value[1]);
        break;
    case GL_FLOAT_VEC3:
        _glprogram->setUniformLocationWith3f(location, _value.v3Value[0], _value.v3Value[1], _value.v3Value[2]);
        break;
    case GL_FLOAT_VEC4:
        _glprogram->setUniformLocationWith4f(location, _value.v4Value[0], _value.v4Value[1], _value.v4Value[2],
                                             _value.v4Value[3]);
        break;
    case GL_FLOAT_MAT4:
        _glprogram->setUniformLocationWithMatrix4fv(location, _value.matrixValue, 1);
        break;
    case GL_SAMPLER_2D:
        // A sampler uniform takes the number of a texture unit, not a texture name. With texture 7
        // on unit 4, the uniform receives 4 and texture 7 is bound to unit 4.
        _glprogram->setUniformLocationWith1i(location, static_cast<GLint>(_value.tex.textureUnit));
        GL::bindTexture2DN(_value.tex.textureUnit, _value.tex.textureId);
        break;
    case GL_SAMPLER_CUBE:
        _glprogram->setUniformLocationWith1i(location, static_cast<GLint>(_value.tex.textureUnit));
        // Cube maps have a binding point of their own within a unit, so the target has to be
        // passed along.
        GL::bindTextureN(_value.tex.textureUnit, _value.tex.textureId, GL_TEXTURE_CUBE_MAP);
        break;
    // Types without a case above, GL_BOOL or GL_FLOAT_MAT3 for example, are sent only when the
    // value holds a callback.
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// VertexAttribValue
// ---------------------------------------------------------------------------

VertexAttribValue::VertexAttribValue()
    : _vertexAttrib(nullptr)
    , _useCallback(false)
    , _enabled(false)
{
    std::memset(&_value, 0, sizeof(_value));
}

// Starts disabled: until setPointer or setCallback is called, the attribute adds no bit to the
// state's flags and apply skips it.
VertexAttribValue::VertexAttribValue(VertexAttrib* vertexAttrib)
    : _vertexAttrib(vertexAttrib)
    , _useCallback(false)
    , _enabled(false)
{
    std::memset(&_value, 0, sizeof(_value));
}

VertexAttribValue::VertexAttribValue(const VertexAttribValue& o)
    : _vertexAttrib(nullptr)
    , _useCallback(false)
    , _enabled(false)
{
    // Together with _useCallback being false, this gives operator= a state in which its cleanup
    // finds nothing to delete.
    std::memset(&_value, 0, sizeof(_value));
    *this = o;
}

VertexAttribValue::~VertexAttribValue()
{
    cleanupCallback();
}

VertexAttribValue& VertexAttribValue::operator=(const VertexAttribValue& o)
{
    if (this == &o)
        return *this;
    cleanupCallback();
    _vertexAttrib = o._vertexAttrib;
    _enabled = o._enabled;
    _useCallback = o._useCallback;
    // Same ownership rule as in UniformValue: a callback is duplicated, while a vertex pointer is
    // shared with the source.
    if (o._useCallback)
        _value.callback = new std::function<void(VertexAttrib*)>(*o._value.callback);
    else
        std::memcpy(&_value, &o._value, sizeof(_value));
    return *this;
}

void VertexAttribValue::cleanupCallback()
{
    if (_useCallback)
    {
        delete _value.callback;
        _value.callback = nullptr;
        _useCallback = false;
    }
}

// Keeps the arguments of glVertexAttribPointer for later. The pointer is an address in client
// memory or, with a vertex buffer bound at apply time, an offset into that buffer; client data
// must last until the draw is done.
void VertexAttribValue::setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, GLvoid* pointer)
{
    cleanupCallback();
    _value.pointer.size = size;
    _value.pointer.type = type;
    _value.pointer.normalized = normalized;
    _value.pointer.stride = stride;
    _value.pointer.pointer = pointer;
    _enabled = true;
}

void VertexAttribValue::setCallback(const std::function<void(VertexAttrib*)>& callback)
{
    cleanupCallback();
    _value.callback = new std::function<void(VertexAttrib*)>(callback);
    _useCallback = true;
    _enabled = true;
}

void VertexAttribValue::apply()
{
    if (!_enabled || !_vertexAttrib)
        return;
    if (_useCallback)
    {
        (*_value.callback)(_vertexAttrib);
        return;
    }
    // GL ties the attribute to whatever is bound to GL_ARRAY_BUFFER at this call, so the right
    // buffer has to be bound before the state is applied.
    glVertexAttribPointer(_vertexAttrib->index, _value.pointer.size, _value.pointer.type, _value.pointer.normalized,
                          _value.pointer.stride, _value.pointer.pointer);
}

// ---------------------------------------------------------------------------
// GLProgramState: creation and sharing
// ---------------------------------------------------------------------------

std::vector<GLProgramState::AutoBindingResolver*> GLProgramState::_customAutoBindingResolvers;

// Every resolver enters itself in the shared list, and applyAutoBinding asks them in this order,
// so one constructed earlier gets the first say.
GLProgramState::AutoBindingResolver::AutoBindingResolver()
{
    _customAutoBindingResolvers.push_back(this);
}

GLProgramState::AutoBindingResolver::~AutoBindingResolver()
{
    // The list holds plain pointers, so a destroyed resolver must leave it or the next auto
    // binding would call a dead object.
    auto found = std::find(_customAutoBindingResolvers.begin(), _customAutoBindingResolvers.end(), this);
    if (found != _customAutoBindingResolvers.end())
        _customAutoBindingResolvers.erase(found);
}

// Gives a new state with values of its own, handed over autoreleased: a caller that wants to keep
// it has to retain it.
GLProgramState* GLProgramState::create(GLProgram* glprogram)
{
    GLProgramState* state = new (std::nothrow) GLProgramState();
    if (state && state->init(glprogram))
    {
        state->autorelease();
        return state;
    }
    // Reached with null after a failed allocation, which delete accepts, or with a state whose
    // init refused a null program.
    delete state;
    return nullptr;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* glprogram)
{
    return GLProgramStateCache::getInstance()->getGLProgramState(glprogram);
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& glProgramName)
{
    // May compile a shader: a built-in program's first request builds it inside getGLProgram.
    GLProgram* glprogram = GLProgramCache::getInstance()->getGLProgram(glProgramName);
    if (!glprogram)
    {
        log("GLProgramState: no program named \"%s\"", glProgramName.c_str());
        return nullptr;
    }
    return getOrCreateWithGLProgram(glprogram);
}

GLProgramState* GLProgramState::getOrCreateWithShaders(const std::string& vertexShader,
                                                       const std::string& fragShader,
                                                       const std::string& compileTimeDefines)
{
    GLProgramCache* programCache = GLProgramCache::getInstance();
    // The defines are part of the key because the same two files give a different program for each
    // set of them. For example, a.vert, a.frag and FOG give the key a.vert+a.frag+FOG.
    const std::string key = vertexShader + "+" + fragShader + "+" + compileTimeDefines;
    GLProgram* glprogram = programCache->getGLProgram(key);
    if (!glprogram)
    {
        glprogram = GLProgram::createWithFilenames(vertexShader, fragShader, compileTimeDefines);
        if (!glprogram)
        {
            log("GLProgramState: cannot build a program from \"%s\" and \"%s\"", vertexShader.c_str(),
                fragShader.c_str());
            return nullptr;
        }
        // The cache retains the program, so the next call with the same three strings finds it and
        // does not compile again.
        programCache->addGLProgram(glprogram, key);
    }
    // The program is shared through the cache but the state is new on each call, so uniforms set
    // on it do not show up in other users of the same shaders.
    return create(glprogram);
}

GLProgramState::GLProgramState()
    : _uniformAttributeValueDirty(true)
    , _textureUnitIndex(kFirstUserTextureUnit)
    , _vertexAttribsFlags(0)
    , _glprogram(nullptr)
    , _nodeBinding(nullptr)
{
    _uniformsByName.max_load_factor(1.0f);
    _uniforms.max_load_factor(1.0f);
    _attributes.max_load_factor(1.0f);
    _boundTextureUnits.max_load_factor(1.0f);
    _autoBindings.max_load_factor(1.0f);
}

GLProgramState::~GLProgramState()
{
    // The values point into the program's tables; drop them first.
    _uniforms.clear();
    _attributes.clear();
    KL_SAFE_RELEASE(_glprogram);
}

// Takes a reference to the program and makes one value for each attribute and user uniform. It
// adds to the tables without clearing them, so they must be empty, as they are in a new state or
// after resetGLProgram.
bool GLProgramState::init(GLProgram* glprogram)
{
    if (!glprogram)
    {
        log("GLProgramState: no program to hold");
        return false;
    }
    _glprogram = glprogram;
    _glprogram->retain();

    for (const auto& attrib : _glprogram->getVertexAttribs())
    {
        // The loop sees the program's table as const, so the writable record pointer that the
        // value keeps is looked up by name.
        VertexAttrib* record = _glprogram->getVertexAttrib(attrib.first);
        _attributes[attrib.first] = VertexAttribValue(record);
    }
    // Only user uniforms get a value here; the built-in ones are set by the program itself in
    // applyGLProgram.
    for (const auto& uniform : _glprogram->getUserUniforms())
    {
        Uniform* record = _glprogram->getUniform(uniform.first);
        _uniforms[record->location] = UniformValue(record, _glprogram);
        // Values are stored by location and names lead to locations. A uniform u_tint at location
        // 5 gives the entries u_tint to 5 and 5 to its value, so both kinds of setter reach the
        // same object.
        _uniformsByName[uniform.first] = record->location;
    }
    return true;
}

void GLProgramState::resetGLProgram()
{
    KL_SAFE_RELEASE_NULL(_glprogram);
    _uniforms.clear();
    _attributes.clear();
    _textureUnitIndex = kFirstUserTextureUnit;
    // The auto bindings themselves are kept, but they take effect on the new program only after
    // setNodeBinding is called again.
    _nodeBinding = nullptr;
    // What was learnt about the old program must not outlive it: a sampler
    // keeping its old unit could share it with a new sampler's, and a stale
    // location could address another uniform of the new program.
    _uniformsByName.clear();
    _boundTextureUnits.clear();
    _vertexAttribsFlags = 0;
    _uniformAttributeValueDirty = true;
}

void GLProgramState::setGLProgram(GLProgram* glprogram)
{
    // Setting the same program again keeps all values; any other program discards them.
    if (_glprogram == glprogram)
        return;
    resetGLProgram();
    // With null, init logs and the state stays empty. Applying it then does nothing, since there
    // is no program, no attribute flag and no uniform.
    init(glprogram);
}

// Makes an independent copy on the same program: values set on either afterwards do not affect the
// other. The node binding is not carried over, so setNodeBinding must be called on the copy before
// its auto bindings resolve.
GLProgramState* GLProgramState::clone() const
{
    GLProgramState* copy = new (std::nothrow) GLProgramState();
    if (!copy)
        return nullptr;
    copy->_glprogram = _glprogram;
    KL_SAFE_RETAIN(copy->_glprogram);
    copy->_attributes = _attributes;
    copy->_vertexAttribsFlags = _vertexAttribsFlags;
    copy->_uniformsByName = _uniformsByName;
    copy->_uniforms = _uniforms;
    copy->_uniformAttributeValueDirty = _uniformAttributeValueDirty;
    // The counter and the table of units belong together. If samplers hold units 4 and 5, the
    // counter is 6; copying just one of them could give a new sampler a unit already taken.
    copy->_textureUnitIndex = _textureUnitIndex;
    copy->_boundTextureUnits = _boundTextureUnits;
    copy->_autoBindings = _autoBindings;
    copy->autorelease();
    return copy;
}

// ---------------------------------------------------------------------------
// GLProgramState: applying
// ---------------------------------------------------------------------------

void GLProgramState::updateUniformsAndAttributes()
{
    // The flag is set in a new state and by resetGLProgram, so the lookups below run once after
    // such a change and later calls return here. That makes it cheap for the accessors to call
    // this first.
    if (!_uniformAttributeValueDirty || !_glprogram)
        return;
    for (const auto& byName : _uniformsByName)
    {
        auto found = _uniforms.find(byName.second);
        if (found != _uniforms.end())
            found->second._uniform = _glprogram->getUniform(byName.first);
    }
    // Rebuilt from zero so that no bit survives for an attribute the program no longer has.
    _vertexAttribsFlags = 0;
    for (auto& attribute : _attributes)
    {
        attribute.second._vertexAttrib = _glprogram->getVertexAttrib(attribute.first);
        // Each enabled attribute contributes the bit of its index: indices 0 and 3 give 1 | 8 = 9.
        // Attributes without a record in the program have no index and are left out.
        if (attribute.second._enabled && attribute.second._vertexAttrib)
            _vertexAttribsFlags |= 1u << attribute.second._vertexAttrib->index;
    }
    _uniformAttributeValueDirty = false;
}

// The program goes first because the uniform uploads that follow act on the program in use.
// Callers may also run the three parts separately, as each refreshes the records itself.
void GLProgramState::apply(const Mat4& modelView)
{
    applyGLProgram(modelView);
    applyAttributes(true);
    applyUniforms();
}

void GLProgramState::applyGLProgram(const Mat4& modelView)
{
    updateUniformsAndAttributes();
    if (!_glprogram)
        return;
    _glprogram->use();
    _glprogram->setUniformsForBuiltins(modelView);
}

void GLProgramState::applyAttributes(bool applyAttribFlags)
{
    updateUniformsAndAttributes();
    // With no attribute enabled, GL's attribute arrays are left exactly as they were, for callers
    // that set up their vertex data on their own.
    if (_vertexAttribsFlags == 0)
        return;
    // Passing false still sets the pointers but leaves it to the caller to enable the arrays.
    if (applyAttribFlags)
        GL::enableVertexAttribs(_vertexAttribsFlags);
    for (auto& attribute : _attributes)
        attribute.second.apply();
}

void GLProgramState::applyUniforms()
{
    updateUniformsAndAttributes();
    // The order of a hash table is unspecified, so a uniform callback must not count on another
    // uniform having been sent already.
    for (auto& uniform : _uniforms)
        uniform.second.apply();
}

// ---------------------------------------------------------------------------
// GLProgramState: queries and attributes
// ---------------------------------------------------------------------------

uint32_t GLProgramState::getVertexAttribsFlags()
{
    updateUniformsAndAttributes();
    return _vertexAttribsFlags;
}

ssize_t GLProgramState::getVertexAttribCount()
{
    // Counts all attributes of the program, including those with no pointer or callback set.
    updateUniformsAndAttributes();
    return static_cast<ssize_t>(_attributes.size());
}

ssize_t GLProgramState::getUniformCount()
{
    updateUniformsAndAttributes();
    return static_cast<ssize_t>(_uniforms.size());
}

// The result points into the table and is good only until the program is changed, which clears it.
// An unknown location gives null.
UniformValue* GLProgramState::getUniformValue(GLint uniformLocation)
{
    updateUniformsAndAttributes();
    auto found = _uniforms.find(uniformLocation);
    return found == _uniforms.end() ? nullptr : &found->second;
}

UniformValue* GLProgramState::getUniformValue(const std::string& uniformName)
{
    updateUniformsAndAttributes();
    auto byName = _uniformsByName.find(uniformName);
    if (byName == _uniformsByName.end())
        return nullptr;
    auto found = _uniforms.find(byName->second);
    return found == _uniforms.end() ? nullptr : &found->second;
}

// Setting a pointer or callback directly on the returned value does not update
// _vertexAttribsFlags; setVertexAttribPointer and setVertexAttribCallback add the bit for that
// reason.
VertexAttribValue* GLProgramState::getVertexAttribValue(const std::string& attributeName)
{
    updateUniformsAndAttributes();
    auto found = _attributes.find(attributeName);
    return found == _attributes.end() ? nullptr : &found->second;
}

void GLProgramState::setVertexAttribCallback(const std::string& name,
                                             const std::function<void(VertexAttrib*)>& callback)
{
    VertexAttribValue* value = getVertexAttribValue(name);
    if (!value || !value->_vertexAttrib)
        return;
    value->setCallback(callback);
    // The dirty flag is already clear here, so the flags will not be rebuilt later. Without this
    // bit, applyAttributes would not enable the array, or would return early if it were the only
    // one.
    _vertexAttribsFlags |= 1u << value->_vertexAttrib->index;
}

void GLProgramState::setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                            GLsizei stride, GLvoid* pointer)
{
    VertexAttribValue* value = getVertexAttribValue(name);
    if (!value || !value->_vertexAttrib)
        return;
    value->setPointer(size, type, normalized, stride, pointer);
    _vertexAttribsFlags |= 1u << value->_vertexAttrib->index;
}

// ---------------------------------------------------------------------------
// GLProgramState: uniform setters
// ---------------------------------------------------------------------------

void GLProgramState::setUniformInt(const std::string& uniformName, int value)
{
    // A name the program does not have is ignored without a message, here and in the setters
    // below. That is common for a uniform the shader declares but never uses, since GLSL compilers
    // may drop it.
    if (UniformValue* v = getUniformValue(uniformName))
        v->setInt(value);
}

void GLProgramState::setUniformFloat(const std::string& uniformName, float value)
{
    if (UniformValue* v = getUniformValue(uniformName))
        v->setFloat(value);
}

void GLProgramState::setUniformFloatv(const std::string& uniformName, ssize_t size, const float* pointer)
{
    if (UniformValue* v = getUniformValue(uniformName))
        v->setFloatv(size, pointer);
}

void GLProgramState::setUniformVec2(const std::string& uniformName, const Vec2& value)
{
    if (UniformValue* v = getUniformValue(uniformName))
        v->setVec2(value);
}

void GLProgramState::setUniformVec2v(const std::string& uniformName, ssize_t size, const Vec2* pointer)
{
    if (UniformValue* v = getUniformValue(uniformName))
        v->setVec2v(size, pointer);
}

void GLProgramState::setUniformVec3(const std::string& uniformName, const Vec3& value)
{
    if (UniformValue* v = getUniformValue(uniformName))
        v->setVec3(value);
}

void GLProgramState::setUniformVec3v(const std::string& uniformName, ssize_t size, const Vec3* pointer)
{
    if (UniformValue* v = getUniformValue(uniformName))
        v->setVec3v(size, pointer);
}

void GLProgramState::setUniformVec4(const std::string& uniformName, const Vec4& value)
{
    if (UniformValue* v = getUniformValue(uniformName))
        v->setVec4(value);
}

void GLProgramState::setUniformVec4v(const std::string& uniformName, ssize_t size, const Vec4* pointer)
{
    if (UniformValue* v = getUniformValue(uniformName))
        v->setVec4v(size, pointer);
}

void GLProgramState::setUniformMat4(const std::string& uniformName, const Mat4& value)
{
    if (UniformValue* v = getUniformValue(uniformName))
        v->setMat4(value);
}

void GLProgramState::setUniformCallback(const std::string& uniformName,
                                        const std::function<void(GLProgram*, Uniform*)>& callback)
{
    if (UniformValue* v = getUniformValue(uniformName))
        v->setCallback(callback);
}

void GLProgramState::setUniformTexture(const std::string& uniformName, Texture2D* texture)
{
    // A null texture leaves the earlier one in place; it does not unbind it.
    if (texture)
        setUniformTexture(uniformName, texture->getName());
}

void GLProgramState::setUniformTexture(const std::string& uniformName, GLuint textureId)
{
    // The unit is asked for only once the uniform is known to exist, so a misspelt name does not
    // use one up.
    if (UniformValue* v = getUniformValue(uniformName))
        v->setTexture(textureId, textureUnitFor(uniformName));
}

// The setters by location save the name lookup but are tied to the current program: after
// setGLProgram the same number may belong to another uniform or to none.
void GLProgramState::setUniformInt(GLint uniformLocation, int value)
{
    if (UniformValue* v = getUniformValue(uniformLocation))
        v->setInt(value);
}

void GLProgramState::setUniformFloat(GLint uniformLocation, float value)
{
    if (UniformValue* v = getUniformValue(uniformLocation))
        v->setFloat(value);
}

void GLProgramState::setUniformFloatv(GLint uniformLocation, ssize_t size, const float* pointer)
{
    if (UniformValue* v = getUniformValue(uniformLocation))
        v->setFloatv(size, pointer);
}

void GLProgramState::setUniformVec2(GLint uniformLocation, const Vec2& value)
{
    if (UniformValue* v = getUniformValue(uniformLocation))
        v->setVec2(value);
}

void GLProgramState::setUniformVec2v(GLint uniformLocation, ssize_t size, const Vec2* pointer)
{
    if (UniformValue* v = getUniformValue(uniformLocation))
        v->setVec2v(size, pointer);
}

void GLProgramState::setUniformVec3(GLint uniformLocation, const Vec3& value)
{
    if (UniformValue* v = getUniformValue(uniformLocation))
        v->setVec3(value);
}

void GLProgramState::setUniformVec3v(GLint uniformLocation, ssize_t size, const Vec3* pointer)
{
    if (UniformValue* v = getUniformValue(uniformLocation))
        v->setVec3v(size, pointer);
}

void GLProgramState::setUniformVec4(GLint uniformLocation, const Vec4& value)
{
    if (UniformValue* v = getUniformValue(uniformLocation))
        v->setVec4(value);
}

void GLProgramState::setUniformVec4v(GLint uniformLocation, ssize_t size, const Vec4* pointer)
{
    if (UniformValue* v = getUniformValue(uniformLocation))
        v->setVec4v(size, pointer);
}

void GLProgramState::setUniformMat4(GLint uniformLocation, const Mat4& value)
{
    if (UniformValue* v = getUniformValue(uniformLocation))
        v->setMat4(value);
}

void GLProgramState::setUniformCallback(GLint uniformLocation,
                                        const std::function<void(GLProgram*, Uniform*)>& callback)
{
    if (UniformValue* v = getUniformValue(uniformLocation))
        v->setCallback(callback);
}

void GLProgramState::setUniformTexture(GLint uniformLocation, Texture2D* texture)
{
    if (texture)
        setUniformTexture(uniformLocation, texture->getName());
}

void GLProgramState::setUniformTexture(GLint uniformLocation, GLuint textureId)
{
    UniformValue* v = getUniformValue(uniformLocation);
    // Goes through the sampler's name so that setting a texture by location and by name arrives at
    // the same unit.
    if (v && v->_uniform)
        v->setTexture(textureId, textureUnitFor(v->_uniform->name));
}

// Gives each sampler a unit on first use and the same one from then on. Starting at 4, a first
// sampler gets 4, a second 5, and the first gets 4 again when its texture is replaced. The
// program's samplers must fit into the units GL offers beyond the four reserved ones.
GLuint GLProgramState::textureUnitFor(const std::string& samplerName)
{
    auto found = _boundTextureUnits.find(samplerName);
    if (found != _boundTextureUnits.end())
        return static_cast<GLuint>(found->second);
    const int unit = _textureUnitIndex++;
    _boundTextureUnits[samplerName] = unit;
    return static_cast<GLuint>(unit);
}

// ---------------------------------------------------------------------------
// GLProgramState: auto bindings
// ---------------------------------------------------------------------------

void GLProgramState::setParameterAutoBinding(const std::string& uniformName, const std::string& autoBinding)
{
    // Stored in every case, replacing an earlier binding of the same uniform; without a node it
    // waits for setNodeBinding.
    _autoBindings[uniformName] = autoBinding;
    if (_nodeBinding)
        applyAutoBinding(uniformName, autoBinding);
}

void GLProgramState::setNodeBinding(Node* node)
{
    // The node is kept as a plain pointer and is not retained, so it must outlive its use here.
    _nodeBinding = node;
    // A resolver called from this loop must not add auto bindings to this state, since an
    // insertion may rehash the table being walked.
    for (const auto& binding : _autoBindings)
        applyAutoBinding(binding.first, binding.second);
}

void GLProgramState::applyAutoBinding(const std::string& uniformName, const std::string& autoBinding)
{
    for (AutoBindingResolver* resolver : _customAutoBindingResolvers)
    {
        // The first resolver to return true ends the search. If none does, the uniform keeps its
        // present value and nothing is reported.
        if (resolver->resolve(this, _nodeBinding, uniformName, autoBinding))
            break;
    }
}

} // namespace kiln
