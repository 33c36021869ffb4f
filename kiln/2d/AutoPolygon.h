#pragma once

#include <string>
#include <vector>

#include "2d/PolygonInfo.h"
#include "math/Rect.h"
#include "math/Vec2.h"
#include "renderer/TrianglesCommand.h"

namespace kiln {

class Image;

// Turns an image into a sprite mesh that covers only its visible pixels: the
// outline of the opaque region (of the whole image or of a rectangle of it)
// is traced, simplified, grown by a margin, triangulated and given texture
// coordinates. The image must decode as RGBA8888.
//
// Epsilon is a distance in points; threshold an alpha value on the 0-255
// scale, a pixel being opaque when its alpha is greater. Outline points are
// in points relative to the traced rectangle, y upwards.
class AutoPolygon
{
public:
    explicit AutoPolygon(const std::string& filename);
    ~AutoPolygon();

    AutoPolygon(const AutoPolygon&) = delete;
    AutoPolygon& operator=(const AutoPolygon&) = delete;

    // The outline of the opaque pixels inside the rectangle (pixels).
    std::vector<Vec2> trace(const Rect& rect, float threshold = 0.0f);
    // Ramer-Douglas-Peucker with epsilon kept within half the rectangle.
    std::vector<Vec2> reduce(const std::vector<Vec2>& points, const Rect& rect, float epsilon = 2.0f);
    // Grows the outline by epsilon and clips it to the rectangle.
    std::vector<Vec2> expand(const std::vector<Vec2>& points, const Rect& rect, float epsilon);
    // Triangles over the polygon's own vertices, counter-clockwise; the arrays
    // are the caller's (array delete).
    TrianglesCommand::Triangles triangulate(const std::vector<Vec2>& points);
    void calculateUV(const Rect& rect, V3F_C4B_T2F* verts, int64_t count);
    // The whole pipeline over a rectangle in points (zero for the whole
    // image). An image that did not decode gives an empty mesh.
    PolygonInfo generateTriangles(const Rect& rect = Rect::ZERO, float epsilon = 2.0f, float threshold = 0.05f);

    static PolygonInfo generatePolygon(const std::string& filename, const Rect& rect = Rect::ZERO,
                                       float epsilon = 2.0f, float threshold = 0.05f);

protected:
    // The first opaque pixel in row order, as the corner below it: (x, y + 1).
    // Sets *found to false when there is none.
    Vec2 findFirstNoneTransparentPixel(const Rect& rect, float threshold, bool* found = nullptr);
    std::vector<Vec2> marchSquare(const Rect& rect, const Vec2& start, float threshold);
    // The 2 x 2 window whose bottom-right pixel is (x, y): top-left 1,
    // top-right 2, bottom-left 4, bottom-right 8.
    unsigned int getSquareValue(unsigned int x, unsigned int y, const Rect& rect, float threshold);
    unsigned char getAlphaByIndex(unsigned int i);
    unsigned char getAlphaByPos(const Vec2& pos);
    float perpendicularDistance(const Vec2& i, const Vec2& start, const Vec2& end);
    std::vector<Vec2> rdp(const std::vector<Vec2>& points, float epsilon);
    // Points to pixels, zero meaning the whole image, kept inside the image.
    Rect getRealRect(const Rect& rect);
    // A rectangle in pixels cut to the image, with one log line when cut.
    Rect clampToImage(const Rect& real);

    bool isUsable() const;
    // A pixel corner as an outline point.
    Vec2 toOutlinePoint(const Rect& rect, float x, float y) const;

    Image* _image;
    unsigned char* _data;
    std::string _filename;
    unsigned int _width;
    unsigned int _height;
    float _scaleFactor;
};

} // namespace kiln
