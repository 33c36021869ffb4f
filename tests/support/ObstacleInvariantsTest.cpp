/*
 * Puts cylinder obstacles on a loaded navigation mesh in a stepped scene and compares the fault
 * texts that obstacleFaults returns with the ones expected. The first test adds and removes an
 * obstacle through a scene node, the second hands its requests straight to the tile cache. The
 * checker gets the cylinders as arguments, so leaving one out, or asking before the cache has done
 * its work, provokes the faults on purpose.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <DetourTileCache.h>

#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshObstacle.h"
#include "support/NavMeshSceneFixture.h"
#include "support/ObstacleInvariants.h"

using namespace kiln;
using kiln::testing::ObstacleCylinder;
using kiln::testing::obstacleFaults;

namespace {

using ObstacleInvariantsScene = kiln::testing::NavMeshSceneFixture;

// Looks for a fragment in any of the faults, so the tests depend neither on the order of the
// messages nor on parts left out of the fragment, such as the number of cells.
bool anyHas(const std::vector<std::string>& faults, const std::string& text)
{
    for (const std::string& fault : faults)
    {
        if (fault.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// What the obstacle gate leaves holds: the obstacle stands whole, and the
// check says so only when it is told of the obstacle.
TEST_F(ObstacleInvariantsScene, anObstacleTheMeshTookHoldsOnlyAsTaken)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    const ObstacleCylinder cylinder{Vec3(9.6f, 0, 9.6f), 1.0f, 2.0f};
    Node* node = addNode(cylinder.base, NavMeshObstacle::create(cylinder.radius, cylinder.height));
    step(1);
    EXPECT_EQ(obstacleFaults(mesh, {cylinder}), std::vector<std::string>());

    const std::vector<std::string> untold = obstacleFaults(mesh, {});
    // The cylinder lies over four tiles, and each gives two faults: one for the marks in the tile
    // cache, one for the tile as built.
    EXPECT_EQ(untold.size(), 8u);
    EXPECT_TRUE(anyHas(untold, "tile (0, 0, layer 0): the tile cache marks other cells than its obstacles cover"));
    EXPECT_TRUE(anyHas(untold, "tile (1, 1, layer 0): as built it is not the tile its 0 obstacles leave"));
    // Passed as removed, the same cylinder is named in the messages instead of showing only as
    // tiles that differ.
    const std::vector<std::string> named = obstacleFaults(mesh, {}, {cylinder});
    EXPECT_TRUE(anyHas(named, "the removed obstacle at (9.6, 0, 9.6), radius 1, height 2 still marks"));
    EXPECT_TRUE(anyHas(named, "the removed obstacle at (9.6, 0, 9.6), radius 1, height 2 still stands on tile "
                              "(1, 0, layer 0) as built"));

    node->removeFromParent();
    step(1);
    EXPECT_EQ(obstacleFaults(mesh, {}, {cylinder}), std::vector<std::string>());
}

// Requests given to the tile cache behind the gate's back: one it has not
// yet taken marks nothing, one over four tiles after a single update of the
// tile cache is marked on all four and built on one.
TEST_F(ObstacleInvariantsScene, obstaclesTheTileCacheHasNotCarriedOutAreFound)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    dtTileCache* tileCache = mesh->getTileCache();
    const ObstacleCylinder inside{Vec3(4.0f, 0, 4.0f), 1.0f, 2.0f};
    const float insidePos[3] = {inside.base.x, inside.base.y, inside.base.z};
    dtObstacleRef ref = 0;
    ASSERT_TRUE(dtStatusSucceed(tileCache->addObstacle(insidePos, inside.radius, inside.height, &ref)));
    // No update has run since the request, so the one tile under this cylinder lacks both the mark
    // and the built hole: two faults.
    std::vector<std::string> faults = obstacleFaults(mesh, {inside});
    EXPECT_EQ(faults.size(), 2u);
    EXPECT_TRUE(anyHas(faults, "obstacle at (4, 0, 4), radius 1, height 2 leaves "));
    EXPECT_TRUE(anyHas(faults, " cells of tile (0, 0, layer 0) open in the tile cache's marks"));
    EXPECT_TRUE(anyHas(faults, "obstacle at (4, 0, 4), radius 1, height 2 stands open on tile (0, 0, layer 0) as built"));

    const ObstacleCylinder corner{Vec3(9.6f, 0, 9.6f), 1.0f, 2.0f};
    const float cornerPos[3] = {corner.base.x, corner.base.y, corner.base.z};
    ASSERT_TRUE(dtStatusSucceed(tileCache->addObstacle(cornerPos, corner.radius, corner.height, &ref)));
    tileCache->update(0.0f, mesh->getNavMesh());
    faults = obstacleFaults(mesh, {inside, corner});
    // One of the four tiles under the corner cylinder is built by now, which leaves three faults,
    // none of them about marks.
    EXPECT_EQ(faults.size(), 3u);
    EXPECT_FALSE(anyHas(faults, "marks"));
    EXPECT_TRUE(anyHas(faults, "obstacle at (9.6, 0, 9.6), radius 1, height 2 stands open on tile (1, 1, layer 0)"));
}
