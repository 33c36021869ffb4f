/*
 * Drives a kit button with simulated touches and checks which event numbers it sends and in what
 * order. Touches go in through the stage, and the button answers through its delegate and its
 * per-event callbacks, which in the main fixture write into one list. Tests empty that list with
 * take() and compare it with reported(), so a stray event fails as surely as a missing one. In
 * these lists 1 is the press, 5 and 6 are moves inside and outside, 3 and 4 lifts inside and
 * outside, and 7 a cancel. The last tests load image backgrounds and use a GL fixture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"
#include "base/Touch.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "qorkit/KitStage.h"
#include "qorkit/QORButtonView.h"
#include "support/TestHome.h"

using kiln::Node;
using kiln::Size;
using kiln::Vec2;
using QorKit::QORButtonView;
using QorKit::QORButtonViewEvent;
using QorKit::QORView;

namespace {

// Records "<who> <event>" for the delegate and for the callbacks.
class RecordingDelegate : public QorKit::QORButtonViewDelegate
{
public:
    void buttonEvent(QORButtonView* button, QORButtonViewEvent event, kiln::Touch*) override
    {
        // The prefix turns to "other " only when a test has set lastButton and a different button
        // reports; with lastButton left null, whichever button calls is logged as "delegate ".
        calls.push_back((button == lastButton || lastButton == nullptr ? "delegate " : "other ") +
                        std::to_string(event));
    }

    std::vector<std::string> take()
    {
        // Swapping with an empty list hands over the calls and clears the record in one step, so
        // the next take() returns only what happened since this one.
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    std::vector<std::string> calls;
    QORButtonView* lastButton = nullptr;
};

// Writes a width x height RGBA PNG whose alpha is 255 where `opaque` says so.
template <typename Opaque>
std::string writeAlphaImage(const std::string& name, int width, int height, Opaque opaque)
{
    // Four bytes per pixel, row by row with row 0 at the top of the picture, while stage
    // coordinates grow upwards. A 200 x 100 image makes 80000 bytes.
    std::vector<uint8_t> pixels;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.insert(pixels.end(), {200, 100, 50, static_cast<uint8_t>(opaque(column, row) ? 255 : 0)});
    kiln::Image image;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
    // only in a void function. After a failure the path is still returned.
    EXPECT_TRUE(image.initWithRawData(pixels.data(), pixels.size(), width, height, 8, false));
    const std::string path = kiln::testing::TestHome::makeTempDir("button") + "/" + name;
    // The false keeps the alpha channel in the file; passing true, as a later test does, writes
    // three channels.
    EXPECT_TRUE(image.saveToFile(path, false));
    return path;
}

// A 100 x 50 button at (200, 200) inside an outermost kit view that fills
// the stage.
class QORButtonViewTouches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stage.setUp(1024, 768);
        outer = QORView::create();
        outer->setContentSize(Size(1024, 768));
        stage.scene->addChild(outer);
        background = Node::create();
        button = QORButtonView::create(background, &delegate, Size(100, 50));
        ASSERT_NE(button, nullptr);
        button->setPosition(200, 200);
        // Registers a callback for each number from 1 to 7, so an event a test does not expect
        // still lands in the list. The number is captured by value, which gives each callback its
        // own copy instead of the loop variable's last state.
        for (int event = 1; event <= 7; ++event)
        {
            button->setCallback(static_cast<QORButtonViewEvent>(event), [this, event](QORButtonView*, kiln::Touch*) {
                delegate.calls.push_back("callback " + std::to_string(event));
            });
        }
        outer->addChild(button);
    }

    void TearDown() override { stage.tearDown(); }

    qorkit_testing::KitStage stage;
    RecordingDelegate delegate;
    // Plain pointers without ownership: the fixture neither retains nor releases these nodes, and
    // they live on through the tree under stage.scene.
    QORView* outer = nullptr;
    Node* background = nullptr;
    QORButtonView* button = nullptr;
};

// Expands event numbers into the full record: {1, 3} becomes "delegate 1", "callback 1", "delegate
// 3", "callback 3". Comparing with it therefore also checks that the delegate hears of an event
// before the callback does.
std::vector<std::string> reported(std::initializer_list<int> events)
{
    std::vector<std::string> calls;
    for (int event : events)
    {
        calls.push_back("delegate " + std::to_string(event));
        calls.push_back("callback " + std::to_string(event));
    }
    return calls;
}

} // namespace

// Covers the creators' defaults first, then replacing the background. The order matters: the pool
// is cleared halfway, and nodes that only the pool kept alive, such as plain, must not be used
// after that.
TEST_F(QORButtonViewTouches, creatorsSetBackgroundSizeAndPriority)
{
    EXPECT_EQ(button->getSprite(), background);
    EXPECT_EQ(background->getName(), "itembg");
    EXPECT_TRUE(background->isIgnoreAnchorPointForPosition());
    EXPECT_TRUE(button->getContentSize().equals(Size(100, 50)));
    EXPECT_EQ(button->getPriority(), 1);
    EXPECT_FALSE(button->hasAlphaTest());
    EXPECT_TRUE(button->rect().equals(kiln::Rect(0, 0, 100, 50)));

    QORButtonView* plain = QORButtonView::create();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getSprite(), nullptr);
    EXPECT_TRUE(plain->getContentSize().equals(Size::ZERO));
    // Colour and opacity go nowhere without a background.
    plain->setColor(kiln::Color3B::GRAY);
    plain->setOpacity(10);
    EXPECT_EQ(plain->getOpacity(), 255);

    EXPECT_EQ(QORButtonView::create(Node::create(), nullptr, Size(10, 10), 7)->getPriority(), 7);

    // A new background replaces the old one and brings its size.
    Node* replacement = Node::create();
    button->setBackgroundWithNode(replacement, Size(30, 40));
    EXPECT_EQ(button->getSprite(), replacement);
    // The old background has left the tree, yet it can still be read here because the autorelease
    // pool has not been cleared since it was created.
    EXPECT_EQ(background->getParent(), nullptr);
    EXPECT_TRUE(button->getContentSize().equals(Size(30, 40)));
    // Set again while the button alone holds it, the background stays.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    // The button now holds the last reference, so letting go of the old background before taking
    // hold of the new one would destroy the very node being passed in. A count of 1 afterwards
    // shows that no reference was lost or added either.
    button->setBackgroundWithNode(replacement, Size(30, 40));
    EXPECT_EQ(button->getSprite(), replacement);
    EXPECT_EQ(replacement->getReferenceCount(), 1u);

    // Colour and opacity change the background, not the button.
    button->setColor(kiln::Color3B(1, 2, 3));
    button->setOpacity(99);
    EXPECT_EQ(replacement->getColor(), kiln::Color3B(1, 2, 3));
    EXPECT_EQ(replacement->getOpacity(), 99);
    EXPECT_EQ(button->getColor(), kiln::Color3B::WHITE);
    EXPECT_EQ(button->getOpacity(), 255);

    EXPECT_EQ(QORButtonView::create(std::string("res/no_such_button.png"), nullptr), nullptr);
}

// The button spans x 200 to 300 and y 200 to 250. The moves to x 350 and 360 fall outside and give
// 6 twice, those to 260 and 270 fall inside and give 5 twice, and the lift at 270 gives 3.
// Repeated moves on the same side are each reported, not just the crossing.
TEST_F(QORButtonViewTouches, aTouchThatLeavesAndComesBackReportsEveryMoveAndUpInside)
{
    stage.press(Vec2(250, 225));
    EXPECT_TRUE(button->isTracking());
    stage.move(Vec2(350, 225));
    stage.move(Vec2(360, 225));
    stage.move(Vec2(260, 230));
    stage.move(Vec2(270, 230));
    stage.lift(Vec2(270, 230));
    EXPECT_EQ(delegate.take(), reported({1, 6, 6, 5, 5, 3}));
    EXPECT_FALSE(button->isTracking());
}

TEST_F(QORButtonViewTouches, theEndIsReportedFromWhereTheTouchWasLastSeen)
{
    struct Case
    {
        Vec2 lastMove;
        Vec2 end;
        bool cancel;
        std::vector<std::string> events;
    };
    // The lift position is made to disagree with the last move in the first two cases. A last move
    // inside and a lift at (600, 600) still gives 3, while a last move outside and a lift at (250,
    // 225) gives 4. A cancel gives 7 even though the touch is inside.
    const Case cases[] = {
        {Vec2(260, 230), Vec2(600, 600), false, reported({1, 5, 3})},
        {Vec2(600, 600), Vec2(250, 225), false, reported({1, 6, 4})},
        {Vec2(260, 230), Vec2(260, 230), true, reported({1, 5, 7})},
    };
    for (const Case& c : cases)
    {
        stage.press(Vec2(250, 225));
        stage.move(c.lastMove);
        stage.lift(c.end, 0, c.cancel);
        EXPECT_EQ(delegate.take(), c.events) << "end at " << c.end.x << ", " << c.end.y;
    }
}

TEST_F(QORButtonViewTouches, theRectangleEdgesCountAsInsideAndATouchBesideItIsNotClaimed)
{
    // The four corners of the button, so both the lower edges (200, 200) and the upper ones (300,
    // 250) must be inclusive.
    for (const Vec2& at : {Vec2(200, 200), Vec2(300, 250), Vec2(200, 250), Vec2(300, 200)})
    {
        stage.press(at);
        stage.lift(at);
        EXPECT_EQ(delegate.take(), reported({1, 3})) << at.x << ", " << at.y;
    }
    // One point left of the edge. The decision falls at the press: moving onto the button
    // afterwards does not make it take up the touch.
    stage.press(Vec2(199, 225));
    stage.move(Vec2(250, 225));
    stage.lift(Vec2(250, 225));
    EXPECT_TRUE(delegate.take().empty());
}

TEST_F(QORButtonViewTouches, withoutTouchesEnabledTheButtonReportsNothing)
{
    button->setTouchEnabled(false);
    stage.press(Vec2(250, 225));
    stage.lift(Vec2(250, 225));
    EXPECT_TRUE(delegate.take().empty());
}

TEST_F(QORButtonViewTouches, transparentPixelsOfAnAlphaButtonLeaveTheTouchToTheViewBeneath)
{
    // 200 x 100 pixels over 100 x 50 points: the left half opaque, and the
    // bottom-right corner too, so the far edges can be told apart.
    const std::string file = writeAlphaImage("half.png", 200, 100, [](int column, int row) {
        return column < 100 || (column >= 198 && row >= 98);
    });
    RecordingDelegate beneathDelegate;
    // Events from beneath are logged as "other ", since beneath is not the button named here. The
    // checks below look only at whether the list is empty.
    beneathDelegate.lastButton = button;
    QORButtonView* beneath = QORButtonView::create(Node::create(), &beneathDelegate, Size(1024, 768));
    // The z-order of -1 puts this view under the button, so it is offered a touch only once the
    // button has refused it.
    outer->addChild(beneath, -1);
    button->setImageData(file);
    ASSERT_TRUE(button->hasAlphaTest());

    struct Case
    {
        Vec2 at;
        bool hitsButton;
    };
    // One point is two pixels, and rows count from the top. (275, 225) is 75 points in, column
    // 150, which is transparent. (297, 203) gives column 194 and row 94, just short of the opaque
    // corner. (300, 200) works out as column 200 and row 100, one past the image, and has to be
    // read as the last column and row, which are opaque. (300, 250) lands in the transparent top
    // right.
    for (const Case& c : {Case{Vec2(225, 225), true}, Case{Vec2(275, 225), false}, Case{Vec2(200, 250), true},
                          Case{Vec2(300, 200), true}, Case{Vec2(297, 203), false}, Case{Vec2(300, 250), false}})
    {
        stage.press(c.at);
        stage.lift(c.at);
        const std::vector<std::string> onButton = delegate.take();
        const std::vector<std::string> onBeneath = beneathDelegate.take();
        EXPECT_EQ(onButton.empty(), !c.hitsButton) << c.at.x << ", " << c.at.y;
        // Together with the line above, this requires that exactly one of the two views hears of
        // the touch.
        EXPECT_EQ(onBeneath.empty(), c.hitsButton) << c.at.x << ", " << c.at.y;
    }
}

TEST_F(QORButtonViewTouches, anImageThatIsNotWholeRGBAPixelsGivesNoAlphaTest)
{
    // Each pixel here has alpha 0, so if this image's alpha test outlived a later setImageData,
    // the presses in the loop would go unreported.
    const std::string opaque = writeAlphaImage("opaque.png", 4, 4, [](int, int) { return false; });
    button->setImageData(opaque);
    ASSERT_TRUE(button->hasAlphaTest());

    // Saved with three channels only.
    std::vector<uint8_t> rgb(4 * 4 * 4, 0);
    kiln::Image image;
    ASSERT_TRUE(image.initWithRawData(rgb.data(), rgb.size(), 4, 4, 8, false));
    const std::string rgbPath = kiln::testing::TestHome::makeTempDir("button") + "/rgb.png";
    ASSERT_TRUE(image.saveToFile(rgbPath, true));
    const std::string garbage = kiln::testing::TestHome::makeTempDir("button") + "/garbage.png";
    // Starts with the PNG signature and then breaks off, so the file looks like a PNG by its first
    // bytes but cannot be decoded. The explicit length also writes the closing zero byte.
    const char bytes[] = "\x89PNG\r\n\x1a\n not really";
    kiln::FileUtils::getInstance()->writeStringToFile(std::string(bytes, sizeof(bytes)), garbage);

    for (const std::string& file : {rgbPath, garbage, std::string("/no/such/file.png")})
    {
        // Puts a working alpha test back first, so each file is shown to remove one and not merely
        // to fail to add one.
        button->setImageData(opaque);
        button->setImageData(file);
        EXPECT_FALSE(button->hasAlphaTest()) << file;
        // The rectangle alone decides.
        stage.press(Vec2(250, 225));
        stage.lift(Vec2(250, 225));
        EXPECT_EQ(delegate.take(), reported({1, 3})) << file;
    }
}

// Buttons made from image files need a GL context for their textures.
namespace {

class GLQORButtonView : public kiln::testing::SpriteGLFixture
{
};

} // namespace

TEST_F(GLQORButtonView, imageButtonsTakeTheSpriteSizeAndOnlyAlphaButtonsTestPixels)
{
    // The right half is transparent, yet the button from the plain creator has no alpha test:
    // using the pixels depends on the creator chosen, not on the picture.
    const std::string file = writeAlphaImage("round.png", 40, 20, [](int column, int) { return column < 20; });
    RecordingDelegate delegate;
    QORButtonView* plain = QORButtonView::create(file, &delegate, 3);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getPriority(), 3);
    EXPECT_FALSE(plain->hasAlphaTest());
    ASSERT_NE(dynamic_cast<kiln::Sprite*>(plain->getSprite()), nullptr);
    EXPECT_TRUE(plain->getContentSize().equals(plain->getSprite()->getContentSize()));

    QORButtonView* alpha = QORButtonView::createAlphaButton(file, &delegate);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->getPriority(), 1);
    EXPECT_TRUE(alpha->hasAlphaTest());
    EXPECT_TRUE(alpha->getContentSize().equals(Size(40, 20)));
}

// The button covers 40 x 40 points at the origin, so (10, 10) and (20, 20) are on it and (100,
// 100) is off it. The tint follows the touch in and out, and leaving the stage clears it although
// the touch is still being tracked.
TEST_F(GLQORButtonView, aPressedSpriteBackgroundIsTintedGrayAndLeavingTheStageRestoresWhite)
{
    qorkit_testing::KitStage stage;
    stage.setUp(256, 256);
    const std::string file = writeAlphaImage("solid.png", 40, 40, [](int, int) { return true; });
    RecordingDelegate delegate;
    QORButtonView* button = QORButtonView::create(file, &delegate);
    ASSERT_NE(button, nullptr);
    stage.scene->addChild(button);
    Node* sprite = button->getSprite();

    stage.press(Vec2(10, 10));
    EXPECT_EQ(sprite->getColor(), kiln::Color3B::GRAY);
    stage.move(Vec2(100, 100));
    EXPECT_EQ(sprite->getColor(), kiln::Color3B::WHITE);
    stage.move(Vec2(20, 20));
    EXPECT_EQ(sprite->getColor(), kiln::Color3B::GRAY);
    // Keeps the button, and through it the sprite read below, alive after its parent lets go of
    // it.
    button->retain();
    button->removeFromParent();
    EXPECT_EQ(sprite->getColor(), kiln::Color3B::WHITE);
    EXPECT_TRUE(button->isTracking());
    button->release();

    QORButtonView* plain = QORButtonView::create(file, &delegate);
    plain->setTouchDownEffectEnable(false);
    stage.scene->addChild(plain);
    // Ends the touch that has been down since the first press, so that the next press is a new one
    // that the second button can claim.
    stage.lift(Vec2(20, 20));
    stage.press(Vec2(10, 10));
    EXPECT_EQ(plain->getSprite()->getColor(), kiln::Color3B::WHITE);
    stage.lift(Vec2(10, 10));
    stage.tearDown();
}
