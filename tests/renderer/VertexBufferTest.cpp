/*
 * Checks VertexBuffer sizes, range handling in updateVertices and the restoring of contents after
 * the GL buffer is recreated. The GL tests write known word sequences through the class and read
 * them back from GL with readWords, so they compare what reached the buffer and not what the class
 * reports.
 */
#include "renderer/VertexBuffer.h"

#include "GLRendererFixture.h"

#include <cstdint>
#include <vector>

using kiln::VertexBuffer;
using kiln::testing::GLRendererFixture;

namespace {

// Fills a buffer before an update; source values run from 1000 to 1009, so a word still holding
// this was not written.
constexpr uint32_t kUntouched = 0xFFFFFFFFu;

// Reads count 4-byte words from the start of the buffer and leaves no array buffer bound.
std::vector<uint32_t> readWords(GLuint vbo, int count)
{
    std::vector<uint32_t> words(static_cast<size_t>(count), 0);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, count * 4, words.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return words;
}

// Consecutive values make a misplaced word visible: sequence(3, 1000) gives 1000, 1001, 1002.
std::vector<uint32_t> sequence(int count, uint32_t first)
{
    std::vector<uint32_t> words;
    for (int i = 0; i < count; ++i)
        words.push_back(first + static_cast<uint32_t>(i));
    return words;
}

} // namespace

// Uses no GL fixture, so the refusal must not depend on a GL context.
TEST(VertexBuffer, createRefusesZeroSizes)
{
    EXPECT_EQ(VertexBuffer::create(0, 10), nullptr);
    EXPECT_EQ(VertexBuffer::create(12, 0), nullptr);
}

class GLVertexBuffer : public GLRendererFixture
{
};

TEST_F(GLVertexBuffer, allocatesSizePerVertexTimesCount)
{
    VertexBuffer* buffer = VertexBuffer::create(24, 10, GL_DYNAMIC_DRAW);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getSize(), 240);
    EXPECT_EQ(buffer->getSizePerVertex(), 24);
    EXPECT_EQ(buffer->getVertexNumber(), 10);
    // GL counts a generated name as a buffer only once it has been bound.
    ASSERT_TRUE(glIsBuffer(buffer->getVBO()));

    GLint size = 0;
    GLint usage = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer->getVBO());
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(size, 240);
    EXPECT_EQ(usage, GL_DYNAMIC_DRAW);
}

// One 4-byte word per vertex, so vertex i sits at byte 4i.
TEST_F(GLVertexBuffer, updateClampsTheRangeAndRefusesEmptyOnes)
{
    struct Case
    {
        int first;
        int count;
        bool accepted;
        // The range expected to change, in words; both are 0 where the update is refused and the
        // buffer must stay as it was.
        int writtenFrom;
        int writtenCount;
    };
    const Case cases[] = {
        {95, 10, true, 95, 5},  // cut at the end
        {-3, 4, true, 0, 4},    // a negative start counts as 0
        {10, 3, true, 10, 3},
        {100, 5, false, 0, 0},  // starts at the end: nothing left to write
        {140, 5, false, 0, 0},  // starts past the end
        {0, 0, false, 0, 0},
        {0, -2, false, 0, 0},
    };
    const std::vector<uint32_t> source = sequence(10, 1000);

    for (const Case& c : cases)
    {
        // A new buffer per case keeps one case's writes out of the next.
        VertexBuffer* buffer = VertexBuffer::create(4, 100);
        ASSERT_NE(buffer, nullptr);
        const std::vector<uint32_t> blank(100, kUntouched);
        ASSERT_TRUE(buffer->updateVertices(blank.data(), 100, 0));

        EXPECT_EQ(buffer->updateVertices(source.data(), c.count, c.first), c.accepted)
            << "first " << c.first << " count " << c.count;

        std::vector<uint32_t> expected = blank;
        // Source words are taken from index 0 even when the start is clamped. For {95, 10}, 1000
        // to 1004 land in words 95 to 99; for {-3, 4}, 1000 to 1003 land in words 0 to 3.
        for (int i = 0; i < c.writtenCount; ++i)
            expected[static_cast<size_t>(c.writtenFrom + i)] = source[static_cast<size_t>(i)];
        EXPECT_EQ(readWords(buffer->getVBO(), 100), expected) << "first " << c.first << " count " << c.count;
    }
    EXPECT_FALSE(VertexBuffer::create(4, 100)->updateVertices(nullptr, 5, 0));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLVertexBuffer, recreatedBufferKeepsShadowContents)
{
    const std::vector<uint32_t> contents = sequence(8, 7);
    // The flag is static and so shared by all buffers. It is on while this one is created and
    // filled, and off again before recreateVBO, which must still restore the contents.
    VertexBuffer::_enableShadowCopy = true;
    VertexBuffer* buffer = VertexBuffer::create(4, 8);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->updateVertices(contents.data(), 8, 0));
    VertexBuffer::_enableShadowCopy = false;

    // Saved now because getVBO returns the new name after recreateVBO; the test deletes the old
    // one itself at the end.
    GLuint lost = buffer->getVBO();
    ASSERT_TRUE(buffer->recreateVBO());
    EXPECT_NE(buffer->getVBO(), lost);
    EXPECT_EQ(readWords(buffer->getVBO(), 8), contents);
    glDeleteBuffers(1, &lost);
}
