#pragma once

#include <cstdint>

#include "base/Types.h"

namespace kiln {

class GLProgramState;

// The batching key the quad and triangle commands share: two commands with
// the same program, texture and blend factors draw in one call.
struct MaterialKey
{
    // The program name, texture and blend factors as four 32-bit values in
    // machine byte order, hashed; a missing state counts as program 0.
    static uint32_t hash(GLProgramState* glProgramState, uint32_t textureID, const BlendFunc& blendType);
};

} // namespace kiln
