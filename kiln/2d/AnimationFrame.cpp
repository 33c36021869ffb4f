/*
 * Pairs a retained sprite frame with its delay units and a copy of the user information, giving up
 * the sprite frame when it is replaced or the object is destroyed.
 */
#include "2d/AnimationFrame.h"

#include <new>

#include "2d/SpriteFrame.h"
#include "base/Macros.h"

namespace kiln {

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    auto* frame = new (std::nothrow) AnimationFrame();
    if (frame && frame->initWithSpriteFrame(spriteFrame, delayUnits, userInfo))
    {
        frame->autorelease();
        return frame;
    }
    delete frame;
    return nullptr;
}

AnimationFrame::AnimationFrame()
    : _spriteFrame(nullptr)
    , _delayUnits(0.0f)
{
}

AnimationFrame::~AnimationFrame()
{
    KL_SAFE_RELEASE(_spriteFrame);
}

bool AnimationFrame::initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    // Going through the setter keeps the reference counts right on a repeated init, and lets a
    // null sprite frame through.
    setSpriteFrame(spriteFrame);
    _delayUnits = delayUnits;
    _userInfo = userInfo;
    return true;
}

void AnimationFrame::setSpriteFrame(SpriteFrame* frame)
{
    // Retain before release, so setting the frame already held is safe.
    KL_SAFE_RETAIN(frame);
    KL_SAFE_RELEASE(_spriteFrame);
    _spriteFrame = frame;
}

AnimationFrame* AnimationFrame::clone() const
{
    auto* copy = new (std::nothrow) AnimationFrame();
    if (!copy)
        return nullptr;
    // A frame without a sprite frame clones to another without one. The init's result is not
    // checked because it is always true.
    copy->initWithSpriteFrame(_spriteFrame ? _spriteFrame->clone() : nullptr, _delayUnits, _userInfo);
    copy->autorelease();
    return copy;
}

} // namespace kiln
