/*
 * Tests how a label picks its font source, lays out its text and shares font atlases. The first
 * group needs no GL and checks text, fallbacks and settings. The second uses a small bitmap font
 * with known metrics, so positions, line widths and quad counts can be worked out by hand, and the
 * last covers TrueType and system fonts. Setters mostly just mark the layout as stale, and a query
 * such as getContentSize or getStringNumLines brings it up to date, so one of these comes before
 * any look at letters or quads.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "2d/FontAtlas.h"
#include "2d/FontAtlasCache.h"
#include "2d/FontFNT.h"
#include "2d/FontTestSupport.h"
#include "2d/Label.h"
#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "base/AutoreleasePool.h"
#include "base/Types.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "support/TestHome.h"

using kiln::FontAtlasCache;
using kiln::Label;
using kiln::Size;
using kiln::TextHAlignment;
using kiln::TextVAlignment;

namespace {

const char* const LIBERATION = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// Opens the layout state of a label to the tests.
class LabelProbe : public Label
{
public:
    // The label belongs to the current autorelease pool. It lives until that pool is cleared,
    // unless a test retains it.
    static LabelProbe* make()
    {
        LabelProbe* label = new LabelProbe();
        label->autorelease();
        return label;
    }
    using Label::_contentDirty;
    using Label::_letterOffsetY;
    using Label::_lettersInfo;
    using Label::_linesOffsetX;
    using Label::_linesWidth;
    using Label::_textDesiredHeight;

    // Adds up the quads in use over all batch nodes, as glyphs can be spread over several atlas
    // pages. It does not start a layout, so bring the label up to date first.
    int quadCount() const
    {
        int count = 0;
        for (kiln::SpriteBatchNode* batchNode : _batchNodes)
            count += static_cast<int>(batchNode->getTextureAtlas()->getTotalQuads());
        return count;
    }
    // Reads the stored layout as it stands; at() throws for an index that has no entry.
    const LetterInfo& letter(int index) const { return _lettersInfo.at(index); }
};

void expectSize(const Size& actual, const Size& expected)
{
    EXPECT_FLOAT_EQ(actual.width, expected.width);
    EXPECT_FLOAT_EQ(actual.height, expected.height);
}

// A failed ASSERT leaves only this helper. The test is marked as failed, but the caller carries
// on.
void writeText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A bitmap font of size 20 and line height 20: A and B are 10 x 16 cells
// 2 pixels below the line top that advance by 12, W is 30 wide and advances
// by 32, the space has no cell and advances by 6, and two CJK characters are
// 16 wide and advance by 18.
const char* const GRID_FONT = "info face=\"Grid\" size=20 padding=0,0,0,0\n"
                              "common lineHeight=20 base=16 scaleW=256 scaleH=64 pages=1\n"
                              "page id=0 file=\"page.png\"\n"
                              "chars count=6\n"
                              "char id=65 x=0 y=0 width=10 height=16 xoffset=0 yoffset=2 xadvance=12\n"
                              "char id=66 x=10 y=0 width=10 height=16 xoffset=0 yoffset=2 xadvance=12\n"
                              "char id=87 x=20 y=0 width=30 height=16 xoffset=0 yoffset=2 xadvance=32\n"
                              "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=6\n"
                              "char id=19968 x=50 y=0 width=16 height=16 xoffset=0 yoffset=2 xadvance=18\n"
                              "char id=20108 x=66 y=0 width=16 height=16 xoffset=0 yoffset=2 xadvance=18\n";

// Gives each test a fresh directory with the grid font and its page image, and a pool that holds
// the labels. Tests may clear the pool midway to drop what only the pool keeps alive.
class GLLabel : public kiln::testing::FontGLFixture
{
protected:
    void SetUp() override
    {
        FontGLFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that call, so it has to be
        // checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        dir = kiln::testing::TestHome::makeTempDir("label");
        // The name and the 256 x 64 size must match the page and common lines of GRID_FONT, and
        // the image must lie beside the .fnt file.
        writeGridPNG(dir + "/page.png", 256, 64);
        fontPath = dir + "/grid.fnt";
        writeText(fontPath, GRID_FONT);
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            // The labels must go first, since each one holds a reference to its atlas. Only then
            // does an entry left in the cache mean that a reference was not given back.
            pool.clear();
            EXPECT_TRUE(FontAtlasCache::_atlasMap.empty()) << "a label kept its atlas";
            // Emptying the map after a failure keeps a leftover atlas from failing the tests that
            // follow.
            FontAtlasCache::_atlasMap.clear();
            kiln::FontFNT::purgeCachedData();
        }
        FontGLFixture::TearDown();
    }

    // A bitmap-font label laid out for the text.
    LabelProbe* gridLabel(const std::string& text)
    {
        LabelProbe* label = LabelProbe::make();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(label->setBMFontFilePath(fontPath));
        label->setString(text);
        return label;
    }

    static void expectLetterAt(const LabelProbe* label, int index, float x, float y, int line)
    {
        const Label::LetterInfo& info = label->letter(index);
        EXPECT_TRUE(info.valid) << "letter " << index;
        EXPECT_FLOAT_EQ(info.positionX, x) << "letter " << index;
        EXPECT_FLOAT_EQ(info.positionY, y) << "letter " << index;
        EXPECT_EQ(info.lineIndex, line) << "letter " << index;
    }

    kiln::AutoreleasePool pool;
    std::string dir;
    std::string fontPath;
};

} // namespace

// Content and fonts without GL

TEST(Label, descriptionEndsWithTheText)
{
    kiln::AutoreleasePool pool;
    Label* label = Label::create();
    ASSERT_NE(label, nullptr);
    label->setTag(5);
    label->setString("Hi");
    EXPECT_EQ(label->getDescription(), "<Label | Tag = 5, Label = >Hi");
}

TEST(Label, textThatIsNotUtf8KeepsThePreviousLayoutText)
{
    kiln::AutoreleasePool pool;
    LabelProbe* label = LabelProbe::make();
    label->setString("AB");
    EXPECT_EQ(label->getStringLength(), 2);

    // C3 opens a two-byte sequence that never ends, so decoding fails. getString still returns the
    // raw bytes, while the length stays that of \"AB\".
    const std::string broken = "A\xC3";
    label->setString(broken);
    EXPECT_EQ(label->getString(), broken);
    EXPECT_TRUE(label->_contentDirty);
    EXPECT_EQ(label->getStringLength(), 2);

    // A valid text replaces it again; the same text twice changes nothing.
    label->setString("\xC3\xA9");
    EXPECT_EQ(label->getStringLength(), 1);
    // Cleared by hand, so that the flag shows whether the second setString marks the layout as
    // stale.
    label->_contentDirty = false;
    label->setString("\xC3\xA9");
    EXPECT_FALSE(label->_contentDirty);
}

TEST(Label, missingFontFileFallsBackToTheSystemFont)
{
    kiln::AutoreleasePool pool;
    const std::string missing = kiln::testing::TestHome::makeTempDir("labelnofont") + "/none.ttf";
    // With no file at that path, create takes the string as a system font name. The createWithTTF
    // calls below have no such fallback and return null.
    Label* label = Label::create("Hi", missing, 18);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
    EXPECT_EQ(label->getSystemFontName(), missing);
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 18.0f);
    EXPECT_EQ(Label::createWithTTF("Hi", missing, 18), nullptr);
    EXPECT_EQ(Label::createWithTTF(kiln::TTFConfig(missing, 18), "Hi"), nullptr);
}

TEST(Label, unreadableFontFileGivesAnEmptySystemFontLabel)
{
    kiln::AutoreleasePool pool;
    const std::string junk = kiln::testing::TestHome::makeTempDir("labeljunk") + "/junk.ttf";
    writeText(junk, "not a font");
    // The file exists but cannot be loaded as a font. This overload then returns a default label,
    // so the text, the font name and the RIGHT alignment passed in are all lost.
    Label* label = Label::createWithTTF("Hi", junk, 18, Size(50, 0), TextHAlignment::RIGHT);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
    EXPECT_EQ(label->getString(), "");
    EXPECT_EQ(label->getSystemFontName(), "Helvetica");
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::LEFT);
    // The overload taking a TTFConfig and the bitmap font one report the same bad file with null
    // instead.
    EXPECT_EQ(Label::createWithTTF(kiln::TTFConfig(junk, 18), "Hi"), nullptr);
    EXPECT_EQ(Label::createWithBMFont(junk, "Hi"), nullptr);
}

TEST(Label, systemFontLineCountIgnoresATrailingNewLine)
{
    kiln::AutoreleasePool pool;
    struct Case
    {
        // A line counts when a new line ends it or when it holds text, so \"a\\n\" gives 1 and
        // \"\\n\\n\" gives 2. Bitmap font labels differ: they also count the empty line after a
        // final new line.
        const char* text;
        int lines;
    } cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"\n\n", 2}};
    for (const Case& c : cases)
    {
        LabelProbe* probe = LabelProbe::make();
        probe->setString(c.text);
        // The count needs no rendering; keep the platform out of it.
        probe->_contentDirty = false;
        EXPECT_EQ(probe->getStringNumLines(), c.lines) << c.text;
    }
}

TEST(Label, resizeHeightForcesWrappingAndAFreeHeight)
{
    kiln::AutoreleasePool pool;
    LabelProbe* label = LabelProbe::make();
    label->setDimensions(80, 30);
    // The height of 30 is dropped to 0, meaning free, and the width of 80 stays as the wrapping
    // limit. A height set later is dropped as well.
    label->setOverflow(Label::Overflow::RESIZE_HEIGHT);
    EXPECT_EQ(label->getOverflow(), Label::Overflow::RESIZE_HEIGHT);
    EXPECT_EQ(label->getDimensions().height, 0.0f);
    EXPECT_EQ(label->getDimensions().width, 80.0f);
    label->setDimensions(80, 50);
    EXPECT_EQ(label->getDimensions().height, 0.0f);

    // A system-font label takes no clamp or shrink.
    label->setOverflow(Label::Overflow::CLAMP);
    EXPECT_EQ(label->getOverflow(), Label::Overflow::RESIZE_HEIGHT);
}

TEST(Label, maxLineWidthOnlyWithoutALabelWidth)
{
    kiln::AutoreleasePool pool;
    Label* label = Label::create();
    label->setMaxLineWidth(40);
    EXPECT_EQ(label->getMaxLineWidth(), 40.0f);
    // A label width replaces the line limit of 40, and while it is set a new limit is ignored.
    label->setDimensions(100, 0);
    EXPECT_EQ(label->getMaxLineWidth(), 100.0f);
    label->setMaxLineWidth(20);
    EXPECT_EQ(label->getMaxLineWidth(), 100.0f);
}

// Layout with a bitmap font

TEST_F(GLLabel, lettersFollowAdvancesOnOneLine)
{
    LabelProbe* label = gridLabel("AB AW");
    // W starts at 12 + 12 + 6 + 12 = 42 and its cell is 30 wide, so the line ends at 72. The last
    // advance of 32 does not count towards the width.
    expectSize(label->getContentSize(), Size(72, 20));
    EXPECT_EQ(label->getStringNumLines(), 1);
    expectLetterAt(label, 0, 0, -2, 0);
    expectLetterAt(label, 1, 12, -2, 0);
    expectLetterAt(label, 2, 24, 0, 0);
    expectLetterAt(label, 3, 30, -2, 0);
    expectLetterAt(label, 4, 42, -2, 0);
    // The space has no cell, so no quad.
    EXPECT_EQ(label->quadCount(), 4);
}

TEST_F(GLLabel, newLinesOpenLinesAndCountEvenAtTheEnd)
{
    LabelProbe* label = gridLabel("AB\nA\n");
    EXPECT_EQ(label->getStringNumLines(), 3);
    // The widest line is 12 + 10 = 22, and three lines of 20 give 60. The empty last line adds
    // height but no width.
    expectSize(label->getContentSize(), Size(22, 60));
    expectLetterAt(label, 3, 0, -22, 1);
    EXPECT_FALSE(label->letter(2).valid);
    EXPECT_FALSE(label->letter(4).valid);
    ASSERT_EQ(label->_linesWidth.size(), 3u);
    EXPECT_FLOAT_EQ(label->_linesWidth[0], 22);
    EXPECT_FLOAT_EQ(label->_linesWidth[1], 10);
    EXPECT_FLOAT_EQ(label->_linesWidth[2], 0);
}

TEST_F(GLLabel, wordWrapBreaksBeforeTheWordAndKeepsTheSpace)
{
    LabelProbe* label = gridLabel("AB AB");
    // The second word would start at 30 and its first A would end at 40, past the limit of 35, so
    // the whole word moves down.
    label->setMaxLineWidth(35);
    EXPECT_EQ(label->getStringNumLines(), 2);
    // The space stays at the end of the first line, whose width ends where
    // the space begins.
    expectLetterAt(label, 2, 24, 0, 0);
    expectLetterAt(label, 3, 0, -22, 1);
    expectLetterAt(label, 4, 12, -22, 1);
    EXPECT_FLOAT_EQ(label->_linesWidth[0], 24);
    expectSize(label->getContentSize(), Size(24, 40));
}

TEST_F(GLLabel, aLongWordBreaksOnlyWithoutSpaces)
{
    LabelProbe* label = gridLabel("AAAAA");
    // A single word offers no place to break, so it runs past the limit: the fifth A starts at 4 *
    // 12 = 48.
    label->setMaxLineWidth(35);
    EXPECT_EQ(label->getStringNumLines(), 1);
    expectLetterAt(label, 4, 48, -2, 0);

    // Now the line may break between any two letters. The third A ends at 24 + 10 = 34 and fits in
    // 35, while the fourth would end at 46 and opens the next line.
    label->setLineBreakWithoutSpace(true);
    EXPECT_EQ(label->getStringNumLines(), 2);
    expectLetterAt(label, 2, 24, -2, 0);
    expectLetterAt(label, 3, 0, -22, 1);
    expectLetterAt(label, 4, 12, -22, 1);
    expectSize(label->getContentSize(), Size(34, 40));
}

TEST_F(GLLabel, cjkWrapsBetweenCharactersUnderWordWrap)
{
    LabelProbe* label = gridLabel("\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x80");
    // The second character ends at 18 + 16 = 34 and fits. The third would end at 36 + 16 = 52 and
    // wraps, though there is no space in the text.
    label->setMaxLineWidth(40);
    EXPECT_EQ(label->getStringNumLines(), 2);
    expectLetterAt(label, 1, 18, -2, 0);
    expectLetterAt(label, 2, 0, -22, 1);
}

TEST_F(GLLabel, wrapOffKeepsOneLine)
{
    LabelProbe* label = gridLabel("AB AB");
    label->setMaxLineWidth(35);
    label->enableWrap(false);
    EXPECT_EQ(label->getStringNumLines(), 1);
    EXPECT_FALSE(label->isWrapEnabled());
}

TEST_F(GLLabel, alignmentsOffsetLinesAndTheBlock)
{
    struct Case
    {
        TextHAlignment h;
        TextVAlignment v;
        // The lines are 22 and 10 wide in a box of 100. Centred they start at (100 - 22) / 2 = 39
        // and (100 - 10) / 2 = 45, and right-aligned at 78 and 90.
        float firstLine;
        float secondLine;
        // Height in the box of the top of the text, which is 40 high: 100 at the top, (100 + 40) /
        // 2 = 70 in the centre and 40 at the bottom.
        float offsetY;
    } cases[] = {
        {TextHAlignment::LEFT, TextVAlignment::TOP, 0, 0, 100},
        {TextHAlignment::CENTER, TextVAlignment::CENTER, 39, 45, 70},
        {TextHAlignment::RIGHT, TextVAlignment::BOTTOM, 78, 90, 40},
    };
    for (const Case& c : cases)
    {
        LabelProbe* label = gridLabel("AB\nA");
        label->setDimensions(100, 100);
        label->setAlignment(c.h, c.v);
        expectSize(label->getContentSize(), Size(100, 100));
        ASSERT_EQ(label->_linesOffsetX.size(), 2u);
        EXPECT_FLOAT_EQ(label->_linesOffsetX[0], c.firstLine);
        EXPECT_FLOAT_EQ(label->_linesOffsetX[1], c.secondLine);
        EXPECT_FLOAT_EQ(label->_letterOffsetY, c.offsetY);
        EXPECT_FLOAT_EQ(label->_textDesiredHeight, 40);
    }
}

TEST_F(GLLabel, clampDropsLettersPastTheBox)
{
    LabelProbe* label = gridLabel("AAAA");
    label->setDimensions(30, 20);
    // Without this the text would wrap at the box width of 30, and no letter would be left past
    // its right edge.
    label->enableWrap(false);
    label->getContentSize();
    EXPECT_EQ(label->quadCount(), 4);

    label->setOverflow(Label::Overflow::CLAMP);
    label->getContentSize();
    // Centres at 5, 17, 29 and 41: the last one leaves the 30-point box.
    EXPECT_EQ(label->quadCount(), 3);
    // Clamping leaves out only the quad; the letter keeps its place in the layout.
    EXPECT_TRUE(label->letter(3).valid);
}

TEST_F(GLLabel, linesBelowTheBoxAreCutInEveryMode)
{
    LabelProbe* label = gridLabel("A\nA");
    // The box holds one line of 20. The second A would lie 22 to 38 below the top, so it gets no
    // quad but its line still counts.
    label->setDimensions(100, 20);
    label->getContentSize();
    EXPECT_EQ(label->quadCount(), 1);
    EXPECT_EQ(label->getStringNumLines(), 2);
}

TEST_F(GLLabel, shrinkStopsAtTheFirstSizeThatFits)
{
    LabelProbe* label = gridLabel("A\nA");
    label->setDimensions(100, 20);
    label->setOverflow(Label::Overflow::SHRINK);
    expectSize(label->getContentSize(), Size(100, 20));
    // Two lines need twice the font size in height, so 11 would take 22 and 10 takes exactly 20.
    // At half scale the second A moves from -22 to -11.
    EXPECT_FLOAT_EQ(label->getBMFontSize(), 10);
    EXPECT_FLOAT_EQ(label->_textDesiredHeight, 20);
    expectLetterAt(label, 2, 0, -11, 1);
    EXPECT_EQ(label->quadCount(), 2);
    // Shrinking changes the font size during the layout, and that must not leave the label marked
    // for another pass.
    EXPECT_FALSE(label->_contentDirty);
}

TEST_F(GLLabel, shrinkNarrowsALineTooWideForTheBox)
{
    LabelProbe* label = gridLabel("AAAA");
    label->setDimensions(30, 100);
    // With wrapping off the text stays on one line, so the width of the box decides the size
    // rather than its height.
    label->enableWrap(false);
    label->setOverflow(Label::Overflow::SHRINK);
    label->getContentSize();
    // At size 15 the scaled advances (truncated to 9) still put the last
    // centre past 30; at 14 they fit.
    EXPECT_FLOAT_EQ(label->getBMFontSize(), 14);
    EXPECT_EQ(label->quadCount(), 4);
    EXPECT_FALSE(label->_contentDirty);
    // The scale is 14 / 20 = 0.7. The final position uses the advance of 8.4 untruncated, which
    // puts the last letter at 25.2.
    expectLetterAt(label, 3, 3 * 12 * 0.7f, -2 * 0.7f, 0);
}

TEST_F(GLLabel, shrinkThatWouldReachZeroLeavesTheFont)
{
    LabelProbe* label = gridLabel("A\nA");
    // Even at size 1 the two lines would need a height of 2, so no whole size above zero fits.
    label->setDimensions(100, 1);
    label->setOverflow(Label::Overflow::SHRINK);
    label->getContentSize();
    EXPECT_FLOAT_EQ(label->getBMFontSize(), 20);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::BMFONT);
    // The layout matches the unchanged font.
    EXPECT_FLOAT_EQ(label->_textDesiredHeight, 40);
    expectLetterAt(label, 2, 0, -22, 1);
}

TEST_F(GLLabel, resizeHeightFollowsTheWrappedText)
{
    LabelProbe* label = gridLabel("AB AB AB");
    label->setDimensions(35, 30);
    label->setOverflow(Label::Overflow::RESIZE_HEIGHT);
    // The request is ignored, because a height that follows the text depends on wrapping.
    label->enableWrap(false);
    EXPECT_TRUE(label->isWrapEnabled());
    // Each AB is 22 wide and a second one would end at 30 + 22 = 52, past 35. So each word takes
    // its own line, and three lines of 20 give a height of 60.
    EXPECT_EQ(label->getStringNumLines(), 3);
    expectSize(label->getContentSize(), Size(35, 60));
    EXPECT_EQ(label->quadCount(), 6);
}

TEST_F(GLLabel, bitmapFontSizeScalesTheLayout)
{
    LabelProbe* label = gridLabel("AB");
    EXPECT_FLOAT_EQ(label->getBMFontSize(), 20);
    label->setBMFontSize(40);
    // Size 40 doubles the metrics of the font: B starts at 24 and its cell is 20 wide, so the line
    // ends at 44.
    expectSize(label->getContentSize(), Size(12 * 2 + 20, 40));
    EXPECT_FLOAT_EQ(label->getLineHeight(), 40);
    expectLetterAt(label, 1, 24, -4, 0);
}

TEST_F(GLLabel, aLabelOverTheSameFontSharesItsAtlas)
{
    Label* first = Label::createWithBMFont(fontPath, "AB");
    Label* second = Label::createWithBMFont(fontPath, "BA");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getFontAtlas(), second->getFontAtlas());
    // The cache holds one atlas for the file and counts one reference for each label that uses it.
    EXPECT_EQ(first->getFontAtlas()->getReferenceCount(), 2u);
    // Setting the same font again keeps one reference per label.
    EXPECT_TRUE(first->setBMFontFilePath(fontPath));
    EXPECT_EQ(first->getFontAtlas()->getReferenceCount(), 2u);
}

TEST_F(GLLabel, aFontAtlasHandedInTakesOverOneCacheReference)
{
    LabelProbe* label = LabelProbe::make();
    // This call already counts a reference for the caller. The label takes it over instead of
    // adding its own, so the count below stays at 1.
    kiln::FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(fontPath);
    ASSERT_NE(atlas, nullptr);
    label->_contentDirty = false;
    label->setFontAtlas(atlas);
    EXPECT_EQ(label->getFontAtlas(), atlas);
    EXPECT_TRUE(label->_contentDirty);
    EXPECT_FLOAT_EQ(label->getLineHeight(), 20);
    EXPECT_EQ(atlas->getReferenceCount(), 1u);

    // The same atlas again: the extra reference goes back to the cache.
    label->setFontAtlas(FontAtlasCache::getFontAtlasFNT(fontPath));
    EXPECT_EQ(atlas->getReferenceCount(), 1u);
}

TEST_F(GLLabel, characterMapLabelLaysOutFixedCells)
{
    const std::string image = writeGridPNG(dir + "/digits.png", 80, 16);
    // The image is 80 wide and the cells are 8, which gives ten characters starting at '0'. Three
    // of them make a line of 24.
    Label* label = Label::createWithCharMap(image, 8, 16, '0');
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::CHARMAP);
    label->setString("123");
    expectSize(label->getContentSize(), Size(24, 16));
    EXPECT_EQ(label->getStringNumLines(), 1);
    // A character map never shrinks.
    label->setOverflow(Label::Overflow::SHRINK);
    EXPECT_EQ(label->getOverflow(), Label::Overflow::NONE);
    EXPECT_EQ(Label::createWithCharMap(dir + "/none.png", 8, 16, '0'), nullptr);
}

TEST_F(GLLabel, lettersLetGoOfThePagesOfADroppedAtlas)
{
    // Switching to a system font drops the atlas and its pages for good.
    LabelProbe* label = gridLabel("AB");
    kiln::Sprite* letter = label->getLetter(0);
    ASSERT_NE(letter, nullptr);
    ASSERT_NE(letter->getTextureAtlas(), nullptr);
    label->setSystemFontName("Liberation Sans");
    // The size query carries out the switch to the system font, and only after it is the atlas
    // expected to be gone.
    label->getContentSize();
    ASSERT_EQ(label->getFontAtlas(), nullptr);
    EXPECT_EQ(letter->getTextureAtlas(), nullptr);
    // Colouring the orphaned letter must not write into the freed page.
    label->retain();
    pool.clear();
    letter->setColor(kiln::Color3B::RED);
    label->release();

    // A new font drops the old pages before the next layout places the
    // letter on the new ones.
    LabelProbe* other = gridLabel("AB");
    kiln::Sprite* otherLetter = other->getLetter(1);
    ASSERT_NE(otherLetter, nullptr);
    const std::string digits = writeGridPNG(dir + "/digits.png", 80, 16);
    ASSERT_TRUE(other->setCharMap(digits, 8, 16, 'A'));
    // Checked before the next layout, when the old pages are already gone and the letter has no
    // new quad yet.
    EXPECT_EQ(otherLetter->getTextureAtlas(), nullptr);
    other->getContentSize();
    EXPECT_NE(otherLetter->getTextureAtlas(), nullptr);

    // A failing font source resets the label and its letters with it; the
    // letters are then held by the label alone.
    ASSERT_NE(other->getLetter(0), nullptr);
    other->retain();
    pool.clear();
    // The reset removes the letters from the label, and nothing else holds them by now, so
    // otherLetter must not be used after this call.
    EXPECT_FALSE(other->setBMFontFilePath(dir + "/none.fnt"));
    EXPECT_EQ(other->getChildrenCount(), 0);
    EXPECT_EQ(other->getLetter(0), nullptr);
    other->release();
}

// TrueType and system font

TEST_F(GLLabel, trueTypeWordWrapKeepsLinesWithinTheWidth)
{
    Label* label = Label::createWithTTF("Wide words wrap here", LIBERATION, 20, Size(90, 0));
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->getLabelType(), Label::LabelType::TTF);
    EXPECT_GT(label->getStringNumLines(), 1);
    const float lineHeight = label->getLineHeight();
    EXPECT_GT(lineHeight, 20.0f);
    // The width is the one asked for, not that of the longest line. The height was left free at 0,
    // so it follows the number of lines.
    EXPECT_EQ(label->getContentSize().width, 90.0f);
    EXPECT_FLOAT_EQ(label->getContentSize().height, label->getStringNumLines() * lineHeight);
}

TEST_F(GLLabel, trueTypeShrinkFitsAndNeverReachesZero)
{
    LabelProbe* label = LabelProbe::make();
    ASSERT_TRUE(label->setTTFConfig(kiln::TTFConfig(LIBERATION, 20)));
    label->setString("A\nA");
    // At size 20 one line is already more than 20 high, so two lines cannot fit into 30 without
    // shrinking.
    label->setDimensions(200, 30);
    label->setOverflow(Label::Overflow::SHRINK);
    label->getContentSize();
    const float shrunk = label->getTTFConfig().fontSize;
    EXPECT_LT(shrunk, 20.0f);
    EXPECT_GT(shrunk, 0.0f);
    EXPECT_LE(label->_textDesiredHeight, 30.0f);

    // A box no size can fit: the font stays as it is.
    LabelProbe* tiny = LabelProbe::make();
    ASSERT_TRUE(tiny->setTTFConfig(kiln::TTFConfig(LIBERATION, 6)));
    tiny->setString("A\nA");
    tiny->setDimensions(200, 0.5f);
    tiny->setOverflow(Label::Overflow::SHRINK);
    tiny->getContentSize();
    EXPECT_EQ(tiny->getLabelType(), Label::LabelType::TTF);
    EXPECT_FLOAT_EQ(tiny->getTTFConfig().fontSize, 6.0f);
}

TEST_F(GLLabel, systemFontLabelTakesTheSizeOfItsTexture)
{
    Label* label = Label::createWithSystemFont("Hello", "Liberation Sans", 20);
    ASSERT_NE(label, nullptr);
    const Size size = label->getContentSize();
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);

    kiln::FontDefinition definition;
    definition._fontName = "Liberation Sans";
    definition._fontSize = 20;
    definition._alignment = TextHAlignment::LEFT;
    kiln::Texture2D* texture = new kiln::Texture2D();
    // Renders the same text and font straight into a texture, to get the size the label has to
    // report without fixing numbers that depend on the font.
    ASSERT_TRUE(texture->initWithString("Hello", definition));
    expectSize(size, texture->getContentSize());
    // Made with new and never autoreleased, so the test has to give up its own reference.
    texture->release();
    EXPECT_GT(size.width, 20.0f);
    EXPECT_EQ(label->getLineHeight(), 0.0f);

    // Fixed dimensions size the texture, and an empty text takes no room.
    label->setDimensions(120, 50);
    expectSize(label->getContentSize(), Size(120, 50));
    label->setString("");
    expectSize(label->getContentSize(), Size::ZERO);
}

TEST_F(GLLabel, systemFontOnATrueTypeLabelDropsTheAtlas)
{
    Label* label = Label::createWithTTF("Hi", LIBERATION, 20);
    ASSERT_NE(label, nullptr);
    // Laying out with the TrueType font first makes sure there is an atlas in use for the switch
    // to drop.
    label->getContentSize();
    label->setSystemFontName("Liberation Sans");
    EXPECT_GT(label->getContentSize().width, 0.0f);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
    EXPECT_EQ(label->getFontAtlas(), nullptr);
}

TEST_F(GLLabel, purgedTrueTypeAtlasIsRebuiltForTheLabel)
{
    // Glyphs this large fill more than one page, which lets the atlas purge.
    Label* label = Label::createWithTTF("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", LIBERATION, 120);
    ASSERT_NE(label, nullptr);
    const Size before = label->getContentSize();
    // With a single page the purge would leave the atlas alone, and the checks below would pass
    // without testing a rebuild.
    ASSERT_GT(label->getFontAtlas()->getTextures().size(), 1u);

    FontAtlasCache::purgeCachedData();
    ASSERT_NE(label->getFontAtlas(), nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::TTF);
    expectSize(label->getContentSize(), before);
    // The rebuilt atlas must be the only cache entry, held once by the label; a second entry or
    // reference would mean that the old one was not let go.
    ASSERT_EQ(FontAtlasCache::_atlasMap.size(), 1u);
    EXPECT_EQ(FontAtlasCache::_atlasMap.begin()->second, label->getFontAtlas());
    EXPECT_EQ(label->getFontAtlas()->getReferenceCount(), 1u);
}
