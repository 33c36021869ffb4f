#pragma once

#include <GL/gl.h>
#include <LinearMath/btIDebugDraw.h>

#include <cstdint>
#include <vector>

#include "base/Types.h"
#include "math/Mat4.h"
#include "renderer/CustomCommand.h"

namespace kiln {

class GLProgram;
class Renderer;

// The sink of Bullet's debug drawing. It gathers coloured line segments in
// world coordinates and draws them all with one GL_LINES call, depth-tested,
// under the projection loaded for the debug view.
class Physics3DDebugDrawer : public btIDebugDraw
{
public:
    Physics3DDebugDrawer();
    ~Physics3DDebugDrawer() override;

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    // Along the normal for the distance; the life time is not used.
    void drawContactPoint(const btVector3& PointOnB, const btVector3& normalOnB, btScalar distance, int lifeTime,
                          const btVector3& color) override;
    void reportErrorWarning(const char* warningString) override;
    void draw3dText(const btVector3& location, const char* textString) override;
    void setDebugMode(int debugMode) override;
    int getDebugMode() const override;

    // Forgets the lines; the room stays.
    void clear();
    // Queues the drawing of the gathered lines.
    void draw(Renderer* renderer);

    // Vertices gathered since the last clear, and room for them.
    int getVertexCount() const { return _bufferCount; }
    int getVertexCapacity() const { return _bufferCapacity; }

protected:
    // 32 bytes, as the vertex buffer holds them.
    struct V3F_C4F
    {
        float vertex[3];
        float unused;
        float color[4];
    };

    void init();
    void ensureCapacity(int count);
    void drawImplementation(const Mat4& transform, uint32_t flags);

    GLuint _vao;
    GLuint _vbo;
    int _bufferCapacity;
    int _bufferCount;
    std::vector<V3F_C4F> _buffer;
    BlendFunc _blendFunc;
    CustomCommand _customCommand;
    // Cached by the program cache.
    GLProgram* _program;
    bool _dirty;
    int _debugMode;
};

} // namespace kiln
