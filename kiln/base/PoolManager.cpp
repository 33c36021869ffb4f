#include "base/PoolManager.h"

#include <new>

namespace kiln {

PoolManager* PoolManager::s_singleInstance = nullptr;

PoolManager* PoolManager::getInstance()
{
    if (s_singleInstance == nullptr)
    {
        s_singleInstance = new (std::nothrow) PoolManager();
        // The first pool pushes itself and is owned by the manager from now on.
        new (std::nothrow) AutoreleasePool("kiln autorelease pool");
    }
    return s_singleInstance;
}

void PoolManager::destroyInstance()
{
    delete s_singleInstance;
    s_singleInstance = nullptr;
}

PoolManager::PoolManager()
{
    _releasePoolStack.reserve(10);
}

PoolManager::~PoolManager()
{
    // Each pool pops itself from the stack when it is deleted.
    while (!_releasePoolStack.empty())
        delete _releasePoolStack.back();
}

AutoreleasePool* PoolManager::getCurrentPool() const
{
    return _releasePoolStack.back();
}

bool PoolManager::isObjectInPools(Ref* object) const
{
    for (const AutoreleasePool* pool : _releasePoolStack)
    {
        if (pool->contains(object))
            return true;
    }
    return false;
}

void PoolManager::push(AutoreleasePool* pool)
{
    _releasePoolStack.push_back(pool);
}

void PoolManager::pop()
{
    _releasePoolStack.pop_back();
}

} // namespace kiln
