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
    picojson::value value = StoredJson::parse("[ {\"name\" : \"b\", \"id\" : \"a\"} , 2.50 ]");
    EXPECT_EQ(StoredJson::serialize(value), "[{\"id\":\"a\",\"name\":\"b\"},2.5]");
}
