/*
 * Holds the picture of a node tree and the steps that capture and redraw it. The four initWithSize
 * overloads all end in the one taking texture and rectangle, which sets up the texture, the cell
 * size and the grabber and then calls calculateVertexPoints. In each frame beforeDraw saves
 * projection, model-view and viewport and turns drawing into the texture; afterDraw undoes this
 * and calls the blit hooks that subclasses fill. The two must be called as a pair, since one
 * pushes the matrix stacks and the other pops them.
 */
#include "2d/GridBase.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "2d/Grabber.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/Utils.h"
#include "math/Mat4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

namespace kiln {

GridBase* GridBase::create(const Size& gridSize)
{
    return autoreleaseIfInitialised(new (std::nothrow) GridBase(),
                                    [&](GridBase* grid) { return grid->initWithSize(gridSize); });
}

GridBase* GridBase::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    return autoreleaseIfInitialised(new (std::nothrow) GridBase(), [&](GridBase* grid) {
        return grid->initWithSize(gridSize, texture, flipped);
    });
}

bool GridBase::isUsableGridSize(const char* owner, const Size& gridSize)
{
    // NaN fails the first test. Infinity passes it and equals its own floor, so it needs the
    // isfinite test; 2.5 fails because its floor is 2.
    const auto whole = [](float value) { return value >= 1.0f && std::isfinite(value) && std::floor(value) == value; };
    if (whole(gridSize.width) && whole(gridSize.height))
        return true;
    log("%s: a grid of %g x %g cells is refused (whole columns and rows, at least 1 x 1)", owner, gridSize.width,
        gridSize.height);
    return false;
}

GridBase::GridBase()
    : _active(false)
    , _reuseGrid(0)
    , _texture(nullptr)
    , _grabber(nullptr)
    , _isTextureFlipped(false)
    , _shaderProgram(nullptr)
    , _savedViewport{0, 0, 0, 0}
{
}

GridBase::~GridBase()
{
    KL_SAFE_RELEASE(_texture);
    KL_SAFE_RELEASE(_grabber);
}

bool GridBase::initWithSize(const Size& gridSize)
{
    return initWithSize(gridSize, Rect::ZERO);
}

bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped)
{
    return initWithSize(gridSize, texture, flipped, Rect::ZERO);
}

bool GridBase::initWithSize(const Size& gridSize, const Rect& rect)
{
    if (!isUsableGridSize("GridBase", gridSize))
        return false;

    const Size pixels = Director::getInstance()->getWinSizeInPixels();
    // Written as a negation so that a NaN size is refused too.
    if (!(pixels.width >= 1.0f && pixels.height >= 1.0f))
    {
        log("GridBase: no window to size a grid texture by (%g x %g pixels)", pixels.width, pixels.height);
        return false;
    }
    // A window of 960 x 640 pixels gives a 1024 x 1024 texture; the unrounded size is handed to
    // the texture along with it.
    const int width = klNextPOT(static_cast<int>(pixels.width));
    const int height = klNextPOT(static_cast<int>(pixels.height));

    // Four zero bytes for each pixel, so the texture starts out transparent. The factors are
    // widened before multiplying, so the product is not formed in int.
    const std::vector<uint8_t> clear(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return false;
    if (!texture->initWithData(clear.data(), static_cast<ssize_t>(clear.size()), Texture2D::PixelFormat::RGBA8888,
                               width, height, pixels))
    {
        log("GridBase: cannot make a %d x %d grid texture", width, height);
        texture->release();
        return false;
    }
    const bool initialised = initWithSize(gridSize, texture, false, rect);
    // On success the grid holds its own reference by now; when the grid was refused before taking
    // one, this frees the texture.
    texture->release();
    return initialised;
}

bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect)
{
    if (!texture)
    {
        log("GridBase: no texture for a grid of %g x %g cells", gridSize.width, gridSize.height);
        return false;
    }
    if (!isUsableGridSize("GridBase", gridSize))
        return false;

    _active = false;
    _reuseGrid = 0;
    _gridSize = gridSize;
    // Retained before the old one is released, because a second initialisation may pass the
    // texture already held.
    texture->retain();
    KL_SAFE_RELEASE(_texture);
    _texture = texture;
    _isTextureFlipped = flipped;

    if (rect.equals(Rect::ZERO))
        _gridRect = Rect(Vec2::ZERO, _texture->getContentSize());
    else
        _gridRect = rect;
    // A rectangle of 960 x 640 cut into 10 x 8 cells gives steps of 96 x 80. The size check above
    // keeps the divisors at 1 or more.
    _step = Vec2(_gridRect.size.width / _gridSize.width, _gridRect.size.height / _gridSize.height);

    KL_SAFE_RELEASE_NULL(_grabber);
    _grabber = new (std::nothrow) Grabber();
    if (!_grabber)
        return false;
    _grabber->grab(_texture);

    _shaderProgram = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE);
    // Comes last, so that an override finds texture, rectangle, step and flip already set.
    calculateVertexPoints();
    return true;
}

void GridBase::setActive(bool active)
{
    _active = active;
    if (!active)
    {
        Director* director = Director::getInstance();
        // Setting the projection the director already has makes it load its own matrices again, in
        // place of any left by set2DProjection.
        director->setProjection(director->getProjection());
    }
}

void GridBase::setTextureFlipped(bool flipped)
{
    if (_isTextureFlipped == flipped)
        return;
    _isTextureFlipped = flipped;
    calculateVertexPoints();
}

// Overwrites the tops of both matrix stacks, so a caller that needs them back must push first, as
// beforeDraw does. One unit is one window pixel.
void GridBase::set2DProjection()
{
    Director* director = Director::getInstance();
    const Size size = director->getWinSizeInPixels();

    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    Mat4 orthographic;
    Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1, 1, &orthographic);
    director->multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, orthographic);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    GL::setProjectionMatrixDirty();
}

void GridBase::beforeDraw()
{
    Director* director = Director::getInstance();
    // A grid may draw under any camera or inside a render texture: whatever
    // projection and viewport are in force now, the mesh is drawn with them.
    glGetIntegerv(GL_VIEWPORT, _savedViewport);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    set2DProjection();

    const Size size = director->getWinSizeInPixels();
    glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    if (_grabber)
        _grabber->beforeRender(_texture);
}

void GridBase::afterDraw(Node*)
{
    // Capture ends first; otherwise the mesh would be drawn into the very texture it shows.
    if (_grabber)
        _grabber->afterRender(_texture);

    Director* director = Director::getInstance();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    GL::setProjectionMatrixDirty();
    glViewport(_savedViewport[0], _savedViewport[1], _savedViewport[2], _savedViewport[3]);

    // Bound for the blit, which draws the captured picture with the restored matrices and
    // viewport.
    if (_texture)
        GL::bindTexture2D(_texture->getName());
    beforeBlit();
    blit();
    afterBlit();
}

} // namespace kiln
