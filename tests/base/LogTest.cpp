#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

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

TEST(Log, aFormattingErrorWritesNothing)
{
    // In the C locale a non-ASCII wide character cannot be converted; a GL
    // window opened earlier in the process may have set another locale.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    ::testing::internal::CaptureStdout();
    kiln::log("before %ls after", L"\u00e9");
    const std::string output = ::testing::internal::GetCapturedStdout();
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(output, "");
}

TEST(Log, theConsoleCanBeReplacedWhileOtherThreadsLog)
{
    ::testing::internal::CaptureStdout();
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([&done] {
            while (!done)
                kiln::log("line from a worker");
        });
    for (int round = 0; round < 200; ++round)
    {
        auto* console = new kiln::Console();
        console->setDebugMessagesEnabled(true);
        kiln::setLogConsole(console);
        kiln::log("round %d", round);
        kiln::setLogConsole(nullptr);
        // Once replaced, the console is nobody's: deleting it must be safe.
        console->release();
    }
    done = true;
    for (std::thread& writer : writers)
        writer.join();
    ::testing::internal::GetCapturedStdout();
}
