#pragma once

namespace kiln {
class FiniteTimeAction;
class Node;
class Vec2;
}

// The designer's one answer to a refused form: the form jumps up and down a
// few points, rocking by a degree, settles at `home` (in its parent's space)
// and turns straight again. The account box and the posting dialog shake
// alike.
class FormShake
{
public:
    // The shake as an action on `form` that may run on any node; `then`,
    // when given, runs once the form is still.
    static kiln::FiniteTimeAction* create(kiln::Node* form, const kiln::Vec2& home,
                                          kiln::FiniteTimeAction* then = nullptr);
};
