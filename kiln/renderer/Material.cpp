/*
 * Holds one retained technique and makes itself that technique's parent, so a pass can climb from
 * technique to material to target node.
 */
#include "renderer/Material.h"

#include "base/Macros.h"
#include "renderer/Technique.h"

#include <new>

namespace kiln {

Material* Material::create()
{
    Material* material = new (std::nothrow) Material();
    if (material && material->init(nullptr))
    {
        material->autorelease();
        return material;
    }
    delete material;
    return nullptr;
}

Material::Material()
    : _target(nullptr)
    , _currentTechnique(nullptr)
{
}

Material::~Material()
{
    KL_SAFE_RELEASE(_currentTechnique);
}

void Material::setTechnique(Technique* technique)
{
    if (technique == _currentTechnique)
        return;
    // Retaining the new technique before releasing the old one keeps it alive if the old one held
    // its last reference.
    KL_SAFE_RETAIN(technique);
    KL_SAFE_RELEASE(_currentTechnique);
    _currentTechnique = technique;
    if (_currentTechnique)
        _currentTechnique->setParent(this);
}

} // namespace kiln
