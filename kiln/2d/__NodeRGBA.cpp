/*
 * Creates the node in two steps and returns it autoreleased, or null when either fails.
 */
#include "2d/__NodeRGBA.h"

#include <new>

namespace kiln {

__NodeRGBA* __NodeRGBA::create()
{
    auto* node = new (std::nothrow) __NodeRGBA();
    if (node && node->init())
    {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

} // namespace kiln
