#include "navmesh/NavMeshObstacle.h"

#include <new>

#include <DetourTileCache.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "math/Mat4.h"
#include "navmesh/NavMesh.h"

namespace kiln {

namespace {

Vec3 worldPosition(const Node* node)
{
    const Mat4 toWorld = node->getNodeToWorldTransform();
    return Vec3(toWorld.m[12], toWorld.m[13], toWorld.m[14]);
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
    , _tileCache(nullptr)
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

void NavMeshObstacle::onEnter()
{
    if (_obstacleID != INVALID_ID || _tileCache)
        return;
    Component::onEnter();
    if (NavMesh* mesh = sceneNavMesh(_owner))
        mesh->addNavMeshObstacle(this);
}

void NavMeshObstacle::onExit()
{
    if (_obstacleID == INVALID_ID && !_tileCache)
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
    if (_obstacleID == INVALID_ID && !_tileCache)
        return;
    NavMesh* mesh = sceneNavMesh(_owner);
    if (mesh && mesh->getTileCache() == _tileCache)
        mesh->removeNavMeshObstacle(this);
    else
        removeFrom(_tileCache);
}

void NavMeshObstacle::addTo(dtTileCache* tileCache)
{
    _tileCache = tileCache;
    _obstacleID = INVALID_ID;
    addObstacle();
}

void NavMeshObstacle::addObstacle()
{
    if (!_tileCache || !_owner)
        return;
    const Vec3 pos = worldPosition(_owner);
    const float p[3] = {pos.x, pos.y, pos.z};
    dtObstacleRef ref = 0;
    // A refused add (no free obstacle slot or request room until the cache's
    // next update) keeps no id; preUpdate tries again.
    if (dtStatusSucceed(_tileCache->addObstacle(p, _radius, _height, &ref)) && ref != 0)
        _obstacleID = ref;
    else
        _obstacleID = INVALID_ID;
}

void NavMeshObstacle::removeFrom(dtTileCache* tileCache)
{
    if (tileCache && _obstacleID != INVALID_ID)
        tileCache->removeObstacle(_obstacleID);
    _tileCache = nullptr;
    _obstacleID = INVALID_ID;
}

void NavMeshObstacle::preUpdate(float /*delta*/)
{
    if (_tileCache && _obstacleID == INVALID_ID)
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
    if (!_tileCache || !_owner)
        return;
    const dtTileCacheObstacle* ob = _tileCache->getObstacleByRef(_obstacleID);
    if (!ob)
        return;
    const Vec3 pos = worldPosition(_owner);
    const dtObstacleCylinder& cylinder = ob->cylinder;
    if (pos.x == cylinder.pos[0] && pos.y == cylinder.pos[1] && pos.z == cylinder.pos[2] &&
        cylinder.radius == _radius && cylinder.height == _height)
        return;
    if (dtStatusFailed(_tileCache->removeObstacle(_obstacleID)))
        return;
    _obstacleID = INVALID_ID;
    addObstacle();
}

void NavMeshObstacle::syncToNode()
{
    if (!_tileCache || !_owner)
        return;
    const dtTileCacheObstacle* ob = _tileCache->getObstacleByRef(_obstacleID);
    if (!ob)
        return;
    const dtObstacleCylinder& cylinder = ob->cylinder;
    Vec3 pos(cylinder.pos[0], cylinder.pos[1], cylinder.pos[2]);
    if (const Node* parent = _owner->getParent())
        parent->getWorldToNodeTransform().transformVector(pos.x, pos.y, pos.z, 1.0f, &pos);
    _owner->setPosition3D(pos);
    _radius = cylinder.radius;
    _height = cylinder.height;
}

} // namespace kiln
