#pragma once

#include <string>

#include "2d/AnimationFrame.h"
#include "base/Clonable.h"
#include "base/Ref.h"
#include "base/Vector.h"
#include "math/Rect.h"

namespace kiln {

class SpriteFrame;
class Texture2D;

// A timed list of sprite frames. Each frame lasts its delay units; a unit
// lasts the delay per unit, in seconds.
class Animation : public Ref, public Clonable
{
public:
    static Animation* create();
    static Animation* createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delayPerUnit = 0.0f,
                                             unsigned int loops = 1);
    static Animation* create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops = 1);

    ~Animation() override;

    bool init();
    bool initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delayPerUnit = 0.0f, unsigned int loops = 1);
    bool initWithAnimationFrames(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops);

    // Each of these appends a frame of one delay unit.
    void addSpriteFrame(SpriteFrame* frame);
    void addSpriteFrameWithFile(const std::string& filename);
    void addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect);

    float getTotalDelayUnits() const { return _totalDelayUnits; }
    void setTotalDelayUnits(float totalDelayUnits) { _totalDelayUnits = totalDelayUnits; }
    float getDelayPerUnit() const { return _delayPerUnit; }
    void setDelayPerUnit(float delayPerUnit) { _delayPerUnit = delayPerUnit; }
    const Vector<AnimationFrame*>& getFrames() const { return _frames; }
    // Stores the frames as they are; the total delay units are left alone.
    void setFrames(const Vector<AnimationFrame*>& frames) { _frames = frames; }
    bool getRestoreOriginalFrame() const { return _restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restoreOriginalFrame) { _restoreOriginalFrame = restoreOriginalFrame; }
    unsigned int getLoops() const { return _loops; }
    void setLoops(unsigned int loops) { _loops = loops; }

    // Seconds of one run.
    float getDuration() const;

    // Shares this animation's frames.
    Animation* clone() const override;

protected:
    Animation();

    float _totalDelayUnits;
    float _delayPerUnit;
    Vector<AnimationFrame*> _frames;
    bool _restoreOriginalFrame;
    unsigned int _loops;
};

} // namespace kiln
