#pragma once

#include <string>

#include "base/Vector.h"
#include "math/Vec2.h"

#include "TolvLoadSprite.h"
#include "TolvPartSprite.h"

namespace kiln {
class Event;
class LayerColor;
class Sprite;
class Touch;
namespace extension {
class ScrollView;
}
namespace ui {
class EditBox;
}
}

class TolvarunScene;

// The saved-circuit list: a horizontal strip of thumbnails with their names
// on a black backdrop over the board, newest first. A tap on an entry opens
// its circuit; an entry pulled up shows its three buttons (rename, copy,
// post) and is thrown away when let go high enough or flicked up. Holds
// whether the list is open and whether a circuit is being edited, which the
// other jobs ask for.
class SavedCircuitList
{
public:
    explicit SavedCircuitList(TolvarunScene& scene);


    // Builds the backdrop with the strip and its new-circuit button; the
    // scene is the strip's scroll delegate.
    void build();

    kiln::LayerColor* backdrop() const { return _listBackdrop; }
    kiln::extension::ScrollView* strip() const { return _list; }
    kiln::Sprite* newCircuitButton() const { return _newCircuitButton; }

    bool isOpen() const { return _listOpen; }
    bool isCircuitOpen() const { return _circuitOpen; }

    // The open circuit's entry, as storage keeps track of it.
    bool hasCurrentEntry() const { return _currentEntry != nullptr; }
    void forgetCurrentEntry() { _currentEntry = nullptr; }
    // Shows a newly written picture on the open circuit's entry.
    void showCurrentThumbnail(const std::string& path);

    void openLoadView(bool open);
    void setLoadView();
    void setLoadViewAdd(const std::string& circuitId, const std::string& name);
    void setCircuitButton(TolvLoadSprite* entry);
    void removeCircuitButton();
    void setLoadViewDelete(TolvLoadSprite* entry);
    // Ends a rename.
    void editBoxReturn(kiln::ui::EditBox* editBox);

    bool onListBackdropTouchBegan(kiln::Touch* touch, kiln::Event* event);
    bool onNewCircuitTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onNewCircuit();

private:
    friend struct TolvarunSceneProbe;

    // Every frame: the benchmarks' figures of the list.
    void reportFigures();
    bool entriesUncovered() const;
    bool onEntryTouchBegan(TolvLoadSprite* entry, kiln::Touch* touch, kiln::Event* event);
    void onEntryTouchMoved(TolvLoadSprite* entry, kiln::Touch* touch, kiln::Event* event);
    void onEntryTouchEnded(TolvLoadSprite* entry, kiln::Touch* touch, kiln::Event* event);
    void onEntryTouchCancelled(TolvLoadSprite* entry);
    void pickUpEntry(TolvLoadSprite* entry);
    void openEntryCircuit(TolvLoadSprite* entry);
    void dropEntry(TolvLoadSprite* entry, float lastDeltaY);
    void returnEntry(TolvLoadSprite* entry);
    bool onEntryButtonTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onEntryButtonTouchMoved(kiln::Touch* touch, kiln::Event* event);
    void onEntryButtonTouchEnded(kiln::Touch* touch, kiln::Event* event);
    void startRename(TolvLoadSprite* entry);
    void openPostView(TolvLoadSprite* entry);
    static std::string entryImagePath(const std::string& circuitId);

    TolvarunScene& _scene;
    // Nodes, owned by the node tree.
    kiln::LayerColor* _listBackdrop = nullptr;
    kiln::extension::ScrollView* _list = nullptr;
    kiln::Sprite* _listTrash = nullptr;
    kiln::Sprite* _newCircuitButton = nullptr;
    kiln::Sprite* _copyButton = nullptr;
    kiln::Sprite* _editButton = nullptr;
    kiln::Sprite* _postButton = nullptr;
    kiln::Sprite* _selectionFrame = nullptr;

    TolvLoadSprite* _touchedEntry = nullptr;
    TolvLoadSprite* _currentEntry = nullptr;
    TolvLoadSprite* _selectedEntry = nullptr;
    bool _listOpen = true;
    bool _circuitOpen = true;
    bool _entryDragMode = false;
    // Accumulated movement of the touch on an entry, in window points.
    kiln::Vec2 _entryDrag;
    // The strip's offset at the last frame.
    kiln::Vec2 _lastOffset;
    kiln::Vector<TolvLoadSprite*> _entries;
};
