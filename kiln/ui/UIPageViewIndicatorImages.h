#pragma once

// Written by tools/make_widget_images.py; run it again rather than edit.

namespace kiln {
namespace ui {

// 32 x 32 white disc, anti-aliased, transparent outside.
inline constexpr const char* PAGE_VIEW_DOT_PNG = "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAQAAADZc7J/AAAArUlEQVR42t2VyxHDIAxEVQIlUIJLoiNKoBRKoBSXsJbDMLEnJLa1OuVxAsQOAn0EMhkBCQUVg6qzpKsT28+lqMbfKLr7UyAg44p8vsnx+IKGOzS1nAgsWHGX9S1hOX6SGL43PKX1t+gCGRbyEIiwErtAMQuUXSCAIYiGKENiHHg5IYeUsVAFJH8hQD8i/Y10INGhTCeTQzrTBcWhpNFF1aGsOzQWh9bm0FwN7X0DYAge/kxFRJwAAAAASUVORK5CYII=";

} // namespace ui
} // namespace kiln
