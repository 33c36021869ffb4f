#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Ref.h"

namespace kiln {

// The debug console. Constructing it starts nothing (no socket, no thread);
// until it serves clients it only keeps log lines while debug messages are on.
class Console : public Ref
{
public:
    Console();
    ~Console() override;

    // Queues a copy of a log line for the clients while debug messages are on.
    // Never fails; safe from any thread.
    void log(const char* text);

    void setDebugMessagesEnabled(bool enabled) { _sendDebugStrings = enabled; }
    bool isDebugMessagesEnabled() const { return _sendDebugStrings; }
    // The queued lines, taken out of the queue.
    std::vector<std::string> takeDebugMessages();

    // Asks a running console thread to stop and waits for it.
    void stop();

private:
    int _listenfd = -1;
    std::vector<int> _fds;
    std::thread _thread;
    bool _running = false;
    std::atomic<bool> _endThread{false};
    std::atomic<bool> _sendDebugStrings{false};
    std::mutex _debugStringsMutex;
    std::vector<std::string> _debugStrings;
};

} // namespace kiln
