#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <DetourTileCache.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/PoolManager.h"
#include "math/Mat4.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshObstacle.h"
#include "support/NavMeshFiles.h"
#include "support/NavMeshSceneFixture.h"
#include "support/ObstacleInvariants.h"
#include "support/PropertyCheck.h"
#include "support/TestHome.h"

using namespace kiln;
using kiln::testing::NavMeshFiles;
using kiln::testing::ObstacleCylinder;

namespace {

constexpr float kCell = 0.3f;
// Worlds under `make test`; `make props` runs many times more.
constexpr int kWorlds = 150;

// The shape of a generated world: a mesh of 1 to 6 tiles a side of 8 to 24
// cells, a floor with up to three platforms stacked over parts of it, its
// corner near the origin or far from it (as far as a mesh loads: the
// crowd's neighbour grid numbers cells to about 59,000 out for its agents).
struct WorldShape
{
    struct Platform
    {
        // In cells from the world's corner.
        int x0, z0, x1, z1;
    };

    int tilesX;
    int tilesZ;
    int tileCells;
    int origin;
    std::vector<Platform> platforms;
};

const Vec3 kOrigins[] = {Vec3(0, 0, 0), Vec3(-123.45f, 0, 77.7f), Vec3(5000, -40, -6000), Vec3(-50000, 0, 50000),
                         Vec3(58000, 10, -58000)};
// Each platform at least an agent's height above the one below.
const float kPlatformLevels[] = {2.4f, 3.0f, 5.4f};

std::ostream& operator<<(std::ostream& os, const WorldShape& shape)
{
    os << shape.tilesX << " x " << shape.tilesZ << " tiles of " << shape.tileCells << " cells from ("
       << kOrigins[shape.origin].x << ", " << kOrigins[shape.origin].y << ", " << kOrigins[shape.origin].z << ")";
    for (size_t i = 0; i < shape.platforms.size(); ++i)
    {
        const WorldShape::Platform& p = shape.platforms[i];
        os << ", platform at " << kPlatformLevels[i] << " over cells " << p.x0 << ".." << p.x1 << " x " << p.z0
           << ".." << p.z1;
    }
    return os;
}

rc::Gen<WorldShape> worldShapes()
{
    return rc::gen::exec([] {
        WorldShape shape;
        shape.tilesX = *rc::gen::inRange(1, 7);
        shape.tilesZ = *rc::gen::inRange(1, 7);
        shape.tileCells = *rc::gen::element(8, 8, 12, 16, 24);
        shape.origin = *rc::gen::inRange(0, 5);
        const int platforms = *rc::gen::inRange(0, 4);
        const int cellsX = shape.tilesX * shape.tileCells;
        const int cellsZ = shape.tilesZ * shape.tileCells;
        for (int i = 0; i < platforms; ++i)
        {
            WorldShape::Platform p;
            p.x0 = *rc::gen::inRange(0, cellsX);
            p.x1 = *rc::gen::inRange(p.x0 + 1, cellsX + 1);
            p.z0 = *rc::gen::inRange(0, cellsZ);
            p.z1 = *rc::gen::inRange(p.z0 + 1, cellsZ + 1);
            shape.platforms.push_back(p);
        }
        return shape;
    });
}

// A world built from its shape.
struct World
{
    explicit World(const WorldShape& shape)
        : tilesX(shape.tilesX)
        , tilesZ(shape.tilesZ)
        , origin(kOrigins[shape.origin])
        , files(shape.tilesX, shape.tilesZ, shape.tileCells)
    {
        files.setOrigin(origin.x, origin.y, origin.z);
        files.addRect({0.0f, 0.0f, files.getWorldWidth(), files.getWorldDepth()});
        for (size_t i = 0; i < shape.platforms.size(); ++i)
        {
            const WorldShape::Platform& p = shape.platforms[i];
            files.addRect({p.x0 * kCell, p.z0 * kCell, p.x1 * kCell, p.z1 * kCell, kPlatformLevels[i]});
            levels.push_back(kPlatformLevels[i]);
        }
    }

    int tilesX;
    int tilesZ;
    Vec3 origin;
    // The floor's and the platforms', in world units above the corner.
    std::vector<float> levels{0.0f};
    NavMeshFiles files;
};

// What is done to the obstacles before one update.
struct Change
{
    enum Kind
    {
        ADD,
        // A row of small obstacles two cells apart along x, each cutting the
        // regions of the floor under it.
        ADD_ROW,
        MOVE,
        RESIZE,
        MOVE_AND_RESIZE,
        // The height alone.
        REHEIGHT,
        SET_SYNC,
        REMOVE,
    };
    Kind kind;
    // Which of the obstacles in the world, counted among those there; for
    // a row, how many.
    int which;
    // In half cells from the world's corner, held to the world.
    int x;
    int z;
    // The floor and platforms, then half a metre below each, then far below.
    int level;
    float radius;
    float height;
    uint32_t syncFlag;
};

std::ostream& operator<<(std::ostream& os, const Change& c)
{
    const char* kinds[] = {"add", "add row", "move", "resize", "move and resize", "reheight", "set sync", "remove"};
    return os << kinds[c.kind] << " " << c.which << " at half cells (" << c.x << ", " << c.z << ") level " << c.level
              << ", radius " << c.radius << ", height " << c.height << ", sync " << c.syncFlag;
}

// Places reach across a world of 6 tiles of 24 cells; each world holds them
// to its own size.
rc::Gen<Change> changes()
{
    return rc::gen::exec([] {
        Change change;
        change.kind = *rc::gen::element(Change::ADD, Change::ADD, Change::ADD_ROW, Change::MOVE, Change::MOVE,
                                        Change::MOVE, Change::MOVE, Change::RESIZE, Change::MOVE_AND_RESIZE,
                                        Change::REHEIGHT, Change::SET_SYNC, Change::REMOVE);
        change.which = *rc::gen::inRange(0, 1000);
        change.x = *rc::gen::inRange(0, 2 * 6 * 24 + 1);
        change.z = *rc::gen::inRange(0, 2 * 6 * 24 + 1);
        // Mostly on the floor or a platform.
        change.level = *rc::gen::element(0, 0, 0, 1, 2, 3, 4, 5, 6);
        change.radius = *rc::gen::element(0.05f, 0.2f, 0.6f, 1.1f, 1.3f, 2.0f, 3.0f, 5.0f);
        change.height = *rc::gen::element(0.3f, 2.0f, 2.0f, 4.0f, 1e9f);
        change.syncFlag = *rc::gen::element<uint32_t>(NavMeshObstacle::NODE_AND_NODE, NavMeshObstacle::NODE_AND_NODE,
                                                      NavMeshObstacle::NODE_TO_OBSTACLE,
                                                      NavMeshObstacle::OBSTACLE_TO_NODE);
        return change;
    });
}

std::string radiusText(float radius)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", radius);
    return text;
}

// A size as the log names it.
std::string sizeText(float radius, float height)
{
    char text[64];
    std::snprintf(text, sizeof(text), "radius %g, height %g", radius, height);
    return text;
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

// An obstacle of the world as the test knows it: what it was given, and
// what the engine said it took.
struct Placed
{
    Node* node = nullptr;
    NavMeshObstacle* obstacle = nullptr;
    uint32_t syncFlag = NavMeshObstacle::NODE_AND_NODE;
    bool isThere = false;
    bool stands = false;
    ObstacleCylinder standing{};
    uint32_t id = NavMeshObstacle::INVALID_ID;
    // Removed, its going kept by the mesh.
    bool isKept = false;
    // A refusal said since its radius or height was last given.
    bool isRefusalSaid = false;
};

// Runs the mesh of one generated world in a scene of its own, applies the
// generated changes update by update and checks after each update:
// - every obstacle the engine has taken stands whole on every tile under its
//   cylinder and every removed one has left nothing (obstacleFaults);
// - an obstacle that stood still stands: where it was given to be when its
//   id changed, where it last stood when not, its node and component put
//   back there when they follow it;
// - each line logged is a refusal, said once for each radius or height
//   given (each radius given is one of its own, naming the obstacle), or a
//   kept removal, said once; one whose move or add was refused has said so.
class WorldRun
{
public:
    explicit WorldRun(const std::string& dir)
        : _dir(dir)
    {
    }

    ~WorldRun()
    {
        // The obstacles leave with the scene, some of them kept for a
        // while; what that says is not checked.
        ::testing::internal::CaptureStdout();
        if (_scene)
        {
            _scene->onExit();
            _scene->release();
        }
        for (Placed& placed : _placed)
            placed.node->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
        ::testing::internal::GetCapturedStdout();
    }

    void start(const World& world)
    {
        _world = &world;
        std::string navPath;
        std::string geomPath;
        RC_ASSERT(world.files.write(_dir, &navPath, &geomPath));
        _mesh = NavMesh::create(navPath, geomPath);
        RC_ASSERT(_mesh);
        _scene = Scene::create();
        _scene->retain();
        _scene->setNavMesh(_mesh);
        _scene->onEnter();
    }

    // Updates and changes run in all worlds so far, for a long run's report.
    static long totalUpdates;
    static long totalChanges;

    void update(const std::vector<Change>& changes)
    {
        ++totalUpdates;
        totalChanges += static_cast<long>(changes.size());
        ++_updates;
        _history += "update " + std::to_string(_updates) + ":\n";
        // What is said is read change by change, as each value given may be
        // refused and said anew.
        for (const Change& change : changes)
        {
            ::testing::internal::CaptureStdout();
            apply(change);
            checkLines(::testing::internal::GetCapturedStdout());
        }
        // What each obstacle there is given at this update.
        std::vector<ObstacleCylinder> given;
        for (const Placed& placed : _placed)
            given.push_back(placed.isThere ? cylinderOf(placed) : ObstacleCylinder{});
        ::testing::internal::CaptureStdout();
        _scene->stepPhysicsAndNavigation(1.0f / 60.0f);
        checkLines(::testing::internal::GetCapturedStdout());
        settleRemovals();
        std::vector<ObstacleCylinder> taken;
        for (size_t i = 0; i < _placed.size(); ++i)
            checkObstacle(_placed[i], given[i], taken);
        for (const Placed& placed : _placed)
        {
            if (placed.isKept)
                taken.push_back(placed.standing);
        }
        const std::vector<std::string> faults = kiln::testing::obstacleFaults(_mesh, taken, _removed);
        std::string text;
        for (const std::string& fault : faults)
            text += "\n" + fault;
        check(faults.empty(), "the obstacles do not stand as taken:" + text);
    }

private:
    // Fails the case with what failed, after which update, and what each
    // update logged.
    void check(bool holds, const std::string& what) const
    {
        if (holds)
            return;
        const std::string report = "after update " + std::to_string(_updates) + ", " + what + "\nlogged:\n" + _history;
        // Shrinking a world can take long: a long run's log has the first
        // failure at once.
        static bool told = false;
        if (!told)
            std::fprintf(stderr, "first failure, before shrinking: %s\n", report.c_str());
        told = true;
        RC_FAIL(report);
    }

    ObstacleCylinder cylinderOf(const Placed& placed) const
    {
        return {worldPosition(placed.node), placed.obstacle->getRadius(), placed.obstacle->getHeight()};
    }

    // The n-th of the obstacles there, or null.
    Placed* there(int n)
    {
        std::vector<Placed*> present;
        for (Placed& placed : _placed)
        {
            if (placed.isThere)
                present.push_back(&placed);
        }
        return present.empty() ? nullptr : present[static_cast<size_t>(n) % present.size()];
    }

    Vec3 place(const Change& change, int along = 0) const
    {
        const std::vector<float>& levels = _world->levels;
        const size_t level = static_cast<size_t>(change.level) % (2 * levels.size() + 1);
        const float y = level < levels.size()       ? levels[level]
                        : level < 2 * levels.size() ? levels[level - levels.size()] - 0.5f
                                                    : -1e9f;
        // Within the world; the obstacles of a row (along from 1) wrap round
        // within the floor the agents' radius leaves walkable, two cells
        // from the world's edges.
        const int spanX = static_cast<int>(std::lround(2 * _world->files.getWorldWidth() / kCell));
        const int spanZ = static_cast<int>(std::lround(2 * _world->files.getWorldDepth() / kCell));
        const int border = along > 0 ? 4 : 0;
        const int x = border + (change.x + 4 * along) % std::max(1, spanX - 2 * border + 1);
        const int z = border + change.z % std::max(1, spanZ - 2 * border + 1);
        const Vec3& origin = _world->origin;
        return Vec3(origin.x + x * kCell / 2, origin.y + y, origin.z + z * kCell / 2);
    }

    // Each radius given is a value of its own, so that a line names the one
    // it speaks of.
    float taggedRadius(float radius, size_t placed)
    {
        const float tagged = radius + static_cast<float>(++_values) * 1e-4f;
        _valueOwners[radiusText(tagged)] = placed;
        return tagged;
    }

    void add(const Change& change, float radius, int along)
    {
        if (_placed.size() >= MAX_OBSTACLES)
            return;
        Placed placed;
        placed.syncFlag = change.syncFlag;
        placed.obstacle = NavMeshObstacle::create(taggedRadius(radius, _placed.size()), change.height);
        placed.obstacle->setSyncFlag(change.syncFlag);
        placed.node = Node::create();
        placed.node->retain();
        placed.node->setPosition3D(place(change, along));
        placed.node->addComponent(placed.obstacle);
        placed.isThere = true;
        _placed.push_back(placed);
        // It joins the mesh as its node enters the scene.
        Placed& joined = _placed.back();
        _scene->addChild(joined.node);
        joined.id = joined.obstacle->getObstacleId();
        if (joined.id != NavMeshObstacle::INVALID_ID)
        {
            joined.stands = true;
            joined.standing = cylinderOf(joined);
        }
    }

    // Values given anew may be refused, and said, again.
    void give(Placed& placed, float radius, float height)
    {
        placed.isRefusalSaid = placed.isRefusalSaid && radius == placed.obstacle->getRadius() &&
                               height == placed.obstacle->getHeight();
        placed.obstacle->setRadius(radius);
        placed.obstacle->setHeight(height);
    }

    void apply(const Change& change)
    {
        if (change.kind == Change::ADD_ROW)
        {
            for (int i = 1; i <= 8 + change.which % 12; ++i)
                add(change, 0.1f, i);
            return;
        }
        if (change.kind == Change::ADD || !there(change.which))
        {
            add(change, change.radius, 0);
            return;
        }
        Placed* placed = there(change.which);
        const size_t index = static_cast<size_t>(placed - _placed.data());
        switch (change.kind)
        {
        case Change::MOVE:
            placed->node->setPosition3D(place(change));
            break;
        case Change::MOVE_AND_RESIZE:
            placed->node->setPosition3D(place(change));
            give(*placed, taggedRadius(change.radius, index), change.height);
            break;
        case Change::RESIZE:
            give(*placed, taggedRadius(change.radius, index), change.height);
            break;
        case Change::REHEIGHT:
            give(*placed, placed->obstacle->getRadius(), change.height);
            break;
        case Change::SET_SYNC:
            placed->obstacle->setSyncFlag(change.syncFlag);
            placed->syncFlag = change.syncFlag;
            break;
        case Change::REMOVE:
            placed->node->removeFromParent();
            placed->isThere = false;
            _removedNow.push_back(index);
            break;
        case Change::ADD:
        case Change::ADD_ROW:
            break;
        }
    }

    void checkLines(const std::string& log)
    {
        _history += log;
        static const std::regex line("NavMesh: obstacle at \\([^)]*\\), (radius ([^,]+), height [^ ]+) "
                                     "(refused: .*|kept until it can go: .*)");
        std::istringstream lines(log);
        std::string text;
        while (std::getline(lines, text))
        {
            std::smatch match;
            check(std::regex_match(text, match, line), "not a refusal nor a kept removal: " + text);
            const auto owner = _valueOwners.find(match[2].str());
            check(owner != _valueOwners.end(), "no obstacle was given the radius of: " + text);
            Placed& placed = _placed[owner->second];
            if (match[3].str().rfind("kept", 0) == 0)
            {
                // Said once for each removal.
                check(!placed.isThere && placed.stands && !placed.isKept, "kept though not removed: " + text);
                placed.isKept = true;
                continue;
            }
            // Said once for each radius or height given.
            check(!placed.isRefusalSaid, "said again since its radius or height was given: " + text);
            placed.isRefusalSaid = true;
        }
    }

    // The removals of the update go, or are kept, and kept ones may go.
    void settleRemovals()
    {
        for (size_t index : _removedNow)
        {
            Placed& placed = _placed[index];
            if (placed.stands && !placed.isKept)
                _removed.push_back(placed.standing);
        }
        _removedNow.clear();
        // A kept removal goes once another obstacle has come or gone.
        for (Placed& placed : _placed)
        {
            if (placed.isKept && !_mesh->getTileCache()->getObstacleByRef(placed.id))
            {
                placed.isKept = false;
                placed.stands = false;
                _removed.push_back(placed.standing);
            }
        }
    }

    void checkObstacle(Placed& placed, const ObstacleCylinder& given, std::vector<ObstacleCylinder>& taken)
    {
        if (!placed.isThere)
            return;
        const uint32_t id = placed.obstacle->getObstacleId();
        const std::string which = "the obstacle of " + sizeText(given.radius, given.height);
        const bool said = placed.isRefusalSaid;
        if (id == NavMeshObstacle::INVALID_ID)
        {
            // What stands stays; an obstacle not taken has said why.
            check(!placed.stands, which + " stood and now does not");
            check(said, which + " was not taken and said nothing");
        }
        else if (placed.stands && id == placed.id)
        {
            // A move tried and refused has said so.
            if (!sameCylinder(given, placed.standing) && (placed.syncFlag & NavMeshObstacle::NODE_TO_OBSTACLE))
                check(said, which + " did not move and said nothing");
        }
        else
        {
            check(!placed.stands || (placed.syncFlag & NavMeshObstacle::NODE_TO_OBSTACLE),
                  which + " moved though it does not follow its node");
            placed.stands = true;
            placed.standing = given;
        }
        placed.id = id;
        if (!placed.stands)
            return;
        taken.push_back(placed.standing);
        if (placed.syncFlag & NavMeshObstacle::OBSTACLE_TO_NODE)
        {
            const ObstacleCylinder shown = cylinderOf(placed);
            check(sameCylinder(shown, placed.standing), which + " does not show where it stands");
        }
    }

    static constexpr size_t MAX_OBSTACLES = 64;

    std::string _dir;
    const World* _world = nullptr;
    NavMesh* _mesh = nullptr;
    Scene* _scene = nullptr;
    std::vector<Placed> _placed;
    std::vector<size_t> _removedNow;
    std::vector<ObstacleCylinder> _removed;
    std::map<std::string, size_t> _valueOwners;
    int _values = 0;
    int _updates = 0;
    // What each update logged, for a failure's report.
    std::string _history;
};

long WorldRun::totalUpdates = 0;
long WorldRun::totalChanges = 0;

class ObstacleWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};

} // namespace

// Whatever is added, moved, resized and removed together or apart, in
// worlds of stacked layers near the origin or far from it, every obstacle
// the engine has taken stands whole after each update, one removed leaves
// nothing, and each refusal or kept removal is said once.
TEST_F(ObstacleWorldProperty, everyObstacleTakenStandsWholeAndEachRefusalIsSaidOnce)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("obstacle-worlds");
    kiln::testing::checkProperty(kWorlds, [&dir]() {
        const World world(*worldShapes());
        // 1 to 12 updates of up to 80 changes each; a last one with nothing
        // new, at which kept removals may go and nothing else changes.
        const int updates = *rc::gen::inRange(1, 13);
        const auto plan = *rc::gen::container<std::vector<std::vector<Change>>>(
            static_cast<size_t>(updates), rc::gen::resize(80, rc::gen::container<std::vector<Change>>(
                                                                  rc::gen::resize(100, changes()))));
        WorldRun run(dir);
        run.start(world);
        for (const std::vector<Change>& update : plan)
            run.update(update);
        run.update({});
    });
    if (kiln::testing::propertyScale() > 1)
        std::printf("property ObstacleWorldProperty: %ld updates of %ld changes checked\n", WorldRun::totalUpdates,
                    WorldRun::totalChanges);
}
