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
// prompt dismissed by a person who could see it ends with
// G_IO_ERROR_CANCELLED, as does one whose call was cancelled, which ends
// the call at once and leaves the prompt open at the service for its person
// (it is never dismissed from here: gnome-keyring aborts when a caller
// dismisses its open unlock prompt). A prompt completed
// as dismissed that nobody could have seen ends with G_IO_ERROR_FAILED:
// one that ended sooner than a person can answer (kLeastAnswerMicroseconds
// from the Prompt call), one that ended while the session was locked (a
// desktop shell cancels keyring prompts unseen then; the screen savers on
// the session bus and logind on the system bus are asked, each for at most
// kLockQueryMilliseconds), and one of a service that shows its prompts
// through a prompter of its own on the bus (gnome-keyring, through gcr's
// system prompter) while no prompter owned the prompter's name, or after
// the prompter left the bus with none taking its name since. Only the
// service that showed the prompt, known by its unique bus name, completes
// it, also after it has handed over the well-known name, and a prompt whose
// service leaves the bus ends at once with G_DBUS_ERROR_NAME_HAS_NO_OWNER. Open it with
// secret_service_open(promptingSecretServiceType(), ...), best at the unique
// bus name of the service meant, so that every call and prompt reaches
// that service and no other that takes the well-known name; its calls and
// prompts run in the thread-default main context of the thread making the
// call.
GType promptingSecretServiceType();

// Less than any person takes to see a prompt and dismiss it.
constexpr gint64 kLeastAnswerMicroseconds = 500000;
constexpr int kLockQueryMilliseconds = 1000;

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
    // How many were completed as dismissed with nobody able to see them,
    // and why the last one could not be seen (a static string).
    int endedByKeyring;
    const char* lastUnseenReason;
};
PromptTime promptTimeOf(SecretService* service);

} // namespace kiln
