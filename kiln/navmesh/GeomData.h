#pragma once

#include <cstdint>

namespace kiln {

// The off-mesh connections read from a geometry file, laid out as Detour's
// off-mesh connection parameters take them (by pointer, unchanged).
struct GeomData
{
    static constexpr int MAX_OFFMESH_CONNECTIONS = 256;

    // Start x, y, z and end x, y, z of each connection.
    float offMeshConVerts[MAX_OFFMESH_CONNECTIONS * 6] = {};
    float offMeshConRads[MAX_OFFMESH_CONNECTIONS] = {};
    // 1 = bidirectional, 0 = one way.
    uint8_t offMeshConDirs[MAX_OFFMESH_CONNECTIONS] = {};
    uint8_t offMeshConAreas[MAX_OFFMESH_CONNECTIONS] = {};
    uint16_t offMeshConFlags[MAX_OFFMESH_CONNECTIONS] = {};
    uint32_t offMeshConId[MAX_OFFMESH_CONNECTIONS] = {};
    int32_t offMeshConCount = 0;
};

} // namespace kiln
