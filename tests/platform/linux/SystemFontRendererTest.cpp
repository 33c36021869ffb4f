/*
 * Checks how text is measured, rendered and laid out with fonts installed on Linux. Tests build a
 * style with styleOf, pass it through the fixture's render or measure helpers, which also expect
 * success, and judge positions by reducing a bitmap to the bounds of its painted pixels with
 * inkOf. Expected positions and widths mostly come from other calls to the same renderer, so the
 * tests tolerate differences in glyph metrics. They do need Liberation Sans, DejaVu Sans and
 * IPAGothic to be installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/linux/SystemFontRenderer.h"

using kiln::SystemFontRenderer;

namespace {

// The box around every pixel that is not fully clear, in bitmap rows from the
// top (rows [firstRow, lastRow] only, when given).
struct Ink
{
    // The bounds start inverted so that the first painted pixel replaces all four through min and
    // max. While count is 0 they hold no position, so check count before relying on them.
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
    int count = 0;
};

// Both row limits are inclusive, and a lastRow beyond the bitmap is cut off at its height. The
// returned rows stay in bitmap coordinates and are not counted from firstRow.
Ink inkOf(const SystemFontRenderer::Bitmap& bitmap, int firstRow = 0, int lastRow = INT_MAX)
{
    Ink ink;
    for (int y = firstRow; y < bitmap.height && y <= lastRow; ++y)
    {
        for (int x = 0; x < bitmap.width; ++x)
        {
            // Alpha is the fourth byte of each pixel, and rows follow each other without padding.
            // In a bitmap 10 wide, pixel (2, 1) has its alpha at (1 * 10 + 2) * 4 + 3 = 51. The
            // cast makes the whole index a size_t calculation.
            if (bitmap.pixels[(static_cast<size_t>(y) * bitmap.width + x) * 4 + 3] == 0)
                continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
            ++ink.count;
        }
    }
    return ink;
}

// A zero width or height leaves that side to the size of the text. The default alignment 0x33
// centres both ways, which shows only where the box is larger than the text.
SystemFontRenderer::Style styleOf(const std::string& fontName, int size, int width = 0, int height = 0,
                                  unsigned char align = 0x33)
{
    SystemFontRenderer::Style style;
    style.fontName = fontName;
    style.fontSize = size;
    style.width = width;
    style.height = height;
    style.align = align;
    return style;
}

class SystemFontRendererTest : public ::testing::Test
{
protected:
    // The checks are EXPECT because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one. After a failure the caller therefore still gets a
    // bitmap. The size check guards inkOf, which indexes pixels by width and height alone.
    SystemFontRenderer::Bitmap render(const std::string& text, const SystemFontRenderer::Style& style)
    {
        SystemFontRenderer::Bitmap bitmap;
        EXPECT_TRUE(renderer.render(text, style, bitmap)) << text;
        EXPECT_EQ(bitmap.pixels.size(), static_cast<size_t>(bitmap.width) * bitmap.height * 4) << text;
        return bitmap;
    }

    int measuredWidth(const std::string& text, const SystemFontRenderer::Style& style)
    {
        // A failed measure leaves its outputs alone, so a failure comes back as -1, which no real
        // width equals.
        int width = -1;
        int height = -1;
        EXPECT_TRUE(renderer.measure(text, style, width, height)) << text;
        return width;
    }

    int measuredHeight(const std::string& text, const SystemFontRenderer::Style& style)
    {
        int width = -1;
        int height = -1;
        EXPECT_TRUE(renderer.measure(text, style, width, height)) << text;
        return height;
    }

    // gtest builds a new fixture for each test, so nothing the renderer keeps can pass from one
    // test to another.
    SystemFontRenderer renderer;
};

} // namespace

TEST_F(SystemFontRendererTest, familiesResolveThroughAliasesAndFallBackToArial)
{
    // The names cover a direct match, an alias, an alias in another letter case, file paths
    // reduced to their family, and unknown or empty names that end at the fallback.
    const std::pair<const char*, const char*> cases[] = {
        {"Arial", "Liberation Sans"},
        {"Helvetica", "Liberation Sans"},
        {"helvetica", "Liberation Sans"},
        {"Hiragino Kaku Gothic ProN", "IPAGothic"},
        {"DejaVu Sans", "DejaVu Sans"},
        {"fonts/Hiragino Kaku Gothic ProN.ttf", "IPAGothic"},
        {"No Such Family", "Liberation Sans"},
        {"fonts/Missing Face.ttf", "Liberation Sans"},
        {"", "Liberation Sans"},
    };
    for (const auto& [fontName, family] : cases)
        EXPECT_EQ(renderer.findFamily(fontName), family) << fontName;
}

TEST_F(SystemFontRendererTest, fontFilesOfRegularAndBoldFacesFollowTheSameFamilies)
{
    const struct
    {
        const char* fontName;
        bool bold;
        const char* fileName;
    } cases[] = {
        {"Arial", false, "LiberationSans-Regular.ttf"},
        {"Arial", true, "LiberationSans-Bold.ttf"},
        {"DejaVu Sans", true, "DejaVuSans-Bold.ttf"},
        {"No Such Family", true, "LiberationSans-Bold.ttf"},
    };
    for (const auto& c : cases)
    {
        const std::string file = renderer.findFontFile(c.fontName, c.bold);
        // Only the file name is compared, since the directory of the fonts differs between
        // systems.
        const size_t slash = file.find_last_of('/');
        EXPECT_EQ(slash == std::string::npos ? file : file.substr(slash + 1), c.fileName) << c.fontName;
    }
}

TEST_F(SystemFontRendererTest, familyIsTheLastPathComponentWithoutExtension)
{
    // Dots in directory names do not count as extensions, so "dir.d/Plain" keeps "Plain". A name
    // that begins with its only dot is kept whole, as cutting there would leave nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"Arial", "Arial"},
        {"fonts/Marker Felt.ttf", "Marker Felt"},
        {"/usr/share/a.b/Face.otf", "Face"},
        {"dir.d/Plain", "Plain"},
        {".hidden", ".hidden"},
    };
    for (const auto& [fontName, family] : cases)
        EXPECT_EQ(SystemFontRenderer::familyFromFontName(fontName), family) << fontName;
}

TEST_F(SystemFontRendererTest, zeroDimensionsGiveABitmapOfTheMeasuredSize)
{
    auto style = styleOf("Arial", 20);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(renderer.measure("Hello", style, width, height));
    // Ranges instead of exact numbers let small differences in font version or hinting pass.
    EXPECT_GT(width, 30);
    EXPECT_LT(width, 70);
    EXPECT_GE(height, 20);
    EXPECT_LT(height, 30);

    auto bitmap = render("Hello", style);
    EXPECT_EQ(bitmap.width, width);
    EXPECT_EQ(bitmap.height, height);
    Ink ink = inkOf(bitmap);
    // This must stop the test when it fails, because the bounds below mean nothing without ink.
    ASSERT_GT(ink.count, 50);
    // The text fills its own box from side to side, with room for descenders.
    EXPECT_LE(ink.left, 3);
    EXPECT_GE(ink.right, width - 4);
    // "Hello" has no descenders, so at least the two lowest rows must stay empty.
    EXPECT_LT(ink.bottom, height - 2);
}

TEST_F(SystemFontRendererTest, alignmentCodesPlaceTheTextInTheBox)
{
    auto natural = render("Hello", styleOf("Arial", 20));
    Ink reference = inkOf(natural);
    // The room is what the box leaves over around the text. It is the full shift for right or
    // bottom alignment and is halved for centring.
    int roomX = 200 - natural.width;
    int roomY = 50 - natural.height;

    struct Case
    {
        unsigned char align;
        int x;
        int y;
    };
    // The high digit of the code places the text vertically (1 top, 2 bottom, 3 centre) and the
    // low digit horizontally (1 left, 2 right, 3 centre).
    const Case cases[] = {
        {0x11, 0, 0},         {0x12, roomX, 0},         {0x13, roomX / 2, 0},
        {0x21, 0, roomY},     {0x22, roomX, roomY},     {0x23, roomX / 2, roomY},
        {0x31, 0, roomY / 2}, {0x32, roomX, roomY / 2}, {0x33, roomX / 2, roomY / 2},
    };
    for (const Case& c : cases)
    {
        auto bitmap = render("Hello", styleOf("Arial", 20, 200, 50, c.align));
        EXPECT_EQ(bitmap.width, 200);
        EXPECT_EQ(bitmap.height, 50);
        Ink ink = inkOf(bitmap);
        // An equal pixel count shows that the glyphs were only moved, neither clipped nor redrawn
        // differently. The one pixel of tolerance below covers rounding when the room is odd.
        EXPECT_EQ(ink.count, reference.count) << std::hex << int(c.align);
        EXPECT_NEAR(ink.left, reference.left + c.x, 1) << std::hex << int(c.align);
        EXPECT_NEAR(ink.right, reference.right + c.x, 1) << std::hex << int(c.align);
        EXPECT_NEAR(ink.top, reference.top + c.y, 1) << std::hex << int(c.align);
        EXPECT_NEAR(ink.bottom, reference.bottom + c.y, 1) << std::hex << int(c.align);
    }
}

TEST_F(SystemFontRendererTest, linesAlignWithinTheTextBlock)
{
    auto style = styleOf("Arial", 20, 0, 0, 0x11);
    int lineHeight = measuredHeight("W", style);

    for (unsigned char horizontal : {0x1, 0x2, 0x3})
    {
        style.align = static_cast<unsigned char>(0x10 | horizontal);
        auto bitmap = render("WWWWW\nW", style);
        // The split into two row ranges below is right only if the bitmap is exactly two lines
        // high, so a mismatch ends the test.
        ASSERT_EQ(bitmap.height, 2 * lineHeight);
        Ink wide = inkOf(bitmap, 0, lineHeight - 1);
        Ink narrow = inkOf(bitmap, lineHeight, bitmap.height - 1);
        ASSERT_GT(narrow.count, 0);
        // For centring, left + right is twice the middle of the ink, so a tolerance of 2 on the
        // sums allows one pixel of shift.
        if (horizontal == 0x1)
            EXPECT_NEAR(narrow.left, wide.left, 1);
        else if (horizontal == 0x2)
            EXPECT_NEAR(narrow.right, wide.right, 1);
        else
            EXPECT_NEAR(narrow.left + narrow.right, wide.left + wide.right, 2);
    }
}

TEST_F(SystemFontRendererTest, pixelsArePremultipliedFillColourWithoutAntialiasing)
{
    auto style = styleOf("Helvetica", 24);
    style.red = 255;
    style.green = 128;
    style.blue = 0;
    style.alpha = 128;
    auto bitmap = render("Aliased", style);

    int filled = 0;
    for (size_t i = 0; i < bitmap.pixels.size(); i += 4)
    {
        const unsigned char* p = &bitmap.pixels[i];
        bool clear = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
        // Each channel is scaled by alpha 128 of 255: 255 becomes 128, 128 becomes 64 and 0 stays
        // 0. An antialiased edge would give values between clear and fill and fail the assertion.
        bool fill = p[0] == 128 && p[1] == 64 && p[2] == 0 && p[3] == 128;
        ASSERT_TRUE(clear || fill) << "pixel " << i / 4 << ": " << int(p[0]) << "," << int(p[1]) << ","
                                   << int(p[2]) << "," << int(p[3]);
        filled += fill;
    }
    // Without this a fully clear bitmap would pass the loop.
    EXPECT_GT(filled, 100);
}

TEST_F(SystemFontRendererTest, positiveWidthWrapsAtWordsAndInsideLongWords)
{
    const std::string sentence = "the quick brown fox jumps over the lazy dog";
    auto unbounded = styleOf("Arial", 16);
    int lineHeight = measuredHeight("x", unbounded);
    // On one line the sentence is wider than 200, so the 120 box below has to wrap it.
    EXPECT_GT(measuredWidth(sentence, unbounded), 200);
    EXPECT_EQ(measuredHeight(sentence, unbounded), lineHeight);

    struct Case
    {
        std::string text;
        int width;
        int minLines;
    };
    // The three texts break at blanks, inside a word without blanks, and between Japanese
    // characters. At size 16 a full-width character is 16 wide, so two fit into 40 and the nine
    // characters need at least five lines; minLines is only a lower bound.
    const Case cases[] = {
        {sentence, 120, 3},
        {"WWWWWWWWWWWW", 50, 3},
        {"日本語の回路名です", 40, 3},
    };
    for (const Case& c : cases)
    {
        auto style = styleOf("Arial", 16, c.width, 0, 0x11);
        int width = 0;
        int height = 0;
        ASSERT_TRUE(renderer.measure(c.text, style, width, height)) << c.text;
        EXPECT_LE(width, c.width) << c.text;
        EXPECT_GE(height, c.minLines * lineHeight) << c.text;

        auto bitmap = render(c.text, style);
        // The bitmap takes the full box width even where the measured text is narrower, while the
        // zero height follows the wrapped lines.
        EXPECT_EQ(bitmap.width, c.width) << c.text;
        EXPECT_EQ(bitmap.height, height) << c.text;
        Ink ink = inkOf(bitmap);
        EXPECT_GT(ink.count, 0) << c.text;
        EXPECT_GE(ink.bottom, height - 2 * lineHeight) << "the last line is drawn: " << c.text;
    }

    // Hard breaks start new lines; a final one adds none.
    EXPECT_EQ(measuredHeight("a\nb", unbounded), 2 * lineHeight);
    EXPECT_EQ(measuredHeight("a\r\nb\n", unbounded), 2 * lineHeight);
}

TEST_F(SystemFontRendererTest, charactersMissingFromTheFaceComeFromAnInstalledOne)
{
    // IPAGothic draws full-width characters one em wide; Liberation Sans has
    // none of them, and its missing-glyph mark is narrower.
    auto arial = styleOf("Arial", 20);
    auto gothic = styleOf("Hiragino Kaku Gothic ProN", 20);
    int em = measuredWidth("＊", gothic);
    EXPECT_EQ(em, 20);
    // Equal widths show that the character came from a face with full-width glyphs and not from
    // the narrower missing-glyph mark.
    EXPECT_EQ(measuredWidth("＊", arial), em);
    EXPECT_EQ(measuredWidth("日本語", arial), 3 * em);
    // The widths add up only if the other face is used for the one missing character and
    // "Required" stays in the requested face.
    EXPECT_EQ(measuredWidth("＊Required", arial), em + measuredWidth("Required", arial));
    EXPECT_GE(measuredHeight("＊Required", arial), measuredHeight("＊", gothic));
    EXPECT_GT(inkOf(render("日本語", arial)).count, 50);
}

TEST_F(SystemFontRendererTest, unknownFamilyDrawsAsArial)
{
    auto unknown = render("Fallback", styleOf("No Such Family", 18, 150, 30, 0x31));
    auto arial = render("Fallback", styleOf("Arial", 18, 150, 30, 0x31));
    EXPECT_EQ(unknown.width, arial.width);
    EXPECT_EQ(unknown.height, arial.height);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both buffers of 150 * 30 * 4 =
    // 18000 bytes.
    EXPECT_TRUE(unknown.pixels == arial.pixels);
}

TEST_F(SystemFontRendererTest, nothingToDrawLeavesTheOutputsUntouched)
{
    struct Case
    {
        std::string text;
        int fontSize;
        int boxWidth;
    };
    const Case cases[] = {
        {"", 20, 0},
        {"\n", 20, 0},
        {"\x01", 20, 0},
        {"text", 0, 0},
        {"text", -5, 0},
        // A side that a 16-bit size cannot report.
        {"text", 20, 70000},
    };
    for (const Case& c : cases)
    {
        auto style = styleOf("Arial", c.fontSize, c.boxWidth);
        // Arbitrary marker values: if a refused call wrote to its outputs, they would change.
        int width = 7;
        int height = 9;
        // The oversized case concerns the bitmap, whose width comes from the box, so only render
        // is checked for it.
        if (c.boxWidth == 0)
        {
            EXPECT_FALSE(renderer.measure(c.text, style, width, height)) << c.text;
            EXPECT_EQ(width, 7);
            EXPECT_EQ(height, 9);
        }
        SystemFontRenderer::Bitmap bitmap;
        bitmap.width = 3;
        bitmap.height = 4;
        bitmap.pixels.assign(5, 0xAB);
        EXPECT_FALSE(renderer.render(c.text, style, bitmap)) << c.text << " size " << c.fontSize;
        EXPECT_EQ(bitmap.width, 3);
        EXPECT_EQ(bitmap.height, 4);
        EXPECT_EQ(bitmap.pixels.size(), 5u);
    }
}

TEST_F(SystemFontRendererTest, oneRendererServesChangingSizesAndFamilies)
{
    int small = measuredHeight("Size", styleOf("Arial", 12));
    int large = measuredHeight("Size", styleOf("DejaVu Sans", 36));
    // Measuring the first style again after a larger one in another family shows that no size or
    // face lingers from the call between.
    EXPECT_EQ(measuredHeight("Size", styleOf("Arial", 12)), small);
    EXPECT_GT(large, 2 * small);
    // Malformed UTF-8 still lays out, as replacement characters.
    EXPECT_GT(measuredWidth("ab\xff\xc3", styleOf("Arial", 12)), measuredWidth("ab", styleOf("Arial", 12)));
}

// A caret placed by these boundaries must stand where the drawn text has its
// characters: each boundary at the width of the text before it, lines where
// the drawing wraps and breaks them.
TEST_F(SystemFontRendererTest, characterBoundariesFollowTheDrawnLayout)
{
    auto style = styleOf("DejaVu Sans", 16);
    const std::string prefixes[] = {"a", "a\xC3\xA9", "a\xC3\xA9W", "a\xC3\xA9W "};
    std::vector<SystemFontRenderer::CharacterLine> lines;
    ASSERT_TRUE(renderer.layOutCharacters("a\xC3\xA9W x", style, lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].begin, 0u);
    // Positions count characters, not bytes: "é" takes two bytes, so this text has six bytes but
    // ends at 5. Five characters have six boundaries, counting both line ends, which is why prefix
    // i is compared with boundary i + 1.
    EXPECT_EQ(lines[0].end, 5u);
    ASSERT_EQ(lines[0].boundaryX.size(), 6u);
    EXPECT_EQ(lines[0].boundaryX[0], 0.0);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(lines[0].boundaryX[i + 1], measuredWidth(prefixes[i], style), 1.0) << prefixes[i];
    EXPECT_NEAR(lines[0].height, measuredHeight("a", style), 1.0);

    // "\r\n" is one break: the '\r' takes no room and the next line starts
    // after the '\n'. The wrapped line keeps its hanging blank.
    ASSERT_TRUE(renderer.layOutCharacters("ab\r\ncd", style, lines));
    ASSERT_EQ(lines.size(), 2u);
    // The '\r' at index 2 belongs to the first line, and the '\n' at index 3 to neither, so the
    // next line begins at 4.
    EXPECT_EQ(lines[0].end, 3u);
    EXPECT_EQ(lines[0].boundaryX[2], lines[0].boundaryX[3]);
    EXPECT_EQ(lines[1].begin, 4u);
    EXPECT_EQ(lines[1].end, 6u);
    EXPECT_EQ(lines[1].top, lines[0].height);

    // Two spare pixels let "words" fit but not "wide". Unlike a hard break, wrapping skips no
    // character: the blank at index 5 ends the first line and the second begins at 6.
    auto narrow = styleOf("DejaVu Sans", 16, measuredWidth("words", style) + 2);
    ASSERT_TRUE(renderer.layOutCharacters("words wide", narrow, lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].end, 6u);
    EXPECT_EQ(lines[1].begin, 6u);
    EXPECT_NEAR(lines[1].boundaryX.back(), measuredWidth("wide", style), 1.0);

    // The refused call must leave the two lines of the previous layout in place.
    EXPECT_FALSE(renderer.layOutCharacters("", style, lines));
    EXPECT_EQ(lines.size(), 2u);
}
