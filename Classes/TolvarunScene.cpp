/*
 * Builds the designer's screen, connects its jobs and passes them the callbacks that arrive here.
 * The constructor makes the jobs, init then builds their nodes, and registerListeners ties touches
 * to those nodes, so it needs them built. Scroll, edit and network callbacks mostly go straight on
 * to the job concerned. On each draw, visit asks coveredLayers which children lie hidden under the
 * help or the open menu and leaves them out for that frame. On exit the pending thumbnails are
 * completed first.
 */
#include "TolvarunScene.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <new>

#include "2d/Layer.h"
#include "2d/PackedImages.h"
#include "2d/Scene.h"
#include "2d/Sprite.h"
#include "2d/TransparentCells.h"
#include "base/Director.h"
#include "base/Event.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Touch.h"
#include "platform/UserDefault.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include "AccountBox.h"
#include "BoardBackground.h"
#include "BoardZoom.h"
#include "CircuitBoard.h"
#include "CircuitStorage.h"
#include "HelpView.h"
#include "LoadingLayer.h"
#include "SavedCircuitList.h"
#include "SideMenu.h"
#include "SpriteType.h"
#include "ThumbnailWriter.h"
#include "other/TouchHit.h"

using kiln::Vec2;

namespace {

// The texture cache's key of the parts' packed images.
const char* const kPackedPartsKey = "tolvarun/parts";
const char* const kScaleOverlayImage = "res/base_scale.png";

// Runs on each move, so a finger that slides off the button and back turns it white and then gray
// again.
void pressButtonMoved(TolvarunScene* scene, kiln::Sprite* sprite, kiln::Touch* touch, kiln::Event* event)
{
    sprite->setColor(scene->touchIn(touch, event) ? kiln::Color3B::GRAY : kiln::Color3B::WHITE);
}

// A release outside the sprite just restores its colour. The sprite is used again after the
// action, so the action must not destroy it.
void pressButtonEnded(TolvarunScene* scene, kiln::Sprite* sprite, kiln::Touch* touch, kiln::Event* event,
                      const std::function<void()>& action)
{
    if (scene->touchIn(touch, event) && action)
        action();
    sprite->setColor(kiln::Color3B::WHITE);
}

} // namespace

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

// Each job gets a scene on which init has not run, so its constructor cannot count on the layers.
TolvarunScene::TolvarunScene()
    : _circuitBoard(std::make_unique<CircuitBoard>(*this))
    , _boardZoom(std::make_unique<BoardZoom>(*this))
    , _sideMenu(std::make_unique<SideMenu>(*this))
    , _storage(std::make_unique<CircuitStorage>(*this))
    , _savedList(std::make_unique<SavedCircuitList>(*this))
    , _accountBox(std::make_unique<AccountBox>(*this))
{
    // Wall-clock time, which can jump when the system time is set; setClock puts another source in
    // its place.
    _clock = [] {
        timeval tv = {};
        gettimeofday(&tv, nullptr);
        return tv;
    };
}

TolvarunScene::~TolvarunScene() = default;

void TolvarunScene::onExit()
{
    // Before the base class's exit, so completions run while the layer is still in place.
    // getInstance makes a writer if there is none, and complete then has nothing to wait for.
    ThumbnailWriter::getInstance()->complete();
    kiln::Layer::onExit();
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
    _savedList->prepareToDraw();
    // Every pixel of a covered layer would be drawn over: hidden for the
    // frame, it costs neither its drawing nor its shaders.
    const std::vector<kiln::Node*> covered = _drawsCoveredLayers ? std::vector<kiln::Node*>() : coveredLayers();
    // The nodes stay hidden just during the base class's visit, so between frames isVisible tells
    // their own state.
    for (kiln::Node* node : covered)
        node->setVisible(false);
    kiln::Layer::visit(renderer, parentTransform, parentFlags);
    for (kiln::Node* node : covered)
        node->setVisible(true);
}

std::vector<kiln::Node*> TolvarunScene::coveredLayers()
{
    std::vector<kiln::Node*> covered;
    // The search below takes the child order for the drawing order, so the children are sorted
    // first.
    sortAllChildren();
    const auto& children = getChildren();
    // One more than the index of the topmost help that covers the window, or 0 for none. With six
    // children and such a help last, cover stays 6 and children 0 to 4 are covered.
    ssize_t cover = children.size();
    while (cover > 0)
    {
        auto* help = dynamic_cast<HelpView*>(children.at(cover - 1));
        if (help && help->coversWindow())
            break;
        --cover;
    }
    if (cover > 0)
    {
        for (ssize_t i = 0; i < cover - 1; ++i)
            covered.push_back(children.at(i));
    }
    else if (_sideMenu->coversWindow())
    {
        // The tab layer stays out of the list: the menu is built into it and must go on being
        // drawn.
        covered = {_boardLayer, _savedList->backdrop()};
    }
    // Nulls go because _boardLayer and the backdrop are taken unchecked above; hidden nodes go
    // because visit shows whatever it gets back.
    covered.erase(std::remove_if(covered.begin(), covered.end(),
                                 [](kiln::Node* node) { return !node || !node->isVisible(); }),
                  covered.end());
    return covered;
}

void TolvarunScene::scrollViewDidScroll(kiln::extension::ScrollView* view)
{
    _boardZoom->scrollViewDidScroll(view);
}

void TolvarunScene::scrollViewScrollEnd(kiln::extension::ScrollView* view)
{
    _boardZoom->scrollViewScrollEnd(view);
}

void TolvarunScene::scrollViewDidZoom(kiln::extension::ScrollView*) {}

void TolvarunScene::scrollViewZoomEnd(kiln::extension::ScrollView* view)
{
    _boardZoom->scrollViewZoomEnd(view);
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

void TolvarunScene::editBoxReturn(kiln::ui::EditBox* editBox)
{
    _savedList->editBoxReturn(editBox);
}

void TolvarunScene::onHttpRequestCompleted(kiln::network::HttpClient*, kiln::network::HttpResponse* response)
{
    _accountBox->onHttpRequestCompleted(response);
}

void TolvarunScene::boardChanged()
{
    _storage->saveData(_storage->currentId());
    _storage->photographChange();
}

// ---- Building the scene ------------------------------------------------

bool TolvarunScene::init()
{
    if (!kiln::Layer::init())
        return false;

    // One texture for all the parts' images: the board and the palette draw
    // their parts in one batch.
    kiln::PackedImages::pack(std::vector<std::string>(std::begin(g_sParts), std::end(g_sParts)), kPackedPartsKey);
    // After the packing: TolvPartSprite::create looks up the packed image by name and falls back
    // to the file, so parts made earlier would not share the texture.
    buildBoard();
    _tabLayer = kiln::Layer::create();
    _circuitBoard->buildTrash(_tabLayer);
    _sideMenu->build(_tabLayer);
    _savedList->build();
    _tapWatchLayer = kiln::Layer::create();
    _loadingLayer = LoadingLayer::create();

    // Drawing order, and so the reverse of the order in which listeners are
    // offered a touch: the busy overlay on top.
    for (kiln::Node* node : std::initializer_list<kiln::Node*>{_boardLayer, _savedList->backdrop(), _tabLayer,
                                                                _tapWatchLayer, _loadingLayer})
    {
        if (node)
            addChild(node);
    }

    // Everything else starts as the jobs' members are initialised: no
    // gesture, the list and the menu open, a circuit open, the board at rest.
    _boardZoom->start();

    // Needs the nodes from above as listener targets. startUp comes last, so a help page it opens
    // is added after the layers it covers.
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
    // Twice the window each way, shifted by half a window to start in the middle: a window of 800
    // by 600 gives a content of 1600 by 1200 at offset -400, -300, with 400 to spare left and
    // right and 300 above and below.
    _board->setContentSize(kiln::Size(2 * visible.width, 2 * visible.height));
    _board->setContentOffset(Vec2(-0.5f * visible.width, -0.5f * visible.height), false);
    _board->setZoomScale(1.0f);
    _board->setMinScale(0.0f);
    _board->setMaxScale(2.0f);
    _board->setDirection(kiln::extension::ScrollView::Direction::BOTH);
    _boardLayer->addChild(_board);

    // One small tile repeated over the whole content.
    kiln::Sprite* tiles = nullptr;
    if (kiln::Texture2D* tile = director->getTextureCache()->addImage("res/base.png"))
    {
        // The rectangle is larger than the tile, so its texture coordinates pass 1, and GL_REPEAT
        // turns that into copies: a tile 100 wide fills 1600 with 16 of them.
        tiles = kiln::Sprite::createWithTexture(tile, kiln::Rect(0, 0, 2 * visible.width, 2 * visible.height));
        if (tiles)
        {
            tiles->setAnchorPoint(Vec2::ZERO);
            tile->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
            tiles->setPosition(Vec2::ZERO);
            _board->addChild(tiles);
        }
    }
    _scaleOverlay = kiln::TransparentCells::createSprite(kScaleOverlayImage);
    if (_scaleOverlay)
    {
        _scaleOverlay->setAnchorPoint(Vec2::ZERO);
        _scaleOverlay->setPosition(Vec2::ZERO);
        _board->addChild(_scaleOverlay);
        // The middle of the scale and the tiles below it drawn as one layer.
        if (tiles)
            BoardBackground::mergeMiddle(tiles, _scaleOverlay);
    }
}

void TolvarunScene::registerListeners()
{
    kiln::EventDispatcher* dispatcher = getEventDispatcher();
    // Passes over a null node, so a control that was not built costs its own listener and no
    // others.
    auto add = [dispatcher](kiln::EventListener* listener, kiln::Node* node) {
        if (node)
            dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    };
    auto touchListener = [](bool swallow) {
        kiln::EventListenerTouchOneByOne* listener = kiln::EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(swallow);
        return listener;
    };
    // A listener that hands a touch's start, moves and end to a job.
    auto handlerListener = [&touchListener](bool swallow, auto* job, auto began, auto moved, auto ended) {
        // began, moved and ended are member function pointers called on the job. The job is a
        // plain pointer, valid as long as the scene that owns it.
        kiln::EventListenerTouchOneByOne* listener = touchListener(swallow);
        listener->onTouchBegan = [job, began](kiln::Touch* touch, kiln::Event* event) {
            return (job->*began)(touch, event);
        };
        listener->onTouchMoved = [job, moved](kiln::Touch* touch, kiln::Event* event) { (job->*moved)(touch, event); };
        listener->onTouchEnded = [job, ended](kiln::Touch* touch, kiln::Event* event) { (job->*ended)(touch, event); };
        return listener;
    };
    SideMenu* menu = _sideMenu.get();
    BoardZoom* zoom = _boardZoom.get();
    AccountBox* account = _accountBox.get();
    SavedCircuitList* list = _savedList.get();

    // 1. Board layer: sees every touch last, for the board's taps; a touch
    // no part or palette holds is the board's own scroll or pinch.
    CircuitBoard* parts = _circuitBoard.get();
    // Swallows nothing and claims each touch offered to it, so its end comes here too.
    auto* board = touchListener(false);
    board->onTouchBegan = [parts](kiln::Touch* touch, kiln::Event*) {
        parts->onBoardTouchBegan(touch);
        return true;
    };
    board->onTouchEnded = [zoom, parts](kiln::Touch* touch, kiln::Event* event) {
        parts->onBoardTouchEnded(touch);
        zoom->onBoardTouchEnded(touch, event);
    };
    board->onTouchCancelled = [parts](kiln::Touch* touch, kiln::Event*) { parts->onBoardTouchCancelled(touch); };
    add(board, _boardLayer);

    // 2. Tab base: a touch on the menu's body goes no further.
    auto* tabBase = touchListener(true);
    tabBase->onTouchBegan = [this, menu](kiln::Touch* touch, kiln::Event* event) {
        // Declining a touch outside the menu's body lets it go on to the layers below; swallowing
        // applies to claimed touches.
        if (!touchIn(touch, event))
            return false;
        menu->onTabBaseTouchBegan(touch, event);
        return true;
    };
    add(tabBase, menu->tabBase());

    // 3. Settings icon.
    add(handlerListener(false, menu, &SideMenu::onSettingsTouchBegan, &SideMenu::onSettingsTouchMoved,
                        &SideMenu::onSettingsTouchEnded),
        menu->settingsIcon());

    // 4. Handle.
    add(handlerListener(true, menu, &SideMenu::onHandleTouchBegan, &SideMenu::onHandleTouchMoved,
                        &SideMenu::onHandleTouchEnded),
        menu->handle());

    // 5. Palette icons: one listener, a clone on each further icon.
    auto* palette = handlerListener(true, _circuitBoard.get(), &CircuitBoard::onPaletteTouchBegan,
                                    &CircuitBoard::onPaletteTouchMoved, &CircuitBoard::onPaletteTouchEnded);
    // A drop taken away (by an alert) is put down where it lies: a ghost
    // left on the scene would keep the palette from every later drag.
    CircuitBoard* dropper = _circuitBoard.get();
    palette->onTouchCancelled = [dropper](kiln::Touch* touch, kiln::Event* event) {
        dropper->onPaletteTouchCancelled(touch, event);
    };
    bool paletteUsed = false;
    for (int kind = 0; kind < kSpriteTypeCount; ++kind)
    {
        TolvPartSprite* icon = menu->paletteIcon(kind);
        if (!icon)
            continue;
        // One listener can be registered once, so the first icon that exists takes the original
        // and later ones a clone. The callbacks, the cancel one included, are set before the first
        // clone is made, so clones carry them.
        add(paletteUsed ? palette->clone() : palette, icon);
        paletteUsed = true;
    }

    // 6. Account fields: the code field's listener, a clone on the name field.
    auto* field = touchListener(true);
    field->onTouchBegan = [account](kiln::Touch* touch, kiln::Event* event) {
        return account->onFieldTouchBegan(touch, event);
    };
    add(field, account->codeField());
    add(field->clone(), account->nameField());

    // 7 to 10. Press buttons.
    addPressButton(account->okButton(), [account] { account->onAccountOk(); });
    addPressButton(menu->helpButton(), [this] { openHelpView(); });
    addPressButton(menu->serviceLogo(), [menu] { menu->openServicePage(); });
    addPressButton(menu->makerLogo(), [menu] { menu->openMakerPage(); });

    // 11. List backdrop.
    auto* backdrop = touchListener(true);
    backdrop->onTouchBegan = [list](kiln::Touch* touch, kiln::Event* event) {
        return list->onListBackdropTouchBegan(touch, event);
    };
    add(backdrop, list->backdrop());

    // 12. New-circuit button: its own press, then a press button's move and
    // release.
    if (kiln::Sprite* button = list->newCircuitButton())
    {
        // Not made by addPressButton, because the list decides whether the press begins and the
        // touch is swallowed.
        auto* newCircuit = touchListener(true);
        newCircuit->onTouchBegan = [list](kiln::Touch* touch, kiln::Event* event) {
            return list->onNewCircuitTouchBegan(touch, event);
        };
        newCircuit->onTouchMoved = [this, button](kiln::Touch* touch, kiln::Event* event) {
            pressButtonMoved(this, button, touch, event);
        };
        newCircuit->onTouchEnded = [this, button, list](kiln::Touch* touch, kiln::Event* event) {
            pressButtonEnded(this, button, touch, event, [list] { list->onNewCircuit(); });
        };
        add(newCircuit, button);
    }

    // 13. Tap-watch layer.
    add(handlerListener(false, zoom, &BoardZoom::onTapWatchTouchBegan, &BoardZoom::onTapWatchTouchMoved,
                        &BoardZoom::onTapWatchTouchEnded),
        _tapWatchLayer);

    // 14. The wheel zooms the board, but only once the list and the full menu
    // are out of the way; those switch it on.
    add(zoom->createWheelListener(), this);
}

// Gathers names and decodes nothing. It has to be called before startUp, which sets the "open"
// key: afterwards the first start looks like a later one and the help's page is missing from the
// list.
std::vector<std::string> TolvarunScene::imagesDecodedAtStart()
{
    std::vector<std::string> images = kiln::TransparentCells::repeatImagesOf(kScaleOverlayImage);
    images.push_back(SideMenu::kSheetImage);
    // The same test as startUp's: the help opens until the first start is done.
    if (!kiln::UserDefault::getInstance()->getBoolForKey("open", false))
        images.push_back(HelpView::firstPageImage());
    return images;
}

void TolvarunScene::startUp()
{
    kiln::UserDefault* preferences = kiln::UserDefault::getInstance();
    // An absent key reads as false, which marks the first start. Later starts set the list's load
    // view and restore the account; the first opens the help instead.
    if (preferences->getBoolForKey("open", false))
    {
        _savedList->setLoadView();
        _accountBox->restoreAccount();
        return;
    }
    // Written and flushed before the help opens, so the next start counts as a later one even if
    // the program is stopped while the help is up.
    preferences->setBoolForKey("open", true);
    preferences->flush();
    openHelpView();
}

bool TolvarunScene::touchIn(kiln::Touch* touch, kiln::Event* event)
{
    return TouchHit::inCurrentTarget(touch, event);
}

// The sprite is gray while the finger is down on it, and the action runs on a release inside it. A
// press outside is declined, so no move or release follows. The touch is not swallowed, so
// listeners further down may get it too. A null sprite gets no listener. The lambdas keep a plain
// pointer to the sprite, which is also the node the listener is tied to.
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

// Adds the help as a direct child, which is where coveredLayers looks for it; deeper in the tree
// it would not count as a cover. If it cannot be made, the scene goes on without it.
void TolvarunScene::openHelpView()
{
    HelpView* help = HelpView::create();
    if (!help)
        return;
    help->setAnchorPoint(Vec2::ZERO);
    help->setPosition(Vec2::ZERO);
    addChild(help);
}
