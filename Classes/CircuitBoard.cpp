#include "CircuitBoard.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "2d/CallFunc.h"
#include "2d/DelayTime.h"
#include "2d/FadeIn.h"
#include "2d/FadeOut.h"
#include "2d/Layer.h"
#include "2d/RemoveSelf.h"
#include "2d/Sequence.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Log.h"
#include "base/Touch.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "math/AffineTransform.h"

#include "BoardLinks.h"
#include "BoardZoom.h"
#include "SavedCircuitList.h"
#include "SideMenu.h"
#include "TolvarunScene.h"
#include "other/NodeBuilding.h"

using kiln::Vec2;

CircuitBoard::CircuitBoard(TolvarunScene& scene)
    : _scene(scene)
    , _chainDrag(*this)
{
}

void CircuitBoard::buildTrash(kiln::Layer* layer)
{
    const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
    _trash = NodeBuilding::addSprite(layer, "res/common_deleat_close.png", [&](const kiln::Size& size) {
        return Vec2(visible.width / 2, size.height / 2);
    });
    if (_trash)
        _trash->setOpacity(0);
}

kiln::extension::ScrollView* CircuitBoard::view() const
{
    return _scene.boardView();
}

// ---- Parts and their ends ----------------------------------------------

Vec2 CircuitBoard::getScrollPoint(TolvPartSprite* part, Vec2 point)
{
    kiln::Node* container = view()->getContainer();
    // A board part's own transform takes it to the board's space directly:
    // through the window the zoom and the scroll would add their rounding,
    // and links must not depend on them.
    if (part->getParent() == container)
        return kiln::PointApplyTransform(point, part->getNodeToParentTransform());
    return container->convertToNodeSpace(part->convertToWorldSpace(point));
}

int CircuitBoard::AngleOf2Vector(Vec2 a, Vec2 b)
{
    return BoardLinks::angleBetween(a, b);
}

int CircuitBoard::getAngle(FitablePoint* p, FitablePoint* q)
{
    const Vec2 u = getScrollPoint(p->owner, p->directionPoint) - getScrollPoint(p->owner, p->position);
    const Vec2 v = getScrollPoint(q->owner, q->directionPoint) - getScrollPoint(q->owner, q->position);
    return AngleOf2Vector(u, v);
}

void CircuitBoard::resetFitPoint(FitablePoint* p)
{
    TolvPartSprite* neighbour = p->linkedPart;
    if (!neighbour)
        return;
    if (neighbour->fitA.linkedPart == p->owner)
        neighbour->fitA.linkedPart = nullptr;
    else if (neighbour->fitB.linkedPart == p->owner)
        neighbour->fitB.linkedPart = nullptr;
    p->linkedPart = nullptr;
}

bool CircuitBoard::isHitSprite(TolvPartSprite* part, Vec2 point)
{
    return part->containsWorldPoint(point);
}

void CircuitBoard::setNewPart(TolvPartSprite* part)
{
    if (!part)
        return;
    const int kind = part->spriteType;
    if (kind < 0 || kind >= kSpriteTypeCount)
    {
        kiln::log("TolvarunScene: refusing to register a part of unknown kind %d", kind);
        return;
    }
    _parts.pushBack(part);
    _scene.sideMenu().countPartAdded(kind);
    part->setFitPoints();

    // Not swallowing: the board and the tap-watch layer see the same touch.
    kiln::EventListenerTouchOneByOne* listener = kiln::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(false);
    listener->onTouchBegan = [this, part](kiln::Touch* touch, kiln::Event* event) {
        return onPartTouchBegan(part, touch, event);
    };
    listener->onTouchMoved = [this, part](kiln::Touch* touch, kiln::Event* event) {
        onPartTouchMoved(part, touch, event);
    };
    listener->onTouchEnded = [this, part](kiln::Touch* touch, kiln::Event* event) {
        onPartTouchEnded(part, touch, event);
    };
    listener->onTouchCancelled = [this, part](kiln::Touch* touch, kiln::Event* event) {
        onPartTouchCancelled(part, touch, event);
    };
    _scene.getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, part);
}

// ---- Placing, snapping and deleting ------------------------------------

namespace {

// Board units: how near a dragged end must come to a free end to snap, and
// how far the finger must then pull away for the part to let go.
constexpr float kSnapReach = 30.0f;
constexpr float kUnsnapDistance = 30.0f;
constexpr float kNoCandidate = 1.0e8f;
// Seconds a press must stay still to pick up the part, then the chain.
constexpr float kPickUpDelay = 0.05f;
constexpr float kChainPickUpDelay = 0.3f;
constexpr float kTrashFade = 0.2f;
constexpr float kVanishFrameTime = 0.1f;
constexpr float kTapTurn = 45.0f;
// The palette strip's height below the top of a menu resting at its bar.
constexpr float kPaletteStripBottom = 100.0f;
constexpr uint8_t kGhostOpacity = 150;
constexpr uint8_t kPickedUpOpacity = 150;
constexpr uint8_t kOpaque = 255;
const kiln::Color3B kOverTrashTint(0, 30, 70);
const char* const kTrashClosed = "res/common_deleat_close.png";
const char* const kTrashOpen = "res/common_deleat_open.png";
const char* const kVanishFrames[] = {
    "res/common_deleat1.png",
    "res/common_deleat2.png",
    "res/common_deleat3.png",
    "res/common_deleat4.png",
};

} // namespace

bool CircuitBoard::facesForSnap(int angle)
{
    return angle < -89 || angle > 89;
}

// ---- The held gesture ----------------------------------------------------

void CircuitBoard::beginGesture(BoardGesture::Kind kind, kiln::Touch* touch)
{
    if (isGestureHeld())
        endGesture(GestureEnd::Cancel, nullptr);
    _gesture = BoardGesture();
    _gesture.kind = kind;
    _gesture.touch = touch;
    _gesture.serial = ++_gestureCount;
}

void CircuitBoard::endHeldGesture()
{
    if (isGestureHeld())
        endGesture(GestureEnd::Cancel, nullptr);
}

void CircuitBoard::endGesture(GestureEnd how, kiln::Touch* touch)
{
    // Taken off the board's hands first: whatever the end calls (saving,
    // a snapshot, an alert about a failed save) finds nothing held.
    BoardGesture ended = _gesture;
    _gesture = BoardGesture();
    _gesture.serial = ended.serial;
    const bool released = how == GestureEnd::Release;
    bool changed = false;

    switch (ended.kind)
    {
    case BoardGesture::Kind::None:
        return;
    case BoardGesture::Kind::PaletteDrag:
    {
        if (released && touch)
        {
            // Where the release lies, also when no move came after the
            // ghost left the strip.
            _gesture = ended;
            followPalettePointer(touch->getLocation());
            ended = _gesture;
            _gesture = BoardGesture();
            _gesture.serial = ended.serial;
        }
        if (ended.dropped)
        {
            ended.dropped->setOpacity(kOpaque);
            ended.dropped->release();
        }
        if (ended.ghost)
        {
            ended.ghost->removeFromParentAndCleanup(true);
            ended.ghost->release();
        }
        // A release over the strip places nothing but still saves.
        changed = released || ended.dropped;
        break;
    }
    case BoardGesture::Kind::PartPress:
    case BoardGesture::Kind::PartDrag:
    case BoardGesture::Kind::ChainDrag:
    {
        TolvPartSprite* part = ended.part;
        const bool onBoard = _parts.contains(part);
        if (ended.isPickedUp())
        {
            putDownParts(part);
            // Only a part that was dragged there is thrown away: one lying
            // under the hidden trash is not deleted by pressing it.
            if (released && touch && ended.dragTotal != Vec2::ZERO)
            {
                const Vec2 location = touch->getLocation();
                if (_chainDrag.isActive())
                {
                    kiln::Vector<TolvPartSprite*> chain = _chainDrag.chain();
                    for (TolvPartSprite* member : chain)
                        setTrashEnd(member, location);
                }
                else
                {
                    setTrashEnd(part, location);
                }
            }
        }
        if (released && onBoard && !_scene.boardZoom().isScrolling() && ended.dragTotal == Vec2::ZERO &&
            !_chainDrag.isActive() && _parts.contains(part))
            turnPart(part);
        // The board layer sees this touch's end after the part, and a tap
        // on a part is no tap on the board; a touch cancelled ends nowhere.
        if (released || !touch)
            _scene.boardZoom().skipNextBoardTapEnd();
        if (!released && view())
        {
            // A touch the board's scroll claimed as well must not go on
            // scrolling it.
            view()->setTouchEnabled(false);
            view()->setTouchEnabled(true);
        }
        part->release();
        changed = onBoard;
        break;
    }
    case BoardGesture::Kind::BoardScroll:
        // Cancelled, the board lets go of the pointer: its scroll view's
        // touches go, so later moves of that pointer do not scroll it.
        if (!released && view())
        {
            view()->setTouchEnabled(false);
            view()->setTouchEnabled(true);
        }
        break;
    }

    _snapAnchor = nullptr;
    _snappedEnd = nullptr;
    // The next drag's unsnap distance must not start with this drag's pull.
    _dragSinceSnap = Vec2::ZERO;
    _chainDrag.reset();
    if (changed)
        settleAndSave();
}

void CircuitBoard::onBoardTouchBegan(kiln::Touch* touch)
{
    // A touch that a part claimed is that part's; the board scrolls under
    // it only until the part is picked up.
    if (!isGestureHeld())
        beginGesture(BoardGesture::Kind::BoardScroll, touch);
}

void CircuitBoard::onBoardTouchEnded(kiln::Touch* touch)
{
    if (_gesture.holds(BoardGesture::Kind::BoardScroll) && _gesture.touch == touch)
        endGesture(GestureEnd::Release, touch);
}

void CircuitBoard::onBoardTouchCancelled(kiln::Touch* touch)
{
    if (_gesture.holds(BoardGesture::Kind::BoardScroll) && _gesture.touch == touch)
        endGesture(GestureEnd::Cancel, touch);
}

void CircuitBoard::showVanishingParts(bool shown)
{
    for (TolvPartSprite* part : _vanishing)
        part->setVisible(shown);
}

// ---- Palette drag ----------------------------------------------------------

bool CircuitBoard::onPaletteTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    // One gesture at a time: a second ghost would be left behind.
    if (_scene.savedList().isOpen() || _gesture.isPartTouch() || _gesture.holds(BoardGesture::Kind::PaletteDrag) ||
        !_scene.touchIn(touch, event))
        return false;
    auto* icon = static_cast<TolvPartSprite*>(event->getCurrentTarget());
    auto* ghost = TolvPartSprite::create(g_sParts[icon->spriteType]);
    if (!ghost)
        return false;
    ghost->spriteType = icon->spriteType;
    ghost->setOpacity(kGhostOpacity);
    ghost->setPosition(icon->getParent()->convertToWorldSpace(icon->getPosition()));
    _scene.addChild(ghost);
    beginGesture(BoardGesture::Kind::PaletteDrag, touch);
    ghost->retain();
    _gesture.ghost = ghost;
    _gesture.grabOffset = ghost->getPosition() - touch->getLocation();
    return true;
}

void CircuitBoard::onPaletteTouchMoved(kiln::Touch* touch, kiln::Event*)
{
    if (!_gesture.holds(BoardGesture::Kind::PaletteDrag) || _gesture.touch != touch)
        return;
    followPalettePointer(touch->getLocation());
}

void CircuitBoard::onPaletteTouchEnded(kiln::Touch* touch, kiln::Event*)
{
    if (!_gesture.holds(BoardGesture::Kind::PaletteDrag) || _gesture.touch != touch)
        return;
    endGesture(GestureEnd::Release, touch);
}

void CircuitBoard::onPaletteTouchCancelled(kiln::Touch* touch, kiln::Event*)
{
    // A drop taken away (by an alert) is put down where it lies.
    if (!_gesture.holds(BoardGesture::Kind::PaletteDrag) || _gesture.touch != touch)
        return;
    endGesture(GestureEnd::Cancel, touch);
}

void CircuitBoard::followPalettePointer(Vec2 location)
{
    TolvPartSprite* ghost = _gesture.ghost;
    if (!ghost || !view())
        return;
    const Vec2 ghostAt = location + _gesture.grabOffset;
    kiln::Node* container = view()->getContainer();
    const float zoom = view()->getZoomScale();
    if (_gesture.dropped)
    {
        if (zoom <= 0.0f)
            return;
        // The pointer's whole way since the last move, measured where it
        // lies now: no move is lost, and a zoom meanwhile does not leave the
        // part off the pointer.
        const Vec2 underPointer = container->convertToNodeSpace(ghostAt);
        const Vec2 delta = underPointer - _gesture.dropUnderPointer;
        // A release where the last move left the pointer moves nothing.
        if (delta == Vec2::ZERO)
            return;
        _gesture.dropUnderPointer = underPointer;
        setTargetPosition(_gesture.dropped, delta);
        return;
    }
    ghost->setPosition(ghostAt);
    // Still touching the palette strip of a menu resting at its bar.
    const float visibleHeight = kiln::Director::getInstance()->getVisibleSize().height;
    const float ghostHeight = ghost->getContentSize().height;
    if (ghostAt.y > visibleHeight - kPaletteStripBottom - ghostHeight / 2)
        return;
    if (zoom <= 0.0f)
        return;
    if (TolvPartSprite* part = dropFromGhost())
    {
        _gesture.dropUnderPointer = container->convertToNodeSpace(ghostAt);
        Vec2 at = _gesture.dropUnderPointer;
        setRegulationPosition(part, at);
    }
}

TolvPartSprite* CircuitBoard::dropFromGhost()
{
    TolvPartSprite* ghost = _gesture.ghost;
    auto* part = TolvPartSprite::create(g_sParts[ghost->spriteType]);
    if (!part)
        return nullptr;
    ghost->setVisible(false);
    part->setOpacity(kGhostOpacity);
    view()->addChild(part);
    part->spriteType = ghost->spriteType;
    part->retain();
    _gesture.dropped = part;
    setNewPart(part);
    return part;
}

// ---- A touch on a board part ------------------------------------------------

bool CircuitBoard::onPartTouchBegan(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    // A part that is vanishing after deletion is no longer on the board; a
    // second touch while one gesture is held is no one's.
    if (_gesture.isPartTouch() || _gesture.holds(BoardGesture::Kind::PaletteDrag) || !_parts.contains(part))
        return false;
    const Vec2 location = kiln::Director::getInstance()->convertToGL(touch->getLocationInView());
    if (!isHitSprite(part, location))
        return false;
    beginGesture(BoardGesture::Kind::PartPress, touch);
    part->retain();
    _gesture.part = part;
    const unsigned serial = _gesture.serial;
    _scene.runAction(kiln::Sequence::create(kiln::DelayTime::create(kPickUpDelay),
                                     kiln::CallFunc::create([this, serial, touch] { pickUpPart(serial, touch); }),
                                     nullptr));
    return true;
}

bool CircuitBoard::isPartGestureCurrent(unsigned serial, kiln::Touch* touch) const
{
    return _gesture.isPartTouch() && _gesture.serial == serial && _gesture.touch == touch && _gesture.holdingStill &&
           _parts.contains(_gesture.part);
}

void CircuitBoard::pickUpPart(unsigned serial, kiln::Touch* touch)
{
    if (!isPartGestureCurrent(serial, touch) || !_gesture.holds(BoardGesture::Kind::PartPress))
        return;
    _gesture.kind = BoardGesture::Kind::PartDrag;
    _gesture.part->setOpacity(kPickedUpOpacity);
    if (view())
        view()->setTouchEnabled(false);
    // The press stopped any glide, and the board no longer follows the
    // pointer: it stands still until the part is put down, so the drag's
    // end photographs it (its scroll view would have said so at the touch's
    // end, which it no longer sees).
    _scene.boardZoom().stopScrolling();
    if (_trash)
    {
        // The trash shows closed until the part is over it, and a fade-out
        // still running from the last drag must not hide it again.
        _trash->stopAllActions();
        _trash->setTexture(kTrashClosed);
        _trash->runAction(kiln::FadeIn::create(kTrashFade));
    }
    _scene.runAction(kiln::Sequence::create(kiln::DelayTime::create(kChainPickUpDelay),
                                     kiln::CallFunc::create([this, serial, touch] { enterChainDrag(serial, touch); }),
                                     nullptr));
}

void CircuitBoard::enterChainDrag(unsigned serial, kiln::Touch* touch)
{
    if (!isPartGestureCurrent(serial, touch) || !_gesture.holds(BoardGesture::Kind::PartDrag))
        return;
    _gesture.kind = BoardGesture::Kind::ChainDrag;
    _chainDrag.enterChainDragMode(_gesture.part);
}

void CircuitBoard::onPartTouchMoved(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    if (!_gesture.isPartTouch() || part != _gesture.part || touch != _gesture.touch)
        return;
    Vec2 delta = touch->getDelta();
    if (delta.length() > 0.0f)
        _gesture.holdingStill = false;
    if (!_gesture.isPickedUp())
        return;
    const float zoom = view() ? view()->getZoomScale() : 0.0f;
    if (zoom <= 0.0f)
        return;
    const Vec2 location = touch->getLocation();
    delta = delta / zoom;
    // Near a zoom of 0 (the wheel mid-burst) a pointer's step is a huge way
    // in board units. No move goes further than across the board, so that
    // the clamps after it, which shift parts back by the overshoot, stay
    // exact in floats.
    if (view())
    {
        const kiln::Size content = view()->getContentSize();
        delta.x = std::max(-content.width, std::min(delta.x, content.width));
        delta.y = std::max(-content.height, std::min(delta.y, content.height));
    }
    _gesture.dragTotal += delta;
    if (_chainDrag.isActive())
    {
        _chainDrag.setChainPosition(delta);
        for (TolvPartSprite* member : _chainDrag.chain())
            checkNearTrash(member, location);
        return;
    }
    setTargetPosition(part, delta);
    checkNearTrash(part, location);
}

void CircuitBoard::onPartTouchEnded(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    if (!_gesture.isPartTouch() || part != _gesture.part || touch != _gesture.touch)
        return;
    endGesture(GestureEnd::Release, touch);
}

void CircuitBoard::onPartTouchCancelled(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    if (!_gesture.isPartTouch() || part != _gesture.part || touch != _gesture.touch)
        return;
    // What was moved stays where it was put down, kept as a release keeps
    // it; the board, the trash and the parts' looks are as before the drag.
    endGesture(GestureEnd::Cancel, touch);
}

void CircuitBoard::putDownParts(TolvPartSprite* part)
{
    if (view())
        view()->setTouchEnabled(true);
    if (_trash)
    {
        _trash->stopAllActions();
        _trash->runAction(kiln::FadeOut::create(kTrashFade));
    }
    kiln::Vector<TolvPartSprite*> held;
    if (_chainDrag.isActive())
        held = _chainDrag.chain();
    else
        held.pushBack(part);
    for (TolvPartSprite* member : held)
    {
        member->setOpacity(kOpaque);
        // Not left tinted as over the trash.
        member->setColor(kiln::Color3B::WHITE);
    }
}

void CircuitBoard::turnPart(TolvPartSprite* part)
{
    // Its ends are linked anew where they lie when the gesture ends.
    part->setRotation(part->getRotation() + kTapTurn);
    Vec2 position = part->getPosition();
    setRegulationPosition(part, position);
}

void CircuitBoard::settleAndSave()
{
    linkLyingEnds();
    _scene.boardChanged();
}

Vec2 CircuitBoard::boardPosition(FitablePoint* end)
{
    return getScrollPoint(end->owner, end->position);
}

BoardLinks::End CircuitBoard::endOnBoard(FitablePoint* end)
{
    BoardLinks::End seen;
    seen.end = end;
    seen.at = boardPosition(end);
    seen.inward = getScrollPoint(end->owner, end->directionPoint) - seen.at;
    return seen;
}

std::vector<BoardLinks::End> CircuitBoard::endsOnBoard()
{
    std::vector<BoardLinks::End> ends;
    ends.reserve(static_cast<size_t>(_parts.size()) * 2);
    for (TolvPartSprite* part : _parts)
    {
        ends.push_back(endOnBoard(&part->fitA));
        ends.push_back(endOnBoard(&part->fitB));
    }
    return ends;
}

void CircuitBoard::linkLyingEnds()
{
    if (view())
        BoardLinks(endsOnBoard()).linkAll();
}

void CircuitBoard::link(FitablePoint* mine, FitablePoint* other)
{
    if (!mine || !other || mine->owner == other->owner)
        return;
    resetFitPoint(mine);
    resetFitPoint(other);
    mine->linkedPart = other->owner;
    other->linkedPart = mine->owner;
}

void CircuitBoard::dropStaleLink(FitablePoint* end)
{
    TolvPartSprite* neighbour = end ? end->linkedPart : nullptr;
    if (!neighbour)
        return;
    const Vec2 at = boardPosition(end);
    for (FitablePoint* theirs : {&neighbour->fitA, &neighbour->fitB})
    {
        if (theirs->linkedPart == end->owner && boardPosition(theirs).distance(at) < BoardLinks::kLinkReach)
            return;
    }
    resetFitPoint(end);
}

void CircuitBoard::snapTo(TolvPartSprite* part, FitablePoint* mine, FitablePoint* other)
{
    link(mine, other);
    _snapAnchor = other;
    _snappedEnd = mine;
    _snapPoint = boardPosition(mine);
    _positionBeforeSnap = part->getPosition();
    _rotationBeforeSnap = static_cast<int32_t>(part->getRotation());
    _dragSinceSnap = Vec2::ZERO;
}

void CircuitBoard::putBackUnderFinger(TolvPartSprite* part)
{
    part->setRotation(static_cast<float>(_rotationBeforeSnap));
    Vec2 underFinger = _positionBeforeSnap + _dragSinceSnap;
    setRegulationPosition(part, underFinger);
}

void CircuitBoard::forgetSnap()
{
    _snappedEnd = nullptr;
    _snapAnchor = nullptr;
    _dragSinceSnap = Vec2::ZERO;
}

bool CircuitBoard::findSnap(FitablePoint* first, FitablePoint* second,
                            const std::function<bool(TolvPartSprite*)>& skip, FitablePoint*& mine,
                            FitablePoint*& other)
{
    float best = kNoCandidate;
    mine = nullptr;
    other = nullptr;
    for (FitablePoint* end : {first, second})
    {
        if (FitablePoint* theirs = nearestFreeEnd(end, kSnapReach, best, skip))
        {
            mine = end;
            other = theirs;
        }
    }
    return mine != nullptr;
}

bool CircuitBoard::pulledOffSnap(Vec2 delta)
{
    _dragSinceSnap += delta;
    return boardPosition(_snapAnchor).distance(_snapPoint + _dragSinceSnap) > kUnsnapDistance;
}

void CircuitBoard::setTargetPosition(TolvPartSprite* part, Vec2 delta)
{
    if (_snapAnchor)
    {
        if (!pulledOffSnap(delta))
            return;
        putBackUnderFinger(part);
        resetFitPoint(&part->fitA);
        resetFitPoint(&part->fitB);
        forgetSnap();
        return;
    }

    Vec2 position = part->getPosition() + delta;
    setRegulationPosition(part, position);
    dropStaleLink(&part->fitA);
    dropStaleLink(&part->fitB);

    FitablePoint* mine = nullptr;
    FitablePoint* other = nullptr;
    if (!findSnap(&part->fitA, &part->fitB, [part](TolvPartSprite* candidate) { return candidate == part; }, mine,
                  other))
        return;
    FitablePoint* opposite = mine == &part->fitA ? &part->fitB : &part->fitA;

    const int angle = getAngle(mine, other);
    if (facesForSnap(angle))
    {
        snapTo(part, mine, other);
        if (angle != 180)
            part->setRotation(static_cast<float>(_rotationBeforeSnap + 180 - angle));
        // From where the part actually stands: near the board's edge the
        // clamped position differs from where the finger would take it.
        Vec2 onAnchor = part->getPosition() + (boardPosition(other) - boardPosition(mine));
        setRegulationPosition(part, onAnchor);
    }
    setSearchFitPoint(opposite);
}

void CircuitBoard::setRegulationPosition(TolvPartSprite* part, Vec2& position)
{
    if (view())
    {
        const kiln::Size box = part->getBoundingBox().size;
        const kiln::Size content = view()->getContentSize();
        position.x = std::max(box.width / 2, std::min(position.x, content.width - box.width / 2));
        position.y = std::max(box.height / 2, std::min(position.y, content.height - box.height / 2));
        part->setPosition(position);
        // A turned part's box comes through its rotation in floats and can
        // stand a rounding step past the edge the centre was clamped to:
        // moved back by what it lies past, at least a float step.
        auto back = [](float at, float low, float high, float limit) {
            if (low < 0.0f)
                return std::max(std::nextafter(at, at + 1.0f), at - low);
            if (high > limit)
                return std::min(std::nextafter(at, at - 1.0f), at - (high - limit));
            return at;
        };
        for (int step = 0; step < 16; ++step)
        {
            const kiln::Rect on = part->getBoundingBox();
            if (on.size.width > content.width || on.size.height > content.height)
                break;
            const Vec2 moved(back(position.x, on.getMinX(), on.getMaxX(), content.width),
                             back(position.y, on.getMinY(), on.getMaxY(), content.height));
            if (moved == position)
                break;
            position = moved;
            part->setPosition(position);
        }
        return;
    }
    part->setPosition(position);
}

kiln::Rect CircuitBoard::boxOf(const kiln::Vector<TolvPartSprite*>& parts)
{
    kiln::Rect box;
    bool first = true;
    for (TolvPartSprite* part : parts)
    {
        const kiln::Rect own = part->getBoundingBox();
        box = first ? own : box.unionWithRect(own);
        first = false;
    }
    return box;
}

Vec2 CircuitBoard::keepOnBoard(const kiln::Vector<TolvPartSprite*>& parts)
{
    if (!view() || parts.empty())
        return Vec2::ZERO;
    const kiln::Rect box = boxOf(parts);
    const kiln::Size content = view()->getContentSize();
    // Each axis alone; a box wider than the board keeps its lower edge on it.
    auto shiftInto = [](float low, float high, float limit) {
        if (high > limit)
            return std::max(limit - high, -low);
        if (low < 0.0f)
            return -low;
        return 0.0f;
    };
    const Vec2 shift(shiftInto(box.getMinX(), box.getMaxX(), content.width),
                     shiftInto(box.getMinY(), box.getMaxY(), content.height));
    if (shift != Vec2::ZERO)
    {
        // Each part's own clamp after the shift: in floats the shift can
        // leave the part at the edge a rounding step past it.
        for (TolvPartSprite* part : parts)
        {
            Vec2 shifted = part->getPosition() + shift;
            setRegulationPosition(part, shifted);
        }
    }
    return shift;
}

bool CircuitBoard::liesOnBoard(const kiln::Vector<TolvPartSprite*>& parts) const
{
    if (!view() || parts.empty())
        return true;
    const kiln::Rect box = boxOf(parts);
    const kiln::Size content = view()->getContentSize();
    // Within rounding: a part clamped to the edge lies on it.
    constexpr float kSlack = 0.01f;
    return box.getMinX() >= -kSlack && box.getMinY() >= -kSlack && box.getMaxX() <= content.width + kSlack &&
           box.getMaxY() <= content.height + kSlack;
}

void CircuitBoard::setSearchFitPoint(FitablePoint* end)
{
    if (!end || !view())
        return;
    const BoardLinks ends(endsOnBoard());
    const BoardLinks::End* found = ends.nearest(endOnBoard(end), [end](const BoardLinks::End& theirs) {
        return !theirs.end->linkedPart || theirs.end->linkedPart == end->owner;
    });
    if (found && getAngle(end, found->end) == 180)
        link(end, found->end);
}

FitablePoint* CircuitBoard::nearestFreeEnd(FitablePoint* end, float reach, float& best,
                                            const std::function<bool(TolvPartSprite*)>& skip)
{
    const Vec2 at = boardPosition(end);
    FitablePoint* found = nullptr;
    for (TolvPartSprite* candidate : _parts)
    {
        if (skip(candidate))
            continue;
        for (FitablePoint* theirs : {&candidate->fitA, &candidate->fitB})
        {
            if (theirs->linkedPart && theirs->linkedPart != end->owner)
                continue;
            const float distance = boardPosition(theirs).distance(at);
            if (distance < reach && distance < best)
            {
                best = distance;
                found = theirs;
            }
        }
    }
    return found;
}

void CircuitBoard::checkNearTrash(TolvPartSprite* part, Vec2 location)
{
    if (!_trash)
        return;
    if (_trash->getBoundingBox().containsPoint(location))
    {
        _trash->setTexture(kTrashOpen);
        part->setColor(kOverTrashTint);
    }
    else
    {
        _trash->setTexture(kTrashClosed);
        part->setColor(kiln::Color3B::WHITE);
    }
}

void CircuitBoard::setTrashEnd(TolvPartSprite* part, Vec2 location)
{
    if (!_trash || !_trash->getBoundingBox().containsPoint(location) || !_parts.contains(part))
        return;
    _scene.sideMenu().countPartRemoved(part->spriteType);
    resetFitPoint(&part->fitA);
    resetFitPoint(&part->fitB);
    // Whatever an earlier fault left behind, no end may keep pointing at a
    // part that is about to be freed.
    for (TolvPartSprite* other : _parts)
    {
        for (FitablePoint* end : {&other->fitA, &other->fitB})
        {
            if (end->linkedPart == part)
                end->linkedPart = nullptr;
        }
    }
    _parts.eraseObject(part);
    _vanishing.pushBack(part);

    part->setColor(kiln::Color3B::WHITE);
    kiln::Vector<kiln::FiniteTimeAction*> vanish;
    for (const char* frame : kVanishFrames)
    {
        vanish.pushBack(kiln::CallFunc::create([part, frame] { part->setTexture(frame); }));
        vanish.pushBack(kiln::DelayTime::create(kVanishFrameTime));
    }
    vanish.pushBack(kiln::CallFunc::create([this, part] { _vanishing.eraseObject(part); }));
    vanish.pushBack(kiln::RemoveSelf::create(true));
    part->runAction(kiln::Sequence::create(vanish));
}

// ---- The circuit as stored -----------------------------------------------

std::vector<CircuitPartRecord> CircuitBoard::records() const
{
    std::vector<CircuitPartRecord> records;
    records.reserve(static_cast<size_t>(_parts.size()));
    for (TolvPartSprite* part : _parts)
    {
        CircuitPartRecord record;
        record.type = part->spriteType;
        record.rot = static_cast<double>(part->getRotation());
        record.x = static_cast<double>(part->getPositionX());
        record.y = static_cast<double>(part->getPositionY());
        records.push_back(record);
    }
    return records;
}

void CircuitBoard::placeParts(const std::vector<CircuitPartRecord>& records)
{
    kiln::extension::ScrollView* board = view();
    if (!board)
        return;
    for (const CircuitPartRecord& record : records)
    {
        auto* part = TolvPartSprite::create(g_sParts[record.type]);
        if (!part)
        {
            kiln::log("TolvarunScene: cannot make a part from %s", g_sParts[record.type].c_str());
            continue;
        }
        part->setPosition(Vec2(static_cast<float>(record.x), static_cast<float>(record.y)));
        part->setRotation(static_cast<float>(static_cast<int>(record.rot)));
        board->addChild(part);
        part->spriteType = static_cast<SpriteType>(record.type);
        setNewPart(part);
    }
    linkLyingEnds();
}

void CircuitBoard::clearCircuit()
{
    // Whatever is held is put down, and saved to its circuit, before the
    // parts it holds go.
    endHeldGesture();
    // Removing a part drops it from the vector's hold; keep each alive until
    // it is off the board. Parts still vanishing go at once, not over the
    // next circuit.
    kiln::Vector<TolvPartSprite*> parts = _parts;
    parts.pushBack(_vanishing);
    _parts.clear();
    _vanishing.clear();
    for (TolvPartSprite* part : parts)
        part->removeFromParentAndCleanup(true);
    _scene.sideMenu().clearCounts();
    if (kiln::extension::ScrollView* board = view())
    {
        const kiln::Size viewSize = board->getViewSize();
        board->setZoomScale(1.0f);
        board->setContentOffset(Vec2(-0.5f * viewSize.width, -0.5f * viewSize.height), false);
    }
}
