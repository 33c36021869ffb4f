#pragma once

#include <vector>

struct GLFWwindow;

// The cheapest way this machine's GL can draw the designer's picture: one
// program that only samples, one draw per layer, every layer from one
// texture. A board quad filling the window from a 4096 x 3072 texture, the
// parts as plain quads of the sizes and places the designer draws them, and
// the palette strip along the top. What the designer costs above this is
// the engine's and the scene's own doing.
//
// It draws in a window and context of its own on the same display, so the
// engine's GL state is never touched; the caller makes its own context
// current again after each call.
class PlainGLFloor
{
public:
    // A rectangle in window pixels, origin at the bottom left.
    struct Quad
    {
        float x, y, width, height;
    };

    PlainGLFloor(int width, int height, const std::vector<Quad>& parts, const Quad& strip);
    ~PlainGLFloor();

    PlainGLFloor(const PlainGLFloor&) = delete;
    PlainGLFloor& operator=(const PlainGLFloor&) = delete;

    bool ready() const { return _window != nullptr; }

    // One whole frame: clear, the three layers, swap and wait for the
    // rasteriser. Returns its cost in milliseconds.
    double frame();
    // The fragments one frame shades (an occlusion query around it).
    long long countFragments();

private:
    void draw(const std::vector<float>& vertices, unsigned texture) const;

    GLFWwindow* _window = nullptr;
    GLFWwindow* _previous = nullptr;
    int _width;
    int _height;
    unsigned _program = 0;
    unsigned _boardTexture = 0;
    unsigned _partTexture = 0;
    unsigned _stripTexture = 0;
    std::vector<float> _board, _parts, _strip;
};
