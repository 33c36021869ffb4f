#include <cstdio>
#include <exception>

#include "AppDelegate.h"
#include "platform/linux/HostServices.h"

namespace {

int runDesigner()
{
    AppDelegate app;
    return kiln::Application::getInstance()->run();
}

} // namespace

int main(int /*argc*/, char** /*argv*/)
{
    // Without a window system the view would report GLFW's own failure
    // lines; one line that says what to do serves a user better.
    if (!kiln::HostServices::canOpenDisplay())
    {
        std::fprintf(stderr, "tolvarun: no display found (set DISPLAY)\n");
        return 1;
    }
    // The try block makes sure the delegate is destroyed before an exception
    // leaves the process.
    try
    {
        return runDesigner();
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "tolvarun: stopped by an error: %s\n", error.what());
        throw;
    }
}
