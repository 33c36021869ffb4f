/*
 * Joins a node to the separate colour and opacity interface by forwarding, so code holding only an
 * interface pointer reaches the state kept in the node base.
 */
#pragma once

#include "2d/Node.h"
#include "2d/__RGBAProtocol.h"

namespace kiln {

// Deprecated: a node seen through the colour interface. Each operation is
// the node's own.
class __NodeRGBA : public Node, public __RGBAProtocol
{
public:
    static __NodeRGBA* create();

    // Forwarders are needed because members of one base do not implement the pure virtuals of
    // another. So is the Node:: qualifier: an unqualified call would find this override and
    // recurse without end.
    void setColor(const Color3B& color) override { Node::setColor(color); }
    const Color3B& getColor() const override { return Node::getColor(); }
    const Color3B& getDisplayedColor() const override { return Node::getDisplayedColor(); }
    uint8_t getDisplayedOpacity() const override { return Node::getDisplayedOpacity(); }
    uint8_t getOpacity() const override { return Node::getOpacity(); }
    void setOpacity(uint8_t opacity) override { Node::setOpacity(opacity); }
    // The flag is not stored: the setter ignores its argument and the getter below reports false
    // whatever was set.
    void setOpacityModifyRGB(bool) override {}
    bool isOpacityModifyRGB() const override { return false; }
    bool isCascadeColorEnabled() const override { return Node::isCascadeColorEnabled(); }
    void setCascadeColorEnabled(bool enabled) override { Node::setCascadeColorEnabled(enabled); }
    void updateDisplayedColor(const Color3B& color) override { Node::updateDisplayedColor(color); }
    bool isCascadeOpacityEnabled() const override { return Node::isCascadeOpacityEnabled(); }
    void setCascadeOpacityEnabled(bool enabled) override { Node::setCascadeOpacityEnabled(enabled); }
    void updateDisplayedOpacity(uint8_t opacity) override { Node::updateDisplayedOpacity(opacity); }

protected:
    __NodeRGBA() = default;
};

} // namespace kiln
