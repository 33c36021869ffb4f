#pragma once

#include <cstdint>
#include <string>

#include "2d/Component.h"
#include "math/Vec3.h"

class dtTileCache;

namespace kiln {

class NavMesh;
class ObstacleGate;

// Puts a cylinder obstacle into the tile cache of its scene's navigation mesh
// at its owner's position, so the mesh is rebuilt around it.
//
// N5, one mesh: the obstacle belongs to the mesh whose slot it took
// (getNavMesh) until it leaves it, through that mesh, whatever mesh its
// scene holds by then; only that mesh, as it goes, clears it.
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
    // The mesh whose slot the obstacle holds, null when none.
    NavMesh* getNavMesh() const { return _navMesh; }

    // Called by the navigation mesh, with the gate of its tile cache; a
    // null gate only forgets the obstacle.
    void addTo(ObstacleGate* gate);
    void removeFrom(ObstacleGate* gate);
    void preUpdate(float delta);
    void postUpdate(float delta);

protected:
    // The mesh sets the slot it gives the obstacle (N5).
    friend class NavMesh;

    NavMeshObstacle();

    void syncToObstacle();
    void syncToNode();
    void addObstacle();
    void leaveNavMesh();
    // Whether the cylinder last offered is at the owner's world position pos
    // with the component's radius and height.
    bool isOffered(const Vec3& pos) const;

    float _radius;
    float _height;
    uint32_t _syncFlag;
    uint32_t _obstacleID;
    ObstacleGate* _gate;
    // The cylinder last offered to the mesh, at the owner's world position.
    // Once added it is what the obstacle in the tile cache stands for (the
    // tile cache may hold it higher or shorter, as the mesh's layers allow);
    // once refused it is not offered again until the node, radius or height
    // moves from it.
    bool _isRefused;
    Vec3 _offeredPosition;
    float _offeredRadius;
    float _offeredHeight;
    // Not retained: the mesh retains the obstacle while it holds it and
    // clears this as it lets go.
    NavMesh* _navMesh;
};

} // namespace kiln
