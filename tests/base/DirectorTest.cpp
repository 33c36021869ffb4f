#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "2d/ActionManager.h"
#include "2d/Node.h"
#include "base/Director.h"
#include "renderer/Renderer.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "network/Console.h"
#include "platform/FileUtils.h"
#include "platform/TestFileUtils.h"
#include "renderer/TextureCache.h"
#include "support/RecordingActions.h"
#include "support/TestHome.h"
#include "support/TestDirector.h"

using kiln::Director;
using kiln::MATRIX_STACK_TYPE;
using kiln::Mat4;

namespace {

class DirectorFixture : public ::testing::Test
{
protected:
    void TearDown() override { Director::destroyInstance(); }
};

Mat4 translation(float x)
{
    Mat4 m;
    Mat4::createTranslation(x, 0.0f, 0.0f, &m);
    return m;
}

} // namespace

TEST_F(DirectorFixture, initCreatesTheServicesAndHandsTheConsoleToTheLog)
{
    Director* director = Director::getInstance();
    EXPECT_EQ(Director::getInstance(), director);
    ASSERT_NE(director->getScheduler(), nullptr);
    ASSERT_NE(director->getActionManager(), nullptr);
    ASSERT_NE(director->getConsole(), nullptr);
    ASSERT_NE(director->getEventDispatcher(), nullptr);
    // Nothing is dispatched before a GL view exists.
    EXPECT_FALSE(director->getEventDispatcher()->isEnabled());
    ASSERT_NE(director->getRenderer(), nullptr);
    EXPECT_EQ(kiln::getLogConsole(), director->getConsole());
    EXPECT_TRUE(director->getWinSize().equals(kiln::Size::ZERO));
    EXPECT_EQ(director->getProjection(), Director::Projection::_3D);
    // The action manager's update runs at the system priority.
    EXPECT_FALSE(director->getScheduler()->isTargetPaused(director->getActionManager()));

    director->getConsole()->setDebugMessagesEnabled(true);
    kiln::log("line for the console");
    EXPECT_EQ(director->getConsole()->takeDebugMessages(), (std::vector<std::string>{"line for the console\n"}));

    Director::destroyInstance();
    EXPECT_EQ(kiln::getLogConsole(), nullptr);
    kiln::log("logging after the console is gone is safe");
}

TEST_F(DirectorFixture, aRetainedConsoleOutlivesTheDirector)
{
    kiln::Console* console = Director::getInstance()->getConsole();
    console->retain();
    Director::destroyInstance();
    // The director let go of its reference; the one taken here is the last.
    EXPECT_EQ(console->getReferenceCount(), 1u);
    console->setDebugMessagesEnabled(true);
    console->log("still here\n");
    EXPECT_EQ(console->takeDebugMessages(), (std::vector<std::string>{"still here\n"}));
    console->release();
}

TEST_F(DirectorFixture, schedulerOutlivingTheDirectorNoLongerCallsTheActionManager)
{
    Director* director = Director::getInstance();
    kiln::Scheduler* scheduler = director->getScheduler();
    kiln::ActionManager* actions = director->getActionManager();
    scheduler->retain();
    actions->retain();
    auto* action = kiln::testing::RecordingInterval::create(10.0f, nullptr, "step");
    actions->addAction(action, kiln::Node::create(), false);
    scheduler->update(0.1f);
    ASSERT_EQ(action->updates.size(), 1u) << "the scheduler drives the action manager while the director lives";

    Director::destroyInstance();
    scheduler->update(0.1f);
    EXPECT_EQ(action->updates.size(), 1u);
    // The node holds the action manager, which holds the node while it runs an action on it.
    actions->removeAllActions();
    actions->release();
    scheduler->release();
}

namespace {

// File utilities that hold a caller of getSuitableFOpen (a thread of the
// texture cache) until they are destroyed or the hold has passed, and note
// whether they were destroyed while a call was still inside. The state is
// static: it must outlive the object.
class GatedFileUtils : public kiln::testing::TestFileUtils
{
public:
    // Long enough for a reset that does not wait to get past FileUtils on a
    // busy machine; one that waits for the thread waits this long.
    static constexpr std::chrono::seconds kHold{2};

    GatedFileUtils()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_inside = 0;
        s_entered = s_open = s_destroyedWhileInside = false;
    }

    ~GatedFileUtils() override
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_inside > 0)
            s_destroyedWhileInside = true;
        s_open = true;
        s_changed.notify_all();
    }

    std::string getSuitableFOpen(const std::string& filenameUtf8) const override
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        ++s_inside;
        s_entered = true;
        s_changed.notify_all();
        s_changed.wait_for(lock, kHold, [] { return s_open; });
        --s_inside;
        return filenameUtf8;
    }

    static bool waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        return s_changed.wait_for(lock, std::chrono::seconds(10), [] { return s_entered; });
    }

    static bool destroyedWhileInside()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_destroyedWhileInside;
    }

private:
    static std::mutex s_mutex;
    static std::condition_variable s_changed;
    static int s_inside;
    static bool s_entered;
    static bool s_open;
    static bool s_destroyedWhileInside;
};

std::mutex GatedFileUtils::s_mutex;
std::condition_variable GatedFileUtils::s_changed;
int GatedFileUtils::s_inside = 0;
bool GatedFileUtils::s_entered = false;
bool GatedFileUtils::s_open = false;
bool GatedFileUtils::s_destroyedWhileInside = false;

// Files in a new folder for a thread of the texture cache to read; they hold
// no image, as the thread only needs to read them.
std::vector<std::string> filesToRead(std::initializer_list<const char*> names)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("director-reset");
    std::vector<std::string> files;
    for (const char* name : names)
    {
        files.push_back(dir + "/" + name);
        std::ofstream(files.back(), std::ios::binary) << "not an image";
    }
    return files;
}

// Ends the director as the application shell does when its window closes,
// its log kept out of the test's output.
void endDirector(Director* director)
{
    ::testing::internal::CaptureStdout();
    director->end();
    director->mainLoop();
    ::testing::internal::GetCapturedStdout();
}

} // namespace

// The reset at the end of the application runs while images may still be
// loading on the texture cache's thread.
TEST(DirectorThreads, resetWithAsyncLoadsPendingStopsTheLoaderBeforeFileUtilsGoes)
{
    const std::vector<std::string> images = filesToRead({"a.png", "b.png", "c.png"});
    Director* director = Director::getInstance();
    kiln::FileUtils::setDelegate(new GatedFileUtils());
    int answered = 0;
    for (const std::string& image : images)
        director->getTextureCache()->addImageAsync(image, [&answered](kiln::Texture2D*) { ++answered; });
    ASSERT_TRUE(GatedFileUtils::waitUntilEntered()) << "the loader thread never read a file";

    endDirector(director);
    EXPECT_FALSE(GatedFileUtils::destroyedWhileInside()) << "FileUtils was destroyed under the loader thread";
    EXPECT_EQ(answered, 0) << "requests pending at the reset are answered by nobody";
}

// The application starts decoding its first images ahead, each on a thread
// of its own, and may end before they are done.
TEST(DirectorThreads, resetWhileImagesDecodeAheadEndsThemBeforeFileUtilsGoes)
{
    const std::vector<std::string> images = filesToRead({"sheet.png", "overlay.png"});
    Director* director = Director::getInstance();
    kiln::FileUtils::setDelegate(new GatedFileUtils());
    director->getTextureCache()->decodeAhead(images);
    ASSERT_TRUE(GatedFileUtils::waitUntilEntered()) << "no thread decoding ahead read a file";

    endDirector(director);
    EXPECT_FALSE(GatedFileUtils::destroyedWhileInside()) << "FileUtils was destroyed under a thread decoding ahead";
}

TEST_F(DirectorFixture, matrixStacksPushPopLoadAndMultiply)
{
    Director* director = Director::getInstance();
    const auto modelView = MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW;
    const auto projection = MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION;

    director->loadMatrix(modelView, translation(1.0f));
    director->pushMatrix(modelView);
    director->multiplyMatrix(modelView, translation(2.0f));
    EXPECT_FLOAT_EQ(director->getMatrix(modelView).m[12], 3.0f);
    director->loadIdentityMatrix(modelView);
    EXPECT_TRUE(director->getMatrix(modelView).isIdentity());
    director->popMatrix(modelView);
    EXPECT_FLOAT_EQ(director->getMatrix(modelView).m[12], 1.0f);

    // The last matrix of a stack stays.
    director->popMatrix(projection);
    EXPECT_TRUE(director->getMatrix(projection).isIdentity());

    // A kind outside the three touches nothing and reads the model-view top.
    const auto unknown = static_cast<MATRIX_STACK_TYPE>(7);
    director->loadMatrix(unknown, translation(9.0f));
    director->pushMatrix(unknown);
    director->popMatrix(unknown);
    EXPECT_FLOAT_EQ(director->getMatrix(unknown).m[12], 1.0f);

    director->resetMatrixStack();
    EXPECT_TRUE(director->getMatrix(modelView).isIdentity());
}

// Frame loop and scene stack. No GL view is installed: frames run the
// updates, the scene switch and the events without drawing anything.

#include <cstring>
#include <string>
#include <vector>

#include "2d/Scene.h"
#include "2d/TransitionScene.h"
#include "base/EventCustom.h"
#include "base/EventListenerCustom.h"
#include "support/DirectorMetrics.h"

namespace {

using Lines = std::vector<std::string>;

// A scene that writes its lifecycle calls into a shared log.
class LoggingScene : public kiln::Scene
{
public:
    static LoggingScene* create(const std::string& name, Lines* log)
    {
        auto* scene = new LoggingScene();
        scene->_name = name;
        scene->_log = log;
        scene->init();
        scene->autorelease();
        return scene;
    }
    void onEnter() override
    {
        _log->push_back(_name + " enter");
        Scene::onEnter();
    }
    void onExit() override
    {
        _log->push_back(_name + " exit");
        Scene::onExit();
    }
    void cleanup() override
    {
        _log->push_back(_name + " cleanup");
        Scene::cleanup();
    }

private:
    std::string _name;
    Lines* _log = nullptr;
};

class DirectorFrames : public ::testing::Test
{
protected:
    void TearDown() override { Director::destroyInstance(); }

    static void frame() { Director::getInstance()->mainLoop(); }

    Lines log;
};

} // namespace

TEST_F(DirectorFrames, pushedSceneCoversWithoutCleanupAndPoppedSceneIsCleanedUp)
{
    Director* director = Director::getInstance();
    director->runWithScene(LoggingScene::create("first", &log));
    frame();
    director->pushScene(LoggingScene::create("second", &log));
    EXPECT_FALSE(director->isSendCleanupToScene());
    frame();
    director->popScene();
    frame();
    EXPECT_EQ(log, (Lines{"first enter", "first exit", "second enter", "second exit", "second cleanup",
                          "first enter"}));
    EXPECT_EQ(director->getTotalFrames(), 3u);
}

TEST_F(DirectorFrames, popOfTheOnlySceneEndsTheDirectorAndPopOfNoneIsRefused)
{
    Director* director = Director::getInstance();
    // Nothing on the stack: refused, nothing ends.
    director->popScene();
    frame();
    EXPECT_EQ(Director::getInstance(), director);
    EXPECT_EQ(director->getTotalFrames(), 1u);

    director->runWithScene(LoggingScene::create("only", &log));
    frame();
    director->popScene();
    frame();
    // The purge released the director; a new one answers now.
    EXPECT_EQ(log, (Lines{"only enter", "only exit", "only cleanup"}));
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), 0u);
}

TEST_F(DirectorFrames, replaceSceneRulesAndStackLevels)
{
    Director* director = Director::getInstance();
    director->stopAnimation();
    // Before any scene runs, replace acts as run and starts the animation.
    director->replaceScene(LoggingScene::create("a", &log));
    frame();
    EXPECT_EQ(director->getTotalFrames(), 1u);

    LoggingScene* b = LoggingScene::create("b", &log);
    director->replaceScene(b);
    director->replaceScene(b);
    frame();
    EXPECT_EQ(log, (Lines{"a enter", "a exit", "a cleanup", "b enter"}));

    director->pushScene(LoggingScene::create("c", &log));
    frame();
    log.clear();
    director->popToSceneStackLevel(5);
    frame();
    EXPECT_TRUE(log.empty());
    director->popToRootScene();
    frame();
    EXPECT_EQ(log, (Lines{"c exit", "c cleanup", "b enter"}));

    director->popToSceneStackLevel(0);
    frame();
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), 0u);
}

TEST_F(DirectorFrames, transitionScenesTakeOverExitAndEntry)
{
    Director* director = Director::getInstance();
    director->runWithScene(LoggingScene::create("old", &log));
    frame();
    LoggingScene* incoming = LoggingScene::create("new", &log);
    director->replaceScene(kiln::TransitionScene::create(1.0f, incoming));
    frame();
    // The old scene gets no exit from the director; the transition enters the new one.
    EXPECT_EQ(log, (Lines{"old enter", "new enter"}));
    director->replaceScene(incoming);
    frame();
    // Coming from its transition, the new scene gets no second entry; the
    // transition exits the old one.
    EXPECT_EQ(log, (Lines{"old enter", "new enter", "old exit"}));
}

TEST_F(DirectorFrames, pausedFramesSkipUpdatesButStillDraw)
{
    Director* director = Director::getInstance();
    director->getEventDispatcher()->setEnabled(true);
    Lines events;
    for (const char* name : {Director::EVENT_BEFORE_UPDATE, Director::EVENT_AFTER_UPDATE, Director::EVENT_AFTER_VISIT,
                             Director::EVENT_AFTER_DRAW})
    {
        director->getEventDispatcher()->addCustomEventListener(
            name, [&events, name](kiln::EventCustom* event) {
                EXPECT_EQ(event->getUserData(), Director::getInstance());
                events.push_back(name);
            });
    }
    // Functions posted from other threads run in the scheduler's update.
    int ticks = 0;
    auto post = [&] { director->getScheduler()->performFunctionInMainThread([&ticks] { ++ticks; }); };
    director->runWithScene(kiln::Scene::create());

    post();
    frame();
    EXPECT_EQ(events, (Lines{"director_before_update", "director_after_update", "director_after_visit",
                             "director_after_draw"}));
    EXPECT_EQ(ticks, 1);

    const float interval = director->getAnimationInterval();
    director->pause();
    director->pause();
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), 0.25f);
    events.clear();
    post();
    frame();
    EXPECT_EQ(events, (Lines{"director_after_visit", "director_after_draw"}));
    EXPECT_EQ(ticks, 1);

    director->resume();
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), interval);
    frame();
    EXPECT_EQ(ticks, 2);
    // The first frame after resuming has a zero step.
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
}

TEST_F(DirectorFrames, aStopInOneFrameDoesNotStopTheNextFramesEvent)
{
    Director* director = Director::getInstance();
    kiln::EventDispatcher* dispatcher = director->getEventDispatcher();
    dispatcher->setEnabled(true);
    int frameNumber = 0;
    int laterCalls = 0;
    auto* first = kiln::EventListenerCustom::create(Director::EVENT_AFTER_DRAW, [&](kiln::EventCustom* event) {
        if (++frameNumber == 1)
            event->stopPropagation();
    });
    auto* later =
        kiln::EventListenerCustom::create(Director::EVENT_AFTER_DRAW, [&](kiln::EventCustom*) { ++laterCalls; });
    dispatcher->addEventListenerWithFixedPriority(first, 1);
    dispatcher->addEventListenerWithFixedPriority(later, 2);

    frame();
    EXPECT_EQ(laterCalls, 0);
    frame();
    frame();
    EXPECT_EQ(laterCalls, 2);
}

TEST_F(DirectorFrames, timeStepsAreZeroAfterStartsAndNeverNegative)
{
    struct Steps : Director
    {
        using Director::timeStepBetween;
    };
    const struct
    {
        timeval last, now;
        float step;
    } cases[] = {
        {{10, 0}, {10, 16000}, 0.016f},
        {{10, 900000}, {11, 100000}, 0.2f},
        // A stall is one long step.
        {{10, 0}, {13, 0}, 3.0f},
        // A clock that went back.
        {{10, 500000}, {9, 0}, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Steps::timeStepBetween(c.last, c.now), c.step, 1e-6f);

    Director* director = Director::getInstance();
    director->startAnimation();
    frame();
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    director->setNextDeltaTimeZero(true);
    frame();
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
}

TEST_F(DirectorFrames, aFixedNextTimeStepHoldsForOneFrameAndWinsOverAZeroStep)
{
    Director* director = Director::getInstance();
    director->startAnimation();
    director->setNextDeltaTime(0.5f);
    frame();
    EXPECT_EQ(director->getDeltaTime(), 0.5f);
    EXPECT_FALSE(director->isNextDeltaTimeZero());
    // The next frame goes back to the clock: a fresh start gives well below 0.5 s.
    frame();
    EXPECT_LT(director->getDeltaTime(), 0.5f);
}

TEST_F(DirectorFrames, afterARestartNothingIsDrawnUntilTheAnimationStarts)
{
    Director* director = Director::getInstance();
    director->runWithScene(LoggingScene::create("scene", &log));
    frame();
    director->restart();
    frame();
    EXPECT_EQ(log, (Lines{"scene enter", "scene exit", "scene cleanup"}));
    EXPECT_EQ(director->getRunningScene(), nullptr);
    const unsigned int frames = director->getTotalFrames();
    frame();
    EXPECT_EQ(director->getTotalFrames(), frames);
    director->startAnimation();
    frame();
    EXPECT_EQ(director->getTotalFrames(), frames + 1);
}

TEST_F(DirectorFrames, projectionsAndCoordinateConversion)
{
    kiln::testing::DirectorMetrics metrics(kiln::Size(1024, 768), Director::Projection::_3D);
    Director* director = Director::getInstance();
    EXPECT_NEAR(director->getZEye(), 664.015f, 1e-3f);

    int changes = 0;
    director->getEventDispatcher()->setEnabled(true);
    director->getEventDispatcher()->addCustomEventListener(Director::EVENT_PROJECTION_CHANGED,
                                                           [&](kiln::EventCustom*) { ++changes; });
    for (Director::Projection projection : {Director::Projection::_2D, Director::Projection::_3D})
    {
        director->setProjection(projection);
        for (const kiln::Vec2& p : {kiln::Vec2(0, 0), kiln::Vec2(100, 700), kiln::Vec2(512, 384)})
        {
            const kiln::Vec2 back = director->convertToUI(director->convertToGL(p));
            EXPECT_NEAR(back.x, p.x, 0.05f);
            EXPECT_NEAR(back.y, p.y, 0.05f);
        }
    }
    // Under 2D the UI origin is the top left corner of the window.
    director->setProjection(Director::Projection::_2D);
    EXPECT_NEAR(director->convertToGL(kiln::Vec2(0, 0)).y, 768.0f, 1e-3f);

    const Mat4 projectionTop = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, translation(5.0f));
    director->setProjection(Director::Projection::CUSTOM);
    EXPECT_EQ(director->getProjection(), Director::Projection::CUSTOM);
    EXPECT_EQ(std::memcmp(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION).m, projectionTop.m, sizeof(projectionTop.m)), 0);
    EXPECT_FLOAT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW).m[12], 5.0f);
    EXPECT_EQ(changes, 4);

    EXPECT_TRUE(director->getWinSizeInPixels().equals(kiln::Size(1024, 768)));
    EXPECT_TRUE(director->getVisibleSize().equals(kiln::Size::ZERO));
}

TEST_F(DirectorFixture, convertToGLMapsViewPointsThroughTheProjection)
{
    auto* director = kiln::testing::TestDirector::install();
    director->setWinSize(kiln::Size(1024.0f, 768.0f));
    Mat4 ortho;
    Mat4::createOrthographicOffCenter(0.0f, 1024.0f, 0.0f, 768.0f, -1024.0f, 1024.0f, &ortho);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, ortho);
    auto expectNear = [](const kiln::Vec2& actual, const kiln::Vec2& expected) {
        EXPECT_NEAR(actual.x, expected.x, 1e-3f);
        EXPECT_NEAR(actual.y, expected.y, 1e-3f);
    };

    expectNear(Director::getInstance()->convertToGL(kiln::Vec2(0.0f, 0.0f)), kiln::Vec2(0.0f, 768.0f));
    expectNear(Director::getInstance()->convertToGL(kiln::Vec2(1024.0f, 768.0f)), kiln::Vec2(1024.0f, 0.0f));

    // Under the identity the result is in clip coordinates.
    Director::getInstance()->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    expectNear(Director::getInstance()->convertToGL(kiln::Vec2(256.0f, 192.0f)), kiln::Vec2(-0.5f, 0.5f));

    // Without a window size there is nothing to convert against.
    director->setWinSize(kiln::Size::ZERO);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(Director::getInstance()->convertToGL(kiln::Vec2(1.0f, 2.0f)).equals(kiln::Vec2::ZERO));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("cannot convert (1, 2)"), std::string::npos);
}

TEST_F(DirectorFrames, drawCountersStartAfreshForEachFrameOfTheScene)
{
    Director* director = Director::getInstance();
    director->runWithScene(kiln::Scene::create());
    frame();
    director->getRenderer()->addDrawnBatches(5);
    director->getRenderer()->addDrawnVertices(30);
    frame();
    // An empty scene draws nothing, so nothing of the earlier counts is left.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
    EXPECT_EQ(director->getRenderer()->getDrawnVertices(), 0);
}

// Frames left out when nothing changed. No GL view: what is checked here is
// which frames are drawn and what every frame still does; the pictures are
// compared in the GL suites of the frame-skipping tests.

TEST_F(DirectorFrames, aFrameLeftOutStillStepsTimeRunsUpdatesAndCounts)
{
    Director* director = Director::getInstance();
    director->getEventDispatcher()->setEnabled(true);
    Lines events;
    for (const char* name : {Director::EVENT_BEFORE_UPDATE, Director::EVENT_AFTER_UPDATE, Director::EVENT_AFTER_VISIT,
                             Director::EVENT_AFTER_DRAW})
        director->getEventDispatcher()->addCustomEventListener(name,
                                                              [&events, name](kiln::EventCustom*) { events.push_back(name); });
    int ticks = 0;
    director->getScheduler()->schedule([&ticks](float) { ++ticks; }, this, 0.0f, false, "tick");
    director->setSkipsUnchangedFrames(true);
    director->runWithScene(kiln::Scene::create());
    frame();
    EXPECT_TRUE(director->isLastFrameDrawn());
    const unsigned drawn = director->getDrawnFrames();
    const unsigned frames = director->getTotalFrames();
    int lastTicks = ticks;

    for (int i = 0; i < 3; ++i)
    {
        events.clear();
        director->setNextDeltaTime(0.25f);
        frame();
        EXPECT_FALSE(director->isLastFrameDrawn());
        EXPECT_EQ(director->getDeltaTime(), 0.25f);
        EXPECT_EQ(events, (Lines{"director_before_update", "director_after_update"}));
        EXPECT_EQ(ticks, lastTicks + 1);
        lastTicks = ticks;
    }
    EXPECT_EQ(director->getTotalFrames(), frames + 3);
    EXPECT_EQ(director->getDrawnFrames(), drawn);

    // Paused, a frame left out runs no update either (the pause itself,
    // restarting the animation at its slower interval, is drawn once).
    director->pause();
    frame();
    events.clear();
    frame();
    EXPECT_FALSE(director->isLastFrameDrawn());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ticks, lastTicks);
    director->resume();
    frame();
    EXPECT_EQ(ticks, lastTicks + 1);
    director->getScheduler()->unschedule("tick", this);
}

TEST_F(DirectorFrames, whatChangesAndShowsIsDrawnInTheNextFrameAndNothingElse)
{
    struct Case
    {
        const char* change;
        std::function<void(kiln::Node* shown, kiln::Node* underHidden, kiln::Node* outside)> apply;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"a shown node moves", [](kiln::Node* n, kiln::Node*, kiln::Node*) { n->setPosition(5, 6); }, true},
        {"a shown node turns", [](kiln::Node* n, kiln::Node*, kiln::Node*) { n->setRotation(30); }, true},
        {"a shown node is hidden", [](kiln::Node* n, kiln::Node*, kiln::Node*) { n->setVisible(false); }, true},
        {"a shown node is ordered", [](kiln::Node* n, kiln::Node*, kiln::Node*) { n->setLocalZOrder(3); }, true},
        {"a shown node is ordered globally", [](kiln::Node* n, kiln::Node*, kiln::Node*) { n->setGlobalZOrder(1); }, true},
        {"a shown node is coloured", [](kiln::Node* n, kiln::Node*, kiln::Node*) { n->setColor(kiln::Color3B::RED); }, true},
        {"a shown node fades", [](kiln::Node* n, kiln::Node*, kiln::Node*) { n->setOpacity(10); }, true},
        {"a shown node is resized", [](kiln::Node* n, kiln::Node*, kiln::Node*) { n->setContentSize(kiln::Size(3, 4)); }, true},
        {"a node joins the scene", [](kiln::Node* n, kiln::Node*, kiln::Node* o) { n->addChild(o); }, true},
        {"a shown node leaves", [](kiln::Node* n, kiln::Node*, kiln::Node*) { n->removeFromParentAndCleanup(false); }, true},
        {"its drawing says so", [](kiln::Node* n, kiln::Node*, kiln::Node*) { n->markPictureChanged(); }, true},
        {"anything says so", [](kiln::Node*, kiln::Node*, kiln::Node*) { Director::getInstance()->setNeedsRedraw(); }, true},
        {"a shown node is set to what it is",
         [](kiln::Node* n, kiln::Node*, kiln::Node*) {
             n->setPosition(n->getPosition());
             n->setVisible(true);
             n->setColor(n->getColor());
             n->setOpacity(n->getOpacity());
         },
         false},
        {"a node below a hidden one moves", [](kiln::Node*, kiln::Node* h, kiln::Node*) { h->setPosition(7, 7); }, false},
        {"a node out of the scene moves", [](kiln::Node*, kiln::Node*, kiln::Node* o) { o->setPosition(7, 7); }, false},
        {"a hidden drawing says so", [](kiln::Node*, kiln::Node* h, kiln::Node*) { h->markPictureChanged(); }, false},
    };
    Director* director = Director::getInstance();
    director->setSkipsUnchangedFrames(true);
    for (const Case& c : cases)
    {
        kiln::Scene* scene = kiln::Scene::create();
        kiln::Node* shown = kiln::Node::create();
        kiln::Node* hidden = kiln::Node::create();
        kiln::Node* underHidden = kiln::Node::create();
        kiln::Node* outside = kiln::Node::create();
        for (kiln::Node* node : {shown, hidden, underHidden, outside})
            node->retain();
        scene->addChild(shown);
        scene->addChild(hidden);
        hidden->addChild(underHidden);
        hidden->setVisible(false);
        director->replaceScene(scene);
        frame();
        frame();
        EXPECT_FALSE(director->isLastFrameDrawn()) << c.change;
        c.apply(shown, underHidden, outside);
        frame();
        EXPECT_EQ(director->isLastFrameDrawn(), c.drawn) << c.change;
        frame();
        EXPECT_FALSE(director->isLastFrameDrawn()) << c.change << ", the frame after";
        for (kiln::Node* node : {shown, hidden, underHidden, outside})
            node->release();
    }
}
