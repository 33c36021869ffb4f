#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/ChildTestRun.h"

using kiln::testing::ChildTestRun;

// A child that fails while its output is captured (its test's failures
// land in the capture too), or ends before the capture is read, gives back
// what it wrote there with its output.
TEST(ChildTestRun, whatAFailingChildWroteWhileCapturedComesBack)
{
    const ChildTestRun::Result result = ChildTestRun::run({}, "ChildTestRunChild.failsWhileItsOutputIsCaptured", {});
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("a line the capture held"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("a failure inside the capture"), std::string::npos) << result.output;
}

TEST(ChildTestRunChild, failsWhileItsOutputIsCaptured)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of ChildTestRun.whatAFailingChildWroteWhileCapturedComesBack";
    ChildTestRun::captureOutput();
    std::printf("a line the capture held\n");
    ADD_FAILURE() << "a failure inside the capture";
}
