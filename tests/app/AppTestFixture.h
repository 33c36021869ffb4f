#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/AppHarness.h"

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
