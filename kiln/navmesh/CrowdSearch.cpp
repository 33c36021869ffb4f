#include "navmesh/CrowdSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <DetourCommon.h>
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

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float floatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Without branches: it runs for every pair of agents in a crowd.
bool meets(const CrowdSearch::CellBox& search, const CrowdSearch::CellBox& filed)
{
    return filed.anywhere | ((search.minX <= filed.maxX) & (filed.minX <= search.maxX) &
                             (search.minZ <= filed.maxZ) & (filed.minZ <= search.maxZ));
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
        if (!searchBox(agent->npos[0], agent->npos[2], range, inverseCell, &search))
            continue;
        // A narrower search meets only agents the agent's own one meets.
        _candidates.resize(static_cast<size_t>(count));
        size_t met = 0;
        for (int j = 0; j < count; ++j)
        {
            _candidates[met] = j;
            met += (j != i) & meets(search, _filed[j]);
        }
        _candidates.resize(met);
        if (static_cast<int>(met) < MAX_FOUND)
            continue;
        const float narrowed = narrowedRange(i, range, inverseCell);
        if (narrowed == range)
            continue;
        Narrowed entry{agent, range, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, keepWalls(crowd, agent, range)};
        if (entry.wallsKept)
        {
            float* center = const_cast<float*>(agent->boundary.getCenter());
            dtVcopy(entry.center, center);
            dtVcopy(center, agent->npos);
            dtVcopy(entry.shownCenter, agent->npos);
        }
        _narrowed.push_back(entry);
        agent->params.collisionQueryRange = narrowed;
    }
}

bool CrowdSearch::keepWalls(dtCrowd* crowd, dtCrowdAgent* agent, float range)
{
    // The walls an agent avoids are gathered within its range, again once it
    // has gone a quarter of the range from where they were gathered. They
    // are gathered here as the crowd would at the agent's own range, and the
    // crowd, whose test at the narrowed range would gather fewer and far
    // more often, is shown the agent at their centre for the update.
    dtNavMeshQuery* query = const_cast<dtNavMeshQuery*>(crowd->getNavMeshQuery());
    const dtQueryFilter* filter = crowd->getFilter(agent->params.queryFilterType);
    dtLocalBoundary& walls = agent->boundary;
    const float reach = range * 0.25f;
    if (!query || !filter)
        return false;
    if (dtVdist2DSqr(agent->npos, walls.getCenter()) > reach * reach || !walls.isValid(query, filter))
    {
        walls.update(agent->corridor.getFirstPoly(), agent->npos, range, query, filter);
        return false;
    }
    return true;
}

float CrowdSearch::narrowedRange(int searcher, float range, float inverseCell)
{
    const dtCrowdAgent* agent = _active[searcher];
    const float x = agent->npos[0];
    const float z = agent->npos[2];
    const float cell = _cellSize;
    // The range from which each other agent is in the search: its cells meet
    // the search's once the search reaches the nearer edge of its box's
    // cells, from either side.
    std::vector<float>& thresholds = _thresholds;
    thresholds.resize(_candidates.size());
    int alwaysIn = 0;
    float nearestGrowth = std::numeric_limits<float>::infinity();
    for (size_t k = 0; k < _candidates.size(); ++k)
    {
        const CellBox& box = _filed[_candidates[k]];
        const float alongX = std::max(box.minX * cell - x, x - (box.maxX + 1) * cell);
        const float alongZ = std::max(box.minZ * cell - z, z - (box.maxZ + 1) * cell);
        const float t = box.anywhere ? 0.0f : std::max(0.0f, std::max(alongX, alongZ));
        alwaysIn += t <= 0.0f;
        nearestGrowth = t > 0.0f ? std::min(nearestGrowth, t) : nearestGrowth;
        thresholds[k] = t;
    }

    // Up to MAX_FOUND - 1 others beside the searcher: the range stops short
    // of the one that would be the MAX_FOUND-th other. Where more are in
    // every search however short, nothing keeps them all; the range is then
    // the widest that takes no more than the shortest one does.
    float target;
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
    float narrowed = std::nextafter(target, 0.0f);

    // The estimate above is rounded otherwise than the grid rounds its
    // cells, to either side. Counted as the grid counts, the range steps
    // down until it takes no more than the limit, first by what the grid can
    // tell apart at the agent's coordinates; then it grows back, bit by bit
    // of the float, to the widest that still does. A search's cells only
    // grow with its range, so that one is exact: a narrower search that
    // takes no more than the limit crosses no cell it does not.
    const float smallest = std::numeric_limits<float>::min();
    const float nudge = (std::max(std::fabs(agent->npos[0]), std::fabs(agent->npos[2])) + narrowed) *
                        std::numeric_limits<float>::epsilon();
    auto fits = [&](float r) {
        CellBox search;
        if (!searchBox(agent->npos[0], agent->npos[2], r, inverseCell, &search))
            return false;
        // The searcher and the candidates it meets.
        int n = 1;
        for (size_t k = 0; k < _candidates.size() && n <= limit; ++k)
            n += meets(search, _filed[_candidates[k]]);
        return n <= limit;
    };
    // A range known to take more, or the agent's own.
    float over = range;
    bool fit = fits(narrowed);
    for (int step = 0; !fit && step < ULP_STEPS + SHRINK_STEPS && narrowed > smallest; ++step)
    {
        over = narrowed;
        narrowed = step < ULP_STEPS && narrowed > 2 * nudge ? narrowed - nudge : narrowed * 0.75f;
        fit = fits(narrowed);
    }
    if (!fit)
        return std::max(narrowed, smallest);
    if (over == range)
    {
        // The estimate fits: the first range found past it that does not
        // bounds the growth.
        for (float probe = nudge; narrowed + probe < range; probe *= 2.0f)
        {
            if (!fits(narrowed + probe))
            {
                over = narrowed + probe;
                break;
            }
            narrowed += probe;
        }
        if (over == range && fits(range))
            return range;
    }
    // Positive floats are ordered as their bits are.
    uint32_t fitBits = bitsOf(narrowed);
    uint32_t overBits = bitsOf(over);
    while (overBits - fitBits > 1)
    {
        const uint32_t midBits = fitBits + (overBits - fitBits) / 2;
        if (fits(floatOf(midBits)))
            fitBits = midBits;
        else
            overBits = midBits;
    }
    return floatOf(fitBits);
}

void CrowdSearch::restore()
{
    for (const Narrowed& narrowed : _narrowed)
    {
        dtCrowdAgent* agent = narrowed.agent;
        agent->params.collisionQueryRange = narrowed.range;
        // Unless the crowd gathered the walls anew after all, they are where
        // they were gathered.
        float* center = const_cast<float*>(agent->boundary.getCenter());
        if (narrowed.wallsKept && dtVequal(center, narrowed.shownCenter))
            dtVcopy(center, narrowed.center);
    }
    _narrowed.clear();
}

} // namespace kiln
