#pragma once

#include <string>
#include <vector>

namespace kiln {

// Small images packed into one texture, each a sprite frame named after
// its file. Sprites of different images then share a texture, and the
// renderer draws a run of them in one batch instead of one draw call
// each. Every image is packed with a gutter of its own edge texels, so a
// sprite of a frame draws the same pixels as a sprite of the file.
class PackedImages
{
public:
    // Widest packed texture, in texels.
    static constexpr int kMaximumWidth = 2048;

    // Decodes the images (RGBA or RGB PNGs and the like), packs them into
    // one texture cached under `key`, and adds to the sprite frame cache
    // one frame per file, named as the file is given. Packed again under a
    // key whose frames are no longer all there, the new texture replaces
    // the one cached under it. False, with a log line and nothing added,
    // when an image cannot be decoded, has another pixel format, or is too
    // wide.
    static bool pack(const std::vector<std::string>& files, const std::string& key);
};

} // namespace kiln
