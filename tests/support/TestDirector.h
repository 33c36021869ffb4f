#pragma once

#include "2d/Scene.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "math/Size.h"

namespace kiln {
namespace testing {

// The director singleton with the two things tests need before the frame
// loop and the GL view exist: a running scene set by hand and a window size.
class TestDirector : public DisplayLinkDirector
{
public:
    // Replaces the current director, if any, with a fresh TestDirector.
    static TestDirector* install()
    {
        Director::destroyInstance();
        auto* director = new TestDirector();
        s_SharedDirector = director;
        director->init();
        return director;
    }

    // Retained, as the director retains its running scene.
    void setRunningScene(Scene* scene)
    {
        KL_SAFE_RETAIN(scene);
        KL_SAFE_RELEASE(_runningScene);
        _runningScene = scene;
    }

    void setWinSize(const Size& size) { _winSizeInPoints = size; }

private:
    TestDirector() = default;
};

} // namespace testing
} // namespace kiln
