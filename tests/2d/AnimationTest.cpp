/*
 * Checks how an animation is built from sprite frames, counted steps, files or textures, and how
 * its length follows from them. An animation holds a list of steps, a step holds a sprite frame
 * and a number of delay units, and the duration is the sum of the units times the delay per unit,
 * with the loop count left out. Reference counts show who holds a frame and whether a clone shares
 * or copies it. The last test needs a GL context because its frames carry textures; the others
 * work from a file name alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "2d/Animation.h"
#include "2d/AnimationFrame.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteGLFixture.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/Value.h"
#include "base/Vector.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "support/TestHome.h"

using kiln::Animation;
using kiln::AnimationFrame;
using kiln::Rect;
using kiln::SpriteFrame;
using kiln::Value;
using kiln::ValueMap;
using kiln::Vector;

namespace {

// Frames made from file names need no texture, so no GL.
class AnimationFrames : public ::testing::Test
{
protected:
    // The name is kept as text and read back with getTextureFilename; strip.png is never written
    // here. The offset x tells the frames apart.
    static SpriteFrame* frame(float x)
    {
        return SpriteFrame::create("strip.png", Rect(x, 0, 16, 16));
    }

    // A member, so it exists before the test body runs and goes with the fixture, which gtest
    // builds anew for each test. The tests on this fixture release nothing themselves.
    kiln::AutoreleasePool pool;
};

class GLAnimation : public kiln::testing::SpriteGLFixture
{
};

} // namespace

TEST_F(AnimationFrames, emptyAnimationLoopsOnceWithNoDelay)
{
    Animation* animation = Animation::create();
    ASSERT_NE(animation, nullptr);
    EXPECT_TRUE(animation->getFrames().empty());
    EXPECT_EQ(animation->getLoops(), 1u);
    EXPECT_FLOAT_EQ(animation->getDelayPerUnit(), 0.0f);
    EXPECT_FALSE(animation->getRestoreOriginalFrame());
    EXPECT_FLOAT_EQ(animation->getDuration(), 0.0f);
}

TEST_F(AnimationFrames, spriteFramesGetOneUnitEachAndLastTheirCountTimesTheDelay)
{
    Vector<SpriteFrame*> spriteFrames;
    for (int i = 0; i < 4; ++i)
        spriteFrames.pushBack(frame(16.0f * i));
    // Four frames of one unit at 0.1 give 0.4. The 3 loops do not count towards the duration, or
    // it would be 1.2.
    Animation* animation = Animation::createWithSpriteFrames(spriteFrames, 0.1f, 3);
    ASSERT_NE(animation, nullptr);

    ASSERT_EQ(animation->getFrames().size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        AnimationFrame* step = animation->getFrames().at(i);
        EXPECT_EQ(step->getSpriteFrame(), spriteFrames.at(i));
        EXPECT_FLOAT_EQ(step->getDelayUnits(), 1.0f);
        EXPECT_TRUE(step->getUserInfo().empty());
    }
    EXPECT_FLOAT_EQ(animation->getTotalDelayUnits(), 4.0f);
    EXPECT_NEAR(animation->getDuration(), 0.4f, 1e-6f);
    EXPECT_EQ(animation->getLoops(), 3u);

    // A frame added after creation also takes one unit, so the duration becomes 5 x 0.1 = 0.5.
    animation->addSpriteFrame(frame(64));
    EXPECT_EQ(animation->getFrames().size(), 5);
    EXPECT_FLOAT_EQ(animation->getTotalDelayUnits(), 5.0f);
    EXPECT_NEAR(animation->getDuration(), 0.5f, 1e-6f);
}

TEST_F(AnimationFrames, animationFramesAddTheirDelayUnits)
{
    // The units 1, 2 and 3 add up to 6, and 6 x 0.05 = 0.3. Counting one unit per frame would give
    // 0.15.
    Vector<AnimationFrame*> steps;
    for (int units = 1; units <= 3; ++units)
        steps.pushBack(AnimationFrame::create(frame(0), static_cast<float>(units), ValueMap()));
    Animation* animation = Animation::create(steps, 0.05f, 2);
    ASSERT_NE(animation, nullptr);

    EXPECT_FLOAT_EQ(animation->getTotalDelayUnits(), 6.0f);
    EXPECT_NEAR(animation->getDuration(), 0.3f, 1e-6f);
    EXPECT_EQ(animation->getLoops(), 2u);
    // The given frames are held, not copied.
    EXPECT_TRUE(animation->getFrames().equals(steps));
}

TEST_F(AnimationFrames, frameHoldsItsSpriteFrameAndACopyOfTheUserInfo)
{
    SpriteFrame* spriteFrame = frame(0);
    ValueMap info{{"sound", Value("step.wav")}};
    AnimationFrame* step = AnimationFrame::create(spriteFrame, 2.0f, info);
    ASSERT_NE(step, nullptr);
    // One count comes from the creation and one from the step. When the step takes another frame
    // it gives up its count here, so this frame falls back to 1 and the other rises to 2.
    EXPECT_EQ(spriteFrame->getReferenceCount(), 2u);
    info["sound"] = Value("changed");
    EXPECT_EQ(step->getUserInfo().at("sound").asString(), "step.wav");

    SpriteFrame* other = frame(16);
    step->setSpriteFrame(other);
    EXPECT_EQ(spriteFrame->getReferenceCount(), 1u);
    EXPECT_EQ(other->getReferenceCount(), 2u);
    // Setting the frame already held must not free it on the way.
    step->setSpriteFrame(other);
    EXPECT_EQ(other->getReferenceCount(), 2u);
}

TEST_F(AnimationFrames, clonedFrameHasItsOwnSpriteFrame)
{
    SpriteFrame* spriteFrame = frame(32);
    AnimationFrame* step = AnimationFrame::create(spriteFrame, 3.0f, ValueMap{{"tag", Value(7)}});
    AnimationFrame* copy = step->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, step);
    ASSERT_NE(copy->getSpriteFrame(), nullptr);
    // The sprite frame is cloned along with the step: another object with the same rectangle and
    // file name. Cloning a whole animation, in the next test, shares the steps instead.
    EXPECT_NE(copy->getSpriteFrame(), spriteFrame);
    EXPECT_TRUE(copy->getSpriteFrame()->getRect().equals(spriteFrame->getRect()));
    EXPECT_EQ(copy->getSpriteFrame()->getTextureFilename(), "strip.png");
    EXPECT_FLOAT_EQ(copy->getDelayUnits(), 3.0f);
    EXPECT_EQ(copy->getUserInfo().at("tag").asInt(), 7);

    // This writes into the step's own map, so it would show in the copy if both used one map.
    step->getUserInfo()["tag"] = Value(8);
    EXPECT_EQ(copy->getUserInfo().at("tag").asInt(), 7);
}

TEST_F(AnimationFrames, clonedAnimationSharesItsFrames)
{
    Vector<AnimationFrame*> steps;
    steps.pushBack(AnimationFrame::create(frame(0), 1.0f, ValueMap()));
    steps.pushBack(AnimationFrame::create(frame(16), 2.0f, ValueMap()));
    Animation* animation = Animation::create(steps, 0.25f, 4);
    animation->setRestoreOriginalFrame(true);

    // From here on four holders count on each step: its creation, the steps vector, the first
    // animation and the copy. Cloned steps would leave the count at 3.
    Animation* copy = animation->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, animation);
    EXPECT_TRUE(copy->getFrames().equals(animation->getFrames()));
    EXPECT_FLOAT_EQ(copy->getTotalDelayUnits(), 3.0f);
    EXPECT_FLOAT_EQ(copy->getDelayPerUnit(), 0.25f);
    EXPECT_EQ(copy->getLoops(), 4u);
    EXPECT_TRUE(copy->getRestoreOriginalFrame());

    // The frames now have one more holder each, not a copy.
    EXPECT_EQ(steps.at(0)->getReferenceCount(), 4u);
    // The list is separate although its entries are shared: the copy gets a third step and the
    // first animation keeps two.
    copy->addSpriteFrame(frame(32));
    EXPECT_EQ(animation->getFrames().size(), 2);
}

TEST_F(GLAnimation, framesFromTexturesAndFiles)
{
    std::string dir = kiln::testing::TestHome::makeTempDir("animation");
    std::string path = dir + "/whole.png";
    {
        std::vector<unsigned char> pixels(24 * 8 * 4, 0xff);
        kiln::Image* image = new kiln::Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), (ssize_t)pixels.size(), 24, 8, 8));
        ASSERT_TRUE(image->saveToFile(path, false));
        // Made with new and not by a create method, so its one count is given up by hand.
        image->release();
    }

    Animation* animation = Animation::create();
    // With no rectangle given, the frame spans the whole 24 x 8 picture.
    animation->addSpriteFrameWithFile(path);
    ASSERT_EQ(animation->getFrames().size(), 1);
    SpriteFrame* whole = animation->getFrames().at(0)->getSpriteFrame();
    ASSERT_NE(whole->getTexture(), nullptr);
    EXPECT_TRUE(whole->getRect().equals(Rect(0, 0, 24, 8)));

    kiln::Texture2D* texture = solidTexture(32, 32, kiln::Color4B::WHITE);
    ASSERT_NE(texture, nullptr);
    // The region is smaller than the texture, so a frame that took all 32 x 32 pixels would fail
    // the rectangle check.
    animation->addSpriteFrameWithTexture(texture, Rect(8, 8, 16, 16));
    ASSERT_EQ(animation->getFrames().size(), 2);
    EXPECT_EQ(animation->getFrames().at(1)->getSpriteFrame()->getTexture(), texture);
    EXPECT_TRUE(animation->getFrames().at(1)->getSpriteFrame()->getRect().equals(Rect(8, 8, 16, 16)));

    // A file that gives no texture adds no frame instead of a frame without one.
    animation->addSpriteFrameWithFile(dir + "/missing.png");
    EXPECT_EQ(animation->getFrames().size(), 2);
    EXPECT_FLOAT_EQ(animation->getTotalDelayUnits(), 2.0f);
}
