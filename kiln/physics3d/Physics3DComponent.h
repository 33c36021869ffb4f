#pragma once

#include <string>

#include "2d/Component.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec3.h"

namespace kiln {

class Physics3DObject;
class Physics3DWorld;

// Ties one 3D physics object to the node that owns the component. Around
// every step of the scene's 3D world it copies the node's world transform
// into the object and the simulated transform back into the node, as its
// sync flag asks. The transform in physics places the object relative to
// the node.
class Physics3DComponent : public Component
{
public:
    enum class PhysicsSyncFlag
    {
        NONE = 0,
        NODE_TO_PHYSICS = 1,
        PHYSICS_TO_NODE = 2,
        NODE_AND_PHYSICS = 3
    };

    // "___Physics3DComponent___".
    static const std::string& getPhysics3DComponentName();

    static Physics3DComponent* create(Physics3DObject* physicsObj, const Vec3& translateInPhysics = Vec3::ZERO,
                                      const Quaternion& rotInPhysics = Quaternion::identity());

    ~Physics3DComponent() override;

    bool init() override;

    // Retains the object (null allowed); leaves the world's synchronisation
    // list of the object it replaces.
    void setPhysics3DObject(Physics3DObject* physicsObj);
    Physics3DObject* getPhysics3DObject() const { return _physics3DObj; }

    void setTransformInPhysics(const Vec3& translateInPhysics, const Quaternion& rotInPhysics);
    void setSyncFlag(PhysicsSyncFlag syncFlag) { _syncFlag = syncFlag; }
    PhysicsSyncFlag getSyncFlag() const { return _syncFlag; }

    // Puts the object into the world and this component into its list.
    void addToPhysicsWorld(Physics3DWorld* world);

    void setEnabled(bool enabled) override;
    void onEnter() override;
    void onExit() override;
    void onRemove() override;

    // Called by the world before and after each step.
    void preSimulate();
    void postSimulate();

    void syncNodeToPhysics();
    void syncPhysicsToNode();

protected:
    Physics3DComponent();

    // Out of the world's synchronisation list, when in it.
    void leaveSynchronisation();

    Mat4 _transformInPhysics;
    Mat4 _invTransformInPhysics;
    // Retained.
    Physics3DObject* _physics3DObj;
    PhysicsSyncFlag _syncFlag;
};

} // namespace kiln
