#include "BoardLinks.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

using kiln::Vec2;

int BoardLinks::angleBetween(Vec2 a, Vec2 b)
{
    const double lengths = std::sqrt(static_cast<double>(a.x * a.x + a.y * a.y)) *
                           std::sqrt(static_cast<double>(b.x * b.x + b.y * b.y));
    const float dot = a.x * b.x + a.y * b.y;
    double cosine = static_cast<double>(dot) / lengths;
    if (cosine > 1.0)
        cosine = 1.0;
    else if (cosine < -1.0)
        cosine = -1.0;
    const int angle = static_cast<int>(std::lround(std::acos(cosine) * 180.0 / M_PI));
    const float cross = a.x * b.y - a.y * b.x;
    const long sine = std::lround(static_cast<double>(cross) / lengths);
    return sine < 0 ? -angle : angle;
}

bool BoardLinks::lieAgainst(const End& a, const End& b)
{
    return a.end->owner != b.end->owner && a.at.distance(b.at) < kLinkReach &&
           angleBetween(a.inward, b.inward) == 180;
}

BoardLinks::BoardLinks(std::vector<End> ends)
    : _ends(std::move(ends))
    , _byX(_ends.size())
{
    std::iota(_byX.begin(), _byX.end(), size_t{0});
    std::stable_sort(_byX.begin(), _byX.end(), [this](size_t a, size_t b) { return _ends[a].at.x < _ends[b].at.x; });
}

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
    for (End& end : _ends)
        end.end->linkedPart = nullptr;
    for (const End& end : _ends)
    {
        if (end.end->linkedPart)
            continue;
        const End* partner = nearest(end, [&end](const End& theirs) {
            return !theirs.end->linkedPart && lieAgainst(end, theirs);
        });
        if (!partner)
            continue;
        end.end->linkedPart = partner->end->owner;
        partner->end->linkedPart = end.end->owner;
    }
}
