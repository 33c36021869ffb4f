#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/Ref.h"
#include "platform/Image.h"

namespace kiln {

class Scheduler;
class Texture2D;

// One texture per image file, keyed by the file's full path, so that
// everything naming the same image shares one GL texture. Images load
// synchronously, or asynchronously: a loader thread decodes the file and the
// main thread makes the texture in a per-frame completion step.
class TextureCache : public Ref
{
public:
    // The director's cache.
    static TextureCache* getInstance();
    static TextureCache* sharedTextureCache() { return getInstance(); }
    // Nothing to do on this platform: the director owns the cache.
    static void destroyInstance() {}
    static void purgeSharedTextureCache() {}
    static void reloadAllTextures() {}

    TextureCache();
    ~TextureCache() override;

    // "<TextureCache | Number of textures = %d>".
    virtual std::string getDescription() const;

    // The cached texture for the file, loading it first when needed; null
    // for an unresolvable path, an undecodable image or a failed upload.
    Texture2D* addImage(const std::string& filepath);
    // The texture cached under the key, else a new one made from the image
    // and cached under the key; null (and nothing cached) when it cannot be
    // made.
    Texture2D* addImage(Image* image, const std::string& key);

    // Starts decoding each image on a thread of its own, so that its first
    // addImage only uploads it: for what a first frame shows, asked for
    // before the window opens. Images cached or already on their way are
    // left alone; a file that cannot be decoded fails at its addImage.
    void decodeAhead(const std::vector<std::string>& filepaths);

    // The callback runs on the main thread, with null when the file is
    // missing or cannot be decoded.
    virtual void addImageAsync(const std::string& filepath, const std::function<void(Texture2D*)>& callback);
    // The image is still loaded and cached, but nobody is told.
    virtual void unbindImageAsync(const std::string& filename);
    virtual void unbindAllImageAsync();

    // Under the key itself, else under its full path; null when neither.
    Texture2D* getTextureForKey(const std::string& key) const;
    bool reloadTexture(const std::string& fileName);
    // Gives the texture cached under srcName the image of dstName and files
    // it under dstName's full path. A texture already filed there is released.
    void renameTextureWithKey(const std::string& srcName, const std::string& dstName);
    // The key of the first entry holding the texture, else empty.
    std::string getTextureFilePath(Texture2D* texture) const;

    void removeAllTextures();
    // Drops every texture that only the cache holds.
    void removeUnusedTextures();
    void removeTexture(Texture2D* texture);
    void removeTextureForKey(const std::string& key);

    // One line per texture and a summary line.
    std::string getCachedTextureInfo() const;

    // Stops the loader thread after the request it is decoding, and ends
    // the decoding started ahead: what has not started reading its file is
    // dropped, what has is waited for. Both read through FileUtils, so the
    // director calls it before any singleton goes.
    void waitForQuit();

    // The main-thread completion step, scheduled while requests are pending.
    void addImageAsyncCallBack(float dt);

protected:
    struct AsyncStruct
    {
        AsyncStruct(const std::string& fn, const std::function<void(Texture2D*)>& f) : filename(fn), callback(f) {}

        std::string filename;
        std::function<void(Texture2D*)> callback;
        Image image;
        bool loadSuccess = false;
    };

    // The loader thread's body: decodes requests in order until told to quit.
    void loadImage();
    void parseNinePatchImage(Image* image, Texture2D* texture, const std::string& path);
    // Completes one decoded request on the main thread.
    void completeRequest(AsyncStruct* request);
    void scheduleCompletion();
    void unscheduleCompletion();

    // The image decoded for the full path by decodeAhead, once it is done;
    // null when none was started for it or it could not be decoded.
    Image* takeDecodedAhead(const std::string& fullpath);
    // Ends every decoding started ahead and drops its image.
    void dropDecodedAhead();

    struct DecodingAhead
    {
        Image* image;
        std::future<bool> decoded;
    };
    std::unordered_map<std::string, DecodingAhead> _decodingAhead;
    // Set while the decoding ahead is ended: a thread that has not read its
    // file yet leaves it unread.
    std::atomic<bool> _decodingAheadDropped;

    std::thread* _loadingThread;
    // Every asynchronous request not yet completed, in request order.
    std::deque<AsyncStruct*> _asyncStructQueue;
    std::deque<AsyncStruct*> _requestQueue;
    std::deque<AsyncStruct*> _responseQueue;
    std::mutex _requestMutex;
    std::mutex _responseMutex;
    std::condition_variable _sleepCondition;
    // Guarded by the request mutex.
    bool _needQuit;
    int _asyncRefCount;
    // The scheduler running the completion step, retained while it does.
    Scheduler* _completionScheduler;
    std::unordered_map<std::string, Texture2D*> _textures;
};

} // namespace kiln
