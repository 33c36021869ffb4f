#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "2d/Label.h"
#include "2d/Layer.h"
#include "2d/Node.h"
#include "2d/Sprite.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteFrameCache.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchOneByOne.h"
#include "platform/FileUtils.h"
#include "platform/UserDefault.h"
#include "platform/linux/DefaultsStore.h"
#include "renderer/Renderer.h"
#include "renderer/TextureCache.h"
#include "support/DesignStageFixture.h"
#include "support/TolvarunSceneProbe.h"

#include "HelpView.h"
#include "LoadingLayer.h"
#include "TolvarunScene.h"

using kiln::Color3B;
using kiln::Color4B;
using kiln::Size;
using kiln::Vec2;
using Probe = TolvarunSceneProbe;

namespace {

void expectAt(const kiln::Node* node, float x, float y)
{
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->getPositionX(), x);
    EXPECT_FLOAT_EQ(node->getPositionY(), y);
}

const kiln::Label* labelWithText(kiln::Node* parent, const std::string& text)
{
    for (kiln::Node* child : parent->getChildren())
    {
        auto* label = dynamic_cast<kiln::Label*>(child);
        if (label && !dynamic_cast<kiln::TextFieldTTF*>(label) && label->getString() == text)
            return label;
    }
    return nullptr;
}

HelpView* openHelp(kiln::Node* scene)
{
    HelpView* found = nullptr;
    for (kiln::Node* child : scene->getChildren())
        if (auto* help = dynamic_cast<HelpView*>(child))
            found = help;
    return found;
}

// The designer as the app builds it: a 1024 x 768 design at content scale 2,
// the art from res/, preferences in the test's scratch home. Each test says
// what the store holds before the scene starts; the art needs a GL context
// for its textures.
class GLTolvarunScene : public DesignStageFixture
{
protected:
    void SetUp() override
    {
        if (!setUpStage())
            return;
        kiln::UserDefault* preferences = kiln::UserDefault::getInstance();
        for (const char* key : {"open", "name", "Help"})
            preferences->deleteValueForKey(key);
    }

    void TearDown() override
    {
        if (!IsSkipped())
        {
            if (scene)
                scene->release();
            stage.tearDown();
        }
        GLRendererFixture::TearDown();
    }

    // Builds the scene into the running scene, as the app's entry does.
    void start()
    {
        scene = TolvarunScene::create();
        ASSERT_NE(scene, nullptr);
        scene->retain();
        stage.scene->addChild(scene);
    }

    // A later start: the help was seen, circuits were opened before.
    void startAgain(const std::string& name = "")
    {
        kiln::UserDefault* preferences = kiln::UserDefault::getInstance();
        preferences->setBoolForKey("open", true);
        preferences->setIntegerForKey("Help", 1);
        if (!name.empty())
            preferences->setStringForKey("name", name);
        preferences->flush();
        start();
        // The account code is asked of the credential store at start; the
        // overlay covers everything until its answer comes at the next frame.
        stage.frames(1);
    }

    // A part of `kind` on the board at `position` (board space), registered.
    TolvPartSprite* placePart(SpriteType kind, Vec2 position, float rotation = 0.0f)
    {
        TolvPartSprite* part = TolvPartSprite::create(g_sParts[kind]);
        if (!part)
            return nullptr;
        part->spriteType = kind;
        part->setPosition(position);
        part->setRotation(rotation);
        Probe::board(*scene)->addChild(part);
        scene->circuitBoard().setNewPart(part);
        return part;
    }

    void tap(Vec2 at)
    {
        stage.press(at);
        stage.lift(at);
    }

    TolvarunScene* scene = nullptr;
};

} // namespace

TEST_F(GLTolvarunScene, buildsTheFiveLayersInDrawingOrderWithTheBoardCentredAtZoomOne)
{
    startAgain();
    TolvarunScene& s = *scene;
    auto& children = scene->getChildren();
    ASSERT_EQ(children.size(), 5);
    const kiln::Node* expected[] = {Probe::boardLayer(s), Probe::listBackdrop(s), Probe::tabLayer(s),
                                    Probe::tapWatchLayer(s), Probe::loadingLayer(s)};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(children.at(i), expected[i]) << i;
        EXPECT_EQ(children.at(i)->getLocalZOrder(), 0) << i;
    }
    EXPECT_FALSE(Probe::loadingLayer(s)->isOn());

    kiln::extension::ScrollView* board = Probe::board(s);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->getParent(), Probe::boardLayer(s));
    EXPECT_EQ(board->getDelegate(), scene);
    EXPECT_TRUE(board->getViewSize().equals(Size(kDesignWidth, kDesignHeight)));
    EXPECT_TRUE(board->getContentSize().equals(Size(2 * kDesignWidth, 2 * kDesignHeight)));
    EXPECT_TRUE(board->getContentOffset().equals(Vec2(-kDesignWidth / 2, -kDesignHeight / 2)));
    EXPECT_FLOAT_EQ(board->getZoomScale(), 1.0f);
    EXPECT_EQ(board->getDirection(), kiln::extension::ScrollView::Direction::BOTH);

    // The tile repeated over the whole content, the scale overlay above it.
    auto& content = board->getContainer()->getChildren();
    ASSERT_EQ(content.size(), 2);
    auto* tiles = dynamic_cast<kiln::Sprite*>(content.at(0));
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->getTexture(), stage.director->getTextureCache()->addImage("res/base.png"));
    EXPECT_TRUE(tiles->getTextureRect().size.equals(Size(2 * kDesignWidth, 2 * kDesignHeight)));
    EXPECT_TRUE(tiles->getAnchorPoint().equals(Vec2::ZERO));
    EXPECT_EQ(content.at(1), Probe::scaleOverlay(s));
    EXPECT_TRUE(Probe::scaleOverlay(s)->getAnchorPoint().equals(Vec2::ZERO));
    expectAt(Probe::scaleOverlay(s), 0, 0);
    // Drawn from its repeated tile (the one child) and its rulers, not from
    // the whole image.
    EXPECT_EQ(Probe::scaleOverlay(s)->getChildrenCount(), 1);
    EXPECT_TRUE(Probe::scaleOverlay(s)->getContentSize().equals(Size(2 * kDesignWidth, 2 * kDesignHeight)));

    // The black list backdrop over the window, the list strip on it with the
    // new-circuit button.
    kiln::LayerColor* backdrop = Probe::listBackdrop(s);
    EXPECT_EQ(backdrop->getColor(), Color3B::BLACK);
    EXPECT_EQ(backdrop->getOpacity(), 255);
    EXPECT_TRUE(backdrop->getContentSize().equals(Size(kDesignWidth, kDesignHeight)));
    kiln::extension::ScrollView* list = Probe::list(s);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getParent(), backdrop);
    EXPECT_EQ(list->getDelegate(), scene);
    EXPECT_EQ(list->getDirection(), kiln::extension::ScrollView::Direction::HORIZONTAL);
    EXPECT_TRUE(list->getViewSize().equals(Size(kDesignWidth, kDesignHeight)));
    EXPECT_EQ(Probe::newCircuitButton(s)->getParent(), list->getContainer());
    expectAt(Probe::newCircuitButton(s), 200.0f / 2 + 50, kDesignHeight / 2);

    // The trash waits invisible at the bottom centre.
    EXPECT_EQ(Probe::trash(s)->getParent(), Probe::tabLayer(s));
    expectAt(Probe::trash(s), kDesignWidth / 2, 96.0f / 2);
    EXPECT_EQ(Probe::trash(s)->getOpacity(), 0);

    // Initial state.
    EXPECT_TRUE(Probe::holdingStill(s));
    EXPECT_TRUE(Probe::menuBarShown(s));
    EXPECT_TRUE(Probe::listOpen(s));
    // The later start found no open circuit, so it left the list open.
    EXPECT_FALSE(Probe::circuitOpen(s));
    EXPECT_FALSE(Probe::partDragMode(s) || Probe::chainDragMode(s) || Probe::scrolling(s) ||
                 Probe::skipBoardTapEnd(s));
    EXPECT_TRUE(Probe::parts(s).empty() && Probe::chain(s).empty() && Probe::entries(s).empty());
    EXPECT_NE(Probe::lastTapTime(s).tv_sec, 0);
    ASSERT_NE(Probe::wheelListener(s), nullptr);
    EXPECT_FALSE(Probe::wheelListener(s)->isEnabled());
}

TEST_F(GLTolvarunScene, sideMenuHangsFullyOpenWithItsTextsButtonsAndFields)
{
    startAgain();
    TolvarunScene& s = *scene;
    kiln::Sprite* base = Probe::tabBase(s);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->getParent(), Probe::tabLayer(s));
    const Size size = base->getContentSize();
    ASSERT_TRUE(size.equals(Size(1024, 868)));
    expectAt(base, size.width / 2, kDesignHeight - size.height / 2);
    // Fully open, the palette strip (the sheet's lowest 100 points) lies just
    // below the window, so nothing on the sheet is cut by the window's edge.
    EXPECT_FLOAT_EQ(base->getPositionY() - size.height / 2 + 100, 0.0f);
    const float W = size.width;

    // Sprites hang where their own sizes put them (tab 120 x 40, settings 56).
    expectAt(Probe::handle(s), W - 60, 3 - 20);
    expectAt(Probe::settingsIcon(s), W - 28, 28 + 100);
    expectAt(Probe::nameBox(s), 369, 665);
    expectAt(Probe::codeBox(s), 655, 665);
    expectAt(Probe::okButton(s), kDesignWidth / 2, 605);
    expectAt(Probe::helpButton(s), W / 2, 470);
    expectAt(Probe::serviceLogo(s), W / 2 - 150, 280);
    expectAt(Probe::makerLogo(s), W / 2 + 150, 280);
    // Drawn in the order they are listed: handle, title, version, settings,
    // four rules, instructions, the boxes, OK, help title and button, credit
    // title and the logos, then the palette with its counts.
    auto& children = base->getChildren();
    ASSERT_EQ(children.size(), 17 + 2 * kSpriteTypeCount);
    EXPECT_EQ(children.at(0), Probe::handle(s));
    EXPECT_EQ(children.at(1), labelWithText(base, "TOLVARUN"));
    EXPECT_EQ(children.at(3), Probe::settingsIcon(s));
    EXPECT_EQ(children.at(8), labelWithText(base, "Enter the Vitrel-Name and Account-Code issued by \"Vitrel\"."));
    EXPECT_EQ(children.at(9), Probe::nameBox(s));
    EXPECT_EQ(children.at(10), Probe::codeBox(s));
    EXPECT_EQ(children.at(11), Probe::okButton(s));
    EXPECT_EQ(children.at(12), labelWithText(base, "HELP"));
    EXPECT_EQ(children.at(13), Probe::helpButton(s));
    EXPECT_EQ(children.at(15), Probe::serviceLogo(s));
    EXPECT_EQ(children.at(16), Probe::makerLogo(s));
    EXPECT_EQ(children.at(17), Probe::paletteIcons(s)[0]);
    EXPECT_EQ(children.at(18), Probe::countLabels(s)[0]);
    EXPECT_EQ(children.back(), Probe::countLabels(s)[kSpriteTypeCount - 1]);

    struct Text
    {
        const char* text;
        float y;
        Color4B color;
    };
    const Text texts[] = {
        {"TOLVARUN", 810, Color4B::WHITE},
        {"Version ", 790, Color4B::GRAY},
        {"Enter the Vitrel-Name and Account-Code issued by \"Vitrel\".", 705, Color4B::WHITE},
        {"HELP", 515, Color4B::WHITE},
        {"CREDIT", 385, Color4B::WHITE},
    };
    for (const Text& text : texts)
    {
        const kiln::Label* label = labelWithText(base, text.text);
        ASSERT_NE(label, nullptr) << text.text;
        expectAt(label, W / 2, text.y);
        EXPECT_EQ(label->getTextColor(), text.color) << text.text;
    }

    // The two field names stand out in red, the rest of the line stays white.
    auto* instructions = const_cast<kiln::Label*>(labelWithText(base, texts[2].text));
    const Color3B red(190, 2, 22);
    const std::string line = texts[2].text;
    for (const char* name : {"Vitrel-Name", "Account-Code"})
    {
        const int first = static_cast<int>(line.find(name));
        for (int i = first; i < first + static_cast<int>(std::string(name).size()); ++i)
        {
            kiln::Sprite* letter = instructions->getLetter(i);
            ASSERT_NE(letter, nullptr) << name << " " << i;
            EXPECT_EQ(letter->getColor(), red) << name << " " << i;
        }
    }
    for (int plain : {0, static_cast<int>(line.find("issued")), static_cast<int>(line.find("\"Vitrel\"")) + 1})
    {
        ASSERT_NE(instructions->getLetter(plain), nullptr) << plain;
        EXPECT_EQ(instructions->getLetter(plain)->getColor(), Color3B::WHITE) << plain;
    }

    // Four rules across the menu.
    int rules = 0;
    kiln::Texture2D* rule = stage.director->getTextureCache()->addImage("res/common_line.png");
    for (kiln::Node* child : base->getChildren())
    {
        auto* sprite = dynamic_cast<kiln::Sprite*>(child);
        if (sprite && sprite->getTexture() == rule)
        {
            EXPECT_FLOAT_EQ(sprite->getPositionX(), W / 2);
            ++rules;
        }
    }
    EXPECT_EQ(rules, 4);

    // The account fields fill their boxes; the code is masked.
    struct Field
    {
        kiln::TextFieldTTF* field;
        kiln::Sprite* box;
        const char* placeholder;
        bool secure;
    };
    const Field fields[] = {{Probe::nameField(s), Probe::nameBox(s), "Vitrel-Name(UserID)", false},
                            {Probe::codeField(s), Probe::codeBox(s), "Account-Code(Password)", true}};
    for (const Field& field : fields)
    {
        ASSERT_NE(field.field, nullptr) << field.placeholder;
        EXPECT_EQ(field.field->getParent(), field.box);
        EXPECT_EQ(field.field->getPlaceHolder(), field.placeholder);
        EXPECT_EQ(field.field->isSecureTextEntry(), field.secure) << field.placeholder;
        EXPECT_EQ(field.field->getDelegate(), scene);
        EXPECT_TRUE(field.field->getDimensions().equals(Size(260, 40)));
        EXPECT_EQ(field.field->getHorizontalAlignment(), kiln::TextHAlignment::CENTER);
        expectAt(field.field, 130, 20);
        EXPECT_TRUE(field.field->getString().empty());
    }
}

TEST_F(GLTolvarunScene, paletteShowsTheEightKindsGrayWithTheirCountsInARow)
{
    startAgain();
    TolvarunScene& s = *scene;
    float x = 10;
    for (int kind = 0; kind < kSpriteTypeCount; ++kind)
    {
        TolvPartSprite* icon = Probe::paletteIcons(s)[kind];
        ASSERT_NE(icon, nullptr) << kind;
        EXPECT_EQ(icon->getParent(), Probe::tabBase(s));
        EXPECT_EQ(icon->spriteType, kind);
        // The kind's image, from the texture the parts' images are packed in.
        kiln::SpriteFrame* frame = kiln::SpriteFrameCache::getInstance()->getSpriteFrameByName(g_sParts[kind]);
        ASSERT_NE(frame, nullptr) << kind;
        EXPECT_EQ(icon->getTexture(), frame->getTexture()) << kind;
        EXPECT_TRUE(icon->getTextureRect().equals(frame->getRect())) << kind;
        EXPECT_EQ(icon->getColor(), Color3B::GRAY) << kind;
        const Size size = icon->getContentSize();
        expectAt(icon, x + size.width / 2, size.height / 2 + 5);

        kiln::Label* count = Probe::countLabels(s)[kind];
        ASSERT_NE(count, nullptr) << kind;
        EXPECT_EQ(count->getParent(), Probe::tabBase(s));
        EXPECT_EQ(count->getString(), "0");
        EXPECT_EQ(count->getTextColor(), Color4B::GRAY);
        expectAt(count, x + size.width + 20, 80);
        EXPECT_EQ(Probe::counts(s)[kind], 0);
        x += size.width + 55;
    }
    // The whole row fits on the menu.
    EXPECT_LT(x - 55, Probe::tabBase(s)->getContentSize().width);
}

TEST_F(GLTolvarunScene, firstStartStoresTheOpenFlagAtOnceAndOpensTheHelpOnTop)
{
    start();
    HelpView* help = openHelp(scene);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(scene->getChildren().back(), help);
    EXPECT_TRUE(help->getPosition().equals(Vec2::ZERO));
    EXPECT_TRUE(help->getAnchorPoint().equals(Vec2::ZERO));
    EXPECT_TRUE(kiln::UserDefault::getInstance()->getBoolForKey("open", false));

    // On disk already, not only in memory, once the store's writer is through.
    kiln::DefaultsStore::getInstance()->finishWriting();
    std::ifstream file(kiln::DefaultsStore::getFilePath());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("<key>open</key>"), std::string::npos) << text.str();
}

TEST_F(GLTolvarunScene, laterStartShowsTheStoredNameWithoutTheHelp)
{
    startAgain("kaito");
    EXPECT_EQ(openHelp(scene), nullptr);
    EXPECT_EQ(Probe::nameField(*scene)->getString(), "kaito");
    EXPECT_TRUE(Probe::codeField(*scene)->getString().empty());
    EXPECT_TRUE(kiln::UserDefault::getInstance()->getBoolForKey("open", false));
}

TEST_F(GLTolvarunScene, aTouchOnTheTabBaseAwayFromItsButtonsNeverReachesTheBoard)
{
    startAgain();
    // A listener just above the board, where the board layer's would be
    // offered a touch.
    kiln::Node* onBoard = kiln::Node::create();
    Probe::boardLayer(*scene)->addChild(onBoard);
    int reached = 0;
    auto* listener = kiln::EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](kiln::Touch*, kiln::Event*) {
        ++reached;
        return true;
    };
    onBoard->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, onBoard);

    // Fully open, the menu covers the window: (100, 400) is on its body,
    // left of the help button.
    tap(Vec2(100, 400));
    EXPECT_EQ(reached, 0);

    // With the menu and the list out of the way the same tap reaches the board.
    Probe::tabBase(*scene)->setPositionY(kDesignHeight + 500);
    scene->savedList().openLoadView(false);
    tap(Vec2(100, 400));
    EXPECT_EQ(reached, 1);
}

TEST_F(GLTolvarunScene, helpButtonIsAPressButtonGrayWhileHeldInsideAndActingOnlyOnReleaseInside)
{
    startAgain();
    kiln::Sprite* button = Probe::helpButton(*scene);
    // The help button on the window: the tab base's bottom is 72 below it.
    const Vec2 inside(512, 470 - 72);
    const Vec2 outside(512, 470 - 72 + 60);

    stage.press(inside);
    EXPECT_EQ(button->getColor(), Color3B::GRAY);
    stage.move(outside);
    EXPECT_EQ(button->getColor(), Color3B::WHITE);
    stage.lift(outside);
    EXPECT_EQ(openHelp(scene), nullptr);

    stage.press(inside);
    stage.move(outside);
    stage.move(inside);
    EXPECT_EQ(button->getColor(), Color3B::GRAY);
    stage.lift(inside);
    EXPECT_EQ(button->getColor(), Color3B::WHITE);
    EXPECT_NE(openHelp(scene), nullptr);

    // A press that begins outside the button is not the button's.
    Probe::helpButton(*scene)->setColor(Color3B::WHITE);
    stage.press(Vec2(100, 400));
    EXPECT_EQ(button->getColor(), Color3B::WHITE);
    stage.lift(Vec2(100, 400));
}

TEST_F(GLTolvarunScene, keepsCoveringTheVisibleAreaWhenDrawn)
{
    startAgain();
    scene->setContentSize(Size(100, 100));
    kiln::Renderer* renderer = stage.director->getRenderer();
    stage.scene->visit(renderer, kiln::Mat4::IDENTITY, 0);
    renderer->render();
    EXPECT_TRUE(scene->getContentSize().equals(Size(kDesignWidth, kDesignHeight)));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLTolvarunScene, angleOf2VectorRoundsAndTakesItsSignFromTheRoundedSine)
{
    startAgain();
    auto turned = [](float degrees) {
        const double radians = degrees * M_PI / 180.0;
        return Vec2(static_cast<float>(std::cos(radians)), static_cast<float>(std::sin(radians)));
    };
    struct Case
    {
        Vec2 a;
        Vec2 b;
        int angle;
    };
    const Case cases[] = {
        {Vec2(1, 0), Vec2(0, 1), 90},
        {Vec2(1, 0), Vec2(0, -1), -90},
        {Vec2(1, 0), Vec2(-1, 0), 180},
        {Vec2(1, 0), Vec2(1, 0), 0},
        {Vec2(1, 0), turned(-10), 10},
        {Vec2(1, 0), turned(-45), -45},
        {Vec2(1, 0), turned(-170), 170},
        {Vec2(1, 0), turned(135), 135},
        {Vec2(-1, -1), Vec2(1, 0), 135},
        // Lengths do not matter.
        {Vec2(3, 0), Vec2(0, 0.5f), 90},
        // Just short of a half turn clockwise: still +180, never -180.
        {Vec2(1, 0), Vec2(-1, -1e-4f), 180},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scene->circuitBoard().AngleOf2Vector(c.a, c.b), c.angle) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;

    // A vector with itself whose normalised dot product comes out above 1.
    const Vec2 v(3 * 0.37f, 3 * 0.11f + 0.3f);
    const float squared = v.x * v.x + v.y * v.y;
    const double length = std::sqrt(static_cast<double>(squared));
    ASSERT_GT(static_cast<double>(squared) / (length * length), 1.0);
    EXPECT_EQ(scene->circuitBoard().AngleOf2Vector(v, v), 0);
}

TEST_F(GLTolvarunScene, registeredPartsAreCountedAndMeasuredInBoardSpaceAtAnyZoom)
{
    startAgain();
    TolvarunScene& s = *scene;
    // Straights are 60 x 45 points.
    TolvPartSprite* first = placePart(kSpriteTypeStraight, Vec2(500, 500));
    TolvPartSprite* second = placePart(kSpriteTypeStraight, Vec2(560, 500));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    ASSERT_EQ(Probe::parts(s).size(), 2);
    EXPECT_EQ(Probe::parts(s).at(0), first);
    EXPECT_EQ(Probe::counts(s)[kSpriteTypeStraight], 2);
    EXPECT_EQ(Probe::countLabels(s)[kSpriteTypeStraight]->getString(), "2");
    EXPECT_EQ(Probe::paletteIcons(s)[kSpriteTypeStraight]->getColor(), Color3B::WHITE);
    EXPECT_EQ(Probe::paletteIcons(s)[kSpriteTypeCorner]->getColor(), Color3B::GRAY);
    EXPECT_TRUE(first->fitB.position.equals(Vec2(60, 22.5f)));
    EXPECT_TRUE(second->fitA.directionPoint.equals(Vec2(1, 22.5f)));

    // Board space does not move with the zoom or the scroll.
    kiln::extension::ScrollView* board = Probe::board(s);
    for (float zoom : {1.0f, 0.5f, 2.0f})
    {
        board->setZoomScale(zoom);
        board->setContentOffset(Vec2(-100, -50));
        const Vec2 end = scene->circuitBoard().getScrollPoint(first, first->fitB.position);
        EXPECT_NEAR(end.x, 530, 1e-3) << zoom;
        EXPECT_NEAR(end.y, 500, 1e-3) << zoom;
        EXPECT_EQ(scene->circuitBoard().getAngle(&first->fitB, &second->fitA), 180) << zoom;
        EXPECT_EQ(scene->circuitBoard().getAngle(&first->fitA, &second->fitA), 0) << zoom;
    }

    // Turned by 45 degrees clockwise, the second part's first end faces
    // down-right.
    second->setRotation(45);
    EXPECT_EQ(scene->circuitBoard().getAngle(&first->fitB, &second->fitA), 135);
    second->setRotation(-45);
    EXPECT_EQ(scene->circuitBoard().getAngle(&first->fitB, &second->fitA), -135);
}

TEST_F(GLTolvarunScene, partsAreHitInsideTheirOutlineAndTheCornerNotInItsCutCorners)
{
    startAgain();
    TolvPartSprite* corner = placePart(kSpriteTypeCorner, Vec2(300, 300));
    TolvPartSprite* straight = placePart(kSpriteTypeStraight, Vec2(700, 300), 90);
    ASSERT_NE(corner, nullptr);
    ASSERT_NE(straight, nullptr);
    const Size c = corner->getContentSize();
    const Size r = straight->getContentSize();
    Probe::board(*scene)->setZoomScale(0.75f);

    struct Case
    {
        TolvPartSprite* part;
        Vec2 nodePoint;
        bool hit;
    };
    const Case cases[] = {
        {corner, Vec2(c.width / 2, c.height / 2), true},
        // Inside the corner's image, outside its outline: top left, bottom right.
        {corner, Vec2(2, c.height - 2), false},
        {corner, Vec2(c.width - 2, 2), false},
        {corner, Vec2(1, 1), true},
        // The rectangle's edges count, also turned.
        {straight, Vec2(0, r.height / 2), true},
        {straight, Vec2(r.width, r.height), true},
        {straight, Vec2(-1, r.height / 2), false},
        {straight, Vec2(r.width / 2, r.height + 1), false},
    };
    for (const Case& hit : cases)
    {
        const Vec2 world = hit.part->convertToWorldSpace(hit.nodePoint);
        EXPECT_EQ(scene->circuitBoard().isHitSprite(hit.part, world), hit.hit)
            << hit.part->spriteType << " at " << hit.nodePoint.x << "," << hit.nodePoint.y;
    }
}

TEST_F(GLTolvarunScene, resetFitPointFreesBothSidesOfALinkAndLeavesAFreeEndAlone)
{
    startAgain();
    TolvPartSprite* a = placePart(kSpriteTypeStraight, Vec2(500, 500));
    TolvPartSprite* b = placePart(kSpriteTypeStraight, Vec2(560, 500));
    TolvPartSprite* c = placePart(kSpriteTypeStraight, Vec2(620, 500));
    a->fitB.linkedPart = b;
    b->fitA.linkedPart = a;
    b->fitB.linkedPart = c;
    c->fitA.linkedPart = b;

    scene->circuitBoard().resetFitPoint(&a->fitA);
    EXPECT_EQ(a->fitB.linkedPart, b);
    EXPECT_EQ(b->fitA.linkedPart, a);

    scene->circuitBoard().resetFitPoint(&b->fitB);
    EXPECT_EQ(b->fitB.linkedPart, nullptr);
    EXPECT_EQ(c->fitA.linkedPart, nullptr);
    EXPECT_EQ(b->fitA.linkedPart, a);

    // Linked to the same neighbour by both ends: the neighbour's first end
    // is the one let go.
    a->fitA.linkedPart = b;
    b->fitB.linkedPart = a;
    scene->circuitBoard().resetFitPoint(&a->fitB);
    EXPECT_EQ(a->fitB.linkedPart, nullptr);
    EXPECT_EQ(b->fitA.linkedPart, nullptr);
    EXPECT_EQ(b->fitB.linkedPart, a);
}
