#include <gtest/gtest.h>

#include <string>

#include "platform/MessageBox.h"

TEST(MessageBox, writesTheAlertToStandardErrorWithoutAWindow)
{
    const struct
    {
        const char* message;
        const char* title;
        const char* expected;
    } cases[] = {
        {"OpenGL 2.0 or newer is needed", "TOLVARUN", "alert: OpenGL 2.0 or newer is needed\n  TOLVARUN\n"},
        {"No title", "", "alert: No title\n"},
        {nullptr, nullptr, "alert: \n"},
    };
    for (const auto& c : cases)
    {
        ::testing::internal::CaptureStderr();
        kiln::MessageBox(c.message, c.title);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
    }
}
