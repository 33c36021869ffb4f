/*
 * Adjusts each tile's polygons before Detour builds its navmesh data: areas and flags first, then
 * the geometry's connection arrays are lent to the build.
 */
#include "navmesh/MeshProcess.h"

#include <DetourNavMeshBuilder.h>
#include <DetourTileCacheBuilder.h>

#include "navmesh/GeomData.h"

namespace kiln {

MeshProcess::MeshProcess(GeomData* geomData)
    : _geomData(geomData)
{
}

MeshProcess::~MeshProcess() = default;

void MeshProcess::process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags)
{
    for (int i = 0; i < params->polyCount; ++i)
    {
        if (polyAreas[i] == DT_TILECACHE_WALKABLE_AREA)
        {
            polyAreas[i] = 0;
            // A polygon with no flag bits set fails Detour's query filter; areas matching neither
            // branch keep their flags.
            polyFlags[i] = 1;
        }
        else if (polyAreas[i] == 0)
        {
            polyFlags[i] = 1;
        }
    }

    if (!_geomData)
        return;
    // Only pointers are handed over, so the geometry must outlive the tile's build.
    params->offMeshConVerts = _geomData->offMeshConVerts;
    params->offMeshConRad = _geomData->offMeshConRads;
    params->offMeshConFlags = _geomData->offMeshConFlags;
    params->offMeshConAreas = _geomData->offMeshConAreas;
    params->offMeshConDir = _geomData->offMeshConDirs;
    params->offMeshConUserID = _geomData->offMeshConId;
    params->offMeshConCount = _geomData->offMeshConCount;
}

} // namespace kiln
