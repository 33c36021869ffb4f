#pragma once

#include <cstddef>
#include <cstdint>

#include "math/Mat4.h"

namespace kiln {

// A record that a node fills while it is visited and hands to the renderer,
// which files it by global order and executes it by its type. Commands belong
// to the nodes that embed them; the renderer only points to them until the
// end of its render.
class RenderCommand
{
public:
    enum class Type : int32_t
    {
        UNKNOWN_COMMAND = 0,
        QUAD_COMMAND = 1,
        CUSTOM_COMMAND = 2,
        BATCH_COMMAND = 3,
        GROUP_COMMAND = 4,
        MESH_COMMAND = 5,
        PRIMITIVE_COMMAND = 6,
        TRIANGLES_COMMAND = 7
    };

    // Stores the global order; with the render-as-3D visit flag (8) the
    // command is 3D and, while a camera visits, takes its depth in that
    // camera's view.
    void init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags);

    float getGlobalOrder() const { return _globalOrder; }
    Type getType() const { return _type; }
    bool isTransparent() const { return _isTransparent; }
    void setTransparent(bool isTransparent) { _isTransparent = isTransparent; }
    bool isSkipBatching() const { return _skipBatching; }
    void setSkipBatching(bool value) { _skipBatching = value; }
    bool is3D() const { return _is3D; }
    void set3D(bool value) { _is3D = value; }
    float getDepth() const { return _depth; }
    // A command whose drawing follows state of its own (a clock, a buffer
    // filled elsewhere) rather than its node's setters: while it is drawn,
    // a director that leaves out unchanged frames draws every frame.
    void setRedrawsEveryFrame(bool value) { _redrawsEveryFrame = value; }
    bool redrawsEveryFrame() const { return _redrawsEveryFrame; }

    // Debugging aid: "Command Depth: %f\n" with the global order.
    void printID();

protected:
    RenderCommand();
    virtual ~RenderCommand();

    Type _type;
    float _globalOrder;
    bool _isTransparent;
    bool _skipBatching;
    bool _is3D;
    float _depth;
    bool _redrawsEveryFrame = false;
};

// Debugging aid: the bits of `size` bytes from the last byte to the first,
// each byte from its most significant bit down, then a newline.
void printBits(size_t size, const void* ptr);

} // namespace kiln
