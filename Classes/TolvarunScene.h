#pragma once

#include <sys/time.h>

#include <functional>
#include <string>

#include "2d/Layer.h"
#include "2d/TextFieldTTF.h"
#include "base/Vector.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "math/Vec2.h"
#include "ui/UIEditBox/UIEditBox.h"

#include "FitablePoint.h"
#include "SpriteType.h"
#include "TolvLoadSprite.h"
#include "TolvPartSprite.h"
#include "other/NodeLifetime.h"

namespace kiln {
class Event;
class EventListenerMouse;
class EventMouse;
class Label;
class LayerColor;
class RenderTexture;
class Scene;
class Sprite;
class Touch;
namespace network {
class HttpClient;
class HttpResponse;
}
}

class LoadingLayer;

// The designer's one scene: the zooming board with the parts on it, the side
// menu hanging from the top of the window (title, account box, help, credit
// and the palette of the eight part kinds with their counters), the trash,
// the saved-circuit list on its black backdrop, a layer that watches taps,
// and the busy overlay on top.
//
// Every gesture is timed with actions on the scene; touch listeners are
// registered with scene-graph priority, so they are offered a touch from the
// node drawn last to the node drawn first.
class TolvarunScene : public kiln::Layer,
                      public kiln::extension::ScrollViewDelegate,
                      public kiln::TextFieldDelegate,
                      public kiln::ui::EditBoxDelegate
{
public:
    // The time of day; replaceable so tests can drive the double-tap clock.
    using Clock = std::function<timeval()>;

    // An autoreleased scene holding a new designer layer as its one child.
    static kiln::Scene* createScene();
    // Initialised and autoreleased; null when the layer cannot be initialised.
    static TolvarunScene* create();

    TolvarunScene();
    ~TolvarunScene() override;

    bool init() override;
    // Keeps the layer covering the visible area after the window is resized.
    void visit(kiln::Renderer* renderer, const kiln::Mat4& parentTransform, uint32_t parentFlags) override;

    // ScrollViewDelegate, for both the board and the list.
    void scrollViewDidScroll(kiln::extension::ScrollView* view) override;
    void scrollViewScrollEnd(kiln::extension::ScrollView* view) override;
    void scrollViewDidZoom(kiln::extension::ScrollView* view) override;
    void scrollViewZoomEnd(kiln::extension::ScrollView* view) override;

    // TextFieldDelegate: the account fields attach and detach freely.
    bool onTextFieldAttachWithIME(kiln::TextFieldTTF* sender) override;
    bool onTextFieldDetachWithIME(kiln::TextFieldTTF* sender) override;

    // EditBoxDelegate, for the name boxes of the list entries.
    void editBoxEditingDidBegin(kiln::ui::EditBox* editBox) override;
    void editBoxEditingDidEnd(kiln::ui::EditBox* editBox) override;
    void editBoxTextChanged(kiln::ui::EditBox* editBox, const std::string& text) override;
    // Ends a rename.
    void editBoxReturn(kiln::ui::EditBox* editBox) override;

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

    // --- Placing, snapping and deleting ---------------------------------

    // Registers a part just added to the board: counts it, writes its ends
    // and gives it its touch listener.
    void setNewPart(TolvPartSprite* part);
    // Shows a kind's count and lights its palette icon.
    void updatePartsNum(int kind);
    void setTargetPosition(TolvPartSprite* part, kiln::Vec2 delta);
    // Clamps the position so the part's bounding box stays on the board, then
    // sets it; `position` receives the clamped value.
    void setRegulationPosition(TolvPartSprite* part, kiln::Vec2& position);
    void setSearchFitPoint(FitablePoint* end);
    void checkNearTrash(TolvPartSprite* part, kiln::Vec2 location);
    void setTrashEnd(TolvPartSprite* part, kiln::Vec2 location);

    // --- Chain dragging ---------------------------------------------------

    void setChainPosition(kiln::Vec2 delta);
    void setChainPosition2(TolvPartSprite* start, TolvPartSprite* previous, TolvPartSprite* head);
    void setChainFittingDelta(TolvPartSprite* part, TolvPartSprite* reference);

    // --- Circuit storage and thumbnails ---------------------------------

    void saveData(const std::string& circuitId);
    void loadData(const std::string& circuitId);
    void clearCircuit();
    void addNewCircuit(const std::string& sourceId);
    void deleteData(const std::string& circuitId);
    void saveCircuitName(const std::string& circuitId, const std::string& name);
    void setScreenShot();

    // --- Saved-circuit list -----------------------------------------------

    void openLoadView(bool open);
    void setLoadView();
    void setLoadViewAdd(const std::string& circuitId, const std::string& name);
    void setCircuitButton(TolvLoadSprite* entry);
    void removeCircuitButton();
    void setLoadViewDelete(TolvLoadSprite* entry);

    // --- Account box and login --------------------------------------------

    void login(std::string code);
    void onHttpRequestCompleted(kiln::network::HttpClient* client, kiln::network::HttpResponse* response);
    // Shakes the two account boxes.
    void actionCodeBox();

    // --- Side menu ----------------------------------------------------------

    void openMenuBar(bool shown);
    void openMenuBarAll(bool open);

    // --- Shared by the menu and list buttons -----------------------------

    // Whether the touch lies in the bounding box of the event's current target
    // (only the box origin is converted to world space).
    bool touchIn(kiln::Touch* touch, kiln::Event* event);
    // Opens the help above everything; it removes itself when closed.
    void openHelpView();

    void setClock(Clock clock);

private:
    friend struct TolvarunSceneProbe;

    timeval now() const;

    // Gives a sprite the press-button behaviour: gray while pressed inside,
    // `action` when released inside.
    void addPressButton(kiln::Sprite* sprite, std::function<void()> action);

    // Building the node tree.
    void buildBoard();
    void buildTabLayer();
    void buildSideMenu();
    void buildPalette();
    void buildList();
    void registerListeners();
    void startUp();

    // Palette drag.
    bool onPaletteTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onPaletteTouchMoved(kiln::Touch* touch, kiln::Event* event);
    void onPaletteTouchEnded(kiln::Touch* touch, kiln::Event* event);

    // A touch on a board part.
    bool onPartTouchBegan(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);
    void onPartTouchMoved(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);
    void onPartTouchEnded(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);
    void onPartTouchCancelled(TolvPartSprite* part, kiln::Touch* touch, kiln::Event* event);

    // Board zoom and scrolling.
    void onBoardTouchEnded(kiln::Touch* touch, kiln::Event* event);
    void onWheelScroll(kiln::EventMouse* event);
    bool onTapWatchTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onTapWatchTouchMoved(kiln::Touch* touch, kiln::Event* event);
    void onTapWatchTouchEnded(kiln::Touch* touch, kiln::Event* event);

    // Side menu.
    bool onTabBaseTouchBegan(kiln::Touch* touch, kiln::Event* event);
    bool onSettingsTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onSettingsTouchMoved(kiln::Touch* touch, kiln::Event* event);
    void onSettingsTouchEnded(kiln::Touch* touch, kiln::Event* event);
    bool onHandleTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onHandleTouchMoved(kiln::Touch* touch, kiln::Event* event);
    void onHandleTouchEnded(kiln::Touch* touch, kiln::Event* event);
    void openServicePage();
    void openMakerPage();

    // Account box.
    bool onFieldTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onAccountOk();
    // A failed login: the log line with `reason`, the shake, the overlay off.
    void refuseLogin(const std::string& reason);

    // Saved-circuit list.
    bool onListBackdropTouchBegan(kiln::Touch* touch, kiln::Event* event);
    bool onNewCircuitTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onNewCircuit();

    // Nodes, owned by the node tree.
    kiln::EventListenerMouse* _wheelListener = nullptr;
    LoadingLayer* _loadingLayer = nullptr;
    kiln::LayerColor* _listBackdrop = nullptr;
    kiln::extension::ScrollView* _board = nullptr;
    kiln::extension::ScrollView* _list = nullptr;
    kiln::Sprite* _tabBase = nullptr;
    kiln::Sprite* _trash = nullptr;
    kiln::Sprite* _listTrash = nullptr;
    kiln::Sprite* _scaleOverlay = nullptr;
    kiln::Sprite* _newCircuitButton = nullptr;
    kiln::Sprite* _copyButton = nullptr;
    kiln::Sprite* _editButton = nullptr;
    kiln::Sprite* _postButton = nullptr;
    kiln::Sprite* _selectionFrame = nullptr;
    kiln::Layer* _boardLayer = nullptr;
    kiln::Layer* _tabLayer = nullptr;
    kiln::Layer* _tapWatchLayer = nullptr;
    kiln::Sprite* _handle = nullptr;
    kiln::Sprite* _settingsIcon = nullptr;
    kiln::Sprite* _nameBox = nullptr;
    kiln::Sprite* _codeBox = nullptr;
    kiln::Sprite* _okButton = nullptr;
    kiln::Sprite* _helpButton = nullptr;
    kiln::Sprite* _serviceLogo = nullptr;
    kiln::Sprite* _makerLogo = nullptr;
    kiln::TextFieldTTF* _nameField = nullptr;
    kiln::TextFieldTTF* _codeField = nullptr;

    // Gesture state.
    TolvPartSprite* _paletteGhost = nullptr;
    TolvPartSprite* _droppedPart = nullptr;
    TolvPartSprite* _touchedPart = nullptr;
    TolvLoadSprite* _touchedEntry = nullptr;
    TolvLoadSprite* _currentEntry = nullptr;
    TolvLoadSprite* _selectedEntry = nullptr;
    std::string _currentId;
    std::string _newName;
    // Retained while set.
    kiln::RenderTexture* _boardSnapshot = nullptr;
    FitablePoint* _chainEndA = nullptr;
    FitablePoint* _chainEndB = nullptr;
    kiln::Touch* _trackedTouch = nullptr;
    bool _scrollStopTap = false;
    bool _holdingStill = true;
    bool _partDragMode = false;
    bool _chainDragMode = false;
    bool _menuBarShown = true;
    bool _listOpen = true;
    bool _circuitOpen = true;
    bool _scrolling = false;
    bool _entryDragMode = false;
    bool _skipBoardTapEnd = false;
    kiln::Vector<TolvPartSprite*> _parts;
    kiln::Vector<TolvPartSprite*> _chain;
    kiln::Vector<TolvLoadSprite*> _entries;
    // Retained by the scene.
    TolvPartSprite* _paletteIcons[kSpriteTypeCount] = {};
    kiln::Label* _countLabels[kSpriteTypeCount] = {};
    FitablePoint* _snappedEnd = nullptr;
    FitablePoint* _snapAnchor = nullptr;
    int32_t _rotationBeforeSnap = 0;
    int32_t _counts[kSpriteTypeCount] = {};
    // Accumulated touch movement of each gesture, in window points.
    kiln::Vec2 _tapWatchDrag;
    kiln::Vec2 _partDragTotal;
    kiln::Vec2 _dragSinceSnap;
    kiln::Vec2 _handleDrag;
    kiln::Vec2 _settingsDrag;
    kiln::Vec2 _entryDrag;
    timeval _lastTapTime = {};
    timeval _lastWheelTime = {};
    kiln::Vec2 _lastTapLocation;
    kiln::Vec2 _snapPoint;
    kiln::Vec2 _positionBeforeSnap;

    Clock _clock;

    // Start-up: shows the stored account code and logs in with it.
    void restoreAccount();
    // Credential-store answers come at a later frame; they reach the scene
    // only while it is there.
    NodeLifetime _lifetime;

    // Board zoom and scrolling; side menu.
    // Centre heights of the tab base at its three resting places.
    float menuFullyOpenY() const;
    float menuBarY() const;
    float menuHiddenY() const;
    void moveMenuTo(float y, float duration);
    // Switches the wheel on exactly while neither the list nor the whole
    // menu is open.
    void updateWheel();
    // Set while the menu rests fully open or moves there; after init it is.
    bool _menuFullyOpen = true;
    // Follows a drag of the menu up and down between fully open and
    // highestY, adding the move to drag and keeping it as lastMove.
    void dragTabBase(kiln::Touch* touch, float highestY, kiln::Vec2& drag, kiln::Vec2& lastMove);
    // The last move step of the handle drag and of the settings-icon drag:
    // the one that tells a quick pull from a slow one when the touch ends.
    kiln::Vec2 _handleLastMove;
    kiln::Vec2 _settingsLastMove;

    // Placing, snapping and deleting.
    // Counts part touches, so a delayed hold step knows whether its own
    // gesture is still the current one.
    unsigned _partGesture = 0;
    bool isPartGestureCurrent(unsigned gesture, kiln::Touch* touch) const;
    void pickUpPart(unsigned gesture, kiln::Touch* touch);
    void putDownParts();
    void turnPart(TolvPartSprite* part);
    void resetPartTouch();
    // An end's position in board space.
    kiln::Vec2 boardPosition(FitablePoint* end);
    // Links two ends both ways, first unlinking each from any old partner.
    void link(FitablePoint* mine, FitablePoint* other);
    // Unlinks an end whose partner's end no longer lies against it.
    void dropStaleLink(FitablePoint* end);
    // The end nearest to end, within reach and nearer than best, on a part
    // that skip lets through and free or already linked to end's own part;
    // best becomes its distance. Null when there is none.
    FitablePoint* nearestFreeEnd(FitablePoint* end, float reach, float& best,
                                 const std::function<bool(TolvPartSprite*)>& skip);
    void snapTo(TolvPartSprite* part, FitablePoint* mine, FitablePoint* other);
    // Adds a move to the drag since snap; whether it now pulls the finger
    // out of reach of the snap anchor.
    bool pulledOffSnap(kiln::Vec2 delta);

    // Chain dragging.
    void enterChainDragMode();
    // The free end reached by walking from the touched part through its
    // fit A or fit B side; null when the walk comes round to it again.
    FitablePoint* findChainEnd(TolvPartSprite* touched, bool sideA);
    void unsnapChain();

    // Circuit storage and thumbnails.
    // The open circuit's thumbnail from the board snapshot, written as the
    // list opens; nothing without a snapshot or a current entry.
    void writeThumbnail();
    // Writes the snapshot's thumbnail of the circuit from the next frame on,
    // then shows it on the current entry (list opening) or adds the new
    // circuit's entry; false, doing nothing, without a snapshot or a texture.
    bool saveThumbnail(const std::string& circuitId, bool listOpening);
    // Draws the board into the held snapshot, or into a new one.
    void takeBoardSnapshot();

    // Saved-circuit list: the entry gestures, the entry buttons and the posting dialog.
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
};
