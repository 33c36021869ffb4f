/*
 * Draws indexed geometry either alone through execute() or in a run: preBatchDraw() once,
 * batchDraw() per command, postBatchDraw() at the end. A material takes precedence and is drawn
 * once per pass of its technique; otherwise the program state, texture and state block are used.
 * On that second path a VAO, where shareable ones are supported, keeps the buffer and attribute
 * setup between runs. Buffers, material and states are borrowed, so they must outlive the drawing.
 */
#include "renderer/MeshCommand.h"

#include <GL/glext.h>
#include <xxhash.h>

#include <cstring>

#include "base/Configuration.h"
#include "base/Director.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Material.h"
#include "renderer/Pass.h"
#include "renderer/Renderer.h"
#include "renderer/Technique.h"

namespace kiln {

namespace {

// Indices count as vertices and each pass counts as a batch: 300 indices drawn by two passes add 2
// batches and 600 vertices.
void countDraw(int64_t indexCount)
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    if (renderer)
    {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(indexCount);
    }
}

// The passes of the material's current technique; null without one.
const Vector<Pass*>* passesOf(Material* material)
{
    Technique* technique = material ? material->getTechnique() : nullptr;
    return technique ? &technique->getPasses() : nullptr;
}

} // namespace

MeshCommand::MeshCommand()
    : _displayColor(1.0f, 1.0f, 1.0f, 1.0f)
    , _matrixPalette(nullptr)
    , _matrixPaletteSize(0)
    , _materialID(0)
    , _vao(0)
    , _vertexBuffer(0)
    , _indexBuffer(0)
    , _primitive(GL_TRIANGLES)
    , _indexFormat(GL_UNSIGNED_SHORT)
    , _indexCount(0)
    , _material(nullptr)
    , _glProgramState(nullptr)
    , _stateBlock(nullptr)
    , _textureID(0)
{
    _type = Type::MESH_COMMAND;
}

MeshCommand::~MeshCommand()
{
    releaseVAO();
}

void MeshCommand::init(float globalZOrder, Material* material, GLuint vertexBuffer, GLuint indexBuffer,
                       GLenum primitive, GLenum indexFormat, int64_t indexCount, const Mat4& mv, uint32_t flags)
{
    RenderCommand::init(globalZOrder, mv, flags);
    _material = material;
    _vertexBuffer = vertexBuffer;
    _indexBuffer = indexBuffer;
    _primitive = primitive;
    _indexFormat = indexFormat;
    _indexCount = indexCount;
    _mv = mv;
    _is3D = true;
}

void MeshCommand::init(float globalZOrder, GLuint textureID, GLProgramState* glProgramState,
                       RenderState::StateBlock* stateBlock, GLuint vertexBuffer, GLuint indexBuffer,
                       GLenum primitive, GLenum indexFormat, int64_t indexCount, const Mat4& mv, uint32_t flags)
{
    RenderCommand::init(globalZOrder, mv, flags);
    _textureID = textureID;
    _glProgramState = glProgramState;
    _stateBlock = stateBlock;
    _vertexBuffer = vertexBuffer;
    _indexBuffer = indexBuffer;
    _primitive = primitive;
    _indexFormat = indexFormat;
    _indexCount = indexCount;
    _mv = mv;
    _is3D = true;
}

// init() leaves the id alone, so the caller runs this again when an input changes. The buffers
// take part because a run shares the setup of one preBatchDraw().
void MeshCommand::genMaterialID(GLuint texID, void* glProgramState, GLuint vertexBuffer, GLuint indexBuffer,
                                const BlendFunc& blend)
{
    // 4 + 8 + 4 + 4 + 4 + 4 bytes in machine byte order.
    unsigned char bytes[28] = {};
    // Widened to 64 bits so that the address fills its 8 bytes on 32-bit platforms too. The
    // address is hashed, not the contents of the state.
    const uint64_t address = reinterpret_cast<uintptr_t>(glProgramState);
    const uint32_t src = blend.src;
    const uint32_t dst = blend.dst;
    memcpy(bytes, &texID, 4);
    memcpy(bytes + 4, &address, 8);
    memcpy(bytes + 12, &vertexBuffer, 4);
    memcpy(bytes + 16, &indexBuffer, 4);
    memcpy(bytes + 20, &src, 4);
    memcpy(bytes + 24, &dst, 4);
    _materialID = XXH32(bytes, sizeof(bytes), 0);
}

void MeshCommand::drawElements()
{
    // The null pointer is a byte offset into the bound element buffer, so drawing starts at its
    // first index. The count must fit a GLsizei.
    glDrawElements(_primitive, static_cast<GLsizei>(_indexCount), _indexFormat, nullptr);
    countDraw(_indexCount);
}

void MeshCommand::applyRenderState()
{
    GL::bindTexture2D(_textureID);
    if (_stateBlock)
        _stateBlock->bind();
}

void MeshCommand::preBatchDraw()
{
    if (_material)
        return;
    // Built on first batched use and kept for later runs.
    if (Configuration::getInstance()->supportsShareableVAO() && _vao == 0)
        buildVAO();
    if (_vao)
    {
        GL::bindVAO(_vao);
        return;
    }
    // Without a VAO the same setup is made by hand. The vertex buffer has to be bound first,
    // because attribute pointers refer to the buffer bound when they are set.
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    if (_glProgramState)
        _glProgramState->applyAttributes();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
}

void MeshCommand::batchDraw()
{
    if (_material)
    {
        if (const Vector<Pass*>* passes = passesOf(_material))
        {
            for (Pass* pass : *passes)
            {
                pass->bind(_mv);
                drawElements();
                pass->unbind();
            }
        }
        // Returns even when there is no technique: such a material draws nothing and does not fall
        // back to the program state.
        return;
    }
    // The attributes are in place from preBatchDraw(), so this applies the program with this
    // command's own matrix instead of the full apply() that execute() uses.
    if (_glProgramState)
        _glProgramState->applyGLProgram(_mv);
    applyRenderState();
    drawElements();
}

void MeshCommand::postBatchDraw()
{
    if (_material)
        return;
    if (_vao)
    {
        GL::bindVAO(0);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    // The next command may rely on the default state.
    RenderState::StateBlock::restore(0);
}

void MeshCommand::execute()
{
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    if (_material)
    {
        if (const Vector<Pass*>* passes = passesOf(_material))
        {
            for (Pass* pass : *passes)
            {
                pass->bind(_mv, true);
                drawElements();
                pass->unbind();
            }
        }
    }
    else
    {
        if (_glProgramState)
            _glProgramState->apply(_mv);
        applyRenderState();
        drawElements();
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void MeshCommand::buildVAO()
{
    GLProgramState* programState = _glProgramState;
    if (_material)
    {
        const Vector<Pass*>* passes = passesOf(_material);
        programState = (passes && !passes->empty()) ? passes->at(0)->getGLProgramState() : nullptr;
    }
    releaseVAO();
    glGenVertexArrays(1, &_vao);
    GL::bindVAO(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    if (programState)
    {
        const uint32_t flags = programState->getVertexAttribsFlags();
        // Bit i stands for attribute i: flags of 5 enable arrays 0 and 2.
        for (GLuint i = 0; i < 16; ++i)
        {
            if (flags & (1u << i))
                glEnableVertexAttribArray(i);
        }
        programState->applyAttributes(false);
    }
    // The element buffer binding is part of the VAO, so it is set while the VAO is bound. The VAO
    // is then unbound before the binding is cleared; in the other order it would lose its index
    // buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    GL::bindVAO(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void MeshCommand::releaseVAO()
{
    // Zero means no VAO, so a repeated call does nothing.
    if (_vao)
    {
        glDeleteVertexArrays(1, &_vao);
        _vao = 0;
        GL::bindVAO(0);
    }
}

} // namespace kiln
