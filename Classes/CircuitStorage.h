#pragma once

#include <string>
#include <vector>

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
class CircuitStorage
{
public:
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
    // board when sourceId is empty. Its list entry follows once its picture
    // is written.
    void addNewCircuit(const std::string& sourceId);
    // Forgets the circuit: its list element, its parts, its picture, and the
    // circuit to open when it was the open one.
    void deleteData(const std::string& circuitId);
    void saveCircuitName(const std::string& circuitId, const std::string& name);

    // Photographs the board when it is at rest and covers the whole view.
    void setScreenShot();
    // The open circuit's thumbnail from the board snapshot, written as the
    // list opens; nothing without a snapshot or a current entry.
    void writeThumbnail();
    bool hasBoardSnapshot() const { return _boardSnapshot != nullptr; }

    const std::string& currentId() const { return _currentId; }
    void setCurrentId(const std::string& circuitId) { _currentId = circuitId; }

private:
    friend struct TolvarunSceneProbe;

    // Writes the snapshot's thumbnail of the circuit from the next frame on,
    // then shows it on the current entry (list opening) or adds the new
    // circuit's entry; false, doing nothing, without a snapshot or a texture.
    bool saveThumbnail(const std::string& circuitId, bool listOpening);
    // Draws the board into the held snapshot, or into a new one.
    void takeBoardSnapshot();
    // Gives the new circuit the picture of the one it copies.
    void copyThumbnail(const std::string& sourceId, const std::string& copyId);

    TolvarunScene& _scene;
    std::string _currentId;
    // The default name of the circuit made last.
    std::string _newName;
    // Retained while set.
    kiln::RenderTexture* _boardSnapshot = nullptr;
};
