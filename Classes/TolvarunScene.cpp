#include "TolvarunScene.h"

#include <new>

#include "2d/Label.h"
#include "2d/RenderTexture.h"
#include "2d/Scene.h"
#include "2d/Sprite.h"
#include "base/Director.h"

#include "HelpView.h"
#include "LoadingLayer.h"

using kiln::Vec2;

kiln::Scene* TolvarunScene::createScene()
{
    auto* scene = kiln::Scene::create();
    auto* layer = TolvarunScene::create();
    if (!scene || !layer)
        return nullptr;
    scene->addChild(layer);
    return scene;
}

TolvarunScene* TolvarunScene::create()
{
    auto* scene = new (std::nothrow) TolvarunScene();
    if (scene && scene->init())
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

TolvarunScene::TolvarunScene()
{
    _clock = [] {
        timeval tv = {};
        gettimeofday(&tv, nullptr);
        return tv;
    };
}

TolvarunScene::~TolvarunScene()
{
    for (int i = 0; i < kSpriteTypeCount; ++i)
    {
        if (_paletteIcons[i])
            _paletteIcons[i]->release();
        if (_countLabels[i])
            _countLabels[i]->release();
    }
    if (_boardSnapshot)
        _boardSnapshot->release();
}

void TolvarunScene::setClock(Clock clock)
{
    _clock = std::move(clock);
}

timeval TolvarunScene::now() const
{
    return _clock();
}

void TolvarunScene::visit(kiln::Renderer* renderer, const kiln::Mat4& parentTransform, uint32_t parentFlags)
{
    const auto visible = kiln::Director::getInstance()->getVisibleSize();
    if (!getContentSize().equals(visible))
        setContentSize(visible);
    kiln::Layer::visit(renderer, parentTransform, parentFlags);
}

bool TolvarunScene::onTextFieldAttachWithIME(kiln::TextFieldTTF*)
{
    return false;
}

bool TolvarunScene::onTextFieldDetachWithIME(kiln::TextFieldTTF*)
{
    return false;
}

void TolvarunScene::editBoxEditingDidBegin(kiln::ui::EditBox*) {}
void TolvarunScene::editBoxEditingDidEnd(kiln::ui::EditBox*) {}
void TolvarunScene::editBoxTextChanged(kiln::ui::EditBox*, const std::string&) {}

// ---- Building the scene ------------------------------------------------

bool TolvarunScene::init()
{
    if (!kiln::Layer::init())
        return false;
    return true;
}

void TolvarunScene::buildBoard() {}
void TolvarunScene::buildTabLayer() {}
void TolvarunScene::buildSideMenu() {}
void TolvarunScene::buildPalette() {}
void TolvarunScene::buildList() {}
void TolvarunScene::registerListeners() {}
void TolvarunScene::startUp() {}

bool TolvarunScene::touchIn(kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::addPressButton(kiln::Sprite*, std::function<void()>) {}

void TolvarunScene::openHelpView() {}

// ---- Parts and their ends ----------------------------------------------

Vec2 TolvarunScene::getScrollPoint(TolvPartSprite*, Vec2 point)
{
    return point;
}

int TolvarunScene::AngleOf2Vector(Vec2, Vec2)
{
    return 0;
}

int TolvarunScene::getAngle(FitablePoint*, FitablePoint*)
{
    return 0;
}

void TolvarunScene::resetFitPoint(FitablePoint*) {}

bool TolvarunScene::isHitSprite(TolvPartSprite*, Vec2)
{
    return false;
}

void TolvarunScene::setNewPart(TolvPartSprite*) {}

void TolvarunScene::updatePartsNum(int) {}

// ---- Placing, snapping and deleting ------------------------------------

bool TolvarunScene::onPaletteTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::onPaletteTouchMoved(kiln::Touch*, kiln::Event*) {}
void TolvarunScene::onPaletteTouchEnded(kiln::Touch*, kiln::Event*) {}

bool TolvarunScene::onPartTouchBegan(TolvPartSprite*, kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::onPartTouchMoved(TolvPartSprite*, kiln::Touch*, kiln::Event*) {}
void TolvarunScene::onPartTouchEnded(TolvPartSprite*, kiln::Touch*, kiln::Event*) {}
void TolvarunScene::onPartTouchCancelled(TolvPartSprite*, kiln::Touch*, kiln::Event*) {}
void TolvarunScene::setTargetPosition(TolvPartSprite*, Vec2) {}
void TolvarunScene::setRegulationPosition(TolvPartSprite*, Vec2&) {}
void TolvarunScene::setSearchFitPoint(FitablePoint*) {}
void TolvarunScene::checkNearTrash(TolvPartSprite*, Vec2) {}
void TolvarunScene::setTrashEnd(TolvPartSprite*, Vec2) {}

// ---- Chain dragging ----------------------------------------------------

void TolvarunScene::setChainPosition(Vec2) {}
void TolvarunScene::setChainPosition2(TolvPartSprite*, TolvPartSprite*, TolvPartSprite*) {}
void TolvarunScene::setChainFittingDelta(TolvPartSprite*, TolvPartSprite*) {}

// ---- Board zoom and scrolling ------------------------------------------

#include "2d/CallFunc.h"
#include "2d/DelayTime.h"
#include "2d/Sequence.h"
#include "base/EventListenerMouse.h"
#include "base/EventMouse.h"
#include "base/Touch.h"

namespace {

// Two taps closer than this in time (s) and in space (points) are a double tap.
constexpr double kDoubleTapSeconds = 0.3;
constexpr float kDoubleTapDistance = 30.0f;
// A wheel burst has ended when no turn came for this long (s); each turn
// checks a little later than that, so only the last turn's check finds it.
constexpr double kWheelQuietSeconds = 0.3;
constexpr float kWheelCheckDelay = 0.31f;
// A zoom that ends at or below this leaves the circuit for the list; one
// that ends below the floor springs back to it.
constexpr float kListZoom = 0.3f;
constexpr float kZoomFloor = 0.5f;

double secondsBetween(const timeval& earlier, const timeval& later)
{
    return static_cast<double>(later.tv_sec - earlier.tv_sec) +
           static_cast<double>(later.tv_usec - earlier.tv_usec) / 1000.0 / 1000.0;
}

} // namespace

void TolvarunScene::scrollViewDidScroll(kiln::extension::ScrollView*)
{
    _scrolling = true;
}

void TolvarunScene::scrollViewScrollEnd(kiln::extension::ScrollView* view)
{
    _scrolling = false;
    if (view && view == _board && _circuitOpen)
        setScreenShot();
}

void TolvarunScene::scrollViewDidZoom(kiln::extension::ScrollView*) {}

void TolvarunScene::scrollViewZoomEnd(kiln::extension::ScrollView* view)
{
    if (!view || view != _board)
        return;
    const float zoom = _board->getZoomScale();
    if (zoom <= kListZoom)
    {
        _circuitOpen = false;
        openLoadView(true);
        openMenuBar(false);
    }
    else if (zoom < kZoomFloor)
    {
        _board->setZoomScale(kZoomFloor);
    }
}

void TolvarunScene::onBoardTouchEnded(kiln::Touch* touch, kiln::Event*)
{
    if (_skipBoardTapEnd)
    {
        _skipBoardTapEnd = false;
        return;
    }
    if (!touch)
        return;
    const timeval tapTime = now();
    const Vec2 location = touch->getLocation();
    const bool doubleTap = secondsBetween(_lastTapTime, tapTime) < kDoubleTapSeconds &&
                           location.distance(_lastTapLocation) < kDoubleTapDistance;
    if (doubleTap && _board)
    {
        const float zoom = _board->getZoomScale();
        float target = 2.0f;
        if (zoom == 2.0f)
            target = 1.0f;
        else if (zoom + 0.5f < 2.0f)
            target = zoom + 1.0f;
        _board->setZoomScale(target, true);
    }
    _lastTapTime = tapTime;
    _lastTapLocation = location;
}

void TolvarunScene::onWheelScroll(kiln::EventMouse* event)
{
    if (!event || !_board)
        return;
    // The GL view already inverts the wheel: a turn away from the user
    // arrives negative and zooms out.
    _board->setZoomScale(_board->getZoomScale() + event->getScrollY());
    _lastWheelTime = now();
    auto* checkBurstEnd = kiln::CallFunc::create([this] {
        if (secondsBetween(_lastWheelTime, now()) < kWheelQuietSeconds)
            return;
        scrollViewZoomEnd(_board);
        scrollViewScrollEnd(_board);
    });
    runAction(kiln::Sequence::create(kiln::DelayTime::create(kWheelCheckDelay), checkBurstEnd, nullptr));
}

bool TolvarunScene::onTapWatchTouchBegan(kiln::Touch*, kiln::Event*)
{
    _scrollStopTap = false;
    return true;
}

void TolvarunScene::onTapWatchTouchMoved(kiln::Touch* touch, kiln::Event*)
{
    if (touch)
        _tapWatchDrag += touch->getDelta();
}

void TolvarunScene::onTapWatchTouchEnded(kiln::Touch*, kiln::Event*)
{
    if (_tapWatchDrag == Vec2::ZERO && _scrolling)
    {
        _scrollStopTap = true;
        _scrolling = false;
        if (!_listOpen)
            setScreenShot();
    }
    _tapWatchDrag = Vec2::ZERO;
}

// ---- Side menu ---------------------------------------------------------

#include <algorithm>

#include "2d/ActionEase.h"
#include "2d/MoveTo.h"
#include "base/Log.h"
#include "platform/Application.h"

// The credit pages' addresses, kept with the app's other settings. A null or
// empty companion-app link leaves its logo without an action.
extern const char* g_pVitrelURL;
extern const char* g_pMakerURL;

namespace {

// How far the palette strip at the bottom of the tab base reaches (points).
constexpr float kPaletteStripHeight = 100.0f;
// A drag shorter than this (points) is a tap.
constexpr float kMenuTapDistance = 5.0f;
// A last step longer than this (points) makes a pull a quick one.
constexpr float kQuickPullStep = 5.0f;
constexpr float kMenuBarSeconds = 0.5f;
constexpr float kMenuAllSeconds = 0.7f;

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

float TolvarunScene::menuFullyOpenY() const
{
    const float height = _tabBase ? _tabBase->getContentSize().height : 0.0f;
    return kiln::Director::getInstance()->getVisibleSize().height - height / 2;
}

float TolvarunScene::menuBarY() const
{
    return menuHiddenY() - kPaletteStripHeight;
}

float TolvarunScene::menuHiddenY() const
{
    const float height = _tabBase ? _tabBase->getContentSize().height : 0.0f;
    return kiln::Director::getInstance()->getVisibleSize().height + height / 2;
}

void TolvarunScene::moveMenuTo(float y, float duration)
{
    if (!_tabBase)
        return;
    // A move already under way keeps running; the later one ends last and wins.
    const Vec2 target(_tabBase->getContentSize().width / 2, y);
    _tabBase->runAction(kiln::EaseExponentialOut::create(kiln::MoveTo::create(duration, target)));
}

void TolvarunScene::openMenuBar(bool shown)
{
    moveMenuTo(shown ? menuBarY() : menuHiddenY(), kMenuBarSeconds);
    _menuBarShown = shown;
}

void TolvarunScene::openMenuBarAll(bool open)
{
    _menuBarShown = !_listOpen;
    const float y = open ? menuFullyOpenY() : (_listOpen ? menuHiddenY() : menuBarY());
    moveMenuTo(y, kMenuAllSeconds);
    // The wheel zooms the board, which is out of reach while the list covers it.
    if (_wheelListener)
        _wheelListener->setEnabled(!open && !_listOpen);
}

bool TolvarunScene::onTabBaseTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!touchIn(touch, event))
        return false;
    if (_nameField)
        _nameField->detachWithIME();
    if (_codeField)
        _codeField->detachWithIME();
    return true;
}

bool TolvarunScene::onSettingsTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!_settingsIcon || !touchIn(touch, event))
        return false;
    _settingsIcon->setColor(kiln::Color3B::GRAY);
    _settingsLastMove = Vec2::ZERO;
    return true;
}

void TolvarunScene::onSettingsTouchMoved(kiln::Touch* touch, kiln::Event*)
{
    if (!touch || !_tabBase)
        return;
    const Vec2 delta = touch->getDelta();
    float y = _tabBase->getPositionY() + delta.y;
    if (y > menuBarY())
        y = menuBarY();
    else
        y = std::max(y, menuFullyOpenY());
    _tabBase->setPositionY(y);
    _settingsDrag += delta;
    _settingsLastMove = delta;
}

void TolvarunScene::onSettingsTouchEnded(kiln::Touch*, kiln::Event*)
{
    if (_tabBase)
    {
        const float y = _tabBase->getPositionY();
        const float fullyOpen = menuFullyOpenY();
        const bool pushedUp = _settingsDrag.length() < kMenuTapDistance || y > fullyOpen + 300 ||
                              (y > fullyOpen + 100 && _settingsLastMove.y > kQuickPullStep);
        openMenuBarAll(!pushedUp);
    }
    if (_settingsIcon)
        _settingsIcon->setColor(kiln::Color3B::WHITE);
    _settingsDrag = Vec2::ZERO;
    _settingsLastMove = Vec2::ZERO;
}

bool TolvarunScene::onHandleTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!touchIn(touch, event))
        return false;
    _handleLastMove = Vec2::ZERO;
    return true;
}

void TolvarunScene::onHandleTouchMoved(kiln::Touch* touch, kiln::Event*)
{
    if (!touch || !_tabBase)
        return;
    const Vec2 delta = touch->getDelta();
    float y = _tabBase->getPositionY() + delta.y;
    if (y > menuHiddenY())
        y = menuHiddenY();
    else
        y = std::max(y, menuFullyOpenY());
    _tabBase->setPositionY(y);
    _handleDrag += delta;
    _handleLastMove = delta;
}

void TolvarunScene::onHandleTouchEnded(kiln::Touch*, kiln::Event*)
{
    if (_tabBase)
    {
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

void TolvarunScene::openServicePage()
{
    openPage(g_pVitrelURL, "companion-app");
}

void TolvarunScene::openMakerPage()
{
    openPage(g_pMakerURL, "maker's");
}

// ---- Circuit storage and thumbnails ------------------------------------

void TolvarunScene::saveData(const std::string&) {}
void TolvarunScene::loadData(const std::string&) {}
void TolvarunScene::clearCircuit() {}
void TolvarunScene::addNewCircuit(const std::string&) {}
void TolvarunScene::deleteData(const std::string&) {}
void TolvarunScene::saveCircuitName(const std::string&, const std::string&) {}
void TolvarunScene::setScreenShot() {}

// ---- Saved-circuit list ------------------------------------------------

void TolvarunScene::openLoadView(bool) {}
void TolvarunScene::setLoadView() {}
void TolvarunScene::setLoadViewAdd(const std::string&, const std::string&) {}
void TolvarunScene::setCircuitButton(TolvLoadSprite*) {}
void TolvarunScene::removeCircuitButton() {}
void TolvarunScene::setLoadViewDelete(TolvLoadSprite*) {}
void TolvarunScene::editBoxReturn(kiln::ui::EditBox*) {}

bool TolvarunScene::onListBackdropTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

bool TolvarunScene::onNewCircuitTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::onNewCircuit() {}

// ---- Account box and login ---------------------------------------------

bool TolvarunScene::onFieldTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::onAccountOk() {}
void TolvarunScene::login(std::string) {}
void TolvarunScene::onHttpRequestCompleted(kiln::network::HttpClient*, kiln::network::HttpResponse*) {}
void TolvarunScene::actionCodeBox() {}
