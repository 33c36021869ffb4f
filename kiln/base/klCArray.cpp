/*
 * Implements two growable pointer arrays over shared templates: klArray, which retains the Ref
 * objects it stores, and klCArray, which stores plain pointers and leaves their ownership alone.
 * Entries occupy slots 0 to count - 1, and slots beyond that must not be read. Growth doubles the
 * capacity through realloc; if it fails, the block stays as it was and the adding functions
 * recheck the room before they write. Removals from a klArray take the entry out before releasing
 * it, because a release can run a destructor that comes back to the same array.
 */
#include "base/klCArray.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"
#include "base/Ref.h"

namespace kiln {

namespace {

constexpr int64_t kDefaultCapacity = 7;

// Grows (or shrinks) an items block to newCapacity slots. On failure the old
// block stays in place and false is returned, so no entry is ever lost.
template <typename Item>
bool resizeItems(Item**& items, int64_t& capacity, int64_t newCapacity, bool zeroNewSlots)
{
    // The result goes to a separate pointer because realloc returns null on failure while the old
    // block lives on. The callers here ask for at least one slot, as a size of zero could free the
    // block.
    void* grown = std::realloc(items, static_cast<size_t>(newCapacity) * sizeof(Item*));
    if (grown == nullptr)
    {
        log("klArray: cannot resize items from %lld to %lld slots",
            static_cast<long long>(capacity), static_cast<long long>(newCapacity));
        return false;
    }
    items = static_cast<Item**>(grown);
    // Only the slots gained are cleared. Removals do not clear theirs, so a slot past count can
    // still hold an old pointer.
    if (zeroNewSlots && newCapacity > capacity)
        std::memset(items + capacity, 0, static_cast<size_t>(newCapacity - capacity) * sizeof(Item*));
    capacity = newCapacity;
    return true;
}

template <typename Item>
void doubleCapacity(Item**& items, int64_t& capacity, bool zeroNewSlots)
{
    // A capacity of 0 can only come from a hand-built record; doubling it
    // would never make room.
    resizeItems(items, capacity, capacity > 0 ? capacity * 2 : 1, zeroNewSlots);
}

// Doubles until extra more entries fit: count 7, capacity 7 and extra 10 go from 7 to 14 to 28,
// since 17 are needed. It reports no failure, so callers must compare count and capacity again.
template <typename Item>
void ensureExtraCapacity(Item**& items, int64_t count, int64_t& capacity, int64_t extra, bool zeroNewSlots)
{
    while (capacity < count + extra)
    {
        const int64_t before = capacity;
        doubleCapacity(items, capacity, zeroNewSlots);
        // An unchanged capacity means the allocation failed; without this exit the loop would not
        // end.
        if (capacity == before)
            return;
    }
}

// Linear search by address that returns the first match. Taking the entry as const void* lets one
// template serve both Ref* and void* items.
template <typename Item>
int64_t indexOf(Item** items, int64_t count, const void* entry)
{
    for (int64_t i = 0; i < count; ++i)
    {
        if (items[i] == entry)
            return i;
    }
    return -1;
}

// Closes the gap at index by moving the later entries down one place.
template <typename Item>
void closeGap(Item** items, int64_t& count, int64_t index)
{
    // With count lowered first, remaining is the number of entries behind the gap: 5 entries and
    // index 1 leave count 4 and move 3. Removing the last entry moves nothing. The pointer at
    // index is overwritten, so a caller that needs it must read it beforehand.
    --count;
    const int64_t remaining = count - index;
    if (remaining > 0)
        std::memmove(items + index, items + index + 1, static_cast<size_t>(remaining) * sizeof(Item*));
}

// Opens a gap at index by moving the entries from it up one place.
template <typename Item>
void openGap(Item** items, int64_t count, int64_t index)
{
    // The caller must have made sure of a free slot and raises count itself. With 4 entries and
    // index 1, slots 1 to 3 move to 2 to 4; the ranges overlap, hence memmove.
    const int64_t remaining = count - index;
    if (remaining > 0)
        std::memmove(items + index + 1, items + index, static_cast<size_t>(remaining) * sizeof(Item*));
}

void releaseIfSet(Ref* object)
{
    if (object != nullptr)
        object->release();
}

} // namespace

// --- klArray -----------------------------------------------------------------

klArray* klArrayNew(int64_t capacity)
{
    if (capacity <= 0)
        capacity = kDefaultCapacity;

    auto* arr = static_cast<klArray*>(std::malloc(sizeof(klArray)));
    if (arr == nullptr)
    {
        log("klArrayNew: cannot allocate an array of capacity %lld", static_cast<long long>(capacity));
        return nullptr;
    }
    arr->count = 0;
    arr->capacity = capacity;
    arr->items = static_cast<Ref**>(std::calloc(static_cast<size_t>(capacity), sizeof(Ref*)));
    if (arr->items == nullptr)
    {
        log("klArrayNew: cannot allocate an array of capacity %lld", static_cast<long long>(capacity));
        // The record is freed as well, so a caller gets either a complete array or null.
        std::free(arr);
        return nullptr;
    }
    return arr;
}

// Entries are released while the block is still whole, so that destructors can still reach it. The
// pointer is taken by reference and set to null, which makes a second call with the same variable
// do nothing.
void klArrayFree(klArray*& arr)
{
    if (arr == nullptr)
        return;
    klArrayRemoveAllObjects(arr);
    std::free(arr->items);
    std::free(arr);
    arr = nullptr;
}

void klArrayDoubleCapacity(klArray* arr)
{
    doubleCapacity(arr->items, arr->capacity, true);
}

void klArrayEnsureExtraCapacity(klArray* arr, int64_t extra)
{
    ensureExtraCapacity(arr->items, arr->count, arr->capacity, extra, true);
}

void klArrayShrink(klArray* arr)
{
    // Nothing to gain when the block is full or already at its minimum of one slot. Otherwise 3
    // entries in 14 slots shrink to 3 slots, and an empty array keeps 1.
    if (arr->count >= arr->capacity || (arr->capacity == 1 && arr->count == 0))
        return;
    resizeItems(arr->items, arr->capacity, arr->count > 0 ? arr->count : 1, false);
}

int64_t klArrayGetIndexOfObject(klArray* arr, Ref* object)
{
    return indexOf(arr->items, arr->count, object);
}

bool klArrayContainsObject(klArray* arr, Ref* object)
{
    return klArrayGetIndexOfObject(arr, object) != -1;
}

// Does not grow the array: the caller must provide a free slot, and the assert checks that only in
// builds without NDEBUG. A null object is stored as an entry and counted.
void klArrayAppendObject(klArray* arr, Ref* object)
{
    assert(arr->count < arr->capacity && "klArrayAppendObject needs a free slot");
    if (object != nullptr)
        object->retain();
    arr->items[arr->count] = object;
    ++arr->count;
}

void klArrayAppendObjectWithResize(klArray* arr, Ref* object)
{
    klArrayEnsureExtraCapacity(arr, 1);
    // If growing failed the object is neither stored nor retained, and the caller is not told.
    if (arr->count >= arr->capacity)
        return;
    klArrayAppendObject(arr, object);
}

void klArrayAppendArray(klArray* arr, klArray* plusArr)
{
    // Read the count once: appending an array to itself copies what it held.
    const int64_t plusCount = plusArr->count;
    for (int64_t i = 0; i < plusCount; ++i)
        klArrayAppendObject(arr, plusArr->items[i]);
}

void klArrayAppendArrayWithResize(klArray* arr, klArray* plusArr)
{
    klArrayEnsureExtraCapacity(arr, plusArr->count);
    // All or nothing: unless the whole of plusArr fits, no entry is added. When both arguments are
    // the same array, the growth above has already made room for twice its count.
    if (arr->capacity - arr->count < plusArr->count)
        return;
    klArrayAppendArray(arr, plusArr);
}

// An index equal to count appends. The object is retained only once there is room for it, so a
// failed growth leaves its reference count alone.
void klArrayInsertObjectAtIndex(klArray* arr, Ref* object, int64_t index)
{
    assert(index >= 0 && index <= arr->count && "klArrayInsertObjectAtIndex: index out of range");
    klArrayEnsureExtraCapacity(arr, 1);
    if (arr->count >= arr->capacity)
        return;
    openGap(arr->items, arr->count, index);
    if (object != nullptr)
        object->retain();
    arr->items[index] = object;
    ++arr->count;
}

// The pointers only trade places, so no reference count changes. The indexes are not checked and
// must both be below count.
void klArraySwapObjectsAtIndexes(klArray* arr, int64_t index1, int64_t index2)
{
    Ref* first = arr->items[index1];
    arr->items[index1] = arr->items[index2];
    arr->items[index2] = first;
}

void klArrayRemoveAllObjects(klArray* arr)
{
    // The count drops before each release so that a destructor reaching back
    // into the array sees only live entries.
    while (arr->count > 0)
    {
        // Entries go from last to first and the capacity is kept. Since count is read again on
        // each pass, an entry added by a destructor is released too.
        --arr->count;
        releaseIfSet(arr->items[arr->count]);
    }
}

void klArrayRemoveObjectAtIndex(klArray* arr, int64_t index, bool releaseObj)
{
    assert(index >= 0 && index < arr->count && "klArrayRemoveObjectAtIndex: index out of range");
    Ref* removed = arr->items[index];
    // The gap is closed before the release, so a destructor finds the array without the entry.
    // With releaseObj false the array's reference passes to the caller.
    closeGap(arr->items, arr->count, index);
    if (releaseObj)
        releaseIfSet(removed);
}

// Fills the hole with the last entry instead of moving the rest, which takes constant time but
// changes the order: removing index 1 from [a, b, c, d] gives [a, d, c]. For the last entry the
// slot is written with its own value.
void klArrayFastRemoveObjectAtIndex(klArray* arr, int64_t index)
{
    assert(index >= 0 && index < arr->count && "klArrayFastRemoveObjectAtIndex: index out of range");
    Ref* removed = arr->items[index];
    --arr->count;
    arr->items[index] = arr->items[arr->count];
    releaseIfSet(removed);
}

void klArrayFastRemoveObject(klArray* arr, Ref* object)
{
    const int64_t index = klArrayGetIndexOfObject(arr, object);
    if (index != -1)
        klArrayFastRemoveObjectAtIndex(arr, index);
}

void klArrayRemoveObject(klArray* arr, Ref* object, bool releaseObj)
{
    const int64_t index = klArrayGetIndexOfObject(arr, object);
    if (index != -1)
        klArrayRemoveObjectAtIndex(arr, index, releaseObj);
}

// Takes out one occurrence for each entry of minusArr, so [a, a, b] minus [a] leaves [a, b].
// klArrayFullRemoveArray would leave [b].
void klArrayRemoveArray(klArray* arr, klArray* minusArr)
{
    for (int64_t i = 0; i < minusArr->count; ++i)
        klArrayRemoveObject(arr, minusArr->items[i]);
}

void klArrayFullRemoveArray(klArray* arr, klArray* minusArr)
{
    // Compact in place first and release afterwards, so no release can see
    // the array half-compacted.
    int64_t kept = 0;
    int64_t removed = 0;
    // Sized for the case that all entries go. At least one slot is requested, since malloc may
    // answer a size of zero with null, which would look like a failure.
    Ref** removedItems = static_cast<Ref**>(std::malloc(static_cast<size_t>(arr->count > 0 ? arr->count : 1) * sizeof(Ref*)));
    if (removedItems == nullptr)
    {
        log("klArrayFullRemoveArray: cannot allocate scratch space for %lld entries", static_cast<long long>(arr->count));
        return;
    }
    for (int64_t i = 0; i < arr->count; ++i)
    {
        Ref* entry = arr->items[i];
        if (klArrayContainsObject(minusArr, entry))
            removedItems[removed++] = entry;
        else
            arr->items[kept++] = entry;
    }
    arr->count = kept;
    for (int64_t i = 0; i < removed; ++i)
        releaseIfSet(removedItems[i]);
    std::free(removedItems);
}

// --- klCArray ----------------------------------------------------------------

klCArray* klCArrayNew(int64_t capacity)
{
    if (capacity <= 0)
        capacity = kDefaultCapacity;

    auto* arr = static_cast<klCArray*>(std::malloc(sizeof(klCArray)));
    if (arr == nullptr)
    {
        log("klCArrayNew: cannot allocate an array of capacity %lld", static_cast<long long>(capacity));
        return nullptr;
    }
    arr->count = 0;
    arr->capacity = capacity;
    // Unlike klArrayNew, this leaves the slots uninitialised.
    arr->items = static_cast<void**>(std::malloc(static_cast<size_t>(capacity) * sizeof(void*)));
    if (arr->items == nullptr)
    {
        log("klCArrayNew: cannot allocate an array of capacity %lld", static_cast<long long>(capacity));
        std::free(arr);
        return nullptr;
    }
    return arr;
}

// Stored pointers are not freed; they remain the caller's concern. The array pointer is taken by
// value, so the caller's variable still holds the old address and must not be used again.
void klCArrayFree(klCArray* arr)
{
    if (arr == nullptr)
        return;
    std::free(arr->items);
    std::free(arr);
}

void klCArrayDoubleCapacity(klCArray* arr)
{
    doubleCapacity(arr->items, arr->capacity, false);
}

void klCArrayEnsureExtraCapacity(klCArray* arr, int64_t extra)
{
    ensureExtraCapacity(arr->items, arr->count, arr->capacity, extra, false);
}

int64_t klCArrayGetIndexOfValue(klCArray* arr, void* value)
{
    return indexOf(arr->items, arr->count, value);
}

bool klCArrayContainsValue(klCArray* arr, void* value)
{
    return klCArrayGetIndexOfValue(arr, value) != -1;
}

void klCArrayInsertValueAtIndex(klCArray* arr, void* value, int64_t index)
{
    assert(index >= 0 && index <= arr->count && "klCArrayInsertValueAtIndex: index out of range");
    // Appends keep one slot free, so one more entry always fits once the
    // last free slot is about to be taken.
    if (arr->count + 1 >= arr->capacity)
        klCArrayDoubleCapacity(arr);
    if (arr->count >= arr->capacity)
        return;
    openGap(arr->items, arr->count, index);
    arr->items[index] = value;
    ++arr->count;
}

// Grows after storing as well as before, so a slot is normally free on return: the seventh value
// in 7 slots raises the capacity to 14. If that later growth fails the value is still stored, and
// the next call tries again.
void klCArrayAppendValue(klCArray* arr, void* value)
{
    if (arr->count >= arr->capacity)
    {
        klCArrayDoubleCapacity(arr);
        if (arr->count >= arr->capacity)
            return;
    }
    arr->items[arr->count] = value;
    ++arr->count;
    if (arr->count >= arr->capacity)
        klCArrayDoubleCapacity(arr);
}

void klCArrayAppendValueWithResize(klCArray* arr, void* value)
{
    klCArrayEnsureExtraCapacity(arr, 1);
    klCArrayAppendValue(arr, value);
}

void klCArrayAppendArray(klCArray* arr, klCArray* plusArr)
{
    // The count is read once so that appending an array to itself ends. The items pointer is read
    // on each pass, because growth may move the block. Values that find no room are dropped one by
    // one, unlike the all-or-nothing klArrayAppendArrayWithResize.
    const int64_t plusCount = plusArr->count;
    for (int64_t i = 0; i < plusCount; ++i)
        klCArrayAppendValue(arr, plusArr->items[i]);
}

void klCArrayAppendArrayWithResize(klCArray* arr, klCArray* plusArr)
{
    // Reserving up front saves repeated growth in the loop, but the last append can still double
    // the block once more when it becomes full.
    klCArrayEnsureExtraCapacity(arr, plusArr->count);
    klCArrayAppendArray(arr, plusArr);
}

void klCArrayRemoveAllValues(klCArray* arr)
{
    arr->count = 0;
}

void klCArrayRemoveValueAtIndex(klCArray* arr, int64_t index)
{
    assert(index >= 0 && index < arr->count && "klCArrayRemoveValueAtIndex: index out of range");
    closeGap(arr->items, arr->count, index);
}

void klCArrayFastRemoveValueAtIndex(klCArray* arr, int64_t index)
{
    assert(index >= 0 && index < arr->count && "klCArrayFastRemoveValueAtIndex: index out of range");
    // Lowering count first makes it the index of the last value, which then fills the hole. The
    // order of the values is not kept.
    --arr->count;
    arr->items[index] = arr->items[arr->count];
}

void klCArrayRemoveValue(klCArray* arr, void* value)
{
    const int64_t index = klCArrayGetIndexOfValue(arr, value);
    if (index != -1)
        klCArrayRemoveValueAtIndex(arr, index);
}

// Drops one occurrence for each value listed in minusArr; further duplicates stay.
void klCArrayRemoveArray(klCArray* arr, klCArray* minusArr)
{
    for (int64_t i = 0; i < minusArr->count; ++i)
        klCArrayRemoveValue(arr, minusArr->items[i]);
}

// Drops all occurrences and keeps the order: [a, b, a, c] minus [a] gives [b, c]. With nothing to
// release, it compacts in place without the scratch block that klArrayFullRemoveArray needs.
void klCArrayFullRemoveArray(klCArray* arr, klCArray* minusArr)
{
    int64_t kept = 0;
    for (int64_t i = 0; i < arr->count; ++i)
    {
        if (!klCArrayContainsValue(minusArr, arr->items[i]))
            arr->items[kept++] = arr->items[i];
    }
    arr->count = kept;
}

} // namespace kiln
