#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/Label.h"
#include "2d/Layer.h"
#include "2d/Sprite.h"
#include "base/Data.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "platform/FileUtils.h"
#include "platform/UserDefault.h"
#include "qorkit/KitStage.h"
#include "renderer/GLRendererFixture.h"
#include "renderer/TextureCache.h"
#include "support/TolvarunSceneProbe.h"
#include "ui/UIEditBox/UIEditBox.h"

#include "TolvarunScene.h"

using kiln::Size;
using kiln::Vec2;
using P = TolvarunSceneProbe;

namespace {

constexpr float kDesignWidth = 1024.0f;
constexpr float kDesignHeight = 768.0f;

const char* const kThreeCircuits = "[{\"id\":\"20260101120003\",\"name\":\"third\"},"
                                   "{\"id\":\"20260101120002\",\"name\":\"second\"},"
                                   "{\"id\":\"20260101120001\",\"name\":\"first\"}]";

// The designer scene on a 1024 x 768 design at content scale 2 with the art
// from res/, its saved-circuit list open on the black backdrop, and a
// scratch "screen" folder for thumbnails. Where the scene's own
// construction has not built the list, it is built here as the scene would.
class GLSavedCircuitList : public kiln::testing::GLRendererFixture
{
protected:
    void SetUp() override
    {
        GLRendererFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        stage.setUp(kDesignWidth, kDesignHeight, 2.0f);
        auto* files = kiln::FileUtils::getInstance();
        files->addSearchPath(std::string(KILN_TEST_SOURCE_DIR) + "/..");
        screenDir = files->getWritablePath() + "screen/";
        files->removeDirectory(screenDir);
        files->createDirectory(screenDir);
        auto* store = kiln::UserDefault::getInstance();
        for (const char* key : {"load", "savelist", "open"})
            store->deleteValueForKey(key);

        scene = TolvarunScene::create();
        ASSERT_NE(scene, nullptr);
        stage.scene->addChild(scene);
        if (!P::list(*scene))
            buildList();
        list = P::list(*scene);
        scene->openLoadView(true);
    }

    void TearDown() override
    {
        if (!IsSkipped())
            stage.tearDown();
        GLRendererFixture::TearDown();
    }

    void buildList()
    {
        auto* backdrop = kiln::LayerColor::create(kiln::Color4B::BLACK);
        auto* strip = kiln::extension::ScrollView::create(backdrop->getContentSize());
        strip->setDelegate(scene);
        strip->setDirection(kiln::extension::ScrollView::Direction::HORIZONTAL);
        backdrop->addChild(strip);
        auto* button = kiln::Sprite::create("res/save_new.png");
        button->setPosition(Vec2(button->getContentSize().width / 2 + 50, strip->getViewSize().height / 2));
        strip->addChild(button);
        scene->addChild(backdrop);
        P::listBackdrop(*scene) = backdrop;
        P::list(*scene) = strip;
        P::newCircuitButton(*scene) = button;
    }

    void openSaved(const std::string& savelist)
    {
        kiln::UserDefault::getInstance()->setStringForKey("savelist", savelist);
        scene->setLoadView();
    }

    std::vector<std::string> entryIds()
    {
        std::vector<std::string> ids;
        for (TolvLoadSprite* entry : P::entries(*scene))
            ids.push_back(entry->circuitId);
        return ids;
    }

    kiln::Texture2D* texture(const std::string& path)
    {
        return stage.director->getTextureCache()->addImage(path);
    }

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

    // A finger pressed at `from` and moved by `by` in `steps` equal moves,
    // one frame each; it stays down.
    void pull(Vec2 from, Vec2 by, int steps)
    {
        stage.press(from);
        carry(from, by, steps);
    }

    void carry(Vec2 from, Vec2 by, int steps)
    {
        for (int i = 1; i <= steps; ++i)
        {
            stage.move(from + by * (static_cast<float>(i) / static_cast<float>(steps)));
            stage.frames(1);
        }
    }

    // Picks the middle entry up and carries it `up` points above the middle.
    void pickUpMiddleEntry(float up)
    {
        pull(Vec2(kDesignWidth / 2, kDesignHeight / 2), Vec2(0, up), static_cast<int>(up / 10.0f));
    }

    qorkit_testing::KitStage stage;
    TolvarunScene* scene = nullptr;
    kiln::extension::ScrollView* list = nullptr;
    std::string screenDir;
};

} // namespace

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
        EXPECT_TRUE(entry->nameLabel->getPosition().equals(Vec2(160, -35)));
        ASSERT_NE(entry->nameBox, nullptr);
        EXPECT_EQ(entry->nameBox->getText(), names[i]);
        EXPECT_EQ(entry->nameBox->getMaxLength(), 30);
        EXPECT_FALSE(entry->nameBox->isVisible());
        EXPECT_FALSE(entry->nameBox->isEnabled());
    }
    EXPECT_FLOAT_EQ(list->getContentSize().width, kDesignWidth / 2 + 760 + 160 + 50);
    EXPECT_FLOAT_EQ(list->getContentSize().height, kDesignHeight);

    // The new-circuit button stays at the left, before the newest entry.
    kiln::Sprite* button = P::newCircuitButton(*scene);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->getPosition().equals(Vec2(button->getContentSize().width / 2 + 50, kDesignHeight / 2)));
    EXPECT_LT(button->getBoundingBox().getMaxX(), P::entries(*scene).at(0)->getBoundingBox().getMinX());

    // A circuit added later goes in at the middle and pushes the rest right.
    scene->setLoadViewAdd("20260101120004", "fourth");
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
    const Case cases[] = {
        {"[{\"id\":\"20260101120001\",\"name\":\"a\"},", {}},
        {"{\"id\":\"20260101120001\",\"name\":\"a\"}", {}},
        {"[1,\"x\",null,{\"id\":20260101120001,\"name\":\"a\"},{\"id\":\"20260101120002\"},"
         "{\"id\":\"20260101120003\",\"name\":\"c\"}]",
         {"20260101120003"}},
    };
    for (const Case& c : cases)
    {
        for (TolvLoadSprite* entry : P::entries(*scene))
            entry->removeFromParent();
        P::entries(*scene).clear();
        openSaved(c.savelist);
        EXPECT_EQ(entryIds(), c.ids) << c.savelist;
    }
}

TEST_F(GLSavedCircuitList, anEntryShowsItsThumbnailOnlyForAFourteenDigitIdThatNamesAReadableImage)
{
    copyFile("res/frame640.png", screenDir + "20260101120001.png");
    writeFile(screenDir + "20260101120002.png", "not a picture");
    // An id read back from the store that climbs out of the folder.
    copyFile("res/frame640.png", screenDir + "../outside.png");
    openSaved("[{\"id\":\"20260101120001\",\"name\":\"a\"},{\"id\":\"20260101120002\",\"name\":\"b\"},"
              "{\"id\":\"../outside\",\"name\":\"c\"},{\"id\":\"2026010112000\",\"name\":\"d\"}]");

    ASSERT_EQ(P::entries(*scene).size(), 4);
    EXPECT_EQ(P::entries(*scene).at(0)->getTexture(), texture(screenDir + "20260101120001.png"));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(P::entries(*scene).at(i)->getTexture(), texture("res/noimage640.png")) << i;
}

TEST_F(GLSavedCircuitList, theStoredOpenCircuitClosesTheListAndItsEntryBecomesTheCurrentOne)
{
    kiln::UserDefault::getInstance()->setStringForKey("load", "20260101120002");
    openSaved(kThreeCircuits);

    EXPECT_EQ(P::currentId(*scene), "20260101120002");
    EXPECT_EQ(P::currentEntry(*scene), P::entries(*scene).at(1));
    EXPECT_FALSE(P::listOpen(*scene));
    EXPECT_TRUE(P::circuitOpen(*scene));
    EXPECT_FALSE(P::listBackdrop(*scene)->isVisible());
    EXPECT_FALSE(list->isTouchEnabled());

    scene->openLoadView(true);
    EXPECT_TRUE(P::listOpen(*scene));
    EXPECT_FALSE(P::circuitOpen(*scene));
    EXPECT_TRUE(P::listBackdrop(*scene)->isVisible());
    EXPECT_TRUE(list->isTouchEnabled());
}

TEST_F(GLSavedCircuitList, aTapOnAnEntryOpensItsCircuitAndStoresItAsTheOneToLoad)
{
    openSaved(kThreeCircuits);
    list->setContentOffset(Vec2(-380, 0));

    stage.press(Vec2(kDesignWidth / 2 + 10, kDesignHeight / 2 + 50));
    stage.lift(Vec2(kDesignWidth / 2 + 10, kDesignHeight / 2 + 50));

    // Scrolled one entry on, the middle of the window shows the second.
    EXPECT_EQ(P::currentId(*scene), "20260101120002");
    EXPECT_EQ(kiln::UserDefault::getInstance()->getStringForKey("load"), "20260101120002");
    EXPECT_EQ(P::currentEntry(*scene), P::entries(*scene).at(1));
    EXPECT_FALSE(P::listOpen(*scene));
    EXPECT_FALSE(P::listBackdrop(*scene)->isVisible());
    EXPECT_EQ(P::touchedEntry(*scene), nullptr);
}

TEST_F(GLSavedCircuitList, aVerticalPullPicksTheEntryUpUnderTheTrashWithItsButtonsAndASidewaysOneDoesNot)
{
    openSaved(kThreeCircuits);
    TolvLoadSprite* middle = P::entries(*scene).at(0);

    pull(Vec2(kDesignWidth / 2, kDesignHeight / 2), Vec2(40, 8), 4);
    EXPECT_FALSE(P::entryDragMode(*scene));
    EXPECT_EQ(P::listTrash(*scene), nullptr);
    EXPECT_FLOAT_EQ(middle->getPositionY(), kDesignHeight / 2);
    // The swipe scrolled the list, which keeps its release from opening the entry.
    P::scrolling(*scene) = true;
    stage.lift(Vec2(kDesignWidth / 2 + 40, kDesignHeight / 2 + 8));
    EXPECT_TRUE(P::listOpen(*scene));
    stage.frames(120);
    list->setContentOffset(Vec2::ZERO);
    P::scrolling(*scene) = false;

    pickUpMiddleEntry(100);
    EXPECT_TRUE(P::entryDragMode(*scene));
    EXPECT_FALSE(list->isTouchEnabled());
    EXPECT_GT(middle->getPositionY(), kDesignHeight / 2 + 80);
    kiln::Sprite* trash = P::listTrash(*scene);
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->getParent(), list->getContainer());
    EXPECT_TRUE(trash->getPosition().equals(Vec2(kDesignWidth / 2, kDesignHeight - trash->getContentSize().height / 2)));
    EXPECT_EQ(trash->getTexture(), texture("res/common_deleat_close.png"));

    EXPECT_EQ(P::selectedEntry(*scene), middle);
    struct Button
    {
        kiln::Sprite* sprite;
        float x;
        const char* image;
    };
    const Button buttons[] = {
        {P::editButton(*scene), kDesignWidth / 2 - 100, "res/list_edit.png"},
        {P::copyButton(*scene), kDesignWidth / 2, "res/list_copy.png"},
        {P::postButton(*scene), kDesignWidth / 2 + 100, "res/list_vitrel.png"},
    };
    for (const Button& b : buttons)
    {
        ASSERT_NE(b.sprite, nullptr) << b.image;
        EXPECT_EQ(b.sprite->getParent(), list->getContainer()) << b.image;
        EXPECT_TRUE(b.sprite->getPosition().equals(Vec2(b.x, 170))) << b.image;
        EXPECT_EQ(b.sprite->getTexture(), texture(b.image)) << b.image;
    }
    ASSERT_NE(P::selectionFrame(*scene), nullptr);
    EXPECT_EQ(P::selectionFrame(*scene)->getParent(), middle);
    EXPECT_TRUE(P::selectionFrame(*scene)->getPosition().equals(Vec2(160, 120)));

    scene->removeCircuitButton();
    EXPECT_EQ(P::editButton(*scene), nullptr);
    EXPECT_EQ(P::copyButton(*scene), nullptr);
    EXPECT_EQ(P::postButton(*scene), nullptr);
    EXPECT_EQ(P::selectionFrame(*scene), nullptr);
    EXPECT_EQ(list->getContainer()->getChildrenCount(), 1 + 3 + 1);
    EXPECT_EQ(middle->getChildrenCount(), 2);
}

TEST_F(GLSavedCircuitList, pullingAnEntryDownMeetsAGrowingResistance)
{
    openSaved(kThreeCircuits);
    TolvLoadSprite* middle = P::entries(*scene).at(0);

    pull(Vec2(kDesignWidth / 2, kDesignHeight / 2), Vec2(0, -16), 2);
    ASSERT_TRUE(P::entryDragMode(*scene));
    const float picked = middle->getPositionY();
    carry(Vec2(kDesignWidth / 2, kDesignHeight / 2 - 16), Vec2(0, -200), 25);
    const float moved = picked - middle->getPositionY();
    EXPECT_GT(moved, 50.0f);
    EXPECT_LT(moved, 120.0f);
}

TEST_F(GLSavedCircuitList, aReleasedEntrySpringsBackUnlessItIsThrownHighOrFlickedUp)
{
    struct Case
    {
        const char* what;
        float up;
        float lastMove;
        bool deleted;
    };
    const Case cases[] = {
        {"held below the top", 300, 0, false},
        {"carried above 700", 330, 0, true},
        {"flicked up from above the middle", 120, 10, true},
        {"flicked up from near the middle", 80, 10, false},
        {"flicked by too little", 120, 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (TolvLoadSprite* entry : P::entries(*scene))
            entry->removeFromParent();
        P::entries(*scene).clear();
        list->setContentSize(Size(kDesignWidth, kDesignHeight));
        openSaved(kThreeCircuits);
        TolvLoadSprite* middle = P::entries(*scene).at(0);
        middle->retain();

        pickUpMiddleEntry(c.up);
        const Vec2 at(kDesignWidth / 2, kDesignHeight / 2 + c.up + c.lastMove);
        stage.lift(at);
        EXPECT_TRUE(list->isTouchEnabled());
        EXPECT_FALSE(P::entryDragMode(*scene));
        EXPECT_EQ(P::touchedEntry(*scene), nullptr);
        if (c.deleted)
        {
            EXPECT_EQ(P::entries(*scene).size(), 2);
            EXPECT_EQ(P::copyButton(*scene), nullptr);
            stage.frames(30);
            EXPECT_EQ(middle->getParent(), nullptr);
            EXPECT_EQ(P::listTrash(*scene), nullptr);
        }
        else
        {
            EXPECT_EQ(P::listTrash(*scene), nullptr);
            stage.frames(45);
            EXPECT_FLOAT_EQ(middle->getPositionY(), kDesignHeight / 2);
            EXPECT_EQ(P::entries(*scene).size(), 3);
            // The buttons stay for the entry until something else is touched.
            EXPECT_NE(P::copyButton(*scene), nullptr);
            EXPECT_EQ(P::selectedEntry(*scene), middle);
            scene->removeCircuitButton();
        }
        middle->release();
    }
}

TEST_F(GLSavedCircuitList, aThrownEntryFliesOutOverTheOpenTrashAndTheOthersCloseTheGap)
{
    openSaved(kThreeCircuits);
    TolvLoadSprite* thrown = P::entries(*scene).at(0);
    thrown->retain();

    pickUpMiddleEntry(330);
    kiln::Sprite* trash = P::listTrash(*scene);
    ASSERT_NE(trash, nullptr);
    trash->retain();
    stage.lift(Vec2(kDesignWidth / 2, kDesignHeight / 2 + 330));
    stage.frames(1);
    EXPECT_EQ(trash->getTexture(), texture("res/common_deleat_open.png"));

    // Gone above the top after 0.1 s, the trash with it.
    stage.frames(7);
    EXPECT_EQ(thrown->getParent(), nullptr);
    EXPECT_FLOAT_EQ(thrown->getPositionY(), kDesignHeight + 120);
    EXPECT_EQ(trash->getParent(), nullptr);
    EXPECT_EQ(P::listTrash(*scene), nullptr);

    // The others slide 380 to the left in 0.2 s; the strip loses 380 after 0.4 s.
    stage.frames(6);
    ASSERT_EQ(entryIds(), (std::vector<std::string>{"20260101120002", "20260101120001"}));
    EXPECT_FLOAT_EQ(P::entries(*scene).at(0)->getPositionX(), kDesignWidth / 2);
    EXPECT_FLOAT_EQ(P::entries(*scene).at(1)->getPositionX(), kDesignWidth / 2 + 380);
    EXPECT_FLOAT_EQ(list->getContentSize().width, kDesignWidth / 2 + 760 + 210);
    stage.frames(12);
    EXPECT_FLOAT_EQ(list->getContentSize().width, kDesignWidth / 2 + 380 + 210);
    EXPECT_FLOAT_EQ(list->getContentOffset().x, 0);

    thrown->release();
    trash->release();
}

TEST_F(GLSavedCircuitList, deletingTheLastEntryWhileScrolledToTheEndScrollsBackToTheShortenedEnd)
{
    openSaved(kThreeCircuits);
    const float fullWidth = list->getContentSize().width;
    list->setContentOffset(Vec2(kDesignWidth - fullWidth, 0));
    TolvLoadSprite* last = P::entries(*scene).back();

    scene->setLoadViewDelete(last);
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
    scene->openLoadView(true);
    TolvLoadSprite* open = P::entries(*scene).at(0);
    ASSERT_EQ(P::currentEntry(*scene), open);
    scene->setCircuitButton(open);

    scene->setLoadViewDelete(open);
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
    const Case cases[] = {{"Figure eight", "Figure eight"}, {"", "Figure eight"}};
    for (const Case& c : cases)
    {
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
