#pragma once

#include <DetourTileCache.h>

namespace kiln {

struct GeomData;

// Marks the tile cache's walkable polygons as ground that every query filter
// accepts and attaches the geometry's off-mesh connections to each tile the
// tile cache builds.
class MeshProcess : public dtTileCacheMeshProcess
{
public:
    // geomData: not owned; may be null (no connections).
    explicit MeshProcess(GeomData* geomData);
    ~MeshProcess() override;

    void process(struct dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override;

private:
    GeomData* _geomData;
};

} // namespace kiln
