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

// Kept beside the code that uses them.
#include <ctime>
#include <set>

#include "base/Log.h"
#include "platform/FileUtils.h"
#include "platform/UserDefault.h"
#include "renderer/TextureCache.h"

#include "CircuitListEntry.h"
#include "CircuitPartRecord.h"
#include "StoredJson.h"
#include "ThumbnailWriter.h"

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

// The board as it shows, in a render texture of the visible size: drawn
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
        saveList = picojson::value(picojson::array());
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
