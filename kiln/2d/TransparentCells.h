#pragma once

#include <string>
#include <vector>

#include "2d/PolygonInfo.h"

namespace kiln {

class Image;
class Sprite;

// Meshes that leave out the fully transparent parts of an image. An image
// that is mostly clear (an overlay of rulers and grid lines over a whole
// board) costs the rasteriser every pixel of its rectangle when drawn as one
// quad, though most of them change nothing. The mesh covers only the texels
// that are not fully transparent and those within two texels of one (the
// reach of linear filtering, with a texel to spare); every pixel it leaves
// out would have been blended from transparent texels alone and left as it
// was.
class TransparentCells
{
public:
    // Clear gaps narrower than this (texels) inside a row of visible ones
    // are covered anyway: fewer, longer rectangles.
    static constexpr int kMinimumGap = 8;

    // The mesh over the image's visible texels, as a sprite of the whole
    // image would place it (points at the director's content scale, the
    // image's top row at the top), white and opaque, owning its arrays: one
    // rectangle per run of visible texels in each band of rows that are
    // alike. For an image without alpha, or one whose mesh would be too
    // large to index, the whole image as one quad. An empty mesh for an
    // image without pixels.
    static PolygonInfo meshOf(const Image& image, const std::string& filename, int minimumGap = kMinimumGap);
    // The same at a given content scale (points per pixel inverted).
    static PolygonInfo meshOf(const Image& image, const std::string& filename, float contentScale,
                              int minimumGap = kMinimumGap);

    // A sprite of the whole image that draws only its visible texels. The
    // image is decoded once, for its texels and for the texture cache's
    // texture (which later sprites of the file share). Autoreleased; null,
    // with a log line, when the image cannot be decoded.
    //
    // An image whose middle repeats one tile (a grid under a frame of
    // rulers) is drawn instead from three smaller files beside it, named
    // after it: "<name>.repeat.plist", "<name>.tile.png" and
    // "<name>.edges.png". The tile repeats over the cells of the image it
    // draws exactly, as a few rectangles, and the rest (the edges, a mark
    // here and there) is a mesh of its visible texels, packed; the large
    // image is neither decoded nor kept. They are used only while the
    // plist's checksum matches the image file's bytes; a changed image is
    // drawn from its own texels again, and so is one whose plist does not
    // fit it (with a log line).
    static Sprite* createSprite(const std::string& filename);

    // Writes those three files for the PNG image at `imagePath`: the
    // smallest tile its middle repeats, and the texels around the places
    // where it differs from that tile. Texels are copied as the file holds
    // them, so each piece decodes to exactly the texels of the image it
    // stands for. False, with the reason, when the image cannot be read,
    // its middle does not repeat, or a file cannot be written.
    static bool describeRepeats(const std::string& imagePath, std::string* reason);

    // Whether the image's repeat files exist and match it as it is now.
    static bool hasCurrentRepeats(const std::string& filename);
    // The images among the repeat files that are there, by full path: for
    // decoding them ahead of createSprite.
    static std::vector<std::string> repeatImagesOf(const std::string& filename);
};

} // namespace kiln
