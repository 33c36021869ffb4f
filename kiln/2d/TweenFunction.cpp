/*
 * Turns linear progress, normally 0 to 1, into eased progress through a set of stateless curves. A
 * dispatcher picks the curve by type and passes the optional parameter array to the curves that
 * use one; the functions can also be called directly. The "in" curves start slowly and the "out"
 * curves end slowly. The "in-out" curves double the time and join two half-height pieces at 0.5.
 * Results may leave the 0 to 1 range for the elastic and back curves.
 */
#include "2d/TweenFunction.h"

#include <cmath>

// Every curve is pinned to the last bit: the arithmetic is single precision
// in the order written, except where a comment says otherwise. The build
// keeps the compiler from fusing multiply-adds (-ffp-contract=off), which
// would change those bits.

namespace kiln {
namespace tweenfunc {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// With this value the back curve dips to about -0.1 before it rises.
constexpr float kBackOvershoot = 1.70158f;
constexpr float kDefaultElasticPeriod = 0.3f;
// This is 2.75 squared, so the first bounce arc reaches exactly 1 at time 1/2.75 in exact
// arithmetic.
constexpr float kBounceFactor = 7.5625f;

} // namespace

// The parameter array means different things by type: the elastic curves read element 0 as their
// period, while the custom curve reads elements up to index 7 and so needs at least eight floats.
// Null is accepted for every type. A type without a case falls through to the sine in-out curve.
float tweenTo(float time, TweenType type, float* easingParam)
{
    switch (type)
    {
    case CUSTOM_EASING: return customEase(time, easingParam);
    case Linear: return linear(time);
    case Sine_EaseIn: return sineEaseIn(time);
    case Sine_EaseOut: return sineEaseOut(time);
    case Sine_EaseInOut: return sineEaseInOut(time);
    case Quad_EaseIn: return quadEaseIn(time);
    case Quad_EaseOut: return quadEaseOut(time);
    case Quad_EaseInOut: return quadEaseInOut(time);
    case Cubic_EaseIn: return cubicEaseIn(time);
    case Cubic_EaseOut: return cubicEaseOut(time);
    case Cubic_EaseInOut: return cubicEaseInOut(time);
    case Quart_EaseIn: return quartEaseIn(time);
    case Quart_EaseOut: return quartEaseOut(time);
    case Quart_EaseInOut: return quartEaseInOut(time);
    case Quint_EaseIn: return quintEaseIn(time);
    case Quint_EaseOut: return quintEaseOut(time);
    case Quint_EaseInOut: return quintEaseInOut(time);
    case Expo_EaseIn: return expoEaseIn(time);
    case Expo_EaseOut: return expoEaseOut(time);
    case Expo_EaseInOut: return expoEaseInOut(time);
    case Circ_EaseIn: return circEaseIn(time);
    case Circ_EaseOut: return circEaseOut(time);
    case Circ_EaseInOut: return circEaseInOut(time);
    case Elastic_EaseIn:
        return elasticEaseIn(time, easingParam ? easingParam[0] : kDefaultElasticPeriod);
    case Elastic_EaseOut:
        return elasticEaseOut(time, easingParam ? easingParam[0] : kDefaultElasticPeriod);
    case Elastic_EaseInOut:
        return elasticEaseInOut(time, easingParam ? easingParam[0] : kDefaultElasticPeriod);
    case Back_EaseIn: return backEaseIn(time);
    case Back_EaseOut: return backEaseOut(time);
    case Back_EaseInOut: return backEaseInOut(time);
    case Bounce_EaseIn: return bounceEaseIn(time);
    case Bounce_EaseOut: return bounceEaseOut(time);
    case Bounce_EaseInOut: return bounceEaseInOut(time);
    }
    return sineEaseInOut(time);
}

float linear(float time)
{
    return time;
}

float sineEaseIn(float time)
{
    return 1 - cosf(time * kHalfPi);
}

float sineEaseOut(float time)
{
    return sinf(time * kHalfPi);
}

float sineEaseInOut(float time)
{
    // The cosine runs from 1 to -1 over the full range, so the result runs from 0 to 1 with zero
    // slope at both ends.
    return -0.5f * (cosf(kPi * time) - 1);
}

float quadEaseIn(float time)
{
    return time * time;
}

float quadEaseOut(float time)
{
    return -time * (time - 2);
}

float quadEaseInOut(float time)
{
    float u = time * 2;
    if (u < 1)
        return 0.5f * u * u;
    float v = u - 1;
    // Time 0.75 gives u = 1.5 and v = 0.5, hence -0.5 * (-0.75 - 1) = 0.875, the mirror of 0.125
    // at time 0.25.
    return -0.5f * (v * (v - 2) - 1);
}

// The three "quadratic" names forward to the "quad" curves, so both spellings stay identical to
// the bit.
float quadraticIn(float time)
{
    return quadEaseIn(time);
}

float quadraticOut(float time)
{
    return quadEaseOut(time);
}

float quadraticInOut(float time)
{
    return quadEaseInOut(time);
}

float cubicEaseIn(float time)
{
    return time * time * time;
}

float cubicEaseOut(float time)
{
    // u runs from -1 to 0; an odd power keeps its sign, so adding 1 is enough to lift the curve to
    // 0 to 1.
    float u = time - 1;
    return u * u * u + 1;
}

float cubicEaseInOut(float time)
{
    float u = time * 2;
    if (u < 1)
        return 0.5f * u * u * u;
    float v = u - 2;
    return 0.5f * (v * v * v + 2);
}

float quartEaseIn(float time)
{
    return time * time * time * time;
}

float quartEaseOut(float time)
{
    float u = time - 1;
    // The fourth power loses the sign of u, so here the curve is 1 minus the power, unlike the
    // cubic and quintic forms.
    return -(u * u * u * u - 1);
}

float quartEaseInOut(float time)
{
    float u = time * 2;
    if (u < 1)
        return 0.5f * u * u * u * u;
    float v = u - 2;
    return -0.5f * (v * v * v * v - 2);
}

float quintEaseIn(float time)
{
    return time * time * time * time * time;
}

float quintEaseOut(float time)
{
    float u = time - 1;
    return u * u * u * u * u + 1;
}

float quintEaseInOut(float time)
{
    float u = time * 2;
    if (u < 1)
        return 0.5f * u * u * u * u * u;
    float v = u - 2;
    return 0.5f * (v * v * v * v * v + 2);
}

float expoEaseIn(float time)
{
    // The exponential never reaches zero: at time 0 it is 2^-10, about 0.00098. The start is
    // therefore returned exactly, and the 0.001 taken off below keeps the values just after it
    // close to 0.
    if (time == 0)
        return 0;
    return exp2f(10 * (time - 1)) - 0.001f;
}

float expoEaseOut(float time)
{
    // Without this case the end would stop at 1 - 2^-10, about 0.99902.
    if (time == 1)
        return 1;
    return 1 - exp2f(-10 * time);
}

float expoEaseInOut(float time)
{
    float u = time * 2;
    if (u < 1)
        return 0.5f * exp2f(10 * (u - 1));
    return 0.5f * (2 - exp2f(-10 * (u - 1)));
}

// The circle curves other than "out" take the square root and the steps after
// it in double precision, rounding to float once at the end.
float circEaseIn(float time)
{
    // Times outside -1 to 1 make this negative, and the square root then yields NaN.
    float underRoot = 1 - time * time;
    return -static_cast<float>(std::sqrt(static_cast<double>(underRoot)) - 1.0);
}

float circEaseOut(float time)
{
    float u = time - 1;
    return sqrtf(1 - u * u);
}

float circEaseInOut(float time)
{
    float u = time * 2;
    if (u < 1)
    {
        // u stays below 1 in this half and v starts at -1 in the other, so both roots reach 0 at
        // the middle and both pieces meet at 0.5.
        float underRoot = 1 - u * u;
        return static_cast<float>(-0.5 * (std::sqrt(static_cast<double>(underRoot)) - 1.0));
    }
    float v = u - 2;
    float underRoot = 1 - v * v;
    return static_cast<float>(0.5 * (std::sqrt(static_cast<double>(underRoot)) + 1.0));
}

float elasticEaseIn(float time, float period)
{
    // The decaying factor is still 2^-10 at the far end, so the endpoints are returned exactly
    // rather than computed.
    if (time == 0 || time == 1)
        return time;
    float u = time - 1;
    // The quarter-period shift puts the sine at its peak of 1 when u reaches 0, so the wave
    // arrives at the target. The period must not be zero, as it is a divisor.
    return sinf((u + period * -0.25f) * -kPi * 2 / period) * exp2f(10 * u);
}

float elasticEaseOut(float time, float period)
{
    if (time == 0 || time == 1)
        return time;
    return sinf((period * -0.25f + time) * kPi * 2 / period) * exp2f(-10 * time) + 1;
}

float elasticEaseInOut(float time, float period)
{
    if (time == 0 || time == 1)
        return time;
    // Only this elastic curve replaces a zero period, with 0.3 * 1.5 = 0.45.
    if (period == 0)
        period = kDefaultElasticPeriod * 1.5f;
    float u = time * 2 - 1;
    float s = 0.25f * period;
    // At the middle, u = 0 and the wave is -1; the first piece tends to 0.5 there and the second
    // gives -0.5 + 1 = 0.5.
    float wave = sinf((u - s) * kPi * 2 / period);
    if (u < 0)
        return wave * (exp2f(10 * u) * -0.5f);
    return wave * exp2f(-10 * u) * 0.5f + 1;
}

float backEaseIn(float time)
{
    // The bracket is negative until time passes about 0.63, which pulls the value backwards first:
    // time 0.5 gives about -0.088.
    return time * time * ((kBackOvershoot + 1) * time - kBackOvershoot);
}

float backEaseOut(float time)
{
    float u = time - 1;
    return u * u * ((kBackOvershoot + 1) * u + kBackOvershoot) + 1;
}

float backEaseInOut(float time)
{
    // The larger overshoot makes up for the halved height of each piece.
    const float overshoot = kBackOvershoot * 1.525f;
    float u = time * 2;
    if (u < 1)
        return 0.5f * u * u * ((overshoot + 1) * u - overshoot);
    float v = u - 2;
    return 0.5f * v * v * ((overshoot + 1) * v + overshoot) + 1;
}

// The arcs are chosen by comparing the time, widened to double, with the
// double-precision thresholds: a float time of exactly 1/2.75 lies just above
// the first one and so belongs to the second arc.
float bounceTime(float time)
{
    if (time < 1 / 2.75)
        return kBounceFactor * time * time;
    if (time < 2 / 2.75)
    {
        // Each later arc is the same parabola centred on its own lowest point and raised to that
        // floor. Time 0.6 gives u of about 0.0545 and a result of about 0.7725.
        float u = time - 1.5f / 2.75f;
        return kBounceFactor * u * u + 0.75f;
    }
    if (time < 2.5 / 2.75)
    {
        float u = time - 2.25f / 2.75f;
        return kBounceFactor * u * u + 0.9375f;
    }
    float u = time - 2.625f / 2.75f;
    return kBounceFactor * u * u + 0.984375f;
}

float bounceEaseIn(float time)
{
    // The "in" bounce is the "out" bounce turned round in both time and value, so the small
    // bounces come first.
    return 1 - bounceTime(1 - time);
}

float bounceEaseOut(float time)
{
    return bounceTime(time);
}

float bounceEaseInOut(float time)
{
    if (time < 0.5f)
        return 0.5f * (1 - bounceTime(1 - time * 2));
    return 0.5f * bounceTime(time * 2 - 1) + 0.5f;
}

float easeIn(float time, float rate)
{
    return powf(time, rate);
}

float easeOut(float time, float rate)
{
    // The inverse of easeIn for the same non-zero rate: with rate 2, easeIn takes 0.5 to 0.25 and
    // this takes 0.25 back to 0.5.
    return powf(time, 1 / rate);
}

float easeInOut(float time, float rate)
{
    float u = time * 2;
    if (u < 1)
        return 0.5f * powf(u, rate);
    return 1 - 0.5f * powf(2 - u, rate);
}

// The cubes go through powf, the squares are products.
float bezieratFunction(float a, float b, float c, float d, float t)
{
    // The four weights sum to 1, so the result is a at t = 0 and d at t = 1.
    float u = 1 - t;
    return powf(u, 3) * a + 3 * t * (u * u) * b + 3 * (t * t) * u * c + powf(t, 3) * d;
}

float customEase(float time, float* easingParam)
{
    if (!easingParam)
        return time;
    float u = 1 - time;
    // A cubic Bezier over the odd elements only; time serves directly as the curve parameter and
    // the even elements are not read. Values 0, 0, 1, 1 at time 0.25 give 0.140625 + 0.015625 =
    // 0.15625. The cubes are plain products here, so the last bits can differ from
    // bezieratFunction.
    return easingParam[1] * u * u * u + 3 * easingParam[3] * time * u * u
        + 3 * easingParam[5] * time * time * u + easingParam[7] * time * time * time;
}

} // namespace tweenfunc
} // namespace kiln
