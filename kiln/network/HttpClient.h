#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ZipUtils.h"

namespace kiln {

class Scheduler;

namespace network {

class HttpRequest;
class HttpResponse;

// The process's HTTP client. Requests given to `send` are performed one at a
// time, in the order sent, on one worker thread; `sendImmediate` gives a
// request a thread of its own. Every request's callback runs on the main
// thread, through the scheduler the client took from the director, exactly
// once, in the order the transfers finished.
//
// Only http and https addresses are fetched, the first as well as every
// redirect. A header line holding a carriage return or a line feed fails its
// request before anything is sent, so no value can add lines of its own. A
// response whose header lines and body (after content decoding) pass the
// maximum response size fails as it arrives, so a small compressed reply
// cannot fill the memory.
//
// TLS peers are always verified against the system's trusted certificates or
// the certificate-authority file set with setSSLVerification; no setting
// turns that off. GET and DELETE follow redirects; a redirect to another
// scheme, host or port drops the request's own header lines, so tokens never
// travel to a host they were not meant for.
//
// The director tears the client down when it resets: queued requests are
// dropped without callbacks, a transfer still running is cut short, and
// nothing more is handed to the main thread.
class HttpClient
{
public:
    // Bytes of libcurl's error text for one transfer.
    static constexpr size_t kErrorBufferSize = 256;
    // Redirects followed for one GET or DELETE before it fails.
    static constexpr int kMaxRedirects = 20;
    // Bytes of one response, header lines and decoded body together, unless
    // changed: the engine's limit for inflated data.
    static constexpr int64_t kDefaultMaxResponseSize = ZipUtils::DEFAULT_MAX_INFLATED_SIZE;

    // The client, made on first use; null only when memory is exhausted.
    static HttpClient* getInstance();
    // Drops queued requests without their callbacks, ends and joins the
    // threads and deletes the client. Main thread; no effect without a
    // client. A later getInstance makes a new one.
    static void destroyInstance();

    // Keeps cookies in the file (the writable path's "cookieFile.txt" for null).
    void enableCookies(const char* cookieFile);
    const std::string& getCookieFilename();

    // A certificate-authority file that peers are verified against instead
    // of the system's trusted certificates; empty goes back to those.
    void setSSLVerification(const std::string& caFile);
    const std::string& getSSLVerification();

    // Queues the request for the worker thread and returns at once. The
    // client holds the request until its callback has run. Main thread.
    void send(HttpRequest* request);
    // Performs the request on a thread of its own. Main thread.
    void sendImmediate(HttpRequest* request);

    // Seconds allowed to connect, and for the whole transfer.
    void setTimeoutForConnect(int value);
    int getTimeoutForConnect();
    void setTimeoutForRead(int value);
    int getTimeoutForRead();

    // The most bytes a response may hold, header lines of every hop and the
    // decoded body together; past it the transfer fails with an error text.
    // A value below 1 is refused (logged; the limit stays). Any thread; a
    // transfer takes the value in force when it starts.
    void setMaxResponseSize(int64_t bytes);
    int64_t getMaxResponseSize() const { return _maxResponseSize; }

private:
    struct QueuedRequest
    {
        HttpRequest* request;
        HttpResponse* response;
    };
    struct ImmediateTransfer
    {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    HttpClient();
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    bool lazyInitThreadSemphore();
    void networkThread();
    void networkThreadAlone(HttpRequest* request, HttpResponse* response);
    void dispatchResponseCallbacks();
    void processResponse(HttpResponse* response, char* errorBuffer);
    void joinFinishedImmediateTransfers();
    // Posts a function to the main thread unless the client is stopping.
    bool postToMainThread(const std::function<void()>& function);
    // Runs the request's callback, or its target's selector, then drops
    // the client's references to the response and the request.
    static void deliverAndRelease(HttpClient* client, HttpResponse* response);

    friend class CURLRaii;

    static HttpClient* s_httpClient;

    bool _isInited;

    int _timeoutForConnect;
    std::mutex _timeoutForConnectMutex;
    int _timeoutForRead;
    std::mutex _timeoutForReadMutex;

    // Retained on the main thread, so that it outlives any post to it.
    Scheduler* _scheduler;
    std::mutex _schedulerMutex;

    std::deque<QueuedRequest> _requestQueue;
    std::mutex _requestQueueMutex;
    std::condition_variable _sleepCondition;

    std::deque<HttpResponse*> _responseQueue;
    // Finished sendImmediate transfers whose delivery has not run yet.
    std::vector<HttpResponse*> _immediateResponses;
    std::mutex _responseQueueMutex;

    std::string _cookieFilename;
    std::mutex _cookieFileMutex;
    std::string _sslCaFilename;
    std::mutex _sslCaFileMutex;

    char _responseMessage[kErrorBufferSize];
    HttpRequest* _requestSentinel;

    // Set when the client goes: running transfers abort at their next
    // progress check.
    std::atomic<int64_t> _maxResponseSize{kDefaultMaxResponseSize};

    std::atomic<bool> _stopping;
    // Functions posted to the main thread check it before touching the client.
    std::shared_ptr<char> _aliveToken;
    std::thread _networkThread;
    std::list<ImmediateTransfer> _immediateTransfers;
};

} // namespace network
} // namespace kiln
