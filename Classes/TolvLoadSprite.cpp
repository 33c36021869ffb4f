#include "TolvLoadSprite.h"

#include <new>

TolvLoadSprite* TolvLoadSprite::create(const std::string& filename, const kiln::Rect& rect)
{
    auto* entry = new (std::nothrow) TolvLoadSprite();
    if (entry && entry->initWithFile(filename, rect))
    {
        entry->autorelease();
        return entry;
    }
    delete entry;
    return nullptr;
}

TolvLoadSprite::~TolvLoadSprite() = default;
