#pragma once

#include <cstdint>
#include <vector>

#include "2d/Node.h"
#include "math/Frustum.h"
#include "math/Mat4.h"
#include "math/Size.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "renderer/FrameBuffer.h"

namespace kiln {

class CameraBackgroundBrush;
class Renderer;
class Scene;

// A scene's point of view: a projection, a view taken from the camera's own
// world transform, a viewport in a target frame buffer, a background brush,
// a flag selecting the nodes it sees and a depth ordering it among the
// scene's cameras.
class Camera : public Node
{
public:
    // A camera from initDefault with depth 0.
    static Camera* create();
    // Depth stays -1, so such a camera renders before the default one.
    static Camera* createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    static Camera* createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);

    // The running scene's default camera, or null when no scene runs.
    static Camera* getDefaultCamera();
    // The camera rendering the scene, or whose listeners are being called.
    static const Camera* getVisitingCamera() { return _visitingCamera; }
    static const experimental::Viewport& getDefaultViewport() { return _defaultViewport; }
    static void setDefaultViewport(const experimental::Viewport& viewport) { _defaultViewport = viewport; }

    ~Camera() override;

    // Fits the director's window size and projection kind; a custom kind
    // leaves the camera as it is.
    bool initDefault();
    bool initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    // The volume spans 0..zoomX and 0..zoomY, not centred on the camera.
    bool initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);

    const Mat4& getProjectionMatrix() const { return _projection; }
    // Recomputed only when the camera's world transform changed; checking
    // that costs a walk up the tree, not the matrix products.
    const Mat4& getViewMatrix() const;
    const Mat4& getViewProjectionMatrix() const;
    // True during a visit in which the camera's world transform changed.
    bool isViewProjectionUpdated() const { return _viewProjectionUpdated; }
    // projection := mat × projection.
    void setAdditionalProjection(const Mat4& mat);

    // Turns the camera to face the target; its position does not change.
    virtual void lookAt(const Vec3& target, const Vec3& up = Vec3(0.0f, 1.0f, 0.0f));

    // World point to window point, origin at the top left.
    Vec2 project(const Vec3& src) const;
    // World point to window point, origin at the bottom left.
    Vec2 projectGL(const Vec3& src) const;
    // Window point (origin top left, z the depth 0..1) back to the world.
    Vec3 unproject(const Vec3& src) const;
    void unproject(const Size& viewport, const Vec3* src, Vec3* dst) const;
    // Window point with the origin at the bottom left back to the world.
    Vec3 unprojectGL(const Vec3& src) const;
    void unprojectGL(const Size& viewport, const Vec3* src, Vec3* dst) const;

    // How far in front of the camera the transform's translation lies.
    float getDepthInView(const Mat4& transform) const;
    // False only when the box lies entirely outside the view volume.
    bool isVisibleInFrustum(const AABB* aabb) const;

    float getFarPlane() const { return _farPlane; }
    float getNearPlane() const { return _nearPlane; }

    unsigned short getCameraFlag() const { return _cameraFlag; }
    void setCameraFlag(unsigned short flag) { _cameraFlag = flag; }
    int8_t getDepth() const { return _depth; }
    void setDepth(int8_t depth);
    // (frame buffer id, or 127 without one) × 256 + depth; lower renders first.
    int getRenderOrder() const;

    const experimental::Viewport& getViewport() const { return _viewport; }
    void setViewport(const experimental::Viewport& viewport) { _viewport = viewport; }
    experimental::FrameBuffer* getFrameBufferObject() const { return _fbo; }
    // Null renders into the default frame buffer.
    void setFrameBufferObject(experimental::FrameBuffer* fbo);
    // Binds the target frame buffer and sets the GL viewport.
    void apply();
    void applyFrameBufferObject();
    void applyViewport();

    CameraBackgroundBrush* getBackgroundBrush() const { return _clearBrush; }
    // Null draws no background.
    void setBackgroundBrush(CameraBackgroundBrush* clearBrush);
    void clearBackground();
    bool isBrushValid();

    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    // Joins the scene's camera list (once) and leaves the previous scene's.
    void setScene(Scene* scene);

    static Camera* _visitingCamera;
    static experimental::Viewport _defaultViewport;

protected:
    Camera();

    // The scene clears the back pointer of cameras that outlive it.
    friend class Scene;

    // Whether a node on the way from the camera to the root changed since
    // the world transform was last read; remembers the way when it did.
    bool viewSourceChanged() const;

    // A node the world transform was built from, and its transform version
    // then. The pointers are compared, never followed.
    struct ViewSource
    {
        const Node* node;
        uint32_t version;
    };

    Scene* _scene;
    mutable std::vector<ViewSource> _viewSources;
    Mat4 _projection;
    mutable Mat4 _view;
    mutable Mat4 _viewInv;
    mutable Mat4 _viewProjection;
    float _fieldOfView;
    float _zoom[2];
    float _aspectRatio;
    float _nearPlane;
    float _farPlane;
    mutable bool _viewProjectionDirty;
    bool _viewProjectionUpdated;
    unsigned short _cameraFlag;
    mutable Frustum _frustum;
    mutable bool _frustumDirty;
    int8_t _depth;
    CameraBackgroundBrush* _clearBrush;
    experimental::Viewport _viewport;
    experimental::FrameBuffer* _fbo;
};

} // namespace kiln
