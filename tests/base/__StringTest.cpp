/*
 * Checks __String: splitting, number conversion, construction, formatting, comparison, visiting
 * and loading from a file. Strings made by the create functions, clones and split results are left
 * to the current autorelease pool, which TearDown clears after each test. Other strings are locals
 * that end with their scope. Many expectations pin down edge behaviour, such as embedded NUL
 * characters, null pointers and text that is too long.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/DataVisitor.h"
#include "base/PoolManager.h"
#include "base/__Array.h"
#include "base/__String.h"
#include "support/TestHome.h"
#include "support/TrackedRef.h"

using namespace kiln;

namespace {

class DeprecatedString : public ::testing::Test
{
protected:
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // The cast is unchecked, so the array must hold only __String entries.
    static std::vector<std::string> texts(const __Array* array)
    {
        std::vector<std::string> result;
        for (int64_t i = 0; i < array->data->count; ++i)
            result.push_back(static_cast<__String*>(array->data->items[i])->_string);
        return result;
    }
};

} // namespace

TEST_F(DeprecatedString, componentsSeparatedByAnyDelimiterCharacter)
{
    struct Case
    {
        const char* text;
        const char* delimiters;
        std::vector<std::string> pieces;
    };
    // Each character of the delimiters splits on its own, and empty pieces are dropped: "a,b;;c"
    // by ",;" gives a, b, c. With no delimiters the whole text is one piece, and a text without
    // content gives an empty array.
    const Case cases[] = {
        {"a,b;;c", ",;", {"a", "b", "c"}},
        {",a,", ",", {"a"}},
        {"a, b", ", ", {"a", "b"}},
        {"whole", "", {"whole"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"abc", "x", {"abc"}},
    };
    for (const Case& c : cases)
    {
        __String text(c.text);
        __Array* pieces = text.componentsSeparatedByString(c.delimiters);
        ASSERT_NE(pieces, nullptr);
        EXPECT_EQ(texts(pieces), c.pieces) << "\"" << c.text << "\" by \"" << c.delimiters << "\"";
    }
}

TEST_F(DeprecatedString, numericAndBooleanConversions)
{
    struct Case
    {
        const char* text;
        bool boolValue;
        int intValue;
    };
    // Only the empty text, "0" and "false" in exactly that form count as false, so "False" and
    // "00" are true. The integer is read from the leading digits, "12abc" giving 12, and is 0 when
    // there are none.
    const Case cases[] = {
        {"", false, 0},       {"0", false, 0},  {"false", false, 0}, {"False", true, 0},
        {"no", true, 0},      {"00", true, 0},  {"12abc", true, 12}, {"-3", true, -3},
    };
    for (const Case& c : cases)
    {
        __String text(c.text);
        EXPECT_EQ(text.boolValue(), c.boolValue) << "\"" << c.text << "\"";
        EXPECT_EQ(text.intValue(), c.intValue) << "\"" << c.text << "\"";
    }

    // The negative number wraps around to the largest 32-bit value.
    EXPECT_EQ(__String("-1").uintValue(), 4294967295u);
    // Digits after the seventh decimal are cut off, not rounded, even for the double: rounding
    // would give 2.1234568.
    EXPECT_DOUBLE_EQ(__String("2.123456789").doubleValue(), 2.1234567);
    EXPECT_FLOAT_EQ(__String("2.123456789").floatValue(), 2.1234567f);
    EXPECT_EQ(__String("").floatValue(), 0.0f);
}

TEST_F(DeprecatedString, constructionStopsAtTheFirstNul)
{
    const unsigned char bytes[] = {'h', 'i', '\0', 'j', 'k'};
    // All five bytes are passed in, but the text ends at the NUL at index 2.
    __String* fromData = __String::createWithData(bytes, sizeof(bytes));
    ASSERT_NE(fromData, nullptr);
    EXPECT_EQ(fromData->_string, "hi");
    EXPECT_EQ(fromData->length(), 2u);
    EXPECT_EQ(__String::createWithData(nullptr, 4), nullptr);

    // The explicit length of 5 carries the NUL into the std::string. Without it the literal would
    // end after "ab".
    __String withNul(std::string("ab\0cd", 5));
    EXPECT_EQ(withNul.length(), 5u);
    // Copy construction stops at the NUL, while the assignment below keeps all five characters, so
    // the two are not interchangeable. The copy also starts with a reference count of its own.
    __String copy(withNul);
    EXPECT_EQ(copy._string, "ab");
    EXPECT_EQ(copy.getReferenceCount(), 1u);

    __String assigned("old");
    assigned = withNul;
    EXPECT_EQ(assigned.length(), 5u);
    assigned = assigned;
    EXPECT_EQ(assigned.length(), 5u);

    EXPECT_EQ(__String(static_cast<const char*>(nullptr))._string, "");
}

TEST_F(DeprecatedString, formattingReplacesAppendsAndCuts)
{
    __String* text = __String::createWithFormat("%d-%s", 7, "x");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->_string, "7-x");
    text->appendWithFormat("/%03d", 5);
    text->append("!");
    EXPECT_EQ(text->_string, "7-x/005!");
    // Initialising again replaces the text, whereas the append calls above extend it.
    EXPECT_TRUE(text->initWithFormat("%s", "fresh"));
    EXPECT_EQ(text->_string, "fresh");

    const std::string huge(200000, 'z');
    EXPECT_TRUE(text->initWithFormat("%s", huge.c_str()));
    EXPECT_EQ(text->length(), 102399u);
    // The limit applies to each formatting call and not to the whole string, so a second cut piece
    // of 102399 characters brings the length to 204798.
    text->appendWithFormat("%s", huge.c_str());
    EXPECT_EQ(text->length(), 2u * 102399u);
}

TEST_F(DeprecatedString, equalityComparisonAndClone)
{
    std::vector<std::string> log;
    auto* other = new kiln::testing::TrackedRef(&log, "other");
    __String a("same");
    __String b("same");
    __String c("samE");
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_FALSE(a.isEqual(&c));
    // An object of another type compares unequal, and so does null.
    EXPECT_FALSE(a.isEqual(other));
    EXPECT_FALSE(a.isEqual(nullptr));
    other->release();

    EXPECT_EQ(a.compare("same"), 0);
    EXPECT_LT(a.compare("samf"), 0);
    // Null sorts before the text and is not an error.
    EXPECT_GT(a.compare(nullptr), 0);

    __String* copy = a.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &a);
    EXPECT_TRUE(copy->isEqual(&a));
}

TEST_F(DeprecatedString, acceptVisitorCallsTheStringVisit)
{
    struct Recorder : DataVisitor
    {
        void visit(const __Array*) override { seen.push_back("array"); }
        void visit(const __String* value) override { seen.push_back(value->_string); }
        std::vector<std::string> seen;
    } recorder;
    __String text("visited");
    text.acceptVisitor(recorder);
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"visited"});
}

TEST_F(DeprecatedString, contentsOfFileIsTheWholeText)
{
    const std::string path = kiln::testing::TestHome::makeTempDir("string") + "/text.txt";
    // The temporary stream closes the file at the end of this statement, so the whole text is on
    // disk before it is read.
    std::ofstream(path) << "line one\nline two\n";
    __String* text = __String::createWithContentsOfFile(path);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->_string, "line one\nline two\n");

    // A missing file gives an empty string object, which looks the same as an empty file.
    __String* missing = __String::createWithContentsOfFile(path + ".missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->_string, "");
}
