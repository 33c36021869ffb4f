#pragma once

#include "base/Clonable.h"
#include "base/Ref.h"
#include "base/Value.h"

namespace kiln {

class SpriteFrame;

// One step of an animation: a sprite frame shown for a number of delay units,
// with the user information that goes out when the frame is displayed.
class AnimationFrame : public Ref, public Clonable
{
public:
    static AnimationFrame* create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);

    ~AnimationFrame() override;

    bool initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);

    SpriteFrame* getSpriteFrame() const { return _spriteFrame; }
    void setSpriteFrame(SpriteFrame* frame);

    float getDelayUnits() const { return _delayUnits; }
    void setDelayUnits(float delayUnits) { _delayUnits = delayUnits; }

    const ValueMap& getUserInfo() const { return _userInfo; }
    ValueMap& getUserInfo() { return _userInfo; }
    void setUserInfo(const ValueMap& userInfo) { _userInfo = userInfo; }

    // A frame of its own: the sprite frame is cloned, not shared.
    AnimationFrame* clone() const override;

protected:
    AnimationFrame();

    SpriteFrame* _spriteFrame;
    float _delayUnits;
    ValueMap _userInfo;
};

} // namespace kiln
