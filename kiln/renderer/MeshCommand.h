#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "base/Types.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "renderer/RenderCommand.h"
#include "renderer/RenderState.h"

namespace kiln {

class GLProgramState;
class Material;

// Indexed geometry in its own GL buffers, drawn with a material's passes or
// with a program state and state block. Consecutive mesh commands of one
// material id share their buffer setup.
class MeshCommand : public RenderCommand
{
public:
    MeshCommand();
    ~MeshCommand() override;

    void init(float globalZOrder, Material* material, GLuint vertexBuffer, GLuint indexBuffer, GLenum primitive,
              GLenum indexFormat, int64_t indexCount, const Mat4& mv, uint32_t flags);
    // Without a material: the program state and state block say how to draw.
    void init(float globalZOrder, GLuint textureID, GLProgramState* glProgramState,
              RenderState::StateBlock* stateBlock, GLuint vertexBuffer, GLuint indexBuffer, GLenum primitive,
              GLenum indexFormat, int64_t indexCount, const Mat4& mv, uint32_t flags);

    void setDisplayColor(const Vec4& color) { _displayColor = color; }
    void setMatrixPalette(const Vec4* matrixPalette) { _matrixPalette = matrixPalette; }
    void setMatrixPaletteSize(int size) { _matrixPaletteSize = size; }
    const Vec4& getDisplayColor() const { return _displayColor; }
    const Vec4* getMatrixPalette() const { return _matrixPalette; }
    int getMatrixPaletteSize() const { return _matrixPaletteSize; }

    // The hash of texture, program state address, buffers and blend factors.
    void genMaterialID(GLuint texID, void* glProgramState, GLuint vertexBuffer, GLuint indexBuffer,
                       const BlendFunc& blend);
    uint32_t getMaterialID() const { return _materialID; }

    // Batched drawing: set the buffers up once, draw every command of the
    // run, then put the default state back.
    void preBatchDraw();
    void batchDraw();
    void postBatchDraw();

    // Drawing alone, for a command that skips batching.
    void execute();

    GLuint getVertexArrayObject() const { return _vao; }

protected:
    void applyRenderState();
    void buildVAO();
    void releaseVAO();
    void drawElements();

    Vec4 _displayColor;
    const Vec4* _matrixPalette;
    int _matrixPaletteSize;
    uint32_t _materialID;
    GLuint _vao;
    GLuint _vertexBuffer;
    GLuint _indexBuffer;
    GLenum _primitive;
    GLenum _indexFormat;
    int64_t _indexCount;
    Mat4 _mv;
    Material* _material;
    GLProgramState* _glProgramState;
    RenderState::StateBlock* _stateBlock;
    GLuint _textureID;
};

} // namespace kiln
