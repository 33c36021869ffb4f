#pragma once

#include "2d/FadeTo.h"

namespace kiln {

// Fades its node in to full opacity. As the reverse of a fade out it
// returns the node to the opacity that fade started from.
class FadeIn : public FadeTo
{
public:
    static FadeIn* create(float duration);

    ~FadeIn() override;

    // Retained: the fade this one reverses.
    void setReverseAction(FadeTo* ac);

    FadeIn* clone() const override;
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    FadeIn() = default;

    FadeTo* _reverseAction = nullptr;
};

} // namespace kiln
