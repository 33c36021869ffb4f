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

// Kept inside the section so that the sections of the scene merge apart.
#include <cmath>
#include <initializer_list>
#include <string>

#include "2d/Layer.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Log.h"
#include "base/Touch.h"
#include "platform/Application.h"
#include "platform/UserDefault.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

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
    auto* settings = touchListener(false);
    settings->onTouchBegan = [this](kiln::Touch* touch, kiln::Event* event) {
        return onSettingsTouchBegan(touch, event);
    };
    settings->onTouchMoved = [this](kiln::Touch* touch, kiln::Event* event) { onSettingsTouchMoved(touch, event); };
    settings->onTouchEnded = [this](kiln::Touch* touch, kiln::Event* event) { onSettingsTouchEnded(touch, event); };
    add(settings, _settingsIcon);

    // 4. Handle.
    auto* handle = touchListener(true);
    handle->onTouchBegan = [this](kiln::Touch* touch, kiln::Event* event) { return onHandleTouchBegan(touch, event); };
    handle->onTouchMoved = [this](kiln::Touch* touch, kiln::Event* event) { onHandleTouchMoved(touch, event); };
    handle->onTouchEnded = [this](kiln::Touch* touch, kiln::Event* event) { onHandleTouchEnded(touch, event); };
    add(handle, _handle);

    // 5. Palette icons: one listener, a clone on each further icon.
    auto* palette = touchListener(true);
    palette->onTouchBegan = [this](kiln::Touch* touch, kiln::Event* event) {
        return onPaletteTouchBegan(touch, event);
    };
    palette->onTouchMoved = [this](kiln::Touch* touch, kiln::Event* event) { onPaletteTouchMoved(touch, event); };
    palette->onTouchEnded = [this](kiln::Touch* touch, kiln::Event* event) { onPaletteTouchEnded(touch, event); };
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
    auto* tapWatch = touchListener(false);
    tapWatch->onTouchBegan = [this](kiln::Touch* touch, kiln::Event* event) {
        return onTapWatchTouchBegan(touch, event);
    };
    tapWatch->onTouchMoved = [this](kiln::Touch* touch, kiln::Event* event) { onTapWatchTouchMoved(touch, event); };
    tapWatch->onTouchEnded = [this](kiln::Touch* touch, kiln::Event* event) { onTapWatchTouchEnded(touch, event); };
    add(tapWatch, _tapWatchLayer);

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
    kiln::Node* target = event ? event->getCurrentTarget() : nullptr;
    if (!touch || !target)
        return false;
    kiln::Rect box = target->getBoundingBox();
    // Only the origin moves to world space: no ancestor of a button is scaled.
    if (kiln::Node* parent = target->getParent())
        box.origin = parent->convertToWorldSpace(box.origin);
    return box.containsPoint(touch->getLocation());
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
// The scene's pending end-of-burst check.
constexpr int kWheelCheckTag = 0x5748;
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
    _board->setZoomScale(_board->getZoomScale() + event->getScrollY());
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

#include <algorithm>

#include "2d/ActionEase.h"
#include "2d/MoveTo.h"
#include "base/Log.h"
#include "platform/Application.h"

#include "other/AppSettings.h"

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
    openPage(AppSettings::getMakerURL().c_str(), "maker's");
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

#include <cmath>
#include <cstdio>
#include <vector>

#include <picojson.h>

#include "2d/MoveBy.h"
#include "2d/MoveTo.h"
#include "2d/RotateTo.h"
#include "2d/Sequence.h"
#include "2d/Spawn.h"
#include "2d/TargetedAction.h"
#include "base/Log.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "platform/CredentialStore.h"
#include "platform/UserDefault.h"

#include "other/AppSettings.h"
#include "other/FormEncoding.h"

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

// The library's message ends with the rest of the offending line, which may
// be a token; only the part before it is worth reporting.
std::string withoutQuotedInput(const std::string& error)
{
    const std::string::size_type near = error.find(" near:");
    return near == std::string::npos ? error : error.substr(0, near);
}

// The token of an accepted login reply, or false. The reply is outside input:
// anything but an object with "result" "success", a "type" that truncates
// to 0 and a string "token" is a refusal.
bool tokenOfLoginReply(const std::string& body, std::string* token)
{
    picojson::value reply;
    const std::string error = picojson::parse(reply, body);
    if (!error.empty())
    {
        std::fprintf(stderr, "%s\n", withoutQuotedInput(error).c_str());
        return false;
    }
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
    if (kiln::CredentialStore* store = kiln::CredentialStore::getInstance())
        store->setItem(kCredentialService, kCodeItem, code);
    preferences->flush();
    login(code);
}

void TolvarunScene::login(std::string code)
{
    if (_loadingLayer)
        _loadingLayer->on();
    kiln::network::HttpClient* client = kiln::network::HttpClient::getInstance();
    auto* request = new (std::nothrow) kiln::network::HttpRequest();
    if (!client || !request)
    {
        kiln::log("TolvarunScene: no memory for the login request to %s%s", g_sAPIPath.c_str(), kLoginEndpoint);
        if (request)
            request->release();
        actionCodeBox();
        if (_loadingLayer)
            _loadingLayer->off();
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
    bool success = false;
    const std::vector<char>* data = response ? response->getResponseData() : nullptr;
    if (response && response->isSucceed() && data && !data->empty())
    {
        std::string token;
        if (tokenOfLoginReply(std::string(data->begin(), data->end()), &token))
        {
            kiln::CredentialStore* store = kiln::CredentialStore::getInstance();
            // A token that cannot be kept would only fail the next post.
            success = store && store->setItem(kCredentialService, kTokenItem, token);
        }
    }
    if (!success)
        kiln::log("TolvarunScene: login at %s%s refused (HTTP status %ld)", g_sAPIPath.c_str(), kLoginEndpoint,
                  response ? response->getResponseCode() : -1L);

    if (success)
        openMenuBarAll(false);
    else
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
    std::string code;
    if (!store || !store->getItem(kCredentialService, kCodeItem, &code) || code.empty())
        return;
    if (_codeField)
        _codeField->setString(code);
    login(code);
}
