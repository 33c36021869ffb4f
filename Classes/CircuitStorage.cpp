#include "CircuitStorage.h"

#include <picojson.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "2d/RenderTexture.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/Log.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "platform/FileUtils.h"
#include "platform/UserDefault.h"
#include "renderer/Renderer.h"
#include "renderer/TextureCache.h"

#include "BoardZoom.h"
#include "CircuitBoard.h"
#include "CircuitListEntry.h"
#include "CircuitPartRecord.h"
#include "SavedCircuitList.h"
#include "StoredJson.h"
#include "ThumbnailWriter.h"
#include "TolvarunScene.h"

using kiln::Vec2;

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

// The picture of an identifier from the store, or empty with one log line
// saying what was not done.
std::string picturePath(const std::string& circuitId, const char* use)
{
    std::string path = CircuitStorage::thumbnailPath(circuitId);
    if (path.empty())
        kiln::log("TolvarunScene: not %s for circuit \"%s\": not a 14-digit identifier", use, circuitId.c_str());
    return path;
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

// Whether the zoomed content covers the whole view: not while it bounces
// beyond an edge or is zoomed out below the view's size.
bool boardShownWhole(kiln::extension::ScrollView* board)
{
    const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
    const Vec2 offset = board->getContentOffset();
    const kiln::Size content = board->getContentSize();
    const float zoom = board->getZoomScale();
    return offset.x <= 0 && offset.x >= visible.width - content.width * zoom && offset.y <= 0 &&
           offset.y >= visible.height - content.height * zoom;
}

} // namespace

CircuitStorage::CircuitStorage(TolvarunScene& scene)
    : _scene(scene)
{
    removeUnlistedThumbnails();
}

CircuitStorage::~CircuitStorage()
{
    dropBoardSnapshot();
}

void CircuitStorage::setCurrentId(const std::string& circuitId)
{
    _currentId = circuitId;
    if (_snapshotCircuitId != circuitId)
        dropBoardSnapshot();
}

std::string CircuitStorage::thumbnailPath(const std::string& circuitId, const char* extension)
{
    if (!CircuitListEntry::isCircuitId(circuitId))
        return std::string();
    return kiln::FileUtils::getInstance()->getWritablePath() + "screen/" + circuitId + extension;
}

std::string CircuitStorage::storedOpenCircuitId()
{
    std::string load = storedString(kLoadKey);
    // Any other key would take the circuit's saves: "savelist" or "name".
    if (!load.empty() && !CircuitListEntry::isCircuitId(load))
    {
        kiln::log("TolvarunScene: \"%s\" in \"%s\" is not a 14-digit circuit id; no circuit is opened", load.c_str(),
                  kLoadKey);
        load.clear();
    }
    return load;
}

std::vector<CircuitListEntry> CircuitStorage::storedCircuits()
{
    // A text cut short or holding a number beyond the double range reads as
    // no list at all.
    const picojson::value list = storedSaveList();
    std::vector<CircuitListEntry> circuits;
    if (!list.is<picojson::array>())
        return circuits;
    for (const picojson::value& element : list.get<picojson::array>())
    {
        CircuitListEntry circuit;
        if (!CircuitListEntry::fromValue(element, &circuit))
            continue;
        // An entry's id becomes the key of the circuit's saves and deletes.
        if (!CircuitListEntry::isCircuitId(circuit.id))
        {
            kiln::log("TolvarunScene: saved-circuit entry \"%s\" skipped: not a 14-digit circuit id",
                      circuit.id.c_str());
            continue;
        }
        circuits.push_back(circuit);
    }
    return circuits;
}

void CircuitStorage::saveData(const std::string& circuitId)
{
    if (circuitId.empty())
    {
        kiln::log("TolvarunScene: no circuit is open; the board is not saved");
        return;
    }
    storeString(circuitId.c_str(), CircuitPartRecord::serialize(_scene.circuitBoard().records()));
    flushStore();
}

void CircuitStorage::loadData(const std::string& circuitId)
{
    if (circuitId.empty())
        return;
    const std::string text = storedString(circuitId.c_str());
    if (text.empty())
        return;
    _scene.circuitBoard().placeParts(CircuitPartRecord::parse(text));
}

void CircuitStorage::addNewCircuit(const std::string& sourceId)
{
    // Two circuits made within one second would share the second's
    // identifier, and so one store key and one thumbnail: step on to the
    // next free second.
    std::set<std::string> taken = *_pendingIds;
    const picojson::value saveList = storedSaveList();
    if (saveList.is<picojson::array>())
    {
        for (const picojson::value& element : saveList.get<picojson::array>())
        {
            CircuitListEntry entry;
            if (CircuitListEntry::fromValue(element, &entry))
                taken.insert(entry.id);
        }
    }
    time_t time = _scene.now().tv_sec;
    std::string circuitId = circuitIdAt(time);
    while (taken.count(circuitId) > 0 || !storedString(circuitId.c_str()).empty())
        circuitId = circuitIdAt(++time);
    _currentId = circuitId;
    _newName = defaultNameAt(time);

    if (!sourceId.empty())
    {
        // The picture first: a kill before the listing below reaches the
        // disk leaves only a picture nobody lists.
        copyThumbnail(sourceId, _currentId);
        storeString(_currentId.c_str(), storedString(sourceId.c_str()));
        listCircuit(_currentId, _newName);
        _scene.savedList().setLoadViewAdd(_currentId, _newName);
        return;
    }

    if (_scene.boardView())
        takeBoardSnapshot();
    _pendingIds->insert(_currentId);
    // Without a picture the circuit still gets its entry, with the
    // placeholder image.
    if (!saveThumbnail(_currentId, false))
        listNewCircuit(_currentId, _newName);
}

void CircuitStorage::listCircuit(const std::string& circuitId, const std::string& name)
{
    picojson::value saveList = storedSaveList();
    if (!saveList.is<picojson::array>())
    {
        keepUnreadableSaveListAside();
        saveList = picojson::value(picojson::array());
    }
    picojson::array& entries = saveList.get<picojson::array>();
    CircuitListEntry entry;
    entry.id = circuitId;
    entry.name = name;
    entries.insert(entries.begin(), entry.toValue());
    storeString(kSaveListKey, StoredJson::serialize(saveList));
    // Another circuit may have been opened while a new one's picture was
    // being written.
    if (circuitId == _currentId)
        storeString(kLoadKey, circuitId);
    flushStore();
}

void CircuitStorage::listNewCircuit(const std::string& circuitId, const std::string& name)
{
    _pendingIds->erase(circuitId);
    listCircuit(circuitId, name);
    _scene.savedList().setLoadViewAdd(circuitId, name);
}

void CircuitStorage::copyThumbnail(const std::string& sourceId, const std::string& copyId)
{
    const std::string source = picturePath(sourceId, "copying the thumbnail");
    if (source.empty())
        return;
    // The source's picture may still be on its way to the disk.
    ThumbnailWriter::getInstance()->finish();
    auto* files = kiln::FileUtils::getInstance();
    const std::string copy = thumbnailPath(copyId);
    kiln::Data bytes = files->isFileExist(source) ? files->getDataFromFile(source) : kiln::Data();
    if (bytes.isNull() || bytes.getSize() == 0)
        return;
    // Whole or not at all under its own name, as the writer's pictures are.
    const std::string writing = copy + ".writing";
    if (!files->writeDataToFile(bytes, writing) || !files->renameFile(writing, copy))
    {
        kiln::log("TolvarunScene: cannot write %s", copy.c_str());
        files->removeFile(writing);
    }
}

void CircuitStorage::deleteData(const std::string& circuitId)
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
    const bool open = circuitId == _currentId;
    // Every removal writes the store: the list, the parts and "load" (empty
    // reads as none) go in the first write, whole, and the second only
    // tidies the empty key away.
    if (open)
        storeString(kLoadKey, "");
    store->deleteValueForKey(circuitId.c_str());
    if (open)
    {
        store->deleteValueForKey(kLoadKey);
        _scene.savedList().forgetCurrentEntry();
    }

    const std::string path = picturePath(circuitId, "removing the thumbnail");
    if (path.empty())
    {
        flushStore();
        return;
    }
    // The flush only hands the write to the store's thread: a picture
    // removed before that write is on disk would leave, after a kill, the
    // circuit listed without it. Waiting for the write here would hold the
    // frame for the whole store's write and its flush to disk, so the
    // picture goes once the store reports it, from a later frame; a kill in
    // between leaves a picture nobody lists, removed at the next start.
    _pendingIds->insert(circuitId);
    std::weak_ptr<std::set<std::string>> pending = _pendingIds;
    store->flushThen([path, circuitId, pending] {
        // A write still queued would bring the picture back.
        ThumbnailWriter::getInstance()->finish();
        auto* files = kiln::FileUtils::getInstance();
        if (files->isFileExist(path) && !files->removeFile(path))
            kiln::log("TolvarunScene: cannot remove %s", path.c_str());
        if (auto ids = pending.lock())
            ids->erase(circuitId);
    });
}

void CircuitStorage::removeUnlistedThumbnails()
{
    auto* store = kiln::UserDefault::getInstance();
    // A list or a store kept aside may still name circuits whose pictures
    // someone could want back.
    // No list at all lists nothing.
    const bool noList = storedString(kSaveListKey).empty();
    const picojson::value saveList = noList ? picojson::value(picojson::array()) : storedSaveList();
    if (!saveList.is<picojson::array>() || !storedString("savelist.unreadable").empty() ||
        !store->getUnreadableFileKeptAs().empty())
        return;
    std::set<std::string> kept = {storedString(kLoadKey)};
    for (const picojson::value& element : saveList.get<picojson::array>())
    {
        CircuitListEntry entry;
        if (CircuitListEntry::fromValue(element, &entry))
            kept.insert(entry.id);
    }
    const std::string folder = kiln::FileUtils::getInstance()->getWritablePath() + "screen";
    std::error_code error;
    std::vector<std::filesystem::path> unlisted;
    for (const auto& file : std::filesystem::directory_iterator(folder, error))
    {
        // "<id>.png", and "<id>.png.writing" that a kill cut short.
        const std::string name = file.path().filename().string();
        const std::string circuitId = name.substr(0, name.find('.'));
        const std::string extension = name.substr(circuitId.size());
        if (CircuitListEntry::isCircuitId(circuitId) && (extension == ".png" || extension == ".png.writing") &&
            (kept.count(circuitId) == 0 || extension == ".png.writing"))
            unlisted.push_back(file.path());
    }
    for (const std::filesystem::path& file : unlisted)
    {
        if (!std::filesystem::remove(file, error))
            kiln::log("TolvarunScene: cannot remove %s: %s", file.c_str(), error.message().c_str());
    }
}

void CircuitStorage::saveCircuitName(const std::string& circuitId, const std::string& name)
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

void CircuitStorage::setScreenShot()
{
    kiln::extension::ScrollView* board = _scene.boardView();
    // With the list open the board is cleared: it shows no circuit.
    if (_scene.boardZoom().isScrolling() || !board || !_scene.savedList().isCircuitOpen())
        return;
    if (!boardShownWhole(board))
        return;
    takeBoardSnapshot();
}

void CircuitStorage::photographChange()
{
    photographBoard(_scene.boardZoom().isScrolling());
}

void CircuitStorage::photographBoard(bool scrolling)
{
    kiln::extension::ScrollView* board = _scene.boardView();
    if (!board)
        return;
    if (boardShownWhole(board))
    {
        // A moving board is photographed when its scroll ends, or when the
        // list opens before it does.
        if (scrolling)
            _changeUnphotographed = true;
        else
            takeBoardSnapshot();
        return;
    }
    const float zoom = board->getZoomScale();
    const Vec2 offset = board->getContentOffset();
    const kiln::Size viewSize = board->getViewSize();
    board->setZoomScale(_snapshotViewKnown ? _snapshotZoom : 1.0f);
    board->setContentOffset(_snapshotViewKnown ? _snapshotOffset
                                               : Vec2(-0.5f * viewSize.width, -0.5f * viewSize.height),
                            false);
    takeBoardSnapshot();
    board->setZoomScale(zoom);
    board->setContentOffset(offset, false);
    // Put back as it was, the board has not scrolled.
    if (!scrolling)
        _scene.boardZoom().stopScrolling();
}

void CircuitStorage::takeBoardSnapshot()
{
    // A part thrown away plays its vanishing on the board for a moment, but
    // is no longer stored: the picture shows the circuit without it.
    CircuitBoard& parts = _scene.circuitBoard();
    parts.showVanishingParts(false);
    kiln::RenderTexture* snapshot = captureBoard(_scene.boardView(), _boardSnapshot);
    parts.showVanishingParts(true);
    if (!snapshot)
        return;
    _changeUnphotographed = false;
    _snapshotZoom = _scene.boardView()->getZoomScale();
    _snapshotOffset = _scene.boardView()->getContentOffset();
    _snapshotViewKnown = true;
    _snapshotCircuitId = _currentId;
    if (snapshot == _boardSnapshot)
        return;
    snapshot->retain();
    if (_boardSnapshot)
        _boardSnapshot->release();
    _boardSnapshot = snapshot;
}

void CircuitStorage::dropBoardSnapshot()
{
    if (_boardSnapshot)
        _boardSnapshot->release();
    _boardSnapshot = nullptr;
    _snapshotCircuitId.clear();
    _changeUnphotographed = false;
}

void CircuitStorage::writeThumbnail()
{
    // A change whose board was still moving (a zoom by the wheel that ends
    // in the list) is photographed now: it would show nowhere else.
    if (_changeUnphotographed)
        photographBoard(false);
    // The thumbnail is drawn from the snapshot at once, so the snapshot is
    // done with here: kept, it would wait for a circuit it does not show.
    if (_boardSnapshot && _snapshotCircuitId == _currentId && _scene.savedList().hasCurrentEntry())
        saveThumbnail(_currentId, true);
    dropBoardSnapshot();
}

bool CircuitStorage::saveThumbnail(const std::string& circuitId, bool listOpening)
{
    if (!_boardSnapshot)
        return false;
    const std::string fullPath = picturePath(circuitId, "writing the thumbnail");
    if (fullPath.empty())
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

    if (listOpening)
        director->getTextureCache()->removeTextureForKey(fullPath);

    // Encoding and writing happen off the frame; the scene, and with it this
    // storage, stays alive until the file is there.
    TolvarunScene& scene = _scene;
    scene.retain();
    const std::string name = _newName;
    ThumbnailWriter::getInstance()->save(thumbnail, fullPath,
                                         [this, &scene, listOpening, fullPath, circuitId, name](bool) {
        if (listOpening)
        {
            // A picture loaded while the file was being replaced is the old one.
            kiln::Director::getInstance()->getTextureCache()->removeTextureForKey(fullPath);
            // Another circuit may be the open one by now.
            _scene.savedList().showThumbnail(circuitId);
        }
        else
        {
            listNewCircuit(circuitId, name);
        }
        scene.release();
    });
    return true;
}
