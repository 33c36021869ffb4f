#pragma once

#include <string>

#include "2d/Animation.h"
#include "base/Map.h"
#include "base/Ref.h"
#include "base/Value.h"

namespace kiln {

// The process-wide store of animations by name, filled by hand or from
// animation property lists whose frames come from the sprite-frame cache.
class AnimationCache : public Ref
{
public:
    static AnimationCache* getInstance();
    static void destroyInstance();

    ~AnimationCache() override;

    bool init();

    void addAnimation(Animation* animation, const std::string& name);
    void removeAnimation(const std::string& name);
    Animation* getAnimation(const std::string& name);

    void addAnimationsWithFile(const std::string& plist);
    // Sprite sheets named by the dictionary are found relative to plist.
    void addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist);

protected:
    AnimationCache();

    void parseVersion1(const ValueMap& animations);
    void parseVersion2(const ValueMap& animations);

    Map<std::string, Animation*> _animations;

    static AnimationCache* s_sharedAnimationCache;
};

} // namespace kiln
