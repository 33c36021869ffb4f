#include "CircuitBoard.h"

#include <algorithm>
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

bool CircuitBoard::onPaletteTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    // One ghost at a time: a second one would be left behind on the scene.
    if (_scene.savedList().isOpen() || _paletteGhost || !_scene.touchIn(touch, event))
        return false;
    auto* icon = static_cast<TolvPartSprite*>(event->getCurrentTarget());
    auto* ghost = TolvPartSprite::create(g_sParts[icon->spriteType]);
    if (!ghost)
        return false;
    ghost->spriteType = icon->spriteType;
    ghost->setOpacity(kGhostOpacity);
    ghost->setPosition(icon->getParent()->convertToWorldSpace(icon->getPosition()));
    _scene.addChild(ghost);
    _paletteGhost = ghost;
    return true;
}

void CircuitBoard::onPaletteTouchMoved(kiln::Touch* touch, kiln::Event*)
{
    if (!_paletteGhost)
        return;
    const Vec2 ghostAt = _paletteGhost->getPosition();
    const float visibleHeight = kiln::Director::getInstance()->getVisibleSize().height;
    const float ghostHeight = _paletteGhost->getContentSize().height;
    if (ghostAt.y > visibleHeight - kPaletteStripBottom - ghostHeight / 2)
    {
        _paletteGhost->setPosition(ghostAt + touch->getDelta());
        return;
    }
    const float zoom = view() ? view()->getZoomScale() : 0.0f;
    if (zoom <= 0.0f)
        return;
    if (_droppedPart)
    {
        setTargetPosition(_droppedPart, touch->getDelta() / zoom);
        return;
    }
    auto* part = TolvPartSprite::create(g_sParts[_paletteGhost->spriteType]);
    if (!part)
        return;
    _paletteGhost->setVisible(false);
    const Vec2 offset = view()->getContentOffset();
    part->spriteType = _paletteGhost->spriteType;
    part->setOpacity(kGhostOpacity);
    view()->addChild(part);
    Vec2 at((ghostAt.x - offset.x) / zoom, (ghostAt.y - offset.y) / zoom);
    // A ghost at the window's edge may hang over the board's edge.
    setRegulationPosition(part, at);
    _droppedPart = part;
    setNewPart(part);
}

void CircuitBoard::onPaletteTouchEnded(kiln::Touch*, kiln::Event*)
{
    if (_droppedPart)
        _droppedPart->setOpacity(kOpaque);
    if (_paletteGhost)
        _paletteGhost->removeFromParentAndCleanup(true);
    _snapAnchor = nullptr;
    _snappedEnd = nullptr;
    // The next drag's unsnap distance must not start with this drag's pull.
    _dragSinceSnap = Vec2::ZERO;
    _paletteGhost = nullptr;
    _droppedPart = nullptr;
    endGesture();
}

bool CircuitBoard::onPartTouchBegan(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    // A part that is vanishing after deletion is no longer on the board; nor
    // is a touched part the board was cleared of mid-gesture, which must not
    // block every later press.
    if ((_touchedPart && _parts.contains(_touchedPart)) || !_parts.contains(part))
        return false;
    if (_touchedPart)
    {
        if (view())
            view()->setTouchEnabled(true);
        resetPartTouch();
    }
    const Vec2 location = kiln::Director::getInstance()->convertToGL(touch->getLocationInView());
    if (!isHitSprite(part, location))
        return false;
    _touchedPart = part;
    _trackedTouch = touch;
    const unsigned gesture = ++_partGesture;
    _scene.runAction(kiln::Sequence::create(kiln::DelayTime::create(kPickUpDelay),
                                     kiln::CallFunc::create([this, gesture, touch] { pickUpPart(gesture, touch); }),
                                     nullptr));
    return true;
}

bool CircuitBoard::isPartGestureCurrent(unsigned gesture, kiln::Touch* touch) const
{
    return _touchedPart && _parts.contains(_touchedPart) && _holdingStill && _trackedTouch == touch &&
           _partGesture == gesture;
}

void CircuitBoard::pickUpPart(unsigned gesture, kiln::Touch* touch)
{
    if (!isPartGestureCurrent(gesture, touch))
        return;
    _touchedPart->setOpacity(kPickedUpOpacity);
    _partDragMode = true;
    if (view())
        view()->setTouchEnabled(false);
    if (_trash)
    {
        // The trash shows closed until the part is over it, and a fade-out
        // still running from the last drag must not hide it again.
        _trash->stopAllActions();
        _trash->setTexture(kTrashClosed);
        _trash->runAction(kiln::FadeIn::create(kTrashFade));
    }
    _scene.runAction(kiln::Sequence::create(kiln::DelayTime::create(kChainPickUpDelay),
                                     kiln::CallFunc::create([this, gesture, touch] {
                                         if (isPartGestureCurrent(gesture, touch))
                                             _chainDrag.enterChainDragMode(_touchedPart);
                                     }),
                                     nullptr));
}

void CircuitBoard::onPartTouchMoved(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    if (part != _touchedPart || touch != _trackedTouch)
        return;
    Vec2 delta = touch->getDelta();
    if (delta.length() > 0.0f)
        _holdingStill = false;
    if (!_partDragMode)
        return;
    const float zoom = view() ? view()->getZoomScale() : 0.0f;
    if (zoom <= 0.0f)
        return;
    const Vec2 location = touch->getLocation();
    delta = delta / zoom;
    _partDragTotal += delta;
    if (_chainDrag.isActive())
    {
        _chainDrag.setChainPosition(delta);
        for (TolvPartSprite* member : _chainDrag.chain())
            checkNearTrash(member, location);
        return;
    }
    setTargetPosition(_touchedPart, delta);
    checkNearTrash(_touchedPart, location);
}

void CircuitBoard::onPartTouchEnded(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    if (part != _touchedPart || touch != _trackedTouch)
        return;
    if (_partDragMode)
    {
        putDownParts();
        // Only a part that was dragged there is thrown away: one lying under
        // the hidden trash is not deleted by pressing it.
        if (_partDragTotal != Vec2::ZERO)
        {
            const Vec2 location = touch->getLocation();
            if (_chainDrag.isActive())
            {
                for (TolvPartSprite* member : _chainDrag.chain())
                    setTrashEnd(member, location);
            }
            else
            {
                setTrashEnd(_touchedPart, location);
            }
        }
    }
    if (!_scene.boardZoom().isScrolling() && _partDragTotal == Vec2::ZERO && !_chainDrag.isActive() &&
        _parts.contains(_touchedPart))
        turnPart(_touchedPart);
    resetPartTouch();
    endGesture();
}

void CircuitBoard::onPartTouchCancelled(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    if (part != _touchedPart || touch != _trackedTouch)
        return;
    // A cancelled drag must not leave the board frozen, the trash shown and
    // the parts faded or tinted as over the trash.
    if (_partDragMode)
    {
        putDownParts();
        if (_chainDrag.isActive())
        {
            for (TolvPartSprite* member : _chainDrag.chain())
                member->setColor(kiln::Color3B::WHITE);
        }
        else
        {
            _touchedPart->setColor(kiln::Color3B::WHITE);
        }
    }
    resetPartTouch();
    // What was moved stays where it was put down, kept as a release keeps it.
    endGesture();
}

void CircuitBoard::putDownParts()
{
    if (view())
        view()->setTouchEnabled(true);
    if (_trash)
    {
        _trash->stopAllActions();
        _trash->runAction(kiln::FadeOut::create(kTrashFade));
    }
    if (_chainDrag.isActive())
    {
        for (TolvPartSprite* member : _chainDrag.chain())
            member->setOpacity(kOpaque);
    }
    else
    {
        _touchedPart->setOpacity(kOpaque);
    }
}

void CircuitBoard::turnPart(TolvPartSprite* part)
{
    // Its ends are linked anew where they lie when the gesture ends.
    part->setRotation(part->getRotation() + kTapTurn);
    Vec2 position = part->getPosition();
    setRegulationPosition(part, position);
}

void CircuitBoard::endGesture()
{
    linkLyingEnds();
    _scene.boardChanged();
}

void CircuitBoard::resetPartTouch()
{
    _touchedPart = nullptr;
    _trackedTouch = nullptr;
    _holdingStill = true;
    _partDragMode = false;
    _scene.boardZoom().skipNextBoardTapEnd();
    _snapAnchor = nullptr;
    _snappedEnd = nullptr;
    _partDragTotal = Vec2::ZERO;
    _dragSinceSnap = Vec2::ZERO;
    _chainDrag.reset();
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
    }
    part->setPosition(position);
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

    part->setColor(kiln::Color3B::WHITE);
    kiln::Vector<kiln::FiniteTimeAction*> vanish;
    for (const char* frame : kVanishFrames)
    {
        vanish.pushBack(kiln::CallFunc::create([part, frame] { part->setTexture(frame); }));
        vanish.pushBack(kiln::DelayTime::create(kVanishFrameTime));
    }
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
    // Removing a part drops it from the vector's hold; keep each alive until
    // it is off the board.
    kiln::Vector<TolvPartSprite*> parts = _parts;
    _parts.clear();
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
