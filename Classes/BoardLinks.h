#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "math/Vec2.h"

#include "FitablePoint.h"

// The rule by which the ends of the parts on the board are linked. It sees
// each end only as where it lies and which way it faces in the board's
// space, so it needs no scene, window or renderer to run.
//
// L1. Whenever no gesture is under way, the links on the board are exactly
//     those that loading the circuit as saved makes: every two ends of
//     different parts that lie against each other (less than kLinkReach
//     apart, their inward directions at 180 whole degrees) are linked both
//     ways, and no other two ends are. The links are a function of what the
//     store keeps (each part's kind, position, rotation and place in the
//     order), measured in the board's own space, whatever the zoom or the
//     scroll: a circuit behaves the same before and after a restart, and
//     what looks joined is joined.
// L2. An end is linked to one end at most, and the nearest two ends are
//     linked first: of all the pairs of ends lying against each other,
//     taken from the nearest to the farthest, a pair is linked when both its
//     ends are still free. So two ends lying exactly together are never
//     parted by an end merely put near them, and an end stays free of an
//     end lying against it only when one of the two is linked to an end at
//     least as near. Equally near pairs are taken in the board's order (the
//     parts in the order they were placed, fit A before fit B): first the
//     pair whose earlier end comes first, then the one whose later end
//     does, so the same board always links the same way.
//
// The board keeps L1 by linking all its ends through linkAll() when a
// circuit is loaded and when a gesture ends: a palette drop's release, a
// part's or a chain's release (a drag, a tap turn, a throw into the trash)
// and a cancelled touch. While a part or a chain is dragged, snapping links
// and unlinks ends as it goes; the gesture's end settles what it left.
class BoardLinks
{
public:
    // One end as the rule sees it, in board space.
    struct End
    {
        FitablePoint* end = nullptr;
        kiln::Vec2 at;
        // From the end's position to its direction point.
        kiln::Vec2 inward;
    };

    // Board units: two ends lie against each other only when nearer than this.
    static constexpr float kLinkReach = 5.0f;

    // The angle from a to b in whole degrees, -180 ... 180. Single-precision
    // sums under double-precision roots and division; the sign is the
    // rounded sine's, so the transforms' noise near 0 and 180 degrees is
    // taken off (ends stand at multiples of 45 degrees to one another).
    static int angleBetween(kiln::Vec2 a, kiln::Vec2 b);
    // Whether two ends of different parts lie against each other: nearer
    // than kLinkReach, facing each other at 180 degrees.
    static bool lieAgainst(const End& a, const End& b);

    // The ends of the board's parts, in the board's order.
    explicit BoardLinks(std::vector<End> ends);

    // The end nearest to `end`, nearer than kLinkReach, on another part,
    // that `admit` lets through: the first in the board's order of equally
    // near ones. Null when there is none.
    const End* nearest(const End& end, const std::function<bool(const End&)>& admit) const;
    // Unlinks every end, then links them as L1 and L2 say. Looks only at
    // pairs within reach of each other along x, so a board of a few hundred
    // parts relinks in some microseconds, at every gesture's end.
    void linkAll();

private:
    std::vector<End> _ends;
    // Indices into _ends by ascending x, so a search looks only within reach.
    std::vector<size_t> _byX;
};
