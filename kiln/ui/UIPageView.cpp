/*
 * Turns a list view into a pager. Page calls pass straight to the list's item methods, and the
 * centred item decides which page is current. Each move of the inner container renews
 * _currentPageIndex, and a release starts from that index to choose between settling and turning
 * by one page. The indicator is optional: a null _indicator means it is off, so code that uses it
 * checks the pointer first. Its place is kept as a fraction of the view, so that it survives a
 * resize.
 */
#include "ui/UIPageView.h"

#include <algorithm>
#include <new>

#include "base/Macros.h"
#include "ui/UIPageViewIndicator.h"

namespace kiln {
namespace ui {

namespace {
constexpr int kIndicatorZOrder = 10000;
// Slower releases settle on the nearer page instead of turning.
constexpr float kTurningVelocity = 500.0f;
} // namespace

ObjectFactory::TInfo PageView::__Type("PageView", &PageView::createInstance);

// The index -1 stands for no current page; it holds until moveInnerContainer first looks up the
// centred item.
PageView::PageView()
    : _indicator(nullptr),
      _indicatorPositionAsAnchorPoint(Vec2(0.5f, 0.1f)),
      _currentPageIndex(-1),
      _pageViewEventListener(nullptr),
      _pageViewEventSelector(nullptr),
      _pageViewEventCallback(nullptr)
{
}

PageView::~PageView()
{
    _pageViewEventListener = nullptr;
    _pageViewEventSelector = nullptr;
}

PageView* PageView::create()
{
    // The lambda sits inside a member function, which lets it call the protected init.
    return autoreleaseIfInitialised(new (std::nothrow) PageView(), [](PageView* view) { return view->init(); });
}

Ref* PageView::createInstance()
{
    return PageView::create();
}

std::string PageView::getDescription() const
{
    return "PageView";
}

bool PageView::init()
{
    // The base must be set up before the settings below. No indicator exists yet, so setDirection
    // only picks the default indicator place. The centre magnet is what makes startMagneticScroll
    // settle on whole pages.
    if (!ListView::init())
        return false;
    setDirection(Direction::HORIZONTAL);
    setMagneticType(MagneticType::CENTER);
    setScrollBarEnabled(false);
    return true;
}

void PageView::doLayout()
{
    if (!_refreshViewDirty)
        return;
    // The list is laid out first, since the centred item is found from the new page positions.
    ListView::doLayout();
    if (_indicator)
        _indicator->indicate(getIndex(getCenterItemInCurrentView()));
}

void PageView::setDirection(Direction direction)
{
    // Setting a direction also puts the indicator back at its default place for that direction,
    // replacing one chosen earlier. In a 400 x 300 view that is (200, 30) for horizontal and (40,
    // 150) for vertical.
    ListView::setDirection(direction);
    if (direction == Direction::HORIZONTAL)
        _indicatorPositionAsAnchorPoint = Vec2(0.5f, 0.1f);
    else if (direction == Direction::VERTICAL)
        _indicatorPositionAsAnchorPoint = Vec2(0.1f, 0.5f);
    if (_indicator)
    {
        _indicator->setDirection(direction);
        refreshIndicatorPosition();
    }
}

// Pages

void PageView::addWidgetToPage(Widget* widget, int64_t pageIdx, bool)
{
    insertCustomItem(widget, pageIdx);
}

void PageView::addPage(Widget* page)
{
    pushBackCustomItem(page);
}

void PageView::insertPage(Widget* page, int64_t idx)
{
    insertCustomItem(page, idx);
}

void PageView::removePage(Widget* page)
{
    removeItem(getIndex(page));
}

void PageView::removePageAtIndex(int64_t index)
{
    removeItem(index);
}

void PageView::removeAllPages()
{
    removeAllItems();
}

Vector<Layout*>& PageView::getPages()
{
    // The vector is a member that the next call rewrites, and changing it does not change the
    // pages. Its indices can differ from item indices: with a layout, a plain widget and a layout,
    // the last one is at 1 here but at 2 for getPage.
    _pages.clear();
    for (Widget* item : _items)
    {
        if (auto* page = dynamic_cast<Layout*>(item))
            _pages.pushBack(page);
    }
    return _pages;
}

Layout* PageView::getPage(int64_t index)
{
    return dynamic_cast<Layout*>(getItem(index));
}

void PageView::scrollToPage(int64_t idx)
{
    scrollToItem(idx);
}

void PageView::scrollToItem(int64_t itemIndex)
{
    // Middle on middle centres the page in the view. The stored index is not written here; it
    // follows in moveInnerContainer.
    ListView::scrollToItem(itemIndex, Vec2::ANCHOR_MIDDLE, Vec2::ANCHOR_MIDDLE);
}

void PageView::setCurrentPageIndex(int64_t index)
{
    jumpToItem(index, Vec2::ANCHOR_MIDDLE, Vec2::ANCHOR_MIDDLE);
}

void PageView::setCurPageIndex(int64_t index)
{
    setCurrentPageIndex(index);
}

int64_t PageView::getCurPageIndex() const
{
    // Looked up afresh, so it can differ from getCurrentPageIndex just after a release, when the
    // stored index already names the page being turned to.
    return getIndex(getCenterItemInCurrentView());
}

void PageView::remedyLayoutParameter(Widget* item)
{
    if (!item)
        return;
    // Each page takes the size of the view before the list works out its layout parameter.
    item->setContentSize(getContentSize());
    ListView::remedyLayoutParameter(item);
}

void PageView::onItemListChanged()
{
    ListView::onItemListChanged();
    if (_indicator)
        _indicator->reset(_items.size());
}

void PageView::onSizeChanged()
{
    ListView::onSizeChanged();
    // The place is a fraction of the content size, so it has to be worked out again after a
    // resize.
    refreshIndicatorPosition();
}

// Moves and turns

void PageView::moveInnerContainer(const Vec2& deltaMove, bool canStartBounceBack)
{
    // The container moves first, so the centred item is looked up at the new position.
    ScrollView::moveInnerContainer(deltaMove, canStartBounceBack);
    _currentPageIndex = getIndex(getCenterItemInCurrentView());
    if (_indicator)
        _indicator->indicate(_currentPageIndex);
}

void PageView::handleReleaseLogic(Touch* touch)
{
    // The list's own snap on release is replaced by the turning rule.
    ScrollView::handleReleaseLogic(touch);

    if (_items.empty())
        return;

    Vec2 touchMoveVelocity = flattenVectorByDirection(calculateTouchMoveVelocity());
    Widget* currentPage = getItem(_currentPageIndex);
    // Without a current page there is nothing to turn from: settle instead.
    if (touchMoveVelocity.length() < kTurningVelocity || !currentPage)
    {
        startMagneticScroll();
        return;
    }

    // The destination is the container position that centres the current page, and the difference
    // is the way still to go. With the container at x -430 and the page centred at -400 the
    // difference is +30: a fling at +800 settles back, one at -800 turns the page.
    Vec2 destination = calculateItemDestination(Vec2::ANCHOR_MIDDLE, currentPage, Vec2::ANCHOR_MIDDLE);
    Vec2 deltaToCurrentPage = flattenVectorByDirection(destination - getInnerContainerPosition());
    // A fling back toward the current page settles on it.
    if (deltaToCurrentPage.x * touchMoveVelocity.x > 0 || deltaToCurrentPage.y * touchMoveVelocity.y > 0)
    {
        startMagneticScroll();
        return;
    }

    // Moving the content left or up brings in the next page, moving it right or down the previous
    // one.
    int64_t step = (touchMoveVelocity.y > 0 || touchMoveVelocity.x < 0) ? 1 : -1;
    int64_t lastIndex = _items.size() - 1;
    // At either end the clamp keeps the index: from page 3 of 0 to 3 a forward fling scrolls to
    // page 3 again.
    _currentPageIndex = std::clamp<int64_t>(_currentPageIndex + step, 0, lastIndex);
    scrollToItem(_currentPageIndex);
}

// Indicator

void PageView::setIndicatorEnabled(bool enabled)
{
    if (enabled == (_indicator != nullptr))
        return;
    if (!enabled)
    {
        // The child is removed while the pointer still names it; the null then marks the indicator
        // as off.
        removeProtectedChild(_indicator);
        _indicator = nullptr;
        return;
    }
    _indicator = PageViewIndicator::create();
    if (!_indicator)
        return;
    _indicator->setDirection(getDirection());
    addProtectedChild(_indicator, kIndicatorZOrder);
    // The colour and position setters act through _indicator, so they come after it is assigned.
    setIndicatorSelectedIndexColor(Color3B(100, 100, 255));
    refreshIndicatorPosition();
}

void PageView::refreshIndicatorPosition()
{
    if (!_indicator)
        return;
    const Size& size = getContentSize();
    _indicator->setPosition(
        Vec2(size.width * _indicatorPositionAsAnchorPoint.x, size.height * _indicatorPositionAsAnchorPoint.y));
}

void PageView::setIndicatorPositionAsAnchorPoint(const Vec2& positionAsAnchorPoint)
{
    _indicatorPositionAsAnchorPoint = positionAsAnchorPoint;
    refreshIndicatorPosition();
}

void PageView::setIndicatorPosition(const Vec2& position)
{
    if (!_indicator)
        return;
    const Size& size = getContentSize();
    // Stored as a fraction so that a later resize keeps the relative place: (100, 60) in a 400 x
    // 300 view becomes (0.25, 0.2), and at 800 x 300 the indicator moves to (200, 60).
    _indicatorPositionAsAnchorPoint = Vec2(position.x / size.width, position.y / size.height);
    _indicator->setPosition(position);
}

const Vec2& PageView::getIndicatorPosition()
{
    return _indicator ? _indicator->getPosition() : Vec2::ZERO;
}

void PageView::setIndicatorSpaceBetweenIndexNodes(float spaceBetweenIndexNodes)
{
    if (_indicator)
        _indicator->setSpaceBetweenIndexNodes(spaceBetweenIndexNodes);
}

float PageView::getIndicatorSpaceBetweenIndexNodes() const
{
    return _indicator ? _indicator->getSpaceBetweenIndexNodes() : 0;
}

void PageView::setIndicatorSelectedIndexColor(const Color3B& color)
{
    if (_indicator)
        _indicator->setSelectedIndexColor(color);
}

const Color3B& PageView::getIndicatorSelectedIndexColor() const
{
    return _indicator ? _indicator->getSelectedIndexColor() : Color3B::WHITE;
}

// Events

void PageView::pageTurningEvent()
{
    // A callback may drop the last outside reference to this view; the extra one keeps it alive
    // until all three listeners have been tried.
    retain();
    if (_pageViewEventListener && _pageViewEventSelector)
        (_pageViewEventListener->*_pageViewEventSelector)(this, PageViewEventType::PAGEVIEW_EVENT_TURNING);
    if (_pageViewEventCallback)
        _pageViewEventCallback(this, EventType::TURNING);
    if (_ccEventCallback)
        _ccEventCallback(this, static_cast<int>(EventType::TURNING));
    release();
}

void PageView::addEventListenerPageView(Ref* target, SEL_PageViewEvent selector)
{
    // The target is stored without a retain, so it must outlive its registration here.
    _pageViewEventListener = target;
    _pageViewEventSelector = selector;
}

void PageView::addEventListener(const ccPageViewCallback& callback)
{
    _pageViewEventCallback = callback;
}

// Cloning

Widget* PageView::createCloneInstance()
{
    return PageView::create();
}

void PageView::copySpecialProperties(Widget* widget)
{
    // A model that is not a page view copies nothing, not even the list's properties. Otherwise
    // the clone reports to the same listeners as the model.
    auto* pageView = dynamic_cast<PageView*>(widget);
    if (!pageView)
        return;
    ListView::copySpecialProperties(widget);
    _pageViewEventCallback = pageView->_pageViewEventCallback;
    _ccEventCallback = pageView->_ccEventCallback;
    _pageViewEventListener = pageView->_pageViewEventListener;
    _pageViewEventSelector = pageView->_pageViewEventSelector;
}

} // namespace ui
} // namespace kiln
