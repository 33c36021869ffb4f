#pragma once

#include <string>
#include <vector>

#include "math/Rect.h"
#include "math/Size.h"
#include "math/Vec2.h"

namespace kiln {

// Parsers of the brace forms {x,y} and {{x,y},{w,h}} found in sprite-sheet
// property lists. Spaces are kept: utils::atof skips the leading ones.

// Splits "{a,b}" into exactly two non-empty pieces; false (and parts
// emptied) for anything else.
bool splitWithForm(const std::string& text, std::vector<std::string>& parts);

// (0, 0) when the text is malformed.
Vec2 PointFromString(const std::string& text);
// Size::ZERO when the text is malformed.
Size SizeFromString(const std::string& text);
// Rect::ZERO when the text is malformed.
Rect RectFromString(const std::string& text);

} // namespace kiln
