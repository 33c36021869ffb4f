#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "2d/Label.h"
#include "2d/Layer.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/UserDefault.h"
#include "renderer/TextureCache.h"
#include "support/StoredCircuits.h"
#include "support/TolvarunSceneProbe.h"
#include "ui/UIEditBox/UIEditBox.h"

#include "SpriteType.h"
#include "ThumbnailWriter.h"
#include "TolvarunScene.h"
#include "app/AppTestFixture.h"
#include "app/CircuitPictures.h"

using kiln::Vec2;
using P = TolvarunSceneProbe;
using kiln::testing::StoredCircuits;
using tolvarun::testing::AppHarness;

namespace {

constexpr float kDesignWidth = 1024.0f;
constexpr float kDesignHeight = 768.0f;
const Vec2 kMiddle(kDesignWidth / 2, kDesignHeight / 2);

// Three saved circuits, newest first, none of them open: the app starts on
// the list. The second holds two straight parts.
const char* const kThreeCircuits =
    "<key>open</key><true/>"
    "<key>savelist</key><string>[{\"id\":\"20260101120003\",\"name\":\"third\"},"
    "{\"id\":\"20260101120002\",\"name\":\"second\"},"
    "{\"id\":\"20260101120001\",\"name\":\"first\"}]</string>"
    "<key>20260101120002</key><string>[{\"rot\":0,\"type\":1,\"x\":1000,\"y\":760},"
    "{\"rot\":90,\"type\":1,\"x\":1200,\"y\":760}]</string>";

std::string storedList()
{
    return kiln::UserDefault::getInstance()->getStringForKey("savelist", "");
}

// A pinch that ends far out leaves the circuit for the list; the frame after
// it writes the circuit's thumbnail.
void pinchOutToTheList(AppHarness& app, TolvarunScene& scene)
{
    kiln::extension::ScrollView* board = P::board(scene);
    board->setZoomScale(0.2f);
    scene.scrollViewZoomEnd(board);
    app.step();
    ThumbnailWriter::getInstance()->finish();
    app.step();
}

// The designer started on its saved-circuit list with the menu moved out of
// the way, as closing the sheet leaves it while the list is open.
class GLSavedCircuitListApp : public tolvarun::testing::AppTestFixture
{
protected:
    void SetUp() override { startOnList(kThreeCircuits); }

    void startOnList(const std::string& preferences)
    {
        // One designer at a time: the running one ends first.
        stop();
        AppHarness::Options options;
        options.preferences = preferences;
        start(options);
        if (!started())
            return;
        scene = app().scene();
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(P::tabBase(*scene), nullptr);
        hideMenu();
        app().advance(0.1f);
    }

    // The sheet moved above the window, where closing it leaves it while the
    // list is open, so that touches and eyes reach the list.
    void hideMenu()
    {
        kiln::Sprite* sheet = P::tabBase(*scene);
        sheet->stopAllActions();
        sheet->setPositionY(kDesignHeight + sheet->getContentSize().height / 2);
    }

    std::vector<std::string> entryIds()
    {
        std::vector<std::string> ids;
        for (TolvLoadSprite* entry : P::entries(*scene))
            ids.push_back(entry->circuitId);
        return ids;
    }

    bool isBlack(Vec2 at)
    {
        unsigned char rgba[4] = {};
        app().readPixel(at, rgba);
        return rgba[0] < 8 && rgba[1] < 8 && rgba[2] < 8;
    }

    // Presses the entry at `at` (the middle one by default) and pulls it up
    // by `up` in moves of 10 points.
    void pullEntryUp(float up, Vec2 at = kMiddle)
    {
        app().press(at);
        for (float done = 10; done <= up; done += 10)
        {
            app().moveTo(at + Vec2(0, done));
            app().step();
        }
    }

    // Ten notches of the wheel away from the user, in one go, as a quick
    // hand turns it.
    void wheelOutAtOnce()
    {
        for (int notch = 0; notch < 10; ++notch)
            app().scroll(kGround, 0.0f, 1.0f);
    }

    // Renders a frame and reads the window there.
    kiln::Color4B windowPixel(Vec2 at)
    {
        unsigned char rgba[4] = {};
        app().readPixel(at, rgba);
        return kiln::Color4B(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

    // The pixel of a circuit's thumbnail file that shows a window point.
    static kiln::Color4B thumbnailPixel(const std::string& circuitId, Vec2 at)
    {
        kiln::Image image;
        const std::string path = kiln::FileUtils::getInstance()->getWritablePath() + "screen/" + circuitId + ".png";
        if (!image.initWithImageFile(path) || image.getWidth() <= 0 || !image.hasAlpha())
        {
            ADD_FAILURE() << "no RGBA thumbnail in " << path;
            return kiln::Color4B(0, 0, 0, 0);
        }
        // The thumbnail is the window scaled down, rows from the top.
        const float scale = static_cast<float>(image.getWidth()) / kDesignWidth;
        const int x = static_cast<int>(at.x * scale);
        const int y = static_cast<int>((kDesignHeight - at.y) * scale);
        const unsigned char* pixel = image.getData() + (static_cast<size_t>(y) * image.getWidth() + x) * 4;
        return kiln::Color4B(pixel[0], pixel[1], pixel[2], pixel[3]);
    }

    // A quick hand's pull: picked up on the first move, up by `up` on the
    // second, let go at once.
    void quickPull(Vec2 at, float up)
    {
        app().press(at);
        app().moveTo(at + Vec2(0, 20));
        app().step();
        app().moveTo(at + Vec2(0, up));
        app().step();
        app().release(at + Vec2(0, up));
    }

    // Swipes the list to its far end and lets it come to rest there.
    void swipeToTheFarEnd()
    {
        for (int swipe = 0; swipe < 6; ++swipe)
        {
            app().drag(Vec2(1000, 640), Vec2(40, 640), 8);
            app().advance(0.3f);
        }
        app().advance(3.0f);
    }

    // A point of bare board, away from every part.
    static constexpr Vec2 kGround = Vec2(300.0f, 600.0f);

    TolvarunScene* scene = nullptr;
};

::testing::AssertionResult near(const kiln::Color4B& actual, const kiln::Color4B& expected)
{
    const int tolerance = 24;
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rgba (" << int(actual.r) << ", " << int(actual.g) << ", "
                                         << int(actual.b) << ", " << int(actual.a) << "), expected ("
                                         << int(expected.r) << ", " << int(expected.g) << ", " << int(expected.b)
                                         << ", " << int(expected.a) << ")";
}

// The designer started on whatever the test stored, the list in view.
class GLSavedCircuitListStoredData : public GLSavedCircuitListApp
{
protected:
    void SetUp() override {}
};

} // namespace

TEST_F(GLSavedCircuitListApp, startsOnTheListWithTheNewestCircuitInTheMiddleOnBlack)
{
    EXPECT_TRUE(P::listOpen(*scene));
    EXPECT_FALSE(P::circuitOpen(*scene));
    EXPECT_TRUE(P::listBackdrop(*scene)->isVisible());
    ASSERT_EQ(entryIds(), (std::vector<std::string>{"20260101120003", "20260101120002", "20260101120001"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(P::entries(*scene).at(i)->getPosition().equals(Vec2(kDesignWidth / 2 + 380 * i, kDesignHeight / 2)))
            << i;
    EXPECT_FLOAT_EQ(P::list(*scene)->getContentSize().width, kDesignWidth / 2 + 760 + 160 + 50);

    // The placeholder pictures and the new-circuit button stand out of the
    // black between them.
    kiln::Sprite* button = P::newCircuitButton(*scene);
    EXPECT_FALSE(isBlack(kMiddle));
    EXPECT_FALSE(isBlack(Vec2(kDesignWidth / 2 + 380, kDesignHeight / 2)));
    EXPECT_FALSE(isBlack(button->getPosition()));
    EXPECT_TRUE(isBlack(Vec2(kDesignWidth / 2 + 190, kDesignHeight / 2)));
    EXPECT_TRUE(isBlack(Vec2(kDesignWidth / 2, 60)));
}

TEST_F(GLSavedCircuitListApp, aClickOnAnEntryOpensItsCircuitAndTheListGoes)
{
    app().click(Vec2(kDesignWidth / 2 + 380, kDesignHeight / 2));
    app().advance(0.6f);

    EXPECT_EQ(P::currentId(*scene), "20260101120002");
    EXPECT_EQ(P::currentEntry(*scene), P::entries(*scene).at(1));
    EXPECT_EQ(kiln::UserDefault::getInstance()->getStringForKey("load"), "20260101120002");
    EXPECT_FALSE(P::listOpen(*scene));
    EXPECT_TRUE(P::circuitOpen(*scene));
    EXPECT_FALSE(P::listBackdrop(*scene)->isVisible());
    EXPECT_FALSE(isBlack(kMiddle)) << "the board shows";
    ASSERT_EQ(P::parts(*scene).size(), 2);
    EXPECT_TRUE(P::parts(*scene).at(1)->getPosition().equals(Vec2(1200, 760)));
    EXPECT_EQ(P::parts(*scene).at(1)->getRotation(), 90);
}

TEST_F(GLSavedCircuitListApp, aSidewaysSwipeScrollsTheListWithoutPickingTheEntryUp)
{
    app().press(kMiddle);
    for (int i = 1; i <= 10; ++i)
    {
        app().moveTo(kMiddle + Vec2(-20.0f * i, 3.0f * i));
        app().step();
        EXPECT_FALSE(P::entryDragMode(*scene)) << i;
    }
    EXPECT_LT(P::list(*scene)->getContentOffset().x, -100.0f);
    EXPECT_EQ(P::listTrash(*scene), nullptr);
    EXPECT_EQ(P::copyButton(*scene), nullptr);
    EXPECT_FLOAT_EQ(P::entries(*scene).at(0)->getPositionY(), kDesignHeight / 2);
    app().release(kMiddle + Vec2(-200, 30));
    EXPECT_TRUE(P::listOpen(*scene)) << "the swipe's release opens nothing";
}

TEST_F(GLSavedCircuitListApp, aClickOnTheGlidingListStopsItWithoutOpeningTheEntryUnderIt)
{
    app().press(kMiddle);
    for (int i = 1; i <= 5; ++i)
    {
        app().moveTo(kMiddle + Vec2(-30.0f * i, 0));
        app().step();
    }
    // Released on the move: the list glides on.
    app().release(kMiddle + Vec2(-180, 0));
    app().advance(0.05f);
    ASSERT_TRUE(P::scrolling(*scene));

    app().click(kMiddle + Vec2(-100, 0));
    EXPECT_TRUE(P::scrollStopTap(*scene));
    EXPECT_TRUE(P::listOpen(*scene));
    EXPECT_EQ(P::touchedEntry(*scene), nullptr);

    // Once at rest, the same click opens the circuit under it.
    app().advance(3.0f);
    TolvLoadSprite* second = P::entries(*scene).at(1);
    app().click(second->getPosition() + P::list(*scene)->getContentOffset());
    EXPECT_FALSE(P::listOpen(*scene));
    EXPECT_EQ(P::currentId(*scene), second->circuitId);
}

TEST_F(GLSavedCircuitListApp, aPullDownMeetsAGrowingResistance)
{
    TolvLoadSprite* entry = P::entries(*scene).at(0);
    app().press(kMiddle);
    for (int i = 1; i <= 27; ++i)
    {
        app().moveTo(kMiddle - Vec2(0, 8.0f * i));
        app().step();
    }
    EXPECT_TRUE(P::entryDragMode(*scene));
    // Freely for the first 40 points, then ever less: 200 points of pull
    // below the pick-up carry it about 100.
    const float moved = kDesignHeight / 2 - entry->getPositionY();
    EXPECT_GT(moved, 80.0f);
    EXPECT_LT(moved, 120.0f);
    app().release(kMiddle - Vec2(0, 8.0f * 27));
    app().advance(0.7f);
    EXPECT_FLOAT_EQ(entry->getPositionY(), kDesignHeight / 2);
}

TEST_F(GLSavedCircuitListApp, aPulledEntryShowsItsButtonsUntilTheBackdropIsTouched)
{
    pullEntryUp(100);
    ASSERT_NE(P::listTrash(*scene), nullptr);
    app().release(kMiddle + Vec2(0, 100));
    app().advance(0.7f);

    EXPECT_EQ(P::listTrash(*scene), nullptr);
    EXPECT_FLOAT_EQ(P::entries(*scene).at(0)->getPositionY(), kDesignHeight / 2);
    ASSERT_NE(P::copyButton(*scene), nullptr);
    EXPECT_FALSE(isBlack(Vec2(kDesignWidth / 2, 170)));

    // A click on the black between the entries takes them away.
    app().click(Vec2(kDesignWidth / 2 + 190, 600));
    EXPECT_EQ(P::copyButton(*scene), nullptr);
    EXPECT_EQ(P::editButton(*scene), nullptr);
    EXPECT_EQ(P::postButton(*scene), nullptr);
    EXPECT_EQ(P::selectionFrame(*scene), nullptr);
    EXPECT_TRUE(P::listOpen(*scene));
    EXPECT_TRUE(isBlack(Vec2(kDesignWidth / 2, 170)));
}

TEST_F(GLSavedCircuitListApp, theEditButtonRenamesTheEntryThroughItsNameBox)
{
    pullEntryUp(100);
    app().release(kMiddle + Vec2(0, 100));
    app().advance(0.7f);
    TolvLoadSprite* entry = P::entries(*scene).at(0);

    app().click(Vec2(kDesignWidth / 2 - 100, 170));
    EXPECT_EQ(P::editButton(*scene), nullptr);
    EXPECT_FALSE(entry->nameLabel->isVisible());
    EXPECT_TRUE(entry->nameBox->isVisible());
    EXPECT_TRUE(entry->nameBox->isEnabled());

    // Typing stops at 30 characters; a click elsewhere ends it.
    app().typeText(" oval with a long straight and two hairpins");
    app().click(Vec2(kDesignWidth / 2 + 190, 600));
    EXPECT_EQ(entry->nameLabel->getString(), "third oval with a long straigh");
    EXPECT_TRUE(entry->nameLabel->isVisible());
    EXPECT_FALSE(entry->nameBox->isVisible());
    EXPECT_FALSE(entry->nameBox->isEnabled());
    EXPECT_EQ(storedList(), "[{\"id\":\"20260101120003\",\"name\":\"third oval with a long straigh\"},"
                            "{\"id\":\"20260101120002\",\"name\":\"second\"},"
                            "{\"id\":\"20260101120001\",\"name\":\"first\"}]");
}

TEST_F(GLSavedCircuitListApp, theCopyButtonScrollsTheListBackToItsStartAndTheButtonsGo)
{
    // Scrolled one entry on and come to rest.
    P::list(*scene)->setContentOffset(Vec2(-380, 0));
    scene->scrollViewScrollEnd(P::list(*scene));
    pullEntryUp(100);
    app().release(kMiddle + Vec2(0, 100));
    app().advance(0.7f);
    ASSERT_EQ(P::selectedEntry(*scene), P::entries(*scene).at(1));

    app().click(Vec2(kDesignWidth / 2, 170));
    EXPECT_EQ(P::copyButton(*scene), nullptr);
    EXPECT_EQ(P::selectionFrame(*scene), nullptr);
    app().advance(1.2f);
    EXPECT_NEAR(P::list(*scene)->getContentOffset().x, 0.0f, 0.5f);
    EXPECT_TRUE(P::listOpen(*scene));

    // The copy is the newest circuit, in the middle, and the open one.
    ASSERT_EQ(P::entries(*scene).size(), 4);
    TolvLoadSprite* copy = P::entries(*scene).at(0);
    EXPECT_NE(copy->circuitId, "20260101120002");
    EXPECT_EQ(copy->circuitId, P::currentId(*scene));
    EXPECT_EQ(P::currentEntry(*scene), copy);
    EXPECT_TRUE(copy->getPosition().equals(kMiddle));
    EXPECT_EQ(copy->nameLabel->getString(), P::newName(*scene));
    EXPECT_EQ(kiln::UserDefault::getInstance()->getStringForKey(copy->circuitId.c_str(), ""),
              kiln::UserDefault::getInstance()->getStringForKey("20260101120002", ""));
}

TEST_F(GLSavedCircuitListApp, thePostButtonTakesTheButtonsAwayAndLeavesTheListAsItIs)
{
    pullEntryUp(100);
    app().release(kMiddle + Vec2(0, 100));
    app().advance(0.7f);

    app().click(Vec2(kDesignWidth / 2 + 100, 170));
    EXPECT_EQ(P::postButton(*scene), nullptr);
    EXPECT_EQ(P::entries(*scene).size(), 3);
    EXPECT_TRUE(P::listOpen(*scene));
}

TEST_F(GLSavedCircuitListApp, anEntryDraggedToTheTrashGoesAndTheOthersCloseTheGap)
{
    TolvLoadSprite* thrown = P::entries(*scene).at(0);
    thrown->retain();
    pullEntryUp(330);
    app().release(kMiddle + Vec2(0, 330));
    app().advance(0.5f);

    EXPECT_EQ(thrown->getParent(), nullptr);
    thrown->release();
    EXPECT_EQ(P::listTrash(*scene), nullptr);
    ASSERT_EQ(entryIds(), (std::vector<std::string>{"20260101120002", "20260101120001"}));
    EXPECT_FLOAT_EQ(P::entries(*scene).at(0)->getPositionX(), kDesignWidth / 2);
    EXPECT_FLOAT_EQ(P::entries(*scene).at(1)->getPositionX(), kDesignWidth / 2 + 380);
    EXPECT_FLOAT_EQ(P::list(*scene)->getContentSize().width, kDesignWidth / 2 + 380 + 210);
    EXPECT_FALSE(isBlack(kMiddle)) << "the next entry stands in the middle";
    EXPECT_EQ(storedList(), "[{\"id\":\"20260101120002\",\"name\":\"second\"},"
                            "{\"id\":\"20260101120001\",\"name\":\"first\"}]");
}

// Six circuits, newest first, none open; none holds parts.
std::string sixCircuits()
{
    std::string list;
    for (int i = 6; i >= 1; --i)
        list += std::string(list.empty() ? "" : ",") + "{\"id\":\"2026010112000" + std::to_string(i) +
                "\",\"name\":\"circuit " + std::to_string(i) + "\"}";
    return "<key>open</key><true/><key>savelist</key><string>[" + list + "]</string>";
}

// A throw followed at once by a copy or by a new circuit (the wheel then
// turned back out to the list): the entries are still sliding into the gap
// when the new one comes, and the strip must still end where its last
// entry ends up, so that a swipe to the far end shows it whole.
TEST_F(GLSavedCircuitListStoredData, aQuickCopyOrNewCircuitAfterAThrowLeavesTheLastEntryInReach)
{
    for (const char* what : {"copy", "new circuit"})
    {
        SCOPED_TRACE(what);
        startOnList(sixCircuits());
        if (!started())
            return;
        tolvarun::testing::driveClockByFrames(*scene);
        ASSERT_EQ(P::entries(*scene).size(), 6);

        // The second entry thrown into the trash.
        quickPull(Vec2(kDesignWidth / 2 + 380, kDesignHeight / 2), 340);
        app().step();
        ASSERT_EQ(P::entries(*scene).size(), 5);
        if (std::string(what) == "copy")
        {
            quickPull(kMiddle, 120);
            app().step();
            ASSERT_NE(P::copyButton(*scene), nullptr);
            app().click(Vec2(kDesignWidth / 2, 170));
        }
        else
        {
            app().click(P::newCircuitButton(*scene)->getPosition());
            ASSERT_FALSE(P::listOpen(*scene));
            // Listed once its picture is on disk, a frame or two on.
            ThumbnailWriter::getInstance()->finish();
            app().step();
            app().step();
            wheelOutAtOnce();
            app().advance(0.5f);
            ASSERT_TRUE(P::listOpen(*scene));
            hideMenu();
        }
        ASSERT_EQ(P::entries(*scene).size(), 6);
        app().advance(1.5f);

        const float lastHome = kDesignWidth / 2 + 380 * 5;
        EXPECT_FLOAT_EQ(P::entries(*scene).back()->getPositionX(), lastHome);
        EXPECT_FLOAT_EQ(P::list(*scene)->getContentSize().width, lastHome + 160 + 50);

        swipeToTheFarEnd();
        const float shownX = lastHome + P::list(*scene)->getContentOffset().x;
        EXPECT_GE(shownX - 160, 0.0f);
        EXPECT_LE(shownX + 160, kDesignWidth) << "the last entry lies past the right edge";
        EXPECT_FALSE(isBlack(Vec2(shownX + 150, kDesignHeight / 2))) << "the last entry shows whole";
        EXPECT_TRUE(isBlack(Vec2(kDesignWidth - 20, kDesignHeight / 2))) << "the strip ends with it";
        stop();
    }
}

TEST_F(GLSavedCircuitListApp, theNewCircuitButtonClosesTheListOntoAnEmptyBoard)
{
    app().click(P::newCircuitButton(*scene)->getPosition());
    app().advance(0.1f);

    EXPECT_FALSE(P::listOpen(*scene));
    EXPECT_TRUE(P::circuitOpen(*scene));
    EXPECT_FALSE(P::listBackdrop(*scene)->isVisible());
    EXPECT_EQ(P::parts(*scene).size(), 0);

    // Its entry comes once its thumbnail is written, at the left of the list.
    ThumbnailWriter::getInstance()->finish();
    app().step();
    ASSERT_EQ(P::entries(*scene).size(), 4);
    TolvLoadSprite* created = P::entries(*scene).at(0);
    EXPECT_EQ(created->circuitId, P::currentId(*scene));
    EXPECT_EQ(P::currentEntry(*scene), created);
    EXPECT_TRUE(created->getPosition().equals(kMiddle));
    // Its picture follows from the loader's thread.
    EXPECT_TRUE(app().stepUntil([created] { return created->showsPicture(); }));
}

TEST_F(GLSavedCircuitListApp, aCircuitZoomedOutOfOpensTheListWhoseEntriesAnswerTheFirstClick)
{
    app().click(kMiddle);
    app().advance(0.6f);
    ASSERT_FALSE(P::listOpen(*scene));

    // A pinch that ends far out leaves the circuit for the list.
    kiln::extension::ScrollView* board = P::board(*scene);
    board->setZoomScale(0.2f);
    scene->scrollViewZoomEnd(board);
    app().advance(0.6f);
    ASSERT_TRUE(P::listOpen(*scene));

    app().click(Vec2(kDesignWidth / 2 + 380, kDesignHeight / 2));
    EXPECT_FALSE(P::listOpen(*scene));
    EXPECT_EQ(P::currentId(*scene), "20260101120002");
}

TEST_F(GLSavedCircuitListApp, leavingACircuitForTheListShowsItsNewThumbnailOnItsEntry)
{
    app().click(Vec2(kDesignWidth / 2 + 380, kDesignHeight / 2));
    app().advance(0.6f);
    ASSERT_EQ(P::parts(*scene).size(), 2);
    // At rest after a scroll, the board is photographed; the list then opens
    // and clears the board before the next frame.
    scene->scrollViewScrollEnd(P::board(*scene));
    ASSERT_NE(P::boardSnapshot(*scene), nullptr);
    TolvPartSprite* part = P::parts(*scene).at(0);
    part->retain();

    pinchOutToTheList(app(), *scene);

    TolvLoadSprite* entry = P::entries(*scene).at(1);
    EXPECT_TRUE(app().stepUntil([entry] { return entry->showsPicture(); }));
    EXPECT_EQ(P::boardSnapshot(*scene), nullptr);
    EXPECT_TRUE(P::parts(*scene).empty());
    EXPECT_EQ(part->getParent(), nullptr);
    EXPECT_EQ(part->getReferenceCount(), 1u) << "nothing holds a part cleared off the board";
    part->release();
}

namespace {

class GLSavedCircuitListStart : public tolvarun::testing::AppTestFixture
{
};

} // namespace

// A circuit changed in an earlier run and never left for the list has a
// stale thumbnail; started on it, the board is photographed at once, so the
// next time the list opens its entry shows the circuit as it is.
TEST_F(GLSavedCircuitListStart, theLastCircuitOpenedAtStartIsPhotographedForItsThumbnail)
{
    AppHarness::Options options;
    options.preferences = std::string(kThreeCircuits) + "<key>load</key><string>20260101120002</string>";
    start(options);
    if (!started())
        return;
    TolvarunScene* scene = app().scene();
    ASSERT_EQ(P::parts(*scene).size(), 2);
    app().step();
    app().step();
    EXPECT_NE(P::boardSnapshot(*scene), nullptr);

    pinchOutToTheList(app(), *scene);
    const std::string thumbnail = kiln::FileUtils::getInstance()->getWritablePath() + "screen/20260101120002.png";
    EXPECT_TRUE(kiln::FileUtils::getInstance()->isFileExist(thumbnail));
}

// A store whose "load" names a circuit its list does not hold (edited by
// hand, or damaged): the board opens on that circuit, photographed as it
// shows. Opening a listed circuit and leaving it for the list at once must
// not give it that picture: a circuit's picture is of that circuit.
TEST_F(GLSavedCircuitListStart, aCircuitOpenedAfterAnUnlistedOneNeverGetsItsPicture)
{
    AppHarness::Options options;
    options.preferences = std::string(kThreeCircuits) +
                          "<key>load</key><string>20260101120009</string>"
                          "<key>20260101120009</key><string>[{\"rot\":0,\"type\":1,\"x\":900,\"y\":768},"
                          "{\"rot\":0,\"type\":1,\"x\":1020,\"y\":768},"
                          "{\"rot\":0,\"type\":1,\"x\":1140,\"y\":768}]</string>";
    start(options);
    if (!started())
        return;
    TolvarunScene* scene = app().scene();
    tolvarun::testing::driveClockByFrames(*scene);
    ASSERT_EQ(P::parts(*scene).size(), 3);
    EXPECT_EQ(P::currentEntry(*scene), nullptr);
    app().advance(0.2f);

    // The sheet closed, the wheel turned out to the list.
    scene->sideMenu().openMenuBar(true);
    app().advance(1.0f);
    auto wheelOut = [&] {
        for (int notch = 0; notch < 10; ++notch)
            app().scroll(Vec2(300, 600), 0.0f, 1.0f);
        app().advance(0.5f);
    };
    wheelOut();
    ASSERT_TRUE(P::listOpen(*scene));
    kiln::Sprite* sheet = P::tabBase(*scene);
    sheet->stopAllActions();
    sheet->setPositionY(kDesignHeight + sheet->getContentSize().height / 2);

    // "third", which holds no parts, opened and left straight away.
    app().click(kMiddle);
    ASSERT_FALSE(P::listOpen(*scene));
    ASSERT_EQ(P::currentId(*scene), "20260101120003");
    EXPECT_TRUE(P::parts(*scene).empty());
    app().step();
    wheelOut();
    ASSERT_TRUE(P::listOpen(*scene));
    ThumbnailWriter::getInstance()->finish();
    app().advance(0.2f);

    // Its thumbnail, its entry and what a post would upload: still its own
    // (none written, or its bare board), never the other circuit's parts.
    const int parts = tolvarun::testing::partPixels("20260101120003");
    EXPECT_LT(parts, tolvarun::testing::kBareBoardPartPixels)
        << parts << " pixels of the other circuit's parts in the picture of an empty one";
}

// A list that cannot be read shows no entries, and the next circuit made
// keeps the text aside under a key of its own instead of writing over it,
// never over text kept aside earlier.
TEST_F(GLSavedCircuitListStoredData, anUnreadableListShowsNoEntriesAndIsKeptAsideWhenACircuitIsMade)
{
    struct Case
    {
        const char* what;
        std::string list;
        std::string keptEarlier;
        const char* asideKey;
    };
    const Case cases[] = {
        {"a number beyond the double range", "[{\"id\":\"20260101120001\",\"name\":\"first\",\"laps\":1e999}]", "",
         "savelist.unreadable"},
        {"text cut short", "[{\"id\":\"20260101120001\",\"na", "", "savelist.unreadable"},
        {"no array", "{\"id\":\"20260101120001\",\"name\":\"first\"}", "an older list",
         "savelist.unreadable-1"},
    };
    for (const Case& c : cases)
    {
        std::string preferences = "<key>open</key><true/><key>savelist</key><string>" + c.list + "</string>";
        if (!c.keptEarlier.empty())
            preferences += "<key>savelist.unreadable</key><string>" + c.keptEarlier + "</string>";
        startOnList(preferences);
        if (!started())
            return;
        EXPECT_TRUE(P::listOpen(*scene)) << c.what;
        EXPECT_TRUE(P::entries(*scene).empty()) << c.what;

        app().click(P::newCircuitButton(*scene)->getPosition());
        ThumbnailWriter::getInstance()->finish();
        app().step();
        auto* store = kiln::UserDefault::getInstance();
        EXPECT_EQ(store->getStringForKey(c.asideKey, ""), c.list) << c.what;
        if (!c.keptEarlier.empty())
        {
            EXPECT_EQ(store->getStringForKey("savelist.unreadable", ""), c.keptEarlier) << c.what;
        }
        EXPECT_EQ(storedList(), "[{\"id\":\"" + P::currentId(*scene) + "\",\"name\":\"" + P::newName(*scene) + "\"}]")
            << c.what;
    }
}

// Stored identifiers name circuits only in the 14-digit form: neither "load"
// nor a list entry can make another preference a circuit's key.
TEST_F(GLSavedCircuitListStoredData, storedIdsThatAreNotCircuitIdsAreSkipped)
{
    const std::string circuits = "<key>open</key><true/><key>20260101120001</key><string>[]</string>";
    const std::string list = "[{\"id\":\"20260101120001\",\"name\":\"first\"}]";
    startOnList(circuits + "<key>load</key><string>savelist</string><key>savelist</key><string>" + list +
                "</string>");
    if (!started())
        return;
    EXPECT_TRUE(P::listOpen(*scene)) << "\"load\" names no circuit";
    EXPECT_EQ(P::currentId(*scene), "");
    // A part dropped from the palette lands on no circuit's key.
    scene->sideMenu().openMenuBar(true);
    app().advance(1.0f);
    app().drag(Vec2(155, 695.5f), Vec2(500, 300), 20);
    app().advance(0.5f);
    EXPECT_EQ(storedList(), list);

    const std::string withAccount = "[{\"id\":\"name\",\"name\":\"account\"}," + list.substr(1);
    startOnList(circuits + "<key>name</key><string>alice</string><key>savelist</key><string>" + withAccount +
                "</string>");
    if (!started())
        return;
    EXPECT_EQ(entryIds(), (std::vector<std::string>{"20260101120001"}));
    // Thrown away, the entry in the middle deletes its own circuit only.
    pullEntryUp(330);
    app().release(kMiddle + Vec2(0, 330));
    app().advance(0.5f);
    EXPECT_EQ(kiln::UserDefault::getInstance()->getStringForKey("name", ""), "alice");
    EXPECT_EQ(storedList(), "[{\"id\":\"name\",\"name\":\"account\"}]");
}

// The board changes right after it was photographed, in the same frame (a
// quick hand on a loaded machine): the snapshot, and the thumbnail made from
// it, still show the board as it was.
TEST_F(GLSavedCircuitListApp, aThumbnailShowsTheBoardAsItWasWhenThePictureWasTaken)
{
    app().click(Vec2(kDesignWidth / 2 + 380, kDesignHeight / 2));
    app().advance(0.6f);
    ASSERT_EQ(P::parts(*scene).size(), 2);
    const Vec2 part(1000 - kDesignWidth / 2, 760 - kDesignHeight / 2);
    const kiln::Color4B asphalt = windowPixel(part);
    const kiln::Color4B ground = windowPixel(kGround);
    ASSERT_FALSE(near(asphalt, ground));

    // A click turns the part and photographs the board; the wheel zooms out
    // before the frame is drawn, and the end of its burst leaves for the list.
    app().press(part);
    app().step();
    app().release(part);
    wheelOutAtOnce();
    app().step();
    scene->scrollViewZoomEnd(P::board(*scene));
    ASSERT_TRUE(P::listOpen(*scene));
    app().step();
    ThumbnailWriter::getInstance()->finish();
    app().step();
    EXPECT_TRUE(near(thumbnailPixel("20260101120002", part), asphalt));
    EXPECT_TRUE(near(thumbnailPixel("20260101120002", kGround), ground));

    // A new circuit's picture is taken as its board shows, empty at zoom 1.
    app().press(P::newCircuitButton(*scene)->getPosition());
    app().release(P::newCircuitButton(*scene)->getPosition());
    wheelOutAtOnce();
    app().step();
    ThumbnailWriter::getInstance()->finish();
    app().step();
    EXPECT_TRUE(near(thumbnailPixel(P::currentId(*scene), part), ground));
    EXPECT_TRUE(near(thumbnailPixel(P::currentId(*scene), kGround), ground));
}

namespace {

// The designer started on its list of stored circuits that have their
// thumbnails, a user's long history in small: pictures are read on the
// loader's thread and arrive at later frames.
class GLSavedCircuitListPictureThreads : public GLSavedCircuitListApp
{
protected:
    void SetUp() override {}

    // Starts on `count` circuits; `prepare` changes their files first.
    void startWithPictures(int count, const std::function<void(const std::string& screen)>& prepare = nullptr)
    {
        stop();
        circuits.circuits = count;
        circuits.partsPerCircuit = 4;
        circuits.distinctPictures = 2;
        circuits.resourceDirectory = std::string(KILN_TEST_SOURCE_DIR) + "/..";
        circuits.partImages.assign(std::begin(g_sParts), std::end(g_sParts));
        AppHarness::Options options;
        options.preferences = StoredCircuits::preferences(circuits);
        options.prepareHome = [this, prepare](const std::string& writable) {
            ASSERT_TRUE(StoredCircuits::writeThumbnails(writable, circuits));
            if (prepare)
                prepare(writable + "screen");
        };
        start(options);
        if (!started())
            return;
        scene = app().scene();
        ASSERT_NE(scene, nullptr);
        hideMenu();
    }

    TolvLoadSprite* entry(int index) { return P::entries(*scene).at(index); }

    // Whether the entry's picture has been answered: shown, or found
    // unreadable.
    bool settled(TolvLoadSprite* entry)
    {
        auto found = P::nearEntries(*scene).find(entry);
        return found != P::nearEntries(*scene).end() && found->second.ticket == 0 &&
               (entry->showsPicture() || found->second.unreadable);
    }

    bool settle(std::initializer_list<int> indices)
    {
        return app().stepUntil([&] {
            for (int index : indices)
            {
                if (!settled(entry(index)))
                    return false;
            }
            return true;
        });
    }

    // The colour of an image at the middle of an entry, as the window draws
    // it (the 640 x 480 picture over 320 x 240 points).
    static kiln::Color4B middleOf(const std::vector<uint8_t>& rgba)
    {
        const uint8_t* pixel = rgba.data() + (240 * 640 + 320) * 4;
        return kiln::Color4B(pixel[0], pixel[1], pixel[2], 255);
    }

    kiln::Color4B placeholderMiddle()
    {
        kiln::Image image;
        EXPECT_TRUE(image.initWithImageFile("res/noimage640.png"));
        std::vector<uint8_t> rgba;
        for (int i = 0; i < image.getWidth() * image.getHeight(); ++i)
        {
            const unsigned char* pixel = image.getData() + i * 3;
            rgba.insert(rgba.end(), {pixel[0], pixel[1], pixel[2], 255});
        }
        return middleOf(rgba);
    }

    kiln::Color4B pictureMiddle(int circuit) { return middleOf(StoredCircuits::drawThumbnail(circuit, circuits)); }

    kiln::Color4B entryMiddleOnScreen(TolvLoadSprite* entry)
    {
        return windowPixel(entry->getPosition() + P::list(*scene)->getContentOffset());
    }

    StoredCircuits::Options circuits;
};

// A thumbnail file that is a named pipe: its reader waits until the test
// hands over the picture. Being the loader's first request, it holds up
// every picture asked for after it.
class HeldPicture
{
public:
    explicit HeldPicture(const std::string& path)
        : _path(path)
    {
        ::unlink(path.c_str());
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    }

    // Once the loader reads the pipe; the pipe stays open for writing so it
    // keeps waiting.
    bool reading()
    {
        if (_writer < 0)
            _writer = ::open(_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return _writer >= 0;
    }

    // Hands over the bytes and the end of the file.
    void release(const std::vector<uint8_t>& bytes)
    {
        if (_writer < 0)
            return;
        ::fcntl(_writer, F_SETFL, 0);
        for (size_t written = 0; written < bytes.size();)
        {
            const ssize_t n = ::write(_writer, bytes.data() + written, bytes.size() - written);
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
        ::close(_writer);
        _writer = -1;
    }

    // The reader sees the end of an empty file; a pipe nobody opened is
    // taken away, so that nobody waits on it later.
    ~HeldPicture()
    {
        if (_writer >= 0)
            ::close(_writer);
        else
            ::unlink(_path.c_str());
    }

private:
    std::string _path;
    int _writer = -1;
};

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST_F(GLSavedCircuitListPictureThreads, entriesShowThePlaceholderUntilTheirPicturesArriveDecodedAtTheSizeTheyAreDrawn)
{
    startWithPictures(6);
    if (!started())
        return;
    // The first frame waits for no picture.
    for (TolvLoadSprite* shown : P::entries(*scene))
    {
        EXPECT_FALSE(shown->showsPicture());
        EXPECT_EQ(shown->getTexture(), shown->placeholder());
    }
    EXPECT_TRUE(near(entryMiddleOnScreen(entry(0)), placeholderMiddle()));

    ASSERT_TRUE(settle({0, 1, 2}));
    for (int i : {0, 1, 2})
    {
        EXPECT_TRUE(entry(i)->showsPicture()) << i;
        EXPECT_EQ(entry(i)->getTexture()->getPixelsWide(), 320) << i;
        EXPECT_EQ(entry(i)->getTexture()->getPixelsHigh(), 240) << i;
        EXPECT_TRUE(entry(i)->getContentSize().equals(kiln::Size(320, 240))) << i;
    }
    EXPECT_TRUE(near(entryMiddleOnScreen(entry(0)), pictureMiddle(0)));
    EXPECT_TRUE(near(entryMiddleOnScreen(entry(1)), pictureMiddle(1)));

    // Far beyond the view an entry is not even named yet.
    EXPECT_FALSE(entry(5)->isNearView());
    EXPECT_EQ(entry(5)->nameLabel, nullptr);
    EXPECT_FALSE(entry(5)->showsPicture());
    EXPECT_EQ(entry(5)->name, "2026-03-01  17 : 55 : 00");
}

// Whatever keeps a thumbnail from being read, its entry shows the
// placeholder, also after the list opens on a picture that could not be
// written.
TEST_F(GLSavedCircuitListPictureThreads, anUnreadableThumbnailShowsThePlaceholder)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& screen)> spoil;
        // After the circuit was opened and left for the list: its picture
        // was written anew, or could not be.
        bool pictureAfterLeaving;
    };
    const std::string firstId = StoredCircuits::circuitIds(1).front();
    const Case cases[] = {
        {"missing", [&](const std::string& screen) { ::unlink((screen + "/" + firstId + ".png").c_str()); }, true},
        {"damaged",
         [&](const std::string& screen) { std::ofstream(screen + "/" + firstId + ".png") << "\x89PNG cut short"; },
         true},
        {"screen is a file",
         [&](const std::string& screen) {
             std::filesystem::remove_all(screen);
             std::ofstream(screen) << "not a folder";
         },
         false},
    };
    for (const Case& c : cases)
    {
        startWithPictures(2, c.spoil);
        if (!started())
            return;
        ASSERT_TRUE(settle({0, 1})) << c.what;
        EXPECT_FALSE(entry(0)->showsPicture()) << c.what;
        EXPECT_EQ(entry(0)->getTexture(), entry(0)->placeholder()) << c.what;
        EXPECT_TRUE(entry(0)->getContentSize().equals(kiln::Size(320, 240))) << c.what;
        EXPECT_TRUE(near(entryMiddleOnScreen(entry(0)), placeholderMiddle())) << c.what;

        // Opened, photographed at rest, and left for the list again.
        app().click(kMiddle);
        app().advance(0.6f);
        ASSERT_FALSE(P::listOpen(*scene)) << c.what;
        scene->scrollViewScrollEnd(P::board(*scene));
        pinchOutToTheList(app(), *scene);
        ASSERT_TRUE(settle({0})) << c.what;
        EXPECT_EQ(entry(0)->showsPicture(), c.pictureAfterLeaving) << c.what;
        EXPECT_TRUE(entry(0)->getContentSize().equals(kiln::Size(320, 240))) << c.what;
        hideMenu();
        if (!c.pictureAfterLeaving)
        {
            EXPECT_TRUE(near(entryMiddleOnScreen(entry(0)), placeholderMiddle())) << c.what;
        }
    }
}

TEST_F(GLSavedCircuitListPictureThreads, entriesFarOutOfViewLetGoOfTheirPicturesAndNames)
{
    startWithPictures(30);
    if (!started())
        return;
    ASSERT_TRUE(settle({0, 1}));
    kiln::Texture2D* firstPicture = entry(0)->getTexture();
    firstPicture->retain();

    // To the far end and at rest there.
    kiln::extension::ScrollView* list = P::list(*scene);
    list->setContentOffset(Vec2(list->getViewSize().width - list->getContentSize().width, 0));
    ASSERT_TRUE(settle({29, 28}));
    EXPECT_EQ(firstPicture->getReferenceCount(), 1u) << "only the test holds the first entry's picture";
    firstPicture->release();
    int withPictures = 0;
    for (int i = 0; i < 30; ++i)
    {
        withPictures += entry(i)->showsPicture() ? 1 : 0;
        if (i < 20)
        {
            EXPECT_FALSE(entry(i)->isNearView()) << i;
            EXPECT_FALSE(entry(i)->showsPicture()) << i;
            EXPECT_EQ(entry(i)->getTexture(), entry(i)->placeholder()) << i;
            EXPECT_EQ(entry(i)->nameLabel, nullptr) << i;
            EXPECT_EQ(entry(i)->nameBox, nullptr) << i;
        }
    }
    EXPECT_LE(withPictures, 16) << "only entries near the view hold pictures";
    EXPECT_TRUE(near(entryMiddleOnScreen(entry(29)), pictureMiddle(29 % circuits.distinctPictures)));

    // Back at the start, the first entries come back with their pictures.
    list->setContentOffset(Vec2::ZERO);
    ASSERT_TRUE(settle({0, 1}));
    EXPECT_TRUE(entry(0)->showsPicture());
    EXPECT_EQ(entry(0)->nameLabel->getString(), entry(0)->name);
}

// Pick-up, rename, copy and throw-away do not wait for a picture; a picture
// that comes after its entry was thrown away goes nowhere.
TEST_F(GLSavedCircuitListPictureThreads, anEntryWhosePictureHasNotArrivedIsPickedUpRenamedCopiedAndThrownAway)
{
    std::unique_ptr<HeldPicture> held;
    std::vector<uint8_t> heldBytes;
    startWithPictures(4, [&](const std::string& screen) {
        const std::string path = screen + "/" + StoredCircuits::circuitIds(1).front() + ".png";
        heldBytes = fileBytes(path);
        held = std::make_unique<HeldPicture>(path);
    });
    if (!started())
        return;
    ASSERT_TRUE(app().stepUntil([&] { return held->reading(); }));
    TolvLoadSprite* second = entry(1);
    const Vec2 secondAt(kDesignWidth / 2 + 380, kDesignHeight / 2);
    auto waiting = [&](TolvLoadSprite* waitingEntry) {
        auto found = P::nearEntries(*scene).find(waitingEntry);
        return found != P::nearEntries(*scene).end() && found->second.ticket != 0 && !waitingEntry->showsPicture();
    };
    ASSERT_TRUE(waiting(second));

    // Picked up, it shows its buttons; the edit button renames it.
    auto pickUp = [&] {
        pullEntryUp(100, secondAt);
        app().release(secondAt + Vec2(0, 100));
        app().advance(0.7f);
    };
    pickUp();
    ASSERT_NE(P::copyButton(*scene), nullptr);
    EXPECT_EQ(P::selectedEntry(*scene), second);
    const std::string renamed = second->name + " oval";
    app().click(Vec2(secondAt.x - 100, 170));
    ASSERT_TRUE(second->nameBox->isVisible());
    app().typeText(" oval");
    app().click(Vec2(kDesignWidth / 2 + 190, 600));
    EXPECT_EQ(second->name, renamed);
    EXPECT_EQ(second->nameLabel->getString(), renamed);
    EXPECT_NE(storedList().find("\"name\":\"" + renamed + "\""), std::string::npos);
    EXPECT_TRUE(waiting(second));

    // Copied: the copy comes in at the middle, its picture waiting too.
    pickUp();
    app().click(Vec2(secondAt.x, 170));
    app().advance(1.2f);
    ASSERT_EQ(P::entries(*scene).size(), 5);
    TolvLoadSprite* copy = entry(0);
    EXPECT_EQ(copy->name, P::newName(*scene));
    EXPECT_TRUE(waiting(copy));

    // Thrown away before its picture came.
    copy->retain();
    pullEntryUp(330);
    app().release(kMiddle + Vec2(0, 330));
    app().advance(0.5f);
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_EQ(P::entries(*scene).size(), 4);
    EXPECT_EQ(P::nearEntries(*scene).count(copy), 0u);
    copy->release();

    // The held picture comes, and the rest after it.
    held->release(heldBytes);
    ASSERT_TRUE(settle({0, 1, 2}));
    for (int i : {0, 1, 2})
        EXPECT_TRUE(entry(i)->showsPicture()) << i;
}

TEST_F(GLSavedCircuitListPictureThreads, closingWithPicturesOnTheirWayIsClean)
{
    startWithPictures(30);
    if (!started())
        return;
    // Asked for, and some cancelled on the way to the far end.
    app().step();
    kiln::extension::ScrollView* list = P::list(*scene);
    list->setContentOffset(Vec2(list->getViewSize().width - list->getContentSize().width, 0));
    app().step();
    EXPECT_FALSE(P::nearEntries(*scene).empty());
    stop();
}
