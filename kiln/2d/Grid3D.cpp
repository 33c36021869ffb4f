/*
 * Builds a deformable textured mesh and draws it from client memory. The create functions end in
 * createWith, which checks the size before it makes a grid. calculateVertexPoints then fills
 * positions, texture coordinates and triangle indices, and needs a texture to do so. Callers move
 * points with setVertex, and blit draws the moved positions with the unchanged texture
 * coordinates, which is what distorts the picture. beforeBlit and afterBlit belong around blit as
 * a pair, since one saves the depth state that the other restores.
 */
#include "2d/Grid3D.h"

#include <algorithm>
#include <new>

#include "base/Log.h"
#include "math/Mat4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/RenderState.h"
#include "renderer/Texture2D.h"

namespace kiln {

namespace {

// The largest point count that 16-bit indices can number.
constexpr double kMaxPoints = 65536.0;

// Counts in double so that a huge size cannot overflow before it is compared. A 255 x 255 grid has
// 256 * 256 = 65,536 points and passes, its last index being 65,535; 256 x 255 has 65,792 and is
// refused.
bool fitsShortIndices(const Size& gridSize)
{
    if (!GridBase::isUsableGridSize("Grid3D", gridSize))
        return false;
    const double points = (static_cast<double>(gridSize.width) + 1.0) * (static_cast<double>(gridSize.height) + 1.0);
    if (points <= kMaxPoints)
        return true;
    log("Grid3D: a grid of %g x %g cells has %.0f points, more than 16-bit indices reach (%.0f)", gridSize.width,
        gridSize.height, points, kMaxPoints);
    return false;
}

} // namespace

Grid3D* Grid3D::createWith(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect)
{
    if (!fitsShortIndices(gridSize))
        return nullptr;
    return autoreleaseIfInitialised(new (std::nothrow) Grid3D(), [&](Grid3D* grid) {
        return texture ? grid->initWithSize(gridSize, texture, flipped, rect) : grid->initWithSize(gridSize, rect);
    });
}

Grid3D* Grid3D::create(const Size& gridSize)
{
    return createWith(gridSize, nullptr, false, Rect::ZERO);
}

Grid3D* Grid3D::create(const Size& gridSize, const Rect& rect)
{
    return createWith(gridSize, nullptr, false, rect);
}

Grid3D* Grid3D::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    return create(gridSize, texture, flipped, Rect::ZERO);
}

Grid3D* Grid3D::create(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect)
{
    // Stopped here because createWith takes a null texture as a request for the other
    // initWithSize, not as an error.
    if (!texture)
    {
        log("Grid3D: no texture for a grid of %g x %g cells", gridSize.width, gridSize.height);
        return nullptr;
    }
    return createWith(gridSize, texture, flipped, rect);
}

Grid3D::Grid3D()
    : _needDepthTestForBlit(false)
    , _oldDepthTestValue(false)
    , _oldDepthWriteValue(false)
{
}

Grid3D::~Grid3D() = default;

bool Grid3D::vertexIndex(const Vec2& pos, size_t* index) const
{
    // Written as a negated test so that a NaN coordinate, which fails every comparison, is refused
    // too. The upper bounds are inclusive because there is one more point than cells each way.
    if (!(pos.x >= 0.0f && pos.y >= 0.0f && pos.x <= _gridSize.width && pos.y <= _gridSize.height))
        return false;
    // With 3 rows, point (2, 1) is number 4 * 2 + 1 = 9, so its floats start at 27. pos is
    // expected to hold whole numbers.
    const int first = static_cast<int>(((_gridSize.height + 1) * pos.x + pos.y) * 3);
    // Also refuses every point while the arrays are still empty, as they are until
    // calculateVertexPoints has run with a texture.
    if (first < 0 || static_cast<size_t>(first) + 3 > _vertices.size())
        return false;
    *index = static_cast<size_t>(first);
    return true;
}

Vec3 Grid3D::getVertex(const Vec2& pos) const
{
    size_t i = 0;
    if (!vertexIndex(pos, &i))
        return Vec3::ZERO;
    return Vec3(_vertices[i], _vertices[i + 1], _vertices[i + 2]);
}

Vec3 Grid3D::getOriginalVertex(const Vec2& pos) const
{
    size_t i = 0;
    if (!vertexIndex(pos, &i))
        return Vec3::ZERO;
    return Vec3(_originalVertices[i], _originalVertices[i + 1], _originalVertices[i + 2]);
}

void Grid3D::setVertex(const Vec2& pos, const Vec3& vertex)
{
    size_t i = 0;
    if (!vertexIndex(pos, &i))
        return;
    _vertices[i] = vertex.x;
    _vertices[i + 1] = vertex.y;
    _vertices[i + 2] = vertex.z;
}

void Grid3D::beforeBlit()
{
    if (!_needDepthTestForBlit)
        return;
    // The old values are read from GL itself, not from the default state block, which may be null.
    // Each change below is made in both, so that the block's record agrees with GL.
    _oldDepthTestValue = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    GLboolean depthWriteMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWriteMask);
    _oldDepthWriteValue = depthWriteMask == GL_TRUE;

    RenderState::StateBlock* defaults = RenderState::StateBlock::_defaultState;
    glEnable(GL_DEPTH_TEST);
    if (defaults)
        defaults->setDepthTest(true);
    glDepthMask(GL_TRUE);
    if (defaults)
        defaults->setDepthWrite(true);
}

void Grid3D::afterBlit()
{
    // The flag must have the same value here as in beforeBlit; if it were switched on in between,
    // this would restore values that were not saved for this draw.
    if (!_needDepthTestForBlit)
        return;
    RenderState::StateBlock* defaults = RenderState::StateBlock::_defaultState;
    if (_oldDepthTestValue)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    if (defaults)
        defaults->setDepthTest(_oldDepthTestValue);
    glDepthMask(_oldDepthWriteValue ? GL_TRUE : GL_FALSE);
    if (defaults)
        defaults->setDepthWrite(_oldDepthWriteValue);
}

void Grid3D::blit()
{
    if (!_shaderProgram || _indices.empty())
        return;
    // The mesh comes from client memory: no vertex array object or buffer
    // may stay bound.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins(Mat4::IDENTITY);
    // With no buffer bound, GL takes these pointers as addresses and reads them during
    // glDrawElements, so the vectors must not be resized before that call. A stride of 0 means
    // tightly packed values.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, _vertices.data());
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, _texCoordinates.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(_indices.size()), GL_UNSIGNED_SHORT, _indices.data());
}

// Each pending reuse makes the current, deformed shape the new starting shape and uses up one
// count, so later reads through getOriginalVertex build on it.
void Grid3D::reuse()
{
    if (_reuseGrid <= 0)
        return;
    _originalVertices = _vertices;
    --_reuseGrid;
}

void Grid3D::calculateVertexPoints()
{
    if (!_texture)
        return;
    const float width = static_cast<float>(_texture->getPixelsWide());
    const float height = static_cast<float>(_texture->getPixelsHigh());
    const float contentHeight = _texture->getContentSizeInPixels().height;

    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    const size_t points = static_cast<size_t>(columns + 1) * static_cast<size_t>(rows + 1);
    _vertices.assign(points * 3, 0.0f);
    _texCoordinates.assign(points * 2, 0.0f);
    _indices.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows) * 6, 0);

    for (int x = 0; x < columns; ++x)
    {
        for (int y = 0; y < rows; ++y)
        {
            const float x1 = x * _step.x + _gridRect.origin.x;
            const float x2 = x1 + _step.x;
            const float y1 = y * _step.y + _gridRect.origin.y;
            const float y2 = y1 + _step.y;

            // Corners run a, b, c, d around the cell from its smallest x and y. In a 2 x 2 grid,
            // cell (1, 0) gets a = 3, b = 6, c = 7, d = 4. The casts lose nothing because
            // createWith refuses larger grids.
            const GLushort a = static_cast<GLushort>(x * (rows + 1) + y);
            const GLushort b = static_cast<GLushort>((x + 1) * (rows + 1) + y);
            const GLushort c = static_cast<GLushort>((x + 1) * (rows + 1) + y + 1);
            const GLushort d = static_cast<GLushort>(x * (rows + 1) + y + 1);

            // Cells are stored row by row, though points are numbered column by column. The two
            // triangles, a b d and b c d, share the diagonal from b to d.
            GLushort* cell = &_indices[static_cast<size_t>(columns * y + x) * 6];
            const GLushort cellIndices[6] = {a, b, d, b, c, d};
            std::copy(cellIndices, cellIndices + 6, cell);

            const GLushort corners[4] = {a, b, c, d};
            const float cornerX[4] = {x1, x2, x2, x1};
            const float cornerY[4] = {y1, y1, y2, y2};
            // An inner point is written by all four cells that meet there. Their values agree
            // except for rounding, and the last write stands.
            for (int i = 0; i < 4; ++i)
            {
                const size_t point = corners[i];
                _vertices[point * 3] = cornerX[i];
                _vertices[point * 3 + 1] = cornerY[i];
                _vertices[point * 3 + 2] = 0.0f;
                // Flipping mirrors within the content height, while the division uses the full
                // texture height. With 320 pixels of content in a 512 pixel texture, y = 0 maps to
                // 320 / 512 = 0.625 when flipped, and y = 320 maps to 0.
                const float textureY = _isTextureFlipped ? contentHeight - cornerY[i] : cornerY[i];
                _texCoordinates[point * 2] = cornerX[i] / width;
                _texCoordinates[point * 2 + 1] = textureY / height;
            }
        }
    }
    // Keeps both arrays the same length, which getOriginalVertex relies on, as vertexIndex checks
    // only the size of _vertices.
    _originalVertices = _vertices;
}

} // namespace kiln
