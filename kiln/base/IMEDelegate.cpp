/*
 * Ties a text input receiver to the shared IME dispatcher for its whole lifetime and gives its
 * handlers bodies that do nothing. Attaching and detaching are forwarded, with the dispatcher's
 * answer returned unchanged.
 */
#include "base/IMEDelegate.h"

#include "base/IMEDispatcher.h"
#include "base/Types.h"

namespace kiln {

IMEDelegate::IMEDelegate()
{
    IMEDispatcher::sharedDispatcher()->addDelegate(this);
}

IMEDelegate::~IMEDelegate()
{
    // Without this the dispatcher would keep a pointer to a destroyed delegate.
    IMEDispatcher::sharedDispatcher()->removeDelegate(this);
}

bool IMEDelegate::attachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(this);
}

bool IMEDelegate::detachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(this);
}

void IMEDelegate::insertText(const char*, size_t) {}

void IMEDelegate::doCommand(IMECommand) {}

const std::string& IMEDelegate::getContentText()
{
    return STD_STRING_EMPTY;
}

void IMEDelegate::keyboardWillShow(IMEKeyboardNotificationInfo&) {}
void IMEDelegate::keyboardDidShow(IMEKeyboardNotificationInfo&) {}
void IMEDelegate::keyboardWillHide(IMEKeyboardNotificationInfo&) {}
void IMEDelegate::keyboardDidHide(IMEKeyboardNotificationInfo&) {}

} // namespace kiln
