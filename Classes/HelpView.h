#pragma once

#include <memory>
#include <set>

#include "qorkit/QORButtonView.h"
#include "qorkit/QORScrollView.h"
#include "qorkit/QORView.h"

namespace kiln {
class LayerColor;
class Sprite;
class Texture2D;
}

// The full-screen help: five pictures paged horizontally, a row of dots that
// marks the current page, arrows that hint at further pages and a close
// button. It is an outermost kit view, so while it is open it takes every
// touch and nothing beneath it can be reached.
class HelpView : public QorKit::QORView,
                 public QorKit::QORButtonViewDelegate,
                 public QorKit::QORScrollViewDelegate
{
public:
    static constexpr int kPageCount = 5;
    // The image of the page the help opens on.
    static const char* firstPageImage();

    // Initialised and autoreleased; null when the view cannot be initialised.
    static HelpView* create();

    HelpView();
    // Frees the pictures' textures that nothing else uses.
    ~HelpView() override;

    bool init() override;
    // Puts in the pictures of the pages that show before drawing them.
    void visit(kiln::Renderer* renderer, const kiln::Mat4& parentTransform, uint32_t parentFlags) override;
    using QorKit::QORView::visit;

    // Whether the view hides every pixel of the visible area (its opaque
    // backdrop, or the pictures over it), so that what lies under it need
    // not be drawn.
    bool coversWindow() const;

    // Closing stores "Help" = 1 in the preferences and leaves the parent at
    // the next action step.
    virtual void buttonEvent(QorKit::QORButtonView* button, QorKit::QORButtonViewEvent event,
                             kiln::Touch* touch) override;
    virtual void qorScrollViewDidScroll(QorKit::QORScrollView* view) override;
    virtual void qorScrollViewDidMotion(QorKit::QORScrollView* view) override;

    int getCurrentPage() const { return _currentPage; }
    QorKit::QORScrollView* getScrollView() const { return _scrollView; }
    QorKit::QORButtonView* getCloseButton() const { return _closeButton; }
    kiln::Sprite* getDot(int page) const;
    // The sprite of a page's picture; it has its texture once the page has
    // shown or its image has been decoded in the background.
    kiln::Sprite* getPage(int page) const;
    kiln::Sprite* getLeftArrow() const { return _leftArrow; }
    kiln::LayerColor* getBackdrop() const { return _backdrop; }
    kiln::Sprite* getRightArrow() const { return _rightArrow; }

private:
    kiln::LayerColor* _backdrop = nullptr;
    void addPages(float width, float height);
    // Asks the loader for the pages after the first.
    void requestOtherPages();
    void addDots(float width);
    void lightDot(int page);
    void showPicture(int page, kiln::Texture2D* texture);
    void showPagesInView();
    // Whether the opaque pictures fill the scroll view, which then hides
    // the backdrop as well.
    bool picturesFillView() const;

    // Help views alive. The pictures are kept only while one of them is on
    // the stage; one that lingers off it (its scene gone) holds its own.
    static std::set<HelpView*> s_views;
    static bool anyOnStage();

    int _currentPage = 0;
    // Visits counted up to the second, when the other pages are asked for.
    int _visits = 0;
    QorKit::QORScrollView* _scrollView = nullptr;
    QorKit::QORButtonView* _closeButton = nullptr;
    // This view while it lives, null after: what the loader's answers hold.
    std::shared_ptr<HelpView*> _self;
    kiln::Sprite* _pages[kPageCount] = {};
    kiln::Sprite* _dots[kPageCount] = {};
    kiln::Sprite* _leftArrow = nullptr;
    kiln::Sprite* _rightArrow = nullptr;
};
