/*
 * Checks that sprites cut from one packed texture draw like sprites loaded from the separate
 * files, that a refused pack registers no frame, and that repacking a key whose frames are gone
 * builds a new texture. Test images are written to a temporary directory, packed under a key, and
 * then looked up in the sprite frame cache by file path. The steps of a test are tied together by
 * that cache and the texture cache, and drawn results are compared by their worst difference.
 */
#include "2d/PackedImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "2d/Sprite.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteFrameCache.h"
#include "2d/SpriteGLFixture.h"
#include "base/Director.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "support/TestHome.h"

using kiln::PackedImages;

namespace {

class GLPackedImages : public kiln::testing::SpriteGLFixture
{
protected:
    // The frame cache is emptied ahead of the fixture's own teardown, so frames registered by one
    // test cannot satisfy a lookup in the next.
    void TearDown() override
    {
        kiln::SpriteFrameCache::destroyInstance();
        SpriteGLFixture::TearDown();
    }

    // The window after drawing the sprites, turned and shrunk so that the
    // filter mixes texels at their edges.
    std::vector<unsigned char> frameOf(const std::vector<kiln::Sprite*>& sprites)
    {
        kiln::Node* root = kiln::Node::create();
        float x = 40.3f;
        for (kiln::Sprite* sprite : sprites)
        {
            sprite->setPosition(kiln::Vec2(x, 120.7f));
            sprite->setRotation(33.0f);
            sprite->setScale(0.87f);
            sprite->removeFromParent();
            root->addChild(sprite);
            // Three sprites land at x 40.3, 110.3 and 180.3. The longest diagonal, about 43 units
            // for the 41 by 12 image, shrinks to about 37 at this scale, so rotated neighbours do
            // not overlap.
            x += 70.0f;
        }
        return frameOfTree(root);
    }
};

// An image whose texels all differ, so a misplaced frame or gutter shows;
// saved as RGB when it has no alpha.
std::string saveImage(const std::string& path, int width, int height, bool alpha)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            unsigned char* pixel = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
            // The products wrap modulo 256: x = 29 gives 261, stored as 5. Because 9 and 13 are
            // odd, red and green do not repeat within 256 columns or rows.
            pixel[0] = static_cast<unsigned char>(x * 9);
            pixel[1] = static_cast<unsigned char>(y * 13);
            pixel[2] = static_cast<unsigned char>((x + y) * 5);
            // Alpha runs from 40 to 239, so these texels are neither fully clear nor fully opaque;
            // x = 10, y = 20 wraps back to 40.
            pixel[3] = alpha ? static_cast<unsigned char>(40 + (x * y) % 200) : 255;
        }
    }
    kiln::Image image;
    EXPECT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8, false));
    EXPECT_TRUE(image.saveToFile(path, !alpha));
    return path;
}

} // namespace

TEST_F(GLPackedImages, spritesOfThePackedFramesDrawLikeTheFilesInOneBatch)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("packed");
    const std::vector<std::string> files = {saveImage(dir + "/opaque.png", 30, 20, false),
                                            saveImage(dir + "/clear.png", 24, 33, true),
                                            saveImage(dir + "/wide.png", 41, 12, true)};
    ASSERT_TRUE(PackedImages::pack(files, "test/packed"));

    std::vector<kiln::Sprite*> fromFrames, fromFiles;
    for (const std::string& file : files)
    {
        kiln::SpriteFrame* frame = kiln::SpriteFrameCache::getInstance()->getSpriteFrameByName(file);
        ASSERT_NE(frame, nullptr) << file;
        fromFrames.push_back(kiln::Sprite::createWithSpriteFrame(frame));
        fromFiles.push_back(kiln::Sprite::create(file));
        ASSERT_NE(fromFrames.back(), nullptr);
        ASSERT_NE(fromFiles.back(), nullptr);
        EXPECT_TRUE(fromFrames.back()->getContentSize().equals(fromFiles.back()->getContentSize())) << file;
    }
    EXPECT_EQ(fromFrames[0]->getTexture(), fromFrames[2]->getTexture());
    // Packed again under the same key: the frames stay as they are.
    ASSERT_TRUE(PackedImages::pack(files, "test/packed"));
    EXPECT_EQ(kiln::SpriteFrameCache::getInstance()->getSpriteFrameByName(files[0])->getTexture(),
              fromFrames[0]->getTexture());

    const std::vector<unsigned char> packed = frameOf(fromFrames);
    // The count belongs to the frame just drawn, so it is read before the next frameOf call.
    // Neighbouring sprites on one texture merge into a single batch, while three file textures
    // need three.
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    const std::vector<unsigned char> separate = frameOf(fromFiles);
    EXPECT_EQ(_renderer->getDrawnBatches(), 3);
    EXPECT_LE(worstDifference(packed, separate), 1);
}

TEST_F(GLPackedImages, nothingIsPackedWhenAnImageCannotBe)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("packed");
    const std::string good = saveImage(dir + "/good.png", 8, 8, true);
    const std::string tooWide = saveImage(dir + "/wide.png", PackedImages::kMaximumWidth, 2, true);
    // The good image comes first in both failing lists, so a pack that registered frames while
    // still loading would be caught by the lookup below. An empty list is refused too.
    const std::vector<std::vector<std::string>> cases = {{good, dir + "/missing.png"}, {good, tooWide}, {}};
    for (const std::vector<std::string>& files : cases)
    {
        EXPECT_FALSE(PackedImages::pack(files, "test/refused"));
        EXPECT_EQ(kiln::SpriteFrameCache::getInstance()->getSpriteFrameByName(good), nullptr);
    }
}

// The frames of an earlier packing can go (a purge of unused frames) while
// its texture stays cached; packing other images then must not place their
// frames on that texture.
TEST_F(GLPackedImages, packingAgainAfterTheFramesWentReplacesTheTexture)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("packed");
    const std::string key = "test/repacked";
    ASSERT_TRUE(PackedImages::pack({saveImage(dir + "/small.png", 6, 5, true)}, key));
    kiln::Texture2D* earlier = kiln::Director::getInstance()->getTextureCache()->getTextureForKey(key);
    ASSERT_NE(earlier, nullptr);
    // The extra reference keeps the old texture alive after the cache drops it. Otherwise the new
    // texture could be allocated at the same address and the pointer comparison would prove
    // nothing.
    earlier->retain();
    kiln::SpriteFrameCache::destroyInstance();

    const std::vector<std::string> files = {saveImage(dir + "/opaque.png", 30, 20, false),
                                            saveImage(dir + "/clear.png", 24, 33, true)};
    ASSERT_TRUE(PackedImages::pack(files, key));
    kiln::Texture2D* packed = kiln::Director::getInstance()->getTextureCache()->getTextureForKey(key);
    EXPECT_NE(packed, earlier);
    std::vector<kiln::Sprite*> fromFrames, fromFiles;
    for (const std::string& file : files)
    {
        kiln::SpriteFrame* frame = kiln::SpriteFrameCache::getInstance()->getSpriteFrameByName(file);
        ASSERT_NE(frame, nullptr) << file;
        EXPECT_EQ(frame->getTexture(), packed) << file;
        fromFrames.push_back(kiln::Sprite::createWithSpriteFrame(frame));
        fromFiles.push_back(kiln::Sprite::create(file));
    }
    earlier->release();
    // C++ leaves the order of these two frameOf calls open; it does not matter, as each builds its
    // own root from its own sprites.
    EXPECT_LE(worstDifference(frameOf(fromFrames), frameOf(fromFiles)), 1);
}
