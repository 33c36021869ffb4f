#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "2d/Node.h"
#include "2d/Sprite.h"
#include "base/EventListenerTouchOneByOne.h"
#include "platform/FileUtils.h"
#include "support/DesignStageFixture.h"

#include "LoadingLayer.h"

using kiln::Size;
using kiln::Vec2;

namespace {

// More than the 0.2 s of a fade.
constexpr int kFadeFrames = 15;

// The overlay as the app shows it: a 1024 x 768 design at content scale 2,
// on top of a node whose listener claims every touch it is offered. The
// spinner needs a GL context for its texture.
class GLLoadingLayer : public DesignStageFixture
{
protected:
    void SetUp() override
    {
        if (!setUpStage())
            return;

        kiln::Node* beneath = kiln::Node::create();
        stage.scene->addChild(beneath);
        auto* listener = kiln::EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this](kiln::Touch*, kiln::Event*) {
            ++began;
            return true;
        };
        listener->onTouchMoved = [this](kiln::Touch*, kiln::Event*) { ++moved; };
        listener->onTouchEnded = [this](kiln::Touch*, kiln::Event*) { ++ended; };
        beneath->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, beneath);

        loading = LoadingLayer::create();
        ASSERT_NE(loading, nullptr);
        stage.scene->addChild(loading);
    }

    void TearDown() override
    {
        if (!IsSkipped())
            stage.tearDown();
        GLRendererFixture::TearDown();
    }

    // A tap in the middle of the screen; true when it reached the node beneath.
    bool tapReachesBeneath()
    {
        const int before = began;
        stage.press(Vec2(300, 300));
        stage.lift(Vec2(300, 300));
        return began > before;
    }

    int backdropOpacity() { return loading->getBackdrop()->getOpacity(); }
    int spinnerOpacity() { return loading->getSpinner()->getOpacity(); }

    LoadingLayer* loading = nullptr;
    int began = 0;
    int moved = 0;
    int ended = 0;
};

} // namespace

TEST_F(GLLoadingLayer, startsOffAndInvisibleWithTheSpinnerTurningInTheMiddle)
{
    EXPECT_FALSE(loading->isOn());
    ASSERT_NE(loading->getBackdrop(), nullptr);
    EXPECT_EQ(loading->getBackdrop()->getParent(), loading);
    EXPECT_EQ(loading->getBackdrop()->getColor(), kiln::Color3B::BLACK);
    EXPECT_EQ(backdropOpacity(), 0);
    EXPECT_TRUE(loading->getBackdrop()->getContentSize().equals(Size(kDesignWidth, kDesignHeight)));

    ASSERT_NE(loading->getSpinner(), nullptr);
    EXPECT_EQ(loading->getSpinner()->getParent(), loading);
    EXPECT_NE(loading->getSpinner()->getTexture(), nullptr);
    EXPECT_TRUE(loading->getSpinner()->getPosition().equals(Vec2(kDesignWidth / 2, kDesignHeight / 2)));
    EXPECT_EQ(spinnerOpacity(), 0);

    // A full turn every half second, also while invisible (an action's first
    // step only starts its clock).
    stage.frames(1);
    const float start = loading->getSpinner()->getRotation();
    stage.frames(15);
    EXPECT_NEAR(loading->getSpinner()->getRotation() - start, 180.0f, 0.5f);
    stage.frames(30);
    EXPECT_NEAR(std::fmod(loading->getSpinner()->getRotation() - start, 360.0f), 180.0f, 0.5f);
}

TEST_F(GLLoadingLayer, blocksTouchesFromOnUntilOffWhileTheFadesLag)
{
    EXPECT_TRUE(tapReachesBeneath());

    // Blocked at once, before the fade makes it visible.
    loading->on();
    EXPECT_TRUE(loading->isOn());
    EXPECT_FALSE(tapReachesBeneath());
    stage.frames(kFadeFrames);
    EXPECT_EQ(backdropOpacity(), 128);
    EXPECT_EQ(spinnerOpacity(), 255);
    EXPECT_FALSE(tapReachesBeneath());
    EXPECT_FALSE(tapReachesBeneath());

    // Passing at once, though still visible for a moment.
    loading->off();
    EXPECT_FALSE(loading->isOn());
    stage.frames(2);
    EXPECT_GT(backdropOpacity(), 0);
    EXPECT_TRUE(tapReachesBeneath());
    stage.frames(kFadeFrames);
    EXPECT_EQ(backdropOpacity(), 0);
    EXPECT_EQ(spinnerOpacity(), 0);
    EXPECT_TRUE(tapReachesBeneath());
}

TEST_F(GLLoadingLayer, aTouchBegunBeforeOnGoesOnReachingWhatItBeganOn)
{
    stage.press(Vec2(300, 300));
    loading->on();
    stage.move(Vec2(320, 300));
    stage.lift(Vec2(320, 300));
    EXPECT_EQ(began, 1);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(ended, 1);
}

TEST_F(GLLoadingLayer, switchingOnTwiceEndsAtTheSameOpacities)
{
    loading->on();
    stage.frames(3);
    loading->on();
    stage.frames(kFadeFrames);
    EXPECT_EQ(backdropOpacity(), 128);
    EXPECT_EQ(spinnerOpacity(), 255);
    EXPECT_FALSE(tapReachesBeneath());
}

TEST_F(GLLoadingLayer, removeLeavesTheParentAtTheNextActionStep)
{
    loading->retain();
    loading->remove();
    EXPECT_EQ(loading->getParent(), stage.scene);
    stage.frames(1);
    EXPECT_EQ(loading->getParent(), nullptr);
    loading->release();
    EXPECT_TRUE(tapReachesBeneath());
}
