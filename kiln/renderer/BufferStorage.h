#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <vector>

namespace kiln {

// The steps VertexBuffer and IndexBuffer share: one GL buffer object of a
// fixed byte size, optionally mirrored by a copy in memory so its contents
// survive a lost context.
struct BufferStorage
{
    // A new buffer bound to target with size bytes left undefined.
    static GLuint create(GLenum target, int size, GLenum usage);

    // Fits count elements from start into a buffer of number elements: a
    // negative start counts as 0 and a range past the end is cut there.
    // False when nothing is left to write.
    static bool clampRange(int& start, int& count, int number);

    // Writes bytes at offset into the buffer and, while keepShadowCopy is set
    // and the copy covers the range, into the copy as well.
    static void write(GLenum target, GLuint vbo, size_t offset, size_t bytes, const void* data, bool keepShadowCopy,
                      std::vector<unsigned char>& shadowCopy);

    // A new buffer of size bytes, filled from the copy when it holds the
    // whole buffer.
    static GLuint recreate(int size, GLenum usage, const std::vector<unsigned char>& shadowCopy);
};

} // namespace kiln
