#pragma once

#include <string>

#include "base/IMEDelegate.h"
#include "ui/UIEditBox/UIEditBoxImpl.h"

namespace kiln {

class EventListenerTouchOneByOne;
class Label;
class Touch;

namespace ui {

// The text field drawn by the engine itself, for platforms without a native
// field to lay over the window: two system-font labels (text and
// placeholder) added to the box, a caret at the end of the text and no
// selection. It takes the text-input focus while editing, so typed text
// reaches no other text-input delegate. A press anywhere outside the box
// ends editing before anything else hears of that press.
//
// The one text buffer holds the real text; in secure mode only bullets are
// ever handed to the labels.
class EditBoxImplCommon : public EditBoxImpl, public IMEDelegate
{
public:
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
    const char* getText() override { return _text.c_str(); }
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

    bool isSecure() const { return _secure; }
    // Seconds the caret stays on, then off.
    static constexpr float kCaretBlinkInterval = 0.5f;

protected:
    // The platform's clipboard as UTF-8, "" when empty or unreadable.
    virtual std::string clipboardText() = 0;

    bool canAttachWithIME() override { return true; }
    void didAttachWithIME() override;
    bool canDetachWithIME() override { return true; }
    void didDetachWithIME() override;
    void insertText(const char* text, size_t length) override;
    void deleteBackward() override;
    void doCommand(IMECommand command) override;
    const std::string& getContentText() override { return _text; }

private:
    // Appends the edit unless it breaks the maximum length; true when taken.
    bool insertEdit(const std::string& utf8);
    void refreshLabels();
    void layoutLabels();
    float effectiveFontSize(int fontSize) const;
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
    std::string _text;
    std::string _placeHolder;
    std::string _fontName;
    int _fontSize;
    std::string _placeholderFontName;
    int _placeholderFontSize;
    Label* _textLabel;
    Label* _placeholderLabel;
    EventListenerTouchOneByOne* _pressListener;
    bool _editing;
    bool _secure;
    bool _caretOn;
    float _caretClock;
};

} // namespace ui
} // namespace kiln
