/*
 * Reads points, sizes and rectangles from brace text by cutting out the pieces and converting each
 * with utils::atof. splitWithForm handles one pair; the rectangle parser first finds the comma
 * between its two pairs and passes each half to it. Only the brace and comma structure is checked
 * here, not whether a piece is a number.
 */
#include "math/GeometryStrings.h"

#include "base/Utils.h"

namespace kiln {

bool splitWithForm(const std::string& text, std::vector<std::string>& parts)
{
    parts.clear();
    if (text.empty())
        return false;

    // Text around the first pair is ignored: "ab{1,2}cd" still gives 1 and 2.
    const size_t open = text.find('{');
    const size_t close = text.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;

    const std::string inner = text.substr(open + 1, close - open - 1);
    // A nested opening brace ends up inside the cut, so "{{1,2}" is rejected here.
    if (inner.empty() || inner.find_first_of("{}") != std::string::npos)
        return false;

    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = inner.find(',', start);
        if (comma == std::string::npos)
        {
            // After a trailing comma start equals the length and substr gives an empty piece, so
            // "{1,2,}" makes three pieces and fails the count below.
            pieces.push_back(inner.substr(start));
            break;
        }
        pieces.push_back(inner.substr(start, comma - start));
        start = comma + 1;
    }

    if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty())
        return false;
    parts = std::move(pieces);
    return true;
}

Vec2 PointFromString(const std::string& text)
{
    std::vector<std::string> parts;
    if (!splitWithForm(text, parts))
        return Vec2::ZERO;
    return Vec2(static_cast<float>(utils::atof(parts[0].c_str())),
                static_cast<float>(utils::atof(parts[1].c_str())));
}

Size SizeFromString(const std::string& text)
{
    std::vector<std::string> parts;
    if (!splitWithForm(text, parts))
        return Size::ZERO;
    return Size(static_cast<float>(utils::atof(parts[0].c_str())),
                static_cast<float>(utils::atof(parts[1].c_str())));
}

Rect RectFromString(const std::string& text)
{
    if (text.empty())
        return Rect::ZERO;

    // The outer closing brace is the third one, as the first two end the point and the size. With
    // fewer than three, close becomes npos and the result is zero.
    const size_t open = text.find('{');
    size_t close = text.find('}');
    for (int i = 1; i < 3 && close != std::string::npos; ++i)
        close = text.find('}', close + 1);
    if (open == std::string::npos || close == std::string::npos || close < open)
        return Rect::ZERO;

    const std::string content = text.substr(open + 1, close - open - 1);
    const size_t pointEnd = content.find('}');
    if (pointEnd == std::string::npos)
        return Rect::ZERO;
    // Searching from the point's closing brace skips the comma inside the point. For
    // "{{1,2},{3,4}}" content is "{1,2},{3,4}", pointEnd is 4 and comma is 5, which leaves "{1,2}"
    // and "{3,4}".
    const size_t comma = content.find(',', pointEnd);
    if (comma == std::string::npos)
        return Rect::ZERO;

    std::vector<std::string> pointParts;
    std::vector<std::string> sizeParts;
    if (!splitWithForm(content.substr(0, comma), pointParts) ||
        !splitWithForm(content.substr(comma + 1), sizeParts))
        return Rect::ZERO;

    return Rect(static_cast<float>(utils::atof(pointParts[0].c_str())),
                static_cast<float>(utils::atof(pointParts[1].c_str())),
                static_cast<float>(utils::atof(sizeParts[0].c_str())),
                static_cast<float>(utils::atof(sizeParts[1].c_str())));
}

} // namespace kiln
