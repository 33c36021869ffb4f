#include "2d/TransparentCells.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/Log.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

// How far from a cell a visible texel still changes its pixels: linear
// filtering reads one texel across, one more covers rounding at the edge.
constexpr int kFilterReach = 2;

// One rectangle of the image in pixels (top row first), as two triangles.
struct PixelRect
{
    int left, top, right, bottom;
};

// Per texel row, the columns that a visible texel's filter reaches: any
// alpha within kFilterReach texels across and along.
std::vector<uint8_t> reachedTexels(const Image& image)
{
    const int width = image.getWidth();
    const int height = image.getHeight();
    const size_t rowBytes = static_cast<size_t>(width);
    std::vector<uint8_t> across(rowBytes * height, 0);
    const unsigned char* texels = image.getData();
    for (int y = 0; y < height; ++y)
    {
        const unsigned char* alpha = texels + rowBytes * y * 4 + 3;
        uint8_t* row = across.data() + rowBytes * y;
        for (int x = 0; x < width; ++x, alpha += 4)
        {
            if (*alpha == 0)
                continue;
            const int from = std::max(0, x - kFilterReach);
            const int to = std::min(width - 1, x + kFilterReach);
            std::fill(row + from, row + to + 1, uint8_t{1});
        }
    }
    std::vector<uint8_t> reached(rowBytes * height, 0);
    for (int y = 0; y < height; ++y)
    {
        uint8_t* row = reached.data() + rowBytes * y;
        const int from = std::max(0, y - kFilterReach);
        const int to = std::min(height - 1, y + kFilterReach);
        for (int source = from; source <= to; ++source)
        {
            const uint8_t* other = across.data() + rowBytes * source;
            for (int x = 0; x < width; ++x)
                row[x] |= other[x];
        }
    }
    return reached;
}

// Rows with the same reached columns form a band; each run of reached
// columns in a band is one rectangle. Gaps narrower than `minimumGap`
// texels are bridged, which keeps the rectangles few at little cost.
std::vector<PixelRect> reachedRects(const std::vector<uint8_t>& reached, int width, int height, int minimumGap)
{
    std::vector<PixelRect> rects;
    const size_t rowBytes = static_cast<size_t>(width);
    int top = 0;
    while (top < height)
    {
        const uint8_t* row = reached.data() + rowBytes * top;
        int bottom = top + 1;
        while (bottom < height && std::equal(row, row + width, reached.data() + rowBytes * bottom))
            ++bottom;
        int x = 0;
        while (x < width)
        {
            if (!row[x])
            {
                ++x;
                continue;
            }
            const int left = x;
            int right = x;
            while (x < width)
            {
                if (row[x])
                {
                    right = ++x;
                    continue;
                }
                int gapEnd = x;
                while (gapEnd < width && !row[gapEnd])
                    ++gapEnd;
                if (gapEnd >= width || gapEnd - x >= minimumGap)
                    break;
                x = gapEnd;
            }
            rects.push_back(PixelRect{left, top, right, bottom});
        }
        top = bottom;
    }
    return rects;
}

// Where a rectangle's texels lie in the texture drawn from: in the image
// itself, or moved into a packed copy of the visible texels.
struct Placement
{
    int x, y;
};

PolygonInfo meshOfRects(const std::vector<PixelRect>& rects, int width, int height, const std::string& filename,
                        float scale, const std::vector<Placement>* placements = nullptr, int textureWidth = 0,
                        int textureHeight = 0)
{
    if (!placements)
    {
        textureWidth = width;
        textureHeight = height;
    }
    std::vector<V3F_C4B_T2F> vertices;
    std::vector<unsigned short> indices;
    vertices.reserve(rects.size() * 4);
    indices.reserve(rects.size() * 6);
    for (size_t index = 0; index < rects.size(); ++index)
    {
        const PixelRect& rect = rects[index];
        const int shiftX = placements ? (*placements)[index].x - rect.left : 0;
        const int shiftY = placements ? (*placements)[index].y - rect.top : 0;
        const auto base = static_cast<unsigned short>(vertices.size());
        // Corners top-left, bottom-left, top-right, bottom-right, as a
        // sprite's quad, drawn 0 1 2, 3 2 1.
        for (const auto& [x, y] : {std::pair<int, int>{rect.left, rect.top}, {rect.left, rect.bottom},
                                   {rect.right, rect.top}, {rect.right, rect.bottom}})
        {
            V3F_C4B_T2F vertex;
            vertex.vertices = Vec3(x / scale, (height - y) / scale, 0.0f);
            vertex.colors = Color4B::WHITE;
            vertex.texCoords = Tex2F{static_cast<float>(x + shiftX) / textureWidth,
                                     static_cast<float>(y + shiftY) / textureHeight};
            vertices.push_back(vertex);
        }
        for (unsigned short corner : {0, 1, 2, 3, 2, 1})
            indices.push_back(static_cast<unsigned short>(base + corner));
    }
    PolygonInfo borrowed;
    TrianglesCommand::Triangles triangles;
    triangles.verts = vertices.data();
    triangles.vertCount = static_cast<int64_t>(vertices.size());
    triangles.indices = indices.data();
    triangles.indexCount = static_cast<int64_t>(indices.size());
    borrowed.setTriangles(triangles);
    borrowed.setRect(Rect(0, 0, static_cast<float>(width), static_cast<float>(height)));
    borrowed.setFilename(filename);
    // A copy owns its arrays; the vectors go with this frame.
    return PolygonInfo(borrowed);
}

// Texels copied around each packed rectangle from the image's own
// neighbours (the edge texel repeated beyond the image's border, as
// clamping would read it), so filtering at the rectangle's edge reads what
// it would have read in the image.
constexpr int kGutter = 2;

// Shelves of rectangles, tallest first, in rows as wide as the image and
// its gutters. The placements are of the rectangles' top-left texels.
std::vector<Placement> packRects(const std::vector<PixelRect>& rects, int width, int* packedHeight)
{
    std::vector<size_t> order(rects.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto heightOf = [&](size_t i) { return rects[i].bottom - rects[i].top; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return heightOf(a) > heightOf(b); });
    const int packedWidth = width + 2 * kGutter;
    std::vector<Placement> placements(rects.size());
    int x = 0, y = 0, shelf = 0;
    for (size_t i : order)
    {
        const int w = rects[i].right - rects[i].left + 2 * kGutter;
        const int h = heightOf(i) + 2 * kGutter;
        if (x + w > packedWidth)
        {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        placements[i] = Placement{x + kGutter, y + kGutter};
        x += w;
        shelf = std::max(shelf, h);
    }
    *packedHeight = y + shelf;
    return placements;
}

// The packed texels: every rectangle with its gutter, transparent between.
std::vector<unsigned char> packTexels(const Image& image, const std::vector<PixelRect>& rects,
                                      const std::vector<Placement>& placements, int packedWidth, int packedHeight)
{
    const int width = image.getWidth();
    const int height = image.getHeight();
    std::vector<unsigned char> packed(static_cast<size_t>(packedWidth) * packedHeight * 4, 0);
    const unsigned char* texels = image.getData();
    for (size_t i = 0; i < rects.size(); ++i)
    {
        const PixelRect& rect = rects[i];
        for (int y = rect.top - kGutter; y < rect.bottom + kGutter; ++y)
        {
            const int sourceY = std::clamp(y, 0, height - 1);
            const int destinationY = placements[i].y + (y - rect.top);
            for (int x = rect.left - kGutter; x < rect.right + kGutter; ++x)
            {
                const int sourceX = std::clamp(x, 0, width - 1);
                const int destinationX = placements[i].x + (x - rect.left);
                std::copy_n(texels + (static_cast<size_t>(sourceY) * width + sourceX) * 4, 4,
                            packed.data() + (static_cast<size_t>(destinationY) * packedWidth + destinationX) * 4);
            }
        }
    }
    return packed;
}

} // namespace

PolygonInfo TransparentCells::meshOf(const Image& image, const std::string& filename, int minimumGap)
{
    return meshOf(image, filename, Director::getInstance()->getContentScaleFactor(), minimumGap);
}

PolygonInfo TransparentCells::meshOf(const Image& image, const std::string& filename, float contentScale,
                                     int minimumGap)
{
    const int width = image.getWidth();
    const int height = image.getHeight();
    if (width <= 0 || height <= 0 || !image.getData())
        return PolygonInfo();
    const std::vector<PixelRect> whole{PixelRect{0, 0, width, height}};
    if (image.getRenderFormat() != Texture2D::PixelFormat::RGBA8888 || !image.hasAlpha())
        return meshOfRects(whole, width, height, filename, contentScale);
    const std::vector<PixelRect> rects =
        reachedRects(reachedTexels(image), width, height, std::max(1, minimumGap));
    if (rects.size() * 4 > std::numeric_limits<unsigned short>::max())
        return meshOfRects(whole, width, height, filename, contentScale);
    return meshOfRects(rects, width, height, filename, contentScale);
}

Sprite* TransparentCells::createSprite(const std::string& filename)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filename);
    Image image;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (fullPath.empty() || !cache || !image.initWithImageFile(fullPath))
    {
        log("TransparentCells: cannot decode image %s", filename.c_str());
        return nullptr;
    }
    const int width = image.getWidth();
    const int height = image.getHeight();
    const float scale = Director::getInstance()->getContentScaleFactor();
    std::vector<PixelRect> rects;
    if (image.getRenderFormat() == Texture2D::PixelFormat::RGBA8888 && image.hasAlpha())
        rects = reachedRects(reachedTexels(image), width, height, kMinimumGap);
    int packedHeight = 0;
    const std::vector<Placement> placements = packRects(rects, width, &packedHeight);
    const int packedWidth = width + 2 * kGutter;
    const bool packs = !rects.empty() && rects.size() * 4 <= std::numeric_limits<unsigned short>::max() &&
                       static_cast<int64_t>(packedWidth) * packedHeight < static_cast<int64_t>(width) * height / 2;
    if (!packs)
    {
        // Cached under the full path, so the sprite's own lookup finds it.
        if (!cache->addImage(&image, fullPath))
            return nullptr;
        return Sprite::create(meshOf(image, fullPath, scale));
    }
    // Only the visible texels are kept, packed: the texture, and the memory
    // it holds, shrink with the clear part of the image.
    const std::vector<unsigned char> texels = packTexels(image, rects, placements, packedWidth, packedHeight);
    Image packed;
    const std::string key = fullPath + "#visible";
    if (!packed.initWithRawData(texels.data(), static_cast<ssize_t>(texels.size()), packedWidth, packedHeight, 8,
                                image.hasPremultipliedAlpha()) ||
        !cache->addImage(&packed, key))
        return nullptr;
    return Sprite::create(meshOfRects(rects, width, height, key, scale, &placements, packedWidth, packedHeight));
}

} // namespace kiln
