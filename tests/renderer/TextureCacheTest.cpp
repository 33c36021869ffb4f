/*
 * Tests which textures a cache keeps, under which keys and with how many references, using real
 * image files in a temporary directory. SetUp writes the files, makes their directory searchable
 * and creates a new cache; TearDown stops the loader before dropping the cache. Synchronous
 * requests return their texture directly. Asynchronous ones that need loading go through a loader
 * thread, and their results arrive only when the director's scheduler is updated, so those tests
 * must tick it themselves. Reference counts are compared exactly, which is why a test that retains
 * a texture also releases it.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Scheduler.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "support/GLTestFixture.h"
#include "support/TestHome.h"

using kiln::Director;
using kiln::FileUtils;
using kiln::Image;
using kiln::Rect;
using kiln::Scheduler;
using kiln::Texture2D;
using kiln::TextureCache;
using kiln::testing::TestHome;

namespace {

// Exposes whether the loader thread was started.
class ProbeTextureCache : public TextureCache
{
public:
    bool hasLoaderThread() const { return _loadingThread != nullptr; }
};

// Writes an RGBA PNG of the given size filled with one colour; the pixels
// listed in opaqueMarkers (x, y) are set fully opaque black instead.
bool writePng(const std::string& path, int width, int height, const unsigned char rgba[4],
              const std::vector<std::pair<int, int>>& opaqueMarkers = {})
{
    // The cast comes first so that the whole product is computed in size_t rather than int.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::copy(rgba, rgba + 4, pixels.begin() + static_cast<std::ptrdiff_t>(i));
    for (const auto& m : opaqueMarkers)
    {
        // Rows are stored one after another with four bytes a pixel: marker (0, 2) in a 10 pixel
        // wide image starts at byte (2 * 10 + 0) * 4 = 80.
        unsigned char* p = &pixels[(static_cast<size_t>(m.second) * width + m.first) * 4];
        p[0] = p[1] = p[2] = 0;
        p[3] = 255;
    }
    Image* image = new Image();
    // Saving is skipped if the pixels are not accepted; the image is released either way.
    bool ok = image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8) &&
              image->saveToFile(path, false);
    image->release();
    return ok;
}

bool writeBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is called first so that the file is closed even after a short write. Its result
    // counts too, since buffered bytes may fail to reach the disk only at that point.
    return std::fclose(file) == 0 && ok;
}

// Gives a test its own cache and a directory holding two plain images, one nine-patch image and
// one file that is no image. The helpers drive and inspect the asynchronous path.
class GLTextureCache : public kiln::testing::GLTestFixture
{
protected:
    void SetUp() override
    {
        GLTestFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here. Returning now leaves cache null, which TearDown allows for.
        if (IsSkipped() || HasFatalFailure())
            return;
        kiln::Configuration::getInstance()->gatherGPUInfo();

        dir = TestHome::makeTempDir("texturecache");
        const unsigned char red[4] = {255, 0, 0, 255};
        const unsigned char green[4] = {0, 255, 0, 255};
        const unsigned char clear[4] = {0, 0, 0, 0};
        // The widths differ, 2 for red and 4 for green, so a test can tell from getPixelsWide
        // which file a texture was loaded from.
        ASSERT_TRUE(writePng(dir + "/red.png", 2, 2, red));
        ASSERT_TRUE(writePng(dir + "/green.png", 4, 2, green));
        // Stretch markers: columns 3..6 of the top row, rows 2..4 of the left column.
        ASSERT_TRUE(writePng(dir + "/button.9.png", 10, 8, clear,
                             {{3, 0}, {4, 0}, {5, 0}, {6, 0}, {0, 2}, {0, 3}, {0, 4}}));
        // Unlike missing.png, this file is found on disk and fails only when it is decoded.
        ASSERT_TRUE(writeBytes(dir + "/broken.png", "not an image at all"));

        // FileUtils is a shared instance, so its paths are saved before the change and put back in
        // TearDown; otherwise later tests would search this directory too.
        savedSearchPaths = FileUtils::getInstance()->getSearchPaths();
        FileUtils::getInstance()->addSearchPath(dir, true);
        cache = new ProbeTextureCache();
    }

    void TearDown() override
    {
        // Null when SetUp stopped early or when the test has already released the cache itself.
        if (cache)
        {
            cache->waitForQuit();
            cache->release();
            cache = nullptr;
        }
        if (!dir.empty())
            FileUtils::getInstance()->setSearchPaths(savedSearchPaths);
        GLTestFixture::TearDown();
    }

    // Ticks the director's scheduler until done() holds, bounded in time:
    // completions arrive in the scheduler's update, as in the frame loop.
    bool tickUntil(const std::function<bool()>& done)
    {
        Scheduler* scheduler = Director::getInstance()->getScheduler();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested before the clock and before any tick, so one that already holds
        // costs no update. On timeout the result is false, which lets the caller's assertion fail
        // instead of the test hanging.
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Offers the processor to the loader thread, since this loop would otherwise spin
            // while waiting for it.
            std::this_thread::yield();
            scheduler->update(1.0f / 60.0f);
        }
        return true;
    }

    // The scheduler is asked about this selector for this cache only, so the entries of other
    // targets do not affect the answer.
    bool completionScheduled()
    {
        return Director::getInstance()->getScheduler()->isScheduled(
            KL_SCHEDULE_SELECTOR(TextureCache::addImageAsyncCallBack), cache);
    }

    std::string dir;
    std::vector<std::string> savedSearchPaths;
    // Holds the reference from new. A test that releases the cache must set this to null, or
    // TearDown would release it a second time.
    ProbeTextureCache* cache = nullptr;
};

// The cases that run the loader thread, which the ThreadSanitizer build
// runs by this suite name.
class GLTextureCacheThreads : public GLTextureCache
{
};

} // namespace

// A bare name and the full path must lead to the same entry, so the second request returns the
// same pointer and the number of textures stays 1.
TEST_F(GLTextureCache, namesOfOneFileShareOneTexture)
{
    Texture2D* byName = cache->addImage("red.png");
    ASSERT_NE(byName, nullptr);
    EXPECT_NE(byName->getName(), 0u);
    EXPECT_EQ(byName->getPixelsWide(), 2);
    Texture2D* byPath = cache->addImage(dir + "/red.png");
    EXPECT_EQ(byPath, byName);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");
    // The cache holds the only reference.
    EXPECT_EQ(byName->getReferenceCount(), 1u);

    EXPECT_EQ(cache->getTextureForKey("red.png"), byName);
    EXPECT_EQ(cache->getTextureForKey(dir + "/red.png"), byName);
    // The recorded path is the full one, although the texture was first asked for by its short
    // name.
    EXPECT_EQ(cache->getTextureFilePath(byName), dir + "/red.png");
    EXPECT_EQ(cache->getTextureForKey("green.png"), nullptr);
    EXPECT_EQ(cache->getTextureFilePath(nullptr), "");
}

TEST_F(GLTextureCache, unloadableFilesAreNotCached)
{
    // Three ways to fail: a file that does not exist, one that cannot be decoded, and an empty
    // name. None may leave an entry behind, whether through addImage or reloadTexture.
    const char* names[] = {"missing.png", "broken.png", ""};
    for (const char* name : names)
    {
        EXPECT_EQ(cache->addImage(name), nullptr) << name;
        EXPECT_FALSE(cache->reloadTexture(name)) << name;
    }
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 0>");
}

TEST_F(GLTextureCache, imageUnderAKeyIsCachedOnlyWhenItMakesATexture)
{
    Image* image = new Image();
    ASSERT_TRUE(image->initWithImageFile("green.png"));
    Texture2D* texture = cache->addImage(image, "made");
    ASSERT_NE(texture, nullptr);
    // The key is already taken, so the existing texture comes back and no second one is made.
    EXPECT_EQ(cache->addImage(image, "made"), texture);
    EXPECT_EQ(cache->getTextureForKey("made"), texture);

    // An image without pixels, or none at all, gives no texture and no entry.
    Image* empty = new Image();
    EXPECT_EQ(cache->addImage(empty, "empty"), nullptr);
    EXPECT_EQ(cache->addImage(nullptr, "none"), nullptr);
    EXPECT_EQ(cache->getTextureForKey("empty"), nullptr);
    EXPECT_EQ(cache->getTextureForKey("none"), nullptr);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");
    empty->release();
    image->release();
}

TEST_F(GLTextureCache, removalDropsOnlyWhatIsAsked)
{
    Texture2D* red = cache->addImage("red.png");
    Texture2D* green = cache->addImage("green.png");
    ASSERT_TRUE(red && green);
    // Raises red to two references, the cache's and the test's. Green has only the cache's, which
    // is what makes it unused and lets removeUnusedTextures drop it.
    red->retain();
    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureForKey("red.png"), red);
    EXPECT_EQ(cache->getTextureForKey("green.png"), nullptr);
    EXPECT_EQ(red->getReferenceCount(), 2u);

    // Absent keys and textures change nothing.
    cache->removeTextureForKey("green.png");
    cache->removeTexture(nullptr);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");

    cache->removeTextureForKey("red.png");
    EXPECT_EQ(cache->getTextureForKey("red.png"), nullptr);
    // The count falls from 2 to 1: the cache gave up its reference, and the test's own keeps the
    // object valid for this check.
    EXPECT_EQ(red->getReferenceCount(), 1u);

    cache->addImage("green.png");
    Texture2D* again = cache->addImage("red.png");
    EXPECT_NE(again, nullptr);
    // This removal goes by pointer, the earlier ones by key; removeAllTextures then clears the
    // green entry that is left.
    cache->removeTexture(again);
    cache->removeAllTextures();
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 0>");
    red->release();
}

TEST_F(GLTextureCache, reloadKeepsTheTextureObject)
{
    Texture2D* red = cache->addImage("red.png");
    ASSERT_NE(red, nullptr);
    const unsigned char blue[4] = {0, 0, 255, 255};
    // Replaces the 2 x 2 file on disk with an 8 x 8 one. The same pointer with a width of 8 then
    // shows that the new content went into the existing object, so holders of the texture see it
    // without asking again.
    ASSERT_TRUE(writePng(dir + "/red.png", 8, 8, blue));
    EXPECT_TRUE(cache->reloadTexture("red.png"));
    EXPECT_EQ(cache->getTextureForKey("red.png"), red);
    EXPECT_EQ(red->getPixelsWide(), 8);

    // Not cached yet: the file is added.
    EXPECT_TRUE(cache->reloadTexture("green.png"));
    EXPECT_NE(cache->getTextureForKey("green.png"), nullptr);
}

TEST_F(GLTextureCache, renameMovesTheTextureToTheNewFile)
{
    Texture2D* red = cache->addImage("red.png");
    ASSERT_NE(red, nullptr);
    cache->renameTextureWithKey("red.png", "green.png");
    EXPECT_EQ(cache->getTextureForKey("red.png"), nullptr);
    EXPECT_EQ(cache->getTextureForKey("green.png"), red);
    // The object is the one made from red.png, but its content now comes from green.png, hence 4
    // pixels wide instead of 2.
    EXPECT_EQ(red->getPixelsWide(), 4);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");

    // Unknown source or undecodable target: nothing happens.
    cache->renameTextureWithKey("missing.png", "red.png");
    cache->renameTextureWithKey("green.png", "broken.png");
    EXPECT_EQ(cache->getTextureForKey("green.png"), red);

    // Onto its own key: the entry stays.
    cache->renameTextureWithKey("green.png", "green.png");
    EXPECT_EQ(cache->getTextureForKey("green.png"), red);
    // A count of 1 shows that renaming onto the same key neither drops the cache's reference nor
    // adds another.
    EXPECT_EQ(red->getReferenceCount(), 1u);
}

TEST_F(GLTextureCache, renameOntoACachedFileReleasesTheReplacedTexture)
{
    Texture2D* red = cache->addImage("red.png");
    Texture2D* green = cache->addImage("green.png");
    ASSERT_TRUE(red && green);
    // Keeps green alive after the cache lets go of it, so that its count can still be read: 2
    // before the rename, 1 after.
    green->retain();
    cache->renameTextureWithKey("red.png", "green.png");
    EXPECT_EQ(cache->getTextureForKey("green.png"), red);
    EXPECT_EQ(cache->getTextureForKey("red.png"), nullptr);
    EXPECT_EQ(green->getReferenceCount(), 1u) << "the cache's reference to the replaced texture is gone";
    EXPECT_EQ(red->getReferenceCount(), 1u);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");
    green->release();
}

TEST_F(GLTextureCache, ninePatchFilesRecordTheirCapInsets)
{
    Texture2D* button = cache->addImage("button.9.png");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isContain9PatchInfo());
    // The inset follows from the markers: columns 3 to 6 give x = 3 and width 4, rows 2 to 4 give
    // y = 2 and height 3.
    const Rect inset = button->getSpriteFrameCapInset(nullptr);
    EXPECT_FLOAT_EQ(inset.origin.x, 3.0f);
    EXPECT_FLOAT_EQ(inset.origin.y, 2.0f);
    EXPECT_FLOAT_EQ(inset.size.width, 4.0f);
    EXPECT_FLOAT_EQ(inset.size.height, 3.0f);

    Texture2D* red = cache->addImage("red.png");
    ASSERT_NE(red, nullptr);
    EXPECT_FALSE(red->isContain9PatchInfo());
}

TEST_F(GLTextureCache, cachedTextureInfoListsEveryTexture)
{
    EXPECT_EQ(cache->getCachedTextureInfo(), "TextureCache dumpDebugInfo: 0 textures, for 0 KB (0.00 MB)\n");

    Texture2D* green = cache->addImage("green.png");
    ASSERT_NE(green, nullptr);
    // The texture takes 4 * 2 * 4 = 32 bytes, which shows as 0 KB and 0.00 MB. The id is read from
    // the texture because GL chooses it.
    char expected[512];
    std::snprintf(expected, sizeof(expected),
                  "\"%s/green.png\" rc=1 id=%u 4 x 2 @ 32 bpp => 0 KB\n"
                  "TextureCache dumpDebugInfo: 1 textures, for 0 KB (0.00 MB)\n",
                  dir.c_str(), static_cast<unsigned>(green->getName()));
    EXPECT_EQ(cache->getCachedTextureInfo(), expected);
}

TEST_F(GLTextureCacheThreads, asyncRequestsCompleteInOrderOnTheMainThread)
{
    std::vector<std::string> calls;
    std::vector<Texture2D*> textures;
    const std::thread::id mainThread = std::this_thread::get_id();
    bool onMainThread = true;
    auto record = [&](const std::string& name) {
        // The name is captured by value because record's parameter is gone by the time the
        // callback runs; the test's own variables outlive the wait and are taken by reference.
        return [&, name](Texture2D* texture) {
            // Once false this stays false, so a single callback on another thread is enough to
            // fail the check.
            onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
            calls.push_back(name);
            textures.push_back(texture);
        };
    };
    cache->addImageAsync("red.png", record("A"));
    cache->addImageAsync("green.png", record("B"));
    EXPECT_TRUE(cache->hasLoaderThread());
    EXPECT_TRUE(completionScheduled());
    EXPECT_TRUE(calls.empty()) << "callbacks wait for the completion step";

    ASSERT_TRUE(tickUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(textures[0], cache->getTextureForKey("red.png"));
    EXPECT_EQ(textures[1], cache->getTextureForKey("green.png"));
    EXPECT_NE(textures[0], nullptr);
    EXPECT_NE(textures[1], nullptr);
    // The completion step is taken off the scheduler once no request is outstanding.
    EXPECT_FALSE(completionScheduled());

    // More ticks call nobody again.
    Director::getInstance()->getScheduler()->update(1.0f / 60.0f);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(GLTextureCache, asyncRequestForACachedOrMissingFileAnswersAtOnce)
{
    Texture2D* red = cache->addImage("red.png");
    ASSERT_NE(red, nullptr);
    const struct
    {
        const char* name;
        Texture2D* expected;
    } cases[] = {{"red.png", red}, {"missing.png", nullptr}, {"", nullptr}};
    for (const auto& c : cases)
    {
        int called = 0;
        // Starts as a non-null address that is only compared, so a null answer can be told apart
        // from a callback that never wrote the variable.
        Texture2D* received = reinterpret_cast<Texture2D*>(&called);
        cache->addImageAsync(c.name, [&](Texture2D* texture) {
            ++called;
            received = texture;
        });
        EXPECT_EQ(called, 1) << c.name;
        EXPECT_EQ(received, c.expected) << c.name;
    }
    // Answering inside the call needs neither the loader nor a completion step, so neither may
    // have been started.
    EXPECT_FALSE(cache->hasLoaderThread());
    EXPECT_FALSE(completionScheduled());
}

TEST_F(GLTextureCacheThreads, asyncRequestsThatMakeNoTextureCacheNothing)
{
    // Decodes, but exceeds the largest texture the GL takes.
    const int tooTall = kiln::Configuration::getInstance()->getMaxTextureSize() + 1;
    const unsigned char red[4] = {255, 0, 0, 255};
    // One pixel of width keeps the file small while the height alone goes past the limit.
    ASSERT_TRUE(writePng(dir + "/tall.png", 1, tooTall, red));

    std::vector<Texture2D*> received;
    auto record = [&](Texture2D* texture) { received.push_back(texture); };
    // The two requests fail at different stages, broken.png in decoding and tall.png when the
    // texture is made. Both callbacks must still run, with null, or a caller would wait forever.
    cache->addImageAsync("broken.png", record);
    cache->addImageAsync("tall.png", record);
    ASSERT_TRUE(tickUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], nullptr);
    EXPECT_EQ(received[1], nullptr);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 0>");
    EXPECT_FALSE(completionScheduled());
}

TEST_F(GLTextureCacheThreads, unboundRequestIsCachedButNotAnswered)
{
    int redCalls = 0;
    int greenCalls = 0;
    cache->addImageAsync("red.png", [&](Texture2D*) { ++redCalls; });
    cache->addImageAsync("green.png", [&](Texture2D*) { ++greenCalls; });
    cache->unbindImageAsync("red.png");
    // Requests complete in order, so once green has been answered red has been dealt with as well,
    // and a count of 0 means its callback was dropped rather than late.
    ASSERT_TRUE(tickUntil([&] { return greenCalls == 1; }));
    EXPECT_EQ(redCalls, 0);
    EXPECT_NE(cache->getTextureForKey("red.png"), nullptr);

    cache->addImageAsync("button.9.png", [&](Texture2D*) { ++redCalls; });
    cache->unbindAllImageAsync();
    // With no callback left to count, the wait watches for the cache entry itself.
    ASSERT_TRUE(tickUntil([&] { return cache->getTextureForKey("button.9.png") != nullptr; }));
    EXPECT_EQ(redCalls, 0);
    EXPECT_TRUE(cache->getTextureForKey("button.9.png")->isContain9PatchInfo());
}

// The second request arrives while the completion step is still handling the first. If that step
// took itself off the scheduler without noticing the new request, second would stay null and the
// wait would time out.
TEST_F(GLTextureCacheThreads, requestMadeFromACallbackIsServed)
{
    Texture2D* second = nullptr;
    cache->addImageAsync("red.png", [&](Texture2D*) {
        cache->addImageAsync("green.png", [&](Texture2D* texture) { second = texture; });
    });
    ASSERT_TRUE(tickUntil([&] { return second != nullptr; }));
    EXPECT_EQ(second, cache->getTextureForKey("green.png"));
    EXPECT_FALSE(completionScheduled());
}

TEST_F(GLTextureCacheThreads, loaderStopsAndStartsAgainForNewRequests)
{
    // A null callback is allowed: the file is still loaded and cached, with nobody to tell.
    cache->addImageAsync("red.png", nullptr);
    ASSERT_TRUE(tickUntil([&] { return cache->getTextureForKey("red.png") != nullptr; }));
    // Ends the loader between two requests; the one for green.png must then be served by a newly
    // started loader.
    cache->waitForQuit();

    Texture2D* green = nullptr;
    cache->addImageAsync("green.png", [&](Texture2D* texture) { green = texture; });
    ASSERT_TRUE(tickUntil([&] { return green != nullptr; }));
}

// The static accessors and the director must all hand out one object, or textures would be cached
// twice.
TEST_F(GLTextureCache, directorOwnsTheSharedCache)
{
    TextureCache* shared = TextureCache::getInstance();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, Director::getInstance()->getTextureCache());
    EXPECT_EQ(TextureCache::sharedTextureCache(), shared);
}

TEST_F(GLTextureCacheThreads, cacheReleasedWithPendingRequestsAnswersNobody)
{
    int calls = 0;
    cache->addImageAsync("red.png", [&](Texture2D*) { ++calls; });
    cache->addImageAsync("green.png", [&](Texture2D*) { ++calls; });
    // Released without waitForQuit and before any tick, so both requests are still unanswered at
    // this point.
    cache->release();
    cache = nullptr;
    // The completion step must be gone with the cache.
    Director::getInstance()->getScheduler()->update(1.0f / 60.0f);
    EXPECT_EQ(calls, 0);
}

TEST_F(GLTextureCacheThreads, imagesDecodedAheadAreUploadedAtTheirFirstRequest)
{
    // Mixes files that decode with one that cannot and one that does not exist. The failures must
    // show up as null from addImage, just as they do without decoding ahead.
    cache->decodeAhead({"red.png", "green.png", "broken.png", "missing.png"});
    // Asked again while on their way: nothing starts twice.
    cache->decodeAhead({"red.png"});
    Texture2D* red = cache->addImage("red.png");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->getPixelsWide(), 2);
    EXPECT_EQ(cache->addImage(dir + "/red.png"), red);
    EXPECT_EQ(cache->addImage("broken.png"), nullptr);
    EXPECT_EQ(cache->addImage("missing.png"), nullptr);
    // Only red counts: green was decoded ahead but never requested, so it has no entry.
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");
    // A cached image is not decoded again; green, never asked for, goes
    // with the cache.
    cache->decodeAhead({"red.png"});
    EXPECT_EQ(cache->addImage("red.png"), red);
}
