/*
 * Serves a text command line to TCP clients from a thread of its own. A listening socket is opened
 * or handed in, and the thread then polls it with its clients, turns their bytes into lines or
 * uploaded files, and runs the command that a line's first word names. Command callbacks run on
 * that thread, so whatever touches the engine is posted to the main thread through the scheduler.
 * Replies come back through the Outbox, keyed by client id, and the thread moves them into the
 * client's buffer before writing to its socket. A bind address must be set before listening, and a
 * running console must be stopped before it can listen again.
 */
#include "network/Console.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Base64.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "base/Utils.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

using Clock = std::chrono::steady_clock;

// parseCommand queues this as soon as a callback returns, so for work posted to the main thread it
// usually goes out ahead of the reply; several of those replies therefore end with a prompt of
// their own.
constexpr const char* kPrompt = "> ";
constexpr const char* kUnknownCommand = "Unknown command. Type 'help' for options\n";
// Log messages, main-thread output and the request to stop do not wake poll, so this is also about
// the longest an idle console takes to notice them.
constexpr int kPollMilliseconds = 16;
constexpr int kListenBacklog = 50;
// Formatted output longer than this buffer (less its terminating 0) is cut.
constexpr size_t kFormatBufferSize = 16386;
// Output a client has not taken yet; beyond this it is dropped, whatever the
// timeout, so that one idle client cannot fill the memory.
constexpr size_t kMaxPendingOutput = 64 * 1024 * 1024;
// Bytes read from one client per wake-up, so that one busy sender cannot
// starve the others.
constexpr int kReadRoundsPerWake = 16;
// With 16 rounds a wake-up, one client gets at most 16 * 4096 = 65536 bytes read before the others
// have their turn.
constexpr size_t kReadChunk = 4096;
// A simulated touch must stay within this distance of the origin, in view
// units: a swipe moves one unit per step.
constexpr double kMaxTouchCoordinate = 16384.0;

std::string formatted(const char* format, ...) KL_FORMAT_PRINTF(1, 2);

// Uses up args: a caller that needs them again must copy them first. A formatting error gives an
// empty string.
std::string formattedV(const char* format, va_list args)
{
    std::vector<char> buffer(kFormatBufferSize);
    const int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (written < 0)
        return std::string();
    // vsnprintf returns the length the whole text would have had, not what it wrote. A text of
    // 20000 characters returns 20000 but leaves 16385 in the buffer, so the length is held to
    // that.
    return std::string(buffer.data(), std::min(static_cast<size_t>(written), buffer.size() - 1));
}

std::string formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formattedV(format, args);
    va_end(args);
    return text;
}

// Consecutive blanks give empty words; an empty text gives none.
std::vector<std::string> splitAtBlanks(const std::string& text)
{
    // "a  b" gives "a", "" and "b", and a blank at the end gives a last empty word. Tabs and
    // carriage returns do not split; they stay in their word until trim removes them.
    std::vector<std::string> words;
    if (text.empty())
        return words;
    size_t start = 0;
    while (true)
    {
        const size_t blank = text.find(' ', start);
        if (blank == std::string::npos)
        {
            words.push_back(text.substr(start));
            return words;
        }
        words.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
}

// Strips both ends and leaves white space inside alone; a text of nothing but white space becomes
// empty.
std::string trim(const std::string& text)
{
    // The carriage return matters for clients that end lines with "\r\n": the line reader stops at
    // '\n', so "help\r" arrives here and must still match "help".
    const char* whiteSpace = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(whiteSpace);
    return text.substr(first, last - first + 1);
}

// The characters that may not appear in an uploaded file's name.
bool isForbiddenInFileName(char c)
{
    // With both slashes barred, a name adds no directory of its own to the writable path. The line
    // break is listed so that an upload line ending before any data is reported as an error.
    static const char forbidden[] = {':', '/', '\\', '?', '%', '*', '<', '>', '"', '|', '\r', '\n', '\t'};
    for (char f : forbidden)
    {
        if (c == f)
            return true;
    }
    return false;
}

// A complete floating-point number, without white space, that a simulated
// touch can use.
bool parseTouchCoordinate(const std::string& word, float* value)
{
    // strtod would skip leading white space without a word, so it is turned away first.
    if (word.empty() || std::isspace(static_cast<unsigned char>(word[0])))
        return false;
    char* end = nullptr;
    // Only the place where the number ends is wanted here, to reject words such as "12px"; the
    // value itself is read by utils::atof below.
    std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size())
        return false;
    const double number = utils::atof(word.c_str());
    // strtod accepts "inf" and "nan" as complete numbers, so they get this far and are stopped
    // here. The limit itself, on either side of 0, is still allowed.
    if (!std::isfinite(number) || std::fabs(number) > kMaxTouchCoordinate)
        return false;
    *value = static_cast<float>(number);
    return true;
}

// A missing or malformed number reads as 0.
int parseInteger(const std::string& word)
{
    // Callers cannot tell a real 0 from a bad word: "-5" gives -5, while "", "12px" and
    // "3000000000" all give 0.
    if (word.empty() || std::isspace(static_cast<unsigned char>(word[0])))
        return 0;
    char* end = nullptr;
    // strtol sets errno when the number does not fit but does not clear it on success, so an old
    // ERANGE would otherwise spoil a good number.
    errno = 0;
    const long number = std::strtol(word.c_str(), &end, 10);
    // Where long has 64 bits, strtol takes numbers an int cannot hold, so the int range is checked
    // as well as ERANGE.
    if (end != word.c_str() + word.size() || errno == ERANGE || number > INT32_MAX || number < INT32_MIN)
        return 0;
    return static_cast<int>(number);
}

// An address of a family other than IPv4 or IPv6 gives an empty text. The buffer is sized for the
// longer IPv6 form, which also leaves room for IPv4.
std::string addressText(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

// Decides who may connect while remote clients are not allowed. A peer of an unknown family counts
// as remote.
bool isLoopbackPeer(const sockaddr_storage& peer)
{
    if (peer.ss_family == AF_INET)
    {
        // The address comes in network byte order; once converted, its first byte is the top one,
        // and every IPv4 address beginning with 127 is loopback.
        const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr.s_addr);
        return (address >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6)
    {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&address))
            return true;
        // An IPv6 socket reports an IPv4 peer as a mapped address, with the four IPv4 bytes in
        // positions 12 to 15, so byte 12 is the one to compare with 127.
        return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
    }
    return false;
}

// Writes a node before its children, one dash per level: the root gets none, its children one.
// total is added to, not set, so the caller starts it at 0. It walks the live tree and so belongs
// on the main thread.
void appendSceneTree(const Node* node, int depth, std::string* text, int* total)
{
    text->append(static_cast<size_t>(depth), '-');
    *text += formatted(" %s\n", node->getDescription().c_str());
    ++*total;
    for (const Node* child : node->getChildren())
        appendSceneTree(child, depth + 1, text, total);
}

enum class TouchPhase
{
    BEGIN,
    MOVE,
    END,
};

// Main thread.
void simulateTouch(TouchPhase phase, intptr_t id, float x, float y)
{
    // The view is looked up when the event is delivered, not when the command was read; without
    // one the event is dropped.
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view)
        return;
    intptr_t ids[1] = {id};
    float xs[1] = {x};
    float ys[1] = {y};
    if (phase == TouchPhase::BEGIN)
        view->handleTouchesBegin(1, ids, xs, ys);
    else if (phase == TouchPhase::MOVE)
        view->handleTouchesMove(1, ids, xs, ys);
    else
        view->handleTouchesEnd(1, ids, xs, ys);
}

} // namespace

// Output of main-thread commands waiting for the console thread, by client.
// A client's entry exists exactly while it is connected: the console thread
// removes it and closes the socket under the same lock.
struct Console::Outbox
{
    // Also guards the console's command table, which addCommand may change while the console
    // thread looks a command up. It is not recursive, so no callback may run while it is held.
    std::mutex mutex;
    // True from just before the console thread starts until that thread closes its sockets.
    // Main-thread work that arrives later finds it false and does nothing.
    bool open = false;
    // Keyed by client id and not by socket number, since the system hands a closed socket's number
    // to the next one opened, and a late reply would then reach a stranger.
    std::map<uint64_t, std::string> pending;

    // Called on the main thread. Text for a client that has left is dropped, because its entry is
    // gone; an entry is never created here.
    void sendTo(uint64_t clientId, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!open)
            return;
        auto found = pending.find(clientId);
        if (found != pending.end())
            found->second += text;
    }

    // The answer can be out of date once the lock is released, so it only spares useless work;
    // sendTo checks again under its own lock.
    bool isOpen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return open;
    }
};

// One connected client, seen only by the console thread.
struct Console::Client
{
    // What the next byte means. LINE becomes UPLOAD_NAME after "upload ", then UPLOAD_DATA once
    // the name is complete and its file open, and LINE again at the line break. A failure on that
    // way goes to DISCARD unless the line has already ended.
    enum class Reading
    {
        LINE,
        UPLOAD_NAME,
        UPLOAD_DATA,
        // The rest of a line that is not run, up to its line break.
        DISCARD,
    };

    // Not closed by the destructor: removeClosedClients and closeAllSockets close it under the
    // outbox lock, so that its number is not reused while main-thread output can still be queued
    // for this client.
    int fd = -1;
    // Given out in rising order and not reused, so it tells two clients apart even when they had
    // the same socket number.
    uint64_t id = 0;
    Reading reading = Reading::LINE;
    std::string line;
    std::string uploadName;
    // Open exactly while reading is UPLOAD_DATA.
    FILE* uploadFile = nullptr;
    // The base64 characters of the group being collected; four of them decode to at most three
    // bytes.
    char group[4] = {'=', '=', '=', '='};
    int groupSize = 0;
    std::string output;
    Clock::time_point lastInput;
    // When the output last went out in part, or became pending.
    Clock::time_point lastOutput;
    // A mark only. The client stays in the list until removeClosedClients runs at the end of the
    // round, so references and indexes to it hold until then. Output still queued when it is set
    // is not sent.
    bool closed = false;

    // A client that leaves in the middle of an upload still has its file closed here; what was
    // decoded so far stays on disk.
    ~Client()
    {
        if (uploadFile)
            std::fclose(uploadFile);
    }

    // An upload counts as one unfinished line for its whole length, so a stalled one falls under
    // the client timeout and not the idle timeout.
    bool isMidLine() const { return reading != Reading::LINE || !line.empty(); }
};

// The outbox is shared with the jobs posted to the main thread, which may run after the console is
// gone. The commands are registered before any thread exists, which is why that needs no lock.
Console::Console()
    : _touchIds(static_cast<std::minstd_rand::result_type>(std::time(nullptr)))
    , _outbox(std::make_shared<Outbox>())
{
    registerCommands();
}

Console::~Console()
{
    // The thread uses the console's members and must have ended before they are destroyed;
    // destroying a std::thread that is still joinable would also end the program.
    stop();
}

// Listening

bool Console::listenOnTCP(int port)
{
    if (_running)
    {
        kiln::log("Console already started. 'stop' it before calling 'listen' again");
        return false;
    }

    // With no host name, AI_PASSIVE makes the lookup return the address that stands for every
    // interface; a bind address, when set, replaces it below.
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    const std::string service = std::to_string(port);
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(nullptr, service.c_str(), &hints, &found);
    if (lookup != 0)
    {
        std::fprintf(stderr, "net_listen error for %s: %s", service.c_str(), gai_strerror(lookup));
        return false;
    }

    int listenfd = -1;
    // Holds the reason of the last failure, as close and freeaddrinfo may overwrite errno before
    // it is reported.
    int bindError = 0;
    for (addrinfo* candidate = found; candidate; candidate = candidate->ai_next)
    {
        // SOCK_CLOEXEC keeps the socket out of programs this process starts, which would otherwise
        // hold the port after the console has closed it.
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
        if (fd < 0)
        {
            bindError = errno;
            continue;
        }
        const int on = 1;
        // Lets the console bind its port again soon after a restart, while connections of the last
        // run still linger in the system.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

        // Only the address part is overwritten; the port the lookup filled in stays.
        if (!_bindAddress.empty())
        {
            int parsed = 0;
            if (candidate->ai_family == AF_INET)
                parsed = inet_pton(AF_INET, _bindAddress.c_str(),
                                   &reinterpret_cast<sockaddr_in*>(candidate->ai_addr)->sin_addr);
            else if (candidate->ai_family == AF_INET6)
                parsed = inet_pton(AF_INET6, _bindAddress.c_str(),
                                   &reinterpret_cast<sockaddr_in6*>(candidate->ai_addr)->sin6_addr);
            // inet_pton returns 1 only when it understood the text; 0 means it is malformed and -1
            // that the family is not supported.
            if (parsed != 1)
            {
                // Binding every address instead would open the console to other hosts.
                kiln::log("Console: cannot listen on '%s': not an address", _bindAddress.c_str());
                ::close(fd);
                freeaddrinfo(found);
                return false;
            }
        }

        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0)
        {
            listenfd = fd;
            break;
        }
        bindError = errno;
        ::close(fd);
    }
    freeaddrinfo(found);

    // The loop leaves listenfd at -1 when no candidate could be bound, and listen is then not
    // tried.
    if (listenfd < 0 || ::listen(listenfd, kListenBacklog) != 0)
    {
        if (listenfd >= 0)
        {
            bindError = errno;
            ::close(listenfd);
        }
        // perror prints the text for errno, so the saved reason is put back first.
        errno = bindError;
        std::perror("net_listen");
        return false;
    }

    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    // Asks the system for the port really bound: with port 0 it picks a free one, and only this
    // shows which.
    getsockname(listenfd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    const int boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                      : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    kiln::log("Console: listening on  %s : %d", addressText(reinterpret_cast<sockaddr*>(&bound)).c_str(), boundPort);

    // Ownership of the socket passes on success only. On failure it is still this method's to
    // close; afterwards the console thread closes it when it ends.
    if (!listenOnFileDescriptor(listenfd))
    {
        ::close(listenfd);
        return false;
    }
    return true;
}

// Takes over a socket that already listens. When this returns false the caller still owns fd; when
// true, the console thread closes it as it stops.
bool Console::listenOnFileDescriptor(int fd)
{
    if (_running)
    {
        kiln::log("Console already started. 'stop' it before calling 'listen' again");
        return false;
    }
    // Anything but a listening socket would wake the console thread at once,
    // over and over, with nothing to accept.
    int accepting = 0;
    socklen_t acceptingLength = sizeof accepting;
    // Reading the flags also tells whether fd is an open descriptor at all, and they are needed to
    // add O_NONBLOCK without losing the others.
    const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
    if (flags < 0 || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &acceptingLength) != 0 || !accepting)
    {
        kiln::log("Console: cannot serve socket %d: not a listening socket", fd);
        return false;
    }
    // Readiness can vanish between poll and accept; accept must not block then.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);

    Director* director = Director::getInstance();
    // Without a director there is no scheduler, and runOnMainThread then drops its work. The
    // reference taken here is held until stop has joined the thread.
    _scheduler = director ? director->getScheduler() : nullptr;
    KL_SAFE_RETAIN(_scheduler);

    _listenfd = fd;
    // Everything the thread reads is set before it starts, and the outbox is opened first so that
    // the earliest command can already be answered.
    _endThread = false;
    {
        std::lock_guard<std::mutex> lock(_outbox->mutex);
        _outbox->open = true;
    }
    _running = true;
    _thread = std::thread(&Console::loop, this);
    return true;
}

// Returns once the thread has closed its sockets and the outbox. It must not be called from a
// command callback, as that runs on the console thread and a thread cannot join itself. A second
// call does nothing.
void Console::stop()
{
    if (!_thread.joinable())
        return;
    _endThread = true;
    _thread.join();
    _running = false;
    // Released only after the join, because until then a command may still be posting work to the
    // scheduler.
    KL_SAFE_RELEASE_NULL(_scheduler);
}

// Read when listenOnTCP next runs, so a console already listening is not affected. An empty
// address means every interface.
void Console::setBindAddress(const std::string& address)
{
    _bindAddress = address;
}

// Commands and the log

void Console::addCommand(const Command& command)
{
    // A command with the same name is replaced. The callback will run on the console thread and
    // must hand engine work to the main thread itself.
    std::lock_guard<std::mutex> lock(_outbox->mutex);
    _commands[command.name] = command;
}

// Only queues the text, under a lock, so a thread that logs does not wait on a client's socket.
// While forwarding is off the text is dropped, not kept for later.
void Console::log(const char* text)
{
    if (!_sendDebugStrings)
        return;
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    _debugStrings.emplace_back(text ? text : "");
}

// Empties the queue that sendDebugMessages reads, so messages taken here no longer reach the
// clients. The swap keeps the lock short.
std::vector<std::string> Console::takeDebugMessages()
{
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    std::vector<std::string> taken;
    taken.swap(_debugStrings);
    return taken;
}

// The console thread

void Console::loop()
{
    std::vector<pollfd> polled;
    while (!_endThread)
    {
        polled.clear();
        // Slot 0 is the listening socket, so client i sits in slot i + 1.
        polled.push_back({_listenfd, POLLIN, 0});
        for (const auto& client : _clients)
        {
            // A socket is nearly always ready for writing. Asking for POLLOUT with nothing to send
            // would make poll return at once each time and keep the thread spinning.
            const short events = client->output.empty() ? POLLIN : POLLIN | POLLOUT;
            polled.push_back({client->fd, events, 0});
        }
        // acceptClient may add clients that have no slot in polled; the count taken before keeps
        // the loop below inside it. Earlier clients keep their index, as removal waits for the end
        // of the round.
        const size_t clientsPolled = _clients.size();

        const int ready = ::poll(polled.data(), polled.size(), kPollMilliseconds);
        if (ready < 0 && errno != EINTR)
        {
            std::lock_guard<std::mutex> lock(_debugStringsMutex);
            _debugStrings.emplace_back("Abnormal error in select()\n");
        }
        if (ready > 0)
        {
            if (polled[0].revents & POLLIN)
                acceptClient();
            for (size_t i = 0; i < clientsPolled; ++i)
            {
                // Hang-ups and errors go to readClient too: its recv then reports the end or the
                // failure, and the client is marked closed there.
                if (polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
                    readClient(*_clients[i]);
            }
        }

        // Log messages are queued before the flush so that they go out in the same round. Clients
        // that flushing or a timeout marks closed are then removed last, when nothing refers to
        // them any more.
        sendDebugMessages();
        for (const auto& client : _clients)
            flushClient(*client);
        dropExpiredClients();
        removeClosedClients();
    }
    // Runs on the thread that uses the sockets, so none is closed under a poll or recv in
    // progress.
    closeAllSockets();
}

void Console::acceptClient()
{
    // Everything waiting, so that a burst of clients is not served one per wake-up.
    while (true)
    {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        // The listening socket does not block, so the loop ends when no client waits. Any other
        // failure ends it too, and a client still waiting is reported by the next poll.
        const int fd = accept4(_listenfd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (fd < 0)
            return;

        if (!_remoteClientsAllowed && !isLoopbackPeer(peer))
        {
            kiln::log("Console: refused a client from %s: only clients on this host are served",
                      addressText(reinterpret_cast<sockaddr*>(&peer)).c_str());
            ::close(fd);
            continue;
        }
        // Clients marked closed in this round still count, as they have not been removed yet.
        if (_clients.size() >= kMaxClients)
        {
            kiln::log("Console: refused a client: %zu clients are connected", kMaxClients);
            ::close(fd);
            continue;
        }

        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->id = _nextClientId++;
        // Both times start now; left at the clock's zero they would make the new client look long
        // idle, and it would be dropped in its first round.
        client->lastInput = client->lastOutput = Clock::now();
        {
            std::lock_guard<std::mutex> lock(_outbox->mutex);
            // Creates the empty entry that main-thread output is appended to. Without it sendTo
            // would take the client for one that has left.
            _outbox->pending[client->id];
        }
        _clients.push_back(std::move(client));
        // Must follow the push_back, because send finds its client by searching the list for fd.
        send(fd, kPrompt);
    }
}

void Console::readClient(Client& client)
{
    char buffer[kReadChunk];
    for (int round = 0; round < kReadRoundsPerWake && !client.closed; ++round)
    {
        // The client's socket itself is a blocking one, so each call has to ask not to wait.
        const ssize_t count = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0)
        {
            client.lastInput = Clock::now();
            // A command such as "exit" marks the client closed in the middle of the buffer, and
            // the bytes after it are then ignored.
            for (ssize_t i = 0; i < count && !client.closed; ++i)
                feedByte(client, buffer[i]);
            // A part-filled buffer means the socket had no more to give at that moment; whatever
            // arrives later makes the next poll report it again.
            if (static_cast<size_t>(count) < sizeof buffer)
                return;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Closed by the peer, or a read error.
        client.closed = true;
    }
}

// Works byte by byte because the state can change within one buffer, which may hold the end of a
// line, an upload and the start of another command.
void Console::feedByte(Client& client, char byte)
{
    switch (client.reading)
    {
    case Client::Reading::LINE:
        feedLineByte(client, byte);
        break;
    case Client::Reading::UPLOAD_NAME:
        feedUploadNameByte(client, byte);
        break;
    case Client::Reading::UPLOAD_DATA:
        feedUploadDataByte(client, byte);
        break;
    case Client::Reading::DISCARD:
        if (byte == '\n')
            client.reading = Client::Reading::LINE;
        break;
    }
}

void Console::feedLineByte(Client& client, char byte)
{
    // "upload" is decided on its seventh byte, before the line is complete:
    // the data that follows can be far longer than a line.
    if (client.line == "upload")
    {
        // Whatever the seventh byte is, the line ends its life as a command line here, so "upload"
        // and any longer word starting with it never reach parseCommand.
        client.line.clear();
        if (byte == ' ')
        {
            client.uploadName.clear();
            client.reading = Client::Reading::UPLOAD_NAME;
            return;
        }
        send(client.fd, "upload: invalid args! Type 'help' for options\n");
        send(client.fd, kPrompt);
        // When the byte was the line break itself there is no rest to skip, and discarding would
        // swallow the client's next line.
        if (byte != '\n')
            client.reading = Client::Reading::DISCARD;
        return;
    }
    if (byte == '\n')
    {
        std::string line;
        // Leaves client.line empty before the command runs, so the client is ready for its next
        // line.
        line.swap(client.line);
        parseCommand(client, line);
        return;
    }
    // Bytes past the limit are dropped, but the line stays open until its line break and then runs
    // in its shortened form.
    if (client.line.size() < kMaxLineLength)
        client.line += byte;
}

void Console::parseCommand(Client& client, const std::string& line)
{
    const std::vector<std::string> words = splitAtBlanks(line);
    if (words.empty())
    {
        send(client.fd, kUnknownCommand);
        send(client.fd, kPrompt);
        return;
    }

    // The callback is copied under the lock and called without it: commandHelp takes the same
    // mutex and would block for ever, and addCommand may replace the entry meanwhile.
    std::function<void(int, const std::string&)> callback;
    {
        std::lock_guard<std::mutex> lock(_outbox->mutex);
        auto found = _commands.find(trim(words[0]));
        if (found != _commands.end())
            callback = found->second.callback;
    }
    if (!callback)
    {
        send(client.fd, kUnknownCommand);
        send(client.fd, kPrompt);
        return;
    }

    std::string args;
    // Words are trimmed singly and joined again with one blank each, so empty words keep their
    // blanks: "a  b  c" runs "a" with the arguments " b  c".
    for (size_t i = 1; i < words.size(); ++i)
    {
        if (i > 1)
            args += ' ';
        args += trim(words[i]);
    }
    // Lets clientFor answer at once while the callback sends. It must be cleared afterwards, as
    // the client may be destroyed at the end of the round.
    _currentClient = &client;
    callback(client.fd, args);
    _currentClient = nullptr;
    // A callback that closed the client gets no prompt, since send ignores closed clients.
    send(client.fd, kPrompt);
}

// Upload

void Console::feedUploadNameByte(Client& client, char byte)
{
    if (byte == ' ')
    {
        startUpload(client);
        return;
    }
    // A 0 byte would cut the name short where it is handed to the C library.
    if (isForbiddenInFileName(byte) || byte == '\0')
    {
        send(client.fd, "upload: invalid file name!\n");
        send(client.fd, kPrompt);
        // The line break is itself a forbidden character, so "upload name" with no data ends here
        // with its line already over, while other characters leave a rest to skip.
        client.reading = byte == '\n' ? Client::Reading::LINE : Client::Reading::DISCARD;
        return;
    }
    client.uploadName += byte;
    if (client.uploadName.size() == kMaxLineLength)
        startUpload(client);
}

void Console::startUpload(Client& client)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    FILE* file = nullptr;
    if (fileUtils)
    {
        const std::string path = fileUtils->getWritablePath() + client.uploadName;
        // "wb" empties a file that already has this name, before any data has arrived.
        file = std::fopen(fileUtils->getSuitableFOpen(path).c_str(), "wb");
    }
    if (!file)
    {
        send(client.fd, "can't create file!\n");
        send(client.fd, kPrompt);
        // The encoded data follows on the same line; without skipping it, it would be read as a
        // command.
        client.reading = Client::Reading::DISCARD;
        return;
    }
    client.uploadFile = file;
    client.groupSize = 0;
    client.reading = Client::Reading::UPLOAD_DATA;
}

void Console::feedUploadDataByte(Client& client, char byte)
{
    if (byte == '\n')
    {
        // A group cut short by the line break is dropped.
        endUpload(client);
        return;
    }
    // Every byte but the line break counts towards a group. The "\r" of a client that ends its
    // lines with "\r\n" starts a new group after complete data, and that group is then dropped.
    client.group[client.groupSize++] = byte;
    if (client.groupSize < 4)
        return;
    client.groupSize = 0;
    unsigned char* decoded = nullptr;
    // Each group is decoded alone, so an upload needs the same little memory whatever its length.
    // The decoded block belongs to this method and is freed below.
    const int size = base64Decode(reinterpret_cast<const unsigned char*>(client.group), 4, &decoded);
    // A group that decodes to nothing writes nothing, and the upload goes on with the next one.
    if (size > 0)
        std::fwrite(decoded, 1, static_cast<size_t>(size), client.uploadFile);
    std::free(decoded);
    std::memset(client.group, '=', sizeof client.group);
}

void Console::endUpload(Client& client)
{
    std::fclose(client.uploadFile);
    // Without this the client's destructor would close the file a second time.
    client.uploadFile = nullptr;
    client.groupSize = 0;
    client.reading = Client::Reading::LINE;
    send(client.fd, kPrompt);
}

// Output

Console::Client* Console::clientFor(int fd)
{
    // While a callback runs this finds its client without a search, even one just marked closed;
    // send and others must check for that themselves. The search below passes over closed clients.
    if (_currentClient && _currentClient->fd == fd)
        return _currentClient;
    for (const auto& client : _clients)
    {
        if (client->fd == fd && !client->closed)
            return client.get();
    }
    return nullptr;
}

// Only queues the text; flushClient writes it later in the round. An fd that belongs to no client
// is ignored, so commands need not check it. For the console thread only, as it reads the client
// list without a lock.
void Console::send(int fd, const std::string& text)
{
    Client* client = clientFor(fd);
    if (!client || client->closed || text.empty())
        return;
    // Restarts the output timeout when the buffer stops being empty. Counted from the last write,
    // which may be long past, it would drop a client that had been quiet and was just answered.
    if (client->output.empty())
        client->lastOutput = Clock::now();
    client->output += text;
}

void Console::sendFormatted(int fd, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = formattedV(format, args);
    va_end(args);
    send(fd, text);
}

void Console::runOnMainThread(int fd, std::function<void(const Reply&)> work)
{
    // Without a client or a scheduler the work is dropped and nothing is said.
    Client* client = clientFor(fd);
    if (!client || !_scheduler)
        return;
    // The job keeps the outbox alive and knows the client only by its id. It holds no pointer to
    // the console or the client, either of which may be gone when it runs; the work passed in must
    // keep to that too.
    std::shared_ptr<Outbox> outbox = _outbox;
    const uint64_t clientId = client->id;
    _scheduler->performFunctionInMainThread([outbox, clientId, work] {
        // A console that has stopped no longer acts for its clients.
        if (!outbox->isOpen())
            return;
        // The reply refers to the outbox held by this job, so work may call it as often as it
        // likes but must not keep it after returning.
        work([&outbox, clientId](const std::string& text) { outbox->sendTo(clientId, text); });
    });
}

void Console::sendDebugMessages()
{
    // Logging must never wait for the network: skip a round rather than block.
    std::unique_lock<std::mutex> lock(_debugStringsMutex, std::try_to_lock);
    // Messages skipped because another thread holds the lock stay queued for the next round.
    if (!lock.owns_lock() || _debugStrings.empty())
        return;
    for (const std::string& message : _debugStrings)
    {
        // This only appends to the clients' buffers, so the lock is not held over any network
        // call. With no client connected the messages are simply cleared.
        for (const auto& client : _clients)
            send(client->fd, message);
    }
    _debugStrings.clear();
}

void Console::flushClient(Client& client)
{
    if (client.closed)
        return;
    {
        // Moves what the main thread queued into the client's own buffer. The entry is emptied but
        // kept, as its presence is what marks the client as connected.
        std::lock_guard<std::mutex> lock(_outbox->mutex);
        auto found = _outbox->pending.find(client.id);
        if (found != _outbox->pending.end() && !found->second.empty())
        {
            if (client.output.empty())
                client.lastOutput = Clock::now();
            client.output += found->second;
            found->second.clear();
        }
    }
    // Measured after the main thread's output has been added and before anything is written, so a
    // single huge reply can pass the limit too.
    if (client.output.size() > kMaxPendingOutput)
    {
        kiln::log("Console: dropped a client with %zu bytes of output it does not read", client.output.size());
        client.closed = true;
        return;
    }
    while (!client.output.empty())
    {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error; by default it would
        // raise SIGPIPE, which ends the process.
        const ssize_t sent = ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
        {
            client.output.erase(0, static_cast<size_t>(sent));
            client.lastOutput = Clock::now();
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // The socket's buffer is full. The rest stays in output, and loop asks poll for POLLOUT
        // until it is gone.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        client.closed = true;
        return;
    }
}

void Console::dropExpiredClients()
{
    // Both limits are loaded again in each round, so a change takes effect on clients already
    // connected.
    const auto timeout =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(_clientTimeout.load()));
    const auto idleTimeout =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(_idleTimeout.load()));
    const Clock::time_point now = Clock::now();
    for (const auto& client : _clients)
    {
        if (client->closed)
            continue;
        // The first limit covers a client in the middle of something, the idle limit one at rest.
        // With 10 s and 60 s, a client that sent half a line is dropped 10 s after its last byte,
        // and one waiting at its prompt 60 s after its last traffic either way.
        if (client->isMidLine() && now - client->lastInput > timeout)
        {
            kiln::log("Console: dropped a client that left a line unfinished for %g s", _clientTimeout.load());
            client->closed = true;
        }
        else if (!client->output.empty() && now - client->lastOutput > timeout)
        {
            kiln::log("Console: dropped a client that took no output for %g s", _clientTimeout.load());
            client->closed = true;
        }
        else if (now - std::max(client->lastInput, client->lastOutput) > idleTimeout)
        {
            kiln::log("Console: dropped a client idle for %g s", _idleTimeout.load());
            client->closed = true;
        }
    }
}

void Console::removeClosedClients()
{
    for (auto it = _clients.begin(); it != _clients.end();)
    {
        Client& client = **it;
        if (!client.closed)
        {
            ++it;
            continue;
        }
        {
            // Under the lock that main-thread output checks: once the entry is
            // gone, the socket number may be reused by anything.
            std::lock_guard<std::mutex> lock(_outbox->mutex);
            _outbox->pending.erase(client.id);
            ::close(client.fd);
        }
        // Destroys the client, which also closes a file left open by an unfinished upload. erase
        // returns the next element, so the loop does not advance here.
        it = _clients.erase(it);
    }
}

void Console::closeAllSockets()
{
    {
        // Closing the outbox and the sockets under one lock means no main-thread work can queue
        // output between the two.
        std::lock_guard<std::mutex> lock(_outbox->mutex);
        _outbox->open = false;
        _outbox->pending.clear();
        for (const auto& client : _clients)
            ::close(client->fd);
    }
    _clients.clear();
    ::close(_listenfd);
    _listenfd = -1;
}

// The built-in commands

void Console::registerCommands()
{
    using std::placeholders::_1;
    using std::placeholders::_2;
    // The callbacks hold a bare pointer to the console; that suffices because they run on its
    // thread, which is joined before the console goes.
    const std::vector<Command> commands = {
        {"allocator", "Display allocator diagnostics for all allocators",
         [this](int fd, const std::string&) {
             send(fd, "allocator diagnostics not available. KL_ENABLE_ALLOCATOR_DIAGNOSTICS must be set to 1 in "
                      "klConfig");
         }},
        {"config", "Print the Configuration object",
         [this](int fd, const std::string&) {
             runOnMainThread(fd, [](const Reply& reply) {
                 reply(Configuration::getInstance()->getInfo());
                 reply(kPrompt);
             });
         }},
        {"debugmsg", "Whether or not to forward the debug messages on the console. Args: [on | off]",
         std::bind(&Console::commandDebugMsg, this, _1, _2)},
        {"director", "director commands, type -h or [director help] to list supported directives",
         std::bind(&Console::commandDirector, this, _1, _2)},
        {"exit", "Close connection to the console",
         [this](int fd, const std::string&) {
             // Only marks the client; its socket is closed at the end of the round.
             if (Client* client = clientFor(fd))
                 client->closed = true;
         }},
        {"fileutils", "Flush or print the FileUtils info. Args: [flush | ] ",
         std::bind(&Console::commandFileUtils, this, _1, _2)},
        {"fps", "Turn on / off the FPS. Args: [on | off] ", std::bind(&Console::commandFps, this, _1, _2)},
        {"help", "Print this message", std::bind(&Console::commandHelp, this, _1, _2)},
        {"projection", "Change or print the current projection. Args: [2d | 3d]",
         std::bind(&Console::commandProjection, this, _1, _2)},
        {"resolution", "Change or print the window resolution. Args: [width height resolution_policy | ]",
         std::bind(&Console::commandResolution, this, _1, _2)},
        {"scenegraph", "Print the scene graph",
         [this](int fd, const std::string&) {
             runOnMainThread(fd, [](const Reply& reply) {
                 std::string text = "\n";
                 int total = 0;
                 if (const Scene* scene = Director::getInstance()->getRunningScene())
                     appendSceneTree(scene, 0, &text, &total);
                 text += formatted("Total Nodes: %d\n", total);
                 text += kPrompt;
                 // One reply for the whole text appends it in a single step, so no log message can
                 // land in the middle of the tree.
                 reply(text);
             });
         }},
        {"texture", "Flush or print the TextureCache info. Args: [flush | ] ",
         std::bind(&Console::commandTexture, this, _1, _2)},
        {"touch", "simulate touch event via console, type -h or [touch help] to list supported directives",
         std::bind(&Console::commandTouch, this, _1, _2)},
        // Reached through the line reader, which sees "upload" before the
        // line ends; listed for "help".
        {"upload", "upload file. Args: [filename base64_encoded_data]", [](int, const std::string&) {}},
        {"version", "print version string ",
         [this](int fd, const std::string&) {
             send(fd, kilnVersion());
             send(fd, "\n");
         }},
    };
    for (const Command& command : commands)
        _commands[command.name] = command;
}

void Console::commandDebugMsg(int fd, const std::string& args)
{
    // Handled on the console thread, as the flag belongs to the console and not the engine. Any
    // other argument, or none, prints the present state.
    if (args == "on" || args == "off")
        _sendDebugStrings = args == "on";
    else
        sendFormatted(fd, "Debug message is: %s\n", _sendDebugStrings ? "on" : "off");
}

void Console::commandDirector(int fd, const std::string& args)
{
    if (args == "help" || args == "-h")
    {
        send(fd, "available director directives:\n"
                 "\tpause, pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption\n"
                 "\tend, exit this app.\n"
                 "\tresume, resume all scheduled timers\n"
                 "\tstop, Stops the animation. Nothing will be drawn.\n"
                 "\tstart, Restart the animation again, Call this function only if [director stop] was called "
                 "earlier\n");
        return;
    }
    using Directive = void (*)(Director*);
    static const std::map<std::string, Directive> directives = {
        {"pause", [](Director* director) { director->pause(); }},
        {"resume", [](Director* director) { director->resume(); }},
        {"stop", [](Director* director) { director->stopAnimation(); }},
        {"start", [](Director* director) { director->startAnimation(); }},
        {"end", [](Director* director) { director->end(); }},
    };
    auto found = directives.find(args);
    // An unknown or missing directive gets no message, only the prompt that parseCommand sends.
    if (found == directives.end())
        return;
    const Directive directive = found->second;
    // The director is fetched inside the job, so it is first touched on the main thread.
    runOnMainThread(fd, [directive](const Reply&) { directive(Director::getInstance()); });
}

void Console::commandFileUtils(int fd, const std::string& args)
{
    if (args == "flush")
    {
        runOnMainThread(fd, [](const Reply&) {
            if (FileUtils* fileUtils = FileUtils::getInstance())
                fileUtils->purgeCachedEntries();
        });
    }
    else if (args.empty())
    {
        runOnMainThread(fd, [](const Reply& reply) {
            FileUtils* fileUtils = FileUtils::getInstance();
            if (!fileUtils)
                return;
            std::string text = "\nSearch Paths:\n";
            for (const std::string& path : fileUtils->getSearchPaths())
                text += formatted("%s\n", path.c_str());
            text += "\nResolution Order:\n";
            for (const std::string& directory : fileUtils->getSearchResolutionsOrder())
                text += formatted("%s\n", directory.c_str());
            text += "\nWritable Path:\n";
            text += formatted("%s\n", fileUtils->getWritablePath().c_str());
            text += "\nFull Path Cache:\n";
            for (const auto& entry : fileUtils->getFullPathCache())
                text += formatted("%s -> %s\n", entry.first.c_str(), entry.second.c_str());
            text += kPrompt;
            reply(text);
        });
    }
    else
    {
        // Arguments are judged on the console thread, so this answer comes before the prompt,
        // unlike the replies of the posted work above.
        sendFormatted(fd, "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing", args.c_str());
    }
}

void Console::commandFps(int fd, const std::string& args)
{
    if (args == "on" || args == "off")
    {
        const bool on = args == "on";
        runOnMainThread(fd, [on](const Reply&) { Director::getInstance()->setDisplayStats(on); });
        return;
    }
    runOnMainThread(fd, [](const Reply& reply) {
        reply(formatted("FPS is: %s\n", Director::getInstance()->isDisplayStats() ? "on" : "off"));
    });
}

void Console::commandHelp(int fd, const std::string&)
{
    std::string text = "\nAvailable commands:\n";
    {
        // parseCommand has released this lock before calling here; the text is built under it and
        // sent afterwards.
        std::lock_guard<std::mutex> lock(_outbox->mutex);
        for (const auto& entry : _commands)
        {
            text += formatted("\t%s", entry.first.c_str());
            // Lines the help texts up at column 32, with tab stops every 8 and one tab before the
            // name. "fps" has 3 / 8 = 0 and gets 3 tabs, "scenegraph" has 10 / 8 = 1 and gets 2; a
            // name of 24 letters or more gets none.
            const int tabs = 3 - static_cast<int>(entry.first.size() / 8);
            if (tabs > 0)
                text.append(static_cast<size_t>(tabs), '\t');
            text += formatted("%s\n", entry.second.help.c_str());
        }
    }
    send(fd, text);
}

void Console::commandProjection(int fd, const std::string& args)
{
    if (args == "2d" || args == "3d")
    {
        const Director::Projection projection = args == "2d" ? Director::Projection::_2D : Director::Projection::_3D;
        runOnMainThread(fd, [projection](const Reply&) { Director::getInstance()->setProjection(projection); });
    }
    else if (args.empty())
    {
        runOnMainThread(fd, [](const Reply& reply) {
            // Stays as it is when the projection is none of those listed below.
            const char* name = "unknown";
            switch (Director::getInstance()->getProjection())
            {
            case Director::Projection::_2D:
                name = "2d";
                break;
            case Director::Projection::_3D:
                name = "3d";
                break;
            case Director::Projection::CUSTOM:
                name = "custom";
                break;
            }
            reply(formatted("Current projection: %s\n", name));
        });
    }
    else
    {
        sendFormatted(fd, "Unsupported argument: '%s'. Supported arguments: '2d' or '3d'\n", args.c_str());
    }
}

void Console::commandResolution(int fd, const std::string& args)
{
    if (!args.empty())
    {
        // Numbers left out stay 0, so "800 600" sets policy 0.
        int numbers[3] = {0, 0, 0};
        int count = 0;
        for (const std::string& word : splitAtBlanks(args))
        {
            // Blanks in a row reach this command as empty words; skipping them keeps "800  600"
            // from reading as a height of 0.
            if (word.empty())
                continue;
            if (count == 3)
                break;
            numbers[count++] = parseInteger(word);
        }
        const int width = numbers[0];
        const int height = numbers[1];
        const int policy = numbers[2];
        runOnMainThread(fd, [width, height, policy](const Reply&) {
            if (GLView* view = Director::getInstance()->getOpenGLView())
                view->setDesignResolutionSize(static_cast<float>(width), static_cast<float>(height),
                                              static_cast<ResolutionPolicy>(policy));
        });
        return;
    }
    runOnMainThread(fd, [](const Reply& reply) {
        Director* director = Director::getInstance();
        const GLView* view = director->getOpenGLView();
        const Size points = director->getWinSize();
        const Size pixels = director->getWinSizeInPixels();
        // Without a view the design size and visible rectangle are printed as zeros and the policy
        // as unknown, while the window sizes still come from the director.
        const Size design = view ? view->getDesignResolutionSize() : Size::ZERO;
        const int policy = static_cast<int>(view ? view->getResolutionPolicy() : ResolutionPolicy::UNKNOWN);
        const Rect visible = view ? view->getVisibleRect() : Rect::ZERO;
        reply(formatted("Window Size:\n"
                        "\t%d x %d (points)\n"
                        "\t%d x %d (pixels)\n"
                        "\t%d x %d (design resolution)\n"
                        "Resolution Policy: %d\n"
                        "Visible Rect:\n"
                        "\torigin: %d x %d\n"
                        "\tsize: %d x %d\n",
                        static_cast<int>(points.width), static_cast<int>(points.height),
                        static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                        static_cast<int>(design.width), static_cast<int>(design.height), policy,
                        static_cast<int>(visible.origin.x), static_cast<int>(visible.origin.y),
                        static_cast<int>(visible.size.width), static_cast<int>(visible.size.height)));
    });
}

void Console::commandTexture(int fd, const std::string& args)
{
    if (args == "flush")
    {
        runOnMainThread(fd, [](const Reply&) {
            if (TextureCache* cache = Director::getInstance()->getTextureCache())
                cache->removeAllTextures();
        });
    }
    else if (args.empty())
    {
        runOnMainThread(fd, [](const Reply& reply) {
            TextureCache* cache = Director::getInstance()->getTextureCache();
            // Without a cache the reply is empty, and the client gets only the prompt after it.
            reply(cache ? cache->getCachedTextureInfo() : std::string());
            reply(kPrompt);
        });
    }
    else
    {
        sendFormatted(fd, "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing", args.c_str());
    }
}

void Console::commandTouch(int fd, const std::string& args)
{
    if (args == "help" || args == "-h")
    {
        send(fd, "available touch directives:\n"
                 "\ttap x y: simulate touch tap at (x,y)\n"
                 "\tswipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).\n");
        return;
    }

    const std::vector<std::string> words = splitAtBlanks(args);
    float values[4] = {0, 0, 0, 0};
    auto numbersValid = [&words, &values](size_t count) {
        // The count must match exactly: "tap 10 20" is three words for two numbers, and a missing
        // or extra word makes the whole command invalid.
        if (words.size() != count + 1)
            return false;
        for (size_t i = 0; i < count; ++i)
        {
            if (!parseTouchCoordinate(words[i + 1], &values[i]))
                return false;
        }
        return true;
    };
    const bool tap = !words.empty() && words[0] == "tap" && numbersValid(2);
    const bool swipe = !tap && !words.empty() && words[0] == "swipe" && numbersValid(4);
    if (!tap && !swipe)
    {
        send(fd, "touch: invalid arguments.\n");
        return;
    }

    // One id for the whole gesture, drawn anew for each command, ties its begin, moves and end
    // together.
    _touchId = static_cast<intptr_t>(_touchIds());
    const intptr_t id = _touchId;
    auto post = [this, fd, id](TouchPhase phase, float x, float y) {
        runOnMainThread(fd, [phase, id, x, y](const Reply&) { simulateTouch(phase, id, x, y); });
    };

    if (tap)
    {
        const float x = values[0];
        const float y = values[1];
        // Begin and end go in one job, so no other main-thread job can run between them.
        runOnMainThread(fd, [id, x, y](const Reply&) {
            simulateTouch(TouchPhase::BEGIN, id, x, y);
            simulateTouch(TouchPhase::END, id, x, y);
        });
        return;
    }

    const float x1 = values[0], y1 = values[1], x2 = values[2], y2 = values[3];
    // Each event of a swipe is a job of its own, and the gesture relies on the scheduler running
    // them in the order they were posted.
    post(TouchPhase::BEGIN, x1, y1);
    const float dx = std::fabs(x1 - x2);
    const float dy = std::fabs(y1 - y2);
    float x = x1;
    float y = y1;
    // One unit along the longer axis per move, the shorter axis by its share.
    auto towards = [](float from, float to, float step) {
        return from < to ? from + step : (from > to ? from - step : from);
    };
    // The longer axis sets the number of moves. When neither distance is above 1, no move is
    // posted and the swipe is only its begin and its end.
    if (dx > dy && dx > 1)
    {
        // A distance of 4 posts two moves, at c = 4 and c = 3, which put x one and two units from
        // its start; at c = 2 the loop ends. The coordinate limit keeps the distance within 32768,
        // so at most 32766 moves are posted, and a float of that size still changes when 1 is
        // taken off, which the loop needs to end.
        for (float c = dx; c - 1 > 1; c -= 1)
        {
            x = towards(x, x2, 1.0f);
            y = towards(y, y2, dy / c);
            post(TouchPhase::MOVE, x, y);
        }
    }
    else if (dy >= dx && dy > 1)
    {
        for (float c = dy; c - 1 > 1; c -= 1)
        {
            y = towards(y, y2, 1.0f);
            x = towards(x, x2, dx / c);
            post(TouchPhase::MOVE, x, y);
        }
    }
    // Ends on the exact target, whatever the moves before it left to cover.
    post(TouchPhase::END, x2, y2);
}

} // namespace kiln
