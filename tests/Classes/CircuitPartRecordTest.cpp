/*
 * Checks how part records turn into JSON text and back. Writing is pinned to exact strings, so
 * member order, spacing and number format cannot drift; reading is checked by a round trip and by
 * hand-written bad input. Both directions drop a bad record or element and keep its neighbours,
 * while text that is no complete array gives an empty list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CircuitPartRecord.h"

namespace {

// Takes type before rot, while the written text has its members sorted by name, rot first.
CircuitPartRecord record(int type, double rot, double x, double y)
{
    CircuitPartRecord r;
    r.type = type;
    r.rot = rot;
    r.x = x;
    r.y = y;
    return r;
}

struct NumberCase
{
    double value;
    const char* text;
};

} // namespace

TEST(CircuitPartRecord, writesCompactSortedMembersInTheStoredNumberFormat)
{
    EXPECT_EQ(CircuitPartRecord::serialize({record(1, 45, 1024, 768.5)}),
              "[{\"rot\":45,\"type\":1,\"x\":1024,\"y\":768.5}]");
    EXPECT_EQ(CircuitPartRecord::serialize({}), "[]");

    // Integral values below 2^53 without fraction, the rest with 17 digits.
    const NumberCase cases[] = {
        {0.0, "0"},
        {-90.0, "-90"},
        {768.5, "768.5"},
        {0.1, "0.10000000000000001"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {9007199254740991.0, "9007199254740991"},
        {9007199254740992.0, "9007199254740992"},
        {-1.0e300, "-1.0000000000000001e+300"},
    };
    for (const NumberCase& c : cases)
    {
        // Only x varies, so the rest of the expected text stays fixed around it.
        const std::string text = CircuitPartRecord::serialize({record(0, 0, c.value, 0)});
        EXPECT_EQ(text, std::string("[{\"rot\":0,\"type\":0,\"x\":") + c.text + ",\"y\":0}]") << c.text;
    }
}

TEST(CircuitPartRecord, readsBackWhatItWroteInOrder)
{
    // Seventeen significant digits restore a double exactly, which is why 0.1 and 1e-7 can be
    // compared below without a tolerance.
    const std::vector<CircuitPartRecord> written = {
        record(1, 0, 1024, 768), record(2, 270, 1024.5, 700.25), record(1, -90, 0.1, 1e-7), record(7, 359, -3, 2)};
    const std::vector<CircuitPartRecord> read = CircuitPartRecord::parse(CircuitPartRecord::serialize(written));
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i)
    {
        EXPECT_EQ(read[i].type, written[i].type) << i;
        EXPECT_EQ(read[i].rot, written[i].rot) << i;
        EXPECT_EQ(read[i].x, written[i].x) << i;
        EXPECT_EQ(read[i].y, written[i].y) << i;
    }
}

TEST(CircuitPartRecord, leavesOutRecordsWithValuesThatAreNotFinite)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One such value in rot, x or y drops its whole record; only the second record is left.
    EXPECT_EQ(CircuitPartRecord::serialize({record(1, nan, 1, 1), record(2, 0, 1, 2), record(3, 0, inf, 1),
                                            record(4, 0, 1, -inf)}),
              "[{\"rot\":0,\"type\":2,\"x\":1,\"y\":2}]");
}

TEST(CircuitPartRecord, skipsMalformedElementsAndKeepsTheRest)
{
    const char* good = "{\"rot\":90,\"type\":3,\"x\":10,\"y\":20}";
    // Wrong kinds, a missing member, then values outside the ranges: type 8 is one past 7,
    // 2147483648 is one past the largest 32-bit int, and 1e39 lies beyond the largest float, about
    // 3.4e38.
    const char* malformed[] = {
        "7",
        "\"text\"",
        "null",
        "[1,2,3,4]",
        "{\"rot\":90,\"type\":3,\"x\":10}",
        "{\"rot\":\"90\",\"type\":3,\"x\":10,\"y\":20}",
        "{\"rot\":90,\"type\":true,\"x\":10,\"y\":20}",
        "{\"rot\":90,\"type\":8,\"x\":10,\"y\":20}",
        "{\"rot\":90,\"type\":-1,\"x\":10,\"y\":20}",
        "{\"rot\":90,\"type\":1e300,\"x\":10,\"y\":20}",
        "{\"rot\":2147483648,\"type\":3,\"x\":10,\"y\":20}",
        "{\"rot\":-2147483649,\"type\":3,\"x\":10,\"y\":20}",
        "{\"rot\":1e300,\"type\":3,\"x\":10,\"y\":20}",
        "{\"rot\":90,\"type\":3,\"x\":1e39,\"y\":20}",
        "{\"rot\":90,\"type\":3,\"x\":10,\"y\":-1e39}",
    };
    for (const char* element : malformed)
    {
        // With a good element on both sides, a count of two shows that reading went on past the
        // bad one.
        const std::string text = std::string("[") + good + "," + element + "," + good + "]";
        const std::vector<CircuitPartRecord> read = CircuitPartRecord::parse(text);
        ASSERT_EQ(read.size(), 2u) << element;
        EXPECT_EQ(read[1].type, 3) << element;
        EXPECT_EQ(read[1].rot, 90) << element;
    }

    // Fractions truncate toward zero inside the ranges.
    const std::vector<CircuitPartRecord> edges =
        CircuitPartRecord::parse("[{\"rot\":-2147483648.5,\"type\":7.9,\"x\":0,\"y\":0},"
                                 "{\"rot\":0,\"type\":-0.5,\"x\":0,\"y\":0}]");
    // Cut to -2147483648 the first rot still fits an int, 7.9 becomes 7 and -0.5 becomes 0, so
    // neither element is dropped.
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].type, 7);
    EXPECT_EQ(edges[1].type, 0);
}

TEST(CircuitPartRecord, textThatIsNoArrayGivesNoRecords)
{
    const char* texts[] = {"", "{}", "\"[]\"", "[{\"rot\":0,", "[{\"rot\":1e999,\"type\":1,\"x\":0,\"y\":0}]"};
    for (const char* text : texts)
        EXPECT_TRUE(CircuitPartRecord::parse(text).empty()) << text;
}
