/*
 * Keeps an array of textured quads in main memory and draws runs of them with one indexed GL call
 * per run. Inserting, removing or reordering quads edits that array and sets _dirty; the next draw
 * of at least one quad copies the quads in use to the vertex buffer and clears the flag. The index
 * buffer depends on capacity alone, so it is rebuilt on initialisation and resizing, not when
 * quads change. Initialisation must succeed before quads are edited or drawn, and the editing
 * methods leave bounds to the caller: room has to be made with resizeCapacity first.
 */
#include "renderer/TextureAtlas.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/StringUtils.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

constexpr size_t kQuadBytes = sizeof(V3F_C4B_T2F_Quad);
constexpr size_t kIndicesPerQuad = 6;

// Three position floats, four colour bytes and two texture floats make 12 + 4 + 8 = 24 bytes. The
// buffer sizes and the attribute stride rely on there being no padding.
static_assert(sizeof(V3F_C4B_T2F_Quad) == 96, "a quad is four 24-byte vertices");

// Both ends are allowed: a capacity of 0 gives an atlas without arrays. Callers check this before
// multiplying the capacity into byte sizes or narrowing indices to 16 bits.
bool capacityIsValid(int64_t capacity)
{
    return capacity >= 0 && capacity <= TextureAtlas::MAX_CAPACITY;
}

// Source and destination usually overlap when a gap is opened or closed, hence memmove. A count of
// zero or less does nothing, so callers can pass the length of an empty tail unchecked.
void moveQuads(V3F_C4B_T2F_Quad* quads, int64_t to, int64_t from, int64_t count)
{
    if (count > 0)
        std::memmove(static_cast<void*>(quads + to), static_cast<const void*>(quads + from), count * kQuadBytes);
}

// The vertex buffer must be bound to GL_ARRAY_BUFFER beforehand, because GL reads the pointers as
// offsets into the buffer bound at the time of the call.
void setVertexAttribPointers()
{
    const GLsizei stride = sizeof(V3F_C4B_T2F);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, vertices)));
    // GL_TRUE normalises the colour bytes, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, texCoords)));
}

} // namespace

TextureAtlas* TextureAtlas::create(const std::string& file, int64_t capacity)
{
    auto* atlas = new (std::nothrow) TextureAtlas();
    if (atlas && atlas->initWithFile(file, capacity))
    {
        atlas->autorelease();
        return atlas;
    }
    delete atlas;
    return nullptr;
}

TextureAtlas* TextureAtlas::createWithTexture(Texture2D* texture, int64_t capacity)
{
    auto* atlas = new (std::nothrow) TextureAtlas();
    if (atlas && atlas->initWithTexture(texture, capacity))
    {
        atlas->autorelease();
        return atlas;
    }
    delete atlas;
    return nullptr;
}

TextureAtlas::TextureAtlas()
    : _indices(nullptr)
    , _VAOname(0)
    , _buffersVBO{0, 0}
    , _dirty(false)
    , _totalQuads(0)
    , _capacity(0)
    , _texture(nullptr)
    , _quads(nullptr)
{
}

TextureAtlas::~TextureAtlas()
{
    std::free(_quads);
    std::free(_indices);
    deleteGLObjects();
    KL_SAFE_RELEASE(_texture);
}

std::string TextureAtlas::getDescription() const
{
    return StringUtils::format("<TextureAtlas | totalQuads = %d>", static_cast<int>(_totalQuads));
}

bool TextureAtlas::initWithFile(const std::string& file, int64_t capacity)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(file) : nullptr;
    if (!texture)
    {
        log("TextureAtlas: could not load texture file %s", file.c_str());
        return false;
    }
    return initWithTexture(texture, capacity);
}

// A null texture is accepted and drawn as texture name 0. An invalid capacity is refused before
// anything changes, so an atlas already set up keeps its contents.
bool TextureAtlas::initWithTexture(Texture2D* texture, int64_t capacity)
{
    if (!capacityIsValid(capacity))
    {
        log("TextureAtlas: capacity %lld is outside 0 to %lld quads", static_cast<long long>(capacity),
            static_cast<long long>(MAX_CAPACITY));
        return false;
    }
    _capacity = capacity;
    _totalQuads = 0;
    // Retaining before releasing keeps the texture alive when the same one is passed in again and
    // the atlas holds its last reference.
    KL_SAFE_RETAIN(texture);
    KL_SAFE_RELEASE(_texture);
    _texture = texture;

    std::free(_quads);
    std::free(_indices);
    _quads = nullptr;
    _indices = nullptr;
    if (capacity > 0)
    {
        _quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(capacity, kQuadBytes));
        _indices = static_cast<unsigned short*>(std::calloc(capacity * kIndicesPerQuad, sizeof(unsigned short)));
        if (!_quads || !_indices)
        {
            log("TextureAtlas: out of memory for %lld quads", static_cast<long long>(capacity));
            // One of the two allocations may have succeeded. Freeing both keeps the rule that the
            // arrays exist together or not at all.
            std::free(_quads);
            std::free(_indices);
            _quads = nullptr;
            _indices = nullptr;
            _capacity = 0;
            KL_SAFE_RELEASE(_texture);
            return false;
        }
    }
    setupIndices();
    deleteGLObjects();
    setupGLObjects();
    _dirty = true;
    return true;
}

void TextureAtlas::setTexture(Texture2D* texture)
{
    KL_SAFE_RETAIN(texture);
    KL_SAFE_RELEASE(_texture);
    _texture = texture;
}

// The caller may write through the returned pointer, so the quads are marked dirty in advance.
// Fetch the pointer anew for later edits: a draw clears the flag, and a resize frees the array.
V3F_C4B_T2F_Quad* TextureAtlas::getQuads()
{
    _dirty = true;
    return _quads;
}

// Each quad becomes two triangles sharing the edge between its second and third vertices. Quad 2
// starts at vertex 8 and gets 8, 9, 10 and 11, 10, 9. Indices are 16-bit, so they can address at
// most 65536 vertices, or 16384 quads.
void TextureAtlas::setupIndices()
{
    for (int64_t i = 0; i < _capacity; ++i)
    {
        unsigned short* quad = _indices + i * kIndicesPerQuad;
        const auto first = static_cast<unsigned short>(i * 4);
        quad[0] = first;
        quad[1] = first + 1;
        quad[2] = first + 2;
        quad[3] = first + 3;
        quad[4] = first + 2;
        quad[5] = first + 1;
    }
}

void TextureAtlas::setupGLObjects()
{
    const bool useVAO = Configuration::getInstance()->supportsShareableVAO();
    if (useVAO)
    {
        glGenVertexArrays(1, &_VAOname);
        GL::bindVAO(_VAOname);
    }
    else
    {
        GL::bindVAO(0);
    }
    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, _capacity * kQuadBytes, _quads, GL_DYNAMIC_DRAW);
    if (useVAO)
    {
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
        setVertexAttribPointers();
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, _capacity * kIndicesPerQuad * sizeof(unsigned short), _indices,
                 GL_STATIC_DRAW);
    // The VAO records the element buffer binding, so it must be unbound before that binding is
    // cleared; otherwise it would lose its index buffer.
    if (useVAO)
        GL::bindVAO(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Refills the existing buffers at the current capacity. The buffer names stay the same, so the
// attribute pointers and index binding held by the VAO remain valid.
void TextureAtlas::uploadBuffers()
{
    // With a VAO bound, the element buffer calls below would change its recorded index buffer.
    if (_VAOname)
        GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, _capacity * kQuadBytes, _quads, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, _capacity * kIndicesPerQuad * sizeof(unsigned short), _indices,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void TextureAtlas::deleteGLObjects()
{
    if (_buffersVBO[0] || _buffersVBO[1])
        glDeleteBuffers(2, _buffersVBO);
    // Zeroed names make a repeated call harmless and let setupGLObjects start afresh.
    _buffersVBO[0] = _buffersVBO[1] = 0;
    if (_VAOname)
    {
        glDeleteVertexArrays(1, &_VAOname);
        GL::bindVAO(0);
        _VAOname = 0;
    }
}

// Writing past the end extends the count: with 5 quads, updating index 7 makes it 8, and slots 5
// and 6 are then drawn with whatever they hold. The index must be below the capacity.
void TextureAtlas::updateQuad(const V3F_C4B_T2F_Quad* quad, int64_t index)
{
    _totalQuads = std::max(index + 1, _totalQuads);
    _quads[index] = *quad;
    _dirty = true;
}

// The count grows first, so the tail length subtracts one. With 5 quads, inserting at 2 moves 6 -
// 1 - 2 = 3 quads from slots 2-4 to 3-5. There must be a free slot.
void TextureAtlas::insertQuad(const V3F_C4B_T2F_Quad* quad, int64_t index)
{
    ++_totalQuads;
    moveQuads(_quads, index + 1, index, _totalQuads - 1 - index);
    _quads[index] = *quad;
    _dirty = true;
}

// The tail is shifted before the new quads are copied in, so the source must not lie in the part
// of this atlas that moves. The capacity must cover the old total plus amount.
void TextureAtlas::insertQuads(const V3F_C4B_T2F_Quad* quads, int64_t index, int64_t amount)
{
    const int64_t oldTotal = _totalQuads;
    _totalQuads += amount;
    moveQuads(_quads, index + amount, index, oldTotal - index);
    for (int64_t i = 0; i < amount; ++i)
        _quads[index + i] = quads[i];
    _dirty = true;
}

// Moves one quad and shifts those between by one slot, keeping their order. From 4 to 1, quads 1-3
// move to 2-4; from 1 to 4, quads 2-4 move to 1-3.
void TextureAtlas::insertQuadFromIndex(int64_t oldIndex, int64_t newIndex)
{
    if (oldIndex == newIndex)
        return;
    const V3F_C4B_T2F_Quad moved = _quads[oldIndex];
    if (newIndex < oldIndex)
        moveQuads(_quads, newIndex + 1, newIndex, oldIndex - newIndex);
    else
        moveQuads(_quads, oldIndex, oldIndex + 1, newIndex - oldIndex);
    _quads[newIndex] = moved;
    _dirty = true;
}

void TextureAtlas::removeQuadAtIndex(int64_t index)
{
    moveQuads(_quads, index, index + 1, _totalQuads - index - 1);
    --_totalQuads;
    _dirty = true;
}

// Closes the gap with the tail: removing 3 at index 2 from 10 quads moves the 5 quads at 5-9 to
// 2-6. Slots beyond the new total keep their old contents but are no longer counted.
void TextureAtlas::removeQuadsAtIndex(int64_t index, int64_t amount)
{
    moveQuads(_quads, index, index + amount, _totalQuads - index - amount);
    _totalQuads -= amount;
    _dirty = true;
}

bool TextureAtlas::resizeCapacity(int64_t newCapacity)
{
    if (newCapacity == _capacity)
        return true;
    if (!capacityIsValid(newCapacity))
    {
        log("TextureAtlas: capacity %lld is outside 0 to %lld quads", static_cast<long long>(newCapacity),
            static_cast<long long>(MAX_CAPACITY));
        return false;
    }

    // New arrays first, so that a failed allocation leaves the atlas whole.
    V3F_C4B_T2F_Quad* quads = nullptr;
    unsigned short* indices = nullptr;
    if (newCapacity > 0)
    {
        quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(newCapacity, kQuadBytes));
        indices = static_cast<unsigned short*>(std::calloc(newCapacity * kIndicesPerQuad, sizeof(unsigned short)));
        if (!quads || !indices)
        {
            log("TextureAtlas: out of memory resizing to %lld quads", static_cast<long long>(newCapacity));
            std::free(quads);
            std::free(indices);
            return false;
        }
        if (_quads)
            std::memcpy(static_cast<void*>(quads), static_cast<const void*>(_quads),
                        std::min(_capacity, newCapacity) * kQuadBytes);
    }
    std::free(_quads);
    std::free(_indices);
    _quads = quads;
    _indices = indices;
    // Shrinking drops quads from the end: 10 quads resized to 6 leave the first 6. Growing leaves
    // the count alone and the added slots zeroed.
    _totalQuads = std::min(_totalQuads, newCapacity);
    _capacity = newCapacity;

    setupIndices();
    uploadBuffers();
    _dirty = true;
    return true;
}

// newIndex is where the block starts after the move. Moving 2 quads from 1 to 4 shifts quads 3-5
// down to 1-3, then writes the saved pair to 4-5. Both the old and new ranges must fit the array.
void TextureAtlas::moveQuadsFromIndex(int64_t oldIndex, int64_t amount, int64_t newIndex)
{
    if (oldIndex == newIndex || amount <= 0)
        return;
    std::vector<V3F_C4B_T2F_Quad> saved(_quads + oldIndex, _quads + oldIndex + amount);
    if (newIndex < oldIndex)
        moveQuads(_quads, newIndex + amount, newIndex, oldIndex - newIndex);
    else
        moveQuads(_quads, oldIndex, oldIndex + amount, newIndex - oldIndex);
    std::copy(saved.begin(), saved.end(), _quads + newIndex);
    _dirty = true;
}

void TextureAtlas::moveQuadsFromIndex(int64_t index, int64_t newIndex)
{
    moveQuads(_quads, newIndex, index, _totalQuads - index);
}

void TextureAtlas::fillWithEmptyQuadsFromIndex(int64_t index, int64_t amount)
{
    if (amount > 0)
        std::memset(static_cast<void*>(_quads + index), 0, amount * kQuadBytes);
}

void TextureAtlas::drawQuads()
{
    drawNumberOfQuads(_totalQuads, 0);
}

void TextureAtlas::drawNumberOfQuads(int64_t numberOfQuads)
{
    drawNumberOfQuads(numberOfQuads, 0);
}

void TextureAtlas::drawNumberOfQuads(int64_t numberOfQuads, int64_t start)
{
    if (numberOfQuads <= 0)
        return;
    GL::bindTexture2D(_texture ? _texture->getName() : 0);

    // With an element buffer bound, GL takes this pointer as a byte offset: starting at quad 3
    // gives 3 * 6 * 2 = 36.
    const auto* firstIndex =
        reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(start * kIndicesPerQuad * sizeof(unsigned short)));
    const auto indexCount = static_cast<GLsizei>(numberOfQuads * kIndicesPerQuad);
    if (_VAOname)
    {
        if (_dirty)
        {
            glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
            // Orphaning the old store lets the driver keep drawing from it.
            glBufferData(GL_ARRAY_BUFFER, _capacity * kQuadBytes, nullptr, GL_DYNAMIC_DRAW);
            // The store keeps room for the full capacity, but just the quads in use are copied. If
            // mapping fails, glBufferSubData sends the same bytes.
            if (_totalQuads > 0)
            {
                void* mapped = glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
                if (mapped)
                {
                    std::memcpy(mapped, static_cast<const void*>(_quads), _totalQuads * kQuadBytes);
                    glUnmapBuffer(GL_ARRAY_BUFFER);
                }
                else
                {
                    glBufferSubData(GL_ARRAY_BUFFER, 0, _totalQuads * kQuadBytes, _quads);
                }
            }
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            _dirty = false;
        }
        GL::bindVAO(_VAOname);
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, firstIndex);
        GL::bindVAO(0);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        if (_dirty)
        {
            glBufferSubData(GL_ARRAY_BUFFER, 0, _totalQuads * kQuadBytes, _quads);
            _dirty = false;
        }
        // Without a VAO nothing remembers the vertex layout, so it is set again on each draw while
        // the vertex buffer is still bound.
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setVertexAttribPointers();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, firstIndex);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    if (Renderer* renderer = Director::getInstance()->getRenderer())
    {
        renderer->addDrawnBatches(1);
        // Counts indices, so a quad adds 6 vertices rather than 4.
        renderer->addDrawnVertices(indexCount);
    }
}

// Creates new GL objects and fills them from the arrays in main memory, so the quads and their
// count carry over.
void TextureAtlas::listenRendererRecreated(EventCustom*)
{
    deleteGLObjects();
    setupGLObjects();
    _dirty = true;
}

} // namespace kiln
