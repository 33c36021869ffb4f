#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/Ref.h"

namespace kiln {
namespace network {

class HttpClient;
class HttpResponse;

// The current form of a response callback; runs on the main thread.
typedef std::function<void(HttpClient* client, HttpResponse* response)> ccHttpRequestCallback;
// The older form: a member function of a Ref target.
typedef void (Ref::*SEL_HttpResponse)(HttpClient* client, HttpResponse* response);
#define httpresponse_selector(_SELECTOR) static_cast<kiln::network::SEL_HttpResponse>(&_SELECTOR)

// One HTTP request as its user configures it on the main thread before
// handing it to HttpClient::send. Built directly (no creator); the user may
// release its own reference right after sending.
class HttpRequest : public Ref
{
public:
    enum class Type
    {
        GET = 0,
        POST = 1,
        PUT = 2,
        DELETE = 3,
        UNKNOWN = 4,
    };

    HttpRequest();
    ~HttpRequest() override;

    void setRequestType(Type type) { _requestType = type; }
    Type getRequestType() const { return _requestType; }

    // A null URL is kept as the empty one.
    void setUrl(const char* url);
    void setUrl(const std::string& url) { _url = url; }
    const char* getUrl() const { return _url.c_str(); }

    // The body of a POST or PUT: `length` bytes copied from `buffer`
    // (nothing for a null buffer).
    void setRequestData(const char* buffer, size_t length);
    // Null when there is no body.
    char* getRequestData();
    ssize_t getRequestDataSize() const { return static_cast<ssize_t>(_requestData.size()); }

    void setTag(const char* tag);
    void setTag(const std::string& tag) { _tag = tag; }
    const char* getTag() const { return _tag.c_str(); }

    // The older callback: the target is retained until the request goes.
    void setResponseCallback(Ref* target, SEL_HttpResponse selector);
    // The current callback; when set it is used instead of target and selector.
    void setResponseCallback(const ccHttpRequestCallback& callback) { _callback = callback; }
    Ref* getTarget() const { return _target; }
    SEL_HttpResponse getSelector() const { return _selector; }
    const ccHttpRequestCallback& getCallback() const { return _callback; }

    void setUserData(void* userData) { _userData = userData; }
    void* getUserData() const { return _userData; }

    // Complete header lines such as "Content-Type:image/jpg", sent unchanged.
    void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
    const std::vector<std::string>& getHeaders() const { return _headers; }

private:
    Type _requestType;
    std::string _url;
    std::vector<char> _requestData;
    std::string _tag;
    Ref* _target;
    SEL_HttpResponse _selector;
    ccHttpRequestCallback _callback;
    void* _userData;
    std::vector<std::string> _headers;
};

} // namespace network
} // namespace kiln
