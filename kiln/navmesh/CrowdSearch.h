#pragma once

#include <vector>

class dtCrowd;
struct dtCrowdAgent;

namespace kiln {

// Keeps every agent within a walking agent's search among those the crowd
// steers it round.
//
// At each update Detour's crowd files its active agents in the cells of its
// neighbour grid that each one's radius covers, and each walking agent then
// takes the agents filed in the cells its search crosses (its collision
// query range each way in x and z), cell row by cell row from the lowest z,
// but no more than MAX_FOUND of them, itself included: past those it drops
// the rest, however near. Of those it took it steers round the
// DT_CROWDAGENT_MAX_NEIGHBOURS (6) nearest whose centre lies within the
// range.
//
// narrow() sets, for the one update that follows, the range of each walking
// agent whose search would cross cells filing more than MAX_FOUND agents to
// the widest range at which they file at most that many, as the grid
// rounds its cells (to the last bit of the float); restore() gives
// each its own range back. The walls an agent avoids stay those gathered at
// its own range. Every agent within the range an agent searches
// with is then among those it takes. So an agent B whose centre lies within
// distance d of A, with d within A's collision query range, is among those
// A steers round (or A has six nearer) unless more than MAX_FOUND - 1 other
// agents are filed in the cells a search of range d from A crosses.
class CrowdSearch
{
public:
    // The most agents one of the crowd's neighbour searches takes.
    static constexpr int MAX_FOUND = 32;

    // Counted at the agents' positions and radii now, as the crowd files
    // them at its update.
    void narrow(dtCrowd* crowd);
    void restore();

    // How many of the crowd's active agents, at most stopAt, a search of
    // range from (x, z) takes from the cells it crosses, as the crowd files
    // them now.
    static int agentsInSearch(dtCrowd* crowd, float x, float z, float range, int stopAt);

    // Cells of the crowd's grid, as the grid numbers them.
    struct CellBox
    {
        int minX;
        int minZ;
        int maxX;
        int maxZ;
        // Filed outside the cells the grid tells apart: the grid may return
        // it from any search.
        bool anywhere;
    };

private:
    struct Narrowed
    {
        dtCrowdAgent* agent;
        float range;
        // Where its walls were gathered, and where the crowd is shown they
        // were while its range is narrowed.
        float center[3];
        float shownCenter[3];
        bool wallsKept;
    };

    // The agents the searcher's own search meets are in _candidates.
    float narrowedRange(int searcher, float range, float inverseCell);
    // Gathers the agent's walls as the crowd would at its own range; true
    // when those it has are still the ones it would have.
    static bool keepWalls(dtCrowd* crowd, dtCrowdAgent* agent, float range);

    std::vector<dtCrowdAgent*> _active;
    std::vector<CellBox> _filed;
    std::vector<int> _candidates;
    std::vector<float> _thresholds;
    std::vector<Narrowed> _narrowed;
    float _cellSize = 0.0f;
};

} // namespace kiln
