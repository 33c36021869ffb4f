#pragma once

#include <string>
#include <vector>

#include "math/Vec3.h"

namespace kiln {

class NavMesh;

namespace testing {

// An obstacle's cylinder as it was given to the engine: the world position
// of its base's centre, its radius and its height.
struct ObstacleCylinder
{
    Vec3 base;
    float radius;
    float height;
};

// The promise the navigation mesh keeps for its obstacles after every
// update: every obstacle the engine has taken stands whole on every tile
// under the cylinder it was given, and a removed one leaves nothing.
//
// The tiles under a cylinder are those the tile cache finds under its box
// (the layers whose cells, from the lowest to the highest, that box
// overlaps); the cylinder covers a cell of one when the cell's centre lies
// within the radius and its height between the cylinder's bottom and top,
// both as the tile cache judges them, the heights counted in cells of
// height however far they lie from the tile. Each tile of the mesh's tile cache is checked twice against
// the cells the taken cylinders cover on it:
// - the tile cache's own marks, the cells its obstacles leave out whenever
//   it rebuilds the tile, must be those cells;
// - the tile the navigation mesh holds must be the one built from the layer
//   with just those cells left out, polygon for polygon and vertex for
//   vertex (no tile where that build has no polygon).
//
// Returns one line per fault, naming the tile and, where one cylinder
// accounts for it, the obstacle: open ground inside a taken one, or the
// marks of one of `removed` (obstacles that have left) still there. Empty
// when the promise holds.
std::vector<std::string> obstacleFaults(NavMesh* mesh, const std::vector<ObstacleCylinder>& taken,
                                        const std::vector<ObstacleCylinder>& removed = {});

} // namespace testing
} // namespace kiln
