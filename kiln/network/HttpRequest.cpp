/*
 * Holds the settings of one HTTP request, copying the text and body it is given and keeping a
 * counted reference to the callback target from setResponseCallback until the destructor.
 */
#include "network/HttpRequest.h"

namespace kiln {
namespace network {

HttpRequest::HttpRequest()
    : _requestType(Type::UNKNOWN)
    , _target(nullptr)
    , _selector(nullptr)
    , _userData(nullptr)
{
}

HttpRequest::~HttpRequest()
{
    if (_target)
        _target->release();
}

void HttpRequest::setUrl(const char* url)
{
    _url = url ? url : "";
}

void HttpRequest::setRequestData(const char* buffer, size_t length)
{
    if (buffer)
        _requestData.assign(buffer, buffer + length);
    else
        _requestData.clear();
}

char* HttpRequest::getRequestData()
{
    // Points into the request's own buffer, so the pointer is good only until the next
    // setRequestData or the end of the request.
    return _requestData.empty() ? nullptr : _requestData.data();
}

void HttpRequest::setTag(const char* tag)
{
    _tag = tag ? tag : "";
}

void HttpRequest::setResponseCallback(Ref* target, SEL_HttpResponse selector)
{
    // Retained before the old one goes: setting the same target again keeps it.
    if (target)
        target->retain();
    if (_target)
        _target->release();
    _target = target;
    _selector = selector;
}

} // namespace network
} // namespace kiln
