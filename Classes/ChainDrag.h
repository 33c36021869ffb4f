#pragma once

#include "base/Vector.h"
#include "math/Vec2.h"

#include "FitablePoint.h"
#include "TolvPartSprite.h"

class CircuitBoard;

// A part held still long enough takes its whole chain of linked parts with
// it: the chain moves as one, fitted part to part, and snaps by either of its
// two free ends. A chain without free ends (a loop) moves without snapping.
// Part of the board, whose snap it shares.
class ChainDrag
{
public:
    explicit ChainDrag(CircuitBoard& board);


    // Whether a chain is being dragged.
    bool isActive() const { return _chainDragMode; }
    // The parts of the chain being dragged.
    const kiln::Vector<TolvPartSprite*>& chain() const { return _chain; }

    // Picks up the chain of the touched part, faded.
    void enterChainDragMode(TolvPartSprite* touched);
    // Lets the chain go: no chain, no ends.
    void reset();

    void setChainPosition(kiln::Vec2 delta);
    void setChainPosition2(TolvPartSprite* start, TolvPartSprite* previous, TolvPartSprite* head);
    void setChainFittingDelta(TolvPartSprite* part, TolvPartSprite* reference);

private:
    friend struct TolvarunSceneProbe;

    // The free end reached by walking from the touched part through its
    // fit A or fit B side; null when the walk comes round to it again.
    FitablePoint* findChainEnd(TolvPartSprite* touched, bool sideA);
    void unsnapChain();

    CircuitBoard& _board;
    bool _chainDragMode = false;
    FitablePoint* _chainEndA = nullptr;
    FitablePoint* _chainEndB = nullptr;
    kiln::Vector<TolvPartSprite*> _chain;
};
