/*
 * Builds a flat mesh of separate tiles over a texture, lets callers read and move the tiles, and
 * draws the result. calculateVertexPoints fills the arrays with twelve position floats, eight
 * texture floats and six indices per tile. setTile changes only _vertices, which blit draws, while
 * _originalVertices keeps the starting shape until reuse copies the current one over it. Both
 * position arrays have the same length, so the one bounds check in tileIndex serves for either.
 */
#include "2d/TiledGrid3D.h"

#include <new>

#include "base/Director.h"
#include "base/Log.h"
#include "math/Mat4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

namespace kiln {

namespace {

// Four corners per tile: the largest tile count that 16-bit indices can number.
constexpr double kMaxTiles = 16384.0;

// The corner numbers must fit in 16 bits: 128 x 128 is 16,384 tiles, whose last corner is 65,535,
// while 129 x 128 is 16,512 tiles and is refused. The product is taken in double, so that large
// sizes cannot overflow it.
bool fitsShortIndices(const Size& gridSize)
{
    if (!GridBase::isUsableGridSize("TiledGrid3D", gridSize))
        return false;
    const double tiles = static_cast<double>(gridSize.width) * static_cast<double>(gridSize.height);
    if (tiles <= kMaxTiles)
        return true;
    log("TiledGrid3D: a grid of %g x %g tiles has more than 16-bit indices reach (%.0f tiles)", gridSize.width,
        gridSize.height, kMaxTiles);
    return false;
}

// first must come from tileIndex, which has checked that twelve floats are there.
Quad3 quadAt(const std::vector<GLfloat>& floats, size_t first)
{
    const GLfloat* f = &floats[first];
    return Quad3{Vec3(f[0], f[1], f[2]), Vec3(f[3], f[4], f[5]), Vec3(f[6], f[7], f[8]), Vec3(f[9], f[10], f[11])};
}

} // namespace

TiledGrid3D* TiledGrid3D::createWith(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect)
{
    if (!fitsShortIndices(gridSize))
        return nullptr;
    return autoreleaseIfInitialised(new (std::nothrow) TiledGrid3D(), [&](TiledGrid3D* grid) {
        return texture ? grid->initWithSize(gridSize, texture, flipped, rect) : grid->initWithSize(gridSize, rect);
    });
}

TiledGrid3D* TiledGrid3D::create(const Size& gridSize)
{
    return createWith(gridSize, nullptr, false, Rect::ZERO);
}

TiledGrid3D* TiledGrid3D::create(const Size& gridSize, const Rect& rect)
{
    return createWith(gridSize, nullptr, false, rect);
}

TiledGrid3D* TiledGrid3D::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    return create(gridSize, texture, flipped, Rect::ZERO);
}

TiledGrid3D* TiledGrid3D::create(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect)
{
    // Refused here, because createWith takes a null texture as a request for a default one.
    if (!texture)
    {
        log("TiledGrid3D: no texture for a grid of %g x %g tiles", gridSize.width, gridSize.height);
        return nullptr;
    }
    return createWith(gridSize, texture, flipped, rect);
}

TiledGrid3D::~TiledGrid3D() = default;

bool TiledGrid3D::tileIndex(const Vec2& pos, size_t* index) const
{
    // Written as a negated whole so that NaN is turned away too: every comparison with NaN is
    // false.
    if (!(pos.x >= 0.0f && pos.y >= 0.0f && pos.x < _gridSize.width && pos.y < _gridSize.height))
        return false;
    // Tiles are numbered up one column before the next begins. In a grid 4 wide and 3 high, tile
    // (2, 1) is number 3 * 2 + 1 = 7 and starts at float 84.
    const int first = static_cast<int>((_gridSize.height * pos.x + pos.y) * 4 * 3);
    // Catches a mesh that has not been filled, as when calculateVertexPoints found no texture.
    if (first < 0 || static_cast<size_t>(first) + 12 > _vertices.size())
        return false;
    *index = static_cast<size_t>(first);
    return true;
}

Quad3 TiledGrid3D::getTile(const Vec2& pos) const
{
    size_t i = 0;
    if (!tileIndex(pos, &i))
        return Quad3{};
    return quadAt(_vertices, i);
}

Quad3 TiledGrid3D::getOriginalTile(const Vec2& pos) const
{
    size_t i = 0;
    if (!tileIndex(pos, &i))
        return Quad3{};
    return quadAt(_originalVertices, i);
}

void TiledGrid3D::setTile(const Vec2& pos, const Quad3& coords)
{
    size_t i = 0;
    if (!tileIndex(pos, &i))
        return;
    // The corner order must match the one calculateVertexPoints writes, since texture coordinates
    // and indices rely on it.
    const Vec3 corners[4] = {coords.bl, coords.br, coords.tl, coords.tr};
    for (const Vec3& corner : corners)
    {
        _vertices[i++] = corner.x;
        _vertices[i++] = corner.y;
        _vertices[i++] = corner.z;
    }
}

void TiledGrid3D::blit()
{
    if (!_shaderProgram || _indices.empty())
        return;
    // The mesh comes from client memory: no vertex array object or buffer
    // may stay bound.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    _shaderProgram->use();
    // Uniforms are set on the program in use, so use() has to come first.
    _shaderProgram->setUniformsForBuiltins(Mat4::IDENTITY);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    // A stride of 0 means tightly packed values. The pointers are read only by glDrawElements, so
    // the vectors must not be resized before that call.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, _vertices.data());
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, _texCoordinates.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(_indices.size()), GL_UNSIGNED_SHORT, _indices.data());

    if (Renderer* renderer = Director::getInstance()->getRenderer())
    {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(static_cast<int64_t>(_indices.size()));
    }
}

void TiledGrid3D::reuse()
{
    if (_reuseGrid <= 0)
        return;
    // The current shape becomes the starting one, so that a following action carries on from it;
    // each call uses up one counted reuse.
    _originalVertices = _vertices;
    --_reuseGrid;
}

void TiledGrid3D::calculateVertexPoints()
{
    if (!_texture)
        return;
    const float width = static_cast<float>(_texture->getPixelsWide());
    const float height = static_cast<float>(_texture->getPixelsHigh());
    const float contentHeight = _texture->getContentSizeInPixels().height;

    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    const size_t tiles = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    _vertices.clear();
    _vertices.reserve(tiles * 12);
    _texCoordinates.clear();
    _texCoordinates.reserve(tiles * 8);
    _indices.clear();
    _indices.reserve(tiles * 6);

    for (int x = 0; x < columns; ++x)
    {
        for (int y = 0; y < rows; ++y)
        {
            const float x1 = x * _step.x + _gridRect.origin.x;
            const float x2 = x1 + _step.x;
            const float y1 = y * _step.y + _gridRect.origin.y;
            const float y2 = y1 + _step.y;
            _vertices.insert(_vertices.end(), {x1, y1, 0.0f, x2, y1, 0.0f, x1, y2, 0.0f, x2, y2, 0.0f});

            // Flipping measures down from the top of the content, not of the texture, which may be
            // taller. With content 320 high in a texture of 512, a tile from y 0 to 32 gets 0.625
            // and 0.5625 when flipped, 0 and 0.0625 otherwise.
            const float t1 = (_isTextureFlipped ? contentHeight - y1 : y1) / height;
            const float t2 = (_isTextureFlipped ? contentHeight - y2 : y2) / height;
            _texCoordinates.insert(_texCoordinates.end(),
                                   {x1 / width, t1, x2 / width, t1, x1 / width, t2, x2 / width, t2});
        }
    }
    // Two triangles per tile share the edge between its second and third corners: tile 2 gives 8,
    // 9, 10 and 9, 10, 11.
    for (size_t i = 0; i < tiles; ++i)
    {
        const GLushort first = static_cast<GLushort>(i * 4);
        _indices.insert(_indices.end(), {first, static_cast<GLushort>(first + 1), static_cast<GLushort>(first + 2),
                                         static_cast<GLushort>(first + 1), static_cast<GLushort>(first + 2),
                                         static_cast<GLushort>(first + 3)});
    }
    _originalVertices = _vertices;
}

} // namespace kiln
