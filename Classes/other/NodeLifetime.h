#pragma once

#include <memory>
#include <utility>

// Lets an answer that arrives at a later frame (from the credential store,
// say) find out whether whoever asked is still there. A node keeps one as a
// member; a callback wrapped by guard() runs only while that member exists
// and is dropped otherwise, so a scene or a dialog deleted while the answer
// was on its way is never called back. Main thread only, like the node.
class NodeLifetime
{
public:
    template <typename Callback>
    auto guard(Callback callback) const
    {
        std::weak_ptr<const char> alive = _token;
        return [alive, callback](auto&&... arguments) {
            if (!alive.expired())
                callback(std::forward<decltype(arguments)>(arguments)...);
        };
    }

private:
    std::shared_ptr<const char> _token = std::make_shared<const char>('\0');
};
