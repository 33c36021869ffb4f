/*
 * Turns the render commands queued during a visit into GL draws. Commands go to the queue on top
 * of the group stack, where global order, 3D flag and transparency pick one of five groups. render
 * sorts the queues, walks queue 0, enters the others through group commands, and then empties
 * them. Quads and triangles are transformed on the CPU and gathered into arrays, meshes are
 * chained by material, and a flush draws what is pending before another kind of command or another
 * group starts. Depth, blend and culling states set here are also recorded in the default state
 * block.
 */
#include "renderer/Renderer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "2d/Camera.h"
#include "2d/Scene.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "math/Rect.h"
#include "renderer/BatchCommand.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLStateCache.h"
#include "renderer/GroupCommand.h"
#include "renderer/PrimitiveCommand.h"
#include "renderer/MeshCommand.h"
#include "renderer/QuadCommand.h"
#include "renderer/RenderState.h"
#include "renderer/TrianglesCommand.h"

namespace kiln {

namespace {

bool compareRenderCommand(RenderCommand* a, RenderCommand* b)
{
    // Strictly less, because stable_sort needs a strict weak ordering; less-or-equal would break
    // it for commands of equal order.
    return a->getGlobalOrder() < b->getGlobalOrder();
}

bool compare3DCommand(RenderCommand* a, RenderCommand* b)
{
    // Larger depth first, so that transparent surfaces blend over what lies deeper.
    return a->getDepth() > b->getDepth();
}

// The default state block mirrors what the renderer sets directly, so that
// later state blocks compare against what GL really holds.
// Before the director made the default block there is nothing to mirror.
RenderState::StateBlock* defaultState()
{
    return RenderState::StateBlock::_defaultState;
}

// The setter updates the override bit with the value: recording false flags the depth test as away
// from its resting on, so a later restore switches it on again. The other record functions work
// the same way.
void recordDepthTest(bool enabled)
{
    if (defaultState())
        defaultState()->setDepthTest(enabled);
}

void recordDepthWrite(bool enabled)
{
    if (defaultState())
        defaultState()->setDepthWrite(enabled);
}

void recordBlend(bool enabled)
{
    if (defaultState())
        defaultState()->setBlend(enabled);
}

void recordCullFace(bool enabled)
{
    if (defaultState())
        defaultState()->setCullFace(enabled);
}

void recordDepthFunctionLessOrEqual()
{
    if (defaultState())
        defaultState()->setDepthFunction(RenderState::DEPTH_LEQUAL);
}

void setCapability(GLenum capability, bool enabled)
{
    if (enabled)
        glEnable(capability);
    else
        glDisable(capability);
}

// Positions, colours and texture coordinates of one 24-byte vertex record.
void setBatchVertexPointers()
{
    // The offsets refer to the buffer bound as array buffer at this call, so callers bind theirs
    // first.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F),
                          reinterpret_cast<GLvoid*>(offsetof(V3F_C4B_T2F, vertices)));
    // Normalised, so a colour byte of 255 reaches the shader as 1.0.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V3F_C4B_T2F),
                          reinterpret_cast<GLvoid*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F),
                          reinterpret_cast<GLvoid*>(offsetof(V3F_C4B_T2F, texCoords)));
}

// Orphans the buffer bound as array buffer and writes `bytes` of `data` into
// the fresh storage through a write-only map.
void uploadOrphaned(const void* data, GLsizeiptr bytes)
{
    // Passing null gives the buffer new storage, so the driver need not wait for draws that still
    // read the old one.
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    void* buffer = glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
    if (buffer)
    {
        memcpy(buffer, data, static_cast<size_t>(bytes));
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    else
    {
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data);
    }
}

// Copies `count` vertices to `target` with their positions taken through
// `modelView` as points. The sums run in the order of Mat4::transformVector,
// so the positions come out bit for bit as that function gives them.
void transformVertices(const Mat4& modelView, const V3F_C4B_T2F* source, int64_t count, V3F_C4B_T2F* target)
{
    // The matrix is column-major and w is taken as 1, so m[12] to m[14] are the translation. With
    // an identity matrix but m[12] at 10, the vertex (1, 2, 3) becomes (11, 2, 3).
    const float* m = modelView.m;
#if defined(__SSE__)
    // Lane by lane the products and sums of the scalar form below, in its
    // order: x, y and z of a vertex in one pass.
    const __m128 c0 = _mm_setr_ps(m[0], m[1], m[2], 0.0f);
    const __m128 c1 = _mm_setr_ps(m[4], m[5], m[6], 0.0f);
    const __m128 c2 = _mm_setr_ps(m[8], m[9], m[10], 0.0f);
    const __m128 c3 = _mm_setr_ps(m[12], m[13], m[14], 0.0f);
    for (int64_t i = 0; i < count; ++i)
    {
        const V3F_C4B_T2F& from = source[i];
        V3F_C4B_T2F& to = target[i];
        const __m128 x = _mm_mul_ps(_mm_set1_ps(from.vertices.x), c0);
        const __m128 y = _mm_mul_ps(_mm_set1_ps(from.vertices.y), c1);
        const __m128 z = _mm_mul_ps(_mm_set1_ps(from.vertices.z), c2);
        __m128 sum = _mm_add_ps(x, y);
        sum = _mm_add_ps(sum, z);
        sum = _mm_add_ps(sum, c3);
        // Stored through a temporary: four lanes written straight to the vertex would run past its
        // three position floats.
        float position[4];
        _mm_storeu_ps(position, sum);
        to.vertices.x = position[0];
        to.vertices.y = position[1];
        to.vertices.z = position[2];
        to.colors = from.colors;
        to.texCoords = from.texCoords;
    }
#else
    const float m0 = m[0], m1 = m[1], m2 = m[2];
    const float m4 = m[4], m5 = m[5], m6 = m[6];
    const float m8 = m[8], m9 = m[9], m10 = m[10];
    const float m12 = m[12], m13 = m[13], m14 = m[14];
    for (int64_t i = 0; i < count; ++i)
    {
        const V3F_C4B_T2F& from = source[i];
        V3F_C4B_T2F& to = target[i];
        const float x = from.vertices.x;
        const float y = from.vertices.y;
        const float z = from.vertices.z;
        to.vertices.x = x * m0 + y * m4 + z * m8 + m12;
        to.vertices.y = x * m1 + y * m5 + z * m9 + m13;
        to.vertices.z = x * m2 + y * m6 + z * m10 + m14;
        to.colors = from.colors;
        to.texCoords = from.texCoords;
    }
#endif
}

} // namespace

// RenderQueue

RenderQueue::RenderQueue()
    : _isCullEnabled(false)
    , _isDepthEnabled(false)
    , _isDepthWrite(false)
{
}

// The sign of the global order is tested first, so a 3D command with a non-zero order goes to the
// negative or positive group and is drawn in 2D state; the 3D groups take commands at exactly
// zero.
void RenderQueue::push_back(RenderCommand* command)
{
    const float z = command->getGlobalOrder();
    if (z < 0)
        _commands[GLOBALZ_NEG].push_back(command);
    else if (z > 0)
        _commands[GLOBALZ_POS].push_back(command);
    else if (command->is3D())
        _commands[command->isTransparent() ? TRANSPARENT_3D : OPAQUE_3D].push_back(command);
    else
        _commands[GLOBALZ_ZERO].push_back(command);
}

int64_t RenderQueue::size() const
{
    int64_t total = 0;
    for (const auto& group : _commands)
        total += static_cast<int64_t>(group.size());
    return total;
}

RenderCommand* RenderQueue::operator[](int64_t index) const
{
    if (index < 0)
        return nullptr;
    // The groups read as one list in array order: with sizes 2, 0 and 3, index 3 becomes 1 after
    // the first group, stays 1 after the second and picks the second command of the third.
    for (const auto& group : _commands)
    {
        const int64_t groupSize = static_cast<int64_t>(group.size());
        if (index < groupSize)
            return group[static_cast<size_t>(index)];
        index -= groupSize;
    }
    return nullptr;
}

void RenderQueue::sort()
{
    // Stable, so commands that tie keep the order in which they were added. The opaque 3D and
    // zero-order groups are left unsorted and drawn as added.
    std::stable_sort(_commands[TRANSPARENT_3D].begin(), _commands[TRANSPARENT_3D].end(), compare3DCommand);
    std::stable_sort(_commands[GLOBALZ_NEG].begin(), _commands[GLOBALZ_NEG].end(), compareRenderCommand);
    std::stable_sort(_commands[GLOBALZ_POS].begin(), _commands[GLOBALZ_POS].end(), compareRenderCommand);
}

void RenderQueue::clear()
{
    for (auto& group : _commands)
        group.clear();
}

void RenderQueue::realloc(size_t reserveSize)
{
    for (auto& group : _commands)
    {
        // clear would keep the old capacity; swapping with an empty temporary frees it before the
        // new reserve. Commands still queued are dropped.
        std::vector<RenderCommand*>().swap(group);
        group.reserve(reserveSize);
    }
}

void RenderQueue::saveRenderState()
{
    // Asked of GL rather than the mirror, so a state changed by code that did not record it is
    // captured as well.
    _isDepthEnabled = glIsEnabled(GL_DEPTH_TEST) != GL_FALSE;
    _isCullEnabled = glIsEnabled(GL_CULL_FACE) != GL_FALSE;
    GLboolean depthWrite = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
    _isDepthWrite = depthWrite != GL_FALSE;
}

void RenderQueue::restoreRenderState()
{
    // Written to GL without a comparison and then recorded, so mirror and GL agree whatever the
    // queue's commands left behind.
    setCapability(GL_CULL_FACE, _isCullEnabled);
    recordCullFace(_isCullEnabled);
    setCapability(GL_DEPTH_TEST, _isDepthEnabled);
    recordDepthTest(_isDepthEnabled);
    glDepthMask(_isDepthWrite ? GL_TRUE : GL_FALSE);
    recordDepthWrite(_isDepthWrite);
}

// Renderer

Renderer::Renderer()
    : _clearColor(Color4F::BLACK)
    , _lastMaterialID(0)
    , _lastBatchedMeshCommand(nullptr)
    , _buffersVAO(0)
    , _buffersVBO{0, 0}
    , _filledVertex(0)
    , _filledIndex(0)
    , _quadVAO(0)
    , _quadbuffersVBO{0, 0}
    , _numberQuads(0)
    , _glViewAssigned(false)
    , _useVAO(false)
    , _drawnBatches(0)
    , _drawnVertices(0)
    , _isDepthTestFor2D(false)
    , _groupCommandManager(nullptr)
{
    _commandGroupStack.push(DEFAULT_RENDER_QUEUE);
    // This first queue has index 0, the one render starts from; createRenderQueue hands out ids
    // from 1 upward.
    _renderGroups.emplace_back();
    _groupCommandManager = new (std::nothrow) GroupCommandManager(this);
    _queuedTriangles.reserve(BATCH_TRIAGCOMMAND_RESERVED_SIZE);
}

Renderer::~Renderer()
{
    _renderGroups.clear();
    if (_groupCommandManager)
    {
        // Group commands may outlive the renderer and still hold the manager.
        _groupCommandManager->_renderer = nullptr;
        _groupCommandManager->release();
    }
    // Without initGLView no GL objects were made, so there is nothing to delete.
    if (!_glViewAssigned)
        return;
    glDeleteBuffers(2, _buffersVBO);
    glDeleteBuffers(2, _quadbuffersVBO);
    if (_useVAO)
    {
        glDeleteVertexArrays(1, &_buffersVAO);
        glDeleteVertexArrays(1, &_quadVAO);
        GL::bindVAO(0);
    }
}

void Renderer::initGLView()
{
    // Quad i uses vertices 4i to 4i + 3 as two triangles that share an edge: quad 0 gives 0, 1, 2
    // and 3, 2, 1; quad 1 gives 4, 5, 6 and 7, 6, 5. The largest index, 4 * MAX_QUADS - 1, has to
    // fit 16 bits.
    for (int i = 0; i < MAX_QUADS; ++i)
    {
        const uint16_t first = static_cast<uint16_t>(i * 4);
        uint16_t* six = &_quadIndices[i * 6];
        six[0] = first;
        six[1] = static_cast<uint16_t>(first + 1);
        six[2] = static_cast<uint16_t>(first + 2);
        six[3] = static_cast<uint16_t>(first + 3);
        six[4] = static_cast<uint16_t>(first + 2);
        six[5] = static_cast<uint16_t>(first + 1);
    }
    // Has to follow the loop: the quad indices are uploaded once in here, and drawBatchedQuads
    // just binds their buffer.
    setupBuffer();
    _glViewAssigned = true;
}

void Renderer::setupBuffer()
{
    _useVAO = Configuration::getInstance()->supportsShareableVAO();
    if (_useVAO)
        setupVBOAndVAO();
    else
        setupVBO();
}

void Renderer::setupVBOAndVAO()
{
    struct Target
    {
        GLuint* vao;
        GLuint* buffers;
        const void* vertices;
        const void* indices;
    };
    const Target targets[] = {{&_buffersVAO, _buffersVBO, _verts, _indices},
                              {&_quadVAO, _quadbuffersVBO, _quadVerts, _quadIndices}};
    for (const Target& target : targets)
    {
        glGenVertexArrays(1, target.vao);
        // While bound, the vertex array records the attribute pointers and the index buffer
        // binding, so later draws need not set the pointers again.
        GL::bindVAO(*target.vao);
        glGenBuffers(2, target.buffers);
        glBindBuffer(GL_ARRAY_BUFFER, target.buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, sizeof(V3F_C4B_T2F) * VBO_SIZE, target.vertices, GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        setBatchVertexPointers();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, target.buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(uint16_t) * INDEX_VBO_SIZE, target.indices, GL_STATIC_DRAW);
        // Unbound before the index buffer: the other way round, the vertex array would lose its
        // index buffer.
        GL::bindVAO(0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

void Renderer::setupVBO()
{
    glGenBuffers(2, _buffersVBO);
    glGenBuffers(2, _quadbuffersVBO);
    mapBuffers();
}

void Renderer::mapBuffers()
{
    // With a vertex array still bound, the index buffer bindings below would change that array.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(V3F_C4B_T2F) * VBO_SIZE, _verts, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, _quadbuffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(V3F_C4B_T2F) * VBO_SIZE, _quadVerts, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(uint16_t) * INDEX_VBO_SIZE, _indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _quadbuffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(uint16_t) * INDEX_VBO_SIZE, _quadIndices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Renderer::addCommand(RenderCommand* command)
{
    addCommand(command, _commandGroupStack.top());
}

void Renderer::addCommand(RenderCommand* command, int renderQueueID)
{
    if (!command)
    {
        log("Renderer: addCommand with a null command");
        return;
    }
    // A bad id is reported here and the command dropped; pushGroup stores ids unchecked.
    if (renderQueueID < 0 || renderQueueID >= static_cast<int>(_renderGroups.size()))
    {
        log("Renderer: addCommand to render queue %d, which does not exist", renderQueueID);
        return;
    }
    _renderGroups[static_cast<size_t>(renderQueueID)].push_back(command);
}

void Renderer::pushGroup(int renderQueueID)
{
    _commandGroupStack.push(renderQueueID);
}

void Renderer::popGroup()
{
    // The main queue stays at the bottom of the stack.
    if (_commandGroupStack.size() > 1)
        _commandGroupStack.pop();
}

int Renderer::createRenderQueue()
{
    _renderGroups.emplace_back();
    // The id is the queue's index, and clean empties queues without removing them, so ids stay
    // valid from frame to frame.
    return static_cast<int>(_renderGroups.size()) - 1;
}

void Renderer::render()
{
    if (_glViewAssigned)
    {
        // Nested queues are sorted up front too, so no group is reordered while a visit is walking
        // through it.
        for (auto& queue : _renderGroups)
            queue.sort();
        visitRenderQueue(_renderGroups[0]);
    }
    // Runs even without a GL view, because the queues hold plain pointers that must not last into
    // the next frame.
    clean();
}

bool Renderer::hasQueuedCommands() const
{
    for (const RenderQueue& queue : _renderGroups)
    {
        if (queue.size() > 0)
            return true;
    }
    return false;
}

void Renderer::setClearColor(const Color4F& clearColor)
{
    if (clearColor == _clearColor)
        return;
    _clearColor = clearColor;
    // A new colour adds no command, so an existing director has to be told that the frame changed.
    if (Director::hasInstance())
        Director::getInstance()->setNeedsRedraw();
}

void Renderer::clean()
{
    for (auto& queue : _renderGroups)
        queue.clear();
    _queuedTriangles.clear();
    _queuedQuads.clear();
    _filledVertex = 0;
    _filledIndex = 0;
    _numberQuads = 0;
    // Zero stands for no material applied, so the next command with another id applies its
    // material anew.
    _lastMaterialID = 0;
    // The flush that ends a group has already closed the mesh batch; this drops a pointer to a
    // command that its node may destroy.
    _lastBatchedMeshCommand = nullptr;
}

void Renderer::clear()
{
    // glClear leaves the depth buffer alone while the depth mask is off, so the mask is opened for
    // the clear and closed again.
    glDepthMask(GL_TRUE);
    glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    recordDepthWrite(false);
}

void Renderer::setDepthTest(bool enable)
{
    if (enable)
    {
        glClearDepth(1.0f);
        glEnable(GL_DEPTH_TEST);
        // LEQUAL lets a later draw at the same depth cover an earlier one, as flat sprites need.
        // The resting function is LESS, so recording this sets its override bit.
        glDepthFunc(GL_LEQUAL);
        recordDepthTest(true);
        recordDepthFunctionLessOrEqual();
    }
    else
    {
        glDisable(GL_DEPTH_TEST);
        recordDepthTest(false);
    }
    // set2DState reads this for each 2D group, so the choice outlasts the state changes of 3D
    // drawing.
    _isDepthTestFor2D = enable;
}

void Renderer::set2DState()
{
    setCapability(GL_DEPTH_TEST, _isDepthTestFor2D);
    glDepthMask(_isDepthTestFor2D ? GL_TRUE : GL_FALSE);
    glEnable(GL_BLEND);
    recordDepthTest(_isDepthTestFor2D);
    recordDepthWrite(_isDepthTestFor2D);
    recordBlend(true);
    // With culling on, a sprite mirrored by a negative scale would have its winding reversed and
    // could vanish.
    glDisable(GL_CULL_FACE);
    recordCullFace(false);
}

void Renderer::set3DState(bool transparent)
{
    glEnable(GL_DEPTH_TEST);
    // Transparent surfaces test depth but do not write it, so one cannot hide another drawn after
    // it; opaque ones write it and hide what lies behind.
    glDepthMask(transparent ? GL_FALSE : GL_TRUE);
    setCapability(GL_BLEND, transparent);
    glEnable(GL_CULL_FACE);
    recordDepthTest(true);
    recordDepthWrite(!transparent);
    recordBlend(transparent);
    recordCullFace(true);
}

void Renderer::visitRenderQueue(RenderQueue& queue)
{
    queue.saveRenderState();
    // This list is the draw order: 2D commands of order 0 come after the 3D ones of order 0, and
    // positive orders come last.
    const RenderQueue::QUEUE_GROUP order[] = {RenderQueue::GLOBALZ_NEG, RenderQueue::OPAQUE_3D,
                                              RenderQueue::TRANSPARENT_3D, RenderQueue::GLOBALZ_ZERO,
                                              RenderQueue::GLOBALZ_POS};
    for (RenderQueue::QUEUE_GROUP group : order)
    {
        // Indexed: a nested queue runs inside the loop, and commands must
        // not be added during render.
        auto& commands = queue.getSubQueue(group);
        if (commands.empty())
            continue;
        if (group == RenderQueue::OPAQUE_3D)
            set3DState(false);
        else if (group == RenderQueue::TRANSPARENT_3D)
            set3DState(true);
        else
            set2DState();
        for (size_t i = 0; i < commands.size(); ++i)
            processRenderCommand(commands[i]);
        // What this group batched has to be drawn before the next group's state is set or the
        // saved state comes back.
        flush();
    }
    queue.restoreRenderState();
}

void Renderer::processRenderCommand(RenderCommand* command)
{
    // Noted on execution, so a command waiting in a queue that is not visited does not count.
    if (command->redrawsEveryFrame())
        _executedRedrawingCommand = true;
    // The casts below are unchecked: _type has to match the command's real class. An unknown type
    // is skipped.
    switch (command->getType())
    {
    case RenderCommand::Type::TRIANGLES_COMMAND:
        processTrianglesCommand(static_cast<TrianglesCommand*>(command));
        break;
    case RenderCommand::Type::QUAD_COMMAND:
        processQuadCommand(static_cast<QuadCommand*>(command));
        break;
    case RenderCommand::Type::MESH_COMMAND:
        processMeshCommand(static_cast<MeshCommand*>(command));
        break;
    case RenderCommand::Type::CUSTOM_COMMAND:
        // A command that draws by itself must not overtake geometry still waiting in the batches,
        // so that is drawn first; batch, primitive and group commands do the same.
        flush();
        static_cast<CustomCommand*>(command)->execute();
        break;
    case RenderCommand::Type::BATCH_COMMAND:
        flush();
        static_cast<BatchCommand*>(command)->execute();
        break;
    case RenderCommand::Type::PRIMITIVE_COMMAND:
        flush();
        static_cast<PrimitiveCommand*>(command)->execute();
        break;
    case RenderCommand::Type::GROUP_COMMAND:
    {
        flush();
        const int queueID = static_cast<GroupCommand*>(command)->getRenderQueueID();
        // Queue 0 holds the group command itself: visiting it again would
        // never end.
        if (queueID > 0 && queueID < static_cast<int>(_renderGroups.size()))
            visitRenderQueue(_renderGroups[static_cast<size_t>(queueID)]);
        else
            log("Renderer: group command with render queue %d, which it cannot visit", queueID);
        break;
    }
    default:
        break;
    }
}

void Renderer::processTrianglesCommand(TrianglesCommand* command)
{
    // Pending meshes and quads came earlier and have to be drawn first; triangles already waiting
    // stay and may share a draw with this command.
    flush3D();
    flushQuads();
    const int64_t vertexCount = command->getVertexCount();
    const int64_t indexCount = command->getIndexCount();
    if (vertexCount > VBO_SIZE || indexCount > INDEX_VBO_SIZE)
    {
        // The indices of one command may reach any of its vertices, so it
        // cannot be split; it would not fit the buffers even alone.
        log("Renderer: triangles command of %lld vertices and %lld indices is larger than the batch buffers "
            "(%d vertices, %d indices); not drawn",
            static_cast<long long>(vertexCount), static_cast<long long>(indexCount), VBO_SIZE, INDEX_VBO_SIZE);
        return;
    }
    // A negative count would pull the fill counters back, and a count without data would be read
    // from null.
    if (vertexCount < 0 || indexCount < 0 || (vertexCount > 0 && !command->getVertices()) ||
        (indexCount > 0 && !command->getIndices()))
    {
        log("Renderer: triangles command with %lld vertices and %lld indices has no geometry for them; not drawn",
            static_cast<long long>(vertexCount), static_cast<long long>(indexCount));
        return;
    }
    // The arrays have to take the command whole, so too little room for its vertices or its
    // indices draws the waiting batch first. A command that skips batching has a draw before and
    // after it, which keeps others out of its batch.
    if (command->isSkipBatching() || _filledVertex + vertexCount > VBO_SIZE ||
        _filledIndex + indexCount > INDEX_VBO_SIZE)
        drawBatchedTriangles();
    // Material id and index count are taken now; the batch draw reads these copies rather than
    // asking the command again.
    _queuedTriangles.push_back({command, command->getMaterialID(), indexCount});
    fillVerticesAndIndices(command);
    if (command->isSkipBatching())
        drawBatchedTriangles();
}

void Renderer::processQuadCommand(QuadCommand* command)
{
    flush3D();
    flushTriangles();
    const int64_t quadCount = command->getQuadCount();
    if (quadCount < 0 || (quadCount > 0 && !command->getQuads()))
    {
        log("Renderer: quad command with %lld quads has no quads to read; not drawn",
            static_cast<long long>(quadCount));
        return;
    }
    if (command->isSkipBatching() || _numberQuads + quadCount > MAX_QUADS)
        drawBatchedQuads();
    // A command larger than the buffer goes in several full batches.
    int64_t first = 0;
    do
    {
        if (_numberQuads == MAX_QUADS)
            drawBatchedQuads();
        // With MAX_QUADS + 10 quads the first pass copies MAX_QUADS; the second finds the buffer
        // full, draws it and copies the last 10. A command of no quads passes once with a piece of
        // 0.
        const int64_t piece = std::min<int64_t>(MAX_QUADS - _numberQuads, quadCount - first);
        _queuedQuads.push_back({command, piece});
        fillQuads(command, first, piece);
        first += piece;
    } while (first < quadCount);
    if (command->isSkipBatching())
        drawBatchedQuads();
}

void Renderer::processMeshCommand(MeshCommand* command)
{
    flush2D();
    // For meshes with material ids 7, 7, 9 the first runs preBatchDraw and batchDraw, the second
    // just batchDraw. The third makes flush3D call postBatchDraw on the first, then opens its own
    // batch, which stays open until the next flush.
    if (!command->isSkipBatching() && _lastBatchedMeshCommand &&
        _lastBatchedMeshCommand->getMaterialID() == command->getMaterialID())
    {
        command->batchDraw();
        return;
    }
    flush3D();
    if (command->isSkipBatching())
    {
        command->execute();
    }
    else
    {
        command->preBatchDraw();
        command->batchDraw();
        _lastBatchedMeshCommand = command;
    }
}

bool Renderer::checkVisibility(const Mat4& transform, const Size& size)
{
    Director* director = Director::getInstance();
    Scene* scene = director->getRunningScene();
    const Camera* camera = Camera::getVisitingCamera();
    // Render textures and other cameras are never culled.
    if (!scene || !camera || camera != scene->getDefaultCamera())
        return true;

    // The visible area; until resolution policies exist it is the window.
    Rect visibleRect(Vec2::ZERO, director->getWinSize());
    const float hx = size.width / 2.0f;
    const float hy = size.height / 2.0f;
    // The centre (hx, hy, 0, 1) through the transform, with the sums and
    // zero terms of Mat4::transformVector: it runs once per drawn sprite.
    const float* m = transform.m;
    const Vec3 centre(hx * m[0] + hy * m[4] + 0.0f * m[8] + 1.0f * m[12],
                      hx * m[1] + hy * m[5] + 0.0f * m[9] + 1.0f * m[13],
                      hx * m[2] + hy * m[6] + 0.0f * m[10] + 1.0f * m[14]);
    const Vec2 projected = camera->projectGL(centre);

    // The half width of the transformed box is the larger reach of its two diagonals. A 100 by 50
    // sprite turned 90 degrees has m[0] 0, m[4] -1, m[1] 1 and m[5] 0: with hx 50 and hy 25 this
    // gives 25, and 50 for the height.
    const float wshw = std::max(std::fabs(hx * m[0] + hy * m[4]), std::fabs(hx * m[0] - hy * m[4]));
    const float wshh = std::max(std::fabs(hx * m[1] + hy * m[5]), std::fabs(hx * m[1] - hy * m[5]));
    // Growing the window by the half extents lets a test of the centre stand in for one of the
    // whole box: in an 800 by 600 window that sprite passes across with its centre between -25 and
    // 825.
    visibleRect.origin.x -= wshw;
    visibleRect.origin.y -= wshh;
    visibleRect.size.width += wshw * 2;
    visibleRect.size.height += wshh * 2;
    return visibleRect.containsPoint(projected);
}

void Renderer::fillQuads(const QuadCommand* command, int64_t first, int64_t count)
{
    // Reads a quad as four consecutive vertices, so V3F_C4B_T2F_Quad has to be exactly that,
    // without padding. The caller sees to it that count quads fit.
    const V3F_C4B_T2F* source = reinterpret_cast<const V3F_C4B_T2F*>(command->getQuads() + first);
    transformVertices(command->getModelView(), source, count * 4, &_quadVerts[_numberQuads * 4]);
    _numberQuads += static_cast<int>(count);
}

void Renderer::fillVerticesAndIndices(const TrianglesCommand* command)
{
    const int64_t vertexCount = command->getVertexCount();
    transformVertices(command->getModelView(), command->getVertices(), vertexCount, &_verts[_filledVertex]);
    const unsigned short* indices = command->getIndices();
    const int64_t indexCount = command->getIndexCount();
    uint16_t* targetIndices = &_indices[_filledIndex];
    // Indices count from the command's own first vertex and move by what the shared array already
    // holds: with 4 vertices waiting, 0, 1, 2 become 4, 5, 6.
    const uint16_t offset = static_cast<uint16_t>(_filledVertex);
    for (int64_t i = 0; i < indexCount; ++i)
        targetIndices[i] = static_cast<uint16_t>(offset + indices[i]);
    _filledVertex += static_cast<int>(vertexCount);
    _filledIndex += static_cast<int>(indexCount);
}

void Renderer::drawAccumulated(int64_t startIndex, int64_t indexCount)
{
    // With an index buffer bound, the last argument is a byte offset: start index 6 is byte 12.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT,
                   reinterpret_cast<GLvoid*>(startIndex * static_cast<int64_t>(sizeof(uint16_t))));
    _drawnBatches += 1;
    // Counts indices, so a quad adds 6 although it has 4 vertices.
    _drawnVertices += indexCount;
}

void Renderer::drawBatchedQuads()
{
    if (_numberQuads <= 0 || _queuedQuads.empty())
        return;

    const GLsizeiptr bytes = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad)) * _numberQuads;
    if (_useVAO)
    {
        GL::bindVAO(_quadVAO);
        glBindBuffer(GL_ARRAY_BUFFER, _quadbuffersVBO[0]);
        uploadOrphaned(_quadVerts, bytes);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, _quadbuffersVBO[0]);
        glBufferData(GL_ARRAY_BUFFER, bytes, _quadVerts, GL_DYNAMIC_DRAW);
        // Without a vertex array the pointers are shared state that other drawing may have
        // changed, so they are set for each batch.
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setBatchVertexPointers();
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _quadbuffersVBO[1]);

    int64_t indexToDraw = 0;
    int64_t startIndex = 0;
    // Merges neighbours of one material into one draw. After a flush, take entries of 2 quads in
    // material 5, 1 in 5 and 1 in 8: the first applies 5 and the count grows to 12, then 18; the
    // third draws 18 indices from 0, applies 8 and leaves 6 to be drawn from 18.
    for (const QueuedQuads& entry : _queuedQuads)
    {
        const uint32_t materialID = entry.command->getMaterialID();
        if (materialID == MATERIAL_ID_DO_NOT_BATCH || materialID != _lastMaterialID)
        {
            if (indexToDraw > 0)
            {
                // Drawn before useMaterial, which changes the state that these indices need.
                drawAccumulated(startIndex, indexToDraw);
                startIndex += indexToDraw;
                indexToDraw = 0;
            }
            _lastMaterialID = materialID;
            entry.command->useMaterial();
        }
        indexToDraw += entry.count * 6;
    }
    if (indexToDraw > 0)
        drawAccumulated(startIndex, indexToDraw);

    if (_useVAO)
    {
        GL::bindVAO(0);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    _queuedQuads.clear();
    // The last material id is kept, so a batch cut by a full buffer can go on without applying the
    // same material again; the flush functions reset it.
    _numberQuads = 0;
}

void Renderer::drawBatchedTriangles()
{
    if (_filledVertex <= 0 || _filledIndex <= 0 || _queuedTriangles.empty())
        return;

    const GLsizeiptr vertexBytes = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F)) * _filledVertex;
    if (_useVAO)
    {
        GL::bindVAO(_buffersVAO);
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        uploadOrphaned(_verts, vertexBytes);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        glBufferData(GL_ARRAY_BUFFER, vertexBytes, _verts, GL_DYNAMIC_DRAW);
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setBatchVertexPointers();
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    // Unlike the quads' fixed pattern, these indices differ from batch to batch, so they are
    // uploaded each time.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(uint16_t)) * _filledIndex, _indices,
                 GL_STATIC_DRAW);

    int64_t indexToDraw = 0;
    int64_t startIndex = 0;
    for (const QueuedTriangles& entry : _queuedTriangles)
    {
        const uint32_t materialID = entry.materialID;
        // MATERIAL_ID_DO_NOT_BATCH starts a new draw even when the entry before it had the same
        // id.
        if (materialID == MATERIAL_ID_DO_NOT_BATCH || materialID != _lastMaterialID)
        {
            if (indexToDraw > 0)
            {
                drawAccumulated(startIndex, indexToDraw);
                startIndex += indexToDraw;
                indexToDraw = 0;
            }
            _lastMaterialID = materialID;
            entry.command->useMaterial();
        }
        indexToDraw += entry.indexCount;
    }
    if (indexToDraw > 0)
        drawAccumulated(startIndex, indexToDraw);

    if (_useVAO)
    {
        GL::bindVAO(0);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    _queuedTriangles.clear();
    _filledVertex = 0;
    _filledIndex = 0;
}

void Renderer::flush()
{
    // At most one kind has something to draw, since the quad, triangle and mesh functions flush
    // the other kinds before they queue, so this order does not affect the picture.
    flush2D();
    flush3D();
}

void Renderer::flush3D()
{
    if (_lastBatchedMeshCommand)
    {
        // The command that ran preBatchDraw also ends the batch; nulling the pointer keeps a
        // second flush from ending it twice.
        _lastBatchedMeshCommand->postBatchDraw();
        _lastBatchedMeshCommand = nullptr;
    }
}

void Renderer::flush2D()
{
    flushQuads();
    flushTriangles();
}

void Renderer::flushQuads()
{
    if (_numberQuads > 0)
    {
        drawBatchedQuads();
        // What runs next may bind other programs or textures, so the id is forgotten and later
        // quads apply their material again even if it is the same.
        _lastMaterialID = 0;
    }
}

void Renderer::flushTriangles()
{
    if (_filledIndex > 0)
    {
        drawBatchedTriangles();
        // Quads and triangles share this id, so the reset also stops a quad batch from relying on
        // a material that triangles applied.
        _lastMaterialID = 0;
    }
}

} // namespace kiln
