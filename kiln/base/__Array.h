#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "base/Clonable.h"
#include "base/Ref.h"
#include "base/klCArray.h"

#if defined(__GNUC__)
#define KL_ARRAY_NULL_TERMINATED __attribute__((sentinel))
#else
#define KL_ARRAY_NULL_TERMINATED
#endif

namespace kiln {

class DataVisitor;

// The older reference-counted array object: a klArray inside a Ref. Kept for
// the deprecated string object; new code uses kiln::Vector.
class __Array : public Ref, public Clonable
{
public:
    static __Array* create();
    // The objects up to the terminating null; null when the first is null.
    static __Array* create(Ref* object, ...) KL_ARRAY_NULL_TERMINATED;
    static __Array* createWithObject(Ref* object);
    static __Array* createWithCapacity(int64_t capacity);
    // A clone of the other array (its clonable entries copied).
    static __Array* createWithArray(__Array* otherArray);
    // Every value of a property-list array file as a __String; a missing
    // file gives an empty array.
    static __Array* createWithContentsOfFile(const std::string& fileName);
    // As above but not autoreleased: the caller owns the one reference.
    static __Array* createWithContentsOfFileThreadSafe(const std::string& fileName);

    __Array();
    ~__Array() override;

    bool init();
    bool initWithObject(Ref* object);
    bool initWithObjects(Ref* object, ...) KL_ARRAY_NULL_TERMINATED;
    bool initWithCapacity(int64_t capacity);
    bool initWithArray(__Array* otherArray);

    int64_t getIndexOfObject(Ref* object) const;
    bool containsObject(Ref* object) const;
    // Null for an empty array.
    Ref* getRandomObject();
    // True when this array is a prefix of the other, entry for entry.
    bool isEqualToArray(__Array* otherArray);

    void addObject(Ref* object);
    void addObjectsFromArray(__Array* otherArray);
    void insertObject(Ref* object, int64_t index);
    void setObject(Ref* object, int64_t index);

    void removeLastObject(bool releaseObj = true);
    void removeObject(Ref* object, bool releaseObj = true);
    void removeObjectAtIndex(int64_t index, bool releaseObj = true);
    void removeObjectsInArray(__Array* otherArray);
    void removeAllObjects();
    void fastRemoveObject(Ref* object);
    void fastRemoveObjectAtIndex(int64_t index);

    void exchangeObject(Ref* object1, Ref* object2);
    void exchangeObjectAtIndex(int64_t index1, int64_t index2);
    // Always releases the replaced entry; releaseObject is kept for callers
    // written against the older signature.
    void replaceObjectAtIndex(int64_t index, Ref* object, bool releaseObject = true);
    void reverseObjects();
    void reduceMemoryFootprint();

    virtual void acceptVisitor(DataVisitor& visitor);
    __Array* clone() const override;

    // Owned by the array; null only before a successful init.
    klArray* data;

private:
    bool initWithObjectList(Ref* object, va_list args);
    // Installs a fresh klArray (false when it is null), dropping any earlier one.
    bool replaceData(klArray* fresh);
};

} // namespace kiln
