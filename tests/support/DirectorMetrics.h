#pragma once

#include "2d/Scene.h"
#include "base/Director.h"

namespace kiln {
namespace testing {

// Sets the director's window metrics as installing a GL view would, for
// tests that need them without a window. Restores the start-up values (zero
// window, 3D, scale 1) when it goes out of scope.
class DirectorMetrics
{
public:
    DirectorMetrics(const Size& winSize, Director::Projection projection, float contentScaleFactor = 1.0f)
    {
        set(winSize, projection, contentScaleFactor);
    }
    ~DirectorMetrics()
    {
        set(Size::ZERO, Director::Projection::_3D, 1.0f);
        setRunningScene(nullptr);
    }
    DirectorMetrics(const DirectorMetrics&) = delete;
    DirectorMetrics& operator=(const DirectorMetrics&) = delete;

    static void set(const Size& winSize, Director::Projection projection, float contentScaleFactor)
    {
        Director* director = Director::getInstance();
        director->*(&Access::_winSizeInPoints) = winSize;
        director->*(&Access::_projection) = projection;
        director->*(&Access::_contentScaleFactor) = contentScaleFactor;
    }

    // Lets tests run a scene without the frame loop; retained, as the
    // director retains its running scene.
    static void setRunningScene(Scene* scene)
    {
        Scene*& running = Director::getInstance()->*(&Access::_runningScene);
        if (scene)
            scene->retain();
        if (running)
            running->release();
        running = scene;
    }

private:
    // Never instantiated: only names the director's protected members.
    struct Access : Director
    {
        using Director::_contentScaleFactor;
        using Director::_projection;
        using Director::_runningScene;
        using Director::_winSizeInPoints;
    };
};

} // namespace testing
} // namespace kiln
