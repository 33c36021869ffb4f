/*
 * Fills a camera's viewport with depth, colour or a sky before the scene is drawn. Brushes are
 * built through finishCreate, which runs the virtual init; for the drawing brushes, init takes a
 * reference to a shader program state. The depth brush gets its result from a scissored clear, and
 * the colour brush inherits the same drawBackground but switches it to a real quad through
 * _clearColor. The sky box keeps a cube in GL buffers and copies its state changes into the
 * default state block. Creating, drawing and destroying a sky box need a current GL context.
 */
#include "2d/CameraBackgroundBrush.h"

#include <algorithm>

#include <GL/glext.h>

#include <cstddef>
#include <new>

#include "2d/Camera.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "math/Vec4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/RenderState.h"
#include "renderer/Renderer.h"
#include "renderer/TextureCube.h"

namespace kiln {

namespace {

// Success hands the creation reference to the autorelease pool, so a caller that keeps the brush
// must retain it. A null brush from a failed allocation passes through as null.
template <typename Brush>
Brush* finishCreate(Brush* brush)
{
    if (brush && brush->init())
    {
        brush->autorelease();
        return brush;
    }
    // The destructors are protected; the creation reference is the only one.
    if (brush)
        brush->release();
    return nullptr;
}

bool supportsVAO()
{
    return Configuration::getInstance()->supportsShareableVAO();
}

// Can be null, so callers test it before they use it.
RenderState::StateBlock* defaultState()
{
    return RenderState::StateBlock::_defaultState;
}

} // namespace

// Base brush

CameraBackgroundBrush::CameraBackgroundBrush()
    : _glProgramState(nullptr)
{
}

// Drops the reference taken by a derived init; the base init takes none and leaves the pointer
// null.
CameraBackgroundBrush::~CameraBackgroundBrush()
{
    KL_SAFE_RELEASE(_glProgramState);
}

void CameraBackgroundBrush::drawBackground(Camera*)
{
}

CameraBackgroundBrush* CameraBackgroundBrush::createNoneBrush()
{
    return finishCreate(new (std::nothrow) CameraBackgroundBrush());
}

CameraBackgroundDepthBrush* CameraBackgroundBrush::createDepthBrush(float depth)
{
    return CameraBackgroundDepthBrush::create(depth);
}

CameraBackgroundColorBrush* CameraBackgroundBrush::createColorBrush(const Color4F& color, float depth)
{
    return CameraBackgroundColorBrush::create(color, depth);
}

CameraBackgroundSkyBoxBrush* CameraBackgroundBrush::createSkyboxBrush(
    const std::string& positive_x, const std::string& negative_x, const std::string& positive_y,
    const std::string& negative_y, const std::string& positive_z, const std::string& negative_z)
{
    return CameraBackgroundSkyBoxBrush::create(positive_x, negative_x, positive_y, negative_y, positive_z,
                                               negative_z);
}

// Depth brush

CameraBackgroundDepthBrush::CameraBackgroundDepthBrush()
    : _depth(0.0f)
    , _clearColor(GL_FALSE)
{
}

CameraBackgroundDepthBrush::~CameraBackgroundDepthBrush()
{
}

CameraBackgroundDepthBrush* CameraBackgroundDepthBrush::create(float depth)
{
    // The depth can be stored before init runs because init does not touch _depth.
    CameraBackgroundDepthBrush* brush = new (std::nothrow) CameraBackgroundDepthBrush();
    if (brush)
        brush->_depth = depth;
    return finishCreate(brush);
}

bool CameraBackgroundDepthBrush::init()
{
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_CAMERA_CLEAR);
    if (!state)
    {
        log("CameraBackgroundDepthBrush: no program \"%s\"", GLProgram::SHADER_CAMERA_CLEAR);
        return false;
    }
    // Retaining the new state before releasing the old one keeps it alive when init runs again and
    // gets the same object.
    state->retain();
    KL_SAFE_RELEASE(_glProgramState);
    _glProgramState = state;

    // Drawn with an identity matrix, corners at -1 and 1 span the whole viewport whatever its size
    // in pixels.
    _quad.bl.vertices = Vec3(-1, -1, 0);
    _quad.br.vertices = Vec3(1, -1, 0);
    _quad.tl.vertices = Vec3(-1, 1, 0);
    _quad.tr.vertices = Vec3(1, 1, 0);
    // Opaque black until setColor replaces it.
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = Color4B(0, 0, 0, 255);
    _quad.bl.texCoords = Tex2F{0, 0};
    _quad.br.texCoords = Tex2F{1, 0};
    _quad.tl.texCoords = Tex2F{0, 1};
    _quad.tr.texCoords = Tex2F{1, 1};
    return true;
}

namespace {

// What the brush's quad covers: the viewport, cut by the scissor box when
// scissoring is on. False when that is empty.
bool quadArea(GLint area[4])
{
    glGetIntegerv(GL_VIEWPORT, area);
    if (glIsEnabled(GL_SCISSOR_TEST))
    {
        GLint box[4];
        glGetIntegerv(GL_SCISSOR_BOX, box);
        // The overlap runs from the larger of the lower edges to the smaller of the upper ones.
        // Viewport 0,0,800,600 with box 700,500,200,200 gives left 700, bottom 500, right 800 and
        // top 600, so an area of 100 by 100.
        const GLint left = std::max(area[0], box[0]);
        const GLint bottom = std::max(area[1], box[1]);
        const GLint right = std::min(area[0] + area[2], box[0] + box[2]);
        const GLint top = std::min(area[1] + area[3], box[1] + box[3]);
        area[0] = left;
        area[1] = bottom;
        // Negative when viewport and box do not meet, which the final test reports as empty.
        area[2] = right - left;
        area[3] = top - bottom;
    }
    return area[2] > 0 && area[3] > 0;
}

// The depth the quad writes: its clip depth through the depth range.
// False when the quad lies beyond the near or far plane and writes nothing.
bool windowDepth(float clipDepth, GLfloat* depth)
{
    if (clipDepth < -1.0f || clipDepth > 1.0f)
        return false;
    // With the range 0..1, a clip depth of 0.5 becomes 1.5 * 0.5 = 0.75.
    GLfloat range[2] = {0.0f, 1.0f};
    glGetFloatv(GL_DEPTH_RANGE, range);
    *depth = range[0] + (range[1] - range[0]) * (clipDepth + 1.0f) * 0.5f;
    return true;
}

// The quad's effect when it writes depth only: every pixel it covers takes
// the same depth. A clear of that area does the same without shading a
// window of fragments.
void clearDepthOfQuad(float clipDepth)
{
    GLint area[4];
    GLfloat depth = 1.0f;
    // Returns before any GL state has changed, so there is nothing to restore.
    if (!quadArea(area) || !windowDepth(clipDepth, &depth))
        return;
    const GLboolean scissoring = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4];
    // Saved even with scissoring off, because glScissor below overwrites the stored box either
    // way.
    glGetIntegerv(GL_SCISSOR_BOX, box);
    GLfloat oldClearDepth = 1.0f;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &oldClearDepth);

    // glClear ignores the viewport but obeys the scissor box, so the box is what confines the
    // clear to the quad's area.
    glEnable(GL_SCISSOR_TEST);
    glScissor(area[0], area[1], area[2], area[3]);
    glClearDepth(depth);
    glClear(GL_DEPTH_BUFFER_BIT);

    glClearDepth(oldClearDepth);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissoring)
        glDisable(GL_SCISSOR_TEST);
}

} // namespace

// Depth test, depth function and depth mask return to their values on entry; the colour and
// stencil masks end at fixed values instead. The camera is not used.
void CameraBackgroundDepthBrush::drawBackground(Camera*)
{
    // Closed for the depth brush, open for the colour brush.
    glColorMask(_clearColor, _clearColor, _clearColor, _clearColor);
    glStencilMask(0);

    const GLboolean oldDepthTest = glIsEnabled(GL_DEPTH_TEST);
    GLint oldDepthFunction = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &oldDepthFunction);
    GLboolean oldDepthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &oldDepthMask);

    // Both the clear and the quad write depth only while this mask is on.
    glDepthMask(GL_TRUE);
    // Without colour to write, no shader is needed and the clear replaces the quad.
    if (!_clearColor)
    {
        clearDepthOfQuad(_depth);
        if (!oldDepthMask)
            glDepthMask(GL_FALSE);
        glStencilMask(0xFFFFF);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return;
    }
    // GL writes no depth while the depth test is off, so the test is enabled and GL_ALWAYS lets
    // each fragment pass.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);

    if (_glProgramState)
    {
        // Passed at each draw, so a value from setDepth takes effect the next time.
        _glProgramState->setUniformFloat("depth", _depth);
        _glProgramState->apply(Mat4::IDENTITY);
    }

    // Corners in memory order tl, bl, tr, br.
    static const GLushort indices[6] = {0, 1, 2, 3, 2, 1};
    // With no array object and no buffers bound, the pointers below are addresses in client
    // memory. A buffer left bound would turn them into offsets.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    const auto* first = reinterpret_cast<const unsigned char*>(&_quad.tl);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), first + offsetof(V3F_C4B_T2F, vertices));
    // Normalised, so a colour byte of 255 reaches the shader as 1.0.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V3F_C4B_T2F),
                          first + offsetof(V3F_C4B_T2F, colors));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), first + offsetof(V3F_C4B_T2F, texCoords));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices);

    if (!oldDepthTest)
        glDisable(GL_DEPTH_TEST);
    glDepthFunc(static_cast<GLenum>(oldDepthFunction));
    if (!oldDepthMask)
        glDepthMask(GL_FALSE);
    glStencilMask(0xFFFFF);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Colour brush

CameraBackgroundColorBrush::CameraBackgroundColorBrush()
{
}

CameraBackgroundColorBrush::~CameraBackgroundColorBrush()
{
}

CameraBackgroundColorBrush* CameraBackgroundColorBrush::create(const Color4F& color, float depth)
{
    // The colour has to be set after init, which resets the four corners to black.
    CameraBackgroundColorBrush* brush = finishCreate(new (std::nothrow) CameraBackgroundColorBrush());
    if (brush)
    {
        brush->setColor(color);
        brush->setDepth(depth);
    }
    return brush;
}

bool CameraBackgroundColorBrush::init()
{
    if (!CameraBackgroundDepthBrush::init())
        return false;
    // Opens the colour mask in the inherited drawBackground and selects its quad path.
    _clearColor = GL_TRUE;
    return true;
}

void CameraBackgroundColorBrush::setColor(const Color4F& color)
{
    const Color4B bytes(color);
    // Equal corners make the interpolated colour uniform. The quad is read from memory at each
    // draw, so no upload is needed.
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = bytes;
}

// Sky-box brush

CameraBackgroundSkyBoxBrush::CameraBackgroundSkyBoxBrush()
    : _vao(0)
    , _vertexBuffer(0)
    , _indexBuffer(0)
    , _texture(nullptr)
    , _actived(true)
    , _textureValid(true)
{
}

CameraBackgroundSkyBoxBrush::~CameraBackgroundSkyBoxBrush()
{
    KL_SAFE_RELEASE(_texture);
    deleteBuffers();
}

CameraBackgroundSkyBoxBrush* CameraBackgroundSkyBoxBrush::create(
    const std::string& positive_x, const std::string& negative_x, const std::string& positive_y,
    const std::string& negative_y, const std::string& positive_z, const std::string& negative_z)
{
    // The faces are loaded first, so a failure returns before a brush or its buffers exist.
    TextureCube* texture =
        TextureCube::create(positive_x, negative_x, positive_y, negative_y, positive_z, negative_z);
    if (!texture)
        return nullptr;
    // Clamping keeps linear filtering at a face's border from blending in texels of the opposite
    // edge.
    Texture2D::_TexParams parameters = {GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE};
    texture->setTexParameters(parameters);
    CameraBackgroundSkyBoxBrush* brush = finishCreate(new (std::nothrow) CameraBackgroundSkyBoxBrush());
    if (brush)
        brush->setTexture(texture);
    return brush;
}

CameraBackgroundSkyBoxBrush* CameraBackgroundSkyBoxBrush::create()
{
    return finishCreate(new (std::nothrow) CameraBackgroundSkyBoxBrush());
}

bool CameraBackgroundSkyBoxBrush::init()
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_3D_SKYBOX);
    GLProgramState* state = program ? GLProgramState::create(program) : nullptr;
    if (!state)
    {
        log("CameraBackgroundSkyBoxBrush: no program \"%s\"", GLProgram::SHADER_3D_SKYBOX);
        return false;
    }
    // The null pointer means offset zero in the array buffer bound when the attributes are
    // applied, which initBuffer does with the vertex buffer bound.
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3),
                                  nullptr);
    state->retain();
    KL_SAFE_RELEASE(_glProgramState);
    _glProgramState = state;
    // Has to follow the assignment above, since initBuffer applies the attributes of
    // _glProgramState.
    initBuffer();
    return true;
}

// Zeroing the names lets this run repeatedly, as it does from initBuffer and the destructor.
void CameraBackgroundSkyBoxBrush::deleteBuffers()
{
    if (_vertexBuffer)
        glDeleteBuffers(1, &_vertexBuffer);
    if (_indexBuffer)
        glDeleteBuffers(1, &_indexBuffer);
    _vertexBuffer = 0;
    _indexBuffer = 0;
    if (supportsVAO() && _vao)
    {
        glDeleteVertexArrays(1, &_vao);
        // GL drops a deleted array object's binding by itself; going through GL::bindVAO tells the
        // state cache too.
        GL::bindVAO(0);
        _vao = 0;
    }
}

void CameraBackgroundSkyBoxBrush::initBuffer()
{
    deleteBuffers();
    const bool useVAO = supportsVAO();
    if (useVAO)
    {
        glGenVertexArrays(1, &_vao);
        GL::bindVAO(_vao);
    }

    const Vec3 corners[8] = {Vec3(1, -1, 1),  Vec3(1, 1, 1),  Vec3(-1, 1, 1),  Vec3(-1, -1, 1),
                             Vec3(1, -1, -1), Vec3(1, 1, -1), Vec3(-1, 1, -1), Vec3(-1, -1, -1)};
    glGenBuffers(1, &_vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);

    // Two triangles per face, wound counter-clockwise as seen from inside the cube. The first, 2,
    // 1, 0 on the z = 1 face, has its normal towards -z, so culling back faces keeps the inner
    // sides under GL's default winding.
    const unsigned char indices[36] = {2, 1, 0, 3, 2, 0, 1, 5, 4, 1, 4, 0, 4, 5, 6, 4, 6, 7,
                                       7, 6, 2, 7, 2, 3, 2, 6, 5, 2, 5, 1, 3, 0, 4, 3, 4, 7};
    glGenBuffers(1, &_indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);

    if (useVAO)
    {
        glEnableVertexAttribArray(0);
        // Without re-enabling through the state cache, which would unbind
        // the array object being recorded.
        if (_glProgramState)
            _glProgramState->applyAttributes(false);
        // The index buffer binding is part of the array object, so the object is unbound first;
        // clearing the buffer binding before that would record zero in it.
        GL::bindVAO(0);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void CameraBackgroundSkyBoxBrush::setTexture(TextureCube* texture)
{
    // Retain comes before release so that setting the current texture again cannot destroy it.
    KL_SAFE_RETAIN(texture);
    KL_SAFE_RELEASE(_texture);
    _texture = texture;
    if (_glProgramState)
        _glProgramState->setUniformTexture("u_Env", _texture);
}

// Leaves its depth, culling and blending state set when it returns.
void CameraBackgroundSkyBoxBrush::drawBackground(Camera* camera)
{
    if (!_actived || !_glProgramState)
        return;

    _glProgramState->setUniformVec4("u_color", Vec4(1, 1, 1, 1));
    Mat4 cameraRotation = camera ? camera->getNodeToWorldTransform() : Mat4::IDENTITY;
    // Elements 12 to 14 hold the translation. Without them a camera at x = 0 and one at x = 500
    // with the same rotation see the same sky.
    cameraRotation.m[12] = 0;
    cameraRotation.m[13] = 0;
    cameraRotation.m[14] = 0;
    _glProgramState->setUniformMat4("u_cameraRot", cameraRotation);
    _glProgramState->apply(Mat4::IDENTITY);

    // Each GL change below is repeated in this block, so that its record agrees with the real
    // state.
    RenderState::StateBlock* mirror = defaultState();
    glEnable(GL_DEPTH_TEST);
    if (mirror)
        mirror->setDepthTest(true);
    glDepthMask(GL_TRUE);
    if (mirror)
        mirror->setDepthWrite(true);
    glDepthFunc(GL_ALWAYS);
    if (mirror)
        mirror->setDepthFunction(RenderState::DEPTH_ALWAYS);
    glEnable(GL_CULL_FACE);
    if (mirror)
        mirror->setCullFace(true);
    glCullFace(GL_BACK);
    if (mirror)
        mirror->setCullFaceSide(RenderState::CULL_FACE_SIDE_BACK);
    glDisable(GL_BLEND);
    if (mirror)
        mirror->setBlend(false);

    // The array object already holds the attribute pointer and index buffer; without one they are
    // set up at each draw.
    const bool useVAO = supportsVAO() && _vao;
    if (useVAO)
    {
        GL::bindVAO(_vao);
    }
    else
    {
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION);
        // Bound before the pointer call, which captures the current array buffer.
        glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3), nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    }

    // The null pointer is offset zero in the index buffer. Bytes suffice, as the indices run from
    // 0 to 7.
    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_BYTE, nullptr);

    if (useVAO)
    {
        GL::bindVAO(0);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    if (Renderer* renderer = Director::getInstance()->getRenderer())
    {
        renderer->addDrawnBatches(1);
        // Counts the cube's 8 shared corners, not the 36 indices.
        renderer->addDrawnVertices(8);
    }
}

} // namespace kiln
