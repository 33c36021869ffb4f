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

void TolvarunScene::scrollViewDidScroll(kiln::extension::ScrollView*) {}
void TolvarunScene::scrollViewScrollEnd(kiln::extension::ScrollView*) {}
void TolvarunScene::scrollViewDidZoom(kiln::extension::ScrollView*) {}
void TolvarunScene::scrollViewZoomEnd(kiln::extension::ScrollView*) {}
void TolvarunScene::onBoardTouchEnded(kiln::Touch*, kiln::Event*) {}
void TolvarunScene::onWheelScroll(kiln::EventMouse*) {}

bool TolvarunScene::onTapWatchTouchBegan(kiln::Touch*, kiln::Event*)
{
    return true;
}

void TolvarunScene::onTapWatchTouchMoved(kiln::Touch*, kiln::Event*) {}
void TolvarunScene::onTapWatchTouchEnded(kiln::Touch*, kiln::Event*) {}

// ---- Side menu ---------------------------------------------------------

void TolvarunScene::openMenuBar(bool) {}
void TolvarunScene::openMenuBarAll(bool) {}

bool TolvarunScene::onTabBaseTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

bool TolvarunScene::onSettingsTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::onSettingsTouchMoved(kiln::Touch*, kiln::Event*) {}
void TolvarunScene::onSettingsTouchEnded(kiln::Touch*, kiln::Event*) {}

bool TolvarunScene::onHandleTouchBegan(kiln::Touch*, kiln::Event*)
{
    return false;
}

void TolvarunScene::onHandleTouchMoved(kiln::Touch*, kiln::Event*) {}
void TolvarunScene::onHandleTouchEnded(kiln::Touch*, kiln::Event*) {}
void TolvarunScene::openServicePage() {}
void TolvarunScene::openMakerPage() {}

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
