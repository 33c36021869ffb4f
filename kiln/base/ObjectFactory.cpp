/*
 * Maps class names to creator functions and calls the matching one on request. A TInfo built with
 * a name and a creator registers itself in its constructor, which creates the factory if needed;
 * the map stores a copy, so the factory does not depend on the original record.
 */
#include "base/ObjectFactory.h"

#include <new>

#include "ui/UILayout.h"
#include "ui/UIListView.h"
#include "ui/UIPageView.h"
#include "ui/UIScrollView.h"

namespace kiln {

// Set to null before any constructor runs, so static records in other files can already call
// getInstance at start-up.
ObjectFactory* ObjectFactory::_sharedFactory = nullptr;

ObjectFactory::TInfo::TInfo()
    : _fun(nullptr)
{
}

ObjectFactory::TInfo::TInfo(const std::string& type, Instance ins)
    : _class(type)
    , _fun(ins)
{
    ObjectFactory::getInstance()->registerType(*this);
}

ObjectFactory::TInfo::TInfo(const std::string& type, const InstanceFunc& ins)
    : _class(type)
    , _fun(nullptr)
    , _func(ins)
{
    ObjectFactory::getInstance()->registerType(*this);
}

// Must not register: registerType makes its stored copy through this constructor.
ObjectFactory::TInfo::TInfo(const TInfo& t)
    : _class(t._class)
    , _fun(t._fun)
    , _func(t._func)
{
}

ObjectFactory::TInfo& ObjectFactory::TInfo::operator=(const TInfo& t)
{
    _class = t._class;
    _fun = t._fun;
    _func = t._func;
    return *this;
}

ObjectFactory::TInfo::~TInfo()
{
    _class.clear();
    _fun = nullptr;
    _func = nullptr;
}

ObjectFactory* ObjectFactory::getInstance()
{
    // Named here so that the linker keeps the records of the engine's own
    // registered classes (see the header); "used" keeps the compiler from
    // dropping the otherwise unread table.
    [[gnu::used]] static const void* const keptRecords[] = {&ui::Layout::__Type, &ui::ScrollView::__Type, &ui::ListView::__Type, &ui::PageView::__Type};
    if (_sharedFactory == nullptr)
        _sharedFactory = new (std::nothrow) ObjectFactory();
    return _sharedFactory;
}

void ObjectFactory::destroyInstance()
{
    delete _sharedFactory;
    // A later getInstance starts with an empty registry, because static records register only
    // once, when they are constructed.
    _sharedFactory = nullptr;
}

ObjectFactory::ObjectFactory() = default;

ObjectFactory::~ObjectFactory()
{
    _typeMap.clear();
}

void ObjectFactory::registerType(const TInfo& t)
{
    _typeMap.emplace(t._class, t);
}

Ref* ObjectFactory::createObject(const std::string& name)
{
    const TInfo& info = _typeMap[name];
    // The plain function pointer is tried first; each registering constructor fills just one of
    // the two.
    if (info._fun)
        return info._fun();
    if (info._func)
        return info._func();
    return nullptr;
}

} // namespace kiln
