#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "2d/Node.h"
#include "base/Types.h"
#include "math/Mat4.h"
#include "math/Rect.h"
#include "math/Vec2.h"
#include "platform/Image.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/Texture2D.h"

namespace kiln {

class EventCustom;
class Sprite;

// A node owning an off-screen frame buffer with a colour texture (and, when
// asked for, a depth-stencil render buffer), shown through a child sprite.
// Node trees are rendered into it between begin and end. None of begin, the
// clears, end or saveToFile touch GL when called: they queue custom commands,
// and the work happens when the renderer executes its queue.
class RenderTexture : public Node
{
public:
    // Receives the render texture and the full path of a requested save,
    // whether or not the file could be written.
    using SaveCallback = std::function<void(RenderTexture*, const std::string&)>;

    // RGBA8888 without a depth-stencil buffer. Width and height in points.
    static RenderTexture* create(int width, int height);
    static RenderTexture* create(int width, int height, Texture2D::PixelFormat format);
    // depthStencilFormat: a GL render-buffer internal format, or 0 for none.
    static RenderTexture* create(int width, int height, Texture2D::PixelFormat format, GLuint depthStencilFormat);

    ~RenderTexture() override;

    bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format);
    // False when the pixels, the texture or the texture copy cannot be made.
    bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format, GLuint depthStencilFormat);

    // Commands queued between begin and end run inside this texture's group.
    virtual void begin();
    // Colour only.
    virtual void beginWithClear(float r, float g, float b, float a);
    // Colour and depth.
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue);
    // Colour, depth and stencil.
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    virtual void end();
    virtual void clearDepth(float depthValue);
    // Clears the stencil buffer of the bound frame buffer at once.
    virtual void clearStencil(int stencilValue);
    // flags: a GL clear mask choosing which of the values are cleared.
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                GLbitfield flags);

    // beginWithClear with the colour, then end.
    void clear(float r, float g, float b, float a);

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    // With auto draw, renders the children other than the sprite into the texture.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Writes the texture below the writable path when the renderer next runs:
    // a ".png" name (in any case) as PNG keeping alpha when isRGBA, any other
    // as JPEG; the extension decides as in Image::saveToFile, so a name that
    // is neither ".png" nor ".jpg" writes nothing. Each call queues a save of
    // its own; every callback runs after its save, also when it failed.
    bool saveToFile(const std::string& fileName, bool isRGBA = true, SaveCallback callback = nullptr);
    // format records the caller's choice of PNG or JPEG; what is written
    // still follows the name's extension, as above.
    bool saveToFile(const std::string& fileName, Image::Format format, bool isRGBA = true,
                    SaveCallback callback = nullptr);

    // The texture's pixels, top row first when flipImage; owned by the
    // caller. Null only without a texture; without pixels when the read-back
    // memory cannot be had.
    Image* newImage(bool flipImage = true);

    // Do nothing on this platform.
    void listenToBackground(EventCustom* event);
    void listenToForeground(EventCustom* event);

    // Where the texture sits inside a larger virtual target: rtBegin in
    // points, fullRect in points, fullViewport in pixels.
    void setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport);

    GLbitfield getClearFlags() const { return _clearFlags; }
    void setClearFlags(GLbitfield clearFlags) { _clearFlags = clearFlags; }
    const Color4F& getClearColor() const { return _clearColor; }
    void setClearColor(const Color4F& clearColor) { _clearColor = clearColor; }
    float getClearDepth() const { return _clearDepth; }
    void setClearDepth(float clearDepth) { _clearDepth = clearDepth; }
    int getClearStencil() const { return _clearStencil; }
    void setClearStencil(int clearStencil) { _clearStencil = clearStencil; }
    bool isAutoDraw() const { return _autoDraw; }
    void setAutoDraw(bool autoDraw) { _autoDraw = autoDraw; }
    // When true, begin leaves the projection as the caller set it.
    void setKeepMatrix(bool keepMatrix) { _keepMatrix = keepMatrix; }
    bool isKeepMatrix() const { return _keepMatrix; }

    Sprite* getSprite() const { return _sprite; }

protected:
    RenderTexture();

    // One requested save; kept in a list so every request has a command of
    // its own that stays put while the renderer points at it.
    struct PendingSave
    {
        CustomCommand command;
        std::string fullPath;
        bool isRGBA = true;
        SaveCallback callback;
        bool done = false;
    };

    void onBegin();
    void onEnd();
    void onClear();
    void onClearDepth();
    void onSaveToFile(PendingSave& save);

    // Multiplies the director's projection so that the window maps onto the texture.
    void applyTextureProjection();
    // Binds this frame buffer; the GL_QCOM tiler needs the copy attached and
    // cleared first so that it does not restore stale tiles.
    void bindFrameBuffer();
    void dropFinishedSaves();

    bool _keepMatrix;
    // Points; its origin moves with setVirtualViewport.
    Rect _rtTextureRect;
    // Points.
    Rect _fullRect;
    // Pixels.
    Rect _fullviewPort;
    GLuint _FBO;
    GLuint _depthRenderBuffer;
    GLint _oldFBO;
    // Held through the sprite.
    Texture2D* _texture;
    Texture2D* _textureCopy;
    Texture2D::PixelFormat _pixelFormat;
    GLbitfield _clearFlags;
    Color4F _clearColor;
    float _clearDepth;
    int _clearStencil;
    bool _autoDraw;
    Sprite* _sprite;
    GroupCommand _groupCommand;
    CustomCommand _beginWithClearCommand;
    CustomCommand _clearDepthCommand;
    CustomCommand _clearCommand;
    CustomCommand _beginCommand;
    CustomCommand _endCommand;
    // Saves requested and not yet dropped; finished ones go at the next request.
    std::list<PendingSave> _pendingSaves;
    Mat4 _oldTransMatrix;
    Mat4 _oldProjMatrix;
    Mat4 _transformMatrix;
    Mat4 _projectionMatrix;
};

} // namespace kiln
