#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "2d/FontFreeType.h"
#include "base/Director.h"
#include "base/StringUtils.h"
#include "support/TestHome.h"

using kiln::FontFreeType;
using kiln::GlyphCollection;
using kiln::Rect;

namespace {

const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const LIBERATION = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// Holds the caller's reference of a font made by create.
struct FontHolder
{
    explicit FontHolder(FontFreeType* f) : font(f) {}
    ~FontHolder()
    {
        if (font)
            font->release();
    }
    FontFreeType* font;
};

size_t countUTF8Characters(const char* text)
{
    std::u16string utf16;
    kiln::StringUtils::UTF8ToUTF16(text, utf16);
    return utf16.size();
}

class FontFreeTypeTest : public ::testing::Test
{
protected:
    void TearDown() override { kiln::Director::getInstance()->setContentScaleFactor(1.0f); }
};

} // namespace

TEST_F(FontFreeTypeTest, opensAFaceAndReportsItsMetrics)
{
    FontHolder holder(FontFreeType::create(DEJAVU, 24, GlyphCollection::DYNAMIC, nullptr));
    FontFreeType* font = holder.font;
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getReferenceCount(), 1u);
    EXPECT_EQ(font->getEncoding(), FT_ENCODING_UNICODE);
    // DejaVu Sans: ascender 0.928 em and line height 1.164 em.
    EXPECT_NEAR(font->getFontAscender(), 22, 1);
    EXPECT_NEAR(font->getFontMaxHeight(), 28, 1);

    long w = 0, h = 0;
    Rect rect;
    int advance = 0;
    unsigned char* pixels = font->getGlyphBitmap('H', w, h, rect, advance);
    ASSERT_NE(pixels, nullptr);
    EXPECT_GT(w, 10);
    EXPECT_GT(h, 15);
    EXPECT_NEAR(rect.size.width, (float)w, 1.0f);
    EXPECT_NEAR(rect.size.height, (float)h, 1.0f);
    // The top bearing of a capital is about the cap height, upwards.
    EXPECT_LT(rect.origin.y, -15.0f);
    EXPECT_GT(advance, 15);

    // A space has an advance but no pixels.
    pixels = font->getGlyphBitmap(' ', w, h, rect, advance);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_GT(advance, 0);
}

TEST_F(FontFreeTypeTest, contentScaleFactorScalesTheFaceSize)
{
    FontHolder one(FontFreeType::create(DEJAVU, 20, GlyphCollection::DYNAMIC, nullptr));
    kiln::Director::getInstance()->setContentScaleFactor(2.0f);
    FontHolder two(FontFreeType::create(DEJAVU, 20, GlyphCollection::DYNAMIC, nullptr));
    ASSERT_NE(one.font, nullptr);
    ASSERT_NE(two.font, nullptr);
    EXPECT_NEAR(two.font->getFontMaxHeight(), 2 * one.font->getFontMaxHeight(), 1);
}

TEST_F(FontFreeTypeTest, unusableFilesGiveNoFontAndReleaseTheirBytes)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("ttf");
    EXPECT_EQ(FontFreeType::create(dir + "/missing.ttf", 12, GlyphCollection::DYNAMIC, nullptr), nullptr);
    const std::string path = dir + "/font.ttf";
    writeFile(path, "this is not a font");
    EXPECT_EQ(FontFreeType::create(path, 12, GlyphCollection::DYNAMIC, nullptr), nullptr);

    // The failed attempt kept no bytes: a real font written under the same
    // path is read afresh.
    writeFile(path, readFile(DEJAVU));
    FontHolder holder(FontFreeType::create(path, 12, GlyphCollection::DYNAMIC, nullptr));
    EXPECT_NE(holder.font, nullptr);
}

TEST_F(FontFreeTypeTest, sharedFontBytesOutliveReleaseFontWhileFacesAreOpen)
{
    FontHolder first(FontFreeType::create(DEJAVU, 12, GlyphCollection::DYNAMIC, nullptr));
    FontHolder second(FontFreeType::create(DEJAVU, 30, GlyphCollection::DYNAMIC, nullptr));
    ASSERT_NE(first.font, nullptr);
    ASSERT_NE(second.font, nullptr);

    FontFreeType::releaseFont(DEJAVU);
    first.font->release();
    first.font = nullptr;

    // The face still reads the shared bytes (a sanitizer build would see a
    // read of freed memory otherwise).
    long w = 0, h = 0;
    Rect rect;
    int advance = 0;
    EXPECT_NE(second.font->getGlyphBitmap('g', w, h, rect, advance), nullptr);
    EXPECT_GT(w, 0);
}

TEST_F(FontFreeTypeTest, glyphCollectionsHoldTheirCharacterSets)
{
    FontHolder holder(FontFreeType::create(DEJAVU, 12, GlyphCollection::DYNAMIC, nullptr));
    FontFreeType* font = holder.font;
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getGlyphCollection(), nullptr);

    font->setGlyphCollection(GlyphCollection::NEHE);
    EXPECT_EQ(countUTF8Characters(font->getGlyphCollection()), 95u);
    EXPECT_EQ(font->getGlyphCollection()[0], '!');

    font->setGlyphCollection(GlyphCollection::ASCII);
    const std::string ascii = font->getGlyphCollection();
    EXPECT_EQ(countUTF8Characters(ascii.c_str()), 189u);
    EXPECT_EQ(ascii.substr(0, 3), "\"!#");
    EXPECT_EQ(ascii.back(), ' ');
    EXPECT_NE(ascii.find("\u00A1"), std::string::npos);
    EXPECT_NE(ascii.find("\u00FE"), std::string::npos);
    EXPECT_EQ(ascii.find("\u00FF"), std::string::npos);

    font->setGlyphCollection(GlyphCollection::CUSTOM, "xyz");
    EXPECT_STREQ(font->getGlyphCollection(), "xyz");
}

TEST_F(FontFreeTypeTest, kerningComesFromTheFaceForNeighbouringUnits)
{
    FontHolder holder(FontFreeType::create(LIBERATION, 40, GlyphCollection::DYNAMIC, nullptr));
    FontFreeType* font = holder.font;
    ASSERT_NE(font, nullptr);

    int count = -1;
    EXPECT_EQ(font->getHorizontalKerningForTextUTF16(u"", count), nullptr);
    EXPECT_EQ(count, 0);

    int* kerning = font->getHorizontalKerningForTextUTF16(u"AVA", count);
    ASSERT_NE(kerning, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(kerning[0], 0);
    EXPECT_EQ(kerning[1], font->getHorizontalKerningForChars('A', 'V'));
    EXPECT_EQ(kerning[2], font->getHorizontalKerningForChars('V', 'A'));
    // Liberation Sans kerns the pair A V inwards.
    EXPECT_LT(kerning[1], 0);
    delete[] kerning;

    // A unit the face has no glyph for has no kerning.
    EXPECT_EQ(font->getHorizontalKerningForChars(0xE123, 'A'), 0);
}

TEST_F(FontFreeTypeTest, outlinedGlyphHoldsOutlineThenGlyphCoverage)
{
    FontHolder plain(FontFreeType::create(DEJAVU, 24, GlyphCollection::DYNAMIC, nullptr));
    FontHolder outlined(FontFreeType::create(DEJAVU, 24, GlyphCollection::DYNAMIC, nullptr, false, 2));
    ASSERT_NE(plain.font, nullptr);
    ASSERT_NE(outlined.font, nullptr);
    EXPECT_FLOAT_EQ(outlined.font->getOutlineSize(), 2.0f);

    long pw = 0, ph = 0;
    Rect plainRect;
    int plainAdvance = 0;
    ASSERT_NE(plain.font->getGlyphBitmap('O', pw, ph, plainRect, plainAdvance), nullptr);

    long w = 0, h = 0;
    Rect rect;
    int advance = 0;
    unsigned char* pixels = outlined.font->getGlyphBitmap('O', w, h, rect, advance);
    ASSERT_NE(pixels, nullptr);
    // The stroked border adds about the outline size on every side.
    EXPECT_GE(w, pw + 3);
    EXPECT_GE(h, ph + 3);
    EXPECT_EQ(rect.size.width, (float)w);
    EXPECT_EQ(rect.size.height, (float)h);
    EXPECT_EQ(advance, plainAdvance);

    // Byte 0 of a pixel is outline coverage, byte 1 glyph coverage: the
    // border has outline without glyph, the stroke of the O has both.
    int outlineOnly = 0;
    int both = 0;
    for (long i = 0; i < w * h; ++i)
    {
        const unsigned char outline = pixels[2 * i];
        const unsigned char glyph = pixels[2 * i + 1];
        if (outline > 200 && glyph == 0)
            ++outlineOnly;
        if (outline > 200 && glyph > 200)
            ++both;
    }
    EXPECT_GT(outlineOnly, 20);
    EXPECT_GT(both, 20);
    delete[] pixels;
}

// A fully covered 4 × 2 glyph: the map is 10 × 8 with the glyph at columns
// 3-6 of rows 0-1. Each byte is 128 - 16 × (outside - inside) distance, and
// next to a border every edge lies half a pixel away.
TEST_F(FontFreeTypeTest, distanceMapSurroundsTheGlyphWithItsSpread)
{
    FontHolder holder(FontFreeType::create(DEJAVU, 12, GlyphCollection::DYNAMIC, nullptr, true));
    ASSERT_NE(holder.font, nullptr);
    std::vector<unsigned char> glyph(4 * 2, 255);
    unsigned char* map = holder.font->makeDistanceMap(glyph.data(), 4, 2);
    ASSERT_NE(map, nullptr);
    const int w = 10;

    struct Case
    {
        int x, y, value;
    } cases[] = {
        {3, 0, 136}, // inside, half a pixel from the left border
        {6, 1, 136}, // inside, half a pixel from the right and bottom borders
        {2, 0, 120}, // outside, next to the left border
        {0, 0, 88},  // outside, 2.5 pixels left
        {4, 2, 120}, // below the glyph: rows are not shifted
        {4, 7, 40},  // 5.5 pixels below
    };
    for (const Case& c : cases)
        EXPECT_EQ(map[c.y * w + c.x], c.value) << c.x << "," << c.y;
    delete[] map;
}

TEST_F(FontFreeTypeTest, renderCharAtCopiesIntoThePageAndDropsPixelsPastIt)
{
    FontHolder holder(FontFreeType::create(DEJAVU, 12, GlyphCollection::DYNAMIC, nullptr));
    ASSERT_NE(holder.font, nullptr);
    std::vector<unsigned char> page(512 * 512, 0);
    unsigned char bitmap[6] = {1, 2, 3, 4, 5, 6};
    holder.font->renderCharAt(page.data(), 10, 20, bitmap, 3, 2);
    EXPECT_EQ(page[20 * 512 + 10], 1);
    EXPECT_EQ(page[20 * 512 + 12], 3);
    EXPECT_EQ(page[21 * 512 + 11], 5);

    // At the bottom-right corner only the pixel inside the page is written.
    holder.font->renderCharAt(page.data(), 511, 511, bitmap, 3, 2);
    EXPECT_EQ(page[511 * 512 + 511], 1);
}

TEST_F(FontFreeTypeTest, fontsOutliveALibraryShutdown)
{
    FontFreeType* font = FontFreeType::create(DEJAVU, 12, GlyphCollection::DYNAMIC, nullptr, false, 1);
    ASSERT_NE(font, nullptr);
    FontFreeType::shutdownFreeType();
    // The face went with the library; destroying the font must not touch it.
    font->release();
    EXPECT_NE(FontFreeType::getFTLibrary(), nullptr);
}
