#include "HelpView.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <new>

#include "2d/Layer.h"
#include "2d/RemoveSelf.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/Scheduler.h"
#include "platform/UserDefault.h"
#include "platform/linux/HostServices.h"
#include "renderer/TextureCache.h"

#include "other/WorldBox.h"

using kiln::Size;
using kiln::Sprite;
using kiln::Vec2;

namespace {

const char* const kPageImages[HelpView::kPageCount] = {"res/help_01.png", "res/help_02.png", "res/help_03.png",
                                                       "res/help_06.png", "res/help_04.png"};
const char* const kDotOnImage = "res/help_pager_on.png";
const char* const kDotOffImage = "res/help_pager_off.png";
const char* const kLeftArrowImage = "res/help_arrow_l.png";
const char* const kRightArrowImage = "res/help_arrow_r.png";
const char* const kCloseImage = "res/common_close.png";
const char* const kHelpShownKey = "Help";

// The dot row: 35.5 points apart, centred on the middle, 80 points up.
constexpr float kDotSpacing = 35.5f;
constexpr float kDotRowOffset = 71.0f;
constexpr float kDotRowY = 80.0f;
constexpr float kCloseInset = 99.0f;
constexpr float kArrowInset = 70.0f;

kiln::TextureCache* textureCache()
{
    return kiln::Director::getInstance()->getTextureCache();
}

// Drops the page picture from the cache. Only help views show it, so with
// none open nothing else holds it; a reference still in the autorelease
// pool frees it at the end of the frame.
void forgetPicture(const char* image)
{
    if (kiln::TextureCache* cache = textureCache())
        cache->removeTextureForKey(image);
}

// Hands the freed pictures' memory back to the system, a quarter of a
// second on: a picture still in this frame's autorelease pool is freed only
// when the pool drains, and the GL driver lets go of a texture's storage
// only once a frame drawn after it has replaced what the driver holds
// bound. A designer at rest draws no frame by itself, so one is asked for,
// and the memory is handed back a few frames after it.
constexpr float kReturnMemoryDelay = 0.25f;
constexpr float kAfterFrameDelay = 0.1f;
const char* const kReturnMemoryKey = "help.returnFreedMemory";
const char* const kAfterFrameKey = "help.returnFreedMemory.afterFrame";
char g_returnMemoryTarget;

void returnPictureMemorySoon()
{
    kiln::Scheduler* scheduler = kiln::Director::getInstance()->getScheduler();
    if (!scheduler)
        return;
    scheduler->schedule(
        [](float) {
            kiln::Director* director = kiln::Director::getInstance();
            director->setNeedsRedraw();
            director->getScheduler()->schedule([](float) { kiln::HostServices::returnFreedMemory(); },
                                               &g_returnMemoryTarget, 0.0f, 0, kAfterFrameDelay, false,
                                               kAfterFrameKey);
        },
        &g_returnMemoryTarget, 0.0f, 0, kReturnMemoryDelay, false, kReturnMemoryKey);
}

} // namespace

std::set<HelpView*> HelpView::s_views;

bool HelpView::anyOnStage()
{
    return std::any_of(s_views.begin(), s_views.end(), [](HelpView* view) { return view->isRunning(); });
}

HelpView::HelpView()
    : _self(std::make_shared<HelpView*>(this))
{
    s_views.insert(this);
}

HelpView::~HelpView()
{
    *_self = nullptr;
    s_views.erase(this);
    // The pictures are large (a window of pixels each at content scale 2)
    // and shown only here: once the help is closed they are given back.
    for (kiln::Sprite*& page : _pages)
    {
        if (page)
            page->removeFromParent();
        page = nullptr;
    }
    if (!anyOnStage())
    {
        for (const char* image : kPageImages)
            forgetPicture(image);
        returnPictureMemorySoon();
    }
}

const char* HelpView::firstPageImage()
{
    return kPageImages[0];
}

HelpView* HelpView::create()
{
    auto* view = new (std::nothrow) HelpView();
    if (view && view->init())
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool HelpView::init()
{
    if (!QORView::init())
        return false;
    const Size visible = kiln::Director::getInstance()->getVisibleSize();
    const float width = visible.width;
    const float height = visible.height;

    _backdrop = kiln::LayerColor::create(kiln::Color4B::BLACK);
    if (_backdrop)
        addChild(_backdrop);

    _scrollView = QorKit::QORScrollView::create();
    if (_scrollView == nullptr)
        return false;
    _scrollView->setAnchorPoint(Vec2::ZERO);
    _scrollView->setPosition(Vec2::ZERO);
    _scrollView->setContentSize(Size(width, height));
    _scrollView->getContainer()->setContentSize(Size(width * kPageCount, height));
    _scrollView->getContainer()->setPosition(Vec2::ZERO);
    _scrollView->setBounceHorizontal(true);
    _scrollView->setBounceVertical(false);
    _scrollView->setClipping(true);
    _scrollView->setPaging(true);
    _scrollView->setDelegate(this);
    addChild(_scrollView);

    addPages(width, height);
    addDots(width);

    _closeButton = QorKit::QORButtonView::create(kCloseImage, this, 1);
    if (_closeButton != nullptr)
    {
        _closeButton->setPosition(width - kCloseInset, height - kCloseInset);
        addChild(_closeButton);
    }

    _currentPage = 0;
    lightDot(0);

    _leftArrow = Sprite::create(kLeftArrowImage);
    if (_leftArrow != nullptr)
    {
        _leftArrow->setPosition(kArrowInset, height / 2);
        _leftArrow->setVisible(false);
        addChild(_leftArrow);
    }
    _rightArrow = Sprite::create(kRightArrowImage);
    if (_rightArrow != nullptr)
    {
        _rightArrow->setPosition(width - kArrowInset, height / 2);
        _rightArrow->setVisible(true);
        addChild(_rightArrow);
    }
    return true;
}

void HelpView::addPages(float width, float height)
{
    // Only the first page shows when the help opens; the others are decoded
    // on the texture cache's loader thread once the first frame is drawn,
    // and a page that comes into view before its image is ready is decoded
    // then (see visit). Until then a page is an empty, hidden sprite of the
    // page's size.
    QorKit::QORView* container = _scrollView->getContainer();
    for (int page = 0; page < kPageCount; ++page)
    {
        Sprite* picture = Sprite::create();
        if (picture == nullptr)
            continue;
        picture->setTextureRect(kiln::Rect(0, 0, width, height));
        picture->setVisible(false);
        picture->setPosition(page * width + width / 2, height / 2);
        container->addChild(picture);
        _pages[page] = picture;
    }
    showPagesInView();
}

void HelpView::requestOtherPages()
{
    kiln::TextureCache* cache = textureCache();
    if (!cache)
        return;
    for (int page = 1; page < kPageCount; ++page)
    {
        const char* image = kPageImages[page];
        // The answer may come after the view has gone (closed, or the
        // director reset): then nobody shows the picture, and unless another
        // help is on the stage it is given back at once.
        std::shared_ptr<HelpView*> self = _self;
        cache->addImageAsync(image, [self, page](kiln::Texture2D* texture) {
            if (!texture)
                return;
            if (*self && (*self)->getParent())
                (*self)->showPicture(page, texture);
            else if (!*self && !anyOnStage())
            {
                textureCache()->removeTexture(texture);
                returnPictureMemorySoon();
            }
        });
    }
}

void HelpView::showPicture(int page, kiln::Texture2D* texture)
{
    Sprite* picture = _pages[page];
    if (!picture || picture->isVisible() || !texture)
        return;
    picture->setTexture(texture);
    const kiln::Size size = texture->getContentSize();
    picture->setTextureRect(kiln::Rect(0, 0, size.width, size.height));
    picture->setVisible(true);
}

void HelpView::showPagesInView()
{
    if (!_scrollView)
        return;
    const float width = _scrollView->getContentSize().width;
    const float x = _scrollView->getContainer()->getPositionX();
    for (int page = 0; page < kPageCount; ++page)
    {
        Sprite* picture = _pages[page];
        const float left = page * width + x;
        if (!picture || picture->isVisible() || left >= width || left + width <= 0)
            continue;
        kiln::TextureCache* cache = textureCache();
        if (kiln::Texture2D* texture = cache ? cache->addImage(kPageImages[page]) : nullptr)
            showPicture(page, texture);
    }
}

void HelpView::visit(kiln::Renderer* renderer, const kiln::Mat4& parentTransform, uint32_t parentFlags)
{
    showPagesInView();
    // Left out of the first frame, which has its own decoding and shaders
    // to see to.
    if (_visits < 2 && ++_visits == 2)
        requestOtherPages();
    // Under pictures that fill the view the backdrop would be drawn over.
    if (_backdrop)
        _backdrop->setVisible(!picturesFillView());
    QORView::visit(renderer, parentTransform, parentFlags);
}

bool HelpView::coversWindow() const
{
    if (!isVisible())
        return false;
    kiln::Director* director = kiln::Director::getInstance();
    const kiln::Rect visible(director->getVisibleOrigin(), director->getVisibleSize());
    if (picturesFillView() && WorldBox::covers(_scrollView, visible))
        return true;
    return _backdrop && _backdrop->isVisible() && _backdrop->getDisplayedOpacity() == 255 &&
           WorldBox::covers(_backdrop, visible);
}

bool HelpView::picturesFillView() const
{
    if (!_scrollView || !_scrollView->isVisible())
        return false;
    const float width = _scrollView->getContentSize().width;
    const float x = _scrollView->getContainer()->getPositionX();
    // Bounced past the first or the last page: the backdrop shows there.
    if (_scrollView->getContainer()->getPositionY() != 0.0f || x > 0.0f || x < -(kPageCount - 1) * width)
        return false;
    for (int page = 0; page < kPageCount; ++page)
    {
        const float left = page * width + x;
        if (left >= width || left + width <= 0)
            continue;
        Sprite* picture = _pages[page];
        kiln::Texture2D* texture = picture ? picture->getTexture() : nullptr;
        if (!picture || !picture->isVisible() || !texture || !texture->isOpaque() ||
            picture->getDisplayedOpacity() != 255)
            return false;
    }
    return true;
}

kiln::Sprite* HelpView::getPage(int page) const
{
    return page >= 0 && page < kPageCount ? _pages[page] : nullptr;
}

void HelpView::addDots(float width)
{
    // On the scroll view itself, so they stay put while the pages move.
    for (int page = 0; page < kPageCount; ++page)
    {
        _dots[page] = Sprite::create(kDotOffImage);
        if (_dots[page] == nullptr)
            continue;
        _dots[page]->setPosition(width / 2 - kDotRowOffset + kDotSpacing * page, kDotRowY);
        _scrollView->addChild(_dots[page]);
    }
}

Sprite* HelpView::getDot(int page) const
{
    return page >= 0 && page < kPageCount ? _dots[page] : nullptr;
}

void HelpView::lightDot(int page)
{
    if (_dots[page] != nullptr)
        _dots[page]->setTexture(kDotOnImage);
}

void HelpView::buttonEvent(QorKit::QORButtonView* button, QorKit::QORButtonViewEvent event, kiln::Touch*)
{
    if (button != _closeButton || event != QorKit::QORButtonViewEventTouchUpInside)
        return;
    runAction(kiln::RemoveSelf::create(true));
    kiln::UserDefault* preferences = kiln::UserDefault::getInstance();
    preferences->setIntegerForKey(kHelpShownKey, 1);
    preferences->flush();
}

void HelpView::qorScrollViewDidScroll(QorKit::QORScrollView* view)
{
    if (view != _scrollView)
        return;
    if (_dots[_currentPage] != nullptr)
        _dots[_currentPage]->setTexture(kDotOffImage);

    const float width = _scrollView->getContentSize().width;
    const float x = _scrollView->getContainer()->getPositionX();
    // The page of which more than half is showing.
    double page = width > 0.0f ? std::trunc(0.5 - double(x) / width) : 0.0;
    page = std::clamp(page, 0.0, double(kPageCount - 1));
    _currentPage = static_cast<int>(page);
    lightDot(_currentPage);

    if (_leftArrow != nullptr)
        _leftArrow->setVisible(_currentPage != 0);
    if (_rightArrow != nullptr)
        _rightArrow->setVisible(_currentPage != kPageCount - 1);
}

void HelpView::qorScrollViewDidMotion(QorKit::QORScrollView*)
{
}
