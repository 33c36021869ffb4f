#pragma once

namespace kiln {

// Easing curves as pure functions of a normalised time. Most map 0 to 0 and
// 1 to 1; none clamps its input, so a time outside 0..1 runs through the same
// formula.
namespace tweenfunc {

// Numbers the curves for tweenTo. Any int may be passed: numbers outside
// -1..30 select the sine in-out curve.
enum TweenType : int
{
    CUSTOM_EASING = -1,
    Linear,
    Sine_EaseIn,
    Sine_EaseOut,
    Sine_EaseInOut,
    Quad_EaseIn,
    Quad_EaseOut,
    Quad_EaseInOut,
    Cubic_EaseIn,
    Cubic_EaseOut,
    Cubic_EaseInOut,
    Quart_EaseIn,
    Quart_EaseOut,
    Quart_EaseInOut,
    Quint_EaseIn,
    Quint_EaseOut,
    Quint_EaseInOut,
    Expo_EaseIn,
    Expo_EaseOut,
    Expo_EaseInOut,
    Circ_EaseIn,
    Circ_EaseOut,
    Circ_EaseInOut,
    Elastic_EaseIn,
    Elastic_EaseOut,
    Elastic_EaseInOut,
    Back_EaseIn,
    Back_EaseOut,
    Back_EaseInOut,
    Bounce_EaseIn,
    Bounce_EaseOut,
    Bounce_EaseInOut,
};

// The curve numbered type. easingParam is caller-owned and may be null: the
// custom curve reads the y values of four control points from elements 1, 3,
// 5 and 7; the elastic curves read their period from element 0 (0.3 when
// null).
float tweenTo(float time, TweenType type, float* easingParam);

float linear(float time);

float sineEaseIn(float time);
float sineEaseOut(float time);
float sineEaseInOut(float time);

float quadEaseIn(float time);
float quadEaseOut(float time);
float quadEaseInOut(float time);
// The same curves as quadEaseIn, quadEaseOut and quadEaseInOut.
float quadraticIn(float time);
float quadraticOut(float time);
float quadraticInOut(float time);

float cubicEaseIn(float time);
float cubicEaseOut(float time);
float cubicEaseInOut(float time);

float quartEaseIn(float time);
float quartEaseOut(float time);
float quartEaseInOut(float time);

float quintEaseIn(float time);
float quintEaseOut(float time);
float quintEaseInOut(float time);

// expoEaseIn ends at 0.999, not 1; expoEaseInOut special-cases neither end.
float expoEaseIn(float time);
float expoEaseOut(float time);
float expoEaseInOut(float time);

float circEaseIn(float time);
float circEaseOut(float time);
float circEaseInOut(float time);

// period is the oscillation's period in units of time. The in and out curves
// divide by it; only the in-out curve replaces 0 (by 0.45).
float elasticEaseIn(float time, float period);
float elasticEaseOut(float time, float period);
float elasticEaseInOut(float time, float period);

float backEaseIn(float time);
float backEaseOut(float time);
float backEaseInOut(float time);

// Four parabolic arcs rising to 1: the bounce curves are built from it.
float bounceTime(float time);
float bounceEaseIn(float time);
float bounceEaseOut(float time);
float bounceEaseInOut(float time);

// Power curves: time^rate, time^(1/rate), and the two halves joined.
float easeIn(float time, float rate);
float easeOut(float time, float rate);
float easeInOut(float time, float rate);

// The cubic Bezier polynomial of the four values a, b, c, d at parameter t.
float bezieratFunction(float a, float b, float c, float d, float t);
// A cubic Bezier through the y values of the eight floats at easingParam,
// with the time as the curve parameter; null easingParam: the time itself.
float customEase(float time, float* easingParam);

} // namespace tweenfunc
} // namespace kiln
