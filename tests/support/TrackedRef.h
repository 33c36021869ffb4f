#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/Ref.h"

namespace kiln {
namespace testing {

// A Ref that records its destruction in a shared log, and can run a hook
// from its destructor.
class TrackedRef : public Ref
{
public:
    TrackedRef(std::vector<std::string>* log, std::string name)
        : _log(log), _name(std::move(name))
    {
    }
    ~TrackedRef() override
    {
        if (_log)
            _log->push_back(_name);
        if (onDestroy)
            onDestroy();
    }
    const std::string& name() const { return _name; }

    std::function<void()> onDestroy;

private:
    std::vector<std::string>* _log;
    std::string _name;
};

} // namespace testing
} // namespace kiln
