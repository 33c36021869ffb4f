/*
 * Layers an indexed item list, with lookup, layout and snapping, over a scroll view. Adding and
 * removing items keeps _items and the inner container's children in step, and changes that affect
 * the arrangement are flagged for doLayout to carry out. The protected overrides are where
 * scrolling and touch handling pass through the list: they adjust overshoot and fling distance,
 * snap after a release and record the touched item. That item is then reported through a target
 * with a member function, a std::function, or both.
 */
#pragma once

#include <functional>
#include <string>

#include "base/ObjectFactory.h"
#include "base/Vector.h"
#include "ui/UIScrollView.h"

namespace kiln {
namespace ui {

// The older listener's event numbers, as ListView::EventType.
enum class ListViewEventType
{
    // The numbers must match EventType, because selectedItemEvent converts between the two with a
    // plain cast.
    LISTVIEW_ONSELECTEDITEM_START = 0,
    LISTVIEW_ONSELECTEDITEM_END = 1
};

typedef void (Ref::*SEL_ListViewEvent)(Ref*, ListViewEventType);
// Casts a subclass's member function to a member of Ref. The cast checks no signature, so the
// handler must take exactly these parameters and the target must be of the handler's class.
#define listvieweventselector(_SELECTOR) (kiln::ui::SEL_ListViewEvent)(&_SELECTOR)

// A scroll view whose children are items in one column (vertical) or one row
// (horizontal), a fixed margin apart and aligned across the scrolling axis
// by a gravity. It sizes the inner container to the items, reports touched
// items, and can snap an item to the centre, an end or an edge of the view
// after a drag or a fling.
//
// Created by name through the object factory as "ListView".
class ListView : public ScrollView
{
public:
    // LEFT, RIGHT and CENTER_HORIZONTAL act in a column; TOP, BOTTOM and CENTER_VERTICAL act in a
    // row. In the other direction a value has no effect.
    enum class Gravity
    {
        LEFT = 0,
        RIGHT = 1,
        CENTER_HORIZONTAL = 2,
        TOP = 3,
        BOTTOM = 4,
        CENTER_VERTICAL = 5
    };

    // Names the point at which item and view are matched: CENTER joins their centres, an edge
    // joins that edge of both. With BOTH_END a fling's direction picks the edge.
    enum class MagneticType
    {
        NONE = 0,
        CENTER = 1,
        BOTH_END = 2,
        LEFT = 3,
        RIGHT = 4,
        TOP = 5,
        BOTTOM = 6
    };

    enum class EventType
    {
        ON_SELECTED_ITEM_START = 0,
        ON_SELECTED_ITEM_END = 1
    };

    typedef std::function<void(Ref*, EventType)> ccListViewCallback;

    static ListView* create();
    static Ref* createInstance();

    ~ListView() override;

    std::string getDescription() const override;

    // The template the default-item operations clone; null is ignored.
    void setItemModel(Widget* model);
    // Does nothing until a model is set, and neither does insertDefaultItem.
    void pushBackDefaultItem();
    void insertDefaultItem(int64_t index);
    void pushBackCustomItem(Widget* item);
    // Index 0 to the item count; the count appends. Others are refused.
    void insertCustomItem(Widget* item, int64_t index);
    void removeLastItem();
    void removeItem(int64_t index);
    void removeAllItems();

    Widget* getItem(int64_t index) const;
    // The live list, meant for reading: editing it directly would leave the children, the
    // selection and the dirty flags behind.
    Vector<Widget*>& getItems() { return _items; }
    int64_t getIndex(Widget* item) const;
    // -1 until an item is touched and again once that item is removed; insertions and removals
    // before it shift the number.
    int64_t getCurSelectedIndex() const { return _curSelectedIndex; }

    void setGravity(Gravity gravity);
    void setItemsMargin(float margin);
    float getItemsMargin() const { return _itemsMargin; }
    void setMagneticType(MagneticType magneticType);
    MagneticType getMagneticType() const { return _magneticType; }
    // When false, the ordinary scroll boundaries apply, so the end items may stop short of the
    // magnetic point.
    void setMagneticAllowedOutOfBoundary(bool allowed) { _magneticAllowedOutOfBoundary = allowed; }
    bool getMagneticAllowedOutOfBoundary() const { return _magneticAllowedOutOfBoundary; }

    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void removeChild(Node* child, bool cleanup = true) override;

    void setDirection(Direction direction) override;

    void jumpToBottom() override;
    void jumpToTop() override;
    void jumpToLeft() override;
    void jumpToRight() override;
    void jumpToTopLeft() override;
    void jumpToTopRight() override;
    void jumpToBottomLeft() override;
    void jumpToBottomRight() override;
    void jumpToPercentVertical(float percent) override;
    void jumpToPercentHorizontal(float percent) override;
    void jumpToPercentBothDirection(const Vec2& percent) override;

    Widget* getClosestItemToPosition(const Vec2& targetPosition, const Vec2& itemAnchorPoint) const;
    Widget* getClosestItemToPositionInCurrentView(const Vec2& positionRatioInView, const Vec2& itemAnchorPoint) const;
    Widget* getCenterItemInCurrentView() const;
    Widget* getLeftmostItemInCurrentView() const;
    Widget* getRightmostItemInCurrentView() const;
    Widget* getTopmostItemInCurrentView() const;
    Widget* getBottommostItemInCurrentView() const;

    // Brings a point of the item onto a point of the view, both given as ratios from the lower
    // left; ANCHOR_MIDDLE for both centres the item.
    void jumpToItem(int64_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint);
    void scrollToItem(int64_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint);
    void scrollToItem(int64_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint,
                      float timeInSec);

    void addEventListenerListView(Ref* target, SEL_ListViewEvent selector);
    void addEventListener(const ccListViewCallback& callback);
    using ScrollView::addEventListener;

    void requestDoLayout() override;
    void doLayout() override;
    void refreshView() { forceDoLayout(); }

    static ObjectFactory::TInfo __Type;

protected:
    ListView();

    bool init() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;
    void interceptTouchEvent(Widget::TouchEventType event, Widget* sender, Touch* touch) override;

    Vec2 getHowMuchOutOfBoundary(const Vec2& addition = Vec2::ZERO) override;
    void startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity) override;
    void handleReleaseLogic(Touch* touch) override;

    // Runs when items are added or removed. An override should call this version, or a stale
    // overshoot stays cached.
    virtual void onItemListChanged();
    // Runs again for each item in a layout pass, so an override must tolerate repetition.
    virtual void remedyLayoutParameter(Widget* item);

    void updateInnerContainerSize();
    void selectedItemEvent(Widget::TouchEventType event);
    void startMagneticScroll();
    Vec2 calculateItemDestination(const Vec2& positionRatioInView, Widget* item, const Vec2& itemAnchorPoint) const;
    static Vec2 calculateItemPositionWithAnchor(Widget* item, const Vec2& itemAnchorPoint);
    static Vec2 getAnchorPointByMagneticType(MagneticType magneticType);

    // Retained; null until setItemModel receives a widget.
    Widget* _model;
    // Widget children only, in display order; a position here is the item's index.
    Vector<Widget*> _items;
    Gravity _gravity;
    MagneticType _magneticType;
    bool _magneticAllowedOutOfBoundary;
    float _itemsMargin;
    int64_t _curSelectedIndex;
    // Starts true so that the first doLayout does its work.
    bool _refreshViewDirty;

    // Not retained.
    Ref* _listViewEventListener;
    SEL_ListViewEvent _listViewEventSelector;
    ccListViewCallback _listViewEventCallback;
};

} // namespace ui
} // namespace kiln
