#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/Sprite.h"
#include "platform/Image.h"
#include "base/Director.h"
#include "renderer/Renderer.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/PropertyList.h"
#include "support/TolvarunSceneProbe.h"

#include "HelpView.h"
#include "LoadingLayer.h"
#include "TolvarunScene.h"
#include "app/AppTestFixture.h"

namespace {

using tolvarun::testing::AppTestFixture;

// A later start: the designer has run before and its help was closed.
const char* const kHelpSeen = "<key>Help</key><integer>1</integer>";

class GLAppStart : public AppTestFixture
{
protected:
    HelpView* helpView()
    {
        for (kiln::Node* child : app().scene()->getChildren())
        {
            if (auto* help = dynamic_cast<HelpView*>(child))
                return help;
        }
        return nullptr;
    }

    // The colour the art of the sprite has at a point of the sprite (in
    // points, origin bottom left), read from its image file at content
    // scale 2.
    static bool artColour(const std::string& file, kiln::Vec2 local, unsigned char rgb[3])
    {
        kiln::Image image;
        if (!image.initWithImageFile(file))
            return false;
        const int x = static_cast<int>(local.x * 2);
        const int y = image.getHeight() - 1 - static_cast<int>(local.y * 2);
        if (x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
            return false;
        const int bytes = image.hasAlpha() ? 4 : 3;
        const unsigned char* pixel = image.getData() + (static_cast<size_t>(y) * image.getWidth() + x) * bytes;
        for (int i = 0; i < 3; ++i)
            rgb[i] = pixel[i];
        return true;
    }

    // The node's centre in design points.
    static kiln::Vec2 centreOf(kiln::Node* node)
    {
        const kiln::Size size = node->getContentSize();
        return node->convertToWorldSpace(kiln::Vec2(size.width / 2, size.height / 2));
    }
};

TEST_F(GLAppStart, onlyTheFirstStartOpensTheHelpAndItStoresTheFlagAtOnce)
{
    start();
    if (!started())
        return;
    ASSERT_NE(app().scene(), nullptr);
    EXPECT_NE(helpView(), nullptr);
    // Flushed at once: the file holds the flag while the app still runs,
    // once the store's writer is through.
    kiln::DefaultsStore::getInstance()->finishWriting();
    kiln::PropertyListObject stored;
    ASSERT_TRUE(kiln::PropertyList::readFile(kiln::DefaultsStore::getFilePath(), &stored));
    const kiln::PropertyListObject* open = stored.find("open");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->boolean);

    startAgain();
    if (!started())
        return;
    EXPECT_EQ(helpView(), nullptr);
}

TEST_F(GLAppStart, aStartWithTheFlagsSetOpensNoHelp)
{
    startLater(kHelpSeen);
    if (!started())
        return;
    app().advance(0.5f);
    EXPECT_EQ(helpView(), nullptr);
}

TEST_F(GLAppStart, theFirstFrameShowsTheMenuWithItsArtAtScaleTwo)
{
    startLater(kHelpSeen);
    if (!started())
        return;
    TolvarunScene& scene = *app().scene();
    struct Sample
    {
        kiln::Node* node;
        const char* file;
        kiln::Vec2 local;
    } samples[] = {
        // An empty stretch of the menu's body, between the credit logos and
        // the palette's rule.
        {TolvarunSceneProbe::tabBase(scene), "res/tab_base.png", kiln::Vec2(300, 200)},
        // The OK button's red, left of its text.
        {TolvarunSceneProbe::okButton(scene), "res/other_ok.png", kiln::Vec2(30, 15)},
    };
    for (const Sample& sample : samples)
    {
        SCOPED_TRACE(sample.file);
        ASSERT_NE(sample.node, nullptr);
        unsigned char expected[3];
        ASSERT_TRUE(artColour(sample.file, sample.local, expected));
        unsigned char shown[4];
        app().readPixel(sample.node->convertToWorldSpace(sample.local), shown);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(shown[i], expected[i], 6) << "channel " << i;
    }
}

TEST_F(GLAppStart, layersHiddenUnderTheHelpOrTheOpenMenuAreLeftUndrawnWithTheSameFrame)
{
    start();
    if (!started())
        return;
    TolvarunScene& scene = *app().scene();
    kiln::Director* director = kiln::Director::getInstance();
    // The statistics count draw calls, which differ on purpose.
    director->setDisplayStats(false);
    // Draw calls saved by leaving covered layers undrawn; the frames with
    // and without them must be the same to the byte.
    // The switch changes how the frame is drawn, not what it shows: each
    // frame is asked for, or the director would leave it out.
    auto savedDrawCalls = [&](const char* what) {
        app().step();
        director->setNeedsRedraw();
        const std::vector<unsigned char> leftOut = app().readFrame();
        const int64_t fewer = director->getRenderer()->getDrawnBatches();
        TolvarunSceneProbe::drawsCoveredLayers(scene) = true;
        director->setNeedsRedraw();
        const std::vector<unsigned char> drawn = app().readFrame();
        const int64_t all = director->getRenderer()->getDrawnBatches();
        TolvarunSceneProbe::drawsCoveredLayers(scene) = false;
        EXPECT_FALSE(leftOut.empty()) << what;
        EXPECT_TRUE(leftOut == drawn) << what;
        // Hidden for the frame only.
        EXPECT_TRUE(TolvarunSceneProbe::boardLayer(scene)->isVisible()) << what;
        return all - fewer;
    };

    ASSERT_NE(helpView(), nullptr);
    EXPECT_GT(savedDrawCalls("the help over everything"), 0);

    app().click(centreOf(helpView()->getCloseButton()));
    app().advance(1.0f);
    ASSERT_EQ(helpView(), nullptr);
    EXPECT_GT(savedDrawCalls("the menu fully open"), 0);

    app().click(centreOf(TolvarunSceneProbe::settingsIcon(scene)));
    app().advance(1.0f);
    EXPECT_EQ(savedDrawCalls("the menu at its bar"), 0);
}

TEST_F(GLAppStart, theBusyOverlayBlocksTouchesUntilItIsSwitchedOff)
{
    startLater(kHelpSeen);
    if (!started())
        return;
    TolvarunScene& scene = *app().scene();
    LoadingLayer* overlay = TolvarunSceneProbe::loadingLayer(scene);
    kiln::Sprite* helpButton = TolvarunSceneProbe::helpButton(scene);
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(helpButton, nullptr);
    app().advance(1.0f);
    const kiln::Vec2 button = centreOf(helpButton);

    overlay->on();
    app().advance(0.3f);
    app().click(button);
    app().advance(0.1f);
    EXPECT_EQ(helpView(), nullptr);

    // Touches pass as soon as it is off, while it still fades out.
    overlay->off();
    app().click(button);
    app().advance(0.3f);
    EXPECT_NE(helpView(), nullptr);
}

} // namespace
