/*
 * Draws points, lines, polygons, circles and curves at once through GL, from vertices in client
 * memory, instead of queueing commands. A drawing function checks its input, builds the vertices
 * its shape needs, then calls beginDrawing, which binds the shared program and sets matrices and
 * colour, and drawVertices, which draws and updates the renderer's counters. Colour and point size
 * are shared state that lasts between calls, though filled rectangles and polygons take their own
 * colour. The program is fetched on first use, so calling init is optional, and a draw after free
 * fetches it again.
 */
#include "2d/DrawPrimitives.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "2d/CurvePointsInternal.h"
#include "2d/PointArray.h"
#include "base/Director.h"
#include "base/Log.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"

namespace kiln {
namespace DrawPrimitives {

namespace {

// True only while s_shader holds a retained program and both locations were read from it.
bool s_initialized = false;
GLProgram* s_shader = nullptr;
int s_colorLocation = -1;
int s_pointSizeLocation = -1;
Color4F s_color(1.0f, 1.0f, 1.0f, 1.0f);
// Pixels.
float s_pointSize = 1.0f;

// False, with nothing drawn, when the shared program is missing.
bool lazy_init()
{
    if (s_initialized)
        return true;
    s_shader = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (!s_shader)
    {
        // s_initialized stays false here, so the next draw looks the program up again and, if it
        // is still missing, logs again.
        log("DrawPrimitives: the program %s is not in the program cache", GLProgram::SHADER_NAME_POSITION_U_COLOR);
        return false;
    }
    // Keeps the pointer valid between calls even if the cache drops its own reference; free gives
    // this one back.
    s_shader->retain();
    s_colorLocation = s_shader->getUniformLocation("u_color");
    s_pointSizeLocation = s_shader->getUniformLocation("u_pointSize");
    s_initialized = true;
    return true;
}

// Uses the shared program with the director's matrices and the colour.
bool beginDrawing(const Color4F& colour)
{
    if (!lazy_init())
        return false;
    // The program must be in use first, because GL sets uniforms on the current program.
    s_shader->use();
    s_shader->setUniformsForBuiltins();
    s_shader->setUniformLocationWith4fv(s_colorLocation, &colour.r, 1);
    return true;
}

// Client-memory vertices: no array buffer may be bound, or the pointer
// would be read as an offset into it.
void drawVertices(GLenum mode, const Vec2* vertices, size_t count)
{
    // glDrawArrays takes a signed count, so anything above 2147483647 would turn negative in the
    // cast.
    if (count > static_cast<size_t>(std::numeric_limits<GLsizei>::max()))
    {
        log("DrawPrimitives: %zu vertices are too many to draw", count);
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION);
    // Stride 0 means tightly packed pairs of floats. GL reads the array during glDrawArrays, so it
    // need only live until this function returns, which lets callers pass locals.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glDrawArrays(mode, 0, static_cast<GLsizei>(count));
    if (Renderer* renderer = Director::getInstance()->getRenderer())
    {
        // These draws bypass the renderer's queue, so they are added to its statistics by hand.
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(static_cast<int64_t>(count));
    }
}

// segments + 1 perimeter points, the last repeating the first, and room for
// one more; null when the room cannot be had.
std::unique_ptr<Vec2[]> circlePoints(const Vec2& center, float radius, float angle, unsigned int segments,
                                     float scaleX, float scaleY)
{
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[size_t(segments) + 2]);
    if (!vertices)
        return nullptr;
    for (unsigned int i = 0; i <= segments; ++i)
        vertices[i] = curves::perimeterPoint(center, radius, angle, i, segments, scaleX, scaleY);
    return vertices;
}

} // namespace

void init()
{
    lazy_init();
}

void free()
{
    // The null check makes a second free harmless. The old uniform locations stay behind, but
    // lazy_init reads them anew before they are used.
    if (s_shader)
        s_shader->release();
    s_shader = nullptr;
    s_initialized = false;
}

void drawPoint(const Vec2& point)
{
    drawPoints(&point, 1);
}

void drawPoints(const Vec2* points, unsigned int numberOfPoints)
{
    // Input is tested first, so an empty call neither fetches the program nor changes GL state.
    if (!points || numberOfPoints == 0 || !beginDrawing(s_color))
        return;
    // Must follow beginDrawing, which makes the location valid and the program current.
    s_shader->setUniformLocationWith1f(s_pointSizeLocation, s_pointSize);
    drawVertices(GL_POINTS, points, numberOfPoints);
}

void drawLine(const Vec2& origin, const Vec2& destination)
{
    if (!beginDrawing(s_color))
        return;
    const Vec2 vertices[2] = {origin, destination};
    drawVertices(GL_LINES, vertices, 2);
}

void drawRect(Vec2 origin, Vec2 destination)
{
    // Four separate lines, hence four draw calls per rectangle.
    drawLine(Vec2(origin.x, origin.y), Vec2(destination.x, origin.y));
    drawLine(Vec2(destination.x, origin.y), Vec2(destination.x, destination.y));
    drawLine(Vec2(destination.x, destination.y), Vec2(origin.x, destination.y));
    drawLine(Vec2(origin.x, destination.y), Vec2(origin.x, origin.y));
}

void drawSolidRect(Vec2 origin, Vec2 destination, Color4F color)
{
    // Corners go round the outline, so the fan splits into triangles 0-1-2 and 0-2-3; swapping two
    // neighbours would fold it over itself.
    const Vec2 vertices[4] = {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)};
    drawSolidPoly(vertices, 4, color);
}

void drawPoly(const Vec2* vertices, unsigned int numOfVertices, bool closePolygon)
{
    if (!vertices || numOfVertices == 0 || !beginDrawing(s_color))
        return;
    // The loop adds the closing edge: three vertices give three edges closed, two open.
    drawVertices(closePolygon ? GL_LINE_LOOP : GL_LINE_STRIP, vertices, numOfVertices);
}

void drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, Color4F color)
{
    if (!poli || numberOfPoints == 0 || !beginDrawing(color))
        return;
    // The fan pivots on the first point, so it fills convex outlines correctly but can spill
    // outside concave ones. Fewer than three points fill nothing.
    drawVertices(GL_TRIANGLE_FAN, poli, numberOfPoints);
}

void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX, float scaleY)
{
    if (segments == 0)
    {
        log("DrawPrimitives: drawCircle needs at least one segment");
        return;
    }
    std::unique_ptr<Vec2[]> vertices = circlePoints(center, radius, angle, segments, scaleX, scaleY);
    if (!vertices || !beginDrawing(s_color))
        return;
    // The repeated first point already closes the outline, so a strip is enough. Adding the centre
    // draws a radius from the starting point: 4 segments give 5 vertices, or 6 with the centre.
    size_t count = size_t(segments) + 1;
    if (drawLineToCenter)
        vertices[count++] = center;
    drawVertices(GL_LINE_STRIP, vertices.get(), count);
}

void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter)
{
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1.0f, 1.0f);
}

void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                     float scaleY)
{
    if (segments == 0)
    {
        log("DrawPrimitives: drawSolidCircle needs at least one segment");
        return;
    }
    std::unique_ptr<Vec2[]> vertices = circlePoints(center, radius, angle, segments, scaleX, scaleY);
    if (!vertices || !beginDrawing(s_color))
        return;
    // The fan pivots on the first perimeter point, not the centre, and the spare last slot is left
    // out of the count.
    drawVertices(GL_TRIANGLE_FAN, vertices.get(), size_t(segments) + 1);
}

void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments)
{
    drawSolidCircle(center, radius, angle, segments, 1.0f, 1.0f);
}

void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments)
{
    // A strip of n segments has n + 1 points; with zero segments the single point draws no line.
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[size_t(segments) + 1]);
    if (!vertices)
        return;
    curves::quadBezierPoints(origin, control, destination, segments, vertices.get());
    if (beginDrawing(s_color))
        drawVertices(GL_LINE_STRIP, vertices.get(), size_t(segments) + 1);
}

void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments)
{
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[size_t(segments) + 1]);
    if (!vertices)
        return;
    curves::cubicBezierPoints(origin, control1, control2, destination, segments, vertices.get());
    if (beginDrawing(s_color))
        drawVertices(GL_LINE_STRIP, vertices.get(), size_t(segments) + 1);
}

void drawCardinalSpline(PointArray* config, float tension, unsigned int segments)
{
    if (!config || config->count() == 0 || segments == 0)
    {
        log("DrawPrimitives: drawCardinalSpline needs control points and segments (%lld points, %u segments)",
            config ? static_cast<long long>(config->count()) : 0LL, segments);
        return;
    }
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[size_t(segments) + 1]);
    if (!vertices)
        return;
    // The segments are shared out over the whole spline, not counted per control point, so the
    // buffer size does not depend on the number of control points.
    curves::cardinalSplinePoints(*config, tension, segments, vertices.get());
    if (beginDrawing(s_color))
        drawVertices(GL_LINE_STRIP, vertices.get(), size_t(segments) + 1);
}

void drawCatmullRom(PointArray* points, unsigned int segments)
{
    // Bad input is caught in drawCardinalSpline, so the log line names that function.
    drawCardinalSpline(points, 0.5f, segments);
}

void setDrawColor4F(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    s_color = Color4F(r, g, b, a);
}

void setDrawColor4B(GLubyte r, GLubyte g, GLubyte b, GLubyte a)
{
    // The float divisor avoids integer division: 255 becomes 1.0 and 128 about 0.502.
    s_color = Color4F(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

void setPointSize(GLfloat pointSize)
{
    // Scaled when set, not when drawn: 4 at a factor of 2 is stored as 8 pixels and stays so if
    // the factor changes later.
    s_pointSize = pointSize * Director::getInstance()->getContentScaleFactor();
}

} // namespace DrawPrimitives
} // namespace kiln
