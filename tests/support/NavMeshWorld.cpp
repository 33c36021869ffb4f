#include "support/NavMeshWorld.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>
#include <sstream>

#include <sys/mman.h>
#include <unistd.h>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourProximityGrid.h>
#include <DetourTileCache.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/PoolManager.h"
#include "math/Mat4.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshFileCheck.h"
#include "support/AgentInvariants.h"
#include "support/TestHome.h"

namespace kiln {
namespace testing {

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kCell = 0.3f;
// An update taking longer than this in real time has not ended in bounded
// time (O6), with room for the sanitizers on a busy machine.
constexpr double kMostUpdateSeconds = 10.0;
// O1: how far from its target an agent counts as there, and the longest
// update counted towards its time.
constexpr float kArrivedWithin = 0.5f;
constexpr float kShortStep = 0.25f;
// The frames the world gives moves still judged at its end.
constexpr float kJudgingFrame = 0.05f;
// A move the world judges takes at most this many seconds of walking.
constexpr double kLongestJudgedMove = 120.0;
// Updates at the end with nothing new, the last one checked whole: the mesh
// takes every request at the next update, and a kept removal can go only
// after another has come or gone.
constexpr int kCatchUpFrames = 3;
// The floor the world lays on each side of a link, from its end.
constexpr float kLinkFloor = 1.0f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

const Vec3 kNear(-123.45f, 0.0f, 77.7f);
// For the mesh's own walkable radius, 0.6; nearer in for smaller ones, as
// the crowd's grid numbers fewer units for them.
const Vec3 kFar[] = {Vec3(5000, -40, -6000), Vec3(-50000, 0, 50000), Vec3(58000, 10, -58000)};
// Each platform at least an agent's height above the one below.
const float kPlatformLevels[] = {2.4f, 3.0f, 5.4f};

// The model's copy of the crowd's ranges: finite, and above 0 or at least
// 0; a speed at most 1e18.
struct FloatField
{
    const char* name;
    float NavMeshAgentParam::*field;
    bool zeroAllowed;
    float most = std::numeric_limits<float>::infinity();
};

const FloatField FLOAT_FIELDS[] = {
    {"radius", &NavMeshAgentParam::radius, false},
    {"height", &NavMeshAgentParam::height, false},
    {"acceleration", &NavMeshAgentParam::maxAcceleration, true},
    {"speed", &NavMeshAgentParam::maxSpeed, true, 1e18f},
    {"range", &NavMeshAgentParam::collisionQueryRange, false},
    {"path range", &NavMeshAgentParam::pathOptimizationRange, false},
    {"separation", &NavMeshAgentParam::separationWeight, true},
};

// By Command::AgentSetter, but the avoidance type.
const FloatField SETTER_FIELDS[] = {FLOAT_FIELDS[0], FLOAT_FIELDS[1], FLOAT_FIELDS[2], FLOAT_FIELDS[3],
                                    FLOAT_FIELDS[6]};

const char* const SETTER_NAMES[] = {"setRadius",   "setHeight",           "setMaxAcceleration",
                                    "setMaxSpeed", "setSeparationWeight", "setObstacleAvoidanceType"};

// By Command::Kind.
const char* const KIND_NAMES[] = {
    "add agents",      "set agent",       "initWith agent",  "move agent",      "teleport agent",
    "pause agent",     "resume agent",    "agent leaves",    "agent enters",    "add obstacle",
    "add obstacle row", "move obstacle",  "resize obstacle", "move and resize obstacle",
    "reheight obstacle", "initWith obstacle", "set obstacle sync", "obstacle leaves", "obstacle enters",
    "swap mesh",       "release old meshes", "stop agent", "complete link", "auto traverse",
    "add crowd",       "move all agents", "add passing", "cover goal",
};

// The lines of an agent placed where it was put, by what they say.
enum PutLine
{
    PUT_LINE_NONE,
    // It stands at the nearest point of the mesh.
    PUT_LINE_NEAREST,
    // No point of the mesh lies within the crowd's extents: it stays there.
    PUT_LINE_NOWHERE,
};

// An agent placed within this share of the crowd's widest radius (half its
// extents across) of where it was put, in x and z, says nothing.
constexpr float kPlacedWithinRadii = 0.01f;

const char* const WHERE_NAMES[] = {"on the mesh", "in the air", "beyond the edge", "anywhere", "back where it stood",
                                     "back where it was last shown"};

const float STEP_SECONDS[] = {1.0f / 60.0f, 0.0f, 1e-6f, 0.25f, 1.0f, 10.0f, kNaN, kInfinity, -1.0f / 60.0f};

float distanceXZ(const Vec3& a, const Vec3& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// From p to the segment a-b, in x and z.
float segmentDistanceXZ(const Vec3& p, const Vec3& a, const Vec3& b)
{
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    float t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0.0f;
    t = std::max(0.0f, std::min(1.0f, t));
    return std::hypot(p.x - (a.x + t * dx), p.z - (a.z + t * dz));
}

// Detour's moveAlongSurface looks for the polygon beyond an edge the step
// leaves through only within 0.001 more than half the step of the step's
// middle, in floats: where floats are spaced this widely or more (2048 and
// more from the origin), an agent that steps onto a tile's border, or across
// it by less than their spacing, finds no polygon beyond it and is put at
// the nearest point of its own polygon's walls.
constexpr float kFarSpacing = 1.0f / 4096;

float spacingAt(float c)
{
    const float a = std::fabs(c);
    return std::nextafter(a, std::numeric_limits<float>::infinity()) - a;
}

// Whether a wall of the mesh lies within reach of a point on its floor.
bool wallWithin(const NavMesh* mesh, const Vec3& at, float within);

// Where Detour's move along the floor, as the crowd makes it (visiting at
// most 16 polygons), takes a point of the mesh toward to; false where no
// floor lies within the crowd's box of from.
bool movedAlongFloor(const NavMesh* mesh, const Vec3& from, const Vec3& to, Vec3* landed)
{
    const dtNavMeshQuery* query = mesh->getNavMeshQuery();
    const dtQueryFilter* filter = mesh->getCrowd()->getFilter(0);
    const float point[3] = {from.x, from.y, from.z};
    float start[3];
    dtPolyRef ref = 0;
    if (dtStatusFailed(query->findNearestPoly(point, mesh->getCrowd()->getQueryHalfExtents(), filter, &ref, start)) ||
        !ref)
        return false;
    const float target[3] = {to.x, start[1], to.z};
    float result[3];
    dtPolyRef visited[16];
    int visitedCount = 0;
    if (dtStatusFailed(query->moveAlongSurface(ref, start, target, filter, result, visited, &visitedCount, 16)))
        return false;
    *landed = Vec3(result[0], result[1], result[2]);
    return true;
}

// Whether Detour's move along the floor, from a point nudged a little in
// some direction, lands at at: from a tile's border that the floor beyond
// covers only in part, it lands on the nearest wall of the polygon beyond,
// which may lie well away from the border.
bool nudgedOnto(const NavMesh* mesh, const Vec3& from, const Vec3& at)
{
    constexpr int kDirections = 16;
    for (int k = 0; k < kDirections; ++k)
    {
        const float angle = k * 2.0f * static_cast<float>(M_PI) / kDirections;
        const Vec3 to(from.x + 0.05f * std::cos(angle), from.y, from.z + 0.05f * std::sin(angle));
        Vec3 landed;
        if (movedAlongFloor(mesh, from, to, &landed) && distanceXZ(landed, at) <= 0.1f)
            return true;
    }
    return false;
}

// Whether an agent that stood at from and could step reach from there was
// put so at a tile's border far from the origin, to stand at at, within
// that reach of a wall (it walks on from where it was put, in a long
// update).
bool thrownOntoWall(const NavMesh* mesh, const Vec3& origin, float tileWidth, int tilesX, int tilesZ,
                    const Vec3& from, float reach, const Vec3& at)
{
    const float spacing = std::max(spacingAt(from.x), spacingAt(from.z));
    if (spacing < kFarSpacing)
        return false;
    const float near = reach + 8 * spacing;
    bool border = false;
    for (int n = 1; n < tilesX && !border; ++n)
        border = std::fabs(from.x - (origin.x + n * tileWidth)) <= near;
    for (int n = 1; n < tilesZ && !border; ++n)
        border = std::fabs(from.z - (origin.z + n * tileWidth)) <= near;
    if (!border)
        return false;
    return wallWithin(mesh, at, reach + 4 * spacing + 1e-3f);
}

bool wallWithin(const NavMesh* mesh, const Vec3& at, float within)
{
    const dtNavMeshQuery* query = mesh->getNavMeshQuery();
    const dtQueryFilter* filter = mesh->getCrowd()->getFilter(0);
    const float point[3] = {at.x, at.y, at.z};
    const float extents[3] = {0.1f, 1.0f, 0.1f};
    float nearest[3];
    dtPolyRef ref = 0;
    if (dtStatusFailed(query->findNearestPoly(point, extents, filter, &ref, nearest)) || !ref)
        return false;
    float wall = 0.0f;
    float hit[3] = {};
    float normal[3] = {};
    if (dtStatusFailed(query->findDistanceToWall(ref, nearest, within + 0.1f, filter, &wall, hit, normal)))
        return false;
    return wall <= within;
}

std::string pointText(const Vec3& p)
{
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

bool usable(float value, bool zeroAllowed, float most = std::numeric_limits<float>::infinity())
{
    return std::isfinite(value) && (value > 0.0f || (zeroAllowed && value == 0.0f)) && value <= most;
}

bool usableSize(float value)
{
    return std::isfinite(value) && value >= 0.0f;
}

std::string valueText(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

std::string sizeText(float radius, float height)
{
    return "radius " + valueText(radius) + ", height " + valueText(height);
}

// An obstacle as the mesh's lines name it.
std::string cylinderText(const ObstacleCylinder& c)
{
    return "NavMesh: obstacle at (" + valueText(c.base.x) + ", " + valueText(c.base.y) + ", " + valueText(c.base.z) +
           "), " + sizeText(c.radius, c.height) + " ";
}

Vec3 worldPosition(const Node* node)
{
    const Mat4 toWorld = node->getNodeToWorldTransform();
    return Vec3(toWorld.m[12], toWorld.m[13], toWorld.m[14]);
}

bool sameCylinder(const ObstacleCylinder& a, const ObstacleCylinder& b)
{
    return a.base == b.base && a.radius == b.radius && a.height == b.height;
}

// The radius and range as the mesh's crowd takes them at most.
float reach(const NavMesh* mesh, int cellsAcross)
{
    return 0.5f * (cellsAcross - 2) * mesh->getCrowd()->getGrid()->getCellSize();
}

// Whether the agent's radius or range, as given, is held by the mesh.
bool held(const NavMesh* mesh, bool radiusGiven, bool rangeGiven, const NavMeshAgentParam& p)
{
    return (radiusGiven && p.radius > reach(mesh, NavMeshAgent::MAX_CROWD_RADIUS_CELLS_ACROSS)) ||
           (rangeGiven && p.collisionQueryRange > reach(mesh, NavMeshAgent::MAX_CROWD_CELLS_ACROSS));
}

// Takes the sound values of given into kept, counting the refusals.
int take(const NavMeshAgentParam& given, NavMeshAgentParam& kept)
{
    int refused = 0;
    for (const FloatField& f : FLOAT_FIELDS)
    {
        if (usable(given.*f.field, f.zeroAllowed, f.most))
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

void showParam(const NavMeshAgentParam& p, std::ostream& os)
{
    os << "{";
    for (const FloatField& f : FLOAT_FIELDS)
        os << f.name << " " << p.*f.field << ", ";
    os << "flags " << int(p.updateFlags) << ", avoidance " << int(p.obstacleAvoidanceType) << ", filter "
       << int(p.queryFilterType) << "}";
}

// Generators.

// A value for an agent's float parameter, sound or not for one field or
// another.
rc::Gen<float> agentValue()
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
                p.*f.field = *agentValue();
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

rc::Gen<float> obstacleRadius()
{
    return rc::gen::weightedOneOf<float>({
        {12, rc::gen::element(0.05f, 0.2f, 0.6f, 1.1f, 1.3f, 2.0f, 3.0f, 5.0f)},
        {1, rc::gen::element(kNaN, kInfinity, -1.0f, -1e-6f)},
    });
}

rc::Gen<float> obstacleHeight()
{
    return rc::gen::weightedOneOf<float>({
        {12, rc::gen::element(0.3f, 2.0f, 2.0f, 4.0f, 1e9f)},
        {1, rc::gen::element(kNaN, kInfinity, -2.0f)},
    });
}

rc::Gen<NavMeshWorld::Command> commandValue(const NavMeshWorld::Mix& mix, bool inCallback = false)
{
    using Command = NavMeshWorld::Command;
    // Each kind as often as its weight, shrinking towards the first.
    const std::vector<int>& weights =
        inCallback && !mix.callbackWeights.empty() ? mix.callbackWeights : mix.weights;
    std::vector<int> byWeight;
    for (size_t kind = 0; kind < weights.size(); ++kind)
        byWeight.insert(byWeight.end(), static_cast<size_t>(std::max(0, weights[kind])), static_cast<int>(kind));
    const rc::Gen<int> kind = rc::gen::elementOf(byWeight);
    return rc::gen::exec([kind, mix, inCallback] {
        Command c;
        c.kind = *kind;
        c.target = *rc::gen::inRange(0, 1000);
        c.count = *rc::gen::inRange(1, 20);
        // Places reach across a world of 6 tiles of 32 cells; each world
        // holds them to its own size.
        // RapidCheck scales a range by the case's size: places across the
        // whole world from the first case (a shrink still moves them
        // towards the corner).
        c.x = *rc::gen::resize(100, rc::gen::inRange(0, 2 * 12 * 32 + 1));
        c.z = *rc::gen::resize(100, rc::gen::inRange(0, 2 * 12 * 32 + 1));
        // Mostly on the floor or a platform.
        c.level = *rc::gen::element(0, 0, 0, 1, 2, 3, 4, 5, 6);
        c.notFinite = *rc::gen::weightedOneOf<int>({{40, rc::gen::just(0)}, {1, rc::gen::inRange(1, 3)}});
        c.setter = *rc::gen::inRange(0, static_cast<int>(Command::AGENT_SETTER_COUNT));
        c.value = *agentValue();
        c.type = *typeValue();
        if ((c.kind == Command::ADD_AGENTS && !mix.soundAgents) || c.kind == Command::INIT_AGENT)
            c.param = *paramValue();
        if (c.kind == Command::ADD_AGENTS)
            c.count = *rc::gen::inRange(0, std::max(1, mix.mostAddedAgents));
        // Every number of rows from the first case (a shrink takes fewer).
        if (c.kind == Command::ADD_PASSING)
            c.count = *rc::gen::resize(100, rc::gen::inRange(0, 10));
        c.radius = *obstacleRadius();
        c.height = *obstacleHeight();
        c.syncFlag = *rc::gen::element<uint32_t>(NavMeshObstacle::NODE_AND_NODE, NavMeshObstacle::NODE_AND_NODE,
                                                 NavMeshObstacle::NODE_TO_OBSTACLE, NavMeshObstacle::OBSTACLE_TO_NODE);
        const bool isMove = c.kind == Command::MOVE_AGENT || c.kind == Command::MOVE_ALL_AGENTS;
        const bool isJoin = c.kind == Command::ADD_AGENTS || c.kind == Command::AGENT_ENTERS;
        const bool offMeshHere = isMove ? mix.offMeshMoves : isJoin ? mix.offMeshJoins : mix.offMeshTeleports;
        // A node put back where it stood after another put of it. (Odds and
        // places drawn at full size: commands are drawn at the size of a
        // few, where a range scaled by it gives its first value alone.)
        if (c.kind == Command::TELEPORT_AGENT && *rc::gen::resize(100, rc::gen::inRange(0, 6)) == 0)
            c.where = *rc::gen::element<int>(Command::BACK, Command::SHOWN);
        else if (offMeshHere && mix.offMeshOdds > 0 &&
                 *rc::gen::resize(100, rc::gen::inRange(0, 8)) < mix.offMeshOdds)
            c.where = *rc::gen::resize(100, rc::gen::inRange(1, 4));
        if (inCallback)
            c.self = mix.callbackSelf || *rc::gen::element(true, true, false);
        else if (c.kind == Command::MOVE_AGENT && mix.callbackOdds > 0 && *rc::gen::inRange(0, 8) < mix.callbackOdds)
        {
            c.callbackAt = *rc::gen::element(-1, -1, 1, 2, 3, 5);
            const int most = std::max(1, mix.mostInCallback);
            c.inCallback = *rc::gen::resize(
                most, rc::gen::nonEmpty(rc::gen::container<std::vector<Command>>(commandValue(mix, true))));
            if (c.inCallback.size() > static_cast<size_t>(most))
                c.inCallback.resize(static_cast<size_t>(most));
        }
        return c;
    });
}

} // namespace

rc::Gen<NavMeshWorld::Shape> NavMeshWorld::shapes(const Mix& mix)
{
    return rc::gen::exec([mix] {
        Shape s;
        s.tilesX = *rc::gen::inRange(1, mix.mostTiles + 1);
        s.tilesZ = *rc::gen::inRange(1, mix.mostTiles + 1);
        s.tileCells = *rc::gen::elementOf(mix.tileCells);
        const int platforms = *rc::gen::inRange(0, mix.mostPlatforms + 1);
        const int cellsX = s.tilesX * s.tileCells;
        const int cellsZ = s.tilesZ * s.tileCells;
        for (int i = 0; i < platforms; ++i)
        {
            Shape::Platform p;
            p.x0 = *rc::gen::inRange(0, cellsX);
            p.x1 = *rc::gen::inRange(p.x0 + 1, cellsX + 1);
            p.z0 = *rc::gen::inRange(0, cellsZ);
            p.z1 = *rc::gen::inRange(p.z0 + 1, cellsZ + 1);
            s.platforms.push_back(p);
        }
        s.walkableRadius = 0.0f;
        if (!mix.walkableRadii.empty() && *rc::gen::inRange(0, 5) < 2)
            s.walkableRadius = *rc::gen::elementOf(mix.walkableRadii);
        if (!mix.obstacleRooms.empty() && *rc::gen::inRange(0, 3) == 0)
            s.maxObstacles = *rc::gen::elementOf(mix.obstacleRooms);
        s.origin = *rc::gen::elementOf(mix.origins);
        s.far = *rc::gen::inRange(0, 3);
        s.edgeAxes = *rc::gen::element(1, 1, 2, 3);
        s.edgeSides[0] = *rc::gen::element(-1, 1);
        s.edgeSides[1] = *rc::gen::element(-1, 1);
        s.edgeCells = *rc::gen::inRange(-10, 40);
        // A gap needs floor on both sides of it wide enough for an agent.
        if (mix.gapOdds > 0 && *rc::gen::inRange(0, 4) < mix.gapOdds && cellsZ >= 24)
        {
            s.gapCells = *rc::gen::inRange(4, std::max(5, std::min(mix.widestGap, cellsZ - 20) + 1));
            const int links = *rc::gen::inRange(1, std::max(1, mix.mostLinks) + 1);
            for (int i = 0; i < links; ++i)
                s.links.push_back({*rc::gen::inRange(4, std::max(5, cellsX - 4)), *rc::gen::arbitrary<bool>()});
        }
        return s;
    });
}

rc::Gen<std::vector<NavMeshWorld::Update>> NavMeshWorld::plans(const Mix& mix)
{
    // Lengths within the mix's, shrinking towards fewer updates and
    // commands.
    const rc::Gen<Command> command = commandValue(mix);
    const rc::Gen<Update> update = rc::gen::exec([mix, command] {
        Update u;
        u.commands = *rc::gen::resize(mix.mostCommands, rc::gen::container<std::vector<Command>>(command));
        u.frames = *rc::gen::weightedOneOf<int>({{static_cast<size_t>(std::max(0, 4 - mix.longFrameOdds)), rc::gen::just(1)},
                                                 {static_cast<size_t>(std::max(0, mix.longFrameOdds)),
                                                  mix.framesWhole ? rc::gen::resize(100, rc::gen::inRange(1, mix.mostFrames + 1))
                                                                  : rc::gen::inRange(1, mix.mostFrames + 1)}});
        if (!mix.steps.empty())
            u.step = *rc::gen::elementOf(mix.steps);
        return u;
    });
    return rc::gen::resize(mix.mostUpdates, rc::gen::container<std::vector<Update>>(update));
}

float NavMeshWorld::stepSeconds(int step)
{
    return STEP_SECONDS[static_cast<size_t>(step) % STEP_COUNT];
}

NavMeshWorld::Mix NavMeshWorld::Mix::weighing(std::initializer_list<std::pair<int, int>> kinds, int others)
{
    Mix mix;
    mix.weights.assign(Command::KIND_COUNT, others);
    for (const std::pair<int, int>& kind : kinds)
        mix.weights[static_cast<size_t>(kind.first)] = kind.second;
    return mix;
}

void NavMeshWorld::checkWorlds(int worlds, const Mix& mix)
{
    const std::string dir = TestHome::makeTempDir("nav-worlds");
    Covered covered;
    checkProperty(worlds, [&]() {
        const Shape shape = *shapes(mix);
        const std::vector<Update> plan = *plans(mix);
        const std::string fault = run(dir, shape, plan, mix, covered);
        if (!fault.empty())
            RC_FAIL(fault);
    });
    if (propertyScale() > 1)
        std::printf("property %s: %ld worlds (shrinking included), %ld refused at load; %ld updates checked, %ld "
                    "agents given %ld values after joining, %ld obstacle changes (%ld updates begun with every "
                    "obstacle of the tile cache in use, %ld obstacles past a mesh's room), %ld mesh swaps, %ld "
                    "arrivals judged, %ld moves refused, %ld commands run in callbacks, %ld link traversals seen, "
                    "%ld agents put off the mesh\n",
                    ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(), covered.worlds,
                    covered.refusedAtLoad, covered.updates, covered.agents, covered.agentValues,
                    covered.obstacleChanges, covered.fullTileCaches, covered.pastRoom, covered.swaps,
                    covered.arrivals, covered.refusedMoves, covered.callbackCommands, covered.linkTraversals,
                    covered.offMeshPuts);
}

std::string NavMeshWorld::run(const std::string& dir, const Shape& shape, const std::vector<Update>& plan,
                              int mostObstacles, Covered& covered)
{
    Mix mix;
    mix.mostObstacles = mostObstacles;
    return run(dir, shape, plan, mix, covered);
}

std::string NavMeshWorld::run(const std::string& dir, const Shape& shape, const std::vector<Update>& plan,
                              const Mix& mix, Covered& covered)
{
    ++covered.worlds;
    NavMeshWorld world(shape, dir);
    world._mix = mix;
    world._mostObstacles = mix.mostObstacles;
    world._covered = &covered;
    if (!world.start(covered))
        return world._fault;
    for (const Update& update : plan)
    {
        for (const Command& command : update.commands)
        {
            Said said;
            world.apply(command, said, covered);
            const std::string log = world._tap.take();
            std::ostringstream text;
            text << command << "\n";
            world._history += text.str() + log;
            world.readLog(log, said, world.cylinders());
            world.checkOwnership();
            if (world.failed())
                return world._fault;
        }
        for (int frame = 0; frame < update.frames; ++frame)
        {
            ++covered.updates;
            world.step(true, stepSeconds(update.step));
            if (world.failed())
                return world._fault;
        }
    }
    world.finish();
    covered.agents += static_cast<long>(world._agents.size());
    return world._fault;
}

NavMeshWorld::NavMeshWorld(const Shape& shape, const std::string& dir)
    : _shape(shape)
    , _files(shape.tilesX, shape.tilesZ, shape.tileCells)
{
    if (shape.gapCells > 0)
    {
        // Two floors, the gap between them crossed only by the links, each
        // reaching a metre onto the floor at either end.
        const float middle = _files.getWorldDepth() / 2;
        const float half = shape.gapCells * kCell / 2;
        _files.addRect({0.0f, 0.0f, _files.getWorldWidth(), middle - half});
        _files.addRect({0.0f, middle + half, _files.getWorldWidth(), _files.getWorldDepth()});
        for (const Shape::Link& link : shape.links)
        {
            const float x = link.x * kCell;
            _files.addConnection({{x, 0.0f, middle - half - kLinkFloor}, {x, 0.0f, middle + half + kLinkFloor}, 0.6f,
                                  link.bidirectional ? 1 : 0});
        }
    }
    else
        _files.addRect({0.0f, 0.0f, _files.getWorldWidth(), _files.getWorldDepth()});
    for (size_t i = 0; i < shape.platforms.size() && i < 3; ++i)
    {
        const Shape::Platform& p = shape.platforms[i];
        _files.addRect({p.x0 * kCell, p.z0 * kCell, p.x1 * kCell, p.z1 * kCell, kPlatformLevels[i]});
        _levels.push_back(kPlatformLevels[i]);
    }
    _files.setHeaderWalkableRadius(shape.walkableRadius);
    _files.setMaxObstacles(shape.maxObstacles);
    const float radius = shape.walkableRadius > 0.0f ? shape.walkableRadius : 0.6f;
    switch (shape.origin)
    {
    case Shape::NEAR: _origin = kNear; break;
    case Shape::FAR:
    {
        const Vec3& far = kFar[shape.far % 3];
        const float scale = std::min(1.0f, radius / 0.6f);
        _origin = Vec3(far.x * scale, far.y, far.z * scale);
        break;
    }
    case Shape::AT_GRID_EDGE:
    {
        const double cell = double(radius) * navmeshfile::CROWD_CELL_RADII;
        const double reachCells = NavMeshAgent::MAX_CROWD_RADIUS_CELLS_ACROSS / 2;
        // The far edge's cell, counted from the origin.
        const double edge = navmeshfile::MAX_CROWD_GRID_CELL - reachCells - shape.edgeCells;
        const float sides[2] = {_files.getWorldWidth(), _files.getWorldDepth()};
        float corner[2] = {0.0f, 0.0f};
        for (int axis = 0; axis < 2; ++axis)
        {
            if (shape.edgeAxes & (1 << axis))
                corner[axis] = static_cast<float>(shape.edgeSides[axis] > 0 ? edge * cell - sides[axis] : -edge * cell);
        }
        _origin = Vec3(corner[0], 0.0f, corner[1]);
        break;
    }
    default: break;
    }
    _files.setOrigin(_origin.x, _origin.y, _origin.z);
    _written = _files.write(dir, &_navPath, &_geomPath);
    _scene = Scene::create();
    _scene->retain();
    _scene->onEnter();
}

NavMeshWorld::~NavMeshWorld()
{
    // The components leave with the scene, some obstacles kept for a while;
    // what that says is not checked.
    _scene->onExit();
    for (Agent& agent : _agents)
        agent.node->release();
    for (Obstacle& obstacle : _obstacles)
        obstacle.node->release();
    _scene->release();
    for (NavMesh* mesh : _meshes)
        mesh->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    dtFreeNavMeshQuery(_pathQuery);
}

NavMeshWorld::Tap::Tap()
{
    std::fflush(stdout);
    _saved = dup(STDOUT_FILENO);
    _fd = memfd_create("nav-world-log", 0);
    if (_saved >= 0 && _fd >= 0)
        dup2(_fd, STDOUT_FILENO);
}

NavMeshWorld::Tap::~Tap()
{
    std::fflush(stdout);
    if (_saved >= 0)
    {
        dup2(_saved, STDOUT_FILENO);
        close(_saved);
    }
    if (_fd >= 0)
        close(_fd);
}

std::string NavMeshWorld::Tap::take()
{
    std::fflush(stdout);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while (_fd >= 0 && (got = pread(_fd, buffer, sizeof(buffer), _read)) > 0)
    {
        text.append(buffer, static_cast<size_t>(got));
        _read += got;
    }
    return text;
}

void NavMeshWorld::check(bool holds, const std::string& what)
{
    if (holds || failed())
        return;
    _fault = "after update " + std::to_string(_updates) + ", " + what + "\nthe world did and logged:\n" + _history;
    // Shrinking a world can take long: a long run's log has the first
    // failure at once.
    static bool told = false;
    if (!told && propertyScale() > 1)
        std::fprintf(stderr, "first failure, before shrinking: %s\n", _fault.c_str());
    told = true;
}

NavMesh* NavMeshWorld::load()
{
    NavMesh* mesh = NavMesh::create(_navPath, _geomPath);
    if (mesh)
    {
        mesh->retain();
        _meshes.push_back(mesh);
    }
    return mesh;
}

bool NavMeshWorld::start(Covered& covered)
{
    check(_written, "the world's files could not be built");
    if (failed())
        return false;
    NavMesh* first = load();
    const std::string log = _tap.take();
    _history += "load\n" + log;
    // Within the grid's cells the mesh loads without a word; past them it
    // is refused with one line. In between, the rounding of the grid's
    // float arithmetic decides.
    const bool refused = log.find("the mesh is refused") != std::string::npos;
    check((first == nullptr) == refused, "the mesh was not loaded, nor refused as beyond the crowd's grid");
    const bool edge = _shape.origin == Shape::AT_GRID_EDGE;
    check(!(first == nullptr && (!edge || _shape.edgeCells >= 2)), "a mesh within the crowd's grid was refused");
    check(!(first && edge && _shape.edgeCells < -1), "a mesh past the crowd's grid was loaded");
    if (!first)
    {
        ++covered.refusedAtLoad;
        // (The first mesh of a run without GL also says its debug drawing
        // has no shaders.)
        size_t lines = 0;
        for (size_t at = log.find("NavMesh: "); at != std::string::npos; at = log.find("NavMesh: ", at + 1))
            ++lines;
        check(lines == 1, "the refusal at load was not one line");
        return false;
    }
    check(log.find("NavMesh: ") == std::string::npos, "the mesh said something as it loaded");
    _scene->setNavMesh(first);
    _current = first;
    PoolManager::getInstance()->getCurrentPool()->clear();
    return !failed();
}

void NavMeshWorld::apply(const Command& c, Said& said, Covered& covered)
{
    const bool agentKind = c.kind <= Command::AGENT_ENTERS || c.kind == Command::STOP_AGENT ||
                           c.kind == Command::COMPLETE_LINK || c.kind == Command::AUTO_TRAVERSE ||
                           c.kind == Command::MOVE_ALL_AGENTS || c.kind == Command::COVER_GOAL;
    if (agentKind && c.kind != Command::ADD_AGENTS && _agents.empty())
        return;
    if (!_current)
        return;
    const bool obstacleKind =
        (c.kind >= Command::ADD_OBSTACLE && c.kind <= Command::OBSTACLE_ENTERS) || c.kind == Command::COVER_GOAL;
    if (_inCallback && obstacleKind)
        _obstaclesChanged = true;
    if (obstacleKind)
        ++covered.obstacleChanges;
    switch (c.kind)
    {
    case Command::ADD_AGENTS:
        for (int i = 0; i < c.count % 8 + 1 && _agents.size() < static_cast<size_t>(_mix.mostAgents); ++i)
            addAgent(c, i, said);
        break;
    case Command::ADD_CROWD:
    {
        // Rows of 11, 1.25 apart, round the place: 128 of them fill less
        // than one default agent's query box.
        Command one = c;
        one.where = Command::ON_MESH;
        one.param = NavMeshAgentParam();
        const int count = (c.count % 16 + 1) * 8;
        for (int i = 0; i < count && _agents.size() < static_cast<size_t>(_mix.mostAgents); ++i)
        {
            one.x = c.x + static_cast<int>(std::lround((i % 11 - 5) * 1.25f * 2 / kCell));
            one.z = c.z + static_cast<int>(std::lround((i / 11 - 5) * 1.25f * 2 / kCell));
            one.x = std::max(0, one.x);
            one.z = std::max(0, one.z);
            addAgent(one, 0, said);
        }
        break;
    }
    case Command::ADD_PASSING: addPassing(c, said); break;
    case Command::COVER_GOAL:
    {
        const Agent& agent = agentOf(c);
        if (agent.takenMove != 0 || agent.pending.active)
            addObstacleAt(c, c.radius, agent.pending.active ? agent.pending.target : agent.takenTarget, said);
        break;
    }
    case Command::MOVE_ALL_AGENTS:
    {
        Command each = c;
        each.callbackAt = 0;
        each.inCallback.clear();
        for (size_t i = 0; i < _agents.size(); ++i)
            moveAgent(i, each);
        break;
    }
    case Command::STOP_AGENT:
    case Command::PAUSE_AGENT:
    {
        Agent& agent = agentOf(c);
        if (c.kind == Command::STOP_AGENT)
            agent.component->stop();
        else
            agent.component->pause();
        // Put since the last update, it is held where the mesh places it.
        if (!agent.paused)
        {
            agent.pausedAt = agent.put ? agent.expectedAt : worldPosition(agent.node);
            // Stopped by the crowd as its floor went, it stood again on the
            // floor nearest at its turn, before this pause.
            if (agent.standsAgain && !agent.put && _stepping && !turnToCome(agent))
                agent.pausedAt = agent.standsAgainAt;
        }
        agent.paused = true;
        agent.move.spoil();
        break;
    }
    case Command::RESUME_AGENT:
    {
        Agent& agent = agentOf(c);
        agent.component->resume();
        agent.paused = false;
        break;
    }
    case Command::COMPLETE_LINK:
    {
        Agent& agent = agentOf(c);
        if (agent.component->isOnOffMeshLink())
        {
            agent.linkHeld = true;
            agent.move.spoil();
            agent.move.waitsForLink = agent.move.active;
            agent.linkCompleted = true;
            agent.completedLinkEnd = agent.component->getCurrentOffMeshLinkData().second;
        }
        agent.component->completeOffMeshLink();
        // Off its link before its turn, it takes the move it waited with.
        if (agent.pending.active && agent.pending.due == 0 && turnToCome(agent) &&
            !agent.component->isOnOffMeshLink())
        {
            judgeAtTurn(agent);
            agent.pending.due = _updates;
        }
        break;
    }
    case Command::AUTO_TRAVERSE:
    {
        Agent& agent = agentOf(c);
        if (agent.component->isOnOffMeshLink())
        {
            agent.linkHeld = true;
            agent.move.spoil();
            agent.move.waitsForLink = agent.move.active;
        }
        agent.component->setAutoTraverseOffMeshLink(c.count % 2 == 1);
        break;
    }
    case Command::SET_AGENT:
        ++covered.agentValues;
        setAgent(agentOf(c), c, said);
        break;
    case Command::INIT_AGENT:
        ++covered.agentValues;
        initAgent(agentOf(c), c.param, said);
        break;
    case Command::MOVE_AGENT: moveAgent(static_cast<size_t>(c.target) % _agents.size(), c); break;
    case Command::TELEPORT_AGENT:
    {
        Agent& agent = agentOf(c);
        // Moved in a callback after its agent's turn, the node leaves the
        // agent where that turn put it with its crowd agent until its next.
        if (_stepping && agent.mesh == _stepping && agent.inScene && !agent.placePending && !turnToCome(agent))
            agent.placedAt = agent.standsAt = agent.shownAt = worldPosition(agent.node);
        const bool back = c.where == Command::BACK || c.where == Command::SHOWN;
        if (back)
        {
            // Put on the floor there, then back.
            const Vec3 there = placeAgent(c, 0);
            agent.node->setPosition3D(there);
            putAgent(agent, there, false, said);
        }
        const Vec3 at = c.where == Command::BACK ? agent.placedAt : back ? agent.shownAt : placeAgent(c, 0);
        agent.node->setPosition3D(at);
        putAgent(agent, at, false, said);
        break;
    }
    case Command::AGENT_LEAVES: agentLeaves(agentOf(c)); break;
    case Command::AGENT_ENTERS:
    {
        Agent& agent = agentOf(c);
        if (agent.inScene)
            break;
        // It enters where the command puts it.
        const Vec3 at = placeAgent(c, 0);
        agent.node->setPosition3D(at);
        _scene->addChild(agent.node);
        agent.inScene = true;
        agentJoins(agent, said);
        putAgent(agent, at, true, said);
        break;
    }
    case Command::ADD_OBSTACLE: addObstacle(c, c.radius, 0, said); break;
    case Command::ADD_OBSTACLE_ROW:
        for (int i = 1; i <= 8 + c.count % 12; ++i)
            addObstacle(c, 0.1f, i, said);
        break;
    case Command::OBSTACLE_ENTERS:
        if (Obstacle* obstacle = obstacleOf(c, false))
        {
            _scene->addChild(obstacle->node);
            obstacleJoins(static_cast<size_t>(obstacle - _obstacles.data()), said);
        }
        break;
    case Command::SWAP_MESH:
        ++covered.swaps;
        swapMesh();
        break;
    case Command::RELEASE_OLD_MESHES: releaseOldMeshes(); break;
    default:
    {
        // The obstacles' own commands, on one in the scene; with none there,
        // one is added.
        Obstacle* obstacle = obstacleOf(c, true);
        if (!obstacle)
        {
            addObstacle(c, c.radius, 0, said);
            break;
        }
        const size_t index = static_cast<size_t>(obstacle - _obstacles.data());
        switch (c.kind)
        {
        case Command::MOVE_OBSTACLE: obstacle->node->setPosition3D(place(c, 0)); break;
        case Command::MOVE_AND_RESIZE_OBSTACLE:
            obstacle->node->setPosition3D(place(c, 0));
            giveSize(*obstacle, tagged(c.radius, index), true, said);
            giveSize(*obstacle, c.height, false, said);
            break;
        case Command::RESIZE_OBSTACLE:
            giveSize(*obstacle, tagged(c.radius, index), true, said);
            giveSize(*obstacle, c.height, false, said);
            break;
        case Command::REHEIGHT_OBSTACLE: giveSize(*obstacle, c.height, false, said); break;
        case Command::INIT_OBSTACLE:
        {
            // Both given at once, each taken or refused on its own.
            const float radius = tagged(c.radius, index);
            const float before = obstacle->component->getRadius();
            const float beforeHeight = obstacle->component->getHeight();
            const bool taken = obstacle->component->initWith(radius, c.height);
            check(taken == (usableSize(radius) && usableSize(c.height)), "initWith said taken wrongly");
            said.obstacleRefusals += !usableSize(radius) + !usableSize(c.height);
            const bool anew = (usableSize(radius) && radius != before) ||
                              (usableSize(c.height) && c.height != beforeHeight);
            obstacle->isRefusalSaid = obstacle->isRefusalSaid && !anew;
            obstacle->givenAnew += anew;
            keptSize(obstacle->component->getRadius(), radius, before, "radius");
            keptSize(obstacle->component->getHeight(), c.height, beforeHeight, "height");
            break;
        }
        case Command::SET_OBSTACLE_SYNC:
            obstacle->component->setSyncFlag(c.syncFlag);
            obstacle->syncFlag = c.syncFlag;
            break;
        case Command::OBSTACLE_LEAVES: obstacleLeaves(index); break;
        default: break;
        }
        break;
    }
    }
}

// Agents.

Vec3 NavMeshWorld::floorAt(const Command& c, int along) const
{
    const int spanX = static_cast<int>(std::lround(2 * _files.getWorldWidth() / kCell));
    const int spanZ = static_cast<int>(std::lround(2 * _files.getWorldDepth() / kCell));
    const int x = (c.x + 4 * along) % (spanX + 1);
    const int z = c.z % (spanZ + 1);
    const float y = _levels[static_cast<size_t>(c.level) % _levels.size()];
    const float point[3] = {_origin.x + x * kCell / 2, _origin.y + y, _origin.z + z * kCell / 2};
    float nearest[3] = {point[0], point[1], point[2]};
    dtPolyRef ref = 0;
    _current->getNavMeshQuery()->findNearestPoly(point, NavMesh::PATH_QUERY_HALF_EXTENTS,
                                                 _current->getCrowd()->getFilter(0), &ref, nearest);
    if (!ref)
    {
        // Detour leaves the point it found nothing near undefined; farther
        // out, or the point itself.
        const float wide[3] = {10.0f, 4.0f, 10.0f};
        _current->getNavMeshQuery()->findNearestPoly(point, wide, _current->getCrowd()->getFilter(0), &ref, nearest);
        if (!ref)
            return Vec3(point[0], point[1], point[2]);
    }
    return Vec3(nearest[0], nearest[1], nearest[2]);
}

void NavMeshWorld::agentJoins(Agent& agent, Said& said)
{
    agent.mesh = _current;
    if (_current && held(_current, true, true, agent.kept))
        ++said.agentHolds;
    // It is placed where it joins; a move given before is taken at its next
    // turn, in this pass when its place in it is still to come.
    agent.placePending = false;
    agent.placeDue = 0;
    if (agent.pending.active && agent.pending.due == 0 && turnToCome(agent))
    {
        judgeAtTurn(agent);
        agent.pending.due = _updates;
    }
}

// The nth of a row, a little apart along x.
void NavMeshWorld::addAgent(const Command& c, int nth, Said& said)
{
    addAgentAt(c, placeAgent(c, nth), said);
}

void NavMeshWorld::addPassing(const Command& c, Said& said)
{
    // The walkers' line 2 above the first row, the rows 1.25 apart below
    // it, within the world's floor (a metre from its edges).
    const float width = _files.getWorldWidth();
    const float depth = _files.getWorldDepth();
    if (width < 6.0f || depth < 4.0f)
        return;
    const float line = std::min(depth - 1.4f, 12.6f);
    const int columns = std::min(11, static_cast<int>((width - 2.0f) / 1.25f) + 1);
    const int rows = std::min(c.count % 10, static_cast<int>((line - 2.0f - 1.0f) / 1.25f) + 1);
    Command one = c;
    one.where = Command::ON_MESH;
    one.param = NavMeshAgentParam();
    one.inCallback.clear();
    one.callbackAt = 0;
    const auto at = [this](float x, float z) { return Vec3(_origin.x + x, _origin.y, _origin.z + z); };
    for (int row = 0; row < rows; ++row)
    {
        for (int column = 0; column < columns && _agents.size() + 2 < static_cast<size_t>(_mix.mostAgents); ++column)
            addAgentAt(one, at(1.0f + column * 1.25f, line - 2.0f - row * 1.25f), said);
    }
    if (_agents.size() + 2 > static_cast<size_t>(_mix.mostAgents))
        return;
    const Vec3 east = at(1.5f, line);
    const Vec3 west = at(std::min(width - 1.5f, 12.9f), line);
    addAgentAt(one, east, said);
    addAgentAt(one, west, said);
    moveAgentTo(_agents.size() - 2, one, west);
    moveAgentTo(_agents.size() - 1, one, east);
}

void NavMeshWorld::addAgentAt(const Command& c, const Vec3& at, Said& said)
{
    Agent agent;
    agent.node = Node::create();
    agent.inScene = true;
    said.agentRefusals += take(c.param, agent.kept);
    agent.component = NavMeshAgent::create(c.param);
    agent.node->setPosition3D(at);
    agent.node->addComponent(agent.component);
    agent.node->retain();
    _scene->addChild(agent.node);
    agentJoins(agent, said);
    putAgent(agent, at, true, said);
    _agents.push_back(agent);
    // Joined inside an update, it may be pushed along chains in it (one
    // joined in a callback 5 from two overlapping agents of radius 3.5 was
    // pushed 0.3 in its first frame).
    if (_stepping && _stepping == _agents.back().mesh)
        disturbAlongChains(_stepping, _dt);
}

void NavMeshWorld::agentLeaves(Agent& agent)
{
    if (!agent.inScene)
        return;
    // Its turn in the pass running, when still to come, does not come: what
    // it would have taken waits for its next.
    const bool toCome = turnToCome(agent);
    if (toCome && agent.pending.due == _updates)
        agent.pending.due = 0;
    else if (_stepping && agent.pending.active && agent.pending.due == _updates)
        // Taken at its turn already: said this update.
        settleMove(static_cast<size_t>(&agent - _agents.data()), _callbackSaid);
    agent.node->removeFromParent();
    agent.inScene = false;
    agent.mesh = nullptr;
    // A move not yet taken is carried out when it joins again, and so is
    // the one under way, taken again there: either way it is not idle.
    carryMove(agent);
    agent.movePending = agent.movePending || !agent.idle || agent.pending.active;
    agent.move = Move();
    agent.put = false;
    if (_stepping && agent.placePending && agent.placeDue == _updates && !toCome)
        settlePlace(agent, _callbackSaid);
    agent.placePending = false;
    agent.placeDue = 0;
    // The pause holds through leaving and joining again (O3).
}

// Leaving its crowd, an agent takes the move under way with it, to be taken
// again where it joins, unless a move given and not yet taken is taken
// there instead.
void NavMeshWorld::carryMove(Agent& agent)
{
    if (agent.takenMove == 0)
        return;
    // A move given and not yet taken goes first; if refused, this one.
    if (agent.pending.active)
    {
        agent.pending.carryAfter = agent.pending.carryAfter || !agent.pending.carried;
        return;
    }
    agent.pending = carriedMove(agent);
}

// The move under way, to be taken again where its agent joins.
NavMeshWorld::Agent::PendingMove NavMeshWorld::carriedMove(const Agent& agent)
{
    Agent::PendingMove carried;
    carried.active = true;
    carried.carried = true;
    carried.serial = agent.takenMove;
    carried.target = agent.takenTarget;
    carried.inCallback = agent.inCallback;
    carried.callbackAt = agent.callbackAt;
    return carried;
}

void NavMeshWorld::setAgent(Agent& agent, const Command& c, Said& said)
{
    NavMeshAgent* component = agent.component;
    agent.move.spoil();
    if (_stepping && !turnToCome(agent))
        agent.valuesDue = _updates + 1;
    if (c.setter == Command::SET_OBSTACLE_AVOIDANCE_TYPE)
    {
        const uint8_t type = static_cast<uint8_t>(c.type);
        component->setObstacleAvoidanceType(type);
        if (type < DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS)
            agent.kept.obstacleAvoidanceType = type;
        else
            ++said.agentRefusals;
        return;
    }
    switch (c.setter)
    {
    case Command::SET_RADIUS: component->setRadius(c.value); break;
    case Command::SET_HEIGHT: component->setHeight(c.value); break;
    case Command::SET_MAX_ACCELERATION: component->setMaxAcceleration(c.value); break;
    case Command::SET_MAX_SPEED: component->setMaxSpeed(c.value); break;
    default: component->setSeparationWeight(c.value); break;
    }
    const FloatField& f = SETTER_FIELDS[c.setter];
    if (!usable(c.value, f.zeroAllowed, f.most))
    {
        ++said.agentRefusals;
        return;
    }
    agent.kept.*f.field = c.value;
    if (c.setter == Command::SET_RADIUS && agent.mesh && held(agent.mesh, true, false, agent.kept))
        ++said.agentHolds;
    if (c.setter == Command::SET_RADIUS)
        disturbAround(agent);
}

void NavMeshWorld::initAgent(Agent& agent, const NavMeshAgentParam& given, Said& said)
{
    agent.move.spoil();
    if (_stepping && !turnToCome(agent))
        agent.valuesDue = _updates + 1;
    agent.component->initWith(given);
    said.agentRefusals += take(given, agent.kept);
    const bool radiusTaken = usable(given.radius, false);
    const bool rangeTaken = usable(given.collisionQueryRange, false);
    if (agent.mesh && held(agent.mesh, radiusTaken, rangeTaken, agent.kept))
        ++said.agentHolds;
    disturbAround(agent);
}

// Obstacles.

Vec3 NavMeshWorld::place(const Command& c, int along) const
{
    const size_t level = static_cast<size_t>(c.level) % (2 * _levels.size() + 1);
    const float y = level < _levels.size()       ? _levels[level]
                    : level < 2 * _levels.size() ? _levels[level - _levels.size()] - 0.5f
                                                 : -1e9f;
    // Within the world; the obstacles of a row (along from 1) wrap round
    // within the floor the agents' radius leaves walkable, two cells from
    // the world's edges.
    const int spanX = static_cast<int>(std::lround(2 * _files.getWorldWidth() / kCell));
    const int spanZ = static_cast<int>(std::lround(2 * _files.getWorldDepth() / kCell));
    const int border = along > 0 ? 4 : 0;
    const int x = border + (c.x + 4 * along) % std::max(1, spanX - 2 * border + 1);
    const int z = border + c.z % std::max(1, spanZ - 2 * border + 1);
    Vec3 at(_origin.x + x * kCell / 2, _origin.y + y, _origin.z + z * kCell / 2);
    if (c.notFinite == 1)
        at.x = kNaN;
    else if (c.notFinite == 2)
        at.z = kInfinity;
    return at;
}

NavMeshWorld::Obstacle* NavMeshWorld::obstacleOf(const Command& c, bool inScene)
{
    std::vector<Obstacle*> those;
    for (Obstacle& obstacle : _obstacles)
    {
        if (obstacle.inScene == inScene)
            those.push_back(&obstacle);
    }
    return those.empty() ? nullptr : those[static_cast<size_t>(c.target) % those.size()];
}

float NavMeshWorld::tagged(float radius, size_t owner)
{
    if (!usableSize(radius))
        return radius;
    const float tagged = radius + static_cast<float>(++_values) * 1e-4f;
    _radiusOwners[valueText(tagged)].push_back(owner);
    return tagged;
}

void NavMeshWorld::addObstacle(const Command& c, float radius, int along, Said& said)
{
    addObstacleAt(c, radius, place(c, along), said);
}

void NavMeshWorld::addObstacleAt(const Command& c, float radius, const Vec3& at, Said& said)
{
    if (_obstacles.size() >= static_cast<size_t>(_mostObstacles))
        return;
    const size_t index = _obstacles.size();
    const float given = tagged(radius, index);
    said.obstacleRefusals += !usableSize(given) + !usableSize(c.height);
    Obstacle obstacle;
    obstacle.syncFlag = c.syncFlag;
    obstacle.component = NavMeshObstacle::create(given, c.height);
    obstacle.component->setSyncFlag(c.syncFlag);
    keptSize(obstacle.component->getRadius(), given, 0.0f, "radius");
    keptSize(obstacle.component->getHeight(), c.height, 0.0f, "height");
    if (!usableSize(given))
        _radiusOwners[valueText(obstacle.component->getRadius())].push_back(index);
    obstacle.node = Node::create();
    obstacle.node->retain();
    obstacle.node->setPosition3D(at);
    obstacle.node->addComponent(obstacle.component);
    _obstacles.push_back(obstacle);
    // It joins the mesh as its node enters the scene.
    _scene->addChild(_obstacles.back().node);
    obstacleJoins(index, said);
}

void NavMeshWorld::obstacleJoins(size_t index, Said& said)
{
    Obstacle& obstacle = _obstacles[index];
    obstacle.inScene = true;
    obstacle.isRefusalSaid = false;
    ++obstacle.givenAnew;
    obstacle.joinedInUpdate = _stepping ? _updates : 0;
    // A mesh holds as many as its tile cache; one past them joins none.
    const size_t there = static_cast<size_t>(std::count_if(
        _obstacles.begin(), _obstacles.end(), [this](const Obstacle& o) { return o.mesh == _current; }));
    obstacle.mesh = there < _current->getObstacles().size() ? _current : nullptr;
    _covered->pastRoom += obstacle.mesh == nullptr;
    said.pastRoom += obstacle.mesh == nullptr;
    obstacle.id = obstacle.component->getObstacleId();
    obstacle.stands = obstacle.id != NavMeshObstacle::INVALID_ID;
    obstacle.addPending = true;
    if (const dtTileCacheObstacle* held = obstacle.id != NavMeshObstacle::INVALID_ID
                                              ? _current->getTileCache()->getObstacleByRef(obstacle.id)
                                              : nullptr)
        obstacle.heldAtJoin = held->cylinder;
    if (obstacle.stands)
        obstacle.standing = cylinderOf(obstacle);
}

// A value given anew may be refused, and said, again.
void NavMeshWorld::giveSize(Obstacle& obstacle, float value, bool isRadius, Said& said)
{
    NavMeshObstacle* component = obstacle.component;
    const float before = isRadius ? component->getRadius() : component->getHeight();
    if (!usableSize(value))
        ++said.obstacleRefusals;
    else if (value != before)
    {
        obstacle.isRefusalSaid = false;
        ++obstacle.givenAnew;
    }
    if (isRadius)
        component->setRadius(value);
    else
        component->setHeight(value);
    keptSize(isRadius ? component->getRadius() : component->getHeight(), value, before,
             isRadius ? "radius" : "height");
}

// N3: a size the tile cache can use is taken, another leaves the last.
void NavMeshWorld::keptSize(float has, float given, float before, const char* name)
{
    const float expected = usableSize(given) ? given : before;
    if (has != expected)
        fail(std::string("an obstacle given ") + name + " " + valueText(given) + " has " + valueText(has) + ", not " +
             valueText(expected));
}

void NavMeshWorld::obstacleLeaves(size_t index)
{
    Obstacle& obstacle = _obstacles[index];
    obstacle.node->removeFromParent();
    // The mesh it joined judges its going now, and may keep it and say so,
    // whether or not it is the one stepped.
    if (obstacle.stands && obstacle.mesh)
        _removals.push_back({index, obstacle.mesh, obstacle.id, obstacle.standing, false});
    obstacle.inScene = false;
    obstacle.mesh = nullptr;
    obstacle.stands = false;
    obstacle.id = NavMeshObstacle::INVALID_ID;
}

ObstacleCylinder NavMeshWorld::cylinderOf(const Obstacle& obstacle) const
{
    return {worldPosition(obstacle.node), obstacle.component->getRadius(), obstacle.component->getHeight()};
}

// Outcomes.

// Where a command puts or sends an agent: on the mesh as floorAt has it, or
// off it as the command says.
Vec3 NavMeshWorld::placeAgent(const Command& c, int along) const
{
    const Vec3 floor = floorAt(c, along);
    switch (c.where)
    {
    case Command::IN_THE_AIR:
    {
        static const float above[] = {1.5f, 3.0f, 5.0f, 6.0f};
        return Vec3(floor.x, floor.y + above[static_cast<size_t>(c.target) % 4], floor.z);
    }
    case Command::BEYOND_EDGE:
    {
        static const float beyond[] = {3.0f, 5.6f, 10.0f};
        const float d = beyond[static_cast<size_t>(c.target) % 3];
        const int side = (c.x + c.z) % 4;
        const float w = _files.getWorldWidth();
        const float h = _files.getWorldDepth();
        const float x = _origin.x + (side == 0 ? -d : side == 1 ? w + d : floor.x - _origin.x);
        const float z = _origin.z + (side == 2 ? -d : side == 3 ? h + d : floor.z - _origin.z);
        return Vec3(x, _origin.y, z);
    }
    case Command::ANYWHERE:
    {
        // Anywhere in and round the world, at any height near its levels.
        static const float heights[] = {0.0f, 0.4f, 1.5f, 5.0f, -2.0f};
        const float w = _files.getWorldWidth();
        const float h = _files.getWorldDepth();
        const int spanX = static_cast<int>(std::lround(2 * w / kCell));
        const int spanZ = static_cast<int>(std::lround(2 * h / kCell));
        const float x = (c.x + 4 * along) % (spanX + 21) * kCell / 2 - 3.0f;
        const float z = c.z % (spanZ + 21) * kCell / 2 - 3.0f;
        const float y = _levels[static_cast<size_t>(c.level) % _levels.size()] +
                        heights[static_cast<size_t>(c.target / 7) % 5];
        return Vec3(_origin.x + x, _origin.y + y, _origin.z + z);
    }
    default: return floor;
    }
}

bool NavMeshWorld::nearestOnMesh(const NavMesh* mesh, const Vec3& at, const float* extents, Vec3* nearest) const
{
    const float point[3] = {at.x, at.y, at.z};
    float found[3] = {at.x, at.y, at.z};
    dtPolyRef ref = 0;
    mesh->getNavMeshQuery()->findNearestPoly(point, extents, mesh->getCrowd()->getFilter(0), &ref, found);
    if (!ref)
        return false;
    *nearest = Vec3(found[0], found[1], found[2]);
    return true;
}

// A point of the mesh's floor, as an agent standing there finds it.
bool NavMeshWorld::onFloor(const NavMesh* mesh, const Vec3& at) const
{
    const float* box = mesh->getCrowd()->getQueryHalfExtents();
    const float small[3] = {0.05f, box[1], 0.05f};
    Vec3 found;
    return nearestOnMesh(mesh, at, small, &found) && distanceXZ(found, at) < 0.01f;
}

// An agent grown wide (inside an update too) pushes those it now reaches,
// and is pushed by them: from where their nodes are, and from where the
// crowd has them (one whose node was put after its turn stands there, and
// pushes, until its next turn: the driver saw only the node, put 70 away,
// of an agent that pushed one grown to a radius of 3.5 by 0.26 in a frame).
void NavMeshWorld::disturbAround(Agent& agent)
{
    if (!agent.mesh || !agent.inScene)
        return;
    const auto places = [](const Agent& of) {
        std::vector<Vec3> at{worldPosition(of.node)};
        const dtCrowdAgent* crowdAgent =
            of.component->getNavMesh() == of.mesh ? of.mesh->getCrowd()->getAgent(of.component->getId()) : nullptr;
        if (crowdAgent && crowdAgent->active)
            at.emplace_back(crowdAgent->npos[0], crowdAgent->npos[1], crowdAgent->npos[2]);
        return at;
    };
    const std::vector<Vec3> at = places(agent);
    for (Agent& other : _agents)
    {
        if (&other == &agent || other.mesh != agent.mesh || !other.inScene)
            continue;
        float apart = std::numeric_limits<float>::max();
        for (const Vec3& there : places(other))
        {
            for (const Vec3& here : at)
                apart = std::min(apart, distanceXZ(there, here));
        }
        if (apart < agent.kept.radius + other.kept.radius + 1.0f)
        {
            other.undisturbed = false;
            other.move.spoil();
            agent.undisturbed = false;
        }
    }
    // Grown inside an update, it pushes along chains within that update's
    // steps too (grown to a radius of 7.2 in its callback, a walker pushed
    // an agent joined in the same callback into an idle one 9 away, 1.2 in
    // a frame).
    if (_stepping == agent.mesh)
        disturbAlongChains(_stepping, _dt);
}

// O2: where the mesh should have the agent after the next update.
void NavMeshWorld::putAgent(Agent& agent, const Vec3& at, bool joining, Said& said)
{
    NavMesh* mesh = agent.mesh;
    bool back = false;
    if (!joining && mesh)
    {
        // Placed at its next turn, unless the node is back where the agent
        // stands; a place whose turn has come this pass is said already.
        if (_stepping && agent.placePending && agent.placeDue == _updates && !turnToCome(agent))
        {
            settlePlace(agent, said);
            // Its turn placed it from where its node was put: the engine
            // has it stand there now, and a node put back where it was
            // after the last update is placed afresh (and says so, off the
            // mesh). The driver took that node for one asking nothing. It
            // stands there too: a node put back there is back where it
            // stands (the driver held a paused one to where it stood before
            // that place).
            agent.placedAt = agent.standsAt = agent.shownAt = agent.putAt;
        }
        agent.placePending = !(at == agent.placedAt);
        agent.placeLine = agent.placePending ? placementLine(agent, at) : PUT_LINE_NONE;
        agent.placeDue = agent.placePending && turnToCome(agent) ? _updates : 0;
        // Back where the agent stands, the node asks for nothing: a put
        // before it since the last update is undone (the agent stays where
        // it stands, among those near it there), and a move it waits with
        // on a link waits on.
        if (!agent.placePending)
        {
            const dtCrowdAgent* crowdAgent = mesh->getCrowd()->getAgent(agent.component->getId());
            if (agent.pending.active && agent.pending.due == _updates && turnToCome(agent) && crowdAgent &&
                crowdAgent->state == DT_CROWDAGENT_STATE_OFFMESH)
                agent.pending.due = 0;
            // A paused one is held where it stands.
            agent.putAt = at;
            if (agent.paused)
                agent.pausedAt = at;
            if (!agent.put)
                return;
            back = true;
        }
        // A place at this turn takes the agent off any link it is on, so
        // a move it waits with is taken at the same turn.
        if (agent.placePending && agent.placeDue == _updates && agent.pending.active && agent.pending.due == 0)
        {
            judgeAtTurn(agent);
            agent.pending.due = _updates;
        }
    }
    agent.put = true;
    agent.putAt = at;
    agent.expectedAt = at;
    // Put anywhere but back where it stands, it is off any link it completed.
    if (!back)
        agent.linkCompleted = false;
    // One that joins walks only to a move it was given while out of a
    // crowd; one teleported walks on to the move it has.
    if (joining)
    {
        agent.packed = false;
        for (Agent& other : _agents)
        {
            if (&other == &agent || other.mesh != mesh || !other.inScene || !mesh)
                continue;
            if (distanceXZ(worldPosition(other.node), at) < agent.kept.radius + other.kept.radius)
            {
                agent.packed = true;
                other.packed = true;
            }
        }
        agent.idle = !agent.movePending && !agent.pending.active;
        agent.movePending = false;
        agent.move = Move();
        agent.linkHeld = false;
        agent.placedAt = agent.standsAt = agent.shownAt = at;
        agent.speedBefore = 0.0f;
    }
    agent.undisturbed = true;
    agent.move.spoil();
    agent.putOffMesh = false;
    if (!mesh)
    {
        if (agent.paused)
            agent.pausedAt = at;
        return;
    }
    Vec3 nearest;
    const float* extents = mesh->getCrowd()->getQueryExtents();
    // The mesh's nearest point however far (the crowd may walk it there).
    const float wide[3] = {20.0f, 6.0f, 20.0f};
    agent.nearestAt = at;
    if (back)
        agent.expectedAt = agent.nearestAt = agent.standsAt;
    else
    {
        nearestOnMesh(mesh, at, wide, &agent.nearestAt);
        if (nearestOnMesh(mesh, at, extents, &nearest))
        {
            agent.expectedAt = nearest;
            agent.putOffMesh = distanceXZ(nearest, at) > 0.01f || std::fabs(nearest.y - at.y) > 0.5f;
        }
        else
            agent.putOffMesh = true;
    }
    // Put among others (inside an update too, where what came near before
    // it was not seen).
    for (Agent& other : _agents)
    {
        if (&other == &agent || other.mesh != mesh || !other.inScene)
            continue;
        const Vec3 there = worldPosition(other.node);
        // From where it was put, or where the mesh places it.
        const Vec3 placed = other.put ? other.expectedAt : there;
        float apart = std::min(std::min(distanceXZ(there, at), distanceXZ(there, agent.expectedAt)),
                               std::min(distanceXZ(placed, at), distanceXZ(placed, agent.expectedAt)));
        // As wide as its crowd agent is this update: a radius given after
        // its turn reaches the crowd at its next.
        float otherRadius = other.kept.radius;
        if (const dtCrowdAgent* crowdAgent = mesh->getCrowd()->getAgent(other.component->getId()))
        {
            otherRadius = std::max(otherRadius, crowdAgent->params.radius);
            // And from where the crowd has it: one whose node was put after
            // its turn stands there, and pushes, until its next turn (the
            // driver saw only its node, put 3.9 away, beside an agent it
            // pushed 0.3 in a frame).
            const Vec3 inCrowd(crowdAgent->npos[0], crowdAgent->npos[1], crowdAgent->npos[2]);
            apart = std::min(apart, std::min(distanceXZ(inCrowd, at), distanceXZ(inCrowd, agent.expectedAt)));
        }
        const float reach = agent.kept.radius + otherRadius + 1.0f;
        if (apart < reach + other.kept.maxSpeed * std::min(_dt, 10.0f))
            agent.undisturbed = false;
        // And the other by it.
        if (apart < reach + agent.kept.maxSpeed * std::min(_dt, 10.0f))
        {
            other.undisturbed = false;
            if (other.move.active)
                other.move.spoil();
        }
    }
    // Put inside an update (in a callback), it may be pushed along chains
    // within that update's steps too.
    if (_stepping && _stepping == mesh)
        disturbAlongChains(_stepping, _dt);
    if (agent.paused)
        agent.pausedAt = agent.expectedAt;
    _covered->offMeshPuts += agent.putOffMesh;
    if (joining)
        agent.standsAt = agent.expectedAt;
    if (joining && agent.component->getId() >= 0)
    {
        // Said as it joins.
        const int line = placementLine(agent, at);
        said.offMeshPuts += line == PUT_LINE_NEAREST;
        said.nowherePuts += line == PUT_LINE_NOWHERE;
    }
}

int NavMeshWorld::placementLine(const Agent& agent, const Vec3& at) const
{
    const dtCrowd* crowd = agent.mesh->getCrowd();
    const float* extents = crowd->getQueryHalfExtents();
    const float point[3] = {at.x, at.y, at.z};
    float found[3] = {at.x, at.y, at.z};
    dtPolyRef ref = 0;
    const dtStatus status = crowd->getNavMeshQuery()->findNearestPoly(
        point, extents, crowd->getFilter(agent.kept.queryFilterType), &ref, found);
    if (dtStatusFailed(status) || !ref)
        return PUT_LINE_NOWHERE;
    return std::hypot(found[0] - at.x, found[2] - at.z) > kPlacedWithinRadii * 0.5f * extents[0] ? PUT_LINE_NEAREST
                                                                                                : PUT_LINE_NONE;
}

// At the agent's turn: whether the move waiting is refused there, and the
// one it left its crowd with, if that waits behind it.
void NavMeshWorld::judgeAtTurn(Agent& agent)
{
    agent.pending.refused = moveRefused(agent, agent.pending.target);
    for (Agent::PendingMove& earlier : agent.pending.earlier)
        earlier.refused = moveRefused(agent, earlier.target);
    agent.pending.carryRefused = agent.pending.carryAfter && moveRefused(agent, agent.takenTarget);
}

bool NavMeshWorld::moveRefused(const Agent& agent, const Vec3& target) const
{
    if (!agent.mesh)
        return false;
    const dtCrowd* crowd = agent.mesh->getCrowd();
    const float point[3] = {target.x, target.y, target.z};
    float found[3];
    dtPolyRef ref = 0;
    const dtStatus status = agent.mesh->getNavMeshQuery()->findNearestPoly(point, crowd->getQueryHalfExtents(),
                                                                          crowd->getFilter(0), &ref, found);
    return dtStatusFailed(status) || !ref;
}

bool NavMeshWorld::turnToCome(const Agent& agent) const
{
    if (!_stepping || !agent.inScene || !agent.mesh)
        return false;
    // The agent whose callback runs goes on with the rest of its turn in
    // whatever crowd it is in by the callback's end: one that left its mesh
    // and joined the scene's new one in it takes its move and place there.
    const size_t index = static_cast<size_t>(&agent - _agents.data());
    if (index == _callbackAgent)
        return true;
    if (agent.passSlot < 0 || agent.mesh != _stepping)
        return false;
    return agent.passSlot > _callbackSlot;
}

void NavMeshWorld::dueAtStart(NavMesh* stepped)
{
    for (Agent& agent : _agents)
    {
        agent.passSlot = -1;
        if (agent.mesh != stepped || !agent.inScene || agent.component->getNavMesh() != stepped)
            continue;
        const std::vector<NavMeshAgent*>& slots = stepped->getAgents();
        const auto slot = std::find(slots.begin(), slots.end(), agent.component);
        if (slot == slots.end())
            continue;
        agent.passSlot = static_cast<int>(slot - slots.begin());
        if (agent.placePending && agent.placeDue == 0)
        {
            agent.placeLine = placementLine(agent, agent.putAt);
            agent.placeDue = _updates;
            // Obstacles may have changed the mesh since it was put: paused,
            // it is held where the crowd places it on the mesh as it is now.
            Vec3 nearest;
            if (agent.paused &&
                nearestOnMesh(stepped, agent.putAt, stepped->getCrowd()->getQueryHalfExtents(), &nearest))
                agent.pausedAt = nearest;
        }
        // Taken at its turn unless the crowd has it on a link (a place at
        // the turn takes it off).
        const dtCrowdAgent* crowdAgent = stepped->getCrowd()->getAgent(agent.component->getId());
        const bool onLink = crowdAgent && crowdAgent->state == DT_CROWDAGENT_STATE_OFFMESH && !agent.placePending;
        if (agent.pending.active && agent.pending.due == 0 && !onLink)
        {
            judgeAtTurn(agent);
            agent.pending.due = _updates;
        }
    }
}

void NavMeshWorld::settleTurns(Said& expected)
{
    for (size_t i = 0; i < _agents.size(); ++i)
    {
        Agent& agent = _agents[i];
        if (agent.placePending && agent.placeDue == _updates)
            settlePlace(agent, expected);
        if (agent.pending.active && agent.pending.due == _updates)
            settleMove(i, expected);
        agent.passSlot = -1;
    }
}

void NavMeshWorld::settlePlace(Agent& agent, Said& said)
{
    said.offMeshPuts += agent.placeLine == PUT_LINE_NEAREST;
    said.nowherePuts += agent.placeLine == PUT_LINE_NOWHERE;
    agent.placePending = false;
    agent.placeDue = 0;
}

void NavMeshWorld::settleMove(size_t index, Said& said)
{
    Agent& agent = _agents[index];
    Agent::PendingMove taken = agent.pending;
    agent.pending = Agent::PendingMove();
    if (taken.refused)
    {
        // Refused with one line; the move the agent had goes on, unless
        // this was it, carried to a mesh without its destination.
        ++_covered->refusedMoves;
        if (!taken.carried)
            ++said.moveRefusals;
        // The move given before it is taken instead, or refused in turn.
        if (!taken.earlier.empty())
        {
            agent.pending = std::move(taken.earlier.back());
            taken.earlier.pop_back();
            agent.pending.earlier = std::move(taken.earlier);
            agent.pending.carryAfter = taken.carryAfter;
            agent.pending.carryRefused = taken.carryRefused;
            agent.pending.due = taken.due;
            settleMove(index, said);
            return;
        }
        if (taken.carried || (taken.carryAfter && taken.carryRefused))
        {
            ++said.carriedEnds;
            agent.takenMove = 0;
            return;
        }
        if (!taken.carryAfter)
            return;
        // The agent joined with no move: the one it left with goes on.
        agent.pending = carriedMove(agent);
        settleMove(index, said);
        return;
    }
    agent.takenMove = taken.serial;
    agent.takenTarget = taken.target;
    agent.inCallback = taken.inCallback;
    agent.callbackAt = taken.inCallback.empty() ? 0 : taken.callbackAt;
    if (!taken.carried)
    {
        agent.calls = 0;
        agent.lastCallbackTime = -1.0f;
    }
    agent.idle = false;
    agent.move = Move();
    if (!agent.mesh || !agent.inScene)
        return;
    // Judged when the target is on a polygon, from where the agent stands
    // now, with nothing held and nothing changed by callbacks meanwhile.
    const float* extents = agent.mesh->getCrowd()->getQueryExtents();
    Vec3 nearest;
    const bool onMesh = nearestOnMesh(agent.mesh, taken.target, extents, &nearest) &&
                        distanceXZ(nearest, taken.target) < 0.01f && std::fabs(nearest.y - taken.target.y) < 0.5f;
    if (!onMesh)
        return;
    agent.move.active = true;
    agent.move.target = taken.target;
    agent.move.clean = !agent.paused && !agent.component->isOnOffMeshLink() && !agent.linkHeld;
    agent.move.givenAt = _updates;
    planMove(agent);
}

void NavMeshWorld::moveAgent(size_t index, const Command& c)
{
    moveAgentTo(index, c, placeAgent(c, 0));
}

void NavMeshWorld::moveAgentTo(size_t index, const Command& c, const Vec3& target)
{
    Agent& agent = _agents[index];
    const int serial = ++_moveSerial;
    agent.component->move(target, [this, index, serial](NavMeshAgent* component, float time) {
        onCallback(index, serial, component, time);
    });
    // A move whose turn came this pass is taken, and said, before this one
    // replaces what is pending.
    if (_stepping && agent.pending.active && agent.pending.due == _updates && !turnToCome(agent))
        settleMove(index, _callbackSaid);
    // The move the agent left its crowd with waits behind this one, and
    // behind it every move given before it and not yet taken.
    const bool carryAfter = agent.pending.active && (agent.pending.carried || agent.pending.carryAfter);
    std::vector<Agent::PendingMove> earlier;
    if (agent.pending.active && !agent.pending.carried)
    {
        earlier = std::move(agent.pending.earlier);
        agent.pending.earlier.clear();
        earlier.push_back(std::move(agent.pending));
    }
    Agent::PendingMove& pending = agent.pending;
    pending = Agent::PendingMove();
    pending.earlier = std::move(earlier);
    pending.active = true;
    pending.serial = serial;
    pending.target = target;
    pending.inCallback = c.inCallback;
    pending.callbackAt = c.callbackAt;
    pending.carryAfter = carryAfter;
    pending.refused = moveRefused(agent, target);
    pending.carryRefused = carryAfter && moveRefused(agent, agent.takenTarget);
    // The move judged so far may be replaced.
    agent.move.spoil();
    agent.idle = false;
    if (!agent.mesh || !agent.inScene)
    {
        // Remembered until the agent joins a crowd.
        agent.movePending = true;
        return;
    }
    if (turnToCome(agent))
    {
        const dtCrowdAgent* crowdAgent = agent.mesh->getCrowd()->getAgent(agent.component->getId());
        if (!(crowdAgent && crowdAgent->state == DT_CROWDAGENT_STATE_OFFMESH && !agent.placePending))
            pending.due = _updates;
    }
}

// Against Detour's own query on the agent's mesh, from where it stands.
void NavMeshWorld::planMove(Agent& agent)
{
    Move& move = agent.move;
    move.planned = true;
    move.reachable = false;
    const Vec3 velocity = agent.component->getVelocity();
    const float speedSquared = velocity.x * velocity.x + velocity.z * velocity.z;
    move.overshoot = speedSquared > 0.0f ? speedSquared / (2.0f * agent.kept.maxAcceleration) : 0.0f;
    move.elapsed = 0.0;
    move.path.clear();
    NavMesh* mesh = agent.mesh;
    if (!mesh)
        return;
    if (_pathQueryMesh != mesh)
    {
        if (!_pathQuery)
            _pathQuery = dtAllocNavMeshQuery();
        _pathQuery->init(mesh->getNavMesh(), 8192);
        _pathQueryMesh = mesh;
    }
    const dtQueryFilter* filter = mesh->getCrowd()->getFilter(0);
    const float* extents = mesh->getCrowd()->getQueryExtents();
    const Vec3 from = worldPosition(agent.node);
    const float start[3] = {from.x, from.y, from.z};
    const float end[3] = {move.target.x, move.target.y, move.target.z};
    dtPolyRef startRef = 0;
    dtPolyRef endRef = 0;
    float startAt[3];
    float endAt[3];
    _pathQuery->findNearestPoly(start, extents, filter, &startRef, startAt);
    _pathQuery->findNearestPoly(end, extents, filter, &endRef, endAt);
    if (!startRef || !endRef || distanceXZ(Vec3(startAt[0], startAt[1], startAt[2]), from) > 0.01f)
        return;
    static dtPolyRef polys[1024];
    int count = 0;
    const dtStatus status = _pathQuery->findPath(startRef, endRef, startAt, endAt, filter, polys, &count, 1024);
    if (dtStatusFailed(status) || dtStatusDetail(status, DT_PARTIAL_RESULT) || count == 0 || polys[count - 1] != endRef)
        return;
    static float corners[3 * 1024];
    static unsigned char cornerFlags[1024];
    int corner = 0;
    _pathQuery->findStraightPath(startAt, endAt, polys, count, corners, cornerFlags, nullptr, &corner, 1024);
    if (corner < 1)
        return;
    float hit[3] = {};
    float normal[3] = {};
    move.goalToWall = std::numeric_limits<float>::max();
    _pathQuery->findDistanceToWall(endRef, endAt, 2.0f * agent.kept.radius + 1.0f, filter, &move.goalToWall, hit, normal);
    move.crossesLink = false;
    for (int i = 0; i < corner; ++i)
        move.crossesLink = move.crossesLink || (cornerFlags[i] & DT_STRAIGHTPATH_OFFMESH_CONNECTION);
    move.length = 0.0f;
    move.path.push_back(from);
    for (int i = 0; i < corner; ++i)
    {
        const Vec3 p(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]);
        move.length += distanceXZ(move.path.back(), p);
        move.path.push_back(p);
    }
    move.reachable = true;
}

// Each agent's move callback: it is given the time the move has been under
// way, and may run commands.
void NavMeshWorld::onCallback(size_t index, int serial, NavMeshAgent* component, float time)
{
    if (index >= _agents.size() || _agents[index].component != component)
    {
        fail("a move callback was called for another agent");
        return;
    }
    Agent& agent = _agents[index];
    if (serial != agent.takenMove)
    {
        fail("agent " + std::to_string(index) + "'s callback of a move not under way (refused, replaced or not "
                                                 "yet taken) was called");
        return;
    }
    // The time since the move was taken only grows until another is taken:
    // a refused one does not start it again.
    if (agent.lastCallbackTime >= 0.0f && time + 1e-6f < agent.lastCallbackTime)
        fail("agent " + std::to_string(index) + "'s move callback was given " + valueText(time) + " s after " +
             valueText(agent.lastCallbackTime) + " s with no move taken between");
    agent.lastCallbackTime = time;
    if (component->isOnOffMeshLink())
        ++_covered->linkTraversals;
    ++agent.calls;
    const bool now = (agent.callbackAt > 0 && agent.calls == agent.callbackAt) ||
                     (agent.callbackAt < 0 && component->isOnOffMeshLink());
    if (!now || agent.inCallback.empty() || failed())
        return;
    const std::vector<Command> commands = agent.inCallback;
    agent.inCallback.clear();
    ++_inCallback;
    const int slotBefore = _callbackSlot;
    const size_t agentBefore = _callbackAgent;
    _callbackSlot = agent.passSlot;
    _callbackAgent = index;
    for (Command c : commands)
    {
        if (failed())
            break;
        if (c.self)
            c.target = static_cast<int>(index);
        ++_covered->callbackCommands;
        apply(c, _callbackSaid, *_covered);
        // An obstacle changed in a callback may have the tile cache take a
        // pass at once, for room: each move whose turn is still to come in
        // this pass is judged on the mesh as it is now.
        const bool obstacleKind =
            (c.kind >= Command::ADD_OBSTACLE && c.kind <= Command::OBSTACLE_ENTERS) || c.kind == Command::COVER_GOAL;
        for (Agent& other : _agents)
            if (obstacleKind && _stepping && other.pending.active && other.pending.due == _updates &&
                turnToCome(other))
                judgeAtTurn(other);
        std::ostringstream text;
        text << "  in agent " << index << "'s callback at " << time << " s: " << c << "\n";
        _history += text.str();
    }
    _callbackSlot = slotBefore;
    _callbackAgent = agentBefore;
    --_inCallback;
}

// Before an update: what may come in the way of each move judged, and near
// each idle agent.
void NavMeshWorld::prepareOutcomes(NavMesh* stepped, float dt)
{
    bool obstacles = false;
    for (const Obstacle& obstacle : _obstacles)
        obstacles = obstacles || (obstacle.inScene && obstacle.mesh == stepped);
    for (size_t i = 0; i < _agents.size(); ++i)
    {
        Agent& agent = _agents[i];
        if (agent.mesh != stepped || !agent.inScene)
            continue;
        const Vec3 at = worldPosition(agent.node);
        const NavMeshAgentParam& p = agent.kept;
        agent.speedBefore = agent.component->getVelocity().length();
        Move& move = agent.move;
        if (move.active && move.waitsForObstacles && !obstacles && !obstaclesInTileCache(stepped))
        {
            move.clean = true;
            move.waitsForObstacles = false;
            planMove(agent);
        }
        // Walking off the link the game held or completed (it went on from
        // the link's end, whatever became of the agent on it), it walks to
        // its goal from where it stands.
        if (agent.linkHeld && !agent.paused && !agent.component->isOnOffMeshLink() &&
            agent.component->getState() == DT_CROWDAGENT_STATE_WALKING && !agent.placePending)
        {
            agent.linkHeld = false;
            if (move.active && move.waitsForLink)
            {
                move.clean = true;
                move.waitsForLink = false;
                planMove(agent);
            }
        }
        if (move.active && move.clean)
        {
            // Only what the game leaves alone is judged: a walker that can
            // get going, alone on its mesh but for idle or paused agents
            // clear of its path, and no obstacles.
            // Nor one that the world's last frames at its speed carry
            // further than its arrival window is across (see checkOutcomes).
            // Detour takes an agent onto a link only within 2.25 radii of
            // its start: one that walks farther in a step of the crowd may
            // step to and fro past the start for ever (the limit stated in
            // the README); a path over a link is judged for the others.
            const bool linkTriggerTooSmall =
                move.crossesLink && 2.25f * p.radius < p.maxSpeed * std::min(dt, kShortStep);
            // Far from the origin (kFarSpacing) a walker that steps onto a
            // tile's border is put on its polygon's wall and walks on from
            // there (the limit stated in the README): a path across tiles
            // there is not held to the bound.
            const float tileWidth = _shape.tileCells * kCell;
            const auto tileOf = [this, tileWidth](const Vec3& point) {
                return std::make_pair(std::floor((point.x - _origin.x) / tileWidth),
                                      std::floor((point.z - _origin.z) / tileWidth));
            };
            const bool farAcrossTiles =
                std::max(std::max(spacingAt(at.x), spacingAt(at.z)),
                         std::max(spacingAt(move.target.x), spacingAt(move.target.z))) >= kFarSpacing &&
                tileOf(at) != tileOf(move.target);
            // A move that only obstacles stand in the way of (its path, or
            // its goal's floor) is judged again from where the agent stands
            // once the mesh holds none: it walks on to the point it was sent
            // to, and arrives.
            const bool unjudged = agent.paused || agent.linkHeld || p.maxSpeed < 0.2f ||
                                  p.maxAcceleration < 0.5f ||
                                  p.maxSpeed * kJudgingFrame > 2.0f * std::max(kArrivedWithin, p.radius) ||
                                  linkTriggerTooSmall || farAcrossTiles;
            if (obstacles && !unjudged)
            {
                move.clean = false;
                move.waitsForObstacles = true;
            }
            else if (obstacles || unjudged || !move.reachable || move.length / p.maxSpeed > kLongestJudgedMove)
                move.spoil();
        }
        for (size_t j = 0; j < _agents.size(); ++j)
        {
            const Agent& other = _agents[j];
            if (j == i || other.mesh != stepped || !other.inScene)
                continue;
            const Vec3 there = worldPosition(other.node);
            const float reach = p.radius + other.kept.radius + 1.0f;
            const bool still = other.paused || other.idle;
            if (move.active && move.clean)
            {
                if (!still)
                    move.spoil();
                for (size_t k = 1; k < move.path.size() && move.clean; ++k)
                {
                    if (segmentDistanceXZ(there, move.path[k - 1], move.path[k]) < reach)
                        move.spoil();
                }
                // Detour's obstacle avoidance weighs every agent within the
                // walker's collision query range, through walls and across
                // gaps: one standing ahead of its goal, in line with the
                // path's last leg, can hold it short of the goal as it slows
                // to arrive (a walker 0.8 short of a goal by a wall, an idle
                // agent 5.4 beyond it across a gap).
                const size_t corners = move.path.size();
                const float leg = corners >= 2 ? distanceXZ(move.path[corners - 2], move.path[corners - 1]) : 0.0f;
                if (move.clean && leg > 0.0f)
                {
                    const Vec3& goal = move.path[corners - 1];
                    const Vec3& from = move.path[corners - 2];
                    const float ahead = p.collisionQueryRange / leg;
                    const Vec3 beyond(goal.x + (goal.x - from.x) * ahead, goal.y, goal.z + (goal.z - from.z) * ahead);
                    if (segmentDistanceXZ(there, goal, beyond) < reach)
                        move.spoil();
                }
                // A goal nearer a wall than the walker's radius: as it comes,
                // its avoidance takes every velocity towards the wall it then
                // touches as a collision at once, and weighs every agent
                // within its collision query range, however far, with a
                // penalty for passing it on the side it stands; between the
                // two it may choose to stand still for good (a walker held
                // 0.63 from a goal on the floor's edge by a paused agent 3
                // away, beside its path). Goals clear of walls, and those by
                // a wall with nobody within that range, are still judged.
                if (move.clean && corners >= 1 && move.goalToWall < p.radius &&
                    distanceXZ(there, move.path[corners - 1]) < p.collisionQueryRange + std::max(kArrivedWithin, p.radius))
                    move.spoil();
            }
            // One placed this update is pushed out from those it lands on.
            const float landing = other.put ? 2.0f * (other.kept.radius + p.radius) : 0.0f;
            if ((agent.idle || agent.put) &&
                distanceXZ(at, there) < reach + other.kept.maxSpeed * std::min(dt, 10.0f) + landing)
                agent.undisturbed = false;
        }
        if ((agent.idle || agent.put) && obstacles)
            agent.undisturbed = false;
    }
    disturbAlongChains(stepped, dt);
}

// The crowd's collisions push on along a chain within one step: an agent
// pushed by one it overlaps may be pushed into one beyond its reach (an
// idle agent 8.85 from one grown to a radius of 7.2 was pushed 0.8 in a
// frame, as a third agent under the wide one pushed it 2.8 towards it). So
// an idle or placed agent is disturbed by any that may move this update
// and can come within its reach, by its speed and by what it may be pushed:
// the four passes of a crowd step each move an agent at most by 0.35 of
// the overlap it resolves, at most twice the widest radius, at each of the
// crowd's steps. An idle agent with none but undisturbed idle or paused
// agents within that reach is still held to where it stands.
void NavMeshWorld::disturbAlongChains(NavMesh* stepped, float dt)
{
    float widest = 0.0f;
    for (const Agent& agent : _agents)
    {
        if (agent.mesh == stepped && agent.inScene)
            widest = std::max(widest, agent.kept.radius);
    }
    const float crowdSteps = std::max(1.0f, std::ceil(std::min(dt, 10.0f) / kShortStep));
    const float pushedFurthest = 4 * 0.35f * 2 * widest * crowdSteps;
    const auto moves = [](const Agent& agent) {
        return !agent.paused && !((agent.idle || agent.put) && agent.undisturbed);
    };
    for (bool changed = true; changed;)
    {
        changed = false;
        for (Agent& agent : _agents)
        {
            if (agent.mesh != stepped || !agent.inScene || moves(agent) || agent.paused)
                continue;
            const Vec3 at = worldPosition(agent.node);
            for (const Agent& other : _agents)
            {
                if (&other == &agent || other.mesh != stepped || !other.inScene || !moves(other))
                    continue;
                const float reach = agent.kept.radius + other.kept.radius + 1.0f +
                                    other.kept.maxSpeed * std::min(dt, 10.0f) + pushedFurthest;
                if (distanceXZ(at, worldPosition(other.node)) < reach)
                {
                    agent.undisturbed = false;
                    changed = true;
                    break;
                }
            }
        }
    }
}

bool NavMeshWorld::carriedByLink(const Agent& agent, const Vec3& at, float slack) const
{
    if (_shape.gapCells <= 0)
        return false;
    // The links as the world builds them, a metre onto the floor each side.
    const float middle = _files.getWorldDepth() / 2;
    const float half = _shape.gapCells * kCell / 2;
    const float trigger = 2.25f * agent.kept.radius + agent.kept.maxSpeed * std::min(_dt, 10.0f) + slack;
    const auto reaches = [&agent, trigger](const Vec3& end) {
        return distanceXZ(agent.putAt, end) < trigger || distanceXZ(agent.expectedAt, end) < trigger;
    };
    for (const Shape::Link& link : _shape.links)
    {
        const Vec3 low(_origin.x + link.x * kCell, _origin.y, _origin.z + middle - half - kLinkFloor);
        const Vec3 high(low.x, low.y, _origin.z + middle + half + kLinkFloor);
        if ((reaches(low) || (link.bidirectional && reaches(high))) && segmentDistanceXZ(at, low, high) <= slack)
            return true;
    }
    return false;
}

// After an update: O1 to O3, and O5 when asked.
void NavMeshWorld::checkOutcomes(NavMesh* stepped, float dt, const std::vector<Vec3>& before,
                                 const std::vector<uint8_t>& statesBefore)
{
    (void)before;
    (void)statesBefore;
    // The widest radius the crowd stepped with (a radius given after an
    // agent's turn reached its crowd agent only at its next).
    float widest = 0.0f;
    for (const Agent& agent : _agents)
    {
        widest = std::max(widest, agent.kept.radius);
        const dtCrowdAgent* crowdAgent =
            stepped && agent.mesh == stepped ? stepped->getCrowd()->getAgent(agent.component->getId()) : nullptr;
        if (crowdAgent)
            widest = std::max(widest, crowdAgent->params.radius);
    }
    // An obstacle that cuts the floor from under an agent has the crowd put
    // it at the nearest point of the floor left within its placement box
    // (twice its widest radius each way), saying nothing: the agent was not
    // put there, the floor went from under it.
    // An obstacle the tile cache held as the update began (one removed
    // before it, say) may cut or give back floor in it too.
    bool obstacles = _obstaclesChanged || _obstaclesAtStart;
    for (const Obstacle& obstacle : _obstacles)
        obstacles = obstacles || (obstacle.inScene && obstacle.mesh == stepped);
    float cutReach = 0.0f;
    if (obstacles && stepped && stepped->getCrowd())
    {
        const float* box = stepped->getCrowd()->getQueryHalfExtents();
        cutReach = std::hypot(box[0], box[2]);
    }
    // Detour's limit far from the origin (kFarSpacing): an agent at a
    // tile's border there may stand on its polygon's wall after the update.
    // And anywhere, Detour's move along the surface takes the whole border
    // between two tiles for a way through once any part of it is: an agent
    // on the border where the floor beyond covers only part of it (cut by
    // an obstacle, or ending short) and pushed across there is thrown to
    // the nearest wall of the polygon beyond, along the border (3.85 away,
    // for one put at the nearest point of the mesh, on that border) or off
    // it (2.55, from a tiles' corner), wherever a nudge from there lands.
    const auto thrownOntoWall = [this, stepped](const Vec3& from, float reach, const Vec3& at) {
        const float tileWidth = _shape.tileCells * kCell;
        const auto onBorder = [](float a, float origin, float width, int tiles) {
            const float near = 1e-3f + 4 * spacingAt(a);
            for (int n = 1; n < tiles; ++n)
                if (std::fabs(a - (origin + n * width)) <= near)
                    return true;
            return false;
        };
        const bool acrossBorder = (onBorder(from.x, _origin.x, tileWidth, _shape.tilesX) ||
                                   onBorder(from.z, _origin.z, tileWidth, _shape.tilesZ)) &&
                                  nudgedOnto(stepped, from, at);
        return acrossBorder || kiln::testing::thrownOntoWall(stepped, _origin, tileWidth, _shape.tilesX,
                                                            _shape.tilesZ, from, reach, at);
    };
    for (size_t i = 0; i < _agents.size() && !failed(); ++i)
    {
        Agent& agent = _agents[i];
        if (agent.mesh != stepped || !agent.inScene || !stepped)
            continue;
        const auto which = [i]() { return "agent " + std::to_string(i); };
        const Vec3 at = worldPosition(agent.node);
        const NavMeshAgentParam& p = agent.kept;
        if (!agent.put)
            agent.linkCompleted = false;
        // O3.
        if (agent.paused)
        {
            // Placed afresh (and checked) at its turn.
            if (agent.placePending)
                continue;
            if (agent.component->getState() != 0)
                fail(which() + ", paused, is in state " + std::to_string(agent.component->getState()));
            else if (at.distance(agent.pausedAt) > 0.01f)
                fail(which() + ", paused at " + pointText(agent.pausedAt) + ", is at " + pointText(at));
            continue;
        }
        // O2.
        if (agent.put && !agent.placePending)
        {
            agent.put = false;
            // Neighbours push at each of the crowd's steps of a long update.
            const float crowdSteps = std::ceil(std::min(dt, 10.0f) / kShortStep);
            // Two agents on one point are pushed apart by a hundredth of
            // their desired velocity at each of the crowd's four collision
            // passes, whatever their radii and the step.
            const float pushed = 2 * widest + 4 * 0.01f * p.maxSpeed;
            // At its speed, or the one it had if faster: given new values
            // in the update, it slows at most at its acceleration. Detour
            // carries a walker along an off-mesh link at twice its speed (a
            // link of 3.2 crossed in 0.46 s at a speed of 3.5).
            const float ownSpeed = std::max(p.maxSpeed, agent.speedBefore);
            const float speed = !agent.idle && !_shape.links.empty() ? 2 * ownSpeed : ownSpeed;
            // Far from the origin each of the crowd's steps puts the agent
            // at the nearest float of each axis, up to a spacing off in
            // each (at 117,900, where floats are 1/128 apart, a walker of
            // speed 0.1 took steps 13% longer than its speed over 10 s).
            const float spacing = std::max(spacingAt(agent.expectedAt.x), spacingAt(agent.expectedAt.z));
            const float rounding = std::max(1.0f, crowdSteps) * std::sqrt(2.0f) * spacing;
            const float slack = speed * dt + 0.1f + (agent.undisturbed ? 0.0f : pushed * std::max(1.0f, crowdSteps)) +
                                cutReach + rounding;
            // An agent walking that comes within reach of a link is taken
            // onto it at once (Detour's trigger is 2.25 radii), and may be
            // across it by the update's end: the crowd carries it from where
            // it stands to the link's start and over the link in half the
            // time walking it would take, whatever its acceleration. So it
            // is on a link, or on one whose start it could reach and within
            // the slack of its line; put anywhere else it is still a fault.
            const bool takenOntoLink =
                !agent.idle && (agent.component->isOnOffMeshLink() || carriedByLink(agent, at, slack));
            // Detour finds that nearest floor among the polygons whose bounds
            // reach into the box, and a polygon bent round a cut can have
            // its nearest point well outside it (2.5 away for a box of 0.6):
            // where the crowd's own search from where the agent stood puts it.
            Vec3 relocated;
            const bool cutFrom = cutReach > 0.0f &&
                                 nearestOnMesh(stepped, agent.expectedAt, stepped->getCrowd()->getQueryHalfExtents(),
                                               &relocated) &&
                                 distanceXZ(at, relocated) <= slack;
            // The crowd steps on the mesh as the obstacles taken before its
            // step left it, and the tile cache takes the rest after: where
            // the floor within the box is gone by the update's end, or the
            // tile under the agent was built anew (its polygon as the update
            // began is gone), the crowd may have found it a polygon that is
            // gone too (3.4 away for a box of 1.2). It stands on the floor
            // within that polygon's tile, or under an obstacle the tile cache
            // took after the crowd's step (a floor cut before it by a pass
            // taken early for room, and again after it).
            const float tileSpan = std::sqrt(2.0f) * _shape.tileCells * kCell;
            const bool rebuiltUnder = agent.polygonAtStart != 0 &&
                                      !stepped->getNavMesh()->isValidPolyRef(static_cast<dtPolyRef>(agent.polygonAtStart));
            const bool cutAway = cutReach > 0.0f &&
                                 (rebuiltUnder || !nearestOnMesh(stepped, agent.expectedAt,
                                                                 stepped->getCrowd()->getQueryHalfExtents(), &relocated)) &&
                                 distanceXZ(at, agent.expectedAt) <= slack + tileSpan &&
                                 (onFloor(stepped, at) || underTakenObstacle(stepped, at));
            // A link the game completed while the agent was on it (and put
            // back where it stood, which asks for nothing) leaves its
            // corridor at the link's end, and the crowd's next step moves it
            // along the floor from there towards where it stood: it stands
            // by the link's end, on the floor the world lays a metre past it
            // (0.32 from the end, 3 from where it was put before), or, for
            // an agent that stood off to the side, on that floor's nearest
            // point to where it stood (3.1 from the end for a radius of
            // 3.5). Anywhere else, the link's start included, is still a
            // fault.
            Vec3 pastLink;
            const bool byCompletedLink =
                agent.linkCompleted &&
                (distanceXZ(at, agent.completedLinkEnd) <= kLinkFloor + slack ||
                 (movedAlongFloor(stepped, agent.completedLinkEnd, agent.expectedAt, &pastLink) &&
                  distanceXZ(at, pastLink) <= slack));
            agent.linkCompleted = false;
            // Stopped by the crowd as its floor went, and put back where it
            // stood (which asks for nothing), it stands again on the floor
            // nearest, at its turn.
            const bool againAt = agent.standsAgain && distanceXZ(at, agent.standsAgainAt) <= slack;
            if (!takenOntoLink && distanceXZ(at, agent.expectedAt) > slack && distanceXZ(at, agent.putAt) > slack &&
                distanceXZ(at, agent.nearestAt) > slack && !thrownOntoWall(agent.expectedAt, slack, at) && !cutFrom &&
                !cutAway && !byCompletedLink && !againAt)
                fail(which() + " put at " + pointText(agent.putAt) + " (the mesh's nearest " +
                     pointText(agent.expectedAt) + ") is at " + pointText(at) + " after the update");
            agent.expectedAt = at;
            continue;
        }
        // Put after its turn in this update (in a later agent's callback),
        // the crowd places it at its next turn, checked then as above; till
        // then its node stands exactly where the game put it, idle or not.
        // The driver held an idle one to the nearest point of the mesh at
        // once, where the crowd places it only then.
        if (agent.put && agent.placePending)
        {
            if (at.distance(agent.putAt) > 0.01f)
                fail(which() + ", put at " + pointText(agent.putAt) + " after its turn, is at " + pointText(at) +
                     " before its next");
            continue;
        }
        if (agent.standsAgain && distanceXZ(at, agent.standsAgainAt) <= 0.1f)
            agent.expectedAt = at;
        if (agent.idle && agent.undisturbed && distanceXZ(at, agent.expectedAt) > 0.1f &&
            !thrownOntoWall(agent.expectedAt, 0.1f, at))
        {
            fail(which() + ", idle with nothing near it since it was put at " + pointText(agent.expectedAt) +
                 ", is at " + pointText(at) + (agent.component->isOnOffMeshLink() ? " on a link" : ""));
            continue;
        }
        // O1.
        Move& move = agent.move;
        if (!move.active || !move.clean || !move.reachable || move.arrived)
            continue;
        const float window = std::max(kArrivedWithin, p.radius);
        if (distanceXZ(at, move.target) <= window)
        {
            move.arrived = true;
            ++_covered->arrivals;
            continue;
        }
        // The mesh brakes a walker before its goal, but a step can still
        // carry it on by what one step's change of speed covers (its
        // acceleration times the step squared): where that is longer than
        // its arrival window, it may pass over its goal at every step (at
        // an acceleration of 1e12, from one edge of the mesh to the other).
        // Judged again from where it lands, as for a long update.
        if (dt > kShortStep || p.maxAcceleration * dt * dt > window)
        {
            // Thrown along the surface: judged again from where it lands.
            if (agent.component->isOnOffMeshLink())
                move.elapsed = 0.0;
            else
                planMove(agent);
            continue;
        }
        move.elapsed += dt;
        // Moving when the move was given, it may run on as far as it takes
        // to turn at its acceleration, and come back.
        const double bound =
            1.5 * (move.length + 2.0 * move.overshoot) / p.maxSpeed + 3.0 + 2.0 * p.maxSpeed / p.maxAcceleration;
        if (move.elapsed > bound)
        {
            fail(which() + " sent to " + pointText(move.target) + ", " + valueText(move.length) +
                 " away by Detour's path with nothing in its way, is at " + pointText(at) + " in state " +
                 std::to_string(agent.component->getState()) + " after " + std::to_string(move.elapsed) +
                 " s (bound " + std::to_string(bound) + " s)");
        }
    }
    if (_mix.separation && !failed())
        checkSeparation(stepped, dt);
}

// O5: a walker keeps apart from every agent that has been within its reach
// (its collision query range) for a second: another walker, and an idle or
// paused agent in its crowd (unless the mix asks for walkers only).
void NavMeshWorld::checkSeparation(NavMesh* stepped, float dt)
{
    std::vector<size_t> walking;
    std::vector<size_t> standing;
    for (size_t i = 0; i < _agents.size(); ++i)
    {
        Agent& agent = _agents[i];
        const bool steers = (agent.kept.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE) != 0;
        const bool here = agent.mesh == stepped && agent.inScene;
        if (here && !agent.paused && !agent.idle && agent.move.active && agent.component->getState() == 1 && steers &&
            agent.kept.maxSpeed > 0.2f && distanceXZ(worldPosition(agent.node), agent.move.target) > 3.0f)
            walking.push_back(i);
        else
        {
            agent.near.clear();
            // Standing in the crowd where a walker's search meets it, as
            // joined: not put since, not on a link, not grown.
            if (here && (agent.idle || agent.paused) && !agent.put && !agent.placePending &&
                agent.component->getState() != 2 && agent.component->getId() >= 0)
                standing.push_back(i);
        }
    }
    const auto keepsApart = [this, dt, stepped](size_t a, size_t b, bool bothWalk) {
        Agent& one = _agents[a];
        const Agent& other = _agents[b];
        if (one.packed || other.packed)
            return true;
        const float apart = distanceXZ(worldPosition(one.node), worldPosition(other.node));
        const float range = bothWalk ? std::min(one.kept.collisionQueryRange, other.kept.collisionQueryRange)
                                     : one.kept.collisionQueryRange;
        if (apart >= range)
        {
            one.near.erase(b);
            return true;
        }
        double& near = one.near[b];
        near += dt;
        // Walkers pressed through a packed crowd with no way through squeeze
        // each other and those standing in it, but never walk through them.
        const float share = 0.25f;
        if (near >= 1.0 && apart < share * (one.kept.radius + other.kept.radius) &&
            !pressedAgainstAWall(stepped, one, other))
        {
            fail("agents " + std::to_string(a) + " and " + std::to_string(b) + (bothWalk ? ", both" : ", one") +
                 " walking, within its reach for " + std::to_string(near) + " s, are " + valueText(apart) +
                 " apart");
            return false;
        }
        return true;
    };
    for (size_t a = 0; a < walking.size() && !failed(); ++a)
    {
        for (size_t b = a + 1; b < walking.size(); ++b)
        {
            // Sent to one place, a crowd presses together as it goes: only
            // walkers going different ways are held apart.
            if (distanceXZ(_agents[walking[a]].move.target, _agents[walking[b]].move.target) < 1.0f)
                continue;
            if (!keepsApart(walking[a], walking[b], true))
                return;
        }
        if (_mix.separationAmongWalkersOnly)
            continue;
        for (size_t b : standing)
        {
            if (!keepsApart(walking[a], b, false))
                return;
        }
    }
}

// Two agents at a wall that an agent wider than both overlaps are pushed
// where the floor lets them, however near each other: three agents pressed
// into the floor's corner by one of radius 7.2 stood on one point. Agents
// of a size pressing each other, and any two away from walls, are held
// apart still.
bool NavMeshWorld::pressedAgainstAWall(NavMesh* stepped, const Agent& one, const Agent& other) const
{
    const Vec3 oneAt = worldPosition(one.node);
    const Vec3 otherAt = worldPosition(other.node);
    if (!wallWithin(stepped, oneAt, one.kept.radius) || !wallWithin(stepped, otherAt, other.kept.radius))
        return false;
    for (const Agent& presser : _agents)
    {
        if (&presser == &one || &presser == &other || presser.mesh != stepped || !presser.inScene ||
            presser.kept.radius <= std::max(one.kept.radius, other.kept.radius))
            continue;
        const Vec3 at = worldPosition(presser.node);
        if (distanceXZ(at, oneAt) < presser.kept.radius + one.kept.radius ||
            distanceXZ(at, otherAt) < presser.kept.radius + other.kept.radius)
            return true;
    }
    return false;
}

// Meshes.

// The scene shows a mesh of its own; what joined the old one stays with it.
void NavMeshWorld::swapMesh()
{
    NavMesh* next = load();
    check(next != nullptr, "the world's mesh did not load again");
    if (!next)
        return;
    _scene->setNavMesh(next);
    _current = next;
    _removed.clear();
    // Inside an update the pool is left to the end of it, as a frame's is.
    if (!_stepping)
        PoolManager::getInstance()->getCurrentPool()->clear();
}

// The meshes the scene no longer holds go, and with them what they hold.
void NavMeshWorld::releaseOldMeshes()
{
    std::vector<NavMesh*> kept;
    for (NavMesh* mesh : _meshes)
    {
        if (mesh == _current)
        {
            kept.push_back(mesh);
            continue;
        }
        // O4: the mesh being stepped goes inside its own update unless the
        // engine holds it there.
        if (mesh == _stepping && mesh->getReferenceCount() <= 1)
        {
            fail("the mesh being stepped would be freed inside its own update: nothing but the world holds it "
                 "while it runs its agents' callbacks");
            kept.push_back(mesh);
            continue;
        }
        // O4: held by the update, it keeps its agents and obstacles, and
        // takes their moves and puts at their turns, until the update ends.
        if (mesh == _stepping)
            _goingAtEnd.push_back(mesh);
        else
            meshGoes(mesh);
        mesh->release();
    }
    _meshes = kept;
}

// What a mesh held leaves with it (the mesh itself may be gone already:
// nothing of it is read).
void NavMeshWorld::meshGoes(NavMesh* mesh)
{
    if (_pathQueryMesh == mesh)
        _pathQueryMesh = nullptr;
    for (Agent& agent : _agents)
    {
        if (agent.mesh != mesh)
            continue;
        agent.mesh = nullptr;
        agent.move = Move();
        agent.put = false;
        agent.placePending = false;
        agent.placeDue = 0;
        carryMove(agent);
        agent.movePending = agent.movePending || agent.pending.active;
    }
    _removals.erase(std::remove_if(_removals.begin(), _removals.end(),
                                   [mesh](const Removal& removal) { return removal.mesh == mesh; }),
                    _removals.end());
    for (Obstacle& obstacle : _obstacles)
    {
        if (obstacle.mesh != mesh)
            continue;
        obstacle.mesh = nullptr;
        obstacle.stands = false;
        obstacle.id = NavMeshObstacle::INVALID_ID;
    }
}

// The meshes let go inside the update just ended have gone with it: what
// their agents' turns took this pass was said and is settled first, then
// they leave.
void NavMeshWorld::settleGoneAtEnd()
{
    for (NavMesh* mesh : _goingAtEnd)
    {
        for (size_t i = 0; i < _agents.size(); ++i)
        {
            Agent& agent = _agents[i];
            if (agent.mesh != mesh)
                continue;
            agent.mesh = nullptr;
            if (agent.placePending && agent.placeDue == _updates)
                settlePlace(agent, _callbackSaid);
            if (agent.pending.active && agent.pending.due == _updates)
                settleMove(i, _callbackSaid);
            agent.mesh = mesh;
        }
        meshGoes(mesh);
    }
    _goingAtEnd.clear();
}

// Updates.

void NavMeshWorld::step(bool checkingObstacles, float dt)
{
    ++_updates;
    // What each obstacle of the stepped mesh is given at this update.
    std::vector<ObstacleCylinder> given = cylinders();
    // An add finding every obstacle of the tile cache in use waits, saying
    // nothing, and is offered again at the next update.
    _wasFull = isTileCacheFull();
    _covered->fullTileCaches += _wasFull;
    NavMesh* stepped = _current;
    const bool badStep = !std::isfinite(dt) || dt < 0.0f;
    std::vector<Vec3> before;
    std::vector<uint8_t> statesBefore;
    for (const Agent& agent : _agents)
    {
        before.push_back(worldPosition(agent.node));
        statesBefore.push_back(agent.component->getState());
    }
    if (!badStep)
    {
        prepareOutcomes(stepped, dt);
        dueAtStart(stepped);
    }

    for (Obstacle& obstacle : _obstacles)
    {
        obstacle.onStepped = obstacle.inScene && obstacle.mesh == stepped;
        obstacle.addPendingAtStart = obstacle.addPending;
        if (!badStep && obstacle.onStepped)
            obstacle.addPending = false;
        obstacle.saidAtStart = obstacle.isRefusalSaid;
    }
    for (Agent& agent : _agents)
    {
        agent.standsAgain = false;
        const dtCrowdAgent* crowdAgent =
            stepped && agent.mesh == stepped && agent.inScene && agent.component->getNavMesh() == stepped
                ? stepped->getCrowd()->getAgent(agent.component->getId())
                : nullptr;
        agent.polygonAtStart = crowdAgent ? crowdAgent->corridor.getFirstPoly() : 0;
        // Stopped by the crowd, or (resumed) walking with no polygon under
        // it: the crowd looks for floor where it stands.
        if (crowdAgent && !agent.paused &&
            (crowdAgent->state == DT_CROWDAGENT_STATE_INVALID ||
             (crowdAgent->state == DT_CROWDAGENT_STATE_WALKING && !crowdAgent->corridor.getFirstPoly())))
            agent.standsAgain = nearestOnMesh(stepped, Vec3(crowdAgent->npos[0], crowdAgent->npos[1], crowdAgent->npos[2]),
                                              stepped->getCrowd()->getQueryHalfExtents(), &agent.standsAgainAt);
    }
    _stepping = stepped;
    _dt = badStep ? 0.0f : dt;
    _callbackSaid = Said();
    _obstaclesChanged = false;
    _obstaclesAtStart = stepped && stepped->getTileCache() && obstaclesInTileCache(stepped);
    const auto began = std::chrono::steady_clock::now();
    _scene->stepPhysicsAndNavigation(dt);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    _stepping = nullptr;
    settleGoneAtEnd();
    // A mesh let go inside its own update went as the update ended: nothing
    // of it is read after.
    if (std::find(_meshes.begin(), _meshes.end(), stepped) == _meshes.end())
        stepped = nullptr;
    PoolManager::getInstance()->getCurrentPool()->clear();
    const std::string log = _tap.take();
    if (!log.empty() || dt != kFrame)
        _history += "update " + std::to_string(_updates) + " of " + valueText(dt) + " s:\n" + log;
    if (failed())
        return;
    // O6.
    check(took <= kMostUpdateSeconds, "an update took " + std::to_string(took) + " s");
    Said expected = _callbackSaid;
    expected.refusedSteps = badStep ? 1 : 0;
    if (!badStep)
        settleTurns(expected);
    // Where the update left the agents of the stepped mesh is where they
    // stand with their crowd agents, and where their nodes were last shown;
    // but for a node moved after its agent's turn, still to be placed at its
    // next: the agent stands where the crowd's steps took it since that turn
    // (a node then put there asks for nothing, and one put back where it was
    // last shown, or where the callback left it, is placed there).
    for (Agent& agent : _agents)
    {
        if (agent.mesh != stepped || !agent.inScene || agent.component->getNavMesh() != stepped)
            continue;
        if (!agent.placePending)
            agent.placedAt = agent.standsAt = agent.shownAt = worldPosition(agent.node);
        else if (const dtCrowdAgent* crowdAgent = stepped->getCrowd()->getAgent(agent.component->getId()))
            agent.placedAt = agent.standsAt = Vec3(crowdAgent->npos[0], crowdAgent->npos[1], crowdAgent->npos[2]);
    }
    if (_obstaclesChanged)
    {
        // The obstacles the callbacks changed were offered as they left them.
        given = cylinders();
        _wasFull = false;
    }
    readLog(log, expected, given, true);
    if (failed())
        return;
    if (badStep)
    {
        for (size_t i = 0; i < _agents.size() && i < before.size() && !failed(); ++i)
        {
            if (!(worldPosition(_agents[i].node) == before[i]))
                fail("agent " + std::to_string(i) + " moved in an update of " + valueText(dt) + " s, which is refused");
        }
    }
    else
        checkOutcomes(stepped, dt, before, statesBefore);
    if (failed())
        return;
    checkOwnership();
    // A refused step takes nothing: the obstacles wait for the next.
    if (badStep)
        return;
    if (_current != stepped || !_current)
    {
        // A callback swapped the mesh: the new one is checked as it steps.
        settleRemovals();
        return;
    }
    settleRemovals();
    checkAgentsAfterUpdate();
    std::vector<ObstacleCylinder> taken;
    for (size_t i = 0; i < _obstacles.size(); ++i)
    {
        if (_obstacles[i].inScene && _obstacles[i].mesh == _current)
            checkObstacle(_obstacles[i], given[i], taken);
    }
    for (const Removal& removal : _removals)
    {
        if (removal.mesh == _current)
            taken.push_back(removal.standing);
    }
    if (!checkingObstacles || failed())
        return;
    const std::vector<std::string> faults = obstacleFaults(_current, taken, _removed);
    std::string text;
    for (const std::string& fault : faults)
        text += "\n" + fault;
    check(faults.empty(), "the obstacles do not stand as taken:" + text);
}

void NavMeshWorld::finish()
{
    // Once the stepped mesh has caught up, what left it has left its tile
    // cache too; a mesh a callback swapped in meanwhile catches up in turn
    // (a callback's commands run once).
    for (int round = 0; round < 4 && !failed(); ++round)
    {
        const NavMesh* caughtUp = _current;
        for (int frame = 1; frame <= kCatchUpFrames && !failed(); ++frame)
            step(frame == kCatchUpFrames);
        if (_current == caughtUp)
            break;
    }
    // O1: moves still judged are given their time, in frames of a twentieth
    // of a second (obstacles are not judged again meanwhile).
    for (int frame = 0; frame < 20 * 150 && !failed(); ++frame)
    {
        bool pending = false;
        for (const Agent& agent : _agents)
            pending = pending || (agent.move.active && agent.move.clean && agent.move.reachable && !agent.move.arrived);
        if (!pending)
            break;
        step(false, kJudgingFrame);
    }
    if (failed())
        return;
    // Those still kept as said.
    const long kept = std::count_if(_removals.begin(), _removals.end(),
                                    [this](const Removal& removal) { return removal.mesh == _current; });
    check(standingObstaclesNoComponentHolds(*_current) == kept,
          "the stepped mesh's tile cache keeps obstacles no component holds, besides " + std::to_string(kept) +
              " kept");
}

// The checks.

bool NavMeshWorld::obstaclesInTileCache(const NavMesh* mesh)
{
    const dtTileCache* tileCache = mesh->getTileCache();
    for (int i = 0; i < tileCache->getObstacleCount(); ++i)
    {
        if (tileCache->getObstacle(i)->state != DT_OBSTACLE_EMPTY)
            return true;
    }
    return false;
}

bool NavMeshWorld::underTakenObstacle(const NavMesh* mesh, const Vec3& at) const
{
    const dtTileCache* tileCache = mesh->getTileCache();
    // The cells an obstacle marks reach past its radius by the floor's
    // erosion and by the outline's simplification.
    const float reach = _shape.walkableRadius + 2.0f * kCell;
    for (int i = 0; i < tileCache->getObstacleCount(); ++i)
    {
        const dtTileCacheObstacle* obstacle = tileCache->getObstacle(i);
        if (obstacle->state != DT_OBSTACLE_PROCESSED || obstacle->type != DT_OBSTACLE_CYLINDER)
            continue;
        const dtObstacleCylinder& cylinder = obstacle->cylinder;
        const Vec3 centre(cylinder.pos[0], cylinder.pos[1], cylinder.pos[2]);
        if (distanceXZ(at, centre) <= cylinder.radius + reach && at.y >= cylinder.pos[1] - reach &&
            at.y <= cylinder.pos[1] + cylinder.height + reach)
            return true;
    }
    return false;
}

bool NavMeshWorld::isTileCacheFull() const
{
    const dtTileCache* tileCache = _current->getTileCache();
    for (int i = 0; i < tileCache->getObstacleCount(); ++i)
    {
        if (tileCache->getObstacle(i)->state == DT_OBSTACLE_EMPTY)
            return false;
    }
    return true;
}

std::vector<ObstacleCylinder> NavMeshWorld::cylinders() const
{
    std::vector<ObstacleCylinder> given;
    for (const Obstacle& obstacle : _obstacles)
        given.push_back(obstacle.inScene ? cylinderOf(obstacle) : ObstacleCylinder{});
    return given;
}

void NavMeshWorld::readLog(const std::string& log, const Said& expected, const std::vector<ObstacleCylinder>& offered,
                           bool ofUpdate)
{
    static const std::regex obstacleLine("NavMesh: obstacle at \\([^)]*\\), radius ([^,]+), height [^ ]+ "
                                         "(refused: .*|kept until it can go: .*)");
    Said heard;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line) && !failed())
    {
        std::smatch match;
        if (line.rfind("NavMeshAgent: ", 0) == 0 && line.find(" refused, the agent keeps ") != std::string::npos)
            ++heard.agentRefusals;
        else if (line.rfind("NavMeshAgent: ", 0) == 0 && line.find(" held to ") != std::string::npos)
            ++heard.agentHolds;
        else if (line.rfind("NavMeshObstacle: ", 0) == 0 &&
                 line.find(" refused, the obstacle keeps ") != std::string::npos)
            ++heard.obstacleRefusals;
        else if (line.rfind("NavMesh: obstacle at (", 0) == 0 &&
                 line.find(" not taken: the mesh holds ") != std::string::npos)
            ++heard.pastRoom;
        else if (line.rfind("NavMeshAgent: move to (", 0) == 0 &&
                 line.find(") refused: no point of the mesh lies within (") != std::string::npos &&
                 line.find("; the agent goes on as it was") != std::string::npos)
            ++heard.moveRefusals;
        else if (line.rfind("NavMeshAgent: move to (", 0) == 0 &&
                 line.find(") refused: no point of the mesh lies within (") != std::string::npos &&
                 line.find("; the move the agent had when it left its crowd ends") != std::string::npos)
            ++heard.carriedEnds;
        else if (line.rfind("NavMeshAgent: the agent put at (", 0) == 0 &&
                 line.find(") is off the mesh: it stands at (") != std::string::npos &&
                 line.find("), the nearest point of it") != std::string::npos)
            ++heard.offMeshPuts;
        else if (line.rfind("NavMeshAgent: the agent put at (", 0) == 0 &&
                 line.find(") is off the mesh, and no point of it lies within (") != std::string::npos &&
                 line.find("): it stays there, stopped, until it is put on the mesh") != std::string::npos)
            ++heard.nowherePuts;
        else if (line.rfind("NavMesh: a time step of ", 0) == 0 &&
                 line.find(" s refused: a step must be finite and at least 0") != std::string::npos)
            ++heard.refusedSteps;
        else if (std::regex_match(line, match, obstacleLine))
        {
            if (match[2].str().rfind("kept", 0) == 0)
                hearKept(match[1].str(), line);
            else
                hearRefusal(match[1].str(), line, offered, ofUpdate);
        }
        else
            check(false, "a line the world does not expect: " + line);
    }
    if (heard.agentRefusals != expected.agentRefusals)
        fail("the agents said " + std::to_string(heard.agentRefusals) + " refusals, not " +
             std::to_string(expected.agentRefusals));
    if (heard.agentHolds != expected.agentHolds)
        fail("the agents said " + std::to_string(heard.agentHolds) + " holds, not " +
             std::to_string(expected.agentHolds));
    if (heard.pastRoom != expected.pastRoom)
        fail("the mesh said " + std::to_string(heard.pastRoom) + " obstacles were past its room, not " +
             std::to_string(expected.pastRoom));
    if (heard.moveRefusals != expected.moveRefusals)
        fail("the agents said " + std::to_string(heard.moveRefusals) + " moves were refused, not " +
             std::to_string(expected.moveRefusals));
    if (heard.carriedEnds != expected.carriedEnds)
        fail("the agents said " + std::to_string(heard.carriedEnds) + " moves they left their crowds with ended, "
             "not " + std::to_string(expected.carriedEnds));
    if (heard.offMeshPuts != expected.offMeshPuts)
        fail("the agents said " + std::to_string(heard.offMeshPuts) +
             " times they stand at the mesh's nearest point to where they were put, not " +
             std::to_string(expected.offMeshPuts));
    if (heard.nowherePuts != expected.nowherePuts)
        fail("the agents said " + std::to_string(heard.nowherePuts) +
             " times no point of the mesh lies near where they were put, not " + std::to_string(expected.nowherePuts));
    if (heard.refusedSteps != expected.refusedSteps)
        fail("an update said " + std::to_string(heard.refusedSteps) + " refusals of its step, not " +
             std::to_string(expected.refusedSteps));
    if (heard.obstacleRefusals != expected.obstacleRefusals)
        fail("the obstacles said " + std::to_string(heard.obstacleRefusals) + " refusals of a size, not " +
             std::to_string(expected.obstacleRefusals));
    for (Obstacle& obstacle : _obstacles)
        obstacle.givenAnew = 0;
}

// Said once for each radius or height given, by an obstacle of the stepped
// mesh (an old mesh takes no update). In an update, by one of the mesh the
// update stepped, or one joining a mesh in its callbacks, as it is offered:
// a callback may have swapped the scene's mesh since, or let go the one
// stepped.
void NavMeshWorld::hearRefusal(const std::string& radius, const std::string& line,
                               const std::vector<ObstacleCylinder>& offered, bool ofUpdate)
{
    const auto owners = _radiusOwners.find(radius);
    check(owners != _radiusOwners.end(), "no obstacle was given the radius of: " + line);
    if (failed())
        return;
    // Of those given the radius (several when it is 0), the one offered as
    // the line says, or else any.
    Obstacle* said = nullptr;
    for (size_t owner : owners->second)
    {
        Obstacle& obstacle = _obstacles[owner];
        const bool ofThisUpdate = ofUpdate && (obstacle.onStepped || obstacle.joinedInUpdate == _updates);
        // Said since last given, it may be said again only if given anew
        // since (in a callback, say, after a refusal at its joining).
        if (!(ofThisUpdate || (obstacle.inScene && obstacle.mesh == _current)) ||
            (obstacle.isRefusalSaid && obstacle.givenAnew == 0))
            continue;
        if (!said || line.rfind(cylinderText(offered[owner]), 0) == 0)
            said = &obstacle;
    }
    check(said != nullptr,
          "said again since its radius or height was given, or by no obstacle of the stepped mesh: " + line);
    if (!said)
        return;
    if (said->isRefusalSaid)
        --said->givenAnew;
    said->isRefusalSaid = true;
    said->heardIn = _updates;
}

// Said once for each removal, by the command that removes: an obstacle that
// left, came back and left again in one update has two removals, the later
// one this line's.
void NavMeshWorld::hearKept(const std::string& radius, const std::string& line)
{
    const auto owners = _radiusOwners.find(radius);
    check(owners != _radiusOwners.end(), "no obstacle was given the radius of: " + line);
    if (failed())
        return;
    for (auto removal = _removals.rbegin(); removal != _removals.rend(); ++removal)
    {
        const bool owned = std::find(owners->second.begin(), owners->second.end(), removal->obstacle) !=
                           owners->second.end();
        if (owned && !removal->isKept)
        {
            removal->isKept = true;
            return;
        }
    }
    check(false, "kept though not removed, or said again: " + line);
}

// The removals of the update go, or are kept, and kept ones may go.
void NavMeshWorld::settleRemovals()
{
    std::vector<Removal> left;
    for (const Removal& removal : _removals)
    {
        if (removal.mesh != _current ||
            (removal.isKept && _current->getTileCache()->getObstacleByRef(removal.ref)))
            left.push_back(removal);
        else
            _removed.push_back(removal.standing);
    }
    _removals = left;
}

void NavMeshWorld::checkObstacle(Obstacle& obstacle, const ObstacleCylinder& given,
                                 std::vector<ObstacleCylinder>& taken)
{
    const uint32_t id = obstacle.component->getObstacleId();
    const auto which = [&given]() { return "the obstacle of " + sizeText(given.radius, given.height); };
    const bool said = obstacle.isRefusalSaid;
    // A move waiting for room (below) keeps the node where the game put it.
    bool waits = false;
    bool silentEither = false;
    // Moved before the tile cache took the add it joined with: it stands
    // where it was moved to, under the id it joined with, and the tile cache
    // holds it there (held to its layers, which may hold it as it held the
    // cylinder it joined with; a refusal then said it stayed).
    const dtTileCacheObstacle* held =
        id != NavMeshObstacle::INVALID_ID ? _current->getTileCache()->getObstacleByRef(id) : nullptr;
    const auto sameHeld = [](const dtObstacleCylinder& a, const dtObstacleCylinder& b) {
        return a.pos[0] == b.pos[0] && a.pos[1] == b.pos[1] && a.pos[2] == b.pos[2] && a.radius == b.radius &&
               a.height == b.height;
    };
    const bool movedWithinItsAdd =
        (obstacle.addPendingAtStart || obstacle.addPending) && obstacle.stands && id == obstacle.id && held &&
        (obstacle.syncFlag & NavMeshObstacle::NODE_TO_OBSTACLE) && !sameCylinder(given, obstacle.standing) &&
        held->cylinder.pos[0] == given.base.x && held->cylinder.pos[2] == given.base.z &&
        held->cylinder.radius == given.radius && (!sameHeld(held->cylinder, obstacle.heldAtJoin) || !said);
    if (id == NavMeshObstacle::INVALID_ID)
    {
        // What stands stays; an obstacle not taken has said why.
        if (obstacle.stands)
            fail(which() + " stood and now does not");
        if (!said && !_wasFull && !isTileCacheFull())
            fail(which() + " was not taken and said nothing, with room in the tile cache");
    }
    else if (obstacle.stands && id == obstacle.id && !movedWithinItsAdd)
    {
        // A move tried and refused has said so. One that waits for room says
        // nothing: an obstacle standing on no tile (its id one the tile cache
        // holds no obstacle for) needs one of the tile cache's to move onto
        // tiles, and while every one is in use it stays where it stood under
        // its id and is offered again at the next update.
        waits = (_wasFull || isTileCacheFull()) && !_current->getTileCache()->getObstacleByRef(id) &&
                !sameCylinder(given, obstacle.standing) && (obstacle.syncFlag & NavMeshObstacle::NODE_TO_OBSTACLE) &&
                obstacle.heardIn != _updates;
        // A refusal said before goes unsaid: such a move may be refused,
        // its node then shown where it stands, as well as waiting.
        silentEither = waits && obstacle.saidAtStart;
        if (!sameCylinder(given, obstacle.standing) && (obstacle.syncFlag & NavMeshObstacle::NODE_TO_OBSTACLE))
            if (!said && !waits)
                fail(which() + " did not move and said nothing");
    }
    else
    {
        if (obstacle.stands && !(obstacle.syncFlag & NavMeshObstacle::NODE_TO_OBSTACLE))
            fail(which() + " moved though it does not follow its node");
        obstacle.stands = true;
        obstacle.standing = given;
    }
    obstacle.id = id;
    if (!obstacle.stands)
        return;
    taken.push_back(obstacle.standing);
    if (silentEither)
        return;
    if (waits && !sameCylinder(cylinderOf(obstacle), given))
        fail(which() + " waits for room to move, and its node and size are not where the game gave them");
    if (!waits && (obstacle.syncFlag & NavMeshObstacle::OBSTACLE_TO_NODE) &&
        !sameCylinder(cylinderOf(obstacle), obstacle.standing))
        fail(which() + " does not show where it stands");
}

// N2 on every mesh, and N3 of what the stepped mesh's crowd agents hold.
void NavMeshWorld::checkAgentsAfterUpdate()
{
    for (NavMesh* mesh : _meshes)
    {
        // The limit of N2: an agent put off the mesh where no point of it
        // lies near, beyond the cells the grid numbers (past a mesh at the
        // grid's edge), stands stopped where the crowd's searches cannot
        // number it. Every agent the crowd placed on the mesh is found. (One
        // resumed there holds no polygon either: the crowd stops it again at
        // its mesh's next update, before it files the agents, and an old
        // mesh takes none.)
        std::istringstream lines(agentsMissingFromNeighbourGrid(*mesh));
        std::string missing;
        std::string line;
        while (std::getline(lines, line))
        {
            int index = -1;
            const bool past = line.find("past those the grid numbers") != std::string::npos &&
                              std::sscanf(line.c_str(), "crowd agent %d", &index) == 1;
            const dtCrowdAgent* crowdAgent = past ? mesh->getCrowd()->getAgent(index) : nullptr;
            if (!(crowdAgent && !crowdAgent->corridor.getFirstPoly()))
                missing += line + "\n";
        }
        if (!missing.empty())
            fail("agents the neighbour searches miss: " + missing);
    }
    const float radiusReach = reach(_current, NavMeshAgent::MAX_CROWD_RADIUS_CELLS_ACROSS);
    const float rangeReach = reach(_current, NavMeshAgent::MAX_CROWD_CELLS_ACROSS);
    for (size_t i = 0; i < _agents.size() && !failed(); ++i)
    {
        const Agent& agent = _agents[i];
        if (agent.mesh != _current || agent.valuesDue > _updates)
            continue;
        const dtCrowdAgent* crowdAgent = _current->getCrowd()->getAgent(agent.component->getId());
        const dtCrowdAgentParams& p = crowdAgent->params;
        const NavMeshAgentParam& kept = agent.kept;
        const bool same = p.radius == std::min(kept.radius, radiusReach) && p.height == kept.height &&
                          p.maxAcceleration == kept.maxAcceleration && p.maxSpeed == kept.maxSpeed &&
                          p.collisionQueryRange == std::min(kept.collisionQueryRange, rangeReach) &&
                          p.pathOptimizationRange == kept.pathOptimizationRange &&
                          p.separationWeight == kept.separationWeight && p.updateFlags == kept.updateFlags &&
                          p.obstacleAvoidanceType == kept.obstacleAvoidanceType &&
                          p.queryFilterType == kept.queryFilterType;
        if (!same)
            fail("agent " + std::to_string(i) + "'s crowd agent does not hold its last sound values");
        if (!std::isfinite(crowdAgent->npos[0]) || !std::isfinite(crowdAgent->npos[1]) ||
            !std::isfinite(crowdAgent->npos[2]))
            fail("agent " + std::to_string(i) + " is at a place not finite");
    }
}

// N3 and N5 of each agent and obstacle against the model, N5 of every mesh.
void NavMeshWorld::checkOwnership()
{
    for (NavMesh* mesh : _meshes)
    {
        const std::string loose = componentsNotOwnedByTheirMesh(*mesh);
        if (!loose.empty())
            fail("components not owned by their mesh: " + loose);
    }
    for (size_t i = 0; i < _agents.size() && !failed(); ++i)
    {
        const Agent& agent = _agents[i];
        const auto which = [i]() { return "agent " + std::to_string(i); };
        if (agent.component->getNavMesh() != agent.mesh)
            fail(which() + " is not on the mesh it joined");
        if ((agent.component->getId() != -1) != (agent.mesh != nullptr))
            fail(which() + " has an id without a mesh, or none on one");
        const NavMeshAgentParam& has = agent.component->getParam();
        for (const FloatField& f : FLOAT_FIELDS)
        {
            if (!(has.*f.field == agent.kept.*f.field))
                fail(which() + " does not keep its last sound " + f.name + ": " + valueText(has.*f.field));
        }
        if (has.updateFlags != agent.kept.updateFlags ||
            has.obstacleAvoidanceType != agent.kept.obstacleAvoidanceType ||
            has.queryFilterType != agent.kept.queryFilterType)
            fail(which() + " does not keep its last sound flags or types");
    }
    for (size_t i = 0; i < _obstacles.size() && !failed(); ++i)
    {
        const Obstacle& obstacle = _obstacles[i];
        if (obstacle.component->getNavMesh() != obstacle.mesh)
            fail("obstacle " + std::to_string(i) + " is not on the mesh it joined");
        if (!usableSize(obstacle.component->getRadius()) || !usableSize(obstacle.component->getHeight()))
            fail("obstacle " + std::to_string(i) + " holds a size the tile cache cannot use: " +
                 sizeText(obstacle.component->getRadius(), obstacle.component->getHeight()));
    }
}

std::ostream& operator<<(std::ostream& os, const NavMeshWorld::Shape& s)
{
    os << s.tilesX << " x " << s.tilesZ << " tiles of " << s.tileCells << " cells, walkable radius "
       << s.walkableRadius << ", room for " << s.maxObstacles << " obstacles";
    for (size_t i = 0; i < s.platforms.size() && i < 3; ++i)
    {
        const NavMeshWorld::Shape::Platform& p = s.platforms[i];
        os << ", platform at " << kPlatformLevels[i] << " over cells " << p.x0 << ".." << p.x1 << " x " << p.z0
           << ".." << p.z1;
    }
    switch (s.origin)
    {
    case NavMeshWorld::Shape::NEAR: os << ", near the origin"; break;
    case NavMeshWorld::Shape::FAR: os << ", far out (" << s.far % 3 << ")"; break;
    case NavMeshWorld::Shape::AT_GRID_EDGE:
        os << ", at the grid's edge along " << (s.edgeAxes == 1 ? "x" : s.edgeAxes == 2 ? "z" : "x and z")
           << " to sides " << s.edgeSides[0] << ", " << s.edgeSides[1] << ", " << s.edgeCells
           << " cells inside the grid";
        break;
    default: break;
    }
    if (s.gapCells > 0)
    {
        os << ", a gap of " << s.gapCells << " cells along z crossed by links at cells";
        for (const NavMeshWorld::Shape::Link& link : s.links)
            os << " " << link.x << (link.bidirectional ? " (both ways)" : " (+z)");
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, const NavMeshWorld::Command& c)
{
    using Command = NavMeshWorld::Command;
    os << KIND_NAMES[c.kind] << " #" << c.target;
    switch (c.kind)
    {
    case Command::ADD_AGENTS:
    case Command::INIT_AGENT:
        if (c.kind == Command::ADD_AGENTS)
            os << " x " << c.count % 8 + 1;
        os << " at half cells (" << c.x << ", " << c.z << ") level " << c.level << " " << WHERE_NAMES[c.where % 6]
           << " ";
        showParam(c.param, os);
        break;
    case Command::SET_AGENT:
        os << " " << SETTER_NAMES[c.setter] << "(";
        if (c.setter == Command::SET_OBSTACLE_AVOIDANCE_TYPE)
            os << c.type << ")";
        else
            os << c.value << ")";
        break;
    case Command::MOVE_AGENT:
    case Command::MOVE_ALL_AGENTS:
    case Command::TELEPORT_AGENT:
    case Command::AGENT_ENTERS:
        os << " to half cells (" << c.x << ", " << c.z << ") level " << c.level << " " << WHERE_NAMES[c.where % 6];
        if (c.kind == Command::MOVE_AGENT && !c.inCallback.empty())
        {
            os << ", its callback at ";
            if (c.callbackAt < 0)
                os << "its first call on a link";
            else
                os << "call " << c.callbackAt;
            os << " running {";
            for (const NavMeshWorld::Command& inner : c.inCallback)
                os << inner << (inner.self ? " (self)" : "") << "; ";
            os << "}";
        }
        break;
    case Command::ADD_CROWD: os << " x " << (c.count % 16 + 1) * 8 << " round half cells (" << c.x << ", " << c.z << ")"; break;
    case Command::ADD_PASSING: os << " beside " << c.count % 10 << " rows of 11"; break;
    case Command::AUTO_TRAVERSE: os << (c.count % 2 == 1 ? " on" : " off"); break;
    case Command::ADD_OBSTACLE:
    case Command::ADD_OBSTACLE_ROW:
    case Command::MOVE_OBSTACLE:
    case Command::RESIZE_OBSTACLE:
    case Command::MOVE_AND_RESIZE_OBSTACLE:
    case Command::REHEIGHT_OBSTACLE:
    case Command::INIT_OBSTACLE:
    case Command::SET_OBSTACLE_SYNC:
    case Command::COVER_GOAL:
        if (c.kind == Command::COVER_GOAL)
        {
            os << ", " << sizeText(c.radius, c.height) << ", sync " << c.syncFlag;
            break;
        }
        if (c.kind == Command::ADD_OBSTACLE_ROW)
            os << " x " << 8 + c.count % 12;
        os << " at half cells (" << c.x << ", " << c.z << ") level " << c.level;
        if (c.notFinite)
            os << (c.notFinite == 1 ? " x not finite" : " z not finite");
        os << ", " << sizeText(c.radius, c.height) << ", sync " << c.syncFlag;
        break;
    case Command::OBSTACLE_LEAVES:
        // With none in the scene to leave, the command adds one.
        os << " (or one added at half cells (" << c.x << ", " << c.z << ") level " << c.level << ", "
           << sizeText(c.radius, c.height) << ", sync " << c.syncFlag << ")";
        break;
    default: break;
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, const NavMeshWorld::Update& update)
{
    os << "{";
    for (const NavMeshWorld::Command& command : update.commands)
        os << command << "; ";
    return os << update.frames << " frames of " << NavMeshWorld::stepSeconds(update.step) << " s}";
}

} // namespace testing
} // namespace kiln
