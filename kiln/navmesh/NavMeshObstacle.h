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
// at its owner's position, so the mesh is rebuilt around it. What it
// promises whoever gives it a place (its node's), a radius and a height:
//
// - The obstacle stands for the last of them the mesh took: while it has an
//   id it stands whole on every tile under that cylinder after each update
//   (the mesh's ObstacleGate keeps the tile cache to it); one touching no
//   tile has an id the tile cache holds no obstacle for.
// - N3, a size the tile cache can use: the radius and height are always
//   finite and at least 0 (the tile cache marks nothing for a negative one,
//   and one not a number never matches its own copy). A value given that is
//   not is refused where it is given (create, initWith, setRadius,
//   setHeight) with one line, and the obstacle keeps its last sound one (at
//   create, 0). A node's place is the node's own: one not finite reaches
//   the mesh and is refused there, once, as a move it cannot take.
// - A move (a new place, radius or height) the mesh refuses leaves the
//   obstacle standing, whole, where it last stood; after the update the
//   node and the component show that place and size again, as far as the
//   sync flag has them follow the obstacle.
// - A refusal is said once for each radius or height given, never once a
//   frame: a node that goes on moving is refused without a word (it gives
//   no value), and a cylinder refused is not offered again until the node
//   moves from it or a radius or height is given anew.
// - An obstacle waiting for room in the tile cache says nothing, and is
//   offered again at each update; a move waiting so keeps the node and the
//   component where the game put them, whatever the sync flag.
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

    // A radius or height the tile cache cannot use is refused with one line
    // and the obstacle has 0 for it.
    static NavMeshObstacle* create(float radius, float height);
    static const std::string& getNavMeshObstacleComponentName();

    ~NavMeshObstacle() override;

    // Takes each of radius and height the tile cache can use; the other is
    // refused with one line and keeps the obstacle's last. False when either
    // was refused.
    bool initWith(float radius, float height);

    void onEnter() override;
    void onExit() override;
    void onRemove() override;

    // The tile cache follows at the next update. A value not finite or below
    // 0 is refused with one line and the obstacle keeps its last.
    void setRadius(float radius);
    float getRadius() const { return _radius; }
    void setHeight(float height);
    float getHeight() const { return _height; }
    void setSyncFlag(uint32_t flag)
    {
        _syncFlag = flag;
        // Not offered again once the node is not followed.
        _isWaiting = _isWaiting && (flag & NODE_TO_OBSTACLE);
    }
    uint32_t getSyncFlag() const { return _syncFlag; }
    // INVALID_ID while not in a tile cache, while an add waits for a free
    // obstacle slot, or while the mesh has refused every cylinder offered
    // since it joined.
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

    // A cylinder at the owner's world position.
    struct Cylinder
    {
        Vec3 position;
        float radius = 0.0f;
        float height = 0.0f;

        // Equal, or not a number in the same places.
        bool operator==(const Cylinder& other) const;
    };

    NavMeshObstacle();

    void syncToObstacle();
    void syncToNode();
    void addObstacle();
    void leaveNavMesh();
    Cylinder cylinderGiven() const;
    // Takes value into kept (the radius or the height, named name) as the
    // class comment says; false when it is refused.
    bool setSize(const char* name, float value, float& kept);
    // A radius or height given that differs from the one held: it is
    // offered at the next update, and its refusal said, whatever was
    // refused and said before.
    void giveAnew();
    // Takes the gate's answer to the cylinder offered: taken, refused (and
    // said, or not), or neither as it waits for room; ref is the obstacle
    // that stands after it, 0 for none.
    void settle(bool isTaken, bool isRefused, uint32_t ref, const Cylinder& offered, bool said);

    float _radius;
    float _height;
    uint32_t _syncFlag;
    uint32_t _obstacleID;
    ObstacleGate* _gate;
    // What the obstacle in the tile cache stands for while it has an id (the
    // tile cache may hold it higher or shorter, as the mesh's layers allow).
    Cylinder _standing;
    // The last cylinder refused, not offered again while it is the one given.
    bool _isRefused;
    Cylinder _refused;
    // A refusal has been said since a radius or height was last given.
    bool _isRefusalSaid;
    // A move offered found no room in the tile cache: offered again at the
    // next update, from the node and size as the game left them.
    bool _isWaiting;
    // Not retained: the mesh retains the obstacle while it holds it and
    // clears this as it lets go.
    NavMesh* _navMesh;
};

} // namespace kiln
