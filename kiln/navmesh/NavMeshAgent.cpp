#include "navmesh/NavMeshAgent.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <new>

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourProximityGrid.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Log.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "navmesh/NavMesh.h"
#include "navmesh/ObstacleGate.h"

namespace kiln {

namespace {

// dtCrowd keeps its off-mesh animation records and its neighbour grid
// private. An explicit instantiation may name a private member, so it hands
// out a pointer to the member through a friend function of the member's tag.
template <typename Tag, typename Tag::type Member>
struct PrivateMember
{
    friend typename Tag::type privateMember(Tag) { return Member; }
};

struct CrowdAgentAnims
{
    using type = dtCrowdAgentAnimation* dtCrowd::*;
    friend type privateMember(CrowdAgentAnims);
};

template struct PrivateMember<CrowdAgentAnims, &dtCrowd::m_agentAnims>;

struct CrowdGrid
{
    using type = dtProximityGrid* dtCrowd::*;
    friend type privateMember(CrowdGrid);
};

template struct PrivateMember<CrowdGrid, &dtCrowd::m_grid>;

// The grid numbers its filings in 16 bits, 0xffff marking none.
const int MAX_CROWD_GRID_FILINGS = 0xffff;

// A velocity component above this turns the node.
const float ORIENTATION_SPEED = 0.3f;

// An agent placed within this share of the crowd's widest radius of where it
// was put, in x and z, stands where it was put.
const float PLACEMENT_TOLERANCE_RADII = 0.01f;

// A goal the crowd moved by more than this (as the floor under it went), or
// floor found nearer the destination than the crowd's goal by more, counts.
const float GOAL_MOVED = 0.01f;

bool isFinite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The same place, a point that is not finite included, so that the game
// putting a node at one is heard once.
bool samePlace(const Vec3& a, const Vec3& b)
{
    auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

Vec3 worldPosition(const Node* node)
{
    const Mat4 toWorld = node->getNodeToWorldTransform();
    return Vec3(toWorld.m[12], toWorld.m[13], toWorld.m[14]);
}

Mat4 parentWorldToNode(const Node* node)
{
    const Node* parent = node->getParent();
    return parent ? parent->getWorldToNodeTransform() : Mat4::IDENTITY;
}

Vec3 transformPoint(const Mat4& m, const float* p)
{
    Vec3 out;
    m.transformVector(p[0], p[1], p[2], 1.0f, &out);
    return out;
}

NavMesh* sceneNavMesh(const Node* owner)
{
    if (!owner)
        return nullptr;
    Scene* scene = owner->getScene();
    return scene ? scene->getNavMesh() : nullptr;
}

// How far an agent's box may reach from it in x and z: a box twice as wide
// crosses at most floor(2 * reach / cell) + 2 cells wherever it lies.
float crowdReach(const dtCrowd* crowd, int cellsAcross)
{
    return 0.5f * (cellsAcross - 2) * crowd->getGrid()->getCellSize();
}

// A float parameter as Detour documents it: finite, and above 0 or at
// least 0, and no more than the crowd can square. Past that Detour computes
// nothing that holds: a negative height hides an agent from every
// neighbour, a speed that is not a number keeps it from arriving, and one
// whose square is past a float's range (from about 1.8e19) leaves the
// agent's change of velocity infinite, cut to nothing at every step.
struct FloatRule
{
    const char* name;
    float NavMeshAgentParam::*field;
    bool zeroAllowed;
    float most = std::numeric_limits<float>::infinity();
};

// Well within what the crowd squares: 1e18 m/s is past any world's scale.
constexpr float MOST_SPEED = 1e18f;

const FloatRule RADIUS{"radius", &NavMeshAgentParam::radius, false};
const FloatRule HEIGHT{"height", &NavMeshAgentParam::height, false};
const FloatRule MAX_ACCELERATION{"max acceleration", &NavMeshAgentParam::maxAcceleration, true};
const FloatRule MAX_SPEED{"max speed", &NavMeshAgentParam::maxSpeed, true, MOST_SPEED};
const FloatRule COLLISION_QUERY_RANGE{"collision query range", &NavMeshAgentParam::collisionQueryRange, false};
const FloatRule PATH_OPTIMIZATION_RANGE{"path optimisation range", &NavMeshAgentParam::pathOptimizationRange,
                                        false};
const FloatRule SEPARATION_WEIGHT{"separation weight", &NavMeshAgentParam::separationWeight, true};
const FloatRule* const FLOAT_RULES[] = {&RADIUS,
                                        &HEIGHT,
                                        &MAX_ACCELERATION,
                                        &MAX_SPEED,
                                        &COLLISION_QUERY_RANGE,
                                        &PATH_OPTIMIZATION_RANGE,
                                        &SEPARATION_WEIGHT};

// A type Detour indexes a table of the crowd's by without a check: past it
// it reads other memory at every update, or crashes placing the agent.
struct TypeRule
{
    const char* name;
    uint8_t NavMeshAgentParam::*field;
    int tableSize;
};

const TypeRule OBSTACLE_AVOIDANCE{"obstacle avoidance", &NavMeshAgentParam::obstacleAvoidanceType,
                                  DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS};
const TypeRule QUERY_FILTER{"query filter", &NavMeshAgentParam::queryFilterType, DT_CROWD_MAX_QUERY_FILTER_TYPE};

// Puts value into param's field when the crowd can use it; otherwise says
// so in one line and leaves the field. True when it was taken.
bool take(const FloatRule& rule, float value, NavMeshAgentParam& param)
{
    if (std::isfinite(value) && (value > 0.0f || (rule.zeroAllowed && value == 0.0f)) && value <= rule.most)
    {
        param.*rule.field = value;
        return true;
    }
    if (std::isfinite(rule.most))
        log("NavMeshAgent: %s %g refused, the agent keeps %g: a %s must be finite, %s and at most %g", rule.name,
            static_cast<double>(value), static_cast<double>(param.*rule.field), rule.name,
            rule.zeroAllowed ? "at least 0" : "above 0", static_cast<double>(rule.most));
    else
        log("NavMeshAgent: %s %g refused, the agent keeps %g: a %s must be finite and %s", rule.name,
            static_cast<double>(value), static_cast<double>(param.*rule.field), rule.name,
            rule.zeroAllowed ? "at least 0" : "above 0");
    return false;
}

bool take(const TypeRule& rule, uint8_t value, NavMeshAgentParam& param)
{
    if (value < rule.tableSize)
    {
        param.*rule.field = value;
        return true;
    }
    log("NavMeshAgent: %s type %d refused, the agent keeps %d: the crowd has %s types 0 to %d", rule.name, value,
        param.*rule.field, rule.name, rule.tableSize - 1);
    return false;
}

// Every value of given the crowd can use goes into param, each other is
// refused with its line; true when all were taken.
bool takeAll(const NavMeshAgentParam& given, NavMeshAgentParam& param)
{
    bool all = true;
    for (const FloatRule* rule : FLOAT_RULES)
        all = take(*rule, given.*rule->field, param) && all;
    param.updateFlags = given.updateFlags;
    all = take(OBSTACLE_AVOIDANCE, given.obstacleAvoidanceType, param) && all;
    all = take(QUERY_FILTER, given.queryFilterType, param) && all;
    return all;
}

} // namespace

dtCrowdAgentAnimation* NavMeshAgent::getEditableAgentAnim(dtCrowd* crowd, int index)
{
    if (!crowd || index < 0 || index >= crowd->getAgentCount())
        return nullptr;
    return &(crowd->*privateMember(CrowdAgentAnims()))[index];
}

// Detour makes the grid with room for 4 filings an agent, as many as a
// radius up to 1.5 walkable radii covers; wider agents took the room of
// those filed after them, who then saw no neighbour and were seen by none.
// The room is made once for the widest radius the crowd takes rather than
// grown as agents join, so that no agent can find it short: 61952 filings
// cost 0.6 MB and about a microsecond more an update to clear and file 128
// default agents, and the wider hash table makes their searches cheaper
// (bench/navmesh, bench/NOTES.md).
bool NavMeshAgent::makeCrowdGridHoldEveryAgent(dtCrowd* crowd, int maxAgents)
{
    const int filings = MAX_CROWD_RADIUS_CELLS_ACROSS * MAX_CROWD_RADIUS_CELLS_ACROSS;
    if (!crowd || !crowd->getGrid() || maxAgents <= 0 || maxAgents > MAX_CROWD_GRID_FILINGS / filings)
        return false;
    dtProximityGrid*& grid = crowd->*privateMember(CrowdGrid());
    dtProximityGrid* fitted = dtAllocProximityGrid();
    if (!fitted)
        return false;
    if (!fitted->init(maxAgents * filings, grid->getCellSize()))
    {
        dtFreeProximityGrid(fitted);
        return false;
    }
    dtFreeProximityGrid(grid);
    grid = fitted;
    return true;
}

const std::string& NavMeshAgent::getNavMeshAgentComponentName()
{
    static const std::string name = "___NavMeshAgentComponent___";
    return name;
}

NavMeshAgent* NavMeshAgent::create(const NavMeshAgentParam& param)
{
    NavMeshAgent* agent = new (std::nothrow) NavMeshAgent();
    if (!agent)
        return nullptr;
    // What initWith refuses keeps the defaults the agent was made with.
    agent->initWith(param);
    agent->autorelease();
    return agent;
}

NavMeshAgent::NavMeshAgent()
    : _syncFlag(NODE_AND_NODE)
    , _rotRefAxes(Vec3::UNIT_Z)
    , _state(DT_CROWDAGENT_STATE_WALKING)
    , _autoOrientation(true)
    , _agentID(-1)
    , _needUpdateAgent(true)
    , _carryMove(false)
    , _moveUnderWay(false)
    , _moveGoal{0.0f, 0.0f, 0.0f}
    , _goalPasses(0)
    , _paused(false)
    , _linkAnimationHeld(false)
    , _leftOnLink(false)
    , _totalTimeAfterMove(0.0f)
    , _crowd(nullptr)
    , _navMeshQuery(nullptr)
    , _navMesh(nullptr)
{
}

NavMeshAgent::~NavMeshAgent() = default;

bool NavMeshAgent::initWith(const NavMeshAgentParam& param)
{
    setName(getNavMeshAgentComponentName());
    const bool all = takeAll(param, _param);
    _needUpdateAgent = true;
    sayHolds(_param.radius == param.radius, _param.collisionQueryRange == param.collisionQueryRange);
    return all;
}

void NavMeshAgent::convertTodtAgentParam(const NavMeshAgentParam& param, dtCrowdAgentParams& out)
{
    std::memset(&out, 0, sizeof(out));
    out.radius = param.radius;
    out.height = param.height;
    out.maxAcceleration = param.maxAcceleration;
    out.maxSpeed = param.maxSpeed;
    out.collisionQueryRange = param.collisionQueryRange;
    out.pathOptimizationRange = param.pathOptimizationRange;
    out.separationWeight = param.separationWeight;
    out.updateFlags = param.updateFlags;
    out.obstacleAvoidanceType = param.obstacleAvoidanceType;
    out.queryFilterType = param.queryFilterType;
    out.userData = nullptr;
}

void NavMeshAgent::toCrowdParams(dtCrowdAgentParams& out) const
{
    convertTodtAgentParam(_param, out);
    out.radius = std::min(out.radius, crowdReach(_crowd, MAX_CROWD_RADIUS_CELLS_ACROSS));
    out.collisionQueryRange = std::min(out.collisionQueryRange, crowdReach(_crowd, MAX_CROWD_CELLS_ACROSS));
}

void NavMeshAgent::sayHolds(bool radiusGiven, bool rangeGiven) const
{
    if (!_crowd)
        return;
    const float radiusReach = crowdReach(_crowd, MAX_CROWD_RADIUS_CELLS_ACROSS);
    const float rangeReach = crowdReach(_crowd, MAX_CROWD_CELLS_ACROSS);
    const bool radiusHeld = radiusGiven && _param.radius > radiusReach;
    const bool rangeHeld = rangeGiven && _param.collisionQueryRange > rangeReach;
    const double cell = _crowd->getGrid()->getCellSize();
    if (radiusHeld && rangeHeld)
        log("NavMeshAgent: radius %g held to %g and collision query range %g held to %g: an agent may cover %d and "
            "a search cross %d of the crowd's cells of %g each way",
            static_cast<double>(_param.radius), static_cast<double>(radiusReach),
            static_cast<double>(_param.collisionQueryRange), static_cast<double>(rangeReach),
            MAX_CROWD_RADIUS_CELLS_ACROSS, MAX_CROWD_CELLS_ACROSS, cell);
    else if (radiusHeld)
        log("NavMeshAgent: radius %g held to %g: an agent may cover %d of the crowd's cells of %g each way",
            static_cast<double>(_param.radius), static_cast<double>(radiusReach), MAX_CROWD_RADIUS_CELLS_ACROSS, cell);
    else if (rangeHeld)
        log("NavMeshAgent: collision query range %g held to %g: a search may cross %d of the crowd's cells of %g "
            "each way",
            static_cast<double>(_param.collisionQueryRange), static_cast<double>(rangeReach), MAX_CROWD_CELLS_ACROSS,
            cell);
}

bool NavMeshAgent::addTo(dtCrowd* crowd)
{
    _crowd = nullptr;
    _agentID = -1;
    if (!crowd || !_owner)
        return false;
    _crowd = crowd;
    dtCrowdAgentParams params;
    toCrowdParams(params);
    const Vec3 pos = worldPosition(_owner);
    const bool whereLinkLeftIt = _leftOnLink && (_syncFlag & AGENT_TO_NODE) && samePlace(pos, _leftLinkAt);
    _leftOnLink = false;
    const float p[3] = {pos.x, pos.y, pos.z};
    _agentID = crowd->addAgent(p, &params);
    if (_agentID < 0)
    {
        _crowd = nullptr;
        return false;
    }
    clearLinkAnimation();
    _linkAnimationHeld = false;
    dtCrowdAgent* agent = crowdAgent();
    // The slot's corners are the last agent's until the crowd finds this
    // one's path: none yet.
    agent->ncorners = 0;
    if (_paused)
        agent->state = DT_CROWDAGENT_STATE_INVALID;
    _state = agent->state;
    _placedPosition = pos;
    sayHolds(true, true);
    // It left its crowd while crossing a link, and its node joins again
    // where the crossing had carried it (over the gap, or over floor the
    // link passes that neither of its ends reaches): the game did not put
    // it there, so it goes to the link's end, as the crossing would have
    // left it, and on from there; paused, once resumed. Till that end has
    // floor it waits there, stopped, saying nothing.
    if (whereLinkLeftIt)
    {
        _leftOnLink = true;
        if (!_paused && standAtLinkEnd(*agent))
            _leftOnLink = false;
        else
            standAt(*agent, 0, p);
        return true;
    }
    sayWherePlaced(pos, *agent);
    return true;
}

bool NavMeshAgent::standAtLinkEnd(dtCrowdAgent& agent)
{
    const float end[3] = {_leftLinkEnd.x, _leftLinkEnd.y, _leftLinkEnd.z};
    float nearest[3];
    dtPolyRef ref = 0;
    const dtNavMeshQuery* query = _crowd->getNavMeshQuery();
    if (!query ||
        dtStatusFailed(query->findNearestPoly(end, _crowd->getQueryHalfExtents(),
                                              _crowd->getFilter(agent.params.queryFilterType), &ref, nearest)) ||
        !ref)
        return false;
    standAt(agent, ref, nearest);
    return true;
}

void NavMeshAgent::removeFrom(dtCrowd* crowd)
{
    if (crowd && _agentID >= 0)
    {
        _crowd = crowd;
        // The move under way goes with the agent (even one the crowd let
        // go of, as an obstacle covered its destination): taken again where
        // it joins, unless a move given and not yet taken is taken there.
        _carryMove = _carryMove || _moveUnderWay;
        const dtCrowdAgent* agent = crowdAgent();
        const dtCrowdAgentAnimation* anim = getEditableAgentAnim(crowd, _agentID);
        // Paused on the link, or held there by the game, its animation is
        // held; rejoined over the gap while paused, it is still waiting to
        // go to the link's end.
        const bool stillOverLink =
            _leftOnLink && agent && samePlace(Vec3(agent->npos[0], agent->npos[1], agent->npos[2]), _leftLinkAt);
        const bool onLink = agent && agent->state == DT_CROWDAGENT_STATE_OFFMESH && anim;
        _leftOnLink = stillOverLink || onLink;
        if (onLink)
        {
            _leftLinkAt = Vec3(agent->npos[0], agent->npos[1], agent->npos[2]);
            _leftLinkEnd = Vec3(anim->endPos[0], anim->endPos[1], anim->endPos[2]);
        }
        clearLinkAnimation();
        crowd->removeAgent(_agentID);
    }
    _crowd = nullptr;
    _agentID = -1;
    _linkAnimationHeld = false;
    // Outside a crowd the agent is on no link.
    _state = _paused ? DT_CROWDAGENT_STATE_INVALID : DT_CROWDAGENT_STATE_WALKING;
}

dtCrowdAgent* NavMeshAgent::crowdAgent() const
{
    if (!_crowd || _agentID < 0 || _agentID >= _crowd->getAgentCount())
        return nullptr;
    return _crowd->getEditableAgent(_agentID);
}

void NavMeshAgent::clearLinkAnimation()
{
    if (dtCrowdAgentAnimation* anim = getEditableAgentAnim(_crowd, _agentID))
        anim->active = false;
}

void NavMeshAgent::placeAt(const Vec3& position)
{
    dtCrowdAgent* agent = crowdAgent();
    if (!agent)
        return;
    _placedPosition = position;
    _leftOnLink = false;
    if (!isFinite(position))
    {
        log("NavMeshAgent: the agent put at (%g, %g, %g) is refused: it is not a finite point; the agent stays at "
            "(%g, %g, %g)",
            static_cast<double>(position.x), static_cast<double>(position.y), static_cast<double>(position.z),
            static_cast<double>(agent->npos[0]), static_cast<double>(agent->npos[1]),
            static_cast<double>(agent->npos[2]));
        return;
    }
    const float p[3] = {position.x, position.y, position.z};
    float nearest[3] = {p[0], p[1], p[2]};
    dtPolyRef ref = 0;
    const dtNavMeshQuery* query = _crowd->getNavMeshQuery();
    if (!query || dtStatusFailed(query->findNearestPoly(p, _crowd->getQueryHalfExtents(),
                                                        _crowd->getFilter(agent->params.queryFilterType), &ref,
                                                        nearest)))
        ref = 0;
    if (!ref)
        dtVcopy(nearest, p);
    standAt(*agent, ref, nearest);
    sayWherePlaced(position, *agent);
}

void NavMeshAgent::placeAgainWhereItStands()
{
    dtCrowdAgent* agent = crowdAgent();
    if (!agent || _paused || agent->state != DT_CROWDAGENT_STATE_INVALID)
        return;
    if (_leftOnLink)
    {
        // Where it left the link, it waits for floor at the link's end.
        if (samePlace(Vec3(agent->npos[0], agent->npos[1], agent->npos[2]), _leftLinkAt))
        {
            _leftOnLink = !standAtLinkEnd(*agent);
            return;
        }
        _leftOnLink = false;
    }
    float nearest[3];
    dtPolyRef ref = 0;
    const dtNavMeshQuery* query = _crowd->getNavMeshQuery();
    if (!query || dtStatusFailed(query->findNearestPoly(agent->npos, _crowd->getQueryHalfExtents(),
                                                        _crowd->getFilter(agent->params.queryFilterType), &ref,
                                                        nearest)) ||
        !ref)
        return;
    standAt(*agent, ref, nearest);
}

void NavMeshAgent::standAt(dtCrowdAgent& placed, uint64_t polygon, const float* nearest)
{
    dtCrowdAgent* agent = &placed;
    const auto ref = static_cast<dtPolyRef>(polygon);
    // As the crowd places an agent joining it: a corridor of the polygon
    // found alone, at rest; off any link.
    agent->corridor.reset(ref, nearest);
    agent->boundary.reset();
    agent->partial = false;
    agent->topologyOptTime = 0.0f;
    agent->targetReplanTime = 0.0f;
    agent->nneis = 0;
    agent->ncorners = 0;
    agent->desiredSpeed = 0.0f;
    dtVset(agent->dvel, 0.0f, 0.0f, 0.0f);
    dtVset(agent->nvel, 0.0f, 0.0f, 0.0f);
    dtVset(agent->vel, 0.0f, 0.0f, 0.0f);
    dtVcopy(agent->npos, nearest);
    clearLinkAnimation();
    _linkAnimationHeld = false;
    agent->state = ref && !_paused ? DT_CROWDAGENT_STATE_WALKING : DT_CROWDAGENT_STATE_INVALID;
    _state = agent->state;
    // The move under way goes on from here; the crowd takes it up once the
    // agent is on the mesh and not paused.
    moveOnFromHere(*agent);
}

void NavMeshAgent::moveOnFromHere(const dtCrowdAgent& agent)
{
    if (!agent.targetRef || agent.targetState == DT_CROWDAGENT_TARGET_NONE ||
        agent.targetState == DT_CROWDAGENT_TARGET_VELOCITY)
        return;
    const dtPolyRef targetRef = agent.targetRef;
    float targetPos[3];
    dtVcopy(targetPos, agent.targetPos);
    _crowd->requestMoveTarget(_agentID, targetRef, targetPos);
}

void NavMeshAgent::sayWherePlaced(const Vec3& given, const dtCrowdAgent& agent) const
{
    const float* extents = _crowd->getQueryHalfExtents();
    if (!agent.corridor.getFirstPoly())
    {
        log("NavMeshAgent: the agent put at (%g, %g, %g) is off the mesh, and no point of it lies within (%g, %g, "
            "%g): it stays there, stopped, until it is put on the mesh",
            static_cast<double>(given.x), static_cast<double>(given.y), static_cast<double>(given.z),
            static_cast<double>(extents[0]), static_cast<double>(extents[1]), static_cast<double>(extents[2]));
        return;
    }
    // The extents are twice the crowd's widest radius across.
    const float tolerance = PLACEMENT_TOLERANCE_RADII * 0.5f * extents[0];
    const float* at = agent.npos;
    if (std::hypot(at[0] - given.x, at[2] - given.z) <= tolerance)
        return;
    log("NavMeshAgent: the agent put at (%g, %g, %g) is off the mesh: it stands at (%g, %g, %g), the nearest point "
        "of it",
        static_cast<double>(given.x), static_cast<double>(given.y), static_cast<double>(given.z),
        static_cast<double>(at[0]), static_cast<double>(at[1]), static_cast<double>(at[2]));
}

void NavMeshAgent::onEnter()
{
    if (_navMesh || _agentID != -1 || _crowd)
        return;
    Component::onEnter();
    if (NavMesh* mesh = sceneNavMesh(_owner))
        mesh->addNavMeshAgent(this);
}

void NavMeshAgent::onExit()
{
    if (!_navMesh && _agentID == -1 && !_crowd)
        return;
    Component::onExit();
    leaveNavMesh();
}

void NavMeshAgent::onRemove()
{
    // A component taken off its node while in a crowd leaves it too: the
    // crowd must not keep an agent whose owner is gone.
    leaveNavMesh();
    Component::onRemove();
}

void NavMeshAgent::leaveNavMesh()
{
    // Through the mesh it joined, whichever mesh the scene holds now: that
    // one's slot and crowd are the ones to free.
    if (_navMesh)
        _navMesh->removeNavMeshAgent(this);
    else if (_agentID != -1 || _crowd)
        removeFrom(_crowd);
}

void NavMeshAgent::move(const Vec3& destination, const MoveCallback& callback)
{
    if (!isFinite(destination))
    {
        log("NavMeshAgent: move to (%g, %g, %g) refused: it is not a finite point; the agent goes on as it was",
            static_cast<double>(destination.x), static_cast<double>(destination.y),
            static_cast<double>(destination.z));
        return;
    }
    _givenMoves.push_back({destination, callback});
}

void NavMeshAgent::pause()
{
    if (_paused)
        return;
    _paused = true;
    _state = DT_CROWDAGENT_STATE_INVALID;
    holdInCrowd();
}

void NavMeshAgent::resume()
{
    if (!_paused && _state != DT_CROWDAGENT_STATE_INVALID)
        return;
    _paused = false;
    releaseInCrowd();
}

// At once rather than at the next push: a pause given in another agent's
// callback, after this agent's update, holds from that frame's crowd update
// on, and it holds whatever the sync flag.
void NavMeshAgent::holdInCrowd()
{
    dtCrowdAgent* agent = crowdAgent();
    if (!agent)
        return;
    // On a link the crowd animates the agent whatever its state, and sets
    // it walking at the link's end: the animation waits instead.
    if (agent->state == DT_CROWDAGENT_STATE_OFFMESH)
    {
        if (dtCrowdAgentAnimation* anim = getEditableAgentAnim(_crowd, _agentID))
        {
            _linkAnimationHeld = anim->active;
            anim->active = false;
        }
        return;
    }
    agent->state = DT_CROWDAGENT_STATE_INVALID;
}

void NavMeshAgent::releaseInCrowd()
{
    dtCrowdAgent* agent = crowdAgent();
    if (!agent)
    {
        _state = DT_CROWDAGENT_STATE_WALKING;
        return;
    }
    if (agent->state == DT_CROWDAGENT_STATE_OFFMESH)
    {
        if (dtCrowdAgentAnimation* anim = getEditableAgentAnim(_crowd, _agentID))
            anim->active = anim->active || _linkAnimationHeld;
        _linkAnimationHeld = false;
    }
    else if (_leftOnLink && samePlace(Vec3(agent->npos[0], agent->npos[1], agent->npos[2]), _leftLinkAt))
    {
        // Paused where it left a link, it goes on from the link's end, or
        // waits for floor there.
        _leftOnLink = !standAtLinkEnd(*agent);
    }
    else
    {
        // Off the mesh, the crowd looks for it again where it stands.
        agent->state = DT_CROWDAGENT_STATE_WALKING;
    }
    _state = agent->state;
}

void NavMeshAgent::stop()
{
    pause();
}

void NavMeshAgent::setRadius(float radius)
{
    if (!take(RADIUS, radius, _param))
        return;
    _needUpdateAgent = true;
    sayHolds(true, false);
}

void NavMeshAgent::setHeight(float height)
{
    if (take(HEIGHT, height, _param))
        _needUpdateAgent = true;
}

void NavMeshAgent::setMaxAcceleration(float maxAcceleration)
{
    if (take(MAX_ACCELERATION, maxAcceleration, _param))
        _needUpdateAgent = true;
}

void NavMeshAgent::setMaxSpeed(float maxSpeed)
{
    if (take(MAX_SPEED, maxSpeed, _param))
        _needUpdateAgent = true;
}

void NavMeshAgent::setSeparationWeight(float weight)
{
    if (take(SEPARATION_WEIGHT, weight, _param))
        _needUpdateAgent = true;
}

void NavMeshAgent::setObstacleAvoidanceType(uint8_t type)
{
    if (take(OBSTACLE_AVOIDANCE, type, _param))
        _needUpdateAgent = true;
}

Vec3 NavMeshAgent::getVelocity() const
{
    if (!_crowd || _agentID < 0)
        return Vec3::ZERO;
    const dtCrowdAgent* agent = _crowd->getAgent(_agentID);
    if (!agent)
        return Vec3::ZERO;
    return Vec3(agent->vel[0], agent->vel[1], agent->vel[2]);
}

void NavMeshAgent::completeOffMeshLink()
{
    dtCrowdAgent* agent = crowdAgent();
    if (!agent || agent->state != DT_CROWDAGENT_STATE_OFFMESH)
        return;
    clearLinkAnimation();
    _linkAnimationHeld = false;
    agent->state = _paused ? DT_CROWDAGENT_STATE_INVALID : DT_CROWDAGENT_STATE_WALKING;
    _state = agent->state;
    // The crowd took the agent's corridor to the link's end as the crossing
    // began. Where the tile cache has built that tile anew since, the
    // corridor's polygon is gone, and the crowd would look for floor where
    // the agent stands, over the gap, and stop it there for good. The
    // corridor starts again at the link's end, and the crowd's next step
    // goes on from there as it would have; with no floor there now, the
    // agent stands, and goes on from the link's end once it has (paused,
    // once resumed).
    const dtCrowdAgentAnimation* anim = getEditableAgentAnim(_crowd, _agentID);
    const dtNavMeshQuery* query = _crowd->getNavMeshQuery();
    const dtQueryFilter* filter = _crowd->getFilter(agent->params.queryFilterType);
    if (!anim || !query || query->isValidPolyRef(agent->corridor.getFirstPoly(), filter))
        return;
    float nearest[3];
    dtPolyRef ref = 0;
    if (dtStatusSucceed(query->findNearestPoly(anim->endPos, _crowd->getQueryHalfExtents(), filter, &ref, nearest)) &&
        ref)
    {
        agent->corridor.reset(ref, nearest);
        agent->boundary.reset();
        moveOnFromHere(*agent);
        return;
    }
    _leftOnLink = true;
    _leftLinkAt = Vec3(agent->npos[0], agent->npos[1], agent->npos[2]);
    _leftLinkEnd = Vec3(anim->endPos[0], anim->endPos[1], anim->endPos[2]);
    agent->state = DT_CROWDAGENT_STATE_INVALID;
    _state = agent->state;
}

void NavMeshAgent::setAutoTraverseOffMeshLink(bool isAuto)
{
    const dtCrowdAgent* agent = crowdAgent();
    if (!agent || agent->state != DT_CROWDAGENT_STATE_OFFMESH)
        return;
    // Paused, the choice is the one resume() makes.
    if (_paused)
        _linkAnimationHeld = isAuto;
    else if (dtCrowdAgentAnimation* anim = getEditableAgentAnim(_crowd, _agentID))
        anim->active = isAuto;
}

std::pair<Vec3, Vec3> NavMeshAgent::getCurrentOffMeshLinkData() const
{
    if (!_crowd || _state != DT_CROWDAGENT_STATE_OFFMESH || !_owner)
        return {Vec3::ZERO, Vec3::ZERO};
    const dtCrowdAgentAnimation* anim = getEditableAgentAnim(_crowd, _agentID);
    if (!anim)
        return {Vec3::ZERO, Vec3::ZERO};
    const Mat4 toParent = parentWorldToNode(_owner);
    return {transformPoint(toParent, anim->startPos), transformPoint(toParent, anim->endPos)};
}

void NavMeshAgent::preUpdate(float delta)
{
    if (_state != DT_CROWDAGENT_STATE_INVALID)
    {
        _totalTimeAfterMove += delta;
        if (_moveCallback)
        {
            // The callback may remove this agent from its node or the mesh.
            const MoveCallback callback = _moveCallback;
            callback(this, _totalTimeAfterMove);
        }
    }

    if (_syncFlag & NODE_TO_AGENT)
        syncToAgent();
    placeAgainWhereItStands();

    if (!_givenMoves.empty() || _carryMove)
        takeMove();
    else
        followMoveGoal();
}

void NavMeshAgent::followMoveGoal()
{
    const dtCrowdAgent* agent = crowdAgent();
    if (!_moveUnderWay || _paused || !agent || !_navMeshQuery || agent->state != DT_CROWDAGENT_STATE_WALKING)
        return;
    // The crowd moves a goal only when its polygon goes: the tile under it
    // was built anew, and what floor is left there may not be where it was.
    // And a goal short of the destination (sent there as an obstacle
    // covered the destination, or as floor came back only in part) may
    // have floor nearer the destination wherever tiles were built anew
    // since it was chosen.
    const float target[3] = {_moveTarget.x, _moveTarget.y, _moveTarget.z};
    const bool dropped = agent->targetState == DT_CROWDAGENT_TARGET_NONE;
    const bool moved = dtVdistSqr(agent->targetPos, _moveGoal) > GOAL_MOVED * GOAL_MOVED;
    const uint64_t passes = passesBuilt();
    const bool floorChanged = passes != _goalPasses && dtVdistSqr(_moveGoal, target) > GOAL_MOVED * GOAL_MOVED;
    if (!dropped && !moved && !floorChanged)
        return;
    _goalPasses = passes;
    dtPolyRef ref = 0;
    float nearest[3];
    if (dtStatusFailed(_navMeshQuery->findNearestPoly(target, _crowd->getQueryHalfExtents(), _crowd->getFilter(0),
                                                      &ref, nearest)) ||
        !ref)
        return;
    if (!dropped && dtVdistSqr(nearest, target) + GOAL_MOVED * GOAL_MOVED >= dtVdistSqr(agent->targetPos, target))
        return;
    if (_crowd->requestMoveTarget(_agentID, ref, nearest))
        dtVcopy(_moveGoal, nearest);
}

uint64_t NavMeshAgent::passesBuilt() const
{
    return _navMesh && _navMesh->getObstacleGate() ? _navMesh->getObstacleGate()->getPassesBuilt() : 0;
}

void NavMeshAgent::takeMove()
{
    const dtCrowdAgent* agent = crowdAgent();
    if (!agent || !_navMeshQuery || agent->state == DT_CROWDAGENT_STATE_OFFMESH)
        return;
    // The last given first: each refused leaves the one given before it.
    while (!_givenMoves.empty())
    {
        GivenMove last = std::move(_givenMoves.back());
        _givenMoves.pop_back();
        if (requestMove(last.destination, "the agent goes on as it was"))
        {
            _givenMoves.clear();
            _moveTarget = last.destination;
            _moveUnderWay = true;
            _carryMove = false;
            _moveCallback = std::move(last.callback);
            _totalTimeAfterMove = 0.0f;
            return;
        }
    }
    // The agent joined its crowd with no move: the one it had goes on, its
    // callback counting on, or is over.
    if (!_carryMove)
        return;
    _carryMove = false;
    if (requestMove(_moveTarget, "the move the agent had when it left its crowd ends"))
        return;
    _moveCallback = nullptr;
    _moveUnderWay = false;
}

bool NavMeshAgent::requestMove(const Vec3& destination, const char* otherwise)
{
    const float target[3] = {destination.x, destination.y, destination.z};
    const float* extents = _crowd->getQueryHalfExtents();
    dtPolyRef ref = 0;
    float nearest[3] = {0.0f, 0.0f, 0.0f};
    if (!dtStatusFailed(_navMeshQuery->findNearestPoly(target, extents, _crowd->getFilter(0), &ref, nearest)) &&
        ref && _crowd->requestMoveTarget(_agentID, ref, nearest))
    {
        dtVcopy(_moveGoal, nearest);
        _goalPasses = passesBuilt();
        return true;
    }
    log("NavMeshAgent: move to (%g, %g, %g) refused: no point of the mesh lies within (%g, %g, %g) of it; %s",
        static_cast<double>(target[0]), static_cast<double>(target[1]), static_cast<double>(target[2]),
        static_cast<double>(extents[0]), static_cast<double>(extents[1]), static_cast<double>(extents[2]), otherwise);
    return false;
}

void NavMeshAgent::syncToAgent()
{
    if (!_owner)
        return;
    dtCrowdAgent* agent = crowdAgent();
    if (!agent)
        return;
    const Vec3 pos = worldPosition(_owner);
    if (!samePlace(pos, _placedPosition))
    {
        placeAt(pos);
    }
    else if (!(_syncFlag & AGENT_TO_NODE) && isFinite(pos))
    {
        // A node that does not follow its agent holds it where it stands.
        agent->npos[0] = pos.x;
        agent->npos[1] = pos.y;
        agent->npos[2] = pos.z;
    }
    if (_needUpdateAgent)
    {
        // The parameters were checked where they were given.
        dtCrowdAgentParams params;
        toCrowdParams(params);
        agent->params = params;
        _needUpdateAgent = false;
    }
}

void NavMeshAgent::postUpdate(float /*delta*/)
{
    if (_syncFlag & AGENT_TO_NODE)
        syncToNode();
}

void NavMeshAgent::syncToNode()
{
    if (!_owner)
        return;
    const dtCrowdAgent* agent = crowdAgent();
    if (!agent)
        return;
    _state = _paused ? static_cast<uint8_t>(DT_CROWDAGENT_STATE_INVALID) : agent->state;
    // The game put the node after the agent's own turn in this update (in a
    // callback of an agent after it): the agent is placed there at its next
    // turn, and the node stays where the game put it. The crowd has moved
    // the agent on meanwhile: a node then put back where it was before is
    // placed there too (not taken for one asking nothing, which left the
    // agent 2.2 from it), and only one put where the agent now stands asks
    // for nothing.
    if ((_syncFlag & NODE_TO_AGENT) && !samePlace(worldPosition(_owner), _placedPosition))
    {
        _placedPosition = Vec3(agent->npos[0], agent->npos[1], agent->npos[2]);
        return;
    }
    const Mat4 toParent = parentWorldToNode(_owner);
    _owner->setPosition3D(transformPoint(toParent, agent->npos));
    orientAlong(toParent, agent->vel);
    // Where the node now stands is where its agent is: no place of the
    // game's.
    _placedPosition = worldPosition(_owner);
}

void NavMeshAgent::orientAlong(const Mat4& toParent, const float* vel)
{
    if (!_autoOrientation || (std::fabs(vel[0]) <= ORIENTATION_SPEED && std::fabs(vel[1]) <= ORIENTATION_SPEED &&
                              std::fabs(vel[2]) <= ORIENTATION_SPEED))
        return;
    Vec3 a = _rotRefAxes;
    a.normalize();
    Vec3 d;
    toParent.transformVector(vel[0], vel[1], vel[2], 0.0f, &d);
    d.normalize();
    // Rounding can push the dot past ±1, where acos is undefined.
    const float cosAngle = std::max(-1.0f, std::min(1.0f, a.dot(d)));
    Vec3 axis;
    Vec3::cross(a, d, &axis);
    if (axis.lengthSquared() < 1e-12f)
    {
        if (cosAngle > 0.0f)
        {
            _owner->setRotationQuat(Quaternion::identity());
            return;
        }
        // Opposite directions: any axis perpendicular to a turns it round.
        Vec3::cross(a, std::fabs(a.x) < 0.9f ? Vec3::UNIT_X : Vec3::UNIT_Y, &axis);
    }
    axis.normalize();
    _owner->setRotationQuat(Quaternion(axis, std::acos(cosAngle)));
}

} // namespace kiln
