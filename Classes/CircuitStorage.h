#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "math/Vec2.h"

#include "CircuitListEntry.h"

namespace kiln {
class RenderTexture;
}

class TolvarunScene;

// The designer's circuits as they are kept: in the preferences store the
// list of saved circuits ("savelist", newest first), the circuit to open at
// start ("load") and each circuit's parts under its identifier; beside them
// one thumbnail picture per circuit, "screen/<id>.png" under the writable
// path. Holds the identifier of the open circuit, which the other jobs of the
// scene ask for, and the latest snapshot of the board, from which the open
// circuit's thumbnail is made.
//
// Whole after a kill: whenever the process is killed (kill -9, a crash),
// every circuit the stored list shows has its parts and its picture, or is
// gone with both; nothing is half made or half thrown away. The store
// writes its file whole on a thread of its own and the pictures are written
// whole on another, so this holds by the order in which things reach the
// disk, never by waiting for them on the frame:
// - a circuit is listed only once its picture is on disk: a new circuit's
//   listing (with "load") waits for its thumbnail's write, a copy's picture
//   is copied before the copy's listing and parts are stored, together;
// - a thrown-away circuit's picture is removed only once the store reports
//   the write that forgets it on disk (flushThen), never straight after
//   the flush, which only hands the write to the store's thread;
// - what a kill leaves between the two, a picture no circuit lists, is
//   removed at the next start.
// A picture that cannot be written at all (a full disk) still lets its
// circuit be listed, with the placeholder: losing the circuit would be worse.
//
// A circuit's picture is of that circuit, whatever was opened, copied or
// made in between and however stored "load" and "savelist" disagree. The
// held snapshot names the circuit the board showed when it was taken (it is
// taken only while a circuit is open on the board); a thumbnail is written
// from it only under that circuit's name, and it is let go as the list opens
// (the board is cleared then, written or not) and when another circuit
// becomes the open one, so no later write can take it for another circuit.
class CircuitStorage
{
public:
    // Removes the pictures a kill left behind (removeUnlistedThumbnails).
    explicit CircuitStorage(TolvarunScene& scene);
    ~CircuitStorage();


    // The circuit's picture file with this extension under the writable path;
    // empty for anything but an identifier, so that no stored text can point
    // a path elsewhere.
    static std::string thumbnailPath(const std::string& circuitId, const char* extension = ".png");
    // The circuit to open at start; empty when none is stored or the stored
    // text is not an identifier.
    static std::string storedOpenCircuitId();
    // The well-formed entries of the stored list whose ids name circuits,
    // newest first; none when the list is missing or unreadable.
    static std::vector<CircuitListEntry> storedCircuits();

    // Stores the board's parts under the circuit's identifier; nothing
    // without one.
    void saveData(const std::string& circuitId);
    // Puts the parts stored under the identifier on the board.
    void loadData(const std::string& circuitId);
    // Makes a new circuit, the open one, first in the list: a copy of
    // sourceId's parts and picture, or an empty one photographed from the
    // board when sourceId is empty. A new one is stored in the list, and its
    // list entry added, once its picture is written.
    void addNewCircuit(const std::string& sourceId);
    // Forgets the circuit: its list element, its parts, and the circuit to
    // open when it was the open one, at once; its picture once that is on
    // disk.
    void deleteData(const std::string& circuitId);
    void saveCircuitName(const std::string& circuitId, const std::string& name);

    // Photographs the board when a circuit is open on it, at rest and
    // covering the whole view.
    void setScreenShot();
    // The board has changed and is stored so: photographed as it shows when
    // at rest (a moving one when its scroll ends, or as the list opens if
    // that comes first), or, when it is zoomed out too far to show it whole
    // (a gesture ended by the list opening), as it stood at its last picture
    // (at zoom 1, centred, without one), so that the thumbnail shows what is
    // stored.
    void photographChange();
    // The open circuit's thumbnail from the board snapshot, written as the
    // list opens; nothing without a snapshot of that circuit or a current
    // entry. The snapshot goes either way.
    void writeThumbnail();
    bool hasBoardSnapshot() const { return _boardSnapshot != nullptr; }

    const std::string& currentId() const { return _currentId; }
    // A snapshot of another circuit goes.
    void setCurrentId(const std::string& circuitId);

private:
    friend struct TolvarunSceneProbe;

    // Writes the snapshot's thumbnail of the circuit from the next frame on,
    // then shows it on the current entry (list opening) or lists the new
    // circuit; false, doing nothing, without a snapshot or a texture.
    bool saveThumbnail(const std::string& circuitId, bool listOpening);
    // Stores the circuit first in the list, with its parts stored before,
    // and as the one to open when it is the open one, in one write.
    void listCircuit(const std::string& circuitId, const std::string& name);
    // A new circuit's picture is there (or cannot be): it is listed and gets
    // its entry.
    void listNewCircuit(const std::string& circuitId, const std::string& name);
    // At start: the pictures of circuits neither listed nor to be opened,
    // when the stored list reads well and nothing was kept aside.
    void removeUnlistedThumbnails();
    // Draws the board into the held snapshot, or into a new one, as the
    // open circuit's.
    void takeBoardSnapshot();
    void dropBoardSnapshot();
    // photographChange's work; a change on a moving board waits for its
    // scroll's end, or for the list.
    void photographBoard(bool scrolling);
    // Gives the new circuit the picture of the one it copies.
    void copyThumbnail(const std::string& sourceId, const std::string& copyId);

    TolvarunScene& _scene;
    std::string _currentId;
    // The default name of the circuit made last.
    std::string _newName;
    // Retained while set.
    kiln::RenderTexture* _boardSnapshot = nullptr;
    // The board's zoom and content offset when the last picture was taken.
    float _snapshotZoom = 1.0f;
    kiln::Vec2 _snapshotOffset;
    bool _snapshotViewKnown = false;
    // A change was stored while the board moved and is not photographed yet.
    bool _changeUnphotographed = false;
    // The circuit the snapshot shows.
    std::string _snapshotCircuitId;
    // Identifiers no new circuit may take: new circuits not yet listed, and
    // thrown-away ones whose pictures wait to be removed. Shared with the
    // removals' callbacks, which may outlive this storage.
    std::shared_ptr<std::set<std::string>> _pendingIds = std::make_shared<std::set<std::string>>();
};
