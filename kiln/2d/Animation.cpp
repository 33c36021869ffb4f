/*
 * Holds the frames of an animation together with the sum of their delay units, from which the
 * length of a run follows. The inits that take frames and the add methods grow that sum along with
 * the list, so getDuration needs no walk over the frames. Sprite frames are wrapped in an
 * AnimationFrame of one unit; files and textures are first turned into sprite frames and then take
 * the same path. The factories and clone return autoreleased objects, so a caller that keeps one
 * must retain it.
 */
#include "2d/Animation.h"

#include <new>

#include "2d/SpriteFrame.h"
#include "base/Director.h"
#include "base/Log.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace kiln {

Animation* Animation::create()
{
    auto* animation = new (std::nothrow) Animation();
    if (animation && animation->init())
    {
        animation->autorelease();
        return animation;
    }
    delete animation;
    return nullptr;
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delayPerUnit,
                                             unsigned int loops)
{
    auto* animation = new (std::nothrow) Animation();
    if (animation && animation->initWithSpriteFrames(frames, delayPerUnit, loops))
    {
        animation->autorelease();
        return animation;
    }
    delete animation;
    return nullptr;
}

Animation* Animation::create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops)
{
    auto* animation = new (std::nothrow) Animation();
    if (!animation)
        return nullptr;
    // The result needs no check, as this init returns true in every case; null comes only from a
    // failed allocation.
    animation->initWithAnimationFrames(frames, delayPerUnit, loops);
    animation->autorelease();
    return animation;
}

Animation::Animation()
    : _totalDelayUnits(0.0f)
    , _delayPerUnit(0.0f)
    , _restoreOriginalFrame(false)
    , _loops(1)
{
}

Animation::~Animation() = default;

bool Animation::init()
{
    _loops = 1;
    _delayPerUnit = 0.0f;
    return true;
}

bool Animation::initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delayPerUnit, unsigned int loops)
{
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    for (SpriteFrame* spriteFrame : frames)
    {
        // A wrapper that could not be made is left out of both the list and the sum, so the two
        // stay in step.
        AnimationFrame* frame = AnimationFrame::create(spriteFrame, 1.0f, ValueMap());
        if (!frame)
            continue;
        _frames.pushBack(frame);
        _totalDelayUnits += 1.0f;
    }
    return true;
}

bool Animation::initWithAnimationFrames(const Vector<AnimationFrame*>& frames, float delayPerUnit,
                                        unsigned int loops)
{
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    _frames = frames;
    // Frames may differ in length here: units 1, 2 and 1 add up to 4.
    for (AnimationFrame* frame : _frames)
        _totalDelayUnits += frame->getDelayUnits();
    return true;
}

void Animation::addSpriteFrame(SpriteFrame* spriteFrame)
{
    AnimationFrame* frame = AnimationFrame::create(spriteFrame, 1.0f, ValueMap());
    if (!frame)
        return;
    _frames.pushBack(frame);
    _totalDelayUnits += 1.0f;
}

void Animation::addSpriteFrameWithFile(const std::string& filename)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    if (!texture)
    {
        log("Animation: no texture from file '%s'; no frame added", filename.c_str());
        return;
    }
    // The rectangle covers the whole texture, so one file gives one frame.
    Rect rect(Vec2::ZERO, texture->getContentSize());
    addSpriteFrame(SpriteFrame::createWithTexture(texture, rect));
}

void Animation::addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect)
{
    addSpriteFrame(SpriteFrame::createWithTexture(texture, rect));
}

float Animation::getDuration() const
{
    // Loops are not counted: 4 units of 0.25 seconds give 1 second whatever _loops says.
    return _totalDelayUnits * _delayPerUnit;
}

Animation* Animation::clone() const
{
    auto* copy = new (std::nothrow) Animation();
    if (!copy)
        return nullptr;
    // The list is copied but its AnimationFrame objects are not, so changing a frame shows in both
    // animations. The sum is built anew from the frames.
    copy->initWithAnimationFrames(_frames, _delayPerUnit, _loops);
    copy->setRestoreOriginalFrame(_restoreOriginalFrame);
    copy->autorelease();
    return copy;
}

} // namespace kiln
