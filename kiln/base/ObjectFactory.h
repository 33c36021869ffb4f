#pragma once

#include <functional>
#include <string>
#include <unordered_map>

namespace kiln {

class Ref;

// A registry from class names to creator functions, so that objects can be
// made from a name held in data. Classes register through a static TInfo
// record, which registers itself when it is constructed at program start.
//
// The engine is a static library: a record in an object file that nothing
// else refers to is left out by the linker, and its class with it. An engine
// class that registers is therefore named from ObjectFactory::getInstance
// (take the address of its record there), which keeps the record in every
// program that uses the factory.
class ObjectFactory
{
public:
    typedef Ref* (*Instance)();
    typedef std::function<Ref*()> InstanceFunc;

    struct TInfo
    {
        // Does not register.
        TInfo();
        // Both register a copy of the record with the factory.
        TInfo(const std::string& type, Instance ins);
        TInfo(const std::string& type, const InstanceFunc& ins);
        TInfo(const TInfo& t);
        TInfo& operator=(const TInfo& t);
        // Empties the record; the factory's copy stays.
        ~TInfo();

        std::string _class;
        Instance _fun;
        InstanceFunc _func;
    };

    typedef std::unordered_map<std::string, TInfo> FactoryMap;

    // Created on first call, with an empty registry.
    static ObjectFactory* getInstance();
    static void destroyInstance();

    virtual ~ObjectFactory();

    // The first registration of a name wins; later ones are ignored.
    void registerType(const TInfo& t);
    // The creator's result, or null when none is registered under the name.
    // An unknown name is remembered with an empty record.
    Ref* createObject(const std::string& name);

protected:
    ObjectFactory();

private:
    FactoryMap _typeMap;

    static ObjectFactory* _sharedFactory;
};

} // namespace kiln
