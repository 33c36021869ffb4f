/*
 * Blends two repeating tiles into one texture on the CPU, then re-cuts the two sprites that drew
 * them. mergeMiddle first checks from quad, transforms and mesh that the tiles line up to whole
 * texels, then reads both images again from their files and composes them. tileOffset yields the
 * shift between the tiles together with the boxes the middle covers; around turns those boxes into
 * the rest of the board, and meshOf makes that the base's new mesh. Neither sprite is changed
 * until nothing more can fail, so a false return leaves both as they were.
 */
#include "BoardBackground.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "2d/PolygonInfo.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"

namespace {

// The 0.01 is a hundredth of a texel in tileOffset, but a hundredth of a whole tile for the quad's
// corners in mergeMiddle.
bool near(float a, float b)
{
    return std::fabs(a - b) < 0.01f;
}

// A rectangle in the board's points, origin at the bottom left.
struct Box
{
    float left, bottom, right, top;
};

// A tile's texels as premultiplied RGBA, rows from the top, as the texture
// holds them.
bool premultipliedTexels(const std::string& path, int width, int height, std::vector<uint8_t>* texels)
{
    kiln::Image image;
    if (!image.initWithImageFile(path) || image.getWidth() != width || image.getHeight() != height)
        return false;
    const size_t count = static_cast<size_t>(width) * height;
    const unsigned char* data = image.getData();
    texels->assign(count * 4, 255);
    // Without an alpha channel every fourth byte keeps the 255 it was assigned, so the texels are
    // opaque and need no premultiplying.
    if (image.getRenderFormat() == kiln::Texture2D::PixelFormat::RGB888 && image.getDataLen() == ssize_t(count * 3))
    {
        for (size_t i = 0; i < count; ++i)
            std::copy(data + i * 3, data + i * 3 + 3, texels->data() + i * 4);
        return true;
    }
    if (image.getRenderFormat() != kiln::Texture2D::PixelFormat::RGBA8888 || image.getDataLen() != ssize_t(count * 4))
        return false;
    // mergeMiddle adds the tile's colours to the base unscaled, which is right only for
    // premultiplied ones.
    if (!image.hasPremultipliedAlpha())
        image.premultipliedAlpha();
    std::copy(data, data + count * 4, texels->data());
    return true;
}

// Where the middle's tile lies on the board, in texels modulo its size:
// the same for every corner of its mesh, and whole, or false.
bool tileOffset(const kiln::PolygonInfo& mesh, float boardHeight, float scale, int width, int height,
                int* offsetX, int* offsetY, std::vector<Box>* boxes)
{
    const auto& triangles = mesh.triangles;
    // Four vertices are read per quad, so an empty mesh or an uneven count is refused.
    if (triangles.vertCount <= 0 || triangles.vertCount % 4 != 0)
        return false;
    bool first = true;
    for (int64_t quad = 0; quad < triangles.vertCount; quad += 4)
    {
        Box box{1e9f, 1e9f, -1e9f, -1e9f};
        for (int64_t corner = quad; corner < quad + 4; ++corner)
        {
            const kiln::V3F_C4B_T2F& vertex = triangles.verts[corner];
            box.left = std::min(box.left, vertex.vertices.x);
            box.right = std::max(box.right, vertex.vertices.x);
            box.bottom = std::min(box.bottom, vertex.vertices.y);
            box.top = std::max(box.top, vertex.vertices.y);
            // Texels from the board's left and top edges.
            const float x = vertex.vertices.x * scale - vertex.texCoords.u * width;
            const float y = (boardHeight - vertex.vertices.y) * scale - vertex.texCoords.v * height;
            // Here x and y are the board texels where the tile's texel (0, 0) would fall, seen
            // from this corner. At scale 2 with a 64-texel tile, a corner at 50 points with u 0.25
            // gives 100 - 16 = 84. With a fraction the two tiles' texels would straddle each
            // other, and no single tile could stand for both.
            if (!near(x, std::round(x)) || !near(y, std::round(y)))
                return false;
            // A negative remainder stays negative in C++, hence the second one: with 64 texels, 84
            // gives 20, while -10 gives -10 and then 54.
            const int inTileX = ((static_cast<int>(std::round(x)) % width) + width) % width;
            const int inTileY = ((static_cast<int>(std::round(y)) % height) + height) % height;
            // One merged tile serves only if every corner agrees on the shift. After a false
            // return the offsets and boxes may be partly filled and must not be used.
            if (!first && (inTileX != *offsetX || inTileY != *offsetY))
                return false;
            *offsetX = inTileX;
            *offsetY = inTileY;
            first = false;
        }
        boxes->push_back(box);
    }
    return true;
}

// The board less the boxes, as rectangles: the cells between every edge of
// a box, those no box covers, joined along each row.
std::vector<Box> around(const std::vector<Box>& boxes, float width, float height)
{
    // A 100 by 100 board with one box from 20 to 80 both ways gets the edges 0, 20, 80, 100 and
    // yields four rectangles: a full strip below, a piece on each side, a full strip above. With
    // no boxes the whole board comes back as one.
    std::vector<float> xs{0.0f, width};
    std::vector<float> ys{0.0f, height};
    for (const Box& box : boxes)
    {
        xs.push_back(std::clamp(box.left, 0.0f, width));
        xs.push_back(std::clamp(box.right, 0.0f, width));
        ys.push_back(std::clamp(box.bottom, 0.0f, height));
        ys.push_back(std::clamp(box.top, 0.0f, height));
    }
    for (std::vector<float>* edges : {&xs, &ys})
    {
        // unique drops only equal neighbours, so the sort must come first; a repeated edge would
        // make cells of no size.
        std::sort(edges->begin(), edges->end());
        edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
    }
    // Asked at a cell's centre, which lies between two neighbouring edges, so the strict
    // comparisons put each cell wholly inside or outside a box.
    const auto covered = [&boxes](float x, float y) {
        return std::any_of(boxes.begin(), boxes.end(), [x, y](const Box& box) {
            return x > box.left && x < box.right && y > box.bottom && y < box.top;
        });
    };
    std::vector<Box> result;
    for (size_t row = 0; row + 1 < ys.size(); ++row)
    {
        const float y = (ys[row] + ys[row + 1]) / 2;
        for (size_t column = 0; column + 1 < xs.size();)
        {
            if (covered((xs[column] + xs[column + 1]) / 2, y))
            {
                ++column;
                continue;
            }
            size_t end = column + 1;
            while (end + 1 < xs.size() && !covered((xs[end] + xs[end + 1]) / 2, y))
                ++end;
            result.push_back(Box{xs[column], ys[row], xs[end], ys[row + 1]});
            column = end;
        }
    }
    return result;
}

// A mesh of the boxes drawing the repeated tile as the whole sprite drew it.
kiln::PolygonInfo meshOf(const std::vector<Box>& boxes, float boardWidth, float boardHeight, float scale, int width,
                         int height, const std::string& filename)
{
    std::vector<kiln::V3F_C4B_T2F> vertices;
    std::vector<unsigned short> indices;
    for (const Box& box : boxes)
    {
        // Indices are 16 bits wide, which limits one mesh to 65536 vertices, or 16384 boxes.
        const auto first = static_cast<unsigned short>(vertices.size());
        // Corners top-left, bottom-left, top-right, bottom-right, as a
        // sprite's quad, drawn 0 1 2, 3 2 1.
        for (const auto& [x, y] : {std::pair<float, float>{box.left, box.top}, {box.left, box.bottom},
                                   {box.right, box.top}, {box.right, box.bottom}})
        {
            kiln::V3F_C4B_T2F vertex;
            vertex.vertices = kiln::Vec3(x, y, 0.0f);
            vertex.colors = kiln::Color4B::WHITE;
            // Coordinates count tiles from the board's top left and not from the box's corner, so
            // the pattern runs on unbroken from box to box. At scale 2 with a 64-texel tile, x 96
            // gives u 3; values above 1 need a repeating texture.
            vertex.texCoords = kiln::Tex2F{x * scale / width, (boardHeight - y) * scale / height};
            vertices.push_back(vertex);
        }
        for (unsigned short corner : {0, 1, 2, 3, 2, 1})
            indices.push_back(static_cast<unsigned short>(first + corner));
    }
    kiln::PolygonInfo borrowed;
    kiln::TrianglesCommand::Triangles triangles;
    triangles.verts = vertices.data();
    triangles.vertCount = static_cast<int64_t>(vertices.size());
    triangles.indices = indices.data();
    triangles.indexCount = static_cast<int64_t>(indices.size());
    borrowed.setTriangles(triangles);
    borrowed.setRect(kiln::Rect(0, 0, boardWidth * scale, boardHeight * scale));
    borrowed.setFilename(filename);
    // A copy owns its arrays; the vectors go with this call.
    return kiln::PolygonInfo(borrowed);
}

} // namespace

bool BoardBackground::mergeMiddle(kiln::Sprite* base, kiln::Sprite* scale)
{
    if (!base || !scale || scale->getChildrenCount() != 1)
        return false;
    auto* middle = dynamic_cast<kiln::Sprite*>(scale->getChildren().at(0));
    kiln::Texture2D* baseTexture = base->getTexture();
    kiln::Texture2D* tileTexture = middle ? middle->getTexture() : nullptr;
    if (!baseTexture || !tileTexture)
        return false;
    const int width = static_cast<int>(tileTexture->getPixelsWide());
    const int height = static_cast<int>(tileTexture->getPixelsHigh());
    const float contentScale = kiln::Director::getInstance()->getContentScaleFactor();
    const kiln::Size board = base->getContentSize();
    // With the top left at (0, 0), the bottom right must count the tiles across the board: 512
    // points at scale 2 over a 64-texel tile end at u 16.
    const kiln::V3F_C4B_T2F_Quad& quad = base->getQuad();
    // The base repeats its whole texture from the board's top left, and the
    // scale lies exactly over it.
    const bool inStep = baseTexture->getPixelsWide() == width && baseTexture->getPixelsHigh() == height &&
                        near(quad.tl.texCoords.u, 0) && near(quad.tl.texCoords.v, 0) &&
                        near(quad.br.texCoords.u, board.width * contentScale / width) &&
                        near(quad.br.texCoords.v, board.height * contentScale / height) &&
                        std::memcmp(base->getNodeToParentTransform().m, scale->getNodeToParentTransform().m,
                                    sizeof(float) * 16) == 0 &&
                        middle->getNodeToParentTransform().isIdentity() &&
                        scale->getContentSize().equals(board);
    int offsetX = 0;
    int offsetY = 0;
    std::vector<Box> middleBoxes;
    // The mesh's vertices can be read as board coordinates only because inStep has found the
    // middle's transform to be identity and the scale's equal to the base's.
    if (!inStep || !tileOffset(middle->getPolygonInfo(), board.height, contentScale, width, height, &offsetX,
                               &offsetY, &middleBoxes))
        return false;

    std::vector<uint8_t> tile;
    std::vector<uint8_t> under;
    // A file whose size differs from its texture's is refused, which keeps the texel indexing
    // below in bounds.
    if (!premultipliedTexels(tileTexture->getPath(), width, height, &tile) ||
        !premultipliedTexels(baseTexture->getPath(), width, height, &under))
    {
        kiln::log("BoardBackground: cannot read %s or %s again; the board keeps its two layers",
                  tileTexture->getPath().c_str(), baseTexture->getPath().c_str());
        return false;
    }
    // What the blend of the tile over the base gives, per texel.
    std::vector<uint8_t> merged(tile.size());
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Tile texel x lies over base texel (x + offsetX) % width. The sum is the
            // premultiplied blend: 40 at alpha 64 over 200 gives 40 + 200 * 191 / 255, rounded to
            // 190.
            const uint8_t* over = &tile[(static_cast<size_t>(y) * width + x) * 4];
            const uint8_t* below =
                &under[(static_cast<size_t>((y + offsetY) % height) * width + (x + offsetX) % width) * 4];
            uint8_t* out = &merged[(static_cast<size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>(std::min(255.0f, std::round(over[c] + below[c] * (255 - over[3]) / 255.0f)));
            out[3] = 255;
        }
    }
    auto* texture = new (std::nothrow) kiln::Texture2D();
    if (!texture || !texture->initWithData(merged.data(), static_cast<ssize_t>(merged.size()),
                                           kiln::Texture2D::PixelFormat::RGBA8888, width, height,
                                           kiln::Size(static_cast<float>(width), static_cast<float>(height))))
    {
        KL_SAFE_RELEASE(texture);
        return false;
    }
    // The middle keeps its mesh, whose coordinates may run past 1 to repeat the tile, so the new
    // texture must wrap both ways.
    texture->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
    middle->setTexture(texture);
    texture->release();
    // The merged tile is opaque and already holds the base's colours, so nothing beneath it
    // counts.
    middle->setBlendFunc(kiln::BlendFunc::DISABLE);
    // The base is left with a hole where the boxes lie, so this must follow the middle getting its
    // merged tile.
    base->setPolygonInfo(meshOf(around(middleBoxes, board.width, board.height), board.width, board.height,
                                contentScale, width, height, baseTexture->getPath()));
    return true;
}
