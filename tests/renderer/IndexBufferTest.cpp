/*
 * Checks the IndexBuffer size rules, the clamping of updates and the refill from a shadow copy.
 * The GL tests write through updateIndices and read the buffer object back from the driver, so
 * they see what GL holds and not what the class believes.
 */
#include "renderer/IndexBuffer.h"

#include "GLRendererFixture.h"

#include <cstdint>
#include <vector>

using kiln::IndexBuffer;
using kiln::testing::GLRendererFixture;

namespace {

// T has to match the buffer's index type, since count times sizeof(T) bytes are read. The element
// array binding is left at 0.
template <typename T>
std::vector<T> readIndices(GLuint vbo, int count)
{
    std::vector<T> indices(static_cast<size_t>(count), 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vbo);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, count * static_cast<int>(sizeof(T)), indices.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return indices;
}

} // namespace

TEST(IndexBuffer, createRefusesCountsBelowOne)
{
    EXPECT_EQ(IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 0), nullptr);
    EXPECT_EQ(IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_UINT_32, -4), nullptr);
}

class GLIndexBuffer : public GLRendererFixture
{
};

TEST_F(GLIndexBuffer, sizeFollowsTheIndexType)
{
    IndexBuffer* shorts = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 6);
    IndexBuffer* words = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_UINT_32, 6);
    ASSERT_NE(shorts, nullptr);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(shorts->getSizePerIndex(), 2);
    EXPECT_EQ(shorts->getSize(), 12);
    EXPECT_EQ(words->getSizePerIndex(), 4);
    EXPECT_EQ(words->getSize(), 24);

    GLint size = 0;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, words->getVBO());
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    EXPECT_EQ(size, 24);
}

TEST_F(GLIndexBuffer, updateClampsTheRangeAndRefusesEmptyOnes)
{
    IndexBuffer* buffer = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_UINT_32, 6);
    ASSERT_NE(buffer, nullptr);
    const uint32_t zeros[6] = {0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(buffer->updateIndices(zeros, 6, 0));

    const uint32_t source[4] = {11, 12, 13, 14};
    EXPECT_TRUE(buffer->updateIndices(source, 2, -5));  // from index 0
    EXPECT_TRUE(buffer->updateIndices(source, 4, 4));   // cut to two
    EXPECT_FALSE(buffer->updateIndices(source, 1, 6));  // nothing left at the end
    EXPECT_FALSE(buffer->updateIndices(source, 0, 1));
    EXPECT_FALSE(buffer->updateIndices(nullptr, 1, 1));
    // The first update starts at 0 instead of -5 and writes 11, 12; the second has room only for
    // indices 4 and 5 and writes 11, 12 there. Elements 2 and 3 keep their zeros, and the refused
    // calls change nothing.
    EXPECT_EQ(readIndices<uint32_t>(buffer->getVBO(), 6), (std::vector<uint32_t>{11, 12, 0, 0, 11, 12}));

    IndexBuffer* shorts = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 4);
    const uint16_t shortSource[2] = {7, 9};
    // The start counts indices, not bytes: 1 puts the 7 at byte 2.
    EXPECT_TRUE(shorts->updateIndices(shortSource, 2, 1));
    EXPECT_EQ(readIndices<uint16_t>(shorts->getVBO(), 4)[1], 7);
    EXPECT_EQ(readIndices<uint16_t>(shorts->getVBO(), 4)[2], 9);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLIndexBuffer, recreatedBufferKeepsShadowContents)
{
    // The flag is static, so it affects other index buffers too. It is off again before
    // recreateVBO, which must refill from the copy this buffer already holds.
    IndexBuffer::_enableShadowCopy = true;
    IndexBuffer* buffer = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 3);
    ASSERT_NE(buffer, nullptr);
    const uint16_t indices[3] = {2, 1, 0};
    ASSERT_TRUE(buffer->updateIndices(indices, 3, 0));
    IndexBuffer::_enableShadowCopy = false;

    // getVBO gives the new name after the call, so the old one is saved for deletion.
    GLuint lost = buffer->getVBO();
    ASSERT_TRUE(buffer->recreateVBO());
    EXPECT_EQ(readIndices<uint16_t>(buffer->getVBO(), 3), (std::vector<uint16_t>{2, 1, 0}));
    glDeleteBuffers(1, &lost);
}
