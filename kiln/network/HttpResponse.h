#pragma once

#include <string>
#include <vector>

#include "base/Ref.h"

namespace kiln {
namespace network {

class HttpRequest;

// What came back for one request. The client fills it on its worker thread
// and hands it to the request's callback on the main thread.
class HttpResponse : public Ref
{
public:
    // Retains the request until the response goes.
    explicit HttpResponse(HttpRequest* request);
    ~HttpResponse() override;

    HttpRequest* getHttpRequest() const { return _pHttpRequest; }
    // True when the transfer completed with a status from 200 to 299.
    bool isSucceed() const { return _succeed; }
    // The body as received (also for a failing status).
    std::vector<char>* getResponseData() { return &_responseData; }
    // Every header line received, concatenated as they came.
    std::vector<char>* getResponseHeader() { return &_responseHeader; }
    // The HTTP status; -1 when no response was received.
    long getResponseCode() const { return _responseCode; }
    // The transfer's error text when it failed.
    const char* getErrorBuffer() const { return _errorBuffer.c_str(); }
    // Not filled by the client.
    const char* getResponseDataString() const { return _responseDataString.c_str(); }

    void setSucceed(bool value) { _succeed = value; }
    void setResponseData(const std::vector<char>* data);
    void setResponseHeader(const std::vector<char>* data);
    void setResponseCode(long value) { _responseCode = value; }
    void setErrorBuffer(const char* value) { _errorBuffer = value ? value : ""; }
    void setResponseDataString(const char* value, size_t length);

private:
    HttpRequest* _pHttpRequest;
    bool _succeed;
    std::vector<char> _responseData;
    std::vector<char> _responseHeader;
    long _responseCode;
    std::string _errorBuffer;
    std::string _responseDataString;
};

} // namespace network
} // namespace kiln
