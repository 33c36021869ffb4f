#pragma once

#include <GL/gl.h>

#include "base/Ref.h"
#include "math/Rect.h"
#include "math/Size.h"
#include "math/Vec2.h"

namespace kiln {

class GLProgram;
class Grabber;
class Node;
class Texture2D;

// What every grid shares: a picture of a node tree, held in a texture that a
// grabber renders into, and drawn back as a mesh over the grid rectangle.
// Grid actions move the mesh's vertices; this base class has no mesh and
// draws nothing. Between beforeDraw and afterDraw everything drawn goes into
// the texture; afterDraw then draws the mesh where the tree would have been.
class GridBase : public Ref
{
public:
    // A grid over a fresh texture of the window's size in pixels (rounded up
    // to powers of two). Null, with a log line, for an unusable size.
    static GridBase* create(const Size& gridSize);
    static GridBase* create(const Size& gridSize, Texture2D* texture, bool flipped);

    // Whole columns and rows, at least one of each; false with a log line
    // naming the size and who asked.
    static bool isUsableGridSize(const char* owner, const Size& gridSize);

    ~GridBase() override;

    bool initWithSize(const Size& gridSize);
    bool initWithSize(const Size& gridSize, Texture2D* texture, bool flipped);
    // Rect::ZERO covers the whole texture.
    bool initWithSize(const Size& gridSize, const Rect& rect);
    bool initWithSize(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect);

    bool isActive() const { return _active; }
    // Deactivating gives the director its own projection back, also when the
    // grid was not active.
    void setActive(bool active);

    // How many more grid actions start from the present shape instead of a
    // flat one.
    int getReuseGrid() const { return _reuseGrid; }
    void setReuseGrid(int reuseGrid) { _reuseGrid = reuseGrid; }

    // Columns x rows.
    const Size& getGridSize() const { return _gridSize; }
    // One cell, in the texture's points.
    const Vec2& getStep() const { return _step; }
    Texture2D* getTexture() const { return _texture; }

    bool isTextureFlipped() const { return _isTextureFlipped; }
    // Recomputes the mesh when the value changes.
    void setTextureFlipped(bool flipped);

    const Rect& getGridRect() const { return _gridRect; }
    // Only later recomputations of the mesh use the new rectangle.
    void setGridRect(const Rect& rect) { _gridRect = rect; }

    // An orthographic projection of the window in pixels, origin bottom left,
    // and an identity model-view.
    void set2DProjection();
    // Redirects drawing into the texture, keeping the projection, model-view
    // and viewport found.
    void beforeDraw();
    // Restores what beforeDraw found and draws the mesh there. The target is
    // not used.
    void afterDraw(Node* target);

    virtual void beforeBlit() {}
    virtual void afterBlit() {}
    virtual void blit() {}
    // Makes the present shape the starting shape while reuses are left.
    virtual void reuse() {}
    virtual void calculateVertexPoints() {}

protected:
    GridBase();

    bool _active;
    int _reuseGrid;
    Size _gridSize;
    Texture2D* _texture;
    Vec2 _step;
    Grabber* _grabber;
    bool _isTextureFlipped;
    // Cached by the program cache, not retained.
    GLProgram* _shaderProgram;
    Rect _gridRect;
    // The viewport found by beforeDraw: x, y, width, height in pixels.
    GLint _savedViewport[4];
};

} // namespace kiln
