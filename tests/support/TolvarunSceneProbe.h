#pragma once

#include "TolvarunScene.h"

// Reads and writes the designer scene's private state for tests: one
// accessor per field, named as the field without its underscore.
struct TolvarunSceneProbe
{
    static auto& wheelListener(TolvarunScene& scene) { return scene._wheelListener; }
    static auto& loadingLayer(TolvarunScene& scene) { return scene._loadingLayer; }
    static auto& listBackdrop(TolvarunScene& scene) { return scene._listBackdrop; }
    static auto& board(TolvarunScene& scene) { return scene._board; }
    static auto& list(TolvarunScene& scene) { return scene._list; }
    static auto& tabBase(TolvarunScene& scene) { return scene._tabBase; }
    static auto& trash(TolvarunScene& scene) { return scene._trash; }
    static auto& listTrash(TolvarunScene& scene) { return scene._listTrash; }
    static auto& scaleOverlay(TolvarunScene& scene) { return scene._scaleOverlay; }
    static auto& newCircuitButton(TolvarunScene& scene) { return scene._newCircuitButton; }
    static auto& copyButton(TolvarunScene& scene) { return scene._copyButton; }
    static auto& editButton(TolvarunScene& scene) { return scene._editButton; }
    static auto& postButton(TolvarunScene& scene) { return scene._postButton; }
    static auto& selectionFrame(TolvarunScene& scene) { return scene._selectionFrame; }
    static auto& boardLayer(TolvarunScene& scene) { return scene._boardLayer; }
    static auto& tabLayer(TolvarunScene& scene) { return scene._tabLayer; }
    static auto& tapWatchLayer(TolvarunScene& scene) { return scene._tapWatchLayer; }
    static auto& handle(TolvarunScene& scene) { return scene._handle; }
    static auto& settingsIcon(TolvarunScene& scene) { return scene._settingsIcon; }
    static auto& nameBox(TolvarunScene& scene) { return scene._nameBox; }
    static auto& codeBox(TolvarunScene& scene) { return scene._codeBox; }
    static auto& okButton(TolvarunScene& scene) { return scene._okButton; }
    static auto& helpButton(TolvarunScene& scene) { return scene._helpButton; }
    static auto& serviceLogo(TolvarunScene& scene) { return scene._serviceLogo; }
    static auto& makerLogo(TolvarunScene& scene) { return scene._makerLogo; }
    static auto& nameField(TolvarunScene& scene) { return scene._nameField; }
    static auto& codeField(TolvarunScene& scene) { return scene._codeField; }
    static auto& paletteGhost(TolvarunScene& scene) { return scene._paletteGhost; }
    static auto& droppedPart(TolvarunScene& scene) { return scene._droppedPart; }
    static auto& touchedPart(TolvarunScene& scene) { return scene._touchedPart; }
    static auto& touchedEntry(TolvarunScene& scene) { return scene._touchedEntry; }
    static auto& currentEntry(TolvarunScene& scene) { return scene._currentEntry; }
    static auto& selectedEntry(TolvarunScene& scene) { return scene._selectedEntry; }
    static auto& currentId(TolvarunScene& scene) { return scene._currentId; }
    static auto& newName(TolvarunScene& scene) { return scene._newName; }
    static auto& boardSnapshot(TolvarunScene& scene) { return scene._boardSnapshot; }
    static auto& chainEndA(TolvarunScene& scene) { return scene._chainEndA; }
    static auto& chainEndB(TolvarunScene& scene) { return scene._chainEndB; }
    static auto& trackedTouch(TolvarunScene& scene) { return scene._trackedTouch; }
    static auto& scrollStopTap(TolvarunScene& scene) { return scene._scrollStopTap; }
    static auto& holdingStill(TolvarunScene& scene) { return scene._holdingStill; }
    static auto& partDragMode(TolvarunScene& scene) { return scene._partDragMode; }
    static auto& chainDragMode(TolvarunScene& scene) { return scene._chainDragMode; }
    static auto& menuBarShown(TolvarunScene& scene) { return scene._menuBarShown; }
    static auto& menuFullyOpen(TolvarunScene& scene) { return scene._menuFullyOpen; }
    static auto& listOpen(TolvarunScene& scene) { return scene._listOpen; }
    static auto& circuitOpen(TolvarunScene& scene) { return scene._circuitOpen; }
    static auto& scrolling(TolvarunScene& scene) { return scene._scrolling; }
    static auto& entryDragMode(TolvarunScene& scene) { return scene._entryDragMode; }
    static auto& skipBoardTapEnd(TolvarunScene& scene) { return scene._skipBoardTapEnd; }
    static auto& parts(TolvarunScene& scene) { return scene._parts; }
    static auto& chain(TolvarunScene& scene) { return scene._chain; }
    static auto& entries(TolvarunScene& scene) { return scene._entries; }
    static auto& paletteIcons(TolvarunScene& scene) { return scene._paletteIcons; }
    static auto& countLabels(TolvarunScene& scene) { return scene._countLabels; }
    static auto& snappedEnd(TolvarunScene& scene) { return scene._snappedEnd; }
    static auto& snapAnchor(TolvarunScene& scene) { return scene._snapAnchor; }
    static auto& rotationBeforeSnap(TolvarunScene& scene) { return scene._rotationBeforeSnap; }
    static auto& counts(TolvarunScene& scene) { return scene._counts; }
    static auto& tapWatchDrag(TolvarunScene& scene) { return scene._tapWatchDrag; }
    static auto& partDragTotal(TolvarunScene& scene) { return scene._partDragTotal; }
    static auto& dragSinceSnap(TolvarunScene& scene) { return scene._dragSinceSnap; }
    static auto& handleDrag(TolvarunScene& scene) { return scene._handleDrag; }
    static auto& settingsDrag(TolvarunScene& scene) { return scene._settingsDrag; }
    static auto& entryDrag(TolvarunScene& scene) { return scene._entryDrag; }
    static auto& lastTapTime(TolvarunScene& scene) { return scene._lastTapTime; }
    static auto& lastWheelTime(TolvarunScene& scene) { return scene._lastWheelTime; }
    static auto& lastTapLocation(TolvarunScene& scene) { return scene._lastTapLocation; }
    static auto& snapPoint(TolvarunScene& scene) { return scene._snapPoint; }
    static auto& positionBeforeSnap(TolvarunScene& scene) { return scene._positionBeforeSnap; }
    static auto& handleLastMove(TolvarunScene& scene) { return scene._handleLastMove; }
    static auto& settingsLastMove(TolvarunScene& scene) { return scene._settingsLastMove; }
    static auto& partGesture(TolvarunScene& scene) { return scene._partGesture; }

    // Circuit storage and thumbnails.
    static void writeThumbnail(TolvarunScene& scene) { scene.writeThumbnail(); }
};
