#pragma once

#include <string>

namespace kiln {

class NavMesh;

namespace testing {

// Checks of what a navigation mesh promises its agents and obstacles (the
// class comments of NavMesh, NavMeshAgent and NavMeshObstacle), read from
// the mesh's crowd, tile cache and slots. Each says what it found broken,
// one fault a line, and is empty when the promise holds.

// N2: every active agent of the crowd is where the crowd's neighbour
// searches find it. The crowd files its active agents at each update, each
// in every cell of its neighbour grid that the agent's box (its position
// plus and minus its radius, in x and z) covers. This files them as the
// crowd does, at their positions and radii now, in a grid of the crowd's own
// cells and room, and looks for each agent in every one of those cells, as a
// search passing there would.
std::string agentsMissingFromNeighbourGrid(const NavMesh& mesh);

// N5: every agent and obstacle in the mesh's slots belongs to this mesh and
// no other: it names this mesh as its own, holds one slot, and its crowd
// agent or tile-cache obstacle (while it has one; one touching no tile has a
// ref of the gate's own instead) is this mesh's and no other component's;
// and every active agent of the crowd is a slot's.
std::string componentsNotOwnedByTheirMesh(const NavMesh& mesh);

// Obstacles standing in the tile cache (being added or added) that no
// obstacle in the slots holds. One removed goes only once the tile cache
// has taken the removal, at an update with nothing before it: ask when the
// mesh has caught up, after updates in which nothing was added or removed.
int standingObstaclesNoComponentHolds(const NavMesh& mesh);

} // namespace testing
} // namespace kiln
