#pragma once

#include "2d/Action.h"
#include "math/Rect.h"
#include "math/Vec2.h"

namespace kiln {

// Keeps its node (typically the layer that holds the world) placed so that
// the followed node stays at the centre of the window. Within a world
// rectangle the view never shows anything outside that rectangle. It has no
// duration: it runs until the followed node leaves the running scene.
class Follow : public Action
{
public:
    // Rect::ZERO means no world rectangle. Null, with a log line, for a null
    // followed node. The window size is read here, once.
    static Follow* create(Node* followedNode, const Rect& rect = Rect::ZERO);

    ~Follow() override;

    Follow* clone() const override;
    // Following has no opposite: a clone.
    Follow* reverse() const override;
    bool isDone() const override;
    // The time step is not used.
    void step(float dt) override;

    // False, with a log line, for a null followed node.
    bool initWithTarget(Node* followedNode, const Rect& rect = Rect::ZERO);

protected:
    Follow();

    Node* _followedNode;
    bool _boundarySet;
    // The window shows the whole world rectangle: there is nowhere to move.
    bool _boundaryFullyCovered;
    Vec2 _halfScreenSize;
    Vec2 _fullScreenSize;
    // Limits of the following node's position, in points.
    float _leftBoundary;
    float _rightBoundary;
    float _topBoundary;
    float _bottomBoundary;
    Rect _worldRect;
};

} // namespace kiln
