/*
 * Turns dispatched input into plain values that a test can compare. InputRecorder hooks touch,
 * mouse and keyboard listeners into the director's dispatcher, and their callbacks append
 * formatted lines to one shared list that take() empties. TextRecorder works apart from that list:
 * it attaches to the input method and keeps what it receives in public fields. Both start on
 * construction, so create them before sending the input to observe.
 */
#pragma once

#include <string>
#include <vector>

#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventKeyboard.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventMouse.h"
#include "base/IMEDelegate.h"
#include "base/Touch.h"

namespace kiln {
namespace testing {

// Records what reaches the director's event dispatcher: every touch, mouse
// and keyboard event, in order, as one line each. Enables the dispatcher
// (no GL view is installed in these tests) and removes its listeners again.
class InputRecorder
{
public:
    InputRecorder()
    {
        EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
        dispatcher->setEnabled(true);

        auto* touches = EventListenerTouchAllAtOnce::create();
        touches->onTouchesBegan = [this](const std::vector<Touch*>& t, Event*) { recordTouches("began", t); };
        touches->onTouchesMoved = [this](const std::vector<Touch*>& t, Event*) { recordTouches("moved", t); };
        touches->onTouchesEnded = [this](const std::vector<Touch*>& t, Event*) { recordTouches("ended", t); };
        touches->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event*) { recordTouches("cancelled", t); };
        auto* mouse = EventListenerMouse::create();
        mouse->onMouseDown = [this](EventMouse* e) { recordMouse("down", e); };
        mouse->onMouseUp = [this](EventMouse* e) { recordMouse("up", e); };
        mouse->onMouseMove = [this](EventMouse* e) { recordMouse("move", e); };
        mouse->onMouseScroll = [this](EventMouse* e) { recordMouse("scroll", e); };
        auto* keys = EventListenerKeyboard::create();
        keys->onKeyPressed = [this](EventKeyboard::KeyCode code, Event*) { recordKey("pressed", code); };
        keys->onKeyReleased = [this](EventKeyboard::KeyCode code, Event*) { recordKey("released", code); };
        _listeners = {touches, mouse, keys};
        for (EventListener* listener : _listeners)
        {
            // Holds a reference of our own, so the stored pointers stay valid until the destructor
            // releases them.
            listener->retain();
            dispatcher->addEventListenerWithFixedPriority(listener, -1);
        }
    }

    ~InputRecorder()
    {
        EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
        for (EventListener* listener : _listeners)
        {
            // Must happen while this object still exists, since the listeners' lambdas capture
            // this.
            dispatcher->removeEventListener(listener);
            listener->release();
        }
    }

    // A copy would share the listener pointers and release them a second time, while the lambdas
    // still wrote to the original.
    InputRecorder(const InputRecorder&) = delete;
    InputRecorder& operator=(const InputRecorder&) = delete;

    // The lines recorded since the last call.
    std::vector<std::string> take()
    {
        std::vector<std::string> lines;
        // The swap leaves _lines empty, so a second call with no input between returns an empty
        // vector.
        lines.swap(_lines);
        return lines;
    }

private:
    static std::string number(float value)
    {
        char text[32];
        // Six significant digits without trailing zeros: 10.0 gives "10", 0.5 gives "0.5", and
        // 1234567 gives "1.23457e+06".
        std::snprintf(text, sizeof(text), "%g", value);
        return text;
    }

    void recordTouches(const char* phase, const std::vector<Touch*>& touches)
    {
        // One event with two touches yields two lines; touch 0 beginning at 10, 20.5 reads "touch
        // began 0 10,20.5".
        for (Touch* touch : touches)
        {
            const Vec2 p = touch->getLocationInView();
            _lines.push_back(std::string("touch ") + phase + " " + std::to_string(touch->getID()) + " " +
                             number(p.x) + "," + number(p.y));
        }
    }

    void recordMouse(const char* kind, EventMouse* event)
    {
        std::string line = std::string("mouse ") + kind + " button " + std::to_string(event->getMouseButton()) +
                           " at " + number(event->getCursorX()) + "," + number(event->getCursorY());
        // Only scroll events carry a distance, so only their lines end in a suffix such as " by
        // 0,-1".
        if (event->getMouseEventType() == EventMouse::MouseEventType::MOUSE_SCROLL)
            line += " by " + number(event->getScrollX()) + "," + number(event->getScrollY());
        _lines.push_back(line);
    }

    void recordKey(const char* kind, EventKeyboard::KeyCode code)
    {
        // Keys appear as their enum value, so expected lines depend on the numbering of KeyCode.
        _lines.push_back(std::string("key ") + kind + " " + std::to_string(static_cast<int>(code)));
    }

    std::vector<EventListener*> _listeners;
    std::vector<std::string> _lines;
};

// Takes the text-input focus and records what the dispatcher hands it.
class TextRecorder : public IMEDelegate
{
public:
    // Virtual calls made during this attach already reach the overrides below, because the base
    // and the fields are constructed by then.
    TextRecorder() { attachWithIME(); }

    std::string text;
    int deletes = 0;
    std::vector<IMECommand> commands;

protected:
    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    // Appends exactly length bytes, so no terminator is needed and embedded zeros are kept.
    void insertText(const char* bytes, size_t length) override { text.append(bytes, length); }
    // Counts without editing text: "ab" followed by one deletion leaves "ab" and deletes at 1.
    void deleteBackward() override { ++deletes; }
    void doCommand(IMECommand command) override { commands.push_back(command); }
};

} // namespace testing
} // namespace kiln
