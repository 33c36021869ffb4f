/*
 * Builds techniques in two phases, allocation and then init with the parent material, and links
 * added passes back to their technique.
 */
#include "renderer/Technique.h"

#include "renderer/Material.h"

#include <new>

namespace kiln {

Technique* Technique::create(Material* parent)
{
    Technique* technique = new (std::nothrow) Technique();
    if (technique && technique->init(parent))
    {
        technique->autorelease();
        return technique;
    }
    // Reached with null after a failed allocation, which delete accepts, or with an object whose
    // init failed.
    delete technique;
    return nullptr;
}

Technique::Technique()
{
}

Technique::~Technique()
{
}

void Technique::addPass(Pass* pass)
{
    if (!pass)
        return;
    pass->setParent(this);
    _passes.pushBack(pass);
}

Material* Technique::getMaterial() const
{
    // The unchecked cast relies on the parent being the material given to create.
    return static_cast<Material*>(_parent);
}

} // namespace kiln
