#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <vector>

#include "2d/GridBase.h"
#include "math/Vec3.h"

namespace kiln {

// A mesh of shared vertices, one per grid corner, so neighbouring cells stay
// joined however the vertices move. A grid of C x R cells has
// (C + 1) x (R + 1) points; the point at column x, row y is number
// x * (R + 1) + y. 16-bit indices limit a grid to 65,536 points.
class Grid3D : public GridBase
{
public:
    // Null, with a log line, for a size below 1 x 1, not whole, or with more
    // points than 16-bit indices reach.
    static Grid3D* create(const Size& gridSize);
    static Grid3D* create(const Size& gridSize, const Rect& rect);
    static Grid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);
    static Grid3D* create(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect);

    ~Grid3D() override;

    // The current or the starting shape at grid point (pos.x, pos.y); zero
    // outside the grid.
    Vec3 getVertex(const Vec2& pos) const;
    Vec3 getOriginalVertex(const Vec2& pos) const;
    // Writes the current shape; nothing outside the grid.
    void setVertex(const Vec2& pos, const Vec3& vertex);

    // When set, the mesh is drawn with depth testing and depth writes on.
    void setNeedDepthTestForBlit(bool neededDepthTest) { _needDepthTestForBlit = neededDepthTest; }
    bool getNeedDepthTestForBlit() const { return _needDepthTestForBlit; }

    void beforeBlit() override;
    void afterBlit() override;
    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

protected:
    Grid3D();

    // A null texture asks for one of the window's size.
    static Grid3D* createWith(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect);

    // The first of the point's three floats; false outside the grid.
    bool vertexIndex(const Vec2& pos, std::size_t* index) const;

    std::vector<GLfloat> _texCoordinates;
    std::vector<GLfloat> _vertices;
    std::vector<GLfloat> _originalVertices;
    std::vector<GLushort> _indices;
    bool _needDepthTestForBlit;
    bool _oldDepthTestValue;
    bool _oldDepthWriteValue;
};

} // namespace kiln
