/*
 * Declares the family of brushes a camera uses to prepare its viewport. Callers get brushes from
 * the static factories, and drawBackground then does the work through virtual dispatch. The colour
 * brush reuses the depth brush's drawing and differs in a flag and the quad's colours, while the
 * sky box stands apart with its own GL buffers and texture. Brushes are reference counted, and
 * their destructors are protected so that release ends their life.
 */
#pragma once

#include <GL/gl.h>

#include <string>

#include "base/Ref.h"
#include "base/Types.h"

namespace kiln {

class Camera;
class GLProgramState;
class TextureCube;

// Clears a camera's background before it draws the scene. The base brush
// draws nothing.
class CameraBackgroundBrush : public Ref
{
public:
    enum class BrushType
    {
        NONE = 0,
        DEPTH = 1,
        COLOR = 2,
        SKYBOX = 3
    };

    static CameraBackgroundBrush* createNoneBrush();
    // Writing class in the return type declares the brush type in the namespace here, before its
    // definition below.
    static class CameraBackgroundDepthBrush* createDepthBrush(float depth = 1.0f);
    static class CameraBackgroundColorBrush* createColorBrush(const Color4F& color, float depth);
    // Null when a face image cannot be loaded.
    static class CameraBackgroundSkyBoxBrush* createSkyboxBrush(const std::string& positive_x,
                                                                 const std::string& negative_x,
                                                                 const std::string& positive_y,
                                                                 const std::string& negative_y,
                                                                 const std::string& positive_z,
                                                                 const std::string& negative_z);

    virtual BrushType getBrushType() const { return BrushType::NONE; }
    virtual void drawBackground(Camera* camera);
    // True by default; the sky box ties it to its active flag.
    virtual bool isValid() { return true; }
    virtual bool init() { return true; }

    // Null for the base brush, whose init fetches no program.
    GLProgramState* getGLProgramState() const { return _glProgramState; }

protected:
    CameraBackgroundBrush();
    ~CameraBackgroundBrush() override;

    // Holds a reference, released by the base destructor.
    GLProgramState* _glProgramState;
};

// Writes a fixed depth over the whole viewport and leaves the colour alone.
class CameraBackgroundDepthBrush : public CameraBackgroundBrush
{
public:
    static CameraBackgroundDepthBrush* create(float depth);

    BrushType getBrushType() const override { return BrushType::DEPTH; }
    void drawBackground(Camera* camera) override;
    bool init() override;

    // A clip depth, where -1 is the near plane and 1 the far plane. Values outside that range
    // write no depth.
    void setDepth(float depth) { _depth = depth; }
    float getDepth() const { return _depth; }

protected:
    CameraBackgroundDepthBrush();
    ~CameraBackgroundDepthBrush() override;

    float _depth;
    // GL_FALSE makes drawBackground clear depth only; GL_TRUE makes it draw the quad with colour.
    GLboolean _clearColor;
    // Stays in client memory, and its corners are addressed as one array starting at tl.
    V3F_C4B_T2F_Quad _quad;
};

// Writes a colour and a fixed depth over the whole viewport.
class CameraBackgroundColorBrush : public CameraBackgroundDepthBrush
{
public:
    static CameraBackgroundColorBrush* create(const Color4F& color, float depth);

    BrushType getBrushType() const override { return BrushType::COLOR; }
    bool init() override;

    void setColor(const Color4F& color);

protected:
    CameraBackgroundColorBrush();
    ~CameraBackgroundColorBrush() override;
};

// Draws a cube-map texture around the camera, on the far plane.
class CameraBackgroundSkyBoxBrush : public CameraBackgroundBrush
{
public:
    static CameraBackgroundSkyBoxBrush* create(const std::string& positive_x, const std::string& negative_x,
                                               const std::string& positive_y, const std::string& negative_y,
                                               const std::string& positive_z, const std::string& negative_z);
    // Without a texture.
    static CameraBackgroundSkyBoxBrush* create();

    BrushType getBrushType() const override { return BrushType::SKYBOX; }
    void drawBackground(Camera* camera) override;
    bool init() override;
    bool isValid() override { return _actived; }

    // Retains the texture, releases the previous one and passes it to the shader as a uniform.
    void setTexture(TextureCube* texture);
    TextureCube* getTexture() const { return _texture; }

    virtual void setTextureValid(bool valid) { _textureValid = valid; }
    bool isActived() const { return _actived; }
    // An inactive brush draws nothing and reports itself invalid, but keeps its buffers and
    // texture.
    void setActived(bool actived) { _actived = actived; }

protected:
    CameraBackgroundSkyBoxBrush();
    ~CameraBackgroundSkyBoxBrush() override;

    void initBuffer();
    void deleteBuffers();

    // Zero where array objects are unsupported, which sends drawing down the path that binds the
    // buffers itself.
    GLuint _vao;
    GLuint _vertexBuffer;
    GLuint _indexBuffer;
    // Retained; null until setTexture is called.
    TextureCube* _texture;
    bool _actived;
    bool _textureValid;
};

} // namespace kiln
