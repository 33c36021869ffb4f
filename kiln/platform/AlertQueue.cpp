#include "platform/AlertQueue.h"

#include <memory>

#include "base/Director.h"

namespace kiln {

namespace {
std::unique_ptr<AlertQueue> g_alertQueue;
unsigned g_lastRevision = 0;

unsigned nextRevision()
{
    return ++g_lastRevision;
}
} // namespace

AlertQueue::AlertQueue()
    : _revision(nextRevision())
{
}

AlertQueue* AlertQueue::getInstance()
{
    if (!g_alertQueue)
        g_alertQueue.reset(new AlertQueue());
    return g_alertQueue.get();
}

void AlertQueue::destroyInstance()
{
    g_alertQueue.reset();
}

void AlertQueue::push(std::string message, std::string title)
{
    _alerts.push_back(Alert{std::move(message), std::move(title)});
    _revision = nextRevision();
    // An alert showing, or the next taking its place, is a new picture.
    if (Director::hasInstance())
        Director::getInstance()->setNeedsRedraw();
}

void AlertQueue::dismissFront()
{
    if (_alerts.empty())
        return;
    _alerts.pop_front();
    _revision = nextRevision();
    // An alert showing, or the next taking its place, is a new picture.
    if (Director::hasInstance())
        Director::getInstance()->setNeedsRedraw();
}

} // namespace kiln
