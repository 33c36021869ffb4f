#include <gtest/gtest.h>

#include <string>

#include "base/Log.h"
#include "network/Console.h"

TEST(Log, formatsAndEndsTheLineWithANewline)
{
    ::testing::internal::CaptureStdout();
    kiln::log("%d apples", 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "3 apples\n");
}

TEST(Log, cutsLongTextAt16380Characters)
{
    std::string text(20000, 'x');
    ::testing::internal::CaptureStdout();
    kiln::log("%s", text.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(16380, 'x') + "\n");
}

TEST(Log, handsTheLineToTheConsoleOnlyWhileDebugMessagesAreOn)
{
    auto* console = new kiln::Console();
    kiln::setLogConsole(console);
    ::testing::internal::CaptureStdout();
    kiln::log("quiet");
    console->setDebugMessagesEnabled(true);
    KLLog("loud %s", "line");
    ::testing::internal::GetCapturedStdout();
    kiln::setLogConsole(nullptr);
    EXPECT_EQ(console->takeDebugMessages(), std::vector<std::string>{"loud line\n"});
    console->release();
}
