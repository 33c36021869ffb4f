/*
 * Tests the actions that change how a node looks: its opacity, colour, visibility and sprite
 * frame. A test either starts an action by hand and calls update or step with chosen values, or
 * lets an action manager run it over frames, and then reads the node back. The sprite tests share
 * one texture cut into four frames and recognise the frame on show by its pointer or its
 * rectangle. An action's first step shows progress 0, so runs over frames begin with a step of 0
 * s.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/ActionManager.h"
#include "2d/Animate.h"
#include "2d/Animation.h"
#include "2d/AnimationFrame.h"
#include "2d/Blink.h"
#include "2d/FadeIn.h"
#include "2d/FadeOut.h"
#include "2d/FadeTo.h"
#include "2d/Node.h"
#include "2d/Sequence.h"
#include "2d/Sprite.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteGLFixture.h"
#include "2d/TintBy.h"
#include "2d/TintTo.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/PoolManager.h"
#include "base/Value.h"
#include "base/Vector.h"
#include "support/ActionTestFixture.h"

using kiln::Animate;
using kiln::Animation;
using kiln::AnimationFrame;
using kiln::Color3B;
using kiln::Node;
using kiln::SpriteFrame;
using kiln::Value;
using kiln::ValueMap;

namespace {

// Adds nothing to the node fixture; it gives these tests a suite name of their own.
class AppearanceActions : public kiln::testing::ActionNodeFixture
{
};

// Sprites that show which frames an animation hands them.
class GLAnimate : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        kiln::testing::SpriteGLFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before anything else is built.
        if (IsSkipped() || HasFatalFailure())
            return;
        texture = solidTexture(64, 16, kiln::Color4B::WHITE);
        ASSERT_NE(texture, nullptr);
        sprite = kiln::Sprite::createWithTexture(texture);
        ASSERT_NE(sprite, nullptr);
        // Four frames of 16 by 16 side by side fill the 64 by 16 texture; frame 2 covers x from 32
        // to 48.
        for (int i = 0; i < 4; ++i)
            spriteFrames.push_back(SpriteFrame::createWithTexture(texture, kiln::Rect(16.0f * i, 0, 16, 16)));
    }

    // Frames 0..n-1 with the delay units given; a frame named in withInfo
    // carries user information with its index.
    Animation* animation(const std::vector<float>& units, float delayPerUnit, unsigned int loops,
                         const std::vector<int>& withInfo = {})
    {
        // Takes the sprite frames in order, one for each entry in units, so units may hold at most
        // four entries. A frame lasts its units times delayPerUnit: {1, 1, 2} at 0.25 s gives
        // 0.25, 0.25 and 0.5 s.
        kiln::Vector<AnimationFrame*> steps;
        for (size_t i = 0; i < units.size(); ++i)
        {
            // A frame not named in withInfo gets an empty map, and showing it sends no displayed
            // event.
            ValueMap info;
            for (int index : withInfo)
                if (index == static_cast<int>(i))
                    info["index"] = Value(index);
            steps.pushBack(AnimationFrame::create(spriteFrames[i], units[i], info));
        }
        return Animation::create(steps, delayPerUnit, loops);
    }

    // The index of the frame the sprite shows, or -1.
    int shownFrame() const
    {
        // Compares pointers, so only the fixture's own frames are found; the cloned frames of a
        // reversed animation would give -1.
        for (size_t i = 0; i < spriteFrames.size(); ++i)
            if (sprite->getSpriteFrame() == spriteFrames[i])
                return static_cast<int>(i);
        return -1;
    }

    kiln::Texture2D* texture = nullptr;
    kiln::Sprite* sprite = nullptr;
    std::vector<SpriteFrame*> spriteFrames;
};

} // namespace

TEST_F(AppearanceActions, fadeToTruncatesAndWrapsInEightBits)
{
    node->setOpacity(255);
    kiln::FadeTo* fade = kiln::FadeTo::create(1.0f, 0);
    fade->startWithTarget(node);
    // Half way from 255 to 0 is 127.5; the fraction is dropped rather than rounded, which leaves
    // 127.
    fade->update(0.5f);
    EXPECT_EQ(node->getOpacity(), 127);
    // An overshooting ease can carry the progress past 1: 255 - 382.5 is -127.5,
    // truncated to -127, which is 129 in 8 bits.
    fade->update(1.5f);
    EXPECT_EQ(node->getOpacity(), 129);
}

TEST_F(AppearanceActions, fadeReversedReturnsToTheOpacityTheFadeFound)
{
    node->setOpacity(200);
    kiln::FadeOut* fadeOut = kiln::FadeOut::create(1.0f);
    kiln::FadeTo* back = fadeOut->reverse();
    // This reference carries the reverse through the pool clear below. It is given back after
    // runAction, when the action manager holds the action.
    back->retain();
    EXPECT_EQ(fadeOut->getReferenceCount(), 2u) << "the reverse holds the fade it reverses";
    node->runAction(fadeOut);
    frames({0.0f, 1.0f});
    EXPECT_EQ(node->getOpacity(), 0);
    // Only the reverse keeps the fade out now.
    node->retain();
    // The retain before the clear and the autorelease after it keep the node alive and leave its
    // reference count balanced.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    node->autorelease();

    // The node stands at 0 now, so the 200 can only come from the fade out that the reverse still
    // holds.
    node->runAction(back);
    back->release();
    frames({0.0f, 1.0f});
    EXPECT_EQ(node->getOpacity(), 200);

    node->setOpacity(30);
    node->runAction(kiln::FadeIn::create(1.0f));
    frames({0.0f, 1.0f});
    EXPECT_EQ(node->getOpacity(), 255) << "unlinked, a fade in goes to full opacity";

    node->runAction(kiln::Sequence::create(kiln::FadeIn::create(1.0f)->reverse(), nullptr));
    frames({0.0f, 1.0f});
    EXPECT_EQ(node->getOpacity(), 0) << "reversing a fade in that never ran, a fade out goes to 0";
}

TEST_F(AppearanceActions, tintsReachTheirColourAndWrapEachChannel)
{
    node->setColor(Color3B(200, 100, 0));
    kiln::TintBy* tint = kiln::TintBy::create(1.0f, 100, -50, 10);
    tint->startWithTarget(node);
    tint->update(1.0f);
    EXPECT_EQ(node->getColor(), Color3B(44, 50, 10)) << "300 is 44 in 8 bits";
    // The reverse takes the same amounts off the wrapped colour, and wrapping a second time undoes
    // the first: 44 - 100 is -56, which is 200 in 8 bits.
    kiln::TintBy* back = tint->reverse();
    back->startWithTarget(node);
    back->update(1.0f);
    EXPECT_EQ(node->getColor(), Color3B(200, 100, 0));

    kiln::TintTo* to = kiln::TintTo::create(1.0f, Color3B(0, 255, 101));
    to->startWithTarget(node);
    // Half way, green is 177.5 and blue 50.5; both lose their fraction.
    to->update(0.5f);
    EXPECT_EQ(node->getColor(), Color3B(100, 177, 50));
}

TEST_F(AppearanceActions, blinkHidesInTheFirstHalfOfEachSliceAndRestoresAtStop)
{
    // Hidden at the start, so that the state stop restores differs from the visible one the last
    // blink step leaves.
    node->setVisible(false);
    // Two blinks make slices of 0.5 in progress, and the node shows only beyond the middle of a
    // slice. Progress 0.25 is therefore still hidden, 0.375 is visible, and 0.5 opens the next
    // slice hidden again.
    kiln::Blink* blink = kiln::Blink::create(1.0f, 2);
    blink->startWithTarget(node);
    // Steps of 1/8 s; the first step shows progress 0.
    const std::vector<bool> expected = {false, false, false, true, false, false, false, true};
    std::vector<bool> seen;
    blink->step(0.0f);
    seen.push_back(node->isVisible());
    for (int i = 1; i < 8; ++i)
    {
        blink->step(0.125f);
        seen.push_back(node->isVisible());
    }
    EXPECT_EQ(seen, expected);

    // Elapsed time reaches 1 s here; the node is still visible from the step at 0.875.
    blink->step(0.125f);
    EXPECT_TRUE(blink->isDone());
    EXPECT_TRUE(node->isVisible()) << "the frame that ends the blink writes nothing";
    blink->stop();
    EXPECT_FALSE(node->isVisible()) << "stop puts the node's own visibility back";

    EXPECT_EQ(kiln::Blink::create(1.0f, -1), nullptr);
}

TEST_F(GLAnimate, framesStartAtTheirSplitTimes)
{
    // Four units of 0.25 s last 1 s, with split times at 0, 0.25 and 0.5 of the progress. A frame
    // shows from its split time on, so 0.49 is still frame 1 while 0.5 is already frame 2.
    Animate* animate = Animate::create(animation({1, 1, 2}, 0.25f, 1));
    ASSERT_NE(animate, nullptr);
    EXPECT_FLOAT_EQ(animate->getDuration(), 1.0f);
    animate->startWithTarget(sprite);
    const std::vector<std::pair<float, int>> expected = {{0.0f, 0}, {0.2f, 0}, {0.25f, 1}, {0.49f, 1},
                                                         {0.5f, 2}, {0.99f, 2}, {1.0f, 2}};
    for (const auto& [progress, frame] : expected)
    {
        animate->update(progress);
        EXPECT_EQ(shownFrame(), frame) << progress;
    }
}

TEST_F(GLAnimate, secondLoopStartsAgainAtTheFirstFrame)
{
    // Progress covers both loops: 0.3 is 0.6 of the first loop, past its split at 0.5. Progress
    // 0.5 is exactly the start of the second loop, and 0.8 is 0.6 of that one.
    Animate* animate = Animate::create(animation({1, 1}, 0.5f, 2));
    EXPECT_FLOAT_EQ(animate->getDuration(), 2.0f);
    animate->startWithTarget(sprite);
    animate->update(0.0f);
    animate->update(0.3f);
    EXPECT_EQ(shownFrame(), 1);
    animate->update(0.5f);
    EXPECT_EQ(shownFrame(), 0);
    animate->update(0.8f);
    EXPECT_EQ(shownFrame(), 1);
}

TEST_F(GLAnimate, aLargeStepShowsEveryPassedFrameInOrder)
{
    std::vector<std::pair<Node*, int>> displayed;
    kiln::EventDispatcher* dispatcher = kiln::Director::getInstance()->getEventDispatcher();
    // The director enables its dispatcher once it has a GL view.
    dispatcher->setEnabled(true);
    auto* listener = dispatcher->addCustomEventListener(
        kiln::AnimationFrameDisplayedNotification, [&displayed](kiln::EventCustom* event) {
            auto* info = static_cast<Animate::DisplayedEventInfo*>(event->getUserData());
            displayed.emplace_back(info->target, info->userInfo->at("index").asInt());
        });

    // Only frames 1 and 2 carry information, so the other two are shown without an event.
    Animate* animate = Animate::create(animation({1, 1, 1, 1}, 0.25f, 1, {1, 2}));
    animate->startWithTarget(sprite);
    animate->update(0.0f);
    // Passes the split times 0.25, 0.5 and 0.75 in one update; frames 1 and 2 must still be shown
    // on the way to frame 3.
    animate->update(0.8f);
    EXPECT_EQ(shownFrame(), 3);
    EXPECT_EQ(animate->getCurrentFrameIndex(), 3);
    EXPECT_EQ(displayed, (std::vector<std::pair<Node*, int>>{{sprite, 1}, {sprite, 2}}));
    // The callback writes to a local of this test while the dispatcher belongs to the director, so
    // the listener has to go before the test returns.
    dispatcher->removeEventListener(listener);
}

TEST_F(GLAnimate, restoresTheOriginalFrameAndIgnoresFramesAddedLater)
{
    // Frame 3 is not in the animation, so seeing it at the end can only be the restore.
    sprite->setSpriteFrame(spriteFrames[3]);
    Animation* frames = animation({1, 1}, 0.5f, 1);
    frames->setRestoreOriginalFrame(true);
    sprite->runAction(Animate::create(frames));
    sprite->onEnter();
    // Added after the action was made: it has no split time and is not shown.
    frames->addSpriteFrame(spriteFrames[2]);

    kiln::ActionManager* manager = kiln::Director::getInstance()->getActionManager();
    manager->update(0.0f);
    EXPECT_EQ(shownFrame(), 0);
    manager->update(0.5f);
    EXPECT_EQ(shownFrame(), 1);
    // The two original frames of 0.5 s end here; the frame added later does not lengthen the
    // action.
    manager->update(0.5f);
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0);
    EXPECT_EQ(shownFrame(), 3) << "the former frame again after the animation stops";
    sprite->onExit();
}

TEST_F(GLAnimate, reverseShowsTheFramesBackwards)
{
    // Reversed, the units run 2, 1, 1, so the split times become 0, 0.5 and 0.75, the values of
    // progress used below.
    Animation* frames = animation({1, 1, 2}, 0.25f, 1);
    frames->setRestoreOriginalFrame(true);
    Animate* backwards = Animate::create(frames)->reverse();
    ASSERT_NE(backwards, nullptr);
    EXPECT_TRUE(backwards->getAnimation()->getRestoreOriginalFrame());
    backwards->startWithTarget(sprite);
    std::vector<SpriteFrame*> shown;
    for (float progress : {0.0f, 0.5f, 0.75f})
    {
        backwards->update(progress);
        shown.push_back(sprite->getSpriteFrame());
    }
    // Clones of the frames, in the opposite order: compare their rectangles.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0]->getRect().equals(spriteFrames[2]->getRect()));
    EXPECT_TRUE(shown[1]->getRect().equals(spriteFrames[1]->getRect()));
    EXPECT_TRUE(shown[2]->getRect().equals(spriteFrames[0]->getRect()));
    EXPECT_EQ(Animate::create(nullptr), nullptr);
}
