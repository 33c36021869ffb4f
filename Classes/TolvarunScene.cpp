#include "TolvarunScene.h"

#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "2d/ActionEase.h"
#include "2d/CallFunc.h"
#include "2d/DelayTime.h"
#include "2d/FadeIn.h"
#include "2d/FadeOut.h"
#include "2d/Label.h"
#include "2d/Layer.h"
#include "2d/MoveBy.h"
#include "2d/MoveTo.h"
#include "2d/RemoveSelf.h"
#include "2d/RenderTexture.h"
#include "2d/RotateTo.h"
#include "2d/Scene.h"
#include "2d/Sequence.h"
#include "2d/Spawn.h"
#include "2d/Sprite.h"
#include "2d/TargetedAction.h"
#include "base/Director.h"
#include "base/Event.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventMouse.h"
#include "base/Log.h"
#include "base/Touch.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "platform/Application.h"
#include "platform/CredentialStore.h"
#include "platform/FileUtils.h"
#include "platform/UserDefault.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include "CircuitListEntry.h"
#include "CircuitPartRecord.h"
#include "HelpView.h"
#include "LoadingLayer.h"
#include "StoredJson.h"
#include "ThumbnailWriter.h"
#include "other/AppSettings.h"
#include "other/FormEncoding.h"
#include "other/HttpOutcome.h"
#include "other/TouchHit.h"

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

namespace {

const char* const kTitleFont = "fonts/Diamante-ExtraBold.ttf";
const char* const kTextFont = "fonts/arial.ttf";
// The account fields draw with the system face of this name.
const char* const kFieldFont = "Arial";
constexpr float kTitleFontSize = 27.0f;
constexpr float kVersionFontSize = 16.0f;
constexpr float kTextFontSize = 15.0f;

const char* const kInstructions = "Enter the Vitrel-Name and Account-Code issued by \"Vitrel\".";
// The two field names are picked out in the instruction line in this red.
const char* const kFieldNames[] = {"Vitrel-Name", "Account-Code"};
const kiln::Color3B kFieldNameColor(190, 2, 22);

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

kiln::Label* addLabel(kiln::Node* parent, const std::string& text, const char* font, float size, Vec2 position,
                      const kiln::Color4B& color)
{
    kiln::Label* label = kiln::Label::createWithTTF(text, font, size);
    if (!label)
        return nullptr;
    label->setTextColor(color);
    label->setPosition(position);
    parent->addChild(label);
    return label;
}

// A sprite from `file` positioned by `place`, which is given the sprite's own
// size; null when the image cannot be loaded.
template <typename Place>
kiln::Sprite* addSprite(kiln::Node* parent, const char* file, Place place)
{
    kiln::Sprite* sprite = kiln::Sprite::create(file);
    if (!sprite)
        return nullptr;
    sprite->setPosition(place(sprite->getContentSize()));
    parent->addChild(sprite);
    return sprite;
}

kiln::TextFieldTTF* addField(kiln::Sprite* box, const char* placeholder, kiln::TextFieldDelegate* delegate)
{
    if (!box)
        return nullptr;
    const kiln::Size size = box->getContentSize();
    kiln::TextFieldTTF* field = kiln::TextFieldTTF::textFieldWithPlaceHolder(
        placeholder, size, kiln::TextHAlignment::CENTER, kFieldFont, kTextFontSize);
    if (!field)
        return nullptr;
    field->setPosition(Vec2(size.width / 2, size.height / 2));
    field->setDelegate(delegate);
    box->addChild(field);
    return field;
}

void colourFieldNames(kiln::Label* label)
{
    const std::string text = kInstructions;
    for (const char* name : kFieldNames)
    {
        const size_t first = text.find(name);
        if (first == std::string::npos)
            continue;
        for (size_t i = first; i < first + std::char_traits<char>::length(name); ++i)
        {
            // The text is ASCII, so a byte index is a letter index.
            if (kiln::Sprite* letter = label->getLetter(static_cast<int>(i)))
                letter->setColor(kFieldNameColor);
        }
    }
}

void pressButtonMoved(TolvarunScene* scene, kiln::Sprite* sprite, kiln::Touch* touch, kiln::Event* event)
{
    sprite->setColor(scene->touchIn(touch, event) ? kiln::Color3B::GRAY : kiln::Color3B::WHITE);
}

void pressButtonEnded(TolvarunScene* scene, kiln::Sprite* sprite, kiln::Touch* touch, kiln::Event* event,
                      const std::function<void()>& action)
{
    if (scene->touchIn(touch, event) && action)
        action();
    sprite->setColor(kiln::Color3B::WHITE);
}

} // namespace

bool TolvarunScene::init()
{
    if (!kiln::Layer::init())
        return false;

    buildBoard();
    buildTabLayer();
    buildSideMenu();
    buildPalette();
    buildList();
    _tapWatchLayer = kiln::Layer::create();
    _loadingLayer = LoadingLayer::create();

    // Drawing order, and so the reverse of the order in which listeners are
    // offered a touch: the busy overlay on top.
    for (kiln::Node* node : std::initializer_list<kiln::Node*>{_boardLayer, _listBackdrop, _tabLayer,
                                                                _tapWatchLayer, _loadingLayer})
    {
        if (node)
            addChild(node);
    }

    // Everything else starts as the members are initialised: no gesture, the
    // list and the menu open, a circuit open, the board at rest.
    _lastTapTime = now();

    registerListeners();
    startUp();
    return true;
}

void TolvarunScene::buildBoard()
{
    kiln::Director* director = kiln::Director::getInstance();
    const kiln::Size visible = director->getVisibleSize();

    _boardLayer = kiln::Layer::create();
    _board = kiln::extension::ScrollView::create(visible);
    if (!_board)
        return;
    _board->setDelegate(this);
    _board->setContentSize(kiln::Size(2 * visible.width, 2 * visible.height));
    _board->setContentOffset(Vec2(-0.5f * visible.width, -0.5f * visible.height), false);
    _board->setZoomScale(1.0f);
    _board->setMinScale(0.0f);
    _board->setMaxScale(2.0f);
    _board->setDirection(kiln::extension::ScrollView::Direction::BOTH);
    _boardLayer->addChild(_board);

    // One small tile repeated over the whole content.
    if (kiln::Texture2D* tile = director->getTextureCache()->addImage("res/base.png"))
    {
        kiln::Sprite* tiles =
            kiln::Sprite::createWithTexture(tile, kiln::Rect(0, 0, 2 * visible.width, 2 * visible.height));
        if (tiles)
        {
            tiles->setAnchorPoint(Vec2::ZERO);
            tile->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
            tiles->setPosition(Vec2::ZERO);
            _board->addChild(tiles);
        }
    }
    _scaleOverlay = kiln::Sprite::create("res/base_scale.png");
    if (_scaleOverlay)
    {
        _scaleOverlay->setAnchorPoint(Vec2::ZERO);
        _scaleOverlay->setPosition(Vec2::ZERO);
        _board->addChild(_scaleOverlay);
    }
}

void TolvarunScene::buildTabLayer()
{
    const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
    _tabLayer = kiln::Layer::create();
    _trash = addSprite(_tabLayer, "res/common_deleat_close.png",
                       [&](const kiln::Size& size) { return Vec2(visible.width / 2, size.height / 2); });
    if (_trash)
        _trash->setOpacity(0);
}

void TolvarunScene::buildSideMenu()
{
    const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
    _tabBase = kiln::Sprite::create("res/tab_base.png");
    if (!_tabBase)
        return;
    const kiln::Size base = _tabBase->getContentSize();
    // Fully open: the tab base's top edge is the top of the window.
    _tabBase->setPosition(Vec2(base.width / 2, visible.height - base.height / 2));
    _tabLayer->addChild(_tabBase);

    const float W = base.width;
    const float middle = W / 2;
    auto at = [](float x, float y) { return [=](const kiln::Size&) { return Vec2(x, y); }; };

    _handle = addSprite(_tabBase, "res/tab.png",
                        [&](const kiln::Size& size) { return Vec2(W - size.width / 2, 3 - size.height / 2); });
    addLabel(_tabBase, "TOLVARUN", kTitleFont, kTitleFontSize, Vec2(middle, 810), kiln::Color4B::WHITE);
    std::string version;
    if (kiln::Application* application = kiln::Application::getInstance())
        version = application->getVersion();
    addLabel(_tabBase, "Version " + version, kTitleFont, kVersionFontSize, Vec2(middle, 790), kiln::Color4B::GRAY);
    _settingsIcon = addSprite(_tabBase, "res/other_setting.png", [&](const kiln::Size& size) {
        return Vec2(W - size.width / 2, size.height / 2 + 100);
    });
    for (float y : kRuleHeights)
        addSprite(_tabBase, "res/common_line.png", at(middle, y));
    if (kiln::Label* instructions =
            addLabel(_tabBase, kInstructions, kTextFont, kTextFontSize, Vec2(middle, 705), kiln::Color4B::WHITE))
        colourFieldNames(instructions);
    _nameBox = addSprite(_tabBase, "res/other_code.png", at(369, 665));
    _codeBox = addSprite(_tabBase, "res/other_code.png", at(655, 665));
    _nameField = addField(_nameBox, "Vitrel-Name(UserID)", this);
    _codeField = addField(_codeBox, "Account-Code(Password)", this);
    if (_codeField)
        _codeField->setSecureTextEntry(true);
    _okButton = addSprite(_tabBase, "res/other_ok.png", at(visible.width / 2, 605));
    addLabel(_tabBase, "HELP", kTitleFont, kTitleFontSize, Vec2(middle, 515), kiln::Color4B::WHITE);
    _helpButton = addSprite(_tabBase, "res/other_help.png", at(middle, 470));
    addLabel(_tabBase, "CREDIT", kTitleFont, kTitleFontSize, Vec2(middle, 385), kiln::Color4B::WHITE);
    _serviceLogo = addSprite(_tabBase, "res/other_vitrel.png", at(middle - 150, 280));
    _makerLogo = addSprite(_tabBase, "res/other_qo.png", at(middle + 150, 280));
}

void TolvarunScene::buildPalette()
{
    if (!_tabBase)
        return;
    float x = kPaletteStart;
    for (int kind = 0; kind < kSpriteTypeCount; ++kind)
    {
        TolvPartSprite* icon = TolvPartSprite::create(g_sParts[kind]);
        if (!icon)
            continue;
        icon->spriteType = static_cast<SpriteType>(kind);
        const kiln::Size size = icon->getContentSize();
        const float iconX = x + size.width / 2;
        icon->setPosition(Vec2(iconX, size.height / 2 + kPaletteIconLift));
        x += size.width;
        icon->setColor(kiln::Color3B::GRAY);
        icon->retain();
        _paletteIcons[kind] = icon;
        _tabBase->addChild(icon);

        _counts[kind] = 0;
        kiln::Label* count = kiln::Label::createWithTTF(std::to_string(_counts[kind]), kTitleFont, kTitleFontSize);
        if (count)
        {
            count->setTextColor(kiln::Color4B::GRAY);
            count->setPosition(Vec2(iconX + size.width / 2 + kCountOffset, kCountY));
            count->retain();
            _countLabels[kind] = count;
            _tabBase->addChild(count);
        }
        x += kPaletteGap;
    }
}

void TolvarunScene::buildList()
{
    _listBackdrop = kiln::LayerColor::create(kiln::Color4B::BLACK);
    if (!_listBackdrop)
        return;
    _list = kiln::extension::ScrollView::create(_listBackdrop->getContentSize());
    if (!_list)
        return;
    _list->setDelegate(this);
    _list->setDirection(kiln::extension::ScrollView::Direction::HORIZONTAL);
    _listBackdrop->addChild(_list);
    const float listHeight = _list->getViewSize().height;
    _newCircuitButton = addSprite(_list, "res/save_new.png", [&](const kiln::Size& size) {
        return Vec2(size.width / 2 + 50, listHeight / 2);
    });
}

void TolvarunScene::registerListeners()
{
    kiln::EventDispatcher* dispatcher = getEventDispatcher();
    auto add = [dispatcher](kiln::EventListener* listener, kiln::Node* node) {
        if (node)
            dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    };
    auto touchListener = [](bool swallow) {
        kiln::EventListenerTouchOneByOne* listener = kiln::EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(swallow);
        return listener;
    };
    using Began = bool (TolvarunScene::*)(kiln::Touch*, kiln::Event*);
    using Followed = void (TolvarunScene::*)(kiln::Touch*, kiln::Event*);
    // A listener that hands a touch's start, moves and end to the scene.
    auto handlerListener = [this, &touchListener](bool swallow, Began began, Followed moved, Followed ended) {
        kiln::EventListenerTouchOneByOne* listener = touchListener(swallow);
        listener->onTouchBegan = [this, began](kiln::Touch* touch, kiln::Event* event) {
            return (this->*began)(touch, event);
        };
        listener->onTouchMoved = [this, moved](kiln::Touch* touch, kiln::Event* event) { (this->*moved)(touch, event); };
        listener->onTouchEnded = [this, ended](kiln::Touch* touch, kiln::Event* event) { (this->*ended)(touch, event); };
        return listener;
    };

    // 1. Board layer: sees every touch last, for the board's taps.
    auto* board = touchListener(false);
    board->onTouchBegan = [](kiln::Touch*, kiln::Event*) { return true; };
    board->onTouchEnded = [this](kiln::Touch* touch, kiln::Event* event) { onBoardTouchEnded(touch, event); };
    add(board, _boardLayer);

    // 2. Tab base: a touch on the menu's body goes no further.
    auto* tabBase = touchListener(true);
    tabBase->onTouchBegan = [this](kiln::Touch* touch, kiln::Event* event) {
        if (!touchIn(touch, event))
            return false;
        onTabBaseTouchBegan(touch, event);
        return true;
    };
    add(tabBase, _tabBase);

    // 3. Settings icon.
    add(handlerListener(false, &TolvarunScene::onSettingsTouchBegan, &TolvarunScene::onSettingsTouchMoved,
                        &TolvarunScene::onSettingsTouchEnded),
        _settingsIcon);

    // 4. Handle.
    add(handlerListener(true, &TolvarunScene::onHandleTouchBegan, &TolvarunScene::onHandleTouchMoved,
                        &TolvarunScene::onHandleTouchEnded),
        _handle);

    // 5. Palette icons: one listener, a clone on each further icon.
    auto* palette = handlerListener(true, &TolvarunScene::onPaletteTouchBegan, &TolvarunScene::onPaletteTouchMoved,
                                    &TolvarunScene::onPaletteTouchEnded);
    bool paletteUsed = false;
    for (TolvPartSprite* icon : _paletteIcons)
    {
        if (!icon)
            continue;
        add(paletteUsed ? palette->clone() : palette, icon);
        paletteUsed = true;
    }

    // 6. Account fields: the code field's listener, a clone on the name field.
    auto* field = touchListener(true);
    field->onTouchBegan = [this](kiln::Touch* touch, kiln::Event* event) { return onFieldTouchBegan(touch, event); };
    add(field, _codeField);
    add(field->clone(), _nameField);

    // 7 to 10. Press buttons.
    addPressButton(_okButton, [this] { onAccountOk(); });
    addPressButton(_helpButton, [this] { openHelpView(); });
    addPressButton(_serviceLogo, [this] { openServicePage(); });
    addPressButton(_makerLogo, [this] { openMakerPage(); });

    // 11. List backdrop.
    auto* backdrop = touchListener(true);
    backdrop->onTouchBegan = [this](kiln::Touch* touch, kiln::Event* event) {
        return onListBackdropTouchBegan(touch, event);
    };
    add(backdrop, _listBackdrop);

    // 12. New-circuit button: its own press, then a press button's move and
    // release.
    if (kiln::Sprite* button = _newCircuitButton)
    {
        auto* newCircuit = touchListener(true);
        newCircuit->onTouchBegan = [this](kiln::Touch* touch, kiln::Event* event) {
            return onNewCircuitTouchBegan(touch, event);
        };
        newCircuit->onTouchMoved = [this, button](kiln::Touch* touch, kiln::Event* event) {
            pressButtonMoved(this, button, touch, event);
        };
        newCircuit->onTouchEnded = [this, button](kiln::Touch* touch, kiln::Event* event) {
            pressButtonEnded(this, button, touch, event, [this] { onNewCircuit(); });
        };
        add(newCircuit, button);
    }

    // 13. Tap-watch layer.
    add(handlerListener(false, &TolvarunScene::onTapWatchTouchBegan, &TolvarunScene::onTapWatchTouchMoved,
                        &TolvarunScene::onTapWatchTouchEnded),
        _tapWatchLayer);

    // 14. The wheel zooms the board, but only once the list and the full menu
    // are out of the way; those switch it on.
    auto* wheel = kiln::EventListenerMouse::create();
    wheel->onMouseScroll = [this](kiln::EventMouse* event) { onWheelScroll(event); };
    wheel->setEnabled(false);
    add(wheel, this);
    _wheelListener = wheel;
}

void TolvarunScene::startUp()
{
    kiln::UserDefault* preferences = kiln::UserDefault::getInstance();
    if (preferences->getBoolForKey("open", false))
    {
        setLoadView();
        const std::string name = preferences->getStringForKey("name", "");
        if (!name.empty() && _nameField)
            _nameField->setString(name);
        restoreAccount();
        return;
    }
    preferences->setBoolForKey("open", true);
    preferences->flush();
    openHelpView();
}

bool TolvarunScene::touchIn(kiln::Touch* touch, kiln::Event* event)
{
    return TouchHit::inCurrentTarget(touch, event);
}

void TolvarunScene::addPressButton(kiln::Sprite* sprite, std::function<void()> action)
{
    if (!sprite)
        return;
    kiln::EventListenerTouchOneByOne* listener = kiln::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(false);
    listener->onTouchBegan = [this, sprite](kiln::Touch* touch, kiln::Event* event) {
        if (!touchIn(touch, event))
            return false;
        sprite->setColor(kiln::Color3B::GRAY);
        return true;
    };
    listener->onTouchMoved = [this, sprite](kiln::Touch* touch, kiln::Event* event) {
        pressButtonMoved(this, sprite, touch, event);
    };
    listener->onTouchEnded = [this, sprite, action](kiln::Touch* touch, kiln::Event* event) {
        pressButtonEnded(this, sprite, touch, event, action);
    };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, sprite);
}

void TolvarunScene::openHelpView()
{
    HelpView* help = HelpView::create();
    if (!help)
        return;
    help->setAnchorPoint(Vec2::ZERO);
    help->setPosition(Vec2::ZERO);
    addChild(help);
}

// ---- Parts and their ends ----------------------------------------------

Vec2 TolvarunScene::getScrollPoint(TolvPartSprite* part, Vec2 point)
{
    return _board->getContainer()->convertToNodeSpace(part->convertToWorldSpace(point));
}

int TolvarunScene::AngleOf2Vector(Vec2 a, Vec2 b)
{
    // Single-precision sums under double-precision roots and division; the
    // rounding takes the transforms' noise off angles near 0 and 180.
    const double lengths = std::sqrt(static_cast<double>(a.x * a.x + a.y * a.y)) *
                           std::sqrt(static_cast<double>(b.x * b.x + b.y * b.y));
    const float dot = a.x * b.x + a.y * b.y;
    double cosine = static_cast<double>(dot) / lengths;
    if (cosine > 1.0)
        cosine = 1.0;
    else if (cosine < -1.0)
        cosine = -1.0;
    const int angle = static_cast<int>(std::lround(std::acos(cosine) * 180.0 / M_PI));
    const float cross = a.x * b.y - a.y * b.x;
    const long sine = std::lround(static_cast<double>(cross) / lengths);
    return sine < 0 ? -angle : angle;
}

int TolvarunScene::getAngle(FitablePoint* p, FitablePoint* q)
{
    const Vec2 u = getScrollPoint(p->owner, p->directionPoint) - getScrollPoint(p->owner, p->position);
    const Vec2 v = getScrollPoint(q->owner, q->directionPoint) - getScrollPoint(q->owner, q->position);
    return AngleOf2Vector(u, v);
}

void TolvarunScene::resetFitPoint(FitablePoint* p)
{
    TolvPartSprite* neighbour = p->linkedPart;
    if (!neighbour)
        return;
    if (neighbour->fitA.linkedPart == p->owner)
        neighbour->fitA.linkedPart = nullptr;
    else if (neighbour->fitB.linkedPart == p->owner)
        neighbour->fitB.linkedPart = nullptr;
    p->linkedPart = nullptr;
}

bool TolvarunScene::isHitSprite(TolvPartSprite* part, Vec2 point)
{
    return part->containsWorldPoint(point);
}

void TolvarunScene::setNewPart(TolvPartSprite* part)
{
    if (!part)
        return;
    const int kind = part->spriteType;
    if (kind < 0 || kind >= kSpriteTypeCount)
    {
        kiln::log("TolvarunScene: refusing to register a part of unknown kind %d", kind);
        return;
    }
    _parts.pushBack(part);
    ++_counts[kind];
    updatePartsNum(kind);
    part->setFitPoints();

    // Not swallowing: the board and the tap-watch layer see the same touch.
    kiln::EventListenerTouchOneByOne* listener = kiln::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(false);
    listener->onTouchBegan = [this, part](kiln::Touch* touch, kiln::Event* event) {
        return onPartTouchBegan(part, touch, event);
    };
    listener->onTouchMoved = [this, part](kiln::Touch* touch, kiln::Event* event) {
        onPartTouchMoved(part, touch, event);
    };
    listener->onTouchEnded = [this, part](kiln::Touch* touch, kiln::Event* event) {
        onPartTouchEnded(part, touch, event);
    };
    listener->onTouchCancelled = [this, part](kiln::Touch* touch, kiln::Event* event) {
        onPartTouchCancelled(part, touch, event);
    };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, part);
}

void TolvarunScene::updatePartsNum(int kind)
{
    if (kind < 0 || kind >= kSpriteTypeCount)
    {
        kiln::log("TolvarunScene: no palette slot for part kind %d", kind);
        return;
    }
    if (_countLabels[kind])
        _countLabels[kind]->setString(std::to_string(_counts[kind]));
    if (_paletteIcons[kind])
        _paletteIcons[kind]->setColor(kiln::Color3B::WHITE);
}

// ---- Placing, snapping and deleting ------------------------------------

namespace {

// Board units: how near a dragged end must come to a free end to snap, and
// how far the finger must then pull away for the part to let go.
constexpr float kSnapReach = 30.0f;
constexpr float kUnsnapDistance = 30.0f;
// Board units: ends this near each other (and facing) lie against each other.
constexpr float kLinkReach = 5.0f;
constexpr float kNoCandidate = 1.0e8f;
// Seconds a press must stay still to pick up the part, then the chain.
constexpr float kPickUpDelay = 0.05f;
constexpr float kChainPickUpDelay = 0.3f;
constexpr float kTrashFade = 0.2f;
constexpr float kVanishFrameTime = 0.1f;
constexpr float kTapTurn = 45.0f;
// The palette strip's height below the top of a menu resting at its bar.
constexpr float kPaletteStripBottom = 100.0f;
constexpr uint8_t kGhostOpacity = 150;
constexpr uint8_t kPickedUpOpacity = 150;
constexpr uint8_t kChainOpacity = 100;
constexpr uint8_t kOpaque = 255;
const kiln::Color3B kOverTrashTint(0, 30, 70);
const char* const kTrashClosed = "res/common_deleat_close.png";
const char* const kTrashOpen = "res/common_deleat_open.png";
const char* const kVanishFrames[] = {
    "res/common_deleat1.png",
    "res/common_deleat2.png",
    "res/common_deleat3.png",
    "res/common_deleat4.png",
};

// Whether an angle between two inward directions lets two ends join: they
// must face each other at least square on.
bool facesForSnap(int angle)
{
    return angle < -89 || angle > 89;
}

} // namespace

bool TolvarunScene::onPaletteTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    // One ghost at a time: a second one would be left behind on the scene.
    if (_listOpen || _paletteGhost || !touchIn(touch, event))
        return false;
    auto* icon = static_cast<TolvPartSprite*>(event->getCurrentTarget());
    auto* ghost = TolvPartSprite::create(g_sParts[icon->spriteType]);
    if (!ghost)
        return false;
    ghost->spriteType = icon->spriteType;
    ghost->setOpacity(kGhostOpacity);
    ghost->setPosition(icon->getParent()->convertToWorldSpace(icon->getPosition()));
    addChild(ghost);
    _paletteGhost = ghost;
    return true;
}

void TolvarunScene::onPaletteTouchMoved(kiln::Touch* touch, kiln::Event*)
{
    if (!_paletteGhost)
        return;
    const Vec2 ghostAt = _paletteGhost->getPosition();
    const float visibleHeight = kiln::Director::getInstance()->getVisibleSize().height;
    const float ghostHeight = _paletteGhost->getContentSize().height;
    if (ghostAt.y > visibleHeight - kPaletteStripBottom - ghostHeight / 2)
    {
        _paletteGhost->setPosition(ghostAt + touch->getDelta());
        return;
    }
    const float zoom = _board ? _board->getZoomScale() : 0.0f;
    if (zoom <= 0.0f)
        return;
    if (_droppedPart)
    {
        setTargetPosition(_droppedPart, touch->getDelta() / zoom);
        return;
    }
    auto* part = TolvPartSprite::create(g_sParts[_paletteGhost->spriteType]);
    if (!part)
        return;
    _paletteGhost->setVisible(false);
    const Vec2 offset = _board->getContentOffset();
    part->spriteType = _paletteGhost->spriteType;
    part->setOpacity(kGhostOpacity);
    _board->addChild(part);
    Vec2 at((ghostAt.x - offset.x) / zoom, (ghostAt.y - offset.y) / zoom);
    // A ghost at the window's edge may hang over the board's edge.
    setRegulationPosition(part, at);
    _droppedPart = part;
    setNewPart(part);
}

void TolvarunScene::onPaletteTouchEnded(kiln::Touch*, kiln::Event*)
{
    if (_droppedPart)
        _droppedPart->setOpacity(kOpaque);
    if (_paletteGhost)
        _paletteGhost->removeFromParentAndCleanup(true);
    _snapAnchor = nullptr;
    _snappedEnd = nullptr;
    // The next drag's unsnap distance must not start with this drag's pull.
    _dragSinceSnap = Vec2::ZERO;
    _paletteGhost = nullptr;
    _droppedPart = nullptr;
    saveData(_currentId);
    setScreenShot();
}

bool TolvarunScene::onPartTouchBegan(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    // A part that is vanishing after deletion is no longer on the board; nor
    // is a touched part the board was cleared of mid-gesture, which must not
    // block every later press.
    if ((_touchedPart && _parts.contains(_touchedPart)) || !_parts.contains(part))
        return false;
    if (_touchedPart)
    {
        if (_board)
            _board->setTouchEnabled(true);
        resetPartTouch();
    }
    const Vec2 location = kiln::Director::getInstance()->convertToGL(touch->getLocationInView());
    if (!isHitSprite(part, location))
        return false;
    _touchedPart = part;
    _trackedTouch = touch;
    const unsigned gesture = ++_partGesture;
    runAction(kiln::Sequence::create(kiln::DelayTime::create(kPickUpDelay),
                                     kiln::CallFunc::create([this, gesture, touch] { pickUpPart(gesture, touch); }),
                                     nullptr));
    return true;
}

bool TolvarunScene::isPartGestureCurrent(unsigned gesture, kiln::Touch* touch) const
{
    return _touchedPart && _parts.contains(_touchedPart) && _holdingStill && _trackedTouch == touch &&
           _partGesture == gesture;
}

void TolvarunScene::pickUpPart(unsigned gesture, kiln::Touch* touch)
{
    if (!isPartGestureCurrent(gesture, touch))
        return;
    _touchedPart->setOpacity(kPickedUpOpacity);
    _partDragMode = true;
    if (_board)
        _board->setTouchEnabled(false);
    if (_trash)
    {
        // The trash shows closed until the part is over it, and a fade-out
        // still running from the last drag must not hide it again.
        _trash->stopAllActions();
        _trash->setTexture(kTrashClosed);
        _trash->runAction(kiln::FadeIn::create(kTrashFade));
    }
    runAction(kiln::Sequence::create(kiln::DelayTime::create(kChainPickUpDelay),
                                     kiln::CallFunc::create([this, gesture, touch] {
                                         if (isPartGestureCurrent(gesture, touch))
                                             enterChainDragMode();
                                     }),
                                     nullptr));
}

void TolvarunScene::onPartTouchMoved(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    if (part != _touchedPart || touch != _trackedTouch)
        return;
    Vec2 delta = touch->getDelta();
    if (delta.length() > 0.0f)
        _holdingStill = false;
    if (!_partDragMode)
        return;
    const float zoom = _board ? _board->getZoomScale() : 0.0f;
    if (zoom <= 0.0f)
        return;
    const Vec2 location = touch->getLocation();
    delta = delta / zoom;
    _partDragTotal += delta;
    if (_chainDragMode)
    {
        setChainPosition(delta);
        for (TolvPartSprite* member : _chain)
            checkNearTrash(member, location);
        return;
    }
    setTargetPosition(_touchedPart, delta);
    checkNearTrash(_touchedPart, location);
}

void TolvarunScene::onPartTouchEnded(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    if (part != _touchedPart || touch != _trackedTouch)
        return;
    if (_partDragMode)
    {
        putDownParts();
        // Only a part that was dragged there is thrown away: one lying under
        // the hidden trash is not deleted by pressing it.
        if (_partDragTotal != Vec2::ZERO)
        {
            const Vec2 location = touch->getLocation();
            if (_chainDragMode)
            {
                for (TolvPartSprite* member : _chain)
                    setTrashEnd(member, location);
            }
            else
            {
                setTrashEnd(_touchedPart, location);
            }
        }
    }
    if (!_scrolling && _partDragTotal == Vec2::ZERO && !_chainDragMode && _parts.contains(_touchedPart))
        turnPart(_touchedPart);
    resetPartTouch();
    saveData(_currentId);
    setScreenShot();
}

void TolvarunScene::onPartTouchCancelled(TolvPartSprite* part, kiln::Touch* touch, kiln::Event*)
{
    if (part != _touchedPart || touch != _trackedTouch)
        return;
    // A cancelled drag must not leave the board frozen, the trash shown and
    // the parts faded or tinted as over the trash.
    if (_partDragMode)
    {
        putDownParts();
        if (_chainDragMode)
        {
            for (TolvPartSprite* member : _chain)
                member->setColor(kiln::Color3B::WHITE);
        }
        else
        {
            _touchedPart->setColor(kiln::Color3B::WHITE);
        }
    }
    resetPartTouch();
}

void TolvarunScene::putDownParts()
{
    if (_board)
        _board->setTouchEnabled(true);
    if (_trash)
    {
        _trash->stopAllActions();
        _trash->runAction(kiln::FadeOut::create(kTrashFade));
    }
    if (_chainDragMode)
    {
        for (TolvPartSprite* member : _chain)
            member->setOpacity(kOpaque);
    }
    else
    {
        _touchedPart->setOpacity(kOpaque);
    }
}

void TolvarunScene::turnPart(TolvPartSprite* part)
{
    part->setRotation(part->getRotation() + kTapTurn);
    Vec2 position = part->getPosition();
    setRegulationPosition(part, position);
    resetFitPoint(&part->fitA);
    resetFitPoint(&part->fitB);
    setSearchFitPoint(&part->fitA);
    setSearchFitPoint(&part->fitB);
}

void TolvarunScene::resetPartTouch()
{
    _touchedPart = nullptr;
    _trackedTouch = nullptr;
    _holdingStill = true;
    _partDragMode = false;
    _chainDragMode = false;
    _skipBoardTapEnd = true;
    _snapAnchor = nullptr;
    _snappedEnd = nullptr;
    _partDragTotal = Vec2::ZERO;
    _dragSinceSnap = Vec2::ZERO;
    _chainEndA = nullptr;
    _chainEndB = nullptr;
    _chain.clear();
}

Vec2 TolvarunScene::boardPosition(FitablePoint* end)
{
    return getScrollPoint(end->owner, end->position);
}

void TolvarunScene::link(FitablePoint* mine, FitablePoint* other)
{
    if (!mine || !other || mine->owner == other->owner)
        return;
    resetFitPoint(mine);
    resetFitPoint(other);
    mine->linkedPart = other->owner;
    other->linkedPart = mine->owner;
}

void TolvarunScene::dropStaleLink(FitablePoint* end)
{
    TolvPartSprite* neighbour = end ? end->linkedPart : nullptr;
    if (!neighbour)
        return;
    const Vec2 at = boardPosition(end);
    for (FitablePoint* theirs : {&neighbour->fitA, &neighbour->fitB})
    {
        if (theirs->linkedPart == end->owner && boardPosition(theirs).distance(at) < kLinkReach)
            return;
    }
    resetFitPoint(end);
}

void TolvarunScene::snapTo(TolvPartSprite* part, FitablePoint* mine, FitablePoint* other)
{
    link(mine, other);
    _snapAnchor = other;
    _snappedEnd = mine;
    _snapPoint = boardPosition(mine);
    _positionBeforeSnap = part->getPosition();
    _rotationBeforeSnap = static_cast<int32_t>(part->getRotation());
    _dragSinceSnap = Vec2::ZERO;
}

bool TolvarunScene::pulledOffSnap(Vec2 delta)
{
    _dragSinceSnap += delta;
    return boardPosition(_snapAnchor).distance(_snapPoint + _dragSinceSnap) > kUnsnapDistance;
}

void TolvarunScene::setTargetPosition(TolvPartSprite* part, Vec2 delta)
{
    if (_snapAnchor)
    {
        if (!pulledOffSnap(delta))
            return;
        part->setRotation(static_cast<float>(_rotationBeforeSnap));
        Vec2 underFinger = _positionBeforeSnap + _dragSinceSnap;
        setRegulationPosition(part, underFinger);
        resetFitPoint(&part->fitA);
        resetFitPoint(&part->fitB);
        _snappedEnd = nullptr;
        _snapAnchor = nullptr;
        _dragSinceSnap = Vec2::ZERO;
        return;
    }

    Vec2 position = part->getPosition() + delta;
    setRegulationPosition(part, position);
    dropStaleLink(&part->fitA);
    dropStaleLink(&part->fitB);

    float best = kNoCandidate;
    FitablePoint* mine = nullptr;
    FitablePoint* other = nullptr;
    for (FitablePoint* end : {&part->fitA, &part->fitB})
    {
        if (FitablePoint* theirs = nearestFreeEnd(end, kSnapReach, best, [part](TolvPartSprite* candidate) {
                return candidate == part;
            }))
        {
            mine = end;
            other = theirs;
        }
    }
    if (!mine)
        return;
    FitablePoint* opposite = mine == &part->fitA ? &part->fitB : &part->fitA;

    const int angle = getAngle(mine, other);
    if (facesForSnap(angle))
    {
        snapTo(part, mine, other);
        if (angle != 180)
            part->setRotation(static_cast<float>(_rotationBeforeSnap + 180 - angle));
        // From where the part actually stands: near the board's edge the
        // clamped position differs from where the finger would take it.
        Vec2 onAnchor = part->getPosition() + (boardPosition(other) - boardPosition(mine));
        setRegulationPosition(part, onAnchor);
    }
    setSearchFitPoint(opposite);
}

void TolvarunScene::setRegulationPosition(TolvPartSprite* part, Vec2& position)
{
    if (_board)
    {
        const kiln::Size box = part->getBoundingBox().size;
        const kiln::Size content = _board->getContentSize();
        position.x = std::max(box.width / 2, std::min(position.x, content.width - box.width / 2));
        position.y = std::max(box.height / 2, std::min(position.y, content.height - box.height / 2));
    }
    part->setPosition(position);
}

void TolvarunScene::setSearchFitPoint(FitablePoint* end)
{
    if (!end)
        return;
    float best = kNoCandidate;
    FitablePoint* found = nearestFreeEnd(end, kLinkReach, best, [end](TolvPartSprite* candidate) {
        return candidate == end->owner;
    });
    if (found && getAngle(end, found) == 180)
        link(end, found);
}

FitablePoint* TolvarunScene::nearestFreeEnd(FitablePoint* end, float reach, float& best,
                                            const std::function<bool(TolvPartSprite*)>& skip)
{
    const Vec2 at = boardPosition(end);
    FitablePoint* found = nullptr;
    for (TolvPartSprite* candidate : _parts)
    {
        if (skip(candidate))
            continue;
        for (FitablePoint* theirs : {&candidate->fitA, &candidate->fitB})
        {
            if (theirs->linkedPart && theirs->linkedPart != end->owner)
                continue;
            const float distance = boardPosition(theirs).distance(at);
            if (distance < reach && distance < best)
            {
                best = distance;
                found = theirs;
            }
        }
    }
    return found;
}

void TolvarunScene::checkNearTrash(TolvPartSprite* part, Vec2 location)
{
    if (!_trash)
        return;
    if (_trash->getBoundingBox().containsPoint(location))
    {
        _trash->setTexture(kTrashOpen);
        part->setColor(kOverTrashTint);
    }
    else
    {
        _trash->setTexture(kTrashClosed);
        part->setColor(kiln::Color3B::WHITE);
    }
}

void TolvarunScene::setTrashEnd(TolvPartSprite* part, Vec2 location)
{
    if (!_trash || !_trash->getBoundingBox().containsPoint(location) || !_parts.contains(part))
        return;
    const int kind = part->spriteType;
    if (kind >= 0 && kind < kSpriteTypeCount && _counts[kind] > 0)
        --_counts[kind];
    updatePartsNum(kind);
    resetFitPoint(&part->fitA);
    resetFitPoint(&part->fitB);
    // Whatever an earlier fault left behind, no end may keep pointing at a
    // part that is about to be freed.
    for (TolvPartSprite* other : _parts)
    {
        for (FitablePoint* end : {&other->fitA, &other->fitB})
        {
            if (end->linkedPart == part)
                end->linkedPart = nullptr;
        }
    }
    _parts.eraseObject(part);

    part->setColor(kiln::Color3B::WHITE);
    kiln::Vector<kiln::FiniteTimeAction*> vanish;
    for (const char* frame : kVanishFrames)
    {
        vanish.pushBack(kiln::CallFunc::create([part, frame] { part->setTexture(frame); }));
        vanish.pushBack(kiln::DelayTime::create(kVanishFrameTime));
    }
    vanish.pushBack(kiln::RemoveSelf::create(true));
    part->runAction(kiln::Sequence::create(vanish));
}

// ---- Chain dragging ----------------------------------------------------

FitablePoint* TolvarunScene::findChainEnd(TolvPartSprite* touched, bool sideA)
{
    TolvPartSprite* previous = touched;
    TolvPartSprite* current = sideA ? touched->fitA.linkedPart : touched->fitB.linkedPart;
    // Each part is passed at most once on a sound chain; links broken in
    // only one direction could otherwise walk in a circle for ever.
    for (int64_t steps = 0; steps <= _parts.size(); ++steps)
    {
        if (current == touched)
            return nullptr;
        if (!current)
            return sideA ? &previous->fitA : &previous->fitB;
        FitablePoint& onSide = sideA ? current->fitA : current->fitB;
        if (onSide.linkedPart == previous)
            sideA = !sideA;
        previous = current;
        current = sideA ? current->fitA.linkedPart : current->fitB.linkedPart;
    }
    kiln::log("TolvarunScene: the chain of a part of kind %d does not end; dragged as a loop",
              static_cast<int>(touched->spriteType));
    return nullptr;
}

void TolvarunScene::enterChainDragMode()
{
    _chainDragMode = true;
    _snapAnchor = nullptr;
    _snappedEnd = nullptr;
    TolvPartSprite* touched = _touchedPart;
    _chainEndA = findChainEnd(touched, true);
    _chainEndB = findChainEnd(touched, false);
    // A chain has two free ends or none; with one missing it is moved as a
    // loop, which never snaps.
    if (!_chainEndA || !_chainEndB)
    {
        _chainEndA = nullptr;
        _chainEndB = nullptr;
    }
    TolvPartSprite* start = _chainEndA ? _chainEndA->owner : touched;
    _chain.clear();
    start->getChain(&_chain, nullptr);
    for (TolvPartSprite* member : _chain)
        member->setOpacity(kChainOpacity);
}

void TolvarunScene::setChainPosition(Vec2 delta)
{
    if (_snapAnchor)
    {
        if (pulledOffSnap(delta))
            unsnapChain();
        return;
    }

    for (TolvPartSprite* member : _chain)
        member->setPosition(member->getPosition() + delta);
    if (!_chainEndA)
        return;
    dropStaleLink(_chainEndA);
    dropStaleLink(_chainEndB);

    float best = kNoCandidate;
    FitablePoint* mine = nullptr;
    FitablePoint* other = nullptr;
    for (FitablePoint* end : {_chainEndA, _chainEndB})
    {
        if (FitablePoint* theirs = nearestFreeEnd(end, kSnapReach, best, [this](TolvPartSprite* candidate) {
                return _chain.contains(candidate);
            }))
        {
            mine = end;
            other = theirs;
        }
    }
    if (!mine)
        return;
    FitablePoint* opposite = mine == _chainEndA ? _chainEndB : _chainEndA;

    if (facesForSnap(getAngle(mine, other)))
    {
        snapTo(mine->owner, mine, other);
        setChainPosition2(mine->owner, other->owner, mine->owner);
    }
    setSearchFitPoint(opposite);
}

void TolvarunScene::unsnapChain()
{
    TolvPartSprite* snapped = _snappedEnd->owner;
    snapped->setRotation(static_cast<float>(_rotationBeforeSnap));
    Vec2 underFinger = _positionBeforeSnap + _dragSinceSnap;
    setRegulationPosition(snapped, underFinger);
    if (_chain.size() > 1)
    {
        // The rest of the chain hangs on the snapped part's other end.
        FitablePoint* inner = _snappedEnd == &snapped->fitA ? &snapped->fitB : &snapped->fitA;
        if (inner->linkedPart)
            setChainPosition2(inner->linkedPart, snapped, snapped);
    }
    resetFitPoint(_chainEndA);
    resetFitPoint(_chainEndB);
    _snappedEnd = nullptr;
    _snapAnchor = nullptr;
    _dragSinceSnap = Vec2::ZERO;
}

void TolvarunScene::setChainPosition2(TolvPartSprite* start, TolvPartSprite* previous, TolvPartSprite* head)
{
    const int64_t count = _chain.size();
    // The chain holds each part once, so searching from either end finds
    // the same place.
    const int64_t first = _chain.getIndex(start);
    if (count == 0 || first < 0)
        return;
    if (head == _chain.at(0))
    {
        setChainFittingDelta(_chain.at(first), previous);
        for (int64_t i = first + 1; i < count; ++i)
            setChainFittingDelta(_chain.at(i), _chain.at(i - 1));
    }
    else if (head == _chain.at(count - 1))
    {
        setChainFittingDelta(_chain.at(first), previous);
        for (int64_t i = first - 1; i >= 0; --i)
            setChainFittingDelta(_chain.at(i), _chain.at(i + 1));
    }
}

void TolvarunScene::setChainFittingDelta(TolvPartSprite* part, TolvPartSprite* reference)
{
    FitablePoint* mine = part->fitA.linkedPart == reference ? &part->fitA : &part->fitB;
    FitablePoint* theirs = reference->fitA.linkedPart == part ? &reference->fitA : &reference->fitB;
    // Parts that are not linked have no ends to fit together.
    if (mine->linkedPart != reference || theirs->linkedPart != part)
        return;
    const int angle = getAngle(mine, theirs);
    if (angle != 180)
        part->setRotation(part->getRotation() + 180 - angle);
    part->setPosition(part->getPosition() + (boardPosition(theirs) - boardPosition(mine)));
}

// ---- Board zoom and scrolling ------------------------------------------

namespace {

// Two taps closer than this in time (s) and in space (points) are a double tap.
constexpr double kDoubleTapSeconds = 0.3;
constexpr float kDoubleTapDistance = 30.0f;
// A wheel burst has ended when no turn came for this long (s); each turn
// checks a little later than that, so only the last turn's check finds it.
constexpr double kWheelQuietSeconds = 0.3;
constexpr float kWheelCheckDelay = 0.31f;
// The scene's pending end-of-burst check.
constexpr int kWheelCheckTag = 0x5748;
// A zoom that ends at or below this leaves the circuit for the list; one
// that ends below the floor springs back to it.
constexpr float kListZoom = 0.3f;
constexpr float kZoomFloor = 0.5f;
// GLFW reports one notch of a mouse wheel as 1 (a touchpad in fractions of
// it). A notch changes the zoom by this much, so a stop between the list and
// the floor can be reached, and ten notches out take zoom 1 to 0.
constexpr float kZoomPerWheelNotch = 0.1f;

double secondsBetween(const timeval& earlier, const timeval& later)
{
    return static_cast<double>(later.tv_sec - earlier.tv_sec) +
           static_cast<double>(later.tv_usec - earlier.tv_usec) / 1000.0 / 1000.0;
}

} // namespace

void TolvarunScene::scrollViewDidScroll(kiln::extension::ScrollView*)
{
    // Offsets set while the scene is built, before it runs, are no scroll:
    // the scene starts at rest.
    if (!isRunning())
        return;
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
    _board->setZoomScale(_board->getZoomScale() + event->getScrollY() * kZoomPerWheelNotch);
    _lastWheelTime = now();
    auto* checkBurstEnd = kiln::CallFunc::create([this] {
        if (secondsBetween(_lastWheelTime, now()) < kWheelQuietSeconds)
            return;
        scrollViewZoomEnd(_board);
        scrollViewScrollEnd(_board);
    });
    // Turns that come within a few milliseconds of each other would each
    // find the burst over and end the zoom twice; only the latest turn's
    // check may run.
    stopActionByTag(kWheelCheckTag);
    auto* check = kiln::Sequence::create(kiln::DelayTime::create(kWheelCheckDelay), checkBurstEnd, nullptr);
    if (!check)
        return;
    check->setTag(kWheelCheckTag);
    runAction(check);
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

namespace {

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
    // Moves add up their steps, so one still under way would carry the sheet
    // past the new place: the later move wins.
    _tabBase->stopActionByTag(kMenuMoveTag);
    const Vec2 target(_tabBase->getContentSize().width / 2, y);
    kiln::ActionInterval* move = kiln::EaseExponentialOut::create(kiln::MoveTo::create(duration, target));
    if (!move)
        return;
    move->setTag(kMenuMoveTag);
    _tabBase->runAction(move);
}

void TolvarunScene::openMenuBar(bool shown)
{
    moveMenuTo(shown ? menuBarY() : menuHiddenY(), kMenuBarSeconds);
    _menuBarShown = shown;
    _menuFullyOpen = false;
    updateWheel();
}

void TolvarunScene::openMenuBarAll(bool open)
{
    _menuBarShown = !_listOpen;
    const float y = open ? menuFullyOpenY() : (_listOpen ? menuHiddenY() : menuBarY());
    moveMenuTo(y, kMenuAllSeconds);
    _menuFullyOpen = open;
    updateWheel();
}

void TolvarunScene::updateWheel()
{
    // The wheel zooms the board, which is out of reach while the list or the
    // whole menu covers it.
    if (_wheelListener)
        _wheelListener->setEnabled(!_listOpen && !_menuFullyOpen);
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
    dragTabBase(touch, menuBarY(), _settingsDrag, _settingsLastMove);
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
    dragTabBase(touch, menuHiddenY(), _handleDrag, _handleLastMove);
}

void TolvarunScene::dragTabBase(kiln::Touch* touch, float highestY, Vec2& drag, Vec2& lastMove)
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
    drag += delta;
    lastMove = delta;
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
    openPage(AppSettings::getMakerURL().c_str(), "maker's");
}

// ---- Circuit storage and thumbnails ------------------------------------

namespace {

const char* const kSaveListKey = "savelist";
const char* const kLoadKey = "load";
// Thumbnails are the visible board at this scale: 320 x 240 points of the
// 1024 x 768 design.
constexpr double kThumbnailScale = 0.3125;

std::string formatLocalTime(time_t time, const char* format)
{
    tm local = {};
    localtime_r(&time, &local);
    char text[64];
    size_t length = std::strftime(text, sizeof(text), format, &local);
    return std::string(text, length);
}

std::string circuitIdAt(time_t time)
{
    return formatLocalTime(time, "%Y%m%d%H%M%S");
}

std::string defaultNameAt(time_t time)
{
    return formatLocalTime(time, "%Y-%m-%d  %H : %M : %S");
}

// Relative to the writable path.
std::string thumbnailPath(const std::string& circuitId)
{
    return "screen/" + circuitId + ".png";
}

// An identifier from the store names a file only in the identifier form, so
// that no stored text can point a path elsewhere.
bool usableInPath(const std::string& circuitId, const char* use)
{
    if (CircuitListEntry::isCircuitId(circuitId))
        return true;
    kiln::log("TolvarunScene: not %s for circuit \"%s\": not a 14-digit identifier", use, circuitId.c_str());
    return false;
}

std::string storedString(const char* key)
{
    return kiln::UserDefault::getInstance()->getStringForKey(key, "");
}

void storeString(const char* key, const std::string& value)
{
    kiln::UserDefault::getInstance()->setStringForKey(key, value);
}

void flushStore()
{
    kiln::UserDefault::getInstance()->flush();
}

// The stored list of circuits; null when it is empty or does not parse.
picojson::value storedSaveList()
{
    return StoredJson::parse(storedString(kSaveListKey));
}

// Before a new list replaces a stored one that is not a list, its text goes
// to a key of its own, never over text kept aside earlier, so the names and
// circuits it lists can still be recovered by hand.
void keepUnreadableSaveListAside()
{
    const std::string text = storedString(kSaveListKey);
    if (text.empty())
        return;
    const std::string base = std::string(kSaveListKey) + ".unreadable";
    std::string aside = base;
    for (int attempt = 1; !storedString(aside.c_str()).empty(); ++attempt)
        aside = base + "-" + std::to_string(attempt);
    storeString(aside.c_str(), text);
    kiln::log("TolvarunScene: \"%s\" is not a list of circuits; kept aside as \"%s\"", kSaveListKey, aside.c_str());
}

// Draws at once what has been visited into render textures. A visit only
// queues commands, and each node has one command, which the frame's own
// visit fills again with the node's state at that time: left for the frame
// to draw, a picture taken between frames would show the board as it is
// then (zoomed out or cleared meanwhile), not as it was when it was taken.
// Only between frames or from an update, never during the scene's visit.
void drawVisitedNow()
{
    kiln::Director::getInstance()->getRenderer()->render();
}

// The board as it shows now, in a render texture of the visible size: drawn
// over `previous` when that has the size (a new texture of this size costs
// more than drawing the board), else in a new one.
kiln::RenderTexture* captureBoard(kiln::extension::ScrollView* board, kiln::RenderTexture* previous)
{
    const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
    const int width = static_cast<int>(visible.width);
    const int height = static_cast<int>(visible.height);
    kiln::RenderTexture* snapshot = previous;
    if (!snapshot || !snapshot->getSprite()->getContentSize().equals(kiln::Size(width, height)))
        snapshot = kiln::RenderTexture::create(width, height);
    if (!snapshot)
    {
        kiln::log("TolvarunScene: cannot make a %d x %d board snapshot", width, height);
        return nullptr;
    }
    snapshot->beginWithClear(0, 0, 0, 0);
    board->getContainer()->visit(kiln::Director::getInstance()->getRenderer(), board->getNodeToWorldTransform(),
                                 kiln::Node::FLAGS_TRANSFORM_DIRTY);
    snapshot->end();
    drawVisitedNow();
    return snapshot;
}

} // namespace

void TolvarunScene::saveData(const std::string& circuitId)
{
    if (circuitId.empty())
    {
        kiln::log("TolvarunScene: no circuit is open; the board is not saved");
        return;
    }
    std::vector<CircuitPartRecord> records;
    records.reserve(static_cast<size_t>(_parts.size()));
    for (TolvPartSprite* part : _parts)
    {
        CircuitPartRecord record;
        record.type = part->spriteType;
        record.rot = static_cast<double>(part->getRotation());
        record.x = static_cast<double>(part->getPositionX());
        record.y = static_cast<double>(part->getPositionY());
        records.push_back(record);
    }
    storeString(circuitId.c_str(), CircuitPartRecord::serialize(records));
    flushStore();
}

void TolvarunScene::loadData(const std::string& circuitId)
{
    if (circuitId.empty() || !_board)
        return;
    const std::string text = storedString(circuitId.c_str());
    if (text.empty())
        return;
    for (const CircuitPartRecord& record : CircuitPartRecord::parse(text))
    {
        auto* part = TolvPartSprite::create(g_sParts[record.type]);
        if (!part)
        {
            kiln::log("TolvarunScene: cannot make a part from %s", g_sParts[record.type].c_str());
            continue;
        }
        part->setPosition(Vec2(static_cast<float>(record.x), static_cast<float>(record.y)));
        part->setRotation(static_cast<float>(static_cast<int>(record.rot)));
        _board->addChild(part);
        part->spriteType = static_cast<SpriteType>(record.type);
        setNewPart(part);
        setSearchFitPoint(&part->fitA);
        setSearchFitPoint(&part->fitB);
    }
}

void TolvarunScene::clearCircuit()
{
    // Removing a part drops it from the vector's hold; keep each alive until
    // it is off the board.
    kiln::Vector<TolvPartSprite*> parts = _parts;
    _parts.clear();
    for (TolvPartSprite* part : parts)
        part->removeFromParentAndCleanup(true);
    for (int kind = 0; kind < kSpriteTypeCount; ++kind)
    {
        _counts[kind] = 0;
        updatePartsNum(kind);
    }
    if (_board)
    {
        const kiln::Size view = _board->getViewSize();
        _board->setZoomScale(1.0f);
        _board->setContentOffset(Vec2(-0.5f * view.width, -0.5f * view.height), false);
    }
}

void TolvarunScene::addNewCircuit(const std::string& sourceId)
{
    picojson::value saveList = storedSaveList();
    if (!saveList.is<picojson::array>())
    {
        keepUnreadableSaveListAside();
        saveList = picojson::value(picojson::array());
    }
    picojson::array& entries = saveList.get<picojson::array>();

    // Two circuits made within one second would share the second's
    // identifier, and so one store key and one thumbnail: step on to the
    // next free second.
    std::set<std::string> taken;
    for (const picojson::value& element : entries)
    {
        CircuitListEntry entry;
        if (CircuitListEntry::fromValue(element, &entry))
            taken.insert(entry.id);
    }
    time_t time = now().tv_sec;
    std::string circuitId = circuitIdAt(time);
    while (taken.count(circuitId) > 0 || !storedString(circuitId.c_str()).empty())
        circuitId = circuitIdAt(++time);
    _currentId = circuitId;
    _newName = defaultNameAt(time);

    CircuitListEntry entry;
    entry.id = _currentId;
    entry.name = _newName;
    entries.insert(entries.begin(), entry.toValue());
    storeString(kSaveListKey, StoredJson::serialize(saveList));
    storeString(kLoadKey, _currentId);
    flushStore();

    if (!sourceId.empty())
    {
        storeString(_currentId.c_str(), storedString(sourceId.c_str()));
        flushStore();
        if (usableInPath(sourceId, "copying the thumbnail"))
        {
            // The source's picture may still be on its way to the disk.
            ThumbnailWriter::getInstance()->finish();
            auto* files = kiln::FileUtils::getInstance();
            const std::string writable = files->getWritablePath();
            const std::string source = writable + thumbnailPath(sourceId);
            kiln::Data bytes = files->isFileExist(source) ? files->getDataFromFile(source) : kiln::Data();
            if (!bytes.isNull() && bytes.getSize() > 0 &&
                !files->writeDataToFile(bytes, writable + thumbnailPath(_currentId)))
                kiln::log("TolvarunScene: cannot write %s", (writable + thumbnailPath(_currentId)).c_str());
        }
        setLoadViewAdd(_currentId, _newName);
        return;
    }

    if (_board)
        takeBoardSnapshot();
    // Without a picture the circuit still gets its entry, with the
    // placeholder image.
    if (!saveThumbnail(_currentId, false))
        setLoadViewAdd(_currentId, _newName);
}

void TolvarunScene::deleteData(const std::string& circuitId)
{
    picojson::value saveList = storedSaveList();
    if (saveList.is<picojson::array>())
    {
        picojson::array& entries = saveList.get<picojson::array>();
        for (auto element = entries.begin(); element != entries.end(); ++element)
        {
            if (CircuitListEntry::hasId(*element, circuitId))
            {
                entries.erase(element);
                break;
            }
        }
        storeString(kSaveListKey, StoredJson::serialize(saveList));
    }
    auto* store = kiln::UserDefault::getInstance();
    if (circuitId == _currentId)
    {
        // The list change goes to disk in this same write.
        store->deleteValueForKey(kLoadKey);
        _currentEntry = nullptr;
    }
    store->deleteValueForKey(circuitId.c_str());
    flushStore();

    if (usableInPath(circuitId, "removing the thumbnail"))
    {
        // A write still queued would bring the picture back.
        ThumbnailWriter::getInstance()->finish();
        auto* files = kiln::FileUtils::getInstance();
        const std::string path = files->getWritablePath() + thumbnailPath(circuitId);
        if (files->isFileExist(path) && !files->removeFile(path))
            kiln::log("TolvarunScene: cannot remove %s", path.c_str());
    }
}

void TolvarunScene::saveCircuitName(const std::string& circuitId, const std::string& name)
{
    picojson::value saveList = storedSaveList();
    if (!saveList.is<picojson::array>())
    {
        kiln::log("TolvarunScene: the saved-circuit list is unreadable; \"%s\" is not renamed", circuitId.c_str());
        return;
    }
    for (picojson::value& element : saveList.get<picojson::array>())
    {
        if (CircuitListEntry::hasId(element, circuitId))
        {
            element.get<picojson::object>()["name"] = picojson::value(name);
            break;
        }
    }
    storeString(kSaveListKey, StoredJson::serialize(saveList));
    flushStore();
}

void TolvarunScene::setScreenShot()
{
    if (_scrolling || !_board)
        return;
    const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
    const Vec2 offset = _board->getContentOffset();
    const kiln::Size content = _board->getContentSize();
    const float zoom = _board->getZoomScale();
    // Only while the zoomed content covers the whole view: not while it
    // bounces beyond an edge or is zoomed out below the view's size.
    const bool covered = offset.x <= 0 && offset.x >= visible.width - content.width * zoom && offset.y <= 0 &&
                         offset.y >= visible.height - content.height * zoom;
    if (!covered)
        return;
    takeBoardSnapshot();
}

void TolvarunScene::takeBoardSnapshot()
{
    kiln::RenderTexture* snapshot = captureBoard(_board, _boardSnapshot);
    if (!snapshot || snapshot == _boardSnapshot)
        return;
    snapshot->retain();
    if (_boardSnapshot)
        _boardSnapshot->release();
    _boardSnapshot = snapshot;
}

void TolvarunScene::writeThumbnail()
{
    if (_boardSnapshot && _currentEntry)
        saveThumbnail(_currentId, true);
}

bool TolvarunScene::saveThumbnail(const std::string& circuitId, bool listOpening)
{
    if (!_boardSnapshot || !usableInPath(circuitId, "writing the thumbnail"))
        return false;
    kiln::Sprite* picture = _boardSnapshot->getSprite();
    picture->setAnchorPoint(Vec2::ZERO);
    picture->setScale(static_cast<float>(kThumbnailScale));
    const kiln::Size size = picture->getContentSize();
    const int width = static_cast<int>(static_cast<double>(size.width) * kThumbnailScale);
    const int height = static_cast<int>(static_cast<double>(size.height) * kThumbnailScale);
    auto* thumbnail = kiln::RenderTexture::create(width, height);
    if (!thumbnail)
    {
        kiln::log("TolvarunScene: cannot make a %d x %d thumbnail for %s", width, height, circuitId.c_str());
        return false;
    }
    auto* director = kiln::Director::getInstance();
    thumbnail->beginWithClear(0, 0, 0, 0);
    picture->visit(director->getRenderer(), kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
    thumbnail->end();
    // Before a later snapshot is drawn over this one.
    drawVisitedNow();

    auto* files = kiln::FileUtils::getInstance();
    const std::string fullPath = files->getWritablePath() + thumbnailPath(circuitId);
    if (listOpening)
        director->getTextureCache()->removeTextureForKey(fullPath);

    // Encoding and writing happen off the frame; the scene stays alive until
    // the file is there.
    retain();
    kiln::RenderTexture* source = _boardSnapshot;
    ThumbnailWriter::getInstance()->save(thumbnail, fullPath, [this, listOpening, source, fullPath](bool) {
        if (listOpening)
        {
            // A picture loaded while the file was being replaced is the old one.
            kiln::Director::getInstance()->getTextureCache()->removeTextureForKey(fullPath);
            if (_currentEntry)
                _currentEntry->setTexture(fullPath);
            // Unless a newer snapshot has been taken meanwhile.
            if (_boardSnapshot == source)
            {
                _boardSnapshot->release();
                _boardSnapshot = nullptr;
            }
        }
        else
        {
            setLoadViewAdd(_currentId, _newName);
        }
        release();
    });
    return true;
}

// ---- Saved-circuit list ------------------------------------------------

namespace {

// Layout of the strip, in the list's container space.
constexpr float kEntrySpacing = 380.0f;
constexpr float kStripEndMargin = 50.0f;
constexpr float kEntryButtonY = 170.0f;
constexpr float kEntryButtonSpacing = 100.0f;
const kiln::Rect kEntryImageRect(0.0f, 0.0f, 320.0f, 240.0f);

// An entry is picked up by a pull that is mostly vertical.
constexpr float kPickUpMaxSideways = 10.0f;
constexpr float kPickUpMinPull = 15.0f;
// Pulling down meets a resistance that grows every this many points.
constexpr float kPullDownResistanceStep = 40.0f;
// A dropped entry is deleted above this height, or when flicked upwards
// from this far above the middle of the strip.
constexpr float kDeleteHeight = 700.0f;
constexpr float kFlickAboveMiddle = 100.0f;
constexpr float kFlickMinDelta = 5.0f;

constexpr float kSpringBackDuration = 0.6f;
constexpr float kThrowDuration = 0.1f;
constexpr float kCloseGapDuration = 0.2f;
// setContentOffsetInDuration stretches this into a 1 s elastic move.
constexpr float kListScrollDuration = 0.2f;

constexpr int kNameMaxLength = 30;
const char* const kPlaceholderImage = "res/noimage640.png";
const char* const kEntryFont = "Hiragino Kaku Gothic ProN";
constexpr float kEntryFontSize = 20.0f;

} // namespace

std::string TolvarunScene::entryImagePath(const std::string& circuitId)
{
    // Anything but an identifier read back from the store must not pick a
    // file path.
    if (!CircuitListEntry::isCircuitId(circuitId))
    {
        kiln::log("TolvarunScene: circuit id \"%s\" is not 14 digits; its entry shows no thumbnail",
                  circuitId.c_str());
        return kPlaceholderImage;
    }
    auto* files = kiln::FileUtils::getInstance();
    const std::string path = files->getWritablePath() + "screen/" + circuitId + ".png";
    return files->isFileExist(path) ? path : kPlaceholderImage;
}

void TolvarunScene::openLoadView(bool open)
{
    _circuitOpen = !open;
    if (open)
    {
        if (_boardSnapshot && _currentEntry)
            writeThumbnail();
        clearCircuit();
        // The board's zoom-out and its reset report as scrolls; left set, the
        // flag would make the list's first tap stop a glide that is not there.
        _scrolling = false;
    }
    for (auto* icon : _paletteIcons)
        if (icon)
            icon->setColor(open ? kiln::Color3B::GRAY : kiln::Color3B::WHITE);

    if (_listBackdrop)
        _listBackdrop->setVisible(open);
    if (_list)
        _list->setTouchEnabled(open);
    _listOpen = open;
    updateWheel();
}

void TolvarunScene::setLoadView()
{
    std::string load = storedString(kLoadKey);
    // Any other key would take the circuit's saves: "savelist" or "name".
    if (!load.empty() && !CircuitListEntry::isCircuitId(load))
    {
        kiln::log("TolvarunScene: \"%s\" in \"%s\" is not a 14-digit circuit id; no circuit is opened", load.c_str(),
                  kLoadKey);
        load.clear();
    }
    if (!load.empty())
    {
        _currentId = load;
        loadData(load);
        openLoadView(false);
        // The stored thumbnail may predate the last changes of an earlier
        // run (thumbnails are written when the list opens): photograph the
        // board as loaded, once it has been laid out, so leaving for the list
        // writes a thumbnail that matches the circuit.
        scheduleOnce([this](float) { setScreenShot(); }, 0.0f, "startupSnapshot");
    }
    else
    {
        openLoadView(true);
    }

    // A text cut short or holding a number beyond the double range reads as
    // no list at all.
    const picojson::value list = storedSaveList();
    if (!list.is<picojson::array>())
        return;
    // Each entry goes in at the left, so the newest circuit, first in the
    // list, is added last.
    const auto& circuits = list.get<picojson::array>();
    for (auto it = circuits.rbegin(); it != circuits.rend(); ++it)
    {
        CircuitListEntry circuit;
        if (!CircuitListEntry::fromValue(*it, &circuit))
            continue;
        // An entry's id becomes the key of the circuit's saves and deletes.
        if (!CircuitListEntry::isCircuitId(circuit.id))
        {
            kiln::log("TolvarunScene: saved-circuit entry \"%s\" skipped: not a 14-digit circuit id",
                      circuit.id.c_str());
            continue;
        }
        setLoadViewAdd(circuit.id, circuit.name);
    }
}

void TolvarunScene::setLoadViewAdd(const std::string& circuitId, const std::string& name)
{
    if (!_list || !_listBackdrop)
        return;
    const std::string image = entryImagePath(circuitId);
    TolvLoadSprite* entry = TolvLoadSprite::create(image, kEntryImageRect);
    // A thumbnail that is there but not a readable image counts as missing.
    if (!entry && image != kPlaceholderImage)
        entry = TolvLoadSprite::create(kPlaceholderImage, kEntryImageRect);
    if (!entry)
    {
        kiln::log("TolvarunScene: no list entry for circuit %s: %s cannot be loaded", circuitId.c_str(),
                  kPlaceholderImage);
        return;
    }

    for (auto* older : _entries)
        older->setPosition(older->getPosition() + Vec2(kEntrySpacing, 0.0f));

    const kiln::Size backdrop = _listBackdrop->getContentSize();
    entry->setPosition(Vec2(backdrop.width / 2.0f, backdrop.height / 2.0f));
    _list->addChild(entry);

    const kiln::Size size = entry->getContentSize();
    kiln::Label* label = kiln::Label::createWithSystemFont(name, kEntryFont, kEntryFontSize);
    if (label)
    {
        label->setTextColor(kiln::Color4B::WHITE);
        label->setPosition(Vec2(size.width / 2.0f, -35.0f));
        label->setDimensions(size.width, 50.0f);
        label->setAlignment(kiln::TextHAlignment::CENTER, label->getVerticalAlignment());
        entry->addChild(label);
    }

    kiln::ui::EditBox* box = kiln::ui::EditBox::create(kiln::Size(size.width - 20.0f, 40.0f), "res/vitrel_name.png",
                                                       kiln::ui::Widget::TextureResType::LOCAL);
    if (box)
    {
        box->setFont(kEntryFont, static_cast<int>(kEntryFontSize));
        box->setPosition(Vec2(size.width / 2.0f, -30.0f));
        box->setText(name.c_str());
        box->setMaxLength(kNameMaxLength);
        box->setPlaceHolder("Circuit name");
        box->setDelegate(this);
        box->setEnabled(false);
        box->setVisible(false);
        entry->addChild(box);
    }

    entry->circuitId = circuitId;
    entry->nameLabel = label;
    entry->nameBox = box;
    _entries.insert(0, entry);

    const float rightmostX = _entries.back()->getPositionX();
    const float stripWidth = rightmostX + entry->getBoundingBox().size.width / 2.0f + kStripEndMargin;
    if (stripWidth > kiln::Director::getInstance()->getVisibleSize().width)
        _list->setContentSize(kiln::Size(stripWidth, _list->getContentSize().height));

    if (circuitId == _currentId)
        _currentEntry = entry;

    auto* listener = kiln::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(false);
    listener->onTouchBegan = [this, entry](kiln::Touch* touch, kiln::Event* event) {
        return onEntryTouchBegan(entry, touch, event);
    };
    listener->onTouchMoved = [this, entry](kiln::Touch* touch, kiln::Event* event) {
        onEntryTouchMoved(entry, touch, event);
    };
    listener->onTouchEnded = [this, entry](kiln::Touch* touch, kiln::Event* event) {
        onEntryTouchEnded(entry, touch, event);
    };
    listener->onTouchCancelled = [this, entry](kiln::Touch*, kiln::Event*) { onEntryTouchCancelled(entry); };
    entry->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, entry);
}

bool TolvarunScene::onEntryTouchBegan(TolvLoadSprite* entry, kiln::Touch* touch, kiln::Event*)
{
    // An entry on its way to the trash has left the list already.
    if (!_listOpen || _touchedEntry || !_entries.contains(entry))
        return false;
    const Vec2 point = touch->getLocation() - _list->getContentOffset();
    if (!entry->getBoundingBox().containsPoint(point))
        return false;
    _touchedEntry = entry;
    return true;
}

void TolvarunScene::onEntryTouchMoved(TolvLoadSprite* entry, kiln::Touch* touch, kiln::Event*)
{
    if (entry != _touchedEntry)
        return;
    const Vec2 delta = touch->getDelta();
    _entryDrag += delta;
    if (!_scrolling && !_entryDragMode && std::fabs(_entryDrag.x) < kPickUpMaxSideways
        && std::fabs(_entryDrag.y) > kPickUpMinPull)
        pickUpEntry(entry);
    if (!_entryDragMode)
        return;
    float dy = delta.y;
    if (_entryDrag.y < 0.0f)
        dy /= std::max(1.0f, std::fabs(_entryDrag.y) / kPullDownResistanceStep);
    entry->setPositionY(entry->getPositionY() + dy);
}

void TolvarunScene::pickUpEntry(TolvLoadSprite* entry)
{
    _entryDragMode = true;
    _list->setTouchEnabled(false);
    _entryDrag = Vec2::ZERO;
    _listTrash = kiln::Sprite::create("res/common_deleat_close.png");
    if (_listTrash)
    {
        const float top = kiln::Director::getInstance()->getVisibleSize().height;
        _listTrash->setPosition(Vec2(entry->getPositionX(), top - _listTrash->getContentSize().height / 2.0f));
        _list->addChild(_listTrash);
    }
    setCircuitButton(entry);
}

void TolvarunScene::onEntryTouchEnded(TolvLoadSprite* entry, kiln::Touch* touch, kiln::Event*)
{
    if (entry != _touchedEntry)
        return;
    const Vec2 point = touch->getLocation() - _list->getContentOffset();
    if (!_scrolling && !_scrollStopTap && !_entryDragMode && entry->getBoundingBox().containsPoint(point))
        openEntryCircuit(entry);
    else if (_entryDragMode)
        dropEntry(entry, touch->getDelta().y);
    _touchedEntry = nullptr;
    _entryDrag = Vec2::ZERO;
    _entryDragMode = false;
}

// A cancelled touch neither opens nor deletes; left set, the touched entry
// would keep every later touch off the list.
void TolvarunScene::onEntryTouchCancelled(TolvLoadSprite* entry)
{
    if (entry != _touchedEntry)
        return;
    if (_entryDragMode)
        returnEntry(entry);
    _touchedEntry = nullptr;
    _entryDrag = Vec2::ZERO;
    _entryDragMode = false;
}

void TolvarunScene::openEntryCircuit(TolvLoadSprite* entry)
{
    _currentId = entry->circuitId;
    auto* store = kiln::UserDefault::getInstance();
    store->setStringForKey("load", _currentId);
    store->flush();
    loadData(_currentId);
    openLoadView(false);
    openMenuBar(true);
    _currentEntry = entry;
}

void TolvarunScene::dropEntry(TolvLoadSprite* entry, float lastDeltaY)
{
    const float y = entry->getPositionY();
    const float stripHeight = _list->getContentSize().height;
    const bool flicked = y > stripHeight / 2.0f + kFlickAboveMiddle && lastDeltaY > kFlickMinDelta;
    if (y > kDeleteHeight || flicked)
    {
        removeCircuitButton();
        deleteData(entry->circuitId);
        setLoadViewDelete(entry);
        _list->setTouchEnabled(true);
    }
    else
    {
        returnEntry(entry);
    }
}

void TolvarunScene::returnEntry(TolvLoadSprite* entry)
{
    const float stripHeight = _list->getContentSize().height;
    entry->runAction(kiln::EaseExponentialOut::create(
        kiln::MoveTo::create(kSpringBackDuration, Vec2(entry->getPositionX(), stripHeight / 2.0f))));
    if (_listTrash)
        _list->removeChild(_listTrash, true);
    _listTrash = nullptr;
    _list->setTouchEnabled(true);
}

void TolvarunScene::setCircuitButton(TolvLoadSprite* entry)
{
    if (_copyButton || _editButton || _postButton || !entry)
        return;
    _selectedEntry = entry;

    const float x = entry->getPositionX();
    auto addButton = [this](const char* image, float buttonX) {
        kiln::Sprite* button = kiln::Sprite::create(image);
        if (button)
        {
            button->setPosition(Vec2(buttonX, kEntryButtonY));
            _list->addChild(button);
        }
        return button;
    };
    _editButton = addButton("res/list_edit.png", x - kEntryButtonSpacing);
    _copyButton = addButton("res/list_copy.png", x);
    _postButton = addButton("res/list_vitrel.png", x + kEntryButtonSpacing);

    _selectionFrame = kiln::Sprite::create("res/frame640.png");
    if (_selectionFrame)
    {
        const kiln::Size size = entry->getContentSize();
        _selectionFrame->setPosition(Vec2(size.width / 2.0f, size.height / 2.0f));
        entry->addChild(_selectionFrame);
    }

    auto* listener = kiln::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](kiln::Touch* touch, kiln::Event* event) {
        return onEntryButtonTouchBegan(touch, event);
    };
    listener->onTouchMoved = [this](kiln::Touch* touch, kiln::Event* event) { onEntryButtonTouchMoved(touch, event); };
    listener->onTouchEnded = [this](kiln::Touch* touch, kiln::Event* event) { onEntryButtonTouchEnded(touch, event); };
    auto* dispatcher = getEventDispatcher();
    if (_copyButton)
        dispatcher->addEventListenerWithSceneGraphPriority(listener, _copyButton);
    if (_editButton)
        dispatcher->addEventListenerWithSceneGraphPriority(listener->clone(), _editButton);
    if (_postButton)
        dispatcher->addEventListenerWithSceneGraphPriority(listener->clone(), _postButton);
}

bool TolvarunScene::onEntryButtonTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!touchIn(touch, event))
        return false;
    static_cast<kiln::Sprite*>(event->getCurrentTarget())->setColor(kiln::Color3B::GRAY);
    return true;
}

void TolvarunScene::onEntryButtonTouchMoved(kiln::Touch* touch, kiln::Event* event)
{
    static_cast<kiln::Sprite*>(event->getCurrentTarget())
        ->setColor(touchIn(touch, event) ? kiln::Color3B::GRAY : kiln::Color3B::WHITE);
}

void TolvarunScene::onEntryButtonTouchEnded(kiln::Touch* touch, kiln::Event* event)
{
    if (!touchIn(touch, event))
        return;
    kiln::Node* button = event->getCurrentTarget();
    TolvLoadSprite* entry = _selectedEntry;
    if (entry && button == _editButton)
    {
        startRename(entry);
    }
    else if (entry && button == _copyButton)
    {
        _list->setContentOffsetInDuration(Vec2::ZERO, kListScrollDuration);
        addNewCircuit(entry->circuitId);
    }
    else if (entry && button == _postButton)
    {
        openPostView(entry);
    }
    static_cast<kiln::Sprite*>(button)->setColor(kiln::Color3B::WHITE);
    removeCircuitButton();
}

void TolvarunScene::startRename(TolvLoadSprite* entry)
{
    if (!entry->nameBox)
        return;
    if (entry->nameLabel)
        entry->nameLabel->setVisible(false);
    entry->nameBox->setVisible(true);
    entry->nameBox->setEnabled(true);
    entry->nameBox->touchDownAction(entry->nameBox, kiln::ui::Widget::TouchEventType::ENDED);
}

#include "PostView.h"

// On top of everything the designer shows; the dialog keeps every touch
// until it closes.
void TolvarunScene::openPostView(TolvLoadSprite* entry)
{
    if (PostView* view = PostView::create(entry))
        addChild(view);
}

void TolvarunScene::removeCircuitButton()
{
    for (kiln::Sprite** button : {&_copyButton, &_editButton, &_postButton})
    {
        if (*button && _list)
            _list->removeChild(*button, true);
        *button = nullptr;
    }
    if (_selectionFrame)
        _selectionFrame->removeFromParentAndCleanup(true);
    _selectionFrame = nullptr;
}

void TolvarunScene::setLoadViewDelete(TolvLoadSprite* entry)
{
    if (!entry || !_list || !_entries.contains(entry))
        return;
    if (entry == _selectedEntry)
    {
        removeCircuitButton();
        _selectedEntry = nullptr;
    }
    if (entry == _currentEntry)
        _currentEntry = nullptr;

    // The trash of this throw, held by the action: a new pull may put up a
    // trash of its own before the throw has finished.
    kiln::Vector<kiln::Sprite*> trash;
    if (_listTrash)
        trash.pushBack(_listTrash);
    const float stripHeight = _list->getContentSize().height;
    const Vec2 beyondTop(entry->getPositionX(), stripHeight + entry->getBoundingBox().size.height / 2.0f);
    entry->runAction(kiln::Sequence::create(
        kiln::CallFunc::create([trash] {
            for (auto* icon : trash)
                icon->setTexture("res/common_deleat_open.png");
        }),
        kiln::MoveTo::create(kThrowDuration, beyondTop), kiln::RemoveSelf::create(true),
        kiln::CallFunc::create([this, trash] {
            for (auto* icon : trash)
            {
                icon->removeFromParentAndCleanup(true);
                if (icon == _listTrash)
                    _listTrash = nullptr;
            }
        }),
        nullptr));

    const int64_t index = _entries.getIndex(entry);
    for (int64_t i = index + 1; i < _entries.size(); ++i)
        _entries.at(i)->runAction(kiln::MoveBy::create(kCloseGapDuration, Vec2(-kEntrySpacing, 0.0f)));
    _entries.erase(index);

    runAction(kiln::Sequence::create(
        kiln::DelayTime::create(kCloseGapDuration), kiln::CallFunc::create([this] {
            // Keep the list from resting beyond its shortened end.
            const Vec2 offset = _list->getContentOffset();
            const float viewWidth = _list->getViewSize().width;
            const float contentWidth = _list->getContentSize().width;
            if (viewWidth - contentWidth > offset.x - kEntrySpacing)
                _list->setContentOffsetInDuration(
                    Vec2(std::min(0.0f, viewWidth - contentWidth + kEntrySpacing), offset.y), kListScrollDuration);
        }),
        kiln::DelayTime::create(kCloseGapDuration), kiln::CallFunc::create([this] {
            const kiln::Size content = _list->getContentSize();
            _list->setContentSize(
                kiln::Size(std::max(_list->getViewSize().width, content.width - kEntrySpacing), content.height));
        }),
        nullptr));
}

void TolvarunScene::editBoxReturn(kiln::ui::EditBox* editBox)
{
    // The rename belongs to the entry whose box was typed into.
    auto* entry = editBox ? dynamic_cast<TolvLoadSprite*>(editBox->getParent()) : nullptr;
    if (!entry || entry->nameBox != editBox)
        return;
    const std::string text = editBox->getText();
    if (!text.empty())
    {
        if (entry->nameLabel)
            entry->nameLabel->setString(text);
        saveCircuitName(entry->circuitId, text);
    }
    else if (entry->nameLabel)
    {
        editBox->setText(entry->nameLabel->getString().c_str());
    }
    if (entry->nameLabel)
        entry->nameLabel->setVisible(true);
    editBox->setVisible(false);
    editBox->setEnabled(false);
}

bool TolvarunScene::onListBackdropTouchBegan(kiln::Touch*, kiln::Event*)
{
    if (!_listOpen)
        return false;
    removeCircuitButton();
    return true;
}

bool TolvarunScene::onNewCircuitTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!_listOpen || !touchIn(touch, event))
        return false;
    if (_newCircuitButton)
        _newCircuitButton->setColor(kiln::Color3B::GRAY);
    removeCircuitButton();
    return true;
}

void TolvarunScene::onNewCircuit()
{
    openLoadView(false);
    openMenuBar(true);
    addNewCircuit("");
    if (_newCircuitButton)
        _newCircuitButton->setColor(kiln::Color3B::WHITE);
}

// ---- Account box and login ---------------------------------------------

namespace {

// The account code and the token live in the credential store under these
// names; neither ever reaches the preferences store or the log.
const char* const kCredentialService = "tolvarun";
const char* const kCodeItem = "code";
const char* const kTokenItem = "token";
const char* const kLoginEndpoint = "circuit_get_account.asp";

const Vec2 kNameBoxHome(369.0f, 665.0f);
const Vec2 kCodeBoxHome(655.0f, 665.0f);
// A new shake stops the one still running, so the last one alone brings the
// boxes home.
const int kShakeActionTag = 0x4b37;

// The token goes into a header line as it stands: only one run of visible
// ASCII can neither end that line nor add another.
bool isHeaderSafeToken(const std::string& token)
{
    if (token.empty())
        return false;
    for (const unsigned char c : token)
    {
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

// The token of an accepted login reply, or false. The reply is outside input:
// anything but an object with "result" "success", a "type" that truncates
// to 0 and a token of visible ASCII is a refusal.
bool tokenOfLoginReply(const std::string& body, std::string* token)
{
    const picojson::value reply = StoredJson::parseReply(body);
    if (!reply.is<picojson::object>())
        return false;
    const picojson::object& members = reply.get<picojson::object>();
    const auto result = members.find("result");
    const auto type = members.find("type");
    const auto found = members.find("token");
    if (result == members.end() || !result->second.is<std::string>() ||
        result->second.get<std::string>() != "success")
        return false;
    if (type == members.end() || !type->second.is<double>() || std::trunc(type->second.get<double>()) != 0.0)
        return false;
    if (found == members.end() || !found->second.is<std::string>())
        return false;
    if (!isHeaderSafeToken(found->second.get<std::string>()))
    {
        kiln::log("TolvarunScene: the login reply's token is empty or not visible ASCII");
        return false;
    }
    *token = found->second.get<std::string>();
    return true;
}

kiln::FiniteTimeAction* shakeOf(kiln::Node* box, const Vec2& home)
{
    auto* turnRight = kiln::RotateTo::create(0.0f, 1.0f);
    auto* turnLeft = kiln::RotateTo::create(0.0f, -1.0f);
    kiln::Vector<kiln::FiniteTimeAction*> steps;
    steps.pushBack(kiln::MoveBy::create(0.02f, Vec2(0.0f, 5.0f)));
    steps.pushBack(turnRight->clone());
    steps.pushBack(kiln::MoveBy::create(0.05f, Vec2(0.0f, -5.0f)));
    steps.pushBack(turnLeft->clone());
    steps.pushBack(kiln::MoveBy::create(0.05f, Vec2(0.0f, 4.0f)));
    steps.pushBack(turnRight->clone());
    steps.pushBack(kiln::MoveBy::create(0.05f, Vec2(0.0f, -4.0f)));
    steps.pushBack(turnLeft->clone());
    steps.pushBack(kiln::MoveBy::create(0.05f, Vec2(0.0f, 2.0f)));
    steps.pushBack(turnRight->clone());
    steps.pushBack(kiln::MoveBy::create(0.05f, Vec2(0.0f, -2.0f)));
    steps.pushBack(turnLeft->clone());
    steps.pushBack(kiln::MoveTo::create(0.02f, home));
    steps.pushBack(kiln::RotateTo::create(0.05f, 0.0f));
    return kiln::TargetedAction::create(box, kiln::Sequence::create(steps));
}

} // namespace

bool TolvarunScene::onFieldTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!touchIn(touch, event))
        return false;
    kiln::Node* target = event->getCurrentTarget();
    if (target == _nameField)
        _nameField->attachWithIME();
    else if (target == _codeField)
        _codeField->attachWithIME();
    return true;
}

void TolvarunScene::onAccountOk()
{
    if (!_nameField || !_codeField)
        return;
    const std::string code = _codeField->getString();
    kiln::UserDefault* preferences = kiln::UserDefault::getInstance();
    preferences->setStringForKey("name", _nameField->getString());
    preferences->flush();
    // On at once: storing the code may wait on the keyring's prompt, and
    // meanwhile no touch may start a second login.
    if (_loadingLayer)
        _loadingLayer->on();
    kiln::CredentialStore* store = kiln::CredentialStore::getInstance();
    if (!store)
    {
        refuseLogin("there is no credential store for the account code");
        return;
    }
    store->setItemAsync(kCredentialService, kCodeItem, code,
                        _lifetime.guard([this, code](bool stored, const std::string&) {
                            if (stored)
                                login(code);
                            else
                                refuseLogin("the account code could not be stored");
                        }));
}

void TolvarunScene::login(std::string code)
{
    if (_loadingLayer)
        _loadingLayer->on();
    kiln::network::HttpClient* client = kiln::network::HttpClient::getInstance();
    auto* request = new (std::nothrow) kiln::network::HttpRequest();
    if (!client || !request)
    {
        if (request)
            request->release();
        refuseLogin("no memory for the login request");
        return;
    }
    request->setRequestType(kiln::network::HttpRequest::Type::POST);
    request->setUrl(g_sAPIPath + kLoginEndpoint);
    // Encoded, so that a code holding "&", "=" or "+" arrives as typed.
    const std::string body = "code=" + FormEncoding::encode(code);
    request->setRequestData(body.data(), body.size());
    request->setResponseCallback(this, httpresponse_selector(TolvarunScene::onHttpRequestCompleted));
    client->send(request);
    request->release();
}

void TolvarunScene::onHttpRequestCompleted(kiln::network::HttpClient*, kiln::network::HttpResponse* response)
{
    const std::vector<char>* data = response ? response->getResponseData() : nullptr;
    std::string token;
    if (!response || !response->isSucceed() || !data || data->empty() ||
        !tokenOfLoginReply(std::string(data->begin(), data->end()), &token))
    {
        refuseLogin(HttpOutcome::describe(response));
        return;
    }
    kiln::CredentialStore* store = kiln::CredentialStore::getInstance();
    if (!store)
    {
        refuseLogin("there is no credential store for the token");
        return;
    }
    // The overlay stays on until the token is kept: a token that cannot be
    // kept would only fail the next post.
    store->setItemAsync(kCredentialService, kTokenItem, token,
                        _lifetime.guard([this](bool stored, const std::string&) {
                            if (!stored)
                            {
                                refuseLogin("the token could not be stored");
                                return;
                            }
                            openMenuBarAll(false);
                            if (_loadingLayer)
                                _loadingLayer->off();
                        }));
}

void TolvarunScene::refuseLogin(const std::string& reason)
{
    kiln::log("TolvarunScene: login at %s%s refused (%s)", g_sAPIPath.c_str(), kLoginEndpoint, reason.c_str());
    actionCodeBox();
    if (_loadingLayer)
        _loadingLayer->off();
}

void TolvarunScene::actionCodeBox()
{
    if (!_nameBox || !_codeBox)
        return;
    stopActionByTag(kShakeActionTag);
    auto* shake = kiln::Spawn::createWithTwoActions(shakeOf(_nameBox, kNameBoxHome), shakeOf(_codeBox, kCodeBoxHome));
    shake->setTag(kShakeActionTag);
    runAction(shake);
}

void TolvarunScene::restoreAccount()
{
    kiln::CredentialStore* store = kiln::CredentialStore::getInstance();
    if (!store)
        return;
    // Shown while the keyring is asked (it may prompt); off again when no
    // code is stored.
    if (_loadingLayer)
        _loadingLayer->on();
    store->getItemAsync(kCredentialService, kCodeItem,
                        _lifetime.guard([this](bool found, const std::string& code) {
                            if (!found || code.empty())
                            {
                                if (_loadingLayer)
                                    _loadingLayer->off();
                                return;
                            }
                            if (_codeField)
                                _codeField->setString(code);
                            login(code);
                        }));
}
