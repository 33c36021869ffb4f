/*
 * Keeps one letter's quad up to date inside a texture atlas, where its slot is named by an atlas
 * index. The sprite holds a quad of its own; updateTransform rebuilds the corners when the letter
 * is dirty and updateColor fills in the colours, and both then hand the whole quad to the atlas.
 * Both check the index against the quads in use just before writing. A letter without an atlas
 * therefore goes through the same calls and writes nothing.
 */
#include "2d/LabelLetter.h"

#include <algorithm>
#include <new>

#include "renderer/TextureAtlas.h"

namespace kiln {

namespace {

// Atlas indices come from the label's last layout; one past the quads in use
// (a letter clipped away, or never placed) must not be written.
bool holdsIndex(const TextureAtlas* atlas, int64_t index)
{
    // The null test comes first because the count is read through the pointer. With 5 quads in
    // use, 0 to 4 pass, while -1 and 5 fail.
    return atlas && index >= 0 && index < atlas->getTotalQuads();
}

} // namespace

LabelLetter::LabelLetter() = default;

LabelLetter* LabelLetter::create()
{
    auto* letter = new (std::nothrow) LabelLetter();
    if (letter && letter->init())
    {
        letter->autorelease();
        return letter;
    }
    delete letter;
    return nullptr;
}

LabelLetter* LabelLetter::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    auto* letter = new (std::nothrow) LabelLetter();
    if (letter && letter->initWithTexture(texture, rect, rotated))
    {
        letter->setVisible(false);
        letter->autorelease();
        return letter;
    }
    delete letter;
    return nullptr;
}

void LabelLetter::draw(Renderer*, const Mat4&, uint32_t)
{
}

void LabelLetter::updateTransform()
{
    if (isDirty())
    {
        // The label's space is the atlas's space, so the letter's own
        // transform within the label places its quad.
        _transformToBatch = getNodeToParentTransform();

        float x1 = _offsetPosition.x;
        float y1 = _offsetPosition.y;
        float x2 = x1 + _rect.size.width;
        float y2 = y1 + _rect.size.height;
        if (_flippedX)
            std::swap(x1, x2);
        if (_flippedY)
            std::swap(y1, y2);

        const Mat4& m = _transformToBatch;
        // The matrix is column-major: (a, b) is where the x axis goes, (c, d) the y axis, and (tx,
        // ty) the shift. With no scale or rotation, a shift of (100, 50) and a 10 by 20 rect at
        // offset (0, 0), bottom left becomes (100, 50) and top right (110, 70).
        const float a = m.m[0], b = m.m[1], c = m.m[4], d = m.m[5], tx = m.m[12], ty = m.m[13];
        const float z = _positionZ;
        _quad.bl.vertices = Vec3(x1 * a + y1 * c + tx, x1 * b + y1 * d + ty, z);
        _quad.br.vertices = Vec3(x2 * a + y1 * c + tx, x2 * b + y1 * d + ty, z);
        _quad.tl.vertices = Vec3(x1 * a + y2 * c + tx, x1 * b + y2 * d + ty, z);
        _quad.tr.vertices = Vec3(x2 * a + y2 * c + tx, x2 * b + y2 * d + ty, z);

        if (holdsIndex(_textureAtlas, _atlasIndex))
            _textureAtlas->updateQuad(&_quad, _atlasIndex);

        _recursiveDirty = false;
        setDirty(false);
    }
    Node::updateTransform();
}

void LabelLetter::updateColor()
{
    if (!_textureAtlas)
        return;

    const Color4B color = vertexColor(_displayedColor, _displayedOpacity, _opacityModifyRGB);
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = color;
    if (holdsIndex(_textureAtlas, _atlasIndex))
        _textureAtlas->updateQuad(&_quad, _atlasIndex);
}

} // namespace kiln
