#pragma once

#include "2d/FadeTo.h"

namespace kiln {

// Fades its node out to nothing. As the reverse of a fade in it
// returns the node to the opacity that fade started from.
class FadeOut : public FadeTo
{
public:
    static FadeOut* create(float duration);

    ~FadeOut() override;

    // Retained: the fade this one reverses.
    void setReverseAction(FadeTo* ac);

    FadeOut* clone() const override;
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    FadeOut() = default;

    FadeTo* _reverseAction = nullptr;
};

} // namespace kiln
