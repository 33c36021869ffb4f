/*
 * Checks fonts whose glyphs are equal cells of one image, using grid images the tests write
 * themselves. A cell's position follows from its code: the distance from the first code, divided
 * by the number of whole columns, gives the row, and the remainder gives the column. The tests
 * create a font from an image or a property list, turn it into an atlas and compare the looked-up
 * cells with that rule, including scaling, wrapping codes and missing images.
 */
#include <gtest/gtest.h>

#include <string>

#include "2d/FontAtlas.h"
#include "2d/FontCharMap.h"
#include "2d/FontTestSupport.h"
#include "base/AutoreleasePool.h"
#include "base/Value.h"
#include "platform/FileUtils.h"
#include "support/TestHome.h"

using kiln::FontAtlas;
using kiln::FontCharMap;
using kiln::FontLetterDefinition;

namespace {

class GLFontCharMap : public kiln::testing::FontGLFixture
{
protected:
    void SetUp() override
    {
        FontGLFixture::SetUp();
        // The base SetUp may have skipped or failed the test, which does not by itself stop this
        // function.
        if (IsSkipped() || HasFatalFailure())
            return;
        dir = kiln::testing::TestHome::makeTempDir("charmap");
    }

    // As a member, the pool is destroyed with the fixture object, after the test body and TearDown
    // have run.
    kiln::AutoreleasePool pool;
    std::string dir;
};

// A character code with the top left corner its cell is expected to have.
struct CellCase
{
    char16_t code;
    float u;
    float v;
};

} // namespace

// 160 × 32 pixels of 16 × 16 cells: codes 32 to 41 on the top row, 42 to 51
// on the second.
TEST_F(GLFontCharMap, cellsHoldConsecutiveCodesRowByRow)
{
    FontCharMap* font = FontCharMap::create(writeGridPNG(dir + "/grid.png", 160, 32), 16, 16, 32);
    ASSERT_NE(font, nullptr);
    // An arbitrary value that shows the kerning call leaves the count alone when it returns no
    // table.
    int count = 7;
    EXPECT_EQ(font->getHorizontalKerningForTextUTF16(u"ab", count), nullptr);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(font->getFontMaxHeight(), 0);

    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_FLOAT_EQ(atlas->getLineHeight(), 16.0f);
    // The four corners of the grid. Code 41 is cell 9, at 9 * 16 = 144 on the top row; 42 is cell
    // 10, which opens the second row at V 16.
    const CellCase cases[] = {{32, 0, 0}, {41, 144, 0}, {42, 0, 16}, {51, 144, 16}};
    for (const CellCase& c : cases)
    {
        FontLetterDefinition def;
        ASSERT_TRUE(atlas->getLetterDefinitionForChar(c.code, def)) << (int)c.code;
        EXPECT_FLOAT_EQ(def.U, c.u) << (int)c.code;
        EXPECT_FLOAT_EQ(def.V, c.v) << (int)c.code;
        EXPECT_FLOAT_EQ(def.width, 16.0f);
        EXPECT_EQ(def.xAdvance, 16);
    }
    FontLetterDefinition none;
    // The 20 cells end at 32 + 19 = 51, so 31 and 52 are the nearest codes on either side without
    // one.
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(31, none));
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(52, none));
    atlas->release();
}

TEST_F(GLFontCharMap, contentScaleFactorShrinksCellsButNotAdvanceOrLineHeight)
{
    kiln::Director::getInstance()->setContentScaleFactor(2.0f);
    FontCharMap* font = FontCharMap::create(writeGridPNG(dir + "/grid.png", 160, 32), 16, 16, 32);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createFontAtlas();
    FontLetterDefinition def;
    // Code 43 is cell 11, in column 1 of the second row. Its corner at pixel (16, 16) becomes (8,
    // 8) in points.
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(43, def));
    EXPECT_FLOAT_EQ(def.width, 8.0f);
    EXPECT_FLOAT_EQ(def.height, 8.0f);
    EXPECT_FLOAT_EQ(def.U, 8.0f);
    EXPECT_FLOAT_EQ(def.V, 8.0f);
    EXPECT_EQ(def.xAdvance, 16);
    EXPECT_FLOAT_EQ(atlas->getLineHeight(), 16.0f);
    atlas->release();
}

TEST_F(GLFontCharMap, partialColumnIsUnusedAndCodesWrapAt16Bits)
{
    // A width of 170 holds ten whole cells and 10 pixels to spare, which must not count as an
    // eleventh column.
    FontCharMap* font = FontCharMap::create(writeGridPNG(dir + "/odd.png", 170, 32), 16, 16, 65530);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createFontAtlas();
    FontLetterDefinition def;
    // Cell 5 of the first row: 5 * 16 = 80.
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(65535, def));
    EXPECT_FLOAT_EQ(def.U, 80.0f);
    // Ten cells a row: code 65530 + 10 = 65540 is unit 4, first cell of row 2.
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(4, def));
    EXPECT_FLOAT_EQ(def.U, 0.0f);
    EXPECT_FLOAT_EQ(def.V, 16.0f);
    // The last of the 20 cells has code 65530 + 19 = 65549, which wraps to 13; 14 is the first
    // code past the grid.
    EXPECT_TRUE(atlas->getLetterDefinitionForChar(13, def));
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(14, def));
    atlas->release();
}

TEST_F(GLFontCharMap, propertyListNamesTheImageBesideIt)
{
    writeGridPNG(dir + "/digits.png", 160, 16);
    kiln::ValueMap dict;
    // A bare file name, so the image has to be looked for in the property list's own folder.
    dict["textureFilename"] = kiln::Value("digits.png");
    dict["itemWidth"] = kiln::Value(16);
    dict["itemHeight"] = kiln::Value(16);
    dict["firstChar"] = kiln::Value(48);
    const std::string plist = dir + "/digits.plist";
    ASSERT_TRUE(kiln::FileUtils::getInstance()->writeToFile(dict, plist));

    FontCharMap* font = FontCharMap::create(plist);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createFontAtlas();
    FontLetterDefinition nine;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'9', nine));
    // The digit 9 has code 57, nine cells after 48: 9 * 16 = 144.
    EXPECT_FLOAT_EQ(nine.U, 144.0f);
    atlas->release();

    // The other entries stay valid, so the missing image alone must make creation return null,
    // just as it does when the image path is given directly.
    dict["textureFilename"] = kiln::Value("missing.png");
    ASSERT_TRUE(kiln::FileUtils::getInstance()->writeToFile(dict, dir + "/broken.plist"));
    EXPECT_EQ(FontCharMap::create(dir + "/broken.plist"), nullptr);
    EXPECT_EQ(FontCharMap::create(dir + "/missing.png", 16, 16, 0), nullptr);
}
