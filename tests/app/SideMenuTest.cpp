/*
 * Checks how the drop-down menu sheet behaves when its handle and icons are tapped or dragged, and
 * what the credit logos launch. GLSideMenu starts the app, opens a circuit and keeps pointers to
 * the scene and to the sheet; its tests send input, then compare the sheet's height with one of
 * three resting places after its moves have ended. Because the resting check runs the app for a
 * second, whatever has to hold during a drag or right after a call is asserted before it.
 * GLCreditLinks replaces the process launcher with a recorder, so the tapped links are compared as
 * argument lists and no browser opens.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "2d/Layer.h"
#include "2d/Sprite.h"
#include "2d/TextFieldTTF.h"
#include "base/Director.h"
#include "base/EventListenerMouse.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "platform/linux/HostServices.h"

#include "HelpView.h"
#include "app/AppTestFixture.h"
#include "other/AppSettings.h"
#include "support/TolvarunSceneProbe.h"

using kiln::Vec2;
using Probe = TolvarunSceneProbe;
using tolvarun::testing::AppTestFixture;

namespace {

// The sheet's three resting places, lowest first. In Bar only its bottom 100 points show, and in
// Hidden its bottom edge lies on the window's top edge.
enum class Place
{
    FullyOpen,
    Bar,
    Hidden
};

const char* nameOf(Place place)
{
    switch (place)
    {
    case Place::FullyOpen:
        return "fully open";
    case Place::Bar:
        return "at the bar";
    case Place::Hidden:
        return "hidden";
    }
    return "?";
}

// A later start (no help over everything) with a circuit open: the list out
// of the way and the menu at the bar, as opening a circuit leaves them.
class GLSideMenu : public AppTestFixture
{
protected:
    void SetUp() override
    {
        startLater();
        if (!started())
            return;
        scene = app().scene();
        ASSERT_NE(scene, nullptr);
        tabBase = Probe::tabBase(*scene);
        ASSERT_NE(tabBase, nullptr);
        openCircuit();
    }

    // The y of the sheet's centre at a place, with y growing upwards. For a window 768 high and a
    // sheet 600 high, half is 300, giving 468 fully open, 968 at the bar and 1068 hidden.
    float heightOf(Place place) const
    {
        const float visible = kiln::Director::getInstance()->getVisibleSize().height;
        const float half = tabBase->getContentSize().height / 2;
        switch (place)
        {
        case Place::FullyOpen:
            return visible - half;
        case Place::Bar:
            return visible + half - 100.0f;
        case Place::Hidden:
            return visible + half;
        }
        return 0.0f;
    }

    // Where the menu rests once its moves have ended.
    void expectResting(Place place, const std::string& what)
    {
        // A second of frames has to outlast the sheet's moves, or the height would be read
        // halfway.
        app().advance(1.0f);
        EXPECT_NEAR(tabBase->getPositionY(), heightOf(place), 0.01f) << what << ": expected " << nameOf(place);
        EXPECT_FLOAT_EQ(tabBase->getPositionX(), tabBase->getContentSize().width / 2) << what;
    }

    // The centre of a child of the tab base, in design points.
    Vec2 centreOf(kiln::Sprite* child) const
    {
        // The child's position is relative to its parent, so it is the parent that converts it.
        // The result goes stale once the sheet moves, so callers ask again before the next touch.
        return child->getParent()->convertToWorldSpace(child->getPosition());
    }

    // A drag whose release is its last step, as a finger that leaves the
    // glass moving.
    void pull(Vec2 from, Vec2 to, int steps)
    {
        app().press(from);
        app().step();
        // Sends steps - 1 moves and leaves the last stretch to the release. For 150 points in 10
        // steps that is nine moves of 15, then a release 15 further on, so steps sets the speed as
        // well as the duration.
        for (int i = 1; i < steps; ++i)
        {
            app().moveTo(from + (to - from) * (static_cast<float>(i) / steps));
            app().step();
        }
        app().release(to);
        app().step();
    }

    // Reads only the listener's switch; whether a notch really zooms the board is tried separately
    // in the wheel test.
    bool wheelEnabled() const { return Probe::wheelListener(*scene)->isEnabled(); }

    TolvarunScene* scene = nullptr;
    kiln::Sprite* tabBase = nullptr;
};

// The second tap lands on the handle's centre while the sheet is hidden, so the handle must stay
// within reach there. The drag kept for the handle has to be zero again after the taps.
TEST_F(GLSideMenu, aTapOnTheHandleHidesTheBarAndASecondBringsItBack)
{
    app().click(centreOf(Probe::handle(*scene)));
    expectResting(Place::Hidden, "first tap");
    EXPECT_FALSE(Probe::menuBarShown(*scene));
    app().click(centreOf(Probe::handle(*scene)));
    expectResting(Place::Bar, "second tap");
    EXPECT_TRUE(Probe::menuBarShown(*scene));
    EXPECT_EQ(Probe::handleDrag(*scene), Vec2::ZERO);
}

TEST_F(GLSideMenu, aMoveStartedBeforeTheLastOneEndsHasTheLastWord)
{
    // Two quick taps on the handle: hidden, then back to the bar.
    app().click(centreOf(Probe::handle(*scene)));
    // Too short for the first move to end. If that move kept running beside the second, the sheet
    // could come to rest somewhere other than the bar.
    app().advance(0.1f);
    app().click(centreOf(Probe::handle(*scene)));
    expectResting(Place::Bar, "two quick taps");

    scene->sideMenu().openMenuBar(false);
    app().advance(0.2f);
    scene->sideMenu().openMenuBarAll(true);
    expectResting(Place::FullyOpen, "opened while hiding");
}

TEST_F(GLSideMenu, theHandleSettlesWhereThePullSays)
{
    struct Case
    {
        const char* what;
        Place from;
        float pull; // points downwards
        int steps;
        Place expected;
    };
    // Distance and speed both matter: 150 points stay at the bar at 3 a frame (50 steps) but open
    // the sheet at 15 a frame (10 steps), while 350 open it at 5 a frame. For short pulls the
    // turning point lies between 20 and 30 points, both when lifting from the bar and when pulling
    // down from hidden.
    const Case cases[] = {
        {"350 down from the bar", Place::Bar, 350.0f, 70, Place::FullyOpen},
        {"150 down slowly", Place::Bar, 150.0f, 50, Place::Bar},
        {"150 down quickly", Place::Bar, 150.0f, 10, Place::FullyOpen},
        {"lifted 30 from the bar", Place::Bar, -30.0f, 10, Place::Hidden},
        {"lifted 20 from the bar", Place::Bar, -20.0f, 10, Place::Bar},
        {"pulled 30 down from hidden", Place::Hidden, 30.0f, 10, Place::Bar},
        {"pulled 20 down from hidden", Place::Hidden, 20.0f, 10, Place::Hidden},
    };
    for (const Case& c : cases)
    {
        // The case before may have left the sheet anywhere, so it is sent to this case's start and
        // given a second to arrive. Passing false hides it.
        scene->sideMenu().openMenuBar(c.from == Place::Bar);
        app().advance(1.0f);
        const Vec2 handle = centreOf(Probe::handle(*scene));
        pull(handle, handle - Vec2(0.0f, c.pull), c.steps);
        expectResting(c.expected, c.what);
        EXPECT_EQ(Probe::handleDrag(*scene), Vec2::ZERO) << c.what;
    }
}

TEST_F(GLSideMenu, theHandleDragsTheSheetNoFurtherThanItsEnds)
{
    const Vec2 handle = centreOf(Probe::handle(*scene));
    app().press(handle);
    // The bar lies 100 below hidden, so lifting by 150 would overshoot by 50 if nothing held the
    // sheet.
    app().moveTo(handle + Vec2(0.0f, 150.0f));
    app().step();
    // Read while the finger is still down, so the limit has to hold during the drag and not just
    // after the sheet settles.
    EXPECT_FLOAT_EQ(tabBase->getPositionY(), heightOf(Place::Hidden));
    app().moveTo(handle - Vec2(0.0f, 1500.0f));
    app().step();
    EXPECT_FLOAT_EQ(tabBase->getPositionY(), heightOf(Place::FullyOpen));
    app().release(handle - Vec2(0.0f, 1500.0f));
    expectResting(Place::FullyOpen, "pulled all the way");
}

TEST_F(GLSideMenu, theSettingsIconClosesTheOpenSheet)
{
    struct Case
    {
        const char* what;
        float push; // points upwards
        int steps;
        Place expected;
    };
    // The mirror of the handle's cases: 350 up closes at 5 points a frame, 150 up closes at 15 a
    // frame but not at 3. A single step stands for a plain tap.
    const Case cases[] = {
        {"a tap", 0.0f, 1, Place::Bar},
        {"350 up", 350.0f, 70, Place::Bar},
        {"150 up slowly", 150.0f, 50, Place::FullyOpen},
        {"150 up quickly", 150.0f, 10, Place::Bar},
    };
    for (const Case& c : cases)
    {
        scene->sideMenu().openMenuBarAll(true);
        app().advance(1.0f);
        ASSERT_FALSE(wheelEnabled()) << c.what;
        kiln::Sprite* icon = Probe::settingsIcon(*scene);
        const Vec2 at = centreOf(icon);
        if (c.steps == 1)
            app().click(at);
        else
            pull(at, at + Vec2(0.0f, c.push), c.steps);
        // Tint and stored drag must be reset by the release itself, so they are checked before the
        // sheet has had time to settle.
        EXPECT_EQ(icon->getColor(), kiln::Color3B::WHITE) << c.what;
        EXPECT_EQ(Probe::settingsDrag(*scene), Vec2::ZERO) << c.what;
        expectResting(c.expected, c.what);
        // The wheel comes back only if the sheet really went to the bar; after the slow push it is
        // still open and the wheel stays off.
        EXPECT_EQ(wheelEnabled(), c.expected == Place::Bar) << c.what;
    }
}

TEST_F(GLSideMenu, theSettingsIconDragsTheSheetNoHigherThanTheBar)
{
    scene->sideMenu().openMenuBarAll(true);
    app().advance(1.0f);
    const Vec2 at = centreOf(Probe::settingsIcon(*scene));
    app().press(at);
    EXPECT_EQ(Probe::settingsIcon(*scene)->getColor(), kiln::Color3B::GRAY);
    app().moveTo(at + Vec2(0.0f, 2000.0f));
    app().step();
    // Unlike the handle, which can lift the sheet until it is hidden, the icon stops it at the bar
    // however far the finger goes.
    EXPECT_FLOAT_EQ(tabBase->getPositionY(), heightOf(Place::Bar));
    app().moveTo(at - Vec2(0.0f, 100.0f));
    app().step();
    EXPECT_FLOAT_EQ(tabBase->getPositionY(), heightOf(Place::FullyOpen));
    app().release(at - Vec2(0.0f, 100.0f));
}

TEST_F(GLSideMenu, theWheelWorksExactlyWhileNeitherTheListNorTheWholeMenuIsOpen)
{
    struct Case
    {
        bool listOpen;
        bool menuOpen;
        Place expected;
    };
    // Closing the menu takes the sheet to the bar with the list closed, but hides it with the list
    // open. Opening it fully works either way.
    const Case cases[] = {
        {false, false, Place::Bar},
        {false, true, Place::FullyOpen},
        {true, false, Place::Hidden},
        {true, true, Place::FullyOpen},
    };
    kiln::extension::ScrollView* board = Probe::board(*scene);
    for (const Case& c : cases)
    {
        // Writes the scene's own flag without showing the list, so the result depends on the flag
        // alone.
        Probe::listOpen(*scene) = c.listOpen;
        scene->sideMenu().openMenuBarAll(c.menuOpen);
        const std::string what = std::string(c.listOpen ? "list open" : "list closed") +
                                 (c.menuOpen ? ", menu opened" : ", menu closed");
        // Both states are read straight after the call, before the sheet has moved. The bar flag
        // follows the list only, so with list and menu both open it is false although the sheet
        // ends fully open.
        EXPECT_EQ(wheelEnabled(), !c.listOpen && !c.menuOpen) << what;
        EXPECT_EQ(Probe::menuBarShown(*scene), !c.listOpen) << what;
        expectResting(c.expected, what);

        // An earlier case may have left the board at 1.1, so the scale is reset for one notch to
        // give 1.1 or leave 1.0.
        board->setZoomScale(1.0f);
        // One notch towards the user.
        app().scroll(Vec2(512.0f, 300.0f), 0.0f, -1.0f);
        EXPECT_FLOAT_EQ(board->getZoomScale(), wheelEnabled() ? 1.1f : 1.0f) << what;
        app().advance(0.4f);
    }
}

TEST_F(GLSideMenu, aTouchOnTheSheetEndsTextInput)
{
    kiln::TextFieldTTF* name = Probe::nameField(*scene);
    scene->sideMenu().openMenuBarAll(true);
    app().advance(1.0f);
    ASSERT_TRUE(name->attachWithIME());
    app().typeText("ab");
    app().step();
    // This tap on the open sheet must detach the field from the keyboard, so that "cd" goes
    // nowhere and the name stays "ab".
    app().click(Vec2(100.0f, 720.0f));
    app().typeText("cd");
    app().step();
    EXPECT_EQ(name->getString(), "ab");
}

TEST_F(GLSideMenu, theHelpButtonOpensTheHelpAboveEverything)
{
    scene->sideMenu().openMenuBarAll(true);
    app().advance(1.0f);
    const ssize_t childrenBefore = scene->getChildrenCount();
    app().click(centreOf(Probe::helpButton(*scene)));
    // Asserted first because the next check takes the last child, which is the new one only if
    // something was added.
    ASSERT_EQ(scene->getChildrenCount(), childrenBefore + 1);
    EXPECT_NE(dynamic_cast<HelpView*>(scene->getChildren().back()), nullptr);
    EXPECT_EQ(Probe::helpButton(*scene)->getColor(), kiln::Color3B::WHITE);
}

// The credit logos hand their settings' addresses to the browser opener,
// which the test stands in for.
class GLCreditLinks : public AppTestFixture
{
protected:
    void SetUp() override
    {
        // The recorder captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed. Returning true reports a successful launch.
        kiln::HostServices::setLauncher([this](const std::vector<std::string>& arguments) {
            launched.push_back(arguments);
            return true;
        });
    }

    void TearDown() override
    {
        AppTestFixture::TearDown();
        kiln::HostServices::setLauncher(nullptr);
        // Environment variables belong to the whole process and would otherwise carry over into
        // later tests.
        unsetenv(AppSettings::kVitrelURLVariable);
        unsetenv(AppSettings::kMakerURLVariable);
    }

    // Starts the app with the given links and the menu fully open, then taps
    // both logos; false when the app did not start.
    bool tapLogos(const char* vitrelURL, const char* makerURL)
    {
        // Set before the app starts, so that the links are in place from its first read. An empty
        // link still defines the variable, as an empty string.
        setenv(AppSettings::kVitrelURLVariable, vitrelURL, 1);
        setenv(AppSettings::kMakerURLVariable, makerURL, 1);
        startLater();
        if (!started())
            return false;
        TolvarunScene* scene = app().scene();
        // No circuit is opened here, so the list's backdrop and flag are cleared by hand before
        // the menu opens.
        Probe::listBackdrop(*scene)->setVisible(false);
        Probe::listOpen(*scene) = false;
        scene->sideMenu().openMenuBarAll(true);
        app().advance(1.0f);
        // The service logo goes first, which fixes the order of the entries in launched.
        for (kiln::Sprite* logo : {Probe::serviceLogo(*scene), Probe::makerLogo(*scene)})
            app().click(logo->getParent()->convertToWorldSpace(logo->getPosition()));
        return true;
    }

    std::vector<std::vector<std::string>> launched;
};

TEST_F(GLCreditLinks, eachLogoOpensItsSettingsPage)
{
    if (!tapLogos("https://companion.example/app?from=tolvarun", "https://maker.example/"))
        return;
    // One program name and one argument per launch: the address must arrive whole, its query
    // included.
    const std::vector<std::vector<std::string>> expected = {
        {"xdg-open", "https://companion.example/app?from=tolvarun"},
        {"xdg-open", "https://maker.example/"},
    };
    EXPECT_EQ(launched, expected);
}

TEST_F(GLCreditLinks, theServiceLogoDoesNothingWithoutALink)
{
    if (!tapLogos("", "https://maker.example/"))
        return;
    // The maker's launch shows that the taps did arrive, so the absent first entry is due to the
    // empty link.
    const std::vector<std::vector<std::string>> expected = {{"xdg-open", "https://maker.example/"}};
    EXPECT_EQ(launched, expected);
}

} // namespace
