#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/Vector.h"
#include "math/Vec2.h"

#include "BoardLinks.h"
#include "ChainDrag.h"
#include "CircuitPartRecord.h"
#include "FitablePoint.h"
#include "TolvPartSprite.h"

namespace kiln {
class Event;
class Layer;
class Sprite;
class Touch;
namespace extension {
class ScrollView;
}
}

class TolvarunScene;

// The parts on the board and what is done with them: their ends and the
// links between them, placing a part from the palette, dragging it with
// snapping to the nearest free end, turning it with a tap, deleting it over
// the trash, and (through its chain drag) moving a whole chain of linked
// parts. The board itself is the scene's zooming scroll view; the parts live
// in its container, whose space (the board space) is where ends are measured.
//
// The board keeps its links to the rule of BoardLinks (L1): whenever no
// gesture is under way, they are exactly those that loading the circuit as
// saved makes, every two ends lying against each other linked both ways and
// no others. Loading links every end by that rule, and so does the end of
// every gesture (a palette drop's release, a part's or a chain's release,
// with its tap turn or its trash, a cancelled touch) before the circuit is
// saved; a chain picked up is therefore always what the board shows joined.
// While a gesture runs, the drag's snapping links and unlinks ends as it goes.
class CircuitBoard
{
public:
    explicit CircuitBoard(TolvarunScene& scene);


    // The trash, invisible until a part is picked up, at the bottom centre
    // of `layer`.
    void buildTrash(kiln::Layer* layer);

    // In the order they were registered.
    const kiln::Vector<TolvPartSprite*>& parts() const { return _parts; }
    ChainDrag& chainDrag() { return _chainDrag; }

    // The parts as they are stored.
    std::vector<CircuitPartRecord> records() const;
    // Places and registers stored parts, linking the ends that lie against
    // each other.
    void placeParts(const std::vector<CircuitPartRecord>& records);
    // Takes every part off the board, clears the counters and puts the board
    // back at zoom 1, centred.
    void clearCircuit();

    // --- Parts and their ends -------------------------------------------

    // A point in the part's node space, in the board's container space.
    kiln::Vec2 getScrollPoint(TolvPartSprite* part, kiln::Vec2 point);
    // The angle from a to b in whole degrees, -180 ... 180.
    int AngleOf2Vector(kiln::Vec2 a, kiln::Vec2 b);
    // The angle between the inward directions of two ends in board space;
    // 180 for ends that face each other.
    int getAngle(FitablePoint* p, FitablePoint* q);
    // Unlinks an end from its neighbour on both sides.
    void resetFitPoint(FitablePoint* p);
    // Whether a point in world coordinates lies on the part's outline.
    bool isHitSprite(TolvPartSprite* part, kiln::Vec2 point);
    // An end's position in board space.
    kiln::Vec2 boardPosition(FitablePoint* end);
    // An end, and the ends of every part on the board in the board's order,
    // as the rule of links sees them.
    BoardLinks::End endOnBoard(FitablePoint* end);
    std::vector<BoardLinks::End> endsOnBoard();
    // Links every end on the board by the rule, and only so.
    void linkLyingEnds();
    // Unlinks an end whose partner's end no longer lies against it.
    void dropStaleLink(FitablePoint* end);

    // --- Placing, snapping and deleting ---------------------------------

    // Registers a part just added to the board: counts it, writes its ends
    // and gives it its touch listener.
    void setNewPart(TolvPartSprite* part);
    void setTargetPosition(TolvPartSprite* part, kiln::Vec2 delta);
    // Clamps the position so the part's bounding box stays on the board, then
    // sets it; `position` receives the clamped value.
    void setRegulationPosition(TolvPartSprite* part, kiln::Vec2& position);
    void setSearchFitPoint(FitablePoint* end);
    void checkNearTrash(TolvPartSprite* part, kiln::Vec2 location);
    void setTrashEnd(TolvPartSprite* part, kiln::Vec2 location);

    // Whether an angle between two inward directions lets two ends join: they
    // must face each other at least square on.
    static bool facesForSnap(int angle);
    // The nearest end within snap reach of first or second, on a part that
    // skip lets through and free or already linked to the searching end's
    // part: mine is the searching end, other the one found. False when there
    // is none.
    bool findSnap(FitablePoint* first, FitablePoint* second, const std::function<bool(TolvPartSprite*)>& skip,
                  FitablePoint*& mine, FitablePoint*& other);
    // Links mine to other and remembers where and how the dragged part stood.
    void snapTo(TolvPartSprite* part, FitablePoint* mine, FitablePoint* other);
    // Whether a part or chain is snapped; snappedEnd() is its end that is.
    bool isSnapped() const { return _snapAnchor != nullptr; }
    FitablePoint* snappedEnd() const { return _snappedEnd; }
    // Adds a move to the drag since snap; whether it now pulls the finger
    // out of reach of the snap anchor.
    bool pulledOffSnap(kiln::Vec2 delta);
    // Back at the rotation it had before it snapped, under the finger.
    void putBackUnderFinger(TolvPartSprite* part);
    void forgetSnap();

    // --- Palette drag ----------------------------------------------------

    bool onPaletteTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onPaletteTouchMoved(kiln::Touch* touch, kiln::Event* event);
    void onPaletteTouchEnded(kiln::Touch* touch, kiln::Event* event);

private:
    friend struct TolvarunSceneProbe;

    kiln::extension::ScrollView* view() const;

    // A touch on a board part.
    bool onPartTouchBegan(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);
    void onPartTouchMoved(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);
    void onPartTouchEnded(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);
    void onPartTouchCancelled(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);
    // Counts part touches, so a delayed hold step knows whether its own
    // gesture is still the current one.
    bool isPartGestureCurrent(unsigned gesture, kiln::Touch* touch) const;
    void pickUpPart(unsigned gesture, kiln::Touch* touch);
    void putDownParts();
    void turnPart(TolvPartSprite* part);
    // The links settle by the rule, and the circuit is saved and photographed.
    void endGesture();
    void resetPartTouch();
    // Links two ends both ways, first unlinking each from any old partner.
    void link(FitablePoint* mine, FitablePoint* other);
    // The end nearest to end, within reach and nearer than best, on a part
    // that skip lets through and free or already linked to end's own part;
    // best becomes its distance. Null when there is none.
    FitablePoint* nearestFreeEnd(FitablePoint* end, float reach, float& best,
                                 const std::function<bool(TolvPartSprite*)>& skip);

    TolvarunScene& _scene;
    ChainDrag _chainDrag;
    // Owned by the node tree.
    kiln::Sprite* _trash = nullptr;

    kiln::Vector<TolvPartSprite*> _parts;
    TolvPartSprite* _paletteGhost = nullptr;
    TolvPartSprite* _droppedPart = nullptr;
    TolvPartSprite* _touchedPart = nullptr;
    kiln::Touch* _trackedTouch = nullptr;
    bool _holdingStill = true;
    bool _partDragMode = false;
    unsigned _partGesture = 0;
    // Accumulated touch movement of the part drag and since the last snap,
    // in board units.
    kiln::Vec2 _partDragTotal;
    kiln::Vec2 _dragSinceSnap;

    // The snap; the snapped end is meaningful only while the anchor is set.
    FitablePoint* _snappedEnd = nullptr;
    FitablePoint* _snapAnchor = nullptr;
    // The dragged part's rotation when it snapped, truncated to whole degrees.
    int32_t _rotationBeforeSnap = 0;
    // Board position of the snapped end at the moment it snapped, and the
    // dragged part's position then.
    kiln::Vec2 _snapPoint;
    kiln::Vec2 _positionBeforeSnap;
};
