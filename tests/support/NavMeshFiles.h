#pragma once

#include <string>
#include <vector>

namespace kiln {
namespace testing {

// Builds navigation-mesh and geometry files for tests with Recast and the
// tile-cache layer builder: flat rectangles, at height 0 unless given one
// (a rectangle 2 or more above another is a layer of its own there), cut
// into tiles of at most 48 x 48 cells so each fits the mesh's 32000-byte
// arena. Built for agents of radius 0.6 and height 2 on cells of 0.3 unless
// scaled.
class NavMeshFiles
{
public:
    struct Rect
    {
        float minX, minZ, maxX, maxZ;
        float y = 0.0f;
    };

    struct Connection
    {
        float start[3];
        float end[3];
        float radius;
        int bidirectional;
    };

    // One tile-cache layer given cell by cell, row by row (x fastest).
    struct Layer
    {
        int width;
        int height;
        // In cells of height above the layer's floor.
        std::vector<unsigned char> heights;
        // DT_TILECACHE_NULL_AREA for no cell.
        std::vector<unsigned char> areas;
        // Each cell's connection byte as the tile cache reads it: the low
        // four bits the neighbours it walks to, the high four its portals
        // (directions -x, +z, +x, -z). Empty for those Recast would give
        // it, walking to every walkable neighbour within the climb.
        std::vector<unsigned char> connections = {};
        // Where buildLayersBytes puts it: its tile and its floor's height.
        int tileX = 0;
        int tileZ = 0;
        float floor = -1.0f;
    };

    // Cell size 0.3, tiles of tileCells cells; the world spans tilesX by
    // tilesZ tiles from the origin.
    NavMeshFiles(int tilesX, int tilesZ, int tileCells = 32);

    // Every length of the files, cells and agent included, times scale: the
    // same mesh for a model at that scale (1/12: agents of radius 0.05 on
    // cells of 0.025). Rects and connections are given at the scaled size.
    void setScale(float scale) { _scale = scale; }
    // The walkable radius the files' header gives, whatever the mesh was
    // built for (0: the built one), as a file for smaller agents has it.
    void setHeaderWalkableRadius(float radius) { _headerWalkableRadius = radius; }
    // How many obstacles the mesh has room for, in its slots and its tile
    // cache (128 unless given).
    void setMaxObstacles(int count) { _maxObstacles = count; }
    // Moves the whole world, its rects and connections with it, so that its
    // corner lies at (x, y, z) instead of the origin.
    void setOrigin(float x, float y, float z)
    {
        _origin[0] = x;
        _origin[1] = y;
        _origin[2] = z;
    }
    // The same at height 0.
    void setOrigin(float x, float z) { setOrigin(x, 0.0f, z); }
    float getOriginX() const { return _origin[0]; }
    float getOriginZ() const { return _origin[2]; }

    // A navigation-mesh file of one tile holding the layer as it is, each
    // cell connected to the walkable neighbours within the climb as Recast
    // would connect them; mesh and tile-cache tiles are the layer's size and
    // the parameters those of buildNavMeshBytes. Empty when it cannot be
    // packed.
    static std::vector<unsigned char> buildLayerBytes(const Layer& layer);
    // The same for several layers, each on its own tile and floor, layers on
    // one tile stacked in the order given; every one is the first's size.
    static std::vector<unsigned char> buildLayersBytes(const std::vector<Layer>& layers);

    void addRect(const Rect& rect) { _rects.push_back(rect); }
    void addConnection(const Connection& connection) { _connections.push_back(connection); }
    float getWorldWidth() const;
    float getWorldDepth() const;

    // The navigation-mesh file's bytes, or empty when Recast fails.
    std::vector<unsigned char> buildNavMeshBytes() const;
    std::string buildGeomText() const;

    // Writes both files into dir as nav.bin and geom.obj; false on failure.
    bool write(const std::string& dir, std::string* navPath, std::string* geomPath) const;

    static bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes);

private:
    int _tilesX;
    int _tilesZ;
    int _tileCells;
    float _scale = 1.0f;
    float _headerWalkableRadius = 0.0f;
    int _maxObstacles = 128;
    float _origin[3] = {0.0f, 0.0f, 0.0f};
    std::vector<Rect> _rects;
    std::vector<Connection> _connections;
};

} // namespace testing
} // namespace kiln
