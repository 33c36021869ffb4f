/*
 * Keeps animations under names for the whole process and fills itself from dictionaries in two
 * layouts. addAnimationsWithFile reads a file into a dictionary; addAnimationsWithDictionary loads
 * the sprite sheets it lists and then hands its animations to the parser for its format. The
 * parsers look up sprite frames by name in SpriteFrameCache, so the sheets must be loaded before
 * they run. Both parsers end in addAnimation, which does the storing.
 */
#include "2d/AnimationCache.h"

#include <new>

#include "2d/Animation.h"
#include "2d/AnimationFrame.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteFrameCache.h"
#include "base/Log.h"
#include "base/Vector.h"
#include "platform/FileUtils.h"

namespace kiln {

AnimationCache* AnimationCache::s_sharedAnimationCache = nullptr;

namespace {

// The entry of the key, or the shared empty value when there is none.
const Value& entryOf(const ValueMap& dictionary, const char* key)
{
    auto it = dictionary.find(key);
    // A found entry is returned by reference, so it is valid only as long as the dictionary holds
    // it.
    return it == dictionary.end() ? Value::Null : it->second;
}

// The descriptions are read as they come: an entry of another kind than
// expected reads as an empty container rather than as a caller error.
const ValueMap& mapOf(const Value& value)
{
    return value.getType() == Value::Type::MAP ? value.asValueMap() : valueMapNull();
}

// Mirrors mapOf for lists: a missing or wrongly typed entry gives an empty vector, so a loop over
// it runs zero times.
const ValueVector& vectorOf(const Value& value)
{
    return value.getType() == Value::Type::VECTOR ? value.asValueVector() : valueVectorNull();
}

} // namespace

// Creates the cache on first use; after a failed allocation it returns null and the next call
// tries again.
AnimationCache* AnimationCache::getInstance()
{
    if (!s_sharedAnimationCache)
    {
        s_sharedAnimationCache = new (std::nothrow) AnimationCache();
        if (s_sharedAnimationCache)
            s_sharedAnimationCache->init();
    }
    return s_sharedAnimationCache;
}

void AnimationCache::destroyInstance()
{
    if (s_sharedAnimationCache)
    {
        s_sharedAnimationCache->release();
        // Clearing the pointer lets a later getInstance build a new, empty cache instead of
        // returning the released one.
        s_sharedAnimationCache = nullptr;
    }
}

AnimationCache::AnimationCache() = default;

AnimationCache::~AnimationCache() = default;

bool AnimationCache::init()
{
    return true;
}

void AnimationCache::addAnimation(Animation* animation, const std::string& name)
{
    if (!animation)
    {
        log("AnimationCache: no animation given for name %s", name.c_str());
        return;
    }
    _animations.insert(name, animation);
}

void AnimationCache::removeAnimation(const std::string& name)
{
    if (name.empty())
        return;
    _animations.erase(name);
}

Animation* AnimationCache::getAnimation(const std::string& name)
{
    return _animations.at(name);
}

void AnimationCache::addAnimationsWithFile(const std::string& plist)
{
    std::string path = FileUtils::getInstance()->fullPathForFilename(plist);
    ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(path);
    // The name goes on as it was given, not as the resolved path, to serve as the base for the
    // sprite sheets.
    addAnimationsWithDictionary(dictionary, plist);
}

void AnimationCache::addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist)
{
    auto animationsEntry = dictionary.find("animations");
    if (animationsEntry == dictionary.end())
        return;

    // A dictionary without properties is read as format 1 and loads no sheets. For a format other
    // than 1 or 2 the sheets are still loaded, but no animation is added.
    int format = 1;
    auto propertiesEntry = dictionary.find("properties");
    if (propertiesEntry != dictionary.end())
    {
        const ValueMap& properties = mapOf(propertiesEntry->second);
        format = entryOf(properties, "format").asInt();
        for (const Value& sheet : vectorOf(entryOf(properties, "spritesheets")))
        {
            std::string path = FileUtils::getInstance()->fullPathFromRelativeFile(sheet.asString(), plist);
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(path);
        }
    }

    const ValueMap& animations = mapOf(animationsEntry->second);
    if (format == 1)
        parseVersion1(animations);
    else if (format == 2)
        parseVersion2(animations);
}

void AnimationCache::parseVersion1(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& entry : animations)
    {
        const ValueMap& description = mapOf(entry.second);
        const ValueVector& frameNames = vectorOf(entryOf(description, "frames"));
        if (frameNames.empty())
            continue;

        Vector<AnimationFrame*> frames(static_cast<int64_t>(frameNames.size()));
        for (const Value& frameName : frameNames)
        {
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(frameName.asString());
            if (!spriteFrame)
                continue;
            if (AnimationFrame* frame = AnimationFrame::create(spriteFrame, 1.0f, ValueMap()))
                frames.pushBack(frame);
        }
        if (frames.empty())
            continue;

        float delay = entryOf(description, "delay").asFloat();
        // A null from create is caught and logged by addAnimation.
        addAnimation(Animation::create(frames, delay, 1), entry.first);
    }
}

void AnimationCache::parseVersion2(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& entry : animations)
    {
        const ValueMap& description = mapOf(entry.second);
        const ValueVector& frameDescriptions = vectorOf(entryOf(description, "frames"));
        if (frameDescriptions.empty())
            continue;

        Vector<AnimationFrame*> frames(static_cast<int64_t>(frameDescriptions.size()));
        for (const Value& frameValue : frameDescriptions)
        {
            const ValueMap& frameDescription = mapOf(frameValue);
            std::string spriteFrameName = entryOf(frameDescription, "spriteframe").asString();
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(spriteFrameName);
            if (!spriteFrame)
                continue;
            float delayUnits = entryOf(frameDescription, "delayUnits").asFloat();
            const ValueMap& userInfo = mapOf(entryOf(frameDescription, "notification"));
            if (AnimationFrame* frame = AnimationFrame::create(spriteFrame, delayUnits, userInfo))
                frames.pushBack(frame);
        }

        float delayPerUnit = entryOf(description, "delayPerUnit").asFloat();
        const Value& loopsValue = entryOf(description, "loops");
        // An absent entry means one loop, so it is told apart from a number before asInt is
        // called.
        unsigned int loops = loopsValue.isNull() ? 1u : static_cast<unsigned int>(loopsValue.asInt());
        Animation* animation = Animation::create(frames, delayPerUnit, loops);
        if (!animation)
            continue;
        // Set on the finished object because create takes no such argument, hence the null check
        // just above.
        animation->setRestoreOriginalFrame(entryOf(description, "restoreOriginalFrame").asBool());
        addAnimation(animation, entry.first);
    }
}

} // namespace kiln
