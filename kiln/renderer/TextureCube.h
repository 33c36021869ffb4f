#pragma once

#include "renderer/Texture2D.h"

#include <string>
#include <vector>

namespace kiln {

class Image;

// A GL cube map made from six image files, one per face. It keeps the 2D
// texture's GL name and reference counting but uploads to the cube-map
// target.
class TextureCube : public Texture2D
{
public:
    // Faces in the order +X, -X, +Y, -Y, +Z, -Z. Null when a face cannot be
    // found, decoded or uploaded.
    static TextureCube* create(const std::string& positive_x, const std::string& negative_x,
                               const std::string& positive_y, const std::string& negative_y,
                               const std::string& positive_z, const std::string& negative_z);

    // Binds the cube map on unit 0, sets the filters and wrap modes, and
    // leaves unit 0 without a cube map.
    void setTexParameters(const _TexParams& texParams);

    // Builds the cube map again from the stored paths; on failure the
    // texture keeps its earlier cube map.
    bool reloadTexture();

    TextureCube();
    ~TextureCube() override;

protected:
    bool init(const std::string& positive_x, const std::string& negative_x, const std::string& positive_y,
              const std::string& negative_y, const std::string& positive_z, const std::string& negative_z);

    std::vector<std::string> _imgPath;
};

} // namespace kiln
