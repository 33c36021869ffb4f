/*
 * Keeps a list of known delegates and a pointer to the one that has the input focus. Text, deletes
 * and commands go to the focus holder alone, while keyboard notifications go through notifyAll to
 * the whole list. A delegate has to be in the list before it can be attached, and removing it also
 * takes the focus from it. Delegates may call back into the dispatcher, so the focus pointer is
 * changed before a delegate is told of the change.
 */
#include "base/IMEDispatcher.h"

#include <algorithm>
#include <list>

#include "base/Types.h"

namespace kiln {

class IMEDispatcher::Impl
{
public:
    // Compares pointers only and does not touch the delegate; an unknown one gives end().
    std::list<IMEDelegate*>::iterator findDelegate(IMEDelegate* delegate)
    {
        return std::find(delegateList.begin(), delegateList.end(), delegate);
    }

    std::list<IMEDelegate*> delegateList;
    // Null while nobody has the focus, in which case typed input is dropped.
    IMEDelegate* delegateWithIme = nullptr;
};

IMEDispatcher* IMEDispatcher::sharedDispatcher()
{
    static IMEDispatcher s_instance;
    return &s_instance;
}

IMEDispatcher::IMEDispatcher()
    : _impl(new Impl())
{
}

IMEDispatcher::~IMEDispatcher()
{
    _impl->delegateList.clear();
    delete _impl;
    _impl = nullptr;
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate)
{
    if (!delegate || !_impl)
        return;
    if (_impl->findDelegate(delegate) != _impl->delegateList.end())
        return;
    _impl->delegateList.push_front(delegate);
}

void IMEDispatcher::removeDelegate(IMEDelegate* delegate)
{
    if (!delegate || !_impl)
        return;
    auto found = _impl->findDelegate(delegate);
    if (found == _impl->delegateList.end())
        return;
    // The focus is cleared with no callback, because a delegate that leaves may already be partly
    // destroyed.
    if (_impl->delegateWithIme == delegate)
        _impl->delegateWithIme = nullptr;
    _impl->delegateList.erase(found);
}

bool IMEDispatcher::attachDelegateWithIME(IMEDelegate* delegate)
{
    if (!delegate || !_impl || _impl->findDelegate(delegate) == _impl->delegateList.end())
        return false;

    // Both sides are asked before anything changes, so a refusal leaves the
    // current focus as it was.
    if (IMEDelegate* current = _impl->delegateWithIme)
    {
        // The holder is asked first, and if it refuses, the newcomer is not asked. A holder that
        // attaches again takes the same path: it is detached and then attached.
        if (!current->canDetachWithIME() || !delegate->canAttachWithIME())
            return false;
        _impl->delegateWithIme = nullptr;
        current->didDetachWithIME();
    }
    else if (!delegate->canAttachWithIME())
    {
        return false;
    }

    _impl->delegateWithIme = delegate;
    delegate->didAttachWithIME();
    return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate)
{
    // Only the current holder can give up the focus; for anyone else nothing happens.
    if (!delegate || !_impl || _impl->delegateWithIme != delegate)
        return false;
    if (!delegate->canDetachWithIME())
        return false;
    _impl->delegateWithIme = nullptr;
    delegate->didDetachWithIME();
    return true;
}

void IMEDispatcher::dispatchInsertText(const char* text, size_t length)
{
    // Empty input stops here, so insertText gets a non-null text of at least one byte.
    if (!_impl || !text || length == 0 || !_impl->delegateWithIme)
        return;
    _impl->delegateWithIme->insertText(text, length);
}

void IMEDispatcher::dispatchDeleteBackward()
{
    if (_impl && _impl->delegateWithIme)
        _impl->delegateWithIme->deleteBackward();
}

void IMEDispatcher::dispatchCommand(IMECommand command)
{
    if (_impl && _impl->delegateWithIme)
        _impl->delegateWithIme->doCommand(command);
}

const std::string& IMEDispatcher::getContentText()
{
    if (_impl && _impl->delegateWithIme)
        return _impl->delegateWithIme->getContentText();
    return STD_STRING_EMPTY;
}

// A delegate may leave the list from inside its notification: each one is
// looked up again before it is told.
void IMEDispatcher::notifyAll(void (IMEDelegate::*notification)(IMEKeyboardNotificationInfo&),
                              IMEKeyboardNotificationInfo& info)
{
    if (!_impl)
        return;
    // The walk uses a copy, since a removal during a callback would invalidate the iterator.
    // Delegates added meanwhile are not told this time.
    const std::list<IMEDelegate*> delegates = _impl->delegateList;
    for (IMEDelegate* delegate : delegates)
    {
        if (_impl->findDelegate(delegate) != _impl->delegateList.end())
            (delegate->*notification)(info);
    }
}

void IMEDispatcher::dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardWillShow, info);
}

void IMEDispatcher::dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardDidShow, info);
}

void IMEDispatcher::dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardWillHide, info);
}

void IMEDispatcher::dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardDidHide, info);
}

} // namespace kiln
