/*
 * Turns a node's place in the scene graph into view and projection matrices, and uses them to map
 * points, cull boxes and set up the GL target and viewport. Matrices and frustum are cached and
 * rebuilt on demand: getViewMatrix detects movement and sets the dirty flags, so readers of the
 * combined matrix or the frustum call it first. onEnter and onExit tie the camera to a scene
 * through setScene, and changes of depth or frame buffer tell that scene to sort its cameras
 * again.
 */
#include "2d/Camera.h"

#include <GL/gl.h>

#include <cstring>
#include <new>

#include "2d/Scene.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "math/Quaternion.h"

#if __has_include("2d/CameraBackgroundBrush.h")
#include "2d/CameraBackgroundBrush.h"
// Defined when the brush header exists. Otherwise clearBackground does nothing and isBrushValid
// returns false.
#define KILN_CAMERA_HAS_BRUSH 1
#endif

namespace kiln {

Camera* Camera::_visitingCamera = nullptr;
experimental::Viewport Camera::_defaultViewport;

Camera* Camera::create()
{
    auto* camera = new (std::nothrow) Camera();
    if (!camera)
        return nullptr;
    camera->initDefault();
    camera->autorelease();
    // The constructor leaves the depth at -1, and so do the perspective and orthographic
    // factories; cameras made here start at 0.
    camera->setDepth(0);
    return camera;
}

Camera* Camera::createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    auto* camera = new (std::nothrow) Camera();
    if (!camera)
        return nullptr;
    camera->initPerspective(fieldOfView, aspectRatio, nearPlane, farPlane);
    camera->autorelease();
    return camera;
}

Camera* Camera::createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane)
{
    auto* camera = new (std::nothrow) Camera();
    if (!camera)
        return nullptr;
    camera->initOrthographic(zoomX, zoomY, nearPlane, farPlane);
    camera->autorelease();
    return camera;
}

Camera* Camera::getDefaultCamera()
{
    Scene* scene = Director::getInstance()->getRunningScene();
    return scene ? scene->getDefaultCamera() : nullptr;
}

Camera::Camera()
    : _scene(nullptr)
    , _fieldOfView(0.0f)
    , _zoom{0.0f, 0.0f}
    , _aspectRatio(0.0f)
    , _nearPlane(0.0f)
    , _farPlane(0.0f)
    , _viewProjectionDirty(true)
    , _viewProjectionUpdated(false)
    , _cameraFlag(1)
    , _frustumDirty(true)
    , _depth(-1)
    , _clearBrush(nullptr)
    , _fbo(nullptr)
{
    _frustum.setClipZ(true);
#ifdef KILN_CAMERA_HAS_BRUSH
    _clearBrush = CameraBackgroundBrush::createDepthBrush(1.0f);
    // This reference is the one that setBackgroundBrush or the destructor releases later.
    KL_SAFE_RETAIN(_clearBrush);
#endif
}

Camera::~Camera()
{
    KL_SAFE_RELEASE_NULL(_fbo);
#ifdef KILN_CAMERA_HAS_BRUSH
    KL_SAFE_RELEASE_NULL(_clearBrush);
#endif
}

bool Camera::initDefault()
{
    Director* director = Director::getInstance();
    const Size& size = director->getWinSize();
    switch (director->getProjection())
    {
    case Director::Projection::_2D:
        // The volume starts at the camera's own origin and spans the window size, so a camera at
        // (0, 0, 0) shows the window's area one to one.
        initOrthographic(size.width, size.height, -1024.0f, 1024.0f);
        setPosition3D(Vec3(0.0f, 0.0f, 0.0f));
        setRotation3D(Vec3(0.0f, 0.0f, 0.0f));
        break;
    case Director::Projection::_3D:
    {
        const float zEye = director->getZEye();
        // The far plane lies half a window height behind z = 0. With a height of 640 and an eye at
        // 554, it is 874 from the camera.
        initPerspective(60.0f, size.width / size.height, 10.0f, zEye + size.height / 2.0f);
        setPosition3D(Vec3(size.width / 2.0f, size.height / 2.0f, zEye));
        // lookAt reads the position, so the position has to be set before it.
        lookAt(Vec3(size.width / 2.0f, size.height / 2.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f));
        break;
    }
    default:
        break;
    }
    return true;
}

bool Camera::initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    _fieldOfView = fieldOfView;
    _aspectRatio = aspectRatio;
    _nearPlane = nearPlane;
    _farPlane = farPlane;
    Mat4::createPerspective(_fieldOfView, _aspectRatio, _nearPlane, _farPlane, &_projection);
    // The projection feeds both the combined matrix and the frustum, so both are marked stale. The
    // view does not depend on it and stays valid.
    _viewProjectionDirty = true;
    _frustumDirty = true;
    return true;
}

bool Camera::initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane)
{
    _zoom[0] = zoomX;
    _zoom[1] = zoomY;
    _nearPlane = nearPlane;
    _farPlane = farPlane;
    // The ranges are 0 to zoomX and 0 to zoomY, not centred on the camera: zooms of 960 and 640
    // put the camera's axis at the lower left corner.
    Mat4::createOrthographicOffCenter(0.0f, _zoom[0], 0.0f, _zoom[1], _nearPlane, _farPlane, &_projection);
    _viewProjectionDirty = true;
    _frustumDirty = true;
    return true;
}

// Matrices

bool Camera::viewSourceChanged() const
{
    // Any change of a node-to-parent matrix, or of a parent, changes the
    // version of a node on the way; a destroyed parent shortens it.
    const ViewSource* source = _viewSources.data();
    // _viewSources lists the nodes from this camera up to the root with the versions last seen. It
    // starts empty, so the first call reports a change.
    const ViewSource* const end = source + _viewSources.size();
    const Node* node = this;
    while (node && source != end && source->node == node && source->version == getTransformVersion(node))
    {
        node = getParentOf(node);
        ++source;
    }
    // Both must run out together. A node left over means a new ancestor, an entry left over means
    // a shorter chain.
    if (!node && source == end)
        return false;
    // Recording the chain here means a change is reported just once, so the caller has to refresh
    // the view at once.
    _viewSources.clear();
    for (node = this; node; node = getParentOf(node))
        _viewSources.push_back({node, getTransformVersion(node)});
    return true;
}

const Mat4& Camera::getViewMatrix() const
{
    if (!viewSourceChanged())
        return _view;
    // The camera's transform to world space is the inverse of the view, which takes world space to
    // the camera's.
    const Mat4 viewInv = getNodeToWorldTransform();
    // Bytewise, so that an unchanged transform keeps every cache valid.
    if (std::memcmp(viewInv.m, _viewInv.m, sizeof(viewInv.m)) != 0)
    {
        _viewInv = viewInv;
        _view = viewInv.getInversed();
        _viewProjectionDirty = true;
        _frustumDirty = true;
    }
    return _view;
}

const Mat4& Camera::getViewProjectionMatrix() const
{
    // Called for its effect on _viewProjectionDirty, which is tested next. Without it a moved
    // camera would return the old product.
    getViewMatrix();
    if (_viewProjectionDirty)
    {
        Mat4::multiply(_projection, _view, &_viewProjection);
        _viewProjectionDirty = false;
    }
    return _viewProjection;
}

void Camera::setAdditionalProjection(const Mat4& mat)
{
    // Multiplied on the left, so mat acts after the present projection. Repeated calls add up
    // until an init method replaces the projection.
    _projection = mat * _projection;
    _viewProjectionDirty = true;
    // The view volume follows the projection; culling with the old one
    // would drop visible nodes.
    _frustumDirty = true;
    getViewProjectionMatrix();
}

void Camera::lookAt(const Vec3& target, const Vec3& up)
{
    Vec3 upAxis = up.getNormalized();
    // The camera looks along its negative z axis, so this axis points from the target to the
    // camera. At (0, 0, 10), looking at the origin with up (0, 1, 0), the three axes come out as
    // x, y and z unrotated. The target must differ from the position, and up must not be parallel
    // to the line between them, or a cross product has no direction.
    Vec3 zAxis = getPosition3D() - target;
    zAxis.normalize();
    Vec3 xAxis;
    Vec3::cross(upAxis, zAxis, &xAxis);
    xAxis.normalize();
    Vec3 yAxis;
    Vec3::cross(zAxis, xAxis, &yAxis);
    yAxis.normalize();

    Mat4 rotation;
    // Column-major storage: each axis fills one column of the matrix.
    rotation.m[0] = xAxis.x;
    rotation.m[1] = xAxis.y;
    rotation.m[2] = xAxis.z;
    rotation.m[3] = 0.0f;
    rotation.m[4] = yAxis.x;
    rotation.m[5] = yAxis.y;
    rotation.m[6] = yAxis.z;
    rotation.m[7] = 0.0f;
    rotation.m[8] = zAxis.x;
    rotation.m[9] = zAxis.y;
    rotation.m[10] = zAxis.z;
    rotation.m[11] = 0.0f;
    rotation.m[12] = 0.0f;
    rotation.m[13] = 0.0f;
    rotation.m[14] = 0.0f;
    rotation.m[15] = 1.0f;

    Quaternion quat;
    Quaternion::createFromRotationMatrix(rotation, &quat);
    quat.normalize();
    setRotationQuat(quat);
}

// Projection of points

Vec2 Camera::project(const Vec3& src) const
{
    const Size& size = Director::getInstance()->getWinSize();
    Vec4 clip;
    getViewProjectionMatrix().transformVector(Vec4(src.x, src.y, src.z, 1.0f), &clip);
    const float ndcX = clip.x / clip.w;
    const float ndcY = clip.y / clip.w;
    // y is counted from the top here. In a window 640 high, a device y of 0.5 gives 160, where
    // projectGL gives 480.
    return Vec2((ndcX + 1.0f) * 0.5f * size.width, (1.0f - (ndcY + 1.0f) * 0.5f) * size.height);
}

Vec2 Camera::projectGL(const Vec3& src) const
{
    const Size& size = Director::getInstance()->getWinSize();
    Vec4 clip;
    getViewProjectionMatrix().transformVector(Vec4(src.x, src.y, src.z, 1.0f), &clip);
    const float ndcX = clip.x / clip.w;
    const float ndcY = clip.y / clip.w;
    return Vec2((ndcX + 1.0f) * 0.5f * size.width, (ndcY + 1.0f) * 0.5f * size.height);
}

namespace {

// Normalised device point (each of x, y, z in 0..1 mapped to -1..1) back
// through the inverse view-projection.
Vec3 unprojectScreen(const Mat4& viewProjection, float x, float y, float z)
{
    // Maps 0..1 to -1..1, so 0.75 becomes 0.5.
    Vec4 screen(x * 2.0f - 1.0f, y * 2.0f - 1.0f, z * 2.0f - 1.0f, 1.0f);
    viewProjection.getInversed().transformVector(&screen);
    // Undoes the perspective scaling. When w is 0 the coordinates are returned undivided.
    if (screen.w != 0.0f)
    {
        screen.x /= screen.w;
        screen.y /= screen.w;
        screen.z /= screen.w;
    }
    return Vec3(screen.x, screen.y, screen.z);
}

} // namespace

Vec3 Camera::unproject(const Vec3& src) const
{
    Vec3 dst;
    unproject(Director::getInstance()->getWinSize(), &src, &dst);
    return dst;
}

// Takes y from the top, as project returns it: on a viewport 640 high, 160 becomes 0.75 from the
// bottom. z is a depth from 0 to 1. With a null pointer nothing is written.
void Camera::unproject(const Size& viewport, const Vec3* src, Vec3* dst) const
{
    if (!src || !dst)
        return;
    *dst = unprojectScreen(getViewProjectionMatrix(), src->x / viewport.width,
                           (viewport.height - src->y) / viewport.height, src->z);
}

Vec3 Camera::unprojectGL(const Vec3& src) const
{
    Vec3 dst;
    unprojectGL(Director::getInstance()->getWinSize(), &src, &dst);
    return dst;
}

// As the viewport form of unproject, but y already counts from the bottom and is not flipped.
void Camera::unprojectGL(const Size& viewport, const Vec3* src, Vec3* dst) const
{
    if (!src || !dst)
        return;
    *dst = unprojectScreen(getViewProjectionMatrix(), src->x / viewport.width, src->y / viewport.height, src->z);
}

float Camera::getDepthInView(const Mat4& transform) const
{
    const Mat4 view = getNodeToWorldTransform().getInversed();
    const float* v = view.m;
    const float* t = transform.m;
    // The view's third row applied to the translation of transform gives its z in view space,
    // negated so that points ahead are positive. An unrotated camera at z = 10 gives 10 for a
    // transform at the origin.
    return -(v[2] * t[12] + v[6] * t[13] + v[10] * t[14] + v[14]);
}

// aabb must not be null. The frustum is shared by successive calls until a move or a new
// projection marks it stale.
bool Camera::isVisibleInFrustum(const AABB* aabb) const
{
    // A camera moved since its view was last read has a stale frustum too.
    getViewMatrix();
    if (_frustumDirty)
    {
        _frustum.initFrustum(this);
        _frustumDirty = false;
    }
    return !_frustum.isOutOfFrustum(*aabb);
}

// Ordering

void Camera::setDepth(int8_t depth)
{
    if (_depth == depth)
        return;
    _depth = depth;
    if (_scene)
        _scene->setCameraOrderDirty();
}

int Camera::getRenderOrder() const
{
    // The frame buffer's id is scaled by 256 and the depth, -128 to 127, is added, so ids never
    // overlap: id 2 covers 384 to 639, id 3 starts at 640. Without a frame buffer 127 stands in
    // for the id.
    int order = 127 << 8;
    if (_fbo)
        order = static_cast<int>(_fbo->getFID()) << 8;
    return order + _depth;
}

// Target and background

void Camera::setFrameBufferObject(experimental::FrameBuffer* fbo)
{
    // Retained first, so setting the same frame buffer again cannot destroy it.
    KL_SAFE_RETAIN(fbo);
    KL_SAFE_RELEASE(_fbo);
    _fbo = fbo;
    // A camera outside any scene has no camera order to spoil.
    if (_scene)
        _scene->setCameraOrderDirty();
}

void Camera::apply()
{
    applyFrameBufferObject();
    applyViewport();
}

void Camera::applyFrameBufferObject()
{
    if (_fbo)
        _fbo->applyFBO();
    else
        experimental::FrameBuffer::applyDefaultFBO();
}

void Camera::applyViewport()
{
    if (_fbo)
    {
        const unsigned int width = _fbo->getWidth();
        const unsigned int height = _fbo->getHeight();
        // With a frame buffer, _viewport holds fractions of its size: a _width of 0.5 on 1024
        // pixels gives 512.
        glViewport(static_cast<GLint>(_viewport._left * width), static_cast<GLint>(_viewport._bottom * height),
                   static_cast<GLsizei>(_viewport._width * width), static_cast<GLsizei>(_viewport._height * height));
        return;
    }
    // Without one, the shared default viewport is used as it stands, in pixels, and _viewport is
    // ignored.
    glViewport(static_cast<GLint>(_defaultViewport._left), static_cast<GLint>(_defaultViewport._bottom),
               static_cast<GLsizei>(_defaultViewport._width), static_cast<GLsizei>(_defaultViewport._height));
}

void Camera::setBackgroundBrush(CameraBackgroundBrush* clearBrush)
{
#ifdef KILN_CAMERA_HAS_BRUSH
    KL_SAFE_RETAIN(clearBrush);
    KL_SAFE_RELEASE(_clearBrush);
#endif
    _clearBrush = clearBrush;
}

void Camera::clearBackground()
{
#ifdef KILN_CAMERA_HAS_BRUSH
    if (_clearBrush)
        _clearBrush->drawBackground(this);
#endif
}

bool Camera::isBrushValid()
{
#ifdef KILN_CAMERA_HAS_BRUSH
    return _clearBrush != nullptr && _clearBrush->isValid();
#else
    return false;
#endif
}

// Scene membership

void Camera::onEnter()
{
    // A camera already given a scene through setScene keeps it.
    if (!_scene)
    {
        if (Scene* scene = getScene())
            setScene(scene);
    }
    Node::onEnter();
}

void Camera::onExit()
{
    setScene(nullptr);
    Node::onExit();
}

void Camera::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Copied before Node::visit, so it holds the flag as it was when this visit began.
    _viewProjectionUpdated = _transformUpdated;
    Node::visit(renderer, parentTransform, parentFlags);
}

void Camera::setScene(Scene* scene)
{
    // Stops a camera from being added twice to the same scene.
    if (_scene == scene)
        return;
    // The old scene lets go of the camera before the new one takes it, so it is never listed in
    // both. A null scene just leaves.
    if (_scene)
        _scene->removeCamera(this);
    _scene = nullptr;
    if (scene)
    {
        _scene = scene;
        scene->addCamera(this);
    }
}

} // namespace kiln
