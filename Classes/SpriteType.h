#pragma once

#include <cstdint>
#include <string>

// The kind of a circuit part. The value indexes the image table g_sParts and
// the palette slots of the main scene.
enum SpriteType : int32_t
{
    kSpriteTypeStart = 0,
    kSpriteTypeStraight = 1,
    kSpriteTypeCorner = 2,
    kSpriteTypeWave = 3,
    kSpriteTypeSlope = 4,
    kSpriteTypeBank = 5,
    kSpriteTypeChanger = 6,
    kSpriteTypeJump = 7,
};

constexpr int kSpriteTypeCount = 8;

// The image of each part kind, indexed by SpriteType. Every part sprite,
// palette icon and drag ghost is made from the entry of its kind.
extern const std::string g_sParts[kSpriteTypeCount];
