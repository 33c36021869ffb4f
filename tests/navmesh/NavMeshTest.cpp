#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <DetourCrowd.h>

#include "2d/Camera.h"
#include "navmesh/GeomData.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
#include "navmesh/NavMeshDebugDraw.h"
#include "navmesh/NavMeshObstacle.h"
#include "support/NavMeshFiles.h"
#include "support/NavMeshSceneFixture.h"
#include "support/TestHome.h"

using namespace kiln;
using kiln::testing::NavMeshFiles;
using kiln::testing::TestHome;

namespace {

class NavMeshFile : public kiln::testing::NavMeshSceneFixture
{
protected:
    // Writes the bytes as a navigation-mesh file beside an empty geometry file.
    NavMesh* loadBytes(const std::vector<unsigned char>& bytes)
    {
        const std::string dir = TestHome::makeTempDir("navbytes");
        NavMeshFiles::writeFile(dir + "/nav.bin", bytes);
        NavMeshFiles::writeFile(dir + "/geom.obj", {'#', '\n'});
        return NavMesh::create(dir + "/nav.bin", dir + "/geom.obj");
    }

    static void putWord(std::vector<unsigned char>& bytes, size_t offset, int32_t value)
    {
        std::memcpy(bytes.data() + offset, &value, 4);
    }

    static int tileCount(NavMesh* mesh)
    {
        int count = 0;
        const dtNavMesh* nav = mesh->getNavMesh();
        for (int i = 0; i < nav->getMaxTiles(); ++i)
        {
            const dtMeshTile* tile = nav->getTile(i);
            if (tile && tile->header)
                ++count;
        }
        return count;
    }
};

float horizontalDistance(const Vec3& a, const Vec3& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

} // namespace

TEST_F(NavMeshFile, headerFaultsAreRejected)
{
    const std::vector<unsigned char> good = planeFiles().buildNavMeshBytes();
    ASSERT_GT(good.size(), 92u);
    EXPECT_EQ(std::string(good.begin(), good.begin() + 4), "TEST");
    ASSERT_NE(loadBytes(good), nullptr);

    std::vector<unsigned char> reversed = good;
    std::swap(reversed[0], reversed[3]);
    std::swap(reversed[1], reversed[2]);
    EXPECT_EQ(loadBytes(reversed), nullptr);

    std::vector<unsigned char> version2 = good;
    putWord(version2, 4, 2);
    EXPECT_EQ(loadBytes(version2), nullptr);

    EXPECT_EQ(loadBytes(std::vector<unsigned char>(good.begin(), good.begin() + 91)), nullptr);
    EXPECT_EQ(NavMesh::create("/nonexistent/nav.bin", "/nonexistent/geom.obj"), nullptr);
}

TEST_F(NavMeshFile, tileRecordsAreReadOnlyWhileTheyFit)
{
    const std::vector<unsigned char> good = planeFiles().buildNavMeshBytes();
    int32_t firstSize;
    std::memcpy(&firstSize, good.data() + 96, 4);
    const size_t second = 92 + 8 + static_cast<size_t>(firstSize);

    // Tile count 3 with a zero-size second record: one tile.
    std::vector<unsigned char> zeroSize = good;
    putWord(zeroSize, 8, 3);
    putWord(zeroSize, second + 4, 0);
    NavMesh* mesh = loadBytes(zeroSize);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(tileCount(mesh), 1);

    struct Case
    {
        const char* name;
        int32_t size;
        size_t cut;
    };
    const Case cases[] = {
        {"negative size", -5, 0},
        {"size past the end", 1 << 30, 0},
        {"payload cut short", firstSize, second + 8 + 3},
        {"head cut short", firstSize, second + 5},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> bytes = good;
        if (c.cut)
            bytes.resize(c.cut);
        else
            putWord(bytes, second + 4, c.size);
        NavMesh* cutMesh = loadBytes(bytes);
        ASSERT_NE(cutMesh, nullptr) << c.name;
        EXPECT_EQ(tileCount(cutMesh), 1) << c.name;
    }

    // A record shorter than a tile-cache layer header, between two good
    // ones: its eight bytes pass for the start of a layer (magic and
    // version), so the tile cache would read the rest of a header past them
    // and decompress a negative length. Reading stops there.
    int32_t secondSize;
    std::memcpy(&secondSize, good.data() + second + 4, 4);
    std::vector<unsigned char> shortRecord(good.begin(), good.begin() + second);
    const size_t shortAt = shortRecord.size();
    shortRecord.resize(shortAt + 8 + 8);
    putWord(shortRecord, shortAt, 1);
    putWord(shortRecord, shortAt + 4, 8);
    std::memcpy(shortRecord.data() + shortAt + 8, good.data() + 92 + 8, 8);
    shortRecord.insert(shortRecord.end(), good.begin() + second, good.begin() + second + 8 + secondSize);
    putWord(shortRecord, 8, 3);
    NavMesh* shortMesh = loadBytes(shortRecord);
    ASSERT_NE(shortMesh, nullptr);
    EXPECT_EQ(tileCount(shortMesh), 1);
}

TEST_F(NavMeshFile, geometryLinesAreParsedWhateverTheirEnds)
{
    const std::string dir = TestHome::makeTempDir("geom");
    const std::string clean = "c 1 0 2  3 0 4 0.5 1 0 1\nv 1 2 3\n# c comment\n";
    const std::string messy = "\r\n   \tc 1 0 2  3 0 4 0.5 1 0 1\r\n\r\n\nv 1 2 3\r\n# c comment";
    std::string many;
    for (int i = 0; i < 257; ++i)
        many += "c " + std::to_string(i) + " 0 0  1 0 1 0.5 0 0 1\n";
    NavMeshFiles::writeFile(dir + "/nav.bin", planeFiles().buildNavMeshBytes());

    for (const std::string& text : {clean, messy})
    {
        NavMeshFiles::writeFile(dir + "/geom.obj", std::vector<unsigned char>(text.begin(), text.end()));
        NavMesh* mesh = NavMesh::create(dir + "/nav.bin", dir + "/geom.obj");
        ASSERT_NE(mesh, nullptr);
        const GeomData* geom = mesh->getGeomData();
        ASSERT_EQ(geom->offMeshConCount, 1);
        const float expected[6] = {1, 0, 2, 3, 0, 4};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(geom->offMeshConVerts[i], expected[i]);
        EXPECT_FLOAT_EQ(geom->offMeshConRads[0], 0.5f);
        EXPECT_EQ(geom->offMeshConDirs[0], 1);
        EXPECT_EQ(geom->offMeshConFlags[0], 1);
    }
    NavMeshFiles::writeFile(dir + "/geom.obj", std::vector<unsigned char>(many.begin(), many.end()));
    NavMesh* mesh = NavMesh::create(dir + "/nav.bin", dir + "/geom.obj");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getGeomData()->offMeshConCount, 256);
    EXPECT_EQ(mesh->getGeomData()->offMeshConVerts[255 * 6], 255.0f);

    NavMeshFiles::writeFile(dir + "/empty.obj", {});
    EXPECT_EQ(NavMesh::create(dir + "/nav.bin", dir + "/empty.obj"), nullptr);
}

class NavMeshPath : public kiln::testing::NavMeshSceneFixture
{
};

TEST_F(NavMeshPath, pathOnAPlaneIsEvenlySampledAndEndsAtTheTarget)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    std::vector<Vec3> points = {Vec3(99, 99, 99)};
    mesh->findPath(Vec3(2, 0, 2), Vec3(16, 0, 15), points);
    ASSERT_GT(points.size(), 20u);
    EXPECT_EQ(points[0], Vec3(99, 99, 99));
    for (size_t i = 2; i < points.size(); ++i)
        EXPECT_LE(horizontalDistance(points[i - 1], points[i]), 0.5f + 1e-4f) << i;
    EXPECT_NEAR(points.back().x, 16.0f, 1e-3f);
    EXPECT_NEAR(points.back().z, 15.0f, 1e-3f);

    // Same polygon, 0.3 apart: the start and the target.
    std::vector<Vec3> shortPath;
    mesh->findPath(Vec3(5, 0, 5), Vec3(5.3f, 0, 5), shortPath);
    ASSERT_EQ(shortPath.size(), 2u);
    EXPECT_NEAR(shortPath[1].x, 5.3f, 1e-4f);

    std::vector<Vec3> offMesh;
    mesh->findPath(Vec3(-50, 0, -50), Vec3(5, 0, 5), offMesh);
    EXPECT_TRUE(offMesh.empty());
}

TEST_F(NavMeshPath, pathRoutesAroundAnObstacleAfterUpdate)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(2.0f, 2.0f);
    addNode(Vec3(9.6f, 0, 9.6f), obstacle);
    ASSERT_NE(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
    step(3);

    std::vector<Vec3> points;
    mesh->findPath(Vec3(9.6f, 0, 3), Vec3(9.6f, 0, 16), points);
    ASSERT_FALSE(points.empty());
    float closest = 1e9f;
    for (const Vec3& p : points)
        closest = std::min(closest, horizontalDistance(p, Vec3(9.6f, 0, 9.6f)));
    EXPECT_GT(closest, 2.0f);
    EXPECT_NEAR(points.back().z, 16.0f, 1e-3f);
}

TEST_F(NavMeshPath, pathThroughAnOffMeshLinkKeepsItsStartEvenAndContinuesFromItsEnd)
{
    NavMeshFiles files(2, 2);
    files.addRect({0, 0, files.getWorldWidth(), 8});
    files.addRect({0, 11, files.getWorldWidth(), files.getWorldDepth()});
    files.addConnection({{5, 0, 7}, {5, 0, 12}, 0.6f, 1});
    NavMesh* mesh = load(files);
    ASSERT_NE(mesh, nullptr);
    std::vector<Vec3> points;
    mesh->findPath(Vec3(5, 0, 2), Vec3(5, 0, 17), points);
    ASSERT_FALSE(points.empty());
    size_t linkStart = 0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (horizontalDistance(points[i], Vec3(5, 0, 7)) < 1e-3f)
            linkStart = i;
    }
    ASSERT_GT(linkStart, 0u);
    EXPECT_EQ((linkStart + 1) % 2, 0u);
    EXPECT_LT(horizontalDistance(points[linkStart + 1], Vec3(5, 0, 12)), 1e-3f);
    EXPECT_NEAR(points.back().z, 17.0f, 1e-3f);
    EXPECT_LE(points.size(), static_cast<size_t>(NavMesh::MAX_PATH_POINTS));
}

class NavMeshSlots : public kiln::testing::NavMeshSceneFixture
{
};

TEST_F(NavMeshSlots, agentSlotsAreFixedAndReused)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < 129; ++i)
    {
        NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
        addNode(Vec3(1.0f + (i % 16), 0, 1.0f + (i / 16)), agent);
        agents.push_back(agent);
    }
    EXPECT_EQ(agents[127]->getId(), 127);
    EXPECT_EQ(agents[128]->getId(), -1);
    mesh->removeNavMeshAgent(agents[3]);
    EXPECT_EQ(mesh->getAgents()[3], nullptr);
    mesh->addNavMeshAgent(agents[128]);
    EXPECT_EQ(mesh->getAgents()[3], agents[128]);
}

TEST_F(NavMeshSlots, replacingTheMeshReleasesItsAgentsAndObstaclesFirst)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    Node* walker = addNode(Vec3(2, 0, 2), agent);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
    addNode(Vec3(8, 0, 8), obstacle);
    agent->move(Vec3(10, 0, 10));
    step(10);
    ASSERT_NE(agent->getId(), -1);

    scene->setNavMesh(load());
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(agent->getId(), -1);
    EXPECT_EQ(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
    EXPECT_EQ(agent->getVelocity(), Vec3::ZERO);
    step(10);
    walker->removeFromParent();
    step(1);
}

TEST_F(NavMeshSlots, debugDrawQueuesOnlyWhenEnabledAndNeedsNoGL)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    mesh->debugDraw(nullptr);
    EXPECT_TRUE(mesh->getDebugDraw().getVertices().empty());
}

TEST_F(NavMeshSlots, sceneRetainsItsMeshAndDebugCameraAndStepsTheMesh)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    EXPECT_EQ(scene->getNavMesh(), mesh);
    const unsigned int held = mesh->getReferenceCount();
    scene->setNavMesh(mesh);
    EXPECT_EQ(mesh->getReferenceCount(), held);

    kiln::Camera* camera = kiln::Camera::create();
    const unsigned int cameraRefs = camera->getReferenceCount();
    scene->setNavMeshDebugCamera(camera);
    EXPECT_EQ(camera->getReferenceCount(), cameraRefs + 1);
    EXPECT_EQ(scene->getNavMeshDebugCamera(), camera);
    scene->setNavMeshDebugCamera(nullptr);
    EXPECT_EQ(camera->getReferenceCount(), cameraRefs);

    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    Node* node = addNode(Vec3(3, 0, 3), agent);
    agent->move(Vec3(6, 0, 3));
    step(60);
    EXPECT_GT(node->getPosition3D().x, 4.0f);

    scene->setNavMesh(nullptr);
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(agent->getId(), -1);
}
