/*
 * Stores what came back for one request and shares ownership of that request, so a callback can
 * still reach it through the response after others have released it.
 */
#include "network/HttpResponse.h"

#include "network/HttpRequest.h"

namespace kiln {
namespace network {

HttpResponse::HttpResponse(HttpRequest* request)
    : _pHttpRequest(request)
    , _succeed(false)
    , _responseCode(-1)
{
    if (_pHttpRequest)
        _pHttpRequest->retain();
}

HttpResponse::~HttpResponse()
{
    if (_pHttpRequest)
        _pHttpRequest->release();
}

void HttpResponse::setResponseData(const std::vector<char>* data)
{
    if (data)
        _responseData = *data;
    else
        _responseData.clear();
}

void HttpResponse::setResponseHeader(const std::vector<char>* data)
{
    if (data)
        _responseHeader = *data;
    else
        _responseHeader.clear();
}

void HttpResponse::setResponseDataString(const char* value, size_t length)
{
    // The length is taken as given, so the value needs no terminating null.
    if (value)
        _responseDataString.assign(value, length);
    else
        _responseDataString.clear();
}

} // namespace network
} // namespace kiln
