#pragma once

#include <cstddef>
#include <string>

#include "math/Rect.h"

namespace kiln {

// An on-screen keyboard's change of frame, as a platform reports it.
struct IMEKeyboardNotificationInfo
{
    Rect begin;     // the keyboard's frame before the change
    Rect end;       // its frame after the change
    float duration; // seconds of the keyboard animation
};

// An editing command that a key chord stands for on this platform, as
// distinct from the characters it types.
enum class IMECommand
{
    InsertNewline, // Return or Enter
    Cancel,        // Escape
    Paste,         // the platform's paste chord
    Copy,
    Cut,
    SelectAll,
    DeleteForward, // the character after the caret, or the selection
    // Caret moves. The plain ones drop the selection; each Select one moves
    // the caret the same way and keeps the selection's other end.
    MoveLeft,
    MoveRight,
    MoveWordLeft,
    MoveWordRight,
    MoveToLineStart,
    MoveToLineEnd,
    MoveUp,
    MoveDown,
    SelectLeft,
    SelectRight,
    SelectWordLeft,
    SelectWordRight,
    SelectToLineStart,
    SelectToLineEnd,
    SelectUp,
    SelectDown
};

// The interface of everything that takes typed text. A delegate is known to
// the shared text-input dispatcher from its construction to its destruction;
// it takes the input focus only when it allows attaching, and gives it up
// through detachWithIME only when it allows detaching.
class IMEDelegate
{
public:
    virtual ~IMEDelegate();

    // Ask the shared dispatcher for the focus, or to give it up.
    virtual bool attachWithIME();
    virtual bool detachWithIME();

protected:
    IMEDelegate();

    // Defaults: refuse both, do nothing, and hold the shared empty text.
    virtual bool canAttachWithIME() { return false; }
    virtual void didAttachWithIME() {}
    virtual bool canDetachWithIME() { return false; }
    virtual void didDetachWithIME() {}
    // UTF-8 text of length bytes.
    virtual void insertText(const char* text, size_t length);
    virtual void deleteBackward() {}
    // Default: ignore the command.
    virtual void doCommand(IMECommand command);
    virtual const std::string& getContentText();
    virtual void keyboardWillShow(IMEKeyboardNotificationInfo& info);
    virtual void keyboardDidShow(IMEKeyboardNotificationInfo& info);
    virtual void keyboardWillHide(IMEKeyboardNotificationInfo& info);
    virtual void keyboardDidHide(IMEKeyboardNotificationInfo& info);

    friend class IMEDispatcher;
};

} // namespace kiln
