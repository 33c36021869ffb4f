#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/Macros.h"
#include "base/Ref.h"

namespace kiln {

class Scheduler;

// The debug console: a line-oriented text protocol over TCP, served on a
// thread of its own. Constructing it starts nothing (no socket, no thread);
// until it serves clients it only keeps log lines while debug messages are on.
//
// The console thread never blocks on a client: it reads what has arrived,
// assembles lines per client and sends what each socket takes, keeping the
// rest. Work on engine state runs on the main thread through the scheduler;
// its output is handed back to the console thread, which sends it only while
// the client that asked is still connected.
class Console : public Ref
{
public:
    struct Command
    {
        std::string name;
        std::string help;
        // Runs on the console thread with the client's socket and the
        // argument string.
        std::function<void(int, const std::string&)> callback;
    };

    // Bytes of a command line kept, line break excluded; the rest of a
    // longer line is dropped.
    static constexpr size_t kMaxLineLength = 511;
    static constexpr size_t kMaxClients = 16;
    // Seconds a client may leave a line unfinished, or leave its output
    // unread, before it is dropped.
    static constexpr float kDefaultClientTimeout = 30.0f;
    // Seconds a client may send nothing and be sent nothing before it is
    // dropped, so that idle connections cannot hold every place.
    static constexpr float kDefaultIdleTimeout = 300.0f;

    Console();
    ~Console() override;

    // Binds the bind address (127.0.0.1 unless changed) and the port, logs
    // where it listens and starts the console thread. False, with a line on
    // standard error or in the log, when the port cannot be looked up, the
    // address does not parse, nothing can be bound or the console runs.
    bool listenOnTCP(int port);
    // Serves clients of an already listening socket, which the console then
    // owns (it closes it when it stops). False, with a log line, while the
    // console runs or for anything but a listening socket (which the caller
    // keeps).
    bool listenOnFileDescriptor(int fd);
    // Asks a running console thread to stop and waits for it; it closes every
    // socket.
    void stop();

    // Inserts or replaces the command of that name; safe from any thread.
    void addCommand(const Command& command);
    // The local address of the next listenOnTCP, in text form; empty binds
    // every local address.
    void setBindAddress(const std::string& address);
    const std::string& getBindAddress() const { return _bindAddress; }
    // Clients from other hosts are closed at accept unless this is on.
    void setRemoteClientsAllowed(bool allowed) { _remoteClientsAllowed = allowed; }
    bool isRemoteClientsAllowed() const { return _remoteClientsAllowed; }
    void setClientTimeout(float seconds) { _clientTimeout = seconds; }
    float getClientTimeout() const { return _clientTimeout; }
    void setIdleTimeout(float seconds) { _idleTimeout = seconds; }
    float getIdleTimeout() const { return _idleTimeout; }

    // Queues a copy of a log line for the clients while debug messages are on.
    // Never fails; safe from any thread.
    void log(const char* text);

    void setDebugMessagesEnabled(bool enabled) { _sendDebugStrings = enabled; }
    bool isDebugMessagesEnabled() const { return _sendDebugStrings; }
    // The queued lines, taken out of the queue.
    std::vector<std::string> takeDebugMessages();

private:
    // Shared with the functions posted to the main thread, which may run
    // after the console has stopped or is gone.
    struct Outbox;
    struct Client;

    void loop();
    void acceptClient();
    void readClient(Client& client);
    void feedByte(Client& client, char byte);
    void feedLineByte(Client& client, char byte);
    void feedUploadNameByte(Client& client, char byte);
    void feedUploadDataByte(Client& client, char byte);
    void parseCommand(Client& client, const std::string& line);
    void startUpload(Client& client);
    void endUpload(Client& client);
    void sendDebugMessages();
    void flushClient(Client& client);
    void dropExpiredClients();
    void removeClosedClients();
    void closeAllSockets();

    // The connected client on that socket, or null.
    Client* clientFor(int fd);
    // Console thread: appends to the client's output, which goes out as its
    // socket takes it.
    void send(int fd, const std::string& text);
    void sendFormatted(int fd, const char* format, ...) KL_FORMAT_PRINTF(3, 4);
    // Main thread: hands output to the client a command came from, while
    // that client is connected.
    using Reply = std::function<void(const std::string&)>;
    // Posts work to the main thread; the console thread sends its replies
    // after the output the command has produced so far (its prompt).
    void runOnMainThread(int fd, std::function<void(const Reply&)> work);

    void registerCommands();
    void commandDebugMsg(int fd, const std::string& args);
    void commandDirector(int fd, const std::string& args);
    void commandFileUtils(int fd, const std::string& args);
    void commandFps(int fd, const std::string& args);
    void commandHelp(int fd, const std::string& args);
    void commandProjection(int fd, const std::string& args);
    void commandResolution(int fd, const std::string& args);
    void commandTexture(int fd, const std::string& args);
    void commandTouch(int fd, const std::string& args);

    int _listenfd = -1;
    // Console thread only, in the order they connected.
    std::vector<std::unique_ptr<Client>> _clients;
    std::thread _thread;
    std::atomic<bool> _running{false};
    std::atomic<bool> _endThread{false};
    // Guarded by the outbox's mutex.
    std::map<std::string, Command> _commands;
    std::atomic<bool> _sendDebugStrings{false};
    std::mutex _debugStringsMutex;
    std::vector<std::string> _debugStrings;
    intptr_t _touchId = 0;
    // Identifiers of simulated touches come from a generator of the
    // console's own: the process's std::rand stream belongs to its users.
    std::minstd_rand _touchIds;
    std::string _bindAddress = "127.0.0.1";
    std::atomic<bool> _remoteClientsAllowed{false};
    std::atomic<float> _clientTimeout{kDefaultClientTimeout};
    std::atomic<float> _idleTimeout{kDefaultIdleTimeout};
    std::shared_ptr<Outbox> _outbox;
    // The scheduler that runs main-thread commands, retained while serving.
    Scheduler* _scheduler = nullptr;
    uint64_t _nextClientId = 1;
    Client* _currentClient = nullptr;
};

} // namespace kiln
