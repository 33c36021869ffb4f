/*
 * Checks the easing actions as a table of expectations plus a few special cases. An ease wraps an
 * inner action, bends the time it is given through a curve and hands the result to the inner
 * action's update. The tests use a probe as the inner action, so the times it records can be
 * compared with the tween function called directly. Copies and reverses are recognised by the
 * origin text their probes carry. The last test drives eases through an action manager to check
 * the order of start, update and stop over several frames.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <typeindex>
#include <vector>

#include "2d/ActionEase.h"
#include "2d/ActionManager.h"
#include "2d/Node.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "support/RecordingActions.h"

namespace tweenfunc = kiln::tweenfunc;
using kiln::ActionEase;
using kiln::ActionInterval;

namespace {

// An inner action whose clones and reverses are probes too, each telling how
// it was made; it records what the ease asks of it.
class Probe : public ActionInterval
{
public:
    // The probe is autoreleased, so the pool owns it and a test that needs no further hold on it
    // has nothing to release.
    static Probe* create(float duration, std::string origin = "original")
    {
        auto* probe = new Probe(std::move(origin));
        probe->initWithDuration(duration);
        probe->autorelease();
        return probe;
    }

    // The origin grows with each copy: a clone of a fresh probe reads "clone of original". That
    // text shows whether an ease cloned or reversed its inner action, or passed on the same one.
    Probe* clone() const override { return create(_duration, "clone of " + origin); }
    Probe* reverse() const override { return create(_duration, "reverse of " + origin); }

    // The base call must stay, because it sets the target that the manager test reads back from
    // the inner action.
    void startWithTarget(kiln::Node* target) override
    {
        ++starts;
        ActionInterval::startWithTarget(target);
    }
    // The hook runs before the base stop, so a test can look at the state around the probe at the
    // moment the stop arrives.
    void stop() override
    {
        ++stops;
        if (onStop)
            onStop();
        ActionInterval::stop();
    }
    // Counted to show that an ease bypasses it: an inner action stepped directly would keep a
    // second clock beside that of the ease.
    void step(float dt) override
    {
        ++steps;
        ActionInterval::step(dt);
    }
    // Keeps the raw time and does nothing else, so values outside 0 to 1, which some curves
    // produce, are recorded unchanged.
    void update(float time) override { updates.push_back(time); }

    std::string origin;
    std::vector<float> updates;
    // May be left empty; stop tests it before the call, since calling an empty std::function
    // throws.
    std::function<void()> onStop;
    int starts = 0;
    int stops = 0;
    int steps = 0;

private:
    explicit Probe(std::string madeAs) : origin(std::move(madeAs)) {}
};

class Eases : public ::testing::Test
{
protected:
    // The pool is emptied while the director still exists, so objects whose last reference is the
    // pool's are destroyed before it.
    void TearDown() override
    {
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        kiln::Director::destroyInstance();
    }
};

using Curve = std::function<float(float)>;

// One row of the table: how to build an ease, and which dynamic class and curve the ease and its
// reverse must have. Clones are checked against the same type and curve as the ease itself.
struct EaseCase
{
    const char* name;
    // Must accept a null inner action and return null for it, because the table test calls it that
    // way too.
    std::function<ActionEase*(ActionInterval*)> create;
    std::type_index type;
    Curve curve;
    std::type_index reverseType;
    Curve reverseCurve;
};

// Builds the row for an ease whose create takes just the inner action. The class of the reverse is
// given apart from that of the ease, as some classes reverse to a partner and others to
// themselves.
template <typename Ease, typename Reverse>
EaseCase plain(const char* name, float (*curve)(float), float (*reverseCurve)(float))
{
    return {name, [](ActionInterval* inner) -> ActionEase* { return Ease::create(inner); },
            typeid(Ease), curve, typeid(Reverse), reverseCurve};
}

// Binds the second argument of a two-argument tween function, so curves with a rate or period fit
// the one-argument form. Both values are captured by copy, since the returned curve outlives this
// call.
Curve withParameter(float (*curve)(float, float), float parameter)
{
    return [curve, parameter](float t) { return curve(t, parameter); };
}

std::vector<EaseCase> easeCases()
{
    using namespace kiln;
    return {
        {"EaseIn", [](ActionInterval* inner) -> ActionEase* { return EaseIn::create(inner, 2.0f); },
         typeid(EaseIn), withParameter(tweenfunc::easeIn, 2.0f), typeid(EaseIn), withParameter(tweenfunc::easeIn, 0.5f)},
        {"EaseOut", [](ActionInterval* inner) -> ActionEase* { return EaseOut::create(inner, 4.0f); },
         typeid(EaseOut), withParameter(tweenfunc::easeOut, 4.0f), typeid(EaseOut),
         withParameter(tweenfunc::easeOut, 0.25f)},
        {"EaseInOut", [](ActionInterval* inner) -> ActionEase* { return EaseInOut::create(inner, 3.0f); },
         typeid(EaseInOut), withParameter(tweenfunc::easeInOut, 3.0f), typeid(EaseInOut),
         withParameter(tweenfunc::easeInOut, 3.0f)},
        plain<EaseExponentialIn, EaseExponentialOut>("EaseExponentialIn", tweenfunc::expoEaseIn, tweenfunc::expoEaseOut),
        plain<EaseExponentialOut, EaseExponentialIn>("EaseExponentialOut", tweenfunc::expoEaseOut, tweenfunc::expoEaseIn),
        plain<EaseExponentialInOut, EaseExponentialInOut>("EaseExponentialInOut", tweenfunc::expoEaseInOut,
                                                          tweenfunc::expoEaseInOut),
        plain<EaseSineIn, EaseSineOut>("EaseSineIn", tweenfunc::sineEaseIn, tweenfunc::sineEaseOut),
        plain<EaseSineOut, EaseSineIn>("EaseSineOut", tweenfunc::sineEaseOut, tweenfunc::sineEaseIn),
        plain<EaseSineInOut, EaseSineInOut>("EaseSineInOut", tweenfunc::sineEaseInOut, tweenfunc::sineEaseInOut),
        {"EaseElasticIn", [](ActionInterval* inner) -> ActionEase* { return EaseElasticIn::create(inner); },
         typeid(EaseElasticIn), withParameter(tweenfunc::elasticEaseIn, 0.3f), typeid(EaseElasticOut),
         withParameter(tweenfunc::elasticEaseOut, 0.3f)},
        {"EaseElasticOut", [](ActionInterval* inner) -> ActionEase* { return EaseElasticOut::create(inner, 0.6f); },
         typeid(EaseElasticOut), withParameter(tweenfunc::elasticEaseOut, 0.6f), typeid(EaseElasticIn),
         withParameter(tweenfunc::elasticEaseIn, 0.6f)},
        {"EaseElasticInOut", [](ActionInterval* inner) -> ActionEase* { return EaseElasticInOut::create(inner, 0.0f); },
         typeid(EaseElasticInOut), withParameter(tweenfunc::elasticEaseInOut, 0.0f), typeid(EaseElasticInOut),
         withParameter(tweenfunc::elasticEaseInOut, 0.0f)},
        plain<EaseBounceIn, EaseBounceOut>("EaseBounceIn", tweenfunc::bounceEaseIn, tweenfunc::bounceEaseOut),
        plain<EaseBounceOut, EaseBounceIn>("EaseBounceOut", tweenfunc::bounceEaseOut, tweenfunc::bounceEaseIn),
        plain<EaseBounceInOut, EaseBounceInOut>("EaseBounceInOut", tweenfunc::bounceEaseInOut,
                                                tweenfunc::bounceEaseInOut),
        plain<EaseBackIn, EaseBackOut>("EaseBackIn", tweenfunc::backEaseIn, tweenfunc::backEaseOut),
        plain<EaseBackOut, EaseBackIn>("EaseBackOut", tweenfunc::backEaseOut, tweenfunc::backEaseIn),
        plain<EaseBackInOut, EaseBackInOut>("EaseBackInOut", tweenfunc::backEaseInOut, tweenfunc::backEaseInOut),
        {"EaseBezierAction",
         [](ActionInterval* inner) -> ActionEase* {
             EaseBezierAction* ease = EaseBezierAction::create(inner);
             // Creation gives null for a null inner action, and the control values can only be set
             // on a real ease. The reverse is expected to use the same four values in opposite
             // order.
             if (ease)
                 ease->setBezierParamer(0.0f, 0.2f, 0.8f, 1.0f);
             return ease;
         },
         typeid(EaseBezierAction), [](float t) { return tweenfunc::bezieratFunction(0.0f, 0.2f, 0.8f, 1.0f, t); },
         typeid(EaseBezierAction), [](float t) { return tweenfunc::bezieratFunction(1.0f, 0.8f, 0.2f, 0.0f, t); }},
        plain<EaseQuadraticActionIn, EaseQuadraticActionIn>("EaseQuadraticActionIn", tweenfunc::quadraticIn,
                                                            tweenfunc::quadraticIn),
        plain<EaseQuadraticActionOut, EaseQuadraticActionOut>("EaseQuadraticActionOut", tweenfunc::quadraticOut,
                                                              tweenfunc::quadraticOut),
        plain<EaseQuadraticActionInOut, EaseQuadraticActionInOut>("EaseQuadraticActionInOut",
                                                                  tweenfunc::quadraticInOut, tweenfunc::quadraticInOut),
        plain<EaseQuarticActionIn, EaseQuarticActionIn>("EaseQuarticActionIn", tweenfunc::quartEaseIn,
                                                        tweenfunc::quartEaseIn),
        plain<EaseQuarticActionOut, EaseQuarticActionOut>("EaseQuarticActionOut", tweenfunc::quartEaseOut,
                                                          tweenfunc::quartEaseOut),
        plain<EaseQuarticActionInOut, EaseQuarticActionInOut>("EaseQuarticActionInOut", tweenfunc::quartEaseInOut,
                                                              tweenfunc::quartEaseInOut),
        plain<EaseQuinticActionIn, EaseQuinticActionIn>("EaseQuinticActionIn", tweenfunc::quintEaseIn,
                                                        tweenfunc::quintEaseIn),
        plain<EaseQuinticActionOut, EaseQuinticActionOut>("EaseQuinticActionOut", tweenfunc::quintEaseOut,
                                                          tweenfunc::quintEaseOut),
        plain<EaseQuinticActionInOut, EaseQuinticActionInOut>("EaseQuinticActionInOut", tweenfunc::quintEaseInOut,
                                                              tweenfunc::quintEaseInOut),
        plain<EaseCircleActionIn, EaseCircleActionIn>("EaseCircleActionIn", tweenfunc::circEaseIn,
                                                      tweenfunc::circEaseIn),
        plain<EaseCircleActionOut, EaseCircleActionOut>("EaseCircleActionOut", tweenfunc::circEaseOut,
                                                        tweenfunc::circEaseOut),
        plain<EaseCircleActionInOut, EaseCircleActionInOut>("EaseCircleActionInOut", tweenfunc::circEaseInOut,
                                                            tweenfunc::circEaseInOut),
        plain<EaseCubicActionIn, EaseCubicActionIn>("EaseCubicActionIn", tweenfunc::cubicEaseIn,
                                                    tweenfunc::cubicEaseIn),
        plain<EaseCubicActionOut, EaseCubicActionOut>("EaseCubicActionOut", tweenfunc::cubicEaseOut,
                                                      tweenfunc::cubicEaseOut),
        plain<EaseCubicActionInOut, EaseCubicActionInOut>("EaseCubicActionInOut", tweenfunc::cubicEaseInOut,
                                                          tweenfunc::cubicEaseInOut),
    };
}

// The inner action an ease hands its progress to, with what that action got.
void expectCurve(ActionEase* ease, const Curve& curve, const std::string& innerOrigin)
{
    // Yields null if the ease holds something other than a probe. The failed assertion then leaves
    // this helper, but not the test that called it.
    auto* inner = dynamic_cast<Probe*>(ease->getInnerAction());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->origin, innerOrigin);
    for (float t : {0.0f, 0.1f, 0.35f, 0.5f, 0.8f, 1.0f})
    {
        // The ease is updated directly, without a target or a manager, so the curve is checked
        // apart from any timing.
        ease->update(t);
        ASSERT_FALSE(inner->updates.empty());
        // Compared exactly, not within a tolerance: the ease has to compute the same float as the
        // tween function. The last entry is the one to read, as earlier calls leave theirs in the
        // list.
        EXPECT_EQ(inner->updates.back(), curve(t)) << "at " << t;
    }
}

} // namespace

// Takes each row through creation, reversal and cloning, then through the failures. The original
// is updated before it is copied, so its copies must work from an ease already in use.
TEST_F(Eases, everyEaseHasItsCurveItsCloneAndItsReverseClass)
{
    std::vector<EaseCase> cases = easeCases();
    // Guards the table itself: a row added or lost fails here until the number is changed with it.
    EXPECT_EQ(cases.size(), 34u);
    for (const EaseCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        Probe* inner = Probe::create(2.0f);
        ActionEase* ease = test.create(inner);
        ASSERT_NE(ease, nullptr);
        // The dynamic type is compared, because the factories return a base pointer that would
        // hide a wrong class.
        EXPECT_EQ(std::type_index(typeid(*ease)), test.type);
        EXPECT_EQ(ease->getInnerAction(), inner);
        EXPECT_FLOAT_EQ(ease->getDuration(), 2.0f);
        expectCurve(ease, test.curve, "original");

        ActionEase* reversed = ease->reverse();
        ASSERT_NE(reversed, nullptr);
        EXPECT_EQ(std::type_index(typeid(*reversed)), test.reverseType);
        // The origin proves that reversing the ease also reversed its inner action; the curve
        // alone would not show that.
        expectCurve(reversed, test.reverseCurve, "reverse of original");

        ActionEase* cloned = ease->clone();
        ASSERT_NE(cloned, nullptr);
        EXPECT_EQ(std::type_index(typeid(*cloned)), test.type);
        expectCurve(cloned, test.curve, "clone of original");

        // A null inner action, given or made by a failed clone or reverse of
        // the inner action, gives no ease.
        EXPECT_EQ(test.create(nullptr), nullptr);
        // Creating the ease works, as its inner action exists. The failure comes later, when the
        // inner action yields no clone or reverse to wrap.
        ActionEase* aroundUnclonable = test.create(kiln::testing::RecordingInterval::create(1.0f, nullptr, ""));
        ASSERT_NE(aroundUnclonable, nullptr);
        EXPECT_EQ(aroundUnclonable->clone(), nullptr);
        EXPECT_EQ(aroundUnclonable->reverse(), nullptr);
    }
}

// Reads the parameters through their getters, which pins them down apart from the curves: In and
// Out rates are inverted, 2 to 0.5, while an InOut rate and an elastic period carry over
// unchanged.
TEST_F(Eases, parametersOfReversesAndDefaults)
{
    Probe* inner = Probe::create(1.0f);
    EXPECT_FLOAT_EQ(kiln::EaseIn::create(inner, 2.0f)->reverse()->getRate(), 0.5f);
    EXPECT_FLOAT_EQ(kiln::EaseOut::create(inner, 2.0f)->reverse()->getRate(), 0.5f);
    EXPECT_FLOAT_EQ(kiln::EaseInOut::create(inner, 2.0f)->reverse()->getRate(), 2.0f);
    EXPECT_FLOAT_EQ(kiln::EaseIn::create(inner, 2.0f)->clone()->getRate(), 2.0f);

    // No period is passed here, so the default of 0.3 applies, and the reverse has to take it
    // along.
    kiln::EaseElasticOut* elastic = kiln::EaseElasticOut::create(inner);
    EXPECT_FLOAT_EQ(elastic->getPeriod(), 0.3f);
    auto* reversed = dynamic_cast<kiln::EaseElasticIn*>(elastic->reverse());
    ASSERT_NE(reversed, nullptr);
    EXPECT_FLOAT_EQ(reversed->getPeriod(), 0.3f);
    EXPECT_FLOAT_EQ(kiln::EaseElasticInOut::create(inner, 0.7f)->clone()->getPeriod(), 0.7f);
}

// With no control values set, the curve is flat at zero, so a time of 0.7 reaches the inner action
// as 0. The clone and the reverse must carry over the zeros, and each has its own probe with a
// single update.
TEST_F(Eases, bezierValuesStartAtZero)
{
    kiln::EaseBezierAction* ease = kiln::EaseBezierAction::create(Probe::create(1.0f));
    for (ActionEase* each : std::vector<ActionEase*>{ease, ease->clone(), ease->reverse()})
    {
        each->update(0.7f);
        EXPECT_EQ(static_cast<Probe*>(each->getInnerAction())->updates, std::vector<float>({0.0f}));
    }
}

// The rate action stores its rate without applying it: 0.4 arrives as 0.4 despite a rate of 3.
// Having no concrete curve, it gives null for a clone or a reverse.
TEST_F(Eases, baseAndRateActionPassTheTimeThroughAndCannotBeCopied)
{
    Probe* inner = Probe::create(1.0f);
    kiln::EaseRateAction* rate = kiln::EaseRateAction::create(inner, 3.0f);
    ASSERT_NE(rate, nullptr);
    EXPECT_FLOAT_EQ(rate->getRate(), 3.0f);
    rate->update(0.4f);
    EXPECT_EQ(inner->updates, std::vector<float>({0.4f}));
    EXPECT_EQ(rate->clone(), nullptr);
    EXPECT_EQ(rate->reverse(), nullptr);
    // The qualified call skips virtual dispatch, so it reaches the base class's own version and
    // not the override tested just above.
    EXPECT_EQ(static_cast<ActionEase*>(rate)->ActionEase::clone(), nullptr);
    EXPECT_EQ(static_cast<ActionEase*>(rate)->ActionEase::reverse(), nullptr);
    EXPECT_EQ(kiln::EaseRateAction::create(nullptr, 3.0f), nullptr);
}

// The ease copies the duration when it is created, so changing the inner action from 0.75 to 5
// afterwards leaves the ease at 0.75.
TEST_F(Eases, durationIsTheInnerActionsAtCreation)
{
    Probe* inner = Probe::create(0.75f);
    kiln::EaseSineIn* ease = kiln::EaseSineIn::create(inner);
    inner->setDuration(5.0f);
    EXPECT_FLOAT_EQ(ease->getDuration(), 0.75f);
    // A zero duration is raised to FLT_EPSILON, which keeps it above zero for a division by the
    // duration.
    EXPECT_FLOAT_EQ(kiln::EaseSineIn::create(Probe::create(0.0f))->getDuration(), FLT_EPSILON);
}

// Runs an ease for real, to show that it alone keeps the time and that the inner action is
// started, updated and stopped through it.
TEST_F(Eases, runsItsInnerActionOnItsOwnClockUnderTheManager)
{
    struct Case
    {
        const char* name;
        std::function<ActionEase*(ActionInterval*)> create;
        // The value the inner action must receive last, which is the curve's own value at time 1
        // and need not be 1.
        float last;
    };
    const std::vector<Case> cases = {
        {"exponential out hands exactly 1 at its end",
         [](ActionInterval* inner) -> ActionEase* { return kiln::EaseExponentialOut::create(inner); }, 1.0f},
        {"exponential in hands 0.999 at its end",
         [](ActionInterval* inner) -> ActionEase* { return kiln::EaseExponentialIn::create(inner); }, 0.999f},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        auto* manager = new kiln::ActionManager();
        kiln::Node* node = kiln::Node::create();
        Probe* inner = Probe::create(0.3f);
        ActionEase* ease = test.create(inner);
        kiln::Node* targetWhenInnerStopped = nullptr;
        // Both locals are captured by reference, so the stop has to happen within this pass of the
        // loop, as it does during the manager's updates.
        inner->onStop = [&] { targetWhenInnerStopped = ease->getTarget(); };
        inner->retain();

        manager->addAction(ease, node, false);
        EXPECT_EQ(inner->starts, 1);
        EXPECT_EQ(inner->getTarget(), node);
        // The first step counts no elapsed time, so the inner action gets the curve at 0, 0.1, 0.2
        // and 0.3 seconds. That makes four updates; the last two frames find the ease already
        // removed.
        for (int frame = 0; frame < 6; ++frame)
            manager->update(0.1f);

        EXPECT_EQ(inner->steps, 0);
        ASSERT_EQ(inner->updates.size(), 4u);
        EXPECT_EQ(inner->updates.front(), 0.0f);
        EXPECT_EQ(inner->updates.back(), test.last);
        EXPECT_EQ(inner->stops, 1);
        EXPECT_EQ(targetWhenInnerStopped, node) << "the inner action stops before the ease";
        EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
        inner->release();
        manager->release();
    }
}
