/*
 * Collects shapes as coloured vertices in three buffers, for triangles, lines and points, and
 * draws them with OpenGL. The shape methods reserve room through appendVertices, which marks the
 * buffer dirty, and then fill it in. Each frame draw queues one command per buffer in use; when
 * the renderer runs it, drawBuffer uploads the vertices if they changed and issues a single draw
 * call. The buffer objects come from init, which must succeed before anything is drawn. Shapes
 * pile up until clear.
 */
#include "2d/DrawNode.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "2d/CurvePointsInternal.h"
#include "2d/PointArray.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"

namespace kiln {

namespace {

// Fills and lines sit at the centre of the disc, so the program keeps them whole.
const Tex2F v2fzero{0.0f, 0.0f};

// Counted in vertices, not shapes: 256 line vertices are room for 128 separate lines.
constexpr int kInitialTriangleCapacity = 512;
constexpr int kInitialPointCapacity = 64;
constexpr int kInitialLineCapacity = 256;

Tex2F tex(const Vec2& v)
{
    return Tex2F{v.x, v.y};
}

V2F_C4B_T2F vertex(const Vec2& position, const Color4B& colour, const Tex2F& texCoords)
{
    V2F_C4B_T2F v;
    v.vertices = position;
    v.colors = colour;
    v.texCoords = texCoords;
    return v;
}

// The unit normal of an edge, turned counter-clockwise from its direction.
Vec2 unitNormal(const Vec2& from, const Vec2& to)
{
    const Vec2 d = to - from;
    return Vec2(-d.y, d.x).getNormalized();
}

// The offsets refer to whatever buffer is bound to GL_ARRAY_BUFFER at the time of the call, so the
// caller binds its own first. If a vertex array is bound, it records the layout.
void pointAttributesIntoBoundBuffer()
{
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, sizeof(V2F_C4B_T2F),
                          reinterpret_cast<const GLvoid*>(offsetof(V2F_C4B_T2F, vertices)));
    // GL_TRUE normalises the colour bytes, so 255 reaches the program as 1.0.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V2F_C4B_T2F),
                          reinterpret_cast<const GLvoid*>(offsetof(V2F_C4B_T2F, colors)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, sizeof(V2F_C4B_T2F),
                          reinterpret_cast<const GLvoid*>(offsetof(V2F_C4B_T2F, texCoords)));
}

} // namespace

DrawNode* DrawNode::create(int defaultLineWidth)
{
    DrawNode* node = new (std::nothrow) DrawNode(defaultLineWidth);
    if (node && node->init())
    {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

DrawNode::DrawNode(int lineWidth)
    : _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED)
    , _lineWidth(lineWidth)
    , _defaultLineWidth(lineWidth)
{
}

DrawNode::~DrawNode()
{
    const bool useVAO = Configuration::getInstance()->supportsShareableVAO();
    for (VertexBuffer* buffer : {&_triangles, &_lines, &_points})
    {
        // Names are still 0 when init did not get as far as creating the objects.
        if (buffer->vbo)
            glDeleteBuffers(1, &buffer->vbo);
        if (useVAO && buffer->vao)
        {
            // Unbound first, so that the vertex array being deleted is not the current one.
            GL::bindVAO(0);
            glDeleteVertexArrays(1, &buffer->vao);
        }
        buffer->vbo = buffer->vao = 0;
    }
}

bool DrawNode::init()
{
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));

    // Room is made before the buffer objects, because setUpBufferObjects sizes and fills each of
    // them from the vertices held here.
    ensureCapacity(_triangles, kInitialTriangleCapacity);
    ensureCapacity(_points, kInitialPointCapacity);
    ensureCapacity(_lines, kInitialLineCapacity);

    const bool useVAO = Configuration::getInstance()->supportsShareableVAO();
    for (VertexBuffer* buffer : {&_triangles, &_lines, &_points})
        setUpBufferObjects(*buffer, useVAO);
    if (useVAO)
        GL::bindVAO(0);

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // What was uploaded so far holds no shapes; the flags make the first draw of each buffer send
    // the real contents.
    _triangles.dirty = _points.dirty = _lines.dirty = true;
    return true;
}

void DrawNode::setUpBufferObjects(VertexBuffer& buffer, bool useVAO)
{
    if (useVAO)
    {
        glGenVertexArrays(1, &buffer.vao);
        // Bound before the attribute calls below, which store their settings in the current vertex
        // array.
        GL::bindVAO(buffer.vao);
    }
    glGenBuffers(1, &buffer.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, buffer.vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(V2F_C4B_T2F) * buffer.capacity, buffer.vertices.data(), GL_STREAM_DRAW);
    if (useVAO)
    {
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
        pointAttributesIntoBoundBuffer();
    }
}

// Buffers

void DrawNode::ensureCapacity(VertexBuffer& buffer, int needed)
{
    // Grows by the larger of the present capacity and the need, so it at least doubles and one
    // step is enough. With 500 of 512 vertices used, asking for 18 gives 1024, and asking for 2000
    // gives 2512.
    if (buffer.count + needed <= buffer.capacity)
        return;
    buffer.capacity += std::max(buffer.capacity, needed);
    buffer.vertices.resize(buffer.capacity);
}

// Counts the new vertices as used at once and returns where they start, so the caller must write
// all of them. The pointer holds only until the next append to the same buffer, since growth may
// move the storage. Null means nothing was added, and callers then drop the whole shape.
V2F_C4B_T2F* DrawNode::appendVertices(VertexBuffer& buffer, int needed)
{
    // Twice the room must stay countable in an int, as growth may double it.
    const int64_t limit = std::numeric_limits<int>::max() / 2;
    // The sum is taken in 64 bits so that it cannot wrap before the comparison.
    if (needed < 0 || static_cast<int64_t>(buffer.count) + needed > limit)
    {
        log("DrawNode: cannot add %d vertices to a buffer of %d", needed, buffer.count);
        return nullptr;
    }
    ensureCapacity(buffer, needed);
    V2F_C4B_T2F* room = buffer.vertices.data() + buffer.count;
    buffer.count += needed;
    buffer.dirty = true;
    markPictureChanged();
    return room;
}

// Resets the counts but keeps the capacity, so refilling with a similar picture needs no new
// storage. The line width goes back to the one given at construction.
void DrawNode::clear()
{
    markPictureChanged();
    for (VertexBuffer* buffer : {&_triangles, &_points, &_lines})
    {
        buffer->count = 0;
        buffer->dirty = true;
    }
    _lineWidth = _defaultLineWidth;
}

// Queuing and executing

void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Each buffer has a command of its own because it needs its own primitive type. The commands
    // are members that refer back to this node, so it must stay alive until the renderer has run
    // them.
    if (_triangles.count > 0)
    {
        _customCommand.init(_globalZOrder, transform, flags);
        // The transform is captured by value, as the reference may be gone when the command runs.
        // The vertices are not captured: shapes added before then are drawn too.
        _customCommand.func = [this, transform, flags]() { onDraw(transform, flags); };
        renderer->addCommand(&_customCommand);
    }
    if (_points.count > 0)
    {
        _customCommandGLPoint.init(_globalZOrder, transform, flags);
        _customCommandGLPoint.func = [this, transform, flags]() { onDrawGLPoint(transform, flags); };
        renderer->addCommand(&_customCommandGLPoint);
    }
    if (_lines.count > 0)
    {
        _customCommandGLLine.init(_globalZOrder, transform, flags);
        _customCommandGLLine.func = [this, transform, flags]() { onDrawGLLine(transform, flags); };
        renderer->addCommand(&_customCommandGLLine);
    }
}

void DrawNode::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    // Triangles use the node's own program, so replacing that program changes them alone; lines
    // and points look theirs up by name.
    GLProgram* program = getGLProgram();
    if (!program)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);
    drawBuffer(_triangles, GL_TRIANGLES);
}

void DrawNode::onDrawGLLine(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR);
    if (!program)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);
    drawBuffer(_lines, GL_LINES);
}

void DrawNode::onDrawGLPoint(const Mat4& transform, uint32_t /*flags*/)
{
    // Points need a program of their own that takes the point size from the texture coordinates,
    // where drawPoint and drawPoints put it.
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE);
    if (!program)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);
    drawBuffer(_points, GL_POINTS);
}

void DrawNode::drawBuffer(VertexBuffer& buffer, GLenum mode)
{
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    if (buffer.dirty)
    {
        glBindBuffer(GL_ARRAY_BUFFER, buffer.vbo);
        // Sends the full capacity, not just the used part, and gives the buffer a new store of
        // that size, so vertices that outgrew the old one fit. The buffer keeps its name, so the
        // layout recorded in the vertex array stays valid.
        glBufferData(GL_ARRAY_BUFFER, sizeof(V2F_C4B_T2F) * buffer.capacity, buffer.vertices.data(),
                     GL_STREAM_DRAW);
        buffer.dirty = false;
    }

    const bool useVAO = Configuration::getInstance()->supportsShareableVAO();
    if (useVAO)
    {
        GL::bindVAO(buffer.vao);
    }
    else
    {
        // Without a vertex array nothing remembers the layout, so it is set again on every draw.
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        glBindBuffer(GL_ARRAY_BUFFER, buffer.vbo);
        pointAttributesIntoBoundBuffer();
    }

    // The width is read at drawing time and holds for the whole buffer, so changing it also
    // affects lines added earlier.
    if (mode == GL_LINES)
        glLineWidth(static_cast<GLfloat>(_lineWidth));

    glDrawArrays(mode, 0, buffer.count);

    // Leaves no buffer bound, so that later GL calls taking client-side pointers do not read them
    // as offsets into this one.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (useVAO)
        GL::bindVAO(0);

    if (Renderer* renderer = Director::getInstance()->getRenderer())
    {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(buffer.count);
    }
}

// Points

void DrawNode::drawPoint(const Vec2& position, const float pointSize, const Color4F& color)
{
    // The size travels in the first texture coordinate, which lets points of different sizes share
    // one buffer and one draw call.
    if (V2F_C4B_T2F* room = appendVertices(_points, 1))
        *room = vertex(position, Color4B(color), Tex2F{pointSize, 0.0f});
}

void DrawNode::drawPoints(const Vec2* position, unsigned int numberOfPoints, const Color4F& color)
{
    drawPoints(position, numberOfPoints, 1.0f, color);
}

void DrawNode::drawPoints(const Vec2* position, unsigned int numberOfPoints, const float pointSize,
                          const Color4F& color)
{
    if (!position || numberOfPoints == 0)
        return;
    // A larger number is cut to fit an int. That is still above the limit in appendVertices, which
    // refuses it, so such a call adds no points rather than some of them.
    const int count = static_cast<int>(std::min<unsigned int>(numberOfPoints, INT32_MAX));
    V2F_C4B_T2F* room = appendVertices(_points, count);
    if (!room)
        return;
    const Color4B colour(color);
    for (int i = 0; i < count; ++i)
        room[i] = vertex(position[i], colour, Tex2F{pointSize, 0.0f});
}

// Lines and curves

void DrawNode::drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    // GL_LINES reads vertices in pairs, so each line carries both its ends and shares none with
    // its neighbours.
    V2F_C4B_T2F* room = appendVertices(_lines, 2);
    if (!room)
        return;
    const Color4B colour(color);
    room[0] = vertex(origin, colour, v2fzero);
    room[1] = vertex(destination, colour, v2fzero);
}

void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    // The two arguments are opposite corners. The four edges are separate lines, so a rectangle
    // takes 8 vertices.
    drawLine(Vec2(origin.x, origin.y), Vec2(destination.x, origin.y), color);
    drawLine(Vec2(destination.x, origin.y), Vec2(destination.x, destination.y), color);
    drawLine(Vec2(destination.x, destination.y), Vec2(origin.x, destination.y), color);
    drawLine(Vec2(origin.x, destination.y), Vec2(origin.x, origin.y), color);
}

void DrawNode::drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color)
{
    drawLine(p1, p2, color);
    drawLine(p2, p3, color);
    drawLine(p3, p4, color);
    drawLine(p4, p1, color);
}

void DrawNode::drawPoly(const Vec2* poli, unsigned int numberOfPoints, bool closePolygon, const Color4F& color)
{
    if (!poli || numberOfPoints == 0)
        return;
    // Two vertices per edge: 5 points make 10 when closed and 8 when open. A single open point
    // makes none. The 64-bit sum keeps the doubling from wrapping before it is checked.
    const int64_t vertexCount = closePolygon ? 2 * int64_t(numberOfPoints) : 2 * (int64_t(numberOfPoints) - 1);
    if (vertexCount > std::numeric_limits<int>::max())
    {
        log("DrawNode: drawPoly with %u points is too long", numberOfPoints);
        return;
    }
    V2F_C4B_T2F* room = appendVertices(_lines, static_cast<int>(vertexCount));
    if (!room)
        return;
    const Color4B colour(color);
    unsigned int i = 0;
    // Written as i + 1 so that i ends on the last point, where the closing edge starts.
    for (; i + 1 < numberOfPoints; ++i)
    {
        *room++ = vertex(poli[i], colour, v2fzero);
        *room++ = vertex(poli[i + 1], colour, v2fzero);
    }
    if (closePolygon)
    {
        *room++ = vertex(poli[i], colour, v2fzero);
        *room++ = vertex(poli[0], colour, v2fzero);
    }
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, float scaleX, float scaleY, const Color4F& color)
{
    if (segments == 0)
    {
        log("DrawNode: drawCircle needs at least one segment");
        return;
    }
    // Room for segments + 1 perimeter points, the last repeating the first, and for the optional
    // centre: 4 segments need 5 points, or 6 with the centre.
    const size_t pointCount = size_t(segments) + 2;
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[pointCount]);
    if (!vertices)
        return;
    for (unsigned int i = 0; i <= segments; ++i)
        vertices[i] = curves::perimeterPoint(center, radius, angle, i, segments, scaleX, scaleY);
    unsigned int used = segments + 1;
    if (drawLineToCenter)
        vertices[used++] = center;
    // With the centre included, the path runs from the last perimeter point to the centre and the
    // closing edge returns along the same radius. Without it, the closing edge joins the repeated
    // point to the first and has practically no length.
    drawPoly(vertices.get(), used, true, color);
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, const Color4F& color)
{
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1.0f, 1.0f, color);
}

void DrawNode::drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination,
                              unsigned int segments, const Color4F& color)
{
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[size_t(segments) + 1]);
    if (!vertices)
        return;
    // With 0 segments only the destination is written, and an open path of one point adds no
    // lines.
    curves::quadBezierPoints(origin, control, destination, segments, vertices.get());
    drawPoly(vertices.get(), segments + 1, false, color);
}

void DrawNode::drawQuadraticBezier(const Vec2& origin, const Vec2& control, const Vec2& destination,
                                   unsigned int segments, const Color4F& color)
{
    drawQuadBezier(origin, control, destination, segments, color);
}

void DrawNode::drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                               const Vec2& destination, unsigned int segments, const Color4F& color)
{
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[size_t(segments) + 1]);
    if (!vertices)
        return;
    // Fills segments + 1 points, so the open path below has exactly one line per segment.
    curves::cubicBezierPoints(origin, control1, control2, destination, segments, vertices.get());
    drawPoly(vertices.get(), segments + 1, false, color);
}

void DrawNode::drawCardinalSpline(PointArray* config, float tension, unsigned int segments, const Color4F& color)
{
    // Both numbers are divisors in cardinalSplinePoints, so neither may be 0.
    if (!config || config->count() == 0 || segments == 0)
    {
        log("DrawNode: drawCardinalSpline needs control points and segments (%lld points, %u segments)",
            config ? static_cast<long long>(config->count()) : 0LL, segments);
        return;
    }
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[size_t(segments) + 1]);
    if (!vertices)
        return;
    curves::cardinalSplinePoints(*config, tension, segments, vertices.get());
    drawPoly(vertices.get(), segments + 1, false, color);
}

void DrawNode::drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color)
{
    // Catmull-Rom is the cardinal spline of tension 0.5, the same value the Catmull-Rom actions
    // use.
    drawCardinalSpline(points, 0.5f, segments, color);
}

// Triangles

void DrawNode::drawDot(const Vec2& pos, float radius, const Color4F& color)
{
    // Two triangles form a square of side 2 * radius. Its texture coordinates run from -1 to 1, so
    // their length is 1 at the radius and about 1.41 in the corners, which lets the program cut
    // out the disc.
    V2F_C4B_T2F* room = appendVertices(_triangles, 6);
    if (!room)
        return;
    const Color4B colour(color);
    const V2F_C4B_T2F a = vertex(Vec2(pos.x - radius, pos.y - radius), colour, Tex2F{-1.0f, -1.0f});
    const V2F_C4B_T2F b = vertex(Vec2(pos.x - radius, pos.y + radius), colour, Tex2F{-1.0f, 1.0f});
    const V2F_C4B_T2F c = vertex(Vec2(pos.x + radius, pos.y + radius), colour, Tex2F{1.0f, 1.0f});
    const V2F_C4B_T2F d = vertex(Vec2(pos.x + radius, pos.y - radius), colour, Tex2F{1.0f, -1.0f});
    const V2F_C4B_T2F corners[6] = {a, b, c, a, c, d};
    std::copy(corners, corners + 6, room);
}

void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color)
{
    V2F_C4B_T2F* room = appendVertices(_triangles, 18);
    if (!room)
        return;
    const Color4B colour(color);
    const Vec2& a = from;
    const Vec2& b = to;
    // n points across the segment and t back from b towards a. From (0, 0) to (10, 0) with radius
    // 2, n is (0, 1) and t is (-1, 0): q2 to q5 are the body's corners at x 10 and 0, q0 and q1
    // lie at x 12, q6 and q7 at x -2, all with y of 2 or -2.
    const Vec2 n = unitNormal(a, b);
    const Vec2 t(-n.y, n.x);
    const Vec2 nw = n * radius;
    const Vec2 tw = t * radius;
    const Vec2 q0 = b - (nw + tw);
    const Vec2 q1 = b + (nw - tw);
    const Vec2 q2 = b - nw;
    const Vec2 q3 = b + nw;
    const Vec2 q4 = a - nw;
    const Vec2 q5 = a + nw;
    const Vec2 q6 = a - (nw - tw);
    const Vec2 q7 = a + (nw + tw);

    // The caps reach one radius past the ends; their texture coordinates cut them to half discs.
    const V2F_C4B_T2F triangles[18] = {
        vertex(q0, colour, tex(-(n + t))), vertex(q1, colour, tex(n - t)), vertex(q2, colour, tex(-n)),
        vertex(q3, colour, tex(n)),        vertex(q1, colour, tex(n - t)), vertex(q2, colour, tex(-n)),
        vertex(q3, colour, tex(n)),        vertex(q4, colour, tex(-n)),    vertex(q2, colour, tex(-n)),
        vertex(q3, colour, tex(n)),        vertex(q4, colour, tex(-n)),    vertex(q5, colour, tex(n)),
        vertex(q6, colour, tex(t - n)),    vertex(q4, colour, tex(-n)),    vertex(q5, colour, tex(n)),
        vertex(q6, colour, tex(t - n)),    vertex(q7, colour, tex(n + t)), vertex(q5, colour, tex(n)),
    };
    std::copy(triangles, triangles + 18, room);
}

void DrawNode::drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor)
{
    if (!verts || count < 3)
    {
        log("DrawNode: drawPolygon needs at least 3 vertices, got %d", verts ? count : 0);
        return;
    }
    // A zero width or a fully transparent border adds no triangles at all.
    const bool outline = borderWidth > 0.0f && borderColor.a > 0.0f;
    // The fill takes count - 2 triangles and the border two per edge, together 3 * count - 2. A
    // square with a border needs 10 triangles, or 30 vertices; without one, 2 triangles and 6
    // vertices.
    const int64_t triangleCount = outline ? 3 * int64_t(count) - 2 : int64_t(count) - 2;
    const int64_t vertexCount = triangleCount * 3;
    if (vertexCount > std::numeric_limits<int>::max())
    {
        log("DrawNode: drawPolygon with %d vertices is too large", count);
        return;
    }
    V2F_C4B_T2F* room = appendVertices(_triangles, static_cast<int>(vertexCount));
    if (!room)
        return;

    const Color4B fill(fillColor);
    // A fan around the first vertex, which matches the outline for convex polygons; the vertices
    // must be given in order around the shape.
    for (int i = 0; i < count - 2; ++i)
    {
        *room++ = vertex(verts[0], fill, v2fzero);
        *room++ = vertex(verts[i + 1], fill, v2fzero);
        *room++ = vertex(verts[i + 2], fill, v2fzero);
    }
    if (!outline)
        return;

    // Per vertex: how far to push it out so that both adjacent edges move by
    // one unit, and the normal of the edge that starts there.
    struct Extrusion
    {
        Vec2 offset;
        Vec2 normal;
    };
    // Worked out for all vertices first, because each border piece below needs the offsets at both
    // ends of its edge.
    std::vector<Extrusion> extrude(count);
    for (int i = 0; i < count; ++i)
    {
        // Adding count keeps the index from going negative at i = 0, where the previous vertex is
        // the last one.
        const Vec2& prev = verts[(i - 1 + count) % count];
        const Vec2& cur = verts[i];
        const Vec2& next = verts[(i + 1) % count];
        const Vec2 e1 = unitNormal(prev, cur);
        const Vec2 e2 = unitNormal(cur, next);
        // Dividing by 1 + e1.e2 makes the offset reach one unit along both normals. For a right
        // angle with normals (1, 0) and (0, 1) the scale is 1 and the offset (1, 1); on a straight
        // run it is 0.5 and the offset is the normal itself. Sharper corners push out further.
        const float scale = static_cast<float>(1.0 / (double(e1.dot(e2)) + 1.0));
        extrude[i] = Extrusion{(e1 + e2) * scale, e2};
    }

    const Color4B border(borderColor);
    for (int i = 0; i < count; ++i)
    {
        const int j = (i + 1) % count;
        const Vec2& m = extrude[i].normal;
        // The band reaches borderWidth to both sides of the edge, so its full width is twice that.
        // Which side is called inner depends on the winding, but the area covered does not. The
        // texture coordinates go from -m to m, putting the edge itself at 0.
        const Vec2 inner0 = verts[i] - extrude[i].offset * borderWidth;
        const Vec2 inner1 = verts[j] - extrude[j].offset * borderWidth;
        const Vec2 outer0 = verts[i] + extrude[i].offset * borderWidth;
        const Vec2 outer1 = verts[j] + extrude[j].offset * borderWidth;
        *room++ = vertex(inner0, border, tex(-m));
        *room++ = vertex(inner1, border, tex(-m));
        *room++ = vertex(outer1, border, tex(m));
        *room++ = vertex(inner0, border, tex(-m));
        *room++ = vertex(outer0, border, tex(m));
        *room++ = vertex(outer1, border, tex(m));
    }
}

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    const Vec2 vertices[] = {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)};
    drawSolidPoly(vertices, 4, color);
}

void DrawNode::drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, const Color4F& color)
{
    // The width of 0 and the transparent border turn the outline off. A number of points cut to
    // fit an int is still too large for drawPolygon, which logs it and draws nothing.
    drawPolygon(poli, static_cast<int>(std::min<unsigned int>(numberOfPoints, INT32_MAX)), color, 0.0f,
                Color4F(0.0f, 0.0f, 0.0f, 0.0f));
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                               float scaleY, const Color4F& color)
{
    if (segments == 0)
    {
        log("DrawNode: drawSolidCircle needs at least one segment");
        return;
    }
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[segments]);
    if (!vertices)
        return;
    // Stops before the repeated point that drawCircle includes, since a filled polygon needs no
    // closing vertex. With 1 or 2 segments drawPolygon logs and adds nothing.
    for (unsigned int i = 0; i < segments; ++i)
        vertices[i] = curves::perimeterPoint(center, radius, angle, i, segments, scaleX, scaleY);
    drawSolidPoly(vertices.get(), segments, color);
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                               const Color4F& color)
{
    drawSolidCircle(center, radius, angle, segments, 1.0f, 1.0f, color);
}

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color)
{
    V2F_C4B_T2F* room = appendVertices(_triangles, 3);
    if (!room)
        return;
    const Color4B colour(color);
    // Zero texture coordinates at all three corners stay zero across the whole triangle, so no
    // part of it is cut away as in a dot.
    room[0] = vertex(p1, colour, v2fzero);
    room[1] = vertex(p2, colour, v2fzero);
    room[2] = vertex(p3, colour, v2fzero);
}

} // namespace kiln
