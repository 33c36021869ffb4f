/*
 * Keeps a polygon corridor, the list of refs a path runs through, in step with a mover.
 * getSteerTarget picks the next corner to head for, fixupCorridor replaces the part already walked
 * with the polygons visited, and fixupShortcuts cuts a detour near the front. They share no state;
 * the last two edit the caller's array in place.
 */
#include "navmesh/NavMeshUtils.h"

#include <cmath>
#include <cstring>

#include <DetourCommon.h>
#include <DetourNavMeshQuery.h>

namespace kiln {

bool inRange(const float* a, const float* b, float r, float h)
{
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    const float dz = b[2] - a[2];
    return (dx * dx + dz * dz) < r * r && std::fabs(dy) < h;
}

bool getSteerTarget(dtNavMeshQuery* navQuery, const float* startPos, const float* endPos, float minTargetDist,
                    const dtPolyRef* path, int pathSize, float* steerPos, unsigned char& steerPosFlag,
                    dtPolyRef& steerPosRef, float* outPoints, int* outPointCount)
{
    const int MAX_STEER_POINTS = 3;
    float steerPath[MAX_STEER_POINTS * 3];
    unsigned char steerPathFlags[MAX_STEER_POINTS];
    dtPolyRef steerPathPolys[MAX_STEER_POINTS];
    int nsteerPath = 0;
    navQuery->findStraightPath(startPos, endPos, path, pathSize, steerPath, steerPathFlags, steerPathPolys,
                               &nsteerPath, MAX_STEER_POINTS);
    if (nsteerPath == 0)
        return false;

    if (outPoints && outPointCount)
    {
        *outPointCount = nsteerPath;
        std::memcpy(outPoints, steerPath, sizeof(float) * 3 * nsteerPath);
    }

    int ns = 0;
    while (ns < nsteerPath)
    {
        // The height limit of 1000 leaves the horizontal distance to decide. An off-mesh
        // connection ends the search even when close, as it must be entered, not steered past.
        if ((steerPathFlags[ns] & DT_STRAIGHTPATH_OFFMESH_CONNECTION) ||
            !inRange(&steerPath[ns * 3], startPos, minTargetDist, 1000.0f))
            break;
        ++ns;
    }
    if (ns >= nsteerPath)
        return false;

    dtVcopy(steerPos, &steerPath[ns * 3]);
    // The target takes the start's height, so a step towards it is level.
    steerPos[1] = startPos[1];
    steerPosFlag = steerPathFlags[ns];
    steerPosRef = steerPathPolys[ns];
    return true;
}

int fixupCorridor(dtPolyRef* path, int pathSize, int maxPath, const dtPolyRef* visited, int visitedSize)
{
    int furthestPath = -1;
    int furthestVisited = -1;

    // Runs from the far end, so the match is the last polygon of the corridor that the move
    // visited.
    for (int i = pathSize - 1; i >= 0; --i)
    {
        bool found = false;
        for (int j = visitedSize - 1; j >= 0; --j)
        {
            if (path[i] == visited[j])
            {
                furthestPath = i;
                furthestVisited = j;
                found = true;
            }
        }
        if (found)
            break;
    }
    if (furthestPath == -1 || furthestVisited == -1)
        return pathSize;

    // The visited refs go in newest first. Path A B C D with visited A B E meets at B: req is 2,
    // the tail C D stays, and the result is E B C D.
    const int req = visitedSize - furthestVisited;
    const int orig = dtMin(furthestPath + 1, pathSize);
    int size = dtMax(0, pathSize - orig);
    if (req + size > maxPath)
        size = maxPath - req;
    if (size)
        std::memmove(path + req, path + orig, size * sizeof(dtPolyRef));
    for (int i = 0; i < req; ++i)
        path[i] = visited[(visitedSize - 1) - i];
    return req + size;
}

int fixupShortcuts(dtPolyRef* path, int pathSize, dtNavMeshQuery* navQuery)
{
    if (pathSize < 3)
        return pathSize;

    const int MAX_NEIS = 16;
    dtPolyRef neis[MAX_NEIS];
    int nneis = 0;

    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (dtStatusFailed(navQuery->getAttachedNavMesh()->getTileAndPolyByRef(path[0], &tile, &poly)))
        return pathSize;

    for (unsigned int k = poly->firstLink; k != DT_NULL_LINK; k = tile->links[k].next)
    {
        const dtLink* link = &tile->links[k];
        if (link->ref != 0 && nneis < MAX_NEIS)
            neis[nneis++] = link->ref;
    }

    const int MAX_LOOK_AHEAD = 6;
    int cut = 0;
    // Tries the farthest polygon first, for the longest cut, down to index 2, since path[1] is the
    // ordinary next step. A match at index 3 in a path of 8 drops 2 entries.
    for (int i = dtMin(MAX_LOOK_AHEAD, pathSize) - 1; i > 1 && cut == 0; --i)
    {
        for (int j = 0; j < nneis; ++j)
        {
            if (path[i] == neis[j])
            {
                cut = i;
                break;
            }
        }
    }
    if (cut > 1)
    {
        const int offset = cut - 1;
        pathSize -= offset;
        for (int i = 1; i < pathSize; ++i)
            path[i] = path[i + offset];
    }
    return pathSize;
}

} // namespace kiln
