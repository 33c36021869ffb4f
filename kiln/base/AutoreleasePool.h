#pragma once

#include <string>
#include <vector>

namespace kiln {

class Ref;

// A list of pending releases. Adding does not retain; clear() releases each
// entry once. A new pool becomes the current pool until it is destroyed.
class AutoreleasePool
{
public:
    AutoreleasePool();
    explicit AutoreleasePool(const std::string& name);
    ~AutoreleasePool();

    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    void addObject(Ref* object);
    void clear();
    bool contains(Ref* object) const;
    void dump();

private:
    std::vector<Ref*> _managedObjectArray;
    std::string _name;
};

} // namespace kiln
