#include "ChainDrag.h"

#include <utility>
#include <vector>

#include "base/Log.h"

#include "CircuitBoard.h"

using kiln::Vec2;

namespace {

// A picked-up chain shows faded.
constexpr uint8_t kChainOpacity = 100;

} // namespace

ChainDrag::ChainDrag(CircuitBoard& board)
    : _board(board)
{
}

void ChainDrag::reset()
{
    _chainDragMode = false;
    _chainEndA = nullptr;
    _chainEndB = nullptr;
    _chain.clear();
}

FitablePoint* ChainDrag::findChainEnd(TolvPartSprite* touched, bool sideA)
{
    TolvPartSprite* previous = touched;
    TolvPartSprite* current = sideA ? touched->fitA.linkedPart : touched->fitB.linkedPart;
    // Each part is passed at most once on a sound chain; links broken in
    // only one direction could otherwise walk in a circle for ever.
    for (int64_t steps = 0; steps <= _board.parts().size(); ++steps)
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

void ChainDrag::enterChainDragMode(TolvPartSprite* touched)
{
    _chainDragMode = true;
    _board.forgetSnap();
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

void ChainDrag::setChainPosition(Vec2 delta)
{
    if (_board.isSnapped())
    {
        if (_board.pulledOffSnap(delta))
            unsnapChain();
        return;
    }

    for (TolvPartSprite* member : _chain)
        member->setPosition(member->getPosition() + delta);
    // The chain as a whole stays on the board, as a single part does.
    _board.keepOnBoard(_chain);
    if (!_chainEndA)
        return;
    _board.dropStaleLink(_chainEndA);
    _board.dropStaleLink(_chainEndB);

    FitablePoint* mine = nullptr;
    FitablePoint* other = nullptr;
    if (!_board.findSnap(_chainEndA, _chainEndB,
                         [this](TolvPartSprite* candidate) { return _chain.contains(candidate); }, mine, other))
        return;
    FitablePoint* opposite = mine == _chainEndA ? _chainEndB : _chainEndA;

    if (CircuitBoard::facesForSnap(_board.getAngle(mine, other)))
    {
        // A snap that would take part of the chain off the board is not
        // made: the chain stays where the finger took it.
        std::vector<std::pair<Vec2, float>> before;
        before.reserve(static_cast<size_t>(_chain.size()));
        for (TolvPartSprite* member : _chain)
            before.emplace_back(member->getPosition(), member->getRotation());
        _board.snapTo(mine->owner, mine, other);
        setChainPosition2(mine->owner, other->owner, mine->owner);
        if (!_board.liesOnBoard(_chain))
        {
            for (int64_t i = 0; i < _chain.size(); ++i)
            {
                _chain.at(i)->setRotation(before[static_cast<size_t>(i)].second);
                _chain.at(i)->setPosition(before[static_cast<size_t>(i)].first);
            }
            _board.resetFitPoint(mine);
            _board.forgetSnap();
        }
    }
    _board.setSearchFitPoint(opposite);
}

void ChainDrag::unsnapChain()
{
    FitablePoint* snappedEnd = _board.snappedEnd();
    TolvPartSprite* snapped = snappedEnd->owner;
    _board.putBackUnderFinger(snapped);
    if (_chain.size() > 1)
    {
        // The rest of the chain hangs on the snapped part's other end.
        FitablePoint* inner = snappedEnd == &snapped->fitA ? &snapped->fitB : &snapped->fitA;
        if (inner->linkedPart)
            setChainPosition2(inner->linkedPart, snapped, snapped);
    }
    _board.resetFitPoint(_chainEndA);
    _board.resetFitPoint(_chainEndB);
    _board.forgetSnap();
    _board.keepOnBoard(_chain);
}

void ChainDrag::setChainPosition2(TolvPartSprite* start, TolvPartSprite* previous, TolvPartSprite* head)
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

void ChainDrag::setChainFittingDelta(TolvPartSprite* part, TolvPartSprite* reference)
{
    FitablePoint* mine = part->fitA.linkedPart == reference ? &part->fitA : &part->fitB;
    FitablePoint* theirs = reference->fitA.linkedPart == part ? &reference->fitA : &reference->fitB;
    // Parts that are not linked have no ends to fit together.
    if (mine->linkedPart != reference || theirs->linkedPart != part)
        return;
    const int angle = _board.getAngle(mine, theirs);
    if (angle != 180)
        part->setRotation(part->getRotation() + 180 - angle);
    part->setPosition(part->getPosition() + (_board.boardPosition(theirs) - _board.boardPosition(mine)));
}
