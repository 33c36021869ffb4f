/*
 * Runs a Python script as a child process that serves HTTP and HTTPS to tests, and talks to it
 * over two pipes. Starting makes a certificate, spawns the script with its files as arguments,
 * then reads one line from the child's standard output to learn both ports; the URL builders and
 * the plain GET use those ports, so they need a successful start first. The child's standard input
 * is held open as its sign to keep running, and stopping closes it. A start that fails after the
 * spawn goes through the same stop, which copes with a half-made state.
 */
#include "support/TestHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "support/TestHome.h"

// Both child programs get this process's environment. The certificate step asks for a temporary
// directory first, which installs the scratch home, so they see HOME inside it.
extern char** environ;

namespace kiln {
namespace testing {

namespace {

// The null-ended argument vector posix_spawn takes; it points into
// `arguments`, which must outlive it.
std::vector<char*> argumentVector(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Runs the program to its end; its exit status, or -1 when it did not run.
int runToEnd(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv = argumentVector(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument must be a full path. A program that
    // cannot be executed may also show up as a child with exit status 127, which the caller treats
    // as a failure too.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TestHttpServer::TestHttpServer(std::vector<std::string> extraRouteFiles)
    : _extraRouteFiles(std::move(extraRouteFiles))
{
}

TestHttpServer::~TestHttpServer()
{
    stop();
}

std::string TestHttpServer::scriptPath()
{
    return std::string(KILN_TEST_SOURCE_DIR) + "/support/http_test_server.py";
}

bool TestHttpServer::makeCertificate()
{
    // Each start gets a new directory, so a restarted server has a new certificate and key. The
    // key is written without a passphrase for the server to load unattended, and the address
    // stands in subjectAltName because clients match an IP host against that.
    _directory = TestHome::makeTempDir("http-server");
    _certificatePath = _directory + "/certificate.pem";
    _keyPath = _directory + "/key.pem";
    const int status = runToEnd({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", _keyPath, "-out",
                                 _certificatePath, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                 "subjectAltName=IP:127.0.0.1"});
    if (status != 0)
    {
        _failure = "openssl req could not make a self-signed certificate (is /usr/bin/openssl installed?)";
        return false;
    }
    return true;
}

bool TestHttpServer::start()
{
    if (_pid > 0)
        return true;
    if (!makeCertificate())
        return false;

    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the pipe's original ends out of the child; the copies made by dup2 below
    // stay open. If the child kept the write end of its own input, closing ours would never give
    // it an end of file.
    if (pipe2(toChild, O_CLOEXEC) != 0)
    {
        _failure = "pipe failed";
        return false;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0)
    {
        close(toChild[0]);
        close(toChild[1]);
        _failure = "pipe failed";
        return false;
    }
    std::vector<std::string> arguments = {"/usr/bin/python3", scriptPath(), "--cert", _certificatePath, "--key",
                                          _keyPath};
    for (const std::string& file : _extraRouteFiles)
    {
        arguments.push_back("--routes");
        arguments.push_back(file);
    }
    std::vector<char*> argv = argumentVector(arguments);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. Holding on to the write end of the output pipe would hide
    // the child's death from readPorts, which relies on read returning 0.
    close(toChild[0]);
    close(fromChild[1]);
    _stdinFd = toChild[1];
    _stdoutFd = fromChild[0];
    if (spawned != 0)
    {
        // After a failed spawn the pid has no defined value, so it is reset before stop() could
        // wait for it or signal it. The error comes as the return value, not through errno.
        _pid = -1;
        _failure = "cannot run /usr/bin/python3: " + std::string(strerror(spawned));
        stop();
        return false;
    }
    if (!readPorts())
    {
        stop();
        return false;
    }
    return true;
}

bool TestHttpServer::readPorts()
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The line may arrive in pieces, so they are gathered until a newline. A poll that times out
    // or is interrupted goes round again, and the deadline check at the top decides whether to
    // give up.
    while (line.find('\n') == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            _failure = "the test server did not report its ports within ten seconds";
            return false;
        }
        pollfd descriptor = {_stdoutFd, POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[128];
        const ssize_t count = read(_stdoutFd, buffer, sizeof(buffer));
        if (count <= 0)
        {
            _failure = "the test server ended before reporting its ports";
            return false;
        }
        line.append(buffer, static_cast<size_t>(count));
    }
    // "ports 8080 8443" gives 8080 for HTTP and 8443 for HTTPS; a missing, zero or negative number
    // fails the start.
    if (std::sscanf(line.c_str(), "ports %d %d", &_port, &_tlsPort) != 2 || _port <= 0 || _tlsPort <= 0)
    {
        _failure = "the test server reported \"" + line + "\"";
        return false;
    }
    return true;
}

void TestHttpServer::stop()
{
    // Closing its standard input ends the server; the signal is for one that
    // does not listen.
    if (_stdinFd >= 0)
        close(_stdinFd);
    _stdinFd = -1;
    if (_pid > 0)
    {
        int status = 0;
        // Waits up to about two seconds, 100 rounds of 20 ms; polling no descriptors is just a
        // sleep.
        for (int attempt = 0; attempt < 100 && waitpid(_pid, &status, WNOHANG) == 0; ++attempt)
        {
            pollfd nothing = {-1, 0, 0};
            poll(&nothing, 0, 20);
        }
        // If the loop already reaped the child, this call returns -1 rather than 0, so the kill is
        // skipped and no signal goes to a pid that is no longer ours.
        if (waitpid(_pid, &status, WNOHANG) == 0)
        {
            kill(_pid, SIGKILL);
            waitpid(_pid, &status, 0);
        }
    }
    _pid = -1;
    if (_stdoutFd >= 0)
        close(_stdoutFd);
    _stdoutFd = -1;
}

int TestHttpServer::closedPort()
{
    // Binding with port 0 lets the system pick a free port, which getsockname reads back. The
    // socket never listens, and once it is closed nothing reserves the number.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string TestHttpServer::get(const std::string& path) const
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return std::string();
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
    {
        // "Connection: close" asks the server to hang up after the reply, which is what ends the
        // read loop below.
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()))
        {
            char buffer[4096];
            ssize_t got;
            while ((got = read(fd, buffer, sizeof(buffer))) > 0)
                reply.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    const auto bodyStart = reply.find("\r\n\r\n");
    // The status line is not looked at, so an error reply returns its body as well. The 4 skips
    // the blank line that ends the headers.
    return bodyStart == std::string::npos ? std::string() : reply.substr(bodyStart + 4);
}

std::string TestHttpServer::url(const std::string& path, const std::string& host) const
{
    return "http://" + host + ":" + std::to_string(_port) + path;
}

std::string TestHttpServer::tlsUrl(const std::string& path, const std::string& host) const
{
    return "https://" + host + ":" + std::to_string(_tlsPort) + path;
}

} // namespace testing
} // namespace kiln
