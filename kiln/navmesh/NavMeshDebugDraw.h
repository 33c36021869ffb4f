#pragma once

#include <cstdint>
#include <vector>

#include <DebugDraw.h>

#include "math/Mat4.h"
#include "renderer/CustomCommand.h"
#include "renderer/RenderState.h"

namespace kiln {

class GLProgram;
class Renderer;

// Collects the primitives that Detour's drawing routines and the navigation
// mesh emit, and draws them all from one render command. GL objects are made
// at the first draw, so a mesh and its tests need no GL context.
class NavMeshDebugDraw : public duDebugDraw
{
public:
    struct V3F_C4F
    {
        float position[3];
        float unused;
        float color[4];
    };

    struct Primitive
    {
        uint32_t type;
        bool depthMask;
        // Vertex range [start, end); 16 bits each.
        uint16_t start;
        uint16_t end;
        // Line width.
        float size;
    };

    // A frame holds at most this many vertices (primitive ranges are 16-bit).
    static constexpr size_t MAX_VERTICES = 65535;

    NavMeshDebugDraw();
    ~NavMeshDebugDraw() override;

    NavMeshDebugDraw(const NavMeshDebugDraw&) = delete;
    NavMeshDebugDraw& operator=(const NavMeshDebugDraw&) = delete;

    void depthMask(bool state) override;
    void texture(bool state) override;
    void begin(duDebugDrawPrimitives prim, float size = 1.0f) override;
    void vertex(const float* pos, unsigned int color) override;
    void vertex(const float x, const float y, const float z, unsigned int color) override;
    void vertex(const float* pos, unsigned int color, const float* uv) override;
    void vertex(const float x, const float y, const float z, unsigned int color, const float u, const float v) override;
    void end() override;

    void clear();
    void draw(Renderer* renderer);

    const std::vector<V3F_C4F>& getVertices() const { return _vertices; }
    const std::vector<Primitive*>& getPrimitives() const { return _primitives; }
    bool isDirty() const { return _dirty; }

    // 0xAABBGGRR to four floats from 0 to 1.
    static void getColor(unsigned int color, float out[4]);
    // 0 (never drawn) for points, quads and unknown kinds.
    static uint32_t getPrimitiveType(duDebugDrawPrimitives prim);

private:
    void drawImplement(const Mat4& transform, uint32_t flags);

    std::vector<V3F_C4F> _vertices;
    std::vector<Primitive*> _primitives;
    Primitive* _currentPrimitive;
    GLProgram* _program;
    CustomCommand _customCommand;
    RenderState::StateBlock* _stateBlock;
    bool _currentDepthMask;
    unsigned int _vbo;
    bool _dirty;
    Renderer* _renderer;
};

} // namespace kiln
