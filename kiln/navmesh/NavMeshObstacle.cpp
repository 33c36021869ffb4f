#include "navmesh/NavMeshObstacle.h"

#include <cmath>
#include <new>

#include <DetourTileCache.h>

#include "2d/Node.h"
#include "2d/Scene.h"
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
    if (obstacle && obstacle->initWith(radius, height))
    {
        obstacle->autorelease();
        return obstacle;
    }
    delete obstacle;
    return nullptr;
}

NavMeshObstacle::NavMeshObstacle()
    : _radius(0.0f)
    , _height(0.0f)
    , _syncFlag(NODE_AND_NODE)
    , _obstacleID(INVALID_ID)
    , _gate(nullptr)
    , _isRefused(false)
    , _offeredRadius(0.0f)
    , _offeredHeight(0.0f)
    , _navMesh(nullptr)
{
}

NavMeshObstacle::~NavMeshObstacle() = default;

bool NavMeshObstacle::initWith(float radius, float height)
{
    _radius = radius;
    _height = height;
    setName(getNavMeshObstacleComponentName());
    return true;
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

void NavMeshObstacle::addTo(ObstacleGate* gate)
{
    _gate = gate;
    _obstacleID = INVALID_ID;
    _isRefused = false;
    addObstacle();
}

bool NavMeshObstacle::isOffered(const Vec3& pos) const
{
    return samePosition(pos, _offeredPosition) && sameValue(_radius, _offeredRadius) &&
           sameValue(_height, _offeredHeight);
}

void NavMeshObstacle::addObstacle()
{
    if (!_gate || !_owner)
        return;
    const Vec3 pos = worldPosition(_owner);
    if (_isRefused && isOffered(pos))
        return;
    const float p[3] = {pos.x, pos.y, pos.z};
    dtObstacleRef ref = 0;
    // An add put off for want of room keeps no id and is tried again at the
    // next preUpdate; a refused one waits for a move.
    const ObstacleGate::Outcome outcome = _gate->add(p, _radius, _height, &ref);
    _obstacleID = outcome == ObstacleGate::Outcome::ADDED ? ref : INVALID_ID;
    _isRefused = outcome == ObstacleGate::Outcome::REFUSED;
    _offeredPosition = pos;
    _offeredRadius = _radius;
    _offeredHeight = _height;
}

void NavMeshObstacle::removeFrom(ObstacleGate* gate)
{
    if (gate && _obstacleID != INVALID_ID)
        gate->remove(_obstacleID);
    _gate = nullptr;
    _obstacleID = INVALID_ID;
    _isRefused = false;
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
    if (!_gate || !_owner)
        return;
    if (!getTileCache()->getObstacleByRef(_obstacleID))
        return;
    // Compared with what was offered, not with the tile cache's copy, which
    // may be held higher or shorter and would never match.
    if (isOffered(worldPosition(_owner)))
        return;
    _gate->remove(_obstacleID);
    _obstacleID = INVALID_ID;
    addObstacle();
}

void NavMeshObstacle::syncToNode()
{
    if (!_gate || !_owner)
        return;
    if (!getTileCache()->getObstacleByRef(_obstacleID))
        return;
    // The obstacle as it was offered: the tile cache's copy may be held
    // higher or shorter, which must not reach the node or the component.
    Vec3 pos = _offeredPosition;
    if (const Node* parent = _owner->getParent())
        parent->getWorldToNodeTransform().transformVector(pos.x, pos.y, pos.z, 1.0f, &pos);
    _owner->setPosition3D(pos);
    _radius = _offeredRadius;
    _height = _offeredHeight;
}

} // namespace kiln
