/*
 * Makes up a repeatable set of saved circuits: ids, part lists as JSON, preference entries and
 * thumbnail pictures. Everything is computed from a circuit's index, without randomness or the
 * current time, so repeated calls give the same data. The JSON and the pictures take their parts
 * from one function and therefore show the same board. Pictures are painted pixel by pixel on the
 * CPU from the art files, which must load first.
 */
#include "support/StoredCircuits.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/Ref.h"
#include "platform/Image.h"
#include "platform/UserDefault.h"

namespace kiln {
namespace testing {

namespace {

// The newest circuit's time, seconds since the epoch (2026-03-01 18:00 UTC).
constexpr time_t kNewestCircuitTime = 1772388000;
// Sizes the array of part images, and Options must name exactly this many.
constexpr int kPartKinds = 8;

// A thumbnail shows the board's view at zoom 1 (board points 512 to 1536
// across, 384 to 1152 up), at 0.625 pixels a point.
constexpr float kPixelsPerPoint = 0.625f;
// The view of 1024 by 768 points comes to 640 by 480 pixels at this scale. Its top is kept because
// picture rows run down while board points run up.
constexpr float kViewLeft = 512.0f;
constexpr float kViewTop = 1152.0f;
// The board's tiles and its grid repeat every 128 points (256 pixels of
// their images).
constexpr float kTilePoints = 128.0f;
constexpr float kArtPixelsPerPoint = 2.0f;

struct Part
{
    int kind;
    float x, y, rotation;
};

// Spreads parts in rows of 20, shifted as a whole by the circuit. Part 21 of circuit 1 has kind 22
// % 8 = 6, rotation 1980 % 360 = 180, x = 560 + 46 + 97 = 703 and y = 420 + 70 + 53 = 543. All
// values are whole, so partsJson loses nothing when it casts them to int.
Part partOf(int circuit, int index)
{
    Part part;
    part.kind = (index + circuit) % kPartKinds;
    part.rotation = static_cast<float>(((index + circuit) * 90) % 360);
    part.x = static_cast<float>(560 + (index % 20) * 46 + (circuit * 97) % 240);
    part.y = static_cast<float>(420 + (index / 20) * 70 + (circuit * 53) % 180);
    return part;
}

// Uses UTC, so ids and names do not change with the machine's time zone. A result that does not
// fit the buffer gives an empty string.
std::string formatTime(time_t time, const char* format)
{
    tm utc = {};
    gmtime_r(&time, &utc);
    char text[64];
    const size_t length = strftime(text, sizeof text, format, &utc);
    return std::string(text, length);
}

// One decoded image of the art, with straight colours in floats' reach.
struct ArtImage
{
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    bool premultiplied = false;
    std::vector<uint8_t> pixels;

    bool load(const std::string& path)
    {
        // The pixels are copied out because the image is released before returning, whether it
        // decoded or not. Formats other than RGBA8888 and RGB888 count as unreadable.
        Image* image = new Image();
        const bool decoded = image->initWithImageFileThreadSafe(path) &&
                             (image->getRenderFormat() == Texture2D::PixelFormat::RGBA8888 ||
                              image->getRenderFormat() == Texture2D::PixelFormat::RGB888);
        if (decoded)
        {
            width = image->getWidth();
            height = image->getHeight();
            bytesPerPixel = image->getRenderFormat() == Texture2D::PixelFormat::RGBA8888 ? 4 : 3;
            premultiplied = bytesPerPixel == 4 && image->hasPremultipliedAlpha();
            pixels.assign(image->getData(), image->getData() + static_cast<size_t>(width) * height * bytesPerPixel);
        }
        image->release();
        if (!decoded)
            std::fprintf(stderr, "StoredCircuits: cannot read the art %s\n", path.c_str());
        return decoded;
    }

    // Lays pixel (u, v) (v from the top, wrapped) over the RGB colour.
    void blendOnto(int u, int v, float* rgb) const
    {
        // The second modulo brings negative positions into range: with a width of 256, -1 becomes
        // 255. An image must have loaded first, as an empty one would divide by zero.
        u = ((u % width) + width) % width;
        v = ((v % height) + height) % height;
        const uint8_t* pixel = pixels.data() + (static_cast<size_t>(v) * width + u) * bytesPerPixel;
        const float alpha = bytesPerPixel == 4 ? pixel[3] / 255.0f : 1.0f;
        for (int channel = 0; channel < 3; ++channel)
        {
            // Premultiplied colours already contain their alpha. A straight 200 at alpha 0.2 adds
            // 40, and over a background of 100 the result is 40 + 80 = 120.
            const float source = premultiplied ? pixel[channel] : pixel[channel] * alpha;
            rgb[channel] = source + rgb[channel] * (1.0f - alpha);
        }
    }
};

struct Art
{
    ArtImage tiles;
    ArtImage grid;
    ArtImage parts[kPartKinds];

    bool load(const StoredCircuits::Options& options)
    {
        if (options.partImages.size() != kPartKinds)
        {
            std::fprintf(stderr, "StoredCircuits: %d part images wanted, %d given\n", kPartKinds,
                         static_cast<int>(options.partImages.size()));
            return false;
        }
        std::string folder = options.resourceDirectory;
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        // Loading stops at the first image that fails, so a false result can leave the art partly
        // filled.
        bool loaded = tiles.load(folder + "res/base.png") && grid.load(folder + "res/base_scale.tile.png");
        for (int kind = 0; loaded && kind < kPartKinds; ++kind)
            loaded = parts[kind].load(folder + options.partImages[kind]);
        return loaded;
    }
};

// A small brightness change, -1 to 1, of its own for every pixel.
int grainAt(int circuit, int column, int row)
{
    // Unsigned arithmetic wraps by definition, so the hash is the same everywhere. The remainder 0
    // to 2 is moved down to -1 to 1.
    uint32_t hash = static_cast<uint32_t>(circuit) * 2654435761u ^ static_cast<uint32_t>(column) * 40503u ^
                    static_cast<uint32_t>(row) * 2246822519u;
    hash ^= hash >> 15;
    hash *= 2246822519u;
    hash ^= hash >> 13;
    return static_cast<int>(hash % 3) - 1;
}

// Paints each pixel from back to front: tiles, grid, then the parts in index order, so later parts
// cover earlier ones. Rows are stored from the top as RGBA.
std::vector<uint8_t> draw(const Art& art, int circuit, int partCount)
{
    std::vector<Part> parts;
    for (int index = 0; index < partCount; ++index)
        parts.push_back(partOf(circuit, index));

    const int width = StoredCircuits::kThumbnailWidth;
    const int height = StoredCircuits::kThumbnailHeight;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row)
    {
        for (int column = 0; column < width; ++column)
        {
            // Half a pixel is added to sample at the centre: column 0 lies at x = 512.8 and row 0
            // at y = 1151.2.
            const float x = kViewLeft + (column + 0.5f) / kPixelsPerPoint;
            const float y = kViewTop - (row + 0.5f) / kPixelsPerPoint;
            float rgb[3] = {0.0f, 0.0f, 0.0f};
            const int u = static_cast<int>(std::fmod(x, kTilePoints) * kArtPixelsPerPoint);
            // Measures downwards, since image rows count from the top. Row 0 gives 2304 - 1151.2 =
            // 1152.8, which leaves 0.8 after whole tiles and so pixel row 1. Doubling the view's
            // top keeps the value positive, and as 1152 is nine whole tiles it does not shift the
            // pattern.
            const int v = static_cast<int>(std::fmod(kViewTop * 2 - y, kTilePoints) * kArtPixelsPerPoint);
            art.tiles.blendOnto(u, v, rgb);
            art.grid.blendOnto(u, v, rgb);
            for (const Part& part : parts)
            {
                const ArtImage& image = art.parts[part.kind];
                const float halfWidth = image.width / kArtPixelsPerPoint / 2;
                const float halfHeight = image.height / kArtPixelsPerPoint / 2;
                const float dx = x - part.x;
                const float dy = y - part.y;
                // However the part is turned, it reaches no further along an axis than the sum of
                // its half sizes. This cheap test spares most pixels the sine and cosine.
                const float reach = halfWidth + halfHeight;
                if (std::fabs(dx) > reach || std::fabs(dy) > reach)
                    continue;
                // Rotations are clockwise: turn the point back into the part's own frame.
                const float radians = part.rotation * 3.14159265f / 180.0f;
                // At 90 degrees a point 10 below the centre (dx 0, dy -10) becomes localX 10, the
                // part's right edge side, which a clockwise quarter turn does point down.
                const float localX = dx * std::cos(radians) - dy * std::sin(radians);
                const float localY = dx * std::sin(radians) + dy * std::cos(radians);
                if (std::fabs(localX) >= halfWidth || std::fabs(localY) >= halfHeight)
                    continue;
                // Moves the origin from the part's centre to its top left corner, with y flipped,
                // and goes from points to image pixels.
                image.blendOnto(static_cast<int>((localX + halfWidth) * kArtPixelsPerPoint),
                                static_cast<int>((halfHeight - localY) * kArtPixelsPerPoint), rgb);
            }
            // The board drawn scaled with linear filtering never repeats
            // exactly, and so compresses as poorly as a real thumbnail.
            const float grain = static_cast<float>(grainAt(circuit, column, row));
            uint8_t* out = pixels.data() + (static_cast<size_t>(row) * width + column) * 4;
            // The added half rounds to nearest when the cast cuts off the fraction. Clamping comes
            // first, because converting an out-of-range float to a byte is undefined.
            for (int channel = 0; channel < 3; ++channel)
                out[channel] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, rgb[channel] + grain + 0.5f)));
            out[3] = 255;
        }
    }
    return pixels;
}

bool writePng(const std::vector<uint8_t>& pixels, const std::string& path)
{
    Image* image = new Image();
    const bool written = image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                                StoredCircuits::kThumbnailWidth, StoredCircuits::kThumbnailHeight, 8,
                                                false) &&
                         image->saveToFile(path, false);
    image->release();
    if (!written)
        std::fprintf(stderr, "StoredCircuits: cannot write %s\n", path.c_str());
    return written;
}

} // namespace

std::string StoredCircuits::circuitId(int circuit)
{
    // Each index goes one minute further back, so ids are distinct and index 0 is the newest.
    return formatTime(kNewestCircuitTime - 60 * static_cast<time_t>(circuit), "%Y%m%d%H%M%S");
}

std::vector<std::string> StoredCircuits::circuitIds(int count)
{
    std::vector<std::string> ids;
    for (int index = 0; index < count; ++index)
        ids.push_back(circuitId(index));
    return ids;
}

// Zero parts give "[]".
std::string StoredCircuits::partsJson(int circuit, int parts)
{
    std::string json = "[";
    for (int index = 0; index < parts; ++index)
    {
        const Part part = partOf(circuit, index);
        if (index > 0)
            json += ",";
        json += "{\"rot\":" + std::to_string(static_cast<int>(part.rotation)) + ",\"type\":" +
                std::to_string(part.kind) + ",\"x\":" + std::to_string(static_cast<int>(part.x)) + ",\"y\":" +
                std::to_string(static_cast<int>(part.y)) + "}";
    }
    return json + "]";
}

// Returns only the inside of a dictionary, without the document around it. The ids in the list are
// the keys of the entries that follow, so each listed circuit has its parts. The JSON holds quotes
// but no '&' or '<', so it can stand in the XML unescaped.
std::string StoredCircuits::preferences(const Options& options)
{
    const std::vector<std::string> ids = circuitIds(options.circuits);
    std::string list = "[";
    std::string circuits;
    for (int index = 0; index < options.circuits; ++index)
    {
        // The same time as in circuitId, so a circuit's name and id agree.
        const time_t created = kNewestCircuitTime - 60 * static_cast<time_t>(index);
        if (index > 0)
            list += ",";
        list += "{\"id\":\"" + ids[index] + "\",\"name\":\"" + formatTime(created, "%Y-%m-%d  %H : %M : %S") + "\"}";
        circuits += "<key>" + ids[index] + "</key><string>" + partsJson(index, options.partsPerCircuit) +
                    "</string>\n";
    }
    list += "]";
    return "<key>open</key><true/><key>Help</key><integer>1</integer>\n<key>savelist</key><string>" + list +
           "</string>\n" + circuits;
}

// Returns an empty vector when the art cannot be loaded. The art is read anew on each call.
std::vector<uint8_t> StoredCircuits::drawThumbnail(int circuit, const Options& options)
{
    Art art;
    if (!art.load(options))
        return std::vector<uint8_t>();
    return draw(art, circuit, options.partsPerCircuit);
}

// Stops at the first picture that cannot be written and leaves the earlier ones in place.
bool StoredCircuits::writeThumbnails(const std::string& writablePath, const Options& options)
{
    auto art = std::make_unique<Art>();
    if (!art->load(options))
        return false;
    const std::filesystem::path folder = std::filesystem::path(writablePath) / "screen";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::vector<std::string> ids = circuitIds(options.circuits);
    // At least one picture must be drawn, and a zero would break the modulo below.
    const int distinct = std::max(1, options.distinctPictures);
    for (int index = 0; index < options.circuits; ++index)
    {
        const std::filesystem::path path = folder / (ids[index] + ".png");
        if (index < distinct)
        {
            if (!writePng(draw(*art, index, options.partsPerCircuit), path.string()))
                return false;
            continue;
        }
        // With three distinct pictures, circuit 7 reuses that of circuit 1. The indexes rise, so
        // the picture reused has already been written.
        const std::filesystem::path drawn = folder / (ids[index % distinct] + ".png");
        std::filesystem::create_hard_link(drawn, path, error);
        // Where a hard link cannot be made, a copy takes its place. A copy that succeeds clears
        // `error`, so the next test reports only the failure of both.
        if (error)
            std::filesystem::copy_file(drawn, path, error);
        if (error)
        {
            std::fprintf(stderr, "StoredCircuits: cannot write %s: %s\n", path.c_str(), error.message().c_str());
            return false;
        }
    }
    return true;
}

// Sets one entry per circuit in the running UserDefault, under the ids and with the JSON that
// preferences() would write, but without the list of circuits.
void StoredCircuits::store(int circuits, int parts)
{
    UserDefault* defaults = UserDefault::getInstance();
    for (int circuit = 0; circuit < circuits; ++circuit)
        defaults->setStringForKey(circuitId(circuit).c_str(), partsJson(circuit, parts));
}

} // namespace testing
} // namespace kiln
