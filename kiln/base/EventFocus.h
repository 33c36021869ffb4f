#pragma once

#include "base/Event.h"
#include "ui/UIWidgetFwd.h"

namespace kiln {

// The focus moving from one widget to another. Either widget may be null;
// neither is retained.
class EventFocus : public Event
{
public:
    EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus);

    ui::Widget* getWidgetGetFocus() const { return _widgetGetFocus; }
    ui::Widget* getWidgetLoseFocus() const { return _widgetLoseFocus; }

private:
    ui::Widget* _widgetGetFocus;
    ui::Widget* _widgetLoseFocus;
};

} // namespace kiln
