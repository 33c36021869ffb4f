#pragma once

#include "base/Event.h"

namespace kiln {

// A key press or release. The desktop view translates its window system's key
// numbers into these codes.
class EventKeyboard : public Event
{
public:
    // Numbers without a name here name no key.
    enum class KeyCode
    {
        KEY_NONE = 0,
        KEY_PAUSE = 1,
        KEY_SCROLL_LOCK = 2,
        KEY_PRINT = 3,
        KEY_ESCAPE = 6,
        KEY_BACKSPACE = 7,
        KEY_TAB = 8,
        KEY_CAPS_LOCK = 11,
        KEY_LEFT_SHIFT = 12,
        KEY_RIGHT_SHIFT = 13,
        KEY_LEFT_CTRL = 14,
        KEY_RIGHT_CTRL = 15,
        KEY_LEFT_ALT = 16,
        KEY_RIGHT_ALT = 17,
        KEY_MENU = 18,
        // The left or the right super key.
        KEY_SUPER = 19,
        KEY_INSERT = 20,
        KEY_HOME = 21,
        KEY_PG_UP = 22,
        KEY_DELETE = 23,
        KEY_END = 24,
        KEY_PG_DOWN = 25,
        KEY_LEFT_ARROW = 26,
        KEY_RIGHT_ARROW = 27,
        KEY_UP_ARROW = 28,
        KEY_DOWN_ARROW = 29,
        KEY_NUM_LOCK = 30,
        KEY_KP_PLUS = 31,
        KEY_KP_MINUS = 32,
        KEY_KP_MULTIPLY = 33,
        KEY_KP_DIVIDE = 34,
        KEY_KP_ENTER = 35,
        KEY_F1 = 47,
        KEY_F2 = 48,
        KEY_F3 = 49,
        KEY_F4 = 50,
        KEY_F5 = 51,
        KEY_F6 = 52,
        KEY_F7 = 53,
        KEY_F8 = 54,
        KEY_F9 = 55,
        KEY_F10 = 56,
        KEY_F11 = 57,
        KEY_F12 = 58,
        KEY_SPACE = 59,
        KEY_APOSTROPHE = 67,
        KEY_COMMA = 72,
        KEY_MINUS = 73,
        // Also the keypad's decimal point.
        KEY_PERIOD = 74,
        KEY_SLASH = 75,
        // Digits, also from the keypad.
        KEY_0 = 76,
        KEY_1 = 77,
        KEY_2 = 78,
        KEY_3 = 79,
        KEY_4 = 80,
        KEY_5 = 81,
        KEY_6 = 82,
        KEY_7 = 83,
        KEY_8 = 84,
        KEY_9 = 85,
        KEY_SEMICOLON = 87,
        // Also the keypad's equal sign.
        KEY_EQUAL = 89,
        KEY_LEFT_BRACKET = 119,
        KEY_BACK_SLASH = 120,
        KEY_RIGHT_BRACKET = 121,
        // Also the first non-US key.
        KEY_GRAVE = 123,
        KEY_A = 124,
        KEY_B = 125,
        KEY_C = 126,
        KEY_D = 127,
        KEY_E = 128,
        KEY_F = 129,
        KEY_G = 130,
        KEY_H = 131,
        KEY_I = 132,
        KEY_J = 133,
        KEY_K = 134,
        KEY_L = 135,
        KEY_M = 136,
        KEY_N = 137,
        KEY_O = 138,
        KEY_P = 139,
        KEY_Q = 140,
        KEY_R = 141,
        KEY_S = 142,
        KEY_T = 143,
        KEY_U = 144,
        KEY_V = 145,
        KEY_W = 146,
        KEY_X = 147,
        KEY_Y = 148,
        KEY_Z = 149,
        // No desktop key produces the direction pad; focus navigation of the
        // widget kit reacts to these codes.
        KEY_DPAD_LEFT = 159,
        KEY_DPAD_RIGHT = 160,
        KEY_DPAD_UP = 161,
        KEY_DPAD_DOWN = 162,
        KEY_ENTER = 164
    };

    EventKeyboard(KeyCode keyCode, bool isPressed);

    KeyCode getKeyCode() const { return _keyCode; }
    // True for a press, false for a release.
    bool isPressed() const { return _isPressed; }

private:
    KeyCode _keyCode;
    bool _isPressed;
};

} // namespace kiln
