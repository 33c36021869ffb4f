/*
 * Checks kiln::Vector mainly through the reference counts of the elements it holds. Objects
 * creates items on which the test keeps one reference, so an item held once by a single vector
 * reads 2, and a fall back to 1 shows that the vector let go. Vectors are declared after their
 * Objects and are therefore destroyed first, while the items still exist. The erase test works
 * without Objects: it leaves the vector as sole owner and watches the destruction log.
 */
#include <gtest/gtest.h>

#include "base/Vector.h"
#include "support/TrackedRef.h"

using kiln::Vector;
using kiln::testing::TrackedRef;

namespace {
// Objects owned by the test with one reference of its own each.
struct Objects
{
    // Destroyed items write their names here. The destructor body releases them while this member
    // still exists.
    std::vector<std::string> log;
    std::vector<TrackedRef*> items;
    explicit Objects(int n)
    {
        for (int i = 0; i < n; ++i)
            items.push_back(new TrackedRef(&log, "o" + std::to_string(i)));
    }
    ~Objects()
    {
        for (auto* item : items)
        {
            if (item)
                item->release();
        }
    }
    unsigned count(int i) const { return items[i]->getReferenceCount(); }
};
} // namespace

TEST(Vector, pushBackRetainsEachOccurrenceAndEraseAllGivesThemBack)
{
    Objects o(1);
    Vector<TrackedRef*> v;
    v.pushBack(o.items[0]);
    v.pushBack(o.items[0]);
    // The test's reference plus one for each of the two occurrences gives 3.
    EXPECT_EQ(o.count(0), 3u);
    v.eraseObject(o.items[0], true);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(o.count(0), 1u);
}

TEST(Vector, eraseObjectWithoutRemoveAllTakesFirstOccurrenceOnly)
{
    Objects o(2);
    Vector<TrackedRef*> v;
    v.pushBack(o.items[0]);
    v.pushBack(o.items[1]);
    v.pushBack(o.items[0]);
    v.eraseObject(o.items[0]);
    ASSERT_EQ(v.size(), 2);
    EXPECT_EQ(v.at(0), o.items[1]);
    EXPECT_EQ(v.at(1), o.items[0]);
    EXPECT_EQ(o.count(0), 2u);
}

TEST(Vector, eraseObjectNotHeldChangesNothing)
{
    Objects o(2);
    Vector<TrackedRef*> v;
    v.pushBack(o.items[0]);
    v.eraseObject(o.items[1]);
    v.eraseObject(o.items[1], true);
    EXPECT_EQ(v.size(), 1);
    EXPECT_EQ(o.count(0), 2u);
    EXPECT_EQ(o.count(1), 1u);
}

TEST(Vector, copyConstructionAddsAndDestructionDropsAReference)
{
    Objects o(3);
    Vector<TrackedRef*> source;
    for (auto* item : o.items)
        source.pushBack(item);
    {
        Vector<TrackedRef*> copy(source);
        // Test, source and copy hold one reference each, hence 3. Leaving the inner scope takes it
        // back to 2.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(o.count(i), 3u);
        EXPECT_TRUE(copy.equals(source));
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(o.count(i), 2u);
    EXPECT_EQ(source.size(), 3);
}

TEST(Vector, selfCopyAssignmentChangesNothingAndMoveKeepsCounts)
{
    Objects o(2);
    Vector<TrackedRef*> v;
    v.pushBack(o.items[0]);
    v.pushBack(o.items[1]);
    // Both sides of the assignment are the same vector, so clearing the target before reading the
    // source would lose the elements.
    Vector<TrackedRef*>& alias = v;
    v = alias;
    EXPECT_EQ(v.size(), 2);
    EXPECT_EQ(o.count(0), 2u);

    Vector<TrackedRef*> target;
    target.pushBack(o.items[1]);
    EXPECT_EQ(o.count(1), 3u);
    // The target drops its own hold on item 1, taking it from 3 to 2, while the references held by
    // v change hands without being counted again.
    target = std::move(v);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(target.size(), 2);
    EXPECT_EQ(o.count(0), 2u);
    EXPECT_EQ(o.count(1), 2u);
}

TEST(Vector, eraseAtIndexDeletesSoleOwnerBeforeShifting)
{
    std::vector<std::string> log;
    Vector<TrackedRef*> v;
    auto* doomed = new TrackedRef(&log, "doomed");
    auto* next = new TrackedRef(&log, "next");
    v.pushBack(doomed);
    v.pushBack(next);
    // From here on the vector holds the only references, so erasing an element destroys it.
    doomed->release();
    next->release();
    size_t sizeWhenDestroyed = 0;
    // Runs in the middle of the erase. A size of 2 means the count had not yet been lowered when
    // the element was released.
    doomed->onDestroy = [&] { sizeWhenDestroyed = static_cast<size_t>(v.size()); };
    auto it = v.erase(0);
    EXPECT_EQ(log, std::vector<std::string>{"doomed"});
    EXPECT_EQ(sizeWhenDestroyed, 2u) << "released before the elements moved down";
    EXPECT_EQ(*it, next);
}

TEST(Vector, insertReplaceAndPopBackKeepCountsBalanced)
{
    Objects o(3);
    Vector<TrackedRef*> v(8);
    EXPECT_GE(v.capacity(), 8);
    v.pushBack(o.items[0]);
    v.insert(0, o.items[1]);
    // Index 2 equals the current size, so this insert appends. The order is now item 1, item 0,
    // item 2.
    v.insert(2, o.items[2]);
    EXPECT_EQ(v.getIndex(o.items[1]), 0);
    EXPECT_EQ(v.getIndex(o.items[2]), 2);

    // Item 0 now fills slots 0 and 1, which with the test's own reference makes 3.
    v.replace(0, o.items[0]);
    EXPECT_EQ(o.count(1), 1u);
    EXPECT_EQ(o.count(0), 3u);
    v.replace(0, o.items[0]);
    EXPECT_EQ(o.count(0), 3u) << "replacing an element by itself keeps it";

    v.popBack();
    EXPECT_EQ(o.count(2), 1u);
    EXPECT_FALSE(v.contains(o.items[2]));
    EXPECT_EQ(v.getIndex(o.items[2]), -1);
    EXPECT_EQ(v.find(o.items[2]), v.end());
    v.clear();
    EXPECT_EQ(o.count(0), 1u);
}

TEST(Vector, pushBackOfAnotherVectorRetainsEach)
{
    Objects o(2);
    Vector<TrackedRef*> a;
    a.pushBack(o.items[0]);
    a.pushBack(o.items[1]);
    Vector<TrackedRef*> b;
    b.pushBack(a);
    EXPECT_EQ(b.size(), 2);
    EXPECT_EQ(b.front(), o.items[0]);
    EXPECT_EQ(b.back(), o.items[1]);
    EXPECT_EQ(o.count(0), 3u);
}
