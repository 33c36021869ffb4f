#include "network/Console.h"

namespace kiln {

Console::Console() = default;

Console::~Console()
{
    stop();
}

void Console::log(const char* text)
{
    if (!_sendDebugStrings)
        return;
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    _debugStrings.emplace_back(text ? text : "");
}

std::vector<std::string> Console::takeDebugMessages()
{
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    std::vector<std::string> taken;
    taken.swap(_debugStrings);
    return taken;
}

void Console::stop()
{
    if (!_running)
        return;
    _endThread = true;
    if (_thread.joinable())
        _thread.join();
    _running = false;
}

} // namespace kiln
