#pragma once

#include <cstdint>

namespace kiln {

// Base of every reference-counted engine object. A new object has count 1;
// release() at count 1 deletes it through the virtual destructor.
class Ref
{
public:
    void retain();
    void release();
    // Hands one deferred release to the current autorelease pool.
    Ref* autorelease();
    unsigned int getReferenceCount() const;

    virtual ~Ref();

    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

protected:
    Ref();

public:
    unsigned int _referenceCount;
    unsigned int _ID;
    // Script-engine bookkeeping; only an installed script engine sets these.
    int _luaID;
    void* _scriptObject;
    bool _rooted;
    int _scriptType;
    bool _scriptOwned;
};

// The creators' common tail: an object whose initialiser succeeded goes to the
// autorelease pool; one that failed (or was never allocated) is deleted.
template <typename T, typename Init>
T* autoreleaseIfInitialised(T* object, Init init)
{
    if (object && init(object))
    {
        object->autorelease();
        return object;
    }
    delete object;
    return nullptr;
}

} // namespace kiln
