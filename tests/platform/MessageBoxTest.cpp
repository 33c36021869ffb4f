/*
 * Checks the two ways an alert is shown. MessageBox, called with no window set up, writes to
 * standard error, and its captured output is compared as a whole, so a missing title must leave no
 * second line. AlertQueue hands out its alerts from the front, tested first as a local object and
 * then through the shared instance, which is destroyed and made anew and is gone again at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/AlertQueue.h"
#include "platform/MessageBox.h"

TEST(MessageBox, writesTheAlertToStandardErrorWithoutAWindow)
{
    const struct
    {
        const char* message;
        const char* title;
        const char* expected;
    } cases[] = {
        {"OpenGL 2.0 or newer is needed", "TOLVARUN", "alert: OpenGL 2.0 or newer is needed\n  TOLVARUN\n"},
        {"No title", "", "alert: No title\n"},
        {nullptr, nullptr, "alert: \n"},
    };
    for (const auto& c : cases)
    {
        ::testing::internal::CaptureStderr();
        kiln::MessageBox(c.message, c.title);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
    }
}

TEST(AlertQueue, showsItsAlertsOneAtATimeInTheOrderGiven)
{
    kiln::AlertQueue queue;
    EXPECT_EQ(queue.front(), nullptr);
    // Dismissing from an empty queue has to do nothing; the pushes below rely on starting from
    // zero.
    queue.dismissFront();
    EXPECT_TRUE(queue.empty());

    queue.push("first", "one");
    queue.push("second", "");
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.front()->message, "first");
    EXPECT_EQ(queue.front()->title, "one");
    const unsigned before = queue.revision();
    queue.dismissFront();
    EXPECT_NE(queue.revision(), before);
    ASSERT_NE(queue.front(), nullptr);
    EXPECT_EQ(queue.front()->message, "second");
    queue.dismissFront();
    EXPECT_TRUE(queue.empty());

    // A queue made anew never repeats an earlier queue's revision, so what
    // was drawn for the old one is never taken for the new one's.
    kiln::AlertQueue::destroyInstance();
    kiln::AlertQueue::getInstance()->push("first", "one");
    const unsigned old = kiln::AlertQueue::getInstance()->revision();
    kiln::AlertQueue::destroyInstance();
    kiln::AlertQueue::getInstance()->push("first", "one");
    EXPECT_NE(kiln::AlertQueue::getInstance()->revision(), old);
    kiln::AlertQueue::destroyInstance();
}
