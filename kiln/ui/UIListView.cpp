/*
 * Keeps a list of item widgets beside the scroll view's children and arranges it as one row or
 * column. requestDoLayout marks the arrangement stale; doLayout then renumbers the items, rewrites
 * their layout parameters, sizes the inner container and has it place them. Searches, jumps and
 * magnetic scrolls calculate from the positions the last layout left. Snapping takes two paths: a
 * fling has its distance adjusted to end on an item, while a release that leaves no auto scroll
 * running gets a scroll of its own.
 */
#include "ui/UIListView.h"

#include <cmath>
#include <new>

#include "base/Log.h"
#include "base/Macros.h"
#include "ui/UILinearLayoutParameter.h"

namespace kiln {
namespace ui {

namespace {
// Seconds a scroll to an item takes when the caller names no time; magnetic snaps use it too.
constexpr float kMagneticScrollTime = 1.0f;
} // namespace

ObjectFactory::TInfo ListView::__Type("ListView", &ListView::createInstance);

// The gravity starts at CENTER_VERTICAL, which has a meaning only in a row. In the column that
// init selects, remedyLayoutParameter finds no branch for it and leaves the gravity of each item's
// parameter as it was.
ListView::ListView()
    : _model(nullptr),
      _gravity(Gravity::CENTER_VERTICAL),
      _magneticType(MagneticType::NONE),
      _magneticAllowedOutOfBoundary(true),
      _itemsMargin(0),
      _curSelectedIndex(-1),
      _refreshViewDirty(true),
      _listViewEventListener(nullptr),
      _listViewEventSelector(nullptr),
      _listViewEventCallback(nullptr)
{
    setTouchEnabled(true);
}

// The listener was never retained, so its pointer is just cleared; the model was retained by
// setItemModel and is given back here.
ListView::~ListView()
{
    _listViewEventListener = nullptr;
    _listViewEventSelector = nullptr;
    _items.clear();
    KL_SAFE_RELEASE(_model);
}

ListView* ListView::create()
{
    // init is protected, so the call is wrapped in a lambda here, where the class has access to
    // it.
    return autoreleaseIfInitialised(new (std::nothrow) ListView(), [](ListView* view) { return view->init(); });
}

Ref* ListView::createInstance()
{
    return ListView::create();
}

std::string ListView::getDescription() const
{
    return "ListView";
}

bool ListView::init()
{
    if (!ScrollView::init())
        return false;
    // Selects the layout type as well, so a new list starts as a column.
    setDirection(Direction::VERTICAL);
    return true;
}

// Keeps the layout type in step with the scrolling direction. NONE and BOTH reach the scroll view
// with the layout type unchanged, and under them remedyLayoutParameter writes no margin and
// updateInnerContainerSize sets no size. A value outside the enum is dropped.
void ListView::setDirection(Direction direction)
{
    switch (direction)
    {
    case Direction::VERTICAL:
        setLayoutType(Type::VERTICAL);
        break;
    case Direction::HORIZONTAL:
        setLayoutType(Type::HORIZONTAL);
        break;
    case Direction::NONE:
    case Direction::BOTH:
        break;
    default:
        return;
    }
    ScrollView::setDirection(direction);
}

// Items

void ListView::setItemModel(Widget* model)
{
    if (!model)
    {
        kiln::log("ListView: no item model given");
        return;
    }
    KL_SAFE_RELEASE_NULL(_model);
    _model = model;
    KL_SAFE_RETAIN(_model);
}

void ListView::pushBackDefaultItem()
{
    if (!_model)
        return;
    Widget* item = _model->clone();
    // The item has no index yet, so it gets the full margin even if it is going to be the first;
    // doLayout corrects that once the item is listed.
    remedyLayoutParameter(item);
    addChild(item);
    requestDoLayout();
}

void ListView::insertDefaultItem(int64_t index)
{
    if (!_model)
        return;
    insertCustomItem(_model->clone(), index);
}

// Appends through addChild, whose override records the item. Adding to _items here as well would
// list it twice.
void ListView::pushBackCustomItem(Widget* item)
{
    remedyLayoutParameter(item);
    addChild(item);
    requestDoLayout();
}

void ListView::insertCustomItem(Widget* item, int64_t index)
{
    // Past the end the item list would be corrupted.
    if (!item || index < 0 || index > _items.size())
    {
        kiln::log("ListView: cannot insert an item at index %lld of %lld", static_cast<long long>(index),
            static_cast<long long>(_items.size()));
        return;
    }
    // The selection follows its item. With index 2 selected, an insertion at 0, 1 or 2 moves the
    // selection to 3, while one at 3 or later leaves it at 2.
    if (_curSelectedIndex != -1 && _curSelectedIndex >= index)
        ++_curSelectedIndex;
    _items.insert(index, item);
    onItemListChanged();
    // Calls the base version because ListView::addChild would append the item to _items a second
    // time.
    ScrollView::addChild(item);
    // Runs after the insertion so that getIndex finds the item and index 0 gets no margin. An item
    // pushed from 0 to 1 keeps its zero margin until doLayout rewrites it.
    remedyLayoutParameter(item);
    requestDoLayout();
}

// Forwards the child's own z-order and name to the overload that records items.
void ListView::addChild(Node* child)
{
    ListView::addChild(child, child->getLocalZOrder(), child->getName());
}

void ListView::addChild(Node* child, int localZOrder)
{
    ListView::addChild(child, localZOrder, child->getName());
}

// Only widgets become items. Another kind of node is still a child, but it has no index, is not
// counted in the inner container's size and gets no layout parameter from doLayout.
void ListView::addChild(Node* child, int localZOrder, int tag)
{
    ScrollView::addChild(child, localZOrder, tag);
    if (auto* widget = dynamic_cast<Widget*>(child))
    {
        _items.pushBack(widget);
        onItemListChanged();
    }
}

// Records items just as the tag overload does, since each calls a different base overload; a
// change to one belongs in both.
void ListView::addChild(Node* child, int localZOrder, const std::string& name)
{
    ScrollView::addChild(child, localZOrder, name);
    if (auto* widget = dynamic_cast<Widget*>(child))
    {
        _items.pushBack(widget);
        onItemListChanged();
    }
}

void ListView::removeChild(Node* child, bool cleanup)
{
    if (auto* widget = dynamic_cast<Widget*>(child))
    {
        if (_curSelectedIndex != -1)
        {
            // Looked up before the erase, while the item still has an index. With 4 selected,
            // removing item 1 moves the selection to 3, removing item 4 clears it to -1, and
            // removing item 6, or a widget that is not an item, leaves it alone.
            int64_t index = getIndex(widget);
            if (index == _curSelectedIndex)
                _curSelectedIndex = -1;
            else if (index != -1 && index < _curSelectedIndex)
                --_curSelectedIndex;
        }
        _items.eraseObject(widget);
        onItemListChanged();
    }
    ScrollView::removeChild(child, cleanup);
}

void ListView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

// The children go in one call rather than through removeChild, so the selection and the item list
// have to be reset here.
void ListView::removeAllChildrenWithCleanup(bool cleanup)
{
    ScrollView::removeAllChildrenWithCleanup(cleanup);
    _curSelectedIndex = -1;
    _items.clear();
    onItemListChanged();
}

// An index without an item is ignored. removeChild keeps the list and the selection right; the
// request afterwards lets the remaining items close the gap.
void ListView::removeItem(int64_t index)
{
    Widget* item = getItem(index);
    if (!item)
        return;
    removeChild(item, true);
    requestDoLayout();
}

void ListView::removeLastItem()
{
    // On an empty list this passes -1, for which getItem returns null, so nothing happens.
    removeItem(_items.size() - 1);
}

void ListView::removeAllItems()
{
    removeAllChildren();
}

// The null for an index out of range is what lets the remove, jump and scroll calls ignore a bad
// index.
Widget* ListView::getItem(int64_t index) const
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    return _items.at(index);
}

int64_t ListView::getIndex(Widget* item) const
{
    if (!item)
        return -1;
    return _items.getIndex(item);
}

// Settings and refresh

void ListView::setGravity(Gravity gravity)
{
    // Setting the same value again costs no layout; setItemsMargin does the same.
    if (_gravity == gravity)
        return;
    _gravity = gravity;
    requestDoLayout();
}

void ListView::setItemsMargin(float margin)
{
    if (_itemsMargin == margin)
        return;
    _itemsMargin = margin;
    requestDoLayout();
}

void ListView::setMagneticType(MagneticType magneticType)
{
    _magneticType = magneticType;
    // The type decides how far the inner container may travel, so an amount cached under the old
    // type no longer holds.
    _outOfBoundaryAmountDirty = true;
    // Snaps at once instead of waiting for the next touch. With NONE or an empty list it returns
    // without scrolling.
    startMagneticScroll();
}

// The sizes of the first and last items widen the boundaries in getHowMuchOutOfBoundary, so a
// change to the list makes the amount cached there stale.
void ListView::onItemListChanged()
{
    _outOfBoundaryAmountDirty = true;
}

// The inner container takes its size across the scrolling axis from the view, so a resize calls
// for a new layout.
void ListView::onSizeChanged()
{
    ScrollView::onSizeChanged();
    requestDoLayout();
}

// Only raises a flag, so several changes made before the next doLayout are settled in one pass.
void ListView::requestDoLayout()
{
    _refreshViewDirty = true;
}

// The order matters: z-orders, margins and the container's size must be current before
// forceDoLayout places the children.
void ListView::doLayout()
{
    if (!_refreshViewDirty)
        return;
    int z = 0;
    for (Widget* item : _items)
    {
        // An item inserted in the middle is the newest child, so its index is handed on as a
        // z-order to make the sorted children follow the list.
        item->setLocalZOrder(z++);
        remedyLayoutParameter(item);
    }
    updateInnerContainerSize();
    _innerContainer->forceDoLayout();
    // Lowered last, so a request raised by the steps above does not cause another pass.
    _refreshViewDirty = false;
}

// Writes the gravity and margin that suit the item's place in the list. An existing linear
// parameter is edited in place, so a margin the caller put there is overwritten; a missing
// parameter, or one of another kind, is replaced by a new one.
void ListView::remedyLayoutParameter(Widget* item)
{
    if (!item)
        return;
    auto* parameter = dynamic_cast<LinearLayoutParameter*>(item->getLayoutParameter());
    bool isLayoutParameterExists = parameter != nullptr;
    if (!parameter)
        parameter = LinearLayoutParameter::create();
    int64_t itemIndex = getIndex(item);

    typedef LinearLayoutParameter::LinearGravity LinearGravity;
    if (_direction == Direction::VERTICAL)
    {
        // A gravity meant for a row, such as TOP, matches nothing here and leaves the parameter's
        // gravity unchanged.
        if (_gravity == Gravity::LEFT)
            parameter->setGravity(LinearGravity::LEFT);
        else if (_gravity == Gravity::RIGHT)
            parameter->setGravity(LinearGravity::RIGHT);
        else if (_gravity == Gravity::CENTER_HORIZONTAL)
            parameter->setGravity(LinearGravity::CENTER_HORIZONTAL);
        // The gap sits above the item, and the first has none. Three items with a margin of 10 get
        // 0, 10 and 10, the same 20 that updateInnerContainerSize adds.
        parameter->setMargin(itemIndex == 0 ? Margin::ZERO : Margin(0, _itemsMargin, 0, 0));
    }
    else if (_direction == Direction::HORIZONTAL)
    {
        if (_gravity == Gravity::TOP)
            parameter->setGravity(LinearGravity::TOP);
        else if (_gravity == Gravity::BOTTOM)
            parameter->setGravity(LinearGravity::BOTTOM);
        else if (_gravity == Gravity::CENTER_VERTICAL)
            parameter->setGravity(LinearGravity::CENTER_VERTICAL);
        parameter->setMargin(itemIndex == 0 ? Margin::ZERO : Margin(_itemsMargin, 0, 0, 0));
    }

    if (!isLayoutParameterExists)
        item->setLayoutParameter(parameter);
}

void ListView::updateInnerContainerSize()
{
    int64_t count = _items.size();
    if (_direction == Direction::VERTICAL)
    {
        // There is one gap fewer than there are items; an empty list is handled apart because
        // count - 1 would make its height negative. Heights of 50, 60 and 40 with a margin of 10
        // give 20 + 150 = 170.
        float totalHeight = count > 0 ? (count - 1) * _itemsMargin : 0;
        for (Widget* item : _items)
            totalHeight += item->getContentSize().height;
        setInnerContainerSize(Size(_contentSize.width, totalHeight));
    }
    else if (_direction == Direction::HORIZONTAL)
    {
        float totalWidth = count > 0 ? (count - 1) * _itemsMargin : 0;
        for (Widget* item : _items)
            totalWidth += item->getContentSize().width;
        setInnerContainerSize(Size(totalWidth, _contentSize.height));
    }
}

// Jumps lay the items out first, so they land where the items are.

void ListView::jumpToBottom()
{
    doLayout();
    ScrollView::jumpToBottom();
}

void ListView::jumpToTop()
{
    doLayout();
    ScrollView::jumpToTop();
}

void ListView::jumpToLeft()
{
    doLayout();
    ScrollView::jumpToLeft();
}

void ListView::jumpToRight()
{
    doLayout();
    ScrollView::jumpToRight();
}

void ListView::jumpToTopLeft()
{
    doLayout();
    ScrollView::jumpToTopLeft();
}

void ListView::jumpToTopRight()
{
    doLayout();
    ScrollView::jumpToTopRight();
}

void ListView::jumpToBottomLeft()
{
    doLayout();
    ScrollView::jumpToBottomLeft();
}

void ListView::jumpToBottomRight()
{
    doLayout();
    ScrollView::jumpToBottomRight();
}

void ListView::jumpToPercentVertical(float percent)
{
    doLayout();
    ScrollView::jumpToPercentVertical(percent);
}

void ListView::jumpToPercentHorizontal(float percent)
{
    doLayout();
    ScrollView::jumpToPercentHorizontal(percent);
}

void ListView::jumpToPercentBothDirection(const Vec2& percent)
{
    doLayout();
    ScrollView::jumpToPercentBothDirection(percent);
}

// Positions of items

Vec2 ListView::calculateItemPositionWithAnchor(Widget* item, const Vec2& itemAnchorPoint)
{
    // Works in the inner container's coordinates. An item whose lower left corner is at (0, 200)
    // and whose size is 100 by 40 has its middle at (50, 220).
    Vec2 origin(item->getLeftBoundary(), item->getBottomBoundary());
    Size size = item->getContentSize();
    return origin + Vec2(size.width * itemAnchorPoint.x, size.height * itemAnchorPoint.y);
}

// Expects a target in the inner container's coordinates. Null comes back only for an empty list,
// so callers that have checked for items use the result directly.
Widget* ListView::getClosestItemToPosition(const Vec2& targetPosition, const Vec2& itemAnchorPoint) const
{
    if (_items.empty())
        return nullptr;

    int64_t first = 0;
    int64_t last = _items.size() - 1;
    // The distances to both ends are carried through the loop, so a step has to measure only the
    // middle item.
    float firstDistance = targetPosition.distance(calculateItemPositionWithAnchor(_items.at(first), itemAnchorPoint));
    float lastDistance = targetPosition.distance(calculateItemPositionWithAnchor(_items.at(last), itemAnchorPoint));
    // The items lie in order along the scrolling axis, so halving the range
    // towards the nearer end finds the closest one.
    while (true)
    {
        if (first == last)
            return _items.at(first);
        // Two neighbours end the search, and the lower index wins a tie. Past this check the
        // middle lies strictly between the ends, so the range shrinks with each step and the loop
        // finishes.
        if (last - first == 1)
            return firstDistance <= lastDistance ? _items.at(first) : _items.at(last);
        int64_t middle = (first + last) / 2;
        float middleDistance =
            targetPosition.distance(calculateItemPositionWithAnchor(_items.at(middle), itemAnchorPoint));
        if (lastDistance >= firstDistance)
        {
            last = middle;
            lastDistance = middleDistance;
        }
        else
        {
            first = middle;
            firstDistance = middleDistance;
        }
    }
}

// A ratio of (0, 0) is the view's lower left corner and (1, 1) its upper right. Subtracting the
// container's position converts that point to container coordinates: with a view 300 high and the
// container at y = -200, a ratio of 0.5 gives 150 + 200 = 350.
Widget* ListView::getClosestItemToPositionInCurrentView(const Vec2& positionRatioInView,
                                                         const Vec2& itemAnchorPoint) const
{
    Vec2 innerPosition = getInnerContainerPosition();
    Vec2 targetPosition(_contentSize.width * positionRatioInView.x - innerPosition.x,
                        _contentSize.height * positionRatioInView.y - innerPosition.y);
    return getClosestItemToPosition(targetPosition, itemAnchorPoint);
}

Widget* ListView::getCenterItemInCurrentView() const
{
    return getClosestItemToPositionInCurrentView(Vec2::ANCHOR_MIDDLE, Vec2::ANCHOR_MIDDLE);
}

// Compares item centres with the view's left edge. With items 100 wide and no margin, one scrolled
// 80 past the edge is still chosen, its centre being 30 away along the row against 70 for the
// next.
Widget* ListView::getLeftmostItemInCurrentView() const
{
    if (_direction != Direction::HORIZONTAL)
        return nullptr;
    return getClosestItemToPositionInCurrentView(Vec2::ANCHOR_MIDDLE_LEFT, Vec2::ANCHOR_MIDDLE);
}

Widget* ListView::getRightmostItemInCurrentView() const
{
    if (_direction != Direction::HORIZONTAL)
        return nullptr;
    return getClosestItemToPositionInCurrentView(Vec2::ANCHOR_MIDDLE_RIGHT, Vec2::ANCHOR_MIDDLE);
}

Widget* ListView::getTopmostItemInCurrentView() const
{
    if (_direction != Direction::VERTICAL)
        return nullptr;
    return getClosestItemToPositionInCurrentView(Vec2::ANCHOR_MIDDLE_TOP, Vec2::ANCHOR_MIDDLE);
}

Widget* ListView::getBottommostItemInCurrentView() const
{
    if (_direction != Direction::VERTICAL)
        return nullptr;
    return getClosestItemToPositionInCurrentView(Vec2::ANCHOR_MIDDLE_BOTTOM, Vec2::ANCHOR_MIDDLE);
}

// Returns the inner container position that brings the item's anchor point onto the chosen point
// of the view. An item point at y = 500 and a ratio of 0.5 in a view 300 high give 150 - 500 =
// -350.
Vec2 ListView::calculateItemDestination(const Vec2& positionRatioInView, Widget* item,
                                        const Vec2& itemAnchorPoint) const
{
    Vec2 itemPosition = calculateItemPositionWithAnchor(item, itemAnchorPoint);
    return -(itemPosition - Vec2(_contentSize.width * positionRatioInView.x,
                                 _contentSize.height * positionRatioInView.y));
}

void ListView::jumpToItem(int64_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint)
{
    Widget* item = getItem(itemIndex);
    if (!item)
        return;
    // The destination is calculated from the item's position, which is out of date while a layout
    // is pending.
    doLayout();
    Vec2 destination = calculateItemDestination(positionRatioInView, item, itemAnchorPoint);
    // With bouncing off, the destination is first pulled back inside the boundaries. The overshoot
    // is asked for as a move from the present position, because getHowMuchOutOfBoundary adds its
    // argument to the container's current edges.
    if (!_bounceEnabled)
        destination += getHowMuchOutOfBoundary(destination - getInnerContainerPosition());
    jumpToDestination(destination);
}

void ListView::scrollToItem(int64_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint)
{
    scrollToItem(itemIndex, positionRatioInView, itemAnchorPoint, kMagneticScrollTime);
}

// Works from the positions of the last layout and performs none itself. An index without an item
// starts no scroll.
void ListView::scrollToItem(int64_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint,
                            float timeInSec)
{
    Widget* item = getItem(itemIndex);
    if (!item)
        return;
    Vec2 destination = calculateItemDestination(positionRatioInView, item, itemAnchorPoint);
    startAutoScrollToDestination(destination, timeInSec, true);
}

// Magnetic scrolling

Vec2 ListView::getAnchorPointByMagneticType(MagneticType magneticType)
{
    switch (magneticType)
    {
    case MagneticType::NONE:
        return Vec2::ZERO;
    case MagneticType::CENTER:
        return Vec2::ANCHOR_MIDDLE;
    // startAttenuatingAutoScroll swaps BOTH_END for a single edge before it asks, so this corner
    // serves startMagneticScroll, where it lines items up with the left of a row or the top of a
    // column.
    case MagneticType::BOTH_END:
        return Vec2::ANCHOR_TOP_LEFT;
    case MagneticType::LEFT:
        return Vec2::ANCHOR_MIDDLE_LEFT;
    case MagneticType::RIGHT:
        return Vec2::ANCHOR_MIDDLE_RIGHT;
    case MagneticType::TOP:
        return Vec2::ANCHOR_MIDDLE_TOP;
    case MagneticType::BOTTOM:
        return Vec2::ANCHOR_MIDDLE_BOTTOM;
    }
    // Reached only by a value outside the enum.
    return Vec2::ZERO;
}

// Returns the correction that would bring the inner container, once moved by addition, back inside
// its boundaries; zero means it is inside. The boundaries are widened for CENTER and the single
// edges, since the end items could otherwise stop short of the magnetic point.
Vec2 ListView::getHowMuchOutOfBoundary(const Vec2& addition)
{
    bool widened = _magneticAllowedOutOfBoundary && !_items.empty() && _magneticType != MagneticType::NONE &&
                   _magneticType != MagneticType::BOTH_END;
    if (!widened)
        return ScrollView::getHowMuchOutOfBoundary(addition);
    // The cache holds the answer for the present position alone, so a call with a movement neither
    // reads nor updates it.
    if (addition == Vec2::ZERO && !_outOfBoundaryAmountDirty)
        return _outOfBoundaryAmount;

    // Room for the first and last items to reach the magnetic point.
    Size viewSize = _contentSize;
    Size firstSize = _items.front()->getContentSize();
    Size lastSize = _items.back()->getContentSize();
    float leftRoom = 0;
    float rightRoom = 0;
    float topRoom = 0;
    float bottomRoom = 0;
    switch (_magneticType)
    {
    // With a view 300 high and a first item 60 high, topRoom is 120: the container's top may rest
    // 120 below the view's top, which leaves that item centred with 120 on either side.
    case MagneticType::CENTER:
        leftRoom = (viewSize.width - firstSize.width) / 2;
        topRoom = (viewSize.height - firstSize.height) / 2;
        rightRoom = (viewSize.width - lastSize.width) / 2;
        bottomRoom = (viewSize.height - lastSize.height) / 2;
        break;
    // The first item meets the left or top edge within the normal boundaries, so only the last one
    // needs extra room to get there.
    case MagneticType::LEFT:
    case MagneticType::TOP:
        rightRoom = viewSize.width - lastSize.width;
        bottomRoom = viewSize.height - lastSize.height;
        break;
    // The mirror case: the first item needs the room to travel to the right or bottom edge.
    case MagneticType::RIGHT:
    case MagneticType::BOTTOM:
        leftRoom = viewSize.width - firstSize.width;
        topRoom = viewSize.height - firstSize.height;
        break;
    default:
        break;
    }

    // Each room shifts its boundary into the view, so the container may leave that much of the
    // view empty on that side.
    float leftBoundary = _leftBoundary + leftRoom;
    float rightBoundary = _rightBoundary - rightRoom;
    float topBoundary = _topBoundary - topRoom;
    float bottomBoundary = _bottomBoundary + bottomRoom;

    Vec2 outOfBoundaryAmount;
    float left = _innerContainer->getLeftBoundary() + addition.x;
    float right = _innerContainer->getRightBoundary() + addition.x;
    float top = _innerContainer->getTopBoundary() + addition.y;
    float bottom = _innerContainer->getBottomBoundary() + addition.y;
    // At most one side is corrected per axis. With topBoundary at 180, a container top of 170
    // gives y = 10, the distance to move back up.
    if (leftBoundary < left)
        outOfBoundaryAmount.x = leftBoundary - left;
    else if (rightBoundary > right)
        outOfBoundaryAmount.x = rightBoundary - right;
    if (topBoundary > top)
        outOfBoundaryAmount.y = topBoundary - top;
    else if (bottomBoundary < bottom)
        outOfBoundaryAmount.y = bottomBoundary - bottom;

    if (addition == Vec2::ZERO)
    {
        _outOfBoundaryAmount = outOfBoundaryAmount;
        _outOfBoundaryAmountDirty = false;
    }
    return outOfBoundaryAmount;
}

// Finds the item whose anchor point is nearest the same anchor point of the view and scrolls the
// two together. For CENTER in a view 300 high with the container at y = -200, the point sought is
// 350; an item centred at 330 then sends the container to 150 - 330 = -180.
void ListView::startMagneticScroll()
{
    if (_items.empty() || _magneticType == MagneticType::NONE)
        return;
    Vec2 anchor = getAnchorPointByMagneticType(_magneticType);
    Vec2 innerPosition = getInnerContainerPosition();
    Vec2 magneticPosition(_contentSize.width * anchor.x - innerPosition.x,
                          _contentSize.height * anchor.y - innerPosition.y);
    Widget* item = getClosestItemToPosition(magneticPosition, anchor);
    scrollToItem(getIndex(item), anchor, anchor);
}

void ListView::startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity)
{
    Vec2 adjustedDeltaMove = deltaMove;
    if (!_items.empty() && _magneticType != MagneticType::NONE)
    {
        adjustedDeltaMove = flattenVectorByDirection(deltaMove);
        // A fling that would overshoot is passed on without being aimed at an item; only one that
        // ends inside the boundaries is adjusted.
        if (getHowMuchOutOfBoundary(adjustedDeltaMove) == Vec2::ZERO)
        {
            MagneticType magType = _magneticType;
            if (magType == MagneticType::BOTH_END)
            {
                // A move to the right brings earlier items in at the left edge, so that edge is
                // aligned; an upward move brings later items in at the bottom. A zero move counts
                // as RIGHT or TOP.
                if (_direction == Direction::HORIZONTAL)
                    magType = adjustedDeltaMove.x > 0 ? MagneticType::LEFT : MagneticType::RIGHT;
                else if (_direction == Direction::VERTICAL)
                    magType = adjustedDeltaMove.y > 0 ? MagneticType::BOTTOM : MagneticType::TOP;
            }
            Vec2 anchor = getAnchorPointByMagneticType(magType);
            Vec2 innerPosition = getInnerContainerPosition();
            Vec2 magneticPosition(_contentSize.width * anchor.x - innerPosition.x,
                                  _contentSize.height * anchor.y - innerPosition.y);
            // The item that will lie under the anchor when the fling ends.
            Widget* item = getClosestItemToPosition(magneticPosition - adjustedDeltaMove, anchor);
            Vec2 itemPosition = calculateItemPositionWithAnchor(item, anchor);
            // The container has to move by the gap between the two points. If the anchor is at y =
            // 900 and the fling would cover 170, the search looks near 730; an item point found at
            // 740 changes the move to 160.
            adjustedDeltaMove = magneticPosition - itemPosition;
        }
    }
    ScrollView::startAttenuatingAutoScroll(adjustedDeltaMove, initialVelocity);
}

void ListView::handleReleaseLogic(Touch* touch)
{
    ScrollView::handleReleaseLogic(touch);
    // A running auto scroll may be a fling already aimed at an item, and a snap would cut across
    // it. A release without one still needs aligning.
    if (!_autoScrolling)
        startMagneticScroll();
}

// Touched items

void ListView::interceptTouchEvent(Widget::TouchEventType event, Widget* sender, Touch* touch)
{
    ScrollView::interceptTouchEvent(event, sender, touch);
    // Moves neither change the selection nor reach the item listeners.
    if (!_touchEnabled || event == Widget::TouchEventType::MOVED)
        return;

    // The sender may sit deep inside an item, so the walk climbs to the direct child of the inner
    // container. If it runs out of widgets first, the selection stays as it was.
    Widget* parent = sender;
    while (parent)
    {
        if (parent->getParent() == _innerContainer)
        {
            _curSelectedIndex = getIndex(parent);
            break;
        }
        parent = dynamic_cast<Widget*>(parent->getParent());
    }
    // The index is already updated here, so a handler that calls getCurSelectedIndex sees the
    // touched item.
    if (sender->isHighlighted())
        selectedItemEvent(event);
}

// Serves three independent listeners in turn: the target and selector, the list's own callback,
// then the general widget callback, which gets the event as an integer.
void ListView::selectedItemEvent(Widget::TouchEventType event)
{
    // Anything other than BEGAN is reported as the end.
    EventType type = event == Widget::TouchEventType::BEGAN ? EventType::ON_SELECTED_ITEM_START
                                                             : EventType::ON_SELECTED_ITEM_END;
    // A handler may drop the last outside reference to the list; this one keeps the object alive
    // until the remaining handlers have run.
    retain();
    if (_listViewEventListener && _listViewEventSelector)
        (_listViewEventListener->*_listViewEventSelector)(this, static_cast<ListViewEventType>(type));
    if (_listViewEventCallback)
        _listViewEventCallback(this, type);
    if (_ccEventCallback)
        _ccEventCallback(this, static_cast<int>(type));
    release();
}

// Holds one target at a time and does not retain it, so the target must stay alive while
// registered. A null target or selector turns this listener off.
void ListView::addEventListenerListView(Ref* target, SEL_ListViewEvent selector)
{
    _listViewEventListener = target;
    _listViewEventSelector = selector;
}

void ListView::addEventListener(const ccListViewCallback& callback)
{
    _listViewEventCallback = callback;
}

// Cloning

Widget* ListView::createCloneInstance()
{
    return ListView::create();
}

// Goes through pushBackCustomItem so that each clone is listed as an item as well as added as a
// child. The cast is unchecked: the model must be a ListView.
void ListView::copyClonedWidgetChildren(Widget* model)
{
    auto* listView = static_cast<ListView*>(model);
    for (Widget* item : listView->getItems())
        pushBackCustomItem(item->clone());
}

// A widget of another class copies nothing. The listeners are taken over as they are, so both
// lists report to the same target.
void ListView::copySpecialProperties(Widget* widget)
{
    auto* listView = dynamic_cast<ListView*>(widget);
    if (!listView)
        return;
    ScrollView::copySpecialProperties(widget);
    // Skipped when the source has no model, as setItemModel would only log that. The template is
    // shared between the lists, not cloned.
    if (listView->_model)
        setItemModel(listView->_model);
    setItemsMargin(listView->_itemsMargin);
    setGravity(listView->_gravity);
    _listViewEventListener = listView->_listViewEventListener;
    _listViewEventSelector = listView->_listViewEventSelector;
    _listViewEventCallback = listView->_listViewEventCallback;
}

} // namespace ui
} // namespace kiln
