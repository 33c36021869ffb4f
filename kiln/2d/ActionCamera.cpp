/*
 * Turns a node by giving it a look-at matrix as its additional transform. Three vectors, eye,
 * center and up, hold the state; each setter stores its vector and calls updateTransform(), which
 * rebuilds the matrix from all three. Without a target the vectors are still stored, but no node
 * is changed.
 */
#include "2d/ActionCamera.h"

#include <cfloat>
#include <new>

#include "2d/Node.h"
#include "math/Mat4.h"

namespace kiln {

namespace {

const Vec3 kDefaultCenter(0.0f, 0.0f, 0.0f);
// Just off the center on the z axis, since an eye at the center itself would leave no direction to
// look in.
const Vec3 kDefaultEye(0.0f, 0.0f, FLT_EPSILON);
const Vec3 kDefaultUp(0.0f, 1.0f, 0.0f);

} // namespace

ActionCamera::ActionCamera()
    : _center(kDefaultCenter)
    , _eye(kDefaultEye)
    , _up(kDefaultUp)
{
}

ActionCamera* ActionCamera::clone() const
{
    auto* camera = new (std::nothrow) ActionCamera();
    if (camera)
        camera->autorelease();
    return camera;
}

ReverseTime* ActionCamera::reverse() const
{
    return ReverseTime::create(const_cast<ActionCamera*>(this));
}

void ActionCamera::setEye(const Vec3& eye)
{
    _eye = eye;
    updateTransform();
}

void ActionCamera::setEye(float x, float y, float z)
{
    setEye(Vec3(x, y, z));
}

void ActionCamera::setCenter(const Vec3& center)
{
    _center = center;
    updateTransform();
}

void ActionCamera::setUp(const Vec3& up)
{
    _up = up;
    updateTransform();
}

// Resets the vectors alone; the node keeps its transform until updateTransform() next runs.
void ActionCamera::restore()
{
    _center = kDefaultCenter;
    _eye = kDefaultEye;
    _up = kDefaultUp;
}

void ActionCamera::updateTransform()
{
    if (!_target)
        return;

    Mat4 lookAt;
    Mat4::createLookAt(_eye.x, _eye.y, _eye.z, _center.x, _center.y, _center.z, _up.x, _up.y, _up.z, &lookAt);

    // The camera turns the node about its anchor point, not its origin.
    const Vec2& anchor = _target->getAnchorPointInPoints();
    const bool anchorIsOrigin = anchor.x == 0.0f && anchor.y == 0.0f;
    Mat4 transform = Mat4::IDENTITY;
    // For an anchor at (50, 20) the product is translate(50, 20) * lookAt * translate(-50, -20).
    // With the anchor at (0, 0) both translations would be identities, so they are skipped.
    if (!anchorIsOrigin)
    {
        Mat4 toAnchor;
        Mat4::createTranslation(anchor.x, anchor.y, 0.0f, &toAnchor);
        transform = transform * toAnchor;
    }
    transform = transform * lookAt;
    if (!anchorIsOrigin)
    {
        Mat4 fromAnchor;
        Mat4::createTranslation(-anchor.x, -anchor.y, 0.0f, &fromAnchor);
        transform = transform * fromAnchor;
    }
    _target->setAdditionalTransform(&transform);
}

} // namespace kiln
