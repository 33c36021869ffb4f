/*
 * Feeds window-system callbacks straight into the desktop view and compares the touches, mouse
 * events, key events and text commands that come out. The callbacks are static and reach the view
 * through a registered pointer, so most tests need no real window. Recorders collect the events as
 * lines of text, and taking them empties the list for the next step. Alerts get their own tests
 * because they divert input away from the scene, including releases of keys and buttons pressed
 * earlier. The last test starts a demo program in a separate process and checks the pixels and the
 * timing it prints.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "2d/Camera.h"
#include "base/Director.h"
#include "platform/AlertQueue.h"
#include "platform/Application.h"
#include "platform/InputRecorder.h"
#include "platform/linux/GLViewImpl.h"
#include "support/GLTestFixture.h"

using kiln::Director;
using kiln::GLFWEventHandler;
using kiln::GLViewImpl;
using kiln::testing::InputRecorder;
using kiln::testing::TextRecorder;
using Lines = std::vector<std::string>;

namespace {

// A view without a window, fed the callbacks GLFW would call; GLFW itself is
// not started, so nothing here needs a display.
class DesktopInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view = new GLViewImpl(false);
        // The frame is wider than the design on purpose. Showing all of 1024 x 768 in 1200 x 768
        // gives scale 1 and a bar of (1200 - 1024) / 2 = 88 on each side, so window and design
        // coordinates differ in x.
        view->setFrameSize(1200, 768);
        view->setDesignResolutionSize(1024, 768, ResolutionPolicy::SHOW_ALL);
    }

    // The view goes first, while the alert queue and the director still exist.
    void TearDown() override
    {
        view->release();
        kiln::AlertQueue::destroyInstance();
        Director::destroyInstance();
    }

    // The window argument can be null because the handler uses the registered view. Scan code and
    // modifiers are 0 in the helpers below; tests that need modifiers call the handler directly.
    static void move(double x, double y) { GLFWEventHandler::onGLFWMouseMoveCallBack(nullptr, x, y); }
    static void button(int which, int action) { GLFWEventHandler::onGLFWMouseCallBack(nullptr, which, action, 0); }
    static void key(int which, int action) { GLFWEventHandler::onGLFWKeyCallback(nullptr, which, 0, action, 0); }

    GLViewImpl* view = nullptr;
};

} // namespace

TEST_F(DesktopInput, leftPressInTheViewportIsTouchZeroAndEveryButtonAMouseEvent)
{
    InputRecorder recorder;
    // The viewport starts at x = 88 of the 1200-wide frame.
    move(600, 300);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    move(610, 310);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    // Window x 600 becomes 600 - 88 = 512. Touches keep y counted from the top, 300, while mouse
    // events count it from the bottom, 768 - 300 = 468. A touch event comes before the mouse event
    // of the same action, and the move before the press makes no touch.
    EXPECT_EQ(recorder.take(), (Lines{
                                   "mouse move button -1 at 512,468",
                                   "touch began 0 512,300",
                                   "mouse down button 0 at 512,468",
                                   "touch moved 0 522,310",
                                   "mouse move button -1 at 522,458",
                                   "touch ended 0 522,310",
                                   "mouse up button 0 at 522,458",
                               }));
    EXPECT_FALSE(view->isCaptured());

    button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS);
    button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE);
    GLFWEventHandler::onGLFWMouseScrollCallback(nullptr, 0.5, 2.0);
    // The right button makes no touch. Scrolling uses the last known pointer position and flips
    // the sign of the vertical amount, from 2 to -2, but not of the horizontal one.
    EXPECT_EQ(recorder.take(), (Lines{
                                   "mouse down button 1 at 522,458",
                                   "mouse up button 1 at 522,458",
                                   "mouse scroll button -1 at 522,458 by 0.5,-2",
                               }));
}

TEST_F(DesktopInput, leftPressOutsideTheViewportCapturesButBeginsNoTouch)
{
    InputRecorder recorder;
    // Lies in the left bar: 50 - 88 = -38, outside the design area.
    move(50, 300);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    EXPECT_TRUE(view->isCaptured());
    move(60, 300);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    // The later move and release give mouse events but no touch events, since no touch was begun
    // to move or end.
    EXPECT_EQ(recorder.take(), (Lines{
                                   "mouse move button -1 at -38,468",
                                   "mouse down button 0 at -38,468",
                                   "mouse move button -1 at -28,468",
                                   "mouse up button 0 at -28,468",
                               }));
    EXPECT_TRUE(view->getAllTouches().empty());
}

TEST_F(DesktopInput, keysMapToKeyCodesAndRepeatsSendNone)
{
    InputRecorder recorder;
    // The digit 5 and the keypad 5 share a code. F13 and the unknown key 999 map to 0, yet still
    // send a press and a release.
    const struct
    {
        int glfwKey;
        int keyCode;
    } cases[] = {
        {GLFW_KEY_5, 81},      {GLFW_KEY_KP_5, 81},   {GLFW_KEY_A, 124},         {GLFW_KEY_Z, 149},
        {GLFW_KEY_ESCAPE, 6},  {GLFW_KEY_ENTER, 164}, {GLFW_KEY_KP_DECIMAL, 74}, {GLFW_KEY_F12, 58},
        {GLFW_KEY_F13, 0},     {GLFW_KEY_UP, 28},     {GLFW_KEY_RIGHT_SUPER, 19}, {GLFW_KEY_WORLD_1, 123},
        {999, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.glfwKey);
        key(c.glfwKey, GLFW_PRESS);
        key(c.glfwKey, GLFW_REPEAT);
        key(c.glfwKey, GLFW_RELEASE);
        const std::string code = std::to_string(c.keyCode);
        // Three callbacks give two events, because the repeat is dropped.
        EXPECT_EQ(recorder.take(), (Lines{"key pressed " + code, "key released " + code}));
    }
}

TEST_F(DesktopInput, backspaceDeletesOnPressAndRepeatAndCharactersReachTheTextInput)
{
    InputRecorder recorder;
    TextRecorder text;

    // Deleting works on press and on repeat, so one press and two repeats make three, and the
    // release adds none. The scene's key events ignore the repeats.
    key(GLFW_KEY_BACKSPACE, GLFW_PRESS);
    EXPECT_EQ(text.deletes, 1);
    key(GLFW_KEY_BACKSPACE, GLFW_REPEAT);
    key(GLFW_KEY_BACKSPACE, GLFW_REPEAT);
    EXPECT_EQ(text.deletes, 3);
    key(GLFW_KEY_BACKSPACE, GLFW_RELEASE);
    EXPECT_EQ(text.deletes, 3);
    EXPECT_EQ(recorder.take(), (Lines{"key pressed 7", "key released 7"}));

    GLFWEventHandler::onGLFWCharCallback(nullptr, 'a');
    // Code point 0xE9 arrives as the two UTF-8 bytes C3 A9. The zero character after it adds
    // nothing to the text.
    GLFWEventHandler::onGLFWCharCallback(nullptr, 0xE9);
    GLFWEventHandler::onGLFWCharCallback(nullptr, 0);
    EXPECT_EQ(text.text, "a\xC3\xA9");
    // Typed text is no keyboard event.
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(DesktopInput, editingKeysReachTheTextInputAsCommandsOnPressAndRepeat)
{
    TextRecorder text;
    using kiln::IMECommand;
    key(GLFW_KEY_ENTER, GLFW_PRESS);
    key(GLFW_KEY_KP_ENTER, GLFW_REPEAT);
    key(GLFW_KEY_ENTER, GLFW_RELEASE);
    key(GLFW_KEY_ESCAPE, GLFW_PRESS);
    key(GLFW_KEY_V, GLFW_PRESS);
    // Paste is expected with Shift held as well as Ctrl, while the plain V on the line before
    // gives no command.
    GLFWEventHandler::onGLFWKeyCallback(nullptr, GLFW_KEY_V, 0, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    // Six callbacks give four commands: the release of Enter and the plain V add none.
    EXPECT_EQ(text.commands, (std::vector<IMECommand>{IMECommand::InsertNewline, IMECommand::InsertNewline,
                                                      IMECommand::Cancel, IMECommand::Paste}));
}

TEST_F(DesktopInput, caretAndClipboardChordsBecomeTheirCommands)
{
    using kiln::IMECommand;
    constexpr int kCtrl = GLFW_MOD_CONTROL;
    constexpr int kShift = GLFW_MOD_SHIFT;
    // Shift turns a movement into a selection, and Ctrl turns a step by character into a step by
    // word; with both held, the selection grows by words.
    const struct
    {
        int glfwKey;
        int mods;
        IMECommand command;
    } cases[] = {
        {GLFW_KEY_LEFT, 0, IMECommand::MoveLeft},
        {GLFW_KEY_RIGHT, kShift, IMECommand::SelectRight},
        {GLFW_KEY_LEFT, kCtrl, IMECommand::MoveWordLeft},
        {GLFW_KEY_RIGHT, kCtrl | kShift, IMECommand::SelectWordRight},
        {GLFW_KEY_HOME, 0, IMECommand::MoveToLineStart},
        {GLFW_KEY_END, kShift, IMECommand::SelectToLineEnd},
        {GLFW_KEY_UP, 0, IMECommand::MoveUp},
        {GLFW_KEY_DOWN, kShift, IMECommand::SelectDown},
        {GLFW_KEY_DELETE, 0, IMECommand::DeleteForward},
        {GLFW_KEY_A, kCtrl, IMECommand::SelectAll},
        {GLFW_KEY_C, kCtrl, IMECommand::Copy},
        {GLFW_KEY_X, kCtrl, IMECommand::Cut},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.glfwKey);
        // A new recorder for each case keeps the commands of one from counting towards the next.
        TextRecorder text;
        GLFWEventHandler::onGLFWKeyCallback(nullptr, c.glfwKey, 0, GLFW_PRESS, c.mods);
        GLFWEventHandler::onGLFWKeyCallback(nullptr, c.glfwKey, 0, GLFW_REPEAT, c.mods);
        GLFWEventHandler::onGLFWKeyCallback(nullptr, c.glfwKey, 0, GLFW_RELEASE, c.mods);
        // Press and repeat give the command once each, and the release gives none.
        EXPECT_EQ(text.commands, (std::vector<IMECommand>{c.command, c.command}));
    }
    // Without Ctrl the letters only type, through the character callback.
    TextRecorder text;
    for (int letter : {GLFW_KEY_A, GLFW_KEY_C, GLFW_KEY_X})
        key(letter, GLFW_PRESS);
    EXPECT_TRUE(text.commands.empty());
}

TEST_F(DesktopInput, aCharacterBeyondTheBasicPlaneArrivesWhole)
{
    TextRecorder text;
    // This code point does not fit in 16 bits and takes four bytes in UTF-8. Narrowing it on the
    // way would yield a different character or two broken halves.
    GLFWEventHandler::onGLFWCharCallback(nullptr, 0x1F600);
    EXPECT_EQ(text.text, "\xF0\x9F\x98\x80");
}

TEST_F(DesktopInput, windowResizeKeepsTheDesignResolutionAndConvertsByZoom)
{
    // Replaces the fixture's wide frame with one of the design's own shape, so that no bars
    // remain. The resize then scales both axes alike: 800 / 1024 = 600 / 768 = 0.78125.
    view->setFrameSize(1024, 768);
    view->setDesignResolutionSize(1024, 768, ResolutionPolicy::SHOW_ALL);
    GLFWEventHandler::onGLFWWindowSizeFunCallback(nullptr, 800, 600);
    EXPECT_FLOAT_EQ(view->getScaleX(), 0.78125f);
    EXPECT_TRUE(view->getViewPortRect().equals(kiln::Rect(0, 0, 800, 600)));
    EXPECT_TRUE(view->getDesignResolutionSize().equals(kiln::Size(1024, 768)));
    EXPECT_TRUE(Director::getInstance()->getWinSize().equals(kiln::Size(1024, 768)));

    // At zoom 2 the window holds two window units per frame unit: a resize
    // to 1600 x 1200 is a frame of 800 x 600, which the window size update
    // turns back into the same 1600 x 1200 instead of doubling it again.
    view->setFrameZoomFactor(2.0f);
    GLFWEventHandler::onGLFWWindowSizeFunCallback(nullptr, 1600, 1200);
    EXPECT_TRUE(view->getFrameSize().equals(kiln::Size(800, 600)));
    EXPECT_FLOAT_EQ(view->getScaleX(), 0.78125f);
}

TEST_F(DesktopInput, highDensityFrameBufferDoublesViewportsButNotTheWindow)
{
    view->setFrameSize(1024, 768);
    view->setDesignResolutionSize(1024, 768, ResolutionPolicy::SHOW_ALL);
    // The factor is the framebuffer width over the window width, 2048 / 1024 = 2. The frame size
    // stays in window units.
    GLFWEventHandler::onGLFWframebuffersize(nullptr, 2048, 1536);
    EXPECT_TRUE(view->isRetinaDisplay());
    EXPECT_EQ(view->getRetinaFactor(), 2);
    EXPECT_TRUE(view->getFrameSize().equals(kiln::Size(1024, 768)));

    // Given in points and multiplied by the factor, so the default viewport becomes 2048 x 1536
    // pixels.
    view->setViewPortInPoints(0, 0, 1024, 768);
    const kiln::experimental::Viewport& viewport = kiln::Camera::getDefaultViewport();
    EXPECT_FLOAT_EQ(viewport._width, 2048);
    EXPECT_FLOAT_EQ(viewport._height, 1536);

    // Back on a normal display.
    GLFWEventHandler::onGLFWframebuffersize(nullptr, 1024, 768);
    EXPECT_FALSE(view->isRetinaDisplay());
    EXPECT_EQ(view->getRetinaFactor(), 1);
}

TEST_F(DesktopInput, errorsReplaceTheStoredTextAndNoViewMeansNoEvents)
{
    GLFWEventHandler::onGLFWError(65544, "first");
    GLFWEventHandler::onGLFWError(65543, "no display");
    // One message is kept, the latest, with its error number in front.
    EXPECT_EQ(view->getGLFWError(), "GLFWError #65543 Happen, no display");

    InputRecorder recorder;
    // With no view registered the handlers must return without touching one, and the view that
    // still exists must not change state either.
    GLFWEventHandler::setGLViewImpl(nullptr);
    move(600, 300);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    key(GLFW_KEY_A, GLFW_PRESS);
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_FALSE(view->isCaptured());
    // Registered again, so that the tear-down finds the view in the state the set-up left it in.
    GLFWEventHandler::setGLViewImpl(view);
}

TEST_F(DesktopInput, iconifyTellsTheApplication)
{
    // Constructing the object is enough for the callback to find it, as it is not passed to
    // anything here.
    struct Recording : kiln::Application
    {
        bool applicationDidFinishLaunching() override { return true; }
        void applicationDidEnterBackground() override { notices.push_back("background"); }
        void applicationWillEnterForeground() override { notices.push_back("foreground"); }
        Lines notices;
    } application;
    GLFWEventHandler::onGLFWWindowIconifyCallback(nullptr, GLFW_TRUE);
    GLFWEventHandler::onGLFWWindowIconifyCallback(nullptr, GLFW_FALSE);
    EXPECT_EQ(application.notices, (Lines{"background", "foreground"}));
}

TEST_F(DesktopInput, anAlertTakesEveryInputSoTheSceneGetsNone)
{
    InputRecorder recorder;
    TextRecorder text;
    kiln::AlertQueue::getInstance()->push("Alert", "");
    move(600, 300);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    move(610, 310);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS);
    button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE);
    GLFWEventHandler::onGLFWMouseScrollCallback(nullptr, 0.0, 1.0);
    // Besides a plain letter, these include keys that would otherwise delete text or move the
    // caret, so both the scene and the text input are covered.
    for (int glfwKey : {GLFW_KEY_A, GLFW_KEY_BACKSPACE, GLFW_KEY_LEFT, GLFW_KEY_TAB})
    {
        key(glfwKey, GLFW_PRESS);
        key(glfwKey, GLFW_REPEAT);
        key(glfwKey, GLFW_RELEASE);
    }
    GLFWEventHandler::onGLFWCharCallback(nullptr, 'a');
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_TRUE(view->getAllTouches().empty());
    EXPECT_EQ(text.text, "");
    EXPECT_EQ(text.deletes, 0);
    EXPECT_TRUE(text.commands.empty());

    // Return closes it; its repeat and release stay with the alert, even
    // though it is gone, and the next key is the scene's again.
    key(GLFW_KEY_ENTER, GLFW_PRESS);
    // The press alone closes the alert, so the repeat and release that follow arrive when no alert
    // is showing. They must not turn into a newline for the text input.
    EXPECT_TRUE(kiln::AlertQueue::getInstance()->empty());
    key(GLFW_KEY_ENTER, GLFW_REPEAT);
    key(GLFW_KEY_ENTER, GLFW_RELEASE);
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_TRUE(text.commands.empty());
    key(GLFW_KEY_A, GLFW_PRESS);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    // The pointer was last moved to 610, 310 while the alert was up. The scene got no event for
    // it, but the position was kept, so the touch begins at 610 - 88 = 522.
    EXPECT_EQ(recorder.take(), (Lines{"key pressed 124", "touch began 0 522,310", "mouse down button 0 at 522,458"}));
}

TEST_F(DesktopInput, whatTheSceneHoldsWhenAnAlertAppearsIsLetGoOnce)
{
    InputRecorder recorder;
    move(600, 300);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS);
    key(GLFW_KEY_A, GLFW_PRESS);
    // Drops the events of the presses, so that the next comparison holds just what the poll sends.
    recorder.take();

    // Shown in the middle of a drag: the next frame's poll lets go of the
    // touch, the buttons and the key, as if the window had lost them.
    kiln::AlertQueue::getInstance()->push("Alert", "");
    view->pollEvents();
    // The touch is cancelled and not ended, so the scene need not take it for a completed tap. The
    // buttons then come up in order, followed by the key.
    EXPECT_EQ(recorder.take(), (Lines{"touch cancelled 0 512,300", "mouse up button 0 at 512,468",
                                      "mouse up button 1 at 512,468", "key released 124"}));
    EXPECT_FALSE(view->isCaptured());
    EXPECT_TRUE(view->getAllTouches().empty());

    // Their real releases, before or after the alert closes, are the alert's.
    view->pollEvents();
    // A second poll has just run and must not repeat the releases. This move reaches the alert,
    // not the scene.
    move(620, 300);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    kiln::AlertQueue::getInstance()->dismissFront();
    // The alert is gone by now, but this button and the key were pressed before it appeared and
    // have been released for the scene already. Passing these on would release them twice.
    button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE);
    key(GLFW_KEY_A, GLFW_RELEASE);
    view->pollEvents();
    EXPECT_TRUE(recorder.take().empty());
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    // A fresh press belongs to the scene again, at the position reached during the alert, 620 - 88
    // = 532.
    EXPECT_EQ(recorder.take(), (Lines{"touch began 0 532,300", "mouse down button 0 at 532,468",
                                      "touch ended 0 532,300", "mouse up button 0 at 532,468"}));
}

TEST(DesktopWindow, viewWithoutGLFWFailsToCreateItsWindow)
{
    GLViewImpl view(false);
    // No window to show it in: the alert goes to standard error.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(view.initWithRect("no window", kiln::Rect(0, 0, 64, 64), 1.0f));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "alert: Can't create window\n  Error launch application\n");
    // The alert was printed instead of queued, so none is left waiting for a window that does not
    // exist.
    EXPECT_TRUE(kiln::AlertQueue::getInstance()->empty());
    EXPECT_FALSE(view.isOpenGLReady());
    // A view without a window reports that it should close, so a loop that asks this ends at once.
    EXPECT_TRUE(view.windowShouldClose());
    EXPECT_EQ(view.getCocoaWindow(), nullptr);
    Director::destroyInstance();
}

// The demo window runs in its own process: its view starts and stops GLFW,
// which must not take the shared test window with it.
class GLFirstWindow : public kiln::testing::GLTestFixture
{
};

TEST_F(GLFirstWindow, drawsItsFrameAtTheAnimationIntervalAndReturnsZeroWhenClosed)
{
    const int frames = 31;
    // The program's path comes from a macro, and the frame count is its one argument.
    const std::string command = std::string(KILN_FIRST_WINDOW_PATH) + " " + std::to_string(frames);
    FILE* output = popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    std::string text;
    char buffer[256];
    // Reads to the end of the output before pclose, so the program cannot block on a full pipe or
    // lose its last lines.
    while (std::fgets(buffer, sizeof(buffer), output))
        text += buffer;
    const int status = pclose(output);
    // The exit code has a meaning only after a normal exit, so a program ended by a signal fails
    // here first.
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;

    std::istringstream lines(text);
    std::string label;
    int centre[4] = {};
    int corner[4] = {};
    unsigned int measured = 0;
    double seconds = 0;
    // A line holds a label and then four channel values. If the program printed something else,
    // the label check fails and shows the whole output.
    lines >> label >> centre[0] >> centre[1] >> centre[2] >> centre[3];
    ASSERT_EQ(label, "centre") << text;
    lines >> label >> corner[0] >> corner[1] >> corner[2] >> corner[3];
    ASSERT_EQ(label, "corner") << text;
    // The label is read over twice here and not checked; the two numbers are the count of measured
    // frames and the seconds they took.
    lines >> label >> measured >> label >> seconds;

    // The quad over the clear colour (0.1, 0.1, 0.2).
    const int quad[4] = {255, 128, 0, 255};
    // 0.1 x 255 = 25.5, rounded to 26, and 0.2 x 255 = 51. The tolerance of 2 leaves room for
    // rounding in the driver.
    const int background[4] = {26, 26, 51, 255};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(centre[i], quad[i], 2) << "channel " << i;
        EXPECT_NEAR(corner[i], background[i], 2) << "channel " << i;
    }

    // Paced at 1/60 s kept in whole milliseconds (16 ms): not faster, and
    // not so slow that the pacing is broken (a loaded machine may lag).
    ASSERT_EQ(measured, static_cast<unsigned int>(frames - 1));
    // 31 frames have 30 intervals between them, or 30 x 0.016 = 0.48 s. The accepted range is
    // therefore from 0.432 s to 1.92 s.
    EXPECT_GE(seconds, measured * 0.016 * 0.9);
    EXPECT_LE(seconds, measured * 0.016 * 4);
}
