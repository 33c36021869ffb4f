#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <set>

#include "base/Ref.h"
#include "base/Types.h"

namespace kiln {

class GLView;

namespace experimental {

class RenderTargetBase;
class RenderTargetDepthStencil;

// A camera's viewport as left, bottom, width and height.
struct Viewport
{
    Viewport(float left, float bottom, float width, float height)
        : _left(left)
        , _bottom(bottom)
        , _width(width)
        , _height(height)
    {
    }
    Viewport()
        : _left(0.0f)
        , _bottom(0.0f)
        , _width(1.0f)
        , _height(1.0f)
    {
    }

    float _left;
    float _bottom;
    float _width;
    float _height;
};

// One GL frame buffer with its clear values, a colour target and an optional
// depth-stencil target. The default frame buffer wraps the window's own.
class FrameBuffer : public Ref
{
public:
    static FrameBuffer* create(uint8_t fid, unsigned int width, unsigned int height);

    bool init(uint8_t fid, unsigned int width, unsigned int height);

    // Ignored unless the target has this frame buffer's size.
    void attachRenderTarget(RenderTargetBase* renderTarget);
    // Null detaches; a target of another size is ignored.
    void attachDepthStencilTarget(RenderTargetDepthStencil* renderTarget);

    // Binds the frame buffer, sending changed attachments to GL first.
    void applyFBO();
    // Clears colour, depth and stencil, then binds the default frame buffer.
    void clearFBO();

    void setClearColor(const Color4F& color) { _clearColor = color; }
    void setClearDepth(float depth) { _clearDepth = depth; }
    void setClearStencil(int8_t stencil) { _clearStencil = stencil; }
    const Color4F& getClearColor() const { return _clearColor; }
    float getClearDepth() const { return _clearDepth; }
    int8_t getClearStencil() const { return _clearStencil; }

    RenderTargetBase* getRenderTarget() const { return _rt; }
    RenderTargetDepthStencil* getDepthStencilTarget() const { return _rtDepthStencil; }
    GLuint getFBO() const { return _fbo; }
    uint8_t getFID() const { return _fid; }
    unsigned int getWidth() const { return _width; }
    unsigned int getHeight() const { return _height; }
    bool isDefaultFBO() const { return _isDefault; }

    static FrameBuffer* getOrCreateDefaultFBO(GLView* glView);
    static void applyDefaultFBO();
    static void clearAllFBOs();

    // Every live frame buffer, ordered by address.
    static std::set<FrameBuffer*>& getFrameBuffers() { return _frameBuffers; }

protected:
    FrameBuffer();
    ~FrameBuffer() override;

    bool initWithGLView(GLView* view);

    GLuint _fbo;
    bool _fboBindingDirty;
    uint8_t _fid;
    Color4F _clearColor;
    float _clearDepth;
    int8_t _clearStencil;
    unsigned int _width;
    unsigned int _height;
    RenderTargetBase* _rt;
    RenderTargetDepthStencil* _rtDepthStencil;
    bool _isDefault;

    static FrameBuffer* _defaultFBO;
    static std::set<FrameBuffer*> _frameBuffers;
};

} // namespace experimental
} // namespace kiln
