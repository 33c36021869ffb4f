#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/BoardGesture.h"

// Sequences the board gesture property (BoardGestureTest.cpp) found, kept
// as it shrank them. Each runs in a child with a fresh designer, as the
// property runs them, so that one that brings the app down fails alone.
namespace {

using namespace tolvarun::testing::gesture;

std::string runs(const std::vector<Event>& events)
{
    bool skipped = false;
    const std::string failure = runInChild(events, &skipped);
    return skipped ? std::string() : failure;
}

TEST(GLBoardGesture, probeC)
{
    EXPECT_EQ(runs({press(Target::Part, 0), wait(50), moveBy(10, 0), wheel(8), wait(400), release(), wait(800)}), "");
}

TEST(GLBoardGesture, probeD)
{
    EXPECT_EQ(runs({press(Target::Part, 0), wait(50), moveTo(Target::Trash, 0, 0, 0, 8), release(), wait(3000),
                    wheel(8), wait(400), wait(800)}),
              "");
}

TEST(GLBoardGesture, probeA)
{
    EXPECT_EQ(runs({press(Target::Palette, 1), moveTo(Target::Point, 0, 500, 400, 4), wheel(8), wait(400),
                    moveBy(5, 5)}),
              "");
}

TEST(GLBoardGesture, probeB)
{
    EXPECT_EQ(runs({press(Target::Palette, 1), wheel(8), wait(400), moveTo(Target::Point, 0, 500, 300, 4), release(),
                    wait(400)}),
              "");
}

TEST(GLBoardGesture, probeE)
{
    EXPECT_EQ(runs({wheel(5), wait(400), press(Target::Part, 0), wait(800), moveTo(Target::Edge, 0, 0, 400, 4)}), "");
}

} // namespace
