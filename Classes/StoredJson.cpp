#include "StoredJson.h"

#include <cstdio>
#include <stdexcept>

namespace {

// Where the text from `from` on passes `count` UTF-8 characters; never
// inside a character.
size_t endOfCharacters(const std::string& text, size_t from, size_t count)
{
    size_t characters = 0;
    for (size_t at = from; at < text.size(); ++at)
    {
        // Every byte but a continuation byte starts a character.
        const bool starts = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts && characters++ == count)
            return at;
    }
    return text.size();
}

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
        // The message ends with the rest of the offending line, which may be
        // all of a large text.
        const char* const nearMark = " near: ";
        const std::string::size_type near = error.find(nearMark);
        if (near != std::string::npos)
        {
            const size_t quoted = near + std::char_traits<char>::length(nearMark);
            error.erase(quoteInput ? endOfCharacters(error, quoted, StoredJson::kMaxQuotedCharacters) : near);
        }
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
