#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace kiln {

// The alerts shown in the GL view's window, oldest first. The first one is
// on screen until the user closes it; the others wait their turn. MessageBox
// adds to it while the director's GL view has a window; the window's alert
// sheet draws the first alert over the running scene and closes it. Main
// thread only.
class AlertQueue
{
public:
    struct Alert
    {
        std::string message;
        std::string title;
    };

    AlertQueue();

    static AlertQueue* getInstance();
    // Forgets every alert (the director's reset and end call it).
    static void destroyInstance();

    void push(std::string message, std::string title);
    bool empty() const { return _alerts.empty(); }
    // The alerts on screen and waiting.
    std::size_t size() const { return _alerts.size(); }
    // The alert on screen; null when none.
    const Alert* front() const { return _alerts.empty() ? nullptr : &_alerts.front(); }
    // Closes the alert on screen (what its "OK" does); the next one shows.
    void dismissFront();

    // Counts every change, so a drawing of the front alert knows when it is
    // out of date. Counted across all the queues of the process: a queue
    // made after destroyInstance never repeats an earlier queue's revision.
    unsigned revision() const { return _revision; }

private:
    std::deque<Alert> _alerts;
    unsigned _revision;
};

} // namespace kiln
