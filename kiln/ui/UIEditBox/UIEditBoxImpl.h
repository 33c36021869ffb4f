#pragma once

#include <cstdint>
#include <string>

#include "ui/UIEditBox/UIEditBox.h"

namespace kiln {

class Mat4;
class Renderer;

namespace ui {

// The platform side of an edit box: the text field itself. The box owns its
// back end; the back end knows the box and its delegate without owning them.
class EditBoxImpl
{
public:
    explicit EditBoxImpl(EditBox* editBox)
        : _delegate(nullptr)
        , _editBox(editBox)
    {
    }
    virtual ~EditBoxImpl();

    virtual bool initWithSize(const Size& size) = 0;
    virtual void setFont(const char* fontName, int fontSize) = 0;
    virtual void setFontColor(const Color4B& color) = 0;
    virtual void setPlaceholderFont(const char* fontName, int fontSize) = 0;
    virtual void setPlaceholderFontColor(const Color4B& color) = 0;
    virtual void setInputMode(EditBox::InputMode inputMode) = 0;
    virtual void setInputFlag(EditBox::InputFlag inputFlag) = 0;
    virtual void setMaxLength(int maxLength) = 0;
    virtual int getMaxLength() = 0;
    virtual void setReturnType(EditBox::KeyboardReturnType returnType) = 0;
    virtual bool isEditing() = 0;
    // UTF-8 text.
    virtual void setText(const char* text) = 0;
    virtual const char* getText() = 0;
    virtual void setPlaceHolder(const char* text) = 0;
    virtual void doAnimationWhenKeyboardMove(float duration, float distance) = 0;
    virtual void openKeyboard() = 0;
    virtual void closeKeyboard() = 0;
    virtual void setPosition(const Vec2& position) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setContentSize(const Size& size) = 0;
    virtual void setAnchorPoint(const Vec2& anchorPoint) = 0;
    // dt in seconds.
    virtual void updatePosition(float dt) = 0;
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) = 0;
    virtual void onEnter() = 0;
    // A press, drag or release of a touch that began on the box, at a point
    // in world space, after the box has acted on it. A back end whose native
    // field hears the mouse itself has nothing to do.
    virtual void touchOnBox(Widget::TouchEventType /*type*/, const Vec2& /*worldPoint*/) {}

    void setDelegate(EditBoxDelegate* delegate) { _delegate = delegate; }
    EditBoxDelegate* getDelegate() const { return _delegate; }
    EditBox* getEditBox() const { return _editBox; }

protected:
    EditBoxDelegate* _delegate;
    EditBox* _editBox;
};

// A new back end of this platform for the box, owned by the caller.
EditBoxImpl* __createSystemEditBox(EditBox* editBox);

} // namespace ui
} // namespace kiln
