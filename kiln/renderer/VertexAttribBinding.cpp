/*
 * Connects the interleaved vertices of a mesh to the attributes that a GL program reads. The mesh
 * data objects hold references to the buffers and the vertex layout; a binding matches that layout
 * by name against the program's attributes and records pointers and an enable mask. With shareable
 * vertex array objects this state is captured once in init and bind only selects it, otherwise
 * bind sets it up again each time. Live bindings are listed in a file-wide cache so that the same
 * mesh and program state share one.
 */
#include "renderer/VertexAttribBinding.h"

#include "base/Configuration.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace kiln {

namespace {

// Indexed by attribute number.
const char* const s_attributeNames[] = {
    "a_position",    "a_color",   "a_texCoord",   "a_texCoord1", "a_texCoord2", "a_texCoord3",
    "a_normal",      "a_blendWeight", "a_blendIndex", "a_tangent", "a_binormal",
};
// Taken from the table itself, so adding a name also widens the range that init accepts. The order
// must stay as it is, because mesh layouts refer to names by position.
const int kAttributeNameCount = static_cast<int>(sizeof(s_attributeNames) / sizeof(s_attributeNames[0]));

// The live bindings, not owned.
std::vector<VertexAttribBinding*> __vertexAttribBindingCache;
// Queried from GL by the first init and kept for later ones; 0 means not yet known.
GLint __maxVertexAttribs = 0;

} // namespace

// ---------------------------------------------------------------------------
// Mesh data
// ---------------------------------------------------------------------------

MeshVertexData* MeshVertexData::create(VertexBuffer* vertexBuffer, const std::vector<MeshVertexAttrib>& attribs)
{
    if (!vertexBuffer)
    {
        log("MeshVertexData::create: no vertex buffer");
        return nullptr;
    }
    MeshVertexData* data = new (std::nothrow) MeshVertexData();
    if (!data)
        return nullptr;
    data->_vertexBuffer = vertexBuffer;
    // The data object holds its own reference, given back in the destructor, so the buffer
    // outlives the caller's use of it.
    vertexBuffer->retain();
    data->_attribs = attribs;
    data->autorelease();
    return data;
}

MeshVertexData::MeshVertexData()
    : _vertexBuffer(nullptr)
{
}

MeshVertexData::~MeshVertexData()
{
    KL_SAFE_RELEASE(_vertexBuffer);
}

// Holds a reference to both the indices and the vertex data, and the latter holds the vertex
// buffer, so keeping this one object alive keeps the whole mesh part alive.
MeshIndexData* MeshIndexData::create(IndexBuffer* indexBuffer, MeshVertexData* vertexData)
{
    if (!indexBuffer || !vertexData)
    {
        log("MeshIndexData::create: no index buffer or no vertex data");
        return nullptr;
    }
    MeshIndexData* data = new (std::nothrow) MeshIndexData();
    if (!data)
        return nullptr;
    data->_indexBuffer = indexBuffer;
    indexBuffer->retain();
    data->_vertexData = vertexData;
    vertexData->retain();
    data->autorelease();
    return data;
}

MeshIndexData::MeshIndexData()
    : _indexBuffer(nullptr)
    , _vertexData(nullptr)
{
}

MeshIndexData::~MeshIndexData()
{
    KL_SAFE_RELEASE(_indexBuffer);
    KL_SAFE_RELEASE(_vertexData);
}

// ---------------------------------------------------------------------------
// VertexAttribBinding
// ---------------------------------------------------------------------------

VertexAttribBinding* VertexAttribBinding::create(MeshIndexData* meshIndexData, GLProgramState* glProgramState)
{
    if (!meshIndexData || !glProgramState)
    {
        log("VertexAttribBinding::create: no mesh or no program state");
        return nullptr;
    }
    for (VertexAttribBinding* binding : __vertexAttribBindingCache)
    {
        // Comparing pointers is enough: a cached binding retains both objects, so their addresses
        // cannot be reused by others while it is listed. A hit is returned without an extra
        // retain, and a caller that keeps it must retain it.
        if (binding->_meshIndexData == meshIndexData && binding->_glProgramState == glProgramState)
            return binding;
    }

    VertexAttribBinding* binding = new (std::nothrow) VertexAttribBinding();
    if (binding && binding->init(meshIndexData, glProgramState))
    {
        binding->autorelease();
        // Listed only after init has succeeded. The list holds no reference, so the binding can
        // still die, and its destructor takes it out.
        __vertexAttribBindingCache.push_back(binding);
        return binding;
    }
    delete binding;
    return nullptr;
}

VertexAttribBinding::VertexAttribBinding()
    : _handle(0)
    , _meshIndexData(nullptr)
    , _glProgramState(nullptr)
    , _vertexAttribsFlags(0)
{
}

VertexAttribBinding::~VertexAttribBinding()
{
    // A binding whose init failed was never listed, so not finding it is normal.
    auto found = std::find(__vertexAttribBindingCache.begin(), __vertexAttribBindingCache.end(), this);
    if (found != __vertexAttribBindingCache.end())
        __vertexAttribBindingCache.erase(found);

    KL_SAFE_RELEASE(_meshIndexData);
    KL_SAFE_RELEASE(_glProgramState);
    _attributes.clear();

    if (_handle)
    {
        // Unbound first so that the name about to be deleted is not left as the current vertex
        // array.
        GL::bindVAO(0);
        glDeleteVertexArrays(1, &_handle);
        _handle = 0;
    }
}

bool VertexAttribBinding::init(MeshIndexData* meshIndexData, GLProgramState* glProgramState)
{
    if (__maxVertexAttribs == 0)
    {
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &__maxVertexAttribs);
        if (__maxVertexAttribs == 0)
        {
            log("VertexAttribBinding: GL reports no vertex attributes");
            return false;
        }
    }

    // Checked before anything is held or set up, so a refused layout leaves
    // no half-made binding behind.
    MeshVertexData* vertexData = meshIndexData->getMeshVertexData();
    for (const MeshVertexAttrib& attrib : vertexData->getMeshVertexAttribs())
    {
        if (attrib.vertexAttrib < 0 || attrib.vertexAttrib >= kAttributeNameCount)
        {
            log("VertexAttribBinding: attribute number %d has no attribute name", attrib.vertexAttrib);
            return false;
        }
    }

    _meshIndexData = meshIndexData;
    _meshIndexData->retain();
    _glProgramState = glProgramState;
    _glProgramState->retain();

    // Must run before the pointers are set, since it creates the entries they are stored in and
    // clears the mask.
    parseAttributes();

    VertexBuffer* vertexBuffer = vertexData->getVertexBuffer();
    intptr_t offset = 0;
    for (const MeshVertexAttrib& attrib : vertexData->getMeshVertexAttribs())
    {
        // The pointer argument carries a byte offset into the vertex buffer, not a memory address.
        setVertexAttribPointer(s_attributeNames[attrib.vertexAttrib], attrib.size, attrib.type, GL_FALSE,
                               vertexBuffer->getSizePerVertex(), reinterpret_cast<GLvoid*>(offset));
        // Advances even when the program lacks the attribute, because its bytes are still in the
        // vertex. Sizes of 12, 4 and 8 give offsets 0, 12 and 16, whichever of them the program
        // uses.
        offset += attrib.attribSizeBytes;
    }

    if (Configuration::getInstance()->supportsShareableVAO())
    {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glGenVertexArrays(1, &_handle);
        GL::bindVAO(_handle);
        // GL ties an attribute to the array buffer bound when its pointer is set, so this bind has
        // to come before the pointers are applied.
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer->getVBO());
        for (int i = 0; i < 32; ++i)
        {
            if (_vertexAttribsFlags & (1u << i))
                glEnableVertexAttribArray(static_cast<GLuint>(i));
        }
        // The vertex array records the index buffer binding, so this must happen while it is
        // bound, and the buffer must stay bound until the vertex array is released.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _meshIndexData->getIndexBuffer()->getVBO());
        for (auto& attribute : _attributes)
            attribute.second.apply();
        GL::bindVAO(0);
    }
    return true;
}

void VertexAttribBinding::parseAttributes()
{
    _attributes.clear();
    _vertexAttribsFlags = 0;
    GLProgram* glprogram = _glProgramState->getGLProgram();
    // Without a program the map stays empty and the mask 0, so the layout finds no attribute to
    // fill.
    if (!glprogram)
        return;
    for (const auto& attrib : glprogram->getVertexAttribs())
        _attributes[attrib.first] = VertexAttribValue(glprogram->getVertexAttrib(attrib.first));
}

// Attributes the program does not have are skipped silently, so a mesh may carry more than a
// shader reads. The mask bit is the program's location, not the mesh's attribute number: location
// 3 sets the value 8.
void VertexAttribBinding::setVertexAttribPointer(const std::string& name, GLint size, GLenum type,
                                                 GLboolean normalized, GLsizei stride, GLvoid* pointer)
{
    VertexAttribValue* value = getVertexAttribValue(name);
    if (!value || !value->_vertexAttrib)
        return;
    value->setPointer(size, type, normalized, stride, pointer);
    _vertexAttribsFlags |= 1u << value->_vertexAttrib->index;
}

// The pointer leads into the binding's own map and is valid until the attributes are parsed again
// or the binding is destroyed.
VertexAttribValue* VertexAttribBinding::getVertexAttribValue(const std::string& name)
{
    auto found = _attributes.find(name);
    return found == _attributes.end() ? nullptr : &found->second;
}

void VertexAttribBinding::bind()
{
    if (_handle)
    {
        GL::bindVAO(_handle);
        return;
    }
    // Without a vertex array the buffers, the enable mask and the pointers are set on each call,
    // with the vertex buffer bound before the pointers that refer to it.
    glBindBuffer(GL_ARRAY_BUFFER, _meshIndexData->getMeshVertexData()->getVertexBuffer()->getVBO());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _meshIndexData->getIndexBuffer()->getVBO());
    GL::enableVertexAttribs(_vertexAttribsFlags);
    for (auto& attribute : _attributes)
        attribute.second.apply();
}

void VertexAttribBinding::unbind()
{
    if (_handle)
    {
        // Leaving the vertex array bound would let a later index buffer bind overwrite the one it
        // recorded.
        GL::bindVAO(0);
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

} // namespace kiln
