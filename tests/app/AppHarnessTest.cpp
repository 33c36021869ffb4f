/*
 * Checks the app harness against the running engine: that stepping, pointer, wheel and key input,
 * pixel reading and restarts do what the other app tests rely on. Input tests call start(), then
 * listen(), then drive input through app() and compare what the listeners stored in the fixture's
 * fields. The restart tests call stop() and start() within one test body, so they cover what one
 * run leaves behind for the next in the same process.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <filesystem>

#include "2d/Layer.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventKeyboard.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventMouse.h"
#include "base/IMEDelegate.h"
#include "base/Touch.h"
#include "platform/Image.h"
#include "support/TestHome.h"

#include "app/AppTestFixture.h"

namespace {

using tolvarun::testing::AppHarness;
using tolvarun::testing::AppTestFixture;

class GLAppHarness : public AppTestFixture
{
protected:
    // A listener in front of everything that records what reaches the scene.
    void listen()
    {
        // Call this after start(), and again after a restart: the harness ends the director with
        // each run, so listeners belong to the run they were added in.
        auto* dispatcher = kiln::Director::getInstance()->getEventDispatcher();
        auto* touches = kiln::EventListenerTouchOneByOne::create();
        // In view points (origin top left): the director's conversion to
        // node space adds its own rounding.
        touches->onTouchBegan = [this](kiln::Touch* touch, kiln::Event*) {
            _began = touch->getLocationInView();
            // Claims the touch; without this the moved and ended callbacks would not be called for
            // it.
            return true;
        };
        touches->onTouchMoved = [this](kiln::Touch*, kiln::Event*) { ++_moves; };
        touches->onTouchEnded = [this](kiln::Touch* touch, kiln::Event*) { _ended = touch->getLocationInView(); };
        dispatcher->addEventListenerWithFixedPriority(touches, -1000);
        auto* mouse = kiln::EventListenerMouse::create();
        mouse->onMouseScroll = [this](kiln::EventMouse* event) { _scrollY = event->getScrollY(); };
        dispatcher->addEventListenerWithFixedPriority(mouse, -1000);
        auto* keys = kiln::EventListenerKeyboard::create();
        keys->onKeyPressed = [this](kiln::EventKeyboard::KeyCode code, kiln::Event*) { _key = code; };
        dispatcher->addEventListenerWithFixedPriority(keys, -1000);
    }

    // No point in the window has negative coordinates, so -1 still here means that no touch
    // arrived.
    kiln::Vec2 _began{-1, -1};
    kiln::Vec2 _ended{-1, -1};
    int _moves = 0;
    float _scrollY = 0.0f;
    kiln::EventKeyboard::KeyCode _key = kiln::EventKeyboard::KeyCode::KEY_NONE;
};

TEST_F(GLAppHarness, stepsTheDirectorWithTheGivenTimeStep)
{
    start();
    // A skip or failure raised inside start() returns only from start(), so each test has to leave
    // by itself.
    if (!started())
        return;
    kiln::Director* director = kiln::Director::getInstance();
    for (float dt : {0.25f, 1.0f / 60.0f, 0.0f})
    {
        // Read afresh each round, so the check holds whatever number of frames the start took. A
        // step of 0 must count as a frame too.
        const unsigned int frames = director->getTotalFrames();
        app().step(dt);
        EXPECT_FLOAT_EQ(director->getDeltaTime(), dt);
        EXPECT_EQ(director->getTotalFrames(), frames + 1);
    }
}

TEST_F(GLAppHarness, mouseAndKeysArriveAtDesignPoints)
{
    start();
    if (!started())
        return;
    listen();
    app().drag(kiln::Vec2(100, 200), kiln::Vec2(300, 650), 4);
    EXPECT_FLOAT_EQ(_began.x, 100);
    // View points count y from the top: design y 200 arrives as 568, and 650 below as 118.
    EXPECT_FLOAT_EQ(_began.y, 768 - 200);
    EXPECT_FLOAT_EQ(_ended.x, 300);
    EXPECT_FLOAT_EQ(_ended.y, 768 - 650);
    // The release moves the pointer to its point first, as a real one does.
    EXPECT_EQ(_moves, 4 + 1);

    app().scroll(kiln::Vec2(500, 400), 0, 2);
    // GLFW's upward wheel is a negative scroll in the engine's events.
    EXPECT_FLOAT_EQ(_scrollY, -2.0f);

    app().key(GLFW_KEY_A);
    EXPECT_EQ(_key, kiln::EventKeyboard::KeyCode::KEY_A);
}

TEST_F(GLAppHarness, readsPixelsAndSavesTheFrame)
{
    start();
    if (!started())
        return;
    // A red square over the scene's bottom-left corner.
    auto* red = kiln::LayerColor::create(kiln::Color4B(255, 0, 0, 255), 100, 100);
    // The square covers design points 0 to 100 both ways, so (50, 50) lies inside it and (150, 50)
    // beside it.
    app().runningScene()->addChild(red, 1000);
    unsigned char inside[4];
    // readPixel() steps a frame before reading, which draws the square just added.
    app().readPixel(kiln::Vec2(50, 50), inside);
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(inside[2], 0);
    unsigned char outside[4];
    app().readPixel(kiln::Vec2(150, 50), outside);
    EXPECT_FALSE(outside[0] == 255 && outside[1] == 0 && outside[2] == 0);

    const std::string path = kiln::testing::TestHome::makeTempDir("frame") + "/frame.png";
    ASSERT_TRUE(app().saveFrame(path));
    kiln::Image image;
    ASSERT_TRUE(image.initWithImageFile(path));
    EXPECT_EQ(image.getWidth(), 1024);
    EXPECT_EQ(image.getHeight(), 768);
    // Rows of a PNG go from the top: the red square is at the bottom left.
    const int bytes = image.hasAlpha() ? 4 : 3;
    // Design row 50 is PNG row 717, so the pixel index is 717 * 1024 + 50 = 734258, times the
    // bytes per pixel.
    const unsigned char* bottomLeft = image.getData() + (static_cast<size_t>(767 - 50) * 1024 + 50) * bytes;
    EXPECT_EQ(bottomLeft[0], 255);
    EXPECT_EQ(bottomLeft[1], 0);
}

TEST_F(GLAppHarness, aStartAfterOneThatEndedWithTheButtonHeldTakesTheNextPress)
{
    start();
    if (!started())
        return;
    // Deliberately never released: stop() ends the run with the button down.
    app().press(kiln::Vec2(100, 200));
    app().step();
    stop();

    start();
    if (!started())
        return;
    listen();
    app().click(kiln::Vec2(400, 300));
    EXPECT_FLOAT_EQ(_began.x, 400);
    EXPECT_FLOAT_EQ(_began.y, 768 - 300);
    EXPECT_FLOAT_EQ(_ended.x, 400);
}

TEST_F(GLAppHarness, aSecondStartInTheSameProcessRunsAgainOnTheSameHome)
{
    start();
    if (!started())
        return;
    const std::string home = app().home();
    // Must come before stop(), since the harness's destructor removes the home otherwise.
    app().keepHome();
    stop();
    EXPECT_TRUE(std::filesystem::is_directory(home));

    AppHarness::Options options;
    options.home = home;
    start(options);
    if (!started())
        return;
    EXPECT_NE(app().scene(), nullptr);
    app().advance(0.1f);
    unsigned char pixel[4];
    // The colour is not compared; the call makes the second run draw a frame and read it back.
    app().readPixel(kiln::Vec2(512, 384), pixel);
    // Stopped here rather than in TearDown() so the removal can be checked: this harness was not
    // told to keep the home.
    stop();
    EXPECT_FALSE(std::filesystem::exists(home));
}

} // namespace
