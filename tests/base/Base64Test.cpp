/*
 * Checks Base64 decoding and encoding against fixed texts, then against each other over all byte
 * values. Decoding goes through a helper that gathers the result, the bytes and anything printed,
 * so one call can be checked for both its data and its messages. Both directions hand back a
 * malloc-style buffer that the caller frees.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Base64.h"

namespace {

struct Decoded
{
    int result = 0;
    bool hasOutput = false;
    std::string bytes;
    std::string printed;
    std::string warned;
};

Decoded decode(const std::string& text)
{
    Decoded decoded;
    unsigned char* out = nullptr;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The return value is the number of bytes decoded, which is needed because the output may hold
    // zero bytes.
    decoded.result = base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<unsigned int>(text.size()), &out);
    decoded.printed = ::testing::internal::GetCapturedStdout();
    decoded.warned = ::testing::internal::GetCapturedStderr();
    decoded.hasOutput = out != nullptr;
    if (out != nullptr)
        decoded.bytes.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(decoded.result));
    std::free(out);
    return decoded;
}

} // namespace

TEST(Base64, decodesGroupsPaddingAndSkippedBytes)
{
    // Newline, space, zero byte and "*" are skipped without ending a group. The last row uses the
    // two highest symbols: 62, 63, 62, 63 as six-bit values give 11111011 11111111 10111111, which
    // is FB FF BF.
    const std::pair<std::string, std::string> cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWFu\nTWFu TWE=", "ManManMa"},
        {std::string("TW\0Fu", 5), "Man"},
        {"TWFu*TWFu", "ManMan"},
        {"TWE", ""},        // an unpadded partial group is dropped
        {"TWFuTWE", "Man"},
        {"TWE=TWFu", "Ma"},  // decoding ends at the first "="
        {"", ""},
        {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto& [text, expected] : cases)
    {
        Decoded decoded = decode(text);
        EXPECT_EQ(decoded.result, static_cast<int>(expected.size())) << text;
        // Even an empty result comes with a buffer; a null one marks an error, as the next test
        // shows.
        EXPECT_TRUE(decoded.hasOutput) << text;
        EXPECT_EQ(decoded.bytes, expected) << text;
        EXPECT_EQ(decoded.printed, "") << text;
        EXPECT_EQ(decoded.warned, "") << text;
    }
}

TEST(Base64, singleSymbolBeforePaddingIsAnError)
{
    // After the full group "TWFu", the lone "T" carries six bits, two short of a byte.
    Decoded decoded = decode("TWFuT=");
    EXPECT_EQ(decoded.result, 0);
    EXPECT_FALSE(decoded.hasOutput);
    EXPECT_EQ(decoded.printed, "Base64Utils: error decoding");
    EXPECT_EQ(decoded.warned, "base64Decode: encoding incomplete: at least 2 bits missing");

    // The worker still reports what it wrote before the error.
    unsigned char buffer[8] = {};
    // Starts at a value the decoder would not produce here, so the 3 below must have been written
    // by the call.
    unsigned int written = 99;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kiln::_base64Decode(reinterpret_cast<const unsigned char*>("TWFuT="), 6, buffer, &written), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(std::memcmp(buffer, "Man", 3), 0);
}

TEST(Base64, bufferHoldsVeryLongInputs)
{
    // From this length on, a single-precision buffer size falls a byte short.
    const unsigned int length = 22369628;
    std::string text;
    text.reserve(length);
    // Makes 22369628 / 4 = 5592407 groups of three bytes, 16777221 in all. That is just past 2^24
    // = 16777216, above which a float cannot hold every whole number.
    for (unsigned int i = 0; i < length / 4; ++i)
        text += "QUJD";
    unsigned char* out = nullptr;
    int decoded = base64Decode(reinterpret_cast<const unsigned char*>(text.data()), length, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(decoded, 16777221);
    // The last group is the one a buffer that is too short would cut.
    EXPECT_EQ(std::memcmp(out + decoded - 3, "ABC", 3), 0);
    std::free(out);
}

TEST(Base64, encodes)
{
    struct Case
    {
        std::string bytes;
        // The expected return value, which is not the text's length: "M" returns 5 for the four
        // characters of "TQ==", and "ManMa" returns 10 for eight.
        int reserved;
        const char* text;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"M", 5, "TQ=="},
        {"Ma", 6, "TWE="},
        {"Man", 4, "TWFu"},
        {"ManMa", 10, "TWFuTWE="},
        {std::string("\0\xFF\xFE", 3), 4, "AP/+"},
    };
    for (const Case& c : cases)
    {
        char* out = nullptr;
        int reserved = base64Encode(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                    static_cast<unsigned int>(c.bytes.size()), &out);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(reserved, c.reserved) << c.text;
        EXPECT_STREQ(out, c.text);
        std::free(out);
    }
}

TEST(Base64, roundTripsEveryByteValue)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // Divided by three these lengths leave 2, 0 and 1, so the text ends with one "=", none and
    // two.
    for (size_t length : {254u, 255u, 256u})
    {
        char* text = nullptr;
        base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(length), &text);
        ASSERT_NE(text, nullptr);
        Decoded decoded = decode(text);
        std::free(text);
        EXPECT_EQ(decoded.bytes, bytes.substr(0, length));
    }
}
