/*
 * Plays scene transitions through the real director, with a window, scenes and a clock that the
 * test controls. Stage opens the director and moves it on in fixed steps, and the watched scenes
 * record when they enter, leave, tick and are touched. One fixture looks only at node state such
 * as position, scale and visibility; the other adds a GL context, so that frames can be read back
 * as pixels. A stage has to be opened before use and closed before its log goes away, because
 * scenes still write to the log while they are taken down.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "2d/GridGLFixture.h"
#include "2d/Layer.h"
#include "2d/NodeGrid.h"
#include "2d/RenderTexture.h"
#include "2d/Scene.h"
#include "2d/TransitionCrossFade.h"
#include "2d/TransitionFade.h"
#include "2d/TransitionFadeBL.h"
#include "2d/TransitionFadeDown.h"
#include "2d/TransitionFadeTR.h"
#include "2d/TransitionFadeUp.h"
#include "2d/TransitionFlipAngular.h"
#include "2d/TransitionFlipX.h"
#include "2d/TransitionFlipY.h"
#include "2d/TransitionJumpZoom.h"
#include "2d/TransitionMoveInB.h"
#include "2d/TransitionMoveInL.h"
#include "2d/TransitionMoveInR.h"
#include "2d/TransitionMoveInT.h"
#include "2d/TransitionRotoZoom.h"
#include "2d/TransitionScene.h"
#include "2d/TransitionShrinkGrow.h"
#include "2d/TransitionSlideInB.h"
#include "2d/TransitionSlideInL.h"
#include "2d/TransitionSlideInR.h"
#include "2d/TransitionSlideInT.h"
#include "2d/TransitionSplitCols.h"
#include "2d/TransitionSplitRows.h"
#include "2d/TransitionTurnOffTiles.h"
#include "2d/TransitionZoomFlipAngular.h"
#include "2d/TransitionZoomFlipX.h"
#include "2d/TransitionZoomFlipY.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "platform/GLView.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "support/DirectorMetrics.h"

using kiln::Color3B;
using kiln::Color4B;
using kiln::Director;
using kiln::LayerColor;
using kiln::Scene;
using kiln::Size;
using kiln::TransitionScene;
using kiln::Vec2;

namespace {

using Lines = std::vector<std::string>;
using Pixels = std::vector<uint8_t>;

// A window stand-in: touches are handed in by the test, and the frame is
// read back at the swap, after everything of it has been drawn.
class FrameView : public kiln::GLView
{
public:
    void end() override {}
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override
    {
        if (readAtSwap)
        {
            // Sized before the read, since glReadPixels writes straight into the vector: four
            // bytes for each pixel. The width and height must therefore be set before readAtSwap
            // is turned on.
            lastFrame.assign(static_cast<size_t>(readWidth) * readHeight * 4, 0);
            // Rows follow each other without padding, whatever pack alignment was set before, so
            // the pixel at (x, y) starts at byte (y * width + x) * 4.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, readWidth, readHeight, GL_RGBA, GL_UNSIGNED_BYTE, lastFrame.data());
        }
    }
    void setIMEKeyboardState(bool) override {}
    void* getCocoaWindow() override { return nullptr; }

    // Off by default, so that only frames a test asks for pay for the read.
    bool readAtSwap = false;
    int readWidth = 0;
    int readHeight = 0;
    Pixels lastFrame;
};

// A scene that writes its lifecycle into a shared log, counts its own
// timer's ticks and the touches that reach its listener.
class WatchedScene : public Scene
{
public:
    // Sets the name and the log before anything can enter the scene, as the lifecycle methods
    // write through the log pointer without a check. The timer and the listener hold the bare
    // scene pointer and add no reference of their own.
    static WatchedScene* create(const std::string& name, Lines* log, const Color4B& colour)
    {
        auto* scene = new WatchedScene();
        scene->_name = name;
        scene->_log = log;
        scene->init();
        scene->autorelease();
        scene->addChild(LayerColor::create(colour));
        // Ticks show whether the scheduler still serves this scene; the count has to stand still
        // once the scene has left.
        scene->schedule([scene](float) { ++scene->ticks; }, "watch");
        auto* listener = kiln::EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [scene](kiln::Touch*, kiln::Event*) {
            ++scene->touches;
            return true;
        };
        // Tied to the scene's place in the graph and not to a fixed priority, so a tap counts for
        // the scene only while it is taking part.
        scene->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);
        return scene;
    }
    void onEnter() override
    {
        // Written before the base call, so a line stands ahead of whatever the base sets off. The
        // other two lifecycle methods keep the same order.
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

    int ticks = 0;
    int touches = 0;

private:
    std::string _name;
    // Not owned. It must live as long as the scene, whose last lines can come when the stage
    // closes.
    Lines* _log = nullptr;
};

// Drives the director as the application does, in fixed steps: the actions
// and timers advance by dt in the scheduler, then the director draws a frame
// with a zero step (and switches scenes, when one is pending).
class Stage
{
public:
    // Frame and design size are equal, so one point is one pixel and expected positions can be
    // read as window coordinates.
    void open(float width, float height)
    {
        director = Director::getInstance();
        view = new FrameView();
        view->setFrameSize(width, height);
        view->setDesignResolutionSize(width, height, ResolutionPolicy::SHOW_ALL);
        director->setOpenGLView(view);
        director->setProjection(Director::Projection::_2D);
        // The event goes through the director's dispatcher, so it is not counted while a
        // transition has that dispatcher switched off. The callback keeps the stage's address, so
        // the stage must stay in place until close removes the listener.
        frameEvents = kiln::EventListenerCustom::create(Director::EVENT_AFTER_DRAW, [this](kiln::EventCustom*) {
            ++afterDrawEvents;
        });
        director->getEventDispatcher()->addEventListenerWithFixedPriority(frameEvents, 1);
    }

    void close()
    {
        // Makes a close without an open, or a second one, do nothing; a test may then close and
        // reopen the stage itself and leave the last close to the teardown.
        if (!director)
            return;
        // Everything that refers to the director goes before the director does: the listener, the
        // view's reference from new, the autoreleased objects in the pool and the scenes held by
        // the test.
        director->getEventDispatcher()->removeEventListener(frameEvents);
        view->release();
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        // Scenes leave their listeners with the director's dispatcher.
        for (Scene* scene : kept)
            scene->release();
        kept.clear();
        Director::destroyInstance();
        // The program and state caches are process-wide, so they are emptied here and the next
        // stage starts without entries from this one.
        kiln::GLProgramCache::destroyInstance();
        kiln::GL::invalidateStateCache();
        director = nullptr;
    }

    void frame()
    {
        // Without this the director would advance by the real time since its last frame, and
        // results would depend on the speed of the machine.
        director->setNextDeltaTimeZero(true);
        director->mainLoop();
    }

    void step(float dt)
    {
        // The scheduler goes first, so the frame shows the state after dt, and a scene switch
        // asked for in this tick is made in the same step.
        director->getScheduler()->update(dt);
        frame();
    }

    // Frames of dt until the scene runs; false when it does not within the limit.
    bool runUntil(Scene* scene, float dt, int limit = 200)
    {
        // The scene is tested before each step, so one that already runs costs no step, and once
        // more after the last. With the default limit and steps of 0.1 that allows 20 seconds.
        for (int i = 0; i < limit; ++i)
        {
            if (director->getRunningScene() == scene)
                return true;
            step(dt);
        }
        return director->getRunningScene() == scene;
    }

    // A tap in the middle of the window.
    void tap()
    {
        // One finger with id 0, pressed and lifted at the same point, so that no touch is left
        // open to disturb the next tap.
        intptr_t id = 0;
        const Size& size = director->getWinSize();
        float x = size.width / 2;
        float y = size.height / 2;
        view->handleTouchesBegin(1, &id, &x, &y);
        view->handleTouchesEnd(1, &id, &x, &y);
    }

    // Held by the test, so that scenes can be looked at after the director
    // has let them go.
    WatchedScene* watched(const std::string& name, Lines* log, const Color4B& colour)
    {
        WatchedScene* scene = WatchedScene::create(name, log, colour);
        // The matching release is in close, which walks the kept list.
        scene->retain();
        kept.push_back(scene);
        return scene;
    }

    Director* director = nullptr;
    FrameView* view = nullptr;
    std::vector<Scene*> kept;
    kiln::EventListenerCustom* frameEvents = nullptr;
    // Not reset by close, so tests compare it with an earlier reading instead of with a fixed
    // number.
    int afterDrawEvents = 0;
};

using Creator = std::function<TransitionScene*(float, Scene*)>;

// Pairs a factory with the name that failure traces show.
struct TransitionCase
{
    const char* name;
    Creator create;
};

// One table for the test that plays them all, built at the first call and handed out by reference.
// Each entry uses its class's default arguments, so a new transition gets the end-state checks by
// adding a row here.
const std::vector<TransitionCase>& allTransitions()
{
    static const std::vector<TransitionCase> cases = {
        {"RotoZoom", [](float d, Scene* s) { return kiln::TransitionRotoZoom::create(d, s); }},
        {"JumpZoom", [](float d, Scene* s) { return kiln::TransitionJumpZoom::create(d, s); }},
        {"MoveInL", [](float d, Scene* s) { return kiln::TransitionMoveInL::create(d, s); }},
        {"MoveInR", [](float d, Scene* s) { return kiln::TransitionMoveInR::create(d, s); }},
        {"MoveInT", [](float d, Scene* s) { return kiln::TransitionMoveInT::create(d, s); }},
        {"MoveInB", [](float d, Scene* s) { return kiln::TransitionMoveInB::create(d, s); }},
        {"SlideInL", [](float d, Scene* s) { return kiln::TransitionSlideInL::create(d, s); }},
        {"SlideInR", [](float d, Scene* s) { return kiln::TransitionSlideInR::create(d, s); }},
        {"SlideInT", [](float d, Scene* s) { return kiln::TransitionSlideInT::create(d, s); }},
        {"SlideInB", [](float d, Scene* s) { return kiln::TransitionSlideInB::create(d, s); }},
        {"ShrinkGrow", [](float d, Scene* s) { return kiln::TransitionShrinkGrow::create(d, s); }},
        {"FlipX", [](float d, Scene* s) { return kiln::TransitionFlipX::create(d, s); }},
        {"FlipY", [](float d, Scene* s) { return kiln::TransitionFlipY::create(d, s); }},
        {"FlipAngular", [](float d, Scene* s) { return kiln::TransitionFlipAngular::create(d, s); }},
        {"ZoomFlipX", [](float d, Scene* s) { return kiln::TransitionZoomFlipX::create(d, s); }},
        {"ZoomFlipY", [](float d, Scene* s) { return kiln::TransitionZoomFlipY::create(d, s); }},
        {"ZoomFlipAngular", [](float d, Scene* s) { return kiln::TransitionZoomFlipAngular::create(d, s); }},
        {"Fade", [](float d, Scene* s) { return kiln::TransitionFade::create(d, s); }},
        {"CrossFade", [](float d, Scene* s) { return kiln::TransitionCrossFade::create(d, s); }},
        {"TurnOffTiles", [](float d, Scene* s) { return kiln::TransitionTurnOffTiles::create(d, s); }},
        {"SplitCols", [](float d, Scene* s) { return kiln::TransitionSplitCols::create(d, s); }},
        {"SplitRows", [](float d, Scene* s) { return kiln::TransitionSplitRows::create(d, s); }},
        {"FadeTR", [](float d, Scene* s) { return kiln::TransitionFadeTR::create(d, s); }},
        {"FadeBL", [](float d, Scene* s) { return kiln::TransitionFadeBL::create(d, s); }},
        {"FadeUp", [](float d, Scene* s) { return kiln::TransitionFadeUp::create(d, s); }},
        {"FadeDown", [](float d, Scene* s) { return kiln::TransitionFadeDown::create(d, s); }},
    };
    return cases;
}

// Checks that a transition left nothing of its animation on a scene. The anchor point is left out
// on purpose, since the shrink-and-grow transition keeps the anchors it sets.
void expectReset(Scene* scene, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(scene->getPosition(), Vec2(0, 0));
    EXPECT_FLOAT_EQ(scene->getScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(scene->getScaleY(), 1.0f);
    EXPECT_FLOAT_EQ(scene->getRotation(), 0.0f);
    EXPECT_TRUE(scene->isVisible());
}

// Pure red and pure blue share no channel, so a blend of the two scenes can be taken apart pixel
// by pixel.
const Color4B kRed(255, 0, 0, 255);
const Color4B kBlue(0, 0, 255, 255);

// Transitions that need no grid or picture, on a director without GL.
class TransitionSceneFrames : public ::testing::Test
{
protected:
    void SetUp() override { stage.open(1024, 768); }
    // The stage is closed here and not left to the destructors: the log is declared after the
    // stage, so it is destroyed first, and the scenes need it until they are gone.
    void TearDown() override { stage.close(); }

    WatchedScene* startWith(const std::string& name)
    {
        WatchedScene* scene = stage.watched(name, &log, kRed);
        stage.director->runWithScene(scene);
        // The director only notes the scene in runWithScene; drawing a frame is what makes it the
        // running one, which a following transition needs as its outgoing scene.
        stage.frame();
        return scene;
    }

    Stage stage;
    Lines log;
};

} // namespace

TEST_F(TransitionSceneFrames, refusesNoSceneAndTheRunningSceneAndStartsFromAnEmptyScene)
{
    // Refused by the plain base, by a type with an orientation and by one with a colour, as each
    // is made through its own create.
    EXPECT_EQ(TransitionScene::create(1.0f, nullptr), nullptr);
    EXPECT_EQ(kiln::TransitionFlipX::create(1.0f, nullptr), nullptr);
    EXPECT_EQ(kiln::TransitionFade::create(1.0f, nullptr, Color3B::RED), nullptr);

    // Nothing runs yet: the outgoing scene is a fresh empty one.
    WatchedScene* first = stage.watched("first", &log, kRed);
    TransitionScene* opening = kiln::TransitionMoveInL::create(0.5f, first);
    ASSERT_NE(opening, nullptr);
    ASSERT_NE(opening->getOutScene(), nullptr);
    EXPECT_EQ(opening->getOutScene()->getChildrenCount(), 1); // its default camera
    stage.director->runWithScene(opening);
    // Stops the test on failure, because the refusals below mean something only while this scene
    // is running.
    ASSERT_TRUE(stage.runUntil(first, 0.1f));

    // The same scene would be both incoming and outgoing, so create gives null.
    EXPECT_EQ(TransitionScene::create(1.0f, first), nullptr);
    EXPECT_EQ(kiln::TransitionSlideInL::create(1.0f, first), nullptr);
    EXPECT_EQ(kiln::TransitionZoomFlipY::create(1.0f, first, TransitionScene::Orientation::DOWN_OVER), nullptr);
}

TEST_F(TransitionSceneFrames, finishSwitchesOnlyFromALaterTick)
{
    WatchedScene* outgoing = startWith("out");
    WatchedScene* incoming = stage.watched("in", &log, kBlue);
    TransitionScene* transition = kiln::TransitionMoveInR::create(0.2f, incoming);
    stage.director->replaceScene(transition);
    stage.frame();
    ASSERT_EQ(stage.director->getRunningScene(), transition);

    // Puts both scenes out of place by hand, so the values found after finish can only come from
    // its reset and not from the transition never having moved them.
    incoming->setPosition(30, 40);
    incoming->setScale(2.0f);
    outgoing->setRotation(15.0f);
    transition->finish();
    expectReset(incoming, "incoming");
    // Hidden but already turned back: the outgoing scene stays out of sight until the switch is
    // asked for.
    EXPECT_FALSE(outgoing->isVisible());
    EXPECT_FLOAT_EQ(outgoing->getRotation(), 0.0f);
    // The timer's first tick only starts its clock; the second asks for the
    // switch, which the director makes in its next frame.
    stage.director->getScheduler()->update(0.01f);
    EXPECT_FALSE(outgoing->isVisible());
    stage.director->getScheduler()->update(0.01f);
    // The request for the switch is also what shows the outgoing scene again, while the transition
    // is still the running scene.
    EXPECT_TRUE(outgoing->isVisible());
    EXPECT_EQ(stage.director->getRunningScene(), transition);
    stage.frame();
    EXPECT_EQ(stage.director->getRunningScene(), incoming);
}

TEST_F(TransitionSceneFrames, slideAndMovePositionsAndTheZoomsAnchors)
{
    WatchedScene* outgoing = startWith("out");
    WatchedScene* incoming = stage.watched("in", &log, kBlue);
    stage.director->replaceScene(kiln::TransitionSlideInL::create(1.0f, incoming));
    stage.frame();
    // The incoming scene starts at -(1024 - 0.5), so it overlaps its neighbour by half a point.
    EXPECT_FLOAT_EQ(incoming->getPositionX(), -1023.5f);
    // This step only starts the actions' clocks; the five that follow bring the slide to half its
    // second.
    stage.step(0.1f);
    for (int i = 0; i < 5; ++i)
        stage.step(0.1f);
    // Both scenes have moved by the same distance.
    EXPECT_NEAR(incoming->getPositionX() + 1023.5f, outgoing->getPositionX(), 1e-3f);
    EXPECT_GT(outgoing->getPositionX(), 0.0f);
    ASSERT_TRUE(stage.runUntil(incoming, 0.1f));
    expectReset(outgoing, "outgoing");

    WatchedScene* third = stage.watched("third", &log, kRed);
    stage.director->replaceScene(kiln::TransitionShrinkGrow::create(1.0f, third));
    stage.frame();
    // The two scenes shrink and grow around points a third of the width from either side: the new
    // one at 2 / 3, the old one at 1 / 3.
    EXPECT_EQ(third->getAnchorPoint(), Vec2(2 / 3.0f, 0.5f));
    EXPECT_EQ(incoming->getAnchorPoint(), Vec2(1 / 3.0f, 0.5f));
    EXPECT_FLOAT_EQ(third->getScaleX(), 0.001f);
    ASSERT_TRUE(stage.runUntil(third, 0.1f));
    // The anchors stay as set.
    EXPECT_EQ(third->getAnchorPoint(), Vec2(2 / 3.0f, 0.5f));
    expectReset(third, "after the shrink");
}

TEST_F(TransitionSceneFrames, flipsShowOneSceneAtATimeAndTheYFlipsTurnTheOtherWay)
{
    struct Case
    {
        const char* name;
        Creator create;
    };
    const std::vector<Case> cases = {
        {"FlipX", [](float d, Scene* s) { return kiln::TransitionFlipX::create(d, s); }},
        {"FlipY", [](float d, Scene* s) { return kiln::TransitionFlipY::create(d, s); }},
        {"ZoomFlipAngular", [](float d, Scene* s) { return kiln::TransitionZoomFlipAngular::create(d, s); }},
    };
    WatchedScene* current = startWith("start");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WatchedScene* next = stage.watched(c.name, &log, kBlue);
        // The cast is unchecked, so each entry in the table above has to be a transition that
        // derives from the oriented class.
        auto* flip = static_cast<kiln::TransitionSceneOriented*>(c.create(1.0f, next));
        ASSERT_NE(flip, nullptr);
        // The Y flips' default, 0, turns as 1 does for the others.
        const bool isY = std::string(c.name) == "FlipY";
        // The number is compared because the same value has different names for the two axes; of
        // these cases only FlipY defaults to 0.
        EXPECT_EQ(static_cast<int>(flip->getOrientation()), isY ? 0 : 1);
        stage.director->replaceScene(flip);
        stage.frame();
        // Starts the clocks. Three more steps reach 0.3 s, where the old scene still shows, and
        // another four reach 0.7 s, where the new one has taken over. Both looks keep well away
        // from the change at 0.5 s.
        stage.step(0.1f);
        for (int i = 0; i < 3; ++i)
            stage.step(0.1f);
        EXPECT_TRUE(current->isVisible());
        EXPECT_FALSE(next->isVisible());
        for (int i = 0; i < 4; ++i)
            stage.step(0.1f);
        EXPECT_FALSE(current->isVisible());
        EXPECT_TRUE(next->isVisible());
        ASSERT_TRUE(stage.runUntil(next, 0.1f));
        expectReset(next, "incoming");
        expectReset(current, "outgoing");
        // The scene just reached is the running one, so it becomes the outgoing scene of the next
        // case.
        current = next;
    }
}

TEST_F(TransitionSceneFrames, zoomsKeepTheIncomingSceneSmallUntilTheirEnd)
{
    struct Case
    {
        const char* name;
        Creator create;
        // The scale right after the transition's first frame: 0.001 for the spinning zoom, 0.5 for
        // the other two.
        float startScale;
    };
    const std::vector<Case> cases = {
        {"RotoZoom", [](float d, Scene* s) { return kiln::TransitionRotoZoom::create(d, s); }, 0.001f},
        {"JumpZoom", [](float d, Scene* s) { return kiln::TransitionJumpZoom::create(d, s); }, 0.5f},
        {"ZoomFlipX", [](float d, Scene* s) { return kiln::TransitionZoomFlipX::create(d, s); }, 0.5f},
    };
    startWith("start");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WatchedScene* next = stage.watched(c.name, &log, kBlue);
        stage.director->replaceScene(c.create(1.0f, next));
        stage.frame();
        // Checked before time has passed, so this is the value set on entering and not one an
        // action has produced.
        EXPECT_FLOAT_EQ(next->getScaleX(), c.startScale);
        // The first of the five steps starts the clocks, so 0.4 s of the 1 s have been played at
        // the next check.
        for (int i = 0; i < 5; ++i)
            stage.step(0.1f);
        // Still at its start size when the first half ends.
        EXPECT_NEAR(next->getScaleX(), c.startScale, 1e-4f);
        ASSERT_TRUE(stage.runUntil(next, 0.1f));
        EXPECT_FLOAT_EQ(next->getScaleX(), 1.0f);
    }
}

// A replace or a push in the middle of a transition cuts it short: the
// incoming scene it had entered leaves with its timer and its listener.
TEST_F(TransitionSceneFrames, aSwitchDuringATransitionExitsTheDroppedIncomingScene)
{
    // The third case differs in that the transition has already asked for its incoming scene, so
    // the push meets a switch that has not been made yet.
    enum class Cut
    {
        REPLACE_MID_WAY,
        PUSH_MID_WAY,
        PUSH_WHILE_THE_SWITCH_IS_PENDING,
    };
    for (Cut cut : {Cut::REPLACE_MID_WAY, Cut::PUSH_MID_WAY, Cut::PUSH_WHILE_THE_SWITCH_IS_PENDING})
    {
        SCOPED_TRACE(static_cast<int>(cut));
        // The fixture's setup has already opened a stage, and a push leaves scenes on the
        // director's stack. A new director for each case keeps one cut from affecting the next.
        stage.close();
        stage.open(1024, 768);
        // Cleared after the close, as scenes that are taken down may still add lines.
        log.clear();
        WatchedScene* outgoing = startWith("out");
        WatchedScene* incoming = stage.watched("in", &log, kBlue);
        WatchedScene* other = stage.watched("other", &log, kRed);
        TransitionScene* transition = kiln::TransitionMoveInL::create(1.0f, incoming);
        stage.director->replaceScene(transition);
        stage.frame();
        stage.step(0.1f);
        stage.step(0.1f);
        // Makes sure there is something to drop: the incoming scene has been entered by the
        // transition itself.
        ASSERT_TRUE(incoming->isRunning());

        if (cut == Cut::PUSH_WHILE_THE_SWITCH_IS_PENDING)
        {
            // Up to the tick in which the transition asks for its scene: finish
            // hides the outgoing scene, the request shows it again.
            bool finished = false;
            // Only the scheduler moves here, so no frame can carry out the switch. Thirty ticks of
            // 0.1 make 3 s, well beyond the transition's 1 s.
            for (int i = 0; i < 30; ++i)
            {
                stage.director->getScheduler()->update(0.1f);
                // Stays true once the outgoing scene has been seen hidden. Without it, the scene's
                // visibility before finish would be taken for the moment of the request.
                finished = finished || !outgoing->isVisible();
                if (finished && outgoing->isVisible())
                    break;
            }
            ASSERT_TRUE(finished && outgoing->isVisible());
            ASSERT_EQ(stage.director->getRunningScene(), transition);
        }
        if (cut == Cut::REPLACE_MID_WAY)
            stage.director->replaceScene(other);
        else
            stage.director->pushScene(other);
        // A single frame has to be enough to make the other scene the running one.
        stage.frame();

        EXPECT_EQ(stage.director->getRunningScene(), other);
        EXPECT_TRUE(other->isRunning());
        EXPECT_FALSE(incoming->isRunning());
        // Both counts are taken after the switch. Two more steps must leave the dropped scene's
        // count alone and raise the other's, which shows the timers follow the scenes.
        const int ticks = incoming->ticks;
        const int otherTicks = other->ticks;
        stage.step(0.1f);
        stage.step(0.1f);
        EXPECT_EQ(incoming->ticks, ticks);
        EXPECT_GT(other->ticks, otherTicks);
        // The tap must reach only the new scene. This also shows that touches work again although
        // the transition never came to its own end.
        stage.tap();
        EXPECT_EQ(incoming->touches, 0);
        EXPECT_EQ(other->touches, 1);
        // Exactly one of each: a zero would mean the scene was never told to leave, and a two that
        // both the transition and the director told it.
        EXPECT_EQ(std::count(log.begin(), log.end(), "in exit"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "other enter"), 1);
    }
}

namespace {

// The director on the GL context, drawing the 256 x 256 window.
class GLTransitionScene : public kiln::testing::GridGLFixture
{
protected:
    void SetUp() override
    {
        GridGLFixture::SetUp();
        // The base may have skipped or failed for want of a context, and then no director is
        // opened.
        if (IsSkipped() || HasFatalFailure())
            return;
        stage.open(kWidth, kHeight);
        stage.view->readWidth = kWidth;
        stage.view->readHeight = kHeight;
    }

    void TearDown() override
    {
        // The stage goes first, while the fixture's context is still there for the GL objects it
        // frees. After a failed setup its director is null and close returns at once.
        if (!IsSkipped())
            stage.close();
        GridGLFixture::TearDown();
    }

    WatchedScene* startWith(const std::string& name, const Color4B& colour = kRed)
    {
        WatchedScene* scene = stage.watched(name, &log, colour);
        stage.director->runWithScene(scene);
        stage.frame();
        return scene;
    }

    // Runs a red scene, starts a transition of 1 s to the scene and takes the
    // first scheduler tick, which starts the actions' clocks.
    void begin(const Creator& create, Scene* in, float dt = 0.05f)
    {
        // A new red scene each time, so the outgoing picture is plain red whatever the previous
        // block left running.
        stage.director->replaceScene(stage.watched("red", &log, kRed));
        stage.frame();
        stage.director->replaceScene(create(1.0f, in));
        stage.frame();
        stage.step(dt);
        // Kept so that frameAfter can turn seconds into steps of the same length.
        _dt = dt;
    }

    // Steps on by the seconds and returns the last frame drawn.
    Pixels frameAfter(float seconds)
    {
        // Rounded because a quotient such as 0.3 / 0.05 may come out just under 6, and truncation
        // would lose a whole step.
        const int steps = static_cast<int>(std::lround(seconds / _dt));
        // All steps but the last run without reading. The last one is taken in any case, so even 0
        // seconds moves the clock by one step.
        for (int i = 0; i < steps - 1; ++i)
            stage.step(_dt);
        stage.view->readAtSwap = true;
        stage.step(_dt);
        stage.view->readAtSwap = false;
        return stage.view->lastFrame;
    }

    float _dt = 0.05f;

    // Counts pixels whose red, green and blue each lie within the tolerance; alpha is ignored. The
    // bytes are widened to int before the subtraction, so a negative difference is handled by abs.
    static int countNear(const Pixels& pixels, int r, int g, int b, int tolerance = 8)
    {
        int count = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        {
            if (std::abs(pixels[i] - r) <= tolerance && std::abs(pixels[i + 1] - g) <= tolerance &&
                std::abs(pixels[i + 2] - b) <= tolerance)
                ++count;
        }
        return count;
    }

    Stage stage;
    Lines log;
};

// Stands in for the second picture failing, as a render texture can.
class CrossFadeWithoutSecondPicture : public kiln::TransitionCrossFade
{
public:
    static CrossFadeWithoutSecondPicture* create(float duration, Scene* scene)
    {
        auto* transition = new CrossFadeWithoutSecondPicture();
        transition->initWithDuration(duration, scene);
        transition->autorelease();
        return transition;
    }

    // Counts the requests, including the one that is answered with null.
    int pictures = 0;

protected:
    kiln::RenderTexture* createPicture(Scene* scene) override
    {
        // The count goes up before it is compared, so the first request gets a real picture and
        // each later one null.
        return ++pictures == 1 ? TransitionCrossFade::createPicture(scene) : nullptr;
    }
};

// Shows the grid its tiled effect uses.
class WatchedTurnOffTiles : public kiln::TransitionTurnOffTiles
{
public:
    static WatchedTurnOffTiles* create(float duration, Scene* scene)
    {
        auto* transition = new WatchedTurnOffTiles();
        transition->initWithDuration(duration, scene);
        transition->autorelease();
        return transition;
    }

    // Reads the grid from the node that holds the outgoing scene. Zero stands for no grid, so a
    // caller that comes too early sees a wrong size and not a crash.
    Size gridSize() const
    {
        kiln::GridBase* grid = _outSceneProxy->getGrid();
        return grid ? grid->getGridSize() : Size::ZERO;
    }
};

} // namespace

TEST_F(GLTransitionScene, everyTransitionEndsWithTheIncomingSceneRunningAndResetAlsoAtDurationZero)
{
    WatchedScene* current = startWith("start");
    // Over 0.6 s there is room to look at the transition in the middle; over 0 s it has to end
    // properly without having played at all.
    for (float duration : {0.6f, 0.0f})
    {
        for (const TransitionCase& c : allTransitions())
        {
            SCOPED_TRACE(std::string(c.name) + " over " + std::to_string(duration));
            WatchedScene* next = stage.watched(c.name, &log, kBlue);
            TransitionScene* transition = c.create(duration, next);
            ASSERT_NE(transition, nullptr);
            stage.director->replaceScene(transition);
            stage.frame();
            // Touches are off from the transition's first frame, which the taps below confirm from
            // both scenes' side.
            EXPECT_FALSE(stage.director->getEventDispatcher()->isEnabled());

            // Read here because the transition's frames add nothing to it: their event is not
            // delivered while the dispatcher is disabled.
            const int framesBefore = stage.afterDrawEvents;
            const int outgoingTouches = current->touches;
            stage.tap();
            // A transition of no length could be over after these steps, so the look at its middle
            // is left out for it.
            if (duration > 0)
            {
                stage.step(0.1f);
                stage.step(0.1f);
                // Two steps play about 0.1 s, so the transition must still be running and the
                // second tap falls inside it.
                ASSERT_EQ(stage.director->getRunningScene(), transition);
                stage.tap();
            }
            EXPECT_EQ(next->touches, 0);
            EXPECT_EQ(current->touches, outgoingTouches);
            ASSERT_TRUE(stage.runUntil(next, 0.1f));
            // The frame of the switch is the first whose events arrive.
            EXPECT_EQ(stage.afterDrawEvents, framesBefore + 1);

            EXPECT_TRUE(stage.director->getEventDispatcher()->isEnabled());
            expectReset(next, "incoming");
            expectReset(current, "outgoing");
            stage.tap();
            // Compared with 1 and not with an earlier value, since the scene is new and no tap
            // before this one may have reached it.
            EXPECT_EQ(next->touches, 1);
            EXPECT_EQ(current->touches, outgoingTouches);
            current = next;
        }
    }
}

TEST_F(GLTransitionScene, midWayFramesShowTheTransitionsPictures)
{
    // 256 x 256 = 65536 pixels; the counts below are given as parts of this.
    const int all = kWidth * kHeight;
    {
        SCOPED_TRACE("move in");
        WatchedScene* in = stage.watched("in", &log, kBlue);
        begin([](float d, Scene* s) { return kiln::TransitionMoveInL::create(d, s); }, in);
        // Ease-out 2: at half time the incoming scene's right edge is at
        // 256 x sqrt(0.5) = 181 points; the outgoing scene has not moved.
        Pixels frame = frameAfter(0.5f);
        // The two probes lie 11 points on either side of the edge at 181, which leaves room for
        // rounding but not for a linear move, whose edge would be at 128.
        EXPECT_EQ(pixelAt(frame, 170, 128), (std::vector<int>{0, 0, 255, 255}));
        EXPECT_EQ(pixelAt(frame, 192, 128), (std::vector<int>{255, 0, 0, 255}));
        // Played to its end, so that the next block starts with no transition under way.
        ASSERT_TRUE(stage.runUntil(in, 0.1f));
    }
    {
        SCOPED_TRACE("fade");
        WatchedScene* in = stage.watched("in", &log, kBlue);
        begin([](float d, Scene* s) { return kiln::TransitionFade::create(d, s, Color3B(0, 255, 0)); }, in);
        Pixels quarter = frameAfter(0.25f);
        // The seconds count from the previous look, so this frame is at 0.5 s, where the colour
        // covers everything.
        Pixels half = frameAfter(0.25f);
        // Half covered, then all colour.
        EXPECT_EQ(countNear(quarter, 128, 128, 0, 10), all);
        EXPECT_EQ(countNear(half, 0, 255, 0, 2), all);
        ASSERT_TRUE(stage.runUntil(in, 0.1f));
    }
    {
        SCOPED_TRACE("cross-fade");
        WatchedScene* in = stage.watched("in", &log, kBlue);
        begin([](float d, Scene* s) { return kiln::TransitionCrossFade::create(d, s); }, in);
        Pixels half = frameAfter(0.5f);
        // The bounds only ask for a real mix of red and blue, without fixing the curve of the
        // fade. The centre pixel then serves as the reference that the whole frame has to match
        // within 2.
        const std::vector<int> middle = pixelAt(half, 128, 128);
        EXPECT_GT(middle[0], 40);
        EXPECT_LT(middle[0], 215);
        EXPECT_GT(middle[2], 40);
        EXPECT_EQ(middle[1], 0);
        EXPECT_EQ(countNear(half, middle[0], 0, middle[2], 2), all);
        ASSERT_TRUE(stage.runUntil(in, 0.1f));
    }
    {
        SCOPED_TRACE("turn-off tiles");
        WatchedScene* in = stage.watched("in", &log, kBlue);
        begin([](float d, Scene* s) { return kiln::TransitionTurnOffTiles::create(d, s); }, in);
        Pixels half = frameAfter(0.5f);
        // 72 of 144 tiles are off, each 21 x 21 points or so.
        EXPECT_NEAR(countNear(half, 0, 0, 255, 2), all / 2, all / 10);
        EXPECT_NEAR(countNear(half, 255, 0, 0, 2), all / 2, all / 10);
        ASSERT_TRUE(stage.runUntil(in, 0.1f));
    }
    {
        SCOPED_TRACE("split");
        WatchedScene* in = stage.watched("in", &log, kBlue);
        begin([](float d, Scene* s) { return kiln::TransitionSplitCols::create(d, s); }, in);
        Pixels opening = frameAfter(0.3f);
        // Counted from the first look, so at 0.7 s: one frame from the half in which the columns
        // part and one from the half in which they close.
        Pixels closing = frameAfter(0.4f);
        // The columns part and close again, never showing both scenes.
        EXPECT_GT(countNear(opening, 255, 0, 0, 2), all / 2);
        // The black gaps must take up at least a twentieth of the window, which proves the columns
        // have really moved.
        EXPECT_GT(countNear(opening, 0, 0, 0, 2), all / 20);
        EXPECT_EQ(countNear(opening, 0, 0, 255, 2), 0);
        EXPECT_GT(countNear(closing, 0, 0, 255, 2), all / 2);
        EXPECT_GT(countNear(closing, 0, 0, 0, 2), all / 20);
        EXPECT_EQ(countNear(closing, 255, 0, 0, 2), 0);
        ASSERT_TRUE(stage.runUntil(in, 0.1f));
    }
}

TEST_F(GLTransitionScene, aCrossFadeWithoutPicturesStillEnds)
{
    {
        SCOPED_TRACE("second picture");
        startWith("out");
        WatchedScene* in = stage.watched("in", &log, kBlue);
        auto* crossFade = CrossFadeWithoutSecondPicture::create(1.0f, in);
        stage.director->replaceScene(crossFade);
        stage.frame();
        EXPECT_EQ(crossFade->pictures, 2);
        // Without the second picture no fading layer may have been added to the transition.
        EXPECT_EQ(crossFade->getChildByTag(TransitionScene::FADE_TAG), nullptr);
        // Four steps of 0.1 are far less than the 1 s asked for, so this passes only if the
        // transition gives up at once instead of waiting out its time.
        ASSERT_TRUE(stage.runUntil(in, 0.1f, 4));
        EXPECT_TRUE(stage.director->getEventDispatcher()->isEnabled());
    }
    {
        SCOPED_TRACE("window under one point");
        // Set before the transition is made, so that it meets a window too small for a picture of
        // even one point.
        kiln::testing::DirectorMetrics::set(Size(0.5f, 0.5f), Director::Projection::_2D, 1.0f);
        WatchedScene* in = stage.watched("small", &log, kBlue);
        stage.director->replaceScene(kiln::TransitionCrossFade::create(1.0f, in));
        stage.frame();
        ASSERT_TRUE(stage.runUntil(in, 0.1f, 4));
        EXPECT_TRUE(stage.director->getEventDispatcher()->isEnabled());
        stage.tap();
        // The tap proves that touches are on again and reach the new scene, beyond the dispatcher
        // merely saying so.
        EXPECT_EQ(in->touches, 1);
    }
}

TEST_F(GLTransitionScene, tiledTransitionsUseTwelveRowsOfSquareTiles)
{
    startWith("out");
    // The rows stay at 12 and the columns follow the shape of the window: 12 * 1024 / 768 = 16, 12
    // * 768 / 1024 = 9, and 12 for a square.
    const std::vector<std::pair<Size, Size>> cases = {
        {Size(1024, 768), Size(16, 12)},
        {Size(768, 1024), Size(9, 12)},
        {Size(256, 256), Size(12, 12)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first.width));
        // The size changes before the transition is created, so the tiles are worked out from the
        // new one.
        kiln::testing::DirectorMetrics::set(c.first, Director::Projection::_2D, 1.0f);
        WatchedScene* in = stage.watched("in", &log, kBlue);
        auto* tiles = WatchedTurnOffTiles::create(1.0f, in);
        stage.director->replaceScene(tiles);
        stage.frame();
        // Gives the effect a tick before its grid is read, as gridSize answers zero when the node
        // has none.
        stage.step(0.1f);
        EXPECT_EQ(tiles->gridSize().width, c.second.width);
        EXPECT_EQ(tiles->gridSize().height, c.second.height);
        // Ends the transition before the next size is set, so that no running effect sees the
        // window change.
        ASSERT_TRUE(stage.runUntil(in, 0.1f));
    }
}
