#pragma once

namespace kiln {

// Shows an alert with one "OK" button, the message as its main text and the
// title as its informative text. Does not wait for the user. On the Linux
// desktop the alert is written to standard error, so it works before any
// window exists.
void MessageBox(const char* msg, const char* title);

} // namespace kiln
