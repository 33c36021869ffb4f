/*
 * Test actions that note what is done to them, for checks on the order and number of calls. The
 * interval action writes to a log owned by the test, which several actions can share to show how
 * their calls interleave, and keeps counts of its own; the instant action keeps only its update
 * times. Both come from create() already autoreleased, so a test that needs one for longer must
 * retain it.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "2d/ActionInstant.h"
#include "2d/ActionInterval.h"

namespace kiln {
namespace testing {

// An interval action that records each update and can run a hook from its
// step; its destruction is logged too.
class RecordingInterval : public ActionInterval
{
public:
    static RecordingInterval* create(float duration, std::vector<std::string>* log, std::string label)
    {
        auto* action = new RecordingInterval(log, std::move(label));
        action->initWithDuration(duration);
        action->autorelease();
        return action;
    }

    ~RecordingInterval() override
    {
        // The log is written even during destruction, so it must outlive the action; a null log
        // turns logging off.
        if (_log)
            _log->push_back("destroyed " + _label);
    }

    void step(float dt) override
    {
        ActionInterval::step(dt);
        // The hook runs after the base step, so it sees the action with that step already applied.
        if (onStep)
            onStep();
    }

    void update(float time) override
    {
        updates.push_back(time);
        if (_log)
            _log->push_back("update " + _label);
    }

    bool isDone() const override
    {
        // Counted in a const method, hence the mutable field.
        ++doneQueries;
        return ActionInterval::isDone();
    }

    void stop() override
    {
        ++stops;
        ActionInterval::stop();
    }

    std::vector<float> updates;
    std::function<void()> onStep;
    mutable int doneQueries = 0;
    int stops = 0;

private:
    RecordingInterval(std::vector<std::string>* log, std::string label) : _log(log), _label(std::move(label)) {}

    std::vector<std::string>* _log;
    std::string _label;
};

class RecordingInstant : public ActionInstant
{
public:
    static RecordingInstant* create()
    {
        auto* action = new RecordingInstant();
        action->autorelease();
        return action;
    }

    void update(float time) override { updates.push_back(time); }

    std::vector<float> updates;
};

} // namespace testing
} // namespace kiln
