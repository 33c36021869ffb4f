/*
 * Checks how a text .fnt description becomes a FontFNT, a glyph atlas and a kerning array. The
 * tests write small descriptions into a temporary directory that already holds a page image, so
 * parsing, page loading and atlas building run on real files in a GL context. Fonts come from
 * create, atlases from createFontAtlas, and the two can fail separately. Parsed files are cached
 * by path, which the last test depends on and the fixture clears after each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "2d/BMFontConfiguration.h"
#include "2d/FontAtlas.h"
#include "2d/FontFNT.h"
#include "2d/FontTestSupport.h"
#include "base/AutoreleasePool.h"
#include "support/TestHome.h"

using kiln::FontAtlas;
using kiln::FontFNT;
using kiln::FontLetterDefinition;

namespace {

void writeText(const std::string& path, const std::string& text)
{
    // Opening with "wb" replaces any earlier content, which the reload test needs when it writes
    // the same path twice, and keeps each line break a single byte.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

class GLFontFNT : public kiln::testing::FontGLFixture
{
protected:
    void SetUp() override
    {
        FontGLFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it must be
        // checked again before any files are made.
        if (IsSkipped() || HasFatalFailure())
            return;
        dir = kiln::testing::TestHome::makeTempDir("fntfont");
        writeGridPNG(dir + "/page.png", 256, 64);
    }
    void TearDown() override
    {
        FontFNT::purgeCachedData();
        FontGLFixture::TearDown();
    }

    // The description lands beside page.png, so the bare file name in its page line is found next
    // to the .fnt file.
    std::string writeFont(const std::string& name, const std::string& body)
    {
        const std::string path = dir + "/" + name;
        writeText(path, body);
        return path;
    }

    // Lives as long as the fixture object, so the autoreleased fonts stay valid through the test
    // body and TearDown.
    kiln::AutoreleasePool pool;
    std::string dir;
};

// Id 65 is 'A', with even sizes that halve exactly at a scale factor of 2. Id 70000 does not fit
// in 16 bits. The kerning line covers A followed by V, not V followed by A.
const char* const FONT = "info face=\"Sans\" size=32 padding=0,0,0,0\n"
                         "common lineHeight=40 base=30 scaleW=256 scaleH=64 pages=1\n"
                         "page id=0 file=\"page.png\"\n"
                         "chars count=2\n"
                         "char id=65 x=100 y=10 width=20 height=30 xoffset=-2 yoffset=4 xadvance=22\n"
                         "char id=70000 x=0 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=5\n"
                         "kerning first=65 second=86 amount=-3\n";

} // namespace

TEST_F(GLFontFNT, atlasHoldsThePageAndOneDefinitionPerCharacterInPoints)
{
    // Has to be set before the atlas is built. U becomes 100 / 2 + 8 / 2 = 54 and V becomes 10 / 2
    // + 6 / 2 = 8.
    kiln::Director::getInstance()->setContentScaleFactor(2.0f);
    FontFNT* font = FontFNT::create(writeFont("sans.fnt", FONT), kiln::Vec2(8, 6));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getOriginalFontSize(), 32);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getTextures().size(), 1u);
    ASSERT_NE(atlas->getTexture(0), nullptr);
    // The line height is not divided by the scale factor: it stays at the 40 of the file.
    EXPECT_FLOAT_EQ(atlas->getLineHeight(), 40.0f);

    FontLetterDefinition a;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'A', a));
    // Rectangle and image offset in points; offsets and advance in pixels.
    EXPECT_FLOAT_EQ(a.U, 50.0f + 4.0f);
    EXPECT_FLOAT_EQ(a.V, 5.0f + 3.0f);
    EXPECT_FLOAT_EQ(a.width, 10.0f);
    EXPECT_FLOAT_EQ(a.height, 15.0f);
    EXPECT_FLOAT_EQ(a.offsetX, -2.0f);
    EXPECT_FLOAT_EQ(a.offsetY, 4.0f);
    EXPECT_EQ(a.xAdvance, 22);
    EXPECT_EQ(a.textureID, 0);

    // An id past 16 bits is stored under its low 16 bits.
    FontLetterDefinition wide;
    // 70000 - 65536 = 4464 is the key that finds this character.
    EXPECT_TRUE(atlas->getLetterDefinitionForChar((char16_t)(70000 & 0xFFFF), wide));
    EXPECT_EQ(wide.xAdvance, 5);
    // The atlas comes with a reference that belongs to the caller, unlike the font.
    atlas->release();
}

TEST_F(GLFontFNT, fontSizeScalesTheLineHeightAndKerningFollowsPairs)
{
    FontFNT* font = FontFNT::create(writeFont("sans.fnt", FONT));
    ASSERT_NE(font, nullptr);
    // The size must be set before the atlas is made: 64 over the original 32 doubles the line
    // height from 40 to 80.
    font->setFontSize(64);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_FLOAT_EQ(atlas->getLineHeight(), 80.0f);
    atlas->release();

    int count = 0;
    int* kerning = font->getHorizontalKerningForTextUTF16(u"AVA", count);
    ASSERT_NE(kerning, nullptr);
    EXPECT_EQ(count, 3);
    // An entry holds the kerning between its unit and the one before it, so the first is 0. A V
    // gives -3, while V A has no line in the file and gives 0.
    EXPECT_EQ(kerning[0], 0);
    EXPECT_EQ(kerning[1], -3);
    EXPECT_EQ(kerning[2], 0);
    // The array belongs to the caller. Empty text gives null, not an array of length zero.
    delete[] kerning;
    EXPECT_EQ(font->getHorizontalKerningForTextUTF16(u"", count), nullptr);
}

TEST_F(GLFontFNT, missingFilesOrLinesGiveNoFontOrNoAtlas)
{
    EXPECT_EQ(FontFNT::create(dir + "/absent.fnt"), nullptr);
    // The text itself parses, but its page image does not exist, and that alone makes create fail.
    EXPECT_EQ(FontFNT::create(writeFont("noimage.fnt", "page id=0 file=\"gone.png\"\n"
                                                       "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 "
                                                       "xadvance=1\n")),
              nullptr);

    // No characters, or no line height: a font, but no atlas.
    FontFNT* empty = FontFNT::create(writeFont("empty.fnt", "common lineHeight=10\npage id=0 file=\"page.png\"\n"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->createFontAtlas(), nullptr);
    FontFNT* flat = FontFNT::create(writeFont("flat.fnt", "page id=0 file=\"page.png\"\n"
                                                          "char id=65 x=0 y=0 width=1 height=1 xoffset=0 "
                                                          "yoffset=0 xadvance=1\n"));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->createFontAtlas(), nullptr);
}

TEST_F(GLFontFNT, reloadParsesTheFileAgain)
{
    const std::string path = writeFont("sans.fnt", FONT);
    // This load fills the cache, so the rewrite below goes unnoticed and the count stays at 2
    // until the reload makes it 3.
    ASSERT_NE(kiln::FNTConfigLoadFile(path), nullptr);
    writeText(path, std::string(FONT) + "char id=66 x=0 y=0 width=2 height=2 xoffset=0 yoffset=0 xadvance=3\n");
    EXPECT_EQ(kiln::FNTConfigLoadFile(path)->getCharacterSet()->size(), 2u);
    EXPECT_TRUE(FontFNT::reloadBMFontResource(path));
    EXPECT_EQ(kiln::FNTConfigLoadFile(path)->getCharacterSet()->size(), 3u);
}
