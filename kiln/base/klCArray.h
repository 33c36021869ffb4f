#pragma once

#include <cstdint>

namespace kiln {

class Ref;

// Growable plain array of Ref pointers. Each entry in use owns one reference
// on its object. The scheduler and the action manager keep their per-target
// lists in it because it is cheap to walk while entries are being removed.
// The items block is allocated with calloc/realloc.
typedef struct _ccArray
{
    int64_t count;    // entries in use
    int64_t capacity; // slots allocated
    Ref** items;
} klArray;

// Same layout for untyped pointers; nothing is retained. The items block is
// allocated with malloc/realloc.
typedef struct _ccCArray
{
    int64_t count;
    int64_t capacity;
    void** items;
} klCArray;

// --- klArray -----------------------------------------------------------------

// A capacity of 0 (or less) gives 7. Null when memory runs out.
klArray* klArrayNew(int64_t capacity);
// Releases every object, frees the array and sets the pointer to null.
void klArrayFree(klArray*& arr);
void klArrayDoubleCapacity(klArray* arr);
// Doubles the capacity until count + extra entries fit.
void klArrayEnsureExtraCapacity(klArray* arr, int64_t extra);
// Trims the capacity to the count (at least 1).
void klArrayShrink(klArray* arr);

// -1 when the object is not in the array.
int64_t klArrayGetIndexOfObject(klArray* arr, Ref* object);
bool klArrayContainsObject(klArray* arr, Ref* object);

// The non-resizing appends need room; the caller makes it first.
void klArrayAppendObject(klArray* arr, Ref* object);
void klArrayAppendObjectWithResize(klArray* arr, Ref* object);
void klArrayAppendArray(klArray* arr, klArray* plusArr);
void klArrayAppendArrayWithResize(klArray* arr, klArray* plusArr);
void klArrayInsertObjectAtIndex(klArray* arr, Ref* object, int64_t index);
void klArraySwapObjectsAtIndexes(klArray* arr, int64_t index1, int64_t index2);

void klArrayRemoveAllObjects(klArray* arr);
void klArrayRemoveObjectAtIndex(klArray* arr, int64_t index, bool releaseObj = true);
// Moves the last entry into the freed slot: the order is not kept.
void klArrayFastRemoveObjectAtIndex(klArray* arr, int64_t index);
void klArrayFastRemoveObject(klArray* arr, Ref* object);
void klArrayRemoveObject(klArray* arr, Ref* object, bool releaseObj = true);
// Removes the first occurrence of each entry of minusArr, in its order.
void klArrayRemoveArray(klArray* arr, klArray* minusArr);
// Removes every occurrence of every entry of minusArr, keeping the order of the rest.
void klArrayFullRemoveArray(klArray* arr, klArray* minusArr);

// --- klCArray ----------------------------------------------------------------

// A capacity of 0 (or less) gives 7; the items are left uninitialised.
klCArray* klCArrayNew(int64_t capacity);
void klCArrayFree(klCArray* arr);
void klCArrayDoubleCapacity(klCArray* arr);
void klCArrayEnsureExtraCapacity(klCArray* arr, int64_t extra);

// -1 when the value is not in the array.
int64_t klCArrayGetIndexOfValue(klCArray* arr, void* value);
bool klCArrayContainsValue(klCArray* arr, void* value);

void klCArrayInsertValueAtIndex(klCArray* arr, void* value, int64_t index);
// Keeps one free slot after every append, so an append never needs a check.
void klCArrayAppendValue(klCArray* arr, void* value);
void klCArrayAppendValueWithResize(klCArray* arr, void* value);
void klCArrayAppendArray(klCArray* arr, klCArray* plusArr);
void klCArrayAppendArrayWithResize(klCArray* arr, klCArray* plusArr);

void klCArrayRemoveAllValues(klCArray* arr);
void klCArrayRemoveValueAtIndex(klCArray* arr, int64_t index);
void klCArrayFastRemoveValueAtIndex(klCArray* arr, int64_t index);
void klCArrayRemoveValue(klCArray* arr, void* value);
void klCArrayRemoveArray(klCArray* arr, klCArray* minusArr);
void klCArrayFullRemoveArray(klCArray* arr, klCArray* minusArr);

} // namespace kiln
