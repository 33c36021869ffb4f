/*
 * Checks the loader that reads picture files on a thread of its own, scales them down and hands
 * them over as textures. A request returns a ticket and has a callback, which runs only inside
 * deliver, so the tests step deliver until enough answers have come. A request can be withdrawn by
 * its ticket until then, and destroying the loader drops whatever is still on its way.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "support/PictureFilesFixture.h"
#include "support/TestHome.h"

#include "ThumbnailLoader.h"

namespace {

TEST(ThumbnailLoaderScale, averagesTheSourcePixelsUnderEachTargetPixel)
{
    struct Case
    {
        const char* what;
        int width, height, bytesPerPixel, toWidth, toHeight;
        std::vector<uint8_t> source;
        std::vector<uint8_t> expected;
    };
    // Each channel is averaged by itself, alpha included: the first red value is (0 + 100 + 200 +
    // 0) / 4 = 75. Three columns into two are split at whole columns, not by weight: the first
    // target takes column 0 alone, the second takes columns 1 and 2, (90 + 30) / 2 = 60.
    const Case cases[] = {
        {"halved RGBA", 4, 2, 4, 2, 1,
         {0, 0, 0, 255, 100, 40, 8, 255, 10, 10, 10, 0, 30, 30, 30, 0,  //
          200, 80, 16, 255, 0, 0, 0, 255, 50, 50, 50, 0, 70, 70, 70, 0},
         {75, 30, 6, 255, 40, 40, 40, 0}},
        {"RGB becomes opaque", 2, 1, 3, 1, 1, {10, 20, 30, 30, 40, 50}, {20, 30, 40, 255}},
        {"three columns into two", 3, 1, 4, 2, 1, {0, 0, 0, 0, 90, 90, 90, 90, 30, 30, 30, 30},
         {0, 0, 0, 0, 60, 60, 60, 60}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ThumbnailLoader::scaleDown(c.source.data(), c.width, c.height, c.bytesPerPixel, c.toWidth,
                                             c.toHeight),
                  c.expected)
            << c.what;
    }
}

// A loader on a GL context (its textures are made on the main thread), with
// picture files of its own. Deliveries are waited for by stepping, with a
// deadline that holds under sanitizers.
class GLThumbnailLoaderThreads : public PictureFilesFixture
{
protected:
    void SetUp() override { setUpStage("thumbnail-loader"); }

    void TearDown() override
    {
        if (!IsSkipped())
        {
            // The loader goes first, while the stage and its GL context still exist.
            loader.reset();
            stage.tearDown();
        }
        GLRendererFixture::TearDown();
    }

    // A 640 x 480 RGBA picture, left half red and right half blue.
    std::string writePicture(const std::string& name)
    {
        std::vector<uint8_t> pixels(640 * 480 * 4);
        for (int y = 0; y < 480; ++y)
        {
            for (int x = 0; x < 640; ++x)
            {
                // Rows follow each other without padding, four bytes to a pixel. Green is not
                // written because the vector starts out as zeros.
                uint8_t* pixel = pixels.data() + (y * 640 + x) * 4;
                pixel[0] = x < 320 ? 255 : 0;
                pixel[2] = x < 320 ? 0 : 255;
                pixel[3] = 255;
            }
        }
        kiln::Image image;
        const std::string path = folder + name;
        EXPECT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 640, 480, 8));
        EXPECT_TRUE(image.saveToFile(path, false));
        return path;
    }

    void writeText(const std::string& path, const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a request can read it.
        std::ofstream(path) << text;
    }

    // Delivers until `count` pictures came or the deadline passed.
    void deliverUntil(const int& delivered, int count)
    {
        // `delivered` is a reference to the counter that the callbacks raise inside deliver;
        // passed by value, the loop would run to the deadline every time. The caller has to check
        // the count afterwards, as a timeout is not reported here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (delivered < count && std::chrono::steady_clock::now() < deadline)
            loader->deliver(8);
    }

    std::unique_ptr<ThumbnailLoader> loader = std::make_unique<ThumbnailLoader>();
};

} // namespace

TEST_F(GLThumbnailLoaderThreads, picturesArriveAtTheAskedSizeAndUnreadableFilesAsNull)
{
    const std::string picture = writePicture("picture.png");
    writeText(folder + "damaged.png", "not a picture at all");
    // A plain file named "screen" makes the path below it impossible to open, and a folder named
    // like a picture covers a path that exists but holds no image data.
    writeText(folder + "screen", "a file where a folder should be");
    mkdir((folder + "folder.png").c_str(), 0700);
    struct Case
    {
        std::string path;
        int width, height;
        int pixelsWide, pixelsHigh;
    };
    // The asked size is a box to fit into. For 320 x 100 the height decides: 640 * 100 / 480 gives
    // a width of 133. A size of 0 marks the files that have to arrive as null.
    const Case cases[] = {
        {picture, 320, 240, 320, 240},
        // Never up, and the shape kept.
        {picture, 1280, 960, 640, 480},
        {picture, 320, 100, 133, 100},
        {folder + "missing.png", 320, 240, 0, 0},
        {folder + "damaged.png", 320, 240, 0, 0},
        {folder + "screen/20260101120001.png", 320, 240, 0, 0},
        {folder + "folder.png", 320, 240, 0, 0},
    };
    int delivered = 0;
    std::vector<kiln::Texture2D*> pictures(std::size(cases), nullptr);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // The index is captured by value because it changes with the loop. The texture is retained
        // because it is looked at long after its callback has returned, and released once its size
        // is checked.
        loader->request(cases[i].path, cases[i].width, cases[i].height, [&, i](kiln::Texture2D* texture) {
            pictures[i] = texture;
            if (texture)
                texture->retain();
            ++delivered;
        });
    }
    EXPECT_EQ(delivered, 0) << "nothing is handed out before deliver";
    deliverUntil(delivered, static_cast<int>(std::size(cases)));
    ASSERT_EQ(delivered, static_cast<int>(std::size(cases)));

    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        if (c.pixelsWide == 0)
        {
            EXPECT_EQ(pictures[i], nullptr) << c.path;
            continue;
        }
        ASSERT_NE(pictures[i], nullptr) << c.path;
        EXPECT_EQ(pictures[i]->getPixelsWide(), c.pixelsWide) << c.path;
        EXPECT_EQ(pictures[i]->getPixelsHigh(), c.pixelsHigh) << c.path;
        pictures[i]->release();
    }
}

TEST_F(GLThumbnailLoaderThreads, aCancelledRequestNeverCallsBack)
{
    const std::string picture = writePicture("picture.png");
    int delivered = 0;
    std::vector<std::string> called;
    std::vector<ThumbnailLoader::Ticket> tickets;
    for (int i = 0; i < 6; ++i)
    {
        tickets.push_back(loader->request(picture, 320, 240, [&, i](kiln::Texture2D*) {
            called.push_back(std::to_string(i));
            ++delivered;
        }));
    }
    // Cancelled before their turn, on the thread, or decoded already: all
    // the same to the caller.
    for (int i : {0, 3, 5})
        loader->cancel(tickets[i]);
    loader->cancel(tickets[5]);
    deliverUntil(delivered, 3);
    EXPECT_EQ(called, (std::vector<std::string>{"1", "2", "4"}));

    // Cancelling a delivered ticket does nothing.
    loader->cancel(tickets[1]);
    // One more round after the expected three, so that a late call for a cancelled request would
    // still be noticed.
    loader->deliver(8);
    EXPECT_EQ(called.size(), 3u);
}

// No GL here, so that the leak checker sees the requests left behind.
TEST(ThumbnailLoaderThreads, goingAwayWithPicturesOnTheirWayCallsNothingAndLeavesNothing)
{
    const std::string folder = kiln::testing::TestHome::makeTempDir("thumbnail-loader-away") + "/";
    std::vector<uint8_t> pixels(640 * 480 * 4, 200);
    kiln::Image image;
    ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 640, 480, 8));
    ASSERT_TRUE(image.saveToFile(folder + "picture.png", false));

    int called = 0;
    auto loader = std::make_unique<ThumbnailLoader>();
    std::vector<ThumbnailLoader::Ticket> tickets;
    for (int i = 0; i < 12; ++i)
        tickets.push_back(loader->request(folder + "picture.png", 320, 240, [&](kiln::Texture2D*) { ++called; }));
    // Cancels requests 0, 3, 6 and 9 of the twelve, so that the loader is destroyed with cancelled
    // and live requests mixed. As deliver was never called, the count has to stay 0 whatever the
    // thread has finished.
    for (size_t i = 0; i < tickets.size(); i += 3)
        loader->cancel(tickets[i]);
    // Some waiting, one perhaps on the thread, some decoded: all dropped.
    loader.reset();
    EXPECT_EQ(called, 0);
}
