#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "2d/Node.h"
#include "base/Types.h"
#include "math/Vec2.h"
#include "renderer/CustomCommand.h"

namespace kiln {

class PointArray;

// One vertex of a draw node's buffers, 20 bytes as GL reads it: position at
// 0, colour at 8, texture coordinates at 12.
struct V2F_C4B_T2F
{
    Vec2 vertices;
    Color4B colors;
    Tex2F texCoords;
};

static_assert(sizeof(V2F_C4B_T2F) == 20, "draw-node vertex is 20 bytes");

// A node that keeps vector drawing (dots, thick segments, filled polygons,
// lines, curves, points) until clear, in three growing vertex buffers of
// triangles, points and lines. Each non-empty buffer costs one draw call per
// frame and is uploaded only after it changed. Thick shapes carry texture
// coordinates from -1 to 1 across them; the program keeps what lies inside
// the unit circle, which rounds dots and segment ends.
class DrawNode : public Node
{
public:
    static DrawNode* create(int defaultLineWidth = 2);

    ~DrawNode() override;

    bool init() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Point buffer; the point size is in pixels.
    void drawPoint(const Vec2& point, const float pointSize, const Color4F& color);
    void drawPoints(const Vec2* position, unsigned int numberOfPoints, const Color4F& color);
    void drawPoints(const Vec2* position, unsigned int numberOfPoints, const float pointSize, const Color4F& color);

    // Line buffer, drawn with the line width.
    void drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color);
    void drawPoly(const Vec2* poli, unsigned int numberOfPoints, bool closePolygon, const Color4F& color);
    // Angle in radians; nothing for zero segments.
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                    float scaleX, float scaleY, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                    const Color4F& color);
    void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments,
                        const Color4F& color);
    void drawQuadraticBezier(const Vec2& origin, const Vec2& control, const Vec2& destination,
                             unsigned int segments, const Color4F& color);
    void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                         unsigned int segments, const Color4F& color);
    // Nothing, with a log line, without control points or segments.
    void drawCardinalSpline(PointArray* config, float tension, unsigned int segments, const Color4F& color);
    void drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color);

    // Triangle buffer.
    void drawDot(const Vec2& pos, float radius, const Color4F& color);
    void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color);
    // A fan fill and, for a positive border width with a visible colour, a
    // band 2 x borderWidth wide centred on the edges. Fewer than three
    // vertices draw nothing.
    void drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                     const Color4F& borderColor);
    void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                         float scaleY, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                         const Color4F& color);
    void drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color);

    // Empties the buffers (their capacity stays) and restores the default line width.
    void clear();

    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc)
    {
        _blendFunc = blendFunc;
        markPictureChanged();
    }
    void setLineWidth(int lineWidth)
    {
        _lineWidth = lineWidth;
        markPictureChanged();
    }
    float getLineWidth() const { return static_cast<float>(_lineWidth); }

    // The commands' functions, run by the renderer.
    virtual void onDraw(const Mat4& transform, uint32_t flags);
    virtual void onDrawGLLine(const Mat4& transform, uint32_t flags);
    virtual void onDrawGLPoint(const Mat4& transform, uint32_t flags);

protected:
    explicit DrawNode(int lineWidth = 2);

    // A client array of vertices, its GL buffer and (where shareable)
    // vertex array object. Capacity and count are in vertices.
    struct VertexBuffer
    {
        GLuint vao = 0;
        GLuint vbo = 0;
        int capacity = 0;
        int count = 0;
        std::vector<V2F_C4B_T2F> vertices;
        bool dirty = false;
    };

    // Grows the buffer so that `needed` more vertices fit: by at least its
    // own capacity, so appending stays linear.
    static void ensureCapacity(VertexBuffer& buffer, int needed);
    // The room for `needed` more vertices at the end; the caller fills it all.
    V2F_C4B_T2F* appendVertices(VertexBuffer& buffer, int needed);
    void setUpBufferObjects(VertexBuffer& buffer, bool useVAO);
    void drawBuffer(VertexBuffer& buffer, GLenum mode);

    VertexBuffer _triangles;
    VertexBuffer _points;
    VertexBuffer _lines;

    BlendFunc _blendFunc;
    CustomCommand _customCommand;
    CustomCommand _customCommandGLPoint;
    CustomCommand _customCommandGLLine;

    int _lineWidth;
    int _defaultLineWidth;
};

} // namespace kiln
