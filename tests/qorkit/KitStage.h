#pragma once

#include <cstdint>
#include <set>

#include "2d/Scene.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "math/Vec2.h"
#include "platform/GLView.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "support/TestDirector.h"
#include "support/StubGLView.h"

namespace qorkit_testing {

// A window stand-in without GL: frame points map one to one onto the design
// area and handed-in touches become touch events.
using StubView = kiln::testing::StubGLView;

// A fresh director with a stub window of the given size in points and a
// running scene. Touches are given in GL points (origin bottom left) and
// arrive as touch 0 unless another id is named; time moves in fixed frames.
class KitStage
{
public:
    static constexpr float kFrame = 1.0f / 60.0f;

    void setUp(float width, float height, float contentScale = 1.0f)
    {
        _height = height;
        director = kiln::testing::TestDirector::install();
        _view = new StubView();
        _view->setFrameSize(width, height);
        _view->setDesignResolutionSize(width, height, ResolutionPolicy::SHOW_ALL);
        director->setOpenGLView(_view);
        director->setContentScaleFactor(contentScale);
        director->setProjection(kiln::Director::Projection::_2D);
        director->getEventDispatcher()->setEnabled(true);
        scene = kiln::Scene::create();
        director->setRunningScene(scene);
        scene->onEnter();
    }

    void tearDown()
    {
        for (intptr_t id : std::set<intptr_t>(_down))
            lift(kiln::Vec2::ZERO, id, true);
        scene->onExit();
        director->setRunningScene(nullptr);
        director->setOpenGLView(nullptr);
        KL_SAFE_RELEASE(_view);
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        kiln::Director::destroyInstance();
        // Installing the view compiled the built-in programs, maybe without a
        // context; later tests that draw must build their own.
        kiln::GLProgramCache::destroyInstance();
        kiln::GL::invalidateStateCache();
    }

    void press(kiln::Vec2 at, intptr_t id = 0)
    {
        float x = at.x;
        float y = _height - at.y;
        _down.insert(id);
        _view->handleTouchesBegin(1, &id, &x, &y);
    }

    void move(kiln::Vec2 to, intptr_t id = 0)
    {
        float x = to.x;
        float y = _height - to.y;
        _view->handleTouchesMove(1, &id, &x, &y);
    }

    void lift(kiln::Vec2 at, intptr_t id = 0, bool cancel = false)
    {
        float x = at.x;
        float y = _height - at.y;
        _down.erase(id);
        if (cancel)
            _view->handleTouchesCancel(1, &id, &x, &y);
        else
            _view->handleTouchesEnd(1, &id, &x, &y);
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            director->getScheduler()->update(kFrame);
    }

    kiln::testing::TestDirector* director = nullptr;
    kiln::Scene* scene = nullptr;

private:
    StubView* _view = nullptr;
    float _height = 0.0f;
    std::set<intptr_t> _down;
};

} // namespace qorkit_testing
