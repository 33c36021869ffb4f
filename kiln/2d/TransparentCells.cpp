#include "2d/TransparentCells.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "2d/ShelfPacking.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Value.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

// How far from a cell a visible texel still changes its pixels: linear
// filtering reads one texel across, one more covers rounding at the edge.
constexpr int kFilterReach = 2;

// Rectangles of the image in pixels (top row first), each drawn as two
// triangles, and where they lie when packed.
using PixelRect = ShelfPacking::PixelRect;
using Placement = ShelfPacking::Placement;
constexpr int kGutter = ShelfPacking::kGutter;

// Per texel row, the columns that a visible texel's filter reaches: any
// alpha within kFilterReach texels across and along.
std::vector<uint8_t> reachedTexels(const unsigned char* texels, int width, int height)
{
    const size_t rowBytes = static_cast<size_t>(width);
    std::vector<uint8_t> across(rowBytes * height, 0);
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

// The packed texels: every rectangle with its gutter, transparent between.
std::vector<unsigned char> packTexels(const unsigned char* texels, int width, int height,
                                      const std::vector<PixelRect>& rects, const std::vector<Placement>& placements,
                                      int packedWidth, int packedHeight)
{
    std::vector<unsigned char> packed(static_cast<size_t>(packedWidth) * packedHeight * 4, 0);
    for (size_t i = 0; i < rects.size(); ++i)
        ShelfPacking::copy(texels, width, height, rects[i], placements[i], packed.data(), packedWidth);
    return packed;
}

// The files that draw an image as a repeated tile and its edges.
struct RepeatFiles
{
    std::string plist, tile, edges;
};

RepeatFiles repeatFilesOf(const std::string& imagePath)
{
    const size_t dot = imagePath.rfind('.');
    const size_t slash = imagePath.rfind('/');
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? imagePath.substr(0, dot) : imagePath;
    return RepeatFiles{stem + ".repeat.plist", stem + ".tile.png", stem + ".edges.png"};
}

constexpr int kRepeatFormat = 1;
// The edges are cut into pieces no larger than this, so that a long band
// packs into a texture of modest width.
constexpr int kEdgePieceSize = 256;
constexpr int kEdgesTextureWidth = 1024;

std::string checksumOf(const Data& bytes)
{
    const uLong crc = crc32(0L, bytes.getBytes(), static_cast<uInt>(bytes.getSize()));
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
    return text;
}

// What a repeat plist says, checked against itself.
struct RepeatDescription
{
    int width = 0, height = 0;
    int tileLeft = 0, tileTop = 0, tileWidth = 0, tileHeight = 0;
    // What the repeated tile draws, and where the tile lies for each.
    std::vector<PixelRect> middleRects;
    std::vector<Placement> middlePlacements;
    int edgesWidth = 0, edgesHeight = 0;
    std::vector<PixelRect> edgeRects;
    std::vector<Placement> edgePlacements;
    std::string checksum;
};

int intOf(const ValueMap& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() ? -1 : it->second.asInt();
}

// The size a PNG file's header gives, read without decoding its texels.
bool pngSizeOf(const Data& bytes, int* width, int* height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.getBytes(), static_cast<size_t>(bytes.getSize())))
        return false;
    const bool fits = image.width <= static_cast<png_uint_32>(std::numeric_limits<int>::max()) &&
                      image.height <= static_cast<png_uint_32>(std::numeric_limits<int>::max());
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    png_image_free(&image);
    return fits;
}

// Whether `length` texels from `start` lie within `limit`. In 64 bits: a
// damaged file's numbers near the largest int must not wrap to a small sum.
bool spanWithin(int64_t start, int64_t length, int64_t limit)
{
    return start >= 0 && length > 0 && start + length <= limit;
}

// Reads the description and checks it against itself and against the image
// it stands for, `imageWidth` x `imageHeight` texels.
bool readDescription(const ValueMap& map, int imageWidth, int imageHeight, RepeatDescription* description)
{
    RepeatDescription& d = *description;
    if (intOf(map, "format") != kRepeatFormat)
        return false;
    d.width = intOf(map, "width");
    d.height = intOf(map, "height");
    d.tileLeft = intOf(map, "tileLeft");
    d.tileTop = intOf(map, "tileTop");
    d.tileWidth = intOf(map, "tileWidth");
    d.tileHeight = intOf(map, "tileHeight");
    d.edgesWidth = intOf(map, "edgesWidth");
    d.edgesHeight = intOf(map, "edgesHeight");
    const auto checksum = map.find("checksum");
    const auto middle = map.find("middle");
    const auto edges = map.find("edges");
    if (checksum == map.end() || middle == map.end() || middle->second.getType() != Value::Type::VECTOR ||
        edges == map.end() || edges->second.getType() != Value::Type::VECTOR)
        return false;
    d.checksum = checksum->second.asString();
    // The edges are packed no wider than the image and its gutters.
    if (d.width != imageWidth || d.height != imageHeight || !spanWithin(d.tileLeft, d.tileWidth, d.width) ||
        !spanWithin(d.tileTop, d.tileHeight, d.height) ||
        !spanWithin(0, d.edgesWidth, int64_t{d.width} + 2 * kGutter) || d.edgesHeight <= 0)
        return false;
    auto insideImage = [&d](const PixelRect& rect) {
        return rect.left >= 0 && rect.top >= 0 && rect.right <= d.width && rect.bottom <= d.height &&
               rect.left < rect.right && rect.top < rect.bottom;
    };
    auto rectAt = [](const ValueVector& numbers, size_t i) {
        return PixelRect{numbers[i].asInt(), numbers[i + 1].asInt(), numbers[i + 2].asInt(), numbers[i + 3].asInt()};
    };
    const ValueVector& middleNumbers = middle->second.asValueVector();
    const ValueVector& edgeNumbers = edges->second.asValueVector();
    if (middleNumbers.empty() || middleNumbers.size() % 4 != 0 || edgeNumbers.size() % 6 != 0 ||
        middleNumbers.size() > std::numeric_limits<unsigned short>::max() ||
        edgeNumbers.size() / 6 * 4 > std::numeric_limits<unsigned short>::max())
        return false;
    for (size_t i = 0; i < middleNumbers.size(); i += 4)
    {
        const PixelRect rect = rectAt(middleNumbers, i);
        if (!insideImage(rect))
            return false;
        d.middleRects.push_back(rect);
        // The tile's texel (0, 0) where it lies in the image.
        d.middlePlacements.push_back(Placement{rect.left - d.tileLeft, rect.top - d.tileTop});
    }
    for (size_t i = 0; i < edgeNumbers.size(); i += 6)
    {
        // Inside the image, so its width and height are small and positive.
        const PixelRect rect = rectAt(edgeNumbers, i);
        const Placement at{edgeNumbers[i + 4].asInt(), edgeNumbers[i + 5].asInt()};
        if (!insideImage(rect) || !spanWithin(at.x, rect.right - rect.left, d.edgesWidth) ||
            !spanWithin(at.y, rect.bottom - rect.top, d.edgesHeight))
            return false;
        d.edgeRects.push_back(rect);
        d.edgePlacements.push_back(at);
    }
    return true;
}

// The description of the image file as it is now, or false.
bool currentDescription(const std::string& fullPath, RepeatDescription* description)
{
    const std::string plist = repeatFilesOf(fullPath).plist;
    FileUtils* files = FileUtils::getInstance();
    if (!files->isFileExist(plist))
        return false;
    const ValueMap map = files->getValueMapFromFile(plist);
    const Data bytes = files->getDataFromFile(fullPath);
    if (bytes.isNull())
        return false;
    // A description of an earlier version of the image is left unused
    // without a word: the image has changed since it was written.
    const auto checksum = map.find("checksum");
    if (checksum != map.end() && checksum->second.asString() != checksumOf(bytes))
        return false;
    int width = 0, height = 0;
    if (!pngSizeOf(bytes, &width, &height) || !readDescription(map, width, height, description))
    {
        log("TransparentCells: refused the damaged repeat description %s; %s is drawn from its own texels",
            plist.c_str(), fullPath.c_str());
        return false;
    }
    return true;
}

Sprite* spriteFromRepeats(const std::string& fullPath, TextureCache* cache, float scale)
{
    RepeatDescription d;
    if (!currentDescription(fullPath, &d))
        return nullptr;
    const RepeatFiles files = repeatFilesOf(fullPath);
    Texture2D* tile = cache->addImage(files.tile);
    Texture2D* edges = cache->addImage(files.edges);
    if (!tile || !edges || tile->getPixelsWide() != d.tileWidth || tile->getPixelsHigh() != d.tileHeight ||
        edges->getPixelsWide() != d.edgesWidth || edges->getPixelsHigh() != d.edgesHeight)
    {
        log("TransparentCells: the repeat files of %s do not match it; drawn from its texels", fullPath.c_str());
        return nullptr;
    }
    const std::string edgesPath = FileUtils::getInstance()->fullPathForFilename(files.edges);
    Sprite* sprite = Sprite::create(
        meshOfRects(d.edgeRects, d.width, d.height, edgesPath, scale, &d.edgePlacements, d.edgesWidth, d.edgesHeight));
    if (!sprite)
        return nullptr;
    // The middle: the tile repeated from where it lies in the image.
    tile->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
    const std::string tilePath = FileUtils::getInstance()->fullPathForFilename(files.tile);
    Sprite* middle = Sprite::create(
        meshOfRects(d.middleRects, d.width, d.height, tilePath, scale, &d.middlePlacements, d.tileWidth, d.tileHeight));
    if (!middle)
        return nullptr;
    middle->setAnchorPoint(Vec2::ZERO);
    middle->setPosition(Vec2::ZERO);
    sprite->addChild(middle);
    return sprite;
}

// An image's texels as its file holds them, alpha not multiplied in.
bool readStraightTexels(const std::string& path, std::vector<unsigned char>* texels, int* width, int* height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    texels->resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, texels->data(), 0, nullptr))
    {
        png_image_free(&image);
        return false;
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return true;
}

// Texels of the middle half of the image that differ from the texel
// `period` further along x (or y), counted up to `limit`.
size_t shiftedDifferences(const std::vector<uint32_t>& texels, int width, int height, bool alongX, int period,
                          size_t limit)
{
    const int x0 = width / 4, x1 = width - width / 4;
    const int y0 = height / 4, y1 = height - height / 4;
    const size_t offset = alongX ? static_cast<size_t>(period) : static_cast<size_t>(period) * width;
    const int right = alongX ? x1 - period : x1;
    const int bottom = alongX ? y1 : y1 - period;
    size_t differences = 0;
    for (int y = y0; y < bottom && differences <= limit; ++y)
    {
        const uint32_t* row = texels.data() + static_cast<size_t>(y) * width;
        if (std::memcmp(row + x0, row + x0 + offset, (right - x0) * sizeof(uint32_t)) == 0)
            continue;
        for (int x = x0; x < right; ++x)
            differences += row[x] != row[x + offset];
    }
    return differences;
}

// The smallest shift along x (or y) under which all but a few texels of
// the middle half of the image stay the same (a mark here and there does
// not hide the pattern); 0 when there is none.
constexpr double kStrayTexelShare = 0.01;

int periodOf(const std::vector<uint32_t>& texels, int width, int height, bool alongX)
{
    const int span = alongX ? width - 2 * (width / 4) : height - 2 * (height / 4);
    const size_t compared = static_cast<size_t>(width - 2 * (width / 4)) * (height - 2 * (height / 4));
    const auto limit = static_cast<size_t>(compared * kStrayTexelShare);
    for (int period = 1; period <= span / 2; ++period)
    {
        if (shiftedDifferences(texels, width, height, alongX, period, limit) <= limit)
            return period;
    }
    return 0;
}

// Which texels differ from the tile at (left, top), repeated from there.
std::vector<uint8_t> differencesFromTile(const std::vector<uint32_t>& texels, int width, int height, int left,
                                         int top, int tileWidth, int tileHeight, size_t* count)
{
    std::vector<uint8_t> differs(texels.size(), 0);
    *count = 0;
    for (int y = 0; y < height; ++y)
    {
        const int tileY = top + ((y - top) % tileHeight + tileHeight) % tileHeight;
        const uint32_t* row = texels.data() + static_cast<size_t>(y) * width;
        const uint32_t* tileRow = texels.data() + static_cast<size_t>(tileY) * width;
        for (int x = 0; x < width; ++x)
        {
            const int tileX = left + ((x - left) % tileWidth + tileWidth) % tileWidth;
            if (row[x] != tileRow[tileX])
            {
                differs[static_cast<size_t>(y) * width + x] = 1;
                ++*count;
            }
        }
    }
    return differs;
}

// Square cells of the image, this many texels a side, are each drawn from
// the repeated tile or from the edges' own texels.
constexpr int kRepeatCell = 32;

// The cells whose every pixel the repeated tile draws exactly: no texel
// within the filter's reach (and a texel more) differs from the tile, nor
// lies beyond the image's edge, where the tile would wrap around.
std::vector<uint8_t> tileCells(const std::vector<uint8_t>& differs, int width, int height, int columns, int rows)
{
    // Differing texels above and left of each texel, for sums over boxes.
    const size_t stride = static_cast<size_t>(width) + 1;
    std::vector<uint32_t> sums(stride * (height + 1), 0);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
            sums[(y + 1) * stride + x + 1] = differs[static_cast<size_t>(y) * width + x] + sums[y * stride + x + 1] +
                                             sums[(y + 1) * stride + x] - sums[y * stride + x];
    }
    const int reach = kFilterReach + 1;
    std::vector<uint8_t> cells(static_cast<size_t>(columns) * rows, 0);
    for (int row = 0; row < rows; ++row)
    {
        for (int column = 0; column < columns; ++column)
        {
            const int left = column * kRepeatCell - reach, top = row * kRepeatCell - reach;
            const int right = std::min(width, (column + 1) * kRepeatCell) + reach;
            const int bottom = std::min(height, (row + 1) * kRepeatCell) + reach;
            if (left < 0 || top < 0 || right > width || bottom > height)
                continue;
            const uint32_t inBox = sums[bottom * stride + right] - sums[top * stride + right] -
                                   sums[bottom * stride + left] + sums[top * stride + left];
            cells[static_cast<size_t>(row) * columns + column] = inBox == 0;
        }
    }
    return cells;
}

// Rectangles cut into pieces of at most `size` texels a side.
std::vector<PixelRect> piecesOf(const std::vector<PixelRect>& rects, int size)
{
    std::vector<PixelRect> pieces;
    for (const PixelRect& rect : rects)
    {
        for (int top = rect.top; top < rect.bottom; top += size)
        {
            for (int left = rect.left; left < rect.right; left += size)
                pieces.push_back(PixelRect{left, top, std::min(rect.right, left + size), std::min(rect.bottom, top + size)});
        }
    }
    return pieces;
}

bool saveStraight(const std::vector<unsigned char>& texels, int width, int height, const std::string& path)
{
    Image image;
    return image.initWithRawData(texels.data(), static_cast<ssize_t>(texels.size()), width, height, 8, false) &&
           image.saveToFile(path, false);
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
        reachedRects(reachedTexels(image.getData(), width, height), width, height, std::max(1, minimumGap));
    if (rects.size() * 4 > std::numeric_limits<unsigned short>::max())
        return meshOfRects(whole, width, height, filename, contentScale);
    return meshOfRects(rects, width, height, filename, contentScale);
}

Sprite* TransparentCells::createSprite(const std::string& filename)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filename);
    Image image;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (!fullPath.empty() && cache)
    {
        if (Sprite* repeated = spriteFromRepeats(fullPath, cache, Director::getInstance()->getContentScaleFactor()))
            return repeated;
    }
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
        rects = reachedRects(reachedTexels(image.getData(), width, height), width, height, kMinimumGap);
    int packedHeight = 0;
    const int packedWidth = width + 2 * kGutter;
    const std::vector<Placement> placements = ShelfPacking::pack(rects, packedWidth, &packedHeight);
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
    const std::vector<unsigned char> texels =
        packTexels(image.getData(), width, height, rects, placements, packedWidth, packedHeight);
    Image packed;
    const std::string key = fullPath + "#visible";
    if (!packed.initWithRawData(texels.data(), static_cast<ssize_t>(texels.size()), packedWidth, packedHeight, 8,
                                image.hasPremultipliedAlpha()) ||
        !cache->addImage(&packed, key))
        return nullptr;
    return Sprite::create(meshOfRects(rects, width, height, key, scale, &placements, packedWidth, packedHeight));
}

} // namespace kiln

namespace kiln {

bool TransparentCells::hasCurrentRepeats(const std::string& filename)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filename);
    RepeatDescription description;
    return !fullPath.empty() && currentDescription(fullPath, &description);
}

std::vector<std::string> TransparentCells::repeatImagesOf(const std::string& filename)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(filename);
    std::vector<std::string> images;
    if (fullPath.empty())
        return images;
    const RepeatFiles repeat = repeatFilesOf(fullPath);
    for (const std::string& image : {repeat.tile, repeat.edges})
    {
        if (files->isFileExist(image))
            images.push_back(image);
    }
    return images;
}

bool TransparentCells::describeRepeats(const std::string& imagePath, std::string* reason)
{
    auto fail = [reason](const std::string& why) {
        if (reason)
            *reason = why;
        return false;
    };
    FileUtils* files = FileUtils::getInstance();
    const Data bytes = files->getDataFromFile(imagePath);
    std::vector<unsigned char> straight;
    int width = 0, height = 0;
    if (bytes.isNull() || !readStraightTexels(imagePath, &straight, &width, &height) || width <= 0 || height <= 0)
        return fail("cannot read the PNG image " + imagePath);

    std::vector<uint32_t> texels(static_cast<size_t>(width) * height);
    std::memcpy(texels.data(), straight.data(), texels.size() * sizeof(uint32_t));
    const int tileWidth = periodOf(texels, width, height, true);
    const int tileHeight = periodOf(texels, width, height, false);
    if (tileWidth == 0 || tileHeight == 0)
        return fail("the middle of " + imagePath + " does not repeat");

    // The tile is cut where the image repeats it best: a few places in the
    // middle are tried, as one of them may hold a mark of its own.
    std::vector<uint8_t> differs;
    int tileLeft = 0, tileTop = 0;
    size_t fewest = texels.size() + 1;
    for (int step = 0; step < 3; ++step)
    {
        const int left = width / 4 + step * tileWidth, top = height / 4 + step * tileHeight;
        if (left + tileWidth > width || top + tileHeight > height)
            break;
        size_t count = 0;
        std::vector<uint8_t> candidate =
            differencesFromTile(texels, width, height, left, top, tileWidth, tileHeight, &count);
        if (count < fewest)
        {
            fewest = count;
            differs.swap(candidate);
            tileLeft = left;
            tileTop = top;
        }
    }
    const int columns = (width + kRepeatCell - 1) / kRepeatCell;
    const int rows = (height + kRepeatCell - 1) / kRepeatCell;
    const std::vector<uint8_t> cells = tileCells(differs, width, height, columns, rows);
    std::vector<PixelRect> middleRects = reachedRects(cells, columns, rows, 1);
    for (PixelRect& rect : middleRects)
    {
        rect.left *= kRepeatCell;
        rect.top *= kRepeatCell;
        rect.right = std::min(width, rect.right * kRepeatCell);
        rect.bottom = std::min(height, rect.bottom * kRepeatCell);
    }
    if (middleRects.empty())
        return fail("the middle of " + imagePath + " does not repeat");

    std::vector<unsigned char> tile(static_cast<size_t>(tileWidth) * tileHeight * 4);
    for (int y = 0; y < tileHeight; ++y)
        std::memcpy(tile.data() + static_cast<size_t>(y) * tileWidth * 4,
                    straight.data() + (static_cast<size_t>(tileTop + y) * width + tileLeft) * 4,
                    static_cast<size_t>(tileWidth) * 4);

    // The rest: the visible texels (and their filter's reach) outside the
    // tile's cells, packed with their gutters.
    std::vector<uint8_t> reached = reachedTexels(straight.data(), width, height);
    for (const PixelRect& rect : middleRects)
    {
        for (int y = rect.top; y < rect.bottom; ++y)
            std::fill(reached.begin() + static_cast<size_t>(y) * width + rect.left,
                      reached.begin() + static_cast<size_t>(y) * width + rect.right, uint8_t{0});
    }
    const std::vector<PixelRect> edgeRects =
        piecesOf(reachedRects(reached, width, height, kMinimumGap), kEdgePieceSize);
    if ((edgeRects.size() + middleRects.size()) * 4 > std::numeric_limits<unsigned short>::max())
        return fail("the edges of " + imagePath + " have too many pieces");
    const int edgesWidth = std::min(kEdgesTextureWidth, width + 2 * kGutter);
    int edgesHeight = 0;
    const std::vector<Placement> placements = ShelfPacking::pack(edgeRects, edgesWidth, &edgesHeight);
    edgesHeight = std::max(edgesHeight, 1);
    const std::vector<unsigned char> edges =
        packTexels(straight.data(), width, height, edgeRects, placements, edgesWidth, edgesHeight);

    ValueVector middleNumbers;
    for (const PixelRect& rect : middleRects)
    {
        for (int number : {rect.left, rect.top, rect.right, rect.bottom})
            middleNumbers.push_back(Value(number));
    }
    ValueVector edgeNumbers;
    for (size_t i = 0; i < edgeRects.size(); ++i)
    {
        for (int number : {edgeRects[i].left, edgeRects[i].top, edgeRects[i].right, edgeRects[i].bottom,
                           placements[i].x, placements[i].y})
            edgeNumbers.push_back(Value(number));
    }
    ValueMap description;
    description["format"] = Value(kRepeatFormat);
    description["checksum"] = Value(checksumOf(bytes));
    description["width"] = Value(width);
    description["height"] = Value(height);
    description["tileLeft"] = Value(tileLeft);
    description["tileTop"] = Value(tileTop);
    description["tileWidth"] = Value(tileWidth);
    description["tileHeight"] = Value(tileHeight);
    description["middle"] = Value(middleNumbers);
    description["edgesWidth"] = Value(edgesWidth);
    description["edgesHeight"] = Value(edgesHeight);
    description["edges"] = Value(edgeNumbers);

    const RepeatFiles out = repeatFilesOf(imagePath);
    if (!saveStraight(tile, tileWidth, tileHeight, out.tile) || !saveStraight(edges, edgesWidth, edgesHeight, out.edges))
        return fail("cannot write the pieces of " + imagePath);
    // The plist last: until it is written, the image is drawn as before.
    if (!files->writeValueMapToFile(description, out.plist))
        return fail("cannot write " + out.plist);
    return true;
}

} // namespace kiln
