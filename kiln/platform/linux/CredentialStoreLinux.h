#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/CredentialStore.h"

namespace kiln {

// The credential store on Linux: items live in the desktop's Secret Service
// (GNOME Keyring, KWallet), reached through libsecret (LibsecretTransport);
// what the store does with them is its rule (CredentialRule), which keeps,
// whatever the keyrings do:
//
// R1 A read answers with the newest value this run gave for the item (its
//    set, or not found after its removal) for the whole run, whatever any
//    keyring holds; only items the run never gave are read from a keyring.
//    These copies are wiped when the store goes.
// R2 What the run gave is written, newest value, to the keyring that owns
//    the service's name (a new owner gets all of it, by itself, without a
//    call, once it is ready: see below). An owner is one daemon on one
//    connection to the bus: a daemon that takes the name after the bus
//    restarted is a new owner, whatever its unique name. A keyring that
//    did not take it (it left the bus, failed, let a call pass its
//    deadline, refused on its own: locked for good, no collection, its
//    prompt ended before anyone could see it, or it did not keep what it
//    took) is not asked again while it owns the name, and what it did not
//    take waits for the next owner. Only the person's own no ends writing
//    for the run.
// R3 The person's no is a prompt that a person could see and that was
//    dismissed, at the keyring that showed it (also one that handed over
//    the name while it was open). A prompt could not be seen, and its
//    dismissal is the keyring failing, as in R2, when it ended sooner than
//    a person can answer one (half a second from the keyring being
//    asked to show it), when the session was locked as it ended (the
//    screen saver on the session bus, or logind on the system bus, says
//    so: a desktop shell cancels keyring prompts unseen while the screen is
//    locked), or, for gnome-keyring, which shows its prompts through a
//    prompter on the bus and completes the prompt as dismissed when none
//    can be started, when no prompter owned the prompter's name while it
//    was open, or the prompter left the bus before it ended.
//    What the store sees of a prompt is only this: the keyring's Completed
//    signal, the owners of the keyring's and the prompter's names, the time,
//    and the session's lock; what passes between the keyring and its
//    prompter, and what the prompter drew, it does not see. So that a
//    prompter that owns its name and stays, and ends a prompt unshown after
//    half a second (an error of its own), is taken as the person's no; and a
//    prompter that leaves the bus the moment its person said no, before the
//    keyring ended the prompt, is taken as the keyring failing: the set
//    answers false, what was given waits for the next owner, and a prompt
//    may show again there (never is the no taken where nothing was written
//    and nothing waits).
// R4 After the person's no, no prompt shows again in the run, by itself, for
//    what waits or for a new login. No prompt shows while nothing waits and
//    no call is under way.
// R5 A set answers true only when the keyring holds its value, asked again
//    after the write, and a removal only when the keyring that owns the name
//    was reached and keeps the item in none of its collections (locked ones
//    included); the log says what becomes of an item that was not.
// R6 (for the application) isDeclinedByPerson() tells whether the person's
//    no came in this run.
//
// A keyring is ready once it has owned the name for kSettleSeconds, as the
// bus tells the store: a daemon that just took the name may still be
// loading its keyring files, and what is written before that is lost when
// it registers the file's copy of the item over it. A keyring that owned
// the name before the store first looked is taken as it answers; one the
// store's own call started, or that took the name while the store watched,
// is asked nothing until then, nor is the first owner found on a bus the
// store connected to again (the bus restarted: it took the name since),
// taken as having taken it when the store first saw it there, which is no
// sooner than it did.
//
// A call made while no keyring can be had fails at once. The store never
// falls back to a file.
//
// Each call keeps the keyring and the bus waiting for at most
// kCallDeadlineSeconds on all of their answers together (from the call's
// start, or from the close of its last prompt): what has not answered by
// then is cancelled, and what ignores its cancellation is abandoned
// kCancelGraceSeconds later, so a keyring or a bus that does not answer
// costs a call at most kCallDeadlineSeconds + kCancelGraceSeconds (5 s),
// besides the wait for a new keyring to be ready. A session bus that let a
// call pass its deadline is said not to answer, and is watched: while it
// has not answered since, every call fails at once (what it gives waits in
// memory), and once it answers, what waits goes to the keyring by itself.
// The person is not bounded: while the keyring shows its own prompt the
// call waits as long as the prompt is open.
//
// Every call runs, one at a time and in order, on a worker thread of the
// store's own, started by the first of them, where the transport and the
// rule live; between calls the worker watches the service's name. The
// blocking calls wait for theirs. Deleting the store cancels the call under
// way and answers every call still waiting with false; it waits at most
// kStopWaitSeconds for the worker, after which the worker is left to end by
// itself. A keyring prompt the call has open is not withdrawn: it stays on
// the screen for its person, who may still answer it (unlocking the keyring,
// or making it), while the call has answered false at once. (gnome-keyring
// aborts when a caller dismisses its open unlock prompt, and every program
// loses its keyring with it.)
class CredentialStoreLinux : public CredentialStore
{
public:
    static constexpr int kCallDeadlineSeconds = 4;
    static constexpr int kCancelGraceSeconds = 1;
    static constexpr int kStopWaitSeconds = 3;
    static constexpr int kSettleSeconds = 2;

    // Contacts nothing until the first item is asked for.
    CredentialStoreLinux();
    ~CredentialStoreLinux() override;

    bool setItem(const std::string& service, const std::string& item, const std::string& secret) override;
    bool getItem(const std::string& service, const std::string& item, std::string* secret) override;
    bool removeItem(const std::string& service, const std::string& item) override;
    // False once the person said no this run, and while no keyring that
    // may be asked owns the name (what is given then waits in memory).
    bool isPersistent() const override;
    bool isDeclinedByPerson() const override;

    void setItemAsync(const std::string& service, const std::string& item, const std::string& secret,
                      Answer answer) override;
    void getItemAsync(const std::string& service, const std::string& item, Answer answer) override;

private:
    // What the worker uses; shared with it, so that a worker left behind at
    // deletion never touches freed memory.
    struct Backend;
    struct Call;
    struct Reply;

    void queue(Call call);
    // Queues the call and waits for its answer.
    Reply wait(Call call);

    std::shared_ptr<Backend> _backend;
    std::once_flag _workerStarted;
    std::thread _worker;
};

} // namespace kiln
