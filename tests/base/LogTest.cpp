/*
 * Checks the log function through its two outlets, standard output and an optional console, by
 * capturing the first and draining the second. The single-threaded tests cover formatting, the
 * length limit, the debug switch of the console and a failed conversion. The last test swaps
 * consoles while worker threads keep logging, and looks for lines lost, delivered too late or
 * mixed together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <sstream>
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
    // Of the 20000 characters 16380 are kept and 3620 dropped; the newline is added after the cut
    // and does not count towards the limit.
    kiln::log("%s", text.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(16380, 'x') + "\n");
}

TEST(Log, handsTheLineToTheConsoleOnlyWhileDebugMessagesAreOn)
{
    auto* console = new kiln::Console();
    kiln::setLogConsole(console);
    ::testing::internal::CaptureStdout();
    kiln::log("quiet");
    // Switched on only after "quiet" was logged, so that line must be missing from the messages
    // taken below.
    console->setDebugMessagesEnabled(true);
    KLLog("loud %s", "line");
    ::testing::internal::GetCapturedStdout();
    // Unset before the release, so that no later log call can use a console that may be gone.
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
    // The failed conversion discards the whole line, including the plain text "before" in front of
    // it.
    kiln::log("before %ls after", L"\u00e9");
    const std::string output = ::testing::internal::GetCapturedStdout();
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(output, "");
}

namespace {

// Waits, bounded in time, until every worker has finished a further line
// beyond the counts it had.
bool eachWorkerLogsAgain(const std::vector<std::atomic<int>>& lines)
{
    std::vector<int> before;
    for (const std::atomic<int>& count : lines)
        before.push_back(count.load());
    // One deadline covers all workers together, so a stalled thread ends the wait with false
    // instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (size_t w = 0; w < lines.size(); ++w)
    {
        // Two more: the first may have begun before the caller's last step.
        while (lines[w].load() < before[w] + 2)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }
    return true;
}

bool isRoundLine(const std::string& line)
{
    // The length check demands at least one digit after the six characters of "round "; rfind from
    // position 0 tests the prefix only. "round 7" passes, while "round " and "round 7line" do not.
    return line.size() > 6 && line.rfind("round ", 0) == 0 &&
           line.find_first_not_of("0123456789", 6) == std::string::npos;
}

} // namespace

TEST(LogThreads, theConsoleCanBeReplacedWhileOtherThreadsLog)
{
    ::testing::internal::CaptureStdout();
    std::atomic<bool> done{false};
    // Sized once and never resized, because atomics cannot be moved and the workers hold
    // references to the elements.
    std::vector<std::atomic<int>> lines(2);
    std::vector<std::thread> writers;
    for (std::atomic<int>& count : lines)
        writers.emplace_back([&done, &count] {
            while (!done)
            {
                kiln::log("line from a worker");
                ++count;
            }
        });
    bool workersRan = true;
    std::vector<std::string> missedRounds;
    std::vector<std::string> lateLines;
    for (int round = 0; round < 50 && workersRan; ++round)
    {
        auto* console = new kiln::Console();
        // Enabled before the console is installed, so that it is ready for this round's own line.
        console->setDebugMessagesEnabled(true);
        kiln::setLogConsole(console);
        kiln::log("round %d", round);
        kiln::setLogConsole(nullptr);
        std::vector<std::string> received = console->takeDebugMessages();
        const std::string own = "round " + std::to_string(round) + "\n";
        // Searched for instead of compared as a whole, since lines from the workers may have
        // arrived in the same console.
        if (std::find(received.begin(), received.end(), own) == received.end())
            missedRounds.push_back(own);
        // Once replaced, the console is nobody's: no worker hands it a line.
        workersRan = eachWorkerLogsAgain(lines);
        // The earlier take emptied the console, so whatever is found now was delivered after it
        // had been replaced.
        for (const std::string& line : console->takeDebugMessages())
            lateLines.push_back("round " + std::to_string(round) + ": " + line);
        console->release();
    }
    // The workers are stopped and joined before any assertion. A failing ASSERT returns from the
    // test, and destroying a thread that is still joinable terminates the process; that is why
    // problems are collected in vectors until here.
    done = true;
    for (std::thread& writer : writers)
        writer.join();
    const std::string output = ::testing::internal::GetCapturedStdout();

    ASSERT_TRUE(workersRan) << "the workers stopped logging";
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(missedRounds.empty()) << missedRounds.front();
    EXPECT_TRUE(lateLines.empty()) << lateLines.front();
    // Lines from several threads never run into each other on stdout.
    std::istringstream stream(output);
    std::string line;
    int broken = 0;
    while (std::getline(stream, line))
    {
        if (line != "line from a worker" && !isRoundLine(line))
            ++broken;
    }
    EXPECT_EQ(broken, 0);
}
