/*
 * Shows an animation's frames on a sprite by turning the action's overall progress into a position
 * within the current loop. initWithAnimation turns the frames' delay units into start fractions,
 * startWithTarget resets the position, and update moves _nextFrame through those fractions,
 * starting over at a new loop. A frame with user information also sends out a custom event. When
 * the animation asks for it, the sprite's frame at start is retained and put back by stop.
 */
#include "2d/Animate.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "2d/Animation.h"
#include "2d/AnimationFrame.h"
#include "2d/Sprite.h"
#include "2d/SpriteFrame.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

const char* const AnimationFrameDisplayedNotification = "KLAnimationFrameDisplayedNotification";

Animate* Animate::create(Animation* animation)
{
    return autoreleaseIfInitialised(new (std::nothrow) Animate(),
                                    [animation](Animate* action) { return action->initWithAnimation(animation); });
}

Animate::Animate()
    : _nextFrame(0)
    , _executedLoops(0)
    , _origFrame(nullptr)
    , _currFrameIndex(0)
    , _animation(nullptr)
    , _frameDisplayedEvent(nullptr)
    , _frameDisplayedEventInfo{nullptr, nullptr}
{
}

Animate::~Animate()
{
    KL_SAFE_RELEASE(_animation);
    KL_SAFE_RELEASE(_origFrame);
    KL_SAFE_RELEASE(_frameDisplayedEvent);
}

bool Animate::initWithAnimation(Animation* animation)
{
    if (!animation)
    {
        log("Animate: no animation given");
        return false;
    }
    const float singleDuration = animation->getDuration();
    // The action spans all loops: 4 units of 0.25 seconds make a 1 second run, and 3 loops make it
    // 3 seconds.
    ActionInterval::initWithDuration(singleDuration * animation->getLoops());

    _nextFrame = 0;
    setAnimation(animation);
    KL_SAFE_RELEASE_NULL(_origFrame);
    _executedLoops = 0;

    // Each frame starts when the delay units of the frames before it have
    // passed, so its share of a loop is its delay units over the total.
    const Vector<AnimationFrame*>& frames = animation->getFrames();
    _splitTimes.clear();
    _splitTimes.reserve(static_cast<size_t>(frames.size()));
    // With delay units 1, 2 and 1 at 0.5 seconds each, a loop lasts 2 seconds and the split times
    // are 0, 0.25 and 0.75.
    float accumulatedUnits = 0.0f;
    const float unitOfTime = singleDuration / animation->getTotalDelayUnits();
    for (AnimationFrame* frame : frames)
    {
        _splitTimes.push_back((accumulatedUnits * unitOfTime) / singleDuration);
        accumulatedUnits += frame->getDelayUnits();
    }
    return true;
}

void Animate::setAnimation(Animation* animation)
{
    if (_animation == animation)
        return;
    KL_SAFE_RETAIN(animation);
    KL_SAFE_RELEASE(_animation);
    _animation = animation;
}

Animate* Animate::clone() const
{
    return Animate::create(_animation->clone());
}

// Walks the list from the back and puts clones in a new animation, so the two actions share no
// AnimationFrame. The restore flag is copied separately since Animation::create takes no such
// argument.
Animate* Animate::reverse() const
{
    const Vector<AnimationFrame*>& frames = _animation->getFrames();
    Vector<AnimationFrame*> reversed(frames.size());
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    {
        if (!*it)
            break;
        reversed.pushBack((*it)->clone());
    }
    Animation* animation = Animation::create(reversed, _animation->getDelayPerUnit(), _animation->getLoops());
    if (!animation)
        return nullptr;
    animation->setRestoreOriginalFrame(_animation->getRestoreOriginalFrame());
    return Animate::create(animation);
}

void Animate::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    KL_SAFE_RELEASE_NULL(_origFrame);
    auto* sprite = dynamic_cast<Sprite*>(target);
    if (sprite && _animation->getRestoreOriginalFrame())
    {
        _origFrame = sprite->getSpriteFrame();
        // The sprite shows other frames until stop, so this reference keeps the first one alive in
        // the meantime.
        KL_SAFE_RETAIN(_origFrame);
    }
    _nextFrame = 0;
    _executedLoops = 0;
}

void Animate::stop()
{
    // Restoring comes before the base stop, while _target still names the sprite this action ran
    // on.
    auto* sprite = dynamic_cast<Sprite*>(_target);
    if (sprite && _animation->getRestoreOriginalFrame())
        sprite->setSpriteFrame(_origFrame);
    ActionInterval::stop();
}

void Animate::update(float time)
{
    auto* sprite = dynamic_cast<Sprite*>(_target);
    if (!sprite)
        return;

    // Within a loop, time becomes the progress of the current loop; at the
    // very end it stays 1 so the last frame shows.
    if (time < 1.0f)
    {
        // With 3 loops, 0.5 becomes 1.5: loop 1, half way through. Progress 1 would become 3 and
        // then 0, the first frame, which is why it skips this step.
        time *= _animation->getLoops();
        const unsigned int loopNumber = static_cast<unsigned int>(time);
        if (loopNumber > _executedLoops)
        {
            _nextFrame = 0;
            ++_executedLoops;
        }
        time = std::fmod(time, 1.0f);
    }

    // Frames added to the animation after init have no split time: they
    // are never shown.
    const Vector<AnimationFrame*>& frames = _animation->getFrames();
    const int frameCount = static_cast<int>(std::min<int64_t>(frames.size(), static_cast<int64_t>(_splitTimes.size())));
    // Start times rise with the index, so the first one not yet reached ends the search. A long
    // step may pass several: with splits 0, 0.25 and 0.75, going on from frame 1 at 0.8 sets frame
    // 1 and then frame 2.
    for (int i = _nextFrame; i < frameCount; ++i)
    {
        if (time < _splitTimes[static_cast<size_t>(i)])
            break;
        _currFrameIndex = i;
        AnimationFrame* frame = frames.at(i);
        sprite->setSpriteFrame(frame->getSpriteFrame());
        _nextFrame = i + 1;
        if (!frame->getUserInfo().empty())
            dispatchFrameDisplayed(frame->getUserInfo());
    }
}

// One event and one info struct are reused and overwritten by the next dispatch, and userInfo
// points into the frame's own map, so a listener that needs the data later must copy it. Without
// memory for the event, the frame still shows but nothing is sent.
void Animate::dispatchFrameDisplayed(const ValueMap& userInfo)
{
    if (!_frameDisplayedEvent)
        _frameDisplayedEvent = new (std::nothrow) EventCustom(AnimationFrameDisplayedNotification);
    if (!_frameDisplayedEvent)
        return;
    _frameDisplayedEventInfo.target = _target;
    _frameDisplayedEventInfo.userInfo = &userInfo;
    _frameDisplayedEvent->setUserData(&_frameDisplayedEventInfo);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(_frameDisplayedEvent);
}

} // namespace kiln
