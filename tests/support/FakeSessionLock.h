#pragma once

#include <atomic>
#include <string>

#include <gio/gio.h>

namespace kiln {
namespace testing {

// Where a desktop tells whether its session is locked, as a stand-in on the
// test's private bus: GNOME's or the freedesktop screen saver answering
// GetActive, or logind answering for the caller's session's LockedHint.
// logind lives on the system bus: a test that puts it on its private bus
// points DBUS_SYSTEM_BUS_ADDRESS there.
class FakeSessionLock
{
public:
    enum class Desktop
    {
        GnomeScreenSaver,
        FreedesktopScreenSaver,
        Logind,
    };

    // Owns the desktop's name on a connection of its own; failure() says
    // why when it could not.
    explicit FakeSessionLock(Desktop desktop);
    ~FakeSessionLock();
    FakeSessionLock(const FakeSessionLock&) = delete;
    FakeSessionLock& operator=(const FakeSessionLock&) = delete;

    const std::string& failure() const { return _failure; }
    void setLocked(bool locked) { _locked = locked; }
    // Takes every question from now on and answers none, as a desktop
    // service that hangs.
    void answerNothing() { _silent = true; }
    // How often the lock state was asked for.
    int questions() const { return _questions; }

private:
    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                gpointer self);
    GDBusMessage* answer(GDBusMessage* call);

    const Desktop _desktop;
    GDBusConnection* _connection = nullptr;
    std::string _failure;
    std::atomic<bool> _locked{false};
    std::atomic<bool> _silent{false};
    std::atomic<int> _questions{0};
};

} // namespace testing
} // namespace kiln
