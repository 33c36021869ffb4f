#pragma once

namespace kiln {

// Shows an alert with one "OK" button, the message as its main text and the
// title as its informative text. Does not wait for the user. While the
// director's GL view has a window the alert joins the window's AlertQueue and
// is drawn over the running scene; before any window exists (or after it is
// gone) it is written to standard error.
void MessageBox(const char* msg, const char* title);

} // namespace kiln
