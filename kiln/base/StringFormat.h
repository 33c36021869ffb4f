#pragma once

#include <string>

#include "base/Macros.h"

namespace kiln {
namespace StringUtils {

// printf-style formatting into a string through a 102400-byte heap buffer:
// results longer than 102399 characters are cut, and the empty string comes
// back when the buffer cannot be allocated.
std::string format(const char* format, ...) KL_FORMAT_PRINTF(1, 2);

} // namespace StringUtils
} // namespace kiln
