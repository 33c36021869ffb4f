#include <gtest/gtest.h>

#include <cmath>

#include <DetourCrowd.h>

#include "math/Quaternion.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
#include "support/NavMeshFiles.h"
#include "support/NavMeshSceneFixture.h"

using namespace kiln;
using kiln::testing::NavMeshFiles;

namespace {

class NavMeshAgentScene : public kiln::testing::NavMeshSceneFixture
{
protected:
    NavMeshAgent* addAgent(const Vec3& position, Node** node = nullptr)
    {
        NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
        Node* owner = addNode(position, agent);
        if (node)
            *node = owner;
        return agent;
    }

    // The node's reference axis turned by its rotation.
    static Vec3 facing(const Node* node, const Vec3& axis)
    {
        Vec3 out;
        node->getNodeToParentTransform().transformVector(axis.x, axis.y, axis.z, 0.0f, &out);
        return out;
    }
};

} // namespace

TEST(NavMeshAgentParam, defaultsMatchTheCrowd)
{
    const NavMeshAgentParam p;
    EXPECT_FLOAT_EQ(p.radius, 0.6f);
    EXPECT_FLOAT_EQ(p.height, 2.0f);
    EXPECT_FLOAT_EQ(p.maxAcceleration, 8.0f);
    EXPECT_FLOAT_EQ(p.maxSpeed, 3.5f);
    EXPECT_FLOAT_EQ(p.collisionQueryRange, 7.2f);
    EXPECT_FLOAT_EQ(p.pathOptimizationRange, 18.0f);
    EXPECT_FLOAT_EQ(p.separationWeight, 2.0f);
    EXPECT_EQ(p.updateFlags, 27);
    EXPECT_EQ(p.obstacleAvoidanceType, 3);
    EXPECT_EQ(p.queryFilterType, 0);
    EXPECT_EQ(NavMeshAgent::create(p)->getName(), "___NavMeshAgentComponent___");
}

TEST_F(NavMeshAgentScene, agentSentTenMetresArrivesFacingItsVelocity)
{
    struct Case
    {
        Vec3 from;
        Vec3 to;
    };
    // Along +X and along -Z.
    const Case cases[] = {{Vec3(4, 0, 9), Vec3(14, 0, 9)}, {Vec3(9, 0, 15), Vec3(9, 0, 5)}};
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    for (const Case& c : cases)
    {
        Node* node = nullptr;
        NavMeshAgent* agent = addAgent(c.from, &node);
        ASSERT_NE(agent->getId(), -1);
        float lastTime = 0.0f;
        agent->move(c.to, [&lastTime](NavMeshAgent*, float t) { lastTime = t; });
        step(60);
        // Halfway: the node turns its reference axis (+Z) along the velocity.
        const Vec3 velocity = agent->getVelocity();
        ASSERT_GT(velocity.length(), 1.0f);
        Vec3 dir = velocity;
        dir.normalize();
        const Vec3 face = facing(node, Vec3::UNIT_Z);
        EXPECT_GT(face.dot(dir), 0.99f) << c.to.x << "," << c.to.z;
        step(300);
        const Vec3 pos = node->getPosition3D();
        EXPECT_LT(std::hypot(pos.x - c.to.x, pos.z - c.to.z), 0.1f);
        EXPECT_NEAR(lastTime, 6.0f, 0.05f);
        node->removeFromParent();
    }
}

TEST_F(NavMeshAgentScene, slowVelocityDoesNotTurnTheNode)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    Node* node = nullptr;
    NavMeshAgent* agent = addAgent(Vec3(5, 0, 5), &node);
    step(1);
    dtCrowdAgent* crowdAgent = mesh->getCrowd()->getEditableAgent(agent->getId());
    // Only the sync to the node runs: its velocity is the one set here.
    agent->setSyncFlag(NavMeshAgent::AGENT_TO_NODE);
    crowdAgent->vel[0] = 0.2f;
    crowdAgent->vel[2] = 0.25f;
    agent->syncToNode();
    const Quaternion q = node->getRotationQuat();
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
    crowdAgent->vel[0] = 0.31f;
    crowdAgent->vel[2] = 0.0f;
    agent->syncToNode();
    EXPECT_GT(facing(node, Vec3::UNIT_Z).dot(Vec3::UNIT_X), 0.99f);
    // Straight against the reference axis: still a half turn, not NaN.
    crowdAgent->vel[0] = 0.0f;
    crowdAgent->vel[2] = -1.0f;
    agent->syncToNode();
    EXPECT_GT(facing(node, Vec3::UNIT_Z).dot(-Vec3::UNIT_Z), 0.99f);
}

TEST_F(NavMeshAgentScene, pauseAndResumePushTheStateAtTheNextUpdate)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshAgent* agent = addAgent(Vec3(5, 0, 5));
    step(1);
    agent->pause();
    step(1);
    EXPECT_EQ(mesh->getCrowd()->getAgent(agent->getId())->state, DT_CROWDAGENT_STATE_INVALID);
    agent->resume();
    step(1);
    EXPECT_EQ(agent->getState(), DT_CROWDAGENT_STATE_WALKING);
    EXPECT_EQ(mesh->getCrowd()->getAgent(agent->getId())->state, DT_CROWDAGENT_STATE_WALKING);
}

TEST_F(NavMeshAgentScene, withoutAutoTraverseTheAgentWaitsOnTheLink)
{
    NavMeshFiles files(2, 2);
    files.addRect({0, 0, files.getWorldWidth(), 8});
    files.addRect({0, 11, files.getWorldWidth(), files.getWorldDepth()});
    files.addConnection({{5, 0, 7}, {5, 0, 12}, 0.6f, 1});
    NavMesh* mesh = load(files);
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    Node* node = nullptr;
    NavMeshAgent* agent = addAgent(Vec3(5, 0, 3), &node);
    agent->move(Vec3(5, 0, 16));
    int frames = 0;
    while (!agent->isOnOffMeshLink() && frames < 600)
    {
        step(1);
        ++frames;
    }
    ASSERT_TRUE(agent->isOnOffMeshLink());
    agent->setAutoTraverseOffMeshLink(false);
    const auto link = agent->getCurrentOffMeshLinkData();
    EXPECT_NEAR(link.second.z, 12.0f, 0.7f);

    // A move requested on the link waits for the link's end.
    agent->move(Vec3(8, 0, 16));
    step(300);
    EXPECT_EQ(agent->getState(), DT_CROWDAGENT_STATE_OFFMESH);
    node->setPosition3D(link.second);
    agent->completeOffMeshLink();
    step(1);
    EXPECT_EQ(agent->getState(), DT_CROWDAGENT_STATE_WALKING);
    step(300);
    const Vec3 pos = node->getPosition3D();
    EXPECT_LT(std::hypot(pos.x - 8.0f, pos.z - 16.0f), 0.2f);
}

TEST_F(NavMeshAgentScene, moveCallbackMayRemoveItsOwnAgent)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    Node* node = nullptr;
    NavMeshAgent* agent = addAgent(Vec3(5, 0, 5), &node);
    agent->move(Vec3(10, 0, 5), [node](NavMeshAgent*, float t) {
        if (t > 0.5f)
            node->removeFromParent();
    });
    step(60);
    EXPECT_EQ(mesh->getAgents()[0], nullptr);
    EXPECT_EQ(mesh->getCrowd()->getAgent(0)->active, false);
}

TEST_F(NavMeshAgentScene, removingTheComponentLeavesTheCrowd)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    Node* node = nullptr;
    NavMeshAgent* agent = addAgent(Vec3(5, 0, 5), &node);
    ASSERT_EQ(mesh->getAgents()[0], agent);
    node->removeComponent(agent);
    EXPECT_EQ(mesh->getAgents()[0], nullptr);
    step(2);
}
