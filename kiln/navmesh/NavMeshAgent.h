#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "2d/Component.h"
#include "math/Mat4.h"
#include "math/Vec3.h"

class dtCrowd;
class dtNavMeshQuery;
struct dtCrowdAgentParams;
struct dtCrowdAgentAnimation;
struct dtCrowdAgent;

namespace kiln {

class NavMesh;

// A crowd agent's parameters, in Detour's order and widths.
struct NavMeshAgentParam
{
    float radius = 0.6f;
    float height = 2.0f;
    float maxAcceleration = 8.0f;
    float maxSpeed = 3.5f;
    float collisionQueryRange = 7.2f;
    float pathOptimizationRange = 18.0f;
    float separationWeight = 2.0f;
    // Anticipate turns, obstacle avoidance, visibility and topology
    // optimisation.
    uint8_t updateFlags = 27;
    uint8_t obstacleAvoidanceType = 3;
    uint8_t queryFilterType = 0;
};

// Makes its owner node a crowd agent of its scene's navigation mesh: moves it
// to destinations, turns it along its velocity and exposes off-mesh links.
//
// What it keeps, as the crowd's side of the mesh's promises (NavMesh):
// - N2, every agent where the neighbour searches find it: the crowd files an
//   agent in every cell of its neighbour grid that the agent's radius covers,
//   and the grid has room for every agent only up to a radius: the crowd
//   takes the radius held to MAX_CROWD_RADIUS_CELLS_ACROSS of its cells (the
//   mesh refuses at load a tile where an agent so wide would reach past the
//   cells the grid numbers).
// - N3, values the crowd can use: its parameters are always ones Detour
//   documents and can compute with. A value given that is not finite, a
//   radius, height, collision query range or path optimisation range not
//   above 0, an acceleration, speed or separation weight below 0, a max
//   speed above 1e18 (whose square would pass a float's range), or a type
//   past the crowd's tables is refused where it is given (create, initWith,
//   each setter) with one line, and the agent keeps its last sound value (at
//   create, the default). Nothing is left to refuse when it is pushed.
// - N4, said once: each refusal is said when its value is given; each hold of
//   a radius or query range to the crowd's cells when the value is given to
//   an agent in a crowd, or when the agent joins one. Pushes, moves and
//   updates say nothing.
// - N5, one mesh: the agent belongs to the mesh whose slot it took
//   (getNavMesh) until it leaves it, through that mesh, whatever mesh its
//   scene holds by then; only that mesh, as it goes, clears it. A scene
//   given another mesh leaves its agents in the one they joined while that
//   one lives (the scene steps it no more), and in none once it goes: they
//   join the scene's mesh as their nodes enter the scene again.
//
// What the game sees of it:
// - O1, a move is carried out or refused. move() is taken at the next
//   update (after an off-mesh link the agent is on, or once the agent is in
//   a crowd): the agent walks toward the point of the mesh nearest to the
//   destination, found within the crowd's query extents, and once nothing
//   else is in its way, arrives (walking no more than 10 s of any one
//   update, NavMesh::MAX_CROWD_WALK, however long its step); its callback is called at every update the
//   agent is not stopped, with the seconds since the move was taken. A move
//   to a destination that is not finite, or with no point of the mesh
//   within the query extents (beyond the mesh's edge, high above its
//   floor), is refused with one line and changes nothing: the agent goes on
//   with the move it had, that move's callback counting on from that move's
//   start, or stands if it had none; the refused callback is never called.
//   Each move given replaces one given before it and not yet taken, unless
//   it is refused at its turn: then the one given before it is taken (or
//   refused in turn, each with its line). An
//   agent that leaves its crowd (its node leaves the scene, the mesh it is in
//   goes) with a move under way takes that move again where it
//   joins, on whatever mesh it joins, its callback counting on (a move given
//   while it is out is taken instead, unless refused); if no point of that
//   mesh lies within the query extents of its destination, the move ends
//   with one line and its callback is called no more. An obstacle that
//   takes the floor at the point a move walks to has the crowd walk the
//   agent to the nearest floor left within its placement box, or stop it
//   where no floor is left there; the move is still under way, and once the
//   mesh again has floor nearer its destination the agent walks on there
//   (at its next turn, saying nothing).
// - O2, an agent is where it is put. Put somewhere, by joining or by the
//   game moving its node (or a parent) between updates or in a callback
//   while the sync flag has NODE_TO_AGENT, the agent is placed there afresh
//   (nothing drags it along the surface from where it was): over the mesh
//   within the query extents of its floor, it stands on that floor where
//   it was put; beside the mesh within the extents, at the nearest point of
//   the mesh, saying so in one line; beyond them (in the air, past the
//   edge), where it was put, stopped (state 0, not paused), saying so in
//   one line. A node the game moves in an update after its agent's turn
//   (in a later agent's callback) stays where it was put, and its agent is
//   placed there at its next turn; but one set then to the very place its
//   agent took at that turn (where the node stood, or where the game had
//   put it) is not told from one left alone, as setting a node where it
//   stands changes nothing: its agent walks on in that update, the node
//   with it, so that a node held at one place by a later agent's callback
//   at every update steps away at every second one (pause() holds an
//   agent where it is). A node still away from its agent as that update
//   ends is placed at its next turn wherever the game has it then (back
//   where it was last shown too), unless that is where the crowd has
//   walked its agent meanwhile. Put on the mesh later, it walks again,
//   and any move it has goes on from there (a move given meanwhile too). A
//   node put at a point
//   that is not finite is refused with one line: its agent stays where it
//   stood (and the node is put back there when it follows its agent,
//   AGENT_TO_NODE). Only the game's moves count: the node moved by its
//   agent is no new place. (A node joining at a point that is not finite is
//   left to the crowd.) One the crowd stops as its floor goes from under it
//   (an obstacle wider than the query extents dropped on it) stands there,
//   stopped, until the mesh has floor within the query extents of where it
//   stands: it is placed there at its next turn, saying nothing, and walks
//   on with any move it has.
// - O3, a pause holds until resume(), whatever the crowd does: paused on an
//   off-mesh link, the agent stays where it is on it and crosses the rest
//   of it once resumed; paused off one, it stands; a move given while
//   paused is taken and carried out after resume(). resume() on an agent
//   the crowd stopped (state 0, not paused) has the crowd try to place it
//   again where it stands. An agent leaving its crowd takes its off-mesh
//   link with it and leaves nothing in its slot: the next agent in that
//   slot stands where it joins. One that left while crossing a link (held
//   on it by the game too) and joins again where the crossing had carried
//   it, over the gap or over floor the link passes (its node taken out of
//   the scene and back, say), was not put there: it goes on from the link's
//   end, saying nothing (paused, once resumed); where the link's end has
//   no floor then, it waits, stopped, till it has. A crossing the game
//   completes (held or not) goes on from the floor of the link's end
//   nearest to where the agent was, also after the tile there was built
//   anew (once that has floor). An agent reparented on a link by addChild before its position
//   is set back joins, for that moment, where addChild left it: a put there.
// - Detour's limits on O1 and O2, which the engine leaves as they are: its
//   obstacle avoidance weighs every agent within the collision query range,
//   through walls and across gaps, so that one standing beyond the goal can
//   hold the agent short of it; the mesh brakes an agent before its goal at
//   its max acceleration (NavMesh::paceWalkers), but one step's change of
//   speed still carries it on by its acceleration times the step squared,
//   so that one whose acceleration makes that longer than the mesh is
//   thrown from edge to edge, and may never come near its goal; one given
//   a max acceleration of 0 keeps the velocity it has (standing, it does
//   not start; walking, it neither turns nor stops), and one too small to
//   stop it again from the starting speed of 2e-4 within its way does not
//   start; a move is judged at its turn, before the tile cache takes the
//   obstacles changed since the last update; a max speed
//   of NavMesh::MOVING_SPEED (1e-4) or less is standing; and far from the
//   origin, where floats are spaced 1/4096 or wider, an agent whose step
//   takes it onto a tile's border (or across it by less than that spacing)
//   may be put at the nearest point of its polygon's walls, as
//   moveAlongSurface looks for the polygon beyond only within 0.001 more
//   than half the step, and a step shorter than half the spacing moves an
//   agent not at all: a walker there slows to that before its goal, and
//   stands short of it (0.07 at 20,000 out, at 60 Hz; 0.4 at 1,000 Hz),
//   and one whose speed makes every step that short does not walk. And
//   Detour's move along the floor takes the whole border between two tiles
//   for a way through once part of it is, so that an agent pushed across a
//   border the floor beyond covers in part is thrown to the nearest wall
//   of the polygon beyond (3.85 along the border, and 2.55 off it from a
//   corner of tiles, in the cases found); its nearest-floor search takes
//   polygons by their bounds, so that one put in an obstacle's hole may
//   stand up to 5.2 away, said as the nearest point.
class NavMeshAgent : public Component
{
public:
    enum NavMeshAgentSyncFlag
    {
        NONE = 0,
        NODE_TO_AGENT = 1,
        AGENT_TO_NODE = 2,
        NODE_AND_NODE = NODE_TO_AGENT | AGENT_TO_NODE,
    };

    // agent, seconds since the move began.
    using MoveCallback = std::function<void(NavMeshAgent* agent, float totalTimeAfterMove)>;

    // The crowd files its agents in a grid of cells three walkable radii
    // wide and, each update, walks every cell under each agent's radius and
    // under its neighbour search (the collision query range each way). It
    // takes an agent's range held to what crosses at most this many cells
    // each way, 15 cells from the agent: 128 agents searching that far cost
    // 0.3 to 0.45 ms an update, 1.9 to 2.6 ms with their radii at the bound
    // below too, a seventh of a frame at 60 Hz (bench/navmesh, at load 8;
    // a default agent on a mesh for it crosses 10 cells). A range of 45
    // walkable radii still fits, the default's 12 nearly four times over.
    static constexpr int MAX_CROWD_CELLS_ACROSS = 32;
    // The grid files an agent once in every cell its radius covers, in a
    // pool numbered in 16 bits (65535 filings at most); an agent it has no
    // room for is in no neighbour search. The crowd takes a radius held to
    // what covers at most this many cells each way, 10 cells from the
    // agent (30 walkable radii), and its grid is made with room for every
    // agent that wide: 128 x 22 x 22 = 61952 filings.
    static constexpr int MAX_CROWD_RADIUS_CELLS_ACROSS = 22;

    // Values of param the crowd cannot use are refused, each with one line,
    // and the agent has the defaults for them.
    static NavMeshAgent* create(const NavMeshAgentParam& param);
    static const std::string& getNavMeshAgentComponentName();

    ~NavMeshAgent() override;

    // Takes every value of param the crowd can use; each other is refused
    // with one line and keeps the agent's last. False when any was refused.
    // What is taken reaches the crowd agent at the next update.
    bool initWith(const NavMeshAgentParam& param);

    void onEnter() override;
    void onExit() override;
    void onRemove() override;

    // Taken at the next update, or refused with one line (O1); deferred
    // while on an off-mesh link.
    void move(const Vec3& destination, const MoveCallback& callback = nullptr);
    // Holds until resume() (O3).
    void pause();
    void resume();
    void stop();
    bool isPaused() const { return _paused; }

    // A value the crowd cannot use is refused with one line and the agent
    // keeps its last; see the class comment.
    void setRadius(float radius);
    float getRadius() const { return _param.radius; }
    void setHeight(float height);
    float getHeight() const { return _param.height; }
    void setMaxAcceleration(float maxAcceleration);
    float getMaxAcceleration() const { return _param.maxAcceleration; }
    void setMaxSpeed(float maxSpeed);
    float getMaxSpeed() const { return _param.maxSpeed; }
    void setSeparationWeight(float weight);
    float getSeparationWeight() const { return _param.separationWeight; }
    void setObstacleAvoidanceType(uint8_t type);
    uint8_t getObstacleAvoidanceType() const { return _param.obstacleAvoidanceType; }

    // The direction in the node's frame that should point along the velocity.
    void setOrientationRefAxes(const Vec3& axes) { _rotRefAxes = axes; }
    void setAutoOrientation(bool isAuto) { _autoOrientation = isAuto; }
    void setSyncFlag(uint32_t flag) { _syncFlag = flag; }
    uint32_t getSyncFlag() const { return _syncFlag; }

    Vec3 getVelocity() const;
    Vec3 getCurrentVelocity() const { return getVelocity(); }
    // 0 stopped (paused, or not on the mesh), 1 walking, 2 on an off-mesh
    // link; as the last update left it, and at once after pause, resume
    // and joining.
    uint8_t getState() const { return _state; }
    bool isOnOffMeshLink() const { return _state == 2; }
    void completeOffMeshLink();
    // False leaves the agent on the link until completeOffMeshLink.
    void setAutoTraverseOffMeshLink(bool isAuto);
    // The link's start and end, in the owner's parent space.
    std::pair<Vec3, Vec3> getCurrentOffMeshLinkData() const;

    int getId() const { return _agentID; }
    const NavMeshAgentParam& getParam() const { return _param; }
    // The mesh whose slot the agent holds, null when none.
    NavMesh* getNavMesh() const { return _navMesh; }

    static void convertTodtAgentParam(const NavMeshAgentParam& param, dtCrowdAgentParams& out);

    // Called by the navigation mesh. False when the crowd has no room: the
    // agent stays outside any crowd.
    bool addTo(dtCrowd* crowd);
    void removeFrom(dtCrowd* crowd);
    void setNavMeshQuery(dtNavMeshQuery* query) { _navMeshQuery = query; }
    void preUpdate(float delta);
    void postUpdate(float delta);
    void syncToAgent();
    void syncToNode();

    // The crowd's animation record of an agent (null for a bad index).
    static dtCrowdAgentAnimation* getEditableAgentAnim(dtCrowd* crowd, int index);
    // Remakes the crowd's neighbour grid, cells as they were, with room for
    // maxAgents agents of the widest radius the crowd takes; false (the
    // grid unchanged) when they cannot have it.
    static bool makeCrowdGridHoldEveryAgent(dtCrowd* crowd, int maxAgents);

protected:
    // The mesh sets the slot it gives the agent (N5).
    friend class NavMesh;

    NavMeshAgent();

    void leaveNavMesh();
    dtCrowdAgent* crowdAgent() const;
    // Places the crowd agent afresh at position, as the crowd places one
    // joining it, with the move it had going on from there (O2).
    void placeAt(const Vec3& position);
    // One line when the agent put at given stands elsewhere (O2).
    void sayWherePlaced(const Vec3& given, const dtCrowdAgent& agent) const;
    // The pause, or its end, as the crowd agent takes it (O3).
    void holdInCrowd();
    void releaseInCrowd();
    // Stops the slot's off-mesh animation, which Detour keeps past the
    // agent it ran for.
    void clearLinkAnimation();
    // Stopped by the crowd and not paused (the floor went from under it, or
    // it stands off the mesh): placed again, saying nothing, once the mesh
    // has floor within the query extents of where it stands.
    void placeAgainWhereItStands();
    // A move under way whose goal the crowd moved or dropped as an obstacle
    // took its floor, or whose goal is short of its destination while tiles
    // were built anew, is sent again, saying nothing, to the floor nearest
    // its destination once that is nearer than the crowd's goal.
    void followMoveGoal();
    // Stands the crowd agent at the floor by the end of the link it left
    // its crowd on; false when there is none.
    bool standAtLinkEnd(dtCrowdAgent& agent);
    // The mesh's count of tile-cache passes that rebuilt tiles (0 off a mesh).
    uint64_t passesBuilt() const;
    // The crowd agent stands on polygon ref at nearest, at rest, off any
    // link, walking unless paused, and goes on with its move.
    void standAt(dtCrowdAgent& agent, uint64_t ref, const float* nearest);
    // Asks the crowd again for the path of the move under way, from where
    // the crowd agent's corridor now starts; nothing without one.
    void moveOnFromHere(const dtCrowdAgent& agent);
    void takeMove();
    // Asks the crowd to move toward the point of the mesh nearest to
    // destination; says why not, and what follows (otherwise), when none is
    // within the query extents.
    bool requestMove(const Vec3& destination, const char* otherwise);
    // Turns the owner's reference axes along vel (a world velocity).
    void orientAlong(const Mat4& toParent, const float* vel);
    // The parameters as the crowd takes them: the radius and query range
    // held to the crowd's cells.
    void toCrowdParams(dtCrowdAgentParams& out) const;
    // One line when the radius or the range, as given (radiusGiven,
    // rangeGiven), is held by toCrowdParams; nothing outside a crowd.
    void sayHolds(bool radiusGiven, bool rangeGiven) const;

    MoveCallback _moveCallback;
    NavMeshAgentParam _param;
    uint32_t _syncFlag;
    Vec3 _rotRefAxes;
    uint8_t _state;
    bool _autoOrientation;
    int _agentID;
    // The parameters must be pushed to the crowd agent.
    bool _needUpdateAgent;
    // The moves given and not yet taken, the last given last: at the
    // agent's turn the last the mesh has a point for is taken, and each
    // given after it is refused, so that a refused move changes nothing.
    struct GivenMove
    {
        Vec3 destination;
        MoveCallback callback;
    };
    std::vector<GivenMove> _givenMoves;
    // The agent left its crowd with a move under way: taken again where it
    // joins (after a move given meanwhile, if that is refused), with its
    // callback and its time.
    bool _carryMove;
    // A move was taken and has not ended; where it was sent, and the point
    // of the mesh the crowd was last sent to for it.
    bool _moveUnderWay;
    Vec3 _moveTarget;
    float _moveGoal[3];
    // passesBuilt() when _moveGoal was last chosen or checked.
    uint64_t _goalPasses;
    // Set by pause, cleared by resume only.
    bool _paused;
    // Paused on an off-mesh link: the link's animation runs again on resume.
    bool _linkAnimationHeld;
    // It left its crowd while crossing a link (and joined again, paused,
    // where the crossing had it, waiting for resume to go on): where the
    // crossing had it, and the link's end.
    bool _leftOnLink;
    Vec3 _leftLinkAt;
    Vec3 _leftLinkEnd;
    // The owner's world position where it last stood with its crowd agent;
    // any other is a place the game put it.
    Vec3 _placedPosition;
    float _totalTimeAfterMove;
    dtCrowd* _crowd;
    dtNavMeshQuery* _navMeshQuery;
    // Not retained: the mesh retains the agent while it holds it and clears
    // this as it lets go.
    NavMesh* _navMesh;
};

} // namespace kiln
