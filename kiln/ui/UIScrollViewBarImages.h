#pragma once

// Written by tools/make_widget_images.py; run it again rather than edit.

namespace kiln {
namespace ui {

// 12 x 6 white half-disc, curved side at the top.
inline constexpr const char* SCROLL_BAR_CAP_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAwAAAAGCAMAAADAMI+zAAAAJ1BMVEX///////////////////////////////////////////////////9Ruv0SAAAADXRSTlMABgcbbW7Hz9Dz+Pn/O8Q6KwAAADFJREFUeNpFyFkOACAIA9Eimyj3P6/EGHlfnQIgtQhTQmHPy7n+tzPngOQnsA7D7lgHUzACinZOZLoAAAAASUVORK5CYII=";

// 12 x 1 opaque white.
inline constexpr const char* SCROLL_BAR_BODY_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAwAAAABCAMAAADdNb8LAAAAA1BMVEX///+nxBvIAAAAAXRSTlP/beQ36wAAAAtJREFUeNpjYEACAAANAAGj4vgZAAAAAElFTkSuQmCC";

} // namespace ui
} // namespace kiln
