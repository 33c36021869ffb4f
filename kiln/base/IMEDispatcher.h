#pragma once

#include <cstddef>
#include <string>

#include "base/IMEDelegate.h"

namespace kiln {

// Routes typed text to the one delegate that holds the input focus (the
// attached delegate) and keyboard notifications to every delegate. Delegates
// are not owned. Handing the focus from one delegate to another either
// completes (old one detached and told, then new one attached and told) or
// changes nothing.
class IMEDispatcher
{
public:
    // The process-wide dispatcher that every delegate joins.
    static IMEDispatcher* sharedDispatcher();

    IMEDispatcher();
    ~IMEDispatcher();

    // The most recently added delegate comes first; adding twice is ignored.
    void addDelegate(IMEDelegate* delegate);
    // An attached delegate that leaves loses the focus without being told.
    void removeDelegate(IMEDelegate* delegate);
    bool attachDelegateWithIME(IMEDelegate* delegate);
    bool detachDelegateWithIME(IMEDelegate* delegate);

    // UTF-8 text of length bytes, for the attached delegate only.
    void dispatchInsertText(const char* text, size_t length);
    void dispatchDeleteBackward();
    // For the attached delegate only.
    void dispatchCommand(IMECommand command);
    // The attached delegate's text, or the shared empty string.
    const std::string& getContentText();

    void dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info);

    IMEDispatcher(const IMEDispatcher&) = delete;
    IMEDispatcher& operator=(const IMEDispatcher&) = delete;

private:
    class Impl;

    void notifyAll(void (IMEDelegate::*notification)(IMEKeyboardNotificationInfo&),
                   IMEKeyboardNotificationInfo& info);

    Impl* _impl;
};

} // namespace kiln
