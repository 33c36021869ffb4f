/*
 * Checks the numeric encoding of text alignment and the DPI query in two settings: a child process
 * with no display, and a GL fixture where the primary monitor supplies the expected figure.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>

#include "platform/Device.h"
#include "platform/linux/HostServices.h"
#include "support/GLTestFixture.h"

using kiln::Device;

// The low hex digit is horizontal (1 left, 2 right, 3 centre) and the high one vertical (1 top, 2
// bottom, 3 centre), so BOTTOM_RIGHT is 0x22.
TEST(Device, alignmentCodesPutHorizontalLowAndVerticalHigh)
{
    const struct
    {
        Device::TextAlign align;
        int code;
    } cases[] = {
        {Device::TextAlign::TOP_LEFT, 0x11},    {Device::TextAlign::TOP_RIGHT, 0x12},
        {Device::TextAlign::TOP, 0x13},         {Device::TextAlign::BOTTOM_LEFT, 0x21},
        {Device::TextAlign::BOTTOM_RIGHT, 0x22}, {Device::TextAlign::BOTTOM, 0x23},
        {Device::TextAlign::LEFT, 0x31},        {Device::TextAlign::RIGHT, 0x32},
        {Device::TextAlign::CENTER, 0x33},
    };
    static_assert(sizeof(Device::TextAlign) == 1, "the alignment is one byte");
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(c.align), c.code);
}

TEST(Device, dpiIs96WithoutADisplay)
{
    // A fresh process: GLFW may already be running in this one.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The exit status carries the DPI out of the child, so 96 also shows that the accelerometer,
    // screen and vibration calls before it returned normally.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            Device::setAccelerometerEnabled(true);
            Device::setAccelerometerInterval(0.1f);
            Device::setKeepScreenOn(true);
            Device::vibrate(0.5f);
            std::exit(Device::getDPI());
        },
        ::testing::ExitedWithCode(96), "");
}

class GLDevice : public kiln::testing::GLTestFixture
{
};

TEST_F(GLDevice, dpiComesFromThePrimaryMonitor)
{
    int width = 0;
    int widthMm = 0;
    ASSERT_TRUE(kiln::HostServices::getScreenMetrics(&width, nullptr, &widthMm, nullptr));
    const int dpi = Device::getDPI();
    EXPECT_EQ(dpi, kiln::HostServices::computeDPI(width, widthMm));
    EXPECT_GT(dpi, 0);
}
