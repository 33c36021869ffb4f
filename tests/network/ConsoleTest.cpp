/*
 * Talks to the engine's Console over real TCP connections on this host and checks its answers, its
 * limits on clients and its shutdown. The fixture installs a director without a window and hands
 * its console a listening socket; each Client then connects, writes lines and collects replies in
 * a buffer. Some commands are answered on the console's thread and others only once the main
 * thread's scheduler runs, so a Client calls its pump before every poll. Tests that need
 * main-thread work to stay queued pass an empty pump or read the socket directly. Replies are told
 * apart by the prompt "> ".
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "network/Console.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/TestFileUtils.h"
#include "support/TestHome.h"

using kiln::Console;
using kiln::Director;

namespace {

// A window stand-in that records the touches fed to it.
class TouchRecordingView : public kiln::GLView
{
public:
    // One touch of one call: phase is 'b' for begin, 'm' for move and 'e' for end, and x and y are
    // kept as the view received them.
    struct Fed
    {
        char phase;
        intptr_t id;
        float x, y;
    };
    std::vector<Fed> fed;
    // Holds one {width, height, policy} entry per call, the policy turned into a float so that a
    // whole call compares as one vector.
    std::vector<std::vector<float>> designResolutions;

    void end() override {}
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
    void* getCocoaWindow() override { return nullptr; }
    void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]) override { record('b', num, ids, xs, ys); }
    void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]) override { record('m', num, ids, xs, ys); }
    void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]) override { record('e', num, ids, xs, ys); }
    // Recorded only: the view's own would set up GL state.
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy) override
    {
        designResolutions.push_back({width, height, static_cast<float>(policy)});
    }

private:
    // A call may carry several touches; each becomes its own entry, in the order of the arrays, so
    // fed keeps the order across calls too.
    void record(char phase, int num, intptr_t ids[], float xs[], float ys[])
    {
        for (int i = 0; i < num; ++i)
            fed.push_back({phase, ids[i], xs[i], ys[i]});
    }
};

// The director singleton with a running scene and a GL view set by hand
// (no window, no GL context).
class ConsoleDirector : public kiln::DisplayLinkDirector
{
public:
    static ConsoleDirector* install()
    {
        Director::destroyInstance();
        auto* director = new ConsoleDirector();
        // The singleton is set before init() runs, so whatever init() reaches through it finds
        // this director.
        s_SharedDirector = director;
        director->init();
        return director;
    }

    void setRunningScene(kiln::Scene* scene)
    {
        // The new scene is retained before the old one is released: if both are the same scene,
        // the other order could free it in between. A null scene just drops the reference held.
        KL_SAFE_RETAIN(scene);
        KL_SAFE_RELEASE(_runningScene);
        _runningScene = scene;
    }

    void setView(kiln::GLView* view)
    {
        KL_SAFE_RETAIN(view);
        KL_SAFE_RELEASE(_openGLView);
        _openGLView = view;
        // The size is read once, at this call, so a test that wants a certain window size sets the
        // view's frame size before it calls setView().
        _winSizeInPoints = view ? view->getDesignResolutionSize() : kiln::Size::ZERO;
    }
};

using Clock = std::chrono::steady_clock;
// How long a client waits for an answer or a close before it gives up. Only
// a failing test waits this long; it is generous so that a console thread
// slowed by a sanitizer on a loaded machine still answers in time.
constexpr auto kPatience = std::chrono::seconds(120);
// The same two minutes as kPatience, as the int of milliseconds that poll() takes. Change both
// together.
constexpr int kPatienceMilliseconds = 120000;
// A client timeout no test outlasts: while it holds, the console drops
// nobody by the clock, so an answer that arrives at all shows it was not
// kept waiting for another client.
constexpr float kNoTimeout = 1.0e6f;

// A listening socket on 127.0.0.1 with a port the system chose.
int listenOnLoopback(int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    // Any failure gives -1 and leaves *port as it was; the fixture asserts on the descriptor
    // before it uses the port.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 50) != 0)
        return -1;
    // Port 0 in the bind left the choice to the kernel, so the number has to be asked for
    // afterwards. It comes back in network byte order.
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// A terminal client on 127.0.0.1. Its waits pump the main thread, bounded
// by poll timeouts.
class Client
{
public:
    Client(int port, std::function<void()> pump, const char* sourceAddress = nullptr)
        : _pump(std::move(pump))
    {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sourceAddress)
        {
            // Binding before connect() sets the address the console sees as its peer. The source
            // port stays 0, so the kernel picks one.
            sockaddr_in source{};
            source.sin_family = AF_INET;
            inet_pton(AF_INET, sourceAddress, &source.sin_addr);
            ::bind(_fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // connect() succeeds as soon as the kernel has queued the connection on the listening
        // socket, before the console accepts it. A true value therefore does not show that the
        // console serves this client; its first prompt does.
        _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client()
    {
        if (_fd >= 0)
            ::close(_fd);
    }

    bool isConnected() const { return _connected; }

    // Repeats short sends until all the text is out. The socket blocks while its buffers are full,
    // and nothing is pumped meanwhile. On an error the rest is dropped without a word, and the
    // test notices by what it reads next.
    void write(const std::string& text)
    {
        size_t done = 0;
        while (done < text.size())
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error. SetUp() restores
            // the default action of SIGPIPE, which would end the whole test program.
            const ssize_t sent = ::send(_fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            done += static_cast<size_t>(sent);
        }
    }

    // Everything up to and including the first `end`, taken from the input;
    // what arrived when the wait ran out otherwise.
    std::string readUntil(const std::string& end)
    {
        const auto deadline = Clock::now() + kPatience;
        size_t found;
        // The buffer is searched before any wait, so text left over from an earlier read is used
        // first. With "> > " held, a read up to "> " returns the first prompt and leaves the
        // second.
        while ((found = _received.find(end)) == std::string::npos && Clock::now() < deadline)
        {
            if (!receiveSome())
                break;
        }
        if (found == std::string::npos)
            return take(_received.size());
        return take(found + end.size());
    }

    // The first `count` prompts' worth of text: the reply to one line.
    std::string readPrompts(int count)
    {
        // A reply can span two prompts: for config and scenegraph the console's thread sends one
        // at once, and the output follows later from the main thread with another.
        std::string text;
        for (int i = 0; i < count; ++i)
            text += readUntil("> ");
        return text;
    }

    // True once the console has closed the connection.
    bool waitClosed()
    {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline)
        {
            // Text that came before the close stays in _received, where drain() can still fetch
            // it. A wait that runs out returns false, the same as a connection still open.
            if (!receiveSome())
                return _closed;
        }
        return false;
    }

    // Takes whatever arrives while the main thread is pumped a few times.
    std::string drain()
    {
        // Each round pumps once and then waits at most 20 ms, so a quiet connection costs about
        // 100 ms. The pumping matters as much as the text: tests call this to have queued commands
        // carried out.
        for (int i = 0; i < 5; ++i)
            receiveSome();
        return take(_received.size());
    }

    int fd() const { return _fd; }

private:
    // False when the connection has ended.
    bool receiveSome()
    {
        // Pumping comes before polling so that output the main thread produces now can be picked
        // up by this same poll.
        _pump();
        pollfd polled{_fd, POLLIN, 0};
        // A poll that times out or is interrupted counts as still connected. The short wait brings
        // the callers' loops back here often, and with them the next pump.
        if (::poll(&polled, 1, 20) <= 0)
            return true;
        char buffer[4096];
        const ssize_t count = ::recv(_fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close and a negative count an error such as a reset; both end the
        // connection for the tests.
        if (count <= 0)
        {
            _closed = true;
            return false;
        }
        _received.append(buffer, static_cast<size_t>(count));
        return true;
    }

    std::string take(size_t count)
    {
        std::string text = _received.substr(0, count);
        _received.erase(0, count);
        return text;
    }

    int _fd = -1;
    bool _connected = false;
    bool _closed = false;
    // Bytes received but not yet handed out. They outlast a single read, since one recv() may
    // bring the end of one reply and the start of the next.
    std::string _received;
    // Runs on the thread that waits. An empty function leaves everything queued for the main
    // thread undone.
    std::function<void()> _pump;
};

// Gives each test a new director whose console already listens on a port of its own, with an empty
// directory for uploads. The test's thread plays the main thread: nothing queued for it runs until
// pump() is called, mostly from inside a Client's waits.
class ConsoleThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A send to a gone client must not depend on SIGPIPE being ignored.
        std::signal(SIGPIPE, SIG_DFL);
        director = ConsoleDirector::install();
        console = director->getConsole();
        ASSERT_NE(console, nullptr);
        // Set before the console thread starts, which reads it for uploads.
        writableDir = kiln::testing::TestHome::makeTempDir("console") + "/";
        kiln::FileUtils::getInstance()->setWritablePath(writableDir);
        const int fd = listenOnLoopback(&port);
        ASSERT_GE(fd, 0);
        // The fixture does not close fd after this; the listening socket goes with the director,
        // as the test that destroys it checks.
        ASSERT_TRUE(console->listenOnFileDescriptor(fd));
    }

    void TearDown() override
    {
        // Scenes made here go while their director exists: a later test's
        // restart clears the pool and must not meet them.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        // The director, and its console with it, goes before the writable path is cleared, because
        // the console's thread reads that path. A test may have destroyed the director already.
        Director::destroyInstance();
        kiln::FileUtils::getInstance()->setWritablePath("");
    }

    // A step of 0 seconds runs the work queued for the main thread without moving time forward for
    // timers.
    void pump() { director->getScheduler()->update(0.0f); }

    // Returns only after the greeting prompt has been read, so the client holds a place on the
    // console and the next read starts with the reply to its own first line.
    std::unique_ptr<Client> connect()
    {
        auto client = std::make_unique<Client>(port, [this] { pump(); });
        EXPECT_TRUE(client->isConnected());
        EXPECT_EQ(client->readUntil("> "), "> ");
        return client;
    }

    ConsoleDirector* director = nullptr;
    Console* console = nullptr;
    int port = 0;
    std::string writableDir;
};

// Both texts include the prompt that follows them, so one readUntil("> ") returns exactly this
// much.
const char* const kUnknown = "Unknown command. Type 'help' for options\n> ";
const char* const kVersion = "kiln-3.10\n> ";

} // namespace

TEST_F(ConsoleThreads, helpListsTheFifteenCommandsInNameOrderAlignedByTabs)
{
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"allocator", "Display allocator diagnostics for all allocators"},
        {"config", "Print the Configuration object"},
        {"debugmsg", "Whether or not to forward the debug messages on the console. Args: [on | off]"},
        {"director", "director commands, type -h or [director help] to list supported directives"},
        {"exit", "Close connection to the console"},
        {"fileutils", "Flush or print the FileUtils info. Args: [flush | ] "},
        {"fps", "Turn on / off the FPS. Args: [on | off] "},
        {"help", "Print this message"},
        {"projection", "Change or print the current projection. Args: [2d | 3d]"},
        {"resolution", "Change or print the window resolution. Args: [width height resolution_policy | ]"},
        {"scenegraph", "Print the scene graph"},
        {"texture", "Flush or print the TextureCache info. Args: [flush | ] "},
        {"touch", "simulate touch event via console, type -h or [touch help] to list supported directives"},
        {"upload", "upload file. Args: [filename base64_encoded_data]"},
        {"version", "print version string "},
    };
    std::string expected = "\nAvailable commands:\n";
    // With tab stops every 8 columns all descriptions start at column 32. After the leading tab
    // "config" ends at column 14 and needs three tabs (16, 24, 32); "debugmsg", 8 letters long,
    // ends at 16 and needs two (24, 32).
    for (const auto& command : commands)
        expected += "\t" + command.first + std::string(command.first.size() < 8 ? 3 : 2, '\t') + command.second + "\n";
    expected += "> ";

    auto client = connect();
    client->write("help\n");
    EXPECT_EQ(client->readUntil("> "), expected);
}

TEST_F(ConsoleThreads, linesAreAnsweredByTheTextsOfTheProtocol)
{
    struct Case
    {
        std::string line;
        std::string reply;
    };
    // The end of the line spells a command, so a console that cut the line somewhere and ran the
    // remainder could answer with the version.
    const std::string longLine = std::string(600, 'x') + "version\n";
    // Replies are compared byte for byte, including the few whose prompt follows without a line
    // break. Strings with a zero byte carry their length, since a plain literal would end at the
    // zero: "vers\0ion\n" is 9 bytes.
    const std::vector<Case> cases = {
        {"\n", kUnknown},
        {"\r\n", kUnknown},
        {"bogus\n", kUnknown},
        {" version\n", kUnknown},
        {"version\r\n", kVersion},
        {"allocator\n", "allocator diagnostics not available. KL_ENABLE_ALLOCATOR_DIAGNOSTICS must be set to 1 in "
                        "klConfig> "},
        {"debugmsg\n", "Debug message is: off\n> "},
        {"debugmsg maybe\n", "Debug message is: off\n> "},
        {"director -h\n", "available director directives:\n\tpause, pause all scheduled timers, the draw rate will "
                          "be 4 FPS to reduce CPU consumption\n\tend, exit this app.\n\tresume, resume all scheduled "
                          "timers\n\tstop, Stops the animation. Nothing will be drawn.\n\tstart, Restart the "
                          "animation again, Call this function only if [director stop] was called earlier\n> "},
        {"director sideways\n", "> "},
        {"touch help\n", "available touch directives:\n\ttap x y: simulate touch tap at (x,y)\n\tswipe x1 y1 x2 y2: "
                         "simulate touch swipe from (x1,y1) to (x2,y2).\n> "},
        {"touch tap 10 y\n", "touch: invalid arguments.\n> "},
        {"touch swipe 1 2 3\n", "touch: invalid arguments.\n> "},
        {"touch tap 1e30 2\n", "touch: invalid arguments.\n> "},
        {"touch swipe 0 0 1e30 0\n", "touch: invalid arguments.\n> "},
        {"touch tap nan 2\n", "touch: invalid arguments.\n> "},
        {"touch tap 16385 0\n", "touch: invalid arguments.\n> "},
        {"touch tap\n", "touch: invalid arguments.\n> "},
        {"projection 4d\n", "Unsupported argument: '4d'. Supported arguments: '2d' or '3d'\n> "},
        {"fileutils now\n", "Unsupported argument: 'now'. Supported arguments: 'flush' or nothing> "},
        {"texture now\n", "Unsupported argument: 'now'. Supported arguments: 'flush' or nothing> "},
        // Malformed input: nothing of it runs a command it does not spell.
        {std::string("vers\0ion\n", 9), kUnknown},
        {"help\rversion\n", kUnknown},
        {longLine, kUnknown},
        {"upload\n", "upload: invalid args! Type 'help' for options\n> "},
        {"uploadversion\n", "upload: invalid args! Type 'help' for options\n> "},
        {"upload a/b version\n", "upload: invalid file name!\n> "},
        {std::string("upload a\0b version\n", 19), "upload: invalid file name!\n> "},
        {"upload  version\n", "can't create file!\n> "},
    };
    auto client = connect();
    for (const Case& c : cases)
    {
        // A version check after each line shows that nothing more was run.
        client->write(c.line + "version\n");
        // One prompt ends the reply and the second ends the version. If the line had run something
        // more, that output would stand before the second prompt and the texts would differ. The
        // message shows 40 characters at most because one line is over 600 long.
        EXPECT_EQ(client->readPrompts(2), c.reply + kVersion) << "line: " << c.line.substr(0, 40);
    }
}

TEST_F(ConsoleThreads, mainThreadCommandsAnswerAfterThePromptOnceTheSchedulerRuns)
{
    auto client = connect();
    client->write("fps\n");
    // The prompt comes from the console's thread as soon as the line is read; the text after it is
    // sent once the wait has pumped the scheduler.
    EXPECT_EQ(client->readUntil("\n"), "> FPS is: off\n");

    client->write("fps on\n");
    EXPECT_EQ(client->readUntil("> "), "> ");
    // The prompt alone does not show that the command has taken effect. Pumping here lets the main
    // thread make the change before the director is asked.
    client->drain();
    EXPECT_TRUE(director->isDisplayStats());
    client->write("fps maybe\n");
    EXPECT_EQ(client->readUntil("\n"), "> FPS is: on\n");

    client->write("projection\n");
    EXPECT_EQ(client->readUntil("\n"), "> Current projection: 3d\n");

    client->write("director pause\n");
    EXPECT_EQ(client->readUntil("> "), "> ");
    client->drain();
    EXPECT_TRUE(director->isPaused());

    client->write("config\n");
    // The first prompt is the console thread's, and the second follows the configuration text from
    // the main thread.
    EXPECT_EQ(client->readPrompts(2), "> " + kiln::Configuration::getInstance()->getInfo() + "> ");
}

TEST_F(ConsoleThreads, scenegraphPrintsTheTreeAndCountsItsNodes)
{
    auto client = connect();
    client->write("scenegraph\n");
    // Without a running scene the command still answers, with a count of 0.
    EXPECT_EQ(client->readPrompts(2), "> \nTotal Nodes: 0\n> ");

    kiln::Scene* scene = kiln::Scene::create();
    kiln::Node* parent = kiln::Node::create();
    parent->setTag(1);
    kiln::Node* child = kiln::Node::create();
    child->setTag(2);
    parent->addChild(child);
    scene->addChild(parent);
    kiln::Node* last = kiln::Node::create();
    last->setTag(3);
    scene->addChild(last);
    director->setRunningScene(scene);

    // The scene's default camera is its first child.
    client->write("scenegraph\n");
    // One dash per level, each parent before its children. The five nodes are the scene, its
    // camera, the nodes tagged 1 and 3, and the one tagged 2 below the first of them.
    const std::string expected = "> \n " + scene->getDescription() + "\n- " +
                                 scene->getChildren().at(0)->getDescription() +
                                 "\n- <Node | Tag = 1\n-- <Node | Tag = 2\n- <Node | Tag = 3\nTotal Nodes: 5\n> ";
    EXPECT_EQ(client->readPrompts(2), expected);
    // Gives back the director's reference, so that clearing the pool in TearDown() can free the
    // scene while the director still exists.
    director->setRunningScene(nullptr);
}

TEST_F(ConsoleThreads, resolutionAndTouchesGoToTheGLViewOnTheMainThread)
{
    auto* view = new TouchRecordingView();
    view->setFrameSize(640, 480);
    director->setView(view);
    // setView() took a reference of its own. Dropping the one from new leaves the director as the
    // owner, and the raw pointer is good for as long as it keeps the view.
    view->release();

    auto client = connect();
    client->write("resolution\n");
    // No prompt follows this answer, so the read ends at its last line. The match is
    // case-sensitive, which keeps "Window Size:" from ending it early.
    EXPECT_EQ(client->readUntil("size: 640 x 480\n"),
              "> Window Size:\n\t640 x 480 (points)\n\t640 x 480 (pixels)\n\t640 x 480 (design resolution)\n"
              "Resolution Policy: " +
                  std::to_string(static_cast<int>(view->getResolutionPolicy())) +
                  "\nVisible Rect:\n\torigin: 0 x 0\n\tsize: 640 x 480\n");

    // Words that are no number and values left out arrive as 0, so "800 wide" gives {800, 0, 0}. A
    // fourth value is ignored.
    const std::vector<std::pair<std::string, std::vector<float>>> resolutions = {
        {"800 600 2", {800, 600, 2}},
        {"800 wide", {800, 0, 0}},
        {"1 2 3 4", {1, 2, 3}},
    };
    for (const auto& resolution : resolutions)
    {
        view->designResolutions.clear();
        client->write("resolution " + resolution.first + "\n");
        EXPECT_EQ(client->readUntil("> "), "> ");
        client->drain();
        // Comparing with a list of one entry also shows that the command called the view exactly
        // once, as the list was cleared before it was sent.
        EXPECT_EQ(view->designResolutions, std::vector<std::vector<float>>{resolution.second}) << resolution.first;
    }

    client->write("touch tap 12.5 40\n");
    EXPECT_EQ(client->readUntil("> "), "> ");
    client->drain();
    ASSERT_EQ(view->fed.size(), 2u);
    EXPECT_EQ(view->fed[0].phase, 'b');
    EXPECT_EQ(view->fed[1].phase, 'e');
    // Begin and end share an identifier, which is what joins them into one touch.
    EXPECT_EQ(view->fed[0].id, view->fed[1].id);
    EXPECT_FLOAT_EQ(view->fed[0].x, 12.5f);
    EXPECT_FLOAT_EQ(view->fed[1].y, 40.0f);

    view->fed.clear();
    client->write("touch swipe 0 0 10 2\n");
    EXPECT_EQ(client->readUntil("> "), "> ");
    client->drain();
    ASSERT_GE(view->fed.size(), 3u);
    EXPECT_EQ(view->fed.front().phase, 'b');
    EXPECT_EQ(view->fed.back().phase, 'e');
    EXPECT_FLOAT_EQ(view->fed.back().x, 10.0f);
    EXPECT_FLOAT_EQ(view->fed.back().y, 2.0f);
    // Follows the moves from the swipe's start at x = 0. From (0,0) to (10,2) x is the longer
    // axis, so the moves are expected at x = 1, 2, 3 and so on.
    float lastX = 0.0f;
    // Only the entries between the begin and the end are moves, so the first and the last are left
    // out.
    for (size_t i = 1; i + 1 < view->fed.size(); ++i)
    {
        EXPECT_EQ(view->fed[i].phase, 'm');
        EXPECT_FLOAT_EQ(view->fed[i].x, lastX + 1.0f) << "one unit along the longer axis per move";
        lastX = view->fed[i].x;
    }
}

TEST_F(ConsoleThreads, uploadWritesTheDecodedBytesBelowTheWritablePath)
{
    kiln::FileUtils* fileUtils = kiln::FileUtils::getInstance();
    const std::string& dir = writableDir;
    {
        // Content longer than the upload shows that the file is replaced: bytes written over its
        // start would leave the old tail behind. The block closes the stream, so the text is in
        // the file before the console writes.
        std::ofstream old(dir + "note.txt");
        old << "an older and longer content";
    }

    auto client = connect();
    // "kiln!" and a group cut short by the line break.
    client->write("upload note.txt a2lsbiE=QQ\n");
    EXPECT_EQ(client->readUntil("> "), "> ");
    // An ordinary answer here shows that the unfinished group left nothing in the input to spoil
    // the next line.
    client->write("version\n");
    EXPECT_EQ(client->readUntil("> "), kVersion);
    std::ifstream written(dir + "note.txt", std::ios::binary);
    std::stringstream content;
    content << written.rdbuf();
    // The eight characters up to the "=" decode to these five bytes. The two after them are less
    // than a group of four and add nothing.
    EXPECT_EQ(content.str(), "kiln!");

    client->write("upload ../escape.txt a2lsbiE=\n");
    EXPECT_EQ(client->readUntil("> "), "upload: invalid file name!\n> ");
    EXPECT_FALSE(fileUtils->isFileExist(dir + "../escape.txt"));
}

TEST_F(ConsoleThreads, theSeventeenthClientIsClosedAndTheOthersAreServed)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < Console::kMaxClients; ++i)
        clients.push_back(connect());
    // Built directly and not through connect(), which expects a prompt that a client turned away
    // does not get.
    Client extra(port, [this] { pump(); });
    EXPECT_TRUE(extra.waitClosed());
    for (auto& client : clients)
    {
        client->write("version\n");
        EXPECT_EQ(client->readUntil("> "), kVersion);
    }
    clients.front()->write("exit\n");
    // Waiting for the close makes sure that the console has given up the place before the next
    // client asks for it.
    EXPECT_TRUE(clients.front()->waitClosed());
    clients.erase(clients.begin());
    // The place is free again.
    connect();
}

TEST_F(ConsoleThreads, aHalfLineStallsNobodyAndIsDroppedAfterTheTimeout)
{
    console->setClientTimeout(kNoTimeout);
    auto idle = connect();
    idle->write("vers");
    auto busy = connect();
    // A console that waited for the rest of the line would never answer.
    busy->write("version\n");
    EXPECT_EQ(busy->readUntil("> "), kVersion);
    // The short timeout is set only now, after busy was answered with no clock at work. It must
    // end the client with half a line and spare busy, which has nothing pending.
    console->setClientTimeout(0.2f);
    EXPECT_TRUE(idle->waitClosed());
    busy->write("version\n");
    EXPECT_EQ(busy->readUntil("> "), kVersion);
}

TEST_F(ConsoleThreads, aClientThatStopsReadingIsDroppedWithoutStallingOthers)
{
    console->setClientTimeout(kNoTimeout);
    auto reader = connect();
    // The drop is logged, and the log reaches the reader.
    reader->write("debugmsg on\n");
    EXPECT_EQ(reader->readUntil("> "), "> ");
    Client stalled(port, [this] { pump(); });
    int small = 4096;
    // A small receive buffer fills sooner, so the console's output backs up on its own side.
    setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Far more output than the socket buffers hold, never read.
    std::string lines;
    // The 20000 lines are only 100000 bytes, but each asks for the whole list of commands, so the
    // output is many times larger.
    for (int i = 0; i < 20000; ++i)
        lines += "help\n";
    stalled.write(lines);
    // A console that waited for the stalled client to take its output
    // would never answer.
    reader->write("version\n");
    EXPECT_EQ(reader->readUntil("> "), kVersion);
    console->setClientTimeout(0.3f);
    EXPECT_NE(reader->readUntil("took no output").find("Console: dropped a client that took no output"),
              std::string::npos);
}

TEST_F(ConsoleThreads, idleClientsAreDroppedSoThatTheyCannotHoldEveryPlace)
{
    std::vector<std::unique_ptr<Client>> idle;
    for (size_t i = 0; i < Console::kMaxClients; ++i)
        idle.push_back(connect());
    // Set after every client has connected; with it in force earlier, the first could be dropped
    // while the last were still joining.
    console->setIdleTimeout(0.2f);
    for (auto& client : idle)
        ASSERT_TRUE(client->waitClosed());
    // Back to the default before the late client joins, or it could be dropped as idle itself.
    console->setIdleTimeout(Console::kDefaultIdleTimeout);
    auto late = connect();
    late->write("version\n");
    EXPECT_EQ(late->readUntil("> "), kVersion);
}

TEST_F(ConsoleThreads, aResetMidAnswerLeavesTheConsoleServing)
{
    {
        Client rude(port, [this] { pump(); });
        std::string lines;
        // config leaves work for the main thread as well. rude never waits and so never pumps;
        // that work runs in the next client's waits, when rude is gone.
        for (int i = 0; i < 200; ++i)
            lines += "help\nconfig\n";
        rude.write(lines);
        // Lingering for 0 seconds makes close() send a reset and discard unsent data. The client's
        // destructor at the end of the block closes the socket, with answers still on their way.
        linger reset{1, 0};
        setsockopt(rude.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    auto client = connect();
    for (int i = 0; i < 5; ++i)
    {
        client->write("version\n");
        EXPECT_EQ(client->readUntil("> "), kVersion);
    }
}

TEST_F(ConsoleThreads, outputForAGoneClientNeverReachesAFileOpenedAfter)
{
    auto gone = connect();
    auto other = connect();
    gone->write("config\n");
    // The prompt shows the command was read; its output waits for the main thread.
    {
        // Read by hand because readUntil() would pump, and the main thread would then send the
        // configuration while the client is still there.
        pollfd polled{gone->fd(), POLLIN, 0};
        ASSERT_GT(::poll(&polled, 1, kPatienceMilliseconds), 0);
        char prompt[2];
        ASSERT_EQ(::recv(gone->fd(), prompt, 2, 0), 2);
    }
    gone.reset();
    // Two round trips of another client: the console has seen the close.
    for (int i = 0; i < 2; ++i)
    {
        other->write("version\n");
        // By hand again, for the same reason: the output for the closed client has to stay queued
        // until the files are open.
        pollfd polled{other->fd(), POLLIN, 0};
        ASSERT_GT(::poll(&polled, 1, kPatienceMilliseconds), 0);
        char reply[64];
        ASSERT_GT(::recv(other->fd(), reply, sizeof reply, 0), 0);
    }

    // Files that take the freed socket numbers.
    std::vector<FILE*> files;
    // The system gives out the lowest free descriptor numbers, so these files take the ones the
    // closed connection left. There are several because both ends of it lived in this process.
    for (int i = 0; i < 4; ++i)
        files.push_back(std::tmpfile());
    // Now the queued config output runs, for a client whose descriptor number may belong to one of
    // the files.
    pump();
    for (FILE* file : files)
    {
        ASSERT_NE(file, nullptr);
        std::fseek(file, 0, SEEK_END);
        // A length of 0 shows that not one byte of that output went into the file.
        EXPECT_EQ(std::ftell(file), 0);
        std::fclose(file);
    }
}

TEST_F(ConsoleThreads, debugMessagesReachEveryClientWhileOn)
{
    auto first = connect();
    auto second = connect();
    first->write("debugmsg on\n");
    // Reading the prompt first makes sure that forwarding is on before the line is logged.
    EXPECT_EQ(first->readUntil("> "), "> ");
    kiln::log("a line for the clients");
    EXPECT_EQ(first->readUntil("\n"), "a line for the clients\n");
    // The second client never asked for messages: the switch belongs to the console, and either
    // client can turn it off again.
    EXPECT_EQ(second->readUntil("\n"), "a line for the clients\n");
    second->write("debugmsg off\n");
    EXPECT_EQ(second->readUntil("> "), "> ");
    EXPECT_FALSE(console->isDebugMessagesEnabled());
}

TEST_F(ConsoleThreads, addedCommandsRunWithTheirArgumentsAndAreListed)
{
    // The command's function runs on the console's thread while the test reads seen on its own, so
    // both take this lock.
    std::mutex seenMutex;
    std::string seen;
    console->addCommand({"echo", "Repeat the arguments", [&](int, const std::string& args) {
                             std::lock_guard<std::mutex> lock(seenMutex);
                             seen = args;
                         }});
    auto client = connect();
    client->write("echo  one two \n");
    EXPECT_EQ(client->readUntil("> "), "> ");
    // Held to the end of the test. Another echo sent below would make the console's thread wait
    // for it, and the help that follows would go unanswered.
    std::lock_guard<std::mutex> lock(seenMutex);
    // One space after the name is taken as the separator; the second one and the space at the end
    // belong to the arguments.
    EXPECT_EQ(seen, " one two ");
    client->write("help\n");
    EXPECT_NE(client->readUntil("> ").find("\techo\t\t\tRepeat the arguments\n"), std::string::npos);
}

TEST_F(ConsoleThreads, destroyingTheDirectorWithAClientConnectedClosesIt)
{
    // Main-thread work is still queued when the director goes.
    Client client(port, [] {});
    client.write("config\nscenegraph\nfps\n");
    // Four prompts: the greeting and one for each line. They show that all three commands were
    // read, while the empty pump has kept their output from running.
    EXPECT_EQ(client.readPrompts(4), "> > > > ");
    Director::destroyInstance();
    // TearDown() goes through the singleton and not through this pointer, so it can run after the
    // director is gone.
    director = nullptr;
    EXPECT_TRUE(client.waitClosed());
    // Nothing more may arrive: the output still queued goes with the director and is not sent
    // late.
    EXPECT_EQ(client.drain(), "");
    Client late(port, [] {});
    // The listening socket is closed too, so the system refuses the connection at once.
    EXPECT_FALSE(late.isConnected());
}

TEST_F(ConsoleThreads, simulatedTouchesTakeNewIdentifiersAndLeaveTheProcessRandomStreamAlone)
{
    auto* view = new TouchRecordingView();
    director->setView(view);
    view->release();
    std::srand(7);
    // Notes the first number the seed gives, then seeds again. If anything draws or seeds in
    // between, the last check of the test gets another number.
    const int expected = std::rand();
    std::srand(7);

    auto client = connect();
    for (const char* line : {"touch tap 1 2\n", "touch tap 3 4\n"})
    {
        client->write(line);
        EXPECT_EQ(client->readUntil("> "), "> ");
    }
    client->drain();
    ASSERT_EQ(view->fed.size(), 4u);
    // Each tap feeds a begin and an end, so entries 0 and 2 are the begins of the two taps.
    EXPECT_NE(view->fed[0].id, view->fed[2].id);
    // The tiled grid effects draw from this stream; the console must not reseed it.
    EXPECT_EQ(std::rand(), expected);
}

namespace {

// File utilities that note, as they go, whether the console on a port still
// takes clients.
class ConsoleWatchingFileUtils : public kiln::testing::TestFileUtils
{
public:
    ConsoleWatchingFileUtils(int port, bool* servingWhenDestroyed)
        : _port(port)
        , _servingWhenDestroyed(servingWhenDestroyed)
    {
    }
    ~ConsoleWatchingFileUtils() override
    {
        // A closed listening socket refuses at once; an open one takes the
        // connection into its backlog.
        Client probe(_port, [] {});
        *_servingWhenDestroyed = probe.isConnected();
    }

private:
    int _port;
    // Points to a flag of the test, since this object is gone by the time the answer is read.
    bool* _servingWhenDestroyed;
};

} // namespace

TEST_F(ConsoleThreads, aResetStopsTheConsoleBeforeTheFileUtilitiesGo)
{
    auto client = connect();
    // Starts as true so that the test also fails if the file utilities are never destroyed.
    bool servingWhenFileUtilsWent = true;
    kiln::FileUtils::setDelegate(new ConsoleWatchingFileUtils(port, &servingWhenFileUtilsWent));
    kiln::FileUtils::getInstance()->setWritablePath(writableDir);

    // The console thread uploads below the writable path: it must have
    // ended before the file utilities are destroyed.
    director->restart();
    // The test turns the main loop once itself, and the checks on the old console come after that.
    director->mainLoop();
    EXPECT_FALSE(servingWhenFileUtilsWent);
    EXPECT_TRUE(client->waitClosed());

    // The restarted director's console serves again once asked to.
    kiln::FileUtils::getInstance()->setWritablePath(writableDir);
    int newPort = 0;
    const int fd = listenOnLoopback(&newPort);
    ASSERT_GE(fd, 0);
    // Uses the pointer from SetUp(), so the restart has to keep the same Console object.
    ASSERT_TRUE(console->listenOnFileDescriptor(fd));
    // connect() reads this member, which still named the port of the closed socket.
    port = newPort;
    auto again = connect();
    again->write("version\n");
    EXPECT_EQ(again->readUntil("> "), kVersion);
}

TEST_F(ConsoleThreads, remoteClientsAreRefusedUnlessAllowed)
{
    // A local address of this host that is not a loopback one, as the source
    // of a connection to 127.0.0.1.
    std::string source;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0)
    {
        for (ifaddrs* entry = interfaces; entry && source.empty(); entry = entry->ifa_next)
        {
            // An interface may have no address at all, and the list also has entries of other
            // families, such as IPv6.
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
                continue;
            const in_addr address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
            if ((ntohl(address.s_addr) >> 24) == 127)
                continue;
            char text[INET_ADDRSTRLEN];
            source = inet_ntop(AF_INET, &address, text, sizeof text);
        }
        freeifaddrs(interfaces);
    }
    if (source.empty())
        GTEST_SKIP() << "this host has no address besides loopback";

    Client refused(port, [this] { pump(); }, source.c_str());
    if (!refused.isConnected())
        GTEST_SKIP() << "this host does not route " << source << " to 127.0.0.1";
    EXPECT_TRUE(refused.waitClosed());

    // Changed while the console is running, this must hold for the next connection without a new
    // listen.
    console->setRemoteClientsAllowed(true);
    Client allowed(port, [this] { pump(); }, source.c_str());
    EXPECT_EQ(allowed.readUntil("> "), "> ");
}

namespace {

// Leaves the console idle: these tests start it themselves, to check which addresses and sockets
// it takes and what it logs.
class ConsoleListenThreads : public ::testing::Test
{
protected:
    void SetUp() override { director = ConsoleDirector::install(); }
    void TearDown() override { Director::destroyInstance(); }

    ConsoleDirector* director = nullptr;
};

// A port the system has just handed out and taken back.
int freshPort()
{
    int port = 0;
    // No client ever connects to this socket, so no old connection lingers on the port when the
    // console binds it.
    const int fd = listenOnLoopback(&port);
    ::close(fd);
    return port;
}

} // namespace

TEST_F(ConsoleListenThreads, listenOnTCPBindsLoopbackByDefaultAndLogsWhere)
{
    Console* console = director->getConsole();
    EXPECT_EQ(console->getBindAddress(), "127.0.0.1");
    const int port = freshPort();
    ::testing::internal::CaptureStdout();
    const bool listening = console->listenOnTCP(port);
    const bool again = console->listenOnTCP(port);
    // Ends the capture before the first assertion. A failed ASSERT returns at once, and Google
    // Test allows only one capture of stdout at a time.
    const std::string logged = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(listening);
    // The second call must fail and leave the first in place: the client below is still served on
    // the same port.
    EXPECT_FALSE(again);
    EXPECT_EQ(logged, "Console: listening on  127.0.0.1 : " + std::to_string(port) +
                          "\nConsole already started. 'stop' it before calling 'listen' again\n");

    Client client(port, [this] { director->getScheduler()->update(0.0f); });
    EXPECT_EQ(client.readUntil("> "), "> ");
    client.write("version\n");
    EXPECT_EQ(client.readUntil("> "), kVersion);

    console->stop();
    EXPECT_TRUE(client.waitClosed());
    // A stopped console listens again.
    ::testing::internal::CaptureStdout();
    // The console closed the client's connection first, so its end may linger on this port, and
    // that must not stop the new bind.
    EXPECT_TRUE(console->listenOnTCP(port));
    ::testing::internal::GetCapturedStdout();
}

TEST_F(ConsoleListenThreads, aBindAddressThatDoesNotParseFails)
{
    Console* console = director->getConsole();
    // A host name, a byte above 255, an IPv6 address and a trailing space: each comes close to a
    // usable address, and none may fall back to another one.
    for (const char* address : {"localhost", "127.0.0.256", "::1", "127.0.0.1 "})
    {
        console->setBindAddress(address);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(console->listenOnTCP(freshPort())) << address;
        const std::string logged = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(logged.find(address), std::string::npos) << logged;
    }
}

TEST_F(ConsoleListenThreads, onlyAListeningSocketIsServed)
{
    Console* console = director->getConsole();
    const int unbound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // No descriptor at all, a TCP socket on which listen() was never called, and a plain file. The
    // console takes none of them over, so the test closes the last two itself.
    for (int fd : {-1, unbound, fileno(file)})
    {
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(console->listenOnFileDescriptor(fd)) << fd;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Console: cannot serve socket " + std::to_string(fd) + ": not a listening socket\n");
    }
    ::close(unbound);
    std::fclose(file);
}
