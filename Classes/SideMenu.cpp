/*
 * Builds the sheet that slides down from the top of the window and moves it between three resting
 * heights: hidden, showing its bottom strip with the part palette, and fully open. A drag on the
 * handle or the settings icon shifts the sheet directly. Letting go compares where it stands, how
 * far the finger went and its last step, and picks the resting height to glide to. Two flags
 * record the state chosen, and the board's wheel zoom is switched from them and from whether the
 * saved list is open. The palette keeps a count per part kind, indexed by the kind's number. Touch
 * methods and moves cope with a sheet that could not be created.
 */
#include "SideMenu.h"

#include <algorithm>
#include <string>

#include "2d/ActionEase.h"
#include "2d/Label.h"
#include "2d/Layer.h"
#include "2d/MoveTo.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Touch.h"
#include "platform/Application.h"

#include "AccountBox.h"
#include "BoardZoom.h"
#include "CircuitBoard.h"
#include "SavedCircuitList.h"
#include "TolvPartSprite.h"
#include "TolvarunScene.h"
#include "other/AppSettings.h"
#include "other/NodeBuilding.h"
#include "other/WorldBox.h"

using kiln::Vec2;

namespace {

constexpr float kVersionFontSize = 16.0f;

// The palette row starts 10 points in from the tab base's left edge; the
// icons stand 55 points apart plus their widths, their counts 20 points to
// their right at this height.
constexpr float kPaletteStart = 10.0f;
constexpr float kPaletteGap = 55.0f;
constexpr float kPaletteIconLift = 5.0f;
constexpr float kCountOffset = 20.0f;
constexpr float kCountY = 80.0f;

// Heights of the side menu's rules, on the tab base.
constexpr float kRuleHeights[] = {100.0f, 740.0f, 550.0f, 420.0f};

// How far the palette strip at the bottom of the tab base reaches (points).
constexpr float kPaletteStripHeight = 100.0f;
// A drag shorter than this (points) is a tap.
constexpr float kMenuTapDistance = 5.0f;
// A last step longer than this (points) makes a pull a quick one.
constexpr float kQuickPullStep = 5.0f;
constexpr float kMenuBarSeconds = 0.5f;
constexpr float kMenuAllSeconds = 0.7f;
// The tab base's settling move.
constexpr int kMenuMoveTag = 0x4D45;

// A null or empty address leaves its logo without an action.
void openPage(const char* url, const char* what)
{
    if (!url || !*url)
        return;
    kiln::Application* application = kiln::Application::getInstance();
    if (!application)
    {
        kiln::log("TolvarunScene: no application to open the %s page %s", what, url);
        return;
    }
    application->openURL(url);
}

} // namespace

// Makes no nodes; build() does that, and until then the position methods work with a sheet height
// of 0.
SideMenu::SideMenu(TolvarunScene& scene)
    : _scene(scene)
{
}

// Gives back the references buildPalette() took on the icons and count labels. A slot whose node
// could not be created is still null and is passed over.
SideMenu::~SideMenu()
{
    for (int i = 0; i < kSpriteTypeCount; ++i)
    {
        if (_paletteIcons[i])
            _paletteIcons[i]->release();
        if (_countLabels[i])
            _countLabels[i]->release();
    }
}

// When the sheet image cannot be loaded nothing else is built, the palette included, and the other
// nodes stay unset. Heights below are measured from the sheet's bottom edge, so they hold wherever
// the sheet stands.
void SideMenu::build(kiln::Layer* layer)
{
    const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
    _tabBase = kiln::Sprite::create(kSheetImage);
    if (!_tabBase)
        return;
    const kiln::Size base = _tabBase->getContentSize();
    // Fully open: the tab base's top edge is the top of the window.
    _tabBase->setPosition(Vec2(base.width / 2, visible.height - base.height / 2));
    layer->addChild(_tabBase);

    const float W = base.width;
    const float middle = W / 2;
    using Build = NodeBuilding;
    // The handle hangs under the sheet and overlaps its bottom edge by 3 points, so it still
    // reaches into the window when the sheet itself is hidden above it.
    _handle = Build::addSprite(_tabBase, "res/tab.png", [&](const kiln::Size& size) {
        return Vec2(W - size.width / 2, 3 - size.height / 2);
    });
    Build::addLabel(_tabBase, "TOLVARUN", Build::kTitleFont, Build::kTitleFontSize, Vec2(middle, 810),
                    kiln::Color4B::WHITE);
    // Stays empty when there is no application object; the label then reads just "Version ".
    std::string version;
    if (kiln::Application* application = kiln::Application::getInstance())
        version = application->getVersion();
    Build::addLabel(_tabBase, "Version " + version, Build::kTitleFont, kVersionFontSize, Vec2(middle, 790),
                    kiln::Color4B::GRAY);
    // Flush with the right edge and just above the 100-point palette strip, so with only the strip
    // showing this icon is above the window's top.
    _settingsIcon = Build::addSprite(_tabBase, "res/other_setting.png", [&](const kiln::Size& size) {
        return Vec2(W - size.width / 2, size.height / 2 + 100);
    });
    for (float y : kRuleHeights)
        Build::addSpriteAt(_tabBase, "res/common_line.png", Vec2(middle, y));
    _scene.accountBox().build(_tabBase);
    Build::addLabel(_tabBase, "HELP", Build::kTitleFont, Build::kTitleFontSize, Vec2(middle, 515),
                    kiln::Color4B::WHITE);
    _helpButton = Build::addSpriteAt(_tabBase, "res/other_help.png", Vec2(middle, 470));
    Build::addLabel(_tabBase, "CREDIT", Build::kTitleFont, Build::kTitleFontSize, Vec2(middle, 385),
                    kiln::Color4B::WHITE);
    _serviceLogo = Build::addSpriteAt(_tabBase, "res/other_vitrel.png", Vec2(middle - 150, 280));
    _makerLogo = Build::addSpriteAt(_tabBase, "res/other_qo.png", Vec2(middle + 150, 280));
    buildPalette();
}

// Lays the icons out left to right and needs _tabBase to exist. For example, a first icon 40
// points wide has its centre at 30 and its count at 70, and the next icon's left edge is at 10 +
// 40 + 55 = 105.
void SideMenu::buildPalette()
{
    float x = kPaletteStart;
    for (int kind = 0; kind < kSpriteTypeCount; ++kind)
    {
        TolvPartSprite* icon = TolvPartSprite::create(g_sParts[kind]);
        // A kind without an icon gets no count label and takes no room: the next kind moves into
        // its place, while its own slots stay null.
        if (!icon)
            continue;
        icon->spriteType = static_cast<SpriteType>(kind);
        const kiln::Size size = icon->getContentSize();
        const float iconX = x + size.width / 2;
        icon->setPosition(Vec2(iconX, size.height / 2 + kPaletteIconLift));
        x += size.width;
        icon->setColor(kiln::Color3B::GRAY);
        // Held by this class as well as by the sheet, so the pointer in the slot stays valid until
        // the destructor releases it.
        icon->retain();
        _paletteIcons[kind] = icon;
        _tabBase->addChild(icon);

        _counts[kind] = 0;
        kiln::Label* count = kiln::Label::createWithTTF(std::to_string(_counts[kind]), NodeBuilding::kTitleFont,
                                                        NodeBuilding::kTitleFontSize);
        if (count)
        {
            count->setTextColor(kiln::Color4B::GRAY);
            count->setPosition(Vec2(iconX + size.width / 2 + kCountOffset, kCountY));
            count->retain();
            _countLabels[kind] = count;
            // Above the icons, drawn after all of them (they lie apart):
            // the icons draw in one call rather than one between each two
            // counts.
            _tabBase->addChild(count, 1);
        }
        x += kPaletteGap;
    }
}

// Null for a kind out of range and also for one whose icon could not be created, so callers have
// to check.
TolvPartSprite* SideMenu::paletteIcon(int kind) const
{
    return kind >= 0 && kind < kSpriteTypeCount ? _paletteIcons[kind] : nullptr;
}

// ---- Counters ------------------------------------------------------------

void SideMenu::updatePartsNum(int kind)
{
    if (kind < 0 || kind >= kSpriteTypeCount)
    {
        kiln::log("TolvarunScene: no palette slot for part kind %d", kind);
        return;
    }
    if (_countLabels[kind])
        _countLabels[kind]->setString(std::to_string(_counts[kind]));
    // Any update lights the icon, even when the count is 0. The count label keeps its grey.
    if (_paletteIcons[kind])
        _paletteIcons[kind]->setColor(kiln::Color3B::WHITE);
}

// A kind out of range changes no count but is still passed on, so that updatePartsNum() logs it.
void SideMenu::countPartAdded(int kind)
{
    if (kind >= 0 && kind < kSpriteTypeCount)
        ++_counts[kind];
    updatePartsNum(kind);
}

void SideMenu::countPartRemoved(int kind)
{
    // The count stops at 0, so one removal too many does not turn it negative.
    if (kind >= 0 && kind < kSpriteTypeCount && _counts[kind] > 0)
        --_counts[kind];
    updatePartsNum(kind);
}

// Also turns the icons white through updatePartsNum(); a palette that should look dimmed needs
// dimPalette(true) after this call, not before.
void SideMenu::clearCounts()
{
    for (int kind = 0; kind < kSpriteTypeCount; ++kind)
    {
        _counts[kind] = 0;
        updatePartsNum(kind);
    }
}

void SideMenu::dimPalette(bool dimmed)
{
    for (auto* icon : _paletteIcons)
        if (icon)
            icon->setColor(dimmed ? kiln::Color3B::GRAY : kiln::Color3B::WHITE);
}

// ---- Sheet positions -------------------------------------------------------

bool SideMenu::coversWindow() const
{
    // The sheet's art is opaque but for a band along its bottom edge, which
    // fully open lies below the window.
    constexpr float kClearBottomBand = 20.0f;
    // A sheet not yet built or not attached to a layer covers nothing, nor does one that is hidden
    // or even slightly see-through.
    kiln::Node* layer = _tabBase ? _tabBase->getParent() : nullptr;
    if (!layer || !layer->isVisible() || !_tabBase->isVisible() || _tabBase->getDisplayedOpacity() != 255)
        return false;
    // Taken from where the sheet is now, not from _menuFullyOpen, which is already set while the
    // sheet is still gliding.
    kiln::Rect opaque = WorldBox::of(_tabBase);
    // Raising the origin and shortening the height by the same 20 points cuts off the bottom band
    // and leaves the top edge in place.
    opaque.origin.y += kClearBottomBand;
    opaque.size.height -= kClearBottomBand;
    kiln::Director* director = kiln::Director::getInstance();
    return WorldBox::contains(opaque, kiln::Rect(director->getVisibleOrigin(), director->getVisibleSize()));
}

// The lowest of the three heights. They are positions of the sheet's centre, and y grows upwards:
// with a window 960 high and a sheet 1000 high, fully open is 460, the strip alone 1360 and hidden
// 1460.
float SideMenu::menuFullyOpenY() const
{
    const float height = _tabBase ? _tabBase->getContentSize().height : 0.0f;
    return kiln::Director::getInstance()->getVisibleSize().height - height / 2;
}

float SideMenu::menuBarY() const
{
    return menuHiddenY() - kPaletteStripHeight;
}

// Puts the sheet's bottom edge exactly on the window's top edge.
float SideMenu::menuHiddenY() const
{
    const float height = _tabBase ? _tabBase->getContentSize().height : 0.0f;
    return kiln::Director::getInstance()->getVisibleSize().height + height / 2;
}

void SideMenu::moveMenuTo(float y, float duration)
{
    if (!_tabBase)
        return;
    // Moves add up their steps, so one still under way would carry the sheet
    // past the new place: the later move wins.
    _tabBase->stopActionByTag(kMenuMoveTag);
    // The x is the one build() gave the sheet, so the glide is purely vertical.
    const Vec2 target(_tabBase->getContentSize().width / 2, y);
    kiln::ActionInterval* move = kiln::EaseExponentialOut::create(kiln::MoveTo::create(duration, target));
    if (!move)
        return;
    // The tag is how the next call finds this move and stops it.
    move->setTag(kMenuMoveTag);
    _tabBase->runAction(move);
}

// Leaves the fully open state whichever way it goes, and sets the flags before updateWheel(),
// which reads _menuFullyOpen.
void SideMenu::openMenuBar(bool shown)
{
    moveMenuTo(shown ? menuBarY() : menuHiddenY(), kMenuBarSeconds);
    _menuBarShown = shown;
    _menuFullyOpen = false;
    updateWheel();
}

void SideMenu::openMenuBarAll(bool open)
{
    // The whole sheet covers the board: nothing stays held on it.
    if (open)
        _scene.circuitBoard().endHeldGesture();
    // With the saved list open, closing the sheet hides it completely instead of leaving the
    // palette strip. The flag is set on opening too, so it tells which of the two the sheet would
    // go back to.
    const bool listOpen = _scene.savedList().isOpen();
    _menuBarShown = !listOpen;
    const float y = open ? menuFullyOpenY() : (listOpen ? menuHiddenY() : menuBarY());
    moveMenuTo(y, kMenuAllSeconds);
    _menuFullyOpen = open;
    updateWheel();
}

void SideMenu::updateWheel()
{
    // The wheel zooms the board, which is out of reach while the list or the
    // whole menu covers it.
    _scene.boardZoom().setWheelEnabled(!_scene.savedList().isOpen() && !_menuFullyOpen);
}

// ---- Touches -------------------------------------------------------------

bool SideMenu::onTabBaseTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!_scene.touchIn(touch, event))
        return false;
    // A touch on the sheet takes the account box's fields out of editing before anything else
    // happens.
    _scene.accountBox().detachFields();
    return true;
}

bool SideMenu::onSettingsTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!_settingsIcon || !_scene.touchIn(touch, event))
        return false;
    // Grey marks the icon as pressed; the end of the touch turns it white again.
    _settingsIcon->setColor(kiln::Color3B::GRAY);
    _settingsLastMove = Vec2::ZERO;
    return true;
}

void SideMenu::onSettingsTouchMoved(kiln::Touch* touch, kiln::Event*)
{
    // The sheet can be pushed up from here no further than the palette strip; hiding it entirely
    // takes the handle.
    dragTabBase(touch, menuBarY(), _settingsDrag, _settingsLastMove);
}

void SideMenu::onSettingsTouchEnded(kiln::Touch*, kiln::Event*)
{
    if (_tabBase)
    {
        const float y = _tabBase->getPositionY();
        const float fullyOpen = menuFullyOpenY();
        // A tap closes the sheet. So does letting go more than 300 points above fully open, or
        // more than 100 if the last step went up by over 5. With fully open at 460, letting go at
        // 600 closes it after a last step of 8 but sends it back down after one of 2.
        const bool pushedUp = _settingsDrag.length() < kMenuTapDistance || y > fullyOpen + 300 ||
                              (y > fullyOpen + 100 && _settingsLastMove.y > kQuickPullStep);
        openMenuBarAll(!pushedUp);
    }
    if (_settingsIcon)
        _settingsIcon->setColor(kiln::Color3B::WHITE);
    // Cleared here because the start of a touch resets the last step but not the summed drag.
    _settingsDrag = Vec2::ZERO;
    _settingsLastMove = Vec2::ZERO;
}

bool SideMenu::onHandleTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!_scene.touchIn(touch, event))
        return false;
    _handleLastMove = Vec2::ZERO;
    return true;
}

void SideMenu::onHandleTouchMoved(kiln::Touch* touch, kiln::Event*)
{
    dragTabBase(touch, menuHiddenY(), _handleDrag, _handleLastMove);
}

// Shared by both drags; highestY is the caller's upper limit and fully open is the lower one.
void SideMenu::dragTabBase(kiln::Touch* touch, float highestY, Vec2& drag, Vec2& lastMove)
{
    if (!touch || !_tabBase)
        return;
    const Vec2 delta = touch->getDelta();
    float y = _tabBase->getPositionY() + delta.y;
    if (y > highestY)
        y = highestY;
    else
        y = std::max(y, menuFullyOpenY());
    _tabBase->setPositionY(y);
    // Sums the finger's movement even when the sheet is stopped at a limit, so pushing against the
    // limit does not count as a tap.
    drag += delta;
    lastMove = delta;
}

void SideMenu::onHandleTouchEnded(kiln::Touch*, kiln::Event*)
{
    if (_tabBase)
    {
        // Pulling down lowers y. More than 300 points below the strip's height, or more than 100
        // with a quick last step down, opens the whole sheet. Otherwise 25 points decide: a shown
        // strip hides once pushed up that far, and a hidden one, which rests 100 above, shows once
        // pulled down to 75 above.
        const float y = _tabBase->getPositionY();
        const float bar = menuBarY();
        if (_handleDrag.length() < kMenuTapDistance)
            openMenuBar(!_menuBarShown);
        else if (y < bar - 300 || (y < bar - 100 && _handleLastMove.y < -kQuickPullStep))
            openMenuBarAll(true);
        else if (_menuBarShown)
            openMenuBar(y < bar + 25);
        else
            openMenuBar(y <= bar + 75);
    }
    _handleDrag = Vec2::ZERO;
    _handleLastMove = Vec2::ZERO;
}

void SideMenu::openServicePage()
{
    openPage(g_pVitrelURL, "companion-app");
}

void SideMenu::openMakerPage()
{
    // A string returned by value would live until the whole call is over, so the pointer holds
    // while openPage() uses it.
    openPage(AppSettings::getMakerURL().c_str(), "maker's");
}
