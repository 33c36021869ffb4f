#pragma once

#include <new>

#include "2d/ActionInterval.h"
#include "2d/TweenFunction.h"

// The easing actions: one family of small classes around one inner interval
// action, differing only in the curve, in a parameter and in the class their
// reverse builds. They share this header: the parameterless members of the
// family are instances of one template (EaseCurveAction), and the elastic ones
// of another (EaseElasticCurve).

namespace kiln {

// Replays an inner interval action on a distorted clock: the ease runs for the
// inner action's duration on its own clock and hands the inner action an
// eased progress. The inner action is started, updated and stopped by the
// ease but never stepped, so its own elapsed time stays unused.
class ActionEase : public ActionInterval
{
public:
    ~ActionEase() override;

    // Both null at this level; every concrete ease builds its own.
    ActionEase* clone() const override;
    ActionEase* reverse() const override;
    void startWithTarget(Node* target) override;
    // Stops the inner action first.
    void stop() override;
    // Hands the progress to the inner action unchanged.
    void update(float time) override;
    // Not retained for the caller.
    virtual ActionInterval* getInnerAction();

    // Takes the inner action's duration as it is now (a later change to it
    // does not reach the ease) and retains the action. False, with nothing
    // stored, for a null action.
    bool initWithAction(ActionInterval* action);

protected:
    ActionEase() = default;

    ActionInterval* _inner = nullptr;
};

// An ease with a rate. As a class of its own it passes the time through and
// can be neither cloned nor reversed; EaseIn, EaseOut and EaseInOut use the rate.
class EaseRateAction : public ActionEase
{
public:
    static EaseRateAction* create(ActionInterval* action, float rate);

    EaseRateAction* clone() const override;
    EaseRateAction* reverse() const override;

    bool initWithAction(ActionInterval* action, float rate);
    float getRate() const { return _rate; }

protected:
    EaseRateAction() = default;

    float _rate = 0.0f;
};

// time^rate; reversed with the rate inverted.
class EaseIn : public EaseRateAction
{
public:
    static EaseIn* create(ActionInterval* action, float rate);

    EaseIn* clone() const override;
    EaseIn* reverse() const override;
    void update(float time) override;

protected:
    EaseIn() = default;
};

// time^(1/rate); reversed with the rate inverted.
class EaseOut : public EaseRateAction
{
public:
    static EaseOut* create(ActionInterval* action, float rate);

    EaseOut* clone() const override;
    EaseOut* reverse() const override;
    void update(float time) override;

protected:
    EaseOut() = default;
};

// The power curve in its first half and mirrored in its second; reversed
// with the same rate.
class EaseInOut : public EaseRateAction
{
public:
    static EaseInOut* create(ActionInterval* action, float rate);

    EaseInOut* clone() const override;
    EaseInOut* reverse() const override;
    void update(float time) override;

protected:
    EaseInOut() = default;
};

// Base of the elastic eases: holds the period of the oscillation.
class EaseElastic : public ActionEase
{
public:
    bool initWithAction(ActionInterval* action, float period);
    float getPeriod() const { return _period; }

protected:
    EaseElastic() = default;

    float _period = 0.3f;
};

// Base of the bounce eases; adds nothing but the family's name.
class EaseBounce : public ActionEase
{
protected:
    EaseBounce() = default;
};

// Eases along the cubic Bezier polynomial of four values. The values are 0
// until setBezierParamer sets them.
class EaseBezierAction : public ActionEase
{
public:
    static EaseBezierAction* create(ActionInterval* action);

    EaseBezierAction* clone() const override;
    // The same curve run backwards: the four values in reverse order.
    EaseBezierAction* reverse() const override;
    void update(float time) override;
    virtual void setBezierParamer(float p0, float p1, float p2, float p3);

protected:
    EaseBezierAction() = default;

    float _p0 = 0.0f;
    float _p1 = 0.0f;
    float _p2 = 0.0f;
    float _p3 = 0.0f;
};

// A parameterless ease: Curve distorts the clock, and reverse builds the
// ease whose curve is ReverseCurve (the same class when both are equal), so
// the pair of curves names the class and its reverse at once.
template <float (*Curve)(float), float (*ReverseCurve)(float), typename Family = ActionEase>
class EaseCurveAction : public Family
{
public:
    // Null when memory is short or action is null.
    static EaseCurveAction* create(ActionInterval* action)
    {
        return autoreleaseIfInitialised(new (std::nothrow) EaseCurveAction(),
                                        [action](EaseCurveAction* ease) { return ease->initWithAction(action); });
    }

    EaseCurveAction* clone() const override
    {
        return create(this->_inner->clone());
    }

    ActionEase* reverse() const override
    {
        return EaseCurveAction<ReverseCurve, Curve, Family>::create(this->_inner->reverse());
    }

    void update(float time) override { this->_inner->update(Curve(time)); }

protected:
    EaseCurveAction() = default;
};

// An elastic ease; its reverse keeps the period.
template <float (*Curve)(float, float), float (*ReverseCurve)(float, float)>
class EaseElasticCurve : public EaseElastic
{
public:
    // Null when memory is short or action is null.
    static EaseElasticCurve* create(ActionInterval* action, float period = 0.3f)
    {
        return autoreleaseIfInitialised(new (std::nothrow) EaseElasticCurve(),
                                        [action, period](EaseElasticCurve* ease) {
                                            return ease->initWithAction(action, period);
                                        });
    }

    EaseElasticCurve* clone() const override
    {
        return create(_inner->clone(), _period);
    }

    ActionEase* reverse() const override
    {
        return EaseElasticCurve<ReverseCurve, Curve>::create(_inner->reverse(), _period);
    }

    void update(float time) override { _inner->update(Curve(time, _period)); }

protected:
    EaseElasticCurve() = default;
};

using EaseExponentialIn = EaseCurveAction<tweenfunc::expoEaseIn, tweenfunc::expoEaseOut>;
using EaseExponentialOut = EaseCurveAction<tweenfunc::expoEaseOut, tweenfunc::expoEaseIn>;
using EaseExponentialInOut = EaseCurveAction<tweenfunc::expoEaseInOut, tweenfunc::expoEaseInOut>;

using EaseSineIn = EaseCurveAction<tweenfunc::sineEaseIn, tweenfunc::sineEaseOut>;
using EaseSineOut = EaseCurveAction<tweenfunc::sineEaseOut, tweenfunc::sineEaseIn>;
using EaseSineInOut = EaseCurveAction<tweenfunc::sineEaseInOut, tweenfunc::sineEaseInOut>;

using EaseElasticIn = EaseElasticCurve<tweenfunc::elasticEaseIn, tweenfunc::elasticEaseOut>;
using EaseElasticOut = EaseElasticCurve<tweenfunc::elasticEaseOut, tweenfunc::elasticEaseIn>;
using EaseElasticInOut = EaseElasticCurve<tweenfunc::elasticEaseInOut, tweenfunc::elasticEaseInOut>;

using EaseBounceIn = EaseCurveAction<tweenfunc::bounceEaseIn, tweenfunc::bounceEaseOut, EaseBounce>;
using EaseBounceOut = EaseCurveAction<tweenfunc::bounceEaseOut, tweenfunc::bounceEaseIn, EaseBounce>;
using EaseBounceInOut = EaseCurveAction<tweenfunc::bounceEaseInOut, tweenfunc::bounceEaseInOut, EaseBounce>;

using EaseBackIn = EaseCurveAction<tweenfunc::backEaseIn, tweenfunc::backEaseOut>;
using EaseBackOut = EaseCurveAction<tweenfunc::backEaseOut, tweenfunc::backEaseIn>;
using EaseBackInOut = EaseCurveAction<tweenfunc::backEaseInOut, tweenfunc::backEaseInOut>;

// The families below reverse into their own class, around the reversed inner
// action.
using EaseQuadraticActionIn = EaseCurveAction<tweenfunc::quadraticIn, tweenfunc::quadraticIn>;
using EaseQuadraticActionOut = EaseCurveAction<tweenfunc::quadraticOut, tweenfunc::quadraticOut>;
using EaseQuadraticActionInOut = EaseCurveAction<tweenfunc::quadraticInOut, tweenfunc::quadraticInOut>;

using EaseQuarticActionIn = EaseCurveAction<tweenfunc::quartEaseIn, tweenfunc::quartEaseIn>;
using EaseQuarticActionOut = EaseCurveAction<tweenfunc::quartEaseOut, tweenfunc::quartEaseOut>;
using EaseQuarticActionInOut = EaseCurveAction<tweenfunc::quartEaseInOut, tweenfunc::quartEaseInOut>;

using EaseQuinticActionIn = EaseCurveAction<tweenfunc::quintEaseIn, tweenfunc::quintEaseIn>;
using EaseQuinticActionOut = EaseCurveAction<tweenfunc::quintEaseOut, tweenfunc::quintEaseOut>;
using EaseQuinticActionInOut = EaseCurveAction<tweenfunc::quintEaseInOut, tweenfunc::quintEaseInOut>;

using EaseCircleActionIn = EaseCurveAction<tweenfunc::circEaseIn, tweenfunc::circEaseIn>;
using EaseCircleActionOut = EaseCurveAction<tweenfunc::circEaseOut, tweenfunc::circEaseOut>;
using EaseCircleActionInOut = EaseCurveAction<tweenfunc::circEaseInOut, tweenfunc::circEaseInOut>;

using EaseCubicActionIn = EaseCurveAction<tweenfunc::cubicEaseIn, tweenfunc::cubicEaseIn>;
using EaseCubicActionOut = EaseCurveAction<tweenfunc::cubicEaseOut, tweenfunc::cubicEaseOut>;
using EaseCubicActionInOut = EaseCurveAction<tweenfunc::cubicEaseInOut, tweenfunc::cubicEaseInOut>;

} // namespace kiln
