#pragma once

#include "math/AABB.h"
#include "math/Mat4.h"
#include "math/OBB.h"
#include "math/Plane.h"

namespace kiln {

class Camera;

// The six planes of a view volume (left, right, bottom, top, near, far),
// normals pointing out, used to cull boxes that lie entirely outside.
class Frustum
{
public:
    Frustum();

    // Marks the frustum initialised and builds its planes from a
    // view-projection matrix (column-major); the camera form takes the camera's.
    bool initFrustumFromViewProjection(const Mat4& viewProjection);
    bool initFrustum(const Camera* camera);

    // True only when the box lies entirely in front of one of the planes
    // tested; an uninitialised frustum reports every box as inside.
    bool isOutOfFrustum(const AABB& aabb) const;
    bool isOutOfFrustum(const OBB& obb) const;

    // Whether the near and far planes take part in the tests.
    void setClipZ(bool clipZ) { _clipZ = clipZ; }
    bool isClipZ() const { return _clipZ; }

protected:
    void createPlane(const Mat4& viewProjection);
    void createPlane(const Camera* camera);

    Plane _plane[6];
    bool _clipZ;
    bool _initialized;
};

} // namespace kiln
