/*
 * Keeps the typed text apart from what the label draws, and turns keyboard events into edits of
 * that text. insertText and deleteBackward first offer an edit to the delegate and store it only
 * if the delegate does not claim it. setString then picks the colour and gives the label the text,
 * bullets or the placeholder. An empty _inputText is the one sign that the placeholder shows, so
 * the setters for colours and placeholder test it before they touch the label.
 */
#include "2d/TextFieldTTF.h"

#include <new>

#include "base/Director.h"
#include "base/Log.h"
#include "platform/GLView.h"

namespace kiln {

namespace {

// U+2022 in UTF-8: what a secure field shows for every byte typed.
const char kBullet[] = "\xE2\x80\xA2";
// sizeof also counts the closing zero byte, so this is 4 - 1 = 3.
const size_t kBulletLength = sizeof(kBullet) - 1;

const Color4B kDefaultPlaceHolderColor(127, 127, 127, 255);
const Color4B kDefaultTextColor(255, 255, 255, 255);

bool isContinuationByte(char byte)
{
    const unsigned char value = static_cast<unsigned char>(byte);
    return value >= 0x80 && value <= 0xBF;
}

// In valid UTF-8 each character has exactly one byte that is not a continuation byte, so counting
// those counts characters: C3 A9 E2 82 AC is five bytes and gives 2.
int countCharacters(const std::string& text)
{
    int count = 0;
    for (char byte : text)
        if (!isContinuationByte(byte))
            ++count;
    return count;
}

// Index of the lead byte of the last character; never before the start, even
// when the text holds continuation bytes without a lead byte.
size_t lastCharacterStart(const std::string& text)
{
    // The text must not be empty, or size() - 1 would wrap round; deleteBackward returns early in
    // that case.
    size_t start = text.size() - 1;
    while (start > 0 && isContinuationByte(text[start]))
        --start;
    return start;
}

void setKeyboardState(bool open)
{
    if (GLView* view = Director::getInstance()->getOpenGLView())
        view->setIMEKeyboardState(open);
}

// The field is initialised with an empty placeholder and given the caller's
// one afterwards, through the same setter a later change goes through.
template <typename Init>
TextFieldTTF* createField(const std::string& placeholder, const std::string& fontName, Init init)
{
    TextFieldTTF* field = autoreleaseIfInitialised(new (std::nothrow) TextFieldTTF(), init);
    if (!field)
    {
        log("TextFieldTTF: cannot create a field in font %s", fontName.c_str());
        return nullptr;
    }
    // An empty placeholder needs no second call, since init has already shown one.
    if (!placeholder.empty())
        field->setPlaceHolder(placeholder);
    return field;
}

} // namespace

// Delegate defaults: let every event through.

bool TextFieldDelegate::onTextFieldAttachWithIME(TextFieldTTF*)
{
    return false;
}

bool TextFieldDelegate::onTextFieldDetachWithIME(TextFieldTTF*)
{
    return false;
}

bool TextFieldDelegate::onTextFieldInsertText(TextFieldTTF*, const char*, size_t)
{
    return false;
}

bool TextFieldDelegate::onTextFieldDeleteBackward(TextFieldTTF*, const char*, size_t)
{
    return false;
}

bool TextFieldDelegate::onVisit(TextFieldTTF*, Renderer*, const Mat4&, uint32_t)
{
    return false;
}

// Creation

TextFieldTTF* TextFieldTTF::textFieldWithPlaceHolder(const std::string& placeholder, const Size& dimensions,
                                                     TextHAlignment alignment, const std::string& fontName,
                                                     float fontSize)
{
    return createField(placeholder, fontName, [&](TextFieldTTF* field) {
        return field->initWithPlaceHolder("", dimensions, alignment, fontName, fontSize);
    });
}

TextFieldTTF* TextFieldTTF::textFieldWithPlaceHolder(const std::string& placeholder, const std::string& fontName,
                                                     float fontSize)
{
    return createField(placeholder, fontName,
                       [&](TextFieldTTF* field) { return field->initWithPlaceHolder("", fontName, fontSize); });
}

TextFieldTTF::TextFieldTTF()
    : _delegate(nullptr),
      _charCount(0),
      _colorSpaceHolder(kDefaultPlaceHolderColor),
      _colorText(kDefaultTextColor),
      _secureTextEntry(false)
{
}

TextFieldTTF::~TextFieldTTF() {}

bool TextFieldTTF::initWithPlaceHolder(const std::string& placeholder, const Size& dimensions,
                                       TextHAlignment alignment, const std::string& fontName, float fontSize)
{
    _placeHolder = placeholder;
    setDimensions(dimensions.width, dimensions.height);
    setSystemFontName(fontName);
    setSystemFontSize(fontSize);
    setAlignment(alignment, TextVAlignment::CENTER);
    Label::setTextColor(_colorSpaceHolder);
    Label::setString(_placeHolder);
    return true;
}

// Unlike the overload above, this one leaves the label's dimensions and alignment as they are.
bool TextFieldTTF::initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    _placeHolder = placeholder;
    setSystemFontName(fontName);
    setSystemFontSize(fontSize);
    Label::setTextColor(_colorSpaceHolder);
    Label::setString(_placeHolder);
    return true;
}

// Input focus

bool TextFieldTTF::attachWithIME()
{
    const bool attached = IMEDelegate::attachWithIME();
    // The keyboard follows the focus: when the focus is refused, the view is left as it was.
    if (attached)
        setKeyboardState(true);
    return attached;
}

bool TextFieldTTF::detachWithIME()
{
    const bool detached = IMEDelegate::detachWithIME();
    if (detached)
        setKeyboardState(false);
    return detached;
}

bool TextFieldTTF::canAttachWithIME()
{
    // The delegate's answer is a veto, hence the negation; without a delegate nothing here stands
    // in the way.
    return !_delegate || !_delegate->onTextFieldAttachWithIME(this);
}

bool TextFieldTTF::canDetachWithIME()
{
    return !_delegate || !_delegate->onTextFieldDetachWithIME(this);
}

// Typing

void TextFieldTTF::insertText(const char* text, size_t length)
{
    if (!text)
        return;

    // The copy can be cut at a new line, and it gives the delegate a zero-terminated string
    // whatever the caller passed.
    std::string inserted(text, length);
    const size_t newLine = inserted.find('\n');
    const bool newLineTyped = newLine != std::string::npos;
    // Text after the first new line is dropped: "ab\ncd" inserts "ab", and the new line is then
    // handled on its own below.
    if (newLineTyped)
        inserted.resize(newLine);

    if (!inserted.empty())
    {
        if (_delegate && _delegate->onTextFieldInsertText(this, inserted.c_str(), inserted.size()))
            return;
        _charCount += countCharacters(inserted);
        setString(_inputText + inserted);
    }

    if (!newLineTyped)
        return;
    if (_delegate && _delegate->onTextFieldInsertText(this, "\n", 1))
        return;
    // The new line ends the input.
    detachWithIME();
}

void TextFieldTTF::deleteBackward()
{
    if (_inputText.empty())
        return;

    // For the bytes 61 C3 A9 the scan steps from index 2 back to the lead byte at 1, so two bytes
    // are deleted and "a" stays.
    const size_t start = lastCharacterStart(_inputText);
    // A copy, so that a delegate that changes the field meanwhile cannot leave
    // it pointing into freed text.
    const std::string deleted = _inputText.substr(start);
    if (_delegate && _delegate->onTextFieldDeleteBackward(this, deleted.c_str(), deleted.size()))
        return;

    if (start == 0)
    {
        _inputText.clear();
        _charCount = 0;
        showPlaceHolder();
        return;
    }
    setString(_inputText.substr(0, start));
}

const std::string& TextFieldTTF::getContentText()
{
    return _inputText;
}

// What shows

void TextFieldTTF::setString(const std::string& text)
{
    // text may be _inputText itself, as in the call from setSecureTextEntry; assigning a string to
    // itself leaves it unchanged.
    _inputText = text;

    if (_inputText.empty())
    {
        showPlaceHolder();
    }
    else
    {
        Label::setTextColor(_colorText);
        if (_secureTextEntry)
        {
            std::string bullets;
            // Each byte becomes a three-byte bullet, so 4 typed bytes reserve 12 and the loop
            // never has to grow the buffer.
            bullets.reserve(_inputText.size() * kBulletLength);
            for (size_t i = 0; i < _inputText.size(); ++i)
                bullets.append(kBullet, kBulletLength);
            Label::setString(bullets);
        }
        else
        {
            Label::setString(_inputText);
        }
    }

    // Counted afresh from the whole text, so the number is right for text set by a caller as well
    // as for typed text.
    _charCount = countCharacters(_inputText);
}

const std::string& TextFieldTTF::getString() const
{
    return _inputText;
}

void TextFieldTTF::setTextColor(const Color4B& color)
{
    // Stored even while the placeholder shows; setString applies it as soon as there is text.
    _colorText = color;
    if (!_inputText.empty())
        Label::setTextColor(_colorText);
}

const Color4B& TextFieldTTF::getColorSpaceHolder() const
{
    return _colorSpaceHolder;
}

void TextFieldTTF::setColorSpaceHolder(const Color3B& color)
{
    setColorSpaceHolder(Color4B(color));
}

void TextFieldTTF::setColorSpaceHolder(const Color4B& color)
{
    _colorSpaceHolder = color;
    if (_inputText.empty())
        Label::setTextColor(_colorSpaceHolder);
}

// While typed text shows, the new placeholder is only stored, and it appears the next time the
// text becomes empty.
void TextFieldTTF::setPlaceHolder(const std::string& text)
{
    _placeHolder = text;
    if (_inputText.empty())
        showPlaceHolder();
}

const std::string& TextFieldTTF::getPlaceHolder() const
{
    return _placeHolder;
}

void TextFieldTTF::setSecureTextEntry(bool value)
{
    if (_secureTextEntry == value)
        return;
    _secureTextEntry = value;
    // Setting the same text again makes the label switch between bullets and plain text.
    setString(_inputText);
}

bool TextFieldTTF::isSecureTextEntry() const
{
    return _secureTextEntry;
}

// Calls Label's setters by name, because the overrides in this class would store the placeholder
// as typed text and its colour as the text colour.
void TextFieldTTF::showPlaceHolder()
{
    Label::setTextColor(_colorSpaceHolder);
    Label::setString(_placeHolder);
}

// Drawing

void TextFieldTTF::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (_delegate && _delegate->onVisit(this, renderer, parentTransform, parentFlags))
        return;
    Label::visit(renderer, parentTransform, parentFlags);
}

} // namespace kiln
