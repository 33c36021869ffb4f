#pragma once

#include <GL/gl.h>

#include "base/Types.h"
#include "math/Vec2.h"

namespace kiln {

class PointArray;

// The older immediate drawing interface: each call draws at once with GL, in
// the current drawing colour, through the director's current model-view and
// projection matrices. Call them only while GL drawing is under way, for
// example from a custom command's function. Points are in GL coordinates of
// the current model-view; angles in radians.
namespace DrawPrimitives {

// Fetches the shared program now instead of at the first drawing call.
void init();
// Releases the shared program; the next drawing call fetches it again.
void free();

void drawPoint(const Vec2& point);
void drawPoints(const Vec2* points, unsigned int numberOfPoints);
void drawLine(const Vec2& origin, const Vec2& destination);
void drawRect(Vec2 origin, Vec2 destination);
void drawSolidRect(Vec2 origin, Vec2 destination, Color4F color);
void drawPoly(const Vec2* vertices, unsigned int numOfVertices, bool closePolygon);
void drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, Color4F color);
// Nothing, with a log line, for zero segments.
void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX, float scaleY);
void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter);
void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                     float scaleY);
void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments);
void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments);
void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments);
// Nothing, with a log line, without control points or segments.
void drawCardinalSpline(PointArray* config, float tension, unsigned int segments);
void drawCatmullRom(PointArray* points, unsigned int segments);

void setDrawColor4F(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void setDrawColor4B(GLubyte r, GLubyte g, GLubyte b, GLubyte a);
// In points: the size in pixels is this times the content scale factor.
void setPointSize(GLfloat pointSize);

} // namespace DrawPrimitives
} // namespace kiln
