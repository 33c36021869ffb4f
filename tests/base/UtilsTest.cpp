#include <gtest/gtest.h>

#include <string>

#include "base/Utils.h"

TEST(Utils, nextPowerOfTwo)
{
    const std::pair<int, int> cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {1023, 1024}, {1024, 1024}, {1025, 2048},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(kiln::klNextPOT(input), expected) << "klNextPOT(" << input << ")";
}

TEST(Utils, atofKeepsSevenDecimalsAndBoundsItsInput)
{
    EXPECT_DOUBLE_EQ(kiln::utils::atof("3.14159265358"), 3.1415926);
    EXPECT_DOUBLE_EQ(kiln::utils::atof("12"), 12.0);
    EXPECT_DOUBLE_EQ(kiln::utils::atof("-0.5e"), -0.5);
    EXPECT_DOUBLE_EQ(kiln::utils::atof(nullptr), 0.0);

    std::string digits(300, '1');
    EXPECT_DOUBLE_EQ(kiln::utils::atof(digits.c_str()), std::atof(std::string(255, '1').c_str()));
}

TEST(Utils, clocksAgree)
{
    double seconds = kiln::utils::gettime();
    long long millis = kiln::utils::getTimeInMilliseconds();
    EXPECT_GT(seconds, 1.0e9);
    EXPECT_NEAR(static_cast<double>(millis) / 1000.0, seconds, 5.0);
}
