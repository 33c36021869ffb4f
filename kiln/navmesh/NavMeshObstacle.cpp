#include "navmesh/NavMeshObstacle.h"

#include <cmath>
#include <new>

#include <DetourTileCache.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Log.h"
#include "math/Mat4.h"
#include "navmesh/NavMesh.h"
#include "navmesh/ObstacleGate.h"

namespace kiln {

namespace {

Vec3 worldPosition(const Node* node)
{
    const Mat4 toWorld = node->getNodeToWorldTransform();
    return Vec3(toWorld.m[12], toWorld.m[13], toWorld.m[14]);
}

// Equal, or both not a number: a refusal stands for the values it was given.
bool sameValue(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool samePosition(const Vec3& a, const Vec3& b)
{
    return sameValue(a.x, b.x) && sameValue(a.y, b.y) && sameValue(a.z, b.z);
}

// Puts value into kept when the tile cache can use it as a radius or
// height (name); otherwise says so in one line and leaves kept. True when it
// was taken.
bool takeSize(const char* name, float value, float& kept)
{
    if (std::isfinite(value) && value >= 0.0f)
    {
        kept = value;
        return true;
    }
    log("NavMeshObstacle: %s %g refused, the obstacle keeps %g: a %s must be finite and at least 0", name,
        static_cast<double>(value), static_cast<double>(kept), name);
    return false;
}

NavMesh* sceneNavMesh(const Node* owner)
{
    if (!owner)
        return nullptr;
    Scene* scene = owner->getScene();
    return scene ? scene->getNavMesh() : nullptr;
}

} // namespace

const std::string& NavMeshObstacle::getNavMeshObstacleComponentName()
{
    static const std::string name = "___NavMeshObstacleComponent___";
    return name;
}

NavMeshObstacle* NavMeshObstacle::create(float radius, float height)
{
    NavMeshObstacle* obstacle = new (std::nothrow) NavMeshObstacle();
    if (!obstacle)
        return nullptr;
    // What initWith refuses keeps the size the obstacle was made with.
    obstacle->initWith(radius, height);
    obstacle->autorelease();
    return obstacle;
}

NavMeshObstacle::NavMeshObstacle()
    : _radius(0.0f)
    , _height(0.0f)
    , _syncFlag(NODE_AND_NODE)
    , _obstacleID(INVALID_ID)
    , _gate(nullptr)
    , _isRefused(false)
    , _isRefusalSaid(false)
    , _isWaiting(false)
    , _navMesh(nullptr)
{
}

NavMeshObstacle::~NavMeshObstacle() = default;

bool NavMeshObstacle::initWith(float radius, float height)
{
    setName(getNavMeshObstacleComponentName());
    const bool radiusTaken = setSize("radius", radius, _radius);
    const bool heightTaken = setSize("height", height, _height);
    return radiusTaken && heightTaken;
}

dtTileCache* NavMeshObstacle::getTileCache() const
{
    return _gate ? _gate->getTileCache() : nullptr;
}

void NavMeshObstacle::onEnter()
{
    if (_obstacleID != INVALID_ID || _gate)
        return;
    Component::onEnter();
    if (NavMesh* mesh = sceneNavMesh(_owner))
        mesh->addNavMeshObstacle(this);
}

void NavMeshObstacle::onExit()
{
    if (_obstacleID == INVALID_ID && !_gate)
        return;
    Component::onExit();
    leaveNavMesh();
}

void NavMeshObstacle::onRemove()
{
    leaveNavMesh();
    Component::onRemove();
}

void NavMeshObstacle::leaveNavMesh()
{
    // Through the mesh it joined, whichever mesh the scene holds now: that
    // one's slot and tile cache are the ones to free.
    if (_navMesh)
        _navMesh->removeNavMeshObstacle(this);
    else if (_obstacleID != INVALID_ID || _gate)
        removeFrom(_gate);
}

bool NavMeshObstacle::Cylinder::operator==(const Cylinder& other) const
{
    return samePosition(position, other.position) && sameValue(radius, other.radius) &&
           sameValue(height, other.height);
}

void NavMeshObstacle::addTo(ObstacleGate* gate)
{
    _gate = gate;
    _obstacleID = INVALID_ID;
    _isRefused = false;
    _isRefusalSaid = false;
    _isWaiting = false;
    addObstacle();
}

NavMeshObstacle::Cylinder NavMeshObstacle::cylinderGiven() const
{
    return {worldPosition(_owner), _radius, _height};
}

void NavMeshObstacle::setRadius(float radius)
{
    setSize("radius", radius, _radius);
}

void NavMeshObstacle::setHeight(float height)
{
    setSize("height", height, _height);
}

bool NavMeshObstacle::setSize(const char* name, float value, float& kept)
{
    const float last = kept;
    if (!takeSize(name, value, kept))
        return false;
    if (kept != last)
        giveAnew();
    return true;
}

void NavMeshObstacle::giveAnew()
{
    _isRefused = false;
    _isRefusalSaid = false;
}

void NavMeshObstacle::settle(bool isTaken, bool isRefused, uint32_t ref, const Cylinder& offered, bool said)
{
    // A refused move leaves the obstacle where it stood, under its id.
    _obstacleID = ref != 0 ? ref : INVALID_ID;
    _isWaiting = !isTaken && !isRefused;
    if (isTaken)
        _standing = offered;
    _isRefused = isRefused;
    if (!_isRefused)
        return;
    _refused = offered;
    _isRefusalSaid = _isRefusalSaid || said;
}

void NavMeshObstacle::addObstacle()
{
    if (!_gate || !_owner)
        return;
    const Cylinder offered = cylinderGiven();
    if (_isRefused && offered == _refused)
        return;
    const float p[3] = {offered.position.x, offered.position.y, offered.position.z};
    const bool say = !_isRefusalSaid;
    dtObstacleRef ref = 0;
    // An add put off for want of room keeps no id and is tried again at the
    // next preUpdate; a refused one waits for a move.
    const ObstacleGate::Outcome outcome = _gate->add(p, _radius, _height, &ref, say);
    settle(outcome == ObstacleGate::Outcome::ADDED, outcome == ObstacleGate::Outcome::REFUSED, ref, offered, say);
}

void NavMeshObstacle::removeFrom(ObstacleGate* gate)
{
    if (gate && _obstacleID != INVALID_ID)
        gate->remove(_obstacleID);
    _gate = nullptr;
    _obstacleID = INVALID_ID;
    _isRefused = false;
    _isWaiting = false;
}

void NavMeshObstacle::preUpdate(float /*delta*/)
{
    if (_gate && _obstacleID == INVALID_ID)
    {
        addObstacle();
        return;
    }
    if (_syncFlag & NODE_TO_OBSTACLE)
        syncToObstacle();
}

void NavMeshObstacle::postUpdate(float /*delta*/)
{
    if (_syncFlag & OBSTACLE_TO_NODE)
        syncToNode();
}

void NavMeshObstacle::syncToObstacle()
{
    if (!_gate || !_owner || _obstacleID == INVALID_ID)
        return;
    // Compared with what was given, not with the tile cache's copy, which
    // may be held higher or shorter and would never match.
    const Cylinder offered = cylinderGiven();
    if (offered == _standing || (_isRefused && offered == _refused))
        return;
    const float p[3] = {offered.position.x, offered.position.y, offered.position.z};
    const bool say = !_isRefusalSaid;
    dtObstacleRef ref = 0;
    const ObstacleGate::Outcome outcome = _gate->move(_obstacleID, p, _radius, _height, &ref, say);
    settle(outcome == ObstacleGate::Outcome::ADDED, outcome == ObstacleGate::Outcome::REFUSED, ref, offered, say);
}

void NavMeshObstacle::syncToNode()
{
    // A move waiting for room is offered again at the next update from
    // where the game put the node, and with the size it gave.
    if (!_gate || !_owner || _obstacleID == INVALID_ID || _isWaiting)
        return;
    // The obstacle as it was given: the tile cache's copy may be held
    // higher or shorter, which must not reach the node or the component.
    Vec3 pos = _standing.position;
    if (const Node* parent = _owner->getParent())
        parent->getWorldToNodeTransform().transformVector(pos.x, pos.y, pos.z, 1.0f, &pos);
    _owner->setPosition3D(pos);
    _radius = _standing.radius;
    _height = _standing.height;
}

} // namespace kiln
