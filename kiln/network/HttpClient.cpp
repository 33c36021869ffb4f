/*
 * Performs HTTP transfers with libcurl on background threads and hands the results to callbacks on
 * the main thread. A request is paired with a response object up front, then both travel together:
 * through a locked queue to the single worker, or straight to a thread of their own. Either way
 * processResponse runs the transfer and fills the response, which waits in a second locked
 * container until a function posted to the scheduler delivers it. The client holds one reference
 * to each of the pair, dropped on delivery or, if delivery never came, in the destructor. The
 * destructor relies on order: stop posting, wake and join the threads, then release what remains.
 */
#include "network/HttpClient.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "base/Director.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "platform/FileUtils.h"

namespace kiln {
namespace network {

namespace {

// Where one transfer's header lines and body go, within the client's maximum
// response size. The body is what libcurl hands over after content decoding,
// so the size counts what is kept, not what travelled.
struct ResponseSink
{
    // Both targets belong to the response being filled, so the sink must not outlive it.
    std::vector<char>* body;
    std::vector<char>* header;
    int64_t limit;
    bool overLimit;

    // Fewer bytes taken than given makes libcurl fail the transfer.
    size_t append(std::vector<char>* target, const char* bytes, size_t length)
    {
        // Both containers count towards one limit. With a limit of 100 and 90 bytes held, a piece
        // of 10 is taken, while a piece of 11 is refused whole and sets overLimit.
        const uint64_t held = static_cast<uint64_t>(body->size()) + header->size();
        if (held + length > static_cast<uint64_t>(limit))
        {
            overLimit = true;
            return 0;
        }
        // An exception must not travel up through libcurl's C code, so running out of memory
        // becomes a short count. overLimit stays false here, which lets processResponse tell this
        // failure from an oversized response.
        try
        {
            target->insert(target->end(), bytes, bytes + length);
        }
        catch (const std::bad_alloc&)
        {
            return 0;
        }
        return length;
    }
};

// libcurl's write and header functions. size is 1 for libcurl, so the
// product cannot overflow.
size_t appendToBody(char* bytes, size_t size, size_t count, void* sink)
{
    auto* target = static_cast<ResponseSink*>(sink);
    return target->append(target->body, bytes, size * count);
}

size_t appendToHeader(char* bytes, size_t size, size_t count, void* sink)
{
    auto* target = static_cast<ResponseSink*>(sink);
    return target->append(target->header, bytes, size * count);
}

// The first header line holding a carriage return or a line feed (which
// would end the line early and start one of the value's making), or -1.
int headerLineWithBreak(const std::vector<std::string>& headers)
{
    // For the lines "A: 1" and "B: 2\r\nC: 3" the result is 1, the index that processResponse puts
    // into its error text.
    for (size_t i = 0; i < headers.size(); ++i)
    {
        if (headers[i].find_first_of("\r\n") != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

// Lets a client that is going away cut its running transfers short.
int abortWhenStopping(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero result makes libcurl abandon the transfer, so the thread running it returns soon
    // enough for the destructor's join.
    return static_cast<std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

bool isRedirectStatus(long code)
{
    // Other 3xx codes, such as 304, are not redirects to follow. They end the loop in
    // performFollowingRedirects and reach the caller as the final status.
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Scheme, host and port of an absolute URL, lower-cased where case does not
// matter; empty when it does not parse.
std::string originOf(const std::string& url)
{
    CURLU* parsed = curl_url();
    if (!parsed)
        return std::string();
    std::string origin;
    // These start as null because the && chain below may stop early, and curl_free accepts null
    // for the parts that were not fetched.
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
    {
        origin = std::string(scheme) + "://" + host + ":" + port;
        for (char& c : origin)
            c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

bool isHttpUrl(const std::string& url)
{
    // Checks the prefix without regard to case. The slashes are part of it, so a scheme that
    // merely begins with "http" does not match.
    return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

void initialiseLibcurlOnce()
{
    // The flag is static, so a client made after destroyInstance does not initialise libcurl
    // again. The constructor calls this before any transfer thread exists.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// One transfer's easy handle and header list, freed together.
class CURLRaii
{
public:
    CURLRaii() : _curl(curl_easy_init()), _headers(nullptr) {}
    // The handle goes first because it still points at the header list. Its cleanup is also the
    // moment libcurl writes the cookie jar, so cookies reach the file when the transfer's CURLRaii
    // ends.
    ~CURLRaii()
    {
        if (_curl)
            curl_easy_cleanup(_curl);
        if (_headers)
            curl_slist_free_all(_headers);
    }
    // A copy would free the same handle and list twice.
    CURLRaii(const CURLRaii&) = delete;
    CURLRaii& operator=(const CURLRaii&) = delete;

    // curl_easy_setopt is variadic and does not convert its argument, so T must be exactly the
    // type the option expects. This is why callers write 1L or cast to long or void*.
    template <typename T>
    bool setOption(CURLoption option, T value)
    {
        return curl_easy_setopt(_curl, option, value) == CURLE_OK;
    }

    // Sets everything that does not depend on the request type; processResponse adds the method
    // and body afterwards. The sink and errorBuffer are kept by pointer and must live as long as
    // the handle. A false result means the transfer must not be performed.
    bool init(HttpClient* client, HttpRequest* request, ResponseSink* sink, char* errorBuffer)
    {
        if (!_curl)
            return false;
        _errorBuffer = errorBuffer;
        if (!setOption(CURLOPT_ERRORBUFFER, errorBuffer))
            return false;
        // The limits apply to one perform call. A request that is redirected twice makes three
        // calls, and each gets the full time again.
        if (!setOption(CURLOPT_TIMEOUT, static_cast<long>(client->getTimeoutForRead())) ||
            !setOption(CURLOPT_CONNECTTIMEOUT, static_cast<long>(client->getTimeoutForConnect())))
            return false;
        // A peer that cannot be verified is never talked to: failing to
        // switch verification on fails the transfer.
        if (!setOption(CURLOPT_SSL_VERIFYPEER, 1L) || !setOption(CURLOPT_SSL_VERIFYHOST, 2L))
            return false;
        // Copied under the lock, so that setSSLVerification on another thread cannot change the
        // string while it is read. libcurl keeps its own copy of string options, so the local may
        // go out of scope.
        std::string caFile;
        {
            std::lock_guard<std::mutex> lock(client->_sslCaFileMutex);
            caFile = client->_sslCaFilename;
        }
        if (!caFile.empty())
            setOption(CURLOPT_CAINFO, caFile.c_str());
        // Without this libcurl may use signals for timeouts, which does not work in a process with
        // several transfer threads.
        if (!setOption(CURLOPT_NOSIGNAL, 1L))
            return false;
        // Neither the request's own address nor a redirect may reach a file
        // or another protocol's server.
        if (!setOption(CURLOPT_PROTOCOLS_STR, "http,https") || !setOption(CURLOPT_REDIR_PROTOCOLS_STR, "http,https"))
            return false;
        if (!setOption(CURLOPT_ACCEPT_ENCODING, ""))
            return false;
        if (!setHeaders(request->getHeaders()))
            return false;
        std::string cookieFile;
        {
            std::lock_guard<std::mutex> lock(client->_cookieFileMutex);
            cookieFile = client->_cookieFilename;
        }
        if (!cookieFile.empty())
        {
            // Each transfer has a new handle, so the file is what carries cookies from one to the
            // next: it is read at the start and written back when the handle is cleaned up.
            if (!setOption(CURLOPT_COOKIEFILE, cookieFile.c_str()) || !setOption(CURLOPT_COOKIEJAR, cookieFile.c_str()))
                return false;
        }
        if (!setOption(CURLOPT_URL, request->getUrl()))
            return false;
        if (!setOption(CURLOPT_WRITEFUNCTION, appendToBody) ||
            !setOption(CURLOPT_WRITEDATA, static_cast<void*>(sink)) ||
            !setOption(CURLOPT_HEADERFUNCTION, appendToHeader) ||
            !setOption(CURLOPT_HEADERDATA, static_cast<void*>(sink)))
            return false;
        // libcurl leaves progress calls off by default. Without NOPROGRESS set to 0,
        // abortWhenStopping would not be called and the destructor would wait for a running
        // transfer to finish or time out.
        return setOption(CURLOPT_NOPROGRESS, 0L) && setOption(CURLOPT_XFERINFOFUNCTION, abortWhenStopping) &&
               setOption(CURLOPT_XFERINFODATA, static_cast<void*>(&client->_stopping));
    }

    // True when the transfer completed and its status was read, whatever
    // the status.
    bool perform(long* responseCode)
    {
        const CURLcode result = curl_easy_perform(_curl);
        if (result != CURLE_OK)
        {
            // Some failures leave the buffer empty; the code's text still says what failed.
            if (_errorBuffer && _errorBuffer[0] == '\0')
                snprintf(_errorBuffer, HttpClient::kErrorBufferSize, "%s", curl_easy_strerror(result));
            return false;
        }
        return curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, responseCode) == CURLE_OK;
    }

    // Where the last response redirects to, resolved against its URL; empty
    // when it does not redirect.
    std::string redirectUrl()
    {
        // The string belongs to the handle and may go with the next transfer, so it is returned as
        // a copy. libcurl fills it in because automatic following is not switched on.
        char* location = nullptr;
        if (curl_easy_getinfo(_curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            return std::string();
        return location;
    }

    bool hasHeaders() const { return _headers != nullptr; }

    bool dropHeaders()
    {
        // The handle must let go of the list before it is freed, since libcurl keeps the pointer
        // and not a copy. If that fails, the list stays owned here and the destructor frees it.
        if (!setOption(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr)))
            return false;
        curl_slist_free_all(_headers);
        _headers = nullptr;
        return true;
    }

private:
    bool setHeaders(const std::vector<std::string>& headers)
    {
        if (headers.empty())
            return true;
        for (const std::string& header : headers)
        {
            // The result goes into a temporary because a failed append returns null and leaves the
            // old list intact. Assigning it directly would lose the lines already added.
            curl_slist* appended = curl_slist_append(_headers, header.c_str());
            if (!appended)
                return false;
            _headers = appended;
        }
        return setOption(CURLOPT_HTTPHEADER, _headers);
    }

    CURL* _curl;
    // Owned here and lent to the handle. Null means that the request has no lines of its own, or
    // that dropHeaders has removed them.
    curl_slist* _headers;
    char* _errorBuffer = nullptr;
};

namespace {

bool setBody(CURLRaii& curl, HttpRequest* request)
{
    // libcurl does not copy the body, so the request must stay alive through the transfer; the
    // client's reference sees to that. The explicit size lets a body contain zero bytes, where
    // libcurl would otherwise measure it as a C string.
    return curl.setOption(CURLOPT_POSTFIELDS, static_cast<const char*>(request->getRequestData())) &&
           curl.setOption(CURLOPT_POSTFIELDSIZE, static_cast<long>(request->getRequestDataSize()));
}

// Follows the redirects of a GET or DELETE by hand, so that the request's
// own header lines (tokens among them) never reach another origin: once a
// redirect leaves the origin they are dropped for every later hop. Only
// HTTP and HTTPS targets are followed.
bool performFollowingRedirects(CURLRaii& curl, HttpRequest* request, std::vector<char>* responseData,
                               char* errorBuffer, long* responseCode)
{
    std::string url = request->getUrl();
    bool completed = curl.perform(responseCode);
    // Options stay on the handle between hops, so a DELETE is repeated as a DELETE at every
    // target, whichever redirect status was received.
    for (int redirects = 0; completed && isRedirectStatus(*responseCode); ++redirects)
    {
        const std::string target = curl.redirectUrl();
        if (target.empty())
            break;
        // Leaving the loop here keeps completed true and the redirect status in place. The caller
        // then sees, for example, 302 with this error text, and the response does not count as a
        // success.
        if (!isHttpUrl(target))
        {
            snprintf(errorBuffer, HttpClient::kErrorBufferSize, "Redirect to a non-HTTP address not followed");
            log("HttpClient: a redirect to a non-HTTP address is not followed");
            break;
        }
        // Hops 0 to 19 are followed; a further redirect after the twentieth fails the request.
        if (redirects == HttpClient::kMaxRedirects)
        {
            snprintf(errorBuffer, HttpClient::kErrorBufferSize, "Maximum (%d) redirects followed",
                     HttpClient::kMaxRedirects);
            *responseCode = -1;
            return false;
        }
        // The comparison is with the previous hop, not the first address. Lines dropped on the way
        // from A to B stay dropped if B redirects back to A, because the list is gone by then.
        if (curl.hasHeaders() && originOf(target) != originOf(url) && !curl.dropHeaders())
        {
            *responseCode = -1;
            return false;
        }
        // Must follow the origin comparison above, which needs the address being left.
        url = target;
        // The body of a redirect is not the answer.
        responseData->clear();
        if (!curl.setOption(CURLOPT_URL, url.c_str()))
        {
            *responseCode = -1;
            return false;
        }
        *responseCode = -1;
        // The status was reset just before, so a failed hop cannot leave the previous redirect's
        // code behind.
        completed = curl.perform(responseCode);
    }
    return completed;
}

} // namespace

// Read and written without a lock, so getInstance and destroyInstance belong on the main thread.
HttpClient* HttpClient::s_httpClient = nullptr;

HttpClient* HttpClient::getInstance()
{
    if (!s_httpClient)
        s_httpClient = new (std::nothrow) HttpClient();
    return s_httpClient;
}

void HttpClient::destroyInstance()
{
    HttpClient* client = s_httpClient;
    if (!client)
        return;
    // Cleared before the delete, so a getInstance call made during teardown creates a new client
    // instead of returning the one being destroyed.
    s_httpClient = nullptr;
    delete client;
}

HttpClient::HttpClient()
    : _isInited(false)
    , _timeoutForConnect(30)
    , _timeoutForRead(60)
    , _scheduler(nullptr)
    , _requestSentinel(new (std::nothrow) HttpRequest())
    , _stopping(false)
    , _aliveToken(std::make_shared<char>(0))
{
    initialiseLibcurlOnce();
    memset(_responseMessage, 0, sizeof(_responseMessage));
    // Without a director or scheduler the client still performs transfers, but postToMainThread
    // refuses each delivery and the responses wait for the destructor.
    if (Director* director = Director::getInstance())
        _scheduler = director->getScheduler();
    if (_scheduler)
        _scheduler->retain();
}

HttpClient::~HttpClient()
{
    // Set before the joins below, so that running transfers abort rather than hold up the main
    // thread for their full timeout.
    _stopping = true;
    Scheduler* scheduler = nullptr;
    {
        // Taking the pointer under the lock waits for a post in progress and makes later ones
        // return false. The reference itself is released at the very end.
        std::lock_guard<std::mutex> lock(_schedulerMutex);
        scheduler = _scheduler;
        _scheduler = nullptr;
    }
    if (scheduler)
        scheduler->unscheduleAllForTarget(this);

    std::deque<QueuedRequest> dropped;
    {
        // The waiting requests are taken out first so that the sentinel is the next thing the
        // worker finds. With five requests queued, none of them starts. Without a worker no
        // sentinel is needed.
        std::lock_guard<std::mutex> lock(_requestQueueMutex);
        dropped.swap(_requestQueue);
        if (_isInited)
            _requestQueue.push_back({_requestSentinel, nullptr});
    }
    _sleepCondition.notify_one();
    if (_networkThread.joinable())
        _networkThread.join();
    // These threads use the client's members, so each must end before the members are destroyed.
    // Destroying a joinable std::thread would also terminate the process.
    for (ImmediateTransfer& transfer : _immediateTransfers)
    {
        if (transfer.thread.joinable())
            transfer.thread.join();
    }

    // Every thread has ended: what is left is released here, on the main thread.
    for (const QueuedRequest& queued : dropped)
    {
        // Each pair carries one client reference to the response and one to the request, taken
        // when it was sent. The sentinel is not among them; its reference is dropped separately
        // below.
        queued.response->release();
        queued.request->release();
    }
    for (HttpResponse* response : _responseQueue)
    {
        // Read before the release, which may destroy the response.
        HttpRequest* request = response->getHttpRequest();
        response->release();
        request->release();
    }
    for (HttpResponse* response : _immediateResponses)
    {
        HttpRequest* request = response->getHttpRequest();
        response->release();
        request->release();
    }
    if (_requestSentinel)
        _requestSentinel->release();
    if (scheduler)
        scheduler->release();
}

void HttpClient::enableCookies(const char* cookieFile)
{
    // Affects transfers that start later, as init copies the name once for each transfer.
    std::lock_guard<std::mutex> lock(_cookieFileMutex);
    if (cookieFile)
        _cookieFilename = cookieFile;
    else
        _cookieFilename = FileUtils::getInstance()->getWritablePath() + "cookieFile.txt";
}

const std::string& HttpClient::getCookieFilename()
{
    std::lock_guard<std::mutex> lock(_cookieFileMutex);
    return _cookieFilename;
}

void HttpClient::setSSLVerification(const std::string& caFile)
{
    std::lock_guard<std::mutex> lock(_sslCaFileMutex);
    _sslCaFilename = caFile;
}

const std::string& HttpClient::getSSLVerification()
{
    std::lock_guard<std::mutex> lock(_sslCaFileMutex);
    return _sslCaFilename;
}

void HttpClient::setTimeoutForConnect(int value)
{
    std::lock_guard<std::mutex> lock(_timeoutForConnectMutex);
    _timeoutForConnect = value;
}

int HttpClient::getTimeoutForConnect()
{
    std::lock_guard<std::mutex> lock(_timeoutForConnectMutex);
    return _timeoutForConnect;
}

void HttpClient::setTimeoutForRead(int value)
{
    std::lock_guard<std::mutex> lock(_timeoutForReadMutex);
    _timeoutForRead = value;
}

int HttpClient::getTimeoutForRead()
{
    std::lock_guard<std::mutex> lock(_timeoutForReadMutex);
    return _timeoutForRead;
}

void HttpClient::setMaxResponseSize(int64_t bytes)
{
    // A positive limit also keeps the sink's conversion to an unsigned number meaningful: a
    // negative one would turn into a huge allowance.
    if (bytes < 1)
    {
        log("HttpClient: maximum response size %lld refused, it stays %lld", static_cast<long long>(bytes),
            static_cast<long long>(_maxResponseSize.load()));
        return;
    }
    _maxResponseSize = bytes;
}

// Starts the worker on the first send. Returns true at once when it already runs, and false when
// it cannot be started, in which case a later send tries again.
bool HttpClient::lazyInitThreadSemphore()
{
    if (_isInited)
        return true;
    // The sentinel is what ends the worker's loop. A worker started without it could not be told
    // to stop, and the destructor's join would hang.
    if (!_requestSentinel)
    {
        log("HttpClient: out of memory, no worker thread");
        return false;
    }
    try
    {
        _networkThread = std::thread(&HttpClient::networkThread, this);
    }
    catch (const std::system_error& error)
    {
        log("HttpClient: cannot start the worker thread: %s", error.what());
        return false;
    }
    // Set after the thread exists, because the destructor uses it to decide whether a sentinel
    // must be queued.
    _isInited = true;
    return true;
}

void HttpClient::send(HttpRequest* request)
{
    if (!lazyInitThreadSemphore() || !request)
        return;
    // Allocated here rather than on the worker, so a lack of memory shows before the request is
    // retained. Such a request gets no callback.
    HttpResponse* response = new (std::nothrow) HttpResponse(request);
    if (!response)
    {
        log("HttpClient: out of memory, request to %s dropped", request->getUrl());
        return;
    }
    // Must come before the push: once queued, the pair may be taken, performed and posted for
    // delivery at any moment.
    request->retain();
    {
        std::lock_guard<std::mutex> lock(_requestQueueMutex);
        _requestQueue.push_back({request, response});
    }
    _sleepCondition.notify_one();
}

void HttpClient::sendImmediate(HttpRequest* request)
{
    if (!request)
        return;
    // Threads that have finished are collected here, when the next immediate request is sent, or
    // else in the destructor.
    joinFinishedImmediateTransfers();
    HttpResponse* response = new (std::nothrow) HttpResponse(request);
    if (!response)
    {
        log("HttpClient: out of memory, request to %s dropped", request->getUrl());
        return;
    }
    request->retain();
    // The thread keeps a reference to this element, so the container must be a list: adding or
    // erasing other elements does not move it.
    _immediateTransfers.emplace_back();
    ImmediateTransfer& transfer = _immediateTransfers.back();
    try
    {
        transfer.thread = std::thread([this, request, response, &transfer] {
            networkThreadAlone(request, response);
            // The thread's last use of the element. Once this is true, a join waits for little
            // more than the thread's exit.
            transfer.finished = true;
        });
    }
    catch (const std::system_error& error)
    {
        log("HttpClient: cannot start a thread for %s: %s", request->getUrl(), error.what());
        // No thread was started, so nothing refers to the element and both objects are released
        // here. The request gets no callback.
        _immediateTransfers.pop_back();
        response->release();
        request->release();
    }
}

void HttpClient::joinFinishedImmediateTransfers()
{
    for (auto it = _immediateTransfers.begin(); it != _immediateTransfers.end();)
    {
        if (it->finished)
        {
            // The join must precede the erase, since destroying a std::thread that is still
            // joinable terminates the process.
            it->thread.join();
            it = _immediateTransfers.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

bool HttpClient::postToMainThread(const std::function<void()>& function)
{
    // Held across the post, so the destructor cannot take the scheduler away between the check and
    // the call. A false result leaves the response in its container for the destructor to release.
    std::lock_guard<std::mutex> lock(_schedulerMutex);
    if (!_scheduler)
        return false;
    _scheduler->performFunctionInMainThread(function);
    return true;
}

void HttpClient::networkThread()
{
    // A weak reference, so that functions still waiting in the scheduler do not keep the token
    // alive after the client is gone.
    const std::weak_ptr<char> alive = _aliveToken;
    for (;;)
    {
        QueuedRequest queued;
        {
            std::unique_lock<std::mutex> lock(_requestQueueMutex);
            // The predicate covers both a wake-up without cause and a notification sent before the
            // wait began: a request already queued is taken without sleeping.
            _sleepCondition.wait(lock, [this] { return !_requestQueue.empty(); });
            queued = _requestQueue.front();
            _requestQueue.pop_front();
        }
        // Compared by address. The sentinel is not a request to perform, and its response is null.
        if (queued.request == _requestSentinel)
            break;

        // Runs without a lock, so send can queue more requests during the transfer.
        // _responseMessage can be shared between transfers because just this one thread uses it.
        processResponse(queued.response, _responseMessage);
        {
            std::lock_guard<std::mutex> lock(_responseQueueMutex);
            _responseQueue.push_back(queued.response);
        }
        // One function is posted for each queued response, and each run of
        // dispatchResponseCallbacks takes one, so the two stay matched.
        postToMainThread([this, alive] {
            if (std::shared_ptr<char> token = alive.lock())
                dispatchResponseCallbacks();
        });
    }
}

void HttpClient::networkThreadAlone(HttpRequest* request, HttpResponse* response)
{
    (void)request;
    // On this thread's stack, because several immediate transfers may run at once and each needs
    // its own text.
    char errorBuffer[kErrorBufferSize] = {};
    processResponse(response, errorBuffer);
    {
        std::lock_guard<std::mutex> lock(_responseQueueMutex);
        _immediateResponses.push_back(response);
    }
    // Until its delivery runs, the response is the client's: one that is
    // never delivered goes with the client.
    const std::weak_ptr<char> alive = _aliveToken;
    postToMainThread([this, alive, response] {
        std::shared_ptr<char> token = alive.lock();
        // The destructor has already released the response when the token is gone, so the captured
        // pointer must not be used.
        if (!token)
            return;
        {
            std::lock_guard<std::mutex> lock(_responseQueueMutex);
            // Whoever removes the response from this container takes over its references. If it is
            // no longer there, it has been dealt with and must not be released again.
            auto it = std::find(_immediateResponses.begin(), _immediateResponses.end(), response);
            if (it == _immediateResponses.end())
                return;
            _immediateResponses.erase(it);
        }
        deliverAndRelease(this, response);
    });
}

void HttpClient::dispatchResponseCallbacks()
{
    HttpResponse* response = nullptr;
    {
        // The lock ends before the callback runs. The callback may destroy the client and this
        // mutex with it, and the destructor joins threads that need the lock to store their
        // responses.
        std::lock_guard<std::mutex> lock(_responseQueueMutex);
        if (_responseQueue.empty())
            return;
        response = _responseQueue.front();
        _responseQueue.pop_front();
    }
    if (response)
        deliverAndRelease(this, response);
}

void HttpClient::deliverAndRelease(HttpClient* client, HttpResponse* response)
{
    // The callback may destroy the client: nothing below touches it.
    HttpRequest* request = response->getHttpRequest();
    // A callback takes precedence over a target and selector. With neither set, the pair is simply
    // released.
    if (request->getCallback())
        request->getCallback()(client, response);
    else if (request->getTarget() && request->getSelector())
        (request->getTarget()->*request->getSelector())(client, response);
    response->release();
    request->release();
}

// Runs on a transfer thread and settles the response completely before it is queued for delivery.
// A status of -1 stands for anything that did not complete, including requests refused before
// sending. errorBuffer must hold kErrorBufferSize bytes.
void HttpClient::processResponse(HttpResponse* response, char* errorBuffer)
{
    HttpRequest* request = response->getHttpRequest();
    errorBuffer[0] = '\0';
    long responseCode = -1;
    bool completed = false;

    const HttpRequest::Type type = request->getRequestType();
    const int brokenHeader = headerLineWithBreak(request->getHeaders());
    if (type == HttpRequest::Type::UNKNOWN)
    {
        snprintf(errorBuffer, kErrorBufferSize, "No known request type");
    }
    else if (brokenHeader >= 0)
    {
        snprintf(errorBuffer, kErrorBufferSize, "Header line %d holds a line break; nothing was sent", brokenHeader);
        log("HttpClient: request to %s not sent: header line %d holds a line break", request->getUrl(),
            brokenHeader);
    }
    else
    {
        // The limit is read once, so a change during the transfer does not affect it. The sink is
        // declared before curl and so outlives the handle that points at it.
        ResponseSink sink{response->getResponseData(), response->getResponseHeader(), _maxResponseSize.load(),
                          false};
        CURLRaii curl;
        bool ready = curl.init(this, request, &sink, errorBuffer);
        if (ready)
        {
            switch (type)
            {
            case HttpRequest::Type::POST:
                ready = curl.setOption(CURLOPT_POST, 1L) && setBody(curl, request);
                break;
            case HttpRequest::Type::PUT:
                // The custom method name replaces the POST that libcurl would choose because of
                // the body fields.
                ready = curl.setOption(CURLOPT_CUSTOMREQUEST, "PUT") && setBody(curl, request);
                break;
            case HttpRequest::Type::DELETE:
                ready = curl.setOption(CURLOPT_CUSTOMREQUEST, "DELETE");
                break;
            default:
                break;
            }
        }
        if (!ready)
        {
            // libcurl's own text is kept when it wrote one; this is the fallback for failures that
            // leave none, such as a missing handle.
            if (errorBuffer[0] == '\0')
                snprintf(errorBuffer, kErrorBufferSize, "The transfer could not be set up");
        }
        else if (type == HttpRequest::Type::GET || type == HttpRequest::Type::DELETE)
        {
            completed = performFollowingRedirects(curl, request, response->getResponseData(), errorBuffer,
                                                  &responseCode);
        }
        else
        {
            // POST and PUT do not follow redirects: a 302 is delivered as the final status and
            // counts as unsuccessful.
            completed = curl.perform(&responseCode);
        }
        // Replaces libcurl's general write error with the actual reason. The header lines received
        // so far stay in the response.
        if (sink.overLimit)
        {
            // A cut body is not the answer.
            completed = false;
            response->getResponseData()->clear();
            snprintf(errorBuffer, kErrorBufferSize, "Response larger than %lld bytes refused",
                     static_cast<long long>(sink.limit));
            log("HttpClient: the response from %s passed %lld bytes", request->getUrl(),
                static_cast<long long>(sink.limit));
        }
        if (!completed)
            responseCode = -1;
    }

    response->setResponseCode(responseCode);
    // A 404 completes and keeps its code but is not a success. Its error text may be empty, as the
    // transfer itself went through.
    const bool succeeded = completed && responseCode >= 200 && responseCode < 300;
    response->setSucceed(succeeded);
    if (!succeeded)
        response->setErrorBuffer(errorBuffer);
}

} // namespace network
} // namespace kiln
