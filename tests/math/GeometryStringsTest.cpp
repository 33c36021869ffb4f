/*
 * Feeds strings in brace notation to the point, size and rectangle parsers and to the splitter,
 * and compares the results with expected values. Text that breaks the notation, such as a missing,
 * extra or misplaced brace or number, is expected to give a zero value and not a partial one.
 */
#include <gtest/gtest.h>

#include "math/GeometryStrings.h"

using kiln::Rect;
using kiln::Size;
using kiln::Vec2;

TEST(GeometryStrings, pointFromString)
{
    struct Case
    {
        const char* text;
        Vec2 expected;
    };
    const Case cases[] = {
        {"{1,2}", {1, 2}},
        {"{-1.5, 2.25}", {-1.5f, 2.25f}},
        {"{1,2,3}", {0, 0}},
        {"{1,}", {0, 0}},
        {"{,1}", {0, 0}},
        {"1,2", {0, 0}},
        {"}1,2{", {0, 0}},
        {"{{1,2}", {0, 0}},
        {"{}", {0, 0}},
        {"", {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kiln::PointFromString(c.text), c.expected) << '"' << c.text << '"';
}

TEST(GeometryStrings, sizeFromStringKeepsSpacesForAtof)
{
    // Spaces outside the braces and around the numbers must leave the parsed 3 and 4 unchanged.
    EXPECT_TRUE(kiln::SizeFromString(" {3,4} ").equals(Size(3, 4)));
    EXPECT_TRUE(kiln::SizeFromString("{ 3 , 4 }").equals(Size(3, 4)));
    EXPECT_TRUE(kiln::SizeFromString("{3}").equals(Size::ZERO));
}

TEST(GeometryStrings, splitWithFormDiscardsPiecesOnFailure)
{
    // The old entry shows that success replaces the vector's contents and does not append. The
    // three pieces passed later must leave it empty, without a and b from the first call.
    std::vector<std::string> parts{"stale"};
    ASSERT_TRUE(kiln::splitWithForm("{a,b}", parts));
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(kiln::splitWithForm("{a,b,c}", parts));
    EXPECT_TRUE(parts.empty());
}

TEST(GeometryStrings, rectFromString)
{
    struct Case
    {
        const char* text;
        Rect expected;
    };
    const Case cases[] = {
        {"{{0,0},{10,20}}", {0, 0, 10, 20}},
        {"{{1.5,2},{30,40}}", {1.5f, 2, 30, 40}},
        {"{ {1, 2} , {3, 4} }", {1, 2, 3, 4}},
        {"{0,0,10,20}", Rect::ZERO},
        {"{{0,0},{10,20}", Rect::ZERO},
        {"{{0,0}{10,20}}", Rect::ZERO},
        {"{{0,0,1},{10,20}}", Rect::ZERO},
        {"", Rect::ZERO},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(kiln::RectFromString(c.text).equals(c.expected)) << '"' << c.text << '"';
}
