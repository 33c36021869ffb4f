/*
 * Ties vertex data to an optional index buffer and draws a chosen range of them. Both are retained
 * from init() until the destructor. The count starts at 0, so draw() produces nothing until
 * setCount() has been called.
 */
#include "renderer/Primitive.h"

#include "base/Log.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexData.h"

#include <GL/glext.h>

#include <cstdint>
#include <new>

namespace kiln {

Primitive* Primitive::create(VertexData* verts, IndexBuffer* indices, int type)
{
    Primitive* result = new (std::nothrow) Primitive();
    if (result && result->init(verts, indices, type))
    {
        result->autorelease();
        return result;
    }
    delete result;
    return nullptr;
}

Primitive::Primitive()
    : _verts(nullptr)
    , _indices(nullptr)
    , _start(0)
    , _count(0)
    , _type(GL_POINTS)
{
}

Primitive::~Primitive()
{
    if (_verts)
        _verts->release();
    if (_indices)
        _indices->release();
}

bool Primitive::init(VertexData* verts, IndexBuffer* indices, int type)
{
    // Fails before anything is retained, so create() can delete the object at once with both
    // pointers still null.
    if (!verts)
    {
        log("Primitive::create: no vertex data (primitive type %d)", type);
        return false;
    }
    _verts = verts;
    _verts->retain();
    _indices = indices;
    if (_indices)
        _indices->retain();
    _type = type;
    return true;
}

void Primitive::draw()
{
    if (!_verts)
        return;
    _verts->use();
    if (_indices)
    {
        const GLenum indexType =
            _indices->getType() == IndexBuffer::IndexType::INDEX_TYPE_UINT_32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indices->getVBO());
        // With an element buffer bound, GL reads the pointer argument as a byte offset: a start of
        // 6 is byte 12 for 16-bit indices and byte 24 for 32-bit ones.
        const intptr_t offset = static_cast<intptr_t>(_start) * _indices->getSizePerIndex();
        glDrawElements(static_cast<GLenum>(_type), _count, indexType, reinterpret_cast<const GLvoid*>(offset));
    }
    else
    {
        glDrawArrays(static_cast<GLenum>(_type), _start, _count);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace kiln
