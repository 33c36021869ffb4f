/*
 * A text-entry widget that stores its settings and leaves the text field itself to a platform back
 * end it owns. Init creates the back end, sizes the background and hooks up touches; after that,
 * setters, scene events and keyboard notices act on the widget first and are then forwarded. Typed
 * text travels the other way and is read from the back end on demand. Forwarding is skipped while
 * there is no back end, and init does not replay values set earlier, so options belong after a
 * successful init.
 */
#include "ui/UIEditBox/UIEditBox.h"

#include <new>

#include "base/Log.h"
#include "base/ScriptSupport.h"
#include "math/AffineTransform.h"
#include "ui/UIEditBox/UIEditBoxImpl.h"
#include "ui/UIScale9Sprite.h"

namespace kiln {
namespace ui {

namespace {

// Seconds between refreshes of the field's place while the box is on stage.
constexpr float kPositionRefreshInterval = 0.1f;
// The box counts as covered when it comes this close above a keyboard.
constexpr float kKeyboardMargin = 4.0f;

} // namespace

EditBox* EditBox::create(const Size& size, const std::string& normalImage, TextureResType texType)
{
    return autoreleaseIfInitialised(new (std::nothrow) EditBox(), [&](EditBox* box) {
        return box->initWithSizeAndBackgroundSprite(size, normalImage, texType);
    });
}

EditBox* EditBox::create(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* /*pressedSprite*/,
                         Scale9Sprite* /*disabledSprite*/)
{
    return autoreleaseIfInitialised(new (std::nothrow) EditBox(), [&](EditBox* box) {
        return box->initWithSizeAndBackgroundSprite(size, normalSprite);
    });
}

// Sets defaults only; everything that can fail waits for init. A font size of -1 asks for a size
// derived from the box's height, and a script handler of 0 means there is none.
EditBox::EditBox()
    : _editBoxImpl(nullptr)
    , _delegate(nullptr)
    , _editBoxInputMode(InputMode::SINGLE_LINE)
    , _editBoxInputFlag(InputFlag::INITIAL_CAPS_ALL_CHARACTERS)
    , _keyboardReturnType(KeyboardReturnType::DEFAULT)
    , _backgroundSprite(nullptr)
    , _fontSize(-1)
    , _placeholderFontSize(-1)
    , _colText(Color3B::WHITE)
    , _colPlaceHolder(Color3B::GRAY)
    , _maxLength(0)
    , _adjustHeight(0.0f)
    , _scriptEditBoxHandler(0)
{
}

// The back end holds a plain pointer to this box, so it must go while the box's members still
// exist.
EditBox::~EditBox()
{
    delete _editBoxImpl;
    _editBoxImpl = nullptr;
    unregisterScriptEditBoxHandler();
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, const std::string& normalImage,
                                              TextureResType texType)
{
    // LOCAL reads the name as an image file; any other type looks it up as a sprite frame.
    Scale9Sprite* background = texType == TextureResType::LOCAL
                                   ? Scale9Sprite::create(normalImage)
                                   : Scale9Sprite::createWithSpriteFrameName(normalImage);
    if (!background)
    {
        log("EditBox: no background from \"%s\"", normalImage.c_str());
        return false;
    }
    return initWithSizeAndBackgroundSprite(size, background);
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalSprite)
{
    if (!Widget::init())
        return false;
    if (!normalSprite)
    {
        log("EditBox: no background sprite for a %g x %g box", size.width, size.height);
        return false;
    }
    // Stored before it is checked, so that the destructor frees the back end even when its own
    // init fails.
    _editBoxImpl = __createSystemEditBox(this);
    if (!_editBoxImpl || !_editBoxImpl->initWithSize(size))
        return false;
    _editBoxImpl->setInputMode(InputMode::ANY);

    _backgroundSprite = normalSprite;
    // Comes after the back end exists, so the size reaches it too, and before the lines below,
    // which read _contentSize.
    setContentSize(size);
    setPosition(Vec2::ZERO);

    // Centres the background: a 200 x 60 box puts it at (100, 30).
    _backgroundSprite->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    _backgroundSprite->setContentSize(size);
    addProtectedChild(_backgroundSprite);

    setTouchEnabled(true);
    addTouchEventListener([this](Ref* sender, TouchEventType type) {
        // Must run before touchOnBox: on ENDED it opens the keyboard, and the back end places the
        // caret for an opening click only if editing has already begun.
        touchDownAction(sender, type);
        // Unlike a direct call of touchDownAction, a touch says where in the
        // text it went.
        if (!_editBoxImpl)
            return;
        // ENDED and CANCELED share the end position.
        const Vec2 at = type == TouchEventType::BEGAN   ? getTouchBeganPosition()
                        : type == TouchEventType::MOVED ? getTouchMovePosition()
                                                        : getTouchEndPosition();
        _editBoxImpl->touchOnBox(type, at);
    });
    return true;
}

// The delegate is not retained, so its owner must pass null here before destroying it.
void EditBox::setDelegate(EditBoxDelegate* delegate)
{
    _delegate = delegate;
    if (_editBoxImpl)
        _editBoxImpl->setDelegate(delegate);
}

void EditBox::setText(const char* text)
{
    if (!text)
        return;
    _text = text;
    if (_editBoxImpl)
        _editBoxImpl->setText(text);
}

std::string EditBox::getText() const
{
    // _text holds only what setText last stored, not what was typed, so the back end is asked. Its
    // pointer is copied at once, and null becomes an empty string.
    if (!_editBoxImpl)
        return std::string();
    const char* text = _editBoxImpl->getText();
    return text ? std::string(text) : std::string();
}

void EditBox::setPlaceHolder(const char* text)
{
    if (!text)
        return;
    _placeHolder = text;
    if (_editBoxImpl)
        _editBoxImpl->setPlaceHolder(text);
}

void EditBox::setFont(const char* fontName, int fontSize)
{
    // The size is kept even when the name is null: after setFont(nullptr, 24) nothing is
    // forwarded, but a later setFontName sends 24 along.
    _fontSize = fontSize;
    if (!fontName)
        return;
    _fontName = fontName;
    if (_editBoxImpl)
        _editBoxImpl->setFont(fontName, fontSize);
}

// The back end takes name and size together, so the stored size goes with the new name. A null
// name sends the stored pair again.
void EditBox::setFontName(const char* fontName)
{
    if (fontName)
        _fontName = fontName;
    if (_editBoxImpl)
        _editBoxImpl->setFont(_fontName.c_str(), _fontSize);
}

// The value goes on unconverted; for -1 the back end works out the size, 40 points for a box 60
// high.
void EditBox::setFontSize(int fontSize)
{
    _fontSize = fontSize;
    if (_editBoxImpl)
        _editBoxImpl->setFont(_fontName.c_str(), _fontSize);
}

void EditBox::setFontColor(const Color3B& color)
{
    setFontColor(Color4B(color));
}

void EditBox::setFontColor(const Color4B& color)
{
    _colText = color;
    if (_editBoxImpl)
        _editBoxImpl->setFontColor(color);
}

// Follows the same order as setFont: the size is stored first, and a null name stops the
// forwarding.
void EditBox::setPlaceholderFont(const char* fontName, int fontSize)
{
    _placeholderFontSize = fontSize;
    if (!fontName)
        return;
    _placeholderFontName = fontName;
    if (_editBoxImpl)
        _editBoxImpl->setPlaceholderFont(fontName, fontSize);
}

void EditBox::setPlaceholderFontName(const char* fontName)
{
    if (fontName)
        _placeholderFontName = fontName;
    if (_editBoxImpl)
        _editBoxImpl->setPlaceholderFont(_placeholderFontName.c_str(), _placeholderFontSize);
}

void EditBox::setPlaceholderFontSize(int fontSize)
{
    _placeholderFontSize = fontSize;
    if (_editBoxImpl)
        _editBoxImpl->setPlaceholderFont(_placeholderFontName.c_str(), _placeholderFontSize);
}

void EditBox::setPlaceholderFontColor(const Color3B& color)
{
    setPlaceholderFontColor(Color4B(color));
}

void EditBox::setPlaceholderFontColor(const Color4B& color)
{
    _colPlaceHolder = color;
    if (_editBoxImpl)
        _editBoxImpl->setPlaceholderFontColor(color);
}

void EditBox::setInputMode(InputMode inputMode)
{
    _editBoxInputMode = inputMode;
    if (_editBoxImpl)
        _editBoxImpl->setInputMode(inputMode);
}

void EditBox::setInputFlag(InputFlag inputFlag)
{
    _editBoxInputFlag = inputFlag;
    if (_editBoxImpl)
        _editBoxImpl->setInputFlag(inputFlag);
}

void EditBox::setMaxLength(int maxLength)
{
    _maxLength = maxLength;
    if (_editBoxImpl)
        _editBoxImpl->setMaxLength(maxLength);
}

void EditBox::setReturnType(KeyboardReturnType returnType)
{
    if (_editBoxImpl)
        _editBoxImpl->setReturnType(returnType);
}

// Acts on release only, so a press that ends up cancelled never opens the keyboard.
void EditBox::touchDownAction(Ref* /*sender*/, TouchEventType controlEvent)
{
    if (controlEvent == TouchEventType::ENDED && _editBoxImpl)
        _editBoxImpl->openKeyboard();
}

// Gives up the previous handler first; overwriting its number would leave nothing to drop it by.
void EditBox::registerScriptEditBoxHandler(int handler)
{
    unregisterScriptEditBoxHandler();
    _scriptEditBoxHandler = handler;
}

// Can be called repeatedly, since the number is reset to 0 after the drop. With no script engine
// installed, only the number is cleared.
void EditBox::unregisterScriptEditBoxHandler()
{
    if (_scriptEditBoxHandler == 0)
        return;
    if (ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine())
        engine->dropScriptHandler(_scriptEditBoxHandler);
    _scriptEditBoxHandler = 0;
}

std::string EditBox::getDescription() const
{
    return "EditBox";
}

void EditBox::setPosition(const Vec2& position)
{
    Widget::setPosition(position);
    if (_editBoxImpl)
        _editBoxImpl->setPosition(position);
}

void EditBox::setAnchorPoint(const Vec2& anchorPoint)
{
    Widget::setAnchorPoint(anchorPoint);
    if (_editBoxImpl)
        _editBoxImpl->setAnchorPoint(anchorPoint);
}

// The background is not resized here; adaptRenderers does that while the size is marked dirty.
void EditBox::setContentSize(const Size& size)
{
    Widget::setContentSize(size);
    if (_editBoxImpl)
        _editBoxImpl->setContentSize(size);
}

void EditBox::setVisible(bool visible)
{
    Widget::setVisible(visible);
    if (_editBoxImpl)
        _editBoxImpl->setVisible(visible);
}

// The scheduled refresh is also the back end's clock: caret blinking and double-click timing
// advance by the dt passed through updatePosition, so a longer interval makes both coarser.
void EditBox::onEnter()
{
    Widget::onEnter();
    if (_editBoxImpl)
        _editBoxImpl->onEnter();
    schedule(KL_SCHEDULE_SELECTOR(EditBox::updatePosition), kPositionRefreshInterval);
}

// Closing the keyboard ends an edit in progress, so the delegate can be called from here while the
// box is leaving the stage.
void EditBox::onExit()
{
    Widget::onExit();
    if (_editBoxImpl)
        _editBoxImpl->closeKeyboard();
}

void EditBox::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Widget::draw(renderer, transform, flags);
    // The mask passes on only the transform bit, so the back end sees nonzero flags just when the
    // box's transform has changed.
    if (_editBoxImpl)
        _editBoxImpl->draw(renderer, transform, flags & FLAGS_TRANSFORM_DIRTY);
}

// Does nothing unless the size is dirty, or before init has set the background.
void EditBox::adaptRenderers()
{
    if (!_contentSizeDirty || !_backgroundSprite)
        return;
    _backgroundSprite->setContentSize(_contentSize);
    _backgroundSprite->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

void EditBox::updatePosition(float dt)
{
    if (_editBoxImpl)
        _editBoxImpl->updatePosition(dt);
}

// The box is converted to world space to be compared with the keyboard's final frame, info.end,
// and lowered by the margin so that a near miss counts as covered.
void EditBox::keyboardWillShow(IMEKeyboardNotificationInfo& info)
{
    Rect rectTracked(0.0f, 0.0f, _contentSize.width, _contentSize.height);
    rectTracked = RectApplyAffineTransform(rectTracked, getNodeToWorldAffineTransform());
    rectTracked.origin.y -= kKeyboardMargin;
    if (!rectTracked.intersectsRect(info.end))
        return;
    // The distance from the box's lowered bottom edge up to the keyboard's top: a bottom at 100
    // becomes 96, and a keyboard reaching 250 gives 154.
    _adjustHeight = info.end.getMaxY() - rectTracked.getMinY();
    if (_editBoxImpl)
        _editBoxImpl->doAnimationWhenKeyboardMove(info.duration, _adjustHeight);
}

void EditBox::keyboardDidShow(IMEKeyboardNotificationInfo& /*info*/) {}

void EditBox::keyboardWillHide(IMEKeyboardNotificationInfo& info)
{
    // The negated distance undoes the move made on showing: 154 up, then -154.
    if (_editBoxImpl)
        _editBoxImpl->doAnimationWhenKeyboardMove(info.duration, -_adjustHeight);
}

void EditBox::keyboardDidHide(IMEKeyboardNotificationInfo& /*info*/) {}

} // namespace ui
} // namespace kiln
