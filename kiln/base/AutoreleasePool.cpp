#include "base/AutoreleasePool.h"

#include <algorithm>

#include "base/PoolManager.h"
#include "base/Ref.h"

namespace kiln {

namespace {
constexpr size_t kInitialPoolCapacity = 150;
}

AutoreleasePool::AutoreleasePool()
    : AutoreleasePool(std::string())
{
}

AutoreleasePool::AutoreleasePool(const std::string& name)
    : _name(name)
{
    _managedObjectArray.reserve(kInitialPoolCapacity);
    PoolManager::getInstance()->push(this);
}

AutoreleasePool::~AutoreleasePool()
{
    clear();
    PoolManager::getInstance()->pop();
}

void AutoreleasePool::addObject(Ref* object)
{
    _managedObjectArray.push_back(object);
}

void AutoreleasePool::clear()
{
    // Empty the pool before any release runs, so objects autoreleased by the
    // destructors below wait for the next clear.
    std::vector<Ref*> releasing;
    releasing.swap(_managedObjectArray);
    for (Ref* object : releasing)
        object->release();
}

bool AutoreleasePool::contains(Ref* object) const
{
    return std::find(_managedObjectArray.begin(), _managedObjectArray.end(), object) != _managedObjectArray.end();
}

void AutoreleasePool::dump()
{
}

} // namespace kiln
