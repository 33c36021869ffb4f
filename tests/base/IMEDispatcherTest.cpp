/*
 * Exercises the rules by which one text input delegate at a time holds the focus of the shared
 * dispatcher. Recording delegates write the callbacks they receive to a log owned by the test, so
 * both the order and the absence of a call can be checked. Text and deletions go to the attached
 * delegate alone, while keyboard notifications go to the registered delegates whether attached or
 * not. The dispatcher outlives each test; the delegates are locals whose destruction gives up the
 * focus.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/IMEDelegate.h"
#include "base/IMEDispatcher.h"

using kiln::IMEDelegate;
using kiln::IMEDispatcher;
using kiln::IMEKeyboardNotificationInfo;

namespace {

typedef std::vector<std::string> Calls;

// A delegate that records what reaches it in a shared log.
class RecordingDelegate : public IMEDelegate
{
public:
    // The log is borrowed and must outlive the delegate. The tests declare it first, since locals
    // are destroyed in reverse order. The two flags are the fixed answers to the dispatcher's
    // requests to attach and detach.
    RecordingDelegate(Calls* log, std::string name, bool canAttach, bool canDetach)
        : _log(log), _name(std::move(name)), _canAttach(canAttach), _canDetach(canDetach)
    {
    }

    std::string text;

protected:
    bool canAttachWithIME() override { return _canAttach; }
    bool canDetachWithIME() override { return _canDetach; }
    void didAttachWithIME() override { _log->push_back(_name + " attached"); }
    void didDetachWithIME() override { _log->push_back(_name + " detached"); }
    // The text is taken by its length, so it need not end at a terminator.
    void insertText(const char* chars, size_t length) override
    {
        text.append(chars, length);
        _log->push_back(_name + " insert " + std::string(chars, length));
    }
    // Only logs the request and leaves the text alone, which is why the content is still "ab"
    // after a deletion in the tests.
    void deleteBackward() override { _log->push_back(_name + " delete"); }
    const std::string& getContentText() override { return text; }
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override
    {
        // The cast drops the decimals, so a height of 216.0f is logged as "216".
        _log->push_back(_name + " will show " + std::to_string(static_cast<int>(info.end.size.height)));
    }

private:
    Calls* _log;
    std::string _name;
    bool _canAttach;
    bool _canDetach;
};

// Keeps every default, so it can never take the focus.
class PlainDelegate : public IMEDelegate
{
};

IMEDispatcher* ime()
{
    return IMEDispatcher::sharedDispatcher();
}

} // namespace

TEST(IMEDispatcher, aDelegateWithDefaultsNeverTakesTheFocus)
{
    PlainDelegate plain;
    EXPECT_FALSE(plain.attachWithIME());
    // Nobody holds the focus at this point, so the text has to vanish and the content reads as
    // empty.
    ime()->dispatchInsertText("a", 1);
    EXPECT_EQ(ime()->getContentText(), "");
    EXPECT_FALSE(plain.detachWithIME());
}

TEST(IMEDispatcher, textGoesToTheAttachedDelegateOnly)
{
    Calls log;
    RecordingDelegate first(&log, "first", true, true);
    RecordingDelegate second(&log, "second", true, true);
    // The delegate created last is attached, so a dispatcher that simply used the first one
    // registered would fail here.
    ASSERT_TRUE(second.attachWithIME());

    ime()->dispatchInsertText("ab", 2);
    // Neither a zero length nor a null text may reach the delegate; the log below holds a single
    // insert.
    ime()->dispatchInsertText("ignored", 0);
    ime()->dispatchInsertText(nullptr, 3);
    ime()->dispatchDeleteBackward();
    EXPECT_EQ(ime()->getContentText(), "ab");
    EXPECT_EQ(log, (Calls{"second attached", "second insert ab", "second delete"}));

    // A detach request from a delegate without the focus changes nothing.
    EXPECT_FALSE(first.detachWithIME());
    EXPECT_TRUE(second.detachWithIME());
    EXPECT_EQ(log.back(), "second detached");
}

TEST(IMEDispatcher, handingTheFocusOverIsAllOrNothing)
{
    // One attempt to move the focus: what each side allows, whether the move must succeed and the
    // exact callbacks expected. When either side refuses, neither is called, so the holder is not
    // detached for a taker that then declines.
    struct Case
    {
        const char* name;
        bool holderCanDetach;
        bool takerCanAttach;
        bool handed;
        Calls calls;
    };
    const std::vector<Case> cases = {
        {"both allow", true, true, true, {"holder detached", "taker attached"}},
        {"holder keeps it", false, true, false, {}},
        {"taker refuses", true, false, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Calls log;
        RecordingDelegate holder(&log, "holder", true, c.holderCanDetach);
        RecordingDelegate taker(&log, "taker", c.takerCanAttach, true);
        ASSERT_TRUE(holder.attachWithIME());
        // Drops the "holder attached" entry so that the log covers the handover alone.
        log.clear();

        EXPECT_EQ(taker.attachWithIME(), c.handed);
        EXPECT_EQ(log, c.calls);
        // Shows who really has the focus after the attempt: the text must land with the taker if
        // it was handed over, otherwise still with the holder.
        ime()->dispatchInsertText("x", 1);
        EXPECT_EQ(c.handed ? taker.text : holder.text, "x");
    }
}

TEST(IMEDispatcher, reattachingTheAttachedDelegateDetachesItFirst)
{
    Calls log;
    RecordingDelegate only(&log, "only", true, true);
    ASSERT_TRUE(only.attachWithIME());
    // Attaching again succeeds but is not a no-op: the delegate goes through a full detach and
    // attach, so its callbacks must cope with being run again.
    EXPECT_TRUE(only.attachWithIME());
    EXPECT_EQ(log, (Calls{"only attached", "only detached", "only attached"}));
}

TEST(IMEDispatcher, destroyingTheAttachedDelegateDropsTheFocusSilently)
{
    Calls log;
    {
        // The inner scope destroys the delegate while it is attached. No "detached" entry may
        // follow, and the dispatches after the scope must not reach the dead object.
        RecordingDelegate doomed(&log, "doomed", true, true);
        ASSERT_TRUE(doomed.attachWithIME());
    }
    EXPECT_EQ(log, Calls{"doomed attached"});
    ime()->dispatchInsertText("x", 1);
    ime()->dispatchDeleteBackward();
    EXPECT_EQ(ime()->getContentText(), "");
    EXPECT_EQ(log, Calls{"doomed attached"});
}

TEST(IMEDispatcher, keyboardNotificationsReachEveryDelegateNewestFirst)
{
    Calls log;
    RecordingDelegate older(&log, "older", true, true);
    // Refuses to attach, yet still has to receive the keyboard notifications.
    RecordingDelegate newer(&log, "newer", false, false);
    ASSERT_TRUE(older.attachWithIME());
    log.clear();

    IMEKeyboardNotificationInfo info{};
    info.end.size.height = 216.0f;
    ime()->dispatchKeyboardWillShow(info);
    // The recording delegate does not override this notification, so it adds no entry to the log.
    ime()->dispatchKeyboardDidHide(info);
    EXPECT_EQ(log, (Calls{"newer will show 216", "older will show 216"}));

    // Adding a delegate twice keeps one entry; removing unknown ones is ignored.
    ime()->addDelegate(&older);
    ime()->removeDelegate(nullptr);
    log.clear();
    ime()->dispatchKeyboardWillShow(info);
    // One entry from each delegate; a third would mean that adding the older one again had stored
    // it twice.
    EXPECT_EQ(log.size(), 2u);
}

TEST(IMEDispatcher, unknownDelegatesCannotAttach)
{
    Calls log;
    RecordingDelegate outsider(&log, "outsider", true, true);
    // Creating a delegate already makes it known to the dispatcher, so it has to be removed first.
    // It would agree to attach, so the refusal must come from the dispatcher, and without any
    // callback.
    ime()->removeDelegate(&outsider);
    EXPECT_FALSE(ime()->attachDelegateWithIME(&outsider));
    EXPECT_FALSE(ime()->attachDelegateWithIME(nullptr));
    EXPECT_EQ(log, Calls{});
}
