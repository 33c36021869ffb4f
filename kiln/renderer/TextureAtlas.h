#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <string>

#include "base/Ref.h"
#include "base/Types.h"

namespace kiln {

class EventCustom;
class Texture2D;

// A growable array of quads over one texture, mirrored in a GL vertex and
// index buffer, drawn in runs with one draw call each. Changes reach GL at the
// next draw after something marked the atlas dirty.
class TextureAtlas : public Ref
{
public:
    // Indices are 16-bit: 4 vertices a quad leave room for this many quads.
    static constexpr int64_t MAX_CAPACITY = 16384;

    static TextureAtlas* create(const std::string& file, int64_t capacity);
    static TextureAtlas* createWithTexture(Texture2D* texture, int64_t capacity);

    TextureAtlas();
    ~TextureAtlas() override;

    virtual std::string getDescription() const;

    bool initWithFile(const std::string& file, int64_t capacity);
    bool initWithTexture(Texture2D* texture, int64_t capacity);

    int64_t getTotalQuads() const { return _totalQuads; }
    int64_t getCapacity() const { return _capacity; }
    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);

    // Marks the atlas dirty: the caller may change quads through the pointer.
    V3F_C4B_T2F_Quad* getQuads();
    void setQuads(V3F_C4B_T2F_Quad* quads) { _quads = quads; }
    const unsigned short* getIndices() const { return _indices; }
    bool isDirty() const { return _dirty; }
    void setDirty(bool dirty) { _dirty = dirty; }

    void updateQuad(const V3F_C4B_T2F_Quad* quad, int64_t index);
    void insertQuad(const V3F_C4B_T2F_Quad* quad, int64_t index);
    void insertQuads(const V3F_C4B_T2F_Quad* quads, int64_t index, int64_t amount);
    void insertQuadFromIndex(int64_t oldIndex, int64_t newIndex);
    void removeQuadAtIndex(int64_t index);
    void removeQuadsAtIndex(int64_t index, int64_t amount);
    void removeAllQuads() { _totalQuads = 0; }
    bool resizeCapacity(int64_t newCapacity);
    void increaseTotalQuadsWith(int64_t amount) { _totalQuads += amount; }
    void moveQuadsFromIndex(int64_t oldIndex, int64_t amount, int64_t newIndex);
    void moveQuadsFromIndex(int64_t index, int64_t newIndex);
    void fillWithEmptyQuadsFromIndex(int64_t index, int64_t amount);

    void drawQuads();
    void drawNumberOfQuads(int64_t numberOfQuads);
    void drawNumberOfQuads(int64_t numberOfQuads, int64_t start);

    // Not registered on this platform: the GL context is never lost.
    void listenRendererRecreated(EventCustom* event);

protected:
    void setupIndices();
    void setupGLObjects();
    void uploadBuffers();
    void deleteGLObjects();

    unsigned short* _indices;
    GLuint _VAOname;
    GLuint _buffersVBO[2];
    bool _dirty;
    int64_t _totalQuads;
    int64_t _capacity;
    Texture2D* _texture;
    V3F_C4B_T2F_Quad* _quads;
};

} // namespace kiln
