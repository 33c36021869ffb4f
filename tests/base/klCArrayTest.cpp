/*
 * Checks two growable arrays. klArray holds Ref objects and retains them, so its tests follow
 * reference counts and the destruction log. klCArray holds plain pointers, here addresses of local
 * integers, and its tests look at order, capacity and identity. In the klArray tests built on
 * Objects the arrays are freed before Objects drops its own references, so a final count of 1
 * means the array gave back what it took.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/klCArray.h"
#include "support/TrackedRef.h"

using namespace kiln;
using kiln::testing::TrackedRef;

namespace {

// Three tracked objects whose reference counts the tests read; each test
// owns one reference on each and drops it at the end.
struct Objects
{
    // Must stay ahead of the objects: they are given its address when constructed, and it has to
    // outlive their release in the destructor.
    std::vector<std::string> destroyed;
    TrackedRef* a = new TrackedRef(&destroyed, "A");
    TrackedRef* b = new TrackedRef(&destroyed, "B");
    TrackedRef* c = new TrackedRef(&destroyed, "C");

    ~Objects()
    {
        a->release();
        b->release();
        c->release();
    }
};

std::vector<std::string> names(const klArray* arr)
{
    std::vector<std::string> result;
    for (int64_t i = 0; i < arr->count; ++i)
        result.push_back(static_cast<TrackedRef*>(arr->items[i])->name());
    return result;
}

// The caller must free the returned array, which holds one reference for each listed occurrence.
// The resizing append lets the list be longer than the initial capacity.
klArray* arrayOf(std::initializer_list<Ref*> objects)
{
    klArray* arr = klArrayNew(0);
    for (Ref* object : objects)
        klArrayAppendObjectWithResize(arr, object);
    return arr;
}

} // namespace

TEST(klArray, newArrayDefaultsToSevenSlotsAndDoublesOnce)
{
    Objects objects;
    klArray* arr = klArrayNew(0);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->count, 0);
    EXPECT_EQ(arr->capacity, 7);
    for (int64_t i = 0; i < arr->capacity; ++i)
        EXPECT_EQ(arr->items[i], nullptr);

    // Seven objects fill the slots, and the eighth doubles the capacity from 7 to 14. The same
    // object is retained eight times, plus the test's reference, which makes 9.
    for (int i = 0; i < 8; ++i)
        klArrayAppendObjectWithResize(arr, objects.a);
    EXPECT_EQ(arr->count, 8);
    EXPECT_EQ(arr->capacity, 14);
    EXPECT_EQ(objects.a->getReferenceCount(), 9u);

    // Also sets the caller's variable to null, which is what makes the second call below harmless.
    klArrayFree(arr);
    EXPECT_EQ(arr, nullptr);
    EXPECT_EQ(objects.a->getReferenceCount(), 1u);
    klArrayFree(arr); // a null array is left alone
}

TEST(klArray, ensureExtraCapacityDoublesUntilItFits)
{
    Objects objects;
    klArray* arr = klArrayNew(7);
    for (int i = 0; i < 7; ++i)
        klArrayAppendObject(arr, objects.b);
    // Seven entries plus ten more need 17 slots. Doubling goes 7, 14, 28 and stops at the first
    // value that fits.
    klArrayEnsureExtraCapacity(arr, 10);
    EXPECT_EQ(arr->capacity, 28);
    EXPECT_EQ(arr->count, 7);
    klArrayFree(arr);
}

TEST(klArray, shrinkTrimsToCountButNeverBelowOne)
{
    struct Case
    {
        int64_t capacity;
        int fill;
        int64_t expected;
    };
    // Covers an empty array that shrinks to one slot, one already at that minimum, a partly filled
    // one and a full one that has nothing to trim.
    const Case cases[] = {{10, 0, 1}, {1, 0, 1}, {7, 3, 3}, {4, 4, 4}};
    Objects objects;
    for (const Case& c : cases)
    {
        klArray* arr = klArrayNew(c.capacity);
        for (int i = 0; i < c.fill; ++i)
            klArrayAppendObject(arr, objects.c);
        klArrayShrink(arr);
        EXPECT_EQ(arr->capacity, c.expected) << "capacity " << c.capacity << ", count " << c.fill;
        EXPECT_EQ(arr->count, c.fill);
        klArrayFree(arr);
    }
}

TEST(klArray, removalsKeepOrderAndReleaseOnlyWhenAsked)
{
    Objects objects;
    klArray* arr = arrayOf({objects.a, objects.b, objects.c});

    klArrayRemoveObjectAtIndex(arr, 0, false);
    EXPECT_EQ(names(arr), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(objects.a->getReferenceCount(), 2u); // the array's reference now belongs to the caller
    // Gives back the reference taken over from the array, which leaves A with the test's own.
    objects.a->release();

    // C moves up one place to make room, and the array retains A again.
    klArrayInsertObjectAtIndex(arr, objects.a, 1);
    EXPECT_EQ(names(arr), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(objects.a->getReferenceCount(), 2u);

    klArrayRemoveObject(arr, objects.a);
    EXPECT_EQ(names(arr), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(objects.a->getReferenceCount(), 1u);

    klArrayRemoveObject(arr, objects.a); // absent: nothing happens
    EXPECT_EQ(arr->count, 2);
    EXPECT_EQ(klArrayGetIndexOfObject(arr, objects.a), -1);
    EXPECT_EQ(klArrayGetIndexOfObject(arr, objects.c), 1);
    EXPECT_TRUE(klArrayContainsObject(arr, objects.b));
    klArrayFree(arr);
    // Freeing the array released B and C, but the test's own references keep them alive.
    EXPECT_TRUE(objects.destroyed.empty());
}

TEST(klArray, fastRemovalMovesTheLastEntryIntoTheGap)
{
    Objects objects;
    klArray* arr = arrayOf({objects.a, objects.b, objects.c});
    // C, the last entry, moves into slot 0, so A, B, C becomes C, B. Callers that depend on order
    // need the ordinary removal.
    klArrayFastRemoveObject(arr, objects.a);
    EXPECT_EQ(names(arr), (std::vector<std::string>{"C", "B"}));
    EXPECT_EQ(objects.a->getReferenceCount(), 1u);
    klArraySwapObjectsAtIndexes(arr, 0, 1);
    EXPECT_EQ(names(arr), (std::vector<std::string>{"B", "C"}));
    klArrayFree(arr);
}

TEST(klArray, removeArrayTakesFirstOccurrencesFullRemoveTakesAll)
{
    Objects objects;
    klArray* minus = arrayOf({objects.a});

    klArray* first = arrayOf({objects.a, objects.b, objects.a, objects.c});
    // The single A in minus cancels one A, the first, and the later one stays.
    klArrayRemoveArray(first, minus);
    EXPECT_EQ(names(first), (std::vector<std::string>{"B", "A", "C"}));

    klArray* full = arrayOf({objects.a, objects.b, objects.a, objects.c});
    EXPECT_EQ(objects.a->getReferenceCount(), 5u); // ours, minus, first once, full twice
    klArrayFullRemoveArray(full, minus);
    EXPECT_EQ(names(full), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(objects.a->getReferenceCount(), 3u); // released twice by the full removal

    klArrayFree(first);
    klArrayFree(full);
    klArrayFree(minus);
    EXPECT_EQ(objects.a->getReferenceCount(), 1u);
}

TEST(klArray, appendArrayRetainsEachEntryAndRemoveAllKeepsCapacity)
{
    Objects objects;
    klArray* source = arrayOf({objects.a, objects.b});
    klArray* target = klArrayNew(1);
    klArrayAppendArrayWithResize(target, source);
    // The number of entries has to be fixed before copying starts, otherwise the loop would chase
    // its own growing end. A then has 4 references: the test's, one in source and two in target.
    klArrayAppendArrayWithResize(target, target); // appending to itself copies what it held
    EXPECT_EQ(names(target), (std::vector<std::string>{"A", "B", "A", "B"}));
    EXPECT_EQ(objects.a->getReferenceCount(), 4u);

    // Remembered so that the check below does not depend on how far the appends made the array
    // grow.
    const int64_t capacity = target->capacity;
    klArrayRemoveAllObjects(target);
    EXPECT_EQ(target->count, 0);
    EXPECT_EQ(target->capacity, capacity);
    EXPECT_EQ(objects.a->getReferenceCount(), 2u);
    klArrayFree(target);
    klArrayFree(source);
}

TEST(klArray, removingAllReleasesFromLastToFirst)
{
    std::vector<std::string> destroyed;
    klArray* arr = klArrayNew(0);
    for (const char* name : {"A", "B", "C"})
    {
        auto* object = new TrackedRef(&destroyed, name);
        // This append does not need to grow the array, since a new one has seven slots.
        klArrayAppendObject(arr, object);
        object->release(); // the array holds the only reference
    }
    // With the array as sole owner, each release destroys its object, so the log shows the release
    // order directly.
    klArrayRemoveAllObjects(arr);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"C", "B", "A"}));
    klArrayFree(arr);
}

TEST(klCArray, appendKeepsOneFreeSlot)
{
    klCArray* arr = klCArrayNew(0);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->capacity, 7);
    int values[8] = {};
    for (int i = 0; i < 6; ++i)
        klCArrayAppendValue(arr, &values[i]);
    EXPECT_EQ(arr->capacity, 7);
    // A seventh value would use up the last slot, so the capacity doubles first. A klArray fills
    // all seven slots and grows at the eighth.
    klCArrayAppendValue(arr, &values[6]);
    EXPECT_EQ(arr->count, 7);
    EXPECT_EQ(arr->capacity, 14);
    EXPECT_EQ(klCArrayGetIndexOfValue(arr, &values[6]), 6);
    // The integers are all zero, so a comparison by value would find a match. The lookup compares
    // addresses and this one was not added.
    EXPECT_EQ(klCArrayGetIndexOfValue(arr, &values[7]), -1);
    klCArrayFree(arr);
}

TEST(klCArray, insertAndRemovalsByPointerIdentity)
{
    int a = 0, b = 0, c = 0, d = 0;
    klCArray* arr = klCArrayNew(2);
    klCArrayAppendValue(arr, &a); // capacity 2 -> 4 (one slot kept free)
    klCArrayAppendValue(arr, &c);
    klCArrayInsertValueAtIndex(arr, &b, 1);
    // Index 3 equals the count, so the value goes to the end. It is also the fourth value in four
    // slots, so the array grows again to keep one free.
    klCArrayInsertValueAtIndex(arr, &d, 3);
    ASSERT_EQ(arr->count, 4);
    EXPECT_GT(arr->capacity, arr->count);
    const std::vector<void*> inOrder{&a, &b, &c, &d};
    EXPECT_EQ(std::vector<void*>(arr->items, arr->items + arr->count), inOrder);

    // The last value, d, takes the place of a, which gives d, b, c.
    klCArrayFastRemoveValueAtIndex(arr, 0);
    EXPECT_EQ(std::vector<void*>(arr->items, arr->items + arr->count), (std::vector<void*>{&d, &b, &c}));
    // The ordinary removal closes the gap by shifting, so d and c keep their order.
    klCArrayRemoveValue(arr, &b);
    klCArrayRemoveValue(arr, &a); // absent
    EXPECT_EQ(std::vector<void*>(arr->items, arr->items + arr->count), (std::vector<void*>{&d, &c}));
    EXPECT_TRUE(klCArrayContainsValue(arr, &c));
    klCArrayRemoveAllValues(arr);
    EXPECT_EQ(arr->count, 0);
    klCArrayFree(arr);
    klCArrayFree(nullptr);
}

TEST(klCArray, arrayArithmetic)
{
    int a = 0, b = 0, c = 0;
    klCArray* source = klCArrayNew(1);
    // The casts give the braced list one element type, since the loop has to deduce it from the
    // values.
    for (void* value : {static_cast<void*>(&a), static_cast<void*>(&b), static_cast<void*>(&a), static_cast<void*>(&c)})
        klCArrayAppendValueWithResize(source, value);
    klCArray* minus = klCArrayNew(1);
    klCArrayAppendValue(minus, &a);

    klCArray* first = klCArrayNew(1);
    klCArrayAppendArrayWithResize(first, source);
    // One a in minus removes just the first a from a, b, a, c.
    klCArrayRemoveArray(first, minus);
    EXPECT_EQ(std::vector<void*>(first->items, first->items + first->count), (std::vector<void*>{&b, &a, &c}));

    klCArray* full = klCArrayNew(1);
    klCArrayAppendArray(full, source);
    // Here the same minus removes both occurrences of a, leaving b, c.
    klCArrayFullRemoveArray(full, minus);
    EXPECT_EQ(std::vector<void*>(full->items, full->items + full->count), (std::vector<void*>{&b, &c}));

    klCArrayFree(source);
    klCArrayFree(minus);
    klCArrayFree(first);
    klCArrayFree(full);
}
