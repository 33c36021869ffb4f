/*
 * Builds a pressable view around one background node and turns the touches on it into seven
 * numbered button events. The creation overloads funnel into one factory, which installs the
 * background as a named child and sizes the view to match. A touch is accepted by the view's
 * rectangle and, when image pixels have been loaded, also by the alpha of the pixel beneath it.
 * The touch phases share a tracking flag and an inside flag: began sets both, moved updates the
 * inside flag, and ended or cancelled clears tracking. Each accepted phase is reported to the
 * delegate first and then to the callback stored for that event.
 */
#include "qorkit/QORButtonView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "2d/Sprite.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/Touch.h"
#include "platform/Image.h"

namespace QorKit {

using kiln::Color3B;
using kiln::Node;
using kiln::Size;
using kiln::Touch;
using kiln::Vec2;

// The background is found again by this name and no pointer to it is kept, so another child added
// under the same name could be mistaken for it.
const char* const s_kstrItemBackgroundNodeName = "itembg";

namespace {

// Larger images are refused for the alpha test (bytes kept per button).
constexpr uint64_t kMaxAlphaTestBytes = uint64_t(8192) * 8192 * 4;

} // namespace

// Returns null when allocation or init fails. Otherwise the button is autoreleased, so a caller
// must add it to a parent or retain it to keep it. With a null background the size argument is
// ignored and the content size stays as init left it.
QORButtonView* QORButtonView::make(Node* background, const Size& size, QORButtonViewDelegate* delegate,
                                   int priority)
{
    auto* button = new (std::nothrow) QORButtonView();
    if (button == nullptr || !button->init())
    {
        delete button;
        return nullptr;
    }
    if (background != nullptr)
        button->setBackgroundWithNode(background, size);
    button->_delegate = delegate;
    button->_priority = priority;
    button->autorelease();
    return button;
}

QORButtonView* QORButtonView::create()
{
    return make(nullptr, Size::ZERO, nullptr, 1);
}

QORButtonView* QORButtonView::create(Node* node, QORButtonViewDelegate* delegate, const Size& size)
{
    return make(node, size, delegate, 1);
}

QORButtonView* QORButtonView::create(Node* node, QORButtonViewDelegate* delegate, const Size& size, int priority)
{
    return make(node, size, delegate, priority);
}

QORButtonView* QORButtonView::create(kiln::Sprite* sprite, QORButtonViewDelegate* delegate)
{
    return create(sprite, delegate, 1);
}

QORButtonView* QORButtonView::create(kiln::Sprite* sprite, QORButtonViewDelegate* delegate, int priority)
{
    // A null sprite still gives a button, only without a background; the file overloads return
    // null when their image cannot be loaded.
    return make(sprite, sprite != nullptr ? sprite->getContentSize() : Size::ZERO, delegate, priority);
}

QORButtonView* QORButtonView::create(const std::string& file, QORButtonViewDelegate* delegate)
{
    return create(file, delegate, 1);
}

QORButtonView* QORButtonView::create(const std::string& file, QORButtonViewDelegate* delegate, int priority)
{
    kiln::Sprite* sprite = kiln::Sprite::create(file);
    if (sprite == nullptr)
    {
        kiln::log("QORButtonView: cannot load the button image '%s'", file.c_str());
        return nullptr;
    }
    return create(sprite, delegate, priority);
}

QORButtonView* QORButtonView::createAlphaButton(const std::string& file, QORButtonViewDelegate* delegate)
{
    return createAlphaButton(file, delegate, 1);
}

QORButtonView* QORButtonView::createAlphaButton(const std::string& file, QORButtonViewDelegate* delegate,
                                                int priority)
{
    QORButtonView* button = create(file, delegate, priority);
    // The file is read again here because the alpha test needs pixels in memory, apart from the
    // sprite's texture. If that fails the button is still returned and its rectangle alone decides
    // hits.
    if (button != nullptr)
        button->setImageData(file);
    return button;
}

QORButtonView::~QORButtonView() = default;

void QORButtonView::onEnter()
{
    QORView::onEnter();
}

void QORButtonView::onExit()
{
    // A button can leave the scene in mid-press, so the grey is taken off here without waiting for
    // a release.
    if (_touchDownEffect)
        tint(Color3B::WHITE);
    QORView::onExit();
}

// Applied to the background node alone, and dropped when there is none; other children of the
// button keep their opacity.
void QORButtonView::setOpacity(uint8_t opacity)
{
    if (Node* background = getSprite())
        background->setOpacity(opacity);
}

void QORButtonView::setColor(const Color3B& color)
{
    if (Node* background = getSprite())
        background->setColor(color);
}

void QORButtonView::addChild(Node* child)
{
    QORView::addChild(child);
}

void QORButtonView::addChild(Node* child, int localZOrder)
{
    QORView::addChild(child, localZOrder);
}

void QORButtonView::addChild(Node* child, int localZOrder, int tag)
{
    QORView::addChild(child, localZOrder, tag);
}

void QORButtonView::addChild(Node* child, int localZOrder, const std::string& name)
{
    QORView::addChild(child, localZOrder, name);
}

// Background

void QORButtonView::setBackgroundWithNode(Node* node, const Size& size)
{
    // Held across the swap: the new background may be the old one.
    KL_SAFE_RETAIN(node);
    // Removal comes before the add so that two children never carry the background's name at once.
    // The size is then set even for a null node, which leaves an empty button of that size.
    if (Node* old = getSprite())
        removeChild(old, true);
    setContentSize(size);
    if (node != nullptr)
    {
        // Places the node by its bottom-left corner whatever its anchor, so at position (0, 0) it
        // starts at the button's own corner and lines up with the rectangle used for hits.
        node->ignoreAnchorPointForPosition(true);
        addChild(node, 0, s_kstrItemBackgroundNodeName);
    }
    KL_SAFE_RELEASE(node);
}

void QORButtonView::setBackgroundWithSprite(kiln::Sprite* sprite)
{
    setBackgroundWithNode(sprite, sprite != nullptr ? sprite->getContentSize() : Size::ZERO);
}

bool QORButtonView::setBackgroundWithFile(const std::string& file)
{
    kiln::Sprite* sprite = kiln::Sprite::create(file);
    if (sprite == nullptr)
    {
        kiln::log("QORButtonView: cannot load the button image '%s'", file.c_str());
        return false;
    }
    setBackgroundWithSprite(sprite);
    return true;
}

Node* QORButtonView::getSprite() const
{
    return getChildByName(s_kstrItemBackgroundNodeName);
}

void QORButtonView::setSpriteWithTexture(kiln::Texture2D* texture)
{
    if (auto* sprite = dynamic_cast<kiln::Sprite*>(getSprite()))
        sprite->setTexture(texture);
}

// Only a sprite background is tinted; any other node stays as it is, unlike with setColor, which
// takes any node.
void QORButtonView::tint(const Color3B& colour)
{
    if (auto* sprite = dynamic_cast<kiln::Sprite*>(getSprite()))
        sprite->setColor(colour);
}

void QORButtonView::setImageData(const std::string& file)
{
    // The old pixels go first, so every early return below leaves the buffer empty and the hit
    // test falls back to the rectangle. The buffer and the two dimensions must change together,
    // since the alpha test indexes one by the others.
    _alphaPixels.clear();
    _alphaPixels.shrink_to_fit();
    _imageWidth = 0;
    _imageHeight = 0;

    kiln::Image image;
    if (!image.initWithImageFile(file))
    {
        kiln::log("QORButtonView: cannot decode '%s' for the alpha test; the rectangle alone decides", file.c_str());
        return;
    }
    if (image.getRenderFormat() != kiln::Texture2D::PixelFormat::RGBA8888 || image.isCompressed())
    {
        kiln::log("QORButtonView: '%s' is not 32-bit RGBA; no alpha test", file.c_str());
        return;
    }
    const int width = image.getWidth();
    const int height = image.getHeight();
    // Worked out in 64 bits because the product can exceed an int. Negative dimensions count as
    // zero and are refused below; a 100 x 50 image needs 20000 bytes.
    const uint64_t needed = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0) * 4;
    if (needed == 0 || needed > kMaxAlphaTestBytes || image.getData() == nullptr || image.getDataLen() < 0 ||
        uint64_t(image.getDataLen()) < needed)
    {
        kiln::log("QORButtonView: '%s' (%d x %d, %lld bytes) has not the pixels the alpha test needs", file.c_str(),
                  width, height, static_cast<long long>(image.getDataLen()));
        return;
    }
    _alphaPixels.assign(image.getData(), image.getData() + needed);
    _imageWidth = width;
    _imageHeight = height;
}

void QORButtonView::setCallback(QORButtonViewEvent event, const Callback& callback)
{
    // Events run from 1 to 7 and are stored in slots 0 to 6; any other value is ignored.
    if (event >= 1 && event <= 7)
        _callbacks[event - 1] = callback;
}

// Hit tests

kiln::Rect QORButtonView::rect() const
{
    // The rectangle is relative to the anchor point, to match convertToNodeSpaceAR. A 200 x 100
    // button anchored at (0.5, 0.5) gives origin (-100, -50).
    const Size& size = getContentSize();
    const Vec2& anchor = getAnchorPoint();
    return kiln::Rect(-size.width * anchor.x, -size.height * anchor.y, size.width, size.height);
}

bool QORButtonView::containsTouchLocation(Touch* touch) const
{
    const Vec2 point = convertToNodeSpaceAR(touch->getLocation());
    // The cheap rectangle test runs first, and also keeps touches outside the button from being
    // clamped onto an edge pixel by the alpha test.
    if (!rect().containsPoint(point))
        return false;
    return _alphaPixels.empty() || containsTouchLocationWithAlpha(touch);
}

bool QORButtonView::containsTouchLocationWithAlpha(Touch* touch) const
{
    if (_alphaPixels.empty())
        return true;
    const Vec2 point = convertToNodeSpaceAR(touch->getLocation());
    const kiln::Rect bounds = rect();
    // Rows are counted down from the top edge, because the image's rows start at the top while
    // node space has y pointing up.
    const double rowPoints = std::trunc(double(bounds.origin.y) + bounds.size.height - point.y);
    const double columnPoints = std::trunc(double(point.x) - bounds.origin.x);
    // Image pixels per point, rounded (2 at a content scale of 2).
    double scale = 1.0;
    if (bounds.size.width > 0.0f)
        scale = std::trunc(double(_imageWidth) / bounds.size.width + 0.5);
    // The bottom and right edges map one past the image; everything is kept
    // inside the buffer.
    const double pixelRow = std::clamp(rowPoints * scale, 0.0, double(_imageHeight - 1));
    const double pixelColumn = std::clamp(columnPoints * scale, 0.0, double(_imageWidth - 1));
    // Four bytes per pixel with alpha last, hence the 3. Take a 200 x 100 image on a 100 x 50
    // button anchored at its centre, touched at (10, 5): row 20 and column 60 in points, scale 2,
    // so pixel row 40 and column 120, and index (40 * 200 + 120) * 4 + 3 = 32483.
    const uint64_t index = (uint64_t(pixelRow) * uint64_t(_imageWidth) + uint64_t(pixelColumn)) * 4 + 3;
    // Any alpha above zero counts as a hit, so faint edges and shadows respond too.
    return _alphaPixels[index] != 0;
}

// Touch phases

void QORButtonView::callback(int event, Touch* touch)
{
    if (event < 1 || event > 7)
        return;
    const Callback& function = _callbacks[event - 1];
    if (function)
        function(this, touch);
}

void QORButtonView::report(QORButtonViewEvent event, Touch* touch)
{
    if (_delegate != nullptr)
        _delegate->buttonEvent(this, event, touch);
    callback(event, touch);
}

bool QORButtonView::viewTouchBegan(Touch* touch, kiln::Event*)
{
    // A refused touch changes no state, so the later phases ignore it through the tracking flag.
    if (!isTouchEnabled() || !containsTouchLocation(touch))
        return false;
    _tracking = true;
    _inside = true;
    if (_touchDownEffect)
        tint(Color3B::GRAY);
    // Reported last, so that the handlers already see the pressed state and tint.
    report(QORButtonViewEventTouchDown, touch);
    return true;
}

void QORButtonView::viewTouchMoved(Touch* touch, kiln::Event*)
{
    if (!_tracking)
        return;
    QORButtonViewEvent event;
    if (containsTouchLocation(touch))
    {
        if (_touchDownEffect)
            tint(Color3B::GRAY);
        // Remembered for the release, which does not test the location again. Dragging out and
        // back in is allowed and counts as inside once more.
        _inside = true;
        event = QORButtonViewEventTouchDragInside;
    }
    else
    {
        if (_touchDownEffect)
            tint(Color3B::WHITE);
        _inside = false;
        event = QORButtonViewEventTouchDragOutside;
    }
    report(event, touch);
}

void QORButtonView::viewTouchEnded(Touch* touch, kiln::Event*)
{
    if (!_tracking)
        return;
    // Cleared before the report, so the press is already over when the handlers run.
    _tracking = false;
    if (_touchDownEffect)
        tint(Color3B::WHITE);
    // Uses the answer of the last move, or of the touch down if there was none: a plain tap ends
    // as up inside, and a finger last seen off the button as up outside.
    report(_inside ? QORButtonViewEventTouchUpInside : QORButtonViewEventTouchUpOutside, touch);
}

void QORButtonView::viewTouchCancelled(Touch* touch, kiln::Event*)
{
    if (!_tracking)
        return;
    _tracking = false;
    if (_touchDownEffect)
        tint(Color3B::WHITE);
    // A cancelled press gives this one event wherever the finger was, so handlers that act on up
    // inside are not triggered by it.
    report(QORButtonViewEventTouchCancel, touch);
}

} // namespace QorKit
