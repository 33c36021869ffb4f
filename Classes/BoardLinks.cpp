/*
 * Finds the ends of different parts that lie close together and links them in pairs. The ends stay
 * in the board's order in _ends, while _byX holds their indices sorted by x, so that nearest and
 * linkAll search a window of kLinkReach in x and not the whole board. Both break equal distances
 * by the board's order.
 */
#include "BoardLinks.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

using kiln::Vec2;

// Neither vector may have zero length, since both quotients divide by the product of the lengths.
int BoardLinks::angleBetween(Vec2 a, Vec2 b)
{
    const double lengths = std::sqrt(static_cast<double>(a.x * a.x + a.y * a.y)) *
                           std::sqrt(static_cast<double>(b.x * b.x + b.y * b.y));
    const float dot = a.x * b.x + a.y * b.y;
    double cosine = static_cast<double>(dot) / lengths;
    // Rounding can push the quotient just past 1, where acos has no result.
    if (cosine > 1.0)
        cosine = 1.0;
    else if (cosine < -1.0)
        cosine = -1.0;
    const int angle = static_cast<int>(std::lround(std::acos(cosine) * 180.0 / M_PI));
    const float cross = a.x * b.y - a.y * b.x;
    // The sine is rounded before its sign is read, so vectors a hair off opposite give 180 and not
    // -180, which lieAgainst compares with.
    const long sine = std::lround(static_cast<double>(cross) / lengths);
    return sine < 0 ? -angle : angle;
}

bool BoardLinks::lieAgainst(const End& a, const End& b)
{
    return a.end->owner != b.end->owner && a.at.distance(b.at) < kLinkReach &&
           angleBetween(a.inward, b.inward) == 180;
}

// _byX takes its size from _ends, so _ends must be declared first.
BoardLinks::BoardLinks(std::vector<End> ends)
    : _ends(std::move(ends))
    , _byX(_ends.size())
{
    std::iota(_byX.begin(), _byX.end(), size_t{0});
    std::stable_sort(_byX.begin(), _byX.end(), [this](size_t a, size_t b) { return _ends[a].at.x < _ends[b].at.x; });
}

// The result points into _ends, or is null when no admitted end is nearer than kLinkReach. admit
// is asked only about ends that would beat the best so far.
const BoardLinks::End* BoardLinks::nearest(const End& end, const std::function<bool(const End&)>& admit) const
{
    const float from = end.at.x - kLinkReach;
    auto candidate = std::lower_bound(_byX.begin(), _byX.end(), from,
                                      [this](size_t index, float x) { return _ends[index].at.x < x; });
    const End* found = nullptr;
    size_t foundIndex = 0;
    float best = kLinkReach;
    for (; candidate != _byX.end() && _ends[*candidate].at.x < end.at.x + kLinkReach; ++candidate)
    {
        const End& theirs = _ends[*candidate];
        if (theirs.end->owner == end.end->owner)
            continue;
        const float distance = theirs.at.distance(end.at);
        // Visited by x, so the board's order breaks ties here.
        const bool nearer = distance < best || (found && distance == best && *candidate < foundIndex);
        if (!nearer || !admit(theirs))
            continue;
        best = distance;
        found = &theirs;
        foundIndex = *candidate;
    }
    return found;
}

void BoardLinks::linkAll()
{
    // linkedPart also marks an end as taken in the last loop, so old links must go first.
    for (End& end : _ends)
        end.end->linkedPart = nullptr;

    // Every pair lying against each other, the earlier end first in the
    // board's order; visited by x, each pair once.
    struct Pair
    {
        float distance;
        size_t first;
        size_t second;
    };
    std::vector<Pair> pairs;
    for (auto mine = _byX.begin(); mine != _byX.end(); ++mine)
    {
        const End& end = _ends[*mine];
        for (auto theirs = mine + 1; theirs != _byX.end() && _ends[*theirs].at.x < end.at.x + kLinkReach; ++theirs)
        {
            const End& other = _ends[*theirs];
            if (std::fabs(other.at.y - end.at.y) >= kLinkReach || !lieAgainst(end, other))
                continue;
            pairs.push_back({end.at.distance(other.at), std::min(*mine, *theirs), std::max(*mine, *theirs)});
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        if (a.distance != b.distance)
            return a.distance < b.distance;
        if (a.first != b.first)
            return a.first < b.first;
        return a.second < b.second;
    });
    // Shortest first: with A-B at 1, B-C at 2 and C-D at 3, A-B links, B-C is passed over as B is
    // taken, and C-D links.
    for (const Pair& pair : pairs)
    {
        FitablePoint* first = _ends[pair.first].end;
        FitablePoint* second = _ends[pair.second].end;
        if (first->linkedPart || second->linkedPart)
            continue;
        first->linkedPart = second->owner;
        second->linkedPart = first->owner;
    }
}
