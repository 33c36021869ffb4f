/*
 * Loads image files into textures and keeps them in one map, which holds one reference to each
 * texture. A synchronous load decodes and uploads in the calling thread, first taking an image
 * that was decoded ahead if there is one. An asynchronous request goes through the request queue
 * to the loader thread, then through the response queue back to the completion step, which makes
 * the texture. The map and the list of pending requests have no lock and belong to the main
 * thread; only the two hand-over queues and the quit flag are guarded. The threads must have ended
 * before requests or images are freed.
 */
#include "renderer/TextureCache.h"

#include <cstdio>
#include <new>
#include <system_error>

#include "2d/NinePatchImageParser.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/Scheduler.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"

namespace kiln {

TextureCache* TextureCache::getInstance()
{
    return Director::getInstance()->getTextureCache();
}

// No thread starts here: the loader thread is made by the first asynchronous request that has to
// read a file.
TextureCache::TextureCache()
    : _decodingAheadDropped(false)
    , _loadingThread(nullptr)
    , _needQuit(false)
    , _asyncRefCount(0)
    , _completionScheduler(nullptr)
{
    _textures.max_load_factor(1.0f);
}

TextureCache::~TextureCache()
{
    // Normally the director has stopped the threads already; a running one
    // would read requests freed below.
    waitForQuit();
    delete _loadingThread;
    _loadingThread = nullptr;

    // The worker is gone, so every unfinished request is only ours now.
    for (AsyncStruct* request : _asyncStructQueue)
        delete request;
    _asyncStructQueue.clear();
    // These two queues hold the same pointers as the list just freed, so they are emptied without
    // deleting anything.
    _requestQueue.clear();
    _responseQueue.clear();
    unscheduleCompletion();

    for (auto& entry : _textures)
        KL_SAFE_RELEASE(entry.second);
    _textures.clear();
}

std::string TextureCache::getDescription() const
{
    // The fixed text takes 38 characters and an int at most 11, so 64 bytes always hold the
    // result.
    char text[64];
    std::snprintf(text, sizeof(text), "<TextureCache | Number of textures = %d>", static_cast<int>(_textures.size()));
    return text;
}

// Synchronous loading

Texture2D* TextureCache::addImage(const std::string& filepath)
{
    const std::string fullpath = FileUtils::getInstance()->fullPathForFilename(filepath);
    if (fullpath.empty())
    {
        log("TextureCache: cannot resolve image path \"%s\"", filepath.c_str());
        return nullptr;
    }
    auto it = _textures.find(fullpath);
    if (it != _textures.end() && it->second)
        return it->second;

    // Waits if the decoding ahead is still running. Either way the image comes with one reference,
    // which is released at the end.
    Image* image = takeDecodedAhead(fullpath);
    const bool decoded = image != nullptr;
    if (!image)
        image = new (std::nothrow) Image();
    if (!image)
        return nullptr;

    Texture2D* texture = nullptr;
    if (!decoded && !image->initWithImageFile(fullpath))
    {
        log("TextureCache: cannot decode image \"%s\"", fullpath.c_str());
    }
    else
    {
        texture = new (std::nothrow) Texture2D();
        if (texture && texture->initWithImage(image))
        {
            // The creation reference becomes the cache's.
            _textures[fullpath] = texture;
            // Needs the decoded pixels, so it runs before the image is released.
            parseNinePatchImage(image, texture, filepath);
        }
        else
        {
            log("TextureCache: cannot create a texture from \"%s\"", fullpath.c_str());
            KL_SAFE_RELEASE(texture);
            texture = nullptr;
        }
    }
    image->release();
    return texture;
}

// The key is used as given and not resolved to a path. If it is already taken, the cached texture
// is returned and the image is ignored.
Texture2D* TextureCache::addImage(Image* image, const std::string& key)
{
    auto it = _textures.find(key);
    if (it != _textures.end() && it->second)
        return it->second;

    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return nullptr;
    // A texture without GL storage must not be shared under the key.
    if (!texture->initWithImage(image))
    {
        log("TextureCache: cannot create a texture for key \"%s\"", key.c_str());
        texture->release();
        return nullptr;
    }
    _textures[key] = texture;
    // The creation reference stays with the map. This second one is handed to the autorelease
    // pool, so the caller's pointer outlives a removal from the cache until the pool is drained.
    texture->retain();
    texture->autorelease();
    return texture;
}

void TextureCache::parseNinePatchImage(Image* image, Texture2D* texture, const std::string& path)
{
    if (!NinePatchImageParser::isNinePatchImage(path))
        return;
    const Rect whole(0.0f, 0.0f, static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight()));
    NinePatchImageParser parser(image, whole, false);
    // The rectangle spans the whole image and no sprite frame is named, so the inset is stored for
    // the texture itself.
    texture->addSpriteFrameCapInset(nullptr, parser.parseCapInset());
}

// Lookup and renaming

Texture2D* TextureCache::getTextureForKey(const std::string& key) const
{
    // The raw key goes first because textures made from an image are filed under whatever key the
    // caller chose; those loaded from files are found by the full path.
    auto it = _textures.find(key);
    if (it == _textures.end())
        it = _textures.find(FileUtils::getInstance()->fullPathForFilename(key));
    return it != _textures.end() ? it->second : nullptr;
}

bool TextureCache::reloadTexture(const std::string& fileName)
{
    const std::string fullpath = FileUtils::getInstance()->fullPathForFilename(fileName);
    if (fullpath.empty())
        return false;

    // A texture already cached is filled again in place, so everyone holding the pointer sees the
    // new image. A file not cached yet is simply loaded.
    auto it = _textures.find(fullpath);
    Texture2D* texture = it != _textures.end() ? it->second : nullptr;
    if (!texture)
        return addImage(fullpath) != nullptr;

    Image* image = new (std::nothrow) Image();
    if (!image)
        return false;
    // The texture is touched only after decoding succeeds, so an unreadable file leaves the old
    // contents.
    bool ok = image->initWithImageFile(fullpath);
    if (!ok)
        log("TextureCache: cannot decode image \"%s\" for reloading", fullpath.c_str());
    else
        ok = texture->initWithImage(image);
    image->release();
    return ok;
}

void TextureCache::renameTextureWithKey(const std::string& srcName, const std::string& dstName)
{
    auto it = _textures.find(srcName);
    if (it == _textures.end())
        it = _textures.find(FileUtils::getInstance()->fullPathForFilename(srcName));
    if (it == _textures.end())
        return;
    Texture2D* texture = it->second;

    // The new image is decoded before the map changes: if that fails, the texture keeps its old
    // key and contents.
    Image* image = new (std::nothrow) Image();
    if (!image)
        return;
    if (!image->initWithImageFile(dstName))
    {
        log("TextureCache: cannot decode image \"%s\" for renaming", dstName.c_str());
        image->release();
        return;
    }
    if (texture)
        texture->initWithImage(image);
    image->release();

    const std::string dstKey = FileUtils::getInstance()->fullPathForFilename(dstName);
    // Both names lead to the same entry, which already holds the new image, so nothing has to
    // move.
    if (dstKey == it->first)
        return;
    // Erased without a release: the cache's reference travels with the pointer to the new key.
    _textures.erase(it);

    // The entry already filed under the new key is replaced; its texture
    // would otherwise leave the map still holding the cache's reference.
    auto existing = _textures.find(dstKey);
    if (existing != _textures.end())
    {
        if (existing->second != texture)
            KL_SAFE_RELEASE(existing->second);
        existing->second = texture;
    }
    else
    {
        _textures.emplace(dstKey, texture);
    }
}

std::string TextureCache::getTextureFilePath(Texture2D* texture) const
{
    for (const auto& entry : _textures)
    {
        if (entry.second == texture)
            return entry.first;
    }
    return "";
}

// Removal

void TextureCache::removeAllTextures()
{
    // Gives up only the cache's references. A texture retained elsewhere lives on but is no longer
    // found, so loading its file again makes a second texture.
    for (auto& entry : _textures)
        KL_SAFE_RELEASE(entry.second);
    _textures.clear();
}

void TextureCache::removeUnusedTextures()
{
    for (auto it = _textures.begin(); it != _textures.end();)
    {
        Texture2D* texture = it->second;
        // A count of 1 is the cache's own reference. A texture still waiting in an autorelease
        // pool counts 2 and is kept until a later call.
        if (texture && texture->getReferenceCount() == 1)
        {
            texture->release();
            // Erasing invalidates the iterator, so the loop goes on from the one returned.
            it = _textures.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

void TextureCache::removeTexture(Texture2D* texture)
{
    if (!texture)
        return;
    for (auto it = _textures.begin(); it != _textures.end(); ++it)
    {
        if (it->second == texture)
        {
            texture->release();
            _textures.erase(it);
            // Stops at the first match, since the iterator is no longer valid after the erase.
            return;
        }
    }
}

void TextureCache::removeTextureForKey(const std::string& key)
{
    auto it = _textures.find(key);
    if (it == _textures.end())
        it = _textures.find(FileUtils::getInstance()->fullPathForFilename(key));
    if (it == _textures.end())
        return;
    KL_SAFE_RELEASE(it->second);
    _textures.erase(it);
}

// Reports

std::string TextureCache::getCachedTextureInfo() const
{
    std::string info;
    char line[4096];
    unsigned long totalBytes = 0;
    for (const auto& entry : _textures)
    {
        Texture2D* texture = entry.second;
        if (!texture)
            continue;
        const unsigned long bpp = texture->getBitsPerPixelForFormat();
        const unsigned long wide = static_cast<unsigned long>(texture->getPixelsWide());
        const unsigned long high = static_cast<unsigned long>(texture->getPixelsHigh());
        // Counts width by height only, without mipmaps: 256 x 128 at 32 bits is 131072 bytes,
        // reported as 128 KB.
        const unsigned long bytes = wide * high * bpp / 8;
        totalBytes += bytes;
        std::snprintf(line, sizeof(line), "\"%s\" rc=%lu id=%lu %lu x %lu @ %ld bpp => %lu KB\n", entry.first.c_str(),
                      static_cast<unsigned long>(texture->getReferenceCount()),
                      static_cast<unsigned long>(texture->getName()), wide, high, static_cast<long>(bpp),
                      bytes / 1024);
        info += line;
    }
    // The number of textures is the size of the map, so an entry holding null is counted here
    // although it got no line above.
    std::snprintf(line, sizeof(line), "TextureCache dumpDebugInfo: %ld textures, for %lu KB (%.2f MB)\n",
                  static_cast<long>(_textures.size()), totalBytes / 1024, totalBytes / (1024.0f * 1024.0f));
    info += line;
    return info;
}

// Asynchronous loading

void TextureCache::decodeAhead(const std::vector<std::string>& filepaths)
{
    FileUtils* files = FileUtils::getInstance();
    for (const std::string& filepath : filepaths)
    {
        // Paths are resolved here: the file lookup's cache is the main
        // thread's.
        const std::string fullpath = files->fullPathForFilename(filepath);
        // A second entry for the same path would decode the file twice, so repeated paths in the
        // list are skipped as well.
        if (fullpath.empty() || _textures.count(fullpath) || _decodingAhead.count(fullpath))
            continue;
        auto* image = new (std::nothrow) Image();
        if (!image)
            continue;
        // With the async launch policy, std::async throws when no thread can be started.
        try
        {
            std::future<bool> decoded = std::async(std::launch::async, [this, image, fullpath] {
                return !_decodingAheadDropped && image->initWithImageFileThreadSafe(fullpath);
            });
            // The future must be kept: one returned by std::async blocks in its destructor until
            // the thread ends, so dropping it here would decode the images one after another. The
            // map also takes over the image's reference, which keeps the image alive for the
            // thread.
            _decodingAhead.emplace(fullpath, DecodingAhead{image, std::move(decoded)});
        }
        catch (const std::system_error&)
        {
            // No thread to spare: the image is decoded when first asked for.
            image->release();
        }
    }
}

Image* TextureCache::takeDecodedAhead(const std::string& fullpath)
{
    auto ahead = _decodingAhead.find(fullpath);
    if (ahead == _decodingAhead.end())
        return nullptr;
    Image* image = ahead->second.image;
    // Blocks until the thread is done. A future yields its result only once, so the entry is
    // erased right after.
    const bool decoded = ahead->second.decoded.get();
    _decodingAhead.erase(ahead);
    if (decoded)
        return image;
    // Decoded again by the caller, which says why it cannot be.
    image->release();
    return nullptr;
}

void TextureCache::dropDecodedAhead()
{
    // Set before waiting, so that threads which have not begun reading return false at once and
    // the waits below stay short.
    _decodingAheadDropped = true;
    for (auto& entry : _decodingAhead)
    {
        // The thread writes into the image, so it must have ended before the image is released.
        entry.second.decoded.wait();
        entry.second.image->release();
    }
    _decodingAhead.clear();
    // Every thread has ended: images decoded ahead later are read again.
    _decodingAheadDropped = false;
}

// To be called on the main thread. For a cached or missing file the callback runs before this
// returns. Two requests for one uncached file are both queued and decoded; the second then gets
// the first one's texture.
void TextureCache::addImageAsync(const std::string& filepath, const std::function<void(Texture2D*)>& callback)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string fullpath = files->fullPathForFilename(filepath);

    auto it = _textures.find(fullpath);
    if (it != _textures.end() && it->second)
    {
        if (callback)
            callback(it->second);
        return;
    }
    if (fullpath.empty() || !files->isFileExist(fullpath))
    {
        log("TextureCache: cannot load missing image \"%s\"", filepath.c_str());
        if (callback)
            callback(nullptr);
        return;
    }

    // A thread stopped by waitForQuit is started again for new requests.
    if (_loadingThread && !_loadingThread->joinable())
    {
        delete _loadingThread;
        _loadingThread = nullptr;
    }
    if (!_loadingThread)
    {
        {
            std::lock_guard<std::mutex> lock(_requestMutex);
            // Cleared before the thread starts, or the new loader would leave its loop at once.
            // Requests still queued from before the stop are served first.
            _needQuit = false;
        }
        _loadingThread = new (std::nothrow) std::thread(&TextureCache::loadImage, this);
        if (!_loadingThread)
        {
            log("TextureCache: cannot start the loader thread for \"%s\"", fullpath.c_str());
            if (callback)
                callback(nullptr);
            return;
        }
    }

    // Only the first pending request schedules the completion step; it then runs until the count
    // is back to zero.
    if (_asyncRefCount == 0)
        scheduleCompletion();
    ++_asyncRefCount;

    auto* request = new AsyncStruct(fullpath, callback);
    // Both queues must receive requests in the same order, because the completion step takes the
    // front of this one for each response.
    _asyncStructQueue.push_back(request);
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        _requestQueue.push_back(request);
    }
    _sleepCondition.notify_one();
}

void TextureCache::unbindImageAsync(const std::string& filename)
{
    const std::string fullpath = FileUtils::getInstance()->fullPathForFilename(filename);
    // Covers every pending request for the file. No lock is needed, as the loader thread never
    // touches the callback.
    for (AsyncStruct* request : _asyncStructQueue)
    {
        if (request->filename == fullpath)
            request->callback = nullptr;
    }
}

void TextureCache::unbindAllImageAsync()
{
    for (AsyncStruct* request : _asyncStructQueue)
        request->callback = nullptr;
}

void TextureCache::loadImage()
{
    for (;;)
    {
        AsyncStruct* request = nullptr;
        {
            // Checked under the lock that the main thread signals under, so
            // no request or quit is lost between the check and the wait.
            std::unique_lock<std::mutex> lock(_requestMutex);
            _sleepCondition.wait(lock, [this] { return _needQuit || !_requestQueue.empty(); });
            // Quitting wins over waiting requests, which stay in the queue undecoded.
            if (_needQuit)
                break;
            request = _requestQueue.front();
            _requestQueue.pop_front();
        }

        // Decoded with no lock held, so the main thread can go on adding requests meanwhile.
        request->loadSuccess = request->image.initWithImageFileThreadSafe(request->filename);

        std::lock_guard<std::mutex> lock(_responseMutex);
        _responseQueue.push_back(request);
    }
}

void TextureCache::addImageAsyncCallBack(float /*dt*/)
{
    // Takes everything decoded so far in one call. With three requests pending and two decoded,
    // both are completed, the count falls from 3 to 1 and the step stays scheduled.
    for (;;)
    {
        AsyncStruct* request = nullptr;
        {
            std::lock_guard<std::mutex> lock(_responseMutex);
            if (_responseQueue.empty())
                break;
            request = _responseQueue.front();
            _responseQueue.pop_front();
        }
        // The worker serves requests in order, so the oldest pending one is it.
        _asyncStructQueue.pop_front();
        // Runs outside the lock, so the loader can deliver during an upload. The request has
        // already left the pending list, so unbinding from its callback cannot clear the function
        // being run.
        completeRequest(request);
    }

    if (_asyncRefCount == 0)
        unscheduleCompletion();
}

void TextureCache::completeRequest(AsyncStruct* request)
{
    Texture2D* texture = nullptr;
    // The file may have been cached since the request was made, by a synchronous load or an
    // earlier request. That texture is used and the decoded image is dropped.
    auto it = _textures.find(request->filename);
    if (it != _textures.end() && it->second)
    {
        texture = it->second;
    }
    else if (request->loadSuccess)
    {
        texture = new (std::nothrow) Texture2D();
        if (texture && texture->initWithImage(&request->image))
        {
            parseNinePatchImage(&request->image, texture, request->filename);
            _textures[request->filename] = texture;
            texture->retain();
            texture->autorelease();
        }
        else
        {
            log("TextureCache: cannot create a texture from \"%s\"", request->filename.c_str());
            KL_SAFE_RELEASE(texture);
            texture = nullptr;
        }
    }
    else
    {
        log("TextureCache: cannot decode image \"%s\"", request->filename.c_str());
    }

    // The request still counts while its callback runs, so a request made
    // from the callback does not schedule the completion step twice.
    if (request->callback)
        request->callback(texture);
    // Frees the decoded image too, as it is a member of the request.
    delete request;
    --_asyncRefCount;
}

void TextureCache::scheduleCompletion()
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    if (!scheduler || _completionScheduler)
        return;
    _completionScheduler = scheduler;
    // Remembered and retained so that unscheduling reaches this same scheduler, whatever the
    // director returns by then.
    _completionScheduler->retain();
    _completionScheduler->schedule(KL_SCHEDULE_SELECTOR(TextureCache::addImageAsyncCallBack), this, 0.0f, false);
}

void TextureCache::unscheduleCompletion()
{
    // Makes repeated calls harmless, as the destructor calls this whether or not the step is
    // scheduled.
    if (!_completionScheduler)
        return;
    _completionScheduler->unschedule(KL_SCHEDULE_SELECTOR(TextureCache::addImageAsyncCallBack), this);
    _completionScheduler->release();
    _completionScheduler = nullptr;
}

void TextureCache::waitForQuit()
{
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        _needQuit = true;
    }
    _sleepCondition.notify_one();
    // The loader has been told to quit already, so it winds down while this waits for the other
    // threads.
    dropDecodedAhead();
    // After the join the thread object remains but is not joinable. That lets this be called
    // again, and tells the next asynchronous request to start a new thread.
    if (_loadingThread && _loadingThread->joinable())
        _loadingThread->join();
}

} // namespace kiln
