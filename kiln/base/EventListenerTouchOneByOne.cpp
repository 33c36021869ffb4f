/*
 * Creates, validates and copies the listener that is offered touches singly. It installs no
 * dispatch wrapper; the dispatcher works directly on its callbacks, claimed touches and swallow
 * flag.
 */
#include "base/EventListenerTouchOneByOne.h"

#include <new>

namespace kiln {

const std::string EventListenerTouchOneByOne::LISTENER_ID = "__cc_touch_one_by_one";

EventListenerTouchOneByOne::EventListenerTouchOneByOne()
    : _needSwallow(false)
{
}

EventListenerTouchOneByOne::~EventListenerTouchOneByOne() = default;

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create()
{
    auto* listener = new (std::nothrow) EventListenerTouchOneByOne();
    if (listener && listener->init())
    {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerTouchOneByOne::init()
{
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr);
}

bool EventListenerTouchOneByOne::checkAvailable()
{
    // The other three callbacks cannot stand alone: without onTouchBegan no touch is ever claimed,
    // and unclaimed touches do not reach the later phases.
    return static_cast<bool>(onTouchBegan);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone()
{
    auto* copy = EventListenerTouchOneByOne::create();
    if (!copy)
        return nullptr;
    copy->onTouchBegan = onTouchBegan;
    copy->onTouchMoved = onTouchMoved;
    copy->onTouchEnded = onTouchEnded;
    copy->onTouchCancelled = onTouchCancelled;
    // A copy made in the middle of a touch counts that touch as claimed as well.
    copy->_claimedTouches = _claimedTouches;
    copy->_needSwallow = _needSwallow;
    return copy;
}

} // namespace kiln
