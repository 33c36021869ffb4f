/*
 * Gathers coloured vertices and primitive ranges as they are emitted, then draws them later from
 * one render command. Calls go begin, vertex, end, and each finished primitive keeps only its
 * range into the shared vertex list. Adding a vertex marks the list dirty; the draw callback
 * uploads it to a single buffer when dirty, then draws the ranges one by one. Geometry stays and
 * is drawn again on each draw call until clear drops it.
 */
#include "navmesh/NavMeshDebugDraw.h"

#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"

namespace kiln {

namespace {

// The renderer's render-as-3D flag.
const uint32_t FLAGS_RENDER_AS_3D = 8;
const float COLOR_SCALE = 1.0f / 255.0f;

} // namespace

NavMeshDebugDraw::NavMeshDebugDraw()
    : _currentPrimitive(nullptr)
    , _program(nullptr)
    , _stateBlock(RenderState::StateBlock::create())
    , _currentDepthMask(true)
    , _vbo(0)
    , _dirty(true)
    , _renderer(nullptr)
{
    _customCommand.setTransparent(true);
    _customCommand.set3D(true);
    if (_stateBlock)
    {
        _stateBlock->retain();
        _stateBlock->setCullFace(true);
        _stateBlock->setCullFaceSide(RenderState::CULL_FACE_SIDE_BACK);
        _stateBlock->setDepthTest(true);
        _stateBlock->setBlend(true);
        _stateBlock->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    }
}

NavMeshDebugDraw::~NavMeshDebugDraw()
{
    KL_SAFE_RELEASE(_stateBlock);
    // clear frees only finished primitives; one still open is not in the list yet, so it is
    // deleted separately.
    clear();
    delete _currentPrimitive;
    if (_vbo)
        glDeleteBuffers(1, &_vbo);
}

void NavMeshDebugDraw::depthMask(bool state)
{
    // Takes effect at the next begin, which copies it; a primitive already open keeps its own
    // value.
    _currentDepthMask = state;
}

void NavMeshDebugDraw::texture(bool /*state*/)
{
}

void NavMeshDebugDraw::begin(duDebugDrawPrimitives prim, float size)
{
    // A nested begin is ignored: its vertices join the open primitive, and the first end closes
    // both.
    if (_currentPrimitive)
        return;
    _currentPrimitive = new Primitive();
    _currentPrimitive->type = getPrimitiveType(prim);
    _currentPrimitive->depthMask = _currentDepthMask;
    // The cast loses nothing, because vertex stops adding at MAX_VERTICES, which still fits 16
    // bits.
    _currentPrimitive->start = static_cast<uint16_t>(_vertices.size());
    _currentPrimitive->end = _currentPrimitive->start;
    _currentPrimitive->size = size;
}

void NavMeshDebugDraw::vertex(const float* pos, unsigned int color)
{
    vertex(pos[0], pos[1], pos[2], color);
}

void NavMeshDebugDraw::vertex(const float x, const float y, const float z, unsigned int color)
{
    // Past the 16-bit range a primitive could not name its vertices.
    if (!_currentPrimitive || _vertices.size() >= MAX_VERTICES)
        return;
    V3F_C4F v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.unused = 0.0f;
    getColor(color, v.color);
    _vertices.push_back(v);
    _dirty = true;
}

void NavMeshDebugDraw::vertex(const float* /*pos*/, unsigned int /*color*/, const float* /*uv*/)
{
}

void NavMeshDebugDraw::vertex(const float /*x*/, const float /*y*/, const float /*z*/, unsigned int /*color*/,
                              const float /*u*/, const float /*v*/)
{
}

void NavMeshDebugDraw::end()
{
    if (!_currentPrimitive)
        return;
    // With 6 vertices stored before begin and 3 added since, the range is [6, 9).
    _currentPrimitive->end = static_cast<uint16_t>(_vertices.size());
    _primitives.push_back(_currentPrimitive);
    _currentPrimitive = nullptr;
}

void NavMeshDebugDraw::clear()
{
    _vertices.clear();
    for (Primitive* primitive : _primitives)
        delete primitive;
    _primitives.clear();
}

void NavMeshDebugDraw::draw(Renderer* renderer)
{
    _renderer = renderer;
    _customCommand.init(0.0f, Mat4::IDENTITY, FLAGS_RENDER_AS_3D);
    // The callback holds this and reads the vertices when it runs, so the object must outlive the
    // queued command.
    _customCommand.func = [this]() { drawImplement(Mat4::IDENTITY, 0); };
    renderer->addCommand(&_customCommand);
}

void NavMeshDebugDraw::getColor(unsigned int color, float out[4])
{
    // Red sits in the lowest byte: 0x80FF0000 gives 0, 0, 1 and about 0.5 alpha.
    out[0] = static_cast<float>(color & 0xff) * COLOR_SCALE;
    out[1] = static_cast<float>((color >> 8) & 0xff) * COLOR_SCALE;
    out[2] = static_cast<float>((color >> 16) & 0xff) * COLOR_SCALE;
    out[3] = static_cast<float>((color >> 24) & 0xff) * COLOR_SCALE;
}

uint32_t NavMeshDebugDraw::getPrimitiveType(duDebugDrawPrimitives prim)
{
    switch (prim)
    {
    case DU_DRAW_LINES:
        return GL_LINES;
    case DU_DRAW_TRIS:
        return GL_TRIANGLES;
    default:
        // GL_POINTS is also 0, so this value cannot stand for points; drawImplement skips it.
        return 0;
    }
}

void NavMeshDebugDraw::drawImplement(const Mat4& transform, uint32_t /*flags*/)
{
    if (!_program)
        _program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    if (!_program || !_stateBlock)
        return;
    if (!_vbo)
        glGenBuffers(1, &_vbo);

    _program->use();
    _program->setUniformsForBuiltins(transform);

    // Must be bound before the attribute pointers are set, since they refer to the buffer bound at
    // that moment.
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_COLOR);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(V3F_C4F),
                          reinterpret_cast<void*>(offsetof(V3F_C4F, position)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(V3F_C4F),
                          reinterpret_cast<void*>(offsetof(V3F_C4F, color)));
    if (_dirty)
    {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V3F_C4F) * _vertices.size()),
                     _vertices.data(), GL_STATIC_DRAW);
        _dirty = false;
    }

    for (const Primitive* primitive : _primitives)
    {
        if (primitive->type == 0)
            continue;
        // Set before bind, which applies the block's state for this primitive's draw call.
        _stateBlock->setDepthWrite(primitive->depthMask);
        if (primitive->type == GL_LINES)
            glLineWidth(primitive->size);
        _stateBlock->bind();
        const int count = primitive->end - primitive->start;
        glDrawArrays(primitive->type, primitive->start, count);
        if (_renderer)
        {
            _renderer->addDrawnBatches(1);
            _renderer->addDrawnVertices(count);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace kiln
