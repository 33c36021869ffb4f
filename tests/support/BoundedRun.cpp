/*
 * Forks the test process, runs the work in the copy and turns the way the copy ends into an
 * outcome. The parent polls rather than blocks, so that it can stop waiting at the deadline.
 */
#include "support/BoundedRun.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace kiln {
namespace testing {

BoundedRun::Outcome BoundedRun::run(const std::function<bool()>& work, double seconds)
{
    // Text still buffered at the fork would otherwise be written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return Outcome::CRASHED;
    if (child == 0)
    {
        const bool passed = work();
        std::fflush(nullptr);
        // Nothing of the test process's own ending runs in the copy.
        _exit(passed ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended == 0)
    {
        kill(child, SIGKILL);
        // Waits again after the kill so that no zombie stays behind.
        waitpid(child, &status, 0);
        return Outcome::TIMED_OUT;
    }
    // An exit status means something only after a normal exit, so a death by signal is sorted out
    // first.
    if (ended != child || !WIFEXITED(status))
        return Outcome::CRASHED;
    return WEXITSTATUS(status) == 0 ? Outcome::PASSED : Outcome::FAILED;
}

std::string BoundedRun::describe(Outcome outcome)
{
    switch (outcome)
    {
    case Outcome::PASSED: return "passed";
    case Outcome::FAILED: return "failed";
    case Outcome::CRASHED: return "crashed";
    case Outcome::TIMED_OUT: return "still running at its deadline";
    }
    return "unknown";
}

} // namespace testing
} // namespace kiln
