// Generated worlds of agents (and a few obstacles) on meshes near the origin
// and near the edge of what the crowd's neighbour grid numbers, with
// parameters sound and not given at create, by every setter and whole,
// nodes leaving and entering, and meshes swapped while the game still holds
// the old one. After every step the mesh's promises are checked against a
// plain model: N2 (the crowd's grid), N3 (what the agent and its crowd agent
// keep), N4 (the log) and N5 (each component's mesh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <DetourProximityGrid.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
#include "navmesh/NavMeshFileCheck.h"
#include "navmesh/NavMeshObstacle.h"
#include "support/AgentInvariants.h"
#include "support/NavMeshFiles.h"
#include "support/PropertyCheck.h"
#include "support/TestHome.h"

using namespace kiln;
using kiln::testing::NavMeshFiles;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr size_t kMostAgents = 48;
constexpr size_t kMostObstacles = 8;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// The model's copy of the crowd's ranges: finite, and above 0 or at least 0.
struct FloatField
{
    float NavMeshAgentParam::*field;
    bool zeroAllowed;
};

const FloatField FLOAT_FIELDS[] = {
    {&NavMeshAgentParam::radius, false},
    {&NavMeshAgentParam::height, false},
    {&NavMeshAgentParam::maxAcceleration, true},
    {&NavMeshAgentParam::maxSpeed, true},
    {&NavMeshAgentParam::collisionQueryRange, false},
    {&NavMeshAgentParam::pathOptimizationRange, false},
    {&NavMeshAgentParam::separationWeight, true},
};

bool usable(float value, bool zeroAllowed)
{
    return std::isfinite(value) && (value > 0.0f || (zeroAllowed && value == 0.0f));
}

// The setters, by the field each gives (the last is the avoidance type).
enum Setter
{
    SET_RADIUS,
    SET_HEIGHT,
    SET_MAX_ACCELERATION,
    SET_MAX_SPEED,
    SET_SEPARATION_WEIGHT,
    SET_OBSTACLE_AVOIDANCE_TYPE,
    SETTER_COUNT,
};

const char* const SETTER_NAMES[] = {"setRadius",   "setHeight",          "setMaxAcceleration",
                                    "setMaxSpeed", "setSeparationWeight", "setObstacleAvoidanceType"};

const FloatField SETTER_FIELDS[] = {FLOAT_FIELDS[0], FLOAT_FIELDS[1], FLOAT_FIELDS[2], FLOAT_FIELDS[3],
                                    FLOAT_FIELDS[6]};

struct Command
{
    enum Kind
    {
        ADD_AGENT,
        SET,
        INIT_WITH,
        MOVE,
        // The agent's node is put elsewhere on the mesh.
        TELEPORT,
        PAUSE,
        RESUME,
        AGENT_LEAVES,
        AGENT_ENTERS,
        ADD_OBSTACLE,
        OBSTACLE_LEAVES,
        OBSTACLE_ENTERS,
        SWAP_MESH,
        RELEASE_OLD_MESHES,
        STEP,
    };
    int kind = STEP;
    // Which agent or obstacle, modulo how many there are.
    int target = 0;
    // Where, as fractions of the world's side.
    float x = 0.5f;
    float z = 0.5f;
    int setter = SET_RADIUS;
    float value = 1.0f;
    int type = 0;
    NavMeshAgentParam param;
    // Frames stepped, or agents added side by side, all with param.
    int frames = 1;
};

// By Command::Kind.
const char* const KIND_NAMES[] = {
    "add agent", "set", "initWith", "move", "teleport", "pause", "resume", "agent leaves", "agent enters",
    "add obstacle", "obstacle leaves", "obstacle enters", "swap mesh", "release old meshes", "step",
};

void showValue(const NavMeshAgentParam& p, std::ostream& os)
{
    os << "{radius " << p.radius << ", height " << p.height << ", acceleration " << p.maxAcceleration << ", speed "
       << p.maxSpeed << ", range " << p.collisionQueryRange << ", path range " << p.pathOptimizationRange
       << ", separation " << p.separationWeight << ", flags " << int(p.updateFlags) << ", avoidance "
       << int(p.obstacleAvoidanceType) << ", filter " << int(p.queryFilterType) << "}";
}

void showValue(const Command& c, std::ostream& os)
{
    os << KIND_NAMES[c.kind] << " #" << c.target;
    switch (c.kind)
    {
    case Command::ADD_AGENT:
    case Command::INIT_WITH:
        if (c.kind == Command::ADD_AGENT)
            os << " x " << c.frames;
        os << " at (" << c.x << ", " << c.z << ") ";
        showValue(c.param, os);
        break;
    case Command::SET:
        os << " " << SETTER_NAMES[c.setter] << "(";
        if (c.setter == SET_OBSTACLE_AVOIDANCE_TYPE)
            os << c.type << ")";
        else
            os << c.value << ")";
        break;
    case Command::MOVE:
    case Command::TELEPORT:
    case Command::ADD_OBSTACLE:
        os << " at (" << c.x << ", " << c.z << ")";
        break;
    case Command::STEP:
        os << " " << c.frames << " frames";
        break;
    default:
        break;
    }
}

// The world's mesh: tiles a side, the header's walkable radius (0 for the
// built 0.6), and where it lies: at the origin, or with its far edge
// `edgeCells` cells of the crowd's grid inside the last cell the grid files
// agents in (negative: past it), along one axis to one side.
struct Shape
{
    int tiles = 2;
    float walkableRadius = 0.0f;
    bool far = false;
    int axis = 0;
    int side = 1;
    int edgeCells = 0;
};

void showValue(const Shape& s, std::ostream& os)
{
    os << s.tiles << " x " << s.tiles << " tiles, walkable radius " << s.walkableRadius;
    if (s.far)
        os << ", far out along " << (s.axis ? "z" : "x") << (s.side > 0 ? "+" : "-") << ", edge " << s.edgeCells
           << " cells inside the grid";
}

// A value for a float parameter, sound or not for one field or another.
rc::Gen<float> floatValue()
{
    return rc::gen::weightedOneOf<float>({
        {6, rc::gen::element(0.05f, 0.3f, 0.6f, 1.0f, 2.0f, 3.5f, 7.2f, 18.0f)},
        {2, rc::gen::map(rc::gen::inRange(1, 4000), [](int v) { return v / 100.0f; })},
        {1, rc::gen::element(0.0f, 1e-6f, 40.0f, 1e4f)},
        {2, rc::gen::element(kNaN, kInfinity, -kInfinity, -1.0f, -3.0f, -1e-6f)},
    });
}

rc::Gen<int> typeValue()
{
    return rc::gen::weightedOneOf<int>({
        {5, rc::gen::inRange(0, 8)},
        {1, rc::gen::inRange(8, 17)},
        {1, rc::gen::element(20, 253, 254, 255)},
    });
}

rc::Gen<NavMeshAgentParam> paramValue()
{
    return rc::gen::exec([] {
        NavMeshAgentParam p;
        // Mostly the defaults, with a few values given.
        for (const FloatField& f : FLOAT_FIELDS)
        {
            if (*rc::gen::inRange(0, 3) == 0)
                p.*f.field = *floatValue();
        }
        if (*rc::gen::inRange(0, 3) == 0)
            p.updateFlags = static_cast<uint8_t>(*rc::gen::inRange(0, 32));
        if (*rc::gen::inRange(0, 4) == 0)
            p.obstacleAvoidanceType = static_cast<uint8_t>(*typeValue());
        if (*rc::gen::inRange(0, 4) == 0)
            p.queryFilterType = static_cast<uint8_t>(*typeValue());
        return p;
    });
}

rc::Gen<Command> commandValue()
{
    return rc::gen::exec([] {
        Command c;
        c.kind = *rc::gen::weightedOneOf<int>({
            {4, rc::gen::just<int>(Command::ADD_AGENT)},
            {5, rc::gen::just<int>(Command::SET)},
            {2, rc::gen::just<int>(Command::INIT_WITH)},
            {3, rc::gen::just<int>(Command::MOVE)},
            {1, rc::gen::just<int>(Command::TELEPORT)},
            {1, rc::gen::just<int>(Command::PAUSE)},
            {1, rc::gen::just<int>(Command::RESUME)},
            {2, rc::gen::just<int>(Command::AGENT_LEAVES)},
            {2, rc::gen::just<int>(Command::AGENT_ENTERS)},
            {1, rc::gen::just<int>(Command::ADD_OBSTACLE)},
            {1, rc::gen::just<int>(Command::OBSTACLE_LEAVES)},
            {1, rc::gen::just<int>(Command::OBSTACLE_ENTERS)},
            {1, rc::gen::just<int>(Command::SWAP_MESH)},
            {1, rc::gen::just<int>(Command::RELEASE_OLD_MESHES)},
            {6, rc::gen::just<int>(Command::STEP)},
        });
        c.target = *rc::gen::inRange(0, 64);
        c.x = *rc::gen::inRange(0, 101) / 100.0f;
        c.z = *rc::gen::inRange(0, 101) / 100.0f;
        c.setter = *rc::gen::inRange(0, static_cast<int>(SETTER_COUNT));
        c.value = *floatValue();
        c.type = *typeValue();
        if (c.kind == Command::ADD_AGENT || c.kind == Command::INIT_WITH)
            c.param = *paramValue();
        c.frames = *rc::gen::inRange(1, 9);
        return c;
    });
}

rc::Gen<Shape> shapeValue()
{
    return rc::gen::exec([] {
        Shape s;
        s.tiles = *rc::gen::inRange(1, 4);
        s.walkableRadius = *rc::gen::element(0.0f, 0.1f, 0.3f, 1.2f);
        s.far = *rc::gen::inRange(0, 3) > 0;
        s.axis = *rc::gen::inRange(0, 2);
        s.side = *rc::gen::element(-1, 1);
        s.edgeCells = *rc::gen::inRange(-20, 40);
        return s;
    });
}

// Takes stdout while it lives; what it took is read once.
class LogCapture
{
public:
    LogCapture() { ::testing::internal::CaptureStdout(); }
    ~LogCapture()
    {
        if (!_taken)
            ::testing::internal::GetCapturedStdout();
    }
    std::string take()
    {
        _taken = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool _taken = false;
};

// The agent's lines in a log: refusals and holds, and whatever else it said.
struct AgentLines
{
    int refusals = 0;
    int holds = 0;
    int others = 0;
    std::string text;
};

AgentLines agentLines(const std::string& log)
{
    AgentLines lines;
    size_t start = 0;
    while (start < log.size())
    {
        size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(start, end - start);
        start = end;
        if (line.compare(0, 14, "NavMeshAgent: ") != 0)
            continue;
        lines.text += line;
        if (line.find(" refused, the agent keeps ") != std::string::npos)
            ++lines.refusals;
        else if (line.find(" held to ") != std::string::npos)
            ++lines.holds;
        else
            ++lines.others;
    }
    return lines;
}

// One case: the scene, its meshes, the nodes and the model beside them.
class AgentWorld
{
public:
    struct Agent
    {
        NavMeshAgent* component;
        Node* node;
        // What the agent must keep: the last sound value of each field.
        NavMeshAgentParam kept;
        // The mesh it belongs to.
        NavMesh* mesh;
        bool inScene;
    };

    struct Obstacle
    {
        NavMeshObstacle* component;
        Node* node;
        NavMesh* mesh;
        bool inScene;
    };

    explicit AgentWorld(const Shape& shape)
        : _files(shape.tiles, shape.tiles)
    {
        _files.addRect({0.0f, 0.0f, _files.getWorldWidth(), _files.getWorldDepth()});
        _files.setHeaderWalkableRadius(shape.walkableRadius);
        _side = _files.getWorldWidth();
        if (shape.far)
        {
            const float radius = shape.walkableRadius > 0.0f ? shape.walkableRadius : 0.6f;
            const double cell = double(radius) * navmeshfile::CROWD_CELL_RADII;
            const double reachCells = NavMeshAgent::MAX_CROWD_RADIUS_CELLS_ACROSS / 2;
            // The far edge's cell, counted from the origin.
            const double edge = navmeshfile::MAX_CROWD_GRID_CELL - reachCells - shape.edgeCells;
            const double near = shape.side > 0 ? edge * cell - _side : -edge * cell;
            (shape.axis == 0 ? _originX : _originZ) = static_cast<float>(near);
            _files.setOrigin(_originX, _originZ);
            _edgeCells = shape.edgeCells;
        }
        _bytes = _files.buildNavMeshBytes();
        _dir = kiln::testing::TestHome::makeTempDir("agentworld");
        _scene = Scene::create();
        _scene->retain();
        _scene->onEnter();
    }

    ~AgentWorld()
    {
        _scene->onExit();
        for (Agent& agent : _agents)
            agent.node->release();
        for (Obstacle& obstacle : _obstacles)
            obstacle.node->release();
        _scene->release();
        for (NavMesh* mesh : _meshes)
            mesh->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    const std::vector<unsigned char>& bytes() const { return _bytes; }
    int edgeCells() const { return _edgeCells; }
    bool isFar() const { return _originX != 0.0f || _originZ != 0.0f; }

    // A mesh from the files, held by the world, or null.
    NavMesh* load()
    {
        NavMeshFiles::writeFile(_dir + "/nav.bin", _bytes);
        NavMeshFiles::writeFile(_dir + "/geom.obj", {'#', '\n'});
        NavMesh* mesh = NavMesh::create(_dir + "/nav.bin", _dir + "/geom.obj");
        if (mesh)
        {
            mesh->retain();
            _meshes.push_back(mesh);
        }
        return mesh;
    }

    void show(NavMesh* mesh)
    {
        _scene->setNavMesh(mesh);
        _current = mesh;
    }

    // Where on the floor the fractions of the world's side are.
    Vec3 floorAt(float fx, float fz) const
    {
        const float point[3] = {_originX + fx * _side, 0.0f, _originZ + fz * _side};
        float nearest[3] = {point[0], point[1], point[2]};
        dtPolyRef ref = 0;
        _current->getNavMeshQuery()->findNearestPoly(point, NavMesh::PATH_QUERY_HALF_EXTENTS,
                                                     _current->getCrowd()->getFilter(0), &ref, nearest);
        return Vec3(nearest[0], nearest[1], nearest[2]);
    }

    // What the command should have the agents say.
    struct Said
    {
        int refusals = 0;
        int holds = 0;
    };

    Said run(const Command& c)
    {
        Said said;
        switch (c.kind)
        {
        case Command::ADD_AGENT:
            for (int i = 0; i < c.frames && _agents.size() < kMostAgents; ++i)
                addAgent(c, i, said);
            break;
        case Command::SET:
            if (!_agents.empty())
                set(agentOf(c), c, said);
            break;
        case Command::INIT_WITH:
            if (!_agents.empty())
                initWith(agentOf(c), c.param, said);
            break;
        case Command::MOVE:
            if (!_agents.empty())
                agentOf(c).component->move(floorAt(c.x, c.z));
            break;
        case Command::TELEPORT:
            if (!_agents.empty() && _current)
                agentOf(c).node->setPosition3D(floorAt(c.x, c.z));
            break;
        case Command::PAUSE:
            if (!_agents.empty())
                agentOf(c).component->pause();
            break;
        case Command::RESUME:
            if (!_agents.empty())
                agentOf(c).component->resume();
            break;
        case Command::AGENT_LEAVES:
            if (!_agents.empty())
                leave(agentOf(c));
            break;
        case Command::AGENT_ENTERS:
            if (!_agents.empty() && !agentOf(c).inScene)
                enter(agentOf(c), said);
            break;
        case Command::ADD_OBSTACLE:
            if (_obstacles.size() < kMostObstacles)
                addObstacle(c);
            break;
        case Command::OBSTACLE_LEAVES:
            if (!_obstacles.empty())
                leave(obstacleOf(c));
            break;
        case Command::OBSTACLE_ENTERS:
            if (!_obstacles.empty() && !obstacleOf(c).inScene)
            {
                Obstacle& obstacle = obstacleOf(c);
                _scene->addChild(obstacle.node);
                obstacle.inScene = true;
                obstacle.mesh = _current;
            }
            break;
        case Command::SWAP_MESH:
        {
            NavMesh* next = load();
            RC_ASSERT(next);
            show(next);
            PoolManager::getInstance()->getCurrentPool()->clear();
            break;
        }
        case Command::RELEASE_OLD_MESHES:
            releaseOldMeshes();
            break;
        default:
            break;
        }
        return said;
    }

    // Steps the scene one frame.
    void step() { _scene->stepPhysicsAndNavigation(kFrame); }

    const std::vector<Agent>& agents() const { return _agents; }
    const std::vector<Obstacle>& obstacles() const { return _obstacles; }
    const std::vector<NavMesh*>& meshes() const { return _meshes; }
    NavMesh* current() const { return _current; }

    // The radius and range as the current mesh's crowd takes them.
    static float reach(const NavMesh* mesh, int cellsAcross)
    {
        return 0.5f * (cellsAcross - 2) * mesh->getCrowd()->getGrid()->getCellSize();
    }

private:
    Agent& agentOf(const Command& c) { return _agents[c.target % _agents.size()]; }
    Obstacle& obstacleOf(const Command& c) { return _obstacles[c.target % _obstacles.size()]; }

    // Whether the agent's radius or range, as given, is held by the mesh.
    static bool held(const NavMesh* mesh, bool radiusGiven, bool rangeGiven, const NavMeshAgentParam& p)
    {
        return (radiusGiven && p.radius > reach(mesh, NavMeshAgent::MAX_CROWD_RADIUS_CELLS_ACROSS)) ||
               (rangeGiven && p.collisionQueryRange > reach(mesh, NavMeshAgent::MAX_CROWD_CELLS_ACROSS));
    }

    // Takes the sound values of given into kept, counting the refusals.
    static int take(const NavMeshAgentParam& given, NavMeshAgentParam& kept)
    {
        int refused = 0;
        for (const FloatField& f : FLOAT_FIELDS)
        {
            if (usable(given.*f.field, f.zeroAllowed))
                kept.*f.field = given.*f.field;
            else
                ++refused;
        }
        kept.updateFlags = given.updateFlags;
        if (given.obstacleAvoidanceType < DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS)
            kept.obstacleAvoidanceType = given.obstacleAvoidanceType;
        else
            ++refused;
        if (given.queryFilterType < DT_CROWD_MAX_QUERY_FILTER_TYPE)
            kept.queryFilterType = given.queryFilterType;
        else
            ++refused;
        return refused;
    }

    void joins(Agent& agent, Said& said)
    {
        agent.mesh = _current;
        if (_current && held(_current, true, true, agent.kept))
            ++said.holds;
    }

    // The nth of a row, a little apart along x.
    void addAgent(const Command& c, int nth, Said& said)
    {
        Agent agent{nullptr, Node::create(), NavMeshAgentParam(), nullptr, true};
        said.refusals += take(c.param, agent.kept);
        agent.component = NavMeshAgent::create(c.param);
        agent.node->setPosition3D(floorAt(std::fmod(c.x + 0.07f * nth, 1.0f), c.z));
        agent.node->addComponent(agent.component);
        agent.node->retain();
        _scene->addChild(agent.node);
        joins(agent, said);
        _agents.push_back(agent);
    }

    // An agent or obstacle whose node leaves the scene leaves its mesh.
    template <typename Placed>
    static void leave(Placed& placed)
    {
        if (!placed.inScene)
            return;
        placed.node->removeFromParent();
        placed.inScene = false;
        placed.mesh = nullptr;
    }

    void enter(Agent& agent, Said& said)
    {
        _scene->addChild(agent.node);
        agent.inScene = true;
        joins(agent, said);
    }

    void set(Agent& agent, const Command& c, Said& said)
    {
        NavMeshAgent* component = agent.component;
        if (c.setter == SET_OBSTACLE_AVOIDANCE_TYPE)
        {
            const uint8_t type = static_cast<uint8_t>(c.type);
            component->setObstacleAvoidanceType(type);
            if (type < DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS)
                agent.kept.obstacleAvoidanceType = type;
            else
                ++said.refusals;
            return;
        }
        switch (c.setter)
        {
        case SET_RADIUS: component->setRadius(c.value); break;
        case SET_HEIGHT: component->setHeight(c.value); break;
        case SET_MAX_ACCELERATION: component->setMaxAcceleration(c.value); break;
        case SET_MAX_SPEED: component->setMaxSpeed(c.value); break;
        default: component->setSeparationWeight(c.value); break;
        }
        const FloatField& f = SETTER_FIELDS[c.setter];
        if (!usable(c.value, f.zeroAllowed))
        {
            ++said.refusals;
            return;
        }
        agent.kept.*f.field = c.value;
        if (c.setter == SET_RADIUS && agent.mesh && held(agent.mesh, true, false, agent.kept))
            ++said.holds;
    }

    void initWith(Agent& agent, const NavMeshAgentParam& given, Said& said)
    {
        agent.component->initWith(given);
        said.refusals += take(given, agent.kept);
        const bool radiusTaken = usable(given.radius, false);
        const bool rangeTaken = usable(given.collisionQueryRange, false);
        if (agent.mesh && held(agent.mesh, radiusTaken, rangeTaken, agent.kept))
            ++said.holds;
    }

    void addObstacle(const Command& c)
    {
        Obstacle obstacle{NavMeshObstacle::create(0.5f, 2.0f), Node::create(), _current, true};
        obstacle.node->setPosition3D(floorAt(c.x, c.z));
        obstacle.node->addComponent(obstacle.component);
        obstacle.node->retain();
        _scene->addChild(obstacle.node);
        _obstacles.push_back(obstacle);
    }

    // The meshes the scene no longer holds go, and with them what they hold.
    void releaseOldMeshes()
    {
        std::vector<NavMesh*> kept;
        for (NavMesh* mesh : _meshes)
        {
            if (mesh == _current)
            {
                kept.push_back(mesh);
                continue;
            }
            for (Agent& agent : _agents)
                agent.mesh = agent.mesh == mesh ? nullptr : agent.mesh;
            for (Obstacle& obstacle : _obstacles)
                obstacle.mesh = obstacle.mesh == mesh ? nullptr : obstacle.mesh;
            mesh->release();
        }
        _meshes = kept;
    }

    NavMeshFiles _files;
    float _side = 0.0f;
    float _originX = 0.0f;
    float _originZ = 0.0f;
    int _edgeCells = 0;
    std::vector<unsigned char> _bytes;
    std::string _dir;
    Scene* _scene = nullptr;
    NavMesh* _current = nullptr;
    std::vector<NavMesh*> _meshes;
    std::vector<Agent> _agents;
    std::vector<Obstacle> _obstacles;
};

// N3 and N5 of each agent and obstacle against the model, N5 of every mesh.
void checkOwnership(const AgentWorld& world)
{
    for (NavMesh* mesh : world.meshes())
    {
        const std::string faults = kiln::testing::componentsNotOwnedByTheirMesh(*mesh);
        RC_ASSERT(faults == "");
    }
    for (const AgentWorld::Agent& agent : world.agents())
    {
        RC_ASSERT(agent.component->getNavMesh() == agent.mesh);
        RC_ASSERT((agent.component->getId() != -1) == (agent.mesh != nullptr));
        const NavMeshAgentParam& has = agent.component->getParam();
        for (const FloatField& f : FLOAT_FIELDS)
        {
            const bool same = has.*f.field == agent.kept.*f.field;
            RC_ASSERT(same);
        }
        RC_ASSERT(has.updateFlags == agent.kept.updateFlags);
        RC_ASSERT(has.obstacleAvoidanceType == agent.kept.obstacleAvoidanceType);
        RC_ASSERT(has.queryFilterType == agent.kept.queryFilterType);
    }
    for (const AgentWorld::Obstacle& obstacle : world.obstacles())
        RC_ASSERT(obstacle.component->getNavMesh() == obstacle.mesh);
}

// N2 on every mesh, and N3 of what the stepped mesh's crowd agents hold.
void checkAfterUpdate(const AgentWorld& world)
{
    for (NavMesh* mesh : world.meshes())
    {
        const std::string missing = kiln::testing::agentsMissingFromNeighbourGrid(*mesh);
        RC_ASSERT(missing == "");
    }
    NavMesh* mesh = world.current();
    const float radiusReach = AgentWorld::reach(mesh, NavMeshAgent::MAX_CROWD_RADIUS_CELLS_ACROSS);
    const float rangeReach = AgentWorld::reach(mesh, NavMeshAgent::MAX_CROWD_CELLS_ACROSS);
    for (const AgentWorld::Agent& agent : world.agents())
    {
        if (agent.mesh != mesh)
            continue;
        const dtCrowdAgent* crowdAgent = mesh->getCrowd()->getAgent(agent.component->getId());
        const dtCrowdAgentParams& p = crowdAgent->params;
        const NavMeshAgentParam& kept = agent.kept;
        RC_ASSERT(p.radius == std::min(kept.radius, radiusReach));
        RC_ASSERT(p.height == kept.height);
        RC_ASSERT(p.maxAcceleration == kept.maxAcceleration);
        RC_ASSERT(p.maxSpeed == kept.maxSpeed);
        RC_ASSERT(p.collisionQueryRange == std::min(kept.collisionQueryRange, rangeReach));
        RC_ASSERT(p.pathOptimizationRange == kept.pathOptimizationRange);
        RC_ASSERT(p.separationWeight == kept.separationWeight);
        RC_ASSERT(p.updateFlags == kept.updateFlags);
        RC_ASSERT(p.obstacleAvoidanceType == kept.obstacleAvoidanceType);
        RC_ASSERT(p.queryFilterType == kept.queryFilterType);
        RC_ASSERT(std::isfinite(crowdAgent->npos[0]) && std::isfinite(crowdAgent->npos[1]) &&
                  std::isfinite(crowdAgent->npos[2]));
    }
}

// What the generated worlds covered, for a long run to report.
struct Covered
{
    long worlds = 0;
    long refused = 0;
    long updates = 0;
    long agents = 0;
};

void runWorld(const Shape& shape, const std::vector<Command>& commands, Covered& covered)
{
    ++covered.worlds;
    AgentWorld world(shape);
    RC_ASSERT(!world.bytes().empty());
    std::string log;
    NavMesh* first = nullptr;
    {
        LogCapture capture;
        first = world.load();
        log = capture.take();
    }
    // Within the grid's cells the mesh loads without a word; past them it
    // is refused with one line. In between, the rounding of the grid's
    // float arithmetic decides.
    const bool refused = log.find("the mesh is refused") != std::string::npos;
    RC_ASSERT((first == nullptr) == refused);
    if (world.isFar() && world.edgeCells() >= 2)
        RC_ASSERT(first);
    if (world.isFar() && world.edgeCells() < -1)
        RC_ASSERT(!first);
    if (!first)
    {
        ++covered.refused;
        RC_ASSERT(std::count(log.begin(), log.end(), '\n') == 1);
        return;
    }
    RC_ASSERT(log.find("NavMesh: ") == std::string::npos);
    world.show(first);
    PoolManager::getInstance()->getCurrentPool()->clear();

    for (const Command& command : commands)
    {
        AgentWorld::Said said;
        AgentLines lines;
        {
            LogCapture capture;
            if (command.kind == Command::STEP)
            {
                for (int frame = 0; frame < command.frames; ++frame)
                {
                    world.step();
                    ++covered.updates;
                    checkAfterUpdate(world);
                }
            }
            else
            {
                said = world.run(command);
            }
            lines = agentLines(capture.take());
        }
        // N4: each refusal and hold said once, when its value is given.
        RC_ASSERT(lines.others == 0);
        RC_ASSERT(lines.refusals == said.refusals);
        RC_ASSERT(lines.holds == said.holds);
        checkOwnership(world);
    }

    // Once the stepped mesh has caught up, what left it has left its tile
    // cache too.
    for (int frame = 0; frame < 90; ++frame)
        world.step();
    checkAfterUpdate(world);
    RC_ASSERT(kiln::testing::standingObstaclesNoComponentHolds(*world.current()) == 0);
    covered.agents += static_cast<long>(world.agents().size());
}

} // namespace

namespace rc {

template <>
struct Arbitrary<Command>
{
    static Gen<Command> arbitrary() { return commandValue(); }
};

template <>
struct Arbitrary<Shape>
{
    static Gen<Shape> arbitrary() { return shapeValue(); }
};

} // namespace rc

// The agents' half of what the mesh promises (N2 to N5), over generated
// worlds: meshes of 1 to 3 tiles a side at the origin or at either edge of
// the crowd's neighbour grid, agents given sound and unsound values in
// every way there is to give them, nodes coming and going, meshes swapped.
TEST(AgentWorldProperty, agentsKeepWhatTheMeshPromisesInEveryWorld)
{
    Covered covered;
    kiln::testing::checkProperty(100, [&covered](const Shape& shape, const std::vector<Command>& commands) {
        runWorld(shape, commands, covered);
    });
    if (kiln::testing::propertyScale() > 1)
        std::printf("property AgentWorldProperty: %ld worlds (shrinking included), %ld refused at load; %ld updates "
                    "checked, %ld agents\n",
                    covered.worlds, covered.refused, covered.updates, covered.agents);
    Director::destroyInstance();
}
