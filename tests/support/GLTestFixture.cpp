/*
 * Tries once per process to open a GL context and hands the outcome to each test. The attempt
 * leaves either a window or a reason in file-level variables, so later tests reuse success and
 * failure alike without going through GLFW's setup again. Each test's setup then turns a missing
 * context into a skip or a failure, or puts the context back into a known state; the pixel helpers
 * read whichever framebuffer is bound.
 */
#include "support/GLTestFixture.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kiln {
namespace testing {

namespace {
GLFWwindow* g_window = nullptr;
bool g_tried = false;
std::string g_failure;

void onGLFWError(int code, const char* description)
{
    // Each error replaces the last, so the reason reported is GLFW's latest; the fixed texts below
    // stand in only when no error arrived.
    g_failure = "GLFW error " + std::to_string(code) + ": " + (description ? description : "");
}

void closeWindow()
{
    if (g_window)
        glfwDestroyWindow(g_window);
    g_window = nullptr;
    glfwTerminate();
}
} // namespace

GLFWwindow* GLTestFixture::window()
{
    return g_window;
}

bool GLTestFixture::ensureContext(std::string* why)
{
    if (!g_tried)
    {
        g_tried = true;
        glfwSetErrorCallback(onGLFWError);
        if (!glfwInit())
        {
            if (g_failure.empty())
                g_failure = "glfwInit failed (no display?)";
        }
        else
        {
            glfwDefaultWindowHints();
            glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
            glfwWindowHint(GLFW_RED_BITS, 8);
            glfwWindowHint(GLFW_GREEN_BITS, 8);
            glfwWindowHint(GLFW_BLUE_BITS, 8);
            glfwWindowHint(GLFW_ALPHA_BITS, 8);
            glfwWindowHint(GLFW_DEPTH_BITS, 24);
            glfwWindowHint(GLFW_STENCIL_BITS, 8);
            g_window = glfwCreateWindow(kWidth, kHeight, "kiln tests", nullptr, nullptr);
            if (g_window)
            {
                glfwMakeContextCurrent(g_window);
                std::atexit(closeWindow);
            }
            else if (g_failure.empty())
            {
                g_failure = "glfwCreateWindow failed";
            }
        }
    }
    if (!g_window && why)
        *why = g_failure;
    return g_window != nullptr;
}

void GLTestFixture::SetUp()
{
    std::string why;
    if (!ensureContext(&why))
    {
        // FAIL returns from SetUp, so the skip below is reached only without the variable.
        if (std::getenv("KILN_REQUIRE_GL"))
            FAIL() << "no OpenGL context: " << why;
        GTEST_SKIP() << "no OpenGL context (" << why << "); set DISPLAY or run under xvfb-run";
    }
    glfwMakeContextCurrent(g_window);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    // Drain errors left by an earlier test.
    while (glGetError() != GL_NO_ERROR)
    {
    }
}

void GLTestFixture::TearDown()
{
    // GoogleTest runs TearDown after a skipped SetUp too, when there may be no context to finish.
    if (g_window)
        glFinish();
}

std::vector<uint8_t> GLTestFixture::readPixel(int x, int y)
{
    std::vector<uint8_t> pixel(4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

void GLTestFixture::expectPixelNear(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int tolerance)
{
    std::vector<uint8_t> pixel = readPixel(x, y);
    const uint8_t expected[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i)
    {
        // EXPECT, not ASSERT, so one bad pixel reports all its wrong channels.
        EXPECT_NEAR(pixel[i], expected[i], tolerance)
            << "channel " << i << " of pixel (" << x << ", " << y << ")";
    }
}

} // namespace testing
} // namespace kiln
