#pragma once

#include <string>
#include <vector>

#include "math/Rect.h"
#include "math/Size.h"
#include "math/Vec2.h"

namespace kiln {

class DrawNode;
class Label;
class Node;
class Renderer;

// The desktop window's alert: the first alert of the AlertQueue, drawn as a
// sheet hanging from the top centre of the window over a faint dimming of
// the frame. It carries a warning sign, the message as bold main text, the
// title as smaller informative text below it and one "OK" button at the
// bottom right. Texts wrap to the sheet's width, and a text too long for the
// window ends in an ellipsis, so the sheet always fits.
//
// Everything is laid out in window units (what GLFW reports the cursor in)
// and drawn in frame-buffer pixels, independent of the scene's cameras,
// design resolution and content scale. The GL view draws it after each
// frame's scene and hands it the pointer and the keys while it shows: a
// press and release on "OK", Return, keypad Enter or Escape close the alert
// and the next one in the queue shows. Main thread only.
class AlertSheet
{
public:
    AlertSheet();
    ~AlertSheet();
    AlertSheet(const AlertSheet&) = delete;
    AlertSheet& operator=(const AlertSheet&) = delete;

    // Whether an alert is waiting to be closed.
    bool isShowing() const;

    // Draws the front alert into the bound frame buffer, which covers a
    // window of `windowSize` window units at `pixelsPerUnit` frame-buffer
    // pixels per unit. The viewport, scissor test and the director's
    // matrices are left as they were.
    void render(Renderer* renderer, const Size& windowSize, float pixelsPerUnit);
    // Lets go of the drawing and its GL objects; the next render builds it
    // again. For the GL view to call while its context is still current.
    void clear();

    // The pointer, in window units with the origin at the top left.
    void setCursor(const Vec2& cursor);
    // A GLFW mouse button went down or up at the cursor; only the left
    // button presses "OK", and a release on it closes the alert when the
    // press was on it too.
    void mouseButton(int glfwButton, bool pressed);
    // A GLFW key was pressed: Return, keypad Enter and Escape close the alert.
    void keyPressed(int glfwKey);

    // Where the alert was last drawn, in window units with the origin at
    // the top left; zero before it is drawn and after it closes.
    const Rect& getPanelRect() const { return _panelRect; }
    const Rect& getButtonRect() const { return _buttonRect; }
    // The lines the message and the title were laid out in when last drawn.
    const std::vector<std::string>& getMessageLines() const { return _messageLines; }
    const std::vector<std::string>& getTitleLines() const { return _titleLines; }

private:
    void build(const std::string& message, const std::string& title);
    void findFonts();
    Label* createLabel(bool bold, float fontSizeInUnits);
    // The width of the text in the label's font, in window units.
    float measureWidth(Label* label, const std::string& text) const;
    float lineHeight(Label* label) const;
    // Lays `text` out in `label` within `width` and `maxLines`; returns the lines.
    std::vector<std::string> setText(Label* label, const std::string& text, float width, int maxLines) const;

    void drawPanel(DrawNode* node) const;
    void drawWarningSign(DrawNode* node, const Rect& box) const;
    void drawButton();
    bool buttonLooksPressed() const;
    void closeFront();

    // Window units, origin top left, to frame-buffer pixels, origin bottom left.
    Vec2 toPixels(float x, float y) const;
    Rect toPixels(const Rect& rect) const;
    void placeLabel(Label* label, float x, float top) const;

    // The drawing and what it was built for.
    Node* _root;
    DrawNode* _buttonNode;
    bool _buttonDrawnPressed;
    unsigned _builtRevision;
    Size _windowSize;
    float _pixelsPerUnit;
    float _contentScaleFactor;
    std::string _shownMessage;
    std::string _shownTitle;

    Rect _panelRect;
    Rect _buttonRect;
    std::vector<std::string> _messageLines;
    std::vector<std::string> _titleLines;

    Vec2 _cursor;
    // The left button went down on "OK" and has not come up.
    bool _pressedOnButton;

    // TrueType files of the system font; empty until first needed, and
    // when none is installed (the labels then use the system-font path).
    bool _fontsFound;
    std::string _regularFontFile;
    std::string _boldFontFile;
};

} // namespace kiln
