#pragma once

#include "math/Vec2.h"

#include "SpriteType.h"

namespace kiln {
class Event;
class Label;
class Layer;
class Sprite;
class Touch;
}

class TolvarunScene;
class TolvPartSprite;

// The side menu hanging from the top of the window: the sheet (the tab base)
// with its title, the account box, help and credit, and along its bottom the
// palette of the eight part kinds with their counters. The sheet rests at
// three places: fully open, at its bar (only the palette strip showing) and
// hidden above the window; the handle below its corner toggles and drags it
// between bar and hidden, the settings icon pulls it fully open and back.
class SideMenu
{
public:
    // The sheet's image, drawn at every start.
    static constexpr const char* kSheetImage = "res/tab_base.png";

    explicit SideMenu(TolvarunScene& scene);
    ~SideMenu();

    // Builds the sheet, fully open, in `layer`, and the palette on it.
    void build(kiln::Layer* layer);

    kiln::Sprite* tabBase() const { return _tabBase; }
    kiln::Sprite* handle() const { return _handle; }
    kiln::Sprite* settingsIcon() const { return _settingsIcon; }
    kiln::Sprite* helpButton() const { return _helpButton; }
    kiln::Sprite* serviceLogo() const { return _serviceLogo; }
    kiln::Sprite* makerLogo() const { return _makerLogo; }
    // Null where an icon could not be made.
    TolvPartSprite* paletteIcon(int kind) const;

    // Whether the sheet rests fully open and so hides every pixel of the
    // visible area: what lies under the menu need not be drawn.
    bool coversWindow() const;

    void openMenuBar(bool shown);
    void openMenuBarAll(bool open);
    // Switches the wheel on exactly while neither the list nor the whole
    // menu is open.
    void updateWheel();

    // Touches of the tab base, the settings icon and the handle.
    bool onTabBaseTouchBegan(kiln::Touch* touch, kiln::Event* event);
    bool onSettingsTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onSettingsTouchMoved(kiln::Touch* touch, kiln::Event* event);
    void onSettingsTouchEnded(kiln::Touch* touch, kiln::Event* event);
    bool onHandleTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onHandleTouchMoved(kiln::Touch* touch, kiln::Event* event);
    void onHandleTouchEnded(kiln::Touch* touch, kiln::Event* event);
    void openServicePage();
    void openMakerPage();

    // The palette's counters of the parts on the board.
    // Shows a kind's count and lights its palette icon.
    void updatePartsNum(int kind);
    void countPartAdded(int kind);
    void countPartRemoved(int kind);
    void clearCounts();
    // Dims the palette while the list covers the board, lights it again when
    // a circuit opens.
    void dimPalette(bool dimmed);

private:
    friend struct TolvarunSceneProbe;

    void buildPalette();

    // Centre heights of the tab base at its three resting places.
    float menuFullyOpenY() const;
    float menuBarY() const;
    float menuHiddenY() const;
    void moveMenuTo(float y, float duration);
    // Follows a drag of the menu up and down between fully open and
    // highestY, adding the move to drag and keeping it as lastMove.
    void dragTabBase(kiln::Touch* touch, float highestY, kiln::Vec2& drag, kiln::Vec2& lastMove);

    TolvarunScene& _scene;
    // Nodes, owned by the node tree.
    kiln::Sprite* _tabBase = nullptr;
    kiln::Sprite* _handle = nullptr;
    kiln::Sprite* _settingsIcon = nullptr;
    kiln::Sprite* _helpButton = nullptr;
    kiln::Sprite* _serviceLogo = nullptr;
    kiln::Sprite* _makerLogo = nullptr;
    // Retained by the menu.
    TolvPartSprite* _paletteIcons[kSpriteTypeCount] = {};
    kiln::Label* _countLabels[kSpriteTypeCount] = {};
    int32_t _counts[kSpriteTypeCount] = {};
    bool _menuBarShown = true;
    // Set while the menu rests fully open or moves there; after init it is.
    bool _menuFullyOpen = true;
    // Accumulated touch movement of the two drags, in window points.
    kiln::Vec2 _handleDrag;
    kiln::Vec2 _settingsDrag;
    // The last move step of the handle drag and of the settings-icon drag:
    // the one that tells a quick pull from a slow one when the touch ends.
    kiln::Vec2 _handleLastMove;
    kiln::Vec2 _settingsLastMove;
};
