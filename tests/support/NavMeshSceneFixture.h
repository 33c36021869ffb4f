#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/Component.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshObstacle.h"
#include "support/NavMeshFiles.h"
#include "support/TestHome.h"

namespace kiln {
namespace testing {

// A running scene without GL carrying a navigation mesh built for the test,
// stepped by hand at 1/60 s.
class NavMeshSceneFixture : public ::testing::Test
{
protected:
    static constexpr float kFrame = 1.0f / 60.0f;

    void TearDown() override
    {
        endScene();
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }

    // A 2 x 2-tile plane covering the whole world unless files has rects.
    NavMesh* load() { return load(planeFiles()); }

    NavMesh* load(const NavMeshFiles& files)
    {
        std::string navPath;
        std::string geomPath;
        const std::string dir = TestHome::makeTempDir("navmesh");
        if (!files.write(dir, &navPath, &geomPath))
            return nullptr;
        return NavMesh::create(navPath, geomPath);
    }

    // Writes the bytes as a navigation-mesh file beside an empty geometry file.
    NavMesh* loadBytes(const std::vector<unsigned char>& bytes)
    {
        const std::string dir = TestHome::makeTempDir("navbytes");
        NavMeshFiles::writeFile(dir + "/nav.bin", bytes);
        NavMeshFiles::writeFile(dir + "/geom.obj", {'#', '\n'});
        return NavMesh::create(dir + "/nav.bin", dir + "/geom.obj");
    }

    static NavMeshFiles planeFiles(int tiles = 2)
    {
        NavMeshFiles files(tiles, tiles);
        files.addRect({0.0f, 0.0f, files.getWorldWidth(), files.getWorldDepth()});
        return files;
    }

    void startScene(NavMesh* mesh)
    {
        scene = Scene::create();
        ASSERT_NE(scene, nullptr);
        scene->retain();
        scene->setNavMesh(mesh);
        scene->onEnter();
    }

    // The scene leaves, and with it the mesh unless the test holds it.
    void endScene()
    {
        if (!scene)
            return;
        scene->onExit();
        scene->release();
        scene = nullptr;
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // The component joins the mesh as the node enters the running scene.
    Node* addNode(const Vec3& position, Component* component = nullptr)
    {
        Node* node = Node::create();
        node->setPosition3D(position);
        if (component)
            node->addComponent(component);
        scene->addChild(node);
        return node;
    }

    // count obstacles of radius 0.3, a metre apart and 16 to a row, from
    // (1, 0, 1); their nodes go to nodes.
    std::vector<NavMeshObstacle*> addObstacleGrid(size_t count, std::vector<Node*>& nodes)
    {
        std::vector<NavMeshObstacle*> obstacles;
        for (size_t i = 0; i < count; ++i)
        {
            NavMeshObstacle* obstacle = NavMeshObstacle::create(0.3f, 1.0f);
            nodes.push_back(addNode(Vec3(1.0f + (i % 16), 0, 1.0f + (i / 16)), obstacle));
            obstacles.push_back(obstacle);
        }
        return obstacles;
    }

    void step(int frames)
    {
        for (int i = 0; i < frames; ++i)
            scene->stepPhysicsAndNavigation(kFrame);
    }

    Scene* scene = nullptr;
};

} // namespace testing
} // namespace kiln
