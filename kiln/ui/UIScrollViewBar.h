#pragma once

#include "2d/ProtectedNode.h"
#include "base/Types.h"
#include "math/Vec2.h"
#include "ui/UIScrollView.h"

namespace kiln {

class Sprite;

namespace ui {

// The colour of new scroll bars.
extern Color3B DEFAULT_COLOR;

// The indicator a scroll view keeps along its right edge (vertical) or its
// bottom edge (horizontal): its length shows how much of the content is in
// sight, its place where that part lies, and it shrinks while the content is
// pulled beyond an edge. It fades out shortly after scrolling stops.
//
// Drawn from two built-in images (a rounded cap, mirrored at the lower end,
// and a one-pixel body) so that it needs no resource files.
class ScrollViewBar : public ProtectedNode
{
public:
    // Null when the images cannot be made.
    static ScrollViewBar* create(ScrollView* parent, ScrollView::Direction direction);

    ~ScrollViewBar() override;

    void onEnter() override;
    void update(float dt) override;

    // (margin from side, margin for length) for a vertical bar, the other way
    // round for a horizontal one.
    void setPositionFromCorner(const Vec2& positionFromCorner);
    Vec2 getPositionFromCorner() const;

    void setWidth(float width);
    float getWidth() const;

    void setAutoHideEnabled(bool autoHideEnabled);
    bool isAutoHideEnabled() const { return _autoHideEnabled; }
    void setAutoHideTime(float autoHideTime) { _autoHideTime = autoHideTime; }
    float getAutoHideTime() const { return _autoHideTime; }

    // The opacity the bar shows at; what is displayed changes at the next scroll.
    void setOpacity(uint8_t opacity) override { _opacity = opacity; }
    uint8_t getOpacity() const override { return _opacity; }

    virtual void onScrolled(const Vec2& outOfBoundary);

    void onTouchBegan();
    void onTouchEnded();

protected:
    ScrollViewBar(ScrollView* parent, ScrollView::Direction direction);

    bool init() override;

private:
    float calculateLength(float innerContainerMeasure, float scrollViewMeasure, float outOfBoundaryValue) const;
    Vec2 calculatePosition(float innerContainerMeasure, float scrollViewMeasure,
                           float innerContainerPosition, float outOfBoundaryValue, float length) const;
    void updateLength(float length);
    void processAutoHide(float dt);

    // Not retained: the scroll view owns this bar.
    ScrollView* _parent;
    ScrollView::Direction _direction;

    Sprite* _upperHalfCircle;
    Sprite* _lowerHalfCircle;
    Sprite* _body;

    uint8_t _opacity;
    float _marginFromBoundary;
    float _marginForLength;

    bool _touching;
    bool _autoHideEnabled;
    float _autoHideTime;
    float _autoHideRemainingTime;
};

} // namespace ui
} // namespace kiln
