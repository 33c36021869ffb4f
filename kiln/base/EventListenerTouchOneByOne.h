#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/EventListener.h"

namespace kiln {

class Touch;

// Receives touches one at a time. A touch reaches the later phases only when
// this listener claimed it by returning true from onTouchBegan; with
// swallowing on, a claimed touch goes to no later one-by-one listener and is
// kept from the all-at-once listeners.
class EventListenerTouchOneByOne : public EventListener
{
public:
    static const std::string LISTENER_ID;

    typedef std::function<bool(Touch*, Event*)> TouchBeganCallback;
    typedef std::function<void(Touch*, Event*)> TouchCallback;

    static EventListenerTouchOneByOne* create();

    ~EventListenerTouchOneByOne() override;

    void setSwallowTouches(bool needSwallow) { _needSwallow = needSwallow; }
    bool isSwallowTouches() const { return _needSwallow; }

    // Needs onTouchBegan.
    bool checkAvailable() override;
    // Also copies the claimed touches and the swallow flag.
    EventListenerTouchOneByOne* clone() override;

    virtual bool init();

    TouchBeganCallback onTouchBegan;
    TouchCallback onTouchMoved;
    TouchCallback onTouchEnded;
    TouchCallback onTouchCancelled;

protected:
    EventListenerTouchOneByOne();

private:
    // Touches this listener claimed that have not ended or been cancelled;
    // not retained. Read and changed by the dispatcher.
    std::vector<Touch*> _claimedTouches;
    bool _needSwallow;

    friend class EventDispatcher;
};

} // namespace kiln
