#pragma once

#include <libsecret/secret.h>

namespace kiln {

// A SecretService whose prompts (the keyring asking its person for a
// password, to unlock a keyring or to make a new one) run through a hook of
// its own, so that its caller can tell the service's time from the
// person's: the prompt counts as open from the service's answer to its
// Prompt call until its Completed signal.
//
// A prompt always ends with a result or an error, never with neither: a
// dismissed prompt ends with G_IO_ERROR_CANCELLED, as does one whose call
// was cancelled, which is then dismissed at the service (withdrawn from the
// screen). A service that shows its prompts through a prompter of its own
// on the bus (gnome-keyring, through gcr's system prompter) and completes
// one as dismissed while no prompter owned the prompter's name ended it
// itself, with nobody shown it: that prompt ends with G_IO_ERROR_FAILED. Only the service that showed the prompt, known by its unique
// bus name, completes it, and a prompt whose service leaves the bus ends at
// once with G_DBUS_ERROR_NAME_HAS_NO_OWNER. Open it with
// secret_service_open(promptingSecretServiceType(), ...), best at the unique
// bus name of the service meant, so that every call and prompt reaches
// that service and no other that takes the well-known name; its calls and
// prompts run in the thread-default main context of the thread making the
// call.
GType promptingSecretServiceType();

// When the person last held the service up, and how often they said no;
// times in the monotonic clock's microseconds.
struct PromptTime
{
    // Whether a prompt is open now.
    bool open;
    // When the last prompt closed; 0 when none has.
    gint64 lastClosed;
    // How many prompts the person dismissed (not those withdrawn by the
    // caller).
    int dismissed;
    // How many the service ended itself, as dismissed, with nobody shown
    // them.
    int endedByKeyring;
};
PromptTime promptTimeOf(SecretService* service);

} // namespace kiln
