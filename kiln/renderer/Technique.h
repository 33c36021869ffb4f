#pragma once

#include "base/Vector.h"
#include "renderer/Pass.h"
#include "renderer/RenderState.h"

namespace kiln {

class Material;

// One way of drawing a material: its passes, drawn in order. Its parent
// render state is the material.
class Technique : public RenderState
{
public:
    static Technique* create(Material* parent);

    // The pass is retained; its parent becomes this technique.
    void addPass(Pass* pass);
    const Vector<Pass*>& getPasses() const { return _passes; }

    Material* getMaterial() const;

protected:
    Technique();
    ~Technique() override;

    Vector<Pass*> _passes;
};

} // namespace kiln
