#pragma once

#include "base/EventCustom.h"
#include "math/Vec2.h"

namespace kiln {

class PhysicsShape;
class PhysicsWorld;

// The event name of contacts and the listener ID of contact listeners.
extern const char* const PHYSICSCONTACT_EVENT_NAME;

// Where two shapes touch, in world space.
struct PhysicsContactData
{
    static constexpr int POINT_MAX = 4;
    Vec2 points[POINT_MAX];
    // As chipmunk reports it; only the first POINT_MAX points are stored.
    int count = 0;
    // From shape A to shape B.
    Vec2 normal;
};

// One touching pair of chipmunk shapes, from the moment they begin to touch
// until they separate. The world dispatches the same contact for each phase
// with its event code set; begin and pre-solve listeners give their verdict
// through the result flag.
class PhysicsContact : public EventCustom
{
public:
    enum class EventCode
    {
        NONE,
        BEGIN,
        PRESOLVE,
        POSTSOLVE,
        SEPARATE,
    };

    // Null for a null shape. Not autoreleased: the world deletes it.
    static PhysicsContact* construct(PhysicsShape* a, PhysicsShape* b);

    ~PhysicsContact() override;

    bool init(PhysicsShape* a, PhysicsShape* b);

    PhysicsShape* getShapeA() const { return _shapeA; }
    PhysicsShape* getShapeB() const { return _shapeB; }
    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode code) { _eventCode = code; }
    // Null before the first begin or pre-solve callback, or when the record
    // could not be made.
    const PhysicsContactData* getContactData() const { return _contactData; }
    const PhysicsContactData* getPreContactData() const { return _preContactData; }
    void* getData() const { return _data; }
    void setData(void* data) { _data = data; }
    PhysicsWorld* getWorld() const { return _world; }
    void setWorld(PhysicsWorld* world) { _world = world; }
    bool isNotificationEnabled() const { return _notificationEnable; }
    void setNotificationEnable(bool enable) { _notificationEnable = enable; }
    bool getResult() const { return _result; }
    void setResult(bool result) { _result = result; }
    // The chipmunk arbiter of the pair.
    void* getContactInfo() const { return _contactInfo; }
    void setContactInfo(void* info) { _contactInfo = info; }

    // Reads the arbiter's points and normal; the previous record is kept.
    void generateContactData();

protected:
    PhysicsContact();

    PhysicsWorld* _world;
    PhysicsShape* _shapeA;
    PhysicsShape* _shapeB;
    EventCode _eventCode;
    bool _notificationEnable;
    bool _result;
    void* _data;
    void* _contactInfo;
    PhysicsContactData* _contactData;
    PhysicsContactData* _preContactData;
};

// The arbiter's material for one pre-solve callback.
class PhysicsContactPreSolve
{
public:
    explicit PhysicsContactPreSolve(void* contactInfo)
        : _contactInfo(contactInfo)
    {
    }

    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setSurfaceVelocity(const Vec2& velocity);
    // chipmunk ignores the pair until it separates.
    void ignore();

private:
    void* _contactInfo;
};

class PhysicsContactPostSolve
{
public:
    explicit PhysicsContactPostSolve(void* contactInfo)
        : _contactInfo(contactInfo)
    {
    }

    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;

private:
    void* _contactInfo;
};

} // namespace kiln
