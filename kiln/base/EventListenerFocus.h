#pragma once

#include <functional>
#include <string>

#include "base/EventListener.h"
#include "ui/UIWidgetFwd.h"

namespace kiln {

// Receives focus changes between widgets.
class EventListenerFocus : public EventListener
{
public:
    static const std::string LISTENER_ID;

    typedef std::function<void(ui::Widget*, ui::Widget*)> FocusCallback;

    static EventListenerFocus* create();

    ~EventListenerFocus() override;

    // Needs onFocusChanged.
    bool checkAvailable() override;
    EventListenerFocus* clone() override;

    virtual bool init();

    // Called with the widget losing the focus, then the one getting it.
    FocusCallback onFocusChanged;

protected:
    EventListenerFocus();
};

} // namespace kiln
