#include "StoredJson.h"

#include <cstdio>
#include <stdexcept>

namespace {

picojson::value parseReporting(const std::string& text, bool quoteInput)
{
    picojson::value value;
    if (text.empty())
        return value;
    std::string error;
    try
    {
        picojson::parse(value, text.begin(), text.end(), &error);
    }
    catch (const std::overflow_error&)
    {
        // The parser refuses numbers beyond the double range (1e999) by
        // throwing from inside; such text is as unusable as a syntax error.
        error = "number out of range in stored JSON";
    }
    if (!error.empty())
    {
        // The message ends with the rest of the offending line.
        const std::string::size_type near = error.find(" near:");
        if (!quoteInput && near != std::string::npos)
            error.erase(near);
        std::fprintf(stderr, "%s\n", error.c_str());
        return picojson::value();
    }
    return value;
}

} // namespace

picojson::value StoredJson::parse(const std::string& text)
{
    return parseReporting(text, true);
}

picojson::value StoredJson::parseReply(const std::string& text)
{
    return parseReporting(text, false);
}

std::string StoredJson::serialize(const picojson::value& value)
{
    return value.serialize();
}
