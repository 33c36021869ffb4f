// Includes one module header on its own, the way a consumer that does not
// want the umbrella header writes it.
#include "2d/Sprite.h"

bool spriteHeaderLinks()
{
    // Taking the address makes the linker pull the sprite code from the
    // installed library without needing a GL context to run it.
    kiln::Sprite* (*create)() = &kiln::Sprite::create;
    return create != nullptr && kiln::Sprite::INDEX_NOT_INITIALIZED == -1;
}
