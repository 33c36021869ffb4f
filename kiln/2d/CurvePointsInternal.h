#pragma once

// The points of circles, Bezier curves and cardinal splines, shared by the
// draw node and the immediate drawing functions so that both draw the same
// curve for the same arguments.

#include <cmath>
#include <cstdint>

#include "2d/PointArray.h"
#include "math/Vec2.h"

namespace kiln {
namespace curves {

// The full turn in single precision.
constexpr float kFullTurn = 6.2831855f;

// Point i of `segments` around an ellipse; i == segments repeats point 0.
inline Vec2 perimeterPoint(const Vec2& center, float radius, float angle, unsigned int i, unsigned int segments,
                           float scaleX, float scaleY)
{
    const float rads = i * (kFullTurn / segments);
    return Vec2(radius * cosf(rads + angle) * scaleX + center.x, radius * sinf(rads + angle) * scaleY + center.y);
}

// segments + 1 points into out, the destination exactly as the last.
inline void quadBezierPoints(const Vec2& origin, const Vec2& control, const Vec2& destination,
                             unsigned int segments, Vec2* out)
{
    float t = 0.0f;
    for (unsigned int i = 0; i < segments; ++i)
    {
        const float u = 1 - t;
        out[i] = Vec2(u * u * origin.x + 2.0f * u * t * control.x + t * t * destination.x,
                      u * u * origin.y + 2.0f * u * t * control.y + t * t * destination.y);
        t += 1.0f / segments;
    }
    out[segments] = destination;
}

inline void cubicBezierPoints(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                              const Vec2& destination, unsigned int segments, Vec2* out)
{
    float t = 0.0f;
    for (unsigned int i = 0; i < segments; ++i)
    {
        const float u = 1 - t;
        out[i] = Vec2(u * u * u * origin.x + 3.0f * u * u * t * control1.x + 3.0f * u * t * t * control2.x +
                          t * t * t * destination.x,
                      u * u * u * origin.y + 3.0f * u * u * t * control1.y + 3.0f * u * t * t * control2.y +
                          t * t * t * destination.y);
        t += 1.0f / segments;
    }
    out[segments] = destination;
}

// segments + 1 points into out; the curve passes through every control
// point and ends on the last. Needs at least one point and one segment.
inline void cardinalSplinePoints(const PointArray& config, float tension, unsigned int segments, Vec2* out)
{
    const float deltaT = 1.0f / config.count();
    for (unsigned int i = 0; i <= segments; ++i)
    {
        const float dt = static_cast<float>(i) / segments;
        int64_t p;
        float lt;
        if (dt == 1)
        {
            p = config.count() - 1;
            lt = 1;
        }
        else
        {
            p = static_cast<int64_t>(dt / deltaT);
            lt = (dt - deltaT * p) / deltaT;
        }
        out[i] = klCardinalSplineAt(config.getControlPointAtIndex(p - 1), config.getControlPointAtIndex(p),
                                    config.getControlPointAtIndex(p + 1), config.getControlPointAtIndex(p + 2),
                                    tension, lt);
    }
}

} // namespace curves
} // namespace kiln
