#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ConvertUTF.h"
#include "support/GLTestFixture.h"

namespace {

typedef std::vector<UTF8> Bytes;
typedef std::vector<UTF16> Units;
typedef std::vector<UTF32> Points;

// Runs one converter over the whole source into a target of the given room
// and reports what it wrote and where the source cursor stopped.
template <typename From, typename To, typename Converter>
ConversionResult convert(Converter converter, const std::vector<From>& source, size_t room, ConversionFlags flags,
                         std::vector<To>* written, size_t* consumed)
{
    std::vector<To> target(room + 1, 0);
    const From* sourceCursor = source.data();
    To* targetCursor = target.data();
    ConversionResult result =
        converter(&sourceCursor, source.data() + source.size(), &targetCursor, target.data() + room, flags);
    written->assign(target.data(), targetCursor);
    *consumed = static_cast<size_t>(sourceCursor - source.data());
    return result;
}

} // namespace

TEST(ConvertUTF, utf8ToUtf16AndUtf32)
{
    struct Case
    {
        const char* name;
        Bytes source;
        size_t room;
        ConversionResult result;
        Units units;
        Points points;
        size_t consumed;
    };
    const Case cases[] = {
        {"ascii", {'h', 'i'}, 8, conversionOK, {'h', 'i'}, {'h', 'i'}, 2},
        {"two bytes", {0xC3, 0xA9}, 8, conversionOK, {0x00E9}, {0x00E9}, 2},
        {"three bytes", {0xE3, 0x81, 0x82}, 8, conversionOK, {0x3042}, {0x3042}, 3},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, 8, conversionOK, {0xD83D, 0xDE00}, {0x1F600}, 4},
        {"truncated", {'a', 0xC3}, 8, sourceExhausted, {'a'}, {'a'}, 1},
        {"overlong", {'a', 0xC0, 0x80}, 8, sourceIllegal, {'a'}, {'a'}, 1},
        {"encoded surrogate", {0xED, 0xA0, 0x80}, 8, sourceIllegal, {}, {}, 0},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, 8, sourceIllegal, {}, {}, 0},
        {"five-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}, 8, sourceIllegal, {}, {}, 0},
        {"lone trailing byte", {0x80}, 8, sourceIllegal, {}, {}, 0},
        {"target full", {'a', 'b'}, 1, targetExhausted, {'a'}, {'a'}, 1},
    };
    for (const Case& c : cases)
    {
        for (ConversionFlags flags : {strictConversion, lenientConversion})
        {
            Units units;
            Points points;
            size_t consumed = 0;
            EXPECT_EQ(convert(ConvertUTF8toUTF16, c.source, c.room, flags, &units, &consumed), c.result) << c.name;
            EXPECT_EQ(units, c.units) << c.name;
            EXPECT_EQ(consumed, c.consumed) << c.name;
            EXPECT_EQ(convert(ConvertUTF8toUTF32, c.source, c.room, flags, &points, &consumed), c.result) << c.name;
            EXPECT_EQ(points, c.points) << c.name;
            EXPECT_EQ(consumed, c.consumed) << c.name;
        }
    }

    // A surrogate pair needs two units of room.
    Units units;
    size_t consumed = 0;
    EXPECT_EQ(convert(ConvertUTF8toUTF16, Bytes{'a', 0xF0, 0x9F, 0x98, 0x80}, 2, strictConversion, &units, &consumed),
              targetExhausted);
    EXPECT_EQ(units, Units{'a'});
    EXPECT_EQ(consumed, 1u);
}

TEST(ConvertUTF, utf16ToUtf8AndUtf32)
{
    struct Case
    {
        const char* name;
        Units source;
        ConversionFlags flags;
        ConversionResult result;
        Bytes bytes;
        Points points;
        size_t consumed;
    };
    const Case cases[] = {
        {"bmp", {0x41, 0xE9, 0x3042}, strictConversion, conversionOK, {0x41, 0xC3, 0xA9, 0xE3, 0x81, 0x82},
         {0x41, 0xE9, 0x3042}, 3},
        {"pair", {0xD83D, 0xDE00}, strictConversion, conversionOK, {0xF0, 0x9F, 0x98, 0x80}, {0x1F600}, 2},
        {"high at the end", {0x41, 0xD800}, strictConversion, sourceExhausted, {0x41}, {0x41}, 1},
        {"high at the end, lenient", {0x41, 0xD800}, lenientConversion, sourceExhausted, {0x41}, {0x41}, 1},
        {"unpaired high", {0xD800, 0x41}, strictConversion, sourceIllegal, {}, {}, 0},
        {"lone low", {0x41, 0xDC00}, strictConversion, sourceIllegal, {0x41}, {0x41}, 1},
        {"unpaired high, lenient", {0xD800, 0x41}, lenientConversion, conversionOK, {0xED, 0xA0, 0x80, 0x41},
         {0xD800, 0x41}, 2},
        {"lone low, lenient", {0xDC00}, lenientConversion, conversionOK, {0xED, 0xB0, 0x80}, {0xDC00}, 1},
    };
    for (const Case& c : cases)
    {
        Bytes bytes;
        Points points;
        size_t consumed = 0;
        EXPECT_EQ(convert(ConvertUTF16toUTF8, c.source, 16, c.flags, &bytes, &consumed), c.result) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
        EXPECT_EQ(convert(ConvertUTF16toUTF32, c.source, 16, c.flags, &points, &consumed), c.result) << c.name;
        EXPECT_EQ(points, c.points) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
    }

    Bytes bytes;
    size_t consumed = 0;
    EXPECT_EQ(convert(ConvertUTF16toUTF8, Units{0x41, 0xD83D, 0xDE00}, 4, strictConversion, &bytes, &consumed),
              targetExhausted);
    EXPECT_EQ(bytes, Bytes{0x41});
    EXPECT_EQ(consumed, 1u) << "the cursor stays before the whole pair";
}

TEST(ConvertUTF, utf32ToUtf16AndUtf8)
{
    struct Case
    {
        const char* name;
        Points source;
        ConversionFlags flags;
        ConversionResult toUnitsResult;
        Units units;
        ConversionResult toBytesResult;
        Bytes bytes;
    };
    const Case cases[] = {
        {"plain", {0x41, 0x7FF, 0xFFFF, 0x10FFFF}, strictConversion, conversionOK, {0x41, 0x7FF, 0xFFFF, 0xDBFF, 0xDFFF},
         conversionOK, {0x41, 0xDF, 0xBF, 0xEF, 0xBF, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF}},
        {"surrogate", {0x41, 0xD800, 0x42}, strictConversion, sourceIllegal, {0x41}, sourceIllegal, {0x41}},
        {"surrogate, lenient", {0x41, 0xD800, 0x42}, lenientConversion, conversionOK, {0x41, 0xFFFD, 0x42},
         conversionOK, {0x41, 0xED, 0xA0, 0x80, 0x42}},
        // Values beyond Unicode are reported but conversion goes on.
        {"beyond Unicode", {0x41, 0x110000, 0x42}, strictConversion, sourceIllegal, {0x41, 0x42}, sourceIllegal,
         {0x41, 0xEF, 0xBF, 0xBD, 0x42}},
        {"beyond Unicode, lenient", {0x41, 0x110000, 0x42}, lenientConversion, conversionOK, {0x41, 0xFFFD, 0x42},
         sourceIllegal, {0x41, 0xEF, 0xBF, 0xBD, 0x42}},
    };
    for (const Case& c : cases)
    {
        Units units;
        Bytes bytes;
        size_t consumed = 0;
        EXPECT_EQ(convert(ConvertUTF32toUTF16, c.source, 16, c.flags, &units, &consumed), c.toUnitsResult) << c.name;
        EXPECT_EQ(units, c.units) << c.name;
        EXPECT_EQ(convert(ConvertUTF32toUTF8, c.source, 16, c.flags, &bytes, &consumed), c.toBytesResult) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }

    Units units;
    size_t consumed = 0;
    EXPECT_EQ(convert(ConvertUTF32toUTF16, Points{0x41, 0x1F600}, 2, strictConversion, &units, &consumed),
              targetExhausted);
    EXPECT_EQ(units, Units{0x41});
    EXPECT_EQ(consumed, 1u);
    Bytes bytes;
    EXPECT_EQ(convert(ConvertUTF32toUTF8, Points{0x41, 0x3042}, 3, strictConversion, &bytes, &consumed),
              targetExhausted);
    EXPECT_EQ(bytes, Bytes{0x41});
    EXPECT_EQ(consumed, 1u);
}

TEST(ConvertUTF, validators)
{
    const std::pair<Bytes, bool> characters[] = {
        {{0x41}, true},
        {{0xC2, 0x80}, true},
        {{0xC1, 0xBF}, false},             // overlong
        {{0xC3, 0x41}, false},             // bad trailing byte
        {{0xE0, 0xA0, 0x80}, true},
        {{0xE0, 0x9F, 0xBF}, false},       // overlong
        {{0xED, 0x9F, 0xBF}, true},
        {{0xED, 0xA0, 0x80}, false},       // surrogate
        {{0xF0, 0x90, 0x80, 0x80}, true},
        {{0xF0, 0x8F, 0xBF, 0xBF}, false}, // overlong
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xF4, 0x90, 0x80, 0x80}, false}, // above U+10FFFF
        {{0xF5, 0x80, 0x80, 0x80}, false},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, false},
        {{0x80}, false},
    };
    for (const auto& [bytes, legal] : characters)
        EXPECT_EQ(isLegalUTF8(bytes.data(), static_cast<int>(bytes.size())), legal) << "first byte " << int(bytes[0]);

    const Bytes cut{0xE3, 0x81};
    EXPECT_FALSE(isLegalUTF8Sequence(cut.data(), cut.data() + cut.size()));
    const Bytes whole{0xE3, 0x81, 0x82};
    EXPECT_TRUE(isLegalUTF8Sequence(whole.data(), whole.data() + whole.size()));

    const Bytes text{'a', 0xC3, 0xA9, 0xC3, 'b'};
    const UTF8* cursor = text.data();
    EXPECT_FALSE(isLegalUTF8String(&cursor, text.data() + text.size()));
    EXPECT_EQ(cursor - text.data(), 3) << "left at the first bad character";
    cursor = text.data();
    EXPECT_TRUE(isLegalUTF8String(&cursor, text.data() + 3));
    EXPECT_EQ(cursor, text.data() + 3);

    const std::pair<UTF8, unsigned> lengths[] = {{0x41, 1}, {0xBF, 1}, {0xC3, 2}, {0xE3, 3}, {0xF0, 4}, {0xF8, 5},
                                                 {0xFC, 6}};
    for (const auto& [first, count] : lengths)
        EXPECT_EQ(getNumBytesForUTF8(first), count) << int(first);

    EXPECT_EQ(getUTF8StringLength(reinterpret_cast<const UTF8*>("\xC3\xA9" "A")), 2);
    EXPECT_EQ(getUTF8StringLength(reinterpret_cast<const UTF8*>("\xC3" "A")), 0);
    EXPECT_EQ(getUTF8StringLength(reinterpret_cast<const UTF8*>("ab\xE3\x81")), 0);
    EXPECT_EQ(getUTF8StringLength(reinterpret_cast<const UTF8*>("")), 0);
}

TEST(ConvertUTF, wideConversion)
{
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
    std::vector<char> buffer(text.size() * 4, 0);
    const UTF8* error = nullptr;

    char* cursor = buffer.data();
    ASSERT_TRUE(llvm::ConvertUTF8toWide(1, text, cursor, error));
    EXPECT_EQ(std::string(buffer.data(), cursor), text);

    cursor = buffer.data();
    ASSERT_TRUE(llvm::ConvertUTF8toWide(2, text, cursor, error));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data()),
                             reinterpret_cast<const char16_t*>(cursor)),
              u"a\u00E9\U0001F600");

    cursor = buffer.data();
    ASSERT_TRUE(llvm::ConvertUTF8toWide(4, text, cursor, error));
    EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(buffer.data()),
                             reinterpret_cast<const char32_t*>(cursor)),
              U"a\u00E9\U0001F600");

    cursor = buffer.data();
    EXPECT_TRUE(llvm::ConvertUTF8toWide(3, text, cursor, error)) << "unknown widths do nothing";
    EXPECT_EQ(cursor, buffer.data());

    const std::string bad = "ab\xC0\x80";
    for (unsigned width : {1u, 2u, 4u})
    {
        cursor = buffer.data();
        error = nullptr;
        EXPECT_FALSE(llvm::ConvertUTF8toWide(width, bad, cursor, error)) << width;
        EXPECT_EQ(error, reinterpret_cast<const UTF8*>(bad.data()) + 2) << width;
        EXPECT_EQ(cursor, buffer.data()) << width;
    }
}

TEST(ConvertUTF, codePointsAndByteOrderMarks)
{
    const std::pair<unsigned, std::string> points[] = {
        {0x41, "A"}, {0xE9, "\xC3\xA9"}, {0x3042, "\xE3\x81\x82"}, {0x1F600, "\xF0\x9F\x98\x80"},
    };
    for (const auto& [point, expected] : points)
    {
        char buffer[4] = {};
        char* cursor = buffer;
        ASSERT_TRUE(llvm::ConvertCodePointToUTF8(point, cursor)) << point;
        EXPECT_EQ(std::string(buffer, cursor), expected) << point;
    }
    for (unsigned bad : {0xD800u, 0x110000u})
    {
        char buffer[4] = {};
        char* cursor = buffer;
        EXPECT_FALSE(llvm::ConvertCodePointToUTF8(bad, cursor)) << bad;
        EXPECT_EQ(cursor, buffer) << bad;
    }

    EXPECT_TRUE(llvm::hasUTF16ByteOrderMark("\xFE\xFF", 2));
    EXPECT_TRUE(llvm::hasUTF16ByteOrderMark("\xFF\xFE" "a", 3));
    EXPECT_FALSE(llvm::hasUTF16ByteOrderMark("\xFE", 1));
    EXPECT_FALSE(llvm::hasUTF16ByteOrderMark("\xFE\xFE", 2));
}

TEST(ConvertUTF, utf16StringToUtf8)
{
    const std::pair<std::u16string, std::string> cases[] = {
        {u"A\u00E9", "A\xC3\xA9"},
        {std::u16string{0xFEFF, 0x0041}, "A"},
        {std::u16string{0xFFFE, 0x4100, 0xE900}, "A\xC3\xA9"},
        {std::u16string{0xFEFF}, ""},
    };
    for (const auto& [utf16, expected] : cases)
    {
        std::string out = "stale";
        EXPECT_TRUE(llvm::convertUTF16ToUTF8String(utf16, out));
        EXPECT_EQ(out, expected);
    }

    std::string untouched = "kept";
    EXPECT_TRUE(llvm::convertUTF16ToUTF8String(std::u16string(), untouched));
    EXPECT_EQ(untouched, "kept");

    std::string emptied = "stale";
    EXPECT_FALSE(llvm::convertUTF16ToUTF8String(std::u16string{0xD800}, emptied));
    EXPECT_EQ(emptied, "");
}

// The GL driver may load a shader compiler library that exports functions of
// the same mangled names as the engine's llvm:: wrappers. The engine is
// linked statically and its programs export nothing, so each side keeps
// calling its own.
namespace {

const char* const kClashingName = "_ZN4llvm22ConvertCodePointToUTF8EjRPc";

struct Clash
{
    void* ours = nullptr;
    std::string library;
    void* theirs = nullptr;
};

// Looks through the loaded shared libraries for one defining the name too.
int findClash(struct dl_phdr_info* info, size_t, void* data)
{
    auto* clash = static_cast<Clash*>(data);
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0')
        return 0;
    void* handle = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return 0;
    void* symbol = dlsym(handle, kClashingName);
    dlclose(handle);
    Dl_info where{};
    if (symbol == nullptr || dladdr(symbol, &where) == 0 || where.dli_fname == nullptr ||
        std::strcmp(where.dli_fname, info->dlpi_name) != 0)
        return 0;
    clash->library = info->dlpi_name;
    clash->theirs = symbol;
    return 1;
}

} // namespace

class GLConvertUTF : public kiln::testing::GLTestFixture
{
};

TEST_F(GLConvertUTF, engineConvertersServeWhileTheDriverIsLoaded)
{
    // Draw once so the driver is fully up before converting.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    expectPixelNear(1, 1, 0, 255, 0, 255);

    Clash clash;
    clash.ours = reinterpret_cast<void*>(static_cast<bool (*)(unsigned, char*&)>(&llvm::ConvertCodePointToUTF8));
    EXPECT_NE(dlsym(RTLD_DEFAULT, kClashingName), clash.ours)
        << "the test program must not export the engine's symbols";
    dl_iterate_phdr(findClash, &clash);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    RecordProperty("renderer", renderer != nullptr ? renderer : "");
    RecordProperty("clashingLibrary", clash.library);
    if (clash.theirs != nullptr)
    {
        EXPECT_NE(clash.theirs, clash.ours) << clash.library;
    }

    // The engine's own behaviour, through each wrapper.
    char buffer[4] = {};
    char* cursor = buffer;
    ASSERT_TRUE(llvm::ConvertCodePointToUTF8(0x1F600, cursor));
    EXPECT_EQ(std::string(buffer, cursor), "\xF0\x9F\x98\x80");

    std::string utf8;
    ASSERT_TRUE(llvm::convertUTF16ToUTF8String(std::u16string{0xFFFE, 0x4100, 0x4200}, utf8));
    EXPECT_EQ(utf8, "AB");

    std::vector<char16_t> wide(8, 0);
    char* wideCursor = reinterpret_cast<char*>(wide.data());
    const UTF8* error = nullptr;
    ASSERT_TRUE(llvm::ConvertUTF8toWide(2, "\xE3\x81\x82z", wideCursor, error));
    EXPECT_EQ(std::u16string(wide.data()), u"\u3042z");
    EXPECT_TRUE(llvm::ConvertUTF8toWide(3, "ignored", wideCursor, error)) << "the engine's wrapper ignores width 3";
}
