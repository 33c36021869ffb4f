#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Ref.h"
#include "math/Vec3.h"

class dtNavMesh;
class dtNavMeshQuery;
class dtCrowd;
class dtTileCache;

namespace kiln {

class CrowdSearch;
class FastLZCompressor;
class LinearAllocator;
class MeshProcess;
class NavMeshAgent;
class NavMeshDebugDraw;
class NavMeshObstacle;
class ObstacleGate;
class Renderer;
struct GeomData;

// The navigation mesh of one scene: a tiled, compressed Detour mesh read from
// a file, with its tile cache, crowd and query, the agents and obstacles
// registered with it, path finding and a debug view.
//
// What it keeps of its agents and obstacles (the components keep their own
// side, NavMeshAgent and NavMeshObstacle):
// - N2, every active agent where the crowd's neighbour searches find it, on
//   every tile the loader admits. The crowd files each agent, at each update,
//   in every cell of its neighbour grid that the agent covers, and a search
//   finds it only where it was filed. The grid is made with room for every
//   agent at the widest radius the crowd takes; and as it keeps each cell as
//   a 16-bit number counted from the world's origin, a mesh with a tile on
//   which an agent so wide would cover a cell past that numbering is refused
//   at load with one line. (Counting cells from the mesh's own origin instead
//   would mean moving every position the engine and its callers exchange
//   with Detour, whose crowd, tile cache and mesh this class hands out.)
// - N5, one mesh for each component: an agent or obstacle is in one slot of
//   the mesh it joined and in no other mesh's, its crowd agent or tile-cache
//   obstacle is that mesh's, and it leaves through that mesh whatever mesh
//   its scene holds by then. A mesh that goes clears only the components in
//   its own slots; one given a component of another mesh takes it from that
//   one first.
// - N4, said once: a component joining when every slot of its kind is taken
//   joins no mesh, and the mesh says so in one line as it tries; it stays
//   out until its node enters a scene again.
// What its caller sees of an update:
// - O4, a callback, and any code between updates, may add, remove, pause,
//   move and teleport agents and obstacles, swap the scene's mesh and
//   release it; nothing the engine has freed is used again. An update holds
//   the mesh (and the scene's step holds the scene and its mesh) until it is
//   over: a mesh let go inside its own update goes as the update ends,
//   taking its agents and obstacles out. Each pass over the agents and over
//   the obstacles takes those in the slots as it begins: one a callback
//   removes is skipped, even when it is added again in the same pass (it is
//   first stepped, like one it adds, at the next pass), and none is stepped
//   twice. An update called from within the mesh's own
//   update is refused with one line.
// - O5, agents within reach of each other steer round each other. Each
//   walking agent steers round the nearest six (Detour's
//   DT_CROWDAGENT_MAX_NEIGHBOURS) of the agents on its floor whose centres
//   lie within its collision query range; every agent so near is among
//   those it chooses from. An agent off the mesh (stopped where the crowd
//   found no polygon, at a point not finite, or far beyond the mesh) is on
//   no floor: no agent steers round it, and it takes no room in any
//   search. Detour takes no more than 32 agents from the
//   cells of the crowd's grid that one search crosses, the searcher
//   included, and drops the rest however near: where more are filed there,
//   the agent's range is narrowed for that update to the widest at which
//   they are not (CrowdSearch); the walls it gathers and the separation it
//   weighs by that range follow it. The limit left, exactly: an agent whose
//   centre lies d from the searcher's is missed only when more than 31
//   other agents are filed in the cells a search of range d crosses (cells
//   of three walkable radii, the crowd's largest agent radius), counted as
//   the crowd counts them, in floats: the narrowed range is the widest at
//   which the grid's own cell arithmetic files no more, and the crowd takes
//   an agent as within a range r when its squared distance is at most r·r.
// - O6, every update and path query of a mesh the engine took ends in
//   bounded time. Detour's raycast, which the crowd runs for each moving
//   agent, walks polygon to polygon with no bound of its own, and ends only
//   as long as every edge it leaves through leads to a polygon lying beyond
//   that edge (navmeshfile::polygonFault): a tile whose layer builds
//   polygons that do not is left out at load with one line, and an obstacle
//   whose tile would rebuild so is refused with one line (ObstacleGate). Every other walk Detour
//   makes here is bounded by its node pools or the lengths it is given, and
//   findPath by MAX_PATH_POINTS.
class NavMesh : public Ref
{
public:
    // The tile cache's scratch arena, in bytes.
    static constexpr int ALLOCATOR_CAPACITY = 32000;
    static constexpr int MAX_AGENTS = 128;
    static constexpr int MAX_SEARCH_NODES = 2048;
    // findPath never produces more points than this.
    static constexpr int MAX_PATH_POINTS = 2048;
    // The longest step the crowd is given: an update's step longer than this
    // goes to it in equal steps, no more than MAX_CROWD_STEPS of them. So
    // the crowd walks at most MAX_CROWD_WALK (10 s) of one update: of a
    // longer one (a frame held up, a debugger stop) the rest is not walked,
    // as steps longer than MAX_CROWD_STEP would have agents overshoot and,
    // from about 0.7 s, swing across their goals for ever. Everything else
    // of the update (move callbacks' seconds, the tile cache) takes the
    // whole step.
    static constexpr float MAX_CROWD_STEP = 0.25f;
    static constexpr int MAX_CROWD_STEPS = 40;
    static constexpr float MAX_CROWD_WALK = MAX_CROWD_STEP * MAX_CROWD_STEPS;
    // The speed up to which Detour's crowd takes an agent for standing.
    static constexpr float MOVING_SPEED = 1e-4f;
    // findPath looks for the polygons of its start and end this far from
    // each point in x, y and z.
    static constexpr float PATH_QUERY_HALF_EXTENTS[3] = {2.0f, 4.0f, 2.0f};

    // Null when either file is missing or the mesh cannot be built from them.
    static NavMesh* create(const std::string& navFilePath, const std::string& geomFilePath);

    ~NavMesh() override;

    // Agents and obstacles beyond the free slots are not registered, with one
    // line each time one tries; one already here takes no second slot, and
    // one of another mesh leaves that mesh first.
    void addNavMeshAgent(NavMeshAgent* agent);
    void removeNavMeshAgent(NavMeshAgent* agent);
    void addNavMeshObstacle(NavMeshObstacle* obstacle);
    void removeNavMeshObstacle(NavMeshObstacle* obstacle);

    // Steps agents, obstacles, the crowd and the tile cache by dt seconds,
    // any finite dt of 0 or more (see MAX_CROWD_STEP); another is refused
    // with one line and nothing steps.
    void update(float dt);
    // Appends a walkable path sampled every 0.5 units; the list keeps what
    // it held. Nothing is appended when no corridor is found. Every point
    // lies on the mesh at its floor's height (where Detour has no height for
    // a point on a polygon's very edge, the polygon's height at its nearest
    // point), so the path climbs and drops only as its floors do, and
    // between floors only through off-mesh connections. When the end cannot
    // be reached (Detour's corridor stops short of it, on a ledge with no way
    // down, say), the path ends at the point of the corridor's last polygon
    // nearest the end, on that polygon at its height: the caller tells such
    // a path by its last point lying away from the end.
    void findPath(const Vec3& start, const Vec3& end, std::vector<Vec3>& pathPoints);

    void setDebugDrawEnable(bool enable) { _isDebugDrawEnabled = enable; }
    bool isDebugDrawEnabled() const { return _isDebugDrawEnabled; }
    void debugDraw(Renderer* renderer);

    dtNavMesh* getNavMesh() const { return _navMesh; }
    dtNavMeshQuery* getNavMeshQuery() const { return _navMeshQuery; }
    dtCrowd* getCrowd() const { return _crowd; }
    dtTileCache* getTileCache() const { return _tileCache; }
    // Every obstacle request to the tile cache goes through it; null until
    // the tile cache is made.
    ObstacleGate* getObstacleGate() const { return _obstacleGate.get(); }
    const GeomData* getGeomData() const { return _geomData.get(); }
    const std::vector<NavMeshAgent*>& getAgents() const { return _agentList; }
    const std::vector<NavMeshObstacle*>& getObstacles() const { return _obstacleList; }
    NavMeshDebugDraw& getDebugDraw() { return *_debugDraw; }

    // A component a pass of update steps, held while it runs, with the slot
    // and join it had as the pass began (O4).
    template <typename Component>
    struct HeldComponent
    {
        Component* component;
        size_t slot;
        uint64_t join;
    };

protected:
    NavMesh();

    bool initWithFilePath(const std::string& navFilePath, const std::string& geomFilePath);
    bool read();
    bool loadNavMeshFile();
    bool loadGeomFile();
    // The crowd's part of update (O5, and MAX_CROWD_STEP).
    void stepCrowd(float dt);
    // An agent off the mesh (no polygon under it: joined or put where the
    // crowd found none, at a point not finite, or far beyond the mesh) takes
    // no part in a crowd step: filed in the crowd's grid it would fill the
    // searches of agents it is nowhere near (the grid tells cells apart
    // only by 16 bits of their numbers), and at a point not finite it would
    // have every agent that met it steer by it to a standstill. Set aside
    // (inactive) for the step, in _setAside.
    void setAsideOffMesh();
    // Detour's crowd slows a walker only within two of its radii of its
    // goal: one that cannot stop within that at its acceleration runs past
    // the goal, and, given any speed across the line to it, circles it (a
    // radius of 0.01 at an acceleration of 0.51 and a speed of 18 still
    // circled 0.6 from its goal after 74 s), and one that crosses those two
    // radii in one step swings across its goal for ever (a radius of 0.05 at
    // the default speed, in steps of 0.25 s). For the step, a walker's max
    // speed is held to what it can brake from, step by step, over its way
    // to the goal by the crowd's corners, once they reach it (a move given
    // again too, while it waits for its path), and, where it crosses two
    // radii in a step, to what takes it no further than the goal; within
    // the two radii, where Detour scales the max speed down, a walker with
    // no agent near it has the hold scaled up to undo that, so that it
    // comes in at the slower of its speed and its brake (among others the
    // product is kept: walkers sent to spots side by side settle on them).
    // Detour also
    // counts a speed of MOVING_SPEED or less as standing and zeroes it after
    // each step: a walker at rest whose acceleration gains no more than
    // that in a step would never start (an acceleration of 0.005 at 60 Hz),
    // so it starts, for that step, at twice that speed, where it can stop
    // again on its way to the goal (one given no acceleration at all keeps
    // the velocity it has). And a walker with no agent near it steers by
    // its path alone within two radii of its goal: Detour's avoidance,
    // weighing only walls there, kept one whose goal lay on the floor's
    // edge shuffling about it for ever. _paced keeps the
    // values to give back after the step.
    void paceWalkers(float step);
    void dtDraw();
    void drawObstacles();
    void drawAgents();
    void drawOffMeshConnections();

    dtNavMesh* _navMesh;
    dtNavMeshQuery* _navMeshQuery;
    dtCrowd* _crowd;
    dtTileCache* _tileCache;
    std::unique_ptr<LinearAllocator> _allocator;
    std::unique_ptr<FastLZCompressor> _compressor;
    std::unique_ptr<MeshProcess> _meshProcess;
    std::unique_ptr<GeomData> _geomData;
    std::unique_ptr<ObstacleGate> _obstacleGate;
    // Fixed slots; a null slot is free, a filled one is retained.
    std::vector<NavMeshAgent*> _agentList;
    std::vector<NavMeshObstacle*> _obstacleList;
    // Narrows crowded searches around each crowd update (O5).
    std::unique_ptr<CrowdSearch> _crowdSearch;
    std::vector<int> _setAside;
    struct Paced
    {
        int index;
        float maxSpeed;
        float maxAcceleration;
        unsigned char updateFlags;
    };
    std::vector<Paced> _paced;
    // Held through a pointer so that this header needs none of Detour's.
    std::unique_ptr<NavMeshDebugDraw> _debugDraw;
    std::string _navFilePath;
    std::string _geomFilePath;
    bool _isDebugDrawEnabled;
    bool _isUpdating;
    // Each slot's join: the count of joins, agents and obstacles together,
    // when its component took it; a component removed and added again
    // comes back by a new one, whatever slot it takes.
    uint64_t _joinCount;
    std::vector<uint64_t> _agentJoins;
    std::vector<uint64_t> _obstacleJoins;
    // The components a pass of update steps.
    std::vector<HeldComponent<NavMeshAgent>> _heldAgents;
    std::vector<HeldComponent<NavMeshObstacle>> _heldObstacles;
};

} // namespace kiln
