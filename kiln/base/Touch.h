#pragma once

#include "base/Ref.h"
#include "math/Vec2.h"

namespace kiln {

// One touch point. Positions are stored in view coordinates (design units,
// origin at the top left of the visible area); the plain location getters
// convert them to GL coordinates through the director. The GL view creates a
// touch when it begins and releases it after its end or cancel has been
// dispatched; a listener that keeps a touch longer retains it.
class Touch : public Ref
{
public:
    // How a listener receives touches: all current ones together, or each
    // one on its own.
    enum class DispatchMode
    {
        ALL_AT_ONCE = 0,
        ONE_BY_ONE = 1
    };

    Touch();

    // The first report also records the start point and leaves no movement
    // (previous point = point). Forces are set to 0.
    void setTouchInfo(int id, float x, float y);
    void setTouchInfo(int id, float x, float y, float force, float maxForce);

    int getID() const { return _id; }

    Vec2 getLocationInView() const { return _point; }
    Vec2 getPreviousLocationInView() const { return _prevPoint; }
    Vec2 getStartLocationInView() const { return _startPoint; }

    // The stored points in GL coordinates (origin at the bottom left).
    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    // Movement since the previous report, in GL coordinates.
    Vec2 getDelta() const;

    float getCurrentForce() const { return _curForce; }
    float getMaxForce() const { return _maxForce; }

private:
    int _id;
    bool _startPointCaptured;
    Vec2 _startPoint;
    Vec2 _point;
    Vec2 _prevPoint;
    float _curForce;
    float _maxForce;
};

} // namespace kiln
