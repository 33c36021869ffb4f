/*
 * Converts and compares colours held as bytes or floats and computes vertex colours. Conversions
 * and mixed comparisons with floats share two helpers, one for each direction. The left operand's
 * type picks the direction, so swapping the operands can change the answer: byte 127 equals float
 * 0.5 with the byte colour on the left (127.5 is truncated), but not with the float colour on the
 * left (127/255 is about 0.498).
 */
#include "base/Types.h"

#include <cmath>

namespace kiln {

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what makes this one shared.
const std::string STD_STRING_EMPTY;

namespace {

// The float times 255, truncated toward zero, of which only the low 8 bits
// are kept: no rounding and no clamping (1.5 gives 126, -0.1 gives 231).
uint8_t colorByteFromFloat(float value)
{
    const float scaled = std::trunc(value * 255.0f);
    // Floats of magnitude 2^31 and above are multiples of 256, so their low
    // byte is 0; NaN gives 0 too. Checked first, as the int cast would overflow.
    if (!(std::fabs(scaled) < 2147483648.0f))
        return 0;
    // The cast goes through int32_t because converting a negative float straight to an unsigned
    // type is undefined. For -0.1, -25 becomes 0xFFFFFFE7 and the low byte is 231.
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFu);
}

float colorFloatFromByte(uint8_t value)
{
    return value / 255.0f;
}

} // namespace

Color3B::Color3B(const Color4B& color) : r(color.r), g(color.g), b(color.b)
{
}

Color3B::Color3B(const Color4F& color)
    : r(colorByteFromFloat(color.r)), g(colorByteFromFloat(color.g)), b(colorByteFromFloat(color.b))
{
}

bool Color3B::operator==(const Color3B& right) const
{
    return r == right.r && g == right.g && b == right.b;
}

bool Color3B::operator==(const Color4B& right) const
{
    return r == right.r && g == right.g && b == right.b && right.a == 255;
}

bool Color3B::operator==(const Color4F& right) const
{
    // Exact comparison works for a Color4F built from the same bytes, as both sides come from the
    // same division.
    return right.a == 1.0f && colorFloatFromByte(r) == right.r && colorFloatFromByte(g) == right.g &&
           colorFloatFromByte(b) == right.b;
}

Color4B::Color4B(const Color4F& color)
    : r(colorByteFromFloat(color.r)), g(colorByteFromFloat(color.g)), b(colorByteFromFloat(color.b)),
      a(colorByteFromFloat(color.a))
{
}

bool Color4B::operator==(const Color4B& right) const
{
    return r == right.r && g == right.g && b == right.b && a == right.a;
}

bool Color4B::operator==(const Color3B& right) const
{
    return r == right.r && g == right.g && b == right.b && a == 255;
}

bool Color4B::operator==(const Color4F& right) const
{
    // Many floats match one byte, and values outside 0 to 1 wrap: 1.5 equals byte 126.
    return r == colorByteFromFloat(right.r) && g == colorByteFromFloat(right.g) &&
           b == colorByteFromFloat(right.b) && a == colorByteFromFloat(right.a);
}

Color4F::Color4F(const Color3B& color)
    : r(colorFloatFromByte(color.r)), g(colorFloatFromByte(color.g)), b(colorFloatFromByte(color.b)), a(1.0f)
{
}

Color4F::Color4F(const Color4B& color)
    : r(colorFloatFromByte(color.r)), g(colorFloatFromByte(color.g)), b(colorFloatFromByte(color.b)),
      a(colorFloatFromByte(color.a))
{
}

bool Color4F::operator==(const Color4F& right) const
{
    return r == right.r && g == right.g && b == right.b && a == right.a;
}

bool Color4F::operator==(const Color3B& right) const
{
    // Alpha is compared as a float, so 0.999 fails here although the colour channels are compared
    // as bytes.
    return a == 1.0f && colorByteFromFloat(r) == right.r && colorByteFromFloat(g) == right.g &&
           colorByteFromFloat(b) == right.b;
}

bool Color4F::operator==(const Color4B& right) const
{
    return r == colorFloatFromByte(right.r) && g == colorFloatFromByte(right.g) &&
           b == colorFloatFromByte(right.b) && a == colorFloatFromByte(right.a);
}

Color4B vertexColor(const Color3B& color, uint8_t opacity, bool premultiplied)
{
    Color4B result(color.r, color.g, color.b, opacity);
    if (premultiplied)
    {
        // At most 1, so the products stay within a byte. Opacity 128 gives about 0.502 and turns
        // 200 into 100; opacity 255 changes nothing. Alpha itself is not scaled.
        const float factor = opacity / 255.0f;
        result.r = static_cast<uint8_t>(result.r * factor);
        result.g = static_cast<uint8_t>(result.g * factor);
        result.b = static_cast<uint8_t>(result.b * factor);
    }
    return result;
}

} // namespace kiln
