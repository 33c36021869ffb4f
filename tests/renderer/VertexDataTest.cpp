/*
 * Checks a set of vertex streams in two ways: first its bookkeeping of buffers and reference
 * counts, then the GL state that a draw would find. The first test asks the object's own getters.
 * The second calls use() and reads the attributes back from GL through the two helpers, so it
 * judges what reached the context and not what a state cache believes. Attribute state belongs to
 * the context, so that test switches its arrays off again at its end.
 */
#include "renderer/VertexData.h"

#include "GLRendererFixture.h"
#include "renderer/GLStateCache.h"
#include "renderer/VertexBuffer.h"

#include <cstdint>

using kiln::VertexBuffer;
using kiln::VertexData;
using kiln::VertexStreamAttribute;
using kiln::testing::GLRendererFixture;

namespace {

GLint attribInt(GLuint index, GLenum what)
{
    GLint value = 0;
    glGetVertexAttribiv(index, what, &value);
    return value;
}

// With a buffer bound when the pointer was set, GL keeps a byte offset in the pointer's place, so
// the cast gives a number such as 12 and not an address.
intptr_t attribOffset(GLuint index)
{
    GLvoid* pointer = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    return reinterpret_cast<intptr_t>(pointer);
}

} // namespace

class GLVertexData : public GLRendererFixture
{
};

TEST_F(GLVertexData, streamsHoldTheirBuffers)
{
    VertexData* data = VertexData::create();
    VertexBuffer* first = VertexBuffer::create(12, 3);
    VertexBuffer* second = VertexBuffer::create(12, 3);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // Both refusals must leave the set empty: one has no buffer, and the other starts at byte 40
    // of a buffer that holds 12 * 3 = 36.
    EXPECT_FALSE(data->setStream(nullptr, VertexStreamAttribute(0, 0, GL_FLOAT, 3)));
    EXPECT_FALSE(data->setStream(first, VertexStreamAttribute(0, 40, GL_FLOAT, 3)));
    EXPECT_EQ(data->getVertexStreamCount(), 0);

    ASSERT_TRUE(data->setStream(first, VertexStreamAttribute(0, 0, GL_FLOAT, 3)));
    // One reference comes from create, the other is the stream's.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    // The same semantic again replaces the stream and lets the old buffer go.
    ASSERT_TRUE(data->setStream(second, VertexStreamAttribute(4, 0, GL_FLOAT, 2)));
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(second->getReferenceCount(), 2u);
    EXPECT_EQ(data->getVertexStreamCount(), 1);
    EXPECT_EQ(data->getStreamBuffer(0), second);
    ASSERT_NE(data->getStreamAttribute(0), nullptr);
    // The whole attribute is replaced along with the buffer. Two floats from byte 4 end at 4 + 2 *
    // 4 = 12, just inside the 12-byte vertex.
    EXPECT_EQ(data->getStreamAttribute(0)->_offset, 4);
    EXPECT_EQ(data->getStreamAttribute(0)->_size, 2);

    // No stream was set for semantic 7, so this call has nothing to remove.
    data->removeStream(7);
    data->removeStream(0);
    EXPECT_EQ(data->getVertexStreamCount(), 0);
    EXPECT_EQ(second->getReferenceCount(), 1u);
    EXPECT_EQ(data->getStreamBuffer(0), nullptr);
    EXPECT_EQ(data->getStreamAttribute(0), nullptr);
}

TEST_F(GLVertexData, useEnablesExactlyItsStreamsAndPointsThemAtTheirBuffers)
{
    // 24-byte vertices: position (3 floats), colour (4 bytes), texture
    // coordinates (2 floats) in one buffer; normals in another.
    VertexBuffer* interleaved = VertexBuffer::create(24, 4);
    VertexBuffer* normals = VertexBuffer::create(12, 4);
    VertexData* data = VertexData::create();
    ASSERT_TRUE(data->setStream(interleaved, VertexStreamAttribute(0, 0, GL_FLOAT, 3)));
    ASSERT_TRUE(data->setStream(interleaved, VertexStreamAttribute(12, 1, GL_UNSIGNED_BYTE, 4, true)));
    ASSERT_TRUE(data->setStream(interleaved, VertexStreamAttribute(16, 2, GL_FLOAT, 2)));
    // Index 6 leaves a gap after 2, so a run that enabled a plain range of indices would show at
    // attribute 3 or 5.
    ASSERT_TRUE(data->setStream(normals, VertexStreamAttribute(0, 6, GL_FLOAT, 3)));

    // An array left enabled by an earlier draw must be switched off.
    kiln::GL::enableVertexAttribs(1u << 5);
    data->use();

    struct Expected
    {
        GLuint index;
        GLint enabled;
        GLuint buffer;
        GLint stride;
        intptr_t offset;
        GLint size;
        GLint type;
        GLint normalized;
    };
    const Expected expected[] = {
        {0, GL_TRUE, interleaved->getVBO(), 24, 0, 3, GL_FLOAT, GL_FALSE},
        {1, GL_TRUE, interleaved->getVBO(), 24, 12, 4, GL_UNSIGNED_BYTE, GL_TRUE},
        {2, GL_TRUE, interleaved->getVBO(), 24, 16, 2, GL_FLOAT, GL_FALSE},
        {6, GL_TRUE, normals->getVBO(), 12, 0, 3, GL_FLOAT, GL_FALSE},
    };
    for (const Expected& e : expected)
    {
        EXPECT_EQ(attribInt(e.index, GL_VERTEX_ATTRIB_ARRAY_ENABLED), e.enabled) << "attribute " << e.index;
        // GL records the buffer per attribute when its pointer is set, so both buffers can be
        // checked after use() whichever was bound last.
        EXPECT_EQ(static_cast<GLuint>(attribInt(e.index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING)), e.buffer)
            << "attribute " << e.index;
        EXPECT_EQ(attribInt(e.index, GL_VERTEX_ATTRIB_ARRAY_STRIDE), e.stride) << "attribute " << e.index;
        EXPECT_EQ(attribOffset(e.index), e.offset) << "attribute " << e.index;
        EXPECT_EQ(attribInt(e.index, GL_VERTEX_ATTRIB_ARRAY_SIZE), e.size) << "attribute " << e.index;
        EXPECT_EQ(attribInt(e.index, GL_VERTEX_ATTRIB_ARRAY_TYPE), e.type) << "attribute " << e.index;
        EXPECT_EQ(attribInt(e.index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), e.normalized) << "attribute " << e.index;
    }
    // Attribute 5 was on before use(); 3 lies in the gap and was not asked for.
    EXPECT_EQ(attribInt(5, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);
    EXPECT_EQ(attribInt(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);

    kiln::GL::enableVertexAttribs(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // A query above with a bad index or enum would also leave its error here.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
