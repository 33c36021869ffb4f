/*
 * Launches the designer inside the test process and checks what it sets up and how it draws:
 * window and scale, thumbnail folder, settings file, pausing, and frames left out at rest. Each
 * test starts the app, gives up if it did not start, then compares the director's state, files on
 * disk or the last drawn picture. Time passes only as the tests step frames. The director, its
 * view and the settings are shared by the whole process, so a home folder has to be filled before
 * the start that reads it.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <filesystem>
#include <fstream>

#include "base/Director.h"
#include "platform/Application.h"
#include "platform/linux/GLViewImpl.h"
#include "support/PlistText.h"
#include "support/TestHome.h"

#include "TolvarunScene.h"
#include "SideMenu.h"
#include "other/AppSettings.h"
#include "support/TolvarunSceneProbe.h"

#include "app/AppTestFixture.h"

namespace {

using tolvarun::testing::AppHarness;
using tolvarun::testing::AppTestFixture;

// The cast is unchecked: it holds while the installed view is the Linux one. Without a view the
// result is null.
kiln::GLViewImpl* view()
{
    return static_cast<kiln::GLViewImpl*>(kiln::Director::getInstance()->getOpenGLView());
}

// Spelled out here instead of asked of the app, so moving the folder fails the tests. It matches
// the harness, which points XDG_DATA_HOME at .local/share below the home.
std::filesystem::path thumbnailFolder(const std::string& home)
{
    return std::filesystem::path(home) / ".local/share/tolvarun/screen";
}

class GLAppDelegate : public AppTestFixture
{
};

TEST_F(GLAppDelegate, opensTheTolvarunWindowAtTheDesignSize)
{
    start();
    // Returning from a helper does not end the test body, so the test has to leave by itself
    // before it touches a view that may not exist.
    if (!started())
        return;
    kiln::Director* director = kiln::Director::getInstance();
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->getViewName(), "TOLVARUN");
    int width = 0;
    int height = 0;
    glfwGetWindowSize(view()->getWindow(), &width, &height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_TRUE(view()->getDesignResolutionSize().equals(kiln::Size(1024, 768)));
    EXPECT_EQ(view()->getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);
    EXPECT_FLOAT_EQ(director->getContentScaleFactor(), 2.0f);
    EXPECT_TRUE(director->isDisplayStats());
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), 1.0f / 60.0f);

    const GLContextAttrs attributes = kiln::GLView::getGLContextAttrs();
    EXPECT_EQ(attributes.redBits, 8);
    EXPECT_EQ(attributes.greenBits, 8);
    EXPECT_EQ(attributes.blueBits, 8);
    EXPECT_EQ(attributes.alphaBits, 8);
    EXPECT_EQ(attributes.depthBits, 24);
    EXPECT_EQ(attributes.stencilBits, 8);

    EXPECT_NE(app().scene(), nullptr);
}

TEST_F(GLAppDelegate, resizingTheWindowKeepsTheDesignAreaAndScale)
{
    start();
    if (!started())
        return;
    // A wider window: show-all keeps the whole 1024 x 768 area, letterboxed.
    view()->onGLFWWindowSizeFunCallback(view()->getWindow(), 1280, 768);
    app().step();
    EXPECT_TRUE(view()->getDesignResolutionSize().equals(kiln::Size(1024, 768)));
    EXPECT_FLOAT_EQ(view()->getScaleX(), 1.0f);
    // Show-all takes the smaller of 1280 / 1024 = 1.25 and 768 / 768 = 1, so the area stays 1024
    // wide and the spare 256 is split into bars of 128.
    EXPECT_FLOAT_EQ(view()->getViewPortRect().origin.x, 128.0f);
    EXPECT_FLOAT_EQ(kiln::Director::getInstance()->getContentScaleFactor(), 2.0f);
}

TEST_F(GLAppDelegate, createsTheThumbnailFolderBelowTheWritablePath)
{
    start();
    if (!started())
        return;
    EXPECT_TRUE(std::filesystem::is_directory(thumbnailFolder(app().home())));
}

TEST_F(GLAppDelegate, leavesAThumbnailFolderThatIsThereUntouched)
{
    const std::string home = kiln::testing::TestHome::makeTempDir("app-home");
    std::filesystem::create_directories(thumbnailFolder(home));
    const std::filesystem::path thumbnail = thumbnailFolder(home) / "kept.png";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // app starts.
    std::ofstream(thumbnail) << "picture";
    AppHarness::Options options;
    options.home = home;
    start(options);
    if (!started())
        return;
    std::ifstream in(thumbnail);
    std::string text;
    in >> text;
    // A missing or emptied file leaves the text empty, so this catches deletion as well as
    // overwriting.
    EXPECT_EQ(text, "picture");
}

TEST_F(GLAppDelegate, readsTheSettingsFileOfItsHomeBeforeTheScene)
{
    const std::string home = kiln::testing::TestHome::makeTempDir("app-home");
    std::filesystem::create_directories(std::filesystem::path(home) / ".config/tolvarun");
    kiln::testing::writePlistFile(home + "/.config/tolvarun/settings.plist",
                                  "<key>APIPath</key><string>http://127.0.0.1:9/vitrel</string>"
                                  "<key>VitrelURL</key><string></string>");
    AppHarness::Options options;
    options.home = home;
    start(options);
    if (!started())
        return;
    // The file gives the path without a closing slash; loading adds it.
    EXPECT_EQ(g_sAPIPath, "http://127.0.0.1:9/vitrel/");
    EXPECT_EQ(g_pVitrelURL, nullptr);
    EXPECT_EQ(AppSettings::getMakerURL(), AppSettings::kDefaultMakerURL);
    stop();
    // The settings outlive the app. Loading again after the stop, when the harness has put the
    // environment back, keeps this home's values out of later tests.
    AppSettings::load();
}

TEST_F(GLAppDelegate, minimisingStopsFramesAndRestoringResumesThem)
{
    start();
    if (!started())
        return;
    kiln::Director* director = kiln::Director::getInstance();
    kiln::Scene* scene = app().runningScene();
    kiln::Application::getInstance()->applicationDidEnterBackground();
    // Taken after the app goes to the background, so frames run during the start do not count.
    const unsigned int frames = director->getTotalFrames();
    app().advance(0.5f);
    EXPECT_EQ(director->getTotalFrames(), frames);

    kiln::Application::getInstance()->applicationWillEnterForeground();
    app().advance(0.1f);
    EXPECT_GT(director->getTotalFrames(), frames);
    // The same pointer shows that the scene was resumed, not built again.
    EXPECT_EQ(app().runningScene(), scene);
}

// The designer asks the director to leave out frames that would show the
// last picture again: at rest it draws nothing, whatever it shows.
TEST_F(GLAppDelegate, theDesignerAtRestDrawsNoFrameWithTheHelpTheMenuTheBoardOrTheList)
{
    enum class Shown
    {
        Help,
        Menu,
        Board,
        List
    };
    const std::pair<Shown, const char*> cases[] = {
        {Shown::Help, "the help"}, {Shown::Menu, "the menu"}, {Shown::Board, "the board"}, {Shown::List, "the list"}};
    for (const auto& [shown, name] : cases)
    {
        if (shown == Shown::Help)
            start();
        else
            startLater();
        if (!started())
            return;
        if (shown == Shown::Board)
            openCircuit();
        if (shown == Shown::List)
            app().scene()->sideMenu().openMenuBar(true);
        // Lets opening movements finish, so that what follows is measured at rest.
        app().advance(2.0f);
        kiln::Director* director = kiln::Director::getInstance();
        EXPECT_TRUE(director->skipsUnchangedFrames());
        // Copies the last drawn picture without running a frame; readFrame() would step the loop
        // and shift the counters.
        const std::vector<unsigned char> resting = app().readShownFrame();
        const unsigned int drawn = director->getDrawnFrames();
        const unsigned int frames = director->getTotalFrames();
        app().advance(1.0f);
        EXPECT_EQ(director->getDrawnFrames(), drawn) << name;
        // The loop must still have turned: one second in steps of 1/60 is at least 60 frames.
        // Without this, a stalled loop would also pass the check on drawn frames.
        EXPECT_GE(director->getTotalFrames(), frames + 60) << name;
        EXPECT_TRUE(app().readShownFrame() == resting) << name << ": the picture changed at rest";
        stop();
    }
}

TEST_F(GLAppDelegate, aTapIsDrawnInTheFrameThatTakesIt)
{
    // A later start rests with the menu open over the list.
    startLater();
    if (!started())
        return;
    app().advance(2.0f);
    kiln::Director* director = kiln::Director::getInstance();
    kiln::Sprite* icon = TolvarunSceneProbe::settingsIcon(*app().scene());
    ASSERT_NE(icon, nullptr);
    // A node's position is in its parent's space, so the parent converts it to the point the press
    // needs.
    const kiln::Vec2 at = icon->getParent()->convertToWorldSpace(icon->getPosition());
    const std::vector<unsigned char> before = app().readShownFrame();
    const unsigned int drawn = director->getDrawnFrames();

    // The press greys the icon; the next frame shows it, and only that one
    // is drawn.
    app().press(at);
    app().step();
    EXPECT_EQ(director->getDrawnFrames(), drawn + 1);
    const std::vector<unsigned char> pressed = app().readShownFrame();
    EXPECT_EQ(icon->getColor(), kiln::Color3B::GRAY);
    EXPECT_FALSE(pressed == before) << "the press is not on the screen";
    app().step();
    // The button is still down, yet an unchanged picture costs no second draw. The harness cancels
    // the held touch when it is torn down.
    EXPECT_EQ(director->getDrawnFrames(), drawn + 1);
    EXPECT_TRUE(app().readShownFrame() == pressed);
}

} // namespace
