#include <gtest/gtest-spi.h>

#include <vector>

#include "support/PropertyCheck.h"

// A rule that breaks is reported as a failure of the test, with the seed and
// the generated arguments shrunk to the smallest that still break it.
TEST(PropertyCheck, aBrokenRuleFailsWithItsSeedAndItsShrunkCase)
{
    EXPECT_NONFATAL_FAILURE(kiln::testing::checkProperty(100,
                                                         [](const std::vector<int>& values) {
                                                             for (int value : values)
                                                                 RC_ASSERT(value < 50);
                                                         }),
                            "seed 20261217");
    EXPECT_NONFATAL_FAILURE(kiln::testing::checkProperty(100,
                                                         [](const std::vector<int>& values) {
                                                             for (int value : values)
                                                                 RC_ASSERT(value < 50);
                                                         }),
                            "[50]");
}
