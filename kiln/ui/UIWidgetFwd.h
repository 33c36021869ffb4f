#pragma once

// The widget kit's classes that the event system names without using them:
// focus events and focus listeners carry widget pointers but never read a
// widget's fields, so base code needs only the names.

namespace kiln {
namespace ui {

class Widget;

} // namespace ui
} // namespace kiln
