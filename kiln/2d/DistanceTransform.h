#pragma once

#include <vector>

namespace kiln {

// Anti-aliased Euclidean distance transform of a coverage image (Gustavson
// and Strand's method): every pixel gets its distance, in pixels, to the edge
// of the shape, where the edge position inside partly covered pixels is
// estimated from the coverage value and the local gradient. Pixels fully
// inside the shape get 0; partly covered pixels may get a small negative
// value (their centre lies inside the edge).
//
// Images are row-major doubles in [0, 1], w × h entries.
class DistanceTransform
{
public:
    // Normalised gradient of the coverage at the partly covered interior
    // pixels; every other pixel gets (0, 0).
    static void computeGradient(const std::vector<double>& image, int w, int h, std::vector<double>& gx,
                                std::vector<double>& gy);

    // Distance from a pixel centre to the edge crossing that pixel, for an
    // edge of normal (gx, gy) (any length) and a pixel coverage a.
    static double edgeDistance(double gx, double gy, double a);

    // The transform itself, with the gradient from computeGradient.
    static std::vector<double> transform(const std::vector<double>& image, const std::vector<double>& gx,
                                         const std::vector<double>& gy, int w, int h);

    // Gradient, then transform.
    static std::vector<double> distances(const std::vector<double>& image, int w, int h);

    // Distance given to pixels that no edge reaches.
    static constexpr double FAR_AWAY = 1000000.0;
};

} // namespace kiln
