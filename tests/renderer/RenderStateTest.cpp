/*
 * Exercises render state blocks on two levels. The plain tests call setters or setState on a block
 * and read its bits, which mark the states that differ from the defaults. The fixture tests bind
 * blocks and passes and ask GL for the outcome. These share one static default block that mirrors
 * what has been applied: bind marks bits there and restore clears them, so the fixture resets it
 * before and after a test.
 */
#include "renderer/RenderState.h"

#include "GLRendererFixture.h"
#include "math/Mat4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Material.h"
#include "renderer/Pass.h"
#include "renderer/Technique.h"
#include "renderer/Texture2D.h"
#include "renderer/VertexAttribBinding.h"

#include <functional>
#include <string>

using kiln::Pass;
using kiln::RenderState;
using kiln::Technique;
using kiln::testing::GLRendererFixture;
typedef RenderState::StateBlock StateBlock;

namespace {

// Every state that a block applies (the stencil bits are never applied).
const long kAppliedStates = StateBlock::RS_BLEND | StateBlock::RS_BLEND_FUNC | StateBlock::RS_CULL_FACE |
                            StateBlock::RS_DEPTH_TEST | StateBlock::RS_DEPTH_WRITE | StateBlock::RS_DEPTH_FUNC |
                            StateBlock::RS_CULL_FACE_SIDE | StateBlock::RS_FRONT_FACE;

} // namespace

// The whole mask is compared, so a stray bit fails a case just as a missing one does. Going back
// to a default clears the bit again: depth test off and then on ends at 0.
TEST(StateBlock, settersMarkOnlyValuesAwayFromTheDefaults)
{
    struct Case
    {
        const char* name;
        std::function<void(StateBlock*)> set;
        long bits;
    };
    const Case cases[] = {
        {"depth test off", [](StateBlock* b) { b->setDepthTest(false); }, StateBlock::RS_DEPTH_TEST},
        {"depth test on", [](StateBlock* b) { b->setDepthTest(false); b->setDepthTest(true); }, 0},
        {"blend off", [](StateBlock* b) { b->setBlend(false); }, StateBlock::RS_BLEND},
        {"blend src ONE with dst ZERO", [](StateBlock* b) { b->setBlendSrc(RenderState::BLEND_ONE); }, 0},
        {"blend src SRC_ALPHA", [](StateBlock* b) { b->setBlendSrc(RenderState::BLEND_SRC_ALPHA); },
         StateBlock::RS_BLEND_FUNC},
        {"blend dst ONE", [](StateBlock* b) { b->setBlendDst(RenderState::BLEND_ONE); }, StateBlock::RS_BLEND_FUNC},
        {"blend func back to ONE, ZERO",
         [](StateBlock* b) {
             // This call leaves ONE, ZERO and sets the bit; without it the next call could not
             // show that the bit is cleared.
             b->setBlendFunc(kiln::BlendFunc::ALPHA_PREMULTIPLIED);
             b->setBlendFunc(kiln::BlendFunc::DISABLE);
         },
         0},
        {"cull face on", [](StateBlock* b) { b->setCullFace(true); }, StateBlock::RS_CULL_FACE},
        {"cull side FRONT", [](StateBlock* b) { b->setCullFaceSide(RenderState::CULL_FACE_SIDE_FRONT); },
         StateBlock::RS_CULL_FACE_SIDE},
        {"front face CW", [](StateBlock* b) { b->setFrontFace(RenderState::FRONT_FACE_CW); },
         StateBlock::RS_FRONT_FACE},
        {"depth write on", [](StateBlock* b) { b->setDepthWrite(true); }, StateBlock::RS_DEPTH_WRITE},
        {"depth func LESS", [](StateBlock* b) { b->setDepthFunction(RenderState::DEPTH_LESS); }, 0},
        {"depth func GEQUAL", [](StateBlock* b) { b->setDepthFunction(RenderState::DEPTH_GEQUAL); },
         StateBlock::RS_DEPTH_FUNC},
    };
    for (const Case& c : cases)
    {
        StateBlock* block = StateBlock::create();
        c.set(block);
        EXPECT_EQ(block->getBits(), c.bits) << c.name;
    }
}

// Feeds text pairs through setState and checks the stored value as well as the bits. An unknown
// value such as "sideways" or "purple" ends at the default with no bit. Factor names are accepted
// in mixed case, while the boolean "True" reads as false and turns blending off. The key
// "DepthTest", with a capital D, changes nothing.
TEST(StateBlock, setStateParsesKeysAndValues)
{
    struct Case
    {
        const char* key;
        const char* value;
        std::function<bool(const StateBlock*)> holds;
        long bits;
    };
    const Case cases[] = {
        {"depthFunc", "lequal", [](const StateBlock* b) { return b->_depthFunction == GL_LEQUAL; },
         StateBlock::RS_DEPTH_FUNC},
        {"depthFunc", "sideways", [](const StateBlock* b) { return b->_depthFunction == GL_LESS; }, 0},
        {"blendSrc", "one_minus_src_alpha",
         [](const StateBlock* b) { return b->_blendSrc == GL_ONE_MINUS_SRC_ALPHA; }, StateBlock::RS_BLEND_FUNC},
        {"blendDst", "Src_Alpha_Saturate", [](const StateBlock* b) { return b->_blendDst == GL_SRC_ALPHA_SATURATE; },
         StateBlock::RS_BLEND_FUNC},
        {"blendSrc", "purple", [](const StateBlock* b) { return b->_blendSrc == GL_ONE; }, 0},
        {"blend", "true", [](const StateBlock* b) { return b->_blendEnabled; }, 0},
        {"blend", "True", [](const StateBlock* b) { return !b->_blendEnabled; }, StateBlock::RS_BLEND},
        {"cullFace", "true", [](const StateBlock* b) { return b->_cullFaceEnabled; }, StateBlock::RS_CULL_FACE},
        {"cullFaceSide", "front_and_back",
         [](const StateBlock* b) { return b->_cullFaceSide == GL_FRONT_AND_BACK; }, StateBlock::RS_CULL_FACE_SIDE},
        {"cullFaceSide", "left", [](const StateBlock* b) { return b->_cullFaceSide == GL_BACK; }, 0},
        {"frontFace", "cw", [](const StateBlock* b) { return b->_frontFace == GL_CW; }, StateBlock::RS_FRONT_FACE},
        {"depthTest", "false", [](const StateBlock* b) { return !b->_depthTestEnabled; }, StateBlock::RS_DEPTH_TEST},
        {"depthWrite", "true", [](const StateBlock* b) { return b->_depthWriteEnabled; },
         StateBlock::RS_DEPTH_WRITE},
        {"DepthTest", "false", [](const StateBlock* b) { return b->_depthTestEnabled; }, 0},
    };
    for (const Case& c : cases)
    {
        StateBlock* block = StateBlock::create();
        block->setState(c.key, c.value);
        EXPECT_TRUE(c.holds(block)) << c.key << " = " << c.value;
        EXPECT_EQ(block->getBits(), c.bits) << c.key << " = " << c.value;
    }
}

TEST(StateBlock, cloneCopiesEveryStateAndTheBits)
{
    StateBlock* block = StateBlock::create();
    block->setCullFace(true);
    block->setDepthFunction(RenderState::DEPTH_ALWAYS);
    block->setBlendFunc(kiln::BlendFunc::ADDITIVE);
    // Written straight to the field, so no setter marks a bit for it. The copy must carry it all
    // the same, which shows that cloning is not limited to marked states.
    block->_stencilFunctionRef = 3;
    StateBlock* copy = StateBlock::create();
    block->cloneInto(copy);
    EXPECT_TRUE(copy->_cullFaceEnabled);
    EXPECT_EQ(copy->_depthFunction, RenderState::DEPTH_ALWAYS);
    EXPECT_EQ(copy->_blendSrc, RenderState::BLEND_SRC_ALPHA);
    EXPECT_EQ(copy->_blendDst, RenderState::BLEND_ONE);
    EXPECT_EQ(copy->_stencilFunctionRef, 3);
    EXPECT_EQ(copy->getBits(), block->getBits());
    EXPECT_TRUE(copy->isDirty());
    // The pass hash test below counts on this same constant as the block's share.
    EXPECT_EQ(copy->getHash(), 0x12345678u);
}

// Surrounds each test with an initialised default block whose states rest at their defaults, which
// is what the checks after restore and unbind compare against.
class GLRenderState : public GLRendererFixture
{
protected:
    void SetUp() override
    {
        GLRendererFixture::SetUp();
        // A skip or fatal failure in the base SetUp merely returns to this point, so it has to be
        // asked for before anything below relies on a context.
        if (IsSkipped() || HasFatalFailure())
            return;
        kiln::GL::invalidateStateCache();
        RenderState::initialize();
        // The tests read bits through this pointer, so a null one has to end the set-up here.
        ASSERT_NE(StateBlock::_defaultState, nullptr);
        StateBlock::invalidate(kAppliedStates);
    }

    // Runs against the order of SetUp: the states are reset while the default block and the
    // context still exist, then the render state is finalized, and the context goes last.
    void TearDown() override
    {
        StateBlock::invalidate(kAppliedStates);
        RenderState::finalize();
        GLRendererFixture::TearDown();
    }

    // Reads a single integer of GL state. For a name GL does not know, the 0 stays and a GL error
    // is raised.
    static GLint integer(GLenum what)
    {
        GLint value = 0;
        glGetIntegerv(what, &value);
        return value;
    }
};

// Each row binds a block with one changed state, checks GL and the mirror, then restores and
// checks both again. The rows share one context, so a row counts on the restore of the row before
// it.
TEST_F(GLRenderState, bindAppliesEachStateAndRestoreTakesItBack)
{
    struct Case
    {
        const char* name;
        std::function<void(StateBlock*)> set;
        std::function<GLint()> query;
        GLint bound;
        // The GL value expected after restore. It is not compared for the blend factors, whose
        // restore is checked through GL_BLEND.
        GLint resting;
    };
    const Case cases[] = {
        {"cull face", [](StateBlock* b) { b->setCullFace(true); }, [] { return GLint(glIsEnabled(GL_CULL_FACE)); },
         GL_TRUE, GL_FALSE},
        {"cull side", [](StateBlock* b) { b->setCullFaceSide(RenderState::CULL_FACE_SIDE_FRONT); },
         [] { return integer(GL_CULL_FACE_MODE); }, GL_FRONT, GL_BACK},
        {"front face", [](StateBlock* b) { b->setFrontFace(RenderState::FRONT_FACE_CW); },
         [] { return integer(GL_FRONT_FACE); }, GL_CW, GL_CCW},
        {"depth test", [](StateBlock* b) { b->setDepthTest(false); },
         [] { return GLint(glIsEnabled(GL_DEPTH_TEST)); }, GL_FALSE, GL_TRUE},
        {"depth write", [](StateBlock* b) { b->setDepthWrite(true); }, [] { return integer(GL_DEPTH_WRITEMASK); },
         GL_TRUE, GL_FALSE},
        {"depth func", [](StateBlock* b) { b->setDepthFunction(RenderState::DEPTH_GEQUAL); },
         [] { return integer(GL_DEPTH_FUNC); }, GL_GEQUAL, GL_LESS},
        {"blend factors", [](StateBlock* b) { b->setBlendFunc(kiln::BlendFunc::ALPHA_NON_PREMULTIPLIED); },
         [] { return integer(GL_BLEND_SRC_RGB); }, GL_SRC_ALPHA, GL_SRC_ALPHA},
    };
    for (const Case& c : cases)
    {
        StateBlock* block = StateBlock::create();
        c.set(block);
        // One setter has run on a fresh block, so this holds the single bit that the row is about.
        const long bit = block->getBits();
        block->bind();
        EXPECT_EQ(c.query(), c.bound) << c.name;
        EXPECT_TRUE(StateBlock::_defaultState->getBits() & bit) << c.name;

        // 0 overrides nothing, so whatever the mirror has marked goes back to its default.
        StateBlock::restore(0);
        EXPECT_FALSE(StateBlock::_defaultState->getBits() & bit) << c.name;
        // Blend factors back at ONE, ZERO turn blending off instead.
        if (bit == StateBlock::RS_BLEND_FUNC)
            EXPECT_FALSE(glIsEnabled(GL_BLEND)) << c.name;
        else
            EXPECT_EQ(c.query(), c.resting) << c.name;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The argument of restore names states that the next block will set itself. The one marked state
// is among them, so restore skips GL and keeps the bit, and the later restore(0) still knows what
// to undo.
TEST_F(GLRenderState, restoreLeavesGLAloneWhenEveryChangedStateIsOverridden)
{
    StateBlock* block = StateBlock::create();
    block->setDepthTest(false);
    block->bind();
    ASSERT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    // Changed behind the mirror's back: a restore that issues no GL call
    // leaves it so.
    glEnable(GL_DEPTH_TEST);
    // RS_CULL_FACE is not marked at this point: the override set may be wider than the set of
    // changed states.
    StateBlock::restore(StateBlock::RS_DEPTH_TEST | StateBlock::RS_CULL_FACE);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(StateBlock::_defaultState->getBits() & StateBlock::RS_DEPTH_TEST, StateBlock::RS_DEPTH_TEST);

    // Brings GL back in line with the mirror, so that the last check passes only if restore(0)
    // itself enables the test.
    glDisable(GL_DEPTH_TEST);
    StateBlock::restore(0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

// Both levels set the cull side, but only the technique sets the depth function. Binding the pass
// must therefore give FRONT from the pass and LEQUAL from the technique.
TEST_F(GLRenderState, childStatesWinOverTheirParents)
{
    kiln::Material* material = kiln::Material::create();
    Technique* technique = Technique::create(material);
    Pass* pass = Pass::create(technique);
    ASSERT_NE(pass, nullptr);
    technique->addPass(pass);
    material->setTechnique(technique);

    technique->getStateBlock()->setCullFaceSide(RenderState::CULL_FACE_SIDE_FRONT_AND_BACK);
    technique->getStateBlock()->setDepthFunction(RenderState::DEPTH_LEQUAL);
    pass->getStateBlock()->setCullFaceSide(RenderState::CULL_FACE_SIDE_FRONT);
    pass->bind(kiln::Mat4::IDENTITY);

    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);

    pass->unbind();
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LESS);
    // The blend bit is left out of this check; the other bits must be clear after unbind.
    EXPECT_EQ(StateBlock::_defaultState->getBits() & ~StateBlock::RS_BLEND, 0);
    EXPECT_EQ(pass->getTarget(), nullptr);
}

TEST_F(GLRenderState, textureOfTheStateIsBoundOnUnitZero)
{
    const unsigned char white[4] = {255, 255, 255, 255};
    kiln::Texture2D* texture = new kiln::Texture2D();
    texture->autorelease();
    ASSERT_TRUE(texture->initWithData(white, 4, kiln::Texture2D::PixelFormat::RGBA8888, 1, 1, kiln::Size(1, 1)));
    // Unbinds what the upload may have left bound, so the texture found later must come from
    // binding the pass.
    kiln::GL::bindTexture2D(0);

    Pass* pass = Pass::create(nullptr);
    pass->setTexture(texture);
    // One reference belongs to the new object, whose release autorelease has put off, and one to
    // the pass.
    EXPECT_EQ(texture->getReferenceCount(), 2u);
    pass->bind(kiln::Mat4::IDENTITY);
    // The binding query answers for the active unit, so unit 0 is selected first.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), texture->getName());
    // The direct glActiveTexture call went past the state cache, so the cache must forget what it
    // assumes.
    kiln::GL::invalidateStateCache();
}

// The hash is an XOR of program name, texture name and block hash, with 0xFFFFFFFF in place of a
// texture not set. Program 3 alone gives 0xEDCBA984; adding texture 2 gives 0x12345679. The second
// value also shows that setTexture makes an earlier hash void.
TEST_F(GLRenderState, passHashCombinesProgramTextureAndBlock)
{
    kiln::GLProgram* program =
        kiln::GLProgramCache::getInstance()->getGLProgram(kiln::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    ASSERT_NE(program, nullptr);
    kiln::GLProgramState* state = kiln::GLProgramState::create(program);
    Pass* pass = Pass::createWithGLProgramState(nullptr, state);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->getGLProgramState(), state);
    EXPECT_EQ(pass->getHash(), program->getProgram() ^ 0xFFFFFFFFu ^ 0x12345678u);

    const unsigned char white[4] = {255, 255, 255, 255};
    kiln::Texture2D* texture = new kiln::Texture2D();
    texture->autorelease();
    ASSERT_TRUE(texture->initWithData(white, 4, kiln::Texture2D::PixelFormat::RGBA8888, 1, 1, kiln::Size(1, 1)));
    pass->setTexture(texture);
    EXPECT_EQ(pass->getHash(), program->getProgram() ^ texture->getName() ^ 0x12345678u);
}

// The copy gets its own block with the same values and bits, and its own program state over the
// same program.
TEST_F(GLRenderState, passCloneCopiesStatesAndClonesTheProgramState)
{
    kiln::GLProgram* program =
        kiln::GLProgramCache::getInstance()->getGLProgram(kiln::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    kiln::GLProgramState* state = kiln::GLProgramState::create(program);
    Technique* technique = Technique::create(nullptr);
    Pass* pass = Pass::createWithGLProgramState(technique, state);
    pass->getStateBlock()->setDepthWrite(true);

    Pass* copy = pass->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getStateBlock(), pass->getStateBlock());
    EXPECT_TRUE(copy->getStateBlock()->_depthWriteEnabled);
    EXPECT_EQ(copy->getStateBlock()->getBits(), StateBlock::RS_DEPTH_WRITE);
    ASSERT_NE(copy->getGLProgramState(), nullptr);
    EXPECT_NE(copy->getGLProgramState(), state);
    EXPECT_EQ(copy->getGLProgramState()->getGLProgram(), program);
    // The source pass has no attribute binding, so the copy has none either, and unbind has to
    // cope with the null.
    EXPECT_EQ(copy->getVertexAttributeBinding(), nullptr);

    // Unbinding a pass without an attribute binding only restores the state.
    copy->bind(kiln::Mat4::IDENTITY, false);
    EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    copy->unbind();
    EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    // Leaves no program current for whatever runs next.
    kiln::GL::useProgram(0);
}
