#pragma once

#include <DetourNavMesh.h>

class dtNavMeshQuery;

namespace kiln {

// The steps with which NavMesh::findPath walks a polygon corridor.

// True when a and b are less than r apart horizontally (x, z) and less than
// h apart in height.
bool inRange(const float* a, const float* b, float r, float h);

// The next straight-path point from start towards end that is an off-mesh
// connection or at least minTargetDist away. outPoints (3 points) and
// outPointCount are optional.
bool getSteerTarget(dtNavMeshQuery* navQuery, const float* startPos, const float* endPos, float minTargetDist,
                    const dtPolyRef* path, int pathSize, float* steerPos, unsigned char& steerPosFlag,
                    dtPolyRef& steerPosRef, float* outPoints = nullptr, int* outPointCount = nullptr);

// Puts the polygons visited by a move in front of the corridor; returns the
// new length.
int fixupCorridor(dtPolyRef* path, int pathSize, int maxPath, const dtPolyRef* visited, int visitedSize);

// Cuts a small U-turn in the corridor when the first polygon touches one a
// few steps ahead; returns the new length.
int fixupShortcuts(dtPolyRef* path, int pathSize, dtNavMeshQuery* navQuery);

} // namespace kiln
