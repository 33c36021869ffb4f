#include "SavedCircuitList.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "2d/ActionEase.h"
#include "2d/CallFunc.h"
#include "2d/DelayTime.h"
#include "2d/Label.h"
#include "2d/Layer.h"
#include "2d/MoveBy.h"
#include "2d/MoveTo.h"
#include "2d/RemoveSelf.h"
#include "2d/Sequence.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Log.h"
#include "base/Touch.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "platform/GLView.h"
#include "platform/UserDefault.h"
#include "ui/UIEditBox/UIEditBox.h"

#include "BoardZoom.h"
#include "CircuitBoard.h"
#include "CircuitListEntry.h"
#include "CircuitStorage.h"
#include "PostView.h"
#include "SideMenu.h"
#include "StartReport.h"
#include "ThumbnailLoader.h"
#include "TolvLoadSprite.h"
#include "TolvPartSprite.h"
#include "TolvarunScene.h"
#include "other/NodeBuilding.h"

using kiln::Vec2;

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

// Entries within this many points beyond the view's edges are near it:
// drawn, with their names, and their pictures asked for. Near entries
// beyond the wider margin are let go of (between the two they stay as they
// are, so an entry at the edge is not loaded and let go of by turns).
constexpr float kNearMargin = 760.0f;
constexpr float kKeepMargin = 1900.0f;
// Pictures made into textures in one frame, at most.
constexpr int kPicturesPerFrame = 4;

constexpr int kNameMaxLength = 30;
const char* const kPlaceholderImage = "res/noimage640.png";
const char* const kEntryFont = "Hiragino Kaku Gothic ProN";
constexpr float kEntryFontSize = 20.0f;

} // namespace

SavedCircuitList::SavedCircuitList(TolvarunScene& scene)
    : _scene(scene)
{
}

void SavedCircuitList::build()
{
    _listBackdrop = kiln::LayerColor::create(kiln::Color4B::BLACK);
    if (!_listBackdrop)
        return;
    _list = kiln::extension::ScrollView::create(_listBackdrop->getContentSize());
    if (!_list)
        return;
    _list->setDelegate(&_scene);
    _list->setDirection(kiln::extension::ScrollView::Direction::HORIZONTAL);
    _listBackdrop->addChild(_list);
    const float listHeight = _list->getViewSize().height;
    _newCircuitButton = NodeBuilding::addSprite(_list, "res/save_new.png", [&](const kiln::Size& size) {
        return Vec2(size.width / 2 + 50, listHeight / 2);
    });
    _loader = std::make_unique<ThumbnailLoader>();
    _scene.schedule([this](float) { onFrame(); }, "savedCircuitList");
}

SavedCircuitList::~SavedCircuitList()
{
    // Nothing is called back once the loader is gone.
    _loader.reset();
    for (auto& near : _nearEntries)
        near.first->release();
}

void SavedCircuitList::onFrame()
{
    ++_framesSeen;
    if (_loader)
        _loader->deliver(kPicturesPerFrame);
    updateNearView();
}

void SavedCircuitList::prepareToDraw()
{
    updateNearView();
    reportFigures();
}

void SavedCircuitList::reportFigures()
{
    if (!_listOpen || !_list || !_listBackdrop->isVisible() || !entriesUncovered() || !picturesInViewSettled())
        return;
    StartReport::listShown();
    const float farEnd = std::min(0.0f, _list->getViewSize().width - _list->getContentSize().width);
    if (_list->getContentOffset().x <= farEnd + 1.0f)
        StartReport::listAtFarEnd();
}

bool SavedCircuitList::picturesInViewSettled() const
{
    const float left = -_list->getContentOffset().x;
    const float right = left + _list->getViewSize().width;
    for (int64_t i = firstEntryReaching(left); i < _entries.size(); ++i)
    {
        TolvLoadSprite* entry = _entries.at(i);
        if (entry->getBoundingBox().getMinX() > right)
            break;
        auto found = _nearEntries.find(entry);
        if (found == _nearEntries.end() || found->second.ticket != 0 ||
            (!entry->showsPicture() && !found->second.unreadable))
            return false;
    }
    return true;
}

int64_t SavedCircuitList::firstEntryReaching(float x) const
{
    // Entries stand left to right in the order of the vector.
    int64_t low = 0;
    int64_t high = _entries.size();
    while (low < high)
    {
        const int64_t middle = low + (high - low) / 2;
        if (_entries.at(middle)->getBoundingBox().getMaxX() < x)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void SavedCircuitList::updateNearView()
{
    if (!_list)
        return;
    const float left = -_list->getContentOffset().x;
    const float right = left + _list->getViewSize().width;

    std::vector<TolvLoadSprite*> farAway;
    std::vector<TolvLoadSprite*> gone;
    for (const auto& near : _nearEntries)
    {
        const kiln::Rect box = near.first->getBoundingBox();
        if (!near.first->getParent())
            gone.push_back(near.first);
        else if (box.getMaxX() < left - kKeepMargin || box.getMinX() > right + kKeepMargin)
            farAway.push_back(near.first);
    }
    for (TolvLoadSprite* entry : gone)
        forgetPicture(entry);
    for (TolvLoadSprite* entry : farAway)
        sendFar(entry);

    // Pictures are asked for from the second frame on, the ones in view
    // first: the first frame waits for none.
    const bool asking = _framesSeen >= 2;
    const int64_t first = firstEntryReaching(left - kNearMargin);
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int64_t i = first; i < _entries.size(); ++i)
        {
            TolvLoadSprite* entry = _entries.at(i);
            const kiln::Rect box = entry->getBoundingBox();
            if (box.getMinX() > right + kNearMargin)
                break;
            const bool inView = box.getMaxX() >= left && box.getMinX() <= right;
            if (inView == (pass == 0))
                bringNear(entry, asking);
        }
    }
}

void SavedCircuitList::bringNear(TolvLoadSprite* entry, bool askForPicture)
{
    auto [found, added] = _nearEntries.try_emplace(entry);
    if (added)
    {
        // Held while near: a picture on its way names the entry.
        entry->retain();
        entry->setNearView(true);
        addNameLabelAndBox(entry);
    }
    NearEntry& near = found->second;
    const int width = pictureSizeInPixels().width;
    if (askForPicture && near.ticket == 0 && !near.unreadable && near.requestedWidth < width)
        requestPicture(entry, near);
}

void SavedCircuitList::sendFar(TolvLoadSprite* entry)
{
    // What the user is handling stays as it is.
    if (entry == _touchedEntry || entry == _selectedEntry || (entry->nameBox && entry->nameBox->isVisible()))
        return;
    entry->showPicture(nullptr);
    removeNameLabelAndBox(entry);
    entry->setNearView(false);
    forgetPicture(entry);
}

void SavedCircuitList::forgetPicture(TolvLoadSprite* entry)
{
    auto found = _nearEntries.find(entry);
    if (found == _nearEntries.end())
        return;
    if (found->second.ticket != 0)
        _loader->cancel(found->second.ticket);
    _nearEntries.erase(found);
    entry->release();
}

void SavedCircuitList::requestPicture(TolvLoadSprite* entry, NearEntry& near)
{
    if (near.ticket != 0)
        _loader->cancel(near.ticket);
    near.ticket = 0;
    const std::string path = CircuitStorage::thumbnailPath(entry->circuitId);
    // Anything but an identifier read back from the store must not pick a
    // file path.
    if (path.empty())
    {
        kiln::log("TolvarunScene: circuit id \"%s\" is not 14 digits; its entry shows no thumbnail",
                  entry->circuitId.c_str());
        near.unreadable = true;
        return;
    }
    const kiln::Size size = pictureSizeInPixels();
    near.unreadable = false;
    near.requestedWidth = static_cast<int>(size.width);
    near.ticket = _loader->request(path, static_cast<int>(size.width), static_cast<int>(size.height),
                                   [this, entry](kiln::Texture2D* picture) { onPictureReady(entry, picture); });
}

void SavedCircuitList::onPictureReady(TolvLoadSprite* entry, kiln::Texture2D* picture)
{
    // A picture still asked for belongs to an entry near the view.
    auto found = _nearEntries.find(entry);
    if (found == _nearEntries.end())
        return;
    found->second.ticket = 0;
    // A thumbnail that is missing or not a readable image shows the
    // placeholder.
    found->second.unreadable = picture == nullptr;
    entry->showPicture(picture);
}

// The entries' pictures as the window draws them, in its pixels.
kiln::Size SavedCircuitList::pictureSizeInPixels() const
{
    float pixelsPerPoint = 1.0f;
    if (kiln::GLView* view = kiln::Director::getInstance()->getOpenGLView())
        pixelsPerPoint = view->getScaleX() * view->getRetinaFactor();
    return kiln::Size(std::ceil(kEntryImageRect.size.width * pixelsPerPoint),
                      std::ceil(kEntryImageRect.size.height * pixelsPerPoint));
}

// Whether the side menu's sheet has risen above the entries' row.
bool SavedCircuitList::entriesUncovered() const
{
    const kiln::Sprite* sheet = _scene.sideMenu().tabBase();
    if (!sheet)
        return true;
    const float sheetBottom = sheet->getPositionY() - sheet->getContentSize().height / 2.0f;
    return sheetBottom >= _list->getViewSize().height / 2.0f + kEntryImageRect.size.height / 2.0f;
}

void SavedCircuitList::showThumbnail(const std::string& circuitId)
{
    // The file was written anew; an entry far from the view reads it when
    // it comes near. The picture shown stays until the new one is there.
    for (auto& near : _nearEntries)
    {
        if (near.first->circuitId == circuitId && near.first->getParent())
            requestPicture(near.first, near.second);
    }
}

void SavedCircuitList::openLoadView(bool open)
{
    // The list takes the board away, and opening a circuit from it puts
    // another one there: what the pointer holds is ended, and saved to its
    // own circuit, first.
    _scene.circuitBoard().endHeldGesture();
    _circuitOpen = !open;
    if (open)
    {
        _scene.storage().writeThumbnail();
        _scene.circuitBoard().clearCircuit();
        // The board's zoom-out and its reset report as scrolls; left set, the
        // flag would make the list's first tap stop a glide that is not there.
        _scene.boardZoom().stopScrolling();
    }
    _scene.sideMenu().dimPalette(open);

    if (_listBackdrop)
        _listBackdrop->setVisible(open);
    if (_list)
        _list->setTouchEnabled(open);
    _listOpen = open;
    _scene.sideMenu().updateWheel();
}

void SavedCircuitList::setLoadView()
{
    const std::string load = CircuitStorage::storedOpenCircuitId();
    if (!load.empty())
    {
        _scene.storage().setCurrentId(load);
        _scene.storage().loadData(load);
        openLoadView(false);
        // The stored thumbnail may predate the last changes of an earlier
        // run (thumbnails are written when the list opens): photograph the
        // board as loaded, once it has been laid out, so leaving for the list
        // writes a thumbnail that matches the circuit.
        _scene.scheduleOnce([this](float) { _scene.storage().setScreenShot(); }, 0.0f, "startupSnapshot");
    }
    else
    {
        openLoadView(true);
    }

    // Newest first, left to right, each in its place at once (one at a time
    // at the left would move every entry made before it), and all before
    // the entries already there.
    if (!_list || !_listBackdrop)
        return;
    const kiln::Size backdrop = _listBackdrop->getContentSize();
    kiln::Vector<TolvLoadSprite*> added;
    TolvLoadSprite* current = nullptr;
    for (const CircuitListEntry& circuit : CircuitStorage::storedCircuits())
    {
        const float x = backdrop.width / 2.0f + kEntrySpacing * static_cast<float>(added.size());
        TolvLoadSprite* entry = makeEntry(circuit.id, circuit.name, Vec2(x, backdrop.height / 2.0f));
        if (!entry)
            continue;
        added.pushBack(entry);
        if (!current && circuit.id == _scene.storage().currentId())
            current = entry;
    }
    for (auto* older : _entries)
        older->setPosition(older->getPosition() + Vec2(kEntrySpacing * static_cast<float>(added.size()), 0.0f));
    added.pushBack(_entries);
    _entries = std::move(added);
    if (current)
        _currentEntry = current;
    fitStripToEntries();
    updateNearView();
}

float SavedCircuitList::entryHomeX(int64_t index) const
{
    return _listBackdrop->getContentSize().width / 2.0f + kEntrySpacing * static_cast<float>(index);
}

float SavedCircuitList::stripWidthForEntries() const
{
    const float viewWidth = _list->getViewSize().width;
    if (_entries.empty())
        return viewWidth;
    // Where the last entry ends up, not where it is: entries may still be
    // sliding into their places.
    const float end = entryHomeX(_entries.size() - 1) + kEntryImageRect.size.width / 2.0f + kStripEndMargin;
    return std::max(viewWidth, end);
}

void SavedCircuitList::fitStripToEntries()
{
    if (!_list || !_listBackdrop)
        return;
    _list->setContentSize(kiln::Size(stripWidthForEntries(), _list->getContentSize().height));
}

void SavedCircuitList::scrollListTo(Vec2 offset)
{
    _listScrollTarget = offset;
    _list->setContentOffsetInDuration(offset, kListScrollDuration);
}

Vec2 SavedCircuitList::listRestingOffset() const
{
    // A scroll of the list's own on its way rests where it is going.
    if (_list->getContainer() && _list->getContainer()->getNumberOfRunningActions() > 0)
        return _listScrollTarget;
    return _list->getContentOffset();
}

void SavedCircuitList::setLoadViewAdd(const std::string& circuitId, const std::string& name)
{
    if (!_list || !_listBackdrop)
        return;
    const kiln::Size backdrop = _listBackdrop->getContentSize();
    TolvLoadSprite* entry = makeEntry(circuitId, name, Vec2(backdrop.width / 2.0f, backdrop.height / 2.0f));
    if (!entry)
        return;
    for (auto* older : _entries)
        older->setPosition(older->getPosition() + Vec2(kEntrySpacing, 0.0f));
    _entries.insert(0, entry);
    fitStripToEntries();
    if (circuitId == _scene.storage().currentId())
        _currentEntry = entry;
    updateNearView();
}

TolvLoadSprite* SavedCircuitList::makeEntry(const std::string& circuitId, const std::string& name, Vec2 position)
{
    // Every entry shows the placeholder until its picture is there.
    TolvLoadSprite* entry = TolvLoadSprite::create(kPlaceholderImage, kEntryImageRect);
    if (!entry)
    {
        kiln::log("TolvarunScene: no list entry for circuit %s: %s cannot be loaded", circuitId.c_str(),
                  kPlaceholderImage);
        return nullptr;
    }
    entry->circuitId = circuitId;
    entry->name = name;
    entry->setNearView(false);
    entry->setPosition(position);
    _list->addChild(entry);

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
    return entry;
}

void SavedCircuitList::addNameLabelAndBox(TolvLoadSprite* entry)
{
    const kiln::Size size = entry->getContentSize();
    if (!entry->nameLabel)
    {
        entry->nameLabel = kiln::Label::createWithSystemFont(entry->name, kEntryFont, kEntryFontSize);
        if (kiln::Label* label = entry->nameLabel)
        {
            label->setTextColor(kiln::Color4B::WHITE);
            label->setPosition(Vec2(size.width / 2.0f, -35.0f));
            label->setDimensions(size.width, 50.0f);
            label->setAlignment(kiln::TextHAlignment::CENTER, label->getVerticalAlignment());
            entry->addChild(label);
        }
    }
    if (!entry->nameBox)
    {
        entry->nameBox = kiln::ui::EditBox::create(kiln::Size(size.width - 20.0f, 40.0f), "res/vitrel_name.png",
                                                   kiln::ui::Widget::TextureResType::LOCAL);
        if (kiln::ui::EditBox* box = entry->nameBox)
        {
            box->setFont(kEntryFont, static_cast<int>(kEntryFontSize));
            box->setPosition(Vec2(size.width / 2.0f, -30.0f));
            box->setText(entry->name.c_str());
            box->setMaxLength(kNameMaxLength);
            box->setPlaceHolder("Circuit name");
            box->setDelegate(&_scene);
            box->setEnabled(false);
            box->setVisible(false);
            entry->addChild(box);
        }
    }
}

// Their texts are drawn into textures of their own: an entry far from the
// view gives them back.
void SavedCircuitList::removeNameLabelAndBox(TolvLoadSprite* entry)
{
    if (entry->nameLabel)
        entry->nameLabel->removeFromParentAndCleanup(true);
    entry->nameLabel = nullptr;
    if (entry->nameBox)
        entry->nameBox->removeFromParentAndCleanup(true);
    entry->nameBox = nullptr;
}

bool SavedCircuitList::onEntryTouchBegan(TolvLoadSprite* entry, kiln::Touch* touch, kiln::Event*)
{
    if (!_listOpen || _touchedEntry)
        return false;
    const Vec2 point = touch->getLocation() - _list->getContentOffset();
    // An entry on its way to the trash has left the list already.
    if (!entry->getBoundingBox().containsPoint(point) || !_entries.contains(entry))
        return false;
    _touchedEntry = entry;
    return true;
}

void SavedCircuitList::onEntryTouchMoved(TolvLoadSprite* entry, kiln::Touch* touch, kiln::Event*)
{
    if (entry != _touchedEntry)
        return;
    const Vec2 delta = touch->getDelta();
    _entryDrag += delta;
    if (!_scene.boardZoom().isScrolling() && !_entryDragMode && std::fabs(_entryDrag.x) < kPickUpMaxSideways
        && std::fabs(_entryDrag.y) > kPickUpMinPull)
        pickUpEntry(entry);
    if (!_entryDragMode)
        return;
    float dy = delta.y;
    if (_entryDrag.y < 0.0f)
        dy /= std::max(1.0f, std::fabs(_entryDrag.y) / kPullDownResistanceStep);
    entry->setPositionY(entry->getPositionY() + dy);
}

void SavedCircuitList::pickUpEntry(TolvLoadSprite* entry)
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

void SavedCircuitList::onEntryTouchEnded(TolvLoadSprite* entry, kiln::Touch* touch, kiln::Event*)
{
    if (entry != _touchedEntry)
        return;
    const Vec2 point = touch->getLocation() - _list->getContentOffset();
    const BoardZoom& zoom = _scene.boardZoom();
    if (!zoom.isScrolling() && !zoom.scrollStopTap() && !_entryDragMode && entry->getBoundingBox().containsPoint(point))
        openEntryCircuit(entry);
    else if (_entryDragMode)
        dropEntry(entry, touch->getDelta().y);
    _touchedEntry = nullptr;
    _entryDrag = Vec2::ZERO;
    _entryDragMode = false;
}

// A cancelled touch neither opens nor deletes; left set, the touched entry
// would keep every later touch off the list.
void SavedCircuitList::onEntryTouchCancelled(TolvLoadSprite* entry)
{
    if (entry != _touchedEntry)
        return;
    if (_entryDragMode)
        returnEntry(entry);
    _touchedEntry = nullptr;
    _entryDrag = Vec2::ZERO;
    _entryDragMode = false;
}

void SavedCircuitList::openEntryCircuit(TolvLoadSprite* entry)
{
    CircuitStorage& storage = _scene.storage();
    storage.setCurrentId(entry->circuitId);
    auto* store = kiln::UserDefault::getInstance();
    store->setStringForKey("load", storage.currentId());
    store->flush();
    storage.loadData(storage.currentId());
    openLoadView(false);
    _scene.sideMenu().openMenuBar(true);
    _currentEntry = entry;
}

void SavedCircuitList::dropEntry(TolvLoadSprite* entry, float lastDeltaY)
{
    const float y = entry->getPositionY();
    const float stripHeight = _list->getContentSize().height;
    const bool flicked = y > stripHeight / 2.0f + kFlickAboveMiddle && lastDeltaY > kFlickMinDelta;
    if (y > kDeleteHeight || flicked)
    {
        removeCircuitButton();
        _scene.storage().deleteData(entry->circuitId);
        setLoadViewDelete(entry);
        _list->setTouchEnabled(true);
    }
    else
    {
        returnEntry(entry);
    }
}

void SavedCircuitList::returnEntry(TolvLoadSprite* entry)
{
    const float stripHeight = _list->getContentSize().height;
    entry->runAction(kiln::EaseExponentialOut::create(
        kiln::MoveTo::create(kSpringBackDuration, Vec2(entry->getPositionX(), stripHeight / 2.0f))));
    if (_listTrash)
        _list->removeChild(_listTrash, true);
    _listTrash = nullptr;
    _list->setTouchEnabled(true);
}

void SavedCircuitList::setCircuitButton(TolvLoadSprite* entry)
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
    auto* dispatcher = _scene.getEventDispatcher();
    if (_copyButton)
        dispatcher->addEventListenerWithSceneGraphPriority(listener, _copyButton);
    if (_editButton)
        dispatcher->addEventListenerWithSceneGraphPriority(listener->clone(), _editButton);
    if (_postButton)
        dispatcher->addEventListenerWithSceneGraphPriority(listener->clone(), _postButton);
}

bool SavedCircuitList::onEntryButtonTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!_scene.touchIn(touch, event))
        return false;
    static_cast<kiln::Sprite*>(event->getCurrentTarget())->setColor(kiln::Color3B::GRAY);
    return true;
}

void SavedCircuitList::onEntryButtonTouchMoved(kiln::Touch* touch, kiln::Event* event)
{
    static_cast<kiln::Sprite*>(event->getCurrentTarget())
        ->setColor(_scene.touchIn(touch, event) ? kiln::Color3B::GRAY : kiln::Color3B::WHITE);
}

void SavedCircuitList::onEntryButtonTouchEnded(kiln::Touch* touch, kiln::Event* event)
{
    if (!_scene.touchIn(touch, event))
        return;
    kiln::Node* button = event->getCurrentTarget();
    TolvLoadSprite* entry = _selectedEntry;
    if (entry && button == _editButton)
    {
        startRename(entry);
    }
    else if (entry && button == _copyButton)
    {
        scrollListTo(Vec2::ZERO);
        _scene.storage().addNewCircuit(entry->circuitId);
    }
    else if (entry && button == _postButton)
    {
        openPostView(entry);
    }
    static_cast<kiln::Sprite*>(button)->setColor(kiln::Color3B::WHITE);
    removeCircuitButton();
}

void SavedCircuitList::startRename(TolvLoadSprite* entry)
{
    if (!entry->nameBox)
        return;
    if (entry->nameLabel)
        entry->nameLabel->setVisible(false);
    entry->nameBox->setVisible(true);
    entry->nameBox->setEnabled(true);
    entry->nameBox->touchDownAction(entry->nameBox, kiln::ui::Widget::TouchEventType::ENDED);
}

// On top of everything the designer shows; the dialog keeps every touch
// until it closes.
void SavedCircuitList::openPostView(TolvLoadSprite* entry)
{
    if (PostView* view = PostView::create(entry))
        _scene.addChild(view);
}

void SavedCircuitList::removeCircuitButton()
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

void SavedCircuitList::setLoadViewDelete(TolvLoadSprite* entry)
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
    // It flies off with what it shows.
    forgetPicture(entry);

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

    // The strip keeps its width while the entries slide, then ends where
    // the last entry does, whatever was added or thrown meanwhile.
    _scene.runAction(kiln::Sequence::create(
        kiln::DelayTime::create(kCloseGapDuration), kiln::CallFunc::create([this] {
            // Keep the list from resting beyond its shortened end.
            const Vec2 resting = listRestingOffset();
            const float farEnd = std::min(0.0f, _list->getViewSize().width - stripWidthForEntries());
            if (resting.x < farEnd)
                scrollListTo(Vec2(farEnd, _list->getContentOffset().y));
        }),
        kiln::DelayTime::create(kCloseGapDuration), kiln::CallFunc::create([this] { fitStripToEntries(); }), nullptr));
}

void SavedCircuitList::editBoxReturn(kiln::ui::EditBox* editBox)
{
    // The rename belongs to the entry whose box was typed into.
    auto* entry = editBox ? dynamic_cast<TolvLoadSprite*>(editBox->getParent()) : nullptr;
    if (!entry || entry->nameBox != editBox)
        return;
    const std::string text = editBox->getText();
    if (!text.empty())
    {
        entry->name = text;
        if (entry->nameLabel)
            entry->nameLabel->setString(text);
        _scene.storage().saveCircuitName(entry->circuitId, text);
    }
    else
    {
        editBox->setText(entry->name.c_str());
    }
    if (entry->nameLabel)
        entry->nameLabel->setVisible(true);
    editBox->setVisible(false);
    editBox->setEnabled(false);
}

bool SavedCircuitList::onListBackdropTouchBegan(kiln::Touch*, kiln::Event*)
{
    if (!_listOpen)
        return false;
    removeCircuitButton();
    return true;
}

bool SavedCircuitList::onNewCircuitTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!_listOpen || !_scene.touchIn(touch, event))
        return false;
    if (_newCircuitButton)
        _newCircuitButton->setColor(kiln::Color3B::GRAY);
    removeCircuitButton();
    return true;
}

void SavedCircuitList::onNewCircuit()
{
    openLoadView(false);
    _scene.sideMenu().openMenuBar(true);
    _scene.storage().addNewCircuit("");
    if (_newCircuitButton)
        _newCircuitButton->setColor(kiln::Color3B::WHITE);
}

