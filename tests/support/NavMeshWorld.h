#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "math/Vec3.h"
#include "navmesh/NavMeshAgent.h"
#include "navmesh/NavMeshObstacle.h"
#include "support/NavMeshFiles.h"
#include "support/ObstacleInvariants.h"
#include "support/PropertyCheck.h"

namespace kiln {

class NavMesh;
class Node;
class Scene;

namespace testing {

// One world of the navigation mesh's promises (the class comments of
// NavMesh, NavMeshAgent, NavMeshObstacle and ObstacleGate), run in a scene
// of its own beside a plain model of what each promise keeps: a mesh built
// for the test, agents and obstacles joining it and given values sound and
// not, moving, leaving and entering, and meshes swapped while the world
// still holds the old ones, and released. Each command, and each update
// after it, is checked against the model:
// - N1 (obstacleFaults): on the stepped mesh every obstacle taken stands
//   whole on every tile under its cylinder, and every removed one has left
//   nothing; an obstacle that stood still stands, where it was given to be
//   when its id changed and where it last stood when not, its node and
//   component put back there when they follow it.
// - N2 (agentsMissingFromNeighbourGrid): every active agent of every mesh is
//   where the crowd's neighbour searches find it; a mesh reaching past the
//   cells the grid numbers is refused at load with one line.
// - N3: each agent and its crowd agent keep the last sound value of each
//   parameter; each obstacle takes each sound radius and height given and
//   keeps its last for another, and they stay finite and at least 0.
// - N4: every line logged is one the model expects where it is said: a
//   refusal or hold of a value at the command giving it, a mesh's refusal
//   of an obstacle once for each radius or height given, a kept removal
//   once, an obstacle past the mesh's room as it tries to join; updates say
//   nothing else.
// - N5 (componentsNotOwnedByTheirMesh): each agent and obstacle belongs to
//   the mesh it joined, and a mesh that goes clears only its own.
class NavMeshWorld
{
public:
    // The world's mesh: tilesX x tilesZ tiles of tileCells cells of 0.3, a
    // floor with platforms stacked over parts of it, the walkable radius
    // its header gives, and where its corner lies.
    struct Shape
    {
        struct Platform
        {
            // In cells from the world's corner.
            int x0, z0, x1, z1;
        };

        enum Origin
        {
            AT_ORIGIN,
            NEAR,
            // One of three places far out, as far as the header's walkable
            // radius lets a mesh load.
            FAR,
            // At the edge of what the crowd's neighbour grid numbers for the
            // header's walkable radius.
            AT_GRID_EDGE,
        };

        int tilesX = 1;
        int tilesZ = 1;
        int tileCells = 16;
        std::vector<Platform> platforms;
        // 0 for the radius the mesh is built for, 0.6.
        float walkableRadius = 0.0f;
        // The room for obstacles in the mesh's slots and tile cache.
        int maxObstacles = 128;
        int origin = AT_ORIGIN;
        int far = 0;
        // At the grid's edge: along x (1), z (2) or both (3), to each axis's
        // side (+1 or -1), the far edge this many of the grid's cells inside
        // the last one an agent of the widest radius may cover (negative:
        // past it).
        int edgeAxes = 1;
        int edgeSides[2] = {1, 1};
        int edgeCells = 0;
    };

    struct Command
    {
        enum Kind
        {
            ADD_AGENTS,
            SET_AGENT,
            INIT_AGENT,
            MOVE_AGENT,
            // The agent's node is put elsewhere on the mesh.
            TELEPORT_AGENT,
            PAUSE_AGENT,
            RESUME_AGENT,
            AGENT_LEAVES,
            AGENT_ENTERS,
            ADD_OBSTACLE,
            // A row of small obstacles two cells apart along x, each cutting
            // the regions of the floor under it.
            ADD_OBSTACLE_ROW,
            MOVE_OBSTACLE,
            RESIZE_OBSTACLE,
            MOVE_AND_RESIZE_OBSTACLE,
            // The height alone.
            REHEIGHT_OBSTACLE,
            // Radius and height given whole.
            INIT_OBSTACLE,
            SET_OBSTACLE_SYNC,
            OBSTACLE_LEAVES,
            OBSTACLE_ENTERS,
            SWAP_MESH,
            RELEASE_OLD_MESHES,
            KIND_COUNT,
        };

        // The agent's setters, by the field each gives.
        enum AgentSetter
        {
            SET_RADIUS,
            SET_HEIGHT,
            SET_MAX_ACCELERATION,
            SET_MAX_SPEED,
            SET_SEPARATION_WEIGHT,
            SET_OBSTACLE_AVOIDANCE_TYPE,
            AGENT_SETTER_COUNT,
        };

        int kind = MOVE_AGENT;
        // Which agent, or obstacle among those in the scene (or out of it,
        // for one that enters), modulo how many there are.
        int target = 0;
        // Agents added side by side (1 to 8 of them), or obstacles in a row
        // (8 to 19), from it.
        int count = 1;
        // Where, in half cells from the world's corner, held to the world.
        int x = 0;
        int z = 0;
        // The floor and platforms; for obstacles then half a metre below
        // each, then far below.
        int level = 0;
        // An obstacle's node put where x (1) or z (2) is not finite.
        int notFinite = 0;
        int setter = SET_RADIUS;
        float value = 1.0f;
        int type = 0;
        NavMeshAgentParam param;
        float radius = 1.0f;
        float height = 2.0f;
        uint32_t syncFlag = NavMeshObstacle::NODE_AND_NODE;
    };

    // Commands given together, then that many updates.
    struct Update
    {
        std::vector<Command> commands;
        int frames = 1;
    };

    // What the generated worlds hold: how often each kind of command comes
    // (by Command::Kind, 0 for never), and the shapes and lengths.
    struct Mix
    {
        // Each kind named with its weight, every other with `others`.
        static Mix weighing(std::initializer_list<std::pair<int, int>> kinds, int others = 0);

        std::vector<int> weights;
        int mostTiles = 6;
        std::vector<int> tileCells{8, 8, 12, 16, 24, 32};
        int mostPlatforms = 3;
        std::vector<int> origins{Shape::AT_ORIGIN, Shape::NEAR, Shape::FAR, Shape::AT_GRID_EDGE};
        // Besides 0, the mesh's own.
        std::vector<float> walkableRadii{0.1f, 0.3f, 1.2f};
        // Besides 128, the room for obstacles.
        std::vector<int> obstacleRooms{};
        // In the world, in the scene or out of it.
        int mostObstacles = 64;
        int mostUpdates = 12;
        int mostCommands = 24;
        int mostFrames = 8;
    };

    // What the worlds run so far covered, for a long run to report.
    struct Covered
    {
        long worlds = 0;
        long refusedAtLoad = 0;
        long updates = 0;
        long agents = 0;
        long agentValues = 0;
        long obstacleChanges = 0;
        long fullTileCaches = 0;
        long pastRoom = 0;
        long swaps = 0;
    };

    // Checks `worlds` generated worlds of the mix (times the property
    // scale) as a property of the running test, shrinking a failing one to
    // its shortest; a long run says what they covered.
    static void checkWorlds(int worlds, const Mix& mix);

    static rc::Gen<Shape> shapes(const Mix& mix);
    static rc::Gen<std::vector<Update>> plans(const Mix& mix);

    // Runs a whole world with its files in dir: its first mesh loaded (or
    // refused as the shape says it must be), each update's commands and
    // frames, and frames to catch up at the end. Returns the first fault
    // found, with what the world did and logged up to it, or empty.
    static std::string run(const std::string& dir, const Shape& shape, const std::vector<Update>& plan,
                           int mostObstacles, Covered& covered);

    NavMeshWorld(const Shape& shape, const std::string& dir);
    ~NavMeshWorld();

    NavMeshWorld(const NavMeshWorld&) = delete;
    NavMeshWorld& operator=(const NavMeshWorld&) = delete;

private:
    struct Agent
    {
        NavMeshAgent* component;
        Node* node;
        // The last sound value of each field.
        NavMeshAgentParam kept;
        NavMesh* mesh;
        bool inScene;
    };

    struct Obstacle
    {
        NavMeshObstacle* component = nullptr;
        Node* node = nullptr;
        uint32_t syncFlag = NavMeshObstacle::NODE_AND_NODE;
        NavMesh* mesh = nullptr;
        bool inScene = false;
        // What the mesh took: the obstacle stands there under id.
        bool stands = false;
        ObstacleCylinder standing{};
        uint32_t id = NavMeshObstacle::INVALID_ID;
        // A refusal said since its radius or height was last given, or since
        // it joined.
        bool isRefusalSaid = false;
    };

    // An obstacle that left its mesh, as it stood.
    struct Removal
    {
        size_t obstacle;
        NavMesh* mesh;
        uint32_t ref;
        ObstacleCylinder standing;
        // Kept by the mesh until it can go, as said.
        bool isKept;
    };

    // What a command should have the components say.
    struct Said
    {
        int agentRefusals = 0;
        int agentHolds = 0;
        int obstacleRefusals = 0;
        // Obstacles joining a mesh with every slot taken.
        int pastRoom = 0;
    };

    bool start(Covered& covered);
    NavMesh* load();
    void apply(const Command& c, Said& said, Covered& covered);
    void step(bool checkingObstacles);
    void finish();
    // Records the first fault, with what led to it.
    void check(bool holds, const std::string& what);
    void fail(const std::string& what) { check(false, what); }
    bool failed() const { return !_fault.empty(); }

    // Agents.
    Vec3 floorAt(const Command& c, int along) const;
    Agent& agentOf(const Command& c) { return _agents[static_cast<size_t>(c.target) % _agents.size()]; }
    void addAgent(const Command& c, int nth, Said& said);
    void agentJoins(Agent& agent, Said& said);
    void setAgent(Agent& agent, const Command& c, Said& said);
    void initAgent(Agent& agent, const NavMeshAgentParam& given, Said& said);
    void agentLeaves(Agent& agent);

    // Obstacles.
    Vec3 place(const Command& c, int along) const;
    Obstacle* obstacleOf(const Command& c, bool inScene);
    void addObstacle(const Command& c, float radius, int along, Said& said);
    void obstacleJoins(size_t index, Said& said);
    // A sound radius made a value of the owner's own; another as it is.
    float tagged(float radius, size_t owner);
    void giveSize(Obstacle& obstacle, float value, bool isRadius, Said& said);
    void keptSize(float has, float given, float before, const char* name);
    void obstacleLeaves(size_t index);
    ObstacleCylinder cylinderOf(const Obstacle& obstacle) const;

    void swapMesh();
    void releaseOldMeshes();

    // The checks.
    bool isTileCacheFull() const;
    // What each obstacle in the scene offers its mesh now.
    std::vector<ObstacleCylinder> cylinders() const;
    void readLog(const std::string& log, const Said& expected, const std::vector<ObstacleCylinder>& offered);
    void hearRefusal(const std::string& radius, const std::string& line, const std::vector<ObstacleCylinder>& offered);
    void hearKept(const std::string& radius, const std::string& line);
    void settleRemovals();
    void checkObstacle(Obstacle& obstacle, const ObstacleCylinder& given, std::vector<ObstacleCylinder>& taken);
    void checkAgentsAfterUpdate();
    void checkOwnership();

    // Standard output, taken while the world lives and read after each
    // command and update, one file for the whole world.
    class Tap
    {
    public:
        Tap();
        ~Tap();
        Tap(const Tap&) = delete;
        Tap& operator=(const Tap&) = delete;
        // What was written since the last take.
        std::string take();

    private:
        int _saved;
        int _fd;
        long _read = 0;
    };

    Tap _tap;
    Shape _shape;
    NavMeshFiles _files;
    Vec3 _origin;
    // The floor's and the platforms', in world units above the corner.
    std::vector<float> _levels{0.0f};
    std::string _navPath;
    std::string _geomPath;
    bool _written = false;
    Scene* _scene = nullptr;
    NavMesh* _current = nullptr;
    // Held by the world until released, the current one among them.
    std::vector<NavMesh*> _meshes;
    std::vector<Agent> _agents;
    std::vector<Obstacle> _obstacles;
    // Those that left a mesh still held and have not gone from it (an old
    // mesh takes no update, so nothing goes from it), and the cylinders of
    // those gone from the stepped mesh since it was shown.
    std::vector<Removal> _removals;
    std::vector<ObstacleCylinder> _removed;
    // Each radius given is a value of its own, so that a line names the
    // obstacle it speaks of (0, which is not tagged, may name several).
    std::map<std::string, std::vector<size_t>> _radiusOwners;
    int _mostObstacles = 64;
    Covered* _covered = nullptr;
    // Every obstacle of the stepped mesh's tile cache was in use as the
    // update began.
    bool _wasFull = false;
    int _values = 0;
    int _updates = 0;
    // The commands and what each logged, for a failure's report.
    std::string _history;
    std::string _fault;
};

std::ostream& operator<<(std::ostream& os, const NavMeshWorld::Shape& shape);
std::ostream& operator<<(std::ostream& os, const NavMeshWorld::Command& command);
std::ostream& operator<<(std::ostream& os, const NavMeshWorld::Update& update);

} // namespace testing
} // namespace kiln
