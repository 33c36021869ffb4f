#pragma once

#include <functional>
#include <string>

#include "base/ObjectFactory.h"
#include "base/Vector.h"
#include "ui/UIListView.h"

namespace kiln {
namespace ui {

class PageViewIndicator;

// The older listener's event numbers, as PageView::EventType.
enum class PageViewEventType
{
    PAGEVIEW_EVENT_TURNING = 0
};

typedef void (Ref::*SEL_PageViewEvent)(Ref*, PageViewEventType);
#define pagevieweventselector(_SELECTOR) (kiln::ui::SEL_PageViewEvent)(&_SELECTOR)

// Shows one page at a time: a list whose items are pages the size of the
// view, snapping to the page under the view's centre and turning to the next
// page when a release is fast enough. An optional indicator draws one dot per
// page with a highlighted dot on the current page.
//
// Created by name through the object factory as "PageView".
class PageView : public ListView
{
public:
    enum class EventType
    {
        TURNING = 0
    };

    typedef std::function<void(Ref*, EventType)> ccPageViewCallback;

    static PageView* create();
    static Ref* createInstance();

    ~PageView() override;

    std::string getDescription() const override;

    void addWidgetToPage(Widget* widget, int64_t pageIdx, bool forceCreate);
    void addPage(Widget* page);
    // Index 0 to the page count; others are refused.
    void insertPage(Widget* page, int64_t idx);
    void removePage(Widget* page);
    void removePageAtIndex(int64_t index);
    void removeAllPages();

    void scrollToPage(int64_t idx);
    void scrollToItem(int64_t itemIndex);
    using ListView::scrollToItem;
    void setCurrentPageIndex(int64_t index);
    void setCurPageIndex(int64_t index);
    int64_t getCurPageIndex() const;
    int64_t getCurrentPageIndex() const { return _currentPageIndex; }

    // The pages of this view that are layouts, in order; refilled on each call.
    Vector<Layout*>& getPages();
    // Null outside the pages, and for a page that is not a layout.
    Layout* getPage(int64_t index);

    void setDirection(Direction direction) override;

    void addEventListenerPageView(Ref* target, SEL_PageViewEvent selector);
    void addEventListener(const ccPageViewCallback& callback);
    using ListView::addEventListener;

    void setIndicatorEnabled(bool enabled);
    bool getIndicatorEnabled() const { return _indicator != nullptr; }
    void setIndicatorPositionAsAnchorPoint(const Vec2& positionAsAnchorPoint);
    const Vec2& getIndicatorPositionAsAnchorPoint() const { return _indicatorPositionAsAnchorPoint; }
    void setIndicatorPosition(const Vec2& position);
    // (0, 0) without an indicator.
    const Vec2& getIndicatorPosition();
    void setIndicatorSpaceBetweenIndexNodes(float spaceBetweenIndexNodes);
    // 0 without an indicator.
    float getIndicatorSpaceBetweenIndexNodes() const;
    void setIndicatorSelectedIndexColor(const Color3B& color);
    // White without an indicator.
    const Color3B& getIndicatorSelectedIndexColor() const;
    PageViewIndicator* getIndicator() const { return _indicator; }

    // Kept for older callers; they have no effect.
    void setCustomScrollThreshold(float) {}
    float getCustomScrollThreshold() const { return 0; }
    void setUsingCustomScrollThreshold(bool) {}
    bool isUsingCustomScrollThreshold() const { return false; }

    void doLayout() override;

    static ObjectFactory::TInfo __Type;

protected:
    PageView();

    bool init() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void moveInnerContainer(const Vec2& deltaMove, bool canStartBounceBack) override;
    void handleReleaseLogic(Touch* touch) override;
    void onItemListChanged() override;
    void remedyLayoutParameter(Widget* item) override;

    void pageTurningEvent();
    void refreshIndicatorPosition();

    PageViewIndicator* _indicator;
    Vec2 _indicatorPositionAsAnchorPoint;
    int64_t _currentPageIndex;

    Ref* _pageViewEventListener;
    SEL_PageViewEvent _pageViewEventSelector;
    ccPageViewCallback _pageViewEventCallback;

private:
    Vector<Layout*> _pages;
};

} // namespace ui
} // namespace kiln
