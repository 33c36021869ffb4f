/*
 * Bends the progress of an inner interval action: the inherited step works out a linear progress,
 * and update puts it through a curve before the inner action sees it. Each create hands a fresh
 * object and its matching initWithAction to autoreleaseIfInitialised. In the concrete eases, clone
 * and reverse wrap the inner action's own clone or reverse in a new ease; if that inner call
 * yields null, initWithAction refuses it and no ease comes out.
 */
#include "2d/ActionEase.h"

#include <new>

#include "base/Log.h"

namespace kiln {

ActionEase::~ActionEase()
{
    // Balances the retain taken in initWithAction; _inner is still null when that refused its
    // action.
    KL_SAFE_RELEASE(_inner);
}

bool ActionEase::initWithAction(ActionInterval* action)
{
    // A null action is also what a failed clone or reverse of the inner
    // action hands over; the ease cannot run without one.
    if (!action)
    {
        log("ActionEase: no inner action given; no ease created");
        return false;
    }
    if (!ActionInterval::initWithDuration(action->getDuration()))
        return false;
    action->retain();
    _inner = action;
    return true;
}

ActionEase* ActionEase::clone() const
{
    return nullptr;
}

ActionEase* ActionEase::reverse() const
{
    return nullptr;
}

void ActionEase::startWithTarget(Node* target)
{
    // The ease rewinds its own clock before the inner action starts. _inner is used unchecked
    // here, in stop and in update, so initWithAction must have succeeded first.
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

void ActionEase::stop()
{
    _inner->stop();
    ActionInterval::stop();
}

void ActionEase::update(float time)
{
    _inner->update(time);
}

ActionInterval* ActionEase::getInnerAction()
{
    return _inner;
}

EaseRateAction* EaseRateAction::create(ActionInterval* action, float rate)
{
    return autoreleaseIfInitialised(new (std::nothrow) EaseRateAction(),
                                    [action, rate](EaseRateAction* ease) { return ease->initWithAction(action, rate); });
}

bool EaseRateAction::initWithAction(ActionInterval* action, float rate)
{
    if (!ActionEase::initWithAction(action))
        return false;
    _rate = rate;
    return true;
}

EaseRateAction* EaseRateAction::clone() const
{
    return nullptr;
}

EaseRateAction* EaseRateAction::reverse() const
{
    return nullptr;
}

EaseIn* EaseIn::create(ActionInterval* action, float rate)
{
    return autoreleaseIfInitialised(new (std::nothrow) EaseIn(),
                                    [action, rate](EaseIn* ease) { return ease->initWithAction(action, rate); });
}

EaseIn* EaseIn::clone() const
{
    return create(_inner->clone(), _rate);
}

EaseIn* EaseIn::reverse() const
{
    // A rate of 2 becomes 0.5: where this ease turns progress 0.5 into 0.25, the new one turns
    // 0.25 into 0.5.
    return create(_inner->reverse(), 1 / _rate);
}

void EaseIn::update(float time)
{
    _inner->update(tweenfunc::easeIn(time, _rate));
}

EaseOut* EaseOut::create(ActionInterval* action, float rate)
{
    return autoreleaseIfInitialised(new (std::nothrow) EaseOut(),
                                    [action, rate](EaseOut* ease) { return ease->initWithAction(action, rate); });
}

EaseOut* EaseOut::clone() const
{
    return create(_inner->clone(), _rate);
}

EaseOut* EaseOut::reverse() const
{
    return create(_inner->reverse(), 1 / _rate);
}

void EaseOut::update(float time)
{
    _inner->update(tweenfunc::easeOut(time, _rate));
}

EaseInOut* EaseInOut::create(ActionInterval* action, float rate)
{
    return autoreleaseIfInitialised(new (std::nothrow) EaseInOut(),
                                    [action, rate](EaseInOut* ease) { return ease->initWithAction(action, rate); });
}

EaseInOut* EaseInOut::clone() const
{
    return create(_inner->clone(), _rate);
}

EaseInOut* EaseInOut::reverse() const
{
    // The second half of the curve mirrors the first, so the curve read backwards has the same
    // shape and the rate is passed on without inverting it.
    return create(_inner->reverse(), _rate);
}

void EaseInOut::update(float time)
{
    _inner->update(tweenfunc::easeInOut(time, _rate));
}

bool EaseElastic::initWithAction(ActionInterval* action, float period)
{
    // A refused action leaves the period at its default of 0.3.
    if (!ActionEase::initWithAction(action))
        return false;
    _period = period;
    return true;
}

EaseBezierAction* EaseBezierAction::create(ActionInterval* action)
{
    return autoreleaseIfInitialised(new (std::nothrow) EaseBezierAction(),
                                    [action](EaseBezierAction* ease) { return ease->initWithAction(action); });
}

void EaseBezierAction::setBezierParamer(float p0, float p1, float p2, float p3)
{
    _p0 = p0;
    _p1 = p1;
    _p2 = p2;
    _p3 = p3;
}

EaseBezierAction* EaseBezierAction::clone() const
{
    // create takes no curve values, so they are copied afterwards, and only if there is a copy;
    // without this step the clone would keep four zeros.
    EaseBezierAction* copy = create(_inner->clone());
    if (copy)
        copy->setBezierParamer(_p0, _p1, _p2, _p3);
    return copy;
}

EaseBezierAction* EaseBezierAction::reverse() const
{
    EaseBezierAction* reversed = create(_inner->reverse());
    if (reversed)
        reversed->setBezierParamer(_p3, _p2, _p1, _p0);
    return reversed;
}

void EaseBezierAction::update(float time)
{
    _inner->update(tweenfunc::bezieratFunction(_p0, _p1, _p2, _p3, time));
}

} // namespace kiln
