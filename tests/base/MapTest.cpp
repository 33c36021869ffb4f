/*
 * Pins down who owns what in a Map of reference-counted objects: stored values are retained and
 * released by the map, pointer keys are not. The tests read reference counts and a log of
 * destroyed objects to see when a value is let go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/Map.h"
#include "support/TrackedRef.h"

using kiln::Map;
using kiln::testing::TrackedRef;

TEST(Map, insertUnderExistingKeyReplacesAndSameObjectKeepsCount)
{
    std::vector<std::string> log;
    auto* first = new TrackedRef(&log, "first");
    auto* second = new TrackedRef(&log, "second");
    {
        Map<std::string, TrackedRef*> map;
        map.insert("k", first);
        EXPECT_EQ(first->getReferenceCount(), 2u);
        map.insert("k", second);
        EXPECT_EQ(first->getReferenceCount(), 1u);
        EXPECT_EQ(second->getReferenceCount(), 2u);
        // The test gives up its own reference, so the map holds the only one. Inserting the same
        // object again must not release it before retaining it, or it would be destroyed on the
        // way in.
        second->release();
        map.insert("k", second);
        EXPECT_EQ(second->getReferenceCount(), 1u) << "re-inserting the stored object keeps it alive";
        EXPECT_EQ(map.at("k"), second);
        EXPECT_EQ(map.size(), 1u);
    }
    // Only "second" dies with the map; "first" was let go when it was replaced and lives on
    // through the test's reference.
    EXPECT_EQ(log, std::vector<std::string>{"second"});
    first->release();
}

TEST(Map, eraseAndAtOfAbsentKey)
{
    std::vector<std::string> log;
    auto* value = new TrackedRef(&log, "v");
    Map<int, TrackedRef*> map;
    map.insert(1, value);
    EXPECT_EQ(map.erase(2), 0u);
    EXPECT_EQ(map.at(2), nullptr);
    // Still 1 from new plus 1 from the map: missing a key in erase() or at() changes nothing.
    EXPECT_EQ(value->getReferenceCount(), 2u);
    EXPECT_EQ(map.erase(1), 1u);
    EXPECT_EQ(value->getReferenceCount(), 1u);
    EXPECT_TRUE(map.empty());
    value->release();
}

TEST(Map, destructionReleasesValuesButNotPointerKeys)
{
    std::vector<std::string> log;
    auto* key = new TrackedRef(&log, "key");
    auto* value = new TrackedRef(&log, "value");
    {
        Map<TrackedRef*, TrackedRef*> map;
        map.insert(key, value);
        value->release();
        // The key keeps its count of 1, so whoever uses pointer keys must keep them alive for as
        // long as the map needs them.
        EXPECT_EQ(key->getReferenceCount(), 1u);
        std::vector<TrackedRef*> keys = map.keys();
        EXPECT_EQ(keys, std::vector<TrackedRef*>{key});
    }
    EXPECT_EQ(log, std::vector<std::string>{"value"});
    EXPECT_EQ(key->getReferenceCount(), 1u);
    key->release();
}
