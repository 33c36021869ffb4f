/*
 * Checks format against printf-style results, an empty result, and 200000 characters of input, of
 * which the first 102399 must come back.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/StringFormat.h"

using kiln::StringUtils::format;

TEST(StringFormat, formatsLikePrintfAndCutsLongResults)
{
    EXPECT_EQ(format("%d-%s", 7, "x"), "7-x");
    EXPECT_EQ(format("%s", ""), "");
    EXPECT_EQ(format("<Action | Tag = %d", -1), "<Action | Tag = -1");

    const std::string huge(200000, 'q');
    const std::string cut = format("%s", huge.c_str());
    EXPECT_EQ(cut.size(), 102399u);
    EXPECT_EQ(cut, huge.substr(0, 102399));
}
