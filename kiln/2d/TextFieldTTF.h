#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "2d/Label.h"
#include "base/IMEDelegate.h"
#include "base/Types.h"
#include "math/Mat4.h"
#include "math/Size.h"

namespace kiln {

class Renderer;
class TextFieldTTF;

// The owner's hooks into a text field. Each answer of true means the owner has
// handled the event itself and the field must not do it.
class TextFieldDelegate
{
public:
    virtual ~TextFieldDelegate() {}

    // True keeps the field from taking the input focus.
    virtual bool onTextFieldAttachWithIME(TextFieldTTF* sender);
    // True keeps the field holding the input focus.
    virtual bool onTextFieldDetachWithIME(TextFieldTTF* sender);
    // text is UTF-8 of length bytes; a typed new line arrives alone as "\n".
    virtual bool onTextFieldInsertText(TextFieldTTF* sender, const char* text, size_t length);
    // deletedText points at the length bytes of the one character to go.
    virtual bool onTextFieldDeleteBackward(TextFieldTTF* sender, const char* deletedText, size_t length);
    // True means the owner drew the field; the label draws nothing.
    virtual bool onVisit(TextFieldTTF* sender, Renderer* renderer, const Mat4& transform, uint32_t flags);
};

// A text-entry node drawn as a system-font label. While it holds the input
// focus of the text-input dispatcher it takes typed text and backspaces; a
// typed new line gives the focus up. While empty it shows a grey placeholder;
// in secure mode the label only ever receives bullets, so the typed text is
// never drawn, described or logged.
class TextFieldTTF : public Label, public IMEDelegate
{
public:
    static TextFieldTTF* textFieldWithPlaceHolder(const std::string& placeholder, const Size& dimensions,
                                                  TextHAlignment alignment, const std::string& fontName,
                                                  float fontSize);
    static TextFieldTTF* textFieldWithPlaceHolder(const std::string& placeholder, const std::string& fontName,
                                                  float fontSize);

    TextFieldTTF();
    ~TextFieldTTF() override;

    bool initWithPlaceHolder(const std::string& placeholder, const Size& dimensions, TextHAlignment alignment,
                             const std::string& fontName, float fontSize);
    bool initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize);

    // Not retained: the owner keeps it alive while it is set.
    TextFieldDelegate* getDelegate() const { return _delegate; }
    void setDelegate(TextFieldDelegate* delegate) { _delegate = delegate; }

    // Number of UTF-8 characters typed so far.
    int getCharCount() const { return _charCount; }

    // Besides taking or giving up the focus, open or close the view's keyboard.
    bool attachWithIME() override;
    bool detachWithIME() override;

    virtual const Color4B& getColorSpaceHolder() const;
    virtual void setColorSpaceHolder(const Color3B& color);
    virtual void setColorSpaceHolder(const Color4B& color);
    virtual void setPlaceHolder(const std::string& text);
    virtual const std::string& getPlaceHolder() const;
    virtual void setSecureTextEntry(bool value);
    virtual bool isSecureTextEntry() const;

    // The typed text, never the placeholder or the bullets shown for it.
    void setString(const std::string& text) override;
    const std::string& getString() const override;
    // Takes effect on the label only while typed text shows.
    void setTextColor(const Color4B& color) override;

    using Label::visit;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    bool canAttachWithIME() override;
    bool canDetachWithIME() override;
    void insertText(const char* text, size_t length) override;
    void deleteBackward() override;
    const std::string& getContentText() override;

    void showPlaceHolder();

    TextFieldDelegate* _delegate;
    int _charCount;
    std::string _inputText;
    std::string _placeHolder;
    Color4B _colorSpaceHolder;
    Color4B _colorText;
    bool _secureTextEntry;
};

} // namespace kiln
