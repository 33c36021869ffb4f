/*
 * Exercises a glyph atlas against real GL textures: a font is opened from a face file, handed to
 * an atlas, text is prepared, and the resulting cells, CPU page data and textures are compared
 * with one another. Where a test needs exact cell sizes, it reads the font's own glyph rectangles
 * first, before createFontAtlas takes the font over. After that call the atlas holds the font's
 * reference, so releasing the atlas is enough. Pages are taken to be 512 by 512 pixels throughout.
 * The Director's scale factor and the GL state cache outlive a single test, so the fixture resets
 * the first, and tests that bind textures directly invalidate the second.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "2d/FontAtlas.h"
#include "2d/FontFreeType.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/StringUtils.h"
#include "renderer/GLStateCache.h"
#include "support/GLTestFixture.h"
#include "support/TestHome.h"

using kiln::FontAtlas;
using kiln::FontFreeType;
using kiln::FontLetterDefinition;
using kiln::GlyphCollection;
using kiln::Texture2D;

namespace {

const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A FreeType font that reports its destruction, to see when its atlas dies.
class TrackedFreeTypeFont : public FontFreeType
{
public:
    // Returns null when the face cannot be opened, after dropping the half-made font. The flag has
    // to outlive the font, because the destructor writes through the pointer.
    static TrackedFreeTypeFont* create(const char* path, float size, bool* destroyed, int outline = 0)
    {
        auto* font = new TrackedFreeTypeFont(destroyed, outline);
        font->setGlyphCollection(GlyphCollection::DYNAMIC);
        if (!font->createFontObject(path, size))
        {
            font->release();
            return nullptr;
        }
        return font;
    }
    ~TrackedFreeTypeFont() override { *_destroyed = true; }

private:
    TrackedFreeTypeFont(bool* destroyed, int outline) : FontFreeType(false, outline), _destroyed(destroyed) {}
    bool* _destroyed;
};

// The atlas with the font's reference handed over, as the cache makes it.
FontAtlas* makeAtlas(const char* path, float size, bool distanceField = false, int outline = 0)
{
    FontFreeType* font = FontFreeType::create(path, size, GlyphCollection::DYNAMIC, nullptr, distanceField, outline);
    // A font that cannot be opened comes back as a null atlas, which the callers catch with
    // ASSERT_NE before they use it.
    return font ? font->createFontAtlas() : nullptr;
}

// Every printable character of Latin-1, Latin Extended-A and Greek.
std::u16string manyCharacters()
{
    // The three ranges give 94 + 431 + 57 = 582 distinct units, the middle one running up to
    // U+024F. That is enough at size 40 to spill onto a second page, which several tests rely on.
    std::u16string text;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        text.push_back(c);
    for (char16_t c = 0xA1; c < 0x250; ++c)
        text.push_back(c);
    for (char16_t c = 0x391; c < 0x3CA; ++c)
        text.push_back(c);
    return text;
}

// A copy of a TrueType file whose character maps all claim the GB2312
// encoding (platform 3, encoding 3) and whose glyphs have no names: the
// face has no Unicode map left.
std::string writeGB2312Font(const std::string& source, const std::string& path)
{
    // Patches the font in memory without changing any length, so the offsets in the table
    // directory stay right. The source must be a readable single-face file, because the directory
    // is read from fixed positions at its start.
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // TrueType numbers are big-endian. The casts matter where char is signed: a byte such as 0xF0
    // would otherwise turn negative and spoil the sum. Bytes 0x01 0x2C give 300.
    auto u16 = [&](size_t at) { return (size_t)((unsigned char)bytes[at] << 8 | (unsigned char)bytes[at + 1]); };
    auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    const size_t tables = u16(4);
    for (size_t i = 0; i < tables; ++i)
    {
        // The directory starts after a 12-byte header and has 16 bytes per table: tag, checksum,
        // offset, length. Table 2 is thus described at 12 + 32 = 44, and its offset is found 8
        // bytes further on, at 52.
        const size_t record = 12 + 16 * i;
        // Without glyph names FreeType cannot make up a Unicode map of its
        // own: the names table becomes version 3 (no names).
        if (bytes.compare(record, 4, "post") == 0)
        {
            const size_t post = u32(record + 8);
            bytes[post] = 0;
            bytes[post + 1] = 3;
            bytes[post + 2] = 0;
            bytes[post + 3] = 0;
        }
        if (bytes.compare(record, 4, "cmap") != 0)
            continue;
        const size_t cmap = u32(record + 8);
        const size_t subtables = u16(cmap + 2);
        for (size_t k = 0; k < subtables; ++k)
        {
            // Subtable entries follow the 4-byte cmap header and take 8 bytes each, so entry 1 is
            // at cmap + 12. Its first four bytes are platform and encoding; the offset behind them
            // is kept. The mapping data still holds the old codes, so the copy suits tests of the
            // chosen codes, not of the glyph images.
            const size_t entry = cmap + 4 + 8 * k;
            bytes[entry] = 0;
            bytes[entry + 1] = 3;
            bytes[entry + 2] = 0;
            bytes[entry + 3] = 3;
        }
    }
    // The stream is flushed and closed when it goes out of scope on return, so the caller can open
    // the path at once.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return path;
}

// Lets a test see which glyph codes the atlas would ask the font for.
class CodeMapAtlas : public FontAtlas
{
public:
    using FontAtlas::FontAtlas;
    // Runs the lookup step by itself, without going through prepareLetterDefinitions. The result
    // is keyed by UTF-16 unit, so a repeated character gives one entry.
    std::map<char16_t, unsigned int> codesFor(const std::u16string& text)
    {
        std::map<char16_t, unsigned int> codes;
        findNewCharacters(text, codes);
        return codes;
    }
};

// Keeps the unit beside its definition so that a failed check can say which character it concerns.
struct Cell
{
    char16_t unit;
    FontLetterDefinition def;
};

class GLFontAtlas : public kiln::testing::GLTestFixture
{
protected:
    void SetUp() override
    {
        GLTestFixture::SetUp();
        // A skip or fatal failure inside the base SetUp only leaves that function, so it has to be
        // tested for here before anything else touches GL.
        if (IsSkipped() || HasFatalFailure())
            return;
        kiln::Configuration::getInstance()->gatherGPUInfo();
        // Bindings remembered from before this test must not be taken for current ones, or a
        // needed bind could be left out.
        kiln::GL::invalidateStateCache();
    }
    void TearDown() override
    {
        // The factor belongs to the Director singleton. TearDown also runs after a failed ASSERT,
        // so a test that sets 2.0 cannot pass it on to the next one.
        kiln::Director::getInstance()->setContentScaleFactor(1.0f);
        GLTestFixture::TearDown();
    }

    static std::vector<Cell> cellsOf(FontAtlas* atlas, const std::u16string& text)
    {
        // The map folds repeated characters into one cell; listed twice, a cell would count as
        // overlapping itself. Blank glyphs such as the space have zero width and are dropped, and
        // the result is ordered by unit.
        std::map<char16_t, FontLetterDefinition> unique;
        for (char16_t unit : text)
        {
            FontLetterDefinition def;
            if (atlas->getLetterDefinitionForChar(unit, def) && def.width > 0)
                unique[unit] = def;
        }
        std::vector<Cell> cells;
        for (const auto& entry : unique)
            cells.push_back({entry.first, entry.second});
        return cells;
    }
};

} // namespace

TEST_F(GLFontAtlas, startsWithOneEmptyA8PageAndGrowsOnlyForNewCharacters)
{
    FontAtlas* atlas = makeAtlas(DEJAVU, 24);
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->getTextures().size(), 1u);
    Texture2D* page = atlas->getTexture(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getPixelFormat(), Texture2D::PixelFormat::A8);
    EXPECT_EQ(page->getPixelsWide(), 512);
    EXPECT_EQ(page->getPixelsHigh(), 512);
    EXPECT_NEAR(atlas->getLineHeight(), 28.0f, 1.0f);

    // A lookup of a missing page inserts nothing.
    EXPECT_EQ(atlas->getTexture(3), nullptr);
    EXPECT_EQ(atlas->getTextures().size(), 1u);

    // The return value tells whether the text brought anything new. "BA" brings nothing after
    // "AB", whatever the order, while "BC" still has C to add.
    EXPECT_TRUE(atlas->prepareLetterDefinitions(u"AB"));
    EXPECT_FALSE(atlas->prepareLetterDefinitions(u"BA"));
    EXPECT_FALSE(atlas->prepareLetterDefinitions(u""));
    EXPECT_TRUE(atlas->prepareLetterDefinitions(u"BC"));

    FontLetterDefinition def;
    // Looking a letter up does not rasterise it: Z was not in any prepared text, so even a dynamic
    // font has no definition for it.
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(u'Z', def));
    atlas->release();
}

TEST_F(GLFontAtlas, cellsCarryTheEdgeExtendAndSitOnePixelApart)
{
    FontFreeType* font = FontFreeType::create(DEJAVU, 24, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    long w = 0, h = 0;
    kiln::Rect rectA, rectB;
    int advanceA = 0, advanceB = 0;
    // The rectangles are measured before the atlas exists and serve as the reference. The returned
    // bitmap is ignored, and w and h are merely overwritten by the second call.
    font->getGlyphBitmap('A', w, h, rectA, advanceA);
    font->getGlyphBitmap('B', w, h, rectB, advanceB);
    const int ascender = font->getFontAscender();
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_NE(atlas, nullptr);

    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"AB "));
    FontLetterDefinition a, b, space;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'A', a));
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'B', b));
    // The cell has one extra pixel on each side, hence + 2: a glyph 15 pixels wide gets a cell of
    // 17. The vertical offset counts down from the top of the line, so the extra row on top makes
    // it one smaller: ascender 23 and origin -18 give 23 - 18 - 1 = 4.
    EXPECT_FLOAT_EQ(a.width, rectA.size.width + 2);
    EXPECT_FLOAT_EQ(a.height, rectA.size.height + 2);
    EXPECT_FLOAT_EQ(a.offsetX, rectA.origin.x + 1);
    EXPECT_FLOAT_EQ(a.offsetY, ascender + rectA.origin.y - 1);
    EXPECT_EQ(a.xAdvance, advanceA);
    EXPECT_EQ(a.textureID, 0);
    // Packed in unit order on one row, one pixel apart.
    EXPECT_FLOAT_EQ(a.V, b.V);
    // With A at column 0 and 17 wide, B has to start at column 18, leaving column 17 empty between
    // them.
    EXPECT_FLOAT_EQ(b.U, a.U + a.width + 1);

    // A space: valid, no cell, its own advance.
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u' ', space));
    EXPECT_EQ(space.width, 0.0f);
    EXPECT_EQ(space.height, 0.0f);
    EXPECT_GT(space.xAdvance, 0);

    // The glyph pixels lie one pixel inside the cell.
    const unsigned char* data = atlas->getCurrentPageData();
    ASSERT_NE(data, nullptr);
    // An A8 page has one byte per pixel, so pixel (x, y) is at y * 512 + x. The outermost ring of
    // the cell must be blank, which keeps linear filtering at the cell's edge from picking up a
    // neighbour.
    int inside = 0;
    for (int y = (int)a.V; y < (int)(a.V + a.height); ++y)
        for (int x = (int)a.U; x < (int)(a.U + a.width); ++x)
        {
            const bool border = y == (int)a.V || x == (int)a.U || y == (int)(a.V + a.height) - 1 ||
                                x == (int)(a.U + a.width) - 1;
            if (border)
                EXPECT_EQ(data[y * 512 + x], 0) << x << "," << y;
            else if (data[y * 512 + x])
                ++inside;
        }
    // Without this count the border check would also pass on a page that had nothing drawn on it.
    EXPECT_GT(inside, 20);
    atlas->release();
}

// Packs enough large glyphs to fill a page: every cell stays inside its
// page, no two cells of a page overlap, and the page dump shows no glyph
// pixel outside a cell. Page 1 begins at row 0.
TEST_F(GLFontAtlas, packedRowsNeverOverlapAndFullPagesContinueOnTheNext)
{
    FontAtlas* atlas = makeAtlas(DEJAVU, 40);
    ASSERT_NE(atlas, nullptr);
    const std::u16string text = manyCharacters();
    ASSERT_TRUE(atlas->prepareLetterDefinitions(text));
    ASSERT_GE(atlas->getTextures().size(), 2u);
    // Pages are numbered from 0 and filled in turn, so with two textures the current page is 1.
    EXPECT_EQ(atlas->getCurrentPage() + 1, (int)atlas->getTextures().size());

    const std::vector<Cell> cells = cellsOf(atlas, text);
    bool page1AtTop = false;
    for (size_t i = 0; i < cells.size(); ++i)
    {
        const FontLetterDefinition& d = cells[i].def;
        EXPECT_LE(d.U + d.width, 512.0f) << (int)cells[i].unit;
        EXPECT_LE(d.V + d.height, 512.0f) << (int)cells[i].unit;
        if (d.textureID == 1 && d.V == 0.0f)
            page1AtTop = true;
        // Starting at i + 1 compares each pair once and keeps a cell from being compared with
        // itself.
        for (size_t j = i + 1; j < cells.size(); ++j)
        {
            const FontLetterDefinition& e = cells[j].def;
            if (e.textureID != d.textureID)
                continue;
            // Two rectangles are apart as soon as one ends at or before the other's start on
            // either axis. Cells that merely touch pass; the one-pixel gap is checked in the test
            // before this one.
            const bool apart = d.U + d.width <= e.U || e.U + e.width <= d.U || d.V + d.height <= e.V ||
                               e.V + e.height <= d.V;
            EXPECT_TRUE(apart) << "cells of " << (int)cells[i].unit << " and " << (int)cells[j].unit
                               << " overlap on page " << d.textureID;
        }
    }
    EXPECT_TRUE(page1AtTop);

    // Dump of the page being filled: every lit pixel belongs to a cell.
    std::vector<bool> covered(512 * 512, false);
    // The CPU copy belongs to the page being filled, so cells on earlier pages are left out: their
    // positions would cover the wrong pixels.
    for (const Cell& c : cells)
    {
        if (c.def.textureID != atlas->getCurrentPage())
            continue;
        for (int y = (int)c.def.V; y < (int)(c.def.V + c.def.height); ++y)
            for (int x = (int)c.def.U; x < (int)(c.def.U + c.def.width); ++x)
                covered[y * 512 + x] = true;
    }
    const unsigned char* data = atlas->getCurrentPageData();
    // A stray pixel means a glyph was drawn outside its cell, or that remains of the previous page
    // were carried over into this one.
    int stray = 0;
    for (int i = 0; i < 512 * 512; ++i)
        if (data[i] && !covered[i])
            ++stray;
    EXPECT_EQ(stray, 0);
    atlas->release();
}

// A tall glyph that wraps to a new row, followed by short ones: the new
// row must be as tall as the glyph that started it, or the row below would
// be drawn over it.
TEST_F(GLFontAtlas, glyphThatWrapsSetsTheHeightOfTheRowItStarts)
{
    FontFreeType* font = FontFreeType::create(DEJAVU, 40, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    long w = 0, h = 0;
    kiln::Rect tallRect;
    int advance = 0;
    // W with circumflex: wider than every short glyph below and taller.
    font->getGlyphBitmap(0x174, w, h, tallRect, advance);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_NE(atlas, nullptr);

    std::u16string shortGlyphs;
    // The letters must all differ. A repeated one would add nothing, prepareLetterDefinitions
    // would return false and the ASSERT_TRUE in the loops would fail.
    kiln::StringUtils::UTF8ToUTF16(
        "acemnorsuvwxz\u03B1\u03B5\u03B9\u03BA\u03BD\u03BF\u03C0\u03C3\u03C4\u03C5\u03C9"
        "\u0430\u0432\u0433\u0435\u0436\u0437\u0438\u043A\u043B\u043C\u043D\u043E\u043F\u0441"
        "\u0442\u0445\u0447\u0448\u044A\u044B\u044C\u044D\u044E\u044F",
        shortGlyphs);
    // Letters are prepared one at a time because a batch is packed in unit order, which would take
    // the placing of the tall glyph out of the test's hands.
    size_t next = 0;
    float penX = 0;
    // Short glyphs while the wide tall one would still fit on the row; each
    // of them is narrower than it, so none of them wraps.
    while (next < shortGlyphs.size() && 512 - penX >= tallRect.size.width + 2)
    {
        FontLetterDefinition def;
        ASSERT_TRUE(atlas->prepareLetterDefinitions(shortGlyphs.substr(next, 1)));
        atlas->getLetterDefinitionForChar(shortGlyphs[next++], def);
        ASSERT_EQ(def.V, 0.0f);
        // The next free column lies one pixel past the cell. If the tall glyph is 38 wide, its
        // cell needs 40, so the loop goes on while penX is at most 472 and stops when the glyph no
        // longer fits.
        penX = def.U + def.width + 1;
    }
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"\u0174"));
    FontLetterDefinition tall;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'\u0174', tall));
    // The rest of the test means something only if the tall glyph really wrapped, so this has to
    // hold before going on.
    ASSERT_EQ(tall.U, 0.0f) << "the tall glyph starts a row";

    // Short glyphs fill that row and start the next.
    std::vector<FontLetterDefinition> below;
    while (next < shortGlyphs.size())
    {
        FontLetterDefinition def;
        ASSERT_TRUE(atlas->prepareLetterDefinitions(shortGlyphs.substr(next, 1)));
        atlas->getLetterDefinitionForChar(shortGlyphs[next++], def);
        // Letters that share the tall glyph's row have the same V and are passed over; a larger V
        // marks the row beneath.
        if (def.V > tall.V)
            below.push_back(def);
    }
    // An empty list would make the loop below pass without checking anything.
    ASSERT_FALSE(below.empty()) << "not enough glyphs to reach the next row";
    // For a tall cell at V 35 and 50 high, the next row may begin at 86 at the earliest: 35 + 50
    // and one pixel of gap.
    for (const FontLetterDefinition& def : below)
        EXPECT_GE(def.V, tall.V + tall.height + 1);
    atlas->release();
}

TEST_F(GLFontAtlas, uploadedPageMatchesItsCpuCopy)
{
    FontAtlas* atlas = makeAtlas(DEJAVU, 30);
    ASSERT_NE(atlas, nullptr);
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"Hello, world"));
    // Filled with 7 rather than 0, so that a readback which wrote nothing would differ from the
    // blank parts of the page.
    std::vector<unsigned char> pixels(512 * 512, 7);
    // This short text stays on page 0, which is therefore also the page that getCurrentPageData
    // describes. The bind bypasses the state cache, so the cache is invalidated after the
    // readback.
    glBindTexture(GL_TEXTURE_2D, atlas->getTexture(0)->getName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pixels.data());
    kiln::GL::invalidateStateCache();
    int differing = 0;
    for (int i = 0; i < 512 * 512; ++i)
        if (pixels[i] != atlas->getCurrentPageData()[i])
            ++differing;
    EXPECT_EQ(differing, 0);
    atlas->release();
}

TEST_F(GLFontAtlas, outlinedFontsUseTwoBytePagesAndTallerLines)
{
    FontAtlas* plain = makeAtlas(DEJAVU, 24);
    FontAtlas* outlined = makeAtlas(DEJAVU, 24, false, 3);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(outlined, nullptr);
    EXPECT_EQ(outlined->getTexture(0)->getPixelFormat(), Texture2D::PixelFormat::AI88);
    // An outline of 3 pixels adds its width above and below the line: 2 * 3 = 6.
    EXPECT_FLOAT_EQ(outlined->getLineHeight(), plain->getLineHeight() + 6);

    ASSERT_TRUE(outlined->prepareLetterDefinitions(u"Og"));
    FontLetterDefinition o;
    ASSERT_TRUE(outlined->getLetterDefinitionForChar(u'O', o));
    const unsigned char* data = outlined->getCurrentPageData();
    int glyphPixels = 0;
    // Each pixel takes two bytes here, and the second is the one examined: for x = 3, y = 1 the
    // index is 2 * 515 + 1 = 1031. The threshold of 200 counts strongly covered pixels and leaves
    // out faint edges.
    for (int y = (int)o.V; y < (int)(o.V + o.height); ++y)
        for (int x = (int)o.U; x < (int)(o.U + o.width); ++x)
            if (data[2 * (y * 512 + x) + 1] > 200)
                ++glyphPixels;
    EXPECT_GT(glyphPixels, 20);
    plain->release();
    outlined->release();
}

TEST_F(GLFontAtlas, distanceFieldCellsAddTheSpread)
{
    FontFreeType* font = FontFreeType::create(DEJAVU, 24, GlyphCollection::DYNAMIC, nullptr, true);
    ASSERT_NE(font, nullptr);
    long w = 0, h = 0;
    kiln::Rect rect;
    int advance = 0;
    font->getGlyphBitmap('L', w, h, rect, advance);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"L"));
    FontLetterDefinition l;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'L', l));
    // The spread takes 3 pixels on each side and the edge extend 1, so a glyph 10 pixels wide gets
    // a cell of 10 + 6 + 2 = 18. The left offset grows by one side's share, 3 + 1.
    EXPECT_FLOAT_EQ(l.width, rect.size.width + 6 + 2);
    EXPECT_FLOAT_EQ(l.offsetX, rect.origin.x + 3 + 1);
    atlas->release();
}

TEST_F(GLFontAtlas, contentScaleFactorTurnsCellsIntoPoints)
{
    // The reference is made and filled while the factor is still 1; the second atlas has to be
    // created after the change to pick up the doubled face.
    FontAtlas* reference = makeAtlas(DEJAVU, 12);
    ASSERT_NE(reference, nullptr);
    ASSERT_TRUE(reference->prepareLetterDefinitions(u"M"));
    kiln::Director::getInstance()->setContentScaleFactor(2.0f);
    FontAtlas* atlas = makeAtlas(DEJAVU, 12);
    ASSERT_NE(atlas, nullptr);
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"MW"));
    FontLetterDefinition m, w;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'M', m));
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'W', w));
    // In pixels the second cell starts one pixel after the first.
    EXPECT_FLOAT_EQ(w.U * 2, m.U * 2 + m.width * 2 + 1);
    // Offsets and advances stay in pixels of the doubled face.
    FontLetterDefinition small;
    reference->getLetterDefinitionForChar(u'M', small);
    EXPECT_NEAR(m.xAdvance, 2 * small.xAdvance, 1);
    // The two border pixels are not doubled with the glyph. A glyph 10 wide has a cell of 12 at
    // factor 1, but (20 + 2) / 2 = 11 points at factor 2, one less. The tolerance covers rounding
    // of the glyph itself.
    EXPECT_NEAR(m.width, small.width - 1, 1.0f);
    reference->release();
    atlas->release();
}

TEST_F(GLFontAtlas, scaleMultipliesSizesOffsetsAndAdvances)
{
    FontAtlas* atlas = makeAtlas(DEJAVU, 20);
    ASSERT_NE(atlas, nullptr);
    FontLetterDefinition def;
    // The values are made up, so the results follow from the arithmetic alone and not from a face.
    def.U = 10;
    def.V = 20;
    def.width = 8;
    def.height = 6;
    def.offsetX = 2;
    def.offsetY = -4;
    def.xAdvance = 7;
    def.textureID = 3;
    def.validDefinition = true;
    atlas->addLetterDefinition(u'q', def);
    atlas->scaleFontLetterDefinition(1.5f);
    FontLetterDefinition scaled;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'q', scaled));
    // Position and page stay as they were, because scaling changes how large a letter is drawn,
    // not where it lies in the texture.
    EXPECT_FLOAT_EQ(scaled.U, 10);
    EXPECT_FLOAT_EQ(scaled.V, 20);
    EXPECT_FLOAT_EQ(scaled.width, 12);
    EXPECT_FLOAT_EQ(scaled.height, 9);
    EXPECT_FLOAT_EQ(scaled.offsetX, 3);
    EXPECT_FLOAT_EQ(scaled.offsetY, -6);
    // The advance is an integer: 7 * 1.5 = 10.5 is kept as 10.
    EXPECT_EQ(scaled.xAdvance, 10);
    EXPECT_EQ(scaled.textureID, 3);
    atlas->release();
}

// A label answers the purge event by releasing its atlas; the reset event
// that follows must still carry a live atlas, which dies after it.
TEST_F(GLFontAtlas, purgeSendsBothEventsOnlyForGrownAtlasesAndKeepsTheAtlasAliveBetweenThem)
{
    kiln::EventDispatcher* dispatcher = kiln::Director::getInstance()->getEventDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    dispatcher->setEnabled(true);
    // The atlas will hold the font's last reference, so this flag turning true shows that the
    // atlas is gone without touching its memory.
    bool fontDestroyed = false;
    TrackedFreeTypeFont* font = TrackedFreeTypeFont::create(DEJAVU, 40, &fontDestroyed);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_NE(atlas, nullptr);

    std::vector<std::string> events;
    bool releaseOnPurge = false;
    auto* purge = dispatcher->addCustomEventListener(FontAtlas::CMD_PURGE_FONTATLAS, [&](kiln::EventCustom* e) {
        events.push_back("purge");
        // This gives up the test's own reference while purgeTexturesAtlas is still running, which
        // is how a label would behave.
        if (releaseOnPurge && e->getUserData() == atlas)
            atlas->release();
    });
    auto* reset = dispatcher->addCustomEventListener(FontAtlas::CMD_RESET_FONTATLAS, [&](kiln::EventCustom* e) {
        events.push_back("reset");
        auto* seen = static_cast<FontAtlas*>(e->getUserData());
        EXPECT_EQ(seen, atlas);
        EXPECT_FALSE(fontDestroyed);
        // The grown pages must still be there when the reset is announced; the purge event has not
        // removed them.
        EXPECT_GE(seen->getTextures().size(), 2u);
    });

    // With a single page there is nothing to purge, so neither event may be sent.
    atlas->purgeTexturesAtlas();
    EXPECT_TRUE(events.empty());

    ASSERT_TRUE(atlas->prepareLetterDefinitions(manyCharacters()));
    ASSERT_GE(atlas->getTextures().size(), 2u);
    releaseOnPurge = true;
    // The atlas is destroyed by the time this call returns. From here on the test reads its local
    // variables and must not use or release the atlas again.
    atlas->purgeTexturesAtlas();
    EXPECT_EQ(events, (std::vector<std::string>{"purge", "reset"}));
    EXPECT_TRUE(fontDestroyed);

    // The listeners hold references to this function's locals and have to go before those do.
    dispatcher->removeEventListener(purge);
    dispatcher->removeEventListener(reset);
}

TEST_F(GLFontAtlas, filteringFlagReachesEveryPage)
{
    FontAtlas* atlas = makeAtlas(DEJAVU, 40);
    ASSERT_NE(atlas, nullptr);
    // Set while there is one page, so the pages added later must take the setting over when they
    // are made.
    atlas->setAliasTexParameters();
    ASSERT_TRUE(atlas->prepareLetterDefinitions(manyCharacters()));
    ASSERT_GE(atlas->getTextures().size(), 2u);
    for (const auto& page : atlas->getTextures())
    {
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, page.second->getName());
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
        EXPECT_EQ(filter, GL_NEAREST) << "page " << page.first;
    }
    // The raw binds above went behind the state cache's back.
    kiln::GL::invalidateStateCache();
    // The other direction: the pages already exist, and the change has to be applied to each of
    // them.
    atlas->setAntiAliasTexParameters();
    for (const auto& page : atlas->getTextures())
    {
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, page.second->getName());
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
        EXPECT_EQ(filter, GL_LINEAR) << "page " << page.first;
    }
    kiln::GL::invalidateStateCache();
    atlas->release();
}

TEST_F(GLFontAtlas, faceWithOnlyAGB2312MapTakesGB2312Codes)
{
    const std::string path =
        writeGB2312Font(DEJAVU, kiln::testing::TestHome::makeTempDir("gb") + "/gb.ttf");
    FontFreeType* font = FontFreeType::create(path, 20, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getEncoding(), FT_ENCODING_GB2312);

    CodeMapAtlas* atlas = new CodeMapAtlas(*font);
    // An atlas built directly from a font keeps its own reference, unlike createFontAtlas, which
    // takes over the caller's. The test's reference can therefore be dropped here.
    font->release();
    // U+4E2D is D6D0 and U+6587 is CEC4 in GB2312; Latin letters stay.
    const std::map<char16_t, unsigned int> codes = atlas->codesFor(u"A\u4E2Dz\u6587");
    const std::map<char16_t, unsigned int> expected = {{u'A', 'A'}, {0x4E2D, 0xD6D0}, {u'z', 'z'}, {0x6587, 0xCEC4}};
    EXPECT_EQ(codes, expected);
    atlas->release();
}

TEST_F(GLFontAtlas, predefinedCollectionsAreRasterisedWhenTheAtlasIsMade)
{
    // Each row names a character the collection must contain and one it must not. A present value
    // of 0 means there is none to look for: a dynamic atlas starts out empty.
    struct Case
    {
        GlyphCollection glyphs;
        const char* custom;
        char16_t present;
        char16_t absent;
    } cases[] = {
        {GlyphCollection::ASCII, nullptr, u'\u00E9', u'\u0100'},
        {GlyphCollection::NEHE, nullptr, u'~', u'\u00E9'},
        {GlyphCollection::CUSTOM, "xyz", u'y', u'a'},
        {GlyphCollection::DYNAMIC, nullptr, 0, u'a'},
    };
    for (const Case& c : cases)
    {
        FontFreeType* font = FontFreeType::create(DEJAVU, 16, c.glyphs, c.custom);
        ASSERT_NE(font, nullptr);
        FontAtlas* atlas = font->createFontAtlas();
        ASSERT_NE(atlas, nullptr);
        // One reference, the caller's, must remain after the predefined glyphs are drawn, so that
        // a single release frees the atlas.
        EXPECT_EQ(atlas->getReferenceCount(), 1u);
        FontLetterDefinition def;
        if (c.present)
        {
            EXPECT_TRUE(atlas->getLetterDefinitionForChar(c.present, def)) << (int)c.glyphs;
        }
        EXPECT_FALSE(atlas->getLetterDefinitionForChar(c.absent, def)) << (int)c.glyphs;
        atlas->release();
    }
}
