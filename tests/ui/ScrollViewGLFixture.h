/*
 * Hosts scroll view tests in a live scene. Setup installs the director, then gives it a view, a
 * projection and an entered scene; teardown undoes this before the GL fixture ends. Touches go in
 * through the view's own handlers, while time moves when a test asks: a step moves the clock and
 * the scheduler together, and the clock can also run on alone. Views made here report into one
 * shared event list, and a draw leaves its pixels in the window for the test to read.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "2d/Sprite.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/Macros.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "platform/Device.h"
#include "platform/GLView.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLRendererFixture.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "support/TestDirector.h"
#include "ui/UIScrollView.h"
#include "ui/UIScrollViewBar.h"
#include "support/StubGLView.h"

namespace kiln {
namespace testing {

using kiln::Director;
using kiln::Node;
using kiln::Size;
using kiln::Vec2;
using kiln::ui::ScrollView;
using kiln::ui::ScrollViewBar;

using StubView = kiln::testing::StubGLView;


// A running scene under a stub view in the 256 x 256 GL test window, with
// touches in GL points through the view, fixed scheduler steps and a clock
// the tests advance with them.
class GLScrollView : public kiln::testing::GLRendererFixture
{
protected:
    void SetUp() override
    {
        GLRendererFixture::SetUp();
        // A skip or fatal failure in the base returns from the base's function alone, so it is
        // checked here before anything uses GL.
        if (IsSkipped() || HasFatalFailure())
            return;
        _director = kiln::testing::TestDirector::install();
        kiln::Configuration::getInstance()->gatherGPUInfo();
        kiln::GL::invalidateStateCache();
        _renderer = _director->getRenderer();
        _renderer->initGLView();
        _view = new StubView();
        _view->setFrameSize(kWidth, kHeight);
        _view->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::SHOW_ALL);
        _director->setOpenGLView(_view);
        _director->setProjection(Director::Projection::_2D);
        kiln::Mat4 projection;
        kiln::Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
        // Loaded after setProjection so that this matrix is the one that stands: one unit per
        // pixel, origin at the bottom left.
        _director->loadMatrix(kiln::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        _director->getEventDispatcher()->setEnabled(true);
        scene = kiln::Scene::create();
        _director->setRunningScene(scene);
        scene->onEnter();
        _now = 1000;
        // The lambda reads _now at each call through this fixture, so it must not outlive it;
        // TearDown takes it out again.
        ScrollView::setClock([this] { return _now; });
    }

    void TearDown() override
    {
        if (!IsSkipped())
        {
            ScrollView::setClock(nullptr);
            scene->onExit();
            _director->setRunningScene(nullptr);
            _director->setOpenGLView(nullptr);
            KL_SAFE_RELEASE(_view);
            // Emptied before the director is destroyed, so that objects dying here can still reach
            // it.
            kiln::PoolManager::getInstance()->getCurrentPool()->clear();
            Director::destroyInstance();
            kiln::GLProgramCache::destroyInstance();
            kiln::GL::invalidateStateCache();
        }
        GLRendererFixture::TearDown();
    }

    // A vertical 200 x 200 view at (20, 20) over content of the given height,
    // showing the content's top, with its events recorded.
    ScrollView* viewOver(float contentHeight, float contentWidth = 200)
    {
        ScrollView* view = ScrollView::create();
        view->setContentSize(Size(200, 200));
        view->setPosition(Vec2(20, 20));
        view->setInnerContainerSize(Size(contentWidth, contentHeight));
        view->addEventListener([this](kiln::Ref*, ScrollView::EventType event) { events.push_back(static_cast<int>(event)); });
        scene->addChild(view);
        return view;
    }

    void touch(void (kiln::GLView::*handler)(int, intptr_t[], float[], float[]), Vec2 at)
    {
        // One finger with id 0 throughout, so a press, its moves and its lift belong to the same
        // touch.
        intptr_t id = 0;
        float x = at.x;
        // Tests count y from the bottom, the handlers from the top: 20 becomes 256 - 20 = 236.
        float y = kHeight - at.y;
        (_view->*handler)(1, &id, &x, &y);
    }
    void press(Vec2 at) { touch(&kiln::GLView::handleTouchesBegin, at); }
    void move(Vec2 at) { touch(&kiln::GLView::handleTouchesMove, at); }
    void lift(Vec2 at) { touch(&kiln::GLView::handleTouchesEnd, at); }

    // One frame: the clock and the scheduler go on together.
    void step(float dt)
    {
        // Rounded to whole milliseconds, so 1/60 s adds 17. The clock moves first, and scheduled
        // callbacks already see the new time.
        _now += static_cast<int64_t>(std::lround(dt * 1000));
        _director->getScheduler()->update(dt);
    }
    void advanceClock(int64_t milliseconds) { _now += milliseconds; }

    // The points a finger travels for the given inches on this view.
    float pointsForInches(float inches) const
    {
        // Inches times dots per inch gives pixels, and the view's scale turns those into points:
        // at 160 dpi and scale 1, half an inch is 80.
        return inches * static_cast<float>(kiln::Device::getDPI()) / _view->getScaleY();
    }

    void draw()
    {
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        scene->visit(_renderer, kiln::Mat4::IDENTITY, 0);
        _renderer->render();
    }

    static float barLength(ScrollViewBar* bar)
    {
        // The body is one pixel high, stretched to the length.
        for (Node* child : bar->getProtectedChildren())
        {
            auto* sprite = dynamic_cast<kiln::Sprite*>(child);
            // With a height of 1, the vertical scale equals the length: a scale of 50 means 50
            // points.
            if (sprite && sprite->getContentSize().height == 1)
                return sprite->getScaleY();
        }
        // No real length is negative, so -1 tells a test that no body was found.
        return -1;
    }

    kiln::Scene* scene = nullptr;
    std::vector<int> events;

private:
    kiln::testing::TestDirector* _director = nullptr;
    kiln::Renderer* _renderer = nullptr;
    StubView* _view = nullptr;
    int64_t _now = 0;
};

} // namespace testing
} // namespace kiln
