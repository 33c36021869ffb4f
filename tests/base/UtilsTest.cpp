/*
 * Exercises the helper functions: number parsing, clocks, node tree queries, screen capture and
 * sprites made from base64 text. The capture tests are the involved ones. A request waits for the
 * after-draw event, the pixels are then saved on the pool's file worker, and the callback comes
 * back through the scheduler, so each test must end a frame and tick the scheduler by hand.
 * Several of them break that chain at one point and check that a later capture still works.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "2d/Node.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"
#include "base/AsyncTaskPool.h"
#include "base/Base64.h"
#include "base/Data.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "base/Utils.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/Image.h"

// Powers of two map to themselves, the rest go up to the next one, and zero stays zero.
TEST(Utils, nextPowerOfTwo)
{
    const std::pair<int, int> cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {1023, 1024}, {1024, 1024}, {1025, 2048},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(kiln::klNextPOT(input), expected) << "klNextPOT(" << input << ")";
}

TEST(Utils, atofKeepsSevenDecimalsAndBoundsItsInput)
{
    // Extra decimals are cut off, not rounded: rounding would give 3.1415927.
    EXPECT_DOUBLE_EQ(kiln::utils::atof("3.14159265358"), 3.1415926);
    EXPECT_DOUBLE_EQ(kiln::utils::atof("12"), 12.0);
    EXPECT_DOUBLE_EQ(kiln::utils::atof("-0.5e"), -0.5);
    EXPECT_DOUBLE_EQ(kiln::utils::atof(nullptr), 0.0);

    // The parser takes in no more than 255 characters. 300 ones would still be a finite double,
    // about 1.1e299, so reading too far would show up as a different number.
    std::string digits(300, '1');
    EXPECT_DOUBLE_EQ(kiln::utils::atof(digits.c_str()), std::atof(std::string(255, '1').c_str()));
}

TEST(Utils, clocksAgree)
{
    double seconds = kiln::utils::gettime();
    long long millis = kiln::utils::getTimeInMilliseconds();
    // Large enough to rule out a clock that counts from the start of the process or the machine.
    EXPECT_GT(seconds, 1.0e9);
    // The clocks are read one after the other, so a slow machine may put some time between them.
    EXPECT_NEAR(static_cast<double>(millis) / 1000.0, seconds, 5.0);
}

namespace {

using kiln::Director;
using kiln::Node;
using kiln::Rect;
using kiln::Size;
using kiln::Vec2;

class UtilsNodes : public ::testing::Test
{
protected:
    // The tests never release their nodes by hand; emptying the pool here keeps them from piling
    // up across tests.
    void TearDown() override { kiln::PoolManager::getInstance()->getCurrentPool()->clear(); }

    // With the anchor at zero, the position is the lower-left corner of the node's box, so
    // expected rectangles can be read straight from size and position.
    static Node* makeNode(const std::string& name, const Size& size, const Vec2& position)
    {
        Node* node = Node::create();
        node->setName(name);
        node->setContentSize(size);
        node->setPosition(position);
        node->setAnchorPoint(Vec2::ZERO);
        return node;
    }
};

} // namespace

TEST_F(UtilsNodes, cascadeBoundingBoxMergesVisibleChildrenWithSize)
{
    Node* root = makeNode("root", Size(100, 50), Vec2(10, 20));
    EXPECT_TRUE(kiln::utils::getCascadeBoundingBox(root).equals(Rect(10, 20, 100, 50)));

    Node* hidden = makeNode("hidden", Size(500, 500), Vec2(-200, -200));
    hidden->setVisible(false);
    root->addChild(hidden);
    // Zero width alone is enough to leave a node out, otherwise the box would stretch left to this
    // child's -300 offset.
    root->addChild(makeNode("empty", Size(0, 30), Vec2(-300, 0)));
    EXPECT_TRUE(kiln::utils::getCascadeBoundingBox(root).equals(Rect(10, 20, 100, 50)));

    // A child reaching out of its parent, and a grandchild beneath a child
    // without a size of its own.
    root->addChild(makeNode("wide", Size(200, 10), Vec2(50, 0)));
    Node* holder = makeNode("holder", Size::ZERO, Vec2(0, 0));
    holder->addChild(makeNode("low", Size(5, 5), Vec2(0, -30)));
    root->addChild(holder);
    // In the root's parent space "wide" spans x 60 to 260 and "low" starts at y -10. Joined with
    // the root's own 10 to 110 by 20 to 70, that gives x 10 to 260 and y -10 to 70, so 250 x 80.
    EXPECT_TRUE(kiln::utils::getCascadeBoundingBox(root).equals(Rect(10, -10, 250, 80)));

    // With no sized node in the tree, the result is the zero rectangle, not an empty one placed at
    // (5, 5).
    EXPECT_TRUE(kiln::utils::getCascadeBoundingBox(makeNode("none", Size::ZERO, Vec2(5, 5))).equals(Rect::ZERO));
}

TEST_F(UtilsNodes, findChildrenListsEveryMatchInEnumerationOrder)
{
    Node* root = makeNode("root", Size::ZERO, Vec2::ZERO);
    Node* first = makeNode("car", Size::ZERO, Vec2::ZERO);
    Node* other = makeNode("track", Size::ZERO, Vec2::ZERO);
    Node* deep = makeNode("car", Size::ZERO, Vec2::ZERO);
    root->addChild(first);
    root->addChild(other);
    other->addChild(deep);

    // A bare name matches direct children only, while the leading slashes search the whole tree.
    EXPECT_EQ(kiln::utils::findChildren(*root, "car"), (std::vector<Node*>{first}));
    EXPECT_EQ(kiln::utils::findChildren(*root, "//car"), (std::vector<Node*>{first, deep}));
    EXPECT_TRUE(kiln::utils::findChildren(*root, "bus").empty());
}

namespace {

// The shared test window, 256 x 256 pixels, as the director's view.
class WindowView : public kiln::GLView
{
public:
    WindowView() { setFrameSize(kiln::testing::GLTestFixture::kWidth, kiln::testing::GLTestFixture::kHeight); }
    void end() override {}
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
    void* getCocoaWindow() override { return nullptr; }
};

// Runs captures against a real GL context with the pool and scheduler under the test's control.
// The recorder appends each callback's arguments to the results in order of arrival, and tests
// wait on the number of entries.
class GLCaptureScreenThreads : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // The base may skip or fail when it sets up GL. The view then stays null, which the
        // teardown checks for.
        if (IsSkipped() || HasFatalFailure())
            return;
        _view = new WindowView();
        Director::getInstance()->setOpenGLView(_view);
        _writable = kiln::FileUtils::getInstance()->getWritablePath();
    }

    void TearDown() override
    {
        // The pool goes first: a save still under way would otherwise finish later and its
        // callback would write into a fixture that is gone.
        kiln::AsyncTaskPool::destoryInstance();
        if (_view)
        {
            // The director lets go of the view before the fixture gives up the reference it got
            // from new.
            Director::getInstance()->setOpenGLView(nullptr);
            _view->release();
        }
        SpriteGLFixture::TearDown();
    }

    // What the director does at the end of a frame.
    static void endFrame()
    {
        Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(Director::EVENT_AFTER_DRAW);
    }

    // Ticks the scheduler by hand until the callbacks number `count`, for at
    // most five seconds.
    bool tickUntilCalled(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Nothing ever notifies this condition, so the timed wait below is just a short sleep that
        // leaves the worker time to save. An early wake-up does no harm, as the loop checks again.
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock<std::mutex> lock(mutex);
        while (_results.size() < count)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Finished saves deliver their callbacks inside this update, on the test's own thread,
            // so the results need no lock.
            Director::getInstance()->getScheduler()->update(1.0f / 60);
            never.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }

    // The returned function holds the fixture's address, so it must not be called after the
    // fixture is destroyed.
    std::function<void(bool, const std::string&)> recorder()
    {
        return [this](bool ok, const std::string& path) { _results.emplace_back(ok, path); };
    }

    WindowView* _view = nullptr;
    std::string _writable;
    std::vector<std::pair<bool, std::string>> _results;
};

} // namespace

TEST_F(GLCaptureScreenThreads, capturedFileHoldsTheDrawnPixelsTopRowFirst)
{
    // Scissoring limits glClear too, so it must be off for the first colour to fill the whole
    // window.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The top-left quarter in another colour shows the rows' order.
    glEnable(GL_SCISSOR_TEST);
    // GL counts y from the bottom, so starting at half the height selects the upper half.
    glScissor(0, kHeight / 2, kWidth / 2, kHeight / 2);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    kiln::utils::captureScreen(recorder(), "capture.png");
    // A second request in the same frame is refused at once.
    kiln::utils::captureScreen(recorder(), "second.png");
    // No frame has ended yet, so this one result can only come from the refusal, made during the
    // call. It carries the name as passed, without the writable folder.
    ASSERT_EQ(_results.size(), 1u);
    EXPECT_EQ(_results[0], std::make_pair(false, std::string("second.png")));

    endFrame();
    ASSERT_TRUE(tickUntilCalled(2));
    EXPECT_EQ(_results[1], std::make_pair(true, _writable + "capture.png"));
    EXPECT_FALSE(kiln::FileUtils::getInstance()->isFileExist(_writable + "second.png"));

    kiln::Image image;
    ASSERT_TRUE(image.initWithImageFile(_writable + "capture.png"));
    ASSERT_EQ(image.getWidth(), kWidth);
    ASSERT_EQ(image.getHeight(), kHeight);
    // The decoded image may or may not have an alpha channel, and the step from pixel to pixel
    // follows from that.
    const int bytesPerPixel = image.hasAlpha() ? 4 : 3;
    auto pixel = [&](int x, int y) {
        const unsigned char* p = image.getData() + (static_cast<size_t>(y) * kWidth + x) * bytesPerPixel;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Allows two steps per channel for rounding in the framebuffer. The background 0.2, 0.4, 0.6
    // is 51, 102, 153 in bytes.
    auto near = [](const std::vector<int>& got, const std::vector<int>& want) {
        for (size_t i = 0; i < want.size(); ++i)
            if (std::abs(got[i] - want[i]) > 2)
                return false;
        return true;
    };
    // Image row 0 is the top. If the rows were left in GL order, red would turn up at the bottom
    // left and the third check would fail.
    EXPECT_TRUE(near(pixel(10, 10), {255, 0, 0}));
    EXPECT_TRUE(near(pixel(kWidth - 10, 10), {51, 102, 153}));
    EXPECT_TRUE(near(pixel(10, kHeight - 10), {51, 102, 153}));

    // Once the file is written a new capture starts.
    kiln::utils::captureScreen(recorder(), "again.png");
    endFrame();
    ASSERT_TRUE(tickUntilCalled(3));
    EXPECT_EQ(_results[2], std::make_pair(true, _writable + "again.png"));
}

TEST_F(GLCaptureScreenThreads, failedSaveReportsFalseWithThePath)
{
    // The folder does not exist, so the write fails. The path already starts with the writable
    // folder and is reported back unchanged, not prefixed again.
    const std::string path = _writable + "no/such/folder/capture.png";
    kiln::utils::captureScreen(recorder(), path);
    endFrame();
    ASSERT_TRUE(tickUntilCalled(1));
    EXPECT_EQ(_results[0], std::make_pair(false, path));
}

TEST_F(GLCaptureScreenThreads, captureDroppedByADirectorResetDoesNotBlockTheNext)
{
    kiln::utils::captureScreen(recorder(), "lost.png");
    // Takes away the after-draw listener the first capture was waiting for, so that capture can
    // never finish. The next request must not be refused as if it were still pending.
    Director::getInstance()->getEventDispatcher()->removeAllEventListeners();
    kiln::utils::captureScreen(recorder(), "kept.png");
    endFrame();
    ASSERT_TRUE(tickUntilCalled(1));
    EXPECT_EQ(_results[0], std::make_pair(true, _writable + "kept.png"));
}

TEST_F(GLCaptureScreenThreads, saveDroppedByThePoolDoesNotBlockTheNextCapture)
{
    using kiln::AsyncTaskPool;
    // Hold the file worker busy so the capture's save waits in its queue.
    std::promise<void> busy;
    std::promise<void> release;
    // Shared because the task is stored as a copyable function, while a plain future can only be
    // moved.
    std::shared_future<void> released = release.get_future().share();
    AsyncTaskPool::getInstance()->enqueue(AsyncTaskPool::TaskType::TASK_IO, nullptr, nullptr, [&busy, released] {
        busy.set_value();
        released.wait();
    });
    // Until the worker has really entered the task, it could still be free to pick up the save.
    busy.get_future().wait();

    kiln::utils::captureScreen(recorder(), "dropped.png");
    // The pixels are read here, and the save lines up behind the blocked task.
    endFrame();
    // Queued behind the save: the pool drops its callback after the save's,
    // and that lets the busy task finish so the pool's shutdown can join it.
    struct ReleaseWhenDropped
    {
        explicit ReleaseWhenDropped(std::promise<void>& toSet)
            : release(toSet)
        {
        }
        ~ReleaseWhenDropped() { release.set_value(); }
        std::promise<void>& release;
    };
    auto guard = std::make_shared<ReleaseWhenDropped>(release);
    AsyncTaskPool::getInstance()->enqueue(AsyncTaskPool::TaskType::TASK_IO, [guard](void*) {}, nullptr, [] {});
    // Leaves the queued callback as the last owner, so dropping it sets the promise. If the test
    // kept its own reference, the shutdown below would wait forever for the busy task.
    guard.reset();
    AsyncTaskPool::destoryInstance();
    // A dropped save reports nothing, neither success nor failure.
    EXPECT_TRUE(_results.empty());

    // The pool was destroyed above, so this capture also needs the pool to be created anew on
    // demand.
    kiln::utils::captureScreen(recorder(), "next.png");
    endFrame();
    ASSERT_TRUE(tickUntilCalled(1));
    EXPECT_EQ(_results[0], std::make_pair(true, _writable + "next.png"));
}

namespace {

using GLSpriteFromBase64 = kiln::testing::SpriteGLFixture;

} // namespace

TEST_F(GLSpriteFromBase64, pngTextMakesASpriteAndOtherTextNone)
{
    // Six RGBA pixels, three wide and two high; the unequal sides would reveal swapped dimensions.
    const unsigned char pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255,
                                    255, 0, 0, 255, 0, 255, 0, 255};
    kiln::Image source;
    ASSERT_TRUE(source.initWithRawData(pixels, sizeof(pixels), 3, 2, 8, false));
    const std::string path = kiln::FileUtils::getInstance()->getWritablePath() + "base64-source.png";
    // The trip through a file is how the test gets encoded PNG bytes, since the text must hold an
    // image file and not raw pixels.
    ASSERT_TRUE(source.saveToFile(path, false));
    const kiln::Data png = kiln::FileUtils::getInstance()->getDataFromFile(path);
    char* text = nullptr;
    base64Encode(png.getBytes(), static_cast<unsigned int>(png.getSize()), &text);
    ASSERT_NE(text, nullptr);

    kiln::Sprite* sprite = kiln::utils::createSpriteFromBase64(text);
    // The encoder allocates the text and the caller frees it. The sprite is used after this, so it
    // must not depend on the text.
    free(text);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getTexture()->getPixelsWide(), 3);
    EXPECT_EQ(sprite->getTexture()->getPixelsHigh(), 2);
    // The sprite is the texture's sole owner, so the texture goes away with it.
    EXPECT_EQ(sprite->getTexture()->getReferenceCount(), 1u);

    // Bad text of different kinds, the empty string included, must give null and not a sprite
    // without a picture.
    for (const char* bad : {"", "not an image at all", "iVBORw0KGgo=", "%%%%"})
        EXPECT_EQ(kiln::utils::createSpriteFromBase64(bad), nullptr) << "text \"" << bad << "\"";
    EXPECT_EQ(kiln::utils::createSpriteFromBase64(nullptr), nullptr);
}
