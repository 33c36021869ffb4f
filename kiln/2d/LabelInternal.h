#pragma once

// Helpers shared by the source files of Label; not installed with the engine.

#include "base/Director.h"

namespace kiln {
namespace labelInternal {

// Pixels per point of the director's design resolution.
inline float contentScaleFactor()
{
    return Director::getInstance()->getContentScaleFactor();
}

} // namespace labelInternal
} // namespace kiln
