#include "TolvPartSprite.h"

#include <new>

#include "2d/SpriteFrame.h"
#include "2d/SpriteFrameCache.h"
#include "math/AffineTransform.h"

using kiln::Size;
using kiln::Vec2;

namespace {

// Ends of the lane changer sit inside its image, 23 points from each side.
constexpr float kChangerInset = 23.0f;
// The corner's first end is 22.5 points up its left edge; its second end
// 15.75 points in from the top right corner, facing down-left at 45 degrees.
constexpr float kCornerEndAHeight = 22.5f;
constexpr float kCornerEndBInset = 15.75f;
// The wave's ends lie 22.5 points below its top edge.
constexpr float kWaveEndDepth = 22.5f;
// The corner's outline leaves out the empty top left and bottom right of its
// image.
constexpr float kCornerCutTop = 13.5f;
constexpr float kCornerCutTopRight = 31.5f;
constexpr float kCornerCutRight = 27.0f;

void placeEnd(FitablePoint& end, Vec2 position, Vec2 inward)
{
    end.position = position;
    end.directionPoint = position + inward;
}

} // namespace

TolvPartSprite* TolvPartSprite::create(const std::string& filename)
{
    auto* part = new (std::nothrow) TolvPartSprite();
    // The parts' images are packed into one texture when the designer
    // starts (see TolvarunScene::init), so that a board of mixed parts draws
    // in one batch; the file itself serves when they are not.
    kiln::SpriteFrame* packed = kiln::SpriteFrameCache::getInstance()->getSpriteFrameByName(filename);
    if (part && (packed ? part->initWithSpriteFrame(packed) : part->initWithFile(filename)))
    {
        part->autorelease();
        return part;
    }
    delete part;
    return nullptr;
}

TolvPartSprite::TolvPartSprite()
{
    fitA.owner = this;
    fitB.owner = this;
}

TolvPartSprite::~TolvPartSprite() = default;

void TolvPartSprite::getChain(kiln::Vector<TolvPartSprite*>* chain, TolvPartSprite* from)
{
    TolvPartSprite* part = this;
    while (part && !chain->contains(part))
    {
        chain->pushBack(part);
        TolvPartSprite* next = part->fitA.linkedPart;
        if (next && next != from)
            next->getChain(chain, part);
        next = part->fitB.linkedPart;
        if (!next || next == from)
            return;
        from = part;
        part = next;
    }
}

void TolvPartSprite::setFitPoints()
{
    const Size size = getContentSize();
    const float w = size.width;
    const float h = size.height;
    const Vec2 right(1.0f, 0.0f);
    const Vec2 left(-1.0f, 0.0f);
    switch (spriteType)
    {
    case kSpriteTypeChanger:
        placeEnd(fitA, Vec2(kChangerInset, h / 2), right);
        placeEnd(fitB, Vec2(w - kChangerInset, h / 2), left);
        break;
    case kSpriteTypeCorner:
        placeEnd(fitA, Vec2(0.0f, kCornerEndAHeight), right);
        placeEnd(fitB, Vec2(w - kCornerEndBInset, h - kCornerEndBInset), Vec2(-1.0f, -1.0f));
        break;
    case kSpriteTypeWave:
        placeEnd(fitA, Vec2(0.0f, h - kWaveEndDepth), right);
        placeEnd(fitB, Vec2(w, h - kWaveEndDepth), left);
        break;
    default:
        placeEnd(fitA, Vec2(0.0f, h / 2), right);
        placeEnd(fitB, Vec2(w, h / 2), left);
        break;
    }
}

void TolvPartSprite::getOutline(Vec2 corners[4]) const
{
    const Size size = getContentSize();
    const float w = size.width;
    const float h = size.height;
    if (spriteType == kSpriteTypeCorner)
    {
        corners[0] = Vec2(0.0f, 0.0f);
        corners[1] = Vec2(0.0f, h - kCornerCutTop);
        corners[2] = Vec2(w - kCornerCutTopRight, h);
        corners[3] = Vec2(w, kCornerCutRight);
        return;
    }
    corners[0] = Vec2(0.0f, 0.0f);
    corners[1] = Vec2(0.0f, h);
    corners[2] = Vec2(w, h);
    corners[3] = Vec2(w, 0.0f);
}

bool TolvPartSprite::containsWorldPoint(const Vec2& point) const
{
    Vec2 corners[4];
    getOutline(corners);
    const kiln::Mat4 toWorld = getNodeToWorldTransform();
    for (Vec2& corner : corners)
        corner = kiln::PointApplyTransform(corner, toWorld);
    // Clockwise corners: a point inside or on an edge lies to the right of
    // (or on) every edge.
    for (int i = 0; i < 4; ++i)
    {
        const Vec2 edge = corners[(i + 1) % 4] - corners[i];
        const Vec2 toCorner = corners[i] - point;
        if (edge.x * toCorner.y - edge.y * toCorner.x < 0.0f)
            return false;
    }
    return true;
}
