/*
 * Audits a navigation mesh from outside and reports broken promises as text or as a count. One
 * check files the crowd's active agents again in a grid of its own and searches it; the others
 * compare the mesh's slots with the crowd and the tile cache, in both directions. They read the
 * mesh without changing it, so a test can call them between updates. Lines are gathered in one
 * string, and an empty string means nothing was found.
 */
#include "support/AgentInvariants.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

#include <DetourCrowd.h>
#include <DetourProximityGrid.h>
#include <DetourTileCache.h>

#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
#include "navmesh/NavMeshObstacle.h"

namespace kiln {
namespace testing {

namespace {

// The grid keeps its room to itself; reached as the engine reaches the
// crowd's grid (NavMeshAgent.cpp): an explicit instantiation may name a
// private member, so it hands out a pointer to the member through a friend
// function of the member's tag.
template <typename Tag, typename Tag::type Member>
struct PrivateMember
{
    // Instantiating the template defines this function, which is then found through its tag
    // argument.
    friend typename Tag::type privateMember(Tag) { return Member; }
};

struct GridRoom
{
    using type = int dtProximityGrid::*;
    // Declared here so that a call with a GridRoom finds it; the body comes from the instantiation
    // below.
    friend type privateMember(GridRoom);
};

template struct PrivateMember<GridRoom, &dtProximityGrid::m_poolSize>;

// The grid keeps each filing's cell as a 16-bit number and finds it only
// where the number it keeps is the cell searched.
const double LOWEST_GRID_CELL = -32768.0;
const double HIGHEST_GRID_CELL = 32767.0;

// Declared apart from its definition because GCC takes the attribute in this place on a
// declaration alone. It lets the compiler check the arguments against the format.
void appendLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendLine(std::string& out, const char* format, ...)
{
    // A longer text is cut to 255 characters; the newline is added afterwards, so a cut line still
    // ends as one line.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    out += line;
    out += '\n';
}

// The cell a coordinate falls in, computed as the grid computes it (in
// float, by its inverse cell size).
double gridCell(float coordinate, float inverseCell)
{
    // Kept as a floating-point number, since a far coordinate can give a cell that no int holds.
    return std::floor(coordinate * inverseCell);
}

// A coordinate whose cell, as the grid computes it, is cell.
float insideCell(int cell, float cellSize, float inverseCell)
{
    // The middle of the cell: cell 2 of size 1.8 gives 4.5, and 4.5 / 1.8 = 2.5 floors back to 2.
    // The loops step one float at a time in case rounding landed in a neighbouring cell.
    float coordinate = (static_cast<float>(cell) + 0.5f) * cellSize;
    while (gridCell(coordinate, inverseCell) < cell)
        coordinate = std::nextafter(coordinate, HUGE_VALF);
    while (gridCell(coordinate, inverseCell) > cell)
        coordinate = std::nextafter(coordinate, -HUGE_VALF);
    return coordinate;
}

// The component in slot i of slots names mesh as its own and holds no other
// slot of it; kind names it for the lines.
template <typename Component>
void checkSlot(std::string& out, const NavMesh& mesh, const std::vector<Component*>& slots, size_t i,
               const char* kind)
{
    // The callers skip empty slots first, as the component is used unchecked here.
    const Component* component = slots[i];
    if (component->getNavMesh() != &mesh)
        appendLine(out, "the %s in slot %zu names another mesh as its own", kind, i);
    // The search stops at the first match, so a component in slots 2 and 5 is reported once, from
    // slot 5.
    const size_t first = static_cast<size_t>(std::find(slots.begin(), slots.end(), component) - slots.begin());
    if (first != i)
        appendLine(out, "the %s in slot %zu is in slot %zu too", kind, i, first);
}

// Detour allocates the grid with its own allocator, so it must go back through Detour's free
// function and not through delete.
struct GridDeleter
{
    void operator()(dtProximityGrid* grid) const { dtFreeProximityGrid(grid); }
};

} // namespace

// Rebuilds the crowd's filing and then queries it cell by cell. The rebuilt grid has the same room
// as the crowd's, so filings that would not fit there are dropped here too and show up as missing.
std::string agentsMissingFromNeighbourGrid(const NavMesh& mesh)
{
    dtCrowd* crowd = mesh.getCrowd();
    if (!crowd)
        return {};
    const dtProximityGrid* grid = crowd->getGrid();
    const float cellSize = grid->getCellSize();
    const float inverseCell = 1.0f / cellSize;
    std::unique_ptr<dtProximityGrid, GridDeleter> filed(dtAllocProximityGrid());
    if (!filed || !filed->init(grid->*privateMember(GridRoom()), cellSize))
        return "a grid of the crowd's room could not be made\n";

    // getAgentCount is the crowd's capacity, so the list has room for all active agents.
    std::vector<dtCrowdAgent*> active(crowd->getAgentCount());
    const int count = crowd->getActiveAgents(active.data(), static_cast<int>(active.size()));
    // As the crowd files them: an agent's number is its place among the
    // active ones.
    for (int i = 0; i < count; ++i)
    {
        const float* p = active[i]->npos;
        const float r = active[i]->params.radius;
        filed->addItem(static_cast<unsigned short>(i), p[0] - r, p[2] - r, p[0] + r, p[2] + r);
    }

    std::string out;
    // A query gives an agent's number once however many cells it is filed in, so count entries are
    // enough.
    std::vector<unsigned short> found(count > 0 ? count : 1);
    for (int i = 0; i < count; ++i)
    {
        const dtCrowdAgent* agent = active[i];
        const float* p = agent->npos;
        const float r = agent->params.radius;
        // With cells of 1.8, an agent at x = 5 with radius 0.6 covers 4.4 to 5.6, which is cells 2
        // to 3.
        const double lowX = gridCell(p[0] - r, inverseCell);
        const double highX = gridCell(p[0] + r, inverseCell);
        const double lowZ = gridCell(p[2] - r, inverseCell);
        const double highZ = gridCell(p[2] + r, inverseCell);
        // The agent's fixed place in the crowd, for the message; i is its place among the active
        // ones and shifts as others leave.
        const int crowdIndex = static_cast<int>(agent - crowd->getAgent(0));
        // Written as a negation so that a NaN, which fails every comparison, is reported here as
        // well. It must come before the casts to int below.
        if (!(lowX >= LOWEST_GRID_CELL && highX <= HIGHEST_GRID_CELL && lowZ >= LOWEST_GRID_CELL &&
              highZ <= HIGHEST_GRID_CELL))
        {
            appendLine(out, "crowd agent %d at (%g, %g, %g), radius %g, covers cells %.0f to %.0f, %.0f to %.0f of %g, "
                            "past those the grid numbers",
                       crowdIndex, p[0], p[1], p[2], r, lowX, highX, lowZ, highZ, cellSize);
            continue;
        }
        bool missing = false;
        // The first cell that misses the agent ends both loops, so an agent adds at most one line.
        for (int z = static_cast<int>(lowZ); z <= static_cast<int>(highZ) && !missing; ++z)
        {
            for (int x = static_cast<int>(lowX); x <= static_cast<int>(highX) && !missing; ++x)
            {
                const float cx = insideCell(x, cellSize, inverseCell);
                const float cz = insideCell(z, cellSize, inverseCell);
                // The box is a single point, so one cell is searched.
                const int n = filed->queryItems(cx, cz, cx, cz, found.data(), count);
                // Entries past n are left from earlier queries and must not be looked at.
                missing = std::find(found.begin(), found.begin() + n, i) == found.begin() + n;
                if (missing)
                    appendLine(out, "crowd agent %d at (%g, %g, %g), radius %g, is not found in cell (%d, %d) of %g",
                               crowdIndex, p[0], p[1], p[2], r, x, z, cellSize);
            }
        }
    }
    return out;
}

// Goes from the slots to the crowd while counting holders, then from the crowd back to the counts.
// The obstacles are then checked against the tile cache and against one another.
std::string componentsNotOwnedByTheirMesh(const NavMesh& mesh)
{
    std::string out;
    dtCrowd* crowd = mesh.getCrowd();
    const std::vector<NavMeshAgent*>& agents = mesh.getAgents();
    // Without a crowd this is empty, so any id fails the range test below and the null crowd is
    // not touched.
    std::vector<int> holders(crowd ? crowd->getAgentCount() : 0, 0);
    for (size_t i = 0; i < agents.size(); ++i)
    {
        const NavMeshAgent* agent = agents[i];
        if (!agent)
            continue;
        checkSlot(out, mesh, agents, i, "agent");
        const int id = agent->getId();
        if (id < 0 || id >= static_cast<int>(holders.size()))
            appendLine(out, "the agent in slot %zu has no crowd agent (id %d)", i, id);
        else if (!crowd->getAgent(id)->active)
            appendLine(out, "the agent in slot %zu holds crowd agent %d, which is not active", i, id);
        else
            ++holders[id];
    }
    for (size_t id = 0; id < holders.size(); ++id)
    {
        // 0 means a crowd agent that no component holds, 2 or more a shared one. Inactive agents
        // that are held were reported above.
        if (crowd->getAgent(static_cast<int>(id))->active && holders[id] != 1)
            appendLine(out, "crowd agent %zu is active and held by %d of the slots' agents", id, holders[id]);
    }

    dtTileCache* tileCache = mesh.getTileCache();
    const std::vector<NavMeshObstacle*>& obstacles = mesh.getObstacles();
    for (size_t i = 0; i < obstacles.size(); ++i)
    {
        const NavMeshObstacle* obstacle = obstacles[i];
        if (!obstacle)
            continue;
        checkSlot(out, mesh, obstacles, i, "obstacle");
        if (obstacle->getTileCache() != tileCache)
            appendLine(out, "the obstacle in slot %zu is not in the mesh's tile cache", i);
        const uint32_t id = obstacle->getObstacleId();
        if (id == NavMeshObstacle::INVALID_ID)
            continue;
        // One touching no tile holds a ref of the gate's own, with no salt,
        // that the tile cache never gives.
        const bool gatesOwn = tileCache && tileCache->decodeObstacleIdSalt(id) == 0;
        // The ref carries a salt as well as an index, so a ref to an obstacle since removed gives
        // null even when its place is in use again.
        const dtTileCacheObstacle* held = tileCache ? tileCache->getObstacleByRef(id) : nullptr;
        if (!gatesOwn && (!held || held->state == DT_OBSTACLE_EMPTY))
            appendLine(out, "the obstacle in slot %zu holds %u, no obstacle of the mesh's tile cache", i, id);
        // Looking at earlier slots alone reports a pair once. The same component in both slots is
        // left out, as checkSlot has told of it.
        for (size_t j = 0; j < i; ++j)
        {
            if (obstacles[j] && obstacles[j] != obstacle && obstacles[j]->getObstacleId() == id)
                appendLine(out, "the obstacles in slots %zu and %zu hold the same obstacle %u", j, i, id);
        }
    }
    return out;
}

// Looks from the tile cache towards the slots, the opposite way to the obstacle checks above.
int standingObstaclesNoComponentHolds(const NavMesh& mesh)
{
    const dtTileCache* tileCache = mesh.getTileCache();
    if (!tileCache)
        return 0;
    const std::vector<NavMeshObstacle*>& obstacles = mesh.getObstacles();
    int unheld = 0;
    // The count is the cache's capacity, so empty places are visited too and skipped by their
    // state, as are obstacles being removed.
    for (int i = 0; i < tileCache->getObstacleCount(); ++i)
    {
        const dtTileCacheObstacle* standing = tileCache->getObstacle(i);
        if (standing->state != DT_OBSTACLE_PROCESSING && standing->state != DT_OBSTACLE_PROCESSED)
            continue;
        // Compared with its salt, so a component with an old ref to this place does not count as a
        // holder.
        const dtObstacleRef ref = tileCache->getObstacleRef(standing);
        const bool held = std::any_of(obstacles.begin(), obstacles.end(), [ref](const NavMeshObstacle* obstacle) {
            return obstacle && obstacle->getObstacleId() == ref;
        });
        unheld += !held;
    }
    return unheld;
}

} // namespace testing
} // namespace kiln
