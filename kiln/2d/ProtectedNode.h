#pragma once

#include "2d/Node.h"

namespace kiln {

// A node with a second list of children that make up the node itself (a
// widget's background, a scroll bar's parts). The ordinary child operations
// never see them, yet they are visited, entered, exited, cleaned up,
// coloured and camera-masked together with the node.
class ProtectedNode : public Node
{
public:
    static ProtectedNode* create();

    ~ProtectedNode() override;

    // The first two take the child's own local Z order and tag.
    virtual void addProtectedChild(Node* child);
    virtual void addProtectedChild(Node* child, int localZOrder);
    // The child must not have a parent yet.
    virtual void addProtectedChild(Node* child, int localZOrder, int tag);
    virtual Node* getProtectedChildByTag(int tag);
    // Does nothing for a node that is not a protected child of this one.
    virtual void removeProtectedChild(Node* child, bool cleanup = true);
    virtual void removeProtectedChildByTag(int tag, bool cleanup = true);
    virtual void removeAllProtectedChildren();
    virtual void removeAllProtectedChildrenWithCleanup(bool cleanup);
    virtual void reorderProtectedChild(Node* child, int localZOrder);
    virtual void sortAllProtectedChildren();

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void cleanup() override;
    // Order: ordinary children below zero, protected children below zero,
    // the node, protected children at zero or above, then the ordinary rest.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    // Protected children always follow, cascading or not.
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    void disableCascadeOpacity() override;
    void disableCascadeColor() override;

    const Vector<Node*>& getProtectedChildren() const { return _protectedChildren; }

protected:
    ProtectedNode();

    void insertProtectedChild(Node* child, int z);

    Vector<Node*> _protectedChildren;
    bool _reorderProtectedChildDirty;
};

} // namespace kiln
