/*
 * Checks how stored or received JSON text is parsed and written back. Text that cannot be parsed
 * gives a null value and a message on standard error, which the tests capture; no exception may
 * reach the caller.
 */
#include <gtest/gtest.h>

#include <string>

#include "StoredJson.h"

TEST(StoredJson, syntaxErrorsGoToStandardErrorAndReadAsNull)
{
    ::testing::internal::CaptureStderr();
    picojson::value value = StoredJson::parse("[{\"id\":\"1\"\n,}]");
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(value.is<picojson::null>());
    EXPECT_EQ(error.rfind("syntax error at line 2 near: ", 0), 0u) << error;
    EXPECT_EQ(error.back(), '\n');
}

// A reply or a stored text may be one line of any length; the message
// quotes no more than the first characters of what is left of it.
TEST(StoredJson, aSyntaxErrorQuotesAtMostEightyCharactersOfTheText)
{
    const std::string prefix = "syntax error at line 1 near: ";
    std::string twoByteLetters;
    for (int i = 0; i < 200; ++i)
        twoByteLetters += "\xC3\xA9";
    // The limit counts characters and not bytes: "<html>" and 74 letters make 80, while 80 letters
    // of two bytes each take 160 bytes, with none cut in half. In "[1,}" the quote starts where
    // parsing stopped.
    const struct
    {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"<html>" + std::string(400000, 'x'), "<html>" + std::string(74, 'x')},
        {twoByteLetters, twoByteLetters.substr(0, 160)},
        {"[1,}", "}"},
    };
    for (const auto& c : cases)
    {
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(StoredJson::parse(c.text).is<picojson::null>());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), prefix + c.quoted + "\n") << c.text.substr(0, 20);
    }
}

TEST(StoredJson, numbersBeyondTheDoubleRangeAreReportedNotThrown)
{
    ::testing::internal::CaptureStderr();
    picojson::value value = StoredJson::parse("[1e999]");
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(value.is<picojson::null>());
    EXPECT_FALSE(error.empty());
}

TEST(StoredJson, emptyTextIsNullWithoutAMessage)
{
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(StoredJson::parse("").is<picojson::null>());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(StoredJson, serializesMembersInKeyOrderWithoutWhiteSpace)
{
    // The input has name before id, spaces and a trailing zero, so the result shows sorted keys,
    // no white space and the shortest form of the number.
    picojson::value value = StoredJson::parse("[ {\"name\" : \"b\", \"id\" : \"a\"} , 2.50 ]");
    EXPECT_EQ(StoredJson::serialize(value), "[{\"id\":\"a\",\"name\":\"b\"},2.5]");
}
