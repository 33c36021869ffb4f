#pragma once

#include <sys/time.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "2d/Layer.h"
#include "2d/TextFieldTTF.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "ui/UIEditBox/UIEditBox.h"

namespace kiln {
class Event;
class Scene;
class Sprite;
class Touch;
namespace network {
class HttpClient;
class HttpResponse;
}
}

class AccountBox;
class BoardZoom;
class CircuitBoard;
class CircuitStorage;
class LoadingLayer;
class SavedCircuitList;
class SideMenu;

// The designer's one scene: the zooming board with the parts on it, the side
// menu hanging from the top of the window (title, account box, help, credit
// and the palette of the eight part kinds with their counters), the trash,
// the saved-circuit list on its black backdrop, a layer that watches taps,
// and the busy overlay on top.
//
// The scene builds the node tree, registers the listeners and hands what
// happens to the job it belongs to: the parts on the board (CircuitBoard,
// with its ChainDrag), the board's zoom and the scrolling flag (BoardZoom),
// the side menu and palette (SideMenu), the stored circuits and thumbnails
// (CircuitStorage), the saved-circuit list (SavedCircuitList) and the
// account box (AccountBox). Each job keeps its own state; the others ask it
// through the scene.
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
    // The larger images decoded while the scene is built, which a start can
    // decode ahead: the side menu's sheet, the pieces of the board's scale
    // overlay, and at the first start the help's first page.
    static std::vector<std::string> imagesDecodedAtStart();

    TolvarunScene();
    ~TolvarunScene() override;

    bool init() override;
    // The scene ends with the window: thumbnails asked for are written, and
    // what waits for them is done, before it goes.
    void onExit() override;
    // Keeps the layer covering the visible area after the window is resized,
    // lets the list settle which entries are drawn, and leaves undrawn the
    // layers that an opaque view hides in full.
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

    // The login's reply, for the account box.
    void onHttpRequestCompleted(kiln::network::HttpClient* client, kiln::network::HttpResponse* response);

    // --- The jobs -----------------------------------------------------------

    CircuitBoard& circuitBoard() { return *_circuitBoard; }
    BoardZoom& boardZoom() { return *_boardZoom; }
    SideMenu& sideMenu() { return *_sideMenu; }
    CircuitStorage& storage() { return *_storage; }
    SavedCircuitList& savedList() { return *_savedList; }
    AccountBox& accountBox() { return *_accountBox; }

    // The board: the zooming work area; null when it cannot be made.
    kiln::extension::ScrollView* boardView() const { return _board; }
    LoadingLayer* loadingLayer() const { return _loadingLayer; }

    // A gesture on the board has ended: the open circuit is saved and the
    // board photographed for its thumbnail.
    void boardChanged();

    // --- Shared by the menu and list buttons -----------------------------

    // Whether the touch lies in the bounding box of the event's current target
    // (only the box origin is converted to world space).
    bool touchIn(kiln::Touch* touch, kiln::Event* event);
    // Opens the help above everything; it removes itself when closed.
    void openHelpView();

    void setClock(Clock clock);
    timeval now() const;

private:
    // The visible children hidden in full by the help or the fully open
    // menu, in drawing order.
    std::vector<kiln::Node*> coveredLayers();

    friend struct TolvarunSceneProbe;

    // Gives a sprite the press-button behaviour: gray while pressed inside,
    // `action` when released inside.
    void addPressButton(kiln::Sprite* sprite, std::function<void()> action);

    // Building the node tree.
    void buildBoard();
    void registerListeners();
    void startUp();

    std::unique_ptr<CircuitBoard> _circuitBoard;
    std::unique_ptr<BoardZoom> _boardZoom;
    std::unique_ptr<SideMenu> _sideMenu;
    std::unique_ptr<CircuitStorage> _storage;
    std::unique_ptr<SavedCircuitList> _savedList;
    std::unique_ptr<AccountBox> _accountBox;

    // Nodes, owned by the node tree.
    LoadingLayer* _loadingLayer = nullptr;
    kiln::extension::ScrollView* _board = nullptr;
    kiln::Sprite* _scaleOverlay = nullptr;
    kiln::Layer* _boardLayer = nullptr;
    kiln::Layer* _tabLayer = nullptr;
    kiln::Layer* _tapWatchLayer = nullptr;

    Clock _clock;
    // Set to draw covered layers all the same (to compare the frames).
    bool _drawsCoveredLayers = false;
};
