/*
 * Tests the application shell: frame pacing, the run loop and its ways out, the shared instance,
 * language lookup, resource paths and opening URLs. The loop is driven by a scripted application
 * whose launch callback hands a fake view to the Director, and that view ends the loop by asking
 * to close after a set number of polls. The Director, the environment and the URL launcher belong
 * to the whole process, so tests put back what they change.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Director.h"
#include "platform/Application.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/linux/HostServices.h"

using kiln::Application;
using kiln::Director;
using kiln::LanguageType;

namespace {

// A delegate whose launch is scripted by the test.
class ScriptedApplication : public Application
{
public:
    // Keeps the order of the hooks: the context attributes must be asked for before launching, as
    // a window made during the launch needs them.
    std::vector<std::string> calls;
    bool launches = true;
    // Runs inside the launch, which is where a test installs its view; left empty, the launch
    // leaves the Director without one.
    std::function<void()> onLaunch;

    void initGLContextAttrs() override { calls.push_back("attrs"); }
    bool applicationDidFinishLaunching() override
    {
        calls.push_back("launch");
        if (onLaunch)
            onLaunch();
        return launches;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

    using Application::sleepMicrosecondsAfterFrame;
};

// A window that asks to close after a number of polls.
class CountingView : public kiln::GLView
{
public:
    int pollsBeforeClose = 3;
    bool ready = true;
    int polls = 0;
    int swaps = 0;
    bool ended = false;

    void end() override
    {
        // Set before release(), which may destroy the view. A test that reads the flag after end()
        // must hold a reference of its own.
        ended = true;
        release();
    }
    bool isOpenGLReady() override { return ready; }
    void swapBuffers() override { ++swaps; }
    void setIMEKeyboardState(bool) override {}
    void* getCocoaWindow() override { return nullptr; }
    void pollEvents() override { ++polls; }
    // Depends on polls and not on frames, so the number of frames drawn follows from how often
    // run() polls in each pass.
    bool windowShouldClose() override { return polls >= pollsBeforeClose; }
};

// Sets one environment variable for the life of the object.
class ScopedEnvironment
{
public:
    // A null value removes the variable. The old value is copied before the change, since setenv()
    // may invalidate the pointer from getenv(), and _had tells a variable that was unset from one
    // that was empty, so that either comes back as it was.
    ScopedEnvironment(const char* name, const char* value) : _name(name)
    {
        if (const char* old = std::getenv(name))
        {
            _had = true;
            _old = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (_had)
            setenv(_name.c_str(), _old.c_str(), 1);
        else
            unsetenv(_name.c_str());
    }

private:
    std::string _name;
    bool _had = false;
    std::string _old;
};

class ApplicationShell : public ::testing::Test
{
protected:
    // The Director is a singleton; without this, a view set by one test would still be there in
    // the next, which may expect none.
    void TearDown() override { Director::destroyInstance(); }
};

} // namespace

TEST_F(ApplicationShell, animationIntervalIsKeptInWholeMilliseconds)
{
    ScriptedApplication application;
    EXPECT_EQ(application.getAnimationIntervalMilliseconds(), 16);
    // A sixtieth of a second is 16.67 ms and is cut to 16, not rounded up to 17.
    const struct
    {
        float seconds;
        int64_t milliseconds;
    } cases[] = {{1.0f / 60, 16}, {0.5f, 500}, {0.25f, 250}, {0.0f, 0}};
    for (const auto& c : cases)
    {
        application.setAnimationInterval(c.seconds);
        EXPECT_EQ(application.getAnimationIntervalMilliseconds(), c.milliseconds) << c.seconds;
    }
}

TEST_F(ApplicationShell, sleepFillsTheRestOfTheIntervalOnly)
{
    const struct
    {
        // Interval and elapsed time are in milliseconds, the sleep in microseconds: 16 less 5
        // leaves 11 ms, which is 11000.
        int64_t interval, elapsed, sleep;
    } cases[] = {
        {16, 0, 16000},
        {16, 5, 11000},
        // A frame that took the interval or longer: straight on, no catching up.
        {16, 16, 0},
        {16, 40, 0},
        // An elapsed time below zero (a clock stepped back) must not turn
        // into a long sleep.
        {16, -3600000, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ScriptedApplication::sleepMicrosecondsAfterFrame(c.interval, c.elapsed), c.sleep)
            << c.interval << " " << c.elapsed;
    }
}

TEST_F(ApplicationShell, runReturnsOneWhenLaunchingFailsOrLeavesNoView)
{
    {
        ScriptedApplication application;
        application.launches = false;
        EXPECT_EQ(application.run(), 1);
        EXPECT_EQ(application.calls, (std::vector<std::string>{"attrs", "launch"}));
    }
    {
        // Launching "succeeded" but no window could be made.
        ScriptedApplication application;
        EXPECT_EQ(application.run(), 1);
        EXPECT_EQ(Director::getInstance()->getOpenGLView(), nullptr);
    }
}

TEST_F(ApplicationShell, runDrawsUntilTheWindowClosesThenPurgesTheDirector)
{
    ScriptedApplication application;
    auto* view = new CountingView();
    application.onLaunch = [&] {
        Director::getInstance()->setOpenGLView(view);
        // The Director holds the view from here on, so the reference that came with new can go.
        view->release();
        // No pacing sleeps in a test.
        application.setAnimationInterval(0);
    };
    EXPECT_EQ(Application::getInstance(), &application);
    // Needed because end() gives up a reference during run(), while the counters are read
    // afterwards.
    view->retain();
    EXPECT_EQ(application.run(), 0);
    // Each pass polls in the frame and again in the loop; the close is seen
    // after the second pass.
    EXPECT_EQ(view->polls, 4);
    // The polls stand at 2 after the first pass, below the 3 that close the window, and at 4 after
    // the second, so two frames were swapped.
    EXPECT_EQ(view->swaps, 2);
    EXPECT_TRUE(view->ended);
    view->release();
}

TEST_F(ApplicationShell, closingAViewThatIsNoLongerReadySkipsTheFinalPurge)
{
    ScriptedApplication application;
    auto* view = new CountingView();
    view->ready = false;
    view->pollsBeforeClose = 1;
    application.onLaunch = [&] {
        Director::getInstance()->setOpenGLView(view);
        view->release();
        application.setAnimationInterval(0);
    };
    EXPECT_EQ(application.run(), 0);
    EXPECT_FALSE(view->ended);
    // The view can be examined without a reference of the test's own, because the Director, not
    // having been purged, still holds it until TearDown().
    EXPECT_EQ(Director::getInstance()->getOpenGLView(), view);
}

TEST_F(ApplicationShell, theSharedApplicationLivesAsLongAsTheObject)
{
    {
        // The inner block ends the object's life before the last check; the destructor has to
        // clear the shared pointer, or it would dangle.
        ScriptedApplication application;
        EXPECT_EQ(Application::getInstance(), &application);
        EXPECT_EQ(Application::sharedApplication(), &application);
        EXPECT_EQ(application.getTargetPlatform(), kiln::ApplicationProtocol::Platform::OS_DESKTOP);
        EXPECT_EQ(static_cast<int>(application.getTargetPlatform()), 2);
        EXPECT_EQ(application.getVersion(), kiln::HostServices::getVersion());
    }
    EXPECT_EQ(Application::getInstance(), nullptr);
}

TEST_F(ApplicationShell, languagesAreNumberedByTheirCode)
{
    // The numbers are spelled out so that an enumerator inserted in the middle is noticed. A code
    // without a number of its own, such as sv or the empty one, falls back to 0, the same as
    // English.
    const struct
    {
        const char* code;
        int number;
    } cases[] = {
        {"en", 0}, {"zh", 1}, {"fr", 2},  {"it", 3},  {"de", 4},  {"es", 5},  {"nl", 6},
        {"ru", 7}, {"ko", 8}, {"ja", 9},  {"hu", 10}, {"pt", 11}, {"ar", 12}, {"nb", 13},
        {"pl", 14}, {"tr", 15}, {"uk", 16}, {"ro", 17}, {"bg", 18}, {"sv", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(Application::languageTypeForCode(c.code)), c.number) << c.code;
}

TEST_F(ApplicationShell, currentLanguageComesFromTheLanguageComponentOfTheLocale)
{
    ScriptedApplication application;
    // These three variables take precedence over LANG, so they are unset to let LANG alone decide.
    ScopedEnvironment language("LANGUAGE", nullptr);
    ScopedEnvironment all("LC_ALL", nullptr);
    ScopedEnvironment messages("LC_MESSAGES", nullptr);
    // The code is the part before the underscore, so de_AT@euro gives de. Swedish shows that the
    // two answers can differ: the code stays sv while the type falls back to English.
    const struct
    {
        const char* locale;
        const char* code;
        LanguageType language;
    } cases[] = {
        {"en_GB.UTF-8", "en", LanguageType::ENGLISH},
        {"zh_CN.UTF-8", "zh", LanguageType::CHINESE},
        {"de_AT@euro", "de", LanguageType::GERMAN},
        {"sv_SE.UTF-8", "sv", LanguageType::ENGLISH},
    };
    for (const auto& c : cases)
    {
        ScopedEnvironment lang("LANG", c.locale);
        EXPECT_STREQ(application.getCurrentLanguageCode(), c.code) << c.locale;
        EXPECT_EQ(application.getCurrentLanguage(), c.language) << c.locale;
    }
}

TEST_F(ApplicationShell, resourceRootIsSearchedFirstAndScriptNamesUseSlashes)
{
    ScriptedApplication application;
    application.setResourceRootPath("res");
    // The closing slash is added when the path is stored.
    EXPECT_EQ(application.getResourceRootPath(), "res/");
    const std::vector<std::string>& paths = kiln::FileUtils::getInstance()->getSearchPaths();
    ASSERT_FALSE(paths.empty());
    // Searched for within the first entry and not compared with all of it, so a longer path
    // leading to res/ also passes.
    EXPECT_NE(paths.front().find("res/"), std::string::npos) << paths.front();

    application.setStartupScriptFilename("scripts\\start\\main.lua");
    EXPECT_EQ(application.getStartupScriptFilename(), "scripts/start/main.lua");
    // The added search path lives in this singleton and would otherwise stay for later tests.
    kiln::FileUtils::destroyInstance();
}

TEST_F(ApplicationShell, openUrlStartsXdgOpenWithTheUrlThroughTheLauncher)
{
    std::vector<std::vector<std::string>> started;
    bool succeeds = true;
    // Takes the place of starting a process: it records the arguments and answers as succeeds says
    // at that moment.
    kiln::HostServices::setLauncher([&](const std::vector<std::string>& arguments) {
        started.push_back(arguments);
        return succeeds;
    });
    ScriptedApplication application;
    // The ampersand must arrive unchanged, with the whole URL as one argument.
    EXPECT_TRUE(application.openURL("https://example.test/page?a=1&b=2"));
    succeeds = false;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(application.openURL("https://example.test/other"));
    // A failed start has to say something on standard output; the wording is left open.
    EXPECT_NE(::testing::internal::GetCapturedStdout(), "");
    // Option-like and empty text never reaches the launcher.
    ::testing::internal::CaptureStdout();
    // xdg-open would take a leading dash for an option. The two entries expected below confirm
    // that neither of these calls got through.
    EXPECT_FALSE(application.openURL("--new-window"));
    EXPECT_FALSE(application.openURL(""));
    ::testing::internal::GetCapturedStdout();
    // The launcher refers to locals of this test, so it must be removed before they go out of
    // scope.
    kiln::HostServices::setLauncher(nullptr);

    const std::vector<std::vector<std::string>> expected = {
        {"xdg-open", "https://example.test/page?a=1&b=2"},
        {"xdg-open", "https://example.test/other"},
    };
    EXPECT_EQ(started, expected);
}

// An opener that keeps running (xdg-open running the browser itself, with no
// desktop to hand the URL to) must not keep the app waiting for it; one that
// answers at once still has its answer heard.
TEST_F(ApplicationShell, openUrlWaitsForTheOpenerOnlyABoundedTime)
{
    // A writable array, because mkdtemp() replaces the X characters in place with the name it
    // made.
    char directory[] = "/tmp/kiln-opener-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string opener = std::string(directory) + "/xdg-open";
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    // The directory goes in front of the old PATH, so this xdg-open is found before an installed
    // one, while sleep is still found behind it.
    setenv("PATH", (std::string(directory) + ":" + savedPath).c_str(), 1);

    auto writeOpener = [&](const char* body) {
        FILE* file = std::fopen(opener.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, "#!/bin/sh\n%s\n", body);
        std::fclose(file);
        // fopen() creates the file without execute permission, and it could not be started as a
        // program without this.
        chmod(opener.c_str(), 0755);
    };
    ScriptedApplication application;

    // Runs for 5 s, longer than the 4 s allowed below, so waiting for its end would fail the test.
    // Its streams go to /dev/null so that the process left running does not hold the test's output
    // open.
    writeOpener("exec sleep 5 </dev/null >/dev/null 2>&1");
    const auto start = std::chrono::steady_clock::now();
    // An opener still running when the wait is over counts as a success.
    EXPECT_TRUE(application.openURL("https://example.test/slow"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    // Exits at once with a failure code, which must be heard within the wait and returned as
    // false.
    writeOpener("exit 3");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(application.openURL("https://example.test/refused"));
    ::testing::internal::GetCapturedStdout();

    setenv("PATH", savedPath.c_str(), 1);
    // The script has to go first, as rmdir() removes only an empty directory.
    std::remove(opener.c_str());
    rmdir(directory);
}
