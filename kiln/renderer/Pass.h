#pragma once

#include "renderer/RenderState.h"

namespace kiln {

class GLProgramState;
class Mat4;
class Node;
class Technique;
class VertexAttribBinding;

// The render state of one drawing pass: adds the program state and the
// vertex-attribute binding. Its parent is the technique that owns it.
class Pass : public RenderState
{
public:
    static Pass* create(Technique* parent);
    static Pass* createWithGLProgramState(Technique* parent, GLProgramState* programState);

    GLProgramState* getGLProgramState() const { return _glProgramState; }
    void setGLProgramState(GLProgramState* glProgramState);

    void setVertexAttribBinding(VertexAttribBinding* binding);
    VertexAttribBinding* getVertexAttributeBinding() const { return _vertexAttribBinding; }

    // The program's GL name ^ the texture's (all bits set without one) ^ the
    // state block's hash.
    uint32_t getHash() const;

    // The attribute binding (when asked for), the program with the matrix and
    // its uniforms, then the render state of the whole chain.
    void bind(const Mat4& modelView);
    void bind(const Mat4& modelView, bool bindAttributes);
    // Puts GL back to the default state.
    void unbind();

    // A copy with a cloned program state and the same attribute binding.
    Pass* clone() const;

    // The node that the pass's material draws for.
    Node* getTarget() const;

protected:
    Pass();
    ~Pass() override;

    bool init(Technique* parent);
    bool initWithGLProgramState(Technique* parent, GLProgramState* glProgramState);

    GLProgramState* _glProgramState;
    VertexAttribBinding* _vertexAttribBinding;
};

} // namespace kiln
