#include "TolvarunScene.h"

#include <new>

#include "2d/Label.h"
#include "2d/RenderTexture.h"
#include "2d/Scene.h"
#include "2d/Sprite.h"
#include "base/Director.h"

#include "HelpView.h"
#include "LoadingLayer.h"

using kiln::Vec2;

kiln::Scene* TolvarunScene::createScene()
{
    auto* scene = kiln::Scene::create();
    auto* layer = TolvarunScene::create();
    if (!scene || !layer)
        return nullptr;
    scene->addChild(layer);
    return scene;
}

TolvarunScene* TolvarunScene::create()
{
    auto* scene = new (std::nothrow) TolvarunScene();
    if (scene && scene->init())
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

TolvarunScene::TolvarunScene()
{
    _clock = [] {
        timeval tv = {};
        gettimeofday(&tv, nullptr);
        return tv;
    };
}

TolvarunScene::~TolvarunScene()
{
    for (int i = 0; i < kSpriteTypeCount; ++i)
    {
        if (_paletteIcons[i])
            _paletteIcons[i]->release();
        if (_countLabels[i])
            _countLabels[i]->release();
    }
    if (_boardSnapshot)
        _boardSnapshot->release();
}

void TolvarunScene::setClock(Clock clock)
{
    _clock = std::move(clock);
}

timeval TolvarunScene::now() const
{
    return _clock();
}

void TolvarunScene::visit(kiln::Renderer* renderer, const kiln::Mat4& parentTransform, uint32_t parentFlags)
{
    const auto visible = kiln::Director::getInstance()->getVisibleSize();
    if (!getContentSize().equals(visible))
        setContentSize(visible);
    kiln::Layer::visit(renderer, parentTransform, parentFlags);
}

bool TolvarunScene::onTextFieldAttachWithIME(kiln::TextFieldTTF*)
{
    return false;
}

bool TolvarunScene::onTextFieldDetachWithIME(kiln::TextFieldTTF*)
{
    return false;
}

void TolvarunScene::editBoxEditingDidBegin(kiln::ui::EditBox*) {}
void TolvarunScene::editBoxEditingDidEnd(kiln::ui::EditBox*) {}
void TolvarunScene::editBoxTextChanged(kiln::ui::EditBox*, const std::string&) {}

// ---- Building the scene ------------------------------------------------

bool TolvarunScene::init()
{
    if (!kiln::Layer::init())
        return false;
    return true;
}

void TolvarunScene::buildBoard() {}
void TolvarunScene::buildTabLayer() {}
void TolvarunScene::buildSideMenu() {}
void TolvarunScene::buildPalette() {}
void TolvarunScene::buildList() {}
void TolvarunScene::registerListeners() {}
void TolvarunScene::startUp() {}

bool TolvarunScene::touchIn(kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::addPressButton(kiln::Sprite*, std::function<void()>) {}

void TolvarunScene::openHelpView() {}

// ---- Parts and their ends ----------------------------------------------

Vec2 TolvarunScene::getScrollPoint(TolvPartSprite*, Vec2 point)
{
    return point;
}

int TolvarunScene::AngleOf2Vector(Vec2, Vec2)
{
    return 0;
}

int TolvarunScene::getAngle(FitablePoint*, FitablePoint*)
{
    return 0;
}

void TolvarunScene::resetFitPoint(FitablePoint*) {}

bool TolvarunScene::isHitSprite(TolvPartSprite*, Vec2)
{
    return false;
}

void TolvarunScene::setNewPart(TolvPartSprite*) {}

void TolvarunScene::updatePartsNum(int) {}

// ---- Placing, snapping and deleting ------------------------------------

#include <algorithm>

#include "2d/CallFunc.h"
#include "2d/DelayTime.h"
#include "2d/FadeIn.h"
#include "2d/FadeOut.h"
#include "2d/RemoveSelf.h"
#include "2d/Sequence.h"
#include "base/Event.h"
#include "base/Log.h"
#include "base/Touch.h"

namespace {

// Board units: how near a dragged end must come to a free end to snap, and
// how far the finger must then pull away for the part to let go.
constexpr float kSnapReach = 30.0f;
constexpr float kUnsnapDistance = 30.0f;
// Board units: ends this near each other (and facing) lie against each other.
constexpr float kLinkReach = 5.0f;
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
constexpr uint8_t kChainOpacity = 100;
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

// Whether an angle between two inward directions lets two ends join: they
// must face each other at least square on.
bool facesForSnap(int angle)
{
    return angle < -89 || angle > 89;
}

} // namespace

bool TolvarunScene::onPaletteTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    // One ghost at a time: a second one would be left behind on the scene.
    if (_listOpen || _paletteGhost || !touchIn(touch, event))
        return false;
    auto* icon = static_cast<TolvPartSprite*>(event->getCurrentTarget());
    auto* ghost = TolvPartSprite::create(g_sParts[icon->spriteType]);
    if (!ghost)
        return false;
    ghost->spriteType = icon->spriteType;
    ghost->setOpacity(kGhostOpacity);
    ghost->setPosition(icon->getParent()->convertToWorldSpace(icon->getPosition()));
    addChild(ghost);
    _paletteGhost = ghost;
    return true;
}

void TolvarunScene::onPaletteTouchMoved(kiln::Touch* touch, kiln::Event*)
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
    const float zoom = _board ? _board->getZoomScale() : 0.0f;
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
    const Vec2 offset = _board->getContentOffset();
    part->spriteType = _paletteGhost->spriteType;
    part->setOpacity(kGhostOpacity);
    _board->addChild(part);
    Vec2 at((ghostAt.x - offset.x) / zoom, (ghostAt.y - offset.y) / zoom);
    // A ghost at the window's edge may hang over the board's edge.
    setRegulationPosition(part, at);
    _droppedPart = part;
    setNewPart(part);
}

void TolvarunScene::onPaletteTouchEnded(kiln::Touch*, kiln::Event*)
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
    saveData(_currentId);
    setScreenShot();
}

bool TolvarunScene::onPartTouchBegan(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    // A part that is vanishing after deletion is no longer on the board; nor
    // is a touched part the board was cleared of mid-gesture, which must not
    // block every later press.
    if ((_touchedPart && _parts.contains(_touchedPart)) || !_parts.contains(part))
        return false;
    if (_touchedPart)
    {
        if (_board)
            _board->setTouchEnabled(true);
        resetPartTouch();
    }
    const Vec2 location = kiln::Director::getInstance()->convertToGL(touch->getLocationInView());
    if (!isHitSprite(part, location))
        return false;
    _touchedPart = part;
    _trackedTouch = touch;
    const unsigned gesture = ++_partGesture;
    runAction(kiln::Sequence::create(kiln::DelayTime::create(kPickUpDelay),
                                     kiln::CallFunc::create([this, gesture, touch] { pickUpPart(gesture, touch); }),
                                     nullptr));
    return true;
}

bool TolvarunScene::isPartGestureCurrent(unsigned gesture, kiln::Touch* touch) const
{
    return _touchedPart && _parts.contains(_touchedPart) && _holdingStill && _trackedTouch == touch &&
           _partGesture == gesture;
}

void TolvarunScene::pickUpPart(unsigned gesture, kiln::Touch* touch)
{
    if (!isPartGestureCurrent(gesture, touch))
        return;
    _touchedPart->setOpacity(kPickedUpOpacity);
    _partDragMode = true;
    if (_board)
        _board->setTouchEnabled(false);
    if (_trash)
    {
        // The trash shows closed until the part is over it, and a fade-out
        // still running from the last drag must not hide it again.
        _trash->stopAllActions();
        _trash->setTexture(kTrashClosed);
        _trash->runAction(kiln::FadeIn::create(kTrashFade));
    }
    runAction(kiln::Sequence::create(kiln::DelayTime::create(kChainPickUpDelay),
                                     kiln::CallFunc::create([this, gesture, touch] {
                                         if (isPartGestureCurrent(gesture, touch))
                                             enterChainDragMode();
                                     }),
                                     nullptr));
}

void TolvarunScene::onPartTouchMoved(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    if (part != _touchedPart || touch != _trackedTouch)
        return;
    Vec2 delta = touch->getDelta();
    if (delta.length() > 0.0f)
        _holdingStill = false;
    if (!_partDragMode)
        return;
    const float zoom = _board ? _board->getZoomScale() : 0.0f;
    if (zoom <= 0.0f)
        return;
    const Vec2 location = touch->getLocation();
    delta = delta / zoom;
    _partDragTotal += delta;
    if (_chainDragMode)
    {
        setChainPosition(delta);
        for (TolvPartSprite* member : _chain)
            checkNearTrash(member, location);
        return;
    }
    setTargetPosition(_touchedPart, delta);
    checkNearTrash(_touchedPart, location);
}

void TolvarunScene::onPartTouchEnded(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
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
            if (_chainDragMode)
            {
                for (TolvPartSprite* member : _chain)
                    setTrashEnd(member, location);
            }
            else
            {
                setTrashEnd(_touchedPart, location);
            }
        }
    }
    if (!_scrolling && _partDragTotal == Vec2::ZERO && !_chainDragMode && _parts.contains(_touchedPart))
        turnPart(_touchedPart);
    resetPartTouch();
    saveData(_currentId);
    setScreenShot();
}

void TolvarunScene::onPartTouchCancelled(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    if (part != _touchedPart || touch != _trackedTouch)
        return;
    // A cancelled drag must not leave the board frozen and the parts faded.
    if (_partDragMode)
        putDownParts();
    resetPartTouch();
}

void TolvarunScene::putDownParts()
{
    if (_board)
        _board->setTouchEnabled(true);
    if (_trash)
    {
        _trash->stopAllActions();
        _trash->runAction(kiln::FadeOut::create(kTrashFade));
    }
    if (_chainDragMode)
    {
        for (TolvPartSprite* member : _chain)
            member->setOpacity(kOpaque);
    }
    else
    {
        _touchedPart->setOpacity(kOpaque);
    }
}

void TolvarunScene::turnPart(TolvPartSprite* part)
{
    part->setRotation(part->getRotation() + kTapTurn);
    Vec2 position = part->getPosition();
    setRegulationPosition(part, position);
    resetFitPoint(&part->fitA);
    resetFitPoint(&part->fitB);
    setSearchFitPoint(&part->fitA);
    setSearchFitPoint(&part->fitB);
}

void TolvarunScene::resetPartTouch()
{
    _touchedPart = nullptr;
    _trackedTouch = nullptr;
    _holdingStill = true;
    _partDragMode = false;
    _chainDragMode = false;
    _skipBoardTapEnd = true;
    _snapAnchor = nullptr;
    _snappedEnd = nullptr;
    _partDragTotal = Vec2::ZERO;
    _dragSinceSnap = Vec2::ZERO;
    _chainEndA = nullptr;
    _chainEndB = nullptr;
    _chain.clear();
}

Vec2 TolvarunScene::boardPosition(FitablePoint* end)
{
    return getScrollPoint(end->owner, end->position);
}

void TolvarunScene::link(FitablePoint* mine, FitablePoint* other)
{
    if (!mine || !other || mine->owner == other->owner)
        return;
    resetFitPoint(mine);
    resetFitPoint(other);
    mine->linkedPart = other->owner;
    other->linkedPart = mine->owner;
}

void TolvarunScene::dropStaleLink(FitablePoint* end)
{
    TolvPartSprite* neighbour = end ? end->linkedPart : nullptr;
    if (!neighbour)
        return;
    const Vec2 at = boardPosition(end);
    for (FitablePoint* theirs : {&neighbour->fitA, &neighbour->fitB})
    {
        if (theirs->linkedPart == end->owner && boardPosition(theirs).distance(at) < kLinkReach)
            return;
    }
    resetFitPoint(end);
}

void TolvarunScene::snapTo(TolvPartSprite* part, FitablePoint* mine, FitablePoint* other)
{
    link(mine, other);
    _snapAnchor = other;
    _snappedEnd = mine;
    _snapPoint = boardPosition(mine);
    _positionBeforeSnap = part->getPosition();
    _rotationBeforeSnap = static_cast<int32_t>(part->getRotation());
    _dragSinceSnap = Vec2::ZERO;
}

bool TolvarunScene::pulledOffSnap(Vec2 delta)
{
    _dragSinceSnap += delta;
    return boardPosition(_snapAnchor).distance(_snapPoint + _dragSinceSnap) > kUnsnapDistance;
}

void TolvarunScene::setTargetPosition(TolvPartSprite* part, Vec2 delta)
{
    if (_snapAnchor)
    {
        if (!pulledOffSnap(delta))
            return;
        part->setRotation(static_cast<float>(_rotationBeforeSnap));
        Vec2 underFinger = _positionBeforeSnap + _dragSinceSnap;
        setRegulationPosition(part, underFinger);
        resetFitPoint(&part->fitA);
        resetFitPoint(&part->fitB);
        _snappedEnd = nullptr;
        _snapAnchor = nullptr;
        _dragSinceSnap = Vec2::ZERO;
        return;
    }

    Vec2 position = part->getPosition() + delta;
    setRegulationPosition(part, position);
    dropStaleLink(&part->fitA);
    dropStaleLink(&part->fitB);

    float best = kNoCandidate;
    FitablePoint* mine = nullptr;
    FitablePoint* other = nullptr;
    FitablePoint* opposite = nullptr;
    for (FitablePoint* end : {&part->fitA, &part->fitB})
    {
        const Vec2 at = boardPosition(end);
        for (TolvPartSprite* candidate : _parts)
        {
            if (candidate == part)
                continue;
            for (FitablePoint* theirs : {&candidate->fitA, &candidate->fitB})
            {
                if (theirs->linkedPart && theirs->linkedPart != part)
                    continue;
                const float distance = boardPosition(theirs).distance(at);
                if (distance < kSnapReach && distance < best)
                {
                    best = distance;
                    mine = end;
                    other = theirs;
                    opposite = end == &part->fitA ? &part->fitB : &part->fitA;
                }
            }
        }
    }
    if (!mine)
        return;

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

void TolvarunScene::setRegulationPosition(TolvPartSprite* part, Vec2& position)
{
    if (_board)
    {
        const kiln::Size box = part->getBoundingBox().size;
        const kiln::Size content = _board->getContentSize();
        position.x = std::max(box.width / 2, std::min(position.x, content.width - box.width / 2));
        position.y = std::max(box.height / 2, std::min(position.y, content.height - box.height / 2));
    }
    part->setPosition(position);
}

void TolvarunScene::setSearchFitPoint(FitablePoint* end)
{
    if (!end)
        return;
    const Vec2 at = boardPosition(end);
    float best = kNoCandidate;
    FitablePoint* found = nullptr;
    for (TolvPartSprite* candidate : _parts)
    {
        if (candidate == end->owner)
            continue;
        for (FitablePoint* theirs : {&candidate->fitA, &candidate->fitB})
        {
            if (theirs->linkedPart && theirs->linkedPart != end->owner)
                continue;
            const float distance = boardPosition(theirs).distance(at);
            if (distance < kLinkReach && distance < best)
            {
                best = distance;
                found = theirs;
            }
        }
    }
    if (found && getAngle(end, found) == 180)
        link(end, found);
}

void TolvarunScene::checkNearTrash(TolvPartSprite* part, Vec2 location)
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

void TolvarunScene::setTrashEnd(TolvPartSprite* part, Vec2 location)
{
    if (!_trash || !_trash->getBoundingBox().containsPoint(location) || !_parts.contains(part))
        return;
    const int kind = part->spriteType;
    if (kind >= 0 && kind < kSpriteTypeCount && _counts[kind] > 0)
        --_counts[kind];
    updatePartsNum(kind);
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

// ---- Chain dragging ----------------------------------------------------

FitablePoint* TolvarunScene::findChainEnd(TolvPartSprite* touched, bool sideA)
{
    TolvPartSprite* previous = touched;
    TolvPartSprite* current = sideA ? touched->fitA.linkedPart : touched->fitB.linkedPart;
    // Each part is passed at most once on a sound chain; links broken in
    // only one direction could otherwise walk in a circle for ever.
    for (int64_t steps = 0; steps <= _parts.size(); ++steps)
    {
        if (current == touched)
            return nullptr;
        if (!current)
            return sideA ? &previous->fitA : &previous->fitB;
        FitablePoint& onSide = sideA ? current->fitA : current->fitB;
        if (onSide.linkedPart == previous)
            sideA = !sideA;
        previous = current;
        current = sideA ? current->fitA.linkedPart : current->fitB.linkedPart;
    }
    kiln::log("TolvarunScene: the chain of a part of kind %d does not end; dragged as a loop",
              static_cast<int>(touched->spriteType));
    return nullptr;
}

void TolvarunScene::enterChainDragMode()
{
    _chainDragMode = true;
    _snapAnchor = nullptr;
    _snappedEnd = nullptr;
    TolvPartSprite* touched = _touchedPart;
    _chainEndA = findChainEnd(touched, true);
    _chainEndB = findChainEnd(touched, false);
    // A chain has two free ends or none; with one missing it is moved as a
    // loop, which never snaps.
    if (!_chainEndA || !_chainEndB)
    {
        _chainEndA = nullptr;
        _chainEndB = nullptr;
    }
    TolvPartSprite* start = _chainEndA ? _chainEndA->owner : touched;
    _chain.clear();
    start->getChain(&_chain, nullptr);
    for (TolvPartSprite* member : _chain)
        member->setOpacity(kChainOpacity);
}

void TolvarunScene::setChainPosition(Vec2 delta)
{
    if (_snapAnchor)
    {
        if (pulledOffSnap(delta))
            unsnapChain();
        return;
    }

    for (TolvPartSprite* member : _chain)
        member->setPosition(member->getPosition() + delta);
    if (!_chainEndA)
        return;
    dropStaleLink(_chainEndA);
    dropStaleLink(_chainEndB);

    float best = kNoCandidate;
    FitablePoint* mine = nullptr;
    FitablePoint* other = nullptr;
    FitablePoint* opposite = nullptr;
    for (FitablePoint* end : {_chainEndA, _chainEndB})
    {
        const Vec2 at = boardPosition(end);
        for (TolvPartSprite* candidate : _parts)
        {
            if (_chain.contains(candidate))
                continue;
            for (FitablePoint* theirs : {&candidate->fitA, &candidate->fitB})
            {
                if (theirs->linkedPart && theirs->linkedPart != end->owner)
                    continue;
                const float distance = boardPosition(theirs).distance(at);
                if (distance < kSnapReach && distance < best)
                {
                    best = distance;
                    mine = end;
                    other = theirs;
                    opposite = end == _chainEndA ? _chainEndB : _chainEndA;
                }
            }
        }
    }
    if (!mine)
        return;

    if (facesForSnap(getAngle(mine, other)))
    {
        snapTo(mine->owner, mine, other);
        setChainPosition2(mine->owner, other->owner, mine->owner);
    }
    setSearchFitPoint(opposite);
}

void TolvarunScene::unsnapChain()
{
    TolvPartSprite* snapped = _snappedEnd->owner;
    snapped->setRotation(static_cast<float>(_rotationBeforeSnap));
    Vec2 underFinger = _positionBeforeSnap + _dragSinceSnap;
    setRegulationPosition(snapped, underFinger);
    if (_chain.size() > 1)
    {
        // The rest of the chain hangs on the snapped part's other end.
        FitablePoint* inner = _snappedEnd == &snapped->fitA ? &snapped->fitB : &snapped->fitA;
        if (inner->linkedPart)
            setChainPosition2(inner->linkedPart, snapped, snapped);
    }
    resetFitPoint(_chainEndA);
    resetFitPoint(_chainEndB);
    _snappedEnd = nullptr;
    _snapAnchor = nullptr;
    _dragSinceSnap = Vec2::ZERO;
}

void TolvarunScene::setChainPosition2(TolvPartSprite* start, TolvPartSprite* previous, TolvPartSprite* head)
{
    const int64_t count = _chain.size();
    // The chain holds each part once, so searching from either end finds
    // the same place.
    const int64_t first = _chain.getIndex(start);
    if (count == 0 || first < 0)
        return;
    if (head == _chain.at(0))
    {
        setChainFittingDelta(_chain.at(first), previous);
        for (int64_t i = first + 1; i < count; ++i)
            setChainFittingDelta(_chain.at(i), _chain.at(i - 1));
    }
    else if (head == _chain.at(count - 1))
    {
        setChainFittingDelta(_chain.at(first), previous);
        for (int64_t i = first - 1; i >= 0; --i)
            setChainFittingDelta(_chain.at(i), _chain.at(i + 1));
    }
}

void TolvarunScene::setChainFittingDelta(TolvPartSprite* part, TolvPartSprite* reference)
{
    FitablePoint* mine = part->fitA.linkedPart == reference ? &part->fitA : &part->fitB;
    FitablePoint* theirs = reference->fitA.linkedPart == part ? &reference->fitA : &reference->fitB;
    // Parts that are not linked have no ends to fit together.
    if (mine->linkedPart != reference || theirs->linkedPart != part)
        return;
    const int angle = getAngle(mine, theirs);
    if (angle != 180)
        part->setRotation(part->getRotation() + 180 - angle);
    part->setPosition(part->getPosition() + (boardPosition(theirs) - boardPosition(mine)));
}

// ---- Board zoom and scrolling ------------------------------------------

void TolvarunScene::scrollViewDidScroll(kiln::extension::ScrollView*) {}
void TolvarunScene::scrollViewScrollEnd(kiln::extension::ScrollView*) {}
void TolvarunScene::scrollViewDidZoom(kiln::extension::ScrollView*) {}
void TolvarunScene::scrollViewZoomEnd(kiln::extension::ScrollView*) {}
void TolvarunScene::onBoardTouchEnded(kiln::Touch*, kiln::Event*) {}
void TolvarunScene::onWheelScroll(kiln::EventMouse*) {}

bool TolvarunScene::onTapWatchTouchBegan(kiln::Touch*, kiln::Event*)
{
    return true;
}

void TolvarunScene::onTapWatchTouchMoved(kiln::Touch*, kiln::Event*) {}
void TolvarunScene::onTapWatchTouchEnded(kiln::Touch*, kiln::Event*) {}

// ---- Side menu ---------------------------------------------------------

void TolvarunScene::openMenuBar(bool) {}
void TolvarunScene::openMenuBarAll(bool) {}

bool TolvarunScene::onTabBaseTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

bool TolvarunScene::onSettingsTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::onSettingsTouchMoved(kiln::Touch*, kiln::Event*) {}
void TolvarunScene::onSettingsTouchEnded(kiln::Touch*, kiln::Event*) {}

bool TolvarunScene::onHandleTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::onHandleTouchMoved(kiln::Touch*, kiln::Event*) {}
void TolvarunScene::onHandleTouchEnded(kiln::Touch*, kiln::Event*) {}
void TolvarunScene::openServicePage() {}
void TolvarunScene::openMakerPage() {}

// ---- Circuit storage and thumbnails ------------------------------------

void TolvarunScene::saveData(const std::string&) {}
void TolvarunScene::loadData(const std::string&) {}
void TolvarunScene::clearCircuit() {}
void TolvarunScene::addNewCircuit(const std::string&) {}
void TolvarunScene::deleteData(const std::string&) {}
void TolvarunScene::saveCircuitName(const std::string&, const std::string&) {}
void TolvarunScene::setScreenShot() {}

// ---- Saved-circuit list ------------------------------------------------

void TolvarunScene::openLoadView(bool) {}
void TolvarunScene::setLoadView() {}
void TolvarunScene::setLoadViewAdd(const std::string&, const std::string&) {}
void TolvarunScene::setCircuitButton(TolvLoadSprite*) {}
void TolvarunScene::removeCircuitButton() {}
void TolvarunScene::setLoadViewDelete(TolvLoadSprite*) {}
void TolvarunScene::editBoxReturn(kiln::ui::EditBox*) {}

bool TolvarunScene::onListBackdropTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

bool TolvarunScene::onNewCircuitTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::onNewCircuit() {}

// ---- Account box and login ---------------------------------------------

bool TolvarunScene::onFieldTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::onAccountOk() {}
void TolvarunScene::login(std::string) {}
void TolvarunScene::onHttpRequestCompleted(kiln::network::HttpClient*, kiln::network::HttpResponse*) {}
void TolvarunScene::actionCodeBox() {}
