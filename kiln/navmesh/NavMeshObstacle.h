#pragma once

#include <cstdint>
#include <string>

#include "2d/Component.h"
#include "math/Vec3.h"

class dtTileCache;

namespace kiln {

class ObstacleGate;

// Puts a cylinder obstacle into the tile cache of its scene's navigation mesh
// at its owner's position, so the mesh is rebuilt around it.
class NavMeshObstacle : public Component
{
public:
    enum NavMeshObstacleSyncFlag
    {
        NONE = 0,
        NODE_TO_OBSTACLE = 1,
        OBSTACLE_TO_NODE = 2,
        NODE_AND_NODE = NODE_TO_OBSTACLE | OBSTACLE_TO_NODE,
    };

    static constexpr uint32_t INVALID_ID = 0xffffffffu;

    static NavMeshObstacle* create(float radius, float height);
    static const std::string& getNavMeshObstacleComponentName();

    ~NavMeshObstacle() override;

    bool initWith(float radius, float height);

    void onEnter() override;
    void onExit() override;
    void onRemove() override;

    // The tile cache follows at the next update.
    void setRadius(float radius) { _radius = radius; }
    float getRadius() const { return _radius; }
    void setHeight(float height) { _height = height; }
    float getHeight() const { return _height; }
    void setSyncFlag(uint32_t flag) { _syncFlag = flag; }
    uint32_t getSyncFlag() const { return _syncFlag; }
    // INVALID_ID while not in a tile cache, while a re-add waits for a free
    // obstacle slot, or while the mesh refuses the obstacle where it is.
    uint32_t getObstacleId() const { return _obstacleID; }
    dtTileCache* getTileCache() const;

    // Called by the navigation mesh, with the gate of its tile cache; a
    // null gate only forgets the obstacle.
    void addTo(ObstacleGate* gate);
    void removeFrom(ObstacleGate* gate);
    void preUpdate(float delta);
    void postUpdate(float delta);

protected:
    NavMeshObstacle();

    void syncToObstacle();
    void syncToNode();
    void addObstacle();
    void leaveNavMesh();

    float _radius;
    float _height;
    uint32_t _syncFlag;
    uint32_t _obstacleID;
    ObstacleGate* _gate;
    // Where the mesh last refused the obstacle: it is offered again only
    // once its node, radius or height has moved from there.
    bool _isRefused;
    Vec3 _refusedPosition;
    float _refusedRadius;
    float _refusedHeight;
};

} // namespace kiln
