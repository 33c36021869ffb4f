#pragma once

#include <cstdint>

#include "base/Types.h"

namespace kiln {

// Deprecated interface of the objects that carry a colour and an opacity;
// every node has these operations now.
class __RGBAProtocol
{
public:
    virtual ~__RGBAProtocol() = default;

    virtual void setColor(const Color3B& color) = 0;
    virtual const Color3B& getColor() const = 0;
    virtual const Color3B& getDisplayedColor() const = 0;
    virtual uint8_t getDisplayedOpacity() const = 0;
    virtual uint8_t getOpacity() const = 0;
    virtual void setOpacity(uint8_t opacity) = 0;
    virtual void setOpacityModifyRGB(bool value) = 0;
    virtual bool isOpacityModifyRGB() const = 0;
    virtual bool isCascadeColorEnabled() const = 0;
    virtual void setCascadeColorEnabled(bool cascadeColorEnabled) = 0;
    virtual void updateDisplayedColor(const Color3B& color) = 0;
    virtual bool isCascadeOpacityEnabled() const = 0;
    virtual void setCascadeOpacityEnabled(bool cascadeOpacityEnabled) = 0;
    virtual void updateDisplayedOpacity(uint8_t opacity) = 0;
};

} // namespace kiln
