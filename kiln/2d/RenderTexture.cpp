/*
 * Renders node trees into an off-screen texture and shows the result through a sprite.
 * Initialisation builds the texture, frame buffer and sprite; afterwards begin opens a render
 * group, the caller queues drawing, and end closes the group. The on... methods do the matching GL
 * work later, when the renderer executes the commands, so they rely on matrices and clear values
 * stored in fields at queueing time. Those commands point back at this object, which must
 * therefore stay alive until they have run. Saving follows the same path and reads the pixels back
 * through newImage.
 */
#include "2d/RenderTexture.h"

#include <GL/glext.h>

#include <cstring>
#include <new>
#include <utility>

#include "2d/Camera.h"
#include "2d/Sprite.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/Utils.h"
#include "platform/FileUtils.h"
#include "renderer/Renderer.h"

namespace kiln {

namespace {

// The tiling GPUs that report this extension restore a frame buffer's old
// tiles on bind unless it is cleared first.
const char* const kTilerExtension = "GL_QCOM";

// A zero-filled texture of the given size; null, with the texture freed,
// when it cannot be made.
Texture2D* newBlankTexture(const unsigned char* zeroes, ssize_t length, Texture2D::PixelFormat format, int width,
                           int height)
{
    Texture2D* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return nullptr;
    // The buffer must hold at least length bytes. The size is passed twice, as pixel dimensions
    // and as content size, so the content covers the whole texture, any power-of-two padding
    // included.
    if (!texture->initWithData(zeroes, length, format, width, height, Size(width, height)))
    {
        texture->release();
        return nullptr;
    }
    return texture;
}

} // namespace

RenderTexture* RenderTexture::create(int width, int height)
{
    return create(width, height, Texture2D::PixelFormat::RGBA8888, 0);
}

RenderTexture* RenderTexture::create(int width, int height, Texture2D::PixelFormat format)
{
    return create(width, height, format, 0);
}

RenderTexture* RenderTexture::create(int width, int height, Texture2D::PixelFormat format, GLuint depthStencilFormat)
{
    RenderTexture* renderTexture = new (std::nothrow) RenderTexture();
    if (renderTexture && renderTexture->initWithWidthAndHeight(width, height, format, depthStencilFormat))
    {
        renderTexture->autorelease();
        return renderTexture;
    }
    // A failed initialisation may already have made a frame buffer or a texture copy; the
    // destructor frees whatever is set. Plain delete is right because the object has not been
    // autoreleased yet.
    delete renderTexture;
    return nullptr;
}

RenderTexture::RenderTexture()
    : _keepMatrix(false)
    , _rtTextureRect(Rect::ZERO)
    , _fullRect(Rect::ZERO)
    , _fullviewPort(Rect::ZERO)
    , _FBO(0)
    , _depthRenderBuffer(0)
    , _oldFBO(0)
    , _texture(nullptr)
    , _textureCopy(nullptr)
    , _pixelFormat(Texture2D::PixelFormat::RGBA8888)
    , _clearFlags(0)
    , _clearColor(0, 0, 0, 0)
    , _clearDepth(0.0f)
    , _clearStencil(0)
    , _autoDraw(false)
    , _sprite(nullptr)
{
}

// The colour texture is not released here because its reference belongs to the sprite. The texture
// copy has no such holder, so this object releases it.
RenderTexture::~RenderTexture()
{
    KL_SAFE_RELEASE(_sprite);
    KL_SAFE_RELEASE(_textureCopy);
    if (_FBO)
        glDeleteFramebuffers(1, &_FBO);
    if (_depthRenderBuffer)
        glDeleteRenderbuffers(1, &_depthRenderBuffer);
}

bool RenderTexture::initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format)
{
    return initWithWidthAndHeight(width, height, format, 0);
}

bool RenderTexture::initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format,
                                           GLuint depthStencilFormat)
{
    const float scale = _director->getContentScaleFactor();
    // The size is tested in points and again in pixels, since a small size can vanish when scaled:
    // 1 point at a scale of 0.5 truncates to 0 pixels.
    if (width <= 0 || height <= 0 || static_cast<int>(width * scale) <= 0 || static_cast<int>(height * scale) <= 0)
    {
        log("RenderTexture: cannot make a render texture of %d x %d points", width, height);
        return false;
    }
    _rtTextureRect = Rect(0, 0, width, height);
    _fullRect = _rtTextureRect;
    int powW = static_cast<int>(width * scale);
    int powH = static_cast<int>(height * scale);
    _fullviewPort = Rect(0, 0, powW, powH);

    // Creating the attachments changes the frame-buffer binding, so the caller's is remembered and
    // put back before returning. onBegin later overwrites this field with the binding it finds.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);

    Configuration* configuration = Configuration::getInstance();
    // Without support for other sizes the texture grows to powers of two, so 300 x 200 pixels
    // become 512 x 256. The viewport rectangle was set above and keeps 300 x 200.
    if (!configuration->supportsNPOT())
    {
        powW = static_cast<int>(klNextPOT(powW));
        powH = static_cast<int>(klNextPOT(powH));
    }

    // Four bytes per pixel is the size of an RGBA8888 image. The cast comes first so that the
    // multiplication is done in ssize_t and not in int.
    const ssize_t length = static_cast<ssize_t>(powW) * powH * 4;
    // The trailing parentheses zero the memory, so the texture starts out transparent black
    // instead of holding leftover data.
    unsigned char* zeroes = new (std::nothrow) unsigned char[length > 0 ? length : 1]();
    if (!zeroes)
    {
        log("RenderTexture: cannot allocate %d x %d pixels", powW, powH);
        return false;
    }

    _pixelFormat = format;
    _texture = newBlankTexture(zeroes, length, _pixelFormat, powW, powH);
    if (!_texture)
    {
        log("RenderTexture: cannot make a %d x %d texture", powW, powH);
        delete[] zeroes;
        return false;
    }

    GLint oldRenderBuffer = 0;
    // The render-buffer binding is separate GL state from the frame-buffer binding and has to be
    // saved on its own.
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRenderBuffer);

    if (configuration->checkForGLExtension(kTilerExtension))
    {
        _textureCopy = newBlankTexture(zeroes, length, _pixelFormat, powW, powH);
        if (!_textureCopy)
        {
            log("RenderTexture: cannot make a %d x %d texture copy", powW, powH);
            // No sprite holds the texture yet and the destructor does not release it, so it has to
            // be released here.
            KL_SAFE_RELEASE_NULL(_texture);
            delete[] zeroes;
            return false;
        }
    }

    glGenFramebuffers(1, &_FBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture->getName(), 0);

    if (depthStencilFormat != 0)
    {
        glGenRenderbuffers(1, &_depthRenderBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthRenderBuffer);
        // The buffer uses the possibly enlarged size, to match the colour texture attached to the
        // same frame buffer.
        glRenderbufferStorage(GL_RENDERBUFFER, depthStencilFormat, powW, powH);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBuffer);
        // This packed format carries depth and stencil together, so one buffer serves both
        // attachment points. With other formats it is attached for depth only.
        if (depthStencilFormat == GL_DEPTH24_STENCIL8)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBuffer);
    }

    _texture->setAliasTexParameters();
    Sprite* sprite = Sprite::createWithTexture(_texture);
    // The sprite holds the texture from here on.
    _texture->release();
    // Without a sprite the release above gave up the only reference made here, so the pointer is
    // cleared. The frame buffer and render buffer stay for the destructor, but the bindings must
    // be restored before leaving.
    if (!sprite)
    {
        log("RenderTexture: cannot make the sprite showing the %d x %d texture", powW, powH);
        _texture = nullptr;
        glBindRenderbuffer(GL_RENDERBUFFER, oldRenderBuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _oldFBO);
        delete[] zeroes;
        return false;
    }
    // This reference is separate from the one the child list takes, so the _sprite pointer stays
    // valid even if the sprite is removed from the children.
    sprite->retain();
    KL_SAFE_RELEASE(_sprite);
    _sprite = sprite;
    // Frame-buffer rows run bottom-up, texture coordinates top-down.
    _sprite->setFlippedY(true);
    // Source-alpha blending onto a transparent target stores colour already scaled by alpha:
    // half-transparent red at full strength lands as red 0.5. Multiplying by alpha again when the
    // sprite is drawn would darken it.
    _sprite->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);

    glBindRenderbuffer(GL_RENDERBUFFER, oldRenderBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _oldFBO);

    _autoDraw = false;
    // As a child, the sprite also appears in _children, which is why draw has to skip it.
    addChild(_sprite);
    delete[] zeroes;
    return true;
}

// Nothing changes in GL here; onBegin reads these values when its command runs. The width and
// height of fullRect must not be zero, because onBegin divides by them.
void RenderTexture::setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport)
{
    _rtTextureRect.origin = rtBegin;
    _fullRect = fullRect;
    _fullviewPort = fullViewport;
}

void RenderTexture::listenToBackground(EventCustom*)
{
}

void RenderTexture::listenToForeground(EventCustom*)
{
}

// Used both by begin, for matrices read while commands are being queued, and by onBegin, for those
// read while they are executed.
void RenderTexture::applyTextureProjection()
{
    // Setting the current projection again starts from the director's own matrix, so the scale
    // below is not multiplied onto one left by an earlier call.
    _director->setProjection(_director->getProjection());

    const Size windowInPixels = _director->getWinSizeInPixels();
    const Size& textureInPixels = _texture->getContentSizeInPixels();
    const float widthRatio = windowInPixels.width / textureInPixels.width;
    const float heightRatio = windowInPixels.height / textureInPixels.height;

    // The bounds are the inverse ratios, which makes this a scale by the ratios. For a window of
    // 960 x 640 pixels and a texture of 480 x 320 both ratios are 2, the bounds are -0.5 to 0.5,
    // and x and y are doubled, so content half as wide as the window fills the texture.
    Mat4 orthographic;
    Mat4::createOrthographicOffCenter(-1.0f / widthRatio, 1.0f / widthRatio, -1.0f / heightRatio,
                                      1.0f / heightRatio, -1, 1, &orthographic);
    _director->multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, orthographic);
}

// Must be paired with end, which pops the group and the two matrices pushed here.
void RenderTexture::begin()
{
    // The texture's texels change, and it may be shown anywhere.
    _director->setNeedsRedraw();
    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    // Captured before the texture scale is applied, because onBegin loads this matrix and then
    // applies the scale itself. With _keepMatrix set, the captured matrix is used as it is.
    _projectionMatrix = _director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _transformMatrix = _director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    if (!_keepMatrix)
        applyTextureProjection();

    Renderer* renderer = _director->getRenderer();
    _groupCommand.init(_globalZOrder);
    // The group command goes into the current queue first; after pushGroup, further commands land
    // in the group's own queue, ahead of which onBegin is added below.
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    _beginCommand.init(_globalZOrder);
    _beginCommand.func = [this]() { onBegin(); };
    renderer->addCommand(&_beginCommand);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a)
{
    // The zeros replace the stored depth and stencil values even though the mask leaves both
    // buffers alone.
    beginWithClear(r, g, b, a, 0, 0, GL_COLOR_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue)
{
    beginWithClear(r, g, b, a, depthValue, 0, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue)
{
    beginWithClear(r, g, b, a, depthValue, stencilValue,
                   GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                   GLbitfield flags)
{
    // The values are stored because onClear reads them only when its command runs. A setter called
    // between now and then changes what this clear does.
    setClearColor(Color4F(r, g, b, a));
    setClearDepth(depthValue);
    setClearStencil(stencilValue);
    setClearFlags(flags);

    // The group has to be open before the clear command is added, so that the clear lands behind
    // onBegin and hits this texture's frame buffer.
    begin();

    _beginWithClearCommand.init(_globalZOrder);
    _beginWithClearCommand.func = [this]() { onClear(); };
    _director->getRenderer()->addCommand(&_beginWithClearCommand);
}

void RenderTexture::end()
{
    Renderer* renderer = _director->getRenderer();
    _endCommand.init(_globalZOrder);
    _endCommand.func = [this]() { onEnd(); };
    // Added before popGroup so that onEnd belongs to the group; after it, the command would go to
    // the enclosing queue.
    renderer->addCommand(&_endCommand);
    renderer->popGroup();

    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void RenderTexture::clear(float r, float g, float b, float a)
{
    beginWithClear(r, g, b, a);
    end();
}

// The command runs onClearDepth, which ignores _clearFlags, so the stored mask neither matters nor
// changes. The depth value does stay in the field afterwards.
void RenderTexture::clearDepth(float depthValue)
{
    setClearDepth(depthValue);
    begin();
    _clearDepthCommand.init(_globalZOrder);
    _clearDepthCommand.func = [this]() { onClearDepth(); };
    _director->getRenderer()->addCommand(&_clearDepthCommand);
    end();
}

void RenderTexture::clearStencil(int stencilValue)
{
    GLint oldStencil = 0;
    // The stencil clear value is context-wide state, so the previous one is read and restored
    // around this clear.
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencil);
    glClearStencil(stencilValue);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(oldStencil);
}

// Visits only the sprite out of the children. The others are reached through draw, and so appear
// only inside the texture and only with auto draw on.
void RenderTexture::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    if (_sprite)
        _sprite->visit(renderer, _modelViewTransform, flags);
    if (isVisitableByVisitingCamera())
        draw(renderer, _modelViewTransform, flags);

    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void RenderTexture::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_autoDraw)
        return;

    begin();

    // The mask starts out as 0, which makes glClear do nothing, so successive frames pile up in
    // the texture until setClearFlags or a beginWithClear selects buffers.
    _clearCommand.init(_globalZOrder);
    _clearCommand.func = [this]() { onClear(); };
    renderer->addCommand(&_clearCommand);

    sortAllChildren();
    for (int64_t i = 0; i < _children.size(); ++i)
    {
        Node* child = _children.at(i);
        // The sprite samples the very texture being rendered into, and reading from the attached
        // texture gives undefined results in GL.
        if (child != _sprite)
            child->visit(renderer, transform, flags);
    }

    end();
}

// The extension picks the format. JPEG has no alpha channel, so isRGBA is forced to false on that
// path whatever the caller passed.
bool RenderTexture::saveToFile(const std::string& fileName, bool isRGBA, SaveCallback callback)
{
    if (FileUtils::getInstance()->getFileExtension(fileName) == ".png")
        return saveToFile(fileName, Image::Format::PNG, isRGBA, std::move(callback));
    // Names that are neither PNG nor JPEG are refused when the save runs.
    return saveToFile(fileName, Image::Format::JPG, false, std::move(callback));
}

// A true result means only that the save was queued. Whether the file was written is not known
// until the command has run.
bool RenderTexture::saveToFile(const std::string& fileName, Image::Format, bool isRGBA, SaveCallback callback)
{
    dropFinishedSaves();

    _pendingSaves.emplace_back();
    // The reference stays valid while other entries come and go, because a std::list does not move
    // its elements. Both the queued command and the lambda below depend on that.
    PendingSave& save = _pendingSaves.back();
    save.fullPath = FileUtils::getInstance()->getWritablePath() + fileName;
    save.isRGBA = isRGBA;
    save.callback = std::move(callback);
    save.command.init(_globalZOrder);
    save.command.func = [this, &save]() { onSaveToFile(save); };
    _director->getRenderer()->addCommand(&save.command);
    return true;
}

void RenderTexture::dropFinishedSaves()
{
    // Entries that have not run must stay, since the renderer still holds a pointer to their
    // command.
    _pendingSaves.remove_if([](const PendingSave& save) { return save.done; });
}

// Issues GL calls at once, so it needs the current context and sees only what the renderer has
// already executed. The result is null also when the Image itself cannot be allocated, and has no
// pixels when the read fails.
Image* RenderTexture::newImage(bool flipImage)
{
    if (!_texture)
        return nullptr;

    const Size& size = _texture->getContentSizeInPixels();
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);

    Image* image = new (std::nothrow) Image();
    if (!image)
        return nullptr;

    // For a 480 x 320 texture this gives rows of 1920 bytes and 614400 bytes in all. The casts
    // keep the products in size_t.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t bytes = rowBytes * static_cast<size_t>(height);
    unsigned char* flipped = new (std::nothrow) unsigned char[bytes > 0 ? bytes : 1];
    unsigned char* read = new (std::nothrow) unsigned char[bytes > 0 ? bytes : 1];
    if (!flipped || !read)
    {
        // Either pointer may be null here, which delete[] accepts.
        delete[] flipped;
        delete[] read;
        return image;
    }

    // Errors left by others must not count against the read below. The
    // bound keeps a lost context, which reports its error every time, from
    // holding the loop.
    for (int drained = 0; drained < 32 && glGetError() != GL_NO_ERROR; ++drained)
    {
    }

    // A local, not the previous-frame-buffer field: a save queued between
    // begin and end runs while onEnd still needs that field.
    GLint oldFBO = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFBO);
    bindFrameBuffer();
    // Rows must be packed without gaps to fit the buffer. With an alignment of 8, a row of 3
    // pixels would take 16 bytes instead of 12 and run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, read);
    const bool readFailed = glGetError() != GL_NO_ERROR;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFBO));

    // A failed read leaves the buffer undefined: the image stays without pixels.
    if (!readFailed)
    {
        if (flipImage)
        {
            // glReadPixels delivers the bottom row first. With a height of 3, output rows 0, 1 and
            // 2 come from read rows 2, 1 and 0.
            for (int row = 0; row < height; ++row)
                std::memcpy(flipped + static_cast<size_t>(row) * rowBytes,
                            read + static_cast<size_t>(height - 1 - row) * rowBytes, rowBytes);
            image->initWithRawData(flipped, static_cast<ssize_t>(bytes), width, height, 8, false);
        }
        else
        {
            image->initWithRawData(read, static_cast<ssize_t>(bytes), width, height, 8, false);
        }
    }

    delete[] flipped;
    delete[] read;
    return image;
}

void RenderTexture::bindFrameBuffer()
{
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    if (_textureCopy)
    {
        // Swapping the copy in makes the colour clear fall on it and spares the real texture,
        // which is attached again straight after. A depth buffer stays attached throughout, so its
        // contents are cleared too.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _textureCopy->getName(), 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture->getName(), 0);
    }
}

void RenderTexture::onBegin()
{
    // The director's matrices at execution time need not be those seen by begin, so the current
    // ones are saved for onEnd and the captured ones loaded.
    _oldProjMatrix = _director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, _projectionMatrix);
    _oldTransMatrix = _director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _transformMatrix);

    if (!_keepMatrix)
        applyTextureProjection();

    // Pixels of the full virtual target per point.
    const float widthRatio = _fullviewPort.size.width / _fullRect.size.width;
    const float heightRatio = _fullviewPort.size.height / _fullRect.size.height;
    // For 480 x 320 points at a scale of 2, both ratios are 2 and the viewport is 960 x 640 at 0,
    // 0. Moving rtBegin to x = 100 shifts it to x = -200, so the texture shows the part of the
    // virtual target that starts 100 points in.
    glViewport(static_cast<GLint>((_fullRect.origin.x - _rtTextureRect.origin.x) * widthRatio),
               static_cast<GLint>((_fullRect.origin.y - _rtTextureRect.origin.y) * heightRatio),
               static_cast<GLsizei>(_fullviewPort.size.width), static_cast<GLsizei>(_fullviewPort.size.height));

    // Read now, not at queueing time, so that onEnd returns to whatever was bound when this group
    // started, such as an enclosing render texture.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    bindFrameBuffer();
}

// Undoes onBegin. The matrices are loaded over the current ones, not popped, because onBegin
// replaced them without pushing.
void RenderTexture::onEnd()
{
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));

    _director->setViewport();
    const experimental::Viewport& viewport = Camera::getDefaultViewport();
    // Applied after setViewport, so the default camera viewport is the one that remains in force.
    glViewport(static_cast<GLint>(viewport._left), static_cast<GLint>(viewport._bottom),
               static_cast<GLsizei>(viewport._width), static_cast<GLsizei>(viewport._height));

    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, _oldProjMatrix);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _oldTransMatrix);
}

// Serves both beginWithClear and auto draw. Only the clear values selected by the mask are saved,
// set and restored, so the context's other clear state is left untouched.
void RenderTexture::onClear()
{
    GLfloat oldClearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GLfloat oldDepthClearValue = 0.0f;
    GLint oldStencilClearValue = 0;

    if (_clearFlags & GL_COLOR_BUFFER_BIT)
    {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, oldClearColor);
        glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    }
    if (_clearFlags & GL_DEPTH_BUFFER_BIT)
    {
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepthClearValue);
        glClearDepth(_clearDepth);
    }
    if (_clearFlags & GL_STENCIL_BUFFER_BIT)
    {
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencilClearValue);
        glClearStencil(_clearStencil);
    }

    glClear(_clearFlags);

    if (_clearFlags & GL_COLOR_BUFFER_BIT)
        glClearColor(oldClearColor[0], oldClearColor[1], oldClearColor[2], oldClearColor[3]);
    if (_clearFlags & GL_DEPTH_BUFFER_BIT)
        glClearDepth(oldDepthClearValue);
    if (_clearFlags & GL_STENCIL_BUFFER_BIT)
        glClearStencil(oldStencilClearValue);
}

void RenderTexture::onClearDepth()
{
    GLfloat oldDepthClearValue = 0.0f;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepthClearValue);
    glClearDepth(_clearDepth);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(oldDepthClearValue);
}

void RenderTexture::onSaveToFile(PendingSave& save)
{
    // Copied out first: the callback may end this render texture, or queue a
    // save that drops this finished entry.
    const std::string fullPath = save.fullPath;
    const bool isRGBA = save.isRGBA;
    SaveCallback callback = std::move(save.callback);
    save.callback = nullptr;
    // Marked before the work starts, so that a save requested from the callback can already drop
    // this entry.
    save.done = true;

    // The name alone decides here, since the format passed to saveToFile was not kept.
    const std::string extension = FileUtils::getInstance()->getFileExtension(fullPath);
    if (extension != ".png" && extension != ".jpg")
    {
        log("RenderTexture: cannot save %s: only .png and .jpg names are written", fullPath.c_str());
    }
    else
    {
        // The rows are flipped because image files store the top row first, while the frame buffer
        // starts at the bottom.
        Image* image = newImage(true);
        if (!image || !image->getData())
            log("RenderTexture: cannot read back the pixels to save %s", fullPath.c_str());
        else if (!image->saveToFile(fullPath, !isRGBA))
            log("RenderTexture: cannot write %s", fullPath.c_str());
        // newImage hands over ownership, and deleting null is harmless when it returned nothing.
        delete image;
    }

    // Kept last and fed from local copies, because after the callback neither the entry nor this
    // object can be counted on to exist.
    if (callback)
        callback(this, fullPath);
}

} // namespace kiln
