/*
 * Wraps a klArray in a reference-counted object, so that a list of retained Ref pointers can
 * itself be retained, autoreleased, cloned and visited. The create functions allocate an object,
 * run an init function and hand the result to one helper that autoreleases or deletes it. The init
 * functions build a klArray and install it through replaceData. The element methods use data
 * without testing it for null, so a successful init has to come first. Entries are matched by
 * pointer, not by content.
 */
#include "base/__Array.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "base/DataVisitor.h"
#include "base/Value.h"
#include "base/__String.h"
#include "platform/FileUtils.h"

namespace kiln {

namespace {

constexpr int64_t kDefaultCapacity = 7;

// Callers run the init inside the argument list, so initialised is already false when array is
// null. A half-built array is deleted outright, since nothing else holds it yet.
__Array* autoreleasedOrNull(__Array* array, bool initialised)
{
    if (array == nullptr)
        return nullptr;
    if (!initialised)
    {
        delete array;
        return nullptr;
    }
    array->autorelease();
    return array;
}

} // namespace

__Array::__Array()
    : data(nullptr)
{
}

__Array::~__Array()
{
    // klArrayFree accepts null, so an array that was never initialised can be destroyed too.
    klArrayFree(data);
}

__Array* __Array::create()
{
    auto* array = new (std::nothrow) __Array();
    return autoreleasedOrNull(array, array && array->initWithCapacity(kDefaultCapacity));
}

__Array* __Array::create(Ref* object, ...)
{
    va_list args;
    va_start(args, object);
    auto* array = new (std::nothrow) __Array();
    // The outcome is stored first because va_end has to run whether or not the init succeeded.
    const bool initialised = array && array->initWithObjectList(object, args);
    va_end(args);
    return autoreleasedOrNull(array, initialised);
}

__Array* __Array::createWithObject(Ref* object)
{
    auto* array = new (std::nothrow) __Array();
    return autoreleasedOrNull(array, array && array->initWithObject(object));
}

__Array* __Array::createWithCapacity(int64_t capacity)
{
    auto* array = new (std::nothrow) __Array();
    return autoreleasedOrNull(array, array && array->initWithCapacity(capacity));
}

__Array* __Array::createWithArray(__Array* otherArray)
{
    return otherArray ? otherArray->clone() : nullptr;
}

__Array* __Array::createWithContentsOfFile(const std::string& fileName)
{
    __Array* array = createWithContentsOfFileThreadSafe(fileName);
    if (array != nullptr)
        array->autorelease();
    return array;
}

__Array* __Array::createWithContentsOfFileThreadSafe(const std::string& fileName)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    const ValueVector values = fileUtils ? fileUtils->getValueVectorFromFile(fileName) : ValueVector();

    auto* array = new (std::nothrow) __Array();
    // An empty value list asks for capacity 0, which klArrayNew turns into its default of 7 slots.
    if (array == nullptr || !array->initWithCapacity(static_cast<int64_t>(values.size())))
    {
        delete array;
        return nullptr;
    }
    for (const Value& value : values)
    {
        // Not autoreleased: this may run off the main thread, away from any pool.
        auto* text = new (std::nothrow) __String(value.asString());
        if (text == nullptr)
            continue;
        // addObject takes the array's own reference, so the one from new is dropped straight
        // after. If the array could not grow, that same release frees the text.
        array->addObject(text);
        text->release();
    }
    return array;
}

// The fresh block is installed before the old one is freed, because freeing releases entries and a
// destructor reaching back into this array must find a valid block. A null fresh leaves the
// present data in place.
bool __Array::replaceData(klArray* fresh)
{
    if (fresh == nullptr)
        return false;
    klArray* old = data;
    data = fresh;
    klArrayFree(old);
    return true;
}

bool __Array::init()
{
    return initWithCapacity(kDefaultCapacity);
}

bool __Array::initWithObject(Ref* object)
{
    if (!initWithCapacity(kDefaultCapacity))
        return false;
    addObject(object);
    return true;
}

bool __Array::initWithObjects(Ref* object, ...)
{
    va_list args;
    va_start(args, object);
    const bool initialised = initWithObjectList(object, args);
    va_end(args);
    return initialised;
}

// Appends up to the null terminator, which is not stored. The block starts with one slot and
// doubles on demand, so three objects take its capacity from 1 to 2 to 4. Entries are retained
// here before replaceData releases the old ones, so objects held only by the old data survive.
bool __Array::initWithObjectList(Ref* object, va_list args)
{
    if (object == nullptr)
        return false;
    klArray* fresh = klArrayNew(1);
    if (fresh == nullptr)
        return false;
    for (Ref* entry = object; entry != nullptr; entry = va_arg(args, Ref*))
        klArrayAppendObjectWithResize(fresh, entry);
    return replaceData(fresh);
}

bool __Array::initWithCapacity(int64_t capacity)
{
    return replaceData(klArrayNew(capacity));
}

// Shares the other array's entries by retaining them, whereas createWithArray clones them.
bool __Array::initWithArray(__Array* otherArray)
{
    if (otherArray == nullptr)
        return false;
    // Filled before the old data goes, so an array can be initialised from itself.
    klArray* fresh = klArrayNew(otherArray->data->count);
    if (fresh == nullptr)
        return false;
    klArrayAppendArrayWithResize(fresh, otherArray->data);
    return replaceData(fresh);
}

int64_t __Array::getIndexOfObject(Ref* object) const
{
    return klArrayGetIndexOfObject(data, object);
}

bool __Array::containsObject(Ref* object) const
{
    return klArrayContainsObject(data, object);
}

Ref* __Array::getRandomObject()
{
    if (data->count == 0)
        return nullptr;

    float r = static_cast<float>(std::rand()) / 2147483648.0f;
    // A draw of 2147483647 rounds up to 2147483648 as a float, which makes r exactly 1.0; it is
    // sent to entry 0. In the ordinary case, count 5 with r 0.5 gives 2.5, cut to index 2.
    if (r == 1.0f)
        r = 0.0f;
    int64_t index = static_cast<int64_t>(static_cast<float>(data->count) * r);
    // Float rounding can land on count for large arrays.
    index = std::min(index, data->count - 1);
    return data->items[index];
}

bool __Array::isEqualToArray(__Array* otherArray)
{
    // Ruling out a shorter other array keeps the loop's reads inside its count.
    if (otherArray == nullptr || otherArray->data->count < data->count)
        return false;
    for (int64_t i = 0; i < data->count; ++i)
    {
        if (data->items[i] != otherArray->data->items[i])
            return false;
    }
    return true;
}

void __Array::addObject(Ref* object)
{
    klArrayAppendObjectWithResize(data, object);
}

void __Array::addObjectsFromArray(__Array* otherArray)
{
    if (otherArray != nullptr)
        klArrayAppendArrayWithResize(data, otherArray->data);
}

void __Array::insertObject(Ref* object, int64_t index)
{
    klArrayInsertObjectAtIndex(data, object, index);
}

// Overwrites a slot without changing count. The index is not checked here and must lie between 0
// and count - 1.
void __Array::setObject(Ref* object, int64_t index)
{
    Ref*& slot = data->items[index];
    if (slot == object)
        return;
    // Retain before releasing: the old entry may be what keeps the new one alive.
    if (object != nullptr)
        object->retain();
    // The slot is filled before the release, so a destructor that reads the array finds the new
    // entry.
    Ref* old = slot;
    slot = object;
    if (old != nullptr)
        old->release();
}

void __Array::removeLastObject(bool releaseObj)
{
    // An empty array would produce index -1, which klArrayRemoveObjectAtIndex does not accept.
    if (data->count == 0)
        return;
    klArrayRemoveObjectAtIndex(data, data->count - 1, releaseObj);
}

void __Array::removeObject(Ref* object, bool releaseObj)
{
    klArrayRemoveObject(data, object, releaseObj);
}

// With releaseObj false the entry leaves the array but its reference stays outstanding, and the
// caller takes over releasing it.
void __Array::removeObjectAtIndex(int64_t index, bool releaseObj)
{
    klArrayRemoveObjectAtIndex(data, index, releaseObj);
}

void __Array::removeObjectsInArray(__Array* otherArray)
{
    if (otherArray != nullptr)
        klArrayRemoveArray(data, otherArray->data);
}

void __Array::removeAllObjects()
{
    klArrayRemoveAllObjects(data);
}

void __Array::fastRemoveObject(Ref* object)
{
    klArrayFastRemoveObject(data, object);
}

void __Array::fastRemoveObjectAtIndex(int64_t index)
{
    klArrayFastRemoveObjectAtIndex(data, index);
}

// Both objects must be found before anything moves. With duplicates, the first occurrence takes
// part.
void __Array::exchangeObject(Ref* object1, Ref* object2)
{
    const int64_t index1 = klArrayGetIndexOfObject(data, object1);
    if (index1 == -1)
        return;
    const int64_t index2 = klArrayGetIndexOfObject(data, object2);
    if (index2 == -1)
        return;
    klArraySwapObjectsAtIndexes(data, index1, index2);
}

void __Array::exchangeObjectAtIndex(int64_t index1, int64_t index2)
{
    klArraySwapObjectsAtIndexes(data, index1, index2);
}

// Inserting moves the old entry to index + 1, where it is then removed: x at 1 in [a, b, c] gives
// [a, x, b, c], then [a, x, c]. The new object is thus retained before the old one is released.
void __Array::replaceObjectAtIndex(int64_t index, Ref* object, bool /*releaseObject*/)
{
    klArrayInsertObjectAtIndex(data, object, index);
    klArrayRemoveObjectAtIndex(data, index + 1);
}

void __Array::reverseObjects()
{
    if (data->count < 2)
        return;
    // Five entries give half 2: 0 swaps with 4 and 1 with 3, while the middle one stays.
    const int64_t half = data->count / 2;
    for (int64_t i = 0; i < half; ++i)
        klArraySwapObjectsAtIndexes(data, i, data->count - 1 - i);
}

void __Array::reduceMemoryFootprint()
{
    klArrayShrink(data);
}

void __Array::acceptVisitor(DataVisitor& visitor)
{
    visitor.visit(this);
}

// Nested arrays are cloned recursively. Entries that are not Clonable are left out, so the copy
// can be shorter and its indexes can differ.
__Array* __Array::clone() const
{
    auto* copy = new (std::nothrow) __Array();
    if (copy == nullptr || !copy->initWithCapacity(std::max<int64_t>(data->count, 1)))
    {
        delete copy;
        return nullptr;
    }
    copy->autorelease();

    for (int64_t i = 0; i < data->count; ++i)
    {
        Ref* entry = data->items[i];
        // A null entry ends the copying, whatever follows it.
        if (entry == nullptr)
            break;
        auto* clonable = dynamic_cast<Clonable*>(entry);
        if (clonable == nullptr)
            continue;
        // Clones made by this class and __String come autoreleased, so the reference addObject
        // takes is the copy's own.
        if (auto* entryCopy = dynamic_cast<Ref*>(clonable->clone()))
            copy->addObject(entryCopy);
    }
    return copy;
}

} // namespace kiln
