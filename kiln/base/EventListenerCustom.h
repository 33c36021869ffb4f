#pragma once

#include <functional>
#include <string>

#include "base/EventListener.h"

namespace kiln {

class EventCustom;

// Receives the custom events of one name; the name is the listener's ID.
class EventListenerCustom : public EventListener
{
public:
    typedef std::function<void(EventCustom*)> CustomCallback;

    static EventListenerCustom* create(const std::string& eventName, const CustomCallback& callback);

    ~EventListenerCustom() override;

    // Needs its callback.
    bool checkAvailable() override;
    EventListenerCustom* clone() override;

    virtual bool init(const ListenerID& listenerId, const CustomCallback& callback);

    CustomCallback onCustomEvent;

protected:
    EventListenerCustom();
};

} // namespace kiln
