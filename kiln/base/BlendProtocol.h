#pragma once

#include "base/Types.h"

namespace kiln {

// What every node with a blend function offers: sprites, batches, labels.
class BlendProtocol
{
public:
    virtual ~BlendProtocol() {}
    virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
    virtual const BlendFunc& getBlendFunc() const = 0;
};

} // namespace kiln
