/*
 * Draws through Primitive, with and without indices, and checks pixels, buffer bindings and
 * reference counts. The fixture builds a pass-through colour program and one vertex buffer holding
 * two triangles, which VertexData describes as a position and a colour stream. A test picks one
 * triangle by start and count, so a wrong range shows up as the wrong colour or the wrong half of
 * the view.
 */
#include "renderer/Primitive.h"

#include "GLRendererFixture.h"
#include "renderer/GLStateCache.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"
#include "renderer/VertexData.h"

#include <cstdint>
#include <string>
#include <vector>

using kiln::IndexBuffer;
using kiln::Primitive;
using kiln::VertexBuffer;
using kiln::VertexData;
using kiln::VertexStreamAttribute;
using kiln::testing::GLRendererFixture;

namespace {

// The streams in SetUp depend on this layout: position at byte 0, colour at byte 8 after two
// floats, and 24 bytes from one vertex to the next.
struct ColouredVertex
{
    float x, y;
    float r, g, b, a;
};

// Two triangles: vertices 0-2 cover the left half of the view in green,
// vertices 3-5 the right half in red.
const ColouredVertex kVertices[6] = {
    {-1.0f, -1.0f, 0, 1, 0, 1}, {0.0f, -1.0f, 0, 1, 0, 1}, {-1.0f, 1.0f, 0, 1, 0, 1},
    {0.0f, -1.0f, 1, 0, 0, 1},  {1.0f, -1.0f, 1, 0, 0, 1}, {1.0f, 1.0f, 1, 0, 0, 1},
};

// The compile status is not checked here; a broken shader shows up as a failed link, which SetUp
// asserts.
GLuint compile(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Passes position and colour through, at the engine's fixed attribute
// locations.
GLuint makeColourProgram()
{
    const char* vertex = "attribute vec4 a_position; attribute vec4 a_color; varying vec4 v_color;\n"
                         "void main() { gl_Position = a_position; v_color = a_color; }\n";
    const char* fragment = "varying vec4 v_color; void main() { gl_FragColor = v_color; }\n";
    GLuint program = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Attribute locations take effect at the next link, so both calls have to come before
    // glLinkProgram. The numbers match the stream indices in SetUp.
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_color");
    glLinkProgram(program);
    // An attached shader is only marked for deletion and goes away together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

} // namespace

class GLPrimitive : public GLRendererFixture
{
protected:
    void SetUp() override
    {
        GLRendererFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before any GL call.
        if (IsSkipped() || HasFatalFailure())
            return;
        _program = makeColourProgram();
        GLint linked = 0;
        glGetProgramiv(_program, GL_LINK_STATUS, &linked);
        ASSERT_EQ(linked, GL_TRUE);
        kiln::GL::useProgram(_program);

        _buffer = VertexBuffer::create(sizeof(ColouredVertex), 6);
        ASSERT_NE(_buffer, nullptr);
        ASSERT_TRUE(_buffer->updateVertices(kVertices, 6, 0));
        _data = VertexData::create();
        _data->setStream(_buffer, VertexStreamAttribute(0, 0, GL_FLOAT, 2));
        _data->setStream(_buffer, VertexStreamAttribute(8, 1, GL_FLOAT, 4));

        // With blending and depth testing off, the pixels show the plain vertex colours.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override
    {
        if (_program)
        {
            // Goes through the state cache so that it forgets this program. GL may hand out the
            // same name again, and a cached name would make the next useProgram skip its call.
            kiln::GL::useProgram(0);
            glDeleteProgram(_program);
        }
        kiln::GL::enableVertexAttribs(0);
        GLRendererFixture::TearDown();
    }

    GLuint _program = 0;
    VertexBuffer* _buffer = nullptr;
    VertexData* _data = nullptr;
};

TEST(Primitive, createNeedsVertexData)
{
    EXPECT_EQ(Primitive::create(nullptr, nullptr, GL_TRIANGLES), nullptr);
}

TEST_F(GLPrimitive, drawsTheTrianglesFromStartForCount)
{
    struct Case
    {
        const char* name;
        bool indexed;
        IndexBuffer::IndexType type;
    };
    const Case cases[] = {
        {"arrays", false, IndexBuffer::IndexType::INDEX_TYPE_SHORT_16},
        {"16-bit indices", true, IndexBuffer::IndexType::INDEX_TYPE_SHORT_16},
        {"32-bit indices", true, IndexBuffer::IndexType::INDEX_TYPE_UINT_32},
    };
    for (const Case& c : cases)
    {
        IndexBuffer* indices = nullptr;
        if (c.indexed)
        {
            indices = IndexBuffer::create(c.type, 6);
            ASSERT_NE(indices, nullptr);
            // Indices in plain order make the same start and count select the same triangle in all
            // three cases.
            const uint16_t shorts[6] = {0, 1, 2, 3, 4, 5};
            const uint32_t words[6] = {0, 1, 2, 3, 4, 5};
            if (c.type == IndexBuffer::IndexType::INDEX_TYPE_SHORT_16)
                ASSERT_TRUE(indices->updateIndices(shorts, 6, 0));
            else
                ASSERT_TRUE(indices->updateIndices(words, 6, 0));
        }
        Primitive* primitive = Primitive::create(_data, indices, GL_TRIANGLES);
        ASSERT_NE(primitive, nullptr);
        EXPECT_EQ(primitive->getVertexData(), _data);
        EXPECT_EQ(primitive->getIndexData(), indices);
        // Start counts vertices or indices, never bytes: 3 skips the green triangle, which for
        // indexed draws is 6 bytes of 16-bit or 12 bytes of 32-bit indices.
        primitive->setStart(3);
        primitive->setCount(3);

        // Without this, the red left by the previous case could pass for this one's.
        glClear(GL_COLOR_BUFFER_BIT);
        primitive->draw();

        SCOPED_TRACE(c.name);
        // Right half: the second triangle, red; left half: untouched.
        expectPixelNear(kWidth - 8, kHeight / 4, 255, 0, 0, 255);
        // A quarter of the way up, the green triangle would cover this point, so black proves that
        // vertices 0 to 2 were not drawn.
        expectPixelNear(8, kHeight / 4, 0, 0, 0, 255);

        // Starting at -1 keeps a query that writes nothing from passing as an unbound buffer.
        GLint arrayBuffer = -1;
        GLint elementBuffer = -1;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
        EXPECT_EQ(arrayBuffer, 0);
        EXPECT_EQ(elementBuffer, 0);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLPrimitive, holdsItsVertexDataAndIndices)
{
    IndexBuffer* indices = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 3);
    const unsigned int dataCount = _data->getReferenceCount();
    Primitive* primitive = Primitive::create(_data, indices, GL_TRIANGLES);
    ASSERT_NE(primitive, nullptr);
    EXPECT_EQ(_data->getReferenceCount(), dataCount + 1);
    EXPECT_EQ(indices->getReferenceCount(), 2u);
    EXPECT_EQ(primitive->getType(), GL_TRIANGLES);
    EXPECT_EQ(primitive->getStart(), 0);
    // The count stays 0 although the index buffer holds 3, so a caller has to set it before
    // drawing.
    EXPECT_EQ(primitive->getCount(), 0);
}
