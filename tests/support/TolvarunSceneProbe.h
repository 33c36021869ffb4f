/*
 * Gives tests direct access to state that the designer scene keeps in its own fields and in the
 * objects it delegates to: board zoom, saved list, side menu, circuit board, account box and
 * storage. Apart from a few calls that forward to a method, the accessors return references to the
 * live fields, so a test can read a value or assign to it and the scene sees the change at once.
 * Assigning changes that one field and runs none of the scene's own methods, so a test must itself
 * keep related fields in step. Access to private fields requires the classes concerned to name
 * this struct as a friend.
 */
#pragma once

#include "AccountBox.h"
#include "BoardZoom.h"
#include "ChainDrag.h"
#include "CircuitBoard.h"
#include "CircuitStorage.h"
#include "SavedCircuitList.h"
#include "SideMenu.h"
#include "TolvarunScene.h"

// Reads and writes the private state of the designer scene and of its jobs
// for tests: one accessor per field, named as the field without its
// underscore.
struct TolvarunSceneProbe
{
    // The accessor follows the scene's pointer to the object that owns the field without checking
    // it, so that object must exist before the call. The same holds for the other accessors that
    // go through such a pointer. With auto& the return type follows the field's declaration, so
    // changing a field's type needs no edit here, while renaming or moving it stops this header
    // from compiling.
    static auto& wheelListener(TolvarunScene& scene) { return scene._boardZoom->_wheelListener; }
    static auto& loadingLayer(TolvarunScene& scene) { return scene._loadingLayer; }
    static auto& listBackdrop(TolvarunScene& scene) { return scene._savedList->_listBackdrop; }
    // This is the scene's own _board field, a different one from _circuitBoard, the object that
    // the part, gesture and snap accessors go through.
    static auto& board(TolvarunScene& scene) { return scene._board; }
    static auto& drawsCoveredLayers(TolvarunScene& scene) { return scene._drawsCoveredLayers; }
    static auto& list(TolvarunScene& scene) { return scene._savedList->_list; }
    static auto& tabBase(TolvarunScene& scene) { return scene._sideMenu->_tabBase; }
    static auto& trash(TolvarunScene& scene) { return scene._circuitBoard->_trash; }
    // The saved list has a trash field of its own, separate from the circuit board's one above; a
    // test has to pick the one that belongs to the drag it plays.
    static auto& listTrash(TolvarunScene& scene) { return scene._savedList->_listTrash; }
    static auto& scaleOverlay(TolvarunScene& scene) { return scene._scaleOverlay; }
    static auto& newCircuitButton(TolvarunScene& scene) { return scene._savedList->_newCircuitButton; }
    static auto& copyButton(TolvarunScene& scene) { return scene._savedList->_copyButton; }
    static auto& editButton(TolvarunScene& scene) { return scene._savedList->_editButton; }
    static auto& postButton(TolvarunScene& scene) { return scene._savedList->_postButton; }
    static auto& selectionFrame(TolvarunScene& scene) { return scene._savedList->_selectionFrame; }
    static auto& boardLayer(TolvarunScene& scene) { return scene._boardLayer; }
    // The board, its tiles and scale, built as the scene builds them.
    static void buildBoard(TolvarunScene& scene) { scene.buildBoard(); }
    static auto& tabLayer(TolvarunScene& scene) { return scene._tabLayer; }
    // The layer is a field of the scene, while the matching tapWatchDrag further down is read from
    // the board zoom object.
    static auto& tapWatchLayer(TolvarunScene& scene) { return scene._tapWatchLayer; }
    static auto& handle(TolvarunScene& scene) { return scene._sideMenu->_handle; }
    static auto& settingsIcon(TolvarunScene& scene) { return scene._sideMenu->_settingsIcon; }
    static auto& nameBox(TolvarunScene& scene) { return scene._accountBox->_nameBox; }
    static auto& codeBox(TolvarunScene& scene) { return scene._accountBox->_codeBox; }
    static auto& okButton(TolvarunScene& scene) { return scene._accountBox->_okButton; }
    static auto& helpButton(TolvarunScene& scene) { return scene._sideMenu->_helpButton; }
    static auto& serviceLogo(TolvarunScene& scene) { return scene._sideMenu->_serviceLogo; }
    static auto& makerLogo(TolvarunScene& scene) { return scene._sideMenu->_makerLogo; }
    static auto& nameField(TolvarunScene& scene) { return scene._accountBox->_nameField; }
    static auto& codeField(TolvarunScene& scene) { return scene._accountBox->_codeField; }
    // This accessor and the two after it read members of the circuit board's gesture under longer
    // names: ghost, dropped and part. They refer into the same object that gesture() returns, so a
    // change made through one shows through the other.
    static auto& paletteGhost(TolvarunScene& scene) { return scene._circuitBoard->_gesture.ghost; }
    static auto& droppedPart(TolvarunScene& scene) { return scene._circuitBoard->_gesture.dropped; }
    static auto& touchedPart(TolvarunScene& scene) { return scene._circuitBoard->_gesture.part; }
    static auto& touchedEntry(TolvarunScene& scene) { return scene._savedList->_touchedEntry; }
    // The touched, current and selected entries are three separate fields of the saved list, and
    // currentId comes from the storage object. Setting one leaves the others as they were, so a
    // test that fakes an open circuit sets each one its case depends on.
    static auto& currentEntry(TolvarunScene& scene) { return scene._savedList->_currentEntry; }
    static auto& selectedEntry(TolvarunScene& scene) { return scene._savedList->_selectedEntry; }
    static auto& currentId(TolvarunScene& scene) { return scene._storage->_currentId; }
    static auto& newName(TolvarunScene& scene) { return scene._storage->_newName; }
    // The snapshot, its zoom, its offset and its circuit's identifier are four separate fields of
    // the storage object. A test that replaces the snapshot by hand must set the other three to
    // match it.
    static auto& boardSnapshot(TolvarunScene& scene) { return scene._storage->_boardSnapshot; }
    // The view the board snapshot was taken at, and the circuit it shows.
    static auto& snapshotZoom(TolvarunScene& scene) { return scene._storage->_snapshotZoom; }
    static auto& snapshotOffset(TolvarunScene& scene) { return scene._storage->_snapshotOffset; }
    static auto& snapshotCircuitId(TolvarunScene& scene) { return scene._storage->_snapshotCircuitId; }
    // The chain drag is a member of the circuit board, so its fields are two steps away from the
    // scene; chainDragMode and chain below take the same route.
    static auto& chainEndA(TolvarunScene& scene) { return scene._circuitBoard->_chainDrag._chainEndA; }
    static auto& chainEndB(TolvarunScene& scene) { return scene._circuitBoard->_chainDrag._chainEndB; }
    // Reads the gesture's touch member, under a name of its own.
    static auto& trackedTouch(TolvarunScene& scene) { return scene._circuitBoard->_gesture.touch; }
    // This belongs to the board zoom object, though its neighbours here belong to the gesture;
    // resetting the gesture does not clear it.
    static auto& scrollStopTap(TolvarunScene& scene) { return scene._boardZoom->_scrollStopTap; }
    static auto& holdingStill(TolvarunScene& scene) { return scene._circuitBoard->_gesture.holdingStill; }
    // A part (or its chain) is picked up.
    static bool partDragMode(TolvarunScene& scene) { return scene._circuitBoard->_gesture.isPickedUp(); }
    // What the pointer holds on the board.
    static auto& gesture(TolvarunScene& scene) { return scene._circuitBoard->_gesture; }
    static auto& vanishing(TolvarunScene& scene) { return scene._circuitBoard->_vanishing; }
    static auto& chainDragMode(TolvarunScene& scene) { return scene._circuitBoard->_chainDrag._chainDragMode; }
    static auto& menuBarShown(TolvarunScene& scene) { return scene._sideMenu->_menuBarShown; }
    static auto& menuFullyOpen(TolvarunScene& scene) { return scene._sideMenu->_menuFullyOpen; }
    static auto& listOpen(TolvarunScene& scene) { return scene._savedList->_listOpen; }
    static auto& circuitOpen(TolvarunScene& scene) { return scene._savedList->_circuitOpen; }
    static auto& scrolling(TolvarunScene& scene) { return scene._boardZoom->_scrolling; }
    static auto& entryDragMode(TolvarunScene& scene) { return scene._savedList->_entryDragMode; }
    static auto& skipBoardTapEnd(TolvarunScene& scene) { return scene._boardZoom->_skipBoardTapEnd; }
    static auto& parts(TolvarunScene& scene) { return scene._circuitBoard->_parts; }
    static auto& chain(TolvarunScene& scene) { return scene._circuitBoard->_chainDrag._chain; }
    static auto& entries(TolvarunScene& scene) { return scene._savedList->_entries; }
    static auto& nearEntries(TolvarunScene& scene) { return scene._savedList->_nearEntries; }
    static auto& paletteIcons(TolvarunScene& scene) { return scene._sideMenu->_paletteIcons; }
    // The labels and the counts further down are separate fields of the side menu; writing a count
    // through its accessor does not by itself change a label.
    static auto& countLabels(TolvarunScene& scene) { return scene._sideMenu->_countLabels; }
    // The snap fields, here and further down, sit on the circuit board itself and not in its
    // gesture, so replacing the gesture through its accessor leaves them unchanged.
    static auto& snappedEnd(TolvarunScene& scene) { return scene._circuitBoard->_snappedEnd; }
    static auto& snapAnchor(TolvarunScene& scene) { return scene._circuitBoard->_snapAnchor; }
    static auto& rotationBeforeSnap(TolvarunScene& scene) { return scene._circuitBoard->_rotationBeforeSnap; }
    static auto& counts(TolvarunScene& scene) { return scene._sideMenu->_counts; }
    static auto& tapWatchDrag(TolvarunScene& scene) { return scene._boardZoom->_tapWatchDrag; }
    // Reads the gesture's dragTotal, whereas dragSinceSnap on the next line is a field of the
    // circuit board; the two are stored apart and have to be set apart.
    static auto& partDragTotal(TolvarunScene& scene) { return scene._circuitBoard->_gesture.dragTotal; }
    static auto& dragSinceSnap(TolvarunScene& scene) { return scene._circuitBoard->_dragSinceSnap; }
    static auto& handleDrag(TolvarunScene& scene) { return scene._sideMenu->_handleDrag; }
    static auto& settingsDrag(TolvarunScene& scene) { return scene._sideMenu->_settingsDrag; }
    static auto& entryDrag(TolvarunScene& scene) { return scene._savedList->_entryDrag; }
    static auto& lastTapTime(TolvarunScene& scene) { return scene._boardZoom->_lastTapTime; }
    static auto& lastWheelTime(TolvarunScene& scene) { return scene._boardZoom->_lastWheelTime; }
    static auto& lastTapLocation(TolvarunScene& scene) { return scene._boardZoom->_lastTapLocation; }
    static auto& snapPoint(TolvarunScene& scene) { return scene._circuitBoard->_snapPoint; }
    static auto& positionBeforeSnap(TolvarunScene& scene) { return scene._circuitBoard->_positionBeforeSnap; }
    static auto& handleLastMove(TolvarunScene& scene) { return scene._sideMenu->_handleLastMove; }
    static auto& settingsLastMove(TolvarunScene& scene) { return scene._sideMenu->_settingsLastMove; }
    // Returns the gesture's serial member, not the gesture as a whole; gesture() above gives that.
    static auto& partGesture(TolvarunScene& scene) { return scene._circuitBoard->_gesture.serial; }

    // Circuit storage and thumbnails.
    static void writeThumbnail(TolvarunScene& scene) { scene.storage().writeThumbnail(); }
};
