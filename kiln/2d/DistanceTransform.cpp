#include "2d/DistanceTransform.h"

#include <cmath>
#include <cstddef>

namespace kiln {

namespace {

const double SQRT2 = 1.4142136;

// Smallest improvement that counts as a change; keeps the propagation from
// cycling on rounding noise.
const double IMPROVEMENT_EPSILON = 1e-3;

struct TransformState
{
    const std::vector<double>& image;
    const std::vector<double>& gx;
    const std::vector<double>& gy;
    int w;
    int h;
    // Offset from the edge pixel that is closest so far to this pixel.
    std::vector<int> offsetX;
    std::vector<int> offsetY;
    std::vector<double> dist;
};

double clampCoverage(double a)
{
    if (a < 0.0)
        return 0.0;
    if (a > 1.0)
        return 1.0;
    return a;
}

// Distance from pixel (x, y) to the edge inside the pixel lying at offset
// (dx, dy) behind it.
double distanceThrough(const TransformState& s, int x, int y, int dx, int dy)
{
    const int cx = x - dx;
    const int cy = y - dy;
    if (cx < 0 || cy < 0 || cx >= s.w || cy >= s.h)
        return DistanceTransform::FAR_AWAY;
    const size_t closest = (size_t)cy * s.w + cx;
    const double a = clampCoverage(s.image[closest]);
    if (a == 0.0)
        return DistanceTransform::FAR_AWAY;
    const double length = std::sqrt((double)dx * dx + (double)dy * dy);
    // Far from the edge pixel the direction to it is a better edge normal
    // than the gradient measured there.
    const double edge = length == 0.0 ? DistanceTransform::edgeDistance(s.gx[closest], s.gy[closest], a)
                                      : DistanceTransform::edgeDistance(dx, dy, a);
    return length + edge;
}

// Takes the closest edge of the neighbour at (x + nx, y + ny) when it is
// nearer than the current one. Returns whether the pixel improved.
bool tryNeighbour(TransformState& s, int x, int y, int nx, int ny)
{
    const int px = x + nx;
    const int py = y + ny;
    if (px < 0 || py < 0 || px >= s.w || py >= s.h)
        return false;
    const size_t here = (size_t)y * s.w + x;
    if (s.dist[here] <= 0.0)
        return false;
    const size_t there = (size_t)py * s.w + px;
    const int dx = s.offsetX[there] - nx;
    const int dy = s.offsetY[there] - ny;
    const double candidate = distanceThrough(s, x, y, dx, dy);
    if (candidate < s.dist[here] - IMPROVEMENT_EPSILON)
    {
        s.offsetX[here] = dx;
        s.offsetY[here] = dy;
        s.dist[here] = candidate;
        return true;
    }
    return false;
}

void initialiseDistances(TransformState& s)
{
    const size_t count = (size_t)s.w * s.h;
    for (size_t i = 0; i < count; ++i)
    {
        const double a = s.image[i];
        if (a <= 0.0)
            s.dist[i] = DistanceTransform::FAR_AWAY;
        else if (a < 1.0)
            s.dist[i] = DistanceTransform::edgeDistance(s.gx[i], s.gy[i], a);
        else
            s.dist[i] = 0.0;
    }
}

// Top to bottom: each row takes from the row above and the left, then from
// the right in a second sweep.
bool forwardPass(TransformState& s)
{
    bool changed = false;
    for (int y = 0; y < s.h; ++y)
    {
        for (int x = 0; x < s.w; ++x)
        {
            changed |= tryNeighbour(s, x, y, -1, -1);
            changed |= tryNeighbour(s, x, y, 0, -1);
            changed |= tryNeighbour(s, x, y, 1, -1);
            changed |= tryNeighbour(s, x, y, -1, 0);
        }
        for (int x = s.w - 1; x >= 0; --x)
            changed |= tryNeighbour(s, x, y, 1, 0);
    }
    return changed;
}

// Bottom to top, mirroring the forward pass.
bool backwardPass(TransformState& s)
{
    bool changed = false;
    for (int y = s.h - 1; y >= 0; --y)
    {
        for (int x = s.w - 1; x >= 0; --x)
        {
            changed |= tryNeighbour(s, x, y, 1, 1);
            changed |= tryNeighbour(s, x, y, 0, 1);
            changed |= tryNeighbour(s, x, y, -1, 1);
            changed |= tryNeighbour(s, x, y, 1, 0);
        }
        for (int x = 0; x < s.w; ++x)
            changed |= tryNeighbour(s, x, y, -1, 0);
    }
    return changed;
}

} // namespace

void DistanceTransform::computeGradient(const std::vector<double>& image, int w, int h, std::vector<double>& gx,
                                        std::vector<double>& gy)
{
    const size_t count = (w > 0 && h > 0) ? (size_t)w * h : 0;
    gx.assign(count, 0.0);
    gy.assign(count, 0.0);
    if (image.size() < count)
        return;
    for (int y = 1; y < h - 1; ++y)
    {
        for (int x = 1; x < w - 1; ++x)
        {
            const size_t k = (size_t)y * w + x;
            if (!(image[k] > 0.0 && image[k] < 1.0))
                continue;
            // Sobel-like weights with sqrt(2) on the axes give a gradient
            // direction that is free of the usual 45-degree bias.
            const double dx = -image[k - w - 1] - SQRT2 * image[k - 1] - image[k + w - 1] + image[k - w + 1] +
                              SQRT2 * image[k + 1] + image[k + w + 1];
            const double dy = -image[k - w - 1] - SQRT2 * image[k - w] - image[k - w + 1] + image[k + w - 1] +
                              SQRT2 * image[k + w] + image[k + w + 1];
            const double length = dx * dx + dy * dy;
            if (length > 0.0)
            {
                const double norm = std::sqrt(length);
                gx[k] = dx / norm;
                gy[k] = dy / norm;
            }
        }
    }
}

double DistanceTransform::edgeDistance(double gx, double gy, double a)
{
    // An axis-aligned edge crosses the pixel at distance 0.5 - a from its
    // centre.
    if (gx == 0.0 || gy == 0.0)
        return 0.5 - a;

    const double length = std::sqrt(gx * gx + gy * gy);
    gx = std::fabs(gx / length);
    gy = std::fabs(gy / length);
    if (gx < gy)
    {
        const double t = gx;
        gx = gy;
        gy = t;
    }
    // Below a1 the edge only clips a corner triangle of the pixel; above
    // 1 - a1 it leaves only a corner uncovered; in between it crosses the
    // pixel as a trapezoid.
    const double a1 = 0.5 * gy / gx;
    if (a < a1)
        return 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
    if (a < 1.0 - a1)
        return (0.5 - a) * gx;
    return -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
}

std::vector<double> DistanceTransform::transform(const std::vector<double>& image, const std::vector<double>& gx,
                                                 const std::vector<double>& gy, int w, int h)
{
    const size_t count = (w > 0 && h > 0) ? (size_t)w * h : 0;
    if (count == 0 || image.size() < count || gx.size() < count || gy.size() < count)
        return std::vector<double>(count, FAR_AWAY);

    TransformState s{image, gx, gy, w, h, std::vector<int>(count, 0), std::vector<int>(count, 0),
                     std::vector<double>(count, 0.0)};
    initialiseDistances(s);
    bool changed = true;
    while (changed)
    {
        changed = forwardPass(s);
        changed |= backwardPass(s);
    }
    return s.dist;
}

std::vector<double> DistanceTransform::distances(const std::vector<double>& image, int w, int h)
{
    std::vector<double> gx;
    std::vector<double> gy;
    computeGradient(image, w, h, gx, gy);
    return transform(image, gx, gy, w, h);
}

} // namespace kiln
