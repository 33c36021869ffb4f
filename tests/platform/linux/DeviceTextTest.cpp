/*
 * Renders short texts to pixel buffers through the platform's device interface and judges them by
 * size, by colour and by where the visible pixels lie. A small helper gathers the buffer and its
 * output parameters into one value, and another scans that value for the bounds of its ink.
 * Expected positions come from a second rendering or from the font renderer's own measurement, so
 * the tests do not depend on the metrics of the installed fonts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "base/Types.h"
#include "platform/Device.h"
#include "platform/linux/SystemFontRenderer.h"

using kiln::Device;
using kiln::FontDefinition;

namespace {

// The sizes start at -1, which no rendering gives, so outputs left untouched can be told from real
// ones.
struct Rendered
{
    kiln::Data data;
    int width = -1;
    int height = -1;
    bool premultiplied = false;
};

Rendered renderText(const char* text, const FontDefinition& definition, Device::TextAlign align)
{
    Rendered result;
    result.data = Device::getTextureDataForText(text, definition, align, result.width, result.height,
                                                result.premultiplied);
    return result;
}

// A width and height of 0 ask for the text's own size instead of a box.
FontDefinition definitionOf(const std::string& fontName, int size, float width = 0.0f, float height = 0.0f)
{
    FontDefinition definition;
    definition._fontName = fontName;
    definition._fontSize = size;
    definition._dimensions = kiln::Size(width, height);
    return definition;
}

// Left, top, right and bottom of the pixels that are not clear.
struct Ink
{
    // The limits start inside out, so the first visible pixel sets all four. Without any ink,
    // right stays at INT_MIN.
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
};

Ink inkOf(const Rendered& rendered)
{
    Ink ink;
    for (int y = 0; y < rendered.height; ++y)
    {
        for (int x = 0; x < rendered.width; ++x)
        {
            // Pixels are four bytes each with alpha last, and rows follow one another without
            // padding. In a buffer 200 wide, the pixel at x 3, y 2 has its alpha at (2 x 200 + 3)
            // x 4 + 3 = 1615.
            if (rendered.data.getBytes()[(static_cast<size_t>(y) * rendered.width + x) * 4 + 3] == 0)
                continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

} // namespace

TEST(DeviceText, zeroDimensionsGiveTheMeasuredSize)
{
    auto definition = definitionOf("Helvetica", 24);
    auto rendered = renderText("Word", definition, Device::TextAlign::CENTER);

    kiln::SystemFontRenderer renderer;
    kiln::SystemFontRenderer::Style style;
    style.fontName = "Helvetica";
    style.fontSize = 24;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(renderer.measure("Word", style, width, height));

    EXPECT_EQ(rendered.width, width);
    EXPECT_EQ(rendered.height, height);
    EXPECT_TRUE(rendered.premultiplied);
    EXPECT_EQ(rendered.data.getSize(), static_cast<ssize_t>(width) * height * 4);
    // A buffer of the right size could still be blank; this fails unless some pixel was drawn.
    EXPECT_GE(inkOf(rendered).right, 0);
}

TEST(DeviceText, centreAlignmentCentresTheTextInTheBox)
{
    auto natural = renderText("Word", definitionOf("Arial", 20), Device::TextAlign::CENTER);
    auto boxed = renderText("Word", definitionOf("Arial", 20, 200.0f, 50.0f), Device::TextAlign::CENTER);
    ASSERT_EQ(boxed.width, 200);
    ASSERT_EQ(boxed.height, 50);
    ASSERT_EQ(boxed.data.getSize(), 200 * 50 * 4);

    Ink reference = inkOf(natural);
    Ink ink = inkOf(boxed);
    // Half of the spare room goes before the text: a natural width of 60 would shift it by (200 -
    // 60) / 2 = 70. The checks allow one pixel for rounding.
    int dx = (200 - natural.width) / 2;
    int dy = (50 - natural.height) / 2;
    EXPECT_NEAR(ink.left, reference.left + dx, 1);
    EXPECT_NEAR(ink.right, reference.right + dx, 1);
    EXPECT_NEAR(ink.top, reference.top + dy, 1);
    EXPECT_NEAR(ink.bottom, reference.bottom + dy, 1);
    // Centred in the box as a whole, ink included.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 100.0, natural.width / 4.0);
    // The looser tolerance is needed because ink seldom sits in the exact middle of its line, with
    // room kept for ascenders and descenders.
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 25.0, natural.height / 4.0);
}

TEST(DeviceText, unknownFamilyFallsBackToArial)
{
    auto unknown = renderText("Fallback", definitionOf("fonts/No Such Font.ttf", 18), Device::TextAlign::LEFT);
    auto arial = renderText("Fallback", definitionOf("Arial", 18), Device::TextAlign::LEFT);
    ASSERT_FALSE(unknown.data.isNull());
    ASSERT_EQ(unknown.data.getSize(), arial.data.getSize());
    EXPECT_EQ(unknown.width, arial.width);
    // The sizes were asserted equal above, so the comparison cannot run past the end of the second
    // buffer.
    EXPECT_TRUE(std::equal(unknown.data.getBytes(), unknown.data.getBytes() + unknown.data.getSize(),
                           arial.data.getBytes()));
}

TEST(DeviceText, definitionSetsColourAlphaAndTruncatedDimensions)
{
    // The fractions are dropped and not rounded: 120.9 gives 120 pixels and 40.7 gives 40.
    auto definition = definitionOf("Arial", 20, 120.9f, 40.7f);
    definition._fontFillColor = kiln::Color3B(0, 200, 100);
    definition._fontAlpha = 51;
    auto rendered = renderText("Colour", definition, Device::TextAlign::TOP_LEFT);
    ASSERT_EQ(rendered.width, 120);
    ASSERT_EQ(rendered.height, 40);

    int filled = 0;
    const unsigned char* bytes = rendered.data.getBytes();
    for (ssize_t i = 0; i < rendered.data.getSize(); i += 4)
    {
        // Any pixel that is not clear must carry the full alpha of 51, so edges are expected to be
        // hard, without partial coverage. The colour channels are already multiplied by that
        // alpha.
        if (bytes[i + 3] == 0)
            continue;
        ASSERT_EQ(bytes[i + 0], 0);
        ASSERT_EQ(bytes[i + 1], 40); // 200 x 51 / 255
        ASSERT_EQ(bytes[i + 2], 20); // 100 x 51 / 255
        ASSERT_EQ(bytes[i + 3], 51);
        ++filled;
    }
    // The loop would also pass on a blank image, so a minimum of drawn pixels is required.
    EXPECT_GT(filled, 50);

    // Dimensions that are not positive numbers take the text's own size.
    auto natural = renderText("Colour", definitionOf("Arial", 20), Device::TextAlign::TOP_LEFT);
    auto unusable = renderText("Colour", definitionOf("Arial", 20, NAN, -5.0f), Device::TextAlign::TOP_LEFT);
    EXPECT_EQ(unusable.width, natural.width);
    EXPECT_EQ(unusable.height, natural.height);
}

TEST(DeviceText, nothingToDrawGivesEmptyDataAndLeavesTheOutputs)
{
    struct Case
    {
        const char* text;
        FontDefinition definition;
    };
    // The second case has a usable box and still gives nothing, so a box alone does not produce a
    // blank texture.
    const Case cases[] = {
        {nullptr, definitionOf("Arial", 20)},
        {"", definitionOf("Arial", 20, 100.0f, 20.0f)},
        {"\n", definitionOf("Arial", 20)},
        {"text", FontDefinition()}, // font size 0
    };
    for (const Case& c : cases)
    {
        // The starting values are arbitrary but not 0, so a call that reset its outputs would be
        // noticed.
        int width = 7;
        int height = 9;
        bool premultiplied = false;
        kiln::Data data =
            Device::getTextureDataForText(c.text, c.definition, Device::TextAlign::CENTER, width, height, premultiplied);
        // Streaming a null character pointer is undefined, hence the substitute text for the first
        // case.
        EXPECT_TRUE(data.isNull()) << (c.text ? c.text : "(null)");
        EXPECT_EQ(width, 7);
        EXPECT_EQ(height, 9);
        EXPECT_FALSE(premultiplied);
    }
}
