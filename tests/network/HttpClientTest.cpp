/*
 * Runs the HTTP client against a local test server and checks what a response callback sees and
 * what becomes of each request afterwards. A fixture test builds its requests, sends them, and
 * steps the director's scheduler on its own thread until the callbacks have put copies of their
 * answers into a shared list, which the test then inspects. The server lives for the whole suite,
 * while the client and the director are set up anew for each fixture test. Reference counts matter
 * throughout: the fixture keeps one reference per request, so a count of 1 means the client has
 * let go.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Director.h"
#include "base/Scheduler.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "platform/FileUtils.h"
#include "platform/ZipUtils.h"
#include "support/TestDirector.h"
#include "support/TestHome.h"
#include "support/TestHttpServer.h"

using kiln::Director;
using kiln::network::HttpClient;
using kiln::network::HttpRequest;
using kiln::network::HttpResponse;
using Type = kiln::network::HttpRequest::Type;

namespace {

// What a callback saw, copied out while it ran.
struct Reply
{
    std::string tag;
    bool succeed = false;
    // Zero is neither an HTTP status nor the -1 of a failed transfer, so the default Reply that
    // sendAndWait returns on a timeout matches no code a test expects.
    long code = 0;
    std::string body;
    std::string header;
    std::string error;
    bool onMainThread = false;
    HttpClient* client = nullptr;
    // Kept for comparing identity. The fixture's own reference keeps the request alive until
    // TearDown.
    HttpRequest* request = nullptr;
};

// A callback target of the older form.
class SelectorTarget : public kiln::Ref
{
public:
    // Copies the tag out, so nothing of the response is needed once the call returns.
    void onResponse(HttpClient*, HttpResponse* response) { tags.push_back(response->getHttpRequest()->getTag()); }
    std::vector<std::string> tags;
};

// The callbacks made here capture the fixture itself, so none may run after it is gone. Destroying
// the client in TearDown, before the fixture's members go away, is what upholds that.
class HttpClientThreads : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<kiln::testing::TestHttpServer>();
        // The result is only stored here; SetUp turns a failed start into a failure of every test
        // that needs the server.
        s_serverStarted = s_server->start();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body but still run TearDown, which
        // then finds no requests to release.
        ASSERT_TRUE(s_serverStarted) << s_server->failure();
        // SetUp and the test body run on the same thread, so this is the thread that later steps
        // the scheduler and on which callbacks are expected.
        _mainThread = std::this_thread::get_id();
        kiln::testing::TestDirector::install();
        // Tests change the timeout, size limit and certificate authority on the shared instance,
        // so a client from an earlier test must not carry over.
        HttpClient::destroyInstance();
    }

    void TearDown() override
    {
        // The client goes first, while the requests it may still hold and the director are both
        // alive. The requests follow, and the director goes last.
        HttpClient::destroyInstance();
        for (HttpRequest* request : _requests)
            request->release();
        Director::destroyInstance();
    }

    static kiln::testing::TestHttpServer& server() { return *s_server; }

    // A request the fixture keeps a reference to, whose callback records
    // into replies().
    HttpRequest* makeRequest(Type type, const std::string& url, const std::string& tag,
                             const std::vector<std::string>& headers = {}, const std::string& body = "")
    {
        // The reference that comes with new belongs to the fixture and is given back in TearDown.
        auto* request = new HttpRequest();
        _requests.push_back(request);
        request->setRequestType(type);
        request->setUrl(url);
        request->setTag(tag);
        request->setHeaders(headers);
        // An empty body leaves the request data unset instead of setting zero bytes; the cases for
        // an empty POST and for DELETE go through this path.
        if (!body.empty())
            request->setRequestData(body.data(), body.size());
        // Every field is copied during the call, because nothing here keeps a reference to the
        // response.
        request->setResponseCallback([this](HttpClient* client, HttpResponse* response) {
            Reply reply;
            reply.tag = response->getHttpRequest()->getTag();
            reply.succeed = response->isSucceed();
            reply.code = response->getResponseCode();
            // Copying by iterator range keeps the length and any zero bytes, which going through a
            // C string would lose.
            reply.body.assign(response->getResponseData()->begin(), response->getResponseData()->end());
            reply.header.assign(response->getResponseHeader()->begin(), response->getResponseHeader()->end());
            reply.error = response->getErrorBuffer();
            reply.onMainThread = std::this_thread::get_id() == _mainThread;
            reply.client = client;
            reply.request = response->getHttpRequest();
            _replies.push_back(reply);
        });
        return request;
    }

    // Steps the scheduler as a frame would, pausing briefly between steps
    // while the server answers, until `done` holds or the steps run out. The
    // default allows two minutes and more: only a failing wait takes long,
    // and a transfer slowed by a sanitizer on a loaded machine still ends.
    bool stepUntil(const std::function<bool()>& done, int maxSteps = 12000)
    {
        // Nobody notifies this condition variable, so waiting on it is just a pause of about 10
        // ms, and an early wake-up only makes a step shorter.
        std::mutex mutex;
        std::condition_variable idle;
        std::unique_lock<std::mutex> lock(mutex);
        // The scheduler is updated before the condition is asked, so at least one step is always
        // taken. With 20 steps and a condition that never holds, the loop simply lets about 200 ms
        // pass.
        for (int step = 0; step < maxSteps; ++step)
        {
            // The scheduler is told that a sixtieth of a second went by, whatever the real pause
            // was.
            Director::getInstance()->getScheduler()->update(1.0f / 60.0f);
            if (done())
                return true;
            idle.wait_for(lock, std::chrono::milliseconds(10));
        }
        return false;
    }

    // More replies than asked for also end the wait, so a test that needs an exact number must
    // check the size afterwards.
    bool stepUntilReplies(size_t count)
    {
        return stepUntil([this, count] { return _replies.size() >= count; });
    }

    // The single reply of a request sent on its own.
    Reply sendAndWait(HttpRequest* request)
    {
        // Dropping earlier replies makes the front entry the answer to this request, provided no
        // other request is still outstanding.
        _replies.clear();
        HttpClient::getInstance()->send(request);
        // An ASSERT would not compile in a function that returns a value, so a timeout is recorded
        // here and the caller goes on with an empty Reply.
        EXPECT_TRUE(stepUntilReplies(1)) << "no reply for " << request->getUrl();
        return _replies.empty() ? Reply() : _replies.front();
    }

    // Filled without a lock, which relies on callbacks running on the thread that steps the
    // scheduler.
    std::vector<Reply> _replies;
    // Holds one reference for each request until TearDown, so a test can still read a request's
    // count after the client is done with it.
    std::vector<HttpRequest*> _requests;
    std::thread::id _mainThread;

    static std::unique_ptr<kiln::testing::TestHttpServer> s_server;
    static bool s_serverStarted;
};

std::unique_ptr<kiln::testing::TestHttpServer> HttpClientThreads::s_server;
bool HttpClientThreads::s_serverStarted = false;

// An empty part is found in any text, so an expected fragment has to be non-empty to prove
// anything.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(HttpClientThreads, aGetDeliversBodyStatusAndHeadersOnTheMainThread)
{
    HttpRequest* request = makeRequest(Type::GET, server().url("/ok"), "ok");
    const Reply reply = sendAndWait(request);

    EXPECT_TRUE(reply.succeed);
    EXPECT_EQ(reply.code, 200);
    EXPECT_EQ(reply.body, "ok");
    EXPECT_TRUE(contains(reply.header, "HTTP/1.1 200")) << reply.header;
    EXPECT_TRUE(contains(reply.header, "Content-Type: text/plain")) << reply.header;
    // A successful transfer leaves the error text empty; the failure tests rely on the opposite.
    EXPECT_EQ(reply.error, "");
    EXPECT_TRUE(reply.onMainThread);
    EXPECT_EQ(reply.client, HttpClient::getInstance());
    EXPECT_EQ(reply.request, request);
    // The client has let go of the request; the fixture's reference is the last.
    EXPECT_EQ(request->getReferenceCount(), 1u);
}

TEST_F(HttpClientThreads, methodsBodiesAndHeaderLinesReachTheServerAsGiven)
{
    struct Case
    {
        Type type;
        std::string body;
        std::vector<std::string> headers;
        // Fragments of the JSON text in which /echo describes the request it received. They are
        // matched as plain text, so the space after each colon counts.
        std::vector<std::string> expected;
    };
    // The length 10 in the first case is the five bytes of "code=" plus the five of "a&b=c";
    // percent-encoding would make it longer. The quotes in the PUT body appear escaped because the
    // body is quoted inside JSON.
    const std::vector<Case> cases = {
        // Bytes unchanged: no encoding of & or =.
        {Type::POST, "code=a&b=c", {}, {"\"method\": \"POST\"", "\"body\": \"code=a&b=c\"", "\"bodyLength\": 10"}},
        // An empty POST sends no body at all.
        {Type::POST, "", {}, {"\"method\": \"POST\"", "[\"Content-Length\", \"0\"]", "\"bodyLength\": 0"}},
        {Type::PUT, "{\"n\":1}", {"Content-Type:application/json"},
         {"\"method\": \"PUT\"", "\"body\": \"{\\\"n\\\":1}\"", "[\"Content-Type\", \"application/json\"]"}},
        {Type::DELETE, "", {}, {"\"method\": \"DELETE\"", "\"bodyLength\": 0"}},
        {Type::GET, "", {"x-token:abc", "Accept-Language:sv"},
         {"\"method\": \"GET\"", "[\"x-token\", \"abc\"]", "[\"Accept-Language\", \"sv\"]"}},
    };
    for (const Case& test : cases)
    {
        const Reply reply =
            sendAndWait(makeRequest(test.type, server().url("/echo"), "echo", test.headers, test.body));
        EXPECT_TRUE(reply.succeed) << reply.error;
        for (const std::string& part : test.expected)
            EXPECT_TRUE(contains(reply.body, part)) << "missing " << part << " in " << reply.body;
    }
}

// A status outside the successful range is still a complete answer: the callback gets the real
// code, headers and body, unlike a broken transfer, which reports -1.
TEST_F(HttpClientThreads, aFailingStatusReachesTheCallbackWithItsCodeAndBody)
{
    // A redirect without a place to go is an answer of its own.
    for (long code : {404L, 500L, 302L})
    {
        const Reply reply = sendAndWait(
            makeRequest(Type::GET, server().url("/status?code=" + std::to_string(code)), "status"));
        EXPECT_FALSE(reply.succeed) << code;
        EXPECT_EQ(reply.code, code);
        EXPECT_EQ(reply.body, "status " + std::to_string(code));
        EXPECT_TRUE(contains(reply.header, "HTTP/1.1 " + std::to_string(code))) << reply.header;
    }
}

// The body is cut off in the middle of an object, yet the request succeeds, so the content is
// passed on without being parsed.
TEST_F(HttpClientThreads, aMalformedJsonBodyArrivesAsReceived)
{
    const Reply reply = sendAndWait(makeRequest(Type::POST, server().url("/malformed-json"), "json", {}, "code=x"));
    EXPECT_TRUE(reply.succeed);
    EXPECT_EQ(reply.body, "{\"result\": \"success\", \"type\": 0, \"token\": ");
}

TEST_F(HttpClientThreads, transferFailuresHaveCodeMinusOneAndTheLibraryText)
{
    // One second is well below the 5000 ms that the slow case asks the server to wait, so that
    // case ends by timeout.
    HttpClient::getInstance()->setTimeoutForRead(1);
    struct Case
    {
        std::string url;
        // Only a piece of the message is compared. Leaving the first letter off "onnect" lets it
        // match with either a capital or a small c.
        std::string errorPart;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(kiln::testing::TestHttpServer::closedPort()) + "/ok", "onnect"},
        {server().url("/slow?ms=5000"), "timed out"},
        {"", "URL"},
    };
    for (const Case& test : cases)
    {
        const Reply reply = sendAndWait(makeRequest(Type::GET, test.url, "failing"));
        EXPECT_FALSE(reply.succeed) << test.url;
        EXPECT_EQ(reply.code, -1) << test.url;
        EXPECT_TRUE(contains(reply.error, test.errorPart)) << test.url << ": " << reply.error;
    }
}

// The address would answer 200 with the body "ok" if it were fetched, so -1 and an empty body show
// that no transfer took place, while the callback still ran.
TEST_F(HttpClientThreads, aRequestOfNoKnownTypeIsNotPerformedButAnswered)
{
    const Reply reply = sendAndWait(makeRequest(Type::UNKNOWN, server().url("/ok"), "unknown"));
    EXPECT_FALSE(reply.succeed);
    EXPECT_EQ(reply.code, -1);
    EXPECT_EQ(reply.body, "");
}

// The first request takes 300 ms and the others answer at once, so handling them side by side
// would let the later ones overtake it.
TEST_F(HttpClientThreads, requestsSentBackToBackAreAnsweredInTheOrderSent)
{
    HttpClient* client = HttpClient::getInstance();
    // The slow one goes first: the one behind it waits for it.
    client->send(makeRequest(Type::GET, server().url("/slow?ms=300"), "first"));
    client->send(makeRequest(Type::GET, server().url("/ok"), "second"));
    client->send(makeRequest(Type::POST, server().url("/echo"), "third", {}, "x"));
    ASSERT_TRUE(stepUntilReplies(3));
    // The wait also ends on more than three replies; this check rules out a duplicate.
    ASSERT_EQ(_replies.size(), 3u);
    EXPECT_EQ(_replies[0].tag, "first");
    EXPECT_EQ(_replies[1].tag, "second");
    EXPECT_EQ(_replies[2].tag, "third");
    for (const Reply& reply : _replies)
        EXPECT_TRUE(reply.succeed) << reply.tag;
}

TEST_F(HttpClientThreads, theCallbackWinsOverATargetAndATargetAloneIsCalled)
{
    auto* target = new SelectorTarget();
    HttpRequest* both = makeRequest(Type::GET, server().url("/ok"), "both");
    // makeRequest has already set a callback on this request, so it now carries both a callback
    // and a target.
    both->setResponseCallback(target, httpresponse_selector(SelectorTarget::onResponse));
    HttpRequest* targetOnly = new HttpRequest();
    _requests.push_back(targetOnly);
    targetOnly->setRequestType(Type::GET);
    targetOnly->setUrl(server().url("/ok"));
    targetOnly->setTag("target");
    targetOnly->setResponseCallback(target, httpresponse_selector(SelectorTarget::onResponse));
    // Neither: performed, then dropped without a word.
    HttpRequest* neither = new HttpRequest();
    _requests.push_back(neither);
    neither->setRequestType(Type::GET);
    neither->setUrl(server().url("/ok"));

    HttpClient* client = HttpClient::getInstance();
    client->send(both);
    client->send(targetOnly);
    client->send(neither);
    // Requests are answered in the order sent, so once this reply is in, the three before it have
    // been dealt with.
    client->send(makeRequest(Type::GET, server().url("/ok"), "last"));
    // Two replies are enough, because the target records its own call elsewhere and the request
    // with neither records nothing.
    ASSERT_TRUE(stepUntilReplies(2));

    ASSERT_EQ(_replies.size(), 2u);
    EXPECT_EQ(_replies[0].tag, "both");
    EXPECT_EQ(_replies[1].tag, "last");
    // The absence of "both" shows that the target was passed over where a callback was also set.
    EXPECT_EQ(target->tags, std::vector<std::string>{"target"});
    EXPECT_EQ(neither->getReferenceCount(), 1u);
    // The requests hold the target; the fixture's reference is the third.
    EXPECT_EQ(target->getReferenceCount(), 3u);
    // Gives up the test's own reference, leaving the two that the requests hold.
    target->release();
}

TEST_F(HttpClientThreads, redirectsCarryHeaderLinesOnlyWithinTheirOrigin)
{
    // Both names reach the same server, but a different host name makes a different origin, so one
    // server is enough to test the crossing.
    const std::string localhostEcho = "/redirect?host=localhost&path=/echo";
    struct Case
    {
        Type type;
        std::string path;
        bool followed;
        bool tokenArrives;
    };
    // In the two-hop case the inner address is percent-encoded (%3F is ?, %3D is =, %26 is &), so
    // the first redirect takes it as a single path value and does not read the inner parameters as
    // its own.
    const std::vector<Case> cases = {
        {Type::GET, "/redirect?host=127.0.0.1&path=/echo", true, true},
        {Type::GET, localhostEcho, true, false},
        {Type::DELETE, localhostEcho, true, false},
        {Type::GET, "/redirect?code=307&host=localhost&path=/echo", true, false},
        // Once dropped, the lines stay dropped even back on the first origin.
        {Type::GET, "/redirect?host=localhost&path=/redirect%3Fhost%3D127.0.0.1%26path%3D/echo", true, false},
        // Only GET and DELETE follow.
        {Type::POST, "/redirect?host=127.0.0.1&path=/echo", false, false},
        {Type::GET, "/redirect?location=file:///etc/passwd", false, false},
    };
    for (const Case& test : cases)
    {
        const Reply reply = sendAndWait(
            makeRequest(test.type, server().url(test.path), "redirect", {"x-token:secret-token", "X-Other:1"}));
        const std::string label = test.path;
        if (!test.followed)
        {
            // A redirect that is not followed is handed over as the answer itself, with its own
            // body "moved" and no success.
            EXPECT_FALSE(reply.succeed) << label;
            EXPECT_EQ(reply.body, "moved") << label;
            continue;
        }
        EXPECT_TRUE(reply.succeed) << label << ": " << reply.error;
        EXPECT_EQ(reply.code, 200) << label;
        // Only the final answer's body; the headers of every hop.
        EXPECT_EQ(reply.body.compare(0, 1, "{"), 0) << label << ": " << reply.body;
        // The shortened status matches any redirect from 300 to 309, since one case asks for 307
        // and the others do not name a code.
        EXPECT_TRUE(contains(reply.header, "HTTP/1.1 30")) << label;
        // Comparing for equality checks both directions: the header must arrive where expected and
        // must be missing elsewhere.
        EXPECT_EQ(contains(reply.body, "secret-token"), test.tokenArrives) << label << ": " << reply.body;
        EXPECT_EQ(contains(reply.body, "X-Other"), test.tokenArrives) << label << ": " << reply.body;
        // The method must survive the redirect, so a DELETE may not turn into a GET on the way.
        EXPECT_TRUE(contains(reply.body, test.type == Type::DELETE ? "\"DELETE\"" : "\"GET\"")) << label;
    }
}

TEST_F(HttpClientThreads, aRedirectLoopEndsAfterTheLimit)
{
    const Reply reply =
        sendAndWait(makeRequest(Type::GET, server().url("/redirect-loop"), "loop"));
    EXPECT_FALSE(reply.succeed);
    // The loop counts as a failed transfer and does not report the status of the last redirect.
    EXPECT_EQ(reply.code, -1);
    EXPECT_TRUE(contains(reply.error, "redirects")) << reply.error;
}

TEST_F(HttpClientThreads, onlyHttpAndHttpsAddressesAreFetched)
{
    const std::string local = kiln::testing::TestHome::makeTempDir("http") + "/local.txt";
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before it is requested. Because the file exists, a failure cannot come from a missing
    // file.
    std::ofstream(local) << "a local file";
    // The upper-case spelling checks that the scheme is compared without regard to case. The dict
    // and gopher addresses use the server's live port, so a refusal is not just a failed
    // connection.
    for (const std::string& url : {"file://" + local, "FILE://" + local,
                                   "dict://127.0.0.1:" + std::to_string(server().port()) + "/d",
                                   "gopher://127.0.0.1:" + std::to_string(server().port()) + "/"})
    {
        const Reply reply = sendAndWait(makeRequest(Type::GET, url, "scheme"));
        EXPECT_FALSE(reply.succeed) << url;
        EXPECT_EQ(reply.code, -1) << url;
        EXPECT_EQ(reply.body, "") << url;
        EXPECT_FALSE(reply.error.empty()) << url;
    }
    // The counterpart to the refused addresses: an allowed scheme stays allowed in capitals.
    EXPECT_TRUE(sendAndWait(makeRequest(Type::GET, "HTTP://127.0.0.1:" + std::to_string(server().port()) + "/ok",
                                        "upper case")).succeed);
}

TEST_F(HttpClientThreads, aHeaderLineHoldingALineBreakFailsBeforeAnythingIsSent)
{
    // Empties the server's record, so the "[]" expected at the end speaks only for the requests
    // sent in between.
    const Reply cleared = sendAndWait(makeRequest(Type::GET, server().url("/_requests?clear=1"), "clear"));
    ASSERT_TRUE(cleared.succeed);
    // Covers the pair of carriage return and line feed as well as each alone. A harmless line
    // comes first in every request, so the check has to look beyond the first header.
    for (const std::string& header : {std::string("x-token:a\r\nX-Injected:1"), std::string("x-token:a\nX-Injected:1"),
                                      std::string("x-token:a\rX-Injected:1")})
    {
        const Reply reply =
            sendAndWait(makeRequest(Type::POST, server().url("/echo"), "injected", {"Accept:*/*", header}, "x"));
        EXPECT_FALSE(reply.succeed);
        EXPECT_EQ(reply.code, -1);
        EXPECT_TRUE(contains(reply.error, "line break")) << reply.error;
    }
    const Reply received = sendAndWait(makeRequest(Type::GET, server().url("/_requests"), "received"));
    EXPECT_EQ(received.body, "[]");
}

TEST_F(HttpClientThreads, aResponseMayFillTheMaximumSizeAndFailsOneBytePastIt)
{
    HttpClient* client = HttpClient::getInstance();
    EXPECT_EQ(client->getMaxResponseSize(), kiln::ZipUtils::DEFAULT_MAX_INFLATED_SIZE);
    ::testing::internal::CaptureStdout();
    // Zero is not accepted as a limit and the previous value stays. What the call prints is
    // captured and discarded to keep the test output quiet.
    client->setMaxResponseSize(0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(client->getMaxResponseSize(), kiln::ZipUtils::DEFAULT_MAX_INFLATED_SIZE);

    // The size counts header lines and the body as kept: a gzip body by
    // what it decodes to, not by the few hundred bytes that travel.
    for (const std::string path : {"/bytes?n=5000", "/gzip?n=300000", "/header?n=5000"})
    {
        // The limit left by the previous path is one byte too small for that answer, so it is
        // raised before the next full size is measured.
        client->setMaxResponseSize(kiln::ZipUtils::DEFAULT_MAX_INFLATED_SIZE);
        const Reply full = sendAndWait(makeRequest(Type::GET, server().url(path), "full"));
        ASSERT_TRUE(full.succeed) << path << ": " << full.error;
        // If headers and body came to 5200 bytes, a limit of 5200 would pass and 5199 would fail
        // with "larger than 5199 bytes". This relies on the server sending the same number of
        // bytes for a path every time.
        const int64_t size = static_cast<int64_t>(full.header.size() + full.body.size());

        client->setMaxResponseSize(size);
        const Reply atLimit = sendAndWait(makeRequest(Type::GET, server().url(path), "at the limit"));
        EXPECT_TRUE(atLimit.succeed) << path << ": " << atLimit.error;
        EXPECT_EQ(atLimit.body, full.body) << path;

        client->setMaxResponseSize(size - 1);
        ::testing::internal::CaptureStdout();
        const Reply past = sendAndWait(makeRequest(Type::GET, server().url(path), "past the limit"));
        const std::string logged = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(past.succeed) << path;
        EXPECT_EQ(past.code, -1) << path;
        // What was received before the limit was hit is not handed over as a partial body.
        EXPECT_EQ(past.body, "") << path;
        EXPECT_TRUE(contains(past.error, "larger than " + std::to_string(size - 1) + " bytes")) << past.error;
        EXPECT_TRUE(contains(logged, path)) << logged;
    }
}

TEST_F(HttpClientThreads, tlsPeersAreVerifiedAgainstTheTrustedAuthorities)
{
    struct Case
    {
        // The file with the authority to check against; left empty, the system's own authorities
        // apply.
        std::string authorityFile;
        std::string host;
        bool accepted;
    };
    // The last case differs from the one before it only in the host, so its refusal comes from the
    // name check and not from the authority.
    const std::vector<Case> cases = {
        // A self-signed certificate is not trusted by the system.
        {"", "127.0.0.1", false},
        {server().certificatePath(), "127.0.0.1", true},
        // Trusted, but issued for 127.0.0.1 only.
        {server().certificatePath(), "localhost", false},
    };
    for (const Case& test : cases)
    {
        // The client is kept between cases, so each new setting has to take effect on the very
        // next request, even after an accepted connection.
        HttpClient::getInstance()->setSSLVerification(test.authorityFile);
        const Reply reply = sendAndWait(makeRequest(Type::GET, server().tlsUrl("/ok", test.host), "tls"));
        const std::string label = test.host + " with '" + test.authorityFile + "'";
        EXPECT_EQ(reply.succeed, test.accepted) << label << ": " << reply.error;
        if (test.accepted)
        {
            EXPECT_EQ(reply.body, "ok") << label;
        }
        else
        {
            EXPECT_EQ(reply.code, -1) << label;
            EXPECT_FALSE(reply.error.empty()) << label;
            EXPECT_EQ(reply.body, "") << label;
        }
    }
}

TEST_F(HttpClientThreads, sendImmediateAnswersOnTheMainThread)
{
    HttpRequest* request = makeRequest(Type::POST, server().url("/echo"), "immediate", {}, "alone");
    // The reply is collected just as for send, by stepping the scheduler, and the client must give
    // up its reference here too.
    HttpClient::getInstance()->sendImmediate(request);
    ASSERT_TRUE(stepUntilReplies(1));
    EXPECT_TRUE(_replies[0].succeed);
    EXPECT_TRUE(_replies[0].onMainThread);
    EXPECT_TRUE(contains(_replies[0].body, "\"body\": \"alone\""));
    EXPECT_EQ(request->getReferenceCount(), 1u);
}

// Covers three states at once: a transfer running from the queue, a request waiting behind it, and
// one sent outside the queue.
TEST_F(HttpClientThreads, destroyingTheClientMidTransferAnswersNothingAndReturnsPromptly)
{
    HttpClient* client = HttpClient::getInstance();
    HttpRequest* slow = makeRequest(Type::GET, server().url("/slow?ms=20000"), "slow");
    HttpRequest* queued = makeRequest(Type::GET, server().url("/ok"), "queued");
    HttpRequest* immediate = makeRequest(Type::GET, server().url("/slow?ms=20000"), "immediate");
    client->send(slow);
    client->send(queued);
    client->sendImmediate(immediate);
    // The slow transfer is under way (or about to be): let a few frames pass.
    stepUntil([] { return false; }, 20);

    // A steady clock is not affected by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    HttpClient::destroyInstance();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    // The server holds its answers back for 20 seconds, so a teardown that waited for them would
    // exceed this limit. The count is in whole seconds, rounded down.
    EXPECT_LT(seconds, 10) << "the running transfers were not cut short";

    // Steps on after the teardown, so a callback that was still scheduled would get its chance to
    // show up.
    stepUntil([] { return false; }, 20);
    EXPECT_TRUE(_replies.empty());
    for (HttpRequest* request : {slow, queued, immediate})
        EXPECT_EQ(request->getReferenceCount(), 1u) << request->getTag();
}

TEST_F(HttpClientThreads, theDirectorsPurgeTearsTheClientDownAndItsAnswerGoesNowhere)
{
    HttpRequest* slow = makeRequest(Type::GET, server().url("/slow?ms=200"), "slow");
    HttpRequest* queued = makeRequest(Type::GET, server().url("/ok"), "queued");
    HttpClient::getInstance()->send(slow);
    HttpClient::getInstance()->send(queued);

    Director* director = Director::getInstance();
    ::testing::internal::CaptureStdout();
    // The purge is expected to be complete once end() has been followed by one pass of the main
    // loop.
    director->end();
    director->mainLoop();
    ::testing::internal::GetCapturedStdout();

    // A new director and client work as before; nothing of the old arrives.
    kiln::testing::TestDirector::install();
    const Reply reply = sendAndWait(makeRequest(Type::GET, server().url("/ok"), "after"));
    EXPECT_EQ(reply.tag, "after");
    // Forty steps take about 400 ms, longer than the 200 ms delay of the slow request, so a late
    // answer from the old client would be caught by the count below.
    stepUntil([] { return false; }, 40);
    ASSERT_EQ(_replies.size(), 1u);
    EXPECT_EQ(slow->getReferenceCount(), 1u);
    EXPECT_EQ(queued->getReferenceCount(), 1u);
}

TEST_F(HttpClientThreads, aCallbackMayDestroyTheClient)
{
    HttpRequest* request = makeRequest(Type::GET, server().url("/ok"), "destroyer");
    // Replaces the recording callback from makeRequest. The blank Reply serves only to be counted.
    request->setResponseCallback([this](HttpClient*, HttpResponse* response) {
        _replies.push_back(Reply());
        EXPECT_EQ(response->getResponseCode(), 200);
        // Destroying the client comes last, so the callback touches neither the client nor the
        // response after it.
        HttpClient::destroyInstance();
    });
    HttpClient::getInstance()->send(request);
    // If the queue outlived the client, this request would add a second reply.
    HttpClient::getInstance()->send(makeRequest(Type::GET, server().url("/ok"), "behind"));
    ASSERT_TRUE(stepUntilReplies(1));
    stepUntil([] { return false; }, 20);
    EXPECT_EQ(_replies.size(), 1u);
    EXPECT_EQ(request->getReferenceCount(), 1u);
}

// Runs without the fixture because no request is sent. It therefore installs and destroys the
// director itself, with the client going first as in TearDown.
TEST(HttpClient, cookiesDefaultToTheWritablePath)
{
    kiln::testing::TestDirector::install();
    HttpClient* client = HttpClient::getInstance();
    EXPECT_EQ(client->getCookieFilename(), "");
    // A null name selects the default file in the writable path, while the name given further down
    // is taken unchanged.
    client->enableCookies(nullptr);
    EXPECT_EQ(client->getCookieFilename(), kiln::FileUtils::getInstance()->getWritablePath() + "cookieFile.txt");
    client->enableCookies("/tmp/jar.txt");
    EXPECT_EQ(client->getCookieFilename(), "/tmp/jar.txt");
    HttpClient::destroyInstance();
    Director::destroyInstance();
}
