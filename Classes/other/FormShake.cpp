/*
 * Builds the shake as one sequence of short moves and instant turns, bound to the form so that
 * another node can run it. The jumps are relative, the closing move and turn absolute.
 */
#include "other/FormShake.h"

#include "2d/MoveBy.h"
#include "2d/MoveTo.h"
#include "2d/RotateTo.h"
#include "2d/Sequence.h"
#include "2d/TargetedAction.h"
#include "base/Vector.h"
#include "math/Vec2.h"

namespace {

// Heights of the jumps (points), each followed by a rock to the other side.
constexpr float kJumps[] = {5.0f, -5.0f, 4.0f, -4.0f, 2.0f, -2.0f};
constexpr float kFirstJumpSeconds = 0.02f;
constexpr float kJumpSeconds = 0.05f;
constexpr float kSettleSeconds = 0.02f;
constexpr float kStraightenSeconds = 0.05f;
constexpr float kRockDegrees = 1.0f;

} // namespace

kiln::FiniteTimeAction* FormShake::create(kiln::Node* form, const kiln::Vec2& home, kiln::FiniteTimeAction* then)
{
    kiln::Vector<kiln::FiniteTimeAction*> steps;
    float rock = kRockDegrees;
    for (float jump : kJumps)
    {
        const float seconds = steps.empty() ? kFirstJumpSeconds : kJumpSeconds;
        steps.pushBack(kiln::MoveBy::create(seconds, kiln::Vec2(0.0f, jump)));
        steps.pushBack(kiln::RotateTo::create(0.0f, rock));
        rock = -rock;
    }
    // The jumps add up to zero, so this step matters when the form did not start at home, as after
    // an interrupted shake.
    steps.pushBack(kiln::MoveTo::create(kSettleSeconds, home));
    steps.pushBack(kiln::RotateTo::create(kStraightenSeconds, 0.0f));
    // Inside the targeted sequence, so it acts on the form too.
    if (then)
        steps.pushBack(then);
    return kiln::TargetedAction::create(form, kiln::Sequence::create(steps));
}
