#pragma once

#include <string>
#include <vector>

#include "base/IMEDelegate.h"
#include "ui/UIEditBox/UIEditBoxImpl.h"
#include "ui/UIEditBox/UIEditBoxText.h"

namespace kiln {

class DrawNode;
class EventListenerTouchOneByOne;
class Label;
class Node;
class Touch;

namespace ui {

// The text field drawn by the engine itself, for platforms without a native
// field to lay over the window. It behaves as a desktop text field does: a
// caret that moves by characters, words and lines, a selection made with
// Shift, a drag or a double click and drawn behind the text, and the
// platform clipboard. The text is clipped to the box and scrolls, sideways
// on a single line and up and down on several, to keep the caret in view.
// It takes the text-input focus while editing, so typed text reaches no
// other text-input delegate. A press anywhere outside the box ends editing
// before anything else hears of that press.
//
// The one text buffer holds the real text; in secure mode only bullets are
// ever handed to the labels, and nothing of the text reaches the clipboard.
class EditBoxImplCommon : public EditBoxImpl, public IMEDelegate
{
public:
    // One line of laid-out text, in points from the top left of the text.
    struct TextLine
    {
        // The characters [begin, end) on the line, its line break not included.
        size_t begin = 0;
        size_t end = 0;
        float top = 0.0f;
        float height = 0.0f;
        // The x of each character boundary from begin to end.
        std::vector<float> boundaryX;
    };

    explicit EditBoxImplCommon(EditBox* editBox);
    ~EditBoxImplCommon() override;

    bool initWithSize(const Size& size) override;
    void setFont(const char* fontName, int fontSize) override;
    void setFontColor(const Color4B& color) override;
    void setPlaceholderFont(const char* fontName, int fontSize) override;
    void setPlaceholderFontColor(const Color4B& color) override;
    void setInputMode(EditBox::InputMode inputMode) override;
    void setInputFlag(EditBox::InputFlag inputFlag) override;
    void setMaxLength(int maxLength) override;
    int getMaxLength() override { return _maxTextLength; }
    void setReturnType(EditBox::KeyboardReturnType) override {}
    bool isEditing() override { return _editing; }
    void setText(const char* text) override;
    const char* getText() override { return _field.text().c_str(); }
    void setPlaceHolder(const char* text) override;
    // No on-screen keyboard covers the window here.
    void doAnimationWhenKeyboardMove(float, float) override {}
    void openKeyboard() override;
    void closeKeyboard() override;
    void setPosition(const Vec2& position) override { _position = position; }
    void setVisible(bool visible) override;
    void setContentSize(const Size& size) override;
    void setAnchorPoint(const Vec2& anchorPoint) override { _anchorPoint = anchorPoint; }
    void updatePosition(float dt) override;
    // The labels are the box's own children and draw with it.
    void draw(Renderer*, const Mat4&, uint32_t) override {}
    void onEnter() override {}
    void touchOnBox(Widget::TouchEventType type, const Vec2& worldPoint) override;

    bool isSecure() const { return _secure; }
    // Byte offsets into getText(); the selection is empty when they meet.
    size_t getCaretPosition() const { return _field.caret(); }
    size_t getSelectionAnchor() const { return _field.anchor(); }
    // Box coordinates of the text's top left: where the scrolled text sits.
    Vec2 getTextOrigin() const;
    // While editing, in the on half of its blink, with nothing selected.
    bool isCaretShown() const { return _editing && _caretOn && !_field.hasSelection(); }

    // Seconds the caret stays on, then off.
    static constexpr float kCaretBlinkInterval = 0.5f;
    // Seconds within which a second press counts as a double click.
    static constexpr float kDoubleClickInterval = 0.5f;

protected:
    // The platform's clipboard as UTF-8, "" when empty or unreadable.
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& utf8) = 0;
    // Lays the text out as a label in that system font draws it aligned
    // left, wrapped at `wrapWidth` points (0: only at line breaks).
    // False, lines untouched, when the platform cannot.
    virtual bool layOutText(const std::string& utf8, const std::string& fontName, float fontSize, float wrapWidth,
                            std::vector<TextLine>& lines) = 0;

    bool canAttachWithIME() override { return true; }
    void didAttachWithIME() override;
    bool canDetachWithIME() override { return true; }
    void didDetachWithIME() override;
    void insertText(const char* text, size_t length) override;
    void deleteBackward() override;
    void doCommand(IMECommand command) override;
    const std::string& getContentText() override { return _field.text(); }

private:
    // Replaces the selection unless that breaks the maximum length; true
    // when taken. The delegate hears of it when the text changed.
    bool replaceSelection(const std::string& utf8);
    void moveCaret(IMECommand command);
    size_t verticalMove(size_t caret, int direction);
    void copySelection(bool cut);
    void pressAt(const Vec2& local);

    // Positions: byte offsets into the text, character indices into the
    // layout.
    size_t characterAt(size_t byteOffset) const;
    size_t byteAt(size_t character) const;
    size_t lineOf(size_t character) const;
    size_t lastCaretCharacter(size_t line) const;
    float boundaryX(size_t line, size_t character) const;
    size_t positionAt(const Vec2& local) const;

    void textChanged();
    void refreshLabels();
    void layOut();
    void layoutLabels();
    void scrollToCaret();
    void drawSelectionAndCaret();
    void restartBlink();
    float effectiveFontSize(int fontSize) const;
    bool isSingleLine() const;
    std::string shownText() const;
    bool pressIsOnBox(Touch* touch) const;
    void listenForPressesOutside();
    void stopListeningForPresses();
    // The delegate calls; each keeps the box alive while it runs and must
    // be the last thing its caller does.
    void notifyEditingDidBegin();
    void notifyTextChanged();
    void notifyEditingDidEnd();

    EditBox::InputMode _inputMode;
    Size _contentSize;
    Vec2 _position;
    Vec2 _anchorPoint;
    // In UTF-16 units; -1 while no maximum was set.
    int _maxTextLength;
    EditBoxText _field;
    std::string _placeHolder;
    std::string _fontName;
    int _fontSize;
    std::string _placeholderFontName;
    int _placeholderFontSize;
    Color4B _textColor;
    // The clipping node and, inside it, the node that scrolls the text.
    Node* _clip;
    Node* _scroller;
    Label* _textLabel;
    Label* _placeholderLabel;
    DrawNode* _selectionHighlight;
    DrawNode* _caret;
    EventListenerTouchOneByOne* _pressListener;
    // The shown text laid out, and the byte offset in the real text of each
    // character boundary of it.
    std::vector<TextLine> _lines;
    std::vector<size_t> _boundaryBytes;
    // Points the text is scrolled by: left on one line, up on several.
    Vec2 _scroll;
    // The x an Up or Down aims at, kept across a run of them; negative
    // when the next one takes the caret's own.
    float _goalX;
    // The text, its font or the box changed since the last layout.
    bool _layoutDirty;
    bool _editing;
    bool _secure;
    bool _caretOn;
    float _caretClock;
    // Seconds of box time, for telling double clicks.
    float _clock;
    float _lastPressTime;
    Vec2 _lastPressPoint;
    // The touch on the box began while it was not being edited.
    bool _pressOpening;
    bool _dragging;
};

} // namespace ui
} // namespace kiln
