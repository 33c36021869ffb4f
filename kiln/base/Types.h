#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "math/Size.h"
#include "math/Vec3.h"

namespace kiln {

struct Color4B;
struct Color4F;

// Three bytes: red, green, blue.
struct Color3B
{
    constexpr Color3B() : r(0), g(0), b(0) {}
    constexpr Color3B(uint8_t red, uint8_t green, uint8_t blue) : r(red), g(green), b(blue) {}
    // Alpha dropped.
    explicit Color3B(const Color4B& color);
    // Each channel times 255, truncated, low 8 bits kept; alpha dropped.
    explicit Color3B(const Color4F& color);

    bool operator==(const Color3B& right) const;
    // Also requires the right alpha to be 255.
    bool operator==(const Color4B& right) const;
    // Compares each byte / 255 with the float channel; the alpha must be 1.
    bool operator==(const Color4F& right) const;
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    bool operator!=(const Color4B& right) const { return !(*this == right); }
    bool operator!=(const Color4F& right) const { return !(*this == right); }

    uint8_t r;
    uint8_t g;
    uint8_t b;

    static const Color3B WHITE;
    static const Color3B YELLOW;
    static const Color3B BLUE;
    static const Color3B GREEN;
    static const Color3B RED;
    static const Color3B MAGENTA;
    static const Color3B BLACK;
    static const Color3B ORANGE;
    static const Color3B GRAY;
};

// Four bytes: red, green, blue, alpha.
struct Color4B
{
    constexpr Color4B() : r(0), g(0), b(0), a(0) {}
    constexpr Color4B(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : r(red), g(green), b(blue), a(alpha)
    {
    }
    // Alpha 255.
    explicit constexpr Color4B(const Color3B& color) : r(color.r), g(color.g), b(color.b), a(255) {}
    // Each channel times 255, truncated, low 8 bits kept.
    explicit Color4B(const Color4F& color);

    bool operator==(const Color4B& right) const;
    // Also requires this alpha to be 255.
    bool operator==(const Color3B& right) const;
    // Compares each byte with the float channel converted to a byte.
    bool operator==(const Color4F& right) const;
    bool operator!=(const Color4B& right) const { return !(*this == right); }
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    bool operator!=(const Color4F& right) const { return !(*this == right); }

    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;

    static const Color4B WHITE;
    static const Color4B YELLOW;
    static const Color4B BLUE;
    static const Color4B GREEN;
    static const Color4B RED;
    static const Color4B MAGENTA;
    static const Color4B BLACK;
    static const Color4B ORANGE;
    static const Color4B GRAY;
};

// Four floats, nominally 0 to 1: red, green, blue, alpha.
struct Color4F
{
    constexpr Color4F() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr Color4F(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}
    // Each channel / 255, alpha 1.
    explicit Color4F(const Color3B& color);
    // Each channel / 255.
    explicit Color4F(const Color4B& color);

    // Exact float comparison.
    bool operator==(const Color4F& right) const;
    // Compares each float channel converted to a byte; this alpha must be 1.
    bool operator==(const Color3B& right) const;
    // Compares each float channel with the byte / 255.
    bool operator==(const Color4B& right) const;
    bool operator!=(const Color4F& right) const { return !(*this == right); }
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    bool operator!=(const Color4B& right) const { return !(*this == right); }

    float r;
    float g;
    float b;
    float a;

    static const Color4F WHITE;
    static const Color4F YELLOW;
    static const Color4F BLUE;
    static const Color4F GREEN;
    static const Color4F RED;
    static const Color4F MAGENTA;
    static const Color4F BLACK;
    static const Color4F ORANGE;
    static const Color4F GRAY;
};

// The byte and float forms of orange and gray are not conversions of each
// other (127/255 is not 0.5, 0.65 x 255 is 165.75).
inline constexpr Color3B Color3B::WHITE{255, 255, 255};
inline constexpr Color3B Color3B::YELLOW{255, 255, 0};
inline constexpr Color3B Color3B::GREEN{0, 255, 0};
inline constexpr Color3B Color3B::BLUE{0, 0, 255};
inline constexpr Color3B Color3B::RED{255, 0, 0};
inline constexpr Color3B Color3B::MAGENTA{255, 0, 255};
inline constexpr Color3B Color3B::BLACK{0, 0, 0};
inline constexpr Color3B Color3B::ORANGE{255, 127, 0};
inline constexpr Color3B Color3B::GRAY{166, 166, 166};

inline constexpr Color4B Color4B::WHITE{255, 255, 255, 255};
inline constexpr Color4B Color4B::YELLOW{255, 255, 0, 255};
inline constexpr Color4B Color4B::GREEN{0, 255, 0, 255};
inline constexpr Color4B Color4B::BLUE{0, 0, 255, 255};
inline constexpr Color4B Color4B::RED{255, 0, 0, 255};
inline constexpr Color4B Color4B::MAGENTA{255, 0, 255, 255};
inline constexpr Color4B Color4B::BLACK{0, 0, 0, 255};
inline constexpr Color4B Color4B::ORANGE{255, 127, 0, 255};
inline constexpr Color4B Color4B::GRAY{166, 166, 166, 255};

inline constexpr Color4F Color4F::WHITE{1, 1, 1, 1};
inline constexpr Color4F Color4F::YELLOW{1, 1, 0, 1};
inline constexpr Color4F Color4F::GREEN{0, 1, 0, 1};
inline constexpr Color4F Color4F::BLUE{0, 0, 1, 1};
inline constexpr Color4F Color4F::RED{1, 0, 0, 1};
inline constexpr Color4F Color4F::MAGENTA{1, 0, 1, 1};
inline constexpr Color4F Color4F::BLACK{0, 0, 0, 1};
inline constexpr Color4F Color4F::ORANGE{1, 0.5f, 0, 1};
inline constexpr Color4F Color4F::GRAY{0.65f, 0.65f, 0.65f, 1};

// The colour a vertex carries for a node's displayed colour and opacity; when
// the texture's colours are premultiplied the channels are scaled by the
// opacity as well (float factor, truncated).
Color4B vertexColor(const Color3B& color, uint8_t opacity, bool premultiplied);

// Source and destination GL blend factors.
struct BlendFunc
{
    uint32_t src;
    uint32_t dst;

    static const BlendFunc DISABLE;
    static const BlendFunc ALPHA_PREMULTIPLIED;
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;
    static const BlendFunc ADDITIVE;
};

// GL_ONE = 1, GL_ZERO = 0, GL_SRC_ALPHA = 0x302, GL_ONE_MINUS_SRC_ALPHA = 0x303.
inline constexpr BlendFunc BlendFunc::DISABLE{1, 0};
inline constexpr BlendFunc BlendFunc::ALPHA_PREMULTIPLIED{1, 0x303};
inline constexpr BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED{0x302, 0x303};
inline constexpr BlendFunc BlendFunc::ADDITIVE{0x302, 1};

// Texture coordinates.
struct Tex2F
{
    float u = 0.0f;
    float v = 0.0f;
};

// One vertex as GL reads it interleaved: position at 0, colour at 12,
// texture coordinates at 16, stride 24.
struct V3F_C4B_T2F
{
    Vec3 vertices;
    Color4B colors;
    Tex2F texCoords;
};

// A textured quad's corners, drawn as the triangles (tl, bl, tr) and (br, tr, bl).
struct V3F_C4B_T2F_Quad
{
    V3F_C4B_T2F tl;
    V3F_C4B_T2F bl;
    V3F_C4B_T2F tr;
    V3F_C4B_T2F br;
};

static_assert(sizeof(V3F_C4B_T2F) == 24, "vertex is 24 bytes");
static_assert(offsetof(V3F_C4B_T2F, vertices) == 0, "position at 0");
static_assert(offsetof(V3F_C4B_T2F, colors) == 12, "colour at 12");
static_assert(offsetof(V3F_C4B_T2F, texCoords) == 16, "texture coordinates at 16");
static_assert(sizeof(V3F_C4B_T2F_Quad) == 96, "quad is four vertices");
static_assert(offsetof(V3F_C4B_T2F_Quad, br) == 72, "corners in order tl, bl, tr, br");

enum class TextHAlignment : int32_t
{
    LEFT = 0,
    CENTER = 1,
    RIGHT = 2,
};

enum class TextVAlignment : int32_t
{
    TOP = 0,
    CENTER = 1,
    BOTTOM = 2,
};

struct FontShadow
{
    bool _shadowEnabled = false;
    Size _shadowOffset;
    float _shadowBlur = 0.0f;
    float _shadowOpacity = 0.0f;
};

struct FontStroke
{
    bool _strokeEnabled = false;
    Color3B _strokeColor = Color3B::BLACK;
    uint8_t _strokeAlpha = 255;
    float _strokeSize = 0.0f;
};

// System-font text rendered into a texture.
struct FontDefinition
{
    // A font family name or a font file.
    std::string _fontName;
    int32_t _fontSize = 0;
    TextHAlignment _alignment = TextHAlignment::CENTER;
    TextVAlignment _vertAlignment = TextVAlignment::TOP;
    // Zero means the text's own extent.
    Size _dimensions;
    Color3B _fontFillColor = Color3B::WHITE;
    uint8_t _fontAlpha = 255;
    FontShadow _shadow;
    FontStroke _stroke;
};

extern const std::string STD_STRING_EMPTY;

} // namespace kiln
