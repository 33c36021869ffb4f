/*
 * Checks the cache that lets labels with the same font settings share one atlas. A request builds
 * a key from the file, the size and the other settings, then returns the atlas stored under it
 * with one more reference, or builds and stores a new one. Each successful request is paired with
 * a releaseFontAtlas call, and the last release removes the entry. The tests read the static map
 * directly to follow entries through sharing, failed loads, unloading and a purge, in which
 * listeners change the map while it is being walked.
 */
#include <gtest/gtest.h>

#include <string>

#include "2d/FontAtlas.h"
#include "2d/FontAtlasCache.h"
#include "2d/FontFreeType.h"
#include "2d/FontTestSupport.h"
#include "base/AutoreleasePool.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "support/TestHome.h"

using kiln::FontAtlas;
using kiln::FontAtlasCache;
using kiln::FontFreeType;
using kiln::_ttfConfig;

namespace {

// The tests that build an atlas from this path need the font installed there; without it their
// null checks fail.
const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class GLFontAtlasCache : public kiln::testing::FontGLFixture
{
protected:
    void TearDown() override
    {
        // The map is static and outlives a test. Leftovers are reported as a failure, then cleared
        // so that they cannot upset the next test.
        EXPECT_TRUE(FontAtlasCache::_atlasMap.empty()) << "a test left atlases in the cache";
        FontAtlasCache::_atlasMap.clear();
        FontGLFixture::TearDown();
    }
    // As a member, the pool lives through the test body and TearDown and goes with the fixture.
    kiln::AutoreleasePool pool;
};

} // namespace

TEST(FontAtlasCacheKeys, keysWriteTheSizeWithTwoDecimals)
{
    // The size is rounded to two decimals, so 24.001 shares the key of 24 while 24.01 gets its
    // own. A distance field puts "df" between the file name and the size.
    struct Case
    {
        const char* file;
        float size;
        bool distanceField;
        const char* key;
    } cases[] = {
        {"a.ttf", 24.0f, false, "a.ttf24.00"},
        {"a.ttf", 24.001f, false, "a.ttf24.00"},
        {"a.ttf", 24.01f, false, "a.ttf24.01"},
        {"a.ttf", 12.5f, true, "a.ttfdf12.50"},
        {"b.fnt", 0.0f, false, "b.fnt0.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FontAtlasCache::generateFontName(c.file, c.size, c.distanceField), c.key);
}

TEST_F(GLFontAtlasCache, sameConfigurationSharesOneAtlasUntilItsLastRelease)
{
    const _ttfConfig config(DEJAVU, 24);
    FontAtlas* first = FontAtlasCache::getFontAtlasTTF(&config);
    ASSERT_NE(first, nullptr);
    // For TTF fonts the outline size is appended to the generated name, even when it is 0.
    EXPECT_EQ(FontAtlasCache::_atlasMap.count(std::string(DEJAVU) + "24.00_outline_0"), 1u);
    const _ttfConfig nearlySame(DEJAVU, 24.001f);
    FontAtlas* second = FontAtlasCache::getFontAtlasTTF(&nearlySame);
    EXPECT_EQ(second, first);
    // Both requests returned the same pointer, and each holds a reference that has to be given
    // back separately.
    EXPECT_EQ(first->getReferenceCount(), 2u);

    // A different size is another entry on the same file bytes.
    const _ttfConfig bigger(DEJAVU, 30);
    FontAtlas* other = FontAtlasCache::getFontAtlasTTF(&bigger);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(FontAtlasCache::_atlasMap.size(), 2u);

    // This takes the count from 2 to 1, so the entry stays. The release through second reaches
    // zero and removes it, after which neither pointer may be used.
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(first));
    EXPECT_EQ(FontAtlasCache::_atlasMap.size(), 2u);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(second));
    EXPECT_EQ(FontAtlasCache::_atlasMap.size(), 1u);

    // The next request builds a fresh atlas.
    FontAtlas* again = FontAtlasCache::getFontAtlasTTF(&config);
    ASSERT_NE(again, nullptr);
    // A count of 1 shows a new atlas. Comparing with the old pointer would prove nothing, since
    // the allocator may hand out the same address again.
    EXPECT_EQ(again->getReferenceCount(), 1u);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(again));
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(other));

    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(nullptr));
}

TEST_F(GLFontAtlasCache, outlineWinsOverDistanceField)
{
    // The last two arguments ask for a distance field and an outline of 2 at once. The outline
    // wins, so the key carries no "df".
    const _ttfConfig config(DEJAVU, 20, kiln::GlyphCollection::DYNAMIC, nullptr, true, 2);
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(&config);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(FontAtlasCache::_atlasMap.count(std::string(DEJAVU) + "20.00_outline_2"), 1u);
    const auto* font = dynamic_cast<const FontFreeType*>(atlas->getFont());
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->isDistanceFieldEnabled());
    EXPECT_FLOAT_EQ(font->getOutlineSize(), 2.0f);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));

    // The same request with an outline of 0 keeps its distance field, and "df" returns to the key.
    const _ttfConfig field(DEJAVU, 20, kiln::GlyphCollection::DYNAMIC, nullptr, true, 0);
    atlas = FontAtlasCache::getFontAtlasTTF(&field);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(FontAtlasCache::_atlasMap.count(std::string(DEJAVU) + "df20.00_outline_0"), 1u);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
}

TEST_F(GLFontAtlasCache, fontsThatCannotBeMadeLeaveTheMapAlone)
{
    // A failed load must not store an entry: a null atlas left in the map would be found by the
    // next request for that key.
    const _ttfConfig missing("/nonexistent/font.ttf", 12);
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(&missing), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(nullptr), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasFNT("/nonexistent/font.fnt"), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap("/nonexistent/map.plist"), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap("/nonexistent/map.png", 8, 8, 32), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(nullptr, 8, 8, 32), nullptr);
    EXPECT_TRUE(FontAtlasCache::_atlasMap.empty());

    // An atlas the cache never handed out is not released.
    const _ttfConfig config(DEJAVU, 16);
    // Made directly from the font, this atlas has no map entry. The cache refuses it and leaves
    // its count at 1, so the test drops the reference itself.
    FontAtlas* atlas = FontFreeType::create(DEJAVU, 16, kiln::GlyphCollection::DYNAMIC, nullptr)->createFontAtlas();
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(atlas));
    EXPECT_EQ(atlas->getReferenceCount(), 1u);
    atlas->release();
}

TEST_F(GLFontAtlasCache, charMapsDifferingInItemSizeAreTwoAtlases)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("cachemap");
    const std::string image = writeGridPNG(dir + "/grid.png", 64, 64);
    FontAtlas* small = FontAtlasCache::getFontAtlasCharMap(image, 8, 8, 32);
    FontAtlas* large = FontAtlasCache::getFontAtlasCharMap(image, 16, 16, 32);
    // Same image and same item size as the first request, so this returns small again with a
    // second reference.
    FontAtlas* smallAgain = FontAtlasCache::getFontAtlasCharMap(image, 8, 8, 32);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(small, large);
    EXPECT_EQ(small, smallAgain);
    EXPECT_EQ(FontAtlasCache::_atlasMap.size(), 2u);

    kiln::Texture2D* texture = small->getTexture(0);
    // A request by texture is keyed apart from one by image path, so it gets its own atlas even
    // though both use the same texture.
    FontAtlas* byTexture = FontAtlasCache::getFontAtlasCharMap(texture, 8, 8, 32);
    ASSERT_NE(byTexture, nullptr);
    EXPECT_NE(byTexture, small);
    EXPECT_EQ(byTexture->getTexture(0), texture);

    // A very long image path is cut in its key, not refused.
    const std::string longImage = dir + "/" + std::string(260, 'x') + ".png";
    // No file was written under this name, so the result is null.
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(longImage, 8, 8, 32), nullptr);

    // small and smallAgain are one pointer listed twice, matching its two references.
    for (FontAtlas* atlas : {small, large, smallAgain, byTexture})
        EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
}

// Unloading forgets the entries only: a label that holds an atlas keeps a
// working one, and nothing is released on its behalf.
TEST_F(GLFontAtlasCache, unloadErasesEntriesButLeavesTheLabelsReferences)
{
    const _ttfConfig config(DEJAVU, 18);
    const _ttfConfig other(DEJAVU, 19);
    FontAtlas* held = FontAtlasCache::getFontAtlasTTF(&config);
    FontAtlas* alsoHeld = FontAtlasCache::getFontAtlasTTF(&other);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(alsoHeld, nullptr);

    // A file that no entry uses leaves the map as it was; the next call removes both sizes of the
    // matching font at once.
    FontAtlasCache::unloadFontAtlasTTF("/elsewhere/Other.ttf");
    EXPECT_EQ(FontAtlasCache::_atlasMap.size(), 2u);
    FontAtlasCache::unloadFontAtlasTTF(DEJAVU);
    EXPECT_TRUE(FontAtlasCache::_atlasMap.empty());
    // Had unloading released the atlas as well, the count would have dropped to zero and the
    // pointer would be dead.
    EXPECT_EQ(held->getReferenceCount(), 1u);
    EXPECT_TRUE(held->prepareLetterDefinitions(u"still alive"));

    // A new request builds a new atlas beside the held one.
    FontAtlas* fresh = FontAtlasCache::getFontAtlasTTF(&config);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, held);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(fresh));
    // The unloaded atlases are no longer the cache's to release.
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(held));
    // With no entry left to release them through, the holders drop their references directly.
    held->release();
    alsoHeld->release();
}

// A label answers the purge event by releasing its atlas through the cache
// and the reset event by fetching a fresh one; the walk over the map
// survives those changes.
TEST_F(GLFontAtlasCache, purgeRelaysToGrownAtlasesWhileLabelsRefetch)
{
    kiln::EventDispatcher* dispatcher = kiln::Director::getInstance()->getEventDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    // Purge and reset travel as custom events, so the dispatcher is switched on first.
    dispatcher->setEnabled(true);
    const _ttfConfig config(DEJAVU, 40);
    FontAtlas* labelAtlas = FontAtlasCache::getFontAtlasTTF(&config);
    ASSERT_NE(labelAtlas, nullptr);
    std::u16string text;
    // 559 characters at size 40 are more than one texture page can hold, which makes this the
    // grown atlas the purge is about.
    for (char16_t c = 0x21; c < 0x250; ++c)
        text.push_back(c);
    ASSERT_TRUE(labelAtlas->prepareLetterDefinitions(text));
    // The rest of the test depends on this: with a single page the atlas would not be relayed at
    // all.
    ASSERT_GE(labelAtlas->getTextures().size(), 2u);
    const _ttfConfig small(DEJAVU, 10);
    FontAtlas* onePage = FontAtlasCache::getFontAtlasTTF(&small);
    ASSERT_NE(onePage, nullptr);

    int purges = 0;
    // Kept only to compare addresses later; the purge listener gives up the reference behind it.
    FontAtlas* old = labelAtlas;
    auto* purge = dispatcher->addCustomEventListener(FontAtlas::CMD_PURGE_FONTATLAS, [&](kiln::EventCustom* e) {
        ++purges;
        // The event's user data names the atlas concerned, so a label reacts only to its own.
        if (e->getUserData() == labelAtlas)
            FontAtlasCache::releaseFontAtlas(labelAtlas);
    });
    // By now labelAtlas may point to a released atlas, so it is compared but not dereferenced
    // before the new request replaces it.
    auto* reset = dispatcher->addCustomEventListener(FontAtlas::CMD_RESET_FONTATLAS, [&](kiln::EventCustom* e) {
        if (e->getUserData() == labelAtlas)
            labelAtlas = FontAtlasCache::getFontAtlasTTF(&config);
    });
    FontAtlasCache::purgeCachedData();
    // Two atlases are cached but only one event arrives, because the one-page atlas has nothing to
    // purge.
    EXPECT_EQ(purges, 1);
    ASSERT_NE(labelAtlas, nullptr);
    EXPECT_NE(labelAtlas, old);
    // The replacement starts over with one page, without the letters prepared before.
    EXPECT_EQ(labelAtlas->getTextures().size(), 1u);
    // The refetched atlas took the place of the released one, and the one-page atlas kept its
    // entry.
    EXPECT_EQ(FontAtlasCache::_atlasMap.size(), 2u);

    // The listeners capture locals by reference, so they have to go before this function returns.
    dispatcher->removeEventListener(purge);
    dispatcher->removeEventListener(reset);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(labelAtlas));
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(onePage));
}
