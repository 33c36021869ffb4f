#include "ui/UIEditBox/UIEditBoxImplCommon.h"

#include <cmath>

#include "2d/Camera.h"
#include "2d/Label.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Log.h"
#include "base/StringUtils.h"
#include "base/Touch.h"
#include "math/AffineTransform.h"

namespace kiln {
namespace ui {

namespace {

// Points between the box's left edge and the text.
constexpr float kTextPadding = 4.0f;
// Drawn above the background (local Z 0), the text above its placeholder.
constexpr int kPlaceholderZOrder = 1;
constexpr int kTextZOrder = 2;
// Below every other fixed priority in the engine, so an end of editing
// comes before anyone else hears of the press that caused it.
constexpr int kOutsidePressPriority = -1000;
const char* const kCaret = "|";
const char* const kBullet = "\xE2\x80\xA2";

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The font's base name: the last path component without its extension.
std::string fontBaseName(const std::string& fontPath)
{
    std::string name = fontPath;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

} // namespace

EditBoxImplCommon::EditBoxImplCommon(EditBox* editBox)
    : EditBoxImpl(editBox)
    , _inputMode(EditBox::InputMode::ANY)
    , _contentSize(Size::ZERO)
    , _position(Vec2::ZERO)
    , _anchorPoint(0.5f, 0.5f)
    , _maxTextLength(-1)
    , _fontSize(-1)
    , _placeholderFontSize(-1)
    , _textLabel(nullptr)
    , _placeholderLabel(nullptr)
    , _pressListener(nullptr)
    , _editing(false)
    , _secure(false)
    , _caretOn(false)
    , _caretClock(0.0f)
{
}

// Leaves the text-input focus without telling the delegate: the box is
// going away with its back end.
EditBoxImplCommon::~EditBoxImplCommon()
{
    stopListeningForPresses();
    KL_SAFE_RELEASE(_textLabel);
    KL_SAFE_RELEASE(_placeholderLabel);
}

bool EditBoxImplCommon::initWithSize(const Size& size)
{
    _contentSize = size;
    _textLabel = Label::createWithSystemFont("", "", effectiveFontSize(_fontSize));
    _placeholderLabel = Label::createWithSystemFont("", "", effectiveFontSize(_placeholderFontSize));
    if (!_textLabel || !_placeholderLabel || !_editBox)
    {
        log("EditBox: could not make the labels of a %g x %g field", size.width, size.height);
        _textLabel = nullptr;
        _placeholderLabel = nullptr;
        return false;
    }
    _textLabel->retain();
    _placeholderLabel->retain();
    _textLabel->setTextColor(Color4B(Color3B::WHITE));
    _placeholderLabel->setTextColor(Color4B(Color3B::GRAY));
    _editBox->addProtectedChild(_placeholderLabel, kPlaceholderZOrder);
    _editBox->addProtectedChild(_textLabel, kTextZOrder);
    layoutLabels();
    refreshLabels();
    return true;
}

void EditBoxImplCommon::setFont(const char* fontName, int fontSize)
{
    _fontName = fontBaseName(fontName ? fontName : "");
    _fontSize = fontSize;
    if (!_textLabel)
        return;
    _textLabel->setSystemFontName(_fontName);
    _textLabel->setSystemFontSize(effectiveFontSize(_fontSize));
}

void EditBoxImplCommon::setFontColor(const Color4B& color)
{
    if (_textLabel)
        _textLabel->setTextColor(color);
}

void EditBoxImplCommon::setPlaceholderFont(const char* fontName, int fontSize)
{
    _placeholderFontName = fontBaseName(fontName ? fontName : "");
    _placeholderFontSize = fontSize;
    if (!_placeholderLabel)
        return;
    _placeholderLabel->setSystemFontName(_placeholderFontName);
    _placeholderLabel->setSystemFontSize(effectiveFontSize(_placeholderFontSize));
}

void EditBoxImplCommon::setPlaceholderFontColor(const Color4B& color)
{
    if (_placeholderLabel)
        _placeholderLabel->setTextColor(color);
}

void EditBoxImplCommon::setInputMode(EditBox::InputMode inputMode)
{
    _inputMode = inputMode;
    layoutLabels();
}

// Secure entry cannot be switched off again: the text once hidden stays hidden.
void EditBoxImplCommon::setInputFlag(EditBox::InputFlag inputFlag)
{
    if (inputFlag != EditBox::InputFlag::PASSWORD || _secure)
        return;
    _secure = true;
    refreshLabels();
}

void EditBoxImplCommon::setMaxLength(int maxLength)
{
    _maxTextLength = maxLength;
}

void EditBoxImplCommon::setText(const char* text)
{
    if (!text)
        return;
    _text = text;
    refreshLabels();
}

void EditBoxImplCommon::setPlaceHolder(const char* text)
{
    if (!text)
        return;
    _placeHolder = text;
    refreshLabels();
}

void EditBoxImplCommon::openKeyboard()
{
    if (!_editing)
        attachWithIME();
}

void EditBoxImplCommon::closeKeyboard()
{
    if (_editing)
        detachWithIME();
}

void EditBoxImplCommon::setVisible(bool visible)
{
    if (_textLabel)
        _textLabel->setVisible(visible);
    if (_placeholderLabel)
        _placeholderLabel->setVisible(visible && _text.empty());
}

void EditBoxImplCommon::setContentSize(const Size& size)
{
    _contentSize = size;
    if (!_textLabel)
        return;
    _textLabel->setSystemFontSize(effectiveFontSize(_fontSize));
    _placeholderLabel->setSystemFontSize(effectiveFontSize(_placeholderFontSize));
    layoutLabels();
}

void EditBoxImplCommon::updatePosition(float dt)
{
    if (!_editing)
        return;
    _caretClock += dt;
    if (_caretClock < kCaretBlinkInterval)
        return;
    _caretClock = std::fmod(_caretClock, kCaretBlinkInterval);
    _caretOn = !_caretOn;
    refreshLabels();
}

void EditBoxImplCommon::didAttachWithIME()
{
    _editing = true;
    _caretOn = true;
    _caretClock = 0.0f;
    listenForPressesOutside();
    refreshLabels();
    notifyEditingDidBegin();
}

void EditBoxImplCommon::didDetachWithIME()
{
    _editing = false;
    stopListeningForPresses();
    refreshLabels();
    notifyEditingDidEnd();
}

void EditBoxImplCommon::insertText(const char* text, size_t length)
{
    if (!_editing || !text || length == 0)
        return;
    if (insertEdit(std::string(text, length)))
        notifyTextChanged();
}

void EditBoxImplCommon::deleteBackward()
{
    if (!_editing || _text.empty())
        return;
    size_t cut = _text.size() - 1;
    while (cut > 0 && isContinuationByte(_text[cut]))
        --cut;
    _text.erase(cut);
    _caretOn = true;
    _caretClock = 0.0f;
    refreshLabels();
    notifyTextChanged();
}

void EditBoxImplCommon::doCommand(IMECommand command)
{
    if (!_editing)
        return;
    switch (command)
    {
    case IMECommand::InsertNewline:
        if (_inputMode == EditBox::InputMode::SINGLE_LINE)
            closeKeyboard();
        else if (insertEdit("\n"))
            notifyTextChanged();
        break;
    case IMECommand::Cancel:
        closeKeyboard();
        break;
    case IMECommand::Paste:
    {
        const std::string pasted = clipboardText();
        if (!pasted.empty() && insertEdit(pasted))
            notifyTextChanged();
        break;
    }
    }
}

// The length is counted in UTF-16 units, the way the field's users count
// it; a paste that does not fit is refused whole, never cut.
bool EditBoxImplCommon::insertEdit(const std::string& utf8)
{
    std::u16string inserted;
    if (!StringUtils::UTF8ToUTF16(utf8, inserted))
    {
        log("EditBox: refused %zu bytes of input that are not UTF-8", utf8.size());
        return false;
    }
    if (_maxTextLength >= 0)
    {
        std::u16string current;
        StringUtils::UTF8ToUTF16(_text, current);
        if (current.size() + inserted.size() > static_cast<size_t>(_maxTextLength))
            return false;
    }
    _text += utf8;
    _caretOn = true;
    _caretClock = 0.0f;
    refreshLabels();
    return true;
}

void EditBoxImplCommon::refreshLabels()
{
    if (!_textLabel)
        return;
    _textLabel->setString(shownText());
    _placeholderLabel->setString(_placeHolder);
    _placeholderLabel->setVisible(_text.empty() && _textLabel->isVisible());
}

// A single line sits centred on the box; several lines run down from its
// top edge and wrap at its width.
void EditBoxImplCommon::layoutLabels()
{
    if (!_textLabel)
        return;
    const bool singleLine = _inputMode == EditBox::InputMode::SINGLE_LINE;
    const Vec2 anchor = singleLine ? Vec2(0.0f, 0.5f) : Vec2(0.0f, 1.0f);
    const Vec2 place = singleLine ? Vec2(kTextPadding, _contentSize.height / 2.0f)
                                  : Vec2(kTextPadding, _contentSize.height - kTextPadding);
    const float wrapWidth = singleLine ? 0.0f : std::max(0.0f, _contentSize.width - 2.0f * kTextPadding);
    for (Label* label : {_textLabel, _placeholderLabel})
    {
        label->setAnchorPoint(anchor);
        label->setPosition(place);
        label->setDimensions(wrapWidth, 0.0f);
        label->setAlignment(TextHAlignment::LEFT, singleLine ? TextVAlignment::CENTER : TextVAlignment::TOP);
    }
}

// -1 stands for two thirds of the field's height, in whole points.
float EditBoxImplCommon::effectiveFontSize(int fontSize) const
{
    const int size = fontSize == -1 ? static_cast<int>(_contentSize.height * 2.0f / 3.0f) : fontSize;
    return static_cast<float>(std::max(size, 1));
}

std::string EditBoxImplCommon::shownText() const
{
    std::string shown;
    if (_secure)
    {
        for (char byte : _text)
        {
            if (!isContinuationByte(byte))
                shown += kBullet;
        }
    }
    else
    {
        shown = _text;
    }
    if (_editing && _caretOn)
        shown += kCaret;
    return shown;
}

bool EditBoxImplCommon::pressIsOnBox(Touch* touch) const
{
    const Rect bounds(0.0f, 0.0f, _editBox->getContentSize().width, _editBox->getContentSize().height);
    if (const Camera* camera = Camera::getDefaultCamera())
        return _editBox->hitTest(touch->getLocation(), camera, nullptr);
    return RectApplyAffineTransform(bounds, _editBox->getNodeToWorldAffineTransform())
        .containsPoint(touch->getLocation());
}

void EditBoxImplCommon::listenForPressesOutside()
{
    if (_pressListener)
        return;
    _pressListener = EventListenerTouchOneByOne::create();
    _pressListener->retain();
    // Never claims the press: it goes on to whatever lies under it.
    _pressListener->onTouchBegan = [this](Touch* touch, Event*) {
        if (_editing && !pressIsOnBox(touch))
            closeKeyboard();
        return false;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(_pressListener,
                                                                                      kOutsidePressPriority);
}

void EditBoxImplCommon::stopListeningForPresses()
{
    if (!_pressListener)
        return;
    if (EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher())
        dispatcher->removeEventListener(_pressListener);
    _pressListener->release();
    _pressListener = nullptr;
}

void EditBoxImplCommon::notifyEditingDidBegin()
{
    if (!_delegate)
        return;
    EditBox* box = _editBox;
    box->retain();
    _delegate->editBoxEditingDidBegin(box);
    box->release();
}

void EditBoxImplCommon::notifyTextChanged()
{
    if (!_delegate)
        return;
    EditBox* box = _editBox;
    box->retain();
    _delegate->editBoxTextChanged(box, _text);
    box->release();
}

void EditBoxImplCommon::notifyEditingDidEnd()
{
    if (!_delegate)
        return;
    EditBox* box = _editBox;
    box->retain();
    _delegate->editBoxEditingDidEnd(box);
    // The delegate may have been changed by the call before.
    if (_delegate)
        _delegate->editBoxReturn(box);
    box->release();
}

} // namespace ui
} // namespace kiln
