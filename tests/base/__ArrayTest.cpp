/*
 * Checks __Array through the names, reference counts and destruction order of its entries, reading
 * the count, capacity and items directly from its data. Objects from make and arrays from the
 * create functions stay alive on a reference held by the current autorelease pool, so that pending
 * reference is part of the expected counts. TearDown clears the pool after each test. The
 * exceptions are objects built with new inside a test and the array from the thread-safe file
 * loader, which are released by hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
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
using kiln::testing::TrackedRef;

namespace {

// Gives each test its own pool, so autoreleased arrays go away before the
// test's objects are checked.
class DeprecatedArray : public ::testing::Test
{
protected:
    // Runs before the fixture's members are destroyed, so objects that die here can still write
    // their names to the destroyed list.
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // The returned pointer is borrowed: its single reference belongs to the pool. A test may
    // release it only after gaining another reference, for example from a removal that does not
    // release.
    TrackedRef* make(const char* name)
    {
        auto* object = new TrackedRef(&destroyed, name);
        object->autorelease();
        return object;
    }

    // The cast is unchecked, so the array must hold nothing but TrackedRef entries, with no null
    // among them.
    static std::vector<std::string> names(const __Array* array)
    {
        std::vector<std::string> result;
        for (int64_t i = 0; i < array->data->count; ++i)
            result.push_back(static_cast<TrackedRef*>(array->data->items[i])->name());
        return result;
    }

    std::vector<std::string> destroyed;
};

// Records which overload was called. It does not walk into an array's entries, so a lone "array"
// in seen means acceptVisitor made one call for the array and none for its contents.
class RecordingVisitor : public DataVisitor
{
public:
    void visit(const __Array* value) override { seen.push_back("array"); lastArray = value; }
    void visit(const __String* value) override { seen.push_back("string:" + value->_string); }

    std::vector<std::string> seen;
    const __Array* lastArray = nullptr;
};

} // namespace

TEST_F(DeprecatedArray, creationForms)
{
    TrackedRef* a = make("A");
    TrackedRef* b = make("B");

    __Array* empty = __Array::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data->capacity, 7);
    EXPECT_EQ(empty->data->count, 0);

    // The argument list ends at the null, which has to be there. A is listed twice and retained
    // twice, so with the pool's reference its count is 3.
    __Array* listed = __Array::create(a, b, a, nullptr);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(names(listed), (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(a->getReferenceCount(), 3u);

    // A null first object yields no array at all, whereas create without arguments yields an empty
    // one.
    EXPECT_EQ(__Array::create(static_cast<Ref*>(nullptr), nullptr), nullptr);

    __Array* single = __Array::createWithObject(b);
    EXPECT_EQ(names(single), std::vector<std::string>{"B"});
    EXPECT_EQ(single->data->capacity, 7);
    EXPECT_EQ(__Array::createWithCapacity(3)->data->capacity, 3);

    // initWithArray shares the entries (retaining them); it does not clone.
    __Array* shared = __Array::create();
    ASSERT_TRUE(shared->initWithArray(listed));
    EXPECT_TRUE(shared->isEqualToArray(listed));
    // Initialising an array from itself has to keep the entries. Dropping the old contents before
    // reading the source would leave it empty.
    ASSERT_TRUE(shared->initWithArray(shared));
    EXPECT_TRUE(shared->isEqualToArray(listed));
    EXPECT_FALSE(shared->initWithObjects(nullptr, nullptr));
}

TEST_F(DeprecatedArray, reverseObjects)
{
    struct Case
    {
        std::vector<const char*> before;
        std::vector<std::string> after;
    };
    // The lengths cover the empty and single cases, where nothing moves, and even and odd counts.
    // With three entries the middle one stays in place.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"A"}, {"A"}},
        {{"A", "B"}, {"B", "A"}},
        {{"A", "B", "C"}, {"C", "B", "A"}},
        {{"A", "B", "C", "D"}, {"D", "C", "B", "A"}},
    };
    for (const Case& c : cases)
    {
        __Array* array = __Array::create();
        for (const char* name : c.before)
            array->addObject(make(name));
        array->reverseObjects();
        EXPECT_EQ(names(array), c.after) << c.before.size() << " entries";
    }
}

TEST_F(DeprecatedArray, replaceObjectAtIndexReleasesEvenWhenAskedNotTo)
{
    TrackedRef* a = make("A");
    TrackedRef* b = make("B");
    TrackedRef* c = make("C");
    __Array* array = __Array::create(a, b, nullptr);
    EXPECT_EQ(b->getReferenceCount(), 2u);
    // Despite the false, the array's reference on B is dropped and its count goes from 2 to 1. The
    // caller gains no reference and must not release B afterwards.
    array->replaceObjectAtIndex(1, c, false);
    EXPECT_EQ(names(array), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(b->getReferenceCount(), 1u);
    EXPECT_EQ(c->getReferenceCount(), 2u);
}

TEST_F(DeprecatedArray, setObjectSwapsReferences)
{
    TrackedRef* a = make("A");
    TrackedRef* b = make("B");
    __Array* array = __Array::createWithObject(a);
    array->setObject(a, 0);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    array->setObject(b, 0);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 2u);
    EXPECT_EQ(names(array), std::vector<std::string>{"B"});

    // The old entry as the only owner of the new one: the new one must survive.
    auto* owner = new TrackedRef(&destroyed, "owner");
    auto* owned = new TrackedRef(&destroyed, "owned");
    // The first reference on owned is given up when owner is destroyed, as if owner had been
    // holding it.
    owner->onDestroy = [owned] { owned->release(); };
    array->setObject(owner, 0);
    owner->release();
    // This destroys owner, which in turn releases owned. The new entry survives because it is
    // retained before the old one is released: its count goes 1, 2, 1. In the reverse order it
    // would reach 0 first.
    array->setObject(owned, 0);
    EXPECT_EQ(owned->getReferenceCount(), 1u);
    EXPECT_EQ(names(array), std::vector<std::string>{"owned"});
}

TEST_F(DeprecatedArray, cloneCopiesClonableEntriesUpToTheFirstNull)
{
    __String* s = __String::create("s");
    TrackedRef* x = make("X");
    __String* t = __String::create("t");
    __Array* array = __Array::create(s, x, nullptr);
    // A null passed to create would end the list, so it is appended straight to the storage. The
    // array now holds s, X, null, t.
    klArrayAppendObjectWithResize(array->data, nullptr);
    array->addObject(t);
    ASSERT_EQ(array->data->count, 4);

    // The string is cloned, X adds nothing, and the null ends the copying before t is reached, so
    // one entry remains.
    __Array* copy = array->clone();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->data->count, 1);
    auto* copied = dynamic_cast<__String*>(copy->data->items[0]);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, s);
    EXPECT_EQ(copied->_string, "s");
    EXPECT_EQ(copied->getReferenceCount(), 2u); // the copy's and the pending autorelease

    __Array* viaCreate = __Array::createWithArray(array);
    ASSERT_NE(viaCreate, nullptr);
    EXPECT_EQ(viaCreate->data->count, 1);
    // The clone of an empty array gets one slot, not the seven of a newly created array.
    EXPECT_EQ(__Array::create()->clone()->data->capacity, 1);
}

TEST_F(DeprecatedArray, isEqualToArrayAcceptsALongerOther)
{
    TrackedRef* a = make("A");
    TrackedRef* b = make("B");
    struct Case
    {
        __Array* left;
        __Array* right;
        bool equal;
    };
    // The left array's length decides how far the comparison goes, so swapping the sides can
    // change the answer. The raw pointers stay valid because the pool keeps the arrays until
    // TearDown.
    const Case cases[] = {
        {__Array::create(a, b, nullptr), __Array::create(a, b, nullptr), true},
        {__Array::create(a, nullptr), __Array::create(a, b, nullptr), true}, // a prefix compares equal
        {__Array::create(a, b, nullptr), __Array::create(a, nullptr), false},
        {__Array::create(a, b, nullptr), __Array::create(b, a, nullptr), false},
        {__Array::create(), __Array::create(b, nullptr), true},
        {__Array::create(a, nullptr), nullptr, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].left->isEqualToArray(cases[i].right), cases[i].equal) << "case " << i;
}

TEST_F(DeprecatedArray, lookupAndRemoval)
{
    TrackedRef* a = make("A");
    TrackedRef* b = make("B");
    TrackedRef* c = make("C");
    __Array* array = __Array::create(a, b, c, a, nullptr);
    EXPECT_EQ(array->getIndexOfObject(c), 2);
    EXPECT_TRUE(array->containsObject(b));

    array->exchangeObject(b, make("absent")); // one side missing: nothing
    EXPECT_EQ(names(array), (std::vector<std::string>{"A", "B", "C", "A"}));
    // A stands at 0 and 3. Its first occurrence trades places with C at 2, and the one at 3 stays.
    array->exchangeObject(a, c);
    EXPECT_EQ(names(array), (std::vector<std::string>{"C", "B", "A", "A"}));

    array->removeLastObject(false);
    EXPECT_EQ(a->getReferenceCount(), 3u); // ours now, besides the array's one
    // Gives back the reference that the removal left with the caller. Without this A would outlive
    // the pool.
    a->release();
    array->removeObjectsInArray(__Array::create(b, nullptr));
    EXPECT_EQ(names(array), (std::vector<std::string>{"C", "A"}));
    array->insertObject(b, 0);
    // The array is B, C, A at this point. The last entry fills the gap at 0, which gives A, C
    // instead of C, A.
    array->fastRemoveObjectAtIndex(0);
    EXPECT_EQ(names(array), (std::vector<std::string>{"A", "C"}));
    array->removeAllObjects();
    array->removeLastObject(); // empty: nothing
    EXPECT_EQ(array->data->count, 0);
    array->reduceMemoryFootprint();
    // Trimming an empty array stops at one slot, not zero.
    EXPECT_EQ(array->data->capacity, 1);
}

TEST_F(DeprecatedArray, getRandomObjectStaysInRange)
{
    EXPECT_EQ(__Array::create()->getRandomObject(), nullptr);
    __Array* array = __Array::create(make("A"), make("B"), make("C"), nullptr);
    std::srand(7);
    // Membership is checked, not a particular sequence, so the test does not depend on which
    // entries are drawn.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(array->containsObject(array->getRandomObject()));
}

TEST_F(DeprecatedArray, destructionReleasesEveryEntryAndVisitorSeesTheArray)
{
    auto* object = new TrackedRef(&destroyed, "only");
    __Array* array = __Array::createWithObject(object);
    object->release();

    RecordingVisitor visitor;
    array->acceptVisitor(visitor);
    EXPECT_EQ(visitor.seen, std::vector<std::string>{"array"});
    EXPECT_EQ(visitor.lastArray, array);

    // Drops the last reference on the array, whose destruction then releases its entry. Both array
    // and visitor.lastArray dangle after this and must not be followed.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(destroyed, std::vector<std::string>{"only"});
}

TEST_F(DeprecatedArray, contentsOfFileBecomeStrings)
{
    const std::string path = kiln::testing::TestHome::makeTempDir("array") + "/values.plist";
    // The temporary stream is destroyed at the end of the statement, which closes the file and
    // flushes it before it is read below.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\">\n<array>\n"
                           "<string>first</string><integer>5</integer><true/>"
                           "<dict><key>k</key><string>v</string></dict><string></string>\n"
                           "</array>\n</plist>\n";

    __Array* array = __Array::createWithContentsOfFile(path);
    ASSERT_NE(array, nullptr);
    std::vector<std::string> texts;
    for (int64_t i = 0; i < array->data->count; ++i)
        texts.push_back(static_cast<__String*>(array->data->items[i])->_string);
    // Containers have no string form and become empty strings.
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "5", "true", "", ""}));

    __Array* owned = __Array::createWithContentsOfFileThreadSafe(path);
    ASSERT_NE(owned, nullptr);
    // An array still waiting in the pool would be destroyed here, so this must come after the last
    // use of the first array.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(owned->getReferenceCount(), 1u); // not autoreleased: the caller's reference
    EXPECT_EQ(owned->data->count, 5);
    owned->release();

    // A file that does not exist gives an empty array and not null, so a null check does not
    // detect it.
    __Array* missing = __Array::createWithContentsOfFile(path + ".missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->data->count, 0);
}
