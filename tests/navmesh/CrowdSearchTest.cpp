#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <DetourCrowd.h>
#include <DetourProximityGrid.h>

#include "navmesh/CrowdSearch.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
#include "support/NavMeshSceneFixture.h"

using namespace kiln;

namespace {

struct GridDeleter
{
    void operator()(dtProximityGrid* grid) const { dtFreeProximityGrid(grid); }
};

class CrowdSearchTest : public kiln::testing::NavMeshSceneFixture
{
protected:
    // The crowd's active agents filed as the crowd files them at its
    // update, in a grid of its cells with room for all.
    void fileAgents(dtCrowd* crowd)
    {
        active.resize(crowd->getAgentCount());
        active.resize(crowd->getActiveAgents(active.data(), static_cast<int>(active.size())));
        grid.reset(dtAllocProximityGrid());
        ASSERT_TRUE(grid && grid->init(65535, crowd->getGrid()->getCellSize()));
        for (size_t i = 0; i < active.size(); ++i)
        {
            const float* p = active[i]->npos;
            const float r = active[i]->params.radius;
            grid->addItem(static_cast<unsigned short>(i), p[0] - r, p[2] - r, p[0] + r, p[2] + r);
        }
    }

    // What Detour's grid gives a search of range from agent, without a cap.
    std::vector<unsigned short> search(const dtCrowdAgent* agent, float range) const
    {
        std::vector<unsigned short> ids(active.size());
        const float* p = agent->npos;
        ids.resize(grid->queryItems(p[0] - range, p[2] - range, p[0] + range, p[2] + range, ids.data(),
                                    static_cast<int>(ids.size())));
        return ids;
    }

    std::vector<dtCrowdAgent*> active;
    std::unique_ptr<dtProximityGrid, GridDeleter> grid;
};

// Narrowed, every walking agent's search takes from Detour's grid no more
// agents than Detour keeps of one search, so every agent whose centre lies
// within its range is among them; the range is the widest that does so,
// to the float's last bit as the grid rounds its cells (or, where more agents than that are filed in the agent's own cells, the
// widest that takes no more than the shortest search does); and each agent
// has its own range back after restore.
TEST_F(CrowdSearchTest, narrowedSearchesTakeEveryAgentWithinThem)
{
    struct Crowd
    {
        const char* name;
        int count;
        float spacing;
        int perRow;
        bool narrows;
    };
    const Crowd crowds[] = {
        {"apart", 12, 3.0f, 4, false},         {"rows of the head-on walk", 100, 1.25f, 11, true},
        {"overlapping", 128, 0.5f, 16, true}, {"stacked", 60, 0.0f, 1, false},
        {"a column", 64, 0.25f, 1, true},    {"a spiral round a cell's corner", 40, 0.2f, 0, true},
    };
    for (const Crowd& crowd : crowds)
    {
        SCOPED_TRACE(crowd.name);
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        for (int i = 0; i < crowd.count; ++i)
        {
            NavMeshAgentParam param;
            // Ranges of either side of the cells' size, some long.
            param.collisionQueryRange = 1.0f + (i % 5) * 1.7f;
            // perRow 0: a sunflower spiral round a point 0.2 from the
            // corner of four cells, which put cells' edges a float's
            // rounding inside or outside the searches of its agents.
            const float turn = 2.399f * static_cast<float>(i);
            const float out = crowd.spacing * std::sqrt(static_cast<float>(i));
            const Vec3 at = crowd.perRow == 0
                                ? Vec3(11.0f + out * std::cos(turn), 0, 11.0f + out * std::sin(turn))
                                : Vec3(2.0f + (i % crowd.perRow) * crowd.spacing, 0,
                                       2.0f + (i / crowd.perRow) * crowd.spacing);
            addNode(at, NavMeshAgent::create(param));
        }
        step(1);
        dtCrowd* dt = mesh->getCrowd();
        fileAgents(dt);
        std::vector<float> own;
        for (const dtCrowdAgent* agent : active)
            own.push_back(agent->params.collisionQueryRange);

        CrowdSearch narrowing;
        narrowing.narrow(dt);
        const float cell = dt->getGrid()->getCellSize();
        int narrowed = 0;
        for (size_t i = 0; i < active.size(); ++i)
        {
            const dtCrowdAgent* agent = active[i];
            ASSERT_EQ(agent->state, DT_CROWDAGENT_STATE_WALKING);
            const float range = agent->params.collisionQueryRange;
            SCOPED_TRACE(i);
            ASSERT_GT(range, 0.0f);
            ASSERT_LE(range, own[i]);
            const std::vector<unsigned short> found = search(agent, range);
            const size_t shortest = search(agent, 1e-30f).size();
            const size_t limit = std::max<size_t>(CrowdSearch::MAX_FOUND, shortest);
            EXPECT_LE(found.size(), limit);
            EXPECT_EQ(CrowdSearch::agentsInSearch(dt, agent->npos[0], agent->npos[2], range, 1000),
                      static_cast<int>(found.size()));
            for (size_t j = 0; j < active.size() && found.size() <= CrowdSearch::MAX_FOUND; ++j)
            {
                const float dx = active[j]->npos[0] - agent->npos[0];
                const float dz = active[j]->npos[2] - agent->npos[2];
                const bool within = dx * dx + dz * dz <= range * range;
                EXPECT_TRUE(!within || std::find(found.begin(), found.end(), j) != found.end()) << "agent " << j;
            }
            if (range < own[i])
            {
                ++narrowed;
                EXPECT_GT(search(agent, std::nextafter(range, own[i])).size(), limit)
                    << "range " << range << " own " << own[i] << " at " << agent->npos[0] << ", " << agent->npos[2]
                    << " found " << found.size() << " cell " << cell;
            }
        }
        EXPECT_EQ(narrowed > 0, crowd.narrows);

        narrowing.restore();
        for (size_t i = 0; i < active.size(); ++i)
            EXPECT_EQ(active[i]->params.collisionQueryRange, own[i]);
        endScene();
    }
}

} // namespace
