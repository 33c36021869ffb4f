/*
 * Checks which strings CircuitListEntry accepts as identifiers, and that an entry survives
 * conversion to a JSON value and back while values of another shape are refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "CircuitListEntry.h"
#include "StoredJson.h"

TEST(CircuitListEntry, onlyFourteenDigitsAreAnIdentifier)
{
    EXPECT_TRUE(CircuitListEntry::isCircuitId("20261215180000"));
    EXPECT_TRUE(CircuitListEntry::isCircuitId("00000000000000"));
    // Apart from the first three, these are 14 characters long and fail on content alone. The
    // slash is the character just below '0' in ASCII, and the last begins with a full-width digit,
    // three bytes in UTF-8.
    const char* refused[] = {"", "2026121518000", "202612151800001", "2026121518000a", "../../../etc/x",
                             "2026121518000/", "20261215 80000", "-2026121518000", "２0261215180000"};
    for (const char* id : refused)
        EXPECT_FALSE(CircuitListEntry::isCircuitId(id)) << id;
    // The explicit length keeps the trailing null byte as the fourteenth character.
    EXPECT_FALSE(CircuitListEntry::isCircuitId(std::string("2026121518000\0", 14)));
}

TEST(CircuitListEntry, roundTripsAndRefusesOtherShapes)
{
    CircuitListEntry entry;
    entry.id = "20261215180000";
    entry.name = "2026-12-15  18 : 00 : 00";
    EXPECT_EQ(StoredJson::serialize(entry.toValue()),
              "{\"id\":\"20261215180000\",\"name\":\"2026-12-15  18 : 00 : 00\"}");

    CircuitListEntry read;
    ASSERT_TRUE(CircuitListEntry::fromValue(entry.toValue(), &read));
    EXPECT_EQ(read.id, entry.id);
    EXPECT_EQ(read.name, entry.name);

    const char* refused[] = {"[]", "\"x\"", "{\"id\":\"1\"}", "{\"name\":\"n\"}", "{\"id\":1,\"name\":\"n\"}",
                             "{\"id\":\"1\",\"name\":null}"};
    for (const char* text : refused)
    {
        // A refused value must leave the caller's entry as it was.
        CircuitListEntry untouched;
        untouched.id = "kept";
        EXPECT_FALSE(CircuitListEntry::fromValue(StoredJson::parse(text), &untouched)) << text;
        EXPECT_EQ(untouched.id, "kept");
    }
    // hasId needs no name, but the id must be a string and match as a whole.
    EXPECT_TRUE(CircuitListEntry::hasId(StoredJson::parse("{\"id\":\"1\"}"), "1"));
    for (const char* text : {"{\"id\":1}", "{\"id\":\"12\"}", "[\"1\"]", "\"1\""})
        EXPECT_FALSE(CircuitListEntry::hasId(StoredJson::parse(text), "1")) << text;
}
