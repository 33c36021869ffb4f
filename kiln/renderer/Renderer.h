#pragma once

#include <cstdint>
#include <stack>
#include <vector>

#include "base/Types.h"
#include "math/Mat4.h"
#include "math/Size.h"

namespace kiln {

class GroupCommandManager;
class MeshCommand;
class QuadCommand;
class RenderCommand;
class TrianglesCommand;

// The commands of one render queue, filed into five groups by global order
// and, at order 0, by the 3D and transparent flags. The queue points to the
// commands; it owns none of them.
class RenderQueue
{
public:
    enum QUEUE_GROUP
    {
        GLOBALZ_NEG = 0,
        OPAQUE_3D = 1,
        TRANSPARENT_3D = 2,
        GLOBALZ_ZERO = 3,
        GLOBALZ_POS = 4,
        QUEUE_COUNT = 5
    };

    RenderQueue();

    void push_back(RenderCommand* command);
    int64_t size() const;
    // Counted across the groups in order; null past the end.
    RenderCommand* operator[](int64_t index) const;
    // Groups 0 and 4 by global order ascending, group 2 by depth descending.
    // The sort is stable: commands with equal keys keep the order in which
    // they were queued, so equal global Z draws in tree order.
    void sort();
    void clear();
    void realloc(size_t reserveSize);

    std::vector<RenderCommand*>& getSubQueue(QUEUE_GROUP group) { return _commands[group]; }
    int64_t getSubQueueSize(QUEUE_GROUP group) const { return static_cast<int64_t>(_commands[group].size()); }

    // Saves and restores face culling, the depth test and the depth write
    // mask around the execution of the queue.
    void saveRenderState();
    void restoreRenderState();

protected:
    std::vector<RenderCommand*> _commands[QUEUE_COUNT];
    bool _isCullEnabled;
    bool _isDepthEnabled;
    bool _isDepthWrite;
};

// The command-based renderer. Nodes queue commands while the tree is visited;
// render sorts them, merges consecutive quads and triangles of one material
// into single draw calls, executes the rest and forgets the queue.
class Renderer
{
public:
    static constexpr int VBO_SIZE = 65536;
    static constexpr int INDEX_VBO_SIZE = VBO_SIZE * 6 / 4;
    static constexpr int BATCH_TRIAGCOMMAND_RESERVED_SIZE = 64;
    static constexpr int MATERIAL_ID_DO_NOT_BATCH = 0;
    static constexpr int DEFAULT_RENDER_QUEUE = 0;
    static constexpr int MAX_QUADS = VBO_SIZE / 4;

    Renderer();
    ~Renderer();

    // Fills the quad indices and creates the GL buffers; nothing is drawn before.
    void initGLView();

    void addCommand(RenderCommand* command);
    void addCommand(RenderCommand* command, int renderQueueID);
    void pushGroup(int renderQueueID);
    void popGroup();
    int createRenderQueue();

    void render();
    void clean();
    // Clears colour and depth of the bound frame buffer.
    void clear();

    // Whether commands wait to be rendered (queued outside a visit).
    bool hasQueuedCommands() const;
    // Whether a command marked to redraw every frame was executed since the
    // last forgetRedrawingCommands.
    bool executedRedrawingCommand() const { return _executedRedrawingCommand; }
    void forgetRedrawingCommands() { _executedRedrawingCommand = false; }

    void setClearColor(const Color4F& clearColor);
    const Color4F& getClearColor() const { return _clearColor; }

    // Draw counters: draw calls, and vertices or indices submitted.
    int64_t getDrawnBatches() const { return _drawnBatches; }
    void addDrawnBatches(int64_t number) { _drawnBatches += number; }
    int64_t getDrawnVertices() const { return _drawnVertices; }
    void addDrawnVertices(int64_t number) { _drawnVertices += number; }
    void clearDrawStats()
    {
        _drawnBatches = 0;
        _drawnVertices = 0;
    }

    void setDepthTest(bool enable);
    bool getDepthTest() const { return _isDepthTestFor2D; }

    GroupCommandManager* getGroupCommandManager() const { return _groupCommandManager; }

    // Whether a node of `size` under `transform` can be seen by the scene's
    // default camera; always true for other cameras.
    bool checkVisibility(const Mat4& transform, const Size& size);

    int64_t getRenderQueueCount() const { return static_cast<int64_t>(_renderGroups.size()); }
    bool isGLViewAssigned() const { return _glViewAssigned; }

protected:
    void setupBuffer();
    void setupVBOAndVAO();
    void setupVBO();
    void mapBuffers();

    void drawBatchedQuads();
    void drawBatchedTriangles();
    void flush();
    void flush2D();
    void flush3D();
    void flushQuads();
    void flushTriangles();

    void processRenderCommand(RenderCommand* command);
    void processQuadCommand(QuadCommand* command);
    void processTrianglesCommand(TrianglesCommand* command);
    void processMeshCommand(MeshCommand* command);
    void visitRenderQueue(RenderQueue& queue);
    void set2DState();
    void set3DState(bool transparent);

    // Copies quads [first, first + count) of the command into the quad array.
    void fillQuads(const QuadCommand* command, int64_t first, int64_t count);
    void fillVerticesAndIndices(const TrianglesCommand* command);

    void drawAccumulated(int64_t startIndex, int64_t indexCount);

    Color4F _clearColor;
    std::stack<int> _commandGroupStack;
    std::vector<RenderQueue> _renderGroups;

    uint32_t _lastMaterialID;
    MeshCommand* _lastBatchedMeshCommand;
    // Each queued triangles command with what the draw walk needs of it,
    // kept side by side so that the walk does not revisit every command.
    struct QueuedTriangles
    {
        TrianglesCommand* command;
        uint32_t materialID;
        int64_t indexCount;
    };
    std::vector<QueuedTriangles> _queuedTriangles;
    // Each queued quad command with the number of its quads in this batch:
    // a command larger than the buffer is drawn in several batches.
    struct QueuedQuads
    {
        QuadCommand* command;
        int64_t count;
    };
    std::vector<QueuedQuads> _queuedQuads;

    V3F_C4B_T2F _verts[VBO_SIZE];
    uint16_t _indices[INDEX_VBO_SIZE];
    uint32_t _buffersVAO;
    uint32_t _buffersVBO[2];
    int _filledVertex;
    int _filledIndex;

    V3F_C4B_T2F _quadVerts[VBO_SIZE];
    uint16_t _quadIndices[INDEX_VBO_SIZE];
    uint32_t _quadVAO;
    uint32_t _quadbuffersVBO[2];
    int _numberQuads;

    bool _glViewAssigned;
    // Whether the buffers were set up with vertex array objects.
    bool _useVAO;
    int64_t _drawnBatches;
    int64_t _drawnVertices;
    bool _isDepthTestFor2D;
    bool _executedRedrawingCommand = false;
    GroupCommandManager* _groupCommandManager;
};

} // namespace kiln
