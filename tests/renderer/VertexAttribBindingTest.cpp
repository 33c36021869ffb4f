/*
 * Checks how VertexAttribBinding connects a mesh's vertex layout to the attributes of a shader
 * program. The fixture builds a program state, two buffers and a layout, and mesh() wraps them
 * into the index data a binding is created from. Tests then call bind and compare the attribute
 * state GL reports with the expected offsets. The layout holds a normal that the program does not
 * take, which shows that unused data is skipped without shifting what follows it.
 */
#include "renderer/VertexAttribBinding.h"

#include "GLRendererFixture.h"
#include "base/Configuration.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"

#include <cstdint>
#include <vector>

using kiln::GLProgram;
using kiln::GLProgramState;
using kiln::IndexBuffer;
using kiln::MeshIndexData;
using kiln::MeshVertexAttrib;
using kiln::MeshVertexData;
using kiln::VertexAttribBinding;
using kiln::VertexBuffer;
using kiln::testing::GLRendererFixture;

class GLVertexAttribBinding : public GLRendererFixture
{
protected:
    void SetUp() override
    {
        GLRendererFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Position, texture coordinates and colour, as the built-in textured
        // program takes them; the normal is not an attribute of that program.
        GLProgram* program =
            kiln::GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
        ASSERT_NE(program, nullptr);
        _state = GLProgramState::create(program);
        // 48 bytes per vertex is the sum of the layout below: 12 + 12 + 8 + 16. The offsets follow
        // from the order of the entries: position 0, normal 12, texture coordinates 24, colour 32.
        _vertices = VertexBuffer::create(48, 3);
        _indices = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 3);
        _layout = {
            {3, GL_FLOAT, GLProgram::VERTEX_ATTRIB_POSITION, 12},
            {3, GL_FLOAT, GLProgram::VERTEX_ATTRIB_NORMAL, 12},
            {2, GL_FLOAT, GLProgram::VERTEX_ATTRIB_TEX_COORD, 8},
            {4, GL_FLOAT, GLProgram::VERTEX_ATTRIB_COLOR, 16},
        };
    }

    void TearDown() override
    {
        // The vertex array object is unbound first because the enabled attributes and the element
        // buffer binding belong to it. With it still bound, the calls below would change that
        // object instead of the default state.
        kiln::GL::bindVAO(0);
        kiln::GL::enableVertexAttribs(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        GLRendererFixture::TearDown();
    }

    // Each call makes new mesh objects over the same two buffers, so only the layout differs
    // between meshes.
    MeshIndexData* mesh(const std::vector<MeshVertexAttrib>& layout)
    {
        return MeshIndexData::create(_indices, MeshVertexData::create(_vertices, layout));
    }

    // Reads attribute state from whichever vertex array object is bound, so it has to run between
    // bind and unbind. The stride is 48 for each attribute because they are interleaved in one
    // buffer.
    static void expectPointer(GLuint index, GLint size, intptr_t offset, GLuint buffer)
    {
        GLint value = 0;
        GLvoid* pointer = nullptr;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
        EXPECT_EQ(value, GL_TRUE) << "attribute " << index;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &value);
        EXPECT_EQ(value, size) << "attribute " << index;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &value);
        EXPECT_EQ(value, 48) << "attribute " << index;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &value);
        EXPECT_EQ(static_cast<GLuint>(value), buffer) << "attribute " << index;
        glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(reinterpret_cast<intptr_t>(pointer), offset) << "attribute " << index;
    }

    // Texture coordinates start at 24, not 12: the normal keeps its bytes in the vertex although
    // its attribute stays disabled.
    void expectMeshLayoutBound()
    {
        expectPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, 0, _vertices->getVBO());
        expectPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, 24, _vertices->getVBO());
        expectPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, 32, _vertices->getVBO());
        GLint normal = -1;
        glGetVertexAttribiv(GLProgram::VERTEX_ATTRIB_NORMAL, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &normal);
        EXPECT_EQ(normal, GL_FALSE);
    }

    GLProgramState* _state = nullptr;
    VertexBuffer* _vertices = nullptr;
    IndexBuffer* _indices = nullptr;
    std::vector<MeshVertexAttrib> _layout;
};

TEST_F(GLVertexAttribBinding, oneBindingPerMeshAndProgramStateWhileItLives)
{
    MeshIndexData* data = mesh(_layout);
    VertexAttribBinding* binding = VertexAttribBinding::create(data, _state);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(VertexAttribBinding::create(data, _state), binding);
    // The second create returned the same object without adding a reference to it.
    EXPECT_EQ(binding->getReferenceCount(), 1u);

    // A second state made from the same program still gets its own binding, so bindings are told
    // apart by program state and not by program.
    VertexAttribBinding* other = VertexAttribBinding::create(data, GLProgramState::create(_state->getGLProgram()));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, binding);

    EXPECT_EQ(VertexAttribBinding::create(nullptr, _state), nullptr);
}

TEST_F(GLVertexAttribBinding, attributeNumbersOutsideTheNameTableAreRefused)
{
    // One number above the table and one below zero. The valid entries come first, so a single bad
    // one is enough to refuse the whole layout.
    for (int number : {11, -1})
    {
        std::vector<MeshVertexAttrib> layout = _layout;
        layout.push_back({1, GL_FLOAT, number, 4});
        EXPECT_EQ(VertexAttribBinding::create(mesh(layout), _state), nullptr) << "attribute number " << number;
    }
}

TEST_F(GLVertexAttribBinding, bindPointsTheProgramsAttributesIntoTheMesh)
{
    VertexAttribBinding* binding = VertexAttribBinding::create(mesh(_layout), _state);
    ASSERT_NE(binding, nullptr);
    // Bit n stands for attribute number n; the normal's bit is absent because the program has no
    // such attribute.
    const uint32_t expectedFlags = (1u << GLProgram::VERTEX_ATTRIB_POSITION) |
                                   (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD) | (1u << GLProgram::VERTEX_ATTRIB_COLOR);
    EXPECT_EQ(binding->getVertexAttribsFlags(), expectedFlags);
    EXPECT_EQ(binding->getVertexAttribValue("a_normal"), nullptr);
    ASSERT_NE(binding->getVertexAttribValue("a_color"), nullptr);

    binding->bind();
    // Without a vertex array object, bind has to bind the index buffer itself. The case with one
    // is checked in the next test.
    if (binding->getVAO() == 0)
    {
        GLint element = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
        EXPECT_EQ(static_cast<GLuint>(element), _indices->getVBO());
    }
    expectMeshLayoutBound();
    binding->unbind();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLVertexAttribBinding, vertexArrayObjectHoldsTheLayoutWhereGLSharesThem)
{
    // GPU information is gathered before support is asked about, as the answer decides whether the
    // test runs.
    kiln::Configuration::getInstance()->gatherGPUInfo();
    if (!kiln::Configuration::getInstance()->supportsShareableVAO())
        GTEST_SKIP() << "GL has no vertex array objects";

    VertexAttribBinding* binding = VertexAttribBinding::create(mesh(_layout), _state);
    ASSERT_NE(binding, nullptr);
    ASSERT_NE(binding->getVAO(), 0u);

    // Disables the attributes beforehand, so those found enabled after bind must have been
    // switched on by the binding.
    kiln::GL::enableVertexAttribs(0);
    binding->bind();
    GLint bound = 0;
    GLint element = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    // The element buffer binding is part of the vertex array object, so binding the object alone
    // is enough to bring the index buffer back.
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
    EXPECT_EQ(static_cast<GLuint>(bound), binding->getVAO());
    EXPECT_EQ(static_cast<GLuint>(element), _indices->getVBO());
    expectMeshLayoutBound();

    binding->unbind();
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
