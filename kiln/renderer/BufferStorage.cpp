#include "renderer/BufferStorage.h"

#include <GL/glext.h>

#include <cstring>

namespace kiln {

GLuint BufferStorage::create(GLenum target, int size, GLenum usage)
{
    GLuint vbo = 0;
    glGenBuffers(1, &vbo);
    glBindBuffer(target, vbo);
    glBufferData(target, size, nullptr, usage);
    glBindBuffer(target, 0);
    return vbo;
}

bool BufferStorage::clampRange(int& start, int& count, int number)
{
    if (start < 0)
        start = 0;
    if (static_cast<long long>(start) + count > number)
        count = number - start;
    // A start at or past the end leaves nothing to write; the range must not
    // turn into a negative size or an offset beyond the storage.
    return count > 0;
}

void BufferStorage::write(GLenum target, GLuint vbo, size_t offset, size_t bytes, const void* data,
                          bool keepShadowCopy, std::vector<unsigned char>& shadowCopy)
{
    if (keepShadowCopy && shadowCopy.size() >= offset + bytes)
        std::memcpy(shadowCopy.data() + offset, data, bytes);

    glBindBuffer(target, vbo);
    glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
    glBindBuffer(target, 0);
}

GLuint BufferStorage::recreate(int size, GLenum usage, const std::vector<unsigned char>& shadowCopy)
{
    // Filled through the array-buffer binding point for either kind: a buffer
    // object is not tied to the target it was first bound to.
    GLuint vbo = 0;
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const void* contents = shadowCopy.size() == static_cast<size_t>(size) ? shadowCopy.data() : nullptr;
    glBufferData(GL_ARRAY_BUFFER, size, contents, usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return vbo;
}

} // namespace kiln
