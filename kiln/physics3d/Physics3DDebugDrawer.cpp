/*
 * Collects line vertices in a CPU array and draws them through a queued render command. Bullet
 * calls drawLine for each segment, which appends two vertices and marks the data dirty; draw
 * queues the command, and drawImplementation later uploads dirty data and issues the GL call. The
 * lines must therefore stay in place until the command has run, and clear starts the next batch.
 * Construction and destruction make GL calls and need a current context.
 */
#include "physics3d/Physics3DDebugDrawer.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/RenderState.h"
#include "renderer/Renderer.h"

namespace kiln {

namespace {

// Counted in vertices: 512 make 256 lines, or 16384 bytes at 32 bytes each.
const int kInitialCapacity = 512;
// Wireframe, constraints and constraint limits.
const int kDefaultDebugMode =
    btIDebugDraw::DBG_DrawWireframe | btIDebugDraw::DBG_DrawConstraints | btIDebugDraw::DBG_DrawConstraintLimits;

// The last arguments are byte offsets into the buffer bound to GL_ARRAY_BUFFER at the time of the
// call, so the caller binds it first. Colour starts at 16: three position floats take 12 bytes and
// the unused float 4.
void pointAttributesIntoBoundBuffer(GLsizei stride)
{
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(0));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(16));
}

} // namespace

Physics3DDebugDrawer::Physics3DDebugDrawer()
    : _vao(0)
    , _vbo(0)
    , _bufferCapacity(0)
    , _bufferCount(0)
    , _blendFunc(BlendFunc::DISABLE)
    , _program(nullptr)
    , _dirty(true)
    , _debugMode(kDefaultDebugMode)
{
    static_assert(sizeof(V3F_C4F) == 32, "the vertex layout is 32 bytes");
    init();
}

Physics3DDebugDrawer::~Physics3DDebugDrawer()
{
    if (_vbo)
        glDeleteBuffers(1, &_vbo);
    if (_vao)
    {
        // Unbound through the GL wrapper first, so that the array being deleted is no longer the
        // current one.
        GL::bindVAO(0);
        glDeleteVertexArrays(1, &_vao);
    }
}

void Physics3DDebugDrawer::init()
{
    _program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    // Has to come before glBufferData, which reads both the capacity and the storage.
    ensureCapacity(kInitialCapacity);

    const bool useVAO = Configuration::getInstance()->supportsShareableVAO();
    if (useVAO)
    {
        glGenVertexArrays(1, &_vao);
        // Bound before the attributes are set up, so that the vertex array object records them.
        GL::bindVAO(_vao);
    }
    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(V3F_C4F) * _bufferCapacity, _buffer.data(), GL_STREAM_DRAW);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    pointAttributesIntoBoundBuffer(sizeof(V3F_C4F));
    // The vertex array object keeps the buffer given with each attribute pointer, so this
    // unbinding does not disturb it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (useVAO)
        GL::bindVAO(0);
}

void Physics3DDebugDrawer::ensureCapacity(int count)
{
    if (_bufferCapacity >= _bufferCount + count)
        return;
    // Adds at least the present capacity: with 512 vertices held in 512 places, a request for 2
    // grows the room to 1024. The resize keeps the gathered vertices but may move them.
    _bufferCapacity += std::max(_bufferCapacity, count);
    _buffer.resize(static_cast<size_t>(_bufferCapacity));
}

void Physics3DDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& color)
{
    // Twice the room must stay countable in an int, as growth may double it.
    if (_bufferCount > std::numeric_limits<int>::max() / 2 - 2)
    {
        // Refused above 1073741821 vertices. The last accepted line brings the count to
        // 1073741822, which a capacity of 1073741824 still holds, so no further doubling is
        // needed.
        log("Physics3DDebugDrawer: cannot add a line to %d vertices", _bufferCount);
        return;
    }
    ensureCapacity(2);
    // Taken after ensureCapacity, since growth may move the storage.
    V3F_C4F* room = _buffer.data() + _bufferCount;
    room[0] = {{from.x(), from.y(), from.z()}, 0.0f, {color.x(), color.y(), color.z(), 1.0f}};
    room[1] = {{to.x(), to.y(), to.z()}, 0.0f, {color.x(), color.y(), color.z(), 1.0f}};
    _bufferCount += 2;
    _dirty = true;
}

void Physics3DDebugDrawer::drawContactPoint(const btVector3& PointOnB, const btVector3& normalOnB,
                                            btScalar distance, int /*lifeTime*/, const btVector3& color)
{
    // A contact at (0, 1, 0) with normal (0, 1, 0) and distance 0.5 gives a line ending at (0,
    // 1.5, 0).
    drawLine(PointOnB, PointOnB + normalOnB * distance, color);
}

void Physics3DDebugDrawer::reportErrorWarning(const char* /*warningString*/)
{
}

void Physics3DDebugDrawer::draw3dText(const btVector3& /*location*/, const char* /*textString*/)
{
}

void Physics3DDebugDrawer::setDebugMode(int debugMode)
{
    _debugMode = debugMode;
}

int Physics3DDebugDrawer::getDebugMode() const
{
    return _debugMode;
}

void Physics3DDebugDrawer::clear()
{
    // The dirty flag can stay as it is: an empty batch draws zero vertices, and the next drawLine
    // sets the flag.
    _bufferCount = 0;
}

void Physics3DDebugDrawer::draw(Renderer* renderer)
{
    if (!renderer)
        return;
    _customCommand.init(0.0f, Mat4::IDENTITY, 0);
    // The function captures this, so the drawer must still exist when the renderer runs the
    // command. The transform is identity because the vertices are already in world coordinates.
    _customCommand.func = [this]() { drawImplementation(Mat4::IDENTITY, 0); };
    renderer->addCommand(&_customCommand);
}

void Physics3DDebugDrawer::drawImplementation(const Mat4& transform, uint32_t /*flags*/)
{
    if (!_program)
        return;
    _program->use();
    _program->setUniformsForBuiltins(transform);

    glEnable(GL_DEPTH_TEST);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    if (_dirty)
    {
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        // Sends the vertices in use, not the whole capacity: 600 vertices make 19200 bytes. The
        // call also resizes the GL buffer, so growth needs no separate step.
        glBufferData(GL_ARRAY_BUFFER, sizeof(V3F_C4F) * _bufferCount, _buffer.data(), GL_STREAM_DRAW);
        _dirty = false;
    }
    if (_vao)
    {
        GL::bindVAO(_vao);
    }
    else
    {
        // Without a vertex array object nothing remembers the layout, so it is set again for each
        // draw, with the buffer bound before the pointers.
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_COLOR);
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        pointAttributesIntoBoundBuffer(sizeof(V3F_C4F));
    }

    glDrawArrays(GL_LINES, 0, _bufferCount);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (_vao)
        GL::bindVAO(0);

    if (Renderer* renderer = Director::getInstance()->getRenderer())
    {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(_bufferCount);
    }

    glDisable(GL_DEPTH_TEST);
    // Records the disabled depth test in the default render state too, so that it agrees with the
    // GL call above.
    if (RenderState::StateBlock::_defaultState)
        RenderState::StateBlock::_defaultState->setDepthTest(false);
}

} // namespace kiln
