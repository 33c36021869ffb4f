#pragma once

#include <vector>

#include "2d/ActionInterval.h"
#include "base/Value.h"

namespace kiln {

class Animation;
class EventCustom;
class SpriteFrame;

// The name of the event an Animate dispatches when it shows a frame that
// carries user information; its user data is an Animate::DisplayedEventInfo.
extern const char* const AnimationFrameDisplayedNotification;

// Plays an animation's frames on a sprite, each from its split time on; a
// node that is not a sprite is left alone.
class Animate : public ActionInterval
{
public:
    // What the frame-displayed event carries.
    struct DisplayedEventInfo
    {
        Node* target;
        const ValueMap* userInfo;
    };

    // Null for a null animation.
    static Animate* create(Animation* animation);

    ~Animate() override;

    void setAnimation(Animation* animation);
    Animation* getAnimation() const { return _animation; }
    int getCurrentFrameIndex() const { return _currFrameIndex; }

    Animate* clone() const override;
    // The frames in the opposite order.
    Animate* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

    bool initWithAnimation(Animation* animation);

protected:
    Animate();

    void dispatchFrameDisplayed(const ValueMap& userInfo);

    // One start time per frame, as a fraction of one loop.
    std::vector<float> _splitTimes;
    int _nextFrame;
    unsigned int _executedLoops;
    SpriteFrame* _origFrame;
    int _currFrameIndex;
    Animation* _animation;
    // Made on first use; released with the action.
    EventCustom* _frameDisplayedEvent;
    DisplayedEventInfo _frameDisplayedEventInfo;
};

} // namespace kiln
