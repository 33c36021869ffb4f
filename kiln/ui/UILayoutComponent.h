#pragma once

#include "2d/Component.h"
#include "math/Size.h"
#include "math/Vec2.h"

namespace kiln {

class Node;

namespace ui {

// Places and sizes its owner inside the owner's parent: by percentages of
// the parent's size, by margins kept to one edge, centred, or stretched
// between two margins. Nothing moves until refreshLayout. A node carries at
// most one, under the name "__ui_layout".
//
// Margins are the distances from the owner's edges to the parent's edges,
// in the parent's coordinates; the position and size setters keep them and
// the percentages in step with the owner.
class LayoutComponent : public Component
{
public:
    enum class HorizontalEdge
    {
        None = 0,
        Left = 1,
        Right = 2,
        Center = 3
    };

    enum class VerticalEdge
    {
        None = 0,
        Bottom = 1,
        Top = 2,
        Center = 3
    };

    static const char* const COMPONENT_NAME;

    static LayoutComponent* create();
    // The node's component, added when it has none; null only when creating
    // one fails.
    static LayoutComponent* bindLayoutComponent(Node* node);

    ~LayoutComponent() override;

    bool init() override;

    Node* getOwnerParent();

    void setUsingPercentContentSize(bool isUsed);
    bool getUsingPercentContentSize() const;
    void setActiveEnabled(bool enable) { _isActive = enable; }
    void setPercentOnlyEnabled(bool enable) { _usingPercentOnly = enable; }

    // Turning a percent position on drops the edge, and an edge drops it.
    void setPositionPercentXEnabled(bool isUsed);
    bool isPositionPercentXEnabled() const { return _usingPositionPercentX; }
    void setPositionPercentYEnabled(bool isUsed);
    bool isPositionPercentYEnabled() const { return _usingPositionPercentY; }
    void setHorizontalEdge(HorizontalEdge edge);
    HorizontalEdge getHorizontalEdge() const { return _horizontalEdge; }
    void setVerticalEdge(VerticalEdge edge);
    VerticalEdge getVerticalEdge() const { return _verticalEdge; }

    // A percent size and stretching exclude each other per axis.
    void setPercentWidthEnabled(bool isUsed);
    bool isPercentWidthEnabled() const { return _usingPercentWidth; }
    void setPercentHeightEnabled(bool isUsed);
    bool isPercentHeightEnabled() const { return _usingPercentHeight; }
    void setStretchWidthEnabled(bool isUsed);
    bool isStretchWidthEnabled() const { return _usingStretchWidth; }
    void setStretchHeightEnabled(bool isUsed);
    bool isStretchHeightEnabled() const { return _usingStretchHeight; }

    void setLeftMargin(float margin) { _leftMargin = margin; }
    float getLeftMargin() const { return _leftMargin; }
    void setRightMargin(float margin) { _rightMargin = margin; }
    float getRightMargin() const { return _rightMargin; }
    void setTopMargin(float margin) { _topMargin = margin; }
    float getTopMargin() const { return _topMargin; }
    void setBottomMargin(float margin) { _bottomMargin = margin; }
    float getBottomMargin() const { return _bottomMargin; }

    const Vec2& getPosition() const;
    void setPosition(const Vec2& position);
    const Vec2& getAnchorPosition() const;
    // Keeps the owner's bounding box where it was.
    void setAnchorPosition(const Vec2& point);
    float getPositionPercentX() const { return _positionPercentX; }
    void setPositionPercentX(float percentMargin);
    float getPositionPercentY() const { return _positionPercentY; }
    void setPositionPercentY(float percentMargin);

    const Size& getSize() const;
    void setSize(const Size& size);
    float getSizeWidth() const;
    void setSizeWidth(float width);
    float getSizeHeight() const;
    void setSizeHeight(float height);
    float getPercentWidth() const { return _percentWidth; }
    void setPercentWidth(float percentWidth);
    float getPercentHeight() const { return _percentHeight; }
    void setPercentHeight(float percentHeight);
    Vec2 getPercentContentSize() const { return Vec2(_percentWidth, _percentHeight); }
    void setPercentContentSize(const Vec2& percent);

    // Places and sizes the owner from the current settings, then lays out
    // its children that carry a layout component. Does nothing while
    // inactive or without a parent.
    void refreshLayout();

protected:
    LayoutComponent();

    void refreshHorizontalMargin();
    void refreshVerticalMargin();
    void computeHorizontal(const Size& parentSize, const Vec2& anchor, Size& size, Vec2& position) const;
    void computeVertical(const Size& parentSize, const Vec2& anchor, Size& size, Vec2& position) const;

    HorizontalEdge _horizontalEdge;
    VerticalEdge _verticalEdge;
    float _leftMargin;
    float _rightMargin;
    float _bottomMargin;
    float _topMargin;
    bool _usingPositionPercentX;
    float _positionPercentX;
    bool _usingPositionPercentY;
    float _positionPercentY;
    bool _usingStretchWidth;
    bool _usingStretchHeight;
    float _percentWidth;
    bool _usingPercentWidth;
    float _percentHeight;
    bool _usingPercentHeight;
    bool _isActive;
    bool _usingPercentOnly;
};

} // namespace ui
} // namespace kiln
