#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "2d/Sprite.h"
#include "base/EventListenerMouse.h"

#include "TolvarunScene.h"
#include "app/AppHarness.h"
#include "support/TolvarunSceneProbe.h"

namespace tolvarun {
namespace testing {

// Base of the app tests: starts the designer with start(), and on a failure
// keeps the last frame as a PNG artefact. Without a display the test skips,
// unless KILN_REQUIRE_GL is set, where that is a failure.
class AppTestFixture : public ::testing::Test
{
protected:
    // Starts a (further) harness; the test goes on only when started() says so.
    void start(const AppHarness::Options& options = AppHarness::Options())
    {
        _app = std::make_unique<AppHarness>(options);
        if (_app->started())
            return;
        if (std::getenv("KILN_REQUIRE_GL"))
            FAIL() << "the app did not start (no display?)";
        GTEST_SKIP() << "the app did not start; set DISPLAY or run under xvfb-run";
    }

    // A later start, after the first one has shown its help; `preferences`
    // adds to the stored ones.
    void startLater(const std::string& preferences = std::string())
    {
        AppHarness::Options options;
        options.preferences = "<key>open</key><true/>" + preferences;
        start(options);
    }

    // Ends the running harness, keeping its home, and starts again on it, as
    // the app's next run would.
    void startAgain()
    {
        const std::string home = app().home();
        app().keepHome();
        stop();
        AppHarness::Options options;
        options.home = home;
        start(options);
    }

    // Leaves the scene as opening a circuit from the list does: the list out
    // of the way, the circuit open, the wheel on and the menu at its bar.
    void openCircuit()
    {
        TolvarunScene* scene = app().scene();
        TolvarunSceneProbe::listBackdrop(*scene)->setVisible(false);
        TolvarunSceneProbe::listOpen(*scene) = false;
        TolvarunSceneProbe::circuitOpen(*scene) = true;
        TolvarunSceneProbe::wheelListener(*scene)->setEnabled(true);
        scene->sideMenu().openMenuBar(true);
        app().advance(1.0f);
    }

    bool started() const { return _app && _app->started(); }
    AppHarness& app() { return *_app; }

    // Ends the running harness (as the process would end).
    void stop()
    {
        if (_app)
            _app->saveFrameIfTestFailed();
        _app.reset();
    }

    void TearDown() override { stop(); }

private:
    std::unique_ptr<AppHarness> _app;
};

} // namespace testing
} // namespace tolvarun
