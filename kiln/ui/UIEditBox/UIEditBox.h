#pragma once

#include <string>

#include "base/IMEDelegate.h"
#include "base/Types.h"
#include "ui/UIWidget.h"

namespace kiln {
namespace ui {

class EditBox;
class EditBoxImpl;
class Scale9Sprite;

// Hears what happens in an edit box. Delegates are plain pointers, never
// retained. Every end of editing, whatever caused it, is followed at once
// by editBoxReturn.
class EditBoxDelegate
{
public:
    virtual ~EditBoxDelegate() {}
    virtual void editBoxEditingDidBegin(EditBox* /*editBox*/) {}
    virtual void editBoxEditingDidEnd(EditBox* /*editBox*/) {}
    // text is the whole current text, after the change.
    virtual void editBoxTextChanged(EditBox* /*editBox*/, const std::string& /*text*/) {}
    virtual void editBoxReturn(EditBox* editBox) = 0;
};

// A text-entry widget: a nine-slice background under a text field of the
// platform, reached through an EditBoxImpl that the box owns. A click
// released on the box puts the keyboard focus into the field.
class EditBox : public Widget, public IMEDelegate
{
public:
    enum class KeyboardReturnType
    {
        DEFAULT = 0,
        DONE = 1,
        SEND = 2,
        SEARCH = 3,
        GO = 4,
        NEXT = 5
    };

    // Only SINGLE_LINE has a meaning of its own here: Return ends editing.
    // With every other mode Return inserts a line break.
    enum class InputMode
    {
        ANY = 0,
        EMAIL_ADDRESS = 1,
        NUMERIC = 2,
        PHONE_NUMBER = 3,
        URL = 4,
        DECIMAL = 5,
        SINGLE_LINE = 6
    };

    // Only PASSWORD has a meaning here: the field masks what is typed, for good.
    enum class InputFlag
    {
        PASSWORD = 0,
        SENSITIVE = 1,
        INITIAL_CAPS_WORD = 2,
        INITIAL_CAPS_SENTENCE = 3,
        INITIAL_CAPS_ALL_CHARACTERS = 4,
        LOWERCASE_ALL_CHARACTERS = 5
    };

    // The background from an image file (LOCAL) or a sprite frame name (PLIST).
    static EditBox* create(const Size& size, const std::string& normalImage,
                           TextureResType texType = TextureResType::LOCAL);
    // The normal sprite is the background; the other two are never shown.
    static EditBox* create(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* pressedSprite = nullptr,
                           Scale9Sprite* disabledSprite = nullptr);

    EditBox();
    ~EditBox() override;

    bool initWithSizeAndBackgroundSprite(const Size& size, const std::string& normalImage,
                                         TextureResType texType = TextureResType::LOCAL);
    bool initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalSprite);

    void setDelegate(EditBoxDelegate* delegate);
    EditBoxDelegate* getDelegate() const { return _delegate; }

    // Null is ignored.
    void setText(const char* text);
    // What the field holds now (typed or set), "" without a back end.
    std::string getText() const;
    void setPlaceHolder(const char* text);
    const char* getPlaceHolder() const { return _placeHolder.c_str(); }

    // A null name keeps the stored one and is not passed on. A size of -1
    // means two thirds of the box's height.
    void setFont(const char* fontName, int fontSize);
    void setFontName(const char* fontName);
    void setFontSize(int fontSize);
    void setFontColor(const Color3B& color);
    void setFontColor(const Color4B& color);
    void setPlaceholderFont(const char* fontName, int fontSize);
    void setPlaceholderFontName(const char* fontName);
    void setPlaceholderFontSize(int fontSize);
    void setPlaceholderFontColor(const Color3B& color);
    void setPlaceholderFontColor(const Color4B& color);

    void setInputMode(InputMode inputMode);
    void setInputFlag(InputFlag inputFlag);
    // In UTF-16 units; an edit that would pass it is refused whole.
    void setMaxLength(int maxLength);
    int getMaxLength() const { return _maxLength; }
    void setReturnType(KeyboardReturnType returnType);

    // The touch-event callback: an ended touch opens the keyboard.
    void touchDownAction(Ref* sender, TouchEventType controlEvent);

    void registerScriptEditBoxHandler(int handler);
    void unregisterScriptEditBoxHandler();
    int getScriptEditBoxHandler() const { return _scriptEditBoxHandler; }

    std::string getDescription() const override;
    using Widget::setPosition;
    void setPosition(const Vec2& position) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setContentSize(const Size& size) override;
    void setVisible(bool visible) override;
    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // The distance the box would move for an on-screen keyboard.
    float getAdjustHeight() const { return _adjustHeight; }

protected:
    void adaptRenderers() override;
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override;
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) override;
    void keyboardWillHide(IMEKeyboardNotificationInfo& info) override;
    void keyboardDidHide(IMEKeyboardNotificationInfo& info) override;

    void updatePosition(float dt);

    EditBoxImpl* _editBoxImpl;
    EditBoxDelegate* _delegate;
    InputMode _editBoxInputMode;
    InputFlag _editBoxInputFlag;
    KeyboardReturnType _keyboardReturnType;
    Scale9Sprite* _backgroundSprite;
    std::string _text;
    std::string _placeHolder;
    std::string _fontName;
    std::string _placeholderFontName;
    int _fontSize;
    int _placeholderFontSize;
    Color4B _colText;
    Color4B _colPlaceHolder;
    int _maxLength;
    float _adjustHeight;
    int _scriptEditBoxHandler;
};

} // namespace ui
} // namespace kiln
