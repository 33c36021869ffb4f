#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/BoardGesture.h"

// Sequences the board gesture property (BoardGestureTest.cpp) found, kept
// as it shrank them, and the shortest forms of the faults it found. Each
// runs in a child with a fresh designer, as the property runs them, so that
// one that brings the app down fails alone.
//
// These FAIL on a designer whose gesture is still kept in loose fields of
// the board (before the held gesture became one state of its own, ended by
// whatever takes the board away): each test names what it caught there.
namespace {

using namespace tolvarun::testing::gesture;

std::string runs(const std::vector<Event>& events)
{
    bool skipped = false;
    const std::string failure = runInChild(events, &skipped);
    return skipped ? std::string() : failure;
}

TEST(GLBoardGesture, aDropHeldWhileTheWheelOpensTheListLeavesTheAppStanding)
{
    // Crashed (SIGSEGV): the list cleared the board and freed the dropped
    // part that the palette's next move used.
    EXPECT_EQ(runs({press(Target::Palette, 1), moveTo(Target::Point, 0, 500, 400, 4), wheel(8), wait(400),
                    moveBy(5, 5)}),
              "");
    // As the property found it under `make test` (its seed, shrunk within
    // its budget there).
    EXPECT_EQ(runs({press(Target::Palette, 5, 143, 699), moveTo(Target::Point, 3, 896, 454, 16), wheel(8), wait(16),
                    wait(800), wait(350), moveBy(24, -19), moveTo(Target::Strip, 1, 650, 275, 16), moveBy(-21, -7),
                    moveBy(3, -10), wheel(1), release(), wheel(1)}),
              "");
}

TEST(GLBoardGesture, aPaletteReleaseOverTheListWritesNoCircuit)
{
    // As the property shrank it: the wheel turned out, the palette pressed
    // before the list opens, released over the list: circuit A's three
    // parts were stored as none.
    EXPECT_EQ(runs({wheel(10), moveBy(5, 2), moveTo(Target::Entry, 0, 374, 271, 4), moveTo(Target::Trash, 4, 238, 624, 8),
                    press(Target::Palette, 2, 412, 369), wait(100), release(), release()}),
              "");
    // The ghost taken off the strip over the list: the part was made on the
    // hidden board and stored under A as its one part.
    EXPECT_EQ(runs({press(Target::Palette, 1), wheel(8), wait(400), moveTo(Target::Point, 0, 500, 300, 4), release(),
                    wait(400), tap(Target::Entry, 1), wait(800)}),
              "");
}

TEST(GLBoardGesture, aPartDragTheListEndsLeavesNoTrashAndABoardThatScrolls)
{
    // The trash stayed over the list and the board stayed frozen. As the
    // property shrank it (the sequence's end releases the button): a part
    // held, the wheel turned out while it is held.
    EXPECT_EQ(runs({press(Target::Part, 7, 654, 592), wheel(8), wait(350)}), "");
    // The wheel's burst still pending when the part is pressed.
    EXPECT_EQ(runs({moveBy(14, 15), wait(800), moveBy(-18, 20), wheel(8), press(Target::Part, 0, 382, 671), wait(3000)}),
              "");
    EXPECT_EQ(runs({press(Target::Part, 0), wait(50), moveBy(10, 0), wheel(8), wait(400), release(), wait(800)}), "");
    EXPECT_EQ(runs({press(Target::Part, 0), wait(50), moveBy(10, 0), wheel(8), wait(400), release(), wait(800),
                    tap(Target::Entry, 0), wait(800)}),
              "");
}

TEST(GLBoardGesture, aThumbnailNeverShowsAPartThrownAway)
{
    // The snapshot was taken while the thrown part still lay there.
    EXPECT_EQ(runs({press(Target::Part, 0), wait(50), moveTo(Target::Trash, 0, 0, 0, 8), release(), wait(3000),
                    wheel(8), wait(400), wait(800)}),
              "");
    // As the property shrank it: a part held still until its chain is
    // taken, thrown, and the list wheeled out once it has vanished.
    EXPECT_EQ(runs({press(Target::Part, 0), wait(400), moveTo(Target::Trash, 0, 1, 1, 1), release(), wait(800),
                    wheel(10)}),
              "");
}

TEST(GLBoardGesture, noPartOrChainIsDraggedOffTheBoard)
{
    // At zoom 0.5 a lone part held as a chain went past x = 2048.
    EXPECT_EQ(runs({wheel(5), wait(400), press(Target::Part, 0), wait(800), moveTo(Target::Edge, 0, 0, 400, 4)}), "");
    // As the property shrank it: zoomed in to the top and out to the floor
    // in one burst, a chain held and taken to the right edge.
    EXPECT_EQ(runs({wheel(-15), wheel(15), wait(400), press(Target::Part, 0), wait(800),
                    moveTo(Target::Edge, 0, 1, 1, 4)}),
              "");
    // A part picked up (not as a chain) is clamped: this one always passed.
    EXPECT_EQ(runs({wheel(5), wait(400), press(Target::Part, 0), wait(50), moveTo(Target::Edge, 0, 0, 400, 4)}), "");
}

} // namespace

// Zoomed out, a chain held at an edge, the wheel turned while it is held
// until the zoom is near 0, then moved: each step is a huge way in board
// units, and the chain still stays on the board (shrunk from a long run).
TEST(GLBoardGesture, aChainMovedAtAZoomNearNothingStaysOnTheBoard)
{
    EXPECT_EQ(runs({wheel(-15), wheel(15), wait(400), press(Target::Part, 0, 0, 0), wait(400),
                    moveTo(Target::Edge, 0, 1, 1, 1), press(Target::Part, 0, 0, 0), wait(400), wheel(5), wait(16),
                    moveTo(Target::Edge, 0, 93, 435, 2)}),
              "");
}

// A hold turned into a wheel zoom, a chain dragged from a list entry's place
// and a part thrown away: the list's picture of the circuit is still what is
// stored for it once the part has vanished (shrunk from a long run).
TEST(GLBoardGesture, aThumbnailShowsWhatIsStoredAfterAZoomAndAThrow)
{
    EXPECT_EQ(runs({press(Target::Part, 1), wait(800), wheel(3), wait(16), moveTo(Target::Edge, 1, 1, 1, 2),
                    press(Target::Entry, 2), moveBy(0, 20), moveBy(0, 320), release(), wheel(-1), press(Target::Part, 4),
                    wait(400), moveTo(Target::Trash, 0, 896, 394, 8), release(), wait(16), wheel(10)}),
              "");
}
// A part dropped from the palette with the wheel turned mid-drag, the list
// opened by the wheel before the first burst's end: the change made while
// the board moved is in the thumbnail (it showed the circuit without it).
TEST(GLBoardGesture, aDropMadeWhileTheWheelZoomsIsInTheThumbnailOfTheListItOpens)
{
    EXPECT_EQ(runs({press(Target::Palette, 2, 579, 728), moveTo(Target::Entry, 4, 415, 221, 8), wheel(3), release(),
                    wait(100), wheel(8), moveTo(Target::Part, 1, 946, 663, 8), wait(800)}),
              "");
}

// A copy, a turn and a throw with the board gliding, the list opened and
// left: the check judges the thumbnail by what is stored, at whatever view
// of the glide it was photographed (it once judged it against rest views
// only, and called a true picture false).
TEST(GLBoardGesture, aThumbnailPhotographedWhileTheBoardGlidesIsJudgedByWhatItShows)
{
    EXPECT_EQ(runs({press(Target::Part, 0, 954, 196), tap(Target::Entry, 6, 851, 441), moveTo(Target::Edge, 5, 913, 345, 4),
                    release(), wait(50), moveTo(Target::Entry, 6, 222, 550, 4), press(Target::Entry, 6), moveBy(0, 20),
                    moveBy(0, 100), release(), tap(Target::Copy, 0), release(), dismiss(),
                    tap(Target::Part, 1, 1009, 298), wheel(8), moveTo(Target::Trash, 3, 460, 318, 1), release(),
                    moveBy(0, -17), release(), press(Target::Part, 1, 129, 295), wheel(-15), wheel(15), wait(400),
                    press(Target::Part, 3), wait(800), moveTo(Target::Edge, 1, 401, 129, 2), release(),
                    press(Target::Part, 2, 938, 413)}),
              "");
}
