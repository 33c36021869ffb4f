#include "ui/UIEditBox/UIEditBoxImplCommon.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "2d/Camera.h"
#include "2d/DrawNode.h"
#include "2d/Label.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Log.h"
#include "base/Touch.h"
#include "math/AffineTransform.h"
#include "platform/GLView.h"
#include "renderer/CustomCommand.h"
#include "renderer/Renderer.h"

namespace kiln {
namespace ui {

namespace {

// Points between the box's edges and the text.
constexpr float kTextPadding = 4.0f;
// Drawn above the background (local Z 0).
constexpr int kClipZOrder = 1;
// Inside the clipping: the highlight behind the placeholder and the text,
// the caret over them.
constexpr int kHighlightZOrder = 0;
constexpr int kPlaceholderZOrder = 1;
constexpr int kTextZOrder = 2;
constexpr int kCaretZOrder = 3;
// Points.
constexpr float kCaretWidth = 2.0f;
// How far the highlight of a selected line break reaches past the line.
constexpr float kLineBreakHighlightWidth = 6.0f;
// Points a second press may lie from the first and still make a double click.
constexpr float kDoubleClickSlop = 4.0f;
const Color4F kSelectionColor(0.2f, 0.45f, 0.85f, 1.0f);
// Below every other fixed priority in the engine, so an end of editing
// comes before anyone else hears of the press that caused it.
constexpr int kOutsidePressPriority = -1000;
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

// Draws its children only inside its own box, and only where the clipping
// already in force lets them: the edit box may sit in a clipped scroll view.
class ClippingBox : public Node
{
public:
    static ClippingBox* create()
    {
        auto* box = new (std::nothrow) ClippingBox();
        if (box && box->init())
        {
            box->autorelease();
            return box;
        }
        delete box;
        return nullptr;
    }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override
    {
        if (!isVisible())
            return;
        _beforeChildren.init(_globalZOrder);
        _beforeChildren.func = [this] { startClipping(); };
        renderer->addCommand(&_beforeChildren);
        Node::visit(renderer, parentTransform, parentFlags);
        _afterChildren.init(_globalZOrder);
        _afterChildren.func = [this] { stopClipping(); };
        renderer->addCommand(&_afterChildren);
    }

private:
    // The box in world points; a flip or a rotation turns the corners about,
    // so the box spans their extremes.
    Rect worldBox() const
    {
        return RectApplyTransform(Rect(0.0f, 0.0f, _contentSize.width, _contentSize.height), getNodeToWorldTransform());
    }

    void startClipping()
    {
        GLView* view = Director::getInstance()->getOpenGLView();
        if (!view)
            return;
        Rect clip = worldBox();
        _hadScissor = view->isScissorEnabled();
        if (_hadScissor)
        {
            _outerScissor = view->getScissorRect();
            const float left = std::max(clip.getMinX(), _outerScissor.getMinX());
            const float bottom = std::max(clip.getMinY(), _outerScissor.getMinY());
            const float right = std::min(clip.getMaxX(), _outerScissor.getMaxX());
            const float top = std::min(clip.getMaxY(), _outerScissor.getMaxY());
            clip = Rect(left, bottom, std::max(0.0f, right - left), std::max(0.0f, top - bottom));
        }
        else
        {
            glEnable(GL_SCISSOR_TEST);
        }
        view->setScissorInPoints(clip.origin.x, clip.origin.y, clip.size.width, clip.size.height);
    }

    void stopClipping()
    {
        GLView* view = Director::getInstance()->getOpenGLView();
        if (!view)
            return;
        if (_hadScissor)
            view->setScissorInPoints(_outerScissor.origin.x, _outerScissor.origin.y, _outerScissor.size.width,
                                     _outerScissor.size.height);
        else
            glDisable(GL_SCISSOR_TEST);
    }

    CustomCommand _beforeChildren;
    CustomCommand _afterChildren;
    bool _hadScissor = false;
    Rect _outerScissor;
};

// The scroll offset along one axis that keeps [start, end] within a window of
// `visible` points over content `total` points long, moving as little as it can.
float scrollToShow(float scroll, float start, float end, float visible, float total)
{
    if (end - scroll > visible)
        scroll = end - visible;
    if (start < scroll)
        scroll = start;
    return std::max(0.0f, std::min(scroll, total - visible));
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
    , _textColor(Color3B::WHITE)
    , _clip(nullptr)
    , _scroller(nullptr)
    , _textLabel(nullptr)
    , _placeholderLabel(nullptr)
    , _selectionHighlight(nullptr)
    , _caret(nullptr)
    , _pressListener(nullptr)
    , _scroll(Vec2::ZERO)
    , _goalX(-1.0f)
    , _layoutDirty(true)
    , _editing(false)
    , _secure(false)
    , _caretOn(false)
    , _caretClock(0.0f)
    , _clock(0.0f)
    , _lastPressTime(-std::numeric_limits<float>::infinity())
    , _pressOpening(false)
    , _dragging(false)
{
}

// Leaves the text-input focus without telling the delegate: the box is
// going away with its back end.
EditBoxImplCommon::~EditBoxImplCommon()
{
    stopListeningForPresses();
    KL_SAFE_RELEASE(_clip);
}

bool EditBoxImplCommon::initWithSize(const Size& size)
{
    _contentSize = size;
    Node* clip = ClippingBox::create();
    Node* scroller = Node::create();
    Label* text = Label::createWithSystemFont("", "", effectiveFontSize(_fontSize));
    Label* placeholder = Label::createWithSystemFont("", "", effectiveFontSize(_placeholderFontSize));
    DrawNode* highlight = DrawNode::create();
    DrawNode* caret = DrawNode::create();
    if (!clip || !scroller || !text || !placeholder || !highlight || !caret || !_editBox)
    {
        log("EditBox: could not make the text nodes of a %g x %g field", size.width, size.height);
        return false;
    }
    _clip = clip;
    _clip->retain();
    _scroller = scroller;
    _textLabel = text;
    _placeholderLabel = placeholder;
    _selectionHighlight = highlight;
    _caret = caret;
    _textLabel->setTextColor(_textColor);
    _placeholderLabel->setTextColor(Color4B(Color3B::GRAY));
    _clip->addChild(_placeholderLabel, kPlaceholderZOrder);
    _clip->addChild(_scroller, kTextZOrder);
    _scroller->addChild(_selectionHighlight, kHighlightZOrder);
    _scroller->addChild(_textLabel, kTextZOrder);
    _scroller->addChild(_caret, kCaretZOrder);
    _editBox->addProtectedChild(_clip, kClipZOrder);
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
    _layoutDirty = true;
    refreshLabels();
}

void EditBoxImplCommon::setFontColor(const Color4B& color)
{
    _textColor = color;
    if (!_textLabel)
        return;
    _textLabel->setTextColor(color);
    drawSelectionAndCaret();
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
    _layoutDirty = true;
    layoutLabels();
    refreshLabels();
}

// Secure entry cannot be switched off again: the text once hidden stays hidden.
void EditBoxImplCommon::setInputFlag(EditBox::InputFlag inputFlag)
{
    if (inputFlag != EditBox::InputFlag::PASSWORD || _secure)
        return;
    _secure = true;
    _layoutDirty = true;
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
    _field.setText(text);
    _goalX = -1.0f;
    _layoutDirty = true;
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
    if (_clip)
        _clip->setVisible(visible);
}

void EditBoxImplCommon::setContentSize(const Size& size)
{
    _contentSize = size;
    if (!_textLabel)
        return;
    _textLabel->setSystemFontSize(effectiveFontSize(_fontSize));
    _placeholderLabel->setSystemFontSize(effectiveFontSize(_placeholderFontSize));
    _layoutDirty = true;
    layoutLabels();
    refreshLabels();
}

void EditBoxImplCommon::updatePosition(float dt)
{
    _clock += dt;
    if (!_editing)
        return;
    _caretClock += dt;
    if (_caretClock < kCaretBlinkInterval)
        return;
    _caretClock = std::fmod(_caretClock, kCaretBlinkInterval);
    _caretOn = !_caretOn;
    drawSelectionAndCaret();
}

void EditBoxImplCommon::touchOnBox(Widget::TouchEventType type, const Vec2& worldPoint)
{
    if (!_editBox)
        return;
    const Vec2 local = _editBox->convertToNodeSpace(worldPoint);
    switch (type)
    {
    case Widget::TouchEventType::BEGAN:
        _pressOpening = !_editing;
        if (_editing)
            pressAt(local);
        break;
    case Widget::TouchEventType::MOVED:
        if (_dragging && _editing)
        {
            _field.moveCaretTo(positionAt(local), true);
            _goalX = -1.0f;
            refreshLabels();
        }
        break;
    case Widget::TouchEventType::ENDED:
        // The click that opened the field puts the caret where it ended.
        if (_pressOpening && _editing)
        {
            _field.moveCaretTo(positionAt(local), false);
            _lastPressTime = _clock;
            _lastPressPoint = local;
            refreshLabels();
        }
        _pressOpening = false;
        _dragging = false;
        break;
    case Widget::TouchEventType::CANCELED:
        _pressOpening = false;
        _dragging = false;
        break;
    }
}

// A second press soon after the first and close to it selects the word
// under it; in secure mode there are no words to show, so it selects all.
void EditBoxImplCommon::pressAt(const Vec2& local)
{
    const bool doubleClick =
        _clock - _lastPressTime <= kDoubleClickInterval && local.distance(_lastPressPoint) <= kDoubleClickSlop;
    _goalX = -1.0f;
    if (doubleClick)
    {
        if (_secure)
        {
            _field.selectAll();
        }
        else
        {
            const std::pair<size_t, size_t> run = _field.runAround(positionAt(local));
            _field.select(run.first, run.second);
        }
        _lastPressTime = -std::numeric_limits<float>::infinity();
        _dragging = false;
    }
    else
    {
        _field.moveCaretTo(positionAt(local), false);
        _lastPressTime = _clock;
        _lastPressPoint = local;
        _dragging = true;
    }
    restartBlink();
    refreshLabels();
}

void EditBoxImplCommon::didAttachWithIME()
{
    _editing = true;
    _field.moveCaretTo(_field.text().size(), false);
    _goalX = -1.0f;
    restartBlink();
    listenForPressesOutside();
    refreshLabels();
    notifyEditingDidBegin();
}

void EditBoxImplCommon::didDetachWithIME()
{
    _editing = false;
    _dragging = false;
    stopListeningForPresses();
    refreshLabels();
    notifyEditingDidEnd();
}

void EditBoxImplCommon::insertText(const char* text, size_t length)
{
    if (!_editing || !text || length == 0)
        return;
    replaceSelection(std::string(text, length));
}

void EditBoxImplCommon::deleteBackward()
{
    if (!_editing)
        return;
    if (_field.deleteBackward())
        textChanged();
}

void EditBoxImplCommon::doCommand(IMECommand command)
{
    if (!_editing)
        return;
    switch (command)
    {
    case IMECommand::InsertNewline:
        if (isSingleLine())
            closeKeyboard();
        else
            replaceSelection("\n");
        break;
    case IMECommand::Cancel:
        closeKeyboard();
        break;
    case IMECommand::Paste:
    {
        const std::string pasted = clipboardText();
        if (!pasted.empty())
            replaceSelection(pasted);
        break;
    }
    case IMECommand::Copy:
        copySelection(false);
        break;
    case IMECommand::Cut:
        copySelection(true);
        break;
    case IMECommand::SelectAll:
        _field.selectAll();
        _goalX = -1.0f;
        refreshLabels();
        break;
    case IMECommand::DeleteForward:
        if (_field.deleteForward())
            textChanged();
        break;
    default:
        moveCaret(command);
        break;
    }
}

// Replacing a selection with the same text changes nothing the delegate
// would hear of.
bool EditBoxImplCommon::replaceSelection(const std::string& utf8)
{
    const std::string before = _field.text();
    if (!_field.replaceSelection(utf8, _maxTextLength))
        return false;
    if (_field.text() == before)
    {
        restartBlink();
        refreshLabels();
        return true;
    }
    textChanged();
    return true;
}

// Secure text shows no words, so a move by words goes to the line's end.
void EditBoxImplCommon::moveCaret(IMECommand command)
{
    IMECommand move = command;
    bool extend = true;
    switch (command)
    {
    case IMECommand::SelectLeft: move = IMECommand::MoveLeft; break;
    case IMECommand::SelectRight: move = IMECommand::MoveRight; break;
    case IMECommand::SelectWordLeft: move = IMECommand::MoveWordLeft; break;
    case IMECommand::SelectWordRight: move = IMECommand::MoveWordRight; break;
    case IMECommand::SelectToLineStart: move = IMECommand::MoveToLineStart; break;
    case IMECommand::SelectToLineEnd: move = IMECommand::MoveToLineEnd; break;
    case IMECommand::SelectUp: move = IMECommand::MoveUp; break;
    case IMECommand::SelectDown: move = IMECommand::MoveDown; break;
    default: extend = false; break;
    }
    if (_secure && move == IMECommand::MoveWordLeft)
        move = IMECommand::MoveToLineStart;
    if (_secure && move == IMECommand::MoveWordRight)
        move = IMECommand::MoveToLineEnd;

    layOut();
    const size_t caret = _field.caret();
    const size_t line = lineOf(characterAt(caret));
    // A plain sideways step out of a selection lands on its near edge.
    const bool collapse = _field.hasSelection() && !extend;
    size_t target = caret;
    switch (move)
    {
    case IMECommand::MoveLeft:
        target = collapse ? _field.selectionBegin() : _field.previousCharacter(caret);
        break;
    case IMECommand::MoveRight:
        target = collapse ? _field.selectionEnd() : _field.nextCharacter(caret);
        break;
    case IMECommand::MoveWordLeft: target = _field.previousWordStart(caret); break;
    case IMECommand::MoveWordRight: target = _field.nextWordEnd(caret); break;
    case IMECommand::MoveToLineStart: target = byteAt(_lines[line].begin); break;
    case IMECommand::MoveToLineEnd: target = byteAt(lastCaretCharacter(line)); break;
    case IMECommand::MoveUp: target = verticalMove(caret, -1); break;
    case IMECommand::MoveDown: target = verticalMove(caret, 1); break;
    default: return;
    }
    if (move != IMECommand::MoveUp && move != IMECommand::MoveDown)
        _goalX = -1.0f;
    _field.moveCaretTo(target, extend);
    restartBlink();
    refreshLabels();
}

// Past the first line Up goes to the start, past the last Down to the end.
size_t EditBoxImplCommon::verticalMove(size_t caret, int direction)
{
    const size_t character = characterAt(caret);
    const size_t line = lineOf(character);
    if (_goalX < 0.0f)
        _goalX = boundaryX(line, character);
    if (direction < 0 && line == 0)
        return 0;
    if (direction > 0 && line + 1 >= _lines.size())
        return _field.text().size();
    const size_t target = direction < 0 ? line - 1 : line + 1;
    size_t best = _lines[target].begin;
    for (size_t c = _lines[target].begin; c <= lastCaretCharacter(target); ++c)
    {
        if (std::fabs(boundaryX(target, c) - _goalX) < std::fabs(boundaryX(target, best) - _goalX))
            best = c;
    }
    return byteAt(best);
}

// Secure text never reaches the clipboard, and a cut there removes nothing.
void EditBoxImplCommon::copySelection(bool cut)
{
    if (_secure || !_field.hasSelection())
        return;
    setClipboardText(_field.selectedText());
    if (cut)
        replaceSelection(std::string());
}

size_t EditBoxImplCommon::characterAt(size_t byteOffset) const
{
    const auto found = std::lower_bound(_boundaryBytes.begin(), _boundaryBytes.end(), byteOffset);
    return static_cast<size_t>(found - _boundaryBytes.begin());
}

size_t EditBoxImplCommon::byteAt(size_t character) const
{
    if (_boundaryBytes.empty())
        return 0;
    return _boundaryBytes[std::min(character, _boundaryBytes.size() - 1)];
}

// A caret at the boundary where a line wraps shows at the start of the
// next line.
size_t EditBoxImplCommon::lineOf(size_t character) const
{
    for (size_t line = 0; line < _lines.size(); ++line)
    {
        if (character <= lastCaretCharacter(line))
            return line;
    }
    return _lines.empty() ? 0 : _lines.size() - 1;
}

// The last place a caret can sit on the line: before its line break, or
// on a wrapped line before the character (usually a blank) where it wraps.
size_t EditBoxImplCommon::lastCaretCharacter(size_t line) const
{
    const size_t characters = _boundaryBytes.empty() ? 0 : _boundaryBytes.size() - 1;
    const TextLine& placed = _lines[line];
    const size_t end = std::min(placed.end, characters);
    const bool wrapped = line + 1 < _lines.size() && _lines[line + 1].begin == placed.end;
    if (wrapped && end > placed.begin)
        return end - 1;
    return end;
}

float EditBoxImplCommon::boundaryX(size_t line, size_t character) const
{
    const TextLine& placed = _lines[line];
    if (placed.boundaryX.empty())
        return 0.0f;
    const size_t index = character < placed.begin ? 0 : character - placed.begin;
    return placed.boundaryX[std::min(index, placed.boundaryX.size() - 1)];
}

// The character boundary nearest to a point in box coordinates.
size_t EditBoxImplCommon::positionAt(const Vec2& local) const
{
    if (_lines.empty())
        return 0;
    const Vec2 origin = getTextOrigin();
    const float x = local.x - origin.x;
    const float down = origin.y - local.y;
    size_t line = 0;
    while (line + 1 < _lines.size() && down >= _lines[line].top + _lines[line].height)
        ++line;
    size_t best = _lines[line].begin;
    for (size_t c = _lines[line].begin; c <= lastCaretCharacter(line); ++c)
    {
        if (std::fabs(boundaryX(line, c) - x) < std::fabs(boundaryX(line, best) - x))
            best = c;
    }
    return byteAt(best);
}

// One line sits centred on the box; several run down from its top edge.
Vec2 EditBoxImplCommon::getTextOrigin() const
{
    if (isSingleLine())
    {
        const float lineHeight = _lines.empty() ? effectiveFontSize(_fontSize) : _lines.front().height;
        return Vec2(kTextPadding - _scroll.x, (_contentSize.height + lineHeight) / 2.0f);
    }
    return Vec2(kTextPadding, _contentSize.height - kTextPadding + _scroll.y);
}

void EditBoxImplCommon::textChanged()
{
    _goalX = -1.0f;
    _layoutDirty = true;
    restartBlink();
    refreshLabels();
    notifyTextChanged();
}

void EditBoxImplCommon::refreshLabels()
{
    if (!_textLabel)
        return;
    layOut();
    _textLabel->setString(shownText());
    _placeholderLabel->setString(_placeHolder);
    _placeholderLabel->setVisible(_field.text().empty());
    scrollToCaret();
    drawSelectionAndCaret();
}

// The shown text with a blank after it: the blank gives an empty text, or
// one that ends in a line break, a line for the caret to stand on, and
// hangs at the end without moving any other character.
void EditBoxImplCommon::layOut()
{
    if (!_layoutDirty || !_textLabel)
        return;
    _layoutDirty = false;
    const std::string& text = _field.text();
    _boundaryBytes.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (!isContinuationByte(text[i]))
            _boundaryBytes.push_back(i);
    }
    _boundaryBytes.push_back(text.size());

    const float wrapWidth = isSingleLine() ? 0.0f : std::max(0.0f, _contentSize.width - 2.0f * kTextPadding);
    std::vector<TextLine> lines;
    if (!layOutText(shownText() + " ", _fontName, effectiveFontSize(_fontSize), wrapWidth, lines) || lines.empty())
    {
        // Without a layout every character stands at the start of one line.
        TextLine line;
        line.end = _boundaryBytes.size() - 1;
        line.height = effectiveFontSize(_fontSize);
        line.boundaryX.assign(line.end + 1, 0.0f);
        lines.assign(1, line);
    }
    _lines = std::move(lines);
}

// Labels hang from the top left of the text; the placeholder, which may be
// of another size, sits as the text would without it.
void EditBoxImplCommon::layoutLabels()
{
    if (!_textLabel)
        return;
    _clip->setContentSize(_contentSize);
    const bool singleLine = isSingleLine();
    const float wrapWidth = singleLine ? 0.0f : std::max(0.0f, _contentSize.width - 2.0f * kTextPadding);
    _textLabel->setAnchorPoint(Vec2(0.0f, 1.0f));
    _textLabel->setPosition(Vec2::ZERO);
    _textLabel->setDimensions(wrapWidth, 0.0f);
    _textLabel->setAlignment(TextHAlignment::LEFT, TextVAlignment::TOP);
    _placeholderLabel->setAnchorPoint(singleLine ? Vec2(0.0f, 0.5f) : Vec2(0.0f, 1.0f));
    _placeholderLabel->setPosition(singleLine ? Vec2(kTextPadding, _contentSize.height / 2.0f)
                                              : Vec2(kTextPadding, _contentSize.height - kTextPadding));
    _placeholderLabel->setDimensions(wrapWidth, 0.0f);
    _placeholderLabel->setAlignment(TextHAlignment::LEFT, singleLine ? TextVAlignment::CENTER : TextVAlignment::TOP);
}

// Scrolls as little as keeps the caret inside the padded box, and never
// past the text's end; a field not being edited shows its start.
void EditBoxImplCommon::scrollToCaret()
{
    if (!_editing || _lines.empty())
    {
        _scroll = Vec2::ZERO;
    }
    else
    {
        const size_t character = characterAt(_field.caret());
        const size_t line = lineOf(character);
        if (isSingleLine())
        {
            const float visible = std::max(0.0f, _contentSize.width - 2.0f * kTextPadding - kCaretWidth);
            const float caretX = boundaryX(line, character);
            float widest = 0.0f;
            for (size_t l = 0; l < _lines.size(); ++l)
                widest = std::max(widest, boundaryX(l, lastCaretCharacter(l)));
            _scroll.y = 0.0f;
            _scroll.x = scrollToShow(_scroll.x, caretX, caretX, visible, widest);
        }
        else
        {
            const float visible = std::max(0.0f, _contentSize.height - 2.0f * kTextPadding);
            const float top = _lines[line].top;
            const float bottom = top + _lines[line].height;
            const float total = _lines.back().top + _lines.back().height;
            _scroll.x = 0.0f;
            _scroll.y = scrollToShow(_scroll.y, top, bottom, visible, total);
        }
    }
    if (_scroller)
        _scroller->setPosition(getTextOrigin());
}

// Text coordinates run right and down from the text's top left; the
// scroller's run right and up, so a line's top is at minus its offset.
void EditBoxImplCommon::drawSelectionAndCaret()
{
    if (!_selectionHighlight || _lines.empty())
        return;
    _selectionHighlight->clear();
    _caret->clear();
    if (_editing && _field.hasSelection())
    {
        const size_t begin = characterAt(_field.selectionBegin());
        const size_t end = characterAt(_field.selectionEnd());
        for (size_t line = 0; line < _lines.size(); ++line)
        {
            const TextLine& placed = _lines[line];
            const size_t from = std::max(begin, placed.begin);
            const size_t to = std::min(end, placed.end);
            if (from > to || (from == to && end <= placed.end))
                continue;
            float left = boundaryX(line, from);
            float right = boundaryX(line, to);
            const bool breakSelected = end > placed.end && line + 1 < _lines.size() &&
                                       _lines[line + 1].begin > placed.end;
            if (breakSelected)
                right += kLineBreakHighlightWidth;
            if (right <= left)
                continue;
            _selectionHighlight->drawSolidRect(Vec2(left, -(placed.top + placed.height)), Vec2(right, -placed.top),
                                               kSelectionColor);
        }
    }
    if (_editing && !_field.hasSelection())
    {
        const size_t character = characterAt(_field.caret());
        const size_t line = lineOf(character);
        const float x = boundaryX(line, character);
        const TextLine& placed = _lines[line];
        _caret->drawSolidRect(Vec2(x, -(placed.top + placed.height)), Vec2(x + kCaretWidth, -placed.top),
                              Color4F(_textColor));
    }
    _caret->setVisible(_caretOn);
}

void EditBoxImplCommon::restartBlink()
{
    _caretOn = true;
    _caretClock = 0.0f;
}

// -1 stands for two thirds of the field's height, in whole points.
float EditBoxImplCommon::effectiveFontSize(int fontSize) const
{
    const int size = fontSize == -1 ? static_cast<int>(_contentSize.height * 2.0f / 3.0f) : fontSize;
    return static_cast<float>(std::max(size, 1));
}

bool EditBoxImplCommon::isSingleLine() const
{
    return _inputMode == EditBox::InputMode::SINGLE_LINE;
}

std::string EditBoxImplCommon::shownText() const
{
    if (!_secure)
        return _field.text();
    std::string shown;
    for (char byte : _field.text())
    {
        if (!isContinuationByte(byte))
            shown += kBullet;
    }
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
    _delegate->editBoxTextChanged(box, _field.text());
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
