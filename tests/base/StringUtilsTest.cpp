/*
 * Runs tables of input and expected output through the UTF conversions, character classes and
 * trimming, in many cases through the newer function and its older kl_ counterpart alike.
 * Malformed input is included, with checks on what happens to the output argument. The wrapped
 * allocation functions report each size to noteRequest, which keeps the largest while an
 * AllocationProbe is alive; the last test uses that to bound the buffers of format.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "base/StringUtils.h"

// The base tests are linked with the allocation functions wrapped (see
// tests/CMakeLists.txt), so a test can see the largest block the engine asks
// for while a probe is active on its thread.
namespace {
// Kept per thread, so allocations made elsewhere do not disturb a measurement. Both are plain
// values with constant initialisers, since they are read inside the allocation functions.
thread_local bool t_probing = false;
thread_local size_t t_largest = 0;

// Must not allocate: it runs inside the wrappers and would call itself again.
void* noteRequest(size_t size)
{
    if (t_probing)
        t_largest = std::max(t_largest, size);
    return nullptr;
}

// Measures from construction to destruction. Probes on one thread must not be nested, as an inner
// one resets the maximum and ends the recording for both.
class AllocationProbe
{
public:
    AllocationProbe()
    {
        t_largest = 0;
        t_probing = true;
    }
    ~AllocationProbe() { t_probing = false; }
    size_t largest() const { return t_largest; }
};
} // namespace

extern "C" {
// With the linker's wrap option, calls to malloc go to __wrap_malloc, and __real_malloc names the
// original. C linkage keeps the names exactly as the linker expects them. The others are the
// mangled names of operator new and new[], plain and nothrow, for a size_t that is unsigned long.
void* __real_malloc(size_t size);
void* __real__Znwm(size_t size);
void* __real__Znam(size_t size);
void* __real__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);
void* __real__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);

// One request may be noted twice, if operator new in turn calls malloc. Keeping a maximum and not
// a sum makes that harmless.
void* __wrap_malloc(size_t size)
{
    noteRequest(size);
    return __real_malloc(size);
}
void* __wrap__Znwm(size_t size)
{
    noteRequest(size);
    return __real__Znwm(size);
}
void* __wrap__Znam(size_t size)
{
    noteRequest(size);
    return __real__Znam(size);
}
void* __wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag)
{
    noteRequest(size);
    return __real__ZnwmRKSt9nothrow_t(size, tag);
}
void* __wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag)
{
    noteRequest(size);
    return __real__ZnamRKSt9nothrow_t(size, tag);
}
}

namespace StringUtils = kiln::StringUtils;

TEST(StringUtils, utf8ToUtf16)
{
    // The second pair is U+1F600. Less 0x10000 that is 0xF600, whose upper bits 0x3D give 0xD83D
    // and whose lower ten bits 0x200 give 0xDE00. The string with the NUL needs its explicit
    // length, or it would end at "ab" by itself.
    const std::pair<std::string, std::u16string> converted[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"plain", u"plain"},
        {std::string("ab\0cd", 5), u"ab"}, // a NUL ends the output
        {"", u""},
    };
    for (const auto& [utf8, expected] : converted)
    {
        // Starts filled, to show that the result replaces the old content and is not appended.
        std::u16string out = u"stale";
        EXPECT_TRUE(StringUtils::UTF8ToUTF16(utf8, out)) << utf8;
        EXPECT_EQ(out, expected) << utf8;
    }

    // A sequence cut short, an overlong form of NUL, and an encoded surrogate. The last follows
    // valid text, so a partly written output would show.
    for (const char* malformed : {"\xC3", "\xC0\x80", "ok\xED\xA0\x80"})
    {
        std::u16string out = u"kept";
        EXPECT_FALSE(StringUtils::UTF8ToUTF16(malformed, out));
        EXPECT_EQ(out, u"kept") << "a failure leaves the output as it was";
    }
}

TEST(StringUtils, utf16ToUtf8)
{
    // A leading 0xFEFF is dropped. 0xFFFE says that the bytes are swapped, so 0x4100 is read as
    // 0x0041, an "A".
    const std::pair<std::u16string, std::string> converted[] = {
        {std::u16string{0xFEFF, 0x0041}, "A"},
        {std::u16string{0xFFFE, 0x4100}, "A"},
        {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {u"", ""},
    };
    for (const auto& [utf16, expected] : converted)
    {
        std::string out = "stale";
        EXPECT_TRUE(StringUtils::UTF16ToUTF8(utf16, out));
        EXPECT_EQ(out, expected);
    }

    std::string out = "stale";
    EXPECT_FALSE(StringUtils::UTF16ToUTF8(std::u16string{0xD800}, out));
    // Unlike the other direction, a failure here empties the output.
    EXPECT_EQ(out, "");
}

TEST(StringUtils, characterCount)
{
    // The literal is split because "A" is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(StringUtils::getCharacterCountInUTF8String("\xC3\xA9" "A"), 2);
    // 0xC3 needs a continuation byte and "A" is none, so the malformed string counts as 0.
    EXPECT_EQ(StringUtils::getCharacterCountInUTF8String("\xC3" "A"), 0);
    EXPECT_EQ(StringUtils::getCharacterCountInUTF8String("\xE3\x81\x82\xF0\x9F\x98\x80"), 2);
    EXPECT_EQ(kiln::kl_utf8_strlen("\xC3\xA9" "A", 1), 2) << "the length argument is not used";
    EXPECT_EQ(kiln::kl_utf8_strlen(nullptr, 0), -1);
}

TEST(StringUtils, characterClasses)
{
    const char16_t spaces[] = {0x0009, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000,
                               0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char16_t ch : spaces)
    {
        EXPECT_TRUE(StringUtils::isUnicodeSpace(ch)) << std::hex << int(ch);
        EXPECT_TRUE(kiln::isspace_unicode(ch)) << std::hex << int(ch);
    }
    // Units just outside the ranges above, such as 0x0008 and 0x000E around 0x0009 to 0x000D, and
    // 0x200B after 0x200A.
    for (char16_t ch : {u'a', char16_t(0x0008), char16_t(0x000E), char16_t(0x200B), char16_t(0x3001)})
        EXPECT_FALSE(StringUtils::isUnicodeSpace(ch)) << std::hex << int(ch);

    const char16_t cjk[] = {0x2E80, 0x2FDF, 0x2FF0, 0x3042, 0x30FF, 0x3100, 0x31C0, 0x4E00,
                            0x9FBF, 0xAC00, 0xD7AF, 0xF900, 0xFAFF, 0xFE30, 0xFE4F};
    for (char16_t ch : cjk)
    {
        EXPECT_TRUE(StringUtils::isCJKUnicode(ch)) << std::hex << int(ch);
        EXPECT_TRUE(kiln::iscjk_unicode(ch)) << std::hex << int(ch);
    }
    // Each of these but the letter directly follows an accepted range end: 0x2FE0 comes after
    // 0x2FDF and lies in the gap before 0x2FF0.
    for (char16_t ch : {u'A', char16_t(0x2FE0), char16_t(0x9FC0), char16_t(0xD7B0), char16_t(0xFE50)})
        EXPECT_FALSE(StringUtils::isCJKUnicode(ch)) << std::hex << int(ch);
}

TEST(StringUtils, trimTrailingWhiteSpace)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"ab \t", u"ab"},
        {u" \t\u3000", u""},
        {u"a b", u"a b"}, // white space before the last unit stays
        {u"", u""},
    };
    for (const auto& [input, expected] : cases)
    {
        std::vector<char16_t> units = StringUtils::getChar16VectorFromUTF16String(input);
        StringUtils::trimUTF16Vector(units);
        EXPECT_EQ(std::u16string(units.begin(), units.end()), expected);

        // The older function takes unsigned short units but must trim the same way.
        std::vector<unsigned short> older(input.begin(), input.end());
        kiln::kl_utf8_trim_ws(&older);
        EXPECT_EQ(std::u16string(older.begin(), older.end()), expected);
    }
    // A null vector must be ignored.
    kiln::kl_utf8_trim_ws(nullptr);
}

TEST(StringUtils, indexOfLastNotChar)
{
    struct Case
    {
        std::u16string units;
        char16_t unit;
        int index;
    };
    // For "abb" the last unit that is not b is at 0. With no such unit, as in "bb" or an empty
    // string, the answer is -1.
    const Case cases[] = {{u"abb", u'b', 0}, {u"bb", u'b', -1}, {u"", u'b', -1}, {u"ba", u'b', 1}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(StringUtils::getIndexOfLastNotChar16(StringUtils::getChar16VectorFromUTF16String(c.units), c.unit),
                  c.index);
        EXPECT_EQ(kiln::kl_utf8_find_last_not_char(std::vector<unsigned short>(c.units.begin(), c.units.end()),
                                                   c.unit),
                  c.index);
    }
}

TEST(StringUtils, olderUtf16Wrappers)
{
    // The units end at the 0, so the z behind it must not appear in any result.
    const unsigned short text[] = {'a', 0x3042, 0, 'z'};
    EXPECT_EQ(kiln::kl_wcslen(text), 2);
    EXPECT_EQ(kiln::kl_wcslen(nullptr), -1);
    EXPECT_EQ(kiln::kl_utf16_vec_from_utf16_str(text), (std::vector<unsigned short>{'a', 0x3042}));
    EXPECT_TRUE(kiln::kl_utf16_vec_from_utf16_str(nullptr).empty());

    // Starts at -1, so a count that was never written would show.
    int count = -1;
    unsigned short* units = kiln::kl_utf8_to_utf16("a\xE3\x81\x82", -1, &count);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[1], 0x3042);
    // A terminating 0 follows the two counted units. The caller owns the array and frees it with
    // delete[].
    EXPECT_EQ(units[2], 0);
    delete[] units;
    EXPECT_EQ(kiln::kl_utf8_to_utf16(nullptr), nullptr);
    EXPECT_EQ(kiln::kl_utf8_to_utf16("\xC3"), nullptr);

    char* utf8 = kiln::kl_utf16_to_utf8(text);
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "a\xE3\x81\x82");
    delete[] utf8;

    utf8 = kiln::kl_utf16_to_utf8(text, 1);
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "a") << "a given length counts units";
    delete[] utf8;

    const unsigned short empty[] = {0};
    utf8 = kiln::kl_utf16_to_utf8(empty, -1);
    // Empty input still yields an allocated string, which keeps null for null or malformed input.
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "");
    delete[] utf8;

    const unsigned short lone[] = {0xD800, 0};
    EXPECT_EQ(kiln::kl_utf16_to_utf8(lone), nullptr);
    EXPECT_EQ(kiln::kl_utf16_to_utf8(nullptr), nullptr);
}

TEST(StringUtilsFormat, formatsLikePrintfAndCutsLongResults)
{
    using kiln::StringUtils::format;
    EXPECT_EQ(format("%d-%s", 7, "x"), "7-x");
    EXPECT_EQ(format("%s", ""), "");
    EXPECT_EQ(format("<Action | Tag = %d", -1), "<Action | Tag = -1");

    const std::string huge(200000, 'q');
    const std::string cut = format("%s", huge.c_str());
    EXPECT_EQ(cut.size(), 102399u);
    EXPECT_EQ(cut, huge.substr(0, 102399));
}

TEST(StringUtilsFormat, buffersAreSizedToTheResult)
{
    using kiln::StringUtils::format;
    // The std::function argument is built before the probe starts, so its own allocation is not
    // measured. The result is read while the probe is still alive.
    auto largestRequestWhile = [](const std::function<void()>& work) {
        AllocationProbe probe;
        work();
        return probe.largest();
    };
    std::string text;
    // A buffer made for the longest possible result would exceed this bound and the one below.
    EXPECT_LE(largestRequestWhile([&] { text = format("%d-%s", 7, "x"); }), 1024u);
    EXPECT_EQ(text, "7-x");

    const std::string middle(5000, 'm');
    // The result has 5002 characters and the limit is 6024 bytes, so even rounding up to 8192
    // would fail.
    EXPECT_LE(largestRequestWhile([&] { text = format("%s-%d", middle.c_str(), 1); }), middle.size() + 1024);
    EXPECT_EQ(text, middle + "-1");
}
