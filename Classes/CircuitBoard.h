#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/Vector.h"
#include "math/Rect.h"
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

// What the pointer holds on the board, from the press that starts a gesture
// to its release or cancel: one gesture at a time, of one kind, holding only
// what that kind needs. The board owns it (CircuitBoard::gesture()).
struct BoardGesture
{
    enum class Kind
    {
        // Nothing is held.
        None,
        // A kind taken from the palette: its ghost follows the pointer over
        // the strip, and the part dropped on the board once the ghost has
        // left the strip.
        PaletteDrag,
        // A board part pressed and not yet picked up: let go, it turns.
        PartPress,
        // That part picked up (held still 0.05 s): it follows the pointer.
        PartDrag,
        // Its whole chain picked up (held still 0.35 s).
        ChainDrag,
        // The board itself dragged or pinched.
        BoardScroll,
    };

    Kind kind = Kind::None;
    // The touch that started it.
    kiln::Touch* touch = nullptr;
    // Counts gestures, so that a delayed hold step knows whether its own
    // gesture is still the one held.
    unsigned serial = 0;

    // PaletteDrag: the ghost, on the scene, and the part dropped from it
    // (null until the ghost has left the strip), each retained while held.
    TolvPartSprite* ghost = nullptr;
    TolvPartSprite* dropped = nullptr;
    // The ghost's centre less the pointer at the press: a drop lies under
    // the pointer as it was grabbed.
    kiln::Vec2 grabOffset;
    // Where the pointer, with the grab offset, last put the dropped part, in
    // board space (before the board's edge or a snap held it elsewhere).
    kiln::Vec2 dropUnderPointer;

    // PartPress, PartDrag, ChainDrag: the part pressed, retained while held.
    TolvPartSprite* part = nullptr;
    // The pointer has not moved since the press.
    bool holdingStill = true;
    // Accumulated movement of the part drag, in board units.
    kiln::Vec2 dragTotal;

    bool holds(Kind which) const { return kind == which; }
    // A part or a chain that a release puts down, the trash shown.
    bool isPickedUp() const { return kind == Kind::PartDrag || kind == Kind::ChainDrag; }
    bool isPartTouch() const { return kind == Kind::PartPress || isPickedUp(); }
};

// The parts on the board and what is done with them: their ends and the
// links between them, placing a part from the palette, dragging it with
// snapping to the nearest free end, turning it with a tap, deleting it over
// the trash, and (through its chain drag) moving a whole chain of linked
// parts. The board itself is the scene's zooming scroll view; the parts live
// in its container, whose space (the board space) is where ends are measured.
//
// The gesture the pointer holds is the board's own (BoardGesture), and it
// ends in one place, endGesture, as a release or as a cancel. Whatever takes
// the board away from the pointer calls endHeldGesture first: the list
// opening (the wheel, a pinch, a double tap's zoom), the menu covering the
// board, an alert or the window taking the pointer (a touch cancel), the
// circuit cleared or another one opened. What the user sees:
//
// G1 Every gesture the board starts (a palette drag, a part drag, a hold and
//    chain drag, a tap turn, a scroll or zoom of the board) ends exactly
//    once, as its release or as a cancel, whatever comes in between. After
//    it no ghost, trash, fade, tint, frozen board or pending hold step is
//    left behind, and the board answers the next gesture.
// G2 What is stored for a circuit is what the board showed for it when the
//    gesture ended: a gesture ended by a cancel keeps what it moved where it
//    lies (a dropped part, a part or chain picked up) and throws nothing
//    away; a gesture begun on one circuit is ended, and saved, before another
//    circuit is on the board, so it never writes to that one.
// G3 Every part's box lies within the board's content after every move of
//    every kind: a drop, a drag, a snap and its undoing, a turn, a chain
//    moved as a whole (clamped as a whole, keeping its shape).
// G4 The board's snapshot, from which the list's thumbnail is made, never
//    shows a part already thrown away: a part vanishing after the trash is
//    left out of every snapshot.
// G5 The board keeps its links to the rule of BoardLinks (L1): whenever no
//    gesture is held, they are exactly those that loading the circuit as
//    saved makes, the nearest pairs first. Loading links every end by that
//    rule, and so does the end of every gesture before the circuit is
//    saved; a chain picked up is therefore always what the board shows
//    joined. While a gesture runs, the drag's snapping links and unlinks
//    ends as it goes.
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
    // back at zoom 1, centred; a gesture held is ended first.
    void clearCircuit();

    // --- The held gesture ---------------------------------------------------

    const BoardGesture& gesture() const { return _gesture; }
    // Whether the pointer holds anything on the board.
    bool isGestureHeld() const { return _gesture.kind != BoardGesture::Kind::None; }
    // Ends the held gesture as a cancel, for whatever takes the board away
    // from the pointer. What it moved stays where it lies and is saved to
    // the circuit it began on; nothing is thrown away or turned.
    void endHeldGesture();
    // The board layer's own touches: a touch no part or palette claimed
    // scrolls or pinches the board.
    void onBoardTouchBegan(kiln::Touch* touch);
    void onBoardTouchEnded(kiln::Touch* touch);
    void onBoardTouchCancelled(kiln::Touch* touch);
    // Parts thrown in the trash and still playing their vanishing, which a
    // snapshot of the board leaves out: hidden while it is drawn.
    void showVanishingParts(bool shown);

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
    // Moves the parts together, as little as keeps their common box on the
    // board (their shape unchanged); the move made.
    kiln::Vec2 keepOnBoard(const kiln::Vector<TolvPartSprite*>& parts);
    // Whether the parts' common box lies within the board's content.
    bool liesOnBoard(const kiln::Vector<TolvPartSprite*>& parts) const;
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
    void onPaletteTouchCancelled(kiln::Touch* touch, kiln::Event* event);

private:
    friend struct TolvarunSceneProbe;

    kiln::extension::ScrollView* view() const;

    // A touch on a board part.
    bool onPartTouchBegan(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);
    void onPartTouchMoved(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);
    void onPartTouchEnded(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);
    void onPartTouchCancelled(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);
    // Whether a delayed hold step's gesture is still the one held, held still.
    bool isPartGestureCurrent(unsigned serial, kiln::Touch* touch) const;
    void pickUpPart(unsigned serial, kiln::Touch* touch);
    void enterChainDrag(unsigned serial, kiln::Touch* touch);
    // Starts a gesture of a kind; the one held before is ended first.
    void beginGesture(BoardGesture::Kind kind, kiln::Touch* touch);
    enum class GestureEnd
    {
        Release,
        Cancel,
    };
    // The one end of every gesture: a release does what letting go does (the
    // drop, the trash, the tap turn); a cancel only puts down. Then nothing
    // of the gesture is left, the links settle by the rule, and the circuit
    // is saved and photographed when the gesture may have changed it.
    void endGesture(GestureEnd how, kiln::Touch* touch);
    // The palette ghost at the pointer; the part dropped from it, made once
    // the ghost lies wholly below the strip, and moved under the pointer.
    void followPalettePointer(kiln::Vec2 location);
    TolvPartSprite* dropFromGhost();
    // The part, or the chain picked up with it, back as before the pick-up.
    void putDownParts(TolvPartSprite* part);
    void turnPart(TolvPartSprite* part);
    // The links settle by the rule, and the circuit is saved and photographed.
    void settleAndSave();
    // The box, in board space, of the parts given.
    static kiln::Rect boxOf(const kiln::Vector<TolvPartSprite*>& parts);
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
    // Thrown in the trash, playing their vanishing; off the board's parts.
    kiln::Vector<TolvPartSprite*> _vanishing;
    BoardGesture _gesture;
    unsigned _gestureCount = 0;
    // Accumulated touch movement since the last snap, in board units.
    kiln::Vec2 _dragSinceSnap;

    // The snap of the drag held (a drop, a part or a chain); the snapped end
    // is meaningful only while the anchor is set. Cleared when the gesture
    // ends.
    FitablePoint* _snappedEnd = nullptr;
    FitablePoint* _snapAnchor = nullptr;
    // The dragged part's rotation when it snapped, truncated to whole degrees.
    int32_t _rotationBeforeSnap = 0;
    // Board position of the snapped end at the moment it snapped, and the
    // dragged part's position then.
    kiln::Vec2 _snapPoint;
    kiln::Vec2 _positionBeforeSnap;
};
