#pragma once

#include <string>

namespace kiln {
namespace network {
class HttpResponse;
}
}

// How a failed request to the posting service is put in the log.
class HttpOutcome
{
public:
    // "HTTP status 500", or with the transfer's own error text when it has
    // one: "HTTP status -1: SSL certificate problem: ...". That text names
    // the host and the failure, never the request's body or headers.
    static std::string describe(const kiln::network::HttpResponse* response);
};
