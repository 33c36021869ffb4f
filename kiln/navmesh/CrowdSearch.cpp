#include "navmesh/CrowdSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <DetourCrowd.h>
#include <DetourProximityGrid.h>

namespace kiln {

namespace {

// The grid keeps each filing's cell as a 16-bit number: one filed past
// these matches a search wherever its number wraps to.
const float LOWEST_CELL = -32768.0f;
const float HIGHEST_CELL = 32767.0f;
// Steps down from the first estimate before the range is simply shrunk.
const int ULP_STEPS = 8;
const int SHRINK_STEPS = 64;

// The cell of a coordinate as the grid computes it (in float, by its
// inverse cell size); false when the grid cannot number it.
bool cellOf(float coordinate, float inverseCell, int* cell)
{
    const float c = std::floor(coordinate * inverseCell);
    if (!(c >= LOWEST_CELL && c <= HIGHEST_CELL))
        return false;
    *cell = static_cast<int>(c);
    return true;
}

CrowdSearch::CellBox boxOf(float x, float z, float halfWidth, float inverseCell)
{
    CrowdSearch::CellBox box{0, 0, 0, 0, false};
    const bool numbered = cellOf(x - halfWidth, inverseCell, &box.minX) &&
                          cellOf(z - halfWidth, inverseCell, &box.minZ) &&
                          cellOf(x + halfWidth, inverseCell, &box.maxX) && cellOf(z + halfWidth, inverseCell, &box.maxZ);
    box.anywhere = !numbered;
    return box;
}

CrowdSearch::CellBox filedBox(const dtCrowdAgent* agent, float inverseCell)
{
    return boxOf(agent->npos[0], agent->npos[2], agent->params.radius, inverseCell);
}

// A search's cells; false when they are not all numbered by the grid (the
// searcher is past the mesh's cells, where no count holds).
bool searchBox(float x, float z, float range, float inverseCell, CrowdSearch::CellBox* box)
{
    *box = boxOf(x, z, range, inverseCell);
    return !box->anywhere;
}

bool meets(const CrowdSearch::CellBox& search, const CrowdSearch::CellBox& filed)
{
    return filed.anywhere || (search.minX <= filed.maxX && filed.minX <= search.maxX && search.minZ <= filed.maxZ &&
                              filed.minZ <= search.maxZ);
}

int countMeeting(const CrowdSearch::CellBox& search, const std::vector<CrowdSearch::CellBox>& filed, int count,
                 int stopAt)
{
    int n = 0;
    for (int i = 0; i < count && n < stopAt; ++i)
        n += meets(search, filed[i]);
    return n;
}

} // namespace

int CrowdSearch::agentsInSearch(dtCrowd* crowd, float x, float z, float range, int stopAt)
{
    if (!crowd || !crowd->getGrid())
        return 0;
    const float inverseCell = 1.0f / crowd->getGrid()->getCellSize();
    CellBox search;
    if (!searchBox(x, z, range, inverseCell, &search))
        return 0;
    int n = 0;
    for (int i = 0; i < crowd->getAgentCount() && n < stopAt; ++i)
    {
        const dtCrowdAgent* agent = crowd->getAgent(i);
        if (agent->active)
            n += meets(search, filedBox(agent, inverseCell));
    }
    return n;
}

void CrowdSearch::narrow(dtCrowd* crowd)
{
    _narrowed.clear();
    if (!crowd || !crowd->getGrid())
        return;
    _active.resize(static_cast<size_t>(crowd->getAgentCount()));
    const int count = crowd->getActiveAgents(_active.data(), static_cast<int>(_active.size()));
    if (count <= MAX_FOUND)
        return;
    _cellSize = crowd->getGrid()->getCellSize();
    const float inverseCell = 1.0f / _cellSize;
    _filed.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        _filed[i] = filedBox(_active[i], inverseCell);
    for (int i = 0; i < count; ++i)
    {
        dtCrowdAgent* agent = _active[i];
        if (agent->state != DT_CROWDAGENT_STATE_WALKING)
            continue;
        const float range = agent->params.collisionQueryRange;
        CellBox search;
        if (!searchBox(agent->npos[0], agent->npos[2], range, inverseCell, &search) ||
            countMeeting(search, _filed, count, MAX_FOUND + 1) <= MAX_FOUND)
            continue;
        _narrowed.push_back({agent, range});
        agent->params.collisionQueryRange = narrowedRange(i, range, inverseCell);
    }
}

float CrowdSearch::narrowedRange(int searcher, float range, float inverseCell)
{
    const int count = static_cast<int>(_filed.size());
    const dtCrowdAgent* agent = _active[searcher];
    const double x = agent->npos[0];
    const double z = agent->npos[2];
    const double cell = _cellSize;
    // The range from which each other agent is in the search: its cells meet
    // the search's once the search reaches the nearer edge of its box's
    // cells, from either side.
    std::vector<double>& thresholds = _thresholds;
    thresholds.clear();
    int alwaysIn = 0;
    double nearestGrowth = std::numeric_limits<double>::infinity();
    for (int j = 0; j < count; ++j)
    {
        if (j == searcher)
            continue;
        const CellBox& box = _filed[j];
        double t = 0.0;
        if (!box.anywhere)
            t = std::max({0.0, box.minX * cell - x, x - (box.maxX + 1) * cell, box.minZ * cell - z,
                          z - (box.maxZ + 1) * cell});
        if (t <= 0.0)
            ++alwaysIn;
        else
            nearestGrowth = std::min(nearestGrowth, t);
        thresholds.push_back(t);
    }

    // Up to MAX_FOUND - 1 others beside the searcher: the range stops short
    // of the one that would be the MAX_FOUND-th other. Where more are in
    // every search however short, nothing keeps them all; the range is then
    // the widest that takes no more than the shortest one does.
    double target;
    int limit = MAX_FOUND;
    if (alwaysIn > MAX_FOUND - 1)
    {
        target = nearestGrowth;
        limit = alwaysIn + 1;
    }
    else
    {
        const auto nth = thresholds.begin() + (MAX_FOUND - 1);
        std::nth_element(thresholds.begin(), nth, thresholds.end());
        target = *nth;
    }
    // Past the range the agent has, nothing is gained.
    if (target > range)
        return range;
    float narrowed = std::nextafter(static_cast<float>(target), 0.0f);

    // The estimate above is in exact arithmetic; the grid computes its cells
    // in float. Counted as the grid counts, the range steps down until it
    // takes no more than the limit, first by what the grid can tell apart at
    // the agent's coordinates.
    const float smallest = std::numeric_limits<float>::min();
    const float nudge = (std::max(std::fabs(agent->npos[0]), std::fabs(agent->npos[2])) + narrowed) *
                        std::numeric_limits<float>::epsilon();
    auto fits = [&](float r) {
        CellBox search;
        return searchBox(agent->npos[0], agent->npos[2], r, inverseCell, &search) &&
               countMeeting(search, _filed, count, limit + 1) <= limit;
    };
    for (int step = 0; step < ULP_STEPS + SHRINK_STEPS && narrowed > smallest && !fits(narrowed); ++step)
        narrowed = step < ULP_STEPS && narrowed > 2 * nudge ? narrowed - nudge : narrowed * 0.75f;
    return std::max(narrowed, smallest);
}

void CrowdSearch::restore()
{
    for (const Narrowed& narrowed : _narrowed)
        narrowed.agent->params.collisionQueryRange = narrowed.range;
    _narrowed.clear();
}

} // namespace kiln
