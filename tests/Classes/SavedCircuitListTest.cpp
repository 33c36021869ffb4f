/*
 * Checks the strip of saved circuits in the designer scene: how entries are built from the stored
 * JSON, laid out, opened, renamed, selected, dragged and deleted. Each test gets a new scene with
 * the list open. It puts a text under the "savelist" key and calls setLoadView, then works on the
 * list through savedList() or with simulated touches, and reads the outcome through the probe P.
 * Slides and scrolls run over frames, so a test has to step the stage before it checks where
 * something came to rest.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "2d/Label.h"
#include "2d/Layer.h"
#include "2d/Sprite.h"
#include "base/Data.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "platform/FileUtils.h"
#include "platform/UserDefault.h"
#include "renderer/TextureCache.h"
#include "support/DesignStageFixture.h"
#include "support/TolvarunSceneProbe.h"
#include "ui/UIEditBox/UIEditBox.h"

#include "TolvarunScene.h"

using kiln::Size;
using kiln::Vec2;
using P = TolvarunSceneProbe;

namespace {

// The stored order is the order on screen: "third" becomes entry 0 in the middle of the window,
// "first" becomes entry 2 at the far right. The ids have fourteen digits because shorter ones make
// no entry.
const char* const kThreeCircuits = "[{\"id\":\"20260101120003\",\"name\":\"third\"},"
                                   "{\"id\":\"20260101120002\",\"name\":\"second\"},"
                                   "{\"id\":\"20260101120001\",\"name\":\"first\"}]";

// The designer scene on a 1024 x 768 design at content scale 2 with the art
// from res/, its saved-circuit list open on the black backdrop, and a
// scratch "screen" folder for thumbnails. The list is driven by its own
// operations here; the gestures are tested on the running app.
class GLSavedCircuitList : public DesignStageFixture
{
protected:
    void SetUp() override
    {
        // Returns early when there is no stage to work on. The members set below then keep their
        // initial values, so nothing may use scene or list in that case.
        if (!setUpStage())
            return;
        auto* files = kiln::FileUtils::getInstance();
        screenDir = files->getWritablePath() + "screen/";
        // Removed and made again, so that a thumbnail left by an earlier run cannot show up in an
        // entry.
        files->removeDirectory(screenDir);
        files->createDirectory(screenDir);
        // The store is shared by the whole process. A "load" value left over from another test
        // would make setLoadView open that circuit and close the list, so both keys go before the
        // scene is created.
        auto* store = kiln::UserDefault::getInstance();
        for (const char* key : {"load", "savelist"})
            store->deleteValueForKey(key);
        // A later start: no help view over the list.
        store->setBoolForKey("open", true);

        scene = TolvarunScene::create();
        ASSERT_NE(scene, nullptr);
        stage.scene->addChild(scene);
        // A later start asks the credential store for the account code; the
        // overlay covers everything until its answer comes at the next frame.
        stage.frames(1);
        // Looked up only after the frame above. The fatal check matters because the tests use this
        // pointer without testing it again.
        list = P::list(*scene);
        ASSERT_NE(list, nullptr);
        scene->savedList().openLoadView(true);
    }

    void TearDown() override
    {
        // A skipped test has no stage and no folder to clean up, but the renderer's own TearDown
        // has to run either way, so it stands outside the condition.
        if (!IsSkipped())
        {
            stage.tearDown();
            // Later suites of this process start from a store without circuits.
            auto* store = kiln::UserDefault::getInstance();
            for (const char* key : {"load", "savelist", "open"})
                store->deleteValueForKey(key);
            store->flush();
            kiln::FileUtils::getInstance()->removeDirectory(screenDir);
        }
        GLRendererFixture::TearDown();
    }

    // Stores the text first and then has the scene build its entries from it. The entries already
    // in the list are not cleared here; a test that calls this repeatedly has to empty the list
    // itself.
    void openSaved(const std::string& savelist)
    {
        kiln::UserDefault::getInstance()->setStringForKey("savelist", savelist);
        scene->savedList().setLoadView();
    }

    // The ids in the order of the entry vector, which lets a test check number, order and identity
    // of the entries in one comparison.
    std::vector<std::string> entryIds()
    {
        std::vector<std::string> ids;
        for (TolvLoadSprite* entry : P::entries(*scene))
            ids.push_back(entry->circuitId);
        return ids;
    }

    // Comparing a sprite's texture with this one tells which image the sprite shows. That relies
    // on the cache returning the same texture object for the same path.
    kiln::Texture2D* texture(const std::string& path)
    {
        return stage.director->getTextureCache()->addImage(path);
    }

    // A fatal check in a helper leaves only the helper. The calling test is marked as failed but
    // continues with its next line. The same holds for copyFile.
    void writeFile(const std::string& path, const std::string& bytes)
    {
        kiln::Data data;
        data.copy(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<ssize_t>(bytes.size()));
        ASSERT_TRUE(kiln::FileUtils::getInstance()->writeDataToFile(data, path)) << path;
    }

    void copyFile(const std::string& from, const std::string& to)
    {
        kiln::Data data = kiln::FileUtils::getInstance()->getDataFromFile(from);
        ASSERT_FALSE(data.isNull()) << from;
        ASSERT_TRUE(kiln::FileUtils::getInstance()->writeDataToFile(data, to)) << to;
    }

    // The sheet moved above the window, where closing it leaves it while the
    // list is open, so that touches reach the list.
    void hideMenu()
    {
        kiln::Sprite* sheet = P::tabBase(*scene);
        // An action still running on the sheet could move it again at the next frame and undo the
        // position set below.
        sheet->stopAllActions();
        // Half its height above the top edge puts the sheet's lower edge exactly on the edge of
        // the window, provided it is anchored at its centre.
        sheet->setPositionY(kDesignHeight + sheet->getContentSize().height / 2);
    }

    // Presses the middle entry, pulls it up by `up` in moves of 10 points and
    // releases it `flick` points higher still.
    void throwMiddleEntry(float up, float flick)
    {
        const Vec2 middle(kDesignWidth / 2, kDesignHeight / 2);
        stage.press(middle);
        // Whole tens are exact in a float, so the last move lands on `up` itself when that is a
        // multiple of 10: for 320 there are 32 moves, each followed by a frame.
        for (float done = 10; done <= up; done += 10)
        {
            stage.move(middle + Vec2(0, done));
            stage.frames(1);
        }
        // The extra points come with the release itself, with no move or frame before it, so they
        // are the finger's last motion and decide whether it counts as a flick.
        stage.lift(middle + Vec2(0, up + flick));
    }

    TolvarunScene* scene = nullptr;
    kiln::extension::ScrollView* list = nullptr;
    std::string screenDir;
};

} // namespace

// Entries are 380 points apart, starting from the middle of the window: on a design 1024 wide
// their centres are at 512, 892 and 1272. They are children of the scrolled container, so these
// are positions on the strip and not in the window.
TEST_F(GLSavedCircuitList, entriesStandInTheStoredOrderFromTheMiddleToTheRightAndWidenTheStrip)
{
    openSaved(kThreeCircuits);

    ASSERT_EQ(entryIds(), (std::vector<std::string>{"20260101120003", "20260101120002", "20260101120001"}));
    const char* names[] = {"third", "second", "first"};
    for (int i = 0; i < 3; ++i)
    {
        TolvLoadSprite* entry = P::entries(*scene).at(i);
        EXPECT_EQ(entry->getParent(), list->getContainer()) << i;
        EXPECT_TRUE(entry->getPosition().equals(Vec2(kDesignWidth / 2 + 380 * i, kDesignHeight / 2))) << i;
        EXPECT_TRUE(entry->getContentSize().equals(Size(320, 240))) << i;
        EXPECT_EQ(entry->getTexture(), texture("res/noimage640.png")) << i;
        ASSERT_NE(entry->nameLabel, nullptr);
        EXPECT_EQ(entry->nameLabel->getString(), names[i]);
        // Half the entry's width of 320 centres the name, and the negative height puts it below
        // the picture. Its box starts hidden and disabled, since it takes the label's place only
        // during a rename.
        EXPECT_TRUE(entry->nameLabel->getPosition().equals(Vec2(160, -35)));
        ASSERT_NE(entry->nameBox, nullptr);
        EXPECT_EQ(entry->nameBox->getText(), names[i]);
        EXPECT_EQ(entry->nameBox->getMaxLength(), 30);
        EXPECT_FALSE(entry->nameBox->isVisible());
        EXPECT_FALSE(entry->nameBox->isEnabled());
    }
    // The strip ends 50 points after the right edge of the last entry: 512 + 760 to its centre,
    // 160 for half its width and 50 of margin make 1482.
    EXPECT_FLOAT_EQ(list->getContentSize().width, kDesignWidth / 2 + 760 + 160 + 50);
    EXPECT_FLOAT_EQ(list->getContentSize().height, kDesignHeight);

    // The new-circuit button stays at the left, before the newest entry.
    kiln::Sprite* button = P::newCircuitButton(*scene);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->getPosition().equals(Vec2(button->getContentSize().width / 2 + 50, kDesignHeight / 2)));
    // Entry 0 begins at 512 - 160 = 352, so the button has to end before that or the two would
    // overlap.
    EXPECT_LT(button->getBoundingBox().getMaxX(), P::entries(*scene).at(0)->getBoundingBox().getMinX());

    // A circuit added later goes in at the middle and pushes the rest right.
    scene->savedList().setLoadViewAdd("20260101120004", "fourth");
    // The new entry takes index 0, so "first" moves from index 2 to index 3, at 512 + 1140 = 1652,
    // and the strip grows by one step of 380 to 1862.
    EXPECT_EQ(entryIds().front(), "20260101120004");
    EXPECT_FLOAT_EQ(P::entries(*scene).at(3)->getPositionX(), kDesignWidth / 2 + 3 * 380);
    EXPECT_FLOAT_EQ(list->getContentSize().width, kDesignWidth / 2 + 3 * 380 + 160 + 50);
}

TEST_F(GLSavedCircuitList, aStoredListOfTheWrongShapeAddsOnlyTheWellFormedEntries)
{
    struct Case
    {
        const char* savelist;
        std::vector<std::string> ids;
    };
    // In turn: a text cut off in the middle, which yields nothing at all; an object where an array
    // is expected; and an array of which only the last element has both id and name as strings. A
    // bad element is passed over without losing the good one after it.
    const Case cases[] = {
        {"[{\"id\":\"20260101120001\",\"name\":\"a\"},", {}},
        {"{\"id\":\"20260101120001\",\"name\":\"a\"}", {}},
        {"[1,\"x\",null,{\"id\":20260101120001,\"name\":\"a\"},{\"id\":\"20260101120002\"},"
         "{\"id\":\"20260101120003\",\"name\":\"c\"}]",
         {"20260101120003"}},
    };
    for (const Case& c : cases)
    {
        // The entries leave the container before the vector is cleared. The other way round there
        // would be no pointers left to remove them by, and old sprites would stay on the strip
        // under the next case.
        for (TolvLoadSprite* entry : P::entries(*scene))
            entry->removeFromParent();
        P::entries(*scene).clear();
        openSaved(c.savelist);
        EXPECT_EQ(entryIds(), c.ids) << c.savelist;
    }
}

TEST_F(GLSavedCircuitList, onlyFourteenDigitIdsMakeEntriesWhichShowTheirThumbnailWhenItIsAReadableImage)
{
    copyFile("res/frame640.png", screenDir + "20260101120001.png");
    writeFile(screenDir + "20260101120002.png", "not a picture");
    // An id read back from the store that climbs out of the folder, and one
    // a digit short: neither names a circuit.
    copyFile("res/frame640.png", screenDir + "../outside.png");
    openSaved("[{\"id\":\"20260101120001\",\"name\":\"a\"},{\"id\":\"20260101120002\",\"name\":\"b\"},"
              "{\"id\":\"../outside\",\"name\":\"c\"},{\"id\":\"2026010112000\",\"name\":\"d\"}]");

    ASSERT_EQ(entryIds(), (std::vector<std::string>{"20260101120001", "20260101120002"}));
    TolvLoadSprite* readable = P::entries(*scene).at(0);
    TolvLoadSprite* damaged = P::entries(*scene).at(1);
    // The pictures are read on the loader's thread and come at a frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The damaged file never leads to a picture, so the end of its request shows only in its
    // ticket going to 0. Without that half of the condition the checks below could run before its
    // answer had come. The deadline turns a lost answer into a failure instead of an endless loop.
    while ((!readable->showsPicture() || P::nearEntries(*scene).at(damaged).ticket != 0) &&
           std::chrono::steady_clock::now() < deadline)
        stage.frames(1);
    ASSERT_TRUE(readable->showsPicture());
    // Drawn at 320 x 240 window pixels: decoded at that size.
    EXPECT_EQ(readable->getTexture()->getPixelsWide(), 320);
    EXPECT_EQ(readable->getTexture()->getPixelsHigh(), 240);
    EXPECT_FALSE(damaged->showsPicture());
    EXPECT_EQ(damaged->getTexture(), texture("res/noimage640.png"));
}

TEST_F(GLSavedCircuitList, theStoredOpenCircuitClosesTheListAndItsEntryBecomesTheCurrentOne)
{
    // Set before openSaved, because the stored id is matched while the entries are built. Here it
    // names the middle one of three, index 1. Opening a circuit and showing the list exclude each
    // other, which the checks follow in both directions.
    kiln::UserDefault::getInstance()->setStringForKey("load", "20260101120002");
    openSaved(kThreeCircuits);

    EXPECT_EQ(P::currentId(*scene), "20260101120002");
    EXPECT_EQ(P::currentEntry(*scene), P::entries(*scene).at(1));
    EXPECT_FALSE(P::listOpen(*scene));
    EXPECT_TRUE(P::circuitOpen(*scene));
    EXPECT_FALSE(P::listBackdrop(*scene)->isVisible());
    EXPECT_FALSE(list->isTouchEnabled());

    scene->savedList().openLoadView(true);
    EXPECT_TRUE(P::listOpen(*scene));
    EXPECT_FALSE(P::circuitOpen(*scene));
    EXPECT_TRUE(P::listBackdrop(*scene)->isVisible());
    EXPECT_TRUE(list->isTouchEnabled());
}

TEST_F(GLSavedCircuitList, deletingTheLastEntryWhileScrolledToTheEndScrollsBackToTheShortenedEnd)
{
    openSaved(kThreeCircuits);
    const float fullWidth = list->getContentSize().width;
    // The offset is negative when scrolled right: 1024 - 1482 = -458 brings the end of the strip
    // to the right edge of the window. Without the last entry the strip is 1102 wide, so the
    // offset has to come back to -78.
    list->setContentOffset(Vec2(kDesignWidth - fullWidth, 0));
    TolvLoadSprite* last = P::entries(*scene).back();

    scene->savedList().setLoadViewDelete(last);
    // The width is checked after the slide and before the scroll has ended, the offset only after
    // both. The offset gets a tolerance of half a point because it is the result of an animation.
    stage.frames(26);
    EXPECT_FLOAT_EQ(list->getContentSize().width, fullWidth - 380);
    // The elastic scroll lasts 1 s from the end of the slide.
    stage.frames(70);
    EXPECT_NEAR(list->getContentOffset().x, kDesignWidth - fullWidth + 380, 0.5f);
    EXPECT_EQ(P::entries(*scene).size(), 2);
}

TEST_F(GLSavedCircuitList, deletingTheOpenCircuitsEntryOrTheSelectedOneForgetsIt)
{
    kiln::UserDefault::getInstance()->setStringForKey("load", "20260101120003");
    openSaved(kThreeCircuits);
    // The stored open circuit has just closed the list, so it is opened again. Entry 0 is then
    // current and, after setCircuitButton, selected as well, and one deletion has to clear both
    // references.
    scene->savedList().openLoadView(true);
    TolvLoadSprite* open = P::entries(*scene).at(0);
    ASSERT_EQ(P::currentEntry(*scene), open);
    scene->savedList().setCircuitButton(open);

    // The references are checked before any frame is stepped: they have to be gone at once, not
    // when the entry has finished leaving. A pointer kept until then could outlive its sprite.
    scene->savedList().setLoadViewDelete(open);
    EXPECT_EQ(P::currentEntry(*scene), nullptr);
    EXPECT_EQ(P::selectedEntry(*scene), nullptr);
    EXPECT_EQ(P::selectionFrame(*scene), nullptr);
    stage.frames(60);
    EXPECT_EQ(P::entries(*scene).size(), 2);
}

TEST_F(GLSavedCircuitList, aRenameTakesTheTypedNameAndAnEmptyOneKeepsTheOld)
{
    openSaved(kThreeCircuits);
    TolvLoadSprite* entry = P::entries(*scene).at(1);
    kiln::ui::EditBox* box = entry->nameBox;
    struct Case
    {
        const char* typed;
        const char* shown;
    };
    // The order matters: the empty name comes second and has to leave the name typed in the first
    // case, not the stored "second".
    const Case cases[] = {{"Figure eight", "Figure eight"}, {"", "Figure eight"}};
    for (const Case& c : cases)
    {
        // Puts label and box into the state they have during a rename, so that the checks after
        // editBoxReturn prove that it swaps them back, for a refused name too.
        entry->nameLabel->setVisible(false);
        box->setVisible(true);
        box->setEnabled(true);
        box->setText(c.typed);
        scene->editBoxReturn(box);
        EXPECT_EQ(entry->nameLabel->getString(), c.shown) << c.typed;
        EXPECT_EQ(box->getText(), c.shown) << c.typed;
        EXPECT_TRUE(entry->nameLabel->isVisible()) << c.typed;
        EXPECT_FALSE(box->isVisible()) << c.typed;
        EXPECT_FALSE(box->isEnabled()) << c.typed;
    }
    EXPECT_EQ(P::entries(*scene).at(0)->nameLabel->getString(), "third");
}

TEST_F(GLSavedCircuitList, theEntryButtonsStandUnderTheEntryWhichTheFrameMarksUntilTheyAreRemoved)
{
    openSaved(kThreeCircuits);
    TolvLoadSprite* second = P::entries(*scene).at(1);
    // The middle of entry 1, 512 + 380 = 892, so the three buttons are expected at 792, 892 and
    // 992.
    const float x = kDesignWidth / 2 + 380;

    scene->savedList().setCircuitButton(second);
    EXPECT_EQ(P::selectedEntry(*scene), second);
    struct Button
    {
        kiln::Sprite* sprite;
        float x;
        const char* image;
    };
    const Button buttons[] = {
        {P::editButton(*scene), x - 100, "res/list_edit.png"},
        {P::copyButton(*scene), x, "res/list_copy.png"},
        {P::postButton(*scene), x + 100, "res/list_vitrel.png"},
    };
    for (const Button& b : buttons)
    {
        ASSERT_NE(b.sprite, nullptr) << b.image;
        EXPECT_EQ(b.sprite->getParent(), list->getContainer()) << b.image;
        EXPECT_TRUE(b.sprite->getPosition().equals(Vec2(b.x, 170))) << b.image;
        EXPECT_EQ(b.sprite->getTexture(), texture(b.image)) << b.image;
    }
    ASSERT_NE(P::selectionFrame(*scene), nullptr);
    EXPECT_EQ(P::selectionFrame(*scene)->getParent(), second);
    // The centre of an entry of 320 x 240 in its own coordinates, since the frame is a child of
    // the entry and moves along with it.
    EXPECT_TRUE(P::selectionFrame(*scene)->getPosition().equals(Vec2(160, 120)));

    // Shown once: another entry does not take them over.
    scene->savedList().setCircuitButton(P::entries(*scene).at(0));
    EXPECT_EQ(P::selectedEntry(*scene), second);
    EXPECT_EQ(P::copyButton(*scene), buttons[1].sprite);

    const int64_t childrenWithButtons = list->getContainer()->getChildrenCount();
    scene->savedList().removeCircuitButton();
    EXPECT_EQ(P::editButton(*scene), nullptr);
    EXPECT_EQ(P::copyButton(*scene), nullptr);
    EXPECT_EQ(P::postButton(*scene), nullptr);
    EXPECT_EQ(P::selectionFrame(*scene), nullptr);
    // Only the three buttons are children of the container. The frame hangs on the entry, so its
    // removal shows in the entry's own count, which is back to two.
    EXPECT_EQ(list->getContainer()->getChildrenCount(), childrenWithButtons - 3);
    EXPECT_EQ(second->getChildrenCount(), 2);
}

TEST_F(GLSavedCircuitList, aReleasedEntryIsDeletedWhenHighOrFlickedUpAndSpringsBackOtherwise)
{
    struct Case
    {
        const char* what;
        float up;
        float flick;
        bool deleted;
    };
    // Picked up after 20 points, the entry rises 10 less than the finger.
    const Case cases[] = {
        {"held below 700", 320, 0, false},
        {"carried above 700", 330, 0, true},
        {"flicked up from above the middle", 120, 10, true},
        {"flicked up from near the middle", 100, 10, false},
        {"flicked by too little", 120, 5, false},
    };
    hideMenu();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (TolvLoadSprite* entry : P::entries(*scene))
            entry->removeFromParent();
        P::entries(*scene).clear();
        // An earlier case has widened the strip, so its size is set back to that of the window.
        list->setContentSize(Size(kDesignWidth, kDesignHeight));
        openSaved(kThreeCircuits);
        TolvLoadSprite* middle = P::entries(*scene).at(0);
        // Deletion takes the entry off the container and out of the vector, which may drop the
        // last references to it. This one keeps it alive for the checks after the slide; the
        // release at the end of the loop pairs with it.
        middle->retain();

        throwMiddleEntry(c.up, c.flick);
        EXPECT_TRUE(list->isTouchEnabled());
        EXPECT_FALSE(P::entryDragMode(*scene));
        EXPECT_EQ(P::touchedEntry(*scene), nullptr);
        EXPECT_EQ(P::entries(*scene).size(), c.deleted ? 2 : 3);
        // An entry that springs back is left selected with its buttons shown, while a deleted one
        // leaves none. They are removed before the next case, because buttons already shown are
        // not taken over by another entry.
        EXPECT_EQ(P::copyButton(*scene) == nullptr, c.deleted);
        stage.frames(45);
        EXPECT_EQ(P::listTrash(*scene), nullptr);
        if (c.deleted)
            EXPECT_EQ(middle->getParent(), nullptr);
        else
            EXPECT_FLOAT_EQ(middle->getPositionY(), kDesignHeight / 2);
        scene->savedList().removeCircuitButton();
        middle->release();
    }
}

TEST_F(GLSavedCircuitList, aCancelledPullPutsTheEntryBackAndFreesTheListForTheNextTouch)
{
    hideMenu();
    openSaved(kThreeCircuits);
    TolvLoadSprite* middle = P::entries(*scene).at(0);
    const Vec2 at(kDesignWidth / 2, kDesignHeight / 2);

    stage.press(at);
    for (int i = 1; i <= 10; ++i)
    {
        stage.move(at + Vec2(0, 10.0f * i));
        stage.frames(1);
    }
    // Makes sure the pull really picked the entry up; otherwise the checks after the cancel would
    // hold without proving anything.
    ASSERT_TRUE(P::entryDragMode(*scene));
    stage.lift(at + Vec2(0, 100), 0, true);
    EXPECT_EQ(P::touchedEntry(*scene), nullptr);
    EXPECT_FALSE(P::entryDragMode(*scene));
    EXPECT_EQ(P::listTrash(*scene), nullptr);
    EXPECT_TRUE(list->isTouchEnabled());
    stage.frames(45);
    EXPECT_FLOAT_EQ(middle->getPositionY(), kDesignHeight / 2);
    EXPECT_EQ(P::entries(*scene).size(), 3);

    // The next tap opens the entry.
    stage.press(at);
    // Press and release at the same spot, with no move between them, count as a tap. It would not
    // open the entry if the cancelled touch had left the list locked.
    stage.lift(at);
    EXPECT_FALSE(P::listOpen(*scene));
    EXPECT_EQ(P::currentId(*scene), "20260101120003");
}
