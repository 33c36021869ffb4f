/*
 * Words a response, or its absence, for the log; the error text is added only when it is not
 * empty.
 */
#include "other/HttpOutcome.h"

#include "network/HttpResponse.h"

std::string HttpOutcome::describe(const kiln::network::HttpResponse* response)
{
    if (!response)
        return "no response";
    std::string text = "HTTP status " + std::to_string(response->getResponseCode());
    const char* error = response->getErrorBuffer();
    if (error && *error)
        text += std::string(": ") + error;
    return text;
}
