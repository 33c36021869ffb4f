/*
 * Decodes an image and turns the outline of one opaque region into a textured triangle mesh.
 * generateTriangles runs the steps in a fixed order: settle the rectangle in pixels, find a
 * starting corner, walk the boundary, drop points, grow and clip, cut into triangles, fill in
 * texture coordinates. A list of points passes from step to step, and a step that fails hands on
 * an empty, partial or unchanged list. The pixel buffer, image size and scale factor set by the
 * constructor are shared by the steps and do not change afterwards.
 */
#include "2d/AutoPolygon.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "base/Director.h"
#include "base/Log.h"
#include "base/Types.h"
#include "platform/Image.h"

namespace kiln {

namespace {

// Clipper works in integers: outline points are multiplied by this first.
constexpr float kClipperPrecision = 10.0f;

// Twice the signed area of the triangle origin, a, b: positive when the turn from a to b is
// counter-clockwise with y upwards, zero when the three are in line. For (0, 0), (1, 0), (0, 1) it
// is 1 * 1 - 0 * 0 = 1.
double cross(const Vec2& origin, const Vec2& a, const Vec2& b)
{
    // Widening before subtracting avoids float rounding, which could flip the sign for nearly
    // collinear points.
    return (static_cast<double>(a.x) - origin.x) * (static_cast<double>(b.y) - origin.y) -
           (static_cast<double>(a.y) - origin.y) * (static_cast<double>(b.x) - origin.x);
}

// Shoelace sum over the edges, with j trailing i and starting at the last point so that the
// closing edge is included. Counter-clockwise order gives a positive result, clockwise a negative
// one.
double signedArea(const std::vector<Vec2>& points)
{
    double area = 0.0;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
        area += static_cast<double>(points[j].x) * points[i].y - static_cast<double>(points[i].x) * points[j].y;
    return area / 2.0;
}

// Exact comparison without tolerance: points that differ even slightly stay separate vertices.
bool samePosition(const Vec2& a, const Vec2& b)
{
    return a.x == b.x && a.y == b.y;
}

// Inside or on the edge of the counter-clockwise triangle abc.
bool inTriangle(const Vec2& p, const Vec2& a, const Vec2& b, const Vec2& c)
{
    return cross(a, b, p) >= 0.0 && cross(b, c, p) >= 0.0 && cross(c, a, p) >= 0.0;
}

// Ear clipping of a simple polygon: every triangle is made of three of the
// polygon's own vertices and is counter-clockwise; collinear runs are
// dropped without a triangle. Returns index triples into points; *complete
// is false when an outline that is not simple left part of it uncovered.
std::vector<unsigned int> clipEars(const std::vector<Vec2>& points, bool* complete)
{
    *complete = true;
    std::vector<unsigned int> ring;
    for (unsigned int i = 0; i < points.size(); ++i)
    {
        // A repeated point makes an edge of zero length and a cross product of 0, so one index per
        // run is kept.
        if (!ring.empty() && samePosition(points[ring.back()], points[i]))
            continue;
        ring.push_back(i);
    }
    // The outline is closed, so its end may repeat its beginning as well.
    while (ring.size() > 1 && samePosition(points[ring.front()], points[ring.back()]))
        ring.pop_back();
    if (ring.size() < 3)
        return {};

    std::vector<Vec2> ordered;
    for (unsigned int index : ring)
        ordered.push_back(points[index]);
    // The ear test below takes a positive cross product as a convex corner, which holds only in
    // counter-clockwise order.
    if (signedArea(ordered) < 0.0)
        std::reverse(ring.begin(), ring.end());

    std::vector<unsigned int> triangles;
    size_t cursor = 0;
    // Each pass removes one vertex from the ring or returns, so the loop ends.
    while (ring.size() > 3)
    {
        const size_t count = ring.size();
        bool clipped = false;
        for (size_t tried = 0; tried < count && !clipped; ++tried)
        {
            const size_t k = (cursor + tried) % count;
            const Vec2& previous = points[ring[(k + count - 1) % count]];
            const Vec2& corner = points[ring[k]];
            const Vec2& next = points[ring[(k + 1) % count]];
            // Reflex and straight corners cannot be ears.
            if (cross(previous, corner, next) <= 0.0)
                continue;
            bool blocked = false;
            for (size_t m = 0; m < count && !blocked; ++m)
            {
                const Vec2& other = points[ring[m]];
                // A strictly simple outline may touch itself at a vertex.
                if (samePosition(other, previous) || samePosition(other, corner) || samePosition(other, next))
                    continue;
                // inTriangle counts the edges as inside, so a vertex lying on the cut itself also
                // rules out the ear.
                blocked = inTriangle(other, previous, corner, next);
            }
            if (blocked)
                continue;
            // Stored before the erase, because k and its neighbours are positions in the ring as
            // it was.
            triangles.insert(triangles.end(), {ring[(k + count - 1) % count], ring[k], ring[(k + 1) % count]});
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(k));
            // The search goes on from the vertex after the clipped one, not from the start of the
            // ring. The modulo covers a clipped last vertex: k = 4 in a ring of 5 continues at 0.
            cursor = k % ring.size();
            clipped = true;
        }
        if (clipped)
            continue;

        // No ear: a vertex on a straight run is dropped without losing area.
        bool dropped = false;
        for (size_t k = 0; k < count && !dropped; ++k)
        {
            const Vec2& previous = points[ring[(k + count - 1) % count]];
            const Vec2& next = points[ring[(k + 1) % count]];
            if (cross(previous, points[ring[k]], next) == 0.0)
            {
                ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(k));
                dropped = true;
            }
        }
        // With neither an ear nor a straight vertex the ring cannot shrink further; the triangles
        // found so far are still returned.
        if (!dropped)
        {
            *complete = false;
            return triangles;
        }
    }
    if (cross(points[ring[0]], points[ring[1]], points[ring[2]]) > 0.0)
        triangles.insert(triangles.end(), {ring[0], ring[1], ring[2]});
    return triangles;
}

// GetNext visits the children of a node as well as its siblings, so holes can turn up on the way
// and are passed over. Returns null for an empty tree.
ClipperLib::PolyNode* firstOuter(ClipperLib::PolyNode* node)
{
    while (node && node->IsHole())
        node = node->GetNext();
    return node;
}

} // namespace

// A failed decode leaves _data null and the size zero. The object still exists, but isUsable then
// reports false, and trace and generateTriangles give empty results.
AutoPolygon::AutoPolygon(const std::string& filename)
    : _image(nullptr)
    , _data(nullptr)
    , _filename(filename)
    , _width(0)
    , _height(0)
    , _scaleFactor(Director::getInstance()->getContentScaleFactor())
{
    _image = new (std::nothrow) Image();
    if (!_image)
        return;
    if (!_image->initWithImageFile(filename))
    {
        kiln::log("AUTOPOLYGON: cannot decode %s", filename.c_str());
        return;
    }
    // Borrowed from _image: valid just as long as _image is, and not freed separately.
    _data = _image->getData();
    _width = static_cast<unsigned int>(std::max(0, _image->getWidth()));
    _height = static_cast<unsigned int>(std::max(0, _image->getHeight()));
    if (!isUsable())
        kiln::log("AUTOPOLYGON: %s is not an RGBA8888 image (pixel format %d)", filename.c_str(),
                  static_cast<int>(_image->getRenderFormat()));
}

AutoPolygon::~AutoPolygon()
{
    delete _image;
}

// The pixel readers index four bytes per pixel without a check of their own, so format and buffer
// length are verified here. The product is taken in 64 bits: 65536 x 65536 pixels need 2^34 bytes,
// which would wrap in 32.
bool AutoPolygon::isUsable() const
{
    return _image && _data && _width > 0 && _height > 0 &&
           _image->getRenderFormat() == Texture2D::PixelFormat::RGBA8888 &&
           static_cast<uint64_t>(_image->getDataLen()) >= static_cast<uint64_t>(_width) * _height * 4;
}

// Flips y, since pixel rows count downwards. With rectangle (10, 20, 40, 30) and scale factor 2,
// the corner (14, 25) becomes ((14 - 10) / 2, (30 - 25 + 20) / 2) = (2, 12.5).
Vec2 AutoPolygon::toOutlinePoint(const Rect& rect, float x, float y) const
{
    return Vec2((x - rect.origin.x) / _scaleFactor, (rect.size.height - y + rect.origin.y) / _scaleFactor);
}

// Rectangles

Rect AutoPolygon::getRealRect(const Rect& rect)
{
    // The whole image is already in pixels and within bounds, so it skips both scaling and
    // clamping.
    if (rect.equals(Rect::ZERO))
        return Rect(0, 0, static_cast<float>(_width), static_cast<float>(_height));
    return clampToImage(Rect(rect.origin.x * _scaleFactor, rect.origin.y * _scaleFactor,
                             rect.size.width * _scaleFactor, rect.size.height * _scaleFactor));
}

Rect AutoPolygon::clampToImage(const Rect& real)
{
    // Every pixel the tracing reads lies inside this rectangle.
    const float width = static_cast<float>(_width);
    const float height = static_cast<float>(_height);
    const float minX = std::clamp(real.getMinX(), 0.0f, width);
    const float minY = std::clamp(real.getMinY(), 0.0f, height);
    // Using minX and minY as lower limits keeps the size from going negative. In an image 100
    // pixels wide, x = 90 with width 30 shrinks to width 10, and x = 120 with width 10 collapses
    // to width 0 at 100, where no pixel is found.
    const float maxX = std::clamp(real.origin.x + real.size.width, minX, width);
    const float maxY = std::clamp(real.origin.y + real.size.height, minY, height);
    const Rect clamped(minX, minY, maxX - minX, maxY - minY);
    if (!clamped.equals(real))
        kiln::log("AUTOPOLYGON: rectangle (%g, %g, %g, %g) reaches outside the %u x %u pixels of %s; clamped",
                  real.origin.x, real.origin.y, real.size.width, real.size.height, _width, _height, _filename.c_str());
    return clamped;
}

// Tracing

unsigned char AutoPolygon::getAlphaByIndex(unsigned int i)
{
    return _data[static_cast<size_t>(i) * 4 + 3];
}

// Cuts the coordinates to whole pixels; the caller must keep them inside the image. At width 100,
// (2, 1) reads byte (1 * 100 + 2) * 4 + 3 = 411.
unsigned char AutoPolygon::getAlphaByPos(const Vec2& pos)
{
    const size_t x = static_cast<size_t>(pos.x);
    const size_t y = static_cast<size_t>(pos.y);
    return _data[(y * _width + x) * 4 + 3];
}

Vec2 AutoPolygon::findFirstNoneTransparentPixel(const Rect& rect, float threshold, bool* found)
{
    if (found)
        *found = false;
    if (!isUsable())
        return Vec2::ZERO;
    for (float y = rect.origin.y; y < rect.origin.y + rect.size.height; ++y)
    {
        for (float x = rect.origin.x; x < rect.origin.x + rect.size.width; ++x)
        {
            if (getAlphaByPos(Vec2(x, y)) > threshold)
            {
                if (found)
                    *found = true;
                // The lower left corner of the pixel. Nothing before it in the scan was opaque, so
                // this corner lies on the boundary that marchSquare is to follow.
                return Vec2(x, y + 1);
            }
        }
    }
    return Vec2(rect.origin.x, rect.origin.y + rect.size.height + 1);
}

unsigned int AutoPolygon::getSquareValue(unsigned int x, unsigned int y, const Rect& rect, float threshold)
{
    // Pixels on the last two columns and rows of the rectangle never count.
    const Rect counted(rect.origin, Size(rect.size.width - 2, rect.size.height - 2));
    auto counts = [&](int64_t px, int64_t py) {
        // At x = 0 or y = 0 the window reaches past the image. Signed coordinates let that
        // neighbour be -1, and it is refused before the pixel is read.
        if (px < 0 || py < 0)
            return false;
        const Vec2 pixel(static_cast<float>(px), static_cast<float>(py));
        return counted.containsPoint(pixel) && getAlphaByPos(pixel) > threshold;
    };
    const int64_t left = static_cast<int64_t>(x) - 1;
    const int64_t top = static_cast<int64_t>(y) - 1;
    unsigned int value = 0;
    if (counts(left, top))
        value += 1;
    if (counts(x, top))
        value += 2;
    if (counts(left, y))
        value += 4;
    if (counts(x, y))
        value += 8;
    return value;
}

// Walks along pixel corners with the opaque pixels on its left, choosing each step from the 2 x 2
// window around the current corner. With y upwards, the outer boundary is followed
// counter-clockwise.
std::vector<Vec2> AutoPolygon::marchSquare(const Rect& rect, const Vec2& start, float threshold)
{
    std::vector<Vec2> points;
    if (!isUsable())
        return points;

    const int startX = static_cast<int>(start.x);
    const int startY = static_cast<int>(start.y);
    int x = startX;
    int y = startY;
    int stepX = 0;
    int stepY = 0;
    int previousX = 0;
    int previousY = 0;
    // Pixel indices of saddles already passed once.
    std::vector<unsigned int> saddles9;
    std::vector<unsigned int> saddles6;
    // A closed outline visits every corner of the rectangle at most twice.
    const uint64_t maxSteps =
        2 * (static_cast<uint64_t>(rect.size.width) + 2) * (static_cast<uint64_t>(rect.size.height) + 2);

    for (uint64_t steps = 0;; ++steps)
    {
        const unsigned int value = getSquareValue(static_cast<unsigned int>(x), static_cast<unsigned int>(y), rect,
                                                  threshold);
        const unsigned int index = static_cast<unsigned int>(x) + static_cast<unsigned int>(y) * _width;
        // Value 2 has just the top-right pixel opaque, so the path goes right along its bottom
        // edge; value 8 has just the bottom-right one, so it goes down along its left edge.
        switch (value)
        {
        case 1:
        case 5:
        case 13:
            stepX = 0;
            stepY = -1;
            break;
        case 8:
        case 10:
        case 11:
            stepX = 0;
            stepY = 1;
            break;
        case 4:
        case 12:
        case 14:
            stepX = -1;
            stepY = 0;
            break;
        case 2:
        case 3:
        case 7:
            stepX = 1;
            stepY = 0;
            break;
        // Two opaque pixels touching only at this corner leave two ways on. The first visit goes
        // up, the second down, after which the index is forgotten.
        case 9:
        {
            auto seen = std::find(saddles9.begin(), saddles9.end(), index);
            if (seen != saddles9.end())
            {
                stepX = 0;
                stepY = 1;
                saddles9.erase(seen);
            }
            else
            {
                stepX = 0;
                stepY = -1;
                saddles9.push_back(index);
            }
            break;
        }
        // The other diagonal: right on the first visit, left on the second.
        case 6:
        {
            auto seen = std::find(saddles6.begin(), saddles6.end(), index);
            if (seen != saddles6.end())
            {
                stepX = -1;
                stepY = 0;
                saddles6.erase(seen);
            }
            else
            {
                stepX = 1;
                stepY = 0;
                saddles6.push_back(index);
            }
            break;
        }
        // Values 0 and 15 set no direction, so the previous step is repeated. Before any step was
        // taken that is (0, 0), which is caught below.
        default:
            break;
        }

        if (stepX == 0 && stepY == 0)
        {
            // The start touches no pixel that counts: no boundary to follow.
            kiln::log("AUTOPOLYGON: no outline of %s to follow from (%d, %d)", _filename.c_str(), x, y);
            return points;
        }
        x += stepX;
        y += stepY;
        const Vec2 point = toOutlinePoint(rect, static_cast<float>(x), static_cast<float>(y));
        // Steps in one direction merge into one point at the end of the run. The first step
        // differs from the initial (0, 0), so back() is not called on an empty list.
        if (stepX == previousX && stepY == previousY)
            points.back() = point;
        else
            points.push_back(point);
        previousX = stepX;
        previousY = stepY;

        // Tested after the point is stored, so the start corner is the last point of the list
        // rather than the first, and appears once.
        if (x == startX && y == startY)
            return points;
        // Ends a walk that does not come back to its start and returns the part traced so far. A
        // 10 x 10 rectangle allows 2 * 12 * 12 = 288.
        if (steps >= maxSteps)
        {
            kiln::log("AUTOPOLYGON: the outline of %s does not close after %llu steps", _filename.c_str(),
                      static_cast<unsigned long long>(steps));
            return points;
        }
    }
}

// Takes pixels, unlike generateTriangles, whose rectangle is in points and goes through
// getRealRect first.
std::vector<Vec2> AutoPolygon::trace(const Rect& rect, float threshold)
{
    if (!isUsable())
        return {};
    const Rect real = clampToImage(rect);
    bool found = false;
    const Vec2 start = findFirstNoneTransparentPixel(real, threshold, &found);
    if (!found)
        return {};
    return marchSquare(real, start, threshold);
}

// Simplification

float AutoPolygon::perpendicularDistance(const Vec2& i, const Vec2& start, const Vec2& end)
{
    // A vertical line has no finite slope; dividing below would be by zero.
    if (start.x == end.x)
        return std::fabs(i.x - end.x);
    if (start.y == end.y)
        return std::fabs(i.y - end.y);
    // Distance to the line y = slope * x + intercept. For start (0, 0), end (5, 5) and i (0, 5) it
    // is 5 / sqrt(2), about 3.54.
    const float slope = (end.y - start.y) / (end.x - start.x);
    const float intercept = start.y - slope * start.x;
    return std::fabs(slope * i.x - i.y + intercept) / std::sqrt(slope * slope + 1);
}

// Keeps both end points and splits at the point farthest from the line between them. Epsilon must
// not be negative: for points all in line farthest would stay 0 and the second half would be the
// whole list again, without end. The clamp in reduce ensures this.
std::vector<Vec2> AutoPolygon::rdp(const std::vector<Vec2>& points, float epsilon)
{
    if (points.size() < 3)
        return points;

    size_t farthest = 0;
    float maxDistance = 0.0f;
    for (size_t i = 1; i + 1 < points.size(); ++i)
    {
        const float distance = perpendicularDistance(points[i], points.front(), points.back());
        if (distance > maxDistance)
        {
            maxDistance = distance;
            farthest = i;
        }
    }

    if (maxDistance <= epsilon)
        return {points.front(), points.back()};

    std::vector<Vec2> first(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(farthest) + 1);
    std::vector<Vec2> second(points.begin() + static_cast<std::ptrdiff_t>(farthest), points.end());
    std::vector<Vec2> result = rdp(first, epsilon);
    const std::vector<Vec2> rest = rdp(second, epsilon);
    // Both halves contain the split point, so its second copy is left out.
    result.insert(result.end(), rest.begin() + 1, rest.end());
    return result;
}

std::vector<Vec2> AutoPolygon::reduce(const std::vector<Vec2>& points, const Rect& rect, float epsilon)
{
    const size_t size = points.size();
    if (size < 3)
    {
        kiln::log("AUTOPOLYGON: cannot reduce points for %s that has less than 3 points in input, e: %f",
                  _filename.c_str(), epsilon);
        return {};
    }
    // Outlines of 3 to 8 points pass through unchanged; the log line does not mean an empty
    // result.
    if (size < 9)
    {
        kiln::log("AUTOPOLYGON: cannot reduce points for %s e: %f", _filename.c_str(), epsilon);
        return points;
    }

    // Half the shorter side, in points: 100 x 40 pixels at scale factor 2 allow at most 40 / 2 / 2
    // = 10.
    const float maxEpsilon = std::min(rect.size.width, rect.size.height) / _scaleFactor / 2;
    const float e = std::clamp(epsilon, 0.0f, std::max(0.0f, maxEpsilon));
    std::vector<Vec2> result = rdp(points, e);

    // rdp keeps both ends of the list, although they are neighbours in the closed outline. With e
    // = 2, first (10, 5) and last (10, 5.5) are 0.5 apart, less than 1, and merge into (10, 5.5).
    const Vec2 last = result.back();
    if (last.y > result.front().y && last.distance(result.front()) < e * 0.5f)
    {
        result.front().y = last.y;
        result.pop_back();
    }
    return result;
}

// Expansion

std::vector<Vec2> AutoPolygon::expand(const std::vector<Vec2>& points, const Rect& rect, float epsilon)
{
    if (points.size() < 3)
    {
        kiln::log("AUTOPOLYGON: cannot expand points for %s with less than 3 points, e: %f", _filename.c_str(),
                  epsilon);
        return {};
    }

    // The conversion truncates to tenths of a point: 3.27 becomes 32. The offset uses the same
    // unit, so epsilon 2 grows the outline by 20.
    ClipperLib::Path path;
    for (const Vec2& point : points)
        path << ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(point.x * kClipperPrecision),
                                     static_cast<ClipperLib::cInt>(point.y * kClipperPrecision));
    ClipperLib::ClipperOffset offset(2.0, 0.25);
    offset.AddPath(path, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    ClipperLib::PolyTree grown;
    offset.Execute(grown, epsilon * kClipperPrecision);

    ClipperLib::PolyNode* outer = firstOuter(grown.GetFirst());
    if (!outer)
    {
        kiln::log("AUTOPOLYGON: Clipper failed to expand the points");
        return points;
    }

    // Growing can push the outline past the rectangle, and texture coordinates computed from such
    // points would reach into neighbouring pixels. The limits are in Clipper units: 100 pixels at
    // scale factor 2 give 500.
    const auto right = static_cast<ClipperLib::cInt>(rect.size.width / _scaleFactor * kClipperPrecision);
    const auto top = static_cast<ClipperLib::cInt>(rect.size.height / _scaleFactor * kClipperPrecision);
    ClipperLib::Path bounds;
    bounds << ClipperLib::IntPoint(0, 0) << ClipperLib::IntPoint(right, 0) << ClipperLib::IntPoint(right, top)
           << ClipperLib::IntPoint(0, top);

    ClipperLib::Clipper clipper;
    // clipEars can leave part of an outline uncovered when it is not simple, so Clipper is asked
    // for strictly simple contours.
    clipper.StrictlySimple(true);
    clipper.AddPath(outer->Contour, ClipperLib::ptSubject, true);
    clipper.AddPath(bounds, ClipperLib::ptClip, true);
    ClipperLib::PolyTree clipped;
    clipper.Execute(ClipperLib::ctIntersection, clipped, ClipperLib::pftNonZero, ClipperLib::pftNonZero);

    ClipperLib::PolyNode* inside = firstOuter(clipped.GetFirst());
    if (!inside)
    {
        kiln::log("AUTOPOLYGON: Clipper failed to clip the expanded points of %s", _filename.c_str());
        return points;
    }
    std::vector<Vec2> result;
    result.reserve(inside->Contour.size());
    for (const ClipperLib::IntPoint& point : inside->Contour)
        result.emplace_back(static_cast<float>(point.X) / kClipperPrecision,
                            static_cast<float>(point.Y) / kClipperPrecision);
    return result;
}

// Triangles

TrianglesCommand::Triangles AutoPolygon::triangulate(const std::vector<Vec2>& points)
{
    TrianglesCommand::Triangles triangles;
    if (points.size() < 3)
    {
        kiln::log("AUTOPOLYGON: cannot triangulate %s with less than 3 points", _filename.c_str());
        return triangles;
    }
    // Indices are 16 bits wide.
    if (points.size() > std::numeric_limits<unsigned short>::max())
    {
        kiln::log("AUTOPOLYGON: cannot triangulate %s with %zu points, more than %u", _filename.c_str(), points.size(),
                  static_cast<unsigned int>(std::numeric_limits<unsigned short>::max()));
        return triangles;
    }

    bool complete = true;
    const std::vector<unsigned int> corners = clipEars(points, &complete);
    if (!complete)
        kiln::log("AUTOPOLYGON: the outline of %s with %zu points is not simple; part of it is left out",
                  _filename.c_str(), points.size());
    // Checked before allocating, so a result without triangles owns no arrays.
    if (corners.empty())
    {
        kiln::log("AUTOPOLYGON: the outline of %s with %zu points encloses no triangle", _filename.c_str(),
                  points.size());
        return triangles;
    }

    // One slot per point is the upper limit; fewer are filled when positions repeat or clipEars
    // drops vertices.
    auto* verts = new (std::nothrow) V3F_C4B_T2F[points.size()];
    auto* indices = new (std::nothrow) unsigned short[corners.size()];
    if (!verts || !indices)
    {
        kiln::log("AUTOPOLYGON: no memory for the mesh of %s", _filename.c_str());
        delete[] verts;
        delete[] indices;
        return triangles;
    }

    unsigned short vertCount = 0;
    unsigned short indexCount = 0;
    for (unsigned int corner : corners)
    {
        const Vec3 position(points[corner].x, points[corner].y, 0.0f);
        unsigned short found = 0;
        // Vertices are numbered in order of first use. For a counter-clockwise square clipEars
        // gives 3, 0, 1, 1, 2, 3, which becomes 0, 1, 2, 2, 3, 0 over four vertices.
        while (found < vertCount && !(verts[found].vertices == position))
            ++found;
        if (found == vertCount)
        {
            verts[vertCount].vertices = position;
            verts[vertCount].colors = Color4B::WHITE;
            verts[vertCount].texCoords = Tex2F();
            ++vertCount;
        }
        indices[indexCount++] = found;
    }

    triangles.verts = verts;
    triangles.indices = indices;
    triangles.vertCount = vertCount;
    triangles.indexCount = indexCount;
    return triangles;
}

void AutoPolygon::calculateUV(const Rect& rect, V3F_C4B_T2F* verts, int64_t count)
{
    if (!verts || _width == 0 || _height == 0)
        return;
    const float width = static_cast<float>(_width);
    const float height = static_cast<float>(_height);
    for (int64_t i = 0; i < count; ++i)
    {
        V3F_C4B_T2F& vertex = verts[i];
        // Undoes toOutlinePoint and divides by the image size, so v runs downwards again. With a
        // 64 x 64 image, rectangle (16, 16, 32, 32) and scale factor 2, the vertex (8, 4) gets u =
        // (16 + 16) / 64 = 0.5 and v = (48 - 8) / 64 = 0.625.
        vertex.texCoords.u = (vertex.vertices.x * _scaleFactor + rect.origin.x) / width;
        vertex.texCoords.v = (rect.origin.y + rect.size.height - vertex.vertices.y * _scaleFactor) / height;
    }
}

// The pipeline

PolygonInfo AutoPolygon::generateTriangles(const Rect& rect, float epsilon, float threshold)
{
    PolygonInfo info;
    info.filename = _filename;
    if (!isUsable())
        return info;

    const Rect real = getRealRect(rect);
    // Set before the search, so the rectangle is filled in even when no pixel is opaque enough.
    info.rect = real;
    bool found = false;
    const Vec2 start = findFirstNoneTransparentPixel(real, threshold, &found);
    if (!found)
    {
        kiln::log("AUTOPOLYGON: no pixel of %s inside (%g, %g, %g, %g) is more opaque than %g", _filename.c_str(),
                  real.origin.x, real.origin.y, real.size.width, real.size.height, threshold);
        return info;
    }

    // A failed walk needs no check here: with fewer than 3 points reduce and expand return an
    // empty list, and triangulate then allocates nothing.
    std::vector<Vec2> points = marchSquare(real, start, threshold);
    points = reduce(points, real, epsilon);
    points = expand(points, real, epsilon);
    info.triangles = triangulate(points);
    calculateUV(real, info.triangles.verts, info.triangles.vertCount);
    return info;
}

// The decoded image lives for this call alone; the mesh arrays are separate allocations and do not
// point into it.
PolygonInfo AutoPolygon::generatePolygon(const std::string& filename, const Rect& rect, float epsilon,
                                         float threshold)
{
    AutoPolygon polygon(filename);
    return polygon.generateTriangles(rect, epsilon, threshold);
}

} // namespace kiln
