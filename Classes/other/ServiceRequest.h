#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/HttpRequest.h"

namespace kiln {
class Ref;
}

// The designer's requests to the posting service: a POST to one of its
// endpoints below the base address, whose reply the HTTP client caps at
// kMaxReplyBytes. A larger reply is a failed request (the client logs it),
// never a reply to parse.
class ServiceRequest
{
public:
    // No reply of the service comes near this size; 1 MiB.
    static constexpr int64_t kMaxReplyBytes = 1024 * 1024;

    // Sends `body` with the header lines to the base address + `endpoint`;
    // the reply goes to the target's selector on the main thread, and the
    // request holds the target until then. False, with a log line naming
    // the endpoint and nothing sent, when the request cannot be made.
    static bool post(const std::string& endpoint, const std::string& body, const std::vector<std::string>& headers,
                     kiln::Ref* target, kiln::network::SEL_HttpResponse selector);
};
