// Test entry point: every test process runs with HOME and the XDG folders in
// a scratch directory of its own, so nothing reads or writes a real home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TestHome.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kiln::testing::TestHome::install();
    int result = RUN_ALL_TESTS();
    kiln::testing::TestHome::remove();
    return result;
}
