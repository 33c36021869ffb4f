/*
 * Draws a board, parts and a strip with bare GL calls, as a base cost to hold a frame of the
 * designer against. The constructor opens a window, links one program, fills three textures and
 * keeps the quads as vertex lists; frame() and countFragments() then draw the same lists in the
 * same order, one for the time and the other for the sample count. Each of the three puts back the
 * context it found current. Without a window, _window stays null and both calls return 0.
 */
#include "PlainGLFloor.h"

#include <chrono>
#include <cstdio>

#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

// Texture sizes in pixels: the board as large as the designer's board art,
// the parts' and the strip's as the art they stand for.
constexpr int kBoardTextureWidth = 4096;
constexpr int kBoardTextureHeight = 3072;
constexpr int kPartTextureWidth = 256;
constexpr int kPartTextureHeight = 128;
constexpr int kStripTextureWidth = 2048;
constexpr int kStripTextureHeight = 200;

// Maps window pixels to clip space: at a width of 1024, x = 0 gives -1 and x = 1024 gives 1024 /
// 512 - 1 = 1.
const char* const kVertexShader =
    "attribute vec2 p; attribute vec2 t; uniform vec2 halfSize; varying vec2 u;"
    "void main() { u = t; gl_Position = vec4(p / halfSize - 1.0, 0.0, 1.0); }";
const char* const kFragmentShader =
    "uniform sampler2D s; varying vec2 u; void main() { gl_FragColor = texture2D(s, u); }";

// Opaque noise, so that no texel is cheaper to sample than another.
GLuint makeTexture(int width, int height, unsigned seed)
{
    std::vector<unsigned> pixels(static_cast<size_t>(width) * height);
    for (unsigned& pixel : pixels)
    {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 0 to 255, so the noise changes only the lowest byte and the top one,
        // alpha, stays 0xff. Seed 1 becomes 1015568748, whose top byte 0x3c turns 0x40 into 0x7c.
        pixel = 0xff308040u ^ (seed >> 24);
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return texture;
}

void addQuad(std::vector<float>& vertices, const PlainGLFloor::Quad& quad)
{
    const float x0 = quad.x, y0 = quad.y, x1 = quad.x + quad.width, y1 = quad.y + quad.height;
    // Two triangles of three corners, each corner x and y followed by its texture coordinates: 24
    // floats.
    const float corners[] = {x0, y0, 0, 0, x1, y0, 1, 0, x1, y1, 1, 1, x0, y0, 0, 0, x1, y1, 1, 1, x0, y1, 0, 1};
    vertices.insert(vertices.end(), corners, corners + 24);
}

GLuint compile(GLenum kind, const char* text)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
        std::fprintf(stderr, "floor: a shader did not compile\n");
    return shader;
}

} // namespace

PlainGLFloor::PlainGLFloor(int width, int height, const std::vector<Quad>& parts, const Quad& strip)
    : _width(width)
    , _height(height)
{
    _previous = glfwGetCurrentContext();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    _window = glfwCreateWindow(width, height, "plain GL floor", nullptr, nullptr);
    // Hints stay in force for windows created later, so they are put back to GLFW's defaults.
    glfwDefaultWindowHints();
    if (!_window)
    {
        std::fprintf(stderr, "floor: no window of %d x %d\n", width, height);
        return;
    }
    // Beside the designer's window, not over it: a covered window would
    // have less of its swap to copy to the screen.
    glfwSetWindowPos(_window, width + 16, 0);
    glfwShowWindow(_window);
    glfwMakeContextCurrent(_window);
    // Otherwise a swap could wait for the display's refresh, and frame() would time that wait.
    glfwSwapInterval(0);

    _program = glCreateProgram();
    glAttachShader(_program, compile(GL_VERTEX_SHADER, kVertexShader));
    glAttachShader(_program, compile(GL_FRAGMENT_SHADER, kFragmentShader));
    // Attribute locations take effect at linking, so they are bound before it; draw() relies on 0
    // and 1.
    glBindAttribLocation(_program, 0, "p");
    glBindAttribLocation(_program, 1, "t");
    glLinkProgram(_program);
    glUseProgram(_program);
    glUniform2f(glGetUniformLocation(_program, "halfSize"), width / 2.0f, height / 2.0f);

    _boardTexture = makeTexture(kBoardTextureWidth, kBoardTextureHeight, 1);
    _partTexture = makeTexture(kPartTextureWidth, kPartTextureHeight, 2);
    _stripTexture = makeTexture(kStripTextureWidth, kStripTextureHeight, 3);
    addQuad(_board, Quad{0, 0, float(width), float(height)});
    for (const Quad& part : parts)
        addQuad(_parts, part);
    addQuad(_strip, strip);

    glViewport(0, 0, width, height);
    glEnable(GL_BLEND);
    // An opaque texel gives the destination a factor of 0, so each layer replaces what lies under
    // it.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glfwMakeContextCurrent(_previous);
}

PlainGLFloor::~PlainGLFloor()
{
    if (!_window)
        return;
    glfwMakeContextCurrent(_window);
    const GLuint textures[] = {_boardTexture, _partTexture, _stripTexture};
    glDeleteTextures(3, textures);
    glDeleteProgram(_program);
    glfwMakeContextCurrent(_previous);
    glfwDestroyWindow(_window);
}

void PlainGLFloor::draw(const std::vector<float>& vertices, unsigned texture) const
{
    if (vertices.empty())
        return;
    glBindTexture(GL_TEXTURE_2D, texture);
    // With no buffer bound, the pointers refer to the vector's own memory, which is read during
    // glDrawArrays. The stride of 16 bytes is four floats, so a quad's 24 floats make 6 vertices.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, vertices.data());
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, vertices.data() + 2);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size() / 4));
}

long long PlainGLFloor::countFragments()
{
    if (!_window)
        return 0;
    _previous = glfwGetCurrentContext();
    glfwMakeContextCurrent(_window);
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    glClear(GL_COLOR_BUFFER_BIT);
    draw(_board, _boardTexture);
    draw(_parts, _partTexture);
    draw(_strip, _stripTexture);
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    // Asking for the result waits until it is there. Where quads overlap, each one's fragments
    // count, since no depth test is enabled; a 1024 x 768 board alone adds 786432.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    glDeleteQueries(1, &query);
    glfwSwapBuffers(_window);
    glfwMakeContextCurrent(_previous);
    return samples;
}

double PlainGLFloor::frame()
{
    if (!_window)
        return 0.0;
    _previous = glfwGetCurrentContext();
    glfwMakeContextCurrent(_window);
    const auto start = std::chrono::steady_clock::now();
    glClear(GL_COLOR_BUFFER_BIT);
    draw(_board, _boardTexture);
    draw(_parts, _partTexture);
    draw(_strip, _stripTexture);
    glfwSwapBuffers(_window);
    glFinish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    glfwMakeContextCurrent(_previous);
    return ms;
}
