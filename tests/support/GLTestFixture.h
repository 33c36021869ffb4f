#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <vector>

struct GLFWwindow;

namespace kiln {
namespace testing {

// Base of every test that needs OpenGL. The process shares one hidden GLFW
// window with a compatibility context (RGBA 8/8/8/8, depth 24, stencil 8).
// Without a display the test skips with a message, unless KILN_REQUIRE_GL is
// set (as `make test` does), where a missing context is a failure.
class GLTestFixture : public ::testing::Test
{
public:
    static constexpr int kWidth = 256;
    static constexpr int kHeight = 256;

    static GLFWwindow* window();
    // Opens the shared context if needed; false with the reason when it cannot.
    static bool ensureContext(std::string* why);

protected:
    void SetUp() override;
    void TearDown() override;

    // RGBA pixel at (x, y), counted from the bottom-left of the bound framebuffer.
    static std::vector<uint8_t> readPixel(int x, int y);
    static void expectPixelNear(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int tolerance = 2);
};

} // namespace testing
} // namespace kiln
