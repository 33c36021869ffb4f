/*
 * Pins down the exact numbers behind the colour, blend, font and vertex types. Float channels
 * become bytes by scaling with 255, truncating and wrapping, and the comparison tests build on
 * that rule, since a mixed comparison gives a result that depends on which operand stands on the
 * left. The remaining tests fix the named constants and the defaults that a freshly constructed
 * object has.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "base/Types.h"

using kiln::BlendFunc;
using kiln::Color3B;
using kiln::Color4B;
using kiln::Color4F;

// Constant-initialised: usable at compile time, so never seen unset.
static_assert(Color3B::GRAY.r == 166 && Color4B::BLACK.a == 255 && Color4F::ORANGE.g == 0.5f);
static_assert(BlendFunc::ALPHA_NON_PREMULTIPLIED.src == 0x302 && BlendFunc::ADDITIVE.dst == 1);

namespace {
// Channels are compared one by one, so a failure shows which one is off.
void expectBytes(const Color4B& c, int r, int g, int b, int a)
{
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
    EXPECT_EQ(c.a, a);
}
} // namespace

TEST(Types, floatToByteTruncatesAndWraps)
{
    struct Case
    {
        float value;
        int byte;
    };
    // The scaled value is truncated towards zero and its low eight bits are kept. So 1.2 gives
    // 306, which wraps to 50, and -0.1 gives -25.5, then -25, which wraps to 231.
    const Case cases[] = {
        {0.0f, 0},    {0.5f, 127},  {0.999f, 254}, {1.0f, 255},  {1.2f, 50},
        {1.5f, 126},  {-0.1f, 231}, {-1.0f, 1},    {2.0f, 254},
        // Far outside any byte: a defined value instead of an overflowing cast.
        {1e20f, 0},   {-1e20f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Color4B(Color4F(c.value, 0, 0, 1)).r, c.byte) << c.value;
        EXPECT_EQ(Color3B(Color4F(0, 0, c.value, 1)).b, c.byte) << c.value;
    }
    expectBytes(Color4B(Color4F(0.5f, 0.5f, 0.5f, 0.5f)), 127, 127, 127, 127);
}

TEST(Types, conversionsBetweenColourKinds)
{
    const Color4F fromOrange(Color3B::ORANGE);
    EXPECT_EQ(fromOrange.r, 1.0f);
    // The byte constant stores 127 for green, and 127/255 is about 0.498, so converting it does
    // not give back the 0.5 of the float constant.
    EXPECT_EQ(fromOrange.g, 127.0f / 255.0f);
    EXPECT_EQ(fromOrange.a, 1.0f);
    EXPECT_NE(fromOrange, Color4F::ORANGE);

    expectBytes(Color4B(Color3B(1, 2, 3)), 1, 2, 3, 255);
    const Color3B dropped(Color4B(1, 2, 3, 4));
    EXPECT_EQ(dropped, Color3B(1, 2, 3));
    const Color4F fromBytes(Color4B(255, 0, 51, 102));
    // 51/255 is 0.2 and 102/255 is 0.4; float equality here is exact.
    EXPECT_EQ(fromBytes, Color4F(1, 0, 0.2f, 0.4f));
}

TEST(Types, mixedComparisonsAreNotSymmetric)
{
    // The right operand is converted to the type of the left one, so swapping them changes whether
    // bytes or floats are compared.
    const Color3B bytes(128, 0, 0);
    const Color4F floats(0.502f, 0, 0, 1);
    EXPECT_FALSE(bytes == floats);  // 128/255 is not 0.502
    EXPECT_TRUE(floats == bytes);   // 0.502 x 255 truncates to 128
    EXPECT_TRUE(bytes != floats);

    EXPECT_TRUE(Color3B::WHITE == Color4B::WHITE);
    EXPECT_TRUE(Color4B::WHITE == Color3B::WHITE);
    // A colour without alpha counts as fully opaque, so an alpha of 254 is enough to make the two
    // differ.
    EXPECT_FALSE(Color3B::WHITE == Color4B(255, 255, 255, 254));
    EXPECT_FALSE(Color4B(255, 255, 255, 254) == Color3B::WHITE);

    EXPECT_TRUE(Color3B::RED == Color4F::RED);
    EXPECT_FALSE(Color3B::RED == Color4F(1, 0, 0, 0.5f));
    EXPECT_FALSE(Color4F(1, 0, 0, 0.5f) == Color3B::RED);
    // As bytes, 0.5 x 255 = 127.5 truncates to 127 and matches. As floats, 127/255 is not 0.5.
    EXPECT_TRUE(Color4B(127, 0, 0, 255) == Color4F(0.5f, 0, 0, 1));
    EXPECT_FALSE(Color4F(0.5f, 0, 0, 1) == Color4B(127, 0, 0, 255));
    EXPECT_FALSE(Color4F(0.5f, 0, 0, 1) == Color4F(0.5f, 0, 0, 0.999999f));
}

TEST(Types, namedColoursAndBlendFunctions)
{
    EXPECT_EQ(Color3B::GRAY, Color3B(166, 166, 166));
    expectBytes(Color4B::ORANGE, 255, 127, 0, 255);
    // The two grays do not convert into each other: 0.65 x 255 is 165.75, which truncates to 165
    // and not 166.
    EXPECT_EQ(Color4F::GRAY, Color4F(0.65f, 0.65f, 0.65f, 1));
    EXPECT_EQ(Color4F::MAGENTA, Color4F(1, 0, 1, 1));
    EXPECT_EQ(Color3B(), Color3B::BLACK);
    // The default with alpha is fully transparent, not opaque black.
    expectBytes(Color4B(), 0, 0, 0, 0);

    struct Case
    {
        BlendFunc func;
        uint32_t src, dst;
    };
    const Case cases[] = {
        {BlendFunc::DISABLE, 1, 0},
        {BlendFunc::ALPHA_PREMULTIPLIED, 1, 0x303},
        {BlendFunc::ALPHA_NON_PREMULTIPLIED, 0x302, 0x303},
        {BlendFunc::ADDITIVE, 0x302, 1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.func.src, c.src);
        EXPECT_EQ(c.func.dst, c.dst);
    }
}

TEST(Types, defaultFontDefinition)
{
    const kiln::FontDefinition font;
    EXPECT_TRUE(font._fontName.empty());
    EXPECT_EQ(font._fontSize, 0);
    EXPECT_EQ(font._alignment, kiln::TextHAlignment::CENTER);
    EXPECT_EQ(font._vertAlignment, kiln::TextVAlignment::TOP);
    EXPECT_TRUE(font._dimensions.equals(kiln::Size::ZERO));
    EXPECT_EQ(font._fontFillColor, Color3B::WHITE);
    EXPECT_EQ(font._fontAlpha, 255);
    EXPECT_FALSE(font._shadow._shadowEnabled);
    EXPECT_TRUE(font._shadow._shadowOffset.equals(kiln::Size::ZERO));
    EXPECT_FALSE(font._stroke._strokeEnabled);
    EXPECT_EQ(font._stroke._strokeColor, Color3B::BLACK);
    EXPECT_EQ(font._stroke._strokeAlpha, 255);
    EXPECT_EQ(static_cast<int>(kiln::TextHAlignment::RIGHT), 2);
    EXPECT_EQ(static_cast<int>(kiln::TextVAlignment::BOTTOM), 2);
    EXPECT_TRUE(kiln::STD_STRING_EMPTY.empty());
}

TEST(Types, defaultQuadIsAllZero)
{
    // Constructed over non-zero bytes, so only the constructor can zero it.
    alignas(kiln::V3F_C4B_T2F_Quad) unsigned char storage[sizeof(kiln::V3F_C4B_T2F_Quad)];
    std::memset(storage, 0xAB, sizeof(storage));
    // No parentheses after the type: with them, the language itself could zero the object and hide
    // a constructor that does not.
    auto* quad = new (storage) kiln::V3F_C4B_T2F_Quad;
    const unsigned char zeros[sizeof(kiln::V3F_C4B_T2F_Quad)] = {};
    EXPECT_EQ(std::memcmp(storage, zeros, sizeof(zeros)), 0);
    EXPECT_EQ(quad->br.colors.a, 0);
    // Pins the memory layout at 24 bytes from one corner to the next, which code addressing
    // vertices by byte offset relies on.
    EXPECT_EQ(offsetof(kiln::V3F_C4B_T2F_Quad, bl), 24u);
    EXPECT_EQ(offsetof(kiln::V3F_C4B_T2F_Quad, tr), 48u);
}
