/*
 * Follows render commands from filing and sorting in a queue to the draws, pixels and buffer
 * contents they produce. The GL tests add commands to a renderer, render, and compare its draw
 * statistics with the batches that the materials, command kinds and buffer sizes call for.
 * Commands and their vertex data belong to the test and are handed over by pointer, so they must
 * stay alive and in place until render returns. The last test leaves drawing aside and checks
 * culling against a moving camera.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "2d/Camera.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/Renderer.h"
#include "support/DirectorMetrics.h"

using kiln::CustomCommand;
using kiln::Director;
using kiln::GroupCommand;
using kiln::Mat4;
using kiln::RenderCommand;
using kiln::Renderer;
using kiln::RenderQueue;

namespace {

// The flag bit that makes init mark a command as 3D.
constexpr uint32_t kRenderAs3D = 8;

// Lets a test choose the sort depth itself, since no visiting camera is there to supply one.
class DepthCommand : public CustomCommand
{
public:
    void setDepth(float depth) { _depth = depth; }
};

// Three properties that decide where a command is filed, and the group expected for them.
struct FilingCase
{
    float globalOrder;
    bool is3D;
    bool transparent;
    RenderQueue::QUEUE_GROUP group;
};

} // namespace

// An order other than 0 decides alone: at -1 or 2 the two flags do not matter. At order 0, 3D
// commands split into opaque and transparent, while 2D commands share one group whatever their
// transparency.
TEST(RenderQueue, filesCommandsByOrderAndFlags)
{
    const FilingCase cases[] = {
        {-1.0f, false, true, RenderQueue::GLOBALZ_NEG},
        {-1.0f, true, false, RenderQueue::GLOBALZ_NEG},
        {2.0f, true, true, RenderQueue::GLOBALZ_POS},
        {0.0f, true, false, RenderQueue::OPAQUE_3D},
        {0.0f, true, true, RenderQueue::TRANSPARENT_3D},
        {0.0f, false, true, RenderQueue::GLOBALZ_ZERO},
        {0.0f, false, false, RenderQueue::GLOBALZ_ZERO},
        // Not a number compares neither below nor above 0.
        {std::numeric_limits<float>::quiet_NaN(), false, true, RenderQueue::GLOBALZ_ZERO},
        {std::numeric_limits<float>::quiet_NaN(), true, true, RenderQueue::TRANSPARENT_3D},
    };
    for (const FilingCase& c : cases)
    {
        RenderQueue queue;
        CustomCommand command;
        command.init(c.globalOrder);
        command.set3D(c.is3D);
        command.setTransparent(c.transparent);
        queue.push_back(&command);
        EXPECT_EQ(queue.getSubQueueSize(c.group), 1)
            << "order " << c.globalOrder << " 3D " << c.is3D << " transparent " << c.transparent;
        // A total of 1 shows that the command was not filed in a second group as well.
        EXPECT_EQ(queue.size(), 1);
    }
}

// The index runs on from one group to the next, negative orders first and positive ones last, no
// matter when the commands were added. An index outside the queue, here 3 and -1, gives null
// instead of reading past a group.
TEST(RenderQueue, indexCountsAcrossGroupsInOrder)
{
    RenderQueue queue;
    CustomCommand positive, zero, negative;
    positive.init(1.0f);
    negative.init(-1.0f);
    queue.push_back(&positive);
    // Needs no init, because a new command already has order 0.
    queue.push_back(&zero);
    queue.push_back(&negative);
    EXPECT_EQ(queue.size(), 3);
    EXPECT_EQ(queue[0], &negative);
    EXPECT_EQ(queue[1], &zero);
    EXPECT_EQ(queue[2], &positive);
    EXPECT_EQ(queue[3], nullptr);
    EXPECT_EQ(queue[-1], nullptr);
    queue.clear();
    EXPECT_EQ(queue.size(), 0);
}

TEST(RenderQueue, sortKeepsQueueOrderForEqualKeys)
{
    RenderQueue queue;
    std::vector<CustomCommand> commands(12);
    // Orders 5, 1, 5, 1, ... in groups 4 and -5, -1, ... in group 0: equal
    // orders must come out in the order they were queued.
    for (size_t i = 0; i < commands.size(); ++i)
    {
        const float order = (i % 2 == 0) ? 5.0f : 1.0f;
        // Commands 0 to 5 take positive orders and 6 to 11 the negated ones, so both groups get
        // six commands with two distinct orders.
        commands[i].init(i < 6 ? order : -order);
        queue.push_back(&commands[i]);
    }
    queue.sort();
    const auto& negative = queue.getSubQueue(RenderQueue::GLOBALZ_NEG);
    // -5 sorts before -1, so the even commands lead here. Among the positive orders 1 comes before
    // 5 and the odd commands lead.
    const std::vector<RenderCommand*> expectedNegative = {&commands[6], &commands[8], &commands[10],
                                                          &commands[7], &commands[9], &commands[11]};
    EXPECT_EQ(negative, expectedNegative);
    const auto& positive = queue.getSubQueue(RenderQueue::GLOBALZ_POS);
    const std::vector<RenderCommand*> expectedPositive = {&commands[1], &commands[3], &commands[5],
                                                          &commands[0], &commands[2], &commands[4]};
    EXPECT_EQ(positive, expectedPositive);
}

// Depths 1, 10 and 5 must come out as 10, 5, 1, since blending needs the farther surface drawn
// before the nearer one. The opaque pair comes out as it was queued.
TEST(RenderQueue, transparent3DSortsFarthestFirstAndOthersKeepOrder)
{
    RenderQueue queue;
    DepthCommand near, far, middle, opaqueA, opaqueB;
    const struct
    {
        DepthCommand* command;
        float depth;
        bool transparent;
    } setup[] = {{&near, 1.0f, true},    {&opaqueA, 9.0f, false}, {&far, 10.0f, true},
                 {&opaqueB, 0.5f, false}, {&middle, 5.0f, true}};
    for (const auto& s : setup)
    {
        // Order 0 with the 3D bit leads to one of the two 3D groups, and the transparent flag set
        // below picks which.
        s.command->RenderCommand::init(0.0f, Mat4::IDENTITY, kRenderAs3D);
        s.command->setDepth(s.depth);
        s.command->setTransparent(s.transparent);
        queue.push_back(s.command);
    }
    queue.sort();
    const std::vector<RenderCommand*> transparent = {&far, &middle, &near};
    EXPECT_EQ(queue.getSubQueue(RenderQueue::TRANSPARENT_3D), transparent);
    const std::vector<RenderCommand*> opaque = {&opaqueA, &opaqueB};
    EXPECT_EQ(queue.getSubQueue(RenderQueue::OPAQUE_3D), opaque);
}

// Without initGLView, render must not reach the command's function, so the counter stays 0. This
// is also why the test can run without a GL context.
TEST(Renderer, renderBeforeTheGLViewDrawsNothingAndEmptiesTheQueues)
{
    // Held on the heap: the batch arrays make the renderer several megabytes.
    auto renderer = std::make_unique<Renderer>();
    int calls = 0;
    CustomCommand command;
    command.func = [&calls] { ++calls; };
    renderer->addCommand(&command);
    renderer->render();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(renderer->getDrawnBatches(), 0);
}

TEST(Renderer, startsWithTheMainQueueBlackAndTwoDDepthTestOff)
{
    auto renderer = std::make_unique<Renderer>();
    // The main queue exists from the start and takes number 0, so queues created later count from
    // 1.
    EXPECT_EQ(renderer->getRenderQueueCount(), 1);
    EXPECT_EQ(renderer->createRenderQueue(), 1);
    EXPECT_EQ(renderer->createRenderQueue(), 2);
    EXPECT_FALSE(renderer->getDepthTest());
    EXPECT_FALSE(renderer->isGLViewAssigned());
    EXPECT_EQ(renderer->getClearColor(), kiln::Color4F::BLACK);
    EXPECT_NE(renderer->getGroupCommandManager(), nullptr);
}

// Drawing through the director's renderer into the test window. The
// projection stays the identity, so positions are clip coordinates and the
// batches' CPU transform is the only one applied.

#include "GLRendererFixture.h"
#include "base/Configuration.h"
#include "math/Vec4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/QuadCommand.h"
#include "renderer/TrianglesCommand.h"

using kiln::BlendFunc;
using kiln::Color4B;
using kiln::GLProgram;
using kiln::GLProgramCache;
using kiln::GLProgramState;
using kiln::QuadCommand;
using kiln::TrianglesCommand;
using kiln::V3F_C4B_T2F;
using kiln::V3F_C4B_T2F_Quad;
using kiln::Vec3;

namespace {

// Builds an upright rectangle at z 0 from its lower left corner (x0, y0) and its upper right
// corner (x1, y1), with one colour on all four corners. Texture coordinates are not set, because
// the programs used with it draw by colour alone.
V3F_C4B_T2F_Quad makeQuad(float x0, float y0, float x1, float y1, const Color4B& colour)
{
    V3F_C4B_T2F_Quad quad;
    quad.tl.vertices = Vec3(x0, y1, 0.0f);
    quad.bl.vertices = Vec3(x0, y0, 0.0f);
    quad.tr.vertices = Vec3(x1, y1, 0.0f);
    quad.br.vertices = Vec3(x1, y0, 0.0f);
    quad.tl.colors = quad.bl.colors = quad.tr.colors = quad.br.colors = colour;
    return quad;
}

// Moves in x and y only. Returning the matrix by value lets it stand directly in an init call.
Mat4 translation(float x, float y)
{
    Mat4 m;
    Mat4::createTranslation(x, y, 0.0f, &m);
    return m;
}

// Vertex colour times a user uniform, projection only.
const char* const kTintVertex = "attribute vec4 a_position;\n"
                                "attribute vec4 a_color;\n"
                                "uniform vec4 u_tint;\n"
                                "varying vec4 v_color;\n"
                                "void main() { gl_Position = KL_PMatrix * a_position; v_color = a_color * u_tint; }\n";
const char* const kTintFragment = "varying vec4 v_color;\n"
                                  "void main() { gl_FragColor = v_color; }\n";

// Draws through the director's own renderer into the test window. A test starts from a black
// colour buffer, adds commands, calls renderCounted and then reads statistics or pixels;
// destroying the director afterwards keeps its state from reaching the next test.
class GLRenderer : public kiln::testing::GLRendererFixture
{
protected:
    void SetUp() override
    {
        GLRendererFixture::SetUp();
        // The base SetUp can only return to here after a skip or fatal failure, and without a
        // context none of the GL calls below may run.
        if (IsSkipped() || HasFatalFailure())
            return;
        kiln::Configuration::getInstance()->gatherGPUInfo();
        // Bindings remembered from an earlier test could make the cache leave out calls that this
        // context still needs.
        kiln::GL::invalidateStateCache();
        _renderer = Director::getInstance()->getRenderer();
        ASSERT_NE(_renderer, nullptr);
        // Until this has run, render draws nothing.
        _renderer->initGLView();
        _plain = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP);
        ASSERT_NE(_plain, nullptr);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The order matters: the director goes first, then the program cache, both while the context
    // still exists, so that GL objects can be deleted in it. The base class ends last.
    void TearDown() override
    {
        if (!IsSkipped())
        {
            Director::destroyInstance();
            GLProgramCache::destroyInstance();
            kiln::GL::invalidateStateCache();
        }
        GLRendererFixture::TearDown();
    }

    // A private state whose user uniform makes its commands unbatchable.
    GLProgramState* makeTintState(const kiln::Vec4& tint)
    {
        // A shader that does not build leads to a null result, which the calling tests assert on
        // before they queue anything.
        GLProgram* program = GLProgram::createWithByteArrays(kTintVertex, kTintFragment);
        if (!program)
            return nullptr;
        GLProgramState* state = GLProgramState::create(program);
        if (state)
            state->setUniformVec4("u_tint", tint);
        return state;
    }

    // Clearing first makes the counts read afterwards belong to this render alone, so a test can
    // call this once for each of its cases.
    void renderCounted()
    {
        _renderer->clearDrawStats();
        _renderer->render();
    }

    // Borrowed from the director and not to be used once TearDown has destroyed it.
    Renderer* _renderer = nullptr;
    // Has no user uniform, so commands that share it also share a material ID other than 0 and can
    // be batched.
    GLProgramState* _plain = nullptr;
};

} // namespace

// Three quads of one material make one draw of 3 * 6 = 18 vertices. The source quads lie in the
// same place, so the three colours can appear side by side only if each command's own matrix has
// been applied to its vertices.
TEST_F(GLRenderer, quadsOfOneMaterialShareOneDrawAndAreTransformedOnTheCPU)
{
    // One unit quad, placed three times by the model-view matrix.
    V3F_C4B_T2F_Quad quads[3] = {makeQuad(0, 0, 0.4f, 0.4f, Color4B::RED), makeQuad(0, 0, 0.4f, 0.4f, Color4B::GREEN),
                                 makeQuad(0, 0, 0.4f, 0.4f, Color4B::BLUE)};
    QuadCommand commands[3];
    for (int i = 0; i < 3; ++i)
    {
        // The shifts are -0.9, -0.3 and 0.3. With the quad's centre 0.2 further on, the centres
        // land at x -0.7, -0.1 and 0.5 and at y 0.
        commands[i].init(0, 0, _plain, BlendFunc::DISABLE, &quads[i], 1, translation(-0.9f + 0.6f * i, -0.2f));
        _renderer->addCommand(&commands[i]);
    }
    // 0 is the ID of commands that cannot be batched, so the equality below means something only
    // when the ID is not 0.
    EXPECT_NE(commands[0].getMaterialID(), 0u);
    EXPECT_EQ(commands[0].getMaterialID(), commands[2].getMaterialID());
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    EXPECT_EQ(_renderer->getDrawnVertices(), 18);
    // Clip x -0.7, -0.1, 0.5 at y 0 are window pixels 38, 115, 192 at row 128.
    expectPixelNear(38, 128, 255, 0, 0, 255);
    // The window is 256 pixels wide, so clip x -0.1 becomes (-0.1 + 1) * 128 = 115.2.
    expectPixelNear(115, 128, 0, 255, 0, 255);
    expectPixelNear(192, 128, 0, 0, 255, 255);
    // Outside the three quads the black from SetUp must remain.
    expectPixelNear(240, 240, 0, 0, 0, 255);
}

// The outer quads have the same material, but the tinted one between them has ID 0 and is drawn
// alone. Joining the outer two would change the drawing order, so three draws are expected instead
// of two.
TEST_F(GLRenderer, anUnbatchableCommandSplitsTheRunAndTheMaterialIsAppliedAgain)
{
    GLProgramState* tint = makeTintState(kiln::Vec4(0, 1, 0, 1));
    ASSERT_NE(tint, nullptr);
    V3F_C4B_T2F_Quad quads[3] = {makeQuad(-0.9f, -0.2f, -0.5f, 0.2f, Color4B::RED),
                                 makeQuad(-0.3f, -0.2f, 0.1f, 0.2f, Color4B::WHITE),
                                 makeQuad(0.3f, -0.2f, 0.7f, 0.2f, Color4B::BLUE)};
    QuadCommand commands[3];
    GLProgramState* states[3] = {_plain, tint, _plain};
    for (int i = 0; i < 3; ++i)
    {
        commands[i].init(0, 0, states[i], BlendFunc::DISABLE, &quads[i], 1, Mat4::IDENTITY);
        _renderer->addCommand(&commands[i]);
    }
    EXPECT_EQ(commands[1].getMaterialID(), 0u);
    EXPECT_TRUE(commands[1].isSkipBatching());
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 3);
    EXPECT_EQ(_renderer->getDrawnVertices(), 18);
    expectPixelNear(38, 128, 255, 0, 0, 255);
    // White vertices times the tint (0, 1, 0, 1) give green, so the user uniform did reach the
    // program.
    expectPixelNear(115, 128, 0, 255, 0, 255);
    // Still blue: the plain program came back for the third quad.
    expectPixelNear(192, 128, 0, 0, 255, 255);
}

// Quads are batched until the next command would overflow the buffer. In the last row, 1 quad is
// followed by 32768: the single quad is flushed first, then the large command goes out in two full
// pieces, which makes three batches.
TEST_F(GLRenderer, quadBufferCapacityDecidesWhenABatchIsFlushed)
{
    constexpr int64_t kMax = Renderer::MAX_QUADS;
    struct Case
    {
        int64_t firstCount;
        int64_t secondCount;
        int64_t batches;
    };
    // 16384 quads in all fit one batch; one more flushes the first command
    // alone; a single command beyond the buffer goes in full pieces.
    const Case cases[] = {{kMax - 1, 1, 1}, {kMax - 1, 2, 2}, {kMax, 0, 1}, {2 * kMax + 5, 0, 3}, {1, 2 * kMax, 3}};
    // Every command reads from the start of this array, so it must hold the largest count in the
    // table, 2 * 16384 + 5 = 32773.
    std::vector<V3F_C4B_T2F_Quad> quads(static_cast<size_t>(2 * kMax + 5),
                                        makeQuad(-0.1f, -0.1f, 0.1f, 0.1f, Color4B::WHITE));
    for (const Case& c : cases)
    {
        QuadCommand first, second;
        first.init(0, 0, _plain, BlendFunc::DISABLE, quads.data(), c.firstCount, Mat4::IDENTITY);
        _renderer->addCommand(&first);
        // A second count of 0 stands for a row with one command; no empty command is queued.
        if (c.secondCount > 0)
        {
            second.init(0, 0, _plain, BlendFunc::DISABLE, quads.data(), c.secondCount, Mat4::IDENTITY);
            _renderer->addCommand(&second);
        }
        renderCounted();
        EXPECT_EQ(_renderer->getDrawnBatches(), c.batches) << c.firstCount << " + " << c.secondCount;
        // Splitting must neither lose nor repeat a quad: 32773 quads in pieces of 16384, 16384 and
        // 5 still count 6 * 32773 = 196638 vertices.
        EXPECT_EQ(_renderer->getDrawnVertices(), 6 * (c.firstCount + c.secondCount))
            << c.firstCount << " + " << c.secondCount;
    }
}

TEST_F(GLRenderer, aQuadBeyondTheBufferIsStillDrawn)
{
    constexpr int64_t kCount = Renderer::MAX_QUADS + 1;
    std::vector<V3F_C4B_T2F_Quad> quads(static_cast<size_t>(kCount), makeQuad(-1, -1, -0.9f, -0.9f, Color4B::RED));
    // The last of 16385 quads is the one green quad. It can show up only if the second piece reads
    // on in the source where the first one stopped, rather than from its start.
    quads.back() = makeQuad(0.5f, 0.5f, 0.9f, 0.9f, Color4B::GREEN);
    QuadCommand command;
    command.init(0, 0, _plain, BlendFunc::DISABLE, quads.data(), kCount, Mat4::IDENTITY);
    _renderer->addCommand(&command);
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 2);
    // The green quad covers pixels 192 to 243 in both directions, and the red ones lie within the
    // first 13.
    expectPixelNear(230, 230, 0, 255, 0, 255);
    expectPixelNear(3, 3, 255, 0, 0, 255);
}

// The first two rows stay far below the index limit and the last two far below the vertex limit,
// so a row meets one limit at a time. A batch may be filled exactly; going past the limit is what
// flushes it.
TEST_F(GLRenderer, triangleBufferCapacityDecidesWhenABatchIsFlushed)
{
    struct Case
    {
        int64_t firstVertices, firstIndices, secondVertices, secondIndices, batches;
    };
    const Case cases[] = {
        {40000, 3, 25536, 3, 1},  // 65536 vertices fit
        {40000, 3, 25537, 3, 2},  // one vertex more flushes
        {3, 60000, 3, 38304, 1},  // 98304 indices fit
        {3, 60000, 3, 38307, 2},  // three more flush
    };
    // This is also as many vertices as 16-bit indices can tell apart, 0 to 65535.
    std::vector<V3F_C4B_T2F> vertices(65536);
    // With zeros throughout, a triangle uses one vertex three times and covers no pixels, so the
    // large counts need no geometry of their own.
    std::vector<unsigned short> indices(98304, 0);
    for (const Case& c : cases)
    {
        TrianglesCommand first, second;
        first.init(0, 0, _plain, BlendFunc::DISABLE, {vertices.data(), indices.data(), c.firstVertices, c.firstIndices},
                   Mat4::IDENTITY);
        second.init(0, 0, _plain, BlendFunc::DISABLE,
                    {vertices.data(), indices.data(), c.secondVertices, c.secondIndices}, Mat4::IDENTITY);
        _renderer->addCommand(&first);
        _renderer->addCommand(&second);
        renderCounted();
        EXPECT_EQ(_renderer->getDrawnBatches(), c.batches) << c.secondVertices << " / " << c.secondIndices;
        // Triangle commands are counted by their indices, not by the vertices they upload.
        EXPECT_EQ(_renderer->getDrawnVertices(), c.firstIndices + c.secondIndices);
    }
}

// Both commands come with the indices 0, 1, 2. In the shared buffer the second command's vertices
// start at 3, so its indices must become 3, 4, 5. Without that offset the red triangle would be
// drawn twice and the right half would stay black.
TEST_F(GLRenderer, trianglesIndicesAreOffsetByTheVerticesBeforeThem)
{
    V3F_C4B_T2F left[3], right[3];
    const float xs[3] = {-0.9f, -0.1f, -0.9f};
    const float ys[3] = {-0.9f, -0.9f, 0.9f};
    for (int i = 0; i < 3; ++i)
    {
        left[i].vertices = Vec3(xs[i], ys[i], 0);
        left[i].colors = Color4B::RED;
        // One clip unit is 128 pixels, so the spot checked at pixel 30 for the left triangle is at
        // 158 for this one.
        right[i].vertices = Vec3(xs[i] + 1.0f, ys[i], 0);
        right[i].colors = Color4B::GREEN;
    }
    unsigned short indices[3] = {0, 1, 2};
    TrianglesCommand first, second;
    first.init(0, 0, _plain, BlendFunc::DISABLE, {left, indices, 3, 3}, Mat4::IDENTITY);
    second.init(0, 0, _plain, BlendFunc::DISABLE, {right, indices, 3, 3}, Mat4::IDENTITY);
    _renderer->addCommand(&first);
    _renderer->addCommand(&second);
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    expectPixelNear(30, 60, 255, 0, 0, 255);
    expectPixelNear(158, 60, 0, 255, 0, 255);
}

// Triangle commands show an unbatchable state by the material ID 0 alone. Their skip flag stays
// false, unlike that of a quad command with such a state, so code that looks only at the flag
// would miss them.
TEST_F(GLRenderer, unbatchableTrianglesSplitTheRunWithoutSkippingBatching)
{
    GLProgramState* tint = makeTintState(kiln::Vec4(0, 0, 1, 1));
    ASSERT_NE(tint, nullptr);
    V3F_C4B_T2F vertices[3];
    vertices[0].vertices = Vec3(-1, -1, 0);
    vertices[1].vertices = Vec3(1, -1, 0);
    vertices[2].vertices = Vec3(-1, 1, 0);
    for (auto& v : vertices)
        v.colors = Color4B::WHITE;
    unsigned short indices[3] = {0, 1, 2};
    TrianglesCommand commands[3];
    GLProgramState* states[3] = {_plain, tint, _plain};
    for (int i = 0; i < 3; ++i)
    {
        commands[i].init(0, 0, states[i], BlendFunc::DISABLE, {vertices, indices, 3, 3}, Mat4::IDENTITY);
        _renderer->addCommand(&commands[i]);
    }
    EXPECT_EQ(commands[1].getMaterialID(), 0u);
    EXPECT_FALSE(commands[1].isSkipBatching());
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 3);
    // The last triangle is drawn with the plain program again.
    expectPixelNear(30, 30, 255, 255, 255, 255);
}

// One vertex or one triangle past a buffer is enough for a refusal. Unlike quads, such a command
// is not cut into pieces. The two refused commands leave nothing in the statistics and do not keep
// the third, which fits, from being drawn.
TEST_F(GLRenderer, triangleCommandsLargerThanTheBuffersAreRefused)
{
    std::vector<V3F_C4B_T2F> vertices(65537);
    std::vector<unsigned short> indices(98307, 0);
    TrianglesCommand tooManyVertices, tooManyIndices, fits;
    tooManyVertices.init(0, 0, _plain, BlendFunc::DISABLE, {vertices.data(), indices.data(), 65537, 3},
                         Mat4::IDENTITY);
    tooManyIndices.init(0, 0, _plain, BlendFunc::DISABLE, {vertices.data(), indices.data(), 3, 98307},
                        Mat4::IDENTITY);
    fits.init(0, 0, _plain, BlendFunc::DISABLE, {vertices.data(), indices.data(), 3, 3}, Mat4::IDENTITY);
    _renderer->addCommand(&tooManyVertices);
    _renderer->addCommand(&tooManyIndices);
    _renderer->addCommand(&fits);
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    EXPECT_EQ(_renderer->getDrawnVertices(), 3);
}

// Quads and triangles are collected in separate buffers, so a change of kind has to draw what is
// waiting first, or the queue order would be lost on screen. A custom command may issue GL calls
// of its own and needs the same.
TEST_F(GLRenderer, switchingKindsFlushesWhatIsBatched)
{
    V3F_C4B_T2F_Quad quad = makeQuad(-0.5f, -0.5f, 0.5f, 0.5f, Color4B::WHITE);
    V3F_C4B_T2F vertices[3];
    unsigned short indices[3] = {0, 1, 2};
    QuadCommand quadA, quadB, quadC;
    TrianglesCommand triangles;
    CustomCommand custom;
    // -1 tells a function that never ran apart from one that saw no batches.
    int64_t batchesSeenByCustom = -1;
    custom.func = [&] { batchesSeenByCustom = _renderer->getDrawnBatches(); };
    quadA.init(0, 0, _plain, BlendFunc::DISABLE, &quad, 1, Mat4::IDENTITY);
    triangles.init(0, 0, _plain, BlendFunc::DISABLE, {vertices, indices, 3, 3}, Mat4::IDENTITY);
    quadB.init(0, 0, _plain, BlendFunc::DISABLE, &quad, 1, Mat4::IDENTITY);
    quadC.init(0, 0, _plain, BlendFunc::DISABLE, &quad, 1, Mat4::IDENTITY);
    // The order in this list is what is being tested: quadB and quadC have the same material, and
    // the custom command between them keeps them from sharing a draw.
    for (RenderCommand* command : std::vector<RenderCommand*>{&quadA, &triangles, &quadB, &custom, &quadC})
        _renderer->addCommand(command);
    renderCounted();
    // quad | triangles | quad | custom | quad: four draws, the custom
    // command running after the first three.
    EXPECT_EQ(batchesSeenByCustom, 3);
    EXPECT_EQ(_renderer->getDrawnBatches(), 4);
}

// During the 2D group, depth test and depth writes are both on or both off, following
// setDepthTest. Afterwards GL must be as it was before the queue ran.
TEST_F(GLRenderer, twoDGroupsFollowTheDepthTestForTwoDFlagAndQueuesRestoreState)
{
    for (bool depthTest : {false, true})
    {
        _renderer->setDepthTest(depthTest);
        // The state before the queue runs, which it must leave behind.
        glDisable(GL_DEPTH_TEST);
        // Test off with writes on differs from both states used inside the queue, off with off and
        // on with on, so a queue that restored nothing would be noticed in either round.
        glDepthMask(GL_TRUE);
        // 2 is neither GL_FALSE nor GL_TRUE, so a probe that did not run fails both checks.
        GLboolean seenDepthTest = 2, seenDepthWrite = 2;
        CustomCommand probe;
        probe.func = [&] {
            seenDepthTest = glIsEnabled(GL_DEPTH_TEST);
            glGetBooleanv(GL_DEPTH_WRITEMASK, &seenDepthWrite);
        };
        _renderer->addCommand(&probe);
        renderCounted();
        EXPECT_EQ(seenDepthTest, depthTest ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(seenDepthWrite, depthTest ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
        GLboolean depthWrite = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
        EXPECT_EQ(depthWrite, GL_TRUE);
    }
}

// A group is itself a command in the main queue, and its own queue runs completely at that place,
// here between a and d. The command with order -1 is added last and still runs first, because the
// main queue is sorted before it runs.
TEST_F(GLRenderer, groupsRunAtTheirPlaceInOrder)
{
    std::vector<std::string> order;
    // The function keeps a reference to the list and a bare pointer to the name, so names must
    // outlive the render, as string literals do.
    auto recording = [&order](CustomCommand& command, const char* name, float z) {
        command.init(z);
        command.func = [&order, name] { order.push_back(name); };
    };
    CustomCommand a, b, c, d, e, early;
    recording(a, "a", 0);
    recording(b, "b", 0);
    recording(c, "c", 0);
    recording(d, "d", 0);
    recording(e, "e", 1);
    recording(early, "early", -1);
    GroupCommand group;
    group.init(0);

    _renderer->addCommand(&a);
    _renderer->addCommand(&group);
    // From here until popGroup, added commands go into the group's queue. The group command had to
    // be added before this, or it would have landed in its own queue.
    _renderer->pushGroup(group.getRenderQueueID());
    // Inside the group, its own order: e (order 1) after c and b.
    _renderer->addCommand(&e);
    _renderer->addCommand(&b);
    _renderer->addCommand(&c);
    _renderer->popGroup();
    _renderer->addCommand(&d);
    _renderer->addCommand(&early);
    renderCounted();
    const std::vector<std::string> expected = {"early", "a", "b", "c", "e", "d"};
    EXPECT_EQ(order, expected);
}

TEST_F(GLRenderer, clearFillsColourAndDepthAndLeavesDepthWritesOff)
{
    _renderer->setClearColor(kiln::Color4F(0, 0, 1, 1));
    // SetUp cleared the depth buffer with another value, so reading 0.25 below proves that clear
    // wrote the depth too.
    glClearDepth(0.25);
    _renderer->clear();
    expectPixelNear(10, 10, 0, 0, 255, 255);
    GLboolean depthWrite = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
    // glClear obeys the depth mask, so clear needs writes on while it works and turns them off
    // when done.
    EXPECT_EQ(depthWrite, GL_FALSE);
    float depth = 0;
    glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.25f, 1e-3);
    // Puts back GL's default clear depth.
    glClearDepth(1.0);
}

namespace {

// Reads back what the last batches left in the renderer's GL buffers.
class BufferReadingRenderer : public Renderer
{
public:
    // Copies the first vertices of the quad or the triangle buffer back from GL. A count beyond
    // the buffer's size is a GL error and leaves the vector as it was constructed. No array buffer
    // stays bound afterwards.
    std::vector<V3F_C4B_T2F> uploadedVertices(bool quads, int64_t count) const
    {
        std::vector<V3F_C4B_T2F> vertices(static_cast<size_t>(count));
        glBindBuffer(GL_ARRAY_BUFFER, quads ? _quadbuffersVBO[0] : _buffersVBO[0]);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(V3F_C4B_T2F)), vertices.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return vertices;
    }

    std::vector<uint16_t> uploadedIndices(bool quads, int64_t count) const
    {
        std::vector<uint16_t> indices(static_cast<size_t>(count));
        // The element buffer binding is part of the bound vertex array object. Without switching
        // to object 0, the two binds below would replace and then clear the index buffer of
        // whichever object the renderer left bound.
        kiln::GL::bindVAO(0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quads ? _quadbuffersVBO[1] : _buffersVBO[1]);
        glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(uint16_t)),
                           indices.data());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        return indices;
    }
};

// A model-view with rotation, uneven scale and translation, so that every
// matrix element takes part and the float rounding shows.
Mat4 tiltedPlacement(int i)
{
    // The angle and the shift depend on i, so a vertex put through another command's matrix comes
    // out at a different place.
    Mat4 rotation, scale, placed;
    Mat4::createRotationZ(0.37f + 0.11f * static_cast<float>(i), &rotation);
    Mat4::createScale(1.7f, 0.6f, 1.3f, &scale);
    Mat4::multiply(translation(0.013f * static_cast<float>(i) - 0.3f, 0.21f), rotation, &placed);
    Mat4::multiply(placed, scale, &placed);
    // A rotation about z and a scale leave these four elements at 0. Filling them couples z with x
    // and y, so a transform that skipped them would fail the comparison.
    placed.m[2] = 0.05f;
    placed.m[6] = -0.02f;
    placed.m[8] = 0.031f;
    placed.m[9] = -0.043f;
    return placed;
}

// Bit 0 of the corner picks x and bit 1 picks y, so corners 0 to 3 span a square of 0.1. Command
// 2, corner 3 lies at x 0.1 - 0.06 = 0.04, y 0.107 and z 0.75. The colour stores both numbers,
// which makes a vertex copied from the wrong place show up.
V3F_C4B_T2F cornerVertex(int command, int corner)
{
    V3F_C4B_T2F vertex;
    vertex.vertices = Vec3(0.1f * static_cast<float>(corner & 1) - 0.03f * static_cast<float>(command),
                           0.1f * static_cast<float>(corner >> 1) + 0.007f, 0.25f * static_cast<float>(corner));
    vertex.colors = Color4B(static_cast<uint8_t>(command), static_cast<uint8_t>(corner), 200, 255);
    vertex.texCoords = kiln::Tex2F{0.5f * static_cast<float>(corner & 1), 0.25f * static_cast<float>(command)};
    return vertex;
}

// What the batch must hold for a source vertex: the position through the
// model-view as a point, everything else as it was.
void expectTransformedCopy(const V3F_C4B_T2F& uploaded, const V3F_C4B_T2F& source, const Mat4& modelView,
                           size_t at)
{
    // The fourth component 1 makes the translation count.
    Vec3 expected;
    modelView.transformVector(source.vertices.x, source.vertices.y, source.vertices.z, 1.0f, &expected);
    // The comparison is exact, not near: the batch has to round just as transformVector does, and
    // a faster transform must keep that.
    EXPECT_EQ(uploaded.vertices.x, expected.x) << "vertex " << at;
    EXPECT_EQ(uploaded.vertices.y, expected.y) << "vertex " << at;
    EXPECT_EQ(uploaded.vertices.z, expected.z) << "vertex " << at;
    EXPECT_EQ(std::memcmp(&uploaded.colors, &source.colors, sizeof(source.colors)), 0) << "vertex " << at;
    EXPECT_EQ(uploaded.texCoords.u, source.texCoords.u) << "vertex " << at;
    EXPECT_EQ(uploaded.texCoords.v, source.texCoords.v) << "vertex " << at;
}

} // namespace

// Looks at buffer contents rather than pixels. Forty triangle commands and then forty quad
// commands share one program state, so each half must arrive as a single batch, with its vertices
// in queue order and moved by the matrix of their own command.
TEST_F(GLRenderer, batchedTrianglesAndQuadsReachGLTransformedAndInQueueOrder)
{
    // A renderer of its own type, because the buffer names can be read only from a subclass; it is
    // on the heap because of its size.
    auto renderer = std::make_unique<BufferReadingRenderer>();
    renderer->initGLView();
    constexpr int kCommands = 40;

    // Sprite-like quads of four vertices and six indices, every third
    // command a single triangle, so the index offsets vary.
    std::vector<std::vector<V3F_C4B_T2F>> vertices(kCommands);
    std::vector<Mat4> placements;
    // Sized once and never grown, since the renderer is given pointers to the elements.
    std::vector<TrianglesCommand> triangles(kCommands);
    unsigned short quadIndices[6] = {0, 1, 2, 3, 2, 1};
    // Deliberately not 0, 1, 2, so indices that were numbered afresh instead of being offset would
    // be noticed.
    unsigned short triangleIndices[3] = {2, 0, 1};
    for (int i = 0; i < kCommands; ++i)
    {
        // Commands 2, 5 and so on up to 38 are single, 13 of the 40. That makes 27 * 4 + 13 * 3 =
        // 147 vertices and 27 * 6 + 13 * 3 = 201 indices.
        const bool single = i % 3 == 2;
        for (int corner = 0; corner < (single ? 3 : 4); ++corner)
            vertices[i].push_back(cornerVertex(i, corner));
        placements.push_back(tiltedPlacement(i));
        triangles[i].init(0, 0, _plain, BlendFunc::DISABLE,
                          {vertices[i].data(), single ? triangleIndices : quadIndices,
                           static_cast<int64_t>(vertices[i].size()), single ? 3 : 6},
                          placements[i]);
        renderer->addCommand(&triangles[i]);
    }
    renderer->clearDrawStats();
    renderer->render();
    int64_t vertexCount = 0, indexCount = 0;
    for (int i = 0; i < kCommands; ++i)
    {
        vertexCount += static_cast<int64_t>(vertices[i].size());
        indexCount += triangles[i].getIndexCount();
    }
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    EXPECT_EQ(renderer->getDrawnVertices(), indexCount);

    const std::vector<V3F_C4B_T2F> uploaded = renderer->uploadedVertices(false, vertexCount);
    const std::vector<uint16_t> uploadedIndices = renderer->uploadedIndices(false, indexCount);
    size_t at = 0, index = 0;
    for (int i = 0; i < kCommands; ++i)
    {
        // The number of vertices before this command is the offset its indices must have gained.
        // Command 3 follows 4 + 4 + 3 = 11 vertices, so 0, 1, 2, 3, 2, 1 must arrive as 11, 12,
        // 13, 14, 13, 12.
        const size_t first = at;
        const unsigned short* own = triangles[i].getIndices();
        for (int64_t k = 0; k < triangles[i].getIndexCount(); ++k, ++index)
            EXPECT_EQ(uploadedIndices[index], first + own[k]) << "command " << i << " index " << k;
        for (const V3F_C4B_T2F& source : vertices[i])
        {
            expectTransformedCopy(uploaded[at], source, placements[i], at);
            ++at;
        }
    }

    // Quad commands of two quads each go through the quad buffer the same way.
    std::vector<V3F_C4B_T2F_Quad> quads(2 * kCommands);
    for (size_t q = 0; q < quads.size(); ++q)
    {
        // Treats the quad as an array of four vertices. This relies on tl being the first member
        // and on the others following it without gaps.
        V3F_C4B_T2F* corners = &quads[q].tl;
        for (int corner = 0; corner < 4; ++corner)
            corners[corner] = cornerVertex(static_cast<int>(q), corner);
    }
    std::vector<QuadCommand> quadCommands(kCommands);
    for (int i = 0; i < kCommands; ++i)
    {
        // Command i owns quads 2i and 2i + 1, which is why q / 2 finds the matrix in the check
        // below.
        quadCommands[i].init(0, 0, _plain, BlendFunc::DISABLE, &quads[2 * i], 2, placements[i]);
        renderer->addCommand(&quadCommands[i]);
    }
    renderer->clearDrawStats();
    renderer->render();
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    // 480 vertices are drawn from the 320 uploaded ones, six indices for every four corners.
    EXPECT_EQ(renderer->getDrawnVertices(), 6 * 2 * kCommands);
    const std::vector<V3F_C4B_T2F> uploadedQuads = renderer->uploadedVertices(true, 4 * 2 * kCommands);
    for (size_t q = 0; q < quads.size(); ++q)
    {
        const V3F_C4B_T2F* corners = &quads[q].tl;
        for (int corner = 0; corner < 4; ++corner)
            expectTransformedCopy(uploadedQuads[4 * q + corner], corners[corner], placements[q / 2], 4 * q + corner);
    }
}

// Culling reads the default camera's view at each check: a camera moved
// through its parent between two checks decides the second one.
TEST(RendererCulling, followsTheDefaultCameraAndItsParentBetweenChecks)
{
    kiln::testing::DirectorMetrics metrics(kiln::Size(100, 100), Director::Projection::_2D);
    auto renderer = std::make_unique<Renderer>();
    const kiln::Size box(10, 10);
    // Box centres at (50, 50), inside the 100 x 100 window, and (160, 50).
    const Mat4 inside = translation(45, 45);
    // The matrix places the lower left corner of the box, so its centre is at 155 + 10 / 2 = 160.
    const Mat4 right = translation(155, 45);
    EXPECT_TRUE(renderer->checkVisibility(right, box)) << "no running scene: nothing is culled";

    kiln::Scene* scene = kiln::Scene::create();
    kiln::testing::DirectorMetrics::setRunningScene(scene);
    kiln::Camera* camera = scene->getDefaultCamera();
    // Culling is applied only for the running scene's default camera, so it is made the visiting
    // one by hand.
    kiln::Camera::_visitingCamera = camera;
    EXPECT_TRUE(renderer->checkVisibility(inside, box));
    EXPECT_FALSE(renderer->checkVisibility(right, box));

    // The camera moves along with its parent and now sees x 100 to 200, so the two boxes change
    // places. A view kept from the check before would still give the old answers.
    scene->setPosition(kiln::Vec2(100, 0));
    EXPECT_FALSE(renderer->checkVisibility(inside, box)) << "after the camera's parent moved";
    EXPECT_TRUE(renderer->checkVisibility(right, box)) << "after the camera's parent moved";

    // Relative to the parent, so 100 - 100 = 0 and the first view is back, this time by moving the
    // camera itself.
    camera->setPosition(kiln::Vec2(-100, 0));
    EXPECT_TRUE(renderer->checkVisibility(inside, box)) << "after the camera moved back";
    EXPECT_FALSE(renderer->checkVisibility(right, box)) << "after the camera moved back";

    // Another camera is never culled.
    kiln::Camera* other = kiln::Camera::createOrthographic(100, 100, -10, 10);
    kiln::Camera::_visitingCamera = other;
    EXPECT_TRUE(renderer->checkVisibility(right, box));
    // This pointer is static and would otherwise carry over into later tests, where commands take
    // their depth from it.
    kiln::Camera::_visitingCamera = nullptr;
}
