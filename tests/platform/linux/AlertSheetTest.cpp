/*
 * Draws an AlertSheet into an off-screen frame buffer and checks its layout, its pixels and its
 * response to mouse and keys. Alerts are pushed to the shared AlertQueue; the sheet lays out the
 * front one when it is drawn, so a test draws before it asks for rectangles or lines of text. The
 * fixture's draw returns a Frame, whose methods look up or count pixels in window units. Input
 * goes straight to the sheet, and closing an alert lets the next in the queue appear at the next
 * draw. The queue outlives a single sheet, so the fixture destroys it before and after each test.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "2d/SpriteGLFixture.h"
#include "base/ConvertUTF.h"
#include "base/Director.h"
#include "platform/AlertQueue.h"
#include "platform/linux/AlertSheet.h"

using kiln::AlertQueue;
using kiln::AlertSheet;
using kiln::Rect;
using kiln::Size;
using kiln::Vec2;

namespace {

struct Colour
{
    int r;
    int g;
    int b;
};

// What the sheet is drawn over, and what its parts look like.
const Colour kScene{51, 153, 77};
// Each channel is about 78% of kScene's, for example 51 * 0.78 = 39.8, as under a 22% black layer.
const Colour kDimmedScene{40, 119, 60};
const Colour kPanel{242, 242, 242};
const Colour kButton{51, 120, 219};
const Colour kPressedButton{31, 87, 173};
const Colour kSign{250, 194, 26};

// Size of the frame buffer in pixels. A window size times its pixels per unit must not exceed it:
// 320 x 200 units at 2 pixels per unit just fits.
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 400;
// Gap in window units kept beside the panel when the window is too narrow for its full 440 units,
// and at least kept below it: a 300 unit window leaves 300 - 2 * 12 = 276 for the panel.
constexpr float kMargin = 12.0f;

// The character U+2026 as its three UTF-8 bytes, for comparing with the end of shortened text.
std::string ellipsis()
{
    return "\xE2\x80\xA6";
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The size test comes first because the subtraction would wrap round for a text shorter than
    // `end`.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isWellFormed(const std::string& text)
{
    // The check moves the pointer it is given, so it works on a local one; the end is computed
    // from its starting value.
    const auto* start = reinterpret_cast<const UTF8*>(text.data());
    return isLegalUTF8String(&start, start + text.size());
}

// Pixels read back from the frame buffer the sheet was drawn into.
struct Frame
{
    int width = 0;
    int height = 0;
    float pixelsPerUnit = 1.0f;
    std::vector<uint8_t> pixels;

    // The pixel under a point in window units, origin top left.
    Colour at(float x, float y) const
    {
        const int px = static_cast<int>(x * pixelsPerUnit);
        // glReadPixels returns the bottom row first, so y is turned over. In a frame 400 pixels
        // high, y = 5 is row 394 at one pixel per unit and row 389 at two. The point must lie
        // inside the window, as the index is not range-checked.
        const int py = height - 1 - static_cast<int>(y * pixelsPerUnit);
        const uint8_t* p = &pixels[(static_cast<size_t>(py) * width + px) * 4];
        return Colour{p[0], p[1], p[2]};
    }

    // Pixels in a window-unit rectangle whose red channel is below `below`
    // (dark text), or at least `from` (white text).
    int darkerThan(const Rect& area, int below) const
    {
        return countWhere(area, [below](const Colour& c) { return c.r < below; });
    }
    int lighterThan(const Rect& area, int from) const
    {
        return countWhere(area, [from](const Colour& c) { return c.r >= from; });
    }

    // Steps by one frame buffer pixel, not one unit, so the count is in pixels: the same area at 2
    // pixels per unit gives about four times as many. The right and bottom edges are excluded, and
    // an empty rectangle counts 0.
    int countWhere(const Rect& area, const std::function<bool(const Colour&)>& test) const
    {
        int count = 0;
        for (float y = area.getMinY(); y < area.getMaxY(); y += 1.0f / pixelsPerUnit)
        {
            for (float x = area.getMinX(); x < area.getMaxX(); x += 1.0f / pixelsPerUnit)
                count += test(at(x, y)) ? 1 : 0;
        }
        return count;
    }
};

// Uses EXPECT rather than ASSERT so that a mismatch reports all three channels, and the test goes
// on. The tolerance leaves room for rounding in blending and in the 8-bit buffer.
void expectColour(const Frame& frame, float x, float y, const Colour& expected, int tolerance = 3)
{
    const Colour actual = frame.at(x, y);
    EXPECT_NEAR(actual.r, expected.r, tolerance) << "red at (" << x << ", " << y << ")";
    EXPECT_NEAR(actual.g, expected.g, tolerance) << "green at (" << x << ", " << y << ")";
    EXPECT_NEAR(actual.b, expected.b, tolerance) << "blue at (" << x << ", " << y << ")";
}

// The sheet drawn by itself into a frame buffer of 640 x 400 pixels that
// holds a plain green scene.
class GLAlertSheet : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // When the base fixture skips or fails there may be no context to use, so nothing is
        // created and TearDown finds _frameBuffer still 0.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Drops alerts left by an earlier test, which would otherwise be shown ahead of this
        // test's own.
        AlertQueue::destroyInstance();
        glGenFramebuffers(1, &_frameBuffer);
        glGenRenderbuffers(2, _renderBuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, _renderBuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kFrameWidth, kFrameHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, _renderBuffers[1]);
        // Depth and stencil share the second buffer; the completeness check below covers it
        // together with the colour buffer.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kFrameWidth, kFrameHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, _frameBuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _renderBuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _renderBuffers[1]);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        sheet = std::make_unique<AlertSheet>();
    }

    void TearDown() override
    {
        // The sheet's GL objects go while the context is current.
        sheet.reset();
        AlertQueue::destroyInstance();
        if (_frameBuffer)
        {
            glDeleteFramebuffers(1, &_frameBuffer);
            glDeleteRenderbuffers(2, _renderBuffers);
        }
        SpriteGLFixture::TearDown();
    }

    // Draws the sheet for a window of `window` units over the scene and
    // reads the frame back; the viewport the scene left must survive.
    Frame draw(const Size& window = Size(kFrameWidth, kFrameHeight), float pixelsPerUnit = 1.0f)
    {
        Frame frame;
        frame.width = static_cast<int>(window.width * pixelsPerUnit);
        frame.height = static_cast<int>(window.height * pixelsPerUnit);
        frame.pixelsPerUnit = pixelsPerUnit;
        glBindFramebuffer(GL_FRAMEBUFFER, _frameBuffer);
        // An odd viewport that the sheet has no reason to choose, so the checks after render show
        // that it was put back. It does not limit glClear, which still fills the whole buffer with
        // the scene colour.
        glViewport(10, 20, 30, 40);
        glClearColor(kScene.r / 255.0f, kScene.g / 255.0f, kScene.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        sheet->render(_renderer, window, pixelsPerUnit);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 10);
        EXPECT_EQ(viewport[3], 40);
        frame.pixels.assign(static_cast<size_t>(frame.width) * frame.height * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Reads from the buffer's lower left corner, which is where a window smaller than 640 x
        // 400 lies. It must run while _frameBuffer is still bound.
        glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClearColor(0, 0, 0, 1);
        // As the director does after each frame.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        return frame;
    }

    // mouseButton takes no position, so the cursor is set before the press and again before the
    // release. Passing two points lets a test press in one place and let go in another.
    void click(const Vec2& pressAt, const Vec2& releaseAt)
    {
        sheet->setCursor(pressAt);
        sheet->mouseButton(GLFW_MOUSE_BUTTON_LEFT, true);
        sheet->setCursor(releaseAt);
        sheet->mouseButton(GLFW_MOUSE_BUTTON_LEFT, false);
    }

    static Vec2 centreOf(const Rect& rect) { return Vec2(rect.getMidX(), rect.getMidY()); }

    std::unique_ptr<AlertSheet> sheet;

private:
    // Stays 0 until SetUp creates the GL objects; TearDown deletes them only if it is not 0.
    GLuint _frameBuffer = 0;
    GLuint _renderBuffers[2] = {};
};

} // namespace

TEST_F(GLAlertSheet, drawsASheetAtTheTopCentreOverTheDimmedScene)
{
    AlertQueue::getInstance()->push("The circuit could not be saved.", "The disk is full.");
    const Frame frame = draw();

    // 440 units wide, centred, hanging from the window's top edge.
    const Rect panel = sheet->getPanelRect();
    // (640 - 440) / 2 = 100.
    EXPECT_FLOAT_EQ(panel.origin.x, 100.0f);
    EXPECT_FLOAT_EQ(panel.origin.y, 0.0f);
    EXPECT_FLOAT_EQ(panel.size.width, 440.0f);
    EXPECT_GT(panel.size.height, 100.0f);
    EXPECT_LT(panel.size.height, 160.0f);
    // "OK" in the bottom right corner, inside the padding.
    const Rect button = sheet->getButtonRect();
    EXPECT_FLOAT_EQ(button.getMaxX(), panel.getMaxX() - 20.0f);
    EXPECT_FLOAT_EQ(button.getMaxY(), panel.getMaxY() - 20.0f);
    EXPECT_GE(button.size.width, 80.0f);

    expectColour(frame, 5, 395, kDimmedScene);
    expectColour(frame, 635, panel.getMaxY() + 20, kDimmedScene);
    // 10 units above the panel's bottom edge is within the 20 unit padding, clear of text and
    // button.
    expectColour(frame, panel.getMinX() + 30, panel.getMaxY() - 10, kPanel);
    // 6 units in from the left edge and halfway down hits the button's face, beside the centred
    // lettering.
    expectColour(frame, button.getMinX() + 6, button.getMidY(), kButton);
    // The warning sign in the top left, left of its exclamation mark.
    expectColour(frame, panel.getMinX() + 20 + 14, 20 + 38, kSign, 6);
    // "OK" in white on the button.
    EXPECT_GT(frame.lighterThan(button, 240), 40);

    // The bold message on the first line of the text column, the title below.
    ASSERT_EQ(sheet->getMessageLines(), std::vector<std::string>{"The circuit could not be saved."});
    ASSERT_EQ(sheet->getTitleLines(), std::vector<std::string>{"The disk is full."});
    const float textLeft = panel.getMinX() + 84;
    // Threshold 80 picks out the near-black message. The title needs the looser 160, and the check
    // at 40 that must find nothing tells its grey from black.
    EXPECT_GT(frame.darkerThan(Rect(textLeft, 20, 200, 16), 80), 60);
    EXPECT_GT(frame.darkerThan(Rect(textLeft, 42, 100, 14), 160), 30);
    EXPECT_EQ(frame.darkerThan(Rect(textLeft, 42, 100, 14), 40), 0) << "the title is grey, not black";
}

TEST_F(GLAlertSheet, looksTheSameAtAnyContentScaleAndScalesWithTheWindowsPixels)
{
    AlertQueue::getInstance()->push("Two lines of message text that wrap at the sheet's width for sure",
                                    "An informative text");
    kiln::Director* director = kiln::Director::getInstance();
    director->setContentScaleFactor(1.0f);
    const Frame plain = draw();
    // Kept as a copy, because the later draws lay the sheet out again and the lines are compared
    // with these at the end.
    const std::vector<std::string> lines = sheet->getMessageLines();
    EXPECT_EQ(lines.size(), 2u);
    const int okInk = plain.lighterThan(sheet->getButtonRect(), 240);
    EXPECT_GT(okInk, 40);

    // A window of 320 x 200 units on a display of two pixels per unit.
    const Frame dense = draw(Size(320, 200), 2.0f);
    const Rect panel = sheet->getPanelRect();
    EXPECT_FLOAT_EQ(panel.origin.x, kMargin);
    EXPECT_FLOAT_EQ(panel.size.width, 320 - 2 * kMargin);
    const Rect button = sheet->getButtonRect();
    expectColour(dense, button.getMinX() + 4, button.getMidY(), kButton);
    expectColour(dense, button.getMinX() - 4, button.getMidY(), kPanel);
    // "OK" as large in window units: four times the pixels.
    const int denseInk = dense.lighterThan(button, 240);
    // Twice the pixels each way should give 4 times the ink; smoothed edges shift the count, so
    // anything between 3 and 5 times passes.
    EXPECT_GT(denseInk, 3 * okInk);
    EXPECT_LT(denseInk, 5 * okInk);

    // The director's content scale must not affect the sheet: the same window drawn at factor 2
    // has to break the lines alike and match the first frame to within 2 per channel.
    director->setContentScaleFactor(2.0f);
    const Frame scaled = draw();
    EXPECT_EQ(sheet->getMessageLines(), lines);
    EXPECT_LE(worstDifference(plain.pixels, scaled.pixels), 2);
}

TEST_F(GLAlertSheet, textsWrapToTheSheetAndEndInAnEllipsisSoTheSheetFitsTheWindow)
{
    std::string sentences;
    for (int i = 0; i < 60; ++i)
        sentences += "A part of the track could not be placed here. ";
    const std::string longWord = "https://vitrel.example/api/" + std::string(300, 'w');
    // 1 << 20 is 1,048,576 characters with no place to break, so the text has to be cut inside a
    // word.
    const std::string huge(1 << 20, 'x');
    const struct
    {
        const char* name;
        std::string message;
        std::string title;
        Size window;
    } cases[] = {
        {"long texts in a large window", sentences, sentences, Size(640, 400)},
        {"long texts in a short window", sentences, sentences, Size(640, 220)},
        {"a word wider than the sheet", longWord, "", Size(640, 400)},
        {"a megabyte without a space", huge, "", Size(640, 400)},
        {"a tiny window", sentences, sentences, Size(150, 90)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AlertQueue::getInstance()->push(c.message, c.title);
        const Frame frame = draw(c.window);
        const Rect panel = sheet->getPanelRect();
        EXPECT_LE(panel.size.width, c.window.width);
        const std::vector<std::string>& message = sheet->getMessageLines();
        ASSERT_FALSE(message.empty());
        // The limits of 8 message lines and 12 title lines, and the margin below, are checked from
        // 200 units of height up. The 150 x 90 window only has to keep the panel within its width
        // and end the text in an ellipsis.
        if (c.window.height >= 200)
        {
            EXPECT_LE(panel.getMaxY(), c.window.height - kMargin);
            EXPECT_LE(message.size(), 8u);
            EXPECT_LE(sheet->getTitleLines().size(), 12u);
        }
        if (c.window.width >= 300)
        {
            // Nothing of the text reaches into the padding at the right.
            const float textBottom = sheet->getButtonRect().getMinY() - 10;
            // The strip runs from 19 to 2 units inside the panel's right edge, within the 20 unit
            // padding. The panel's red is 242, so a pixel below 200 there would be text that has
            // run over.
            EXPECT_EQ(frame.darkerThan(Rect(panel.getMaxX() - 19, 20, 17, textBottom - 20), 200), 0);
        }
        // The title comes below the message, so its last line is the one checked; without a title
        // it is the message's last line.
        const std::string& last = c.title.empty() ? message.back() : sheet->getTitleLines().back();
        EXPECT_TRUE(endsWith(last, ellipsis())) << last;
        // Removes this case's alert so that the next one pushed becomes the front of the queue and
        // is the one drawn.
        AlertQueue::getInstance()->dismissFront();
    }

    // A word broken between characters keeps all of them, in order.
    AlertQueue::getInstance()->push(longWord.substr(0, 90), "");
    draw();
    std::string joined;
    for (const std::string& line : sheet->getMessageLines())
        joined += line;
    // Joining the lines with nothing between them must give back the 90 characters, so a break
    // inside a word may neither drop a character nor add a hyphen.
    EXPECT_GT(sheet->getMessageLines().size(), 1u);
    EXPECT_EQ(joined, longWord.substr(0, 90));
}

TEST_F(GLAlertSheet, malformedAndEmptyTextsAreShownSafely)
{
    // Each byte that is not part of a valid sequence becomes one U+FFFD: FF, E2 and 82 give three,
    // while the valid C3 A9 before them is kept. In the control character case CR LF makes a
    // single line break, the NUL is dropped and the tab turns into a space. The length 19 is
    // passed because the string would otherwise end at the NUL. An empty text gives no lines, not
    // one empty line.
    const struct
    {
        const char* name;
        std::string message;
        std::string title;
        std::vector<std::string> messageLines;
        std::vector<std::string> titleLines;
    } cases[] = {
        {"malformed bytes", "caf\xC3\xA9 \xFF\xE2\x82", std::string("\xC0\xAF", 2),
         {"caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
         {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"control characters", std::string("one\r\ntwo\0three\tfour", 19), "", {"one", "twothree four"}, {}},
        {"no message", "", "Only a title", {}, {"Only a title"}},
        {"no texts", "", "", {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AlertQueue::getInstance()->push(c.message, c.title);
        const Frame frame = draw();
        EXPECT_EQ(sheet->getMessageLines(), c.messageLines);
        EXPECT_EQ(sheet->getTitleLines(), c.titleLines);
        for (const std::string& line : sheet->getMessageLines())
            EXPECT_TRUE(isWellFormed(line));
        const Rect button = sheet->getButtonRect();
        // The button has to be drawn even when there is no text at all, or such an alert could not
        // be closed with the mouse.
        expectColour(frame, button.getMinX() + 6, button.getMidY(), kButton);
        AlertQueue::getInstance()->dismissFront();
    }
}

TEST_F(GLAlertSheet, resizingTheWindowLaysTheSheetOutAgain)
{
    AlertQueue::getInstance()->push("Resized", "");
    draw();
    EXPECT_FLOAT_EQ(sheet->getPanelRect().getMidX(), 320.0f);
    // The alert stays the same and only the window size differs, so this draw must not reuse the
    // layout made for 640 units.
    const Frame narrow = draw(Size(300, 400));
    EXPECT_FLOAT_EQ(sheet->getPanelRect().origin.x, kMargin);
    EXPECT_FLOAT_EQ(sheet->getPanelRect().size.width, 300 - 2 * kMargin);
    expectColour(narrow, sheet->getButtonRect().getMinX() + 6, sheet->getButtonRect().getMidY(), kButton);
    // x = 15 is 3 units inside the panel's left edge at 12, and y = 5 is above the text.
    expectColour(narrow, 15, 5, kPanel);
    expectColour(narrow, 5, 300, kDimmedScene);
}

TEST_F(GLAlertSheet, aClickClosesItOnlyWhenPressAndReleaseAreBothOnOK)
{
    AlertQueue::getInstance()->push("Click me", "");
    draw();
    const Rect button = sheet->getButtonRect();
    const Vec2 onButton = centreOf(button);
    // 30 units left of the button, level with it, is still on the panel.
    const Vec2 beside(button.getMinX() - 30, button.getMidY());

    // Neither half of a click is enough alone: first only the release is on the button, then only
    // the press.
    click(beside, onButton);
    click(onButton, beside);
    sheet->mouseButton(GLFW_MOUSE_BUTTON_RIGHT, true);
    sheet->mouseButton(GLFW_MOUSE_BUTTON_RIGHT, false);
    EXPECT_TRUE(sheet->isShowing());

    // Held on "OK", the button shows it is pressed.
    sheet->setCursor(onButton);
    sheet->mouseButton(GLFW_MOUSE_BUTTON_LEFT, true);
    // Drawing between press and release must not lose the press, since the release below still
    // closes the sheet.
    const Frame pressed = draw();
    expectColour(pressed, button.getMinX() + 6, button.getMidY(), kPressedButton);
    sheet->mouseButton(GLFW_MOUSE_BUTTON_LEFT, false);
    EXPECT_FALSE(sheet->isShowing());
    // The rectangle is cleared by the closing itself, without another draw, so a further click has
    // nothing to hit.
    EXPECT_TRUE(sheet->getButtonRect().equals(Rect::ZERO));
}

TEST_F(GLAlertSheet, returnKeypadEnterAndEscapeCloseItOtherKeysDoNot)
{
    const struct
    {
        int key;
        bool closes;
    } cases[] = {
        {GLFW_KEY_ENTER, true}, {GLFW_KEY_KP_ENTER, true}, {GLFW_KEY_ESCAPE, true},
        {GLFW_KEY_SPACE, false}, {GLFW_KEY_TAB, false},   {GLFW_KEY_O, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        // A key that does not close leaves its alert queued, and a leftover would keep isShowing
        // true after a later key that does close. Each case therefore starts with a new queue.
        AlertQueue::destroyInstance();
        AlertQueue::getInstance()->push("Key", "");
        draw();
        sheet->keyPressed(c.key);
        // Read straight after the key, with no draw between, as the alert must be gone at once.
        EXPECT_EQ(sheet->isShowing(), !c.closes);
    }
}

TEST_F(GLAlertSheet, queuedAlertsShowOneAfterAnotherThenTheSceneAlone)
{
    AlertQueue::getInstance()->push("First", "one");
    AlertQueue::getInstance()->push("Second", "two");
    draw();
    EXPECT_EQ(sheet->getMessageLines(), std::vector<std::string>{"First"});

    const Vec2 onButton = centreOf(sheet->getButtonRect());
    click(onButton, onButton);
    // Closed, its button is gone: a second click before the next alert is
    // drawn does not close that one unseen.
    click(onButton, onButton);
    // isShowing is already true here although the second alert has not been drawn: it tells that
    // an alert is waiting, not that one is on screen.
    ASSERT_TRUE(sheet->isShowing());
    draw();
    EXPECT_EQ(sheet->getMessageLines(), std::vector<std::string>{"Second"});
    EXPECT_EQ(sheet->getTitleLines(), std::vector<std::string>{"two"});

    sheet->keyPressed(GLFW_KEY_ESCAPE);
    // With the queue empty, render must leave the scene as it was: no panel, and no dimming
    // either, hence the undimmed colour and the tolerance of 1. The point (320, 20) is where the
    // panel hung before.
    const Frame after = draw();
    EXPECT_FALSE(sheet->isShowing());
    EXPECT_TRUE(sheet->getPanelRect().equals(Rect::ZERO));
    expectColour(after, 320, 20, kScene, 1);
    expectColour(after, 5, 395, kScene, 1);
}
