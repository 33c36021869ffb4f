#pragma once

#include "renderer/RenderState.h"

namespace kiln {

class Node;
class Technique;

// What a mesh command draws with: the node it draws for and the technique
// whose passes it binds. How materials are described is left to their users.
class Material : public RenderState
{
public:
    static Material* create();

    // Not retained: the node owns its material.
    void setTarget(Node* target) { _target = target; }
    Node* getTarget() const { return _target; }

    // The current technique, retained; its parent becomes this material.
    void setTechnique(Technique* technique);
    Technique* getTechnique() const { return _currentTechnique; }

protected:
    Material();
    ~Material() override;

    Node* _target;
    Technique* _currentTechnique;
};

} // namespace kiln
