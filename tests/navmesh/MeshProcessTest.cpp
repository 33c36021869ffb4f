/*
 * Runs process over three polygons and checks the areas and flags it rewrites, then the
 * connections it attaches.
 */
#include <gtest/gtest.h>

#include <DetourNavMeshBuilder.h>

#include "navmesh/GeomData.h"
#include "navmesh/MeshProcess.h"

TEST(MeshProcess, marksWalkableAreasAndAttachesConnections)
{
    kiln::GeomData geom;
    geom.offMeshConCount = 2;
    kiln::MeshProcess process(&geom);
    dtNavMeshCreateParams params = {};
    params.polyCount = 3;
    // 63 becomes area 0 with flag 1; 5 keeps both its values.
    unsigned char areas[3] = {63, 5, 0};
    unsigned short flags[3] = {0, 9, 0};
    process.process(&params, areas, flags);
    EXPECT_EQ(areas[0], 0);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(areas[1], 5);
    EXPECT_EQ(flags[1], 9);
    EXPECT_EQ(flags[2], 1);
    // Compares addresses: params points into geom's own arrays.
    EXPECT_EQ(params.offMeshConVerts, geom.offMeshConVerts);
    EXPECT_EQ(params.offMeshConDir, geom.offMeshConDirs);
    EXPECT_EQ(params.offMeshConCount, 2);
}
