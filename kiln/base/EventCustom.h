#pragma once

#include <string>

#include "base/Event.h"

namespace kiln {

// A notification by name; it reaches the custom listeners of exactly that
// name. The user data belongs to the sender: the event never frees it.
class EventCustom : public Event
{
public:
    explicit EventCustom(const std::string& eventName);

    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }
    const std::string& getEventName() const { return _eventName; }

private:
    void* _userData;
    std::string _eventName;
};

} // namespace kiln
