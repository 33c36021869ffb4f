/*
 * Loads animation files into the animation cache and checks what comes out: which frames are kept,
 * how delays add up, and which animations are left out. Animations refer to sprite frames by name,
 * so the sprite-frame cache has to be filled before a file is loaded, either by the fixture or by
 * the sheets the file itself lists. Both caches are singletons, and the fixtures destroy them
 * around each test. Reference counts are used to show who holds an object, the autorelease pool
 * being one of the holders. The first group needs no GL; the second loads a real texture and does.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "2d/Animation.h"
#include "2d/AnimationCache.h"
#include "2d/AnimationFrame.h"
#include "2d/Sprite.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteFrameCache.h"
#include "2d/SpriteGLFixture.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "base/Vector.h"
#include "platform/Image.h"
#include "support/PlistText.h"
#include "support/TestHome.h"

using kiln::Animation;
using kiln::AnimationCache;
using kiln::AnimationFrame;
using kiln::Rect;
using kiln::SpriteFrame;
using kiln::SpriteFrameCache;

namespace {

using kiln::testing::writePlistFile;

// There is no properties entry, and the file is read as version 1: frames are plain names, with
// one delay for the whole animation. One animation lacks a frame in the middle, one has only
// missing frames, and one has an empty list.
const char* const kWalkV1 =
    "<key>animations</key><dict>\n"
    "  <key>walk</key><dict>\n"
    "    <key>frames</key><array><string>walk1.png</string><string>absent.png</string>"
    "<string>walk2.png</string></array>\n"
    "    <key>delay</key><real>0.2</real>\n"
    "  </dict>\n"
    "  <key>ghost</key><dict>\n"
    "    <key>frames</key><array><string>absent.png</string><string>gone.png</string></array>\n"
    "    <key>delay</key><real>0.1</real>\n"
    "  </dict>\n"
    "  <key>blank</key><dict>\n"
    "    <key>frames</key><array/>\n"
    "    <key>delay</key><real>0.1</real>\n"
    "  </dict>\n"
    "</dict>\n";

// In version 2 a frame is a dictionary with its own delay units and an optional notification. The
// missing frame carries 4 units, so counting it by mistake would show in the total. The last
// frame's notification has the wrong type on purpose, and idle leaves out loops and
// restoreOriginalFrame to reveal the defaults.
const char* const kRunV2 =
    "<key>properties</key><dict><key>format</key><integer>2</integer></dict>\n"
    "<key>animations</key><dict>\n"
    "  <key>run</key><dict>\n"
    "    <key>frames</key><array>\n"
    "      <dict><key>spriteframe</key><string>walk1.png</string><key>delayUnits</key><real>2</real>"
    "<key>notification</key><dict><key>sound</key><string>step.wav</string></dict></dict>\n"
    "      <dict><key>spriteframe</key><string>absent.png</string><key>delayUnits</key><real>4</real></dict>\n"
    "      <dict><key>spriteframe</key><string>walk3.png</string><key>delayUnits</key><real>1</real>"
    "<key>notification</key><string>not a dictionary</string></dict>\n"
    "    </array>\n"
    "    <key>delayPerUnit</key><real>0.1</real>\n"
    "    <key>loops</key><integer>5</integer>\n"
    "    <key>restoreOriginalFrame</key><true/>\n"
    "  </dict>\n"
    "  <key>idle</key><dict>\n"
    "    <key>frames</key><array><dict><key>spriteframe</key><string>walk2.png</string>"
    "<key>delayUnits</key><real>1</real></dict></array>\n"
    "    <key>delayPerUnit</key><real>0.5</real>\n"
    "  </dict>\n"
    "  <key>ghost</key><dict>\n"
    "    <key>frames</key><array><dict><key>spriteframe</key><string>absent.png</string>"
    "<key>delayUnits</key><real>1</real></dict></array>\n"
    "    <key>delayPerUnit</key><real>0.1</real>\n"
    "  </dict>\n"
    "  <key>blank</key><dict>\n"
    "    <key>frames</key><array/>\n"
    "    <key>delayPerUnit</key><real>0.1</real>\n"
    "  </dict>\n"
    "</dict>\n";

// Both caches start empty; the sprite-frame cache holds walk1.png to
// walk3.png, made from a file name so that no texture (and no GL) is needed.
class AnimationCacheFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears out whatever an earlier test left in the singletons.
        AnimationCache::destroyInstance();
        SpriteFrameCache::destroyInstance();
        // The frames lie side by side, with x at 0, 16 and 32.
        for (int i = 1; i <= 3; ++i)
            SpriteFrameCache::getInstance()->addSpriteFrame(
                SpriteFrame::create("walk.png", Rect(16.0f * (i - 1), 0, 16, 16)),
                "walk" + std::to_string(i) + ".png");
        dir = kiln::testing::TestHome::makeTempDir("animations");
    }

    void TearDown() override
    {
        // The caches give up their references before the pool lets go of its own.
        AnimationCache::destroyInstance();
        SpriteFrameCache::destroyInstance();
        pool.clear();
    }

    // Writes the body to a file in the test's directory and loads it at once. The sprite frames it
    // names must already be cached, or they are skipped.
    std::string load(const std::string& name, const std::string& body)
    {
        const std::string path = dir + "/" + name;
        writePlistFile(path, body);
        AnimationCache::getInstance()->addAnimationsWithFile(path);
        return path;
    }

    // Gives the cached object itself, so tests can compare pointers and prove that an animation
    // shares the frame and does not copy it. The result is null for an unknown name.
    static SpriteFrame* cachedFrame(const std::string& name)
    {
        return SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    }

    // Takes the autoreleased objects of a test, so that clearing it drops their references at a
    // chosen moment.
    kiln::AutoreleasePool pool;
    std::string dir;
};

} // namespace

TEST_F(AnimationCacheFiles, storesReplacesAndRemovesByName)
{
    AnimationCache* cache = AnimationCache::getInstance();
    EXPECT_EQ(cache, AnimationCache::getInstance());
    Animation* first = Animation::create();
    Animation* second = Animation::create();
    cache->addAnimation(first, "dance");
    EXPECT_EQ(cache->getAnimation("dance"), first);
    // One reference belongs to the autorelease pool and one to the cache.
    EXPECT_EQ(first->getReferenceCount(), 2u);

    cache->addAnimation(second, "dance");
    EXPECT_EQ(cache->getAnimation("dance"), second);
    // Replacing an entry releases the old animation, leaving only the pool's reference.
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(cache->getAnimation("other"), nullptr);

    // The message goes to standard output, so it is captured around the one call that should print
    // it.
    testing::internal::CaptureStdout();
    cache->addAnimation(nullptr, "dance");
    const std::string output = testing::internal::GetCapturedStdout();
    // A null animation is refused with a message and does not wipe the entry already stored under
    // that name.
    EXPECT_EQ(cache->getAnimation("dance"), second);
    EXPECT_NE(output.find("no animation given for name dance"), std::string::npos) << output;

    cache->removeAnimation("");
    // Removing a name that is not stored changes nothing.
    cache->removeAnimation("other");
    EXPECT_EQ(cache->getAnimation("dance"), second);
    cache->removeAnimation("dance");
    EXPECT_EQ(cache->getAnimation("dance"), nullptr);
    EXPECT_EQ(second->getReferenceCount(), 1u);
}

TEST_F(AnimationCacheFiles, versionOneSkipsMissingFramesAndAnimationsWithoutAny)
{
    AnimationCache* cache = AnimationCache::getInstance();
    // A loaded animation replaces one of the same name.
    cache->addAnimation(Animation::create(), "walk");
    load("walk.plist", kWalkV1);

    Animation* walk = cache->getAnimation("walk");
    ASSERT_NE(walk, nullptr);
    // Three frames are listed, but absent.png is not cached and is dropped without giving up the
    // animation.
    ASSERT_EQ(walk->getFrames().size(), 2);
    EXPECT_EQ(walk->getFrames().at(0)->getSpriteFrame(), cachedFrame("walk1.png"));
    EXPECT_EQ(walk->getFrames().at(1)->getSpriteFrame(), cachedFrame("walk2.png"));
    // Version 1 has no delays per frame, so each frame lasts one unit and carries no user info.
    for (AnimationFrame* frame : walk->getFrames())
    {
        EXPECT_FLOAT_EQ(frame->getDelayUnits(), 1.0f);
        EXPECT_TRUE(frame->getUserInfo().empty());
    }
    EXPECT_FLOAT_EQ(walk->getDelayPerUnit(), 0.2f);
    // Two frames of one unit at 0.2 make 0.4; the missing frame adds no time.
    EXPECT_NEAR(walk->getDuration(), 0.4f, 1e-6f);
    EXPECT_EQ(walk->getLoops(), 1u);
    EXPECT_FALSE(walk->getRestoreOriginalFrame());

    // With no usable frame left, a version 1 animation is not stored at all.
    EXPECT_EQ(cache->getAnimation("ghost"), nullptr);
    EXPECT_EQ(cache->getAnimation("blank"), nullptr);
}

TEST_F(AnimationCacheFiles, versionTwoCarriesUnitsNotificationsLoopsAndKeepsEmptyAnimations)
{
    AnimationCache* cache = AnimationCache::getInstance();
    load("run.plist", kRunV2);

    Animation* run = cache->getAnimation("run");
    ASSERT_NE(run, nullptr);
    // The frame list is asserted before it is indexed; again the missing middle frame is gone.
    ASSERT_EQ(run->getFrames().size(), 2);
    AnimationFrame* first = run->getFrames().at(0);
    AnimationFrame* last = run->getFrames().at(1);
    EXPECT_EQ(first->getSpriteFrame(), cachedFrame("walk1.png"));
    EXPECT_FLOAT_EQ(first->getDelayUnits(), 2.0f);
    // Asserts that the key is there, since at() would throw without it.
    ASSERT_EQ(first->getUserInfo().count("sound"), 1u);
    EXPECT_EQ(first->getUserInfo().at("sound").asString(), "step.wav");
    EXPECT_EQ(last->getSpriteFrame(), cachedFrame("walk3.png"));
    EXPECT_FLOAT_EQ(last->getDelayUnits(), 1.0f);
    // A notification that is not a dictionary is ignored, while its frame is kept.
    EXPECT_TRUE(last->getUserInfo().empty());
    // 2 + 1 units, without the 4 of the missing frame. At 0.1 a unit, this lasts 0.3.
    EXPECT_FLOAT_EQ(run->getTotalDelayUnits(), 3.0f);
    EXPECT_NEAR(run->getDuration(), 0.3f, 1e-6f);
    EXPECT_EQ(run->getLoops(), 5u);
    EXPECT_TRUE(run->getRestoreOriginalFrame());

    Animation* idle = cache->getAnimation("idle");
    ASSERT_NE(idle, nullptr);
    // Without entries of its own, an animation plays once and does not restore the original frame.
    EXPECT_EQ(idle->getLoops(), 1u);
    EXPECT_FALSE(idle->getRestoreOriginalFrame());

    // Unlike version 1, version 2 stores an animation whose frames are all missing; it is empty
    // and lasts no time.
    Animation* ghost = cache->getAnimation("ghost");
    ASSERT_NE(ghost, nullptr);
    EXPECT_TRUE(ghost->getFrames().empty());
    EXPECT_FLOAT_EQ(ghost->getDuration(), 0.0f);

    // An empty frame list, as opposed to one of missing frames, is left out in both versions.
    EXPECT_EQ(cache->getAnimation("blank"), nullptr);
}

TEST_F(AnimationCacheFiles, filesWithoutAnimationsOrOfAnotherFormatAddNothing)
{
    struct Case
    {
        const char* what;
        std::string body;
    };
    // This animation is valid and its frame is cached, so in the format cases only the format
    // number can keep it out.
    const std::string walkAnimation = "<key>walk</key><dict><key>frames</key><array><string>walk1.png</string>"
                                      "</array><key>delay</key><real>0.1</real></dict>";
    const std::vector<Case> cases = {
        {"no animations key", "<key>properties</key><dict><key>format</key><integer>1</integer></dict>"},
        {"format 3", "<key>properties</key><dict><key>format</key><integer>3</integer></dict>"
                     "<key>animations</key><dict>" + walkAnimation + "</dict>"},
        {"format 0", "<key>properties</key><dict><key>format</key><integer>0</integer></dict>"
                     "<key>animations</key><dict>" + walkAnimation + "</dict>"},
        {"missing file", ""},
    };
    for (const Case& c : cases)
    {
        const std::string name = std::string(c.what) + ".plist";
        // The case with an empty body stands for a file that does not exist, so nothing is written
        // and the path alone is passed on.
        if (c.body.empty())
            AnimationCache::getInstance()->addAnimationsWithFile(dir + "/" + name);
        else
            load(name, c.body);
        // The cache is not reset between cases, so an animation let in by one would also make the
        // later ones fail.
        EXPECT_EQ(AnimationCache::getInstance()->getAnimation("walk"), nullptr) << c.what;
    }
}

TEST_F(AnimationCacheFiles, animationsOutliveTheirFramesInTheSpriteFrameCache)
{
    load("walk.plist", kWalkV1);
    Animation* walk = AnimationCache::getInstance()->getAnimation("walk");
    ASSERT_NE(walk, nullptr);
    // Drops the pool's references, so that only the cache and the animation still hold the frames.
    pool.clear();
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    ASSERT_EQ(cachedFrame("walk1.png"), nullptr);

    SpriteFrame* kept = walk->getFrames().at(0)->getSpriteFrame();
    ASSERT_NE(kept, nullptr);
    // The one reference left is the animation's, which is what keeps the frame alive after the
    // cache has let it go.
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    EXPECT_TRUE(kept->getRect().equals(Rect(0, 0, 16, 16)));
}

TEST_F(AnimationCacheFiles, directorResetDestroysTheCache)
{
    Animation* animation = Animation::create();
    // The test's own reference keeps the animation alive, so its count can still be read after the
    // cache is gone.
    animation->retain();
    AnimationCache::getInstance()->addAnimation(animation, "dance");
    pool.clear();
    // The pool's reference is gone; the test and the cache hold one each.
    EXPECT_EQ(animation->getReferenceCount(), 2u);

    kiln::Director::getInstance()->restart();
    // The count is read only after both restart and a turn of the main loop.
    kiln::Director::getInstance()->mainLoop();
    EXPECT_EQ(animation->getReferenceCount(), 1u);
    // This creates a new, empty cache, since the old one was destroyed.
    EXPECT_EQ(AnimationCache::getInstance()->getAnimation("dance"), nullptr);
    animation->release();
    // This fixture's TearDown does not destroy the Director, so the test does it here.
    kiln::Director::destroyInstance();
}

namespace {

// Sprite sheets named by an animation file load their texture, so GL.
class GLAnimationCache : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        AnimationCache::destroyInstance();
        SpriteFrameCache::destroyInstance();
        dir = kiln::testing::TestHome::makeTempDir("animation-sheets");
        writeSheet();
    }

    void TearDown() override
    {
        // TearDown runs for skipped tests too, and in that case the caches were never touched.
        // Otherwise they go before the base TearDown, so that the frames let go of their textures
        // first. The base is called either way.
        if (!IsSkipped())
        {
            AnimationCache::destroyInstance();
            SpriteFrameCache::destroyInstance();
        }
        SpriteGLFixture::TearDown();
    }

    // A 32 × 16 sheet of two 16 × 16 frames, hop1.png and hop2.png.
    void writeSheet()
    {
        // 32 × 16 pixels of 4 bytes each make 2048 bytes, all opaque white.
        std::vector<unsigned char> pixels(32 * 16 * 4, 0xff);
        kiln::Image* image = new kiln::Image();
        // The assertions return from this function only, and they need it to return void.
        ASSERT_TRUE(image->initWithRawData(pixels.data(), (ssize_t)pixels.size(), 32, 16, 8));
        ASSERT_TRUE(image->saveToFile(dir + "/hop.png", false));
        image->release();
        std::string frames;
        // Gives hop1.png the rectangle {{0,0},{16,16}} and hop2.png {{16,0},{16,16}}.
        for (int i = 0; i < 2; ++i)
            frames += "<key>hop" + std::to_string(i + 1) + ".png</key><dict>"
                      "<key>frame</key><string>{{" + std::to_string(16 * i) + ",0},{16,16}}</string>"
                      "<key>offset</key><string>{0,0}</string>"
                      "<key>sourceSize</key><string>{16,16}</string></dict>";
        // The sheet names no texture, so the image is found through the sheet's own name;
        // hop.plist and hop.png have to match.
        writePlistFile(dir + "/hop.plist", "<key>frames</key><dict>" + frames + "</dict>"
                   "<key>metadata</key><dict><key>format</key><integer>1</integer></dict>");
    }

    // Writes an animation file that lists hop.plist by its bare name and describes its frames in
    // the version 2 form. The format number is a parameter, so the same content can also be
    // offered under an unknown format.
    std::string animationFile(int format, const std::string& name) const
    {
        std::string path = dir + "/" + name;
        writePlistFile(path,
                   "<key>properties</key><dict><key>format</key><integer>" + std::to_string(format) +
                       "</integer><key>spritesheets</key><array><string>hop.plist</string></array></dict>"
                       "<key>animations</key><dict><key>hop</key><dict><key>frames</key><array>"
                       "<dict><key>spriteframe</key><string>hop1.png</string><key>delayUnits</key><real>1</real>"
                       "</dict><dict><key>spriteframe</key><string>hop2.png</string><key>delayUnits</key>"
                       "<real>3</real></dict></array><key>delayPerUnit</key><real>0.25</real></dict></dict>");
        return path;
    }

    std::string dir;
};

} // namespace

TEST_F(GLAnimationCache, sheetsAreLoadedRelativeToTheAnimationFile)
{
    AnimationCache::getInstance()->addAnimationsWithFile(animationFile(2, "hop-anim.plist"));
    // The sheet was listed without a directory, yet it counts as loaded under the full path beside
    // the animation file.
    EXPECT_TRUE(SpriteFrameCache::getInstance()->isSpriteFramesWithFileLoaded(dir + "/hop.plist"));

    Animation* hop = AnimationCache::getInstance()->getAnimation("hop");
    ASSERT_NE(hop, nullptr);
    ASSERT_EQ(hop->getFrames().size(), 2);
    SpriteFrame* second = hop->getFrames().at(1)->getSpriteFrame();
    EXPECT_EQ(second, SpriteFrameCache::getInstance()->getSpriteFrameByName("hop2.png"));
    ASSERT_NE(second->getTexture(), nullptr);
    EXPECT_TRUE(second->getRect().equals(Rect(16, 0, 16, 16)));
    // 1 + 3 units at 0.25 each make 1.0.
    EXPECT_NEAR(hop->getDuration(), 1.0f, 1e-6f);
}

TEST_F(GLAnimationCache, unknownFormatStillLoadsItsSheets)
{
    // Format 3 adds no animation, but the sheets are loaded regardless, so their frames end up in
    // the sprite-frame cache.
    AnimationCache::getInstance()->addAnimationsWithFile(animationFile(3, "hop-anim.plist"));
    EXPECT_TRUE(SpriteFrameCache::getInstance()->isSpriteFramesWithFileLoaded(dir + "/hop.plist"));
    EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("hop1.png"), nullptr);
    EXPECT_EQ(AnimationCache::getInstance()->getAnimation("hop"), nullptr);
}

TEST_F(GLAnimationCache, spriteShowsAFrameOfACachedAnimation)
{
    AnimationCache::getInstance()->addAnimationsWithFile(animationFile(2, "hop-anim.plist"));
    kiln::Sprite* sprite = kiln::Sprite::create();
    ASSERT_NE(sprite, nullptr);
    // The index counts from 0, so 1 picks hop2.png.
    sprite->setDisplayFrameWithAnimationName("hop", 1);
    SpriteFrame* hop2 = SpriteFrameCache::getInstance()->getSpriteFrameByName("hop2.png");
    EXPECT_EQ(sprite->getSpriteFrame(), hop2);
    EXPECT_TRUE(sprite->getTextureRect().equals(Rect(16, 0, 16, 16)));

    // Unknown animations and indices outside the frames leave the sprite as it is.
    const std::pair<const char*, int64_t> misses[] = {{"hop", 2}, {"hop", -1}, {"nope", 0}};
    for (const auto& miss : misses)
    {
        sprite->setDisplayFrameWithAnimationName(miss.first, miss.second);
        EXPECT_EQ(sprite->getSpriteFrame(), hop2) << miss.first << " " << miss.second;
        EXPECT_TRUE(sprite->getTextureRect().equals(Rect(16, 0, 16, 16)));
    }
}
