#pragma once

#include "base/BlendProtocol.h"

namespace kiln {

class Texture2D;

// A node that shows a texture with a blend function.
class TextureProtocol : public BlendProtocol
{
public:
    virtual Texture2D* getTexture() const = 0;
    virtual void setTexture(Texture2D* texture) = 0;
};

} // namespace kiln
