#pragma once

namespace kiln {

class ActionInterval;

// Implemented by transitions whose moves can be eased: they run what this
// returns in place of the plain action.
class TransitionEaseScene
{
public:
    virtual ~TransitionEaseScene() = default;

    virtual ActionInterval* easeActionWithAction(ActionInterval* action) = 0;
};

} // namespace kiln
