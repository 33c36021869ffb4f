#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "math/Rect.h"
#include "qorkit/QORView.h"

namespace kiln {
class Sprite;
class Texture2D;
} // namespace kiln

namespace QorKit {

class QORButtonView;

// The phases of a touch on a button, as reported to the delegate and the
// per-event callbacks.
enum QORButtonViewEvent
{
    QORButtonViewEventTouchDown = 1,
    // Never raised; it only has a callback slot.
    QORButtonViewEventTouchDownRepeat = 2,
    QORButtonViewEventTouchUpInside = 3,
    QORButtonViewEventTouchUpOutside = 4,
    QORButtonViewEventTouchDragInside = 5,
    QORButtonViewEventTouchDragOutside = 6,
    QORButtonViewEventTouchCancel = 7
};

// Receives a button's events; not owned by the button.
class QORButtonViewDelegate
{
public:
    virtual void buttonEvent(QORButtonView* button, QORButtonViewEvent event, kiln::Touch* touch) = 0;
};

// Name of the child that shows a button's background.
extern const char* const s_kstrItemBackgroundNodeName;

// A kit view that shows a background node, tints it gray while pressed and
// reports the phases of a touch, the delegate first and the event's callback
// second. It hits within its rectangle and, for buttons made by
// createAlphaButton, only where the image is not transparent.
class QORButtonView : public QORView
{
public:
    using Callback = std::function<void(QORButtonView* button, kiln::Touch* touch)>;

    static QORButtonView* create();
    static QORButtonView* create(kiln::Node* node, QORButtonViewDelegate* delegate, const kiln::Size& size);
    static QORButtonView* create(kiln::Node* node, QORButtonViewDelegate* delegate, const kiln::Size& size,
                                 int priority);
    static QORButtonView* create(kiln::Sprite* sprite, QORButtonViewDelegate* delegate);
    static QORButtonView* create(kiln::Sprite* sprite, QORButtonViewDelegate* delegate, int priority);
    static QORButtonView* create(const std::string& file, QORButtonViewDelegate* delegate);
    static QORButtonView* create(const std::string& file, QORButtonViewDelegate* delegate, int priority);
    static QORButtonView* createAlphaButton(const std::string& file, QORButtonViewDelegate* delegate);
    static QORButtonView* createAlphaButton(const std::string& file, QORButtonViewDelegate* delegate, int priority);

    ~QORButtonView() override;

    void onEnter() override;
    // Restores the white tint; a touch being tracked stays tracked.
    void onExit() override;
    // Both go to the background; the button's own colour and opacity stay.
    void setOpacity(uint8_t opacity) override;
    void setColor(const kiln::Color3B& color) override;
    void addChild(kiln::Node* child) override;
    void addChild(kiln::Node* child, int localZOrder) override;
    void addChild(kiln::Node* child, int localZOrder, int tag) override;
    void addChild(kiln::Node* child, int localZOrder, const std::string& name) override;

    bool viewTouchBegan(kiln::Touch* touch, kiln::Event* event) override;
    void viewTouchMoved(kiln::Touch* touch, kiln::Event* event) override;
    void viewTouchEnded(kiln::Touch* touch, kiln::Event* event) override;
    void viewTouchCancelled(kiln::Touch* touch, kiln::Event* event) override;

    void setBackgroundWithNode(kiln::Node* node, const kiln::Size& size);
    void setBackgroundWithSprite(kiln::Sprite* sprite);
    // False (logged) when the image cannot be loaded; the old background stays.
    bool setBackgroundWithFile(const std::string& file);
    void setDelegate(QORButtonViewDelegate* delegate) { _delegate = delegate; }
    void setTouchDownEffectEnable(bool enable) { _touchDownEffect = enable; }
    void setPrioryty(int priority) { _priority = priority; }
    int getPriority() const { return _priority; }
    // Keeps the image's pixels for the alpha hit test. An image that cannot
    // be read as whole 32-bit RGBA pixels leaves the button without one.
    void setImageData(const std::string& file);
    bool hasAlphaTest() const { return !_alphaPixels.empty(); }
    // Only when the background is a sprite.
    void setSpriteWithTexture(kiln::Texture2D* texture);
    kiln::Node* getSprite() const;
    // Puts a function into an event's slot (1 to 7); an empty one clears it.
    void setCallback(QORButtonViewEvent event, const Callback& callback);

    // Bounds relative to the anchor point.
    kiln::Rect rect() const;
    bool containsTouchLocation(kiln::Touch* touch) const;
    bool containsTouchLocationWithAlpha(kiln::Touch* touch) const;
    void callback(int event, kiln::Touch* touch);

    bool isTracking() const { return _tracking; }
    bool isInside() const { return _inside; }

protected:
    QORButtonView() = default;

private:
    static QORButtonView* make(kiln::Node* background, const kiln::Size& size, QORButtonViewDelegate* delegate,
                               int priority);
    void tint(const kiln::Color3B& colour);
    void report(QORButtonViewEvent event, kiln::Touch* touch);

    Callback _callbacks[7];
    QORButtonViewDelegate* _delegate = nullptr;
    bool _tracking = false;
    bool _inside = false;
    bool _touchDownEffect = true;
    int _priority = 1;
    // 4 bytes per pixel, rows from the top, as decoded.
    std::vector<uint8_t> _alphaPixels;
    int _imageWidth = 0;
    int _imageHeight = 0;
};

} // namespace QorKit
