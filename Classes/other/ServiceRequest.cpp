#include "other/ServiceRequest.h"

#include <new>

#include "base/Log.h"
#include "network/HttpClient.h"

#include "other/AppSettings.h"

bool ServiceRequest::post(const std::string& endpoint, const std::string& body,
                          const std::vector<std::string>& headers, kiln::Ref* target,
                          kiln::network::SEL_HttpResponse selector)
{
    kiln::network::HttpClient* client = kiln::network::HttpClient::getInstance();
    auto* request = new (std::nothrow) kiln::network::HttpRequest();
    if (!client || !request)
    {
        kiln::log("ServiceRequest: no memory for the request to %s%s", g_sAPIPath.c_str(), endpoint.c_str());
        if (request)
            request->release();
        return false;
    }
    request->setRequestType(kiln::network::HttpRequest::Type::POST);
    request->setUrl(g_sAPIPath + endpoint);
    request->setHeaders(headers);
    request->setRequestData(body.data(), body.size());
    request->setResponseCallback(target, selector);
    // The client is the engine's and its cap the client's own, so the
    // designer sets its cap with each of its requests.
    client->setMaxResponseSize(kMaxReplyBytes);
    client->send(request);
    request->release();
    return true;
}
