#pragma once

#include "base/Data.h"

namespace kiln {

struct FontDefinition;

// Small services of the device the engine runs on: the screen's resolution
// and system-font text drawn into a bitmap. Accelerometer, keep-screen-on
// and vibration do nothing on the desktop.
class Device
{
public:
    // Horizontal alignment in the low four bits (1 left, 2 right, 3 centre),
    // vertical in the high four bits (1 top, 2 bottom, 3 centre).
    enum class TextAlign : unsigned char
    {
        CENTER = 0x33,
        TOP = 0x13,
        TOP_RIGHT = 0x12,
        RIGHT = 0x32,
        BOTTOM_RIGHT = 0x22,
        BOTTOM = 0x23,
        BOTTOM_LEFT = 0x21,
        LEFT = 0x31,
        TOP_LEFT = 0x11,
    };

    // Dots per inch of the main screen, truncated; 96 without a display or
    // when the screen reports no physical size.
    static int getDPI();

    static void setAccelerometerEnabled(bool isEnabled);
    static void setAccelerometerInterval(float interval);

    // The text drawn in the definition's font, size and fill colour into an
    // RGBA bitmap (colours premultiplied by alpha, top row first) of the
    // definition's dimensions, or of the text's size where a dimension is 0.
    // Sets width, height and hasPremultipliedAlpha (true) on success; an
    // empty Data with the outputs untouched when no font is found or the
    // text measures empty.
    static Data getTextureDataForText(const char* text, const FontDefinition& textDefinition, TextAlign align,
                                      int& width, int& height, bool& hasPremultipliedAlpha);

    static void setKeepScreenOn(bool value);
    static void vibrate(float duration);

private:
    Device() = delete;
};

} // namespace kiln
