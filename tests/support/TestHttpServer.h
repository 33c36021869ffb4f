#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kiln {
namespace testing {

// tests/support/http_test_server.py run as a child process: plain HTTP and
// HTTPS on 127.0.0.1, on ports the system picks. The HTTPS port serves a
// self-signed certificate for IP 127.0.0.1 made at start with openssl. The
// routes (/ok, /echo, /status, /malformed-json, /slow, /redirect,
// /redirect-loop, /bytes, /gzip, /header, /_requests, /_release, and those of
// any extra route files) are described in the script.
class TestHttpServer
{
public:
    // Extra route files are Python files that add to the script's table.
    explicit TestHttpServer(std::vector<std::string> extraRouteFiles = {});
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Makes the certificate, starts the server and waits (at most ten
    // seconds) for its ports. False, with failure() saying why, otherwise.
    bool start();
    // Ends the server; also done by the destructor.
    void stop();
    const std::string& failure() const { return _failure; }

    int port() const { return _port; }
    int tlsPort() const { return _tlsPort; }
    // "http://HOST:PORT" followed by the path (with its query).
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
    std::string tlsUrl(const std::string& path, const std::string& host = "127.0.0.1") const;
    // A plain blocking GET on the HTTP port, on a connection of its own and
    // outside any HTTP client, so a test can reach the server whatever the
    // app's client is waiting for; the reply's body, empty on failure.
    std::string get(const std::string& path) const;
    // Lets one held reply go (the one waiting now, or the next to come).
    void release() const { get("/_release"); }
    // The server's certificate (PEM), which is also its own authority.
    const std::string& certificatePath() const { return _certificatePath; }

    static std::string scriptPath();
    // A port on 127.0.0.1 that nothing listens on.
    static int closedPort();

private:
    bool makeCertificate();
    bool readPorts();

    std::vector<std::string> _extraRouteFiles;
    std::string _directory;
    std::string _certificatePath;
    std::string _keyPath;
    std::string _failure;
    pid_t _pid = -1;
    int _stdinFd = -1;
    int _stdoutFd = -1;
    int _port = 0;
    int _tlsPort = 0;
};

} // namespace testing
} // namespace kiln
