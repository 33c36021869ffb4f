#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <DetourTileCache.h>

#include "math/Vec3.h"

class dtNavMeshQuery;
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
// And what the caller sees, after every update:
// - O1: an agent sent to a point Detour's own path query (on the same mesh,
//   a query of the world's own) reaches from where it stands, with nothing
//   in its way (no other agent walking on its mesh, none idle within reach
//   of its path, no obstacle, no pause, teleport, new value or link held;
//   over a link, no crowd step walking farther than Detour's trigger of 2.25
//   radii, the limit the README states),
//   is there within 1.5 times the path's length over its speed and 3 s,
//   counted in updates of 0.25 s or less (a longer one throws it along the
//   surface, and the count begins again from where it lands; so does one
//   whose step at the agent's speed is longer than the window it counts as
//   there across, as Detour slows an agent only within two radii of its
//   goal and one stepping further swings across it). In its way too, as
//   Detour's obstacle avoidance weighs every agent within the collision
//   query range through walls and across gaps: an agent standing beyond
//   the goal within that range, in line with the path's last leg, and for
//   a goal nearer a wall than the walker's radius, any agent within that
//   range of it (the walker touching the wall takes every velocity into it
//   as a collision, and passing that agent on its side costs every other,
//   so it may stand still). A move is
//   taken at the agent's turn in the next update of its mesh (in the pass
//   running, for a move given in a callback before the agent's turn, and in
//   the rest of the turn of an agent whose own callback had it join the
//   scene's mesh; after a link it is on, unless it is put elsewhere at the
//   same turn; once it is in a crowd): one to a target with no point
//   of the mesh within the crowd's extents is refused then with one line,
//   and said at no other update; only the callback of the move taken is
//   called, and its time only grows until another is taken.
// - O2: an agent put somewhere (added, entering, teleported) is there after
//   the next update, within what its speed (or the one it had, if faster:
//   a walker slows at its acceleration; twice it on a mesh with links, along
//   which Detour carries an agent so), the step and its neighbours' pushes
//   allow (those it reaches once grown too, each at the radius the crowd
//   steps it with: one given after its turn counts from its next; one whose
//   node was put after its turn pushes from where the crowd still has it
//   until its next turn), across a
//   link whose start a walker could reach, or at the nearest point of the
//   mesh (for one whose floor an obstacle cut, where the crowd's own search
//   from where it stood puts it), or left where it was put when the crowd
//   has no polygon near; a node put back where its agent stands undoes a put
//   before it, and the agent stays where the mesh placed it. It says so
//   once, exactly when the crowd's nearest point (within its extents) lies
//   more than 1% of its widest radius away in x and z, or there is none: as
//   it joins, or at the node's next turn for a node the game moved (put
//   after its agent's turn in an update, the node stays exactly where the
//   game put it until that next turn places the agent). An idle
//   agent (no move since it was put) that no other agent or obstacle came
//   near stays where it was put. The limit, Detour's: where floats are
//   spaced 1/4096 or wider (2048 and more from the origin), an agent whose
//   step takes it onto a tile's border or across it by less than their
//   spacing finds no polygon beyond (moveAlongSurface looks for one only
//   within 0.001 more than half the step) and is put at the nearest point
//   of its polygon's walls (2.4 and 3.3 away in the worlds found); so an
//   agent that could step onto such a border may stand within its step of
//   a wall. Anywhere else, and near the origin everywhere, it is where put.
// - O3: an agent paused (pause or stop) and not resumed stays where it is
//   and stopped, on a link or off it; a slot an agent left carries nothing
//   into the next one's (the idle check of O2).
// - O4: callbacks run any command of the world inside the update (adding,
//   removing, pausing, moving and teleporting agents, obstacles coming and
//   going, meshes swapped and released, the one calling them too); the
//   world never drops the last hold of the mesh being stepped unless the
//   engine holds it too (else it is a fault: that mesh would go inside its
//   own update), and under the sanitizers nothing freed is used.
// - O5 (when the mix asks): an agent walking, not paused nor on a link,
//   steering round others, keeps at least a quarter of their radii apart
//   from each agent that has been within its collision query range for a
//   second: another walker going elsewhere, and an idle or paused agent of
//   its crowd (a crowd sent to one place presses together; agents that
//   joined on top of each other are not held apart).
// - O6: every update ends within a few seconds of real time.
// - Time steps: 0, tiny, 1/60, 0.25, 1 and 10 s; one not finite or below 0
//   is refused with one line and moves nothing.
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
        // The floor cut in two along z by a gap this many cells wide (0 for
        // none), joined by off-mesh links across it at these x (cells), each
        // one way (+z) or both ways.
        int gapCells = 0;
        struct Link
        {
            int x;
            bool bidirectional;
        };
        std::vector<Link> links;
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
            // The agent stopped (as pause).
            STOP_AGENT,
            COMPLETE_LINK,
            // setAutoTraverseOffMeshLink with `count` odd (true) or even.
            AUTO_TRAVERSE,
            // `count` * 8 agents packed 1.25 apart in rows of 11 round the
            // place, all within one agent's collision query box.
            ADD_CROWD,
            // Every agent sent to the place.
            MOVE_ALL_AGENTS,
            // Two walkers sent head-on along a line beside rows of 11 idle
            // agents 1.25 apart below it, `count` % 10 rows of them (as many
            // as the world holds), so that the rows fill a walker's search
            // before the other walker is filed.
            ADD_PASSING,
            // An obstacle added on the point the agent was last sent to
            // (its radius and height as an add's), standing on its goal.
            COVER_GOAL,
            KIND_COUNT,
        };

        // Where an agent is put or sent: on the mesh, in the air above it
        // (`value` chooses how high), beyond its edge, or anywhere at all
        // in and round the world; a teleport also on the floor and then back
        // where the agent stands with its crowd agent, or back where its node
        // was last shown (as a game that tries a place and puts the node
        // back).
        enum Where
        {
            ON_MESH,
            IN_THE_AIR,
            BEYOND_EDGE,
            ANYWHERE,
            BACK,
            SHOWN,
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
        int where = ON_MESH;
        // A move's callback runs inCallback once: at its callbackAt-th call
        // (1 and up), or at its first call with the agent on a link (-1);
        // 0 for a callback that only listens. In a callback a command with
        // self set is given to the agent called.
        int callbackAt = 0;
        std::vector<Command> inCallback;
        bool self = false;
    };

    // The time steps an update takes, by Update::step.
    enum Step
    {
        STEP_FRAME,
        STEP_ZERO,
        STEP_TINY,
        STEP_QUARTER,
        STEP_SECOND,
        STEP_TEN,
        STEP_NAN,
        STEP_INFINITE,
        STEP_NEGATIVE,
        STEP_COUNT,
    };
    static float stepSeconds(int step);

    // Commands given together, then that many updates of the step.
    struct Update
    {
        std::vector<Command> commands;
        int frames = 1;
        int step = STEP_FRAME;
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
        // The steps updates take (by Step) and how often, 1/60 s alone
        // when empty.
        std::vector<int> steps{};
        // Agents in the world at most (128 fill a mesh's crowd), added by
        // one command at most, and whether they are added with the default
        // parameters (values are still given after).
        int mostAgents = 48;
        int mostAddedAgents = 8;
        bool soundAgents = false;
        // How often an update runs many frames (out of 4), not one, and
        // whether up to mostFrames from the first case (else as the case's
        // size grows).
        int longFrameOdds = 1;
        bool framesWhole = false;
        // How often a shape has a gap joined by links (out of 4), the widest
        // gap in cells, and the most links.
        int gapOdds = 0;
        int widestGap = 27;
        int mostLinks = 3;
        // How often an agent is put or sent off the mesh (out of 8), and
        // which of the ways: moves, joins, teleports.
        int offMeshOdds = 0;
        bool offMeshMoves = true;
        bool offMeshJoins = true;
        bool offMeshTeleports = true;
        // How often a move's callback runs commands (out of 8), the most it
        // runs, and how often each kind comes in it (as weights; empty for
        // the world's own).
        int callbackOdds = 0;
        int mostInCallback = 3;
        std::vector<int> callbackWeights{};
        // Whether a callback's commands are all given to its own agent.
        bool callbackSelf = false;
        // Whether O5 is checked, and among walkers only (not between a walker
        // and the idle and paused agents within its reach).
        bool separation = false;
        bool separationAmongWalkersOnly = false;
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
        long arrivals = 0;
        long refusedMoves = 0;
        long callbackCommands = 0;
        long linkTraversals = 0;
        long offMeshPuts = 0;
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
    // The same with the rest of the mix's settings (agents, separation).
    static std::string run(const std::string& dir, const Shape& shape, const std::vector<Update>& plan,
                           const Mix& mix, Covered& covered);

    NavMeshWorld(const Shape& shape, const std::string& dir);
    ~NavMeshWorld();

    NavMeshWorld(const NavMeshWorld&) = delete;
    NavMeshWorld& operator=(const NavMeshWorld&) = delete;

private:
    // A move the world follows for O1.
    struct Move
    {
        bool active = false;
        Vec3 target;
        // Nothing has come in its way yet; or nothing but obstacles, judged
        // again once the mesh holds none.
        bool clean = false;
        bool waitsForObstacles = false;
        // Held on a link by the game, or its crossing completed by it:
        // judged again from where the agent stands once it walks off the
        // link.
        bool waitsForLink = false;
        // Planned from where the agent stood, against Detour's own query.
        bool planned = false;
        bool reachable = false;
        float length = 0.0f;
        std::vector<Vec3> path;
        // Its path takes an off-mesh link.
        bool crossesLink = false;
        // How far its goal lies from the nearest wall of the mesh.
        float goalToWall = 0.0f;
        // How far it may run on before it turns, moving as it was planned.
        float overshoot = 0.0f;
        // Seconds of short updates since it was planned.
        double elapsed = 0.0;
        bool arrived = false;
        int givenAt = 0;

        // Something other than an obstacle came in its way: not judged.
        void spoil()
        {
            clean = false;
            waitsForObstacles = false;
            waitsForLink = false;
        }
    };

    struct Agent
    {
        NavMeshAgent* component = nullptr;
        Node* node = nullptr;
        // The last sound value of each field.
        NavMeshAgentParam kept;
        NavMesh* mesh = nullptr;
        bool inScene = false;
        // O3: paused by the game and where it stood.
        bool paused = false;
        Vec3 pausedAt;
        // O2: put since the last update, where, and where the mesh would
        // have it.
        bool put = false;
        Vec3 putAt;
        Vec3 expectedAt;
        // Stopped by the crowd (not paused) as the update began, with floor
        // within the crowd's box of where it stood: placed there again, on
        // the nearest floor, at its turn.
        bool standsAgain = false;
        Vec3 standsAgainAt;
        // The polygon the crowd had it on as the update began (0 for none).
        uint64_t polygonAtStart = 0;
        Vec3 nearestAt;
        bool putOffMesh = false;
        // No move since it joined, and nothing came near since it was put;
        // a move given while out of any crowd.
        bool idle = true;
        bool movePending = false;
        bool undisturbed = true;
        Move move;
        // O1: the last time its callbacks were given (it only grows until a
        // move is taken), and the move whose callback is under way.
        float lastCallbackTime = -1.0f;
        int takenMove = 0;
        Vec3 takenTarget;
        // A move given and not yet taken: taken at the agent's next turn in
        // an update of its mesh (after an off-mesh link it is on), and then
        // refused with one line when no point of the mesh lies within the
        // crowd's extents of its target. due is the update at whose turn it
        // is taken, 0 until that is known.
        struct PendingMove
        {
            bool active = false;
            int serial = 0;
            Vec3 target;
            bool refused = false;
            // The move under way when the agent left its crowd, taken
            // again where it joins: its callback and time go on.
            bool carried = false;
            // The move it left its crowd with waits behind this one, taken
            // if this is refused (and refused itself then, or not).
            bool carryAfter = false;
            bool carryRefused = false;
            std::vector<Command> inCallback;
            int callbackAt = 0;
            int due = 0;
            // The moves given before this one and not yet taken, the last
            // given last: taken in turn, from the last, if this is refused.
            std::vector<PendingMove> earlier;
        };
        PendingMove pending;
        // A node the game moved, placed afresh at the agent's next turn,
        // saying placeLine (PUT_LINE_*) then.
        bool placePending = false;
        int placeLine = 0;
        int placeDue = 0;
        // Where the engine last had the agent stand with its crowd agent: a
        // node put anywhere else is placed afresh.
        Vec3 placedAt;
        // Where the agent then stands: for one joined since the last update,
        // where the mesh placed it; else where the node was after it.
        Vec3 standsAt;
        // Where the engine last showed its node: for one put after its turn
        // and not yet placed, where it stood before.
        Vec3 shownAt;
        // Its crowd agent's speed as the update began: one whose new values
        // leave it no acceleration keeps it.
        float speedBefore = 0.0f;
        // Values given in a callback after its turn reach its crowd agent at
        // its next: the update they reach it by.
        int valuesDue = 0;
        // Its place in the pass of the update running (its mesh's slot at the
        // pass's start), -1 for none.
        int passSlot = -1;
        // Link traversal turned off, or a link completed by the game.
        bool linkHeld = false;
        // The end of a link the game completed while the agent was on it,
        // until the agent's next place is judged: its corridor goes on from
        // there.
        bool linkCompleted = false;
        Vec3 completedLinkEnd;
        // Joined on top of another agent (within their radii): O5 does not
        // hold it apart from others.
        bool packed = false;
        // Seconds within another's query range, for O5, by agent index.
        std::map<size_t, double> near;
        // Its callback's commands, once.
        std::vector<Command> inCallback;
        int callbackAt = 0;
        int calls = 0;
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
        // Until the tile cache takes the add it joined with (at its mesh's
        // next update that steps), a move is made within that add, under
        // the same id: joined and not yet taken, now and as the update
        // being read began.
        bool addPending = false;
        bool addPendingAtStart = false;
        // The tile cache's cylinder under the id it joined with.
        dtObstacleCylinder heldAtJoin{};
        // A refusal said since its radius or height was last given, or since
        // it joined; and how often either happened since the log was last
        // read, each of which may be said again within what is read next.
        bool isRefusalSaid = false;
        int givenAnew = 0;
        // Of the update being read: on the mesh stepped as it began, or
        // joining a mesh in one of its callbacks (the update it joined in, 0
        // between updates). Either may say a refusal in that update whatever
        // mesh the scene holds as it ends.
        bool onStepped = false;
        // Whether a refusal had been said since it was last given as the
        // update began, and the update whose log last had one of its own.
        bool saidAtStart = false;
        int heardIn = 0;
        int joinedInUpdate = 0;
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
        // Moves to places off the mesh, lines about puts off it (placed at the
        // nearest point, or nowhere).
        int moveRefusals = 0;
        // Moves carried to a crowd joined where their destinations are not.
        int carriedEnds = 0;
        int offMeshPuts = 0;
        int nowherePuts = 0;
        int refusedSteps = 0;
    };

    bool start(Covered& covered);
    NavMesh* load();
    void apply(const Command& c, Said& said, Covered& covered);
    void step(bool checkingObstacles, float dt = 1.0f / 60.0f);
    void finish();
    // Records the first fault, with what led to it.
    void check(bool holds, const std::string& what);
    void fail(const std::string& what) { check(false, what); }
    bool failed() const { return !_fault.empty(); }

    // Agents.
    Vec3 floorAt(const Command& c, int along) const;
    Agent& agentOf(const Command& c) { return _agents[static_cast<size_t>(c.target) % _agents.size()]; }
    void addAgent(const Command& c, int nth, Said& said);
    void addAgentAt(const Command& c, const Vec3& at, Said& said);
    void addPassing(const Command& c, Said& said);
    void agentJoins(Agent& agent, Said& said);
    void setAgent(Agent& agent, const Command& c, Said& said);
    void initAgent(Agent& agent, const NavMeshAgentParam& given, Said& said);
    void judgeAtTurn(Agent& agent);
    static Agent::PendingMove carriedMove(const Agent& agent);
    void carryMove(Agent& agent);
    void agentLeaves(Agent& agent);

    // Obstacles.
    Vec3 place(const Command& c, int along) const;
    Obstacle* obstacleOf(const Command& c, bool inScene);
    void addObstacle(const Command& c, float radius, int along, Said& said);
    void addObstacleAt(const Command& c, float radius, const Vec3& at, Said& said);
    void obstacleJoins(size_t index, Said& said);
    // A sound radius made a value of the owner's own; another as it is.
    float tagged(float radius, size_t owner);
    void giveSize(Obstacle& obstacle, float value, bool isRadius, Said& said);
    void keptSize(float has, float given, float before, const char* name);
    void obstacleLeaves(size_t index);
    ObstacleCylinder cylinderOf(const Obstacle& obstacle) const;

    void swapMesh();
    void releaseOldMeshes();
    void meshGoes(NavMesh* mesh);
    void settleGoneAtEnd();

    // Outcomes.
    Vec3 placeAgent(const Command& c, int along) const;
    bool onFloor(const NavMesh* mesh, const Vec3& at) const;
    // Whether an obstacle the mesh's tile cache has taken covers the point.
    bool underTakenObstacle(const NavMesh* mesh, const Vec3& at) const;
    bool nearestOnMesh(const NavMesh* mesh, const Vec3& at, const float* extents, Vec3* nearest) const;
    void putAgent(Agent& agent, const Vec3& at, bool joining, Said& said);
    // The line an agent placed at `at` on its mesh says (PUT_LINE_*).
    int placementLine(const Agent& agent, const Vec3& at) const;
    // Whether the move's target has no point of the agent's mesh within the
    // crowd's extents.
    bool moveRefused(const Agent& agent, const Vec3& target) const;
    // Whether the agent's turn in the update running is still to come, as
    // the pass runs at the callback now called.
    bool turnToCome(const Agent& agent) const;
    // At an update's start, the pending places and moves its pass takes;
    // at its end, what they said and what they start.
    void dueAtStart(NavMesh* stepped);
    // A place or move whose turn has come: what it said, and what it starts.
    void settlePlace(Agent& agent, Said& said);
    void settleMove(size_t index, Said& said);
    void settleTurns(Said& expected);
    void disturbAround(Agent& agent);
    void moveAgent(size_t index, const Command& c);
    void moveAgentTo(size_t index, const Command& c, const Vec3& target);
    void planMove(Agent& agent);
    void onCallback(size_t index, int serial, NavMeshAgent* component, float time);
    void prepareOutcomes(NavMesh* stepped, float dt);
    void disturbAlongChains(NavMesh* stepped, float dt);
    void checkOutcomes(NavMesh* stepped, float dt, const std::vector<Vec3>& before,
                       const std::vector<uint8_t>& statesBefore);
    void checkSeparation(NavMesh* stepped, float dt);
    bool pressedAgainstAWall(NavMesh* stepped, const Agent& one, const Agent& other) const;
    // Whether a walker put this update may have been taken across a link
    // to `at`: one whose start it could reach, at by its line.
    bool carriedByLink(const Agent& agent, const Vec3& at, float slack) const;

    // The checks.
    bool isTileCacheFull() const;
    static bool obstaclesInTileCache(const NavMesh* mesh);
    // What each obstacle in the scene offers its mesh now.
    std::vector<ObstacleCylinder> cylinders() const;
    // The log of a command, or of an update (ofUpdate).
    void readLog(const std::string& log, const Said& expected, const std::vector<ObstacleCylinder>& offered,
                 bool ofUpdate = false);
    void hearRefusal(const std::string& radius, const std::string& line, const std::vector<ObstacleCylinder>& offered,
                     bool ofUpdate);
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
    Mix _mix;
    // Inside an update: the mesh stepped, what callbacks said should be
    // heard, and whether they changed the obstacles.
    NavMesh* _stepping = nullptr;
    // Released inside their own update: the engine keeps them, and their
    // agents and obstacles in them, until the update ends.
    std::vector<NavMesh*> _goingAtEnd;
    Said _callbackSaid;
    bool _obstaclesChanged = false;
    bool _obstaclesAtStart = false;
    dtNavMeshQuery* _pathQuery = nullptr;
    NavMesh* _pathQueryMesh = nullptr;
    int _inCallback = 0;
    // The step of the update running or last run.
    float _dt = 1.0f / 60.0f;
    // The pass slot of the agent whose callback runs, -1 outside one.
    int _callbackSlot = -1;
    size_t _callbackAgent = SIZE_MAX;
    int _moveSerial = 0;
    // The commands and what each logged, for a failure's report.
    std::string _history;
    std::string _fault;
};

std::ostream& operator<<(std::ostream& os, const NavMeshWorld::Shape& shape);
std::ostream& operator<<(std::ostream& os, const NavMeshWorld::Command& command);
std::ostream& operator<<(std::ostream& os, const NavMeshWorld::Update& update);

} // namespace testing
} // namespace kiln
