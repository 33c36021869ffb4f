#pragma once

#include "2d/ActionInterval.h"
#include "2d/ReverseTime.h"
#include "math/Vec3.h"

namespace kiln {

// Shows its node as seen by a virtual camera: an eye, a centre and an up
// vector become a look-at matrix, installed as the node's additional
// transform about its anchor point. The node keeps the last transform after
// the action ends.
class ActionCamera : public ActionInterval
{
public:
    // The default camera: centre at the origin, eye FLT_EPSILON along z, up y.
    ActionCamera();

    // A default camera of duration 0: no vector is copied.
    ActionCamera* clone() const override;
    // A backwards run of a clone of this action.
    ReverseTime* reverse() const override;

    // Each setter applies the camera at once when the action has a node.
    void setEye(const Vec3& eye);
    void setEye(float x, float y, float z);
    void setCenter(const Vec3& center);
    void setUp(const Vec3& up);
    const Vec3& getEye() const { return _eye; }
    const Vec3& getCenter() const { return _center; }
    const Vec3& getUp() const { return _up; }

    // Puts the vectors back to their defaults without applying them: the
    // node shows the old camera until the next updateTransform.
    void restore();
    // Installs the camera on the node. Without a node (before the first
    // start) there is nothing to install it on; the vectors wait for it.
    void updateTransform();

protected:
    Vec3 _center;
    Vec3 _eye;
    Vec3 _up;
};

} // namespace kiln
