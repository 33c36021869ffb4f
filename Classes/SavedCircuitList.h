#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/Vector.h"
#include "math/Vec2.h"

#include "ThumbnailLoader.h"
#include "TolvLoadSprite.h"
#include "TolvPartSprite.h"

namespace kiln {
class Event;
class LayerColor;
class Sprite;
class Texture2D;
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
//
// Every stored circuit has its entry, but only the entries in or near the
// list's view are drawn and carry their names; their pictures are read on
// the thumbnail loader's thread and shown as they arrive (the placeholder
// until then, and for good when the file cannot be read). Entries the list
// scrolls far away from give their pictures and names back.
class SavedCircuitList
{
public:
    explicit SavedCircuitList(TolvarunScene& scene);
    ~SavedCircuitList();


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
    // Reads the circuit's picture again: its file was written anew.
    void showThumbnail(const std::string& circuitId);

    // Before the scene is drawn, when everything has moved for the frame
    // (a glide moves the strip after the list's own update): entries come
    // near the view and go far.
    void prepareToDraw();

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

    // Where entry `index` of the strip stands once it has slid there.
    float entryHomeX(int64_t index) const;
    // The strip's width for the entries in their places.
    float stripWidthForEntries() const;

private:
    friend struct TolvarunSceneProbe;

    // The state of an entry near the view.
    struct NearEntry
    {
        // The picture asked for and not yet there; 0 for none.
        ThumbnailLoader::Ticket ticket = 0;
        // Its width in pixels when it was asked for.
        int requestedWidth = 0;
        // The file could not be read: the placeholder stays.
        bool unreadable = false;
    };

    // Every frame: the pictures that have arrived, and the entries that come
    // near the view and go far.
    void onFrame();
    void updateNearView();
    void bringNear(TolvLoadSprite* entry, bool askForPicture);
    void sendFar(TolvLoadSprite* entry);
    // Cancels the entry's picture and lets go of its state, leaving what it
    // shows.
    void forgetPicture(TolvLoadSprite* entry);
    void requestPicture(TolvLoadSprite* entry, NearEntry& near);
    void onPictureReady(TolvLoadSprite* entry, kiln::Texture2D* picture);
    kiln::Size pictureSizeInPixels() const;
    // The index of the first entry whose right edge reaches x (the entries'
    // count when none does).
    int64_t firstEntryReaching(float x) const;
    void reportFigures();
    bool picturesInViewSettled() const;
    bool entriesUncovered() const;

    TolvLoadSprite* makeEntry(const std::string& circuitId, const std::string& name, kiln::Vec2 position);
    void addNameLabelAndBox(TolvLoadSprite* entry);
    void removeNameLabelAndBox(TolvLoadSprite* entry);
    // Gives the strip the width of its entries in their places.
    void fitStripToEntries();
    // A scroll of the list's own (1 s, elastic), and where the list rests
    // counting the one on its way.
    void scrollListTo(kiln::Vec2 offset);
    kiln::Vec2 listRestingOffset() const;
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
    // Where the list's own scroll on its way goes.
    kiln::Vec2 _listScrollTarget;
    kiln::Vector<TolvLoadSprite*> _entries;
    // Entries near the view, each retained while here.
    std::unordered_map<TolvLoadSprite*, NearEntry> _nearEntries;
    int _framesSeen = 0;
    std::unique_ptr<ThumbnailLoader> _loader;
};
