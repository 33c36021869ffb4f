#include <gtest/gtest.h>

#include <string>

#include "other/FormEncoding.h"

namespace {

struct EncodingCase
{
    std::string text;
    std::string encoded;
};

TEST(FormEncoding, encodesEveryByteButTheUnreservedOnes)
{
    const EncodingCase cases[] = {
        {"", ""},
        // Codes of unreserved characters go out exactly as typed.
        {"ABCxyz0189-._~", "ABCxyz0189-._~"},
        // Characters that would split the form or change a value.
        {"a&b=c", "a%26b%3Dc"},
        {"1+1 2", "1%2B1%202"},
        {"100%", "100%25"},
        {"/?#[]@!$'()*,;:", "%2F%3F%23%5B%5D%40%21%24%27%28%29%2A%2C%3B%3A"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"line\nbreak\ttab", "line%0Abreak%09tab"},
        {std::string("nul\0byte", 8), "nul%00byte"},
        {"\x7F", "%7F"},
        // Each byte of a UTF-8 character on its own, upper-case digits.
        {"\xC3\xBC", "%C3%BC"},
        {"\xE2\x82\xAC", "%E2%82%AC"},
        {"\xF0\x9F\x8F\x81", "%F0%9F%8F%81"},
        // Bytes that are no valid UTF-8 are encoded all the same.
        {"\xFF\x80", "%FF%80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormEncoding::encode(c.text), c.encoded) << "text: " << c.text;
}

} // namespace
