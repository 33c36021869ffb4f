/*
 * Checks the easing functions in tweenfunc and tweenTo, which selects one of them by type number.
 * A table gives each curve's type, function and expected values at a shared set of times; the
 * first test holds the function to those values within a tolerance, then holds tweenTo to the
 * function exactly. The later tests cover what the table does not: exact end values, times outside
 * 0 to 1, zero or missing parameters, unknown type numbers, and the power and Bezier curves.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "2d/TweenFunction.h"

namespace tweenfunc = kiln::tweenfunc;
using tweenfunc::TweenType;

namespace {

// Each time is matched by position with a value in every expected row, so changing one means
// recomputing that column throughout the table.
constexpr std::array<float, 7> kTimes = {0.0f, 0.2f, 0.35f, 0.5f, 0.8f, 0.95f, 1.0f};

// Expected values are the curves' formulas evaluated in double precision;
// the single-precision results may differ from them in the last bits only.
constexpr float kTolerance = 2e-6f;

struct CurveCase
{
    const char* name;
    // Also indexes typeSeen in the first test, which has room for 0 to 30.
    TweenType type;
    // The elastic period handed to tweenTo; 0 hands it no parameters.
    float period;
    // Takes the time alone. The elastic functions need a period as well, so their rows hold a
    // wrapper or lambda that fixes it.
    std::function<float(float)> curve;
    std::array<float, 7> expected;
};

// The 0.3 in these three wrappers has to equal the period tweenTo uses when it gets no parameters,
// because their rows compare the two results exactly.
float elasticIn(float t) { return tweenfunc::elasticEaseIn(t, 0.3f); }
float elasticOut(float t) { return tweenfunc::elasticEaseOut(t, 0.3f); }
float elasticInOut(float t) { return tweenfunc::elasticEaseInOut(t, 0.3f); }

const std::vector<CurveCase>& curveCases()
{
    using namespace tweenfunc;
    // Built on the first call and shared afterwards. To check or extend a row, evaluate the curve
    // at each time: quadEaseOut at 0.35 is 0.35 * (2 - 0.35) = 0.5775, its third value.
    static const std::vector<CurveCase> cases = {
        {"linear", Linear, 0, linear, {0.0f, 0.2f, 0.35f, 0.5f, 0.8f, 0.95f, 1.0f}},
        {"sineEaseIn", Sine_EaseIn, 0, sineEaseIn, {0.0f, 0.0489434837f, 0.147359836f, 0.292893219f, 0.690983006f, 0.921540904f, 1.0f}},
        {"sineEaseOut", Sine_EaseOut, 0, sineEaseOut, {0.0f, 0.309016994f, 0.522498565f, 0.707106781f, 0.951056516f, 0.996917334f, 1.0f}},
        {"sineEaseInOut", Sine_EaseInOut, 0, sineEaseInOut, {0.0f, 0.0954915028f, 0.27300475f, 0.5f, 0.904508497f, 0.99384417f, 1.0f}},
        {"quadEaseIn", Quad_EaseIn, 0, quadEaseIn, {0.0f, 0.04f, 0.1225f, 0.25f, 0.64f, 0.9025f, 1.0f}},
        {"quadEaseOut", Quad_EaseOut, 0, quadEaseOut, {0.0f, 0.36f, 0.5775f, 0.75f, 0.96f, 0.9975f, 1.0f}},
        {"quadEaseInOut", Quad_EaseInOut, 0, quadEaseInOut, {0.0f, 0.08f, 0.245f, 0.5f, 0.92f, 0.995f, 1.0f}},
        {"cubicEaseIn", Cubic_EaseIn, 0, cubicEaseIn, {0.0f, 0.008f, 0.042875f, 0.125f, 0.512f, 0.857375f, 1.0f}},
        {"cubicEaseOut", Cubic_EaseOut, 0, cubicEaseOut, {0.0f, 0.488f, 0.725375f, 0.875f, 0.992f, 0.999875f, 1.0f}},
        {"cubicEaseInOut", Cubic_EaseInOut, 0, cubicEaseInOut, {0.0f, 0.032f, 0.1715f, 0.5f, 0.968f, 0.9995f, 1.0f}},
        {"quartEaseIn", Quart_EaseIn, 0, quartEaseIn, {0.0f, 0.0016f, 0.01500625f, 0.0625f, 0.4096f, 0.81450625f, 1.0f}},
        {"quartEaseOut", Quart_EaseOut, 0, quartEaseOut, {0.0f, 0.5904f, 0.82149375f, 0.9375f, 0.9984f, 0.99999375f, 1.0f}},
        {"quartEaseInOut", Quart_EaseInOut, 0, quartEaseInOut, {0.0f, 0.0128f, 0.12005f, 0.5f, 0.9872f, 0.99995f, 1.0f}},
        {"quintEaseIn", Quint_EaseIn, 0, quintEaseIn, {0.0f, 0.00032f, 0.0052521875f, 0.03125f, 0.32768f, 0.773780937f, 1.0f}},
        {"quintEaseOut", Quint_EaseOut, 0, quintEaseOut, {0.0f, 0.67232f, 0.883970937f, 0.96875f, 0.99968f, 0.999999688f, 1.0f}},
        {"quintEaseInOut", Quint_EaseInOut, 0, quintEaseInOut, {0.0f, 0.00512f, 0.084035f, 0.5f, 0.99488f, 0.999995f, 1.0f}},
        {"expoEaseIn", Expo_EaseIn, 0, expoEaseIn, {0.0f, 0.00290625f, 0.0100485435f, 0.03025f, 0.249f, 0.706106781f, 0.999f}},
        {"expoEaseOut", Expo_EaseOut, 0, expoEaseOut, {0.0f, 0.75f, 0.911611652f, 0.96875f, 0.99609375f, 0.998618932f, 1.0f}},
        {"expoEaseInOut", Expo_EaseInOut, 0, expoEaseInOut, {0.00048828125f, 0.0078125f, 0.0625f, 0.5f, 0.9921875f, 0.999023438f, 0.999511719f}},
        {"circEaseIn", Circ_EaseIn, 0, circEaseIn, {0.0f, 0.0202041029f, 0.0632503002f, 0.133974596f, 0.4f, 0.6877501f, 1.0f}},
        {"circEaseOut", Circ_EaseOut, 0, circEaseOut, {0.0f, 0.6f, 0.759934208f, 0.866025404f, 0.979795897f, 0.998749218f, 1.0f}},
        {"circEaseInOut", Circ_EaseInOut, 0, circEaseInOut, {0.0f, 0.0417424305f, 0.142928579f, 0.5f, 0.958257569f, 0.997493719f, 1.0f}},
        {"elasticEaseIn", Elastic_EaseIn, 0, elasticIn, {0.0f, -0.001953125f, 0.00552427173f, -0.015625f, -0.125f, 0.353553391f, 1.0f}},
        {"elasticEaseOut", Elastic_EaseOut, 0, elasticOut, {0.0f, 1.125f, 0.955805826f, 1.015625f, 1.00195312f, 0.999309466f, 1.0f}},
        {"elasticEaseInOut", Elastic_EaseInOut, 0, elasticInOut, {0.0f, 0.0078125f, 0.0625f, 0.5f, 0.9921875f, 0.999023438f, 1.0f}},
        {"elasticEaseIn period 0.5", Elastic_EaseIn, 0.5f, [](float t) { return elasticEaseIn(t, 0.5f); },
         {0.0f, -0.00316022263f, -0.00341418769f, 0.03125f, -0.202254249f, 0.572061403f, 1.0f}},
        {"elasticEaseOut period 0.5", Elastic_EaseOut, 0.5f, [](float t) { return elasticEaseOut(t, 0.5f); },
         {0.0f, 1.20225425f, 1.0273135f, 0.96875f, 1.00316022f, 0.998882693f, 1.0f}},
        {"elasticEaseInOut period 0.5", Elastic_EaseInOut, 0.5f, [](float t) { return elasticEaseInOut(t, 0.5f); },
         {0.0f, 0.00241419527f, -0.0505635621f, 0.5f, 0.997585805f, 0.999698226f, 1.0f}},
        {"backEaseIn", Back_EaseIn, 0, backEaseIn, {0.0f, -0.04645056f, -0.0926133075f, -0.0876975f, 0.29419776f, 0.780591202f, 1.0f}},
        {"backEaseOut", Back_EaseOut, 0, backEaseOut, {0.0f, 0.70580224f, 0.976996142f, 1.0876975f, 1.04645056f, 1.00391625f, 1.0f}},
        {"backEaseInOut", Back_EaseInOut, 0, backEaseInOut, {0.0f, -0.092555656f, -0.0192258483f, 0.5f, 1.09255566f, 1.01117709f, 1.0f}},
        {"bounceEaseIn", Bounce_EaseIn, 0, bounceEaseIn, {0.0f, 0.06f, 0.16734375f, 0.234375f, 0.6975f, 0.98109375f, 1.0f}},
        {"bounceEaseOut", Bounce_EaseOut, 0, bounceEaseOut, {0.0f, 0.3025f, 0.92640625f, 0.765625f, 0.94f, 0.98453125f, 1.0f}},
        {"bounceEaseInOut", Bounce_EaseInOut, 0, bounceEaseInOut, {0.0f, 0.11375f, 0.1596875f, 0.5f, 0.88625f, 0.9940625f, 1.0f}},
    };
    return cases;
}

} // namespace

TEST(TweenFunction, everyCurveHasItsValuesByNameAndByNumber)
{
    // One flag for each type number from 0 to 30. The size here and the bound of the closing loop
    // have to change together.
    std::vector<bool> typeSeen(31, false);
    for (const CurveCase& test : curveCases())
    {
        SCOPED_TRACE(test.name);
        typeSeen[test.type] = true;
        float period = test.period;
        for (size_t i = 0; i < kTimes.size(); ++i)
        {
            float t = kTimes[i];
            SCOPED_TRACE(t);
            EXPECT_NEAR(test.curve(t), test.expected[i], kTolerance);
            // Both sides run the same float code, so they must agree to the last bit; a tolerance
            // could hide a wrong default period or a neighbouring curve.
            EXPECT_EQ(tweenfunc::tweenTo(t, test.type, period != 0 ? &period : nullptr), test.curve(t));
        }
    }
    // Without this check, a type whose row was forgotten would go untested unnoticed.
    for (int type = 0; type <= 30; ++type)
        EXPECT_TRUE(typeSeen[type]) << "no case for curve " << type;
}

TEST(TweenFunction, endsThatAreNotZeroAndOne)
{
    // The exponential alone would give 2^-10 - 0.001 = -0.0000234 at time 0, so an exact 0 means
    // that this end is handled apart. The other end is not: 2^0 - 0.001 leaves 0.999.
    EXPECT_EQ(tweenfunc::expoEaseIn(0.0f), 0.0f);
    EXPECT_EQ(tweenfunc::expoEaseIn(1.0f), 0.9990000128746033f);
    EXPECT_EQ(tweenfunc::expoEaseOut(0.0f), 0.0f);
    EXPECT_EQ(tweenfunc::expoEaseOut(1.0f), 1.0f);
    // The in-out curve keeps its formula at both ends: half of 2^-10 at time 0, and 1 minus the
    // same amount at time 1.
    EXPECT_EQ(tweenfunc::expoEaseInOut(0.0f), 0.00048828125f);
    EXPECT_EQ(tweenfunc::expoEaseInOut(1.0f), 0.99951171875f);
    EXPECT_EQ(tweenfunc::bounceTime(0.0f), 0.0f);
    EXPECT_EQ(tweenfunc::bounceTime(1.0f), 1.0f);

    // Whatever the period, the ends are exact. The damped sine alone would miss them: with period
    // 0.3, elasticEaseIn at 0 would be -0.5 * 2^-10, about -0.000488.
    for (float period : {0.0f, 0.3f, 0.45f, 2.0f})
    {
        SCOPED_TRACE(period);
        for (auto curve : {tweenfunc::elasticEaseIn, tweenfunc::elasticEaseOut, tweenfunc::elasticEaseInOut})
        {
            EXPECT_EQ(curve(0.0f, period), 0.0f);
            EXPECT_EQ(curve(1.0f, period), 1.0f);
        }
    }
}

// The first value below is about 8.5 steps of 2^-24, the spacing of floats just under 1. A root
// rounded to float can only fall on a whole step, here the ninth, and 9 / 8.5 is the 6% mentioned
// below.
TEST(TweenFunction, circleCurvesTakeTheirRootInDoublePrecision)
{
    // Near the ends a float root loses most of the small result: at 0.001 a
    // single-precision circEaseIn is 6% too high.
    EXPECT_EQ(tweenfunc::circEaseIn(0.001f), 0x1.100004p-21f);
    EXPECT_EQ(tweenfunc::circEaseInOut(0.001f), 0x1.0c0012p-20f);
    // 0.507 lies just past the middle, so the second half of the in-out curve is pinned too.
    EXPECT_EQ(tweenfunc::circEaseInOut(0.507f), 0x1.2aafdap-1f);
}

// A period of 0 given to elasticEaseInOut means 0.45, while tweenTo without parameters uses 0.3.
// The literal 0.45000002f is exactly 0.3f * 1.5f, one float step above 0.45f, which matters in an
// exact comparison.
TEST(TweenFunction, elasticInOutReplacesAZeroPeriodButNotAMissingOne)
{
    for (float t : {0.1f, 0.3f, 0.6f, 0.9f})
    {
        SCOPED_TRACE(t);
        EXPECT_EQ(tweenfunc::elasticEaseInOut(t, 0.0f), tweenfunc::elasticEaseInOut(t, 0.45000002f));
        EXPECT_EQ(tweenfunc::tweenTo(t, tweenfunc::Elastic_EaseInOut, nullptr),
                  tweenfunc::elasticEaseInOut(t, 0.3f));
        // Shows that these times tell the two periods apart. At 0.5 the curve is 0.5 for either
        // period, so the checks above would prove nothing there.
        EXPECT_NE(tweenfunc::elasticEaseInOut(t, 0.3f), tweenfunc::elasticEaseInOut(t, 0.45000002f));
    }
}

TEST(TweenFunction, unknownNumbersFallBackToSineInOut)
{
    // The nearest numbers tried on each side of the table's 0 to 30, then two far off. Of the
    // times, 0.3 does the real work, since linear would also pass at 0 and 1.
    for (int type : {-2, 31, 1000, -1000})
    {
        SCOPED_TRACE(type);
        for (float t : {0.0f, 0.3f, 1.0f})
            EXPECT_EQ(tweenfunc::tweenTo(t, static_cast<TweenType>(type), nullptr), tweenfunc::sineEaseInOut(t));
    }
}

TEST(TweenFunction, backCurvesOvershootBothWays)
{
    // The out curve is the in curve turned about the middle, 1 - in(1 - t), so the dip to -0.1 at
    // 0.42 returns as a peak of 1.1 at 0.58.
    EXPECT_NEAR(tweenfunc::backEaseIn(0.42f), -0.1f, 0.005f);
    EXPECT_NEAR(tweenfunc::backEaseOut(0.58f), 1.1f, 0.005f);
    // The in-out curve has the larger overshoot, so it dips as deep in half
    // the time.
    EXPECT_NEAR(tweenfunc::backEaseInOut(0.24f), -0.1f, 0.005f);
    EXPECT_NEAR(tweenfunc::backEaseInOut(0.76f), 1.1f, 0.005f);
}

// Times beyond the ends continue the curve's formula: quadEaseIn at 2 gives 4, where a clamped
// time would give 1. A caller that needs the range 0 to 1 has to limit the time itself.
TEST(TweenFunction, timeIsNotClamped)
{
    EXPECT_EQ(tweenfunc::quadEaseIn(2.0f), 4.0f);
    EXPECT_EQ(tweenfunc::linear(-0.5f), -0.5f);
    EXPECT_EQ(tweenfunc::cubicEaseIn(-1.0f), -1.0f);
    EXPECT_EQ(tweenfunc::tweenTo(1.5f, tweenfunc::Quad_EaseIn, nullptr), 2.25f);
}

TEST(TweenFunction, quadraticNamesAreTheQuadCurves)
{
    for (float t : {0.0f, 0.13f, 0.5f, 0.77f, 1.0f})
    {
        EXPECT_EQ(tweenfunc::quadraticIn(t), tweenfunc::quadEaseIn(t));
        EXPECT_EQ(tweenfunc::quadraticOut(t), tweenfunc::quadEaseOut(t));
        EXPECT_EQ(tweenfunc::quadraticInOut(t), tweenfunc::quadEaseInOut(t));
    }
}

TEST(TweenFunction, powerCurves)
{
    for (float t : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f})
    {
        SCOPED_TRACE(t);
        EXPECT_FLOAT_EQ(tweenfunc::easeIn(t, 1.0f), t);
        EXPECT_FLOAT_EQ(tweenfunc::easeOut(t, 1.0f), t);
        EXPECT_FLOAT_EQ(tweenfunc::easeInOut(t, 1.0f), t);
        // An out curve is the in curve with the reciprocal rate, hence the exact match.
        EXPECT_EQ(tweenfunc::easeOut(t, 3.0f), tweenfunc::easeIn(t, 1.0f / 3.0f));
    }
    // With rate 2 these are 0.5^2, the square root of 0.25, and for the in-out curve 0.5 * 0.5^2 =
    // 0.125 in the first half and 1 - 0.125 in the second.
    EXPECT_FLOAT_EQ(tweenfunc::easeIn(0.5f, 2.0f), 0.25f);
    EXPECT_FLOAT_EQ(tweenfunc::easeOut(0.25f, 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(tweenfunc::easeInOut(0.25f, 2.0f), 0.125f);
    EXPECT_FLOAT_EQ(tweenfunc::easeInOut(0.75f, 2.0f), 0.875f);
}

TEST(TweenFunction, bezierCurves)
{
    // The four control values come first and the time last; at times 0 and 1 the outer values
    // return unchanged, whatever the inner ones are.
    EXPECT_EQ(tweenfunc::bezieratFunction(0.3f, 0.9f, -0.4f, 0.7f, 0.0f), 0.3f);
    EXPECT_EQ(tweenfunc::bezieratFunction(0.3f, 0.9f, -0.4f, 0.7f, 1.0f), 0.7f);
    // With the inner values at a third and two thirds the curve is the line.
    EXPECT_NEAR(tweenfunc::bezieratFunction(0.0f, 1.0f / 3, 2.0f / 3, 1.0f, 0.4f), 0.4f, 1e-6f);

    // Without parameters the custom curve is linear, both called directly and through tweenTo.
    EXPECT_EQ(tweenfunc::customEase(0.37f, nullptr), 0.37f);
    EXPECT_EQ(tweenfunc::tweenTo(0.37f, tweenfunc::CUSTOM_EASING, nullptr), 0.37f);
    // Only the y values (odd elements) count; the x values are decoys.
    float params[8] = {9, 0, 9, 0, 9, 1, 9, 1};
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f})
    {
        SCOPED_TRACE(t);
        // With y values 0, 0, 1, 1 the cubic reduces to 3t^2 - 2t^3, so 0.25 gives 0.1875 -
        // 0.03125 = 0.15625.
        EXPECT_NEAR(tweenfunc::customEase(t, params), 3 * t * t - 2 * t * t * t, 1e-6f);
        EXPECT_EQ(tweenfunc::tweenTo(t, tweenfunc::CUSTOM_EASING, params), tweenfunc::customEase(t, params));
    }
}
