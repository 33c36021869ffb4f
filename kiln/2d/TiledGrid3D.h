#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <vector>

#include "2d/GridBase.h"
#include "math/Vec3.h"

namespace kiln {

// The four corners of one tile, the unit in which tiles are read and written.
struct Quad3
{
    Vec3 bl;
    Vec3 br;
    Vec3 tl;
    Vec3 tr;
};

// A mesh in which every cell owns its four corners, so tiles can move apart.
// The tile at column x, row y is number x * R + y of C x R tiles; its corners
// are stored bottom-left, bottom-right, top-left, top-right. 16-bit indices
// limit a grid to 16,384 tiles.
class TiledGrid3D : public GridBase
{
public:
    // Null, with a log line, for a size below 1 x 1, not whole, or with more
    // tiles than 16-bit indices reach.
    static TiledGrid3D* create(const Size& gridSize);
    static TiledGrid3D* create(const Size& gridSize, const Rect& rect);
    static TiledGrid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);
    static TiledGrid3D* create(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect);

    ~TiledGrid3D() override;

    // The current or the starting shape of the tile at (pos.x, pos.y); all
    // zeros outside the grid.
    Quad3 getTile(const Vec2& pos) const;
    Quad3 getOriginalTile(const Vec2& pos) const;
    // Writes the current shape; nothing outside the grid.
    void setTile(const Vec2& pos, const Quad3& coords);

    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

protected:
    TiledGrid3D() = default;

    // A null texture asks for one of the window's size.
    static TiledGrid3D* createWith(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect);
    // The first of the tile's twelve floats; false outside the grid.
    bool tileIndex(const Vec2& pos, std::size_t* index) const;

    std::vector<GLfloat> _texCoordinates;
    std::vector<GLfloat> _vertices;
    std::vector<GLfloat> _originalVertices;
    std::vector<GLushort> _indices;
};

} // namespace kiln
