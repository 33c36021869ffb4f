#pragma once

#include <vector>

#include "base/AutoreleasePool.h"

namespace kiln {

class Ref;

// The singleton stack of autorelease pools; its top is the current pool.
class PoolManager
{
public:
    static PoolManager* getInstance();
    static void destroyInstance();

    AutoreleasePool* getCurrentPool() const;
    bool isObjectInPools(Ref* object) const;

    ~PoolManager();

private:
    friend class AutoreleasePool;

    PoolManager();
    void push(AutoreleasePool* pool);
    void pop();

    static PoolManager* s_singleInstance;
    std::vector<AutoreleasePool*> _releasePoolStack;
};

} // namespace kiln
