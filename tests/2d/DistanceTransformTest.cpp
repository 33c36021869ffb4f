#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "2d/DistanceTransform.h"

using kiln::DistanceTransform;

namespace {

struct ExpectedDistance
{
    int x;
    int y;
    double distance;
    const char* why;
};

} // namespace

// A 2 × 2 solid block in a 6 × 4 image (columns 2-3, rows 1-2). With no
// partial coverage every edge lies on pixel borders, so the golden values
// follow from geometry: half a pixel less than the centre-to-centre distance
// along an axis, the pixel corner on a diagonal, and otherwise the
// projection of the nearest corner on the direction to the block.
TEST(DistanceTransform, solidBlockDistancesFollowPixelBorders)
{
    const int w = 6;
    const int h = 4;
    std::vector<double> image(w * h, 0.0);
    for (int y = 1; y <= 2; ++y)
        for (int x = 2; x <= 3; ++x)
            image[y * w + x] = 1.0;

    const std::vector<double> dist = DistanceTransform::distances(image, w, h);

    const double sqrt5 = std::sqrt(5.0);
    const ExpectedDistance cases[] = {
        {2, 1, 0.0, "inside the block"},
        {1, 1, 0.5, "next to the left edge"},
        {0, 2, 1.5, "two pixels left of the block"},
        {5, 1, 1.5, "two pixels right of the block"},
        {1, 0, std::sqrt(0.5), "diagonal: the block corner at (1.5, 0.5)"},
        {4, 3, std::sqrt(0.5), "diagonal below right"},
        // Offset (2, 1) to the block: the corner vector (1.5, 0.5) projected
        // on the unit direction (2, 1) / sqrt(5) is 3.5 / sqrt(5).
        {0, 0, 3.5 / sqrt5, "knight's move from the block"},
    };
    for (const ExpectedDistance& c : cases)
        EXPECT_NEAR(dist[c.y * w + c.x], c.distance, 1e-6) << c.why << " at " << c.x << "," << c.y;
}

// Columns 0-1 fully covered and column 2 a quarter covered from the left:
// the edge lies at x = 1.75 in pixel-centre coordinates. The distances
// outside and inside are measured to that sub-pixel edge.
TEST(DistanceTransform, partialCoverageMovesTheEdgeInsideThePixel)
{
    const int w = 6;
    const int h = 3;
    std::vector<double> image(w * h, 0.0);
    for (int y = 0; y < h; ++y)
    {
        image[y * w + 0] = 1.0;
        image[y * w + 1] = 1.0;
        image[y * w + 2] = 0.25;
    }

    const std::vector<double> outside = DistanceTransform::distances(image, w, h);
    std::vector<double> inverted(image.size());
    for (size_t i = 0; i < image.size(); ++i)
        inverted[i] = 1.0 - image[i];
    const std::vector<double> inside = DistanceTransform::distances(inverted, w, h);

    for (int y = 0; y < h; ++y)
    {
        EXPECT_NEAR(outside[y * w + 2], 0.25, 1e-6) << "row " << y;
        EXPECT_NEAR(outside[y * w + 3], 1.25, 1e-6) << "row " << y;
        EXPECT_NEAR(outside[y * w + 5], 3.25, 1e-6) << "row " << y;
        EXPECT_NEAR(inside[y * w + 1], 0.75, 1e-6) << "row " << y;
        EXPECT_NEAR(inside[y * w + 0], 1.75, 1e-6) << "row " << y;
    }
}

TEST(DistanceTransform, edgeDistanceCoversTheThreeEdgeShapes)
{
    // Axis-aligned edges: linear in the coverage.
    EXPECT_DOUBLE_EQ(DistanceTransform::edgeDistance(1.0, 0.0, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(DistanceTransform::edgeDistance(0.0, -3.0, 0.1), 0.4);
    // A 45-degree edge leaving a corner triangle of area a = 1/8 sits at
    // half the half-diagonal from the centre: sqrt(2)/2 - sqrt(2)/4.
    EXPECT_NEAR(DistanceTransform::edgeDistance(1.0, 1.0, 0.125), std::sqrt(2.0) / 4.0, 1e-12);
    // Fully covered at 45 degrees: the centre is half a diagonal inside.
    EXPECT_NEAR(DistanceTransform::edgeDistance(-2.0, 2.0, 1.0), -std::sqrt(0.5), 1e-12);
    // Shallow edge, middle band: (0.5 - a) times the larger normal component.
    EXPECT_NEAR(DistanceTransform::edgeDistance(2.0, 1.0, 0.5), 0.0, 1e-12);
}

TEST(DistanceTransform, emptyImageStaysFarAndBadSizesGiveNoCrash)
{
    std::vector<double> image(9, 0.0);
    const std::vector<double> dist = DistanceTransform::distances(image, 3, 3);
    for (double d : dist)
        EXPECT_EQ(d, DistanceTransform::FAR_AWAY);

    EXPECT_TRUE(DistanceTransform::distances(image, 0, 5).empty());
    // An image shorter than its stated size is not read past its end.
    EXPECT_EQ(DistanceTransform::distances(image, 4, 4).size(), 16u);
}
