/*
 * Hashes what decides whether two draws can share a call into one 32-bit key.
 */
#include "renderer/MaterialKey.h"

#include <xxhash.h>

#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"

namespace kiln {

uint32_t MaterialKey::hash(GLProgramState* glProgramState, uint32_t textureID, const BlendFunc& blendType)
{
    const GLProgram* program = glProgramState ? glProgramState->getGLProgram() : nullptr;
    // Four values of equal width leave no padding, so equal inputs give equal bytes.
    const uint32_t values[4] = {program ? program->getProgram() : 0u, textureID, blendType.src, blendType.dst};
    return XXH32(values, sizeof(values), 0);
}

} // namespace kiln
