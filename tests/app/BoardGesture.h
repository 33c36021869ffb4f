#pragma once

// The designer driven as a user with quick hands drives it: any pointer
// press, move or release, wheel turns, taps on the list and the menu, an
// alert and time, in any order, with the rule of the board's gestures
// checked after every one of them as the user sees the outcome:
//
// G1 every gesture started ends, and afterwards nothing of it is left: no
//    touch, no ghost, no trash, no part faded or tinted, no board frozen;
// G2 what is stored for each circuit is what the board showed for it when
//    its gesture ended; a gesture begun on one circuit never writes to
//    another; no part is lost that the user did not throw away, and none
//    appears that the user did not place;
// G3 every part's box lies within the board's content, after every move;
// G4 a circuit's thumbnail shows what is stored for it;
// G5 the links are those a reload of what is stored makes;
// and the app stands. Each sequence runs in a child process of its own,
// with a fresh designer, so that a crash is reported (and shrunk) as any
// other failure.
//
// The app is reached only through the harness, the node tree the user sees
// (parts on the board, the ghost, the trash, the list entries, the menu's
// handles) and the store; the board's own bookkeeping is never read.

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "2d/RenderTexture.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/Vector.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "math/Vec2.h"
#include "platform/AlertQueue.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/UserDefault.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

#include "CircuitPartRecord.h"
#include "SideMenu.h"
#include "TolvLoadSprite.h"
#include "TolvPartSprite.h"
#include "TolvarunScene.h"
#include "app/AppHarness.h"
#include "app/ReloadedBoard.h"
#include "support/BoardEnds.h"
#include "support/ChildTestRun.h"
#include "support/PropertyCheck.h"

namespace tolvarun {
namespace testing {
namespace gesture {

using kiln::Vec2;

// ---- The events ----------------------------------------------------------

// What a press, a move or a tap aims at, found on screen when the event
// comes (so a shrunk sequence still aims at the same things).
enum class Target
{
    Palette,    // the palette icon of kind `which`
    Part,       // the centre of board part `which` (in board order)
    Point,      // the window point (x, y)
    Trash,      // the board's trash
    Strip,      // the palette strip at x, y = 700
    Entry,      // list entry `which` among those in the window
    NewCircuit, // the list's new-circuit button
    Handle,     // the side menu's handle
    Settings,   // the side menu's settings icon
    Edge,       // the window's edge `which` (right, left, bottom, top) at x or y
    Copy,       // the copy button of the list entry pulled up
};

struct Event
{
    enum Kind
    {
        Press,   // the button pressed over the target (nothing while it is down)
        MoveTo,  // the pointer taken to the target in `steps` moves, a frame each
        MoveBy,  // one move by (x, y)
        Release, // the button released where the pointer is
        Tap,     // press and release over the target (nothing while the button is down)
        Wheel,   // `which` notches where the pointer is: out when positive
        Wait,    // `which` milliseconds of frames
        Alert,   // an alert shows
        Dismiss, // the Enter key (closes an alert)
    };
    Kind kind = Wait;
    Target target = Target::Point;
    int which = 0;
    int x = 0;
    int y = 0;
    int steps = 1;
};

inline const char* targetName(Target target)
{
    switch (target)
    {
    case Target::Palette: return "Palette";
    case Target::Part: return "Part";
    case Target::Point: return "Point";
    case Target::Trash: return "Trash";
    case Target::Strip: return "Strip";
    case Target::Entry: return "Entry";
    case Target::NewCircuit: return "NewCircuit";
    case Target::Handle: return "Handle";
    case Target::Settings: return "Settings";
    case Target::Edge: return "Edge";
    case Target::Copy: return "Copy";
    }
    return "?";
}

// Printed as the calls that make it, so a shrunk sequence can be pasted
// into a test.
inline std::ostream& operator<<(std::ostream& os, const Event& event)
{
    const auto where = [&os, &event] {
        os << "Target::" << targetName(event.target) << ", " << event.which << ", " << event.x << ", " << event.y;
    };
    switch (event.kind)
    {
    case Event::Press: os << "press("; where(); return os << ")";
    case Event::MoveTo: os << "moveTo("; where(); return os << ", " << event.steps << ")";
    case Event::MoveBy: return os << "moveBy(" << event.x << ", " << event.y << ")";
    case Event::Release: return os << "release()";
    case Event::Tap: os << "tap("; where(); return os << ")";
    case Event::Wheel: return os << "wheel(" << event.which << ")";
    case Event::Wait: return os << "wait(" << event.which << ")";
    case Event::Alert: return os << "alert()";
    case Event::Dismiss: return os << "dismiss()";
    }
    return os;
}

inline std::ostream& operator<<(std::ostream& os, const std::vector<Event>& events)
{
    os << "{";
    for (size_t i = 0; i < events.size(); ++i)
        os << (i ? ", " : "") << events[i];
    return os << "}";
}

inline Event at(Event::Kind kind, Target target, int which, int x, int y, int steps = 1)
{
    Event event;
    event.kind = kind;
    event.target = target;
    event.which = which;
    event.x = x;
    event.y = y;
    event.steps = steps;
    return event;
}
inline Event press(Target target, int which = 0, int x = 0, int y = 0) { return at(Event::Press, target, which, x, y); }
inline Event moveTo(Target target, int which, int x, int y, int steps)
{
    return at(Event::MoveTo, target, which, x, y, steps);
}
inline Event moveBy(int dx, int dy) { return at(Event::MoveBy, Target::Point, 0, dx, dy); }
inline Event release() { return at(Event::Release, Target::Point, 0, 0, 0); }
inline Event tap(Target target, int which = 0, int x = 0, int y = 0) { return at(Event::Tap, target, which, x, y); }
inline Event wheel(int notches) { return at(Event::Wheel, Target::Point, notches, 0, 0); }
inline Event wait(int milliseconds) { return at(Event::Wait, Target::Point, milliseconds, 0, 0); }
inline Event alert() { return at(Event::Alert, Target::Point, 0, 0, 0); }
inline Event dismiss() { return at(Event::Dismiss, Target::Point, 0, 0, 0); }

// One event a line, for the child.
inline std::string serialise(const std::vector<Event>& events)
{
    std::ostringstream text;
    for (const Event& event : events)
        text << event.kind << " " << static_cast<int>(event.target) << " " << event.which << " " << event.x << " "
             << event.y << " " << event.steps << "\n";
    return text.str();
}

inline std::vector<Event> deserialise(const std::string& text)
{
    std::vector<Event> events;
    std::istringstream in(text);
    int kind = 0;
    int target = 0;
    Event event;
    while (in >> kind >> target >> event.which >> event.x >> event.y >> event.steps)
    {
        event.kind = static_cast<Event::Kind>(kind);
        event.target = static_cast<Target>(target);
        events.push_back(event);
    }
    return events;
}

// ---- The generator -------------------------------------------------------

// Uniform over lo ... hi - 1 whatever the case's size; shrinks towards lo.
inline rc::Gen<int> uniform(int lo, int hi)
{
    return rc::gen::resize(100, rc::gen::inRange(lo, hi));
}

inline rc::Gen<int> aroundZero(int limit)
{
    return rc::gen::map(rc::gen::resize(100, rc::gen::arbitrary<int>()),
                        [limit](int value) { return value % (limit + 1); });
}

inline rc::Gen<Target> genPressTarget()
{
    return rc::gen::weightedElement<Target>({{10, Target::Palette},
                                             {12, Target::Part},
                                             {2, Target::Point},
                                             {2, Target::Entry},
                                             {1, Target::NewCircuit},
                                             {1, Target::Handle},
                                             {1, Target::Settings},
                                             {1, Target::Strip}});
}

inline rc::Gen<Target> genMoveTarget()
{
    return rc::gen::weightedElement<Target>({{6, Target::Point},
                                             {4, Target::Trash},
                                             {3, Target::Strip},
                                             {3, Target::Edge},
                                             {2, Target::Entry},
                                             {2, Target::Part},
                                             {1, Target::Palette}});
}

inline rc::Gen<Event> genEvent()
{
    return rc::gen::exec([] {
        Event event;
        event.kind = *rc::gen::weightedElement<Event::Kind>({{12, Event::Press},
                                                             {10, Event::MoveTo},
                                                             {6, Event::MoveBy},
                                                             {7, Event::Release},
                                                             {3, Event::Tap},
                                                             {8, Event::Wheel},
                                                             {10, Event::Wait},
                                                             {1, Event::Alert},
                                                             {1, Event::Dismiss}});
        event.which = *uniform(0, 8);
        event.x = *uniform(1, 1024);
        event.y = *uniform(1, 768);
        switch (event.kind)
        {
        case Event::Press:
            event.target = *genPressTarget();
            break;
        case Event::Tap:
            event.target = *rc::gen::weightedElement<Target>({{4, Target::Entry},
                                                              {2, Target::NewCircuit},
                                                              {1, Target::Copy},
                                                              {2, Target::Part},
                                                              {1, Target::Handle},
                                                              {1, Target::Settings},
                                                              {1, Target::Point}});
            break;
        case Event::MoveTo:
            event.target = *genMoveTarget();
            // A flick in one move, or a drag in small steps.
            event.steps = *rc::gen::weightedElement<int>({{3, 1}, {2, 2}, {2, 4}, {2, 8}, {1, 16}});
            break;
        case Event::MoveBy:
            event.x = *aroundZero(24);
            event.y = *aroundZero(24);
            break;
        case Event::Wheel:
            // Out (positive) to the list and back in.
            event.which = *rc::gen::weightedElement<int>(
                {{2, 1}, {1, 3}, {2, 5}, {5, 8}, {1, 10}, {2, -1}, {1, -3}, {1, -8}});
            break;
        case Event::Wait:
            // A frame, the part's and the chain's pick-ups, a wheel burst's
            // end, a thrown part's vanishing and a long rest.
            event.which = *rc::gen::weightedElement<int>(
                {{3, 16}, {3, 50}, {1, 100}, {3, 350}, {4, 400}, {2, 800}, {1, 3000}});
            break;
        default:
            break;
        }
        return event;
    });
}

// What quick hands do in a few events, which single events chosen one by
// one seldom line up: a part thrown in the trash and the list wheeled out
// after some time; the board zoomed out and a part or a chain held and
// dragged to a window edge; the wheel turned while a part is held; and the
// list's own gestures (an entry thrown, pulled up and copied, the strip
// swiped), a double tap's zoom and a drop after it, each at whatever moment
// the sequence has reached.
inline rc::Gen<std::vector<Event>> genPattern()
{
    return rc::gen::exec([] {
        const int which = *uniform(0, 8);
        const int x = *uniform(1, 1024);
        const int y = *uniform(1, 768);
        const int edge = *uniform(0, 4);
        // A part picked up, or held still long enough to take its chain.
        const int hold = *rc::gen::element(50, 400, 800, 800);
        const int steps = *rc::gen::element(1, 2, 4, 8);
        std::vector<Event> events;
        switch (*uniform(0, 7))
        {
        case 0: // thrown away, then the list
            events = {press(Target::Part, which), wait(hold), moveTo(Target::Trash, 0, x, y, steps), release(),
                      wait(*rc::gen::element(16, 100, 350, 400, 800, 3000)), wheel(*rc::gen::element(8, 10))};
            break;
        case 1: // zoomed out to the floor from whatever zoom (in to the top
                // first, or below the floor to spring back to it), then a
                // part or a chain to an edge
            events = {wheel(-15), wheel(*rc::gen::element(15, 16)), wait(400), press(Target::Part, which),
                      wait(hold), moveTo(Target::Edge, edge, x, y, steps)};
            break;
        case 2: // the wheel while a part is held, then on to an edge
            events = {press(Target::Part, which), wait(hold), wheel(*rc::gen::element(-5, -3, -1, 1, 3, 5, 8)),
                      wait(*rc::gen::element(16, 400)), moveTo(Target::Edge, edge, x, y, steps)};
            break;
        case 3: // an entry of the list thrown in its trash
            events = {press(Target::Entry, which), moveBy(0, 20), moveBy(0, 320), release()};
            break;
        case 4: // an entry pulled up, and its copy button
            events = {press(Target::Entry, which), moveBy(0, 20), moveBy(0, 100), release(), tap(Target::Copy)};
            break;
        case 5: // a double tap's zoom, then a drop and the list
        {
            const int dropX = *uniform(1, 1024);
            const int dropY = *uniform(1, 768);
            events = {tap(Target::Point, 0, x, y),
                      wait(*rc::gen::element(16, 100)),
                      tap(Target::Point, 0, x, y),
                      wait(*rc::gen::element(50, 400)),
                      press(Target::Palette, which),
                      moveTo(Target::Point, 0, dropX, dropY, steps),
                      release(),
                      wait(*rc::gen::element(16, 400, 800)),
                      // Out to the list from zoom 2.
                      wheel(*rc::gen::element(18, 20))};
            break;
        }
        default: // the list's strip swiped to either end
            events = {press(Target::Point, 0, which % 2 ? 900 : 124, 640),
                      moveTo(Target::Point, 0, which % 2 ? 124 : 900, 640, 2 + which % 6), release()};
            break;
        }
        return events;
    });
}

inline rc::Gen<std::vector<Event>> genChunk()
{
    return rc::gen::weightedOneOf<std::vector<Event>>(
        {{5, rc::gen::map(genEvent(), [](const Event& event) { return std::vector<Event>{event}; })},
         {1, genPattern()}});
}

// Single events and patterns, as one sequence of up to about `length`
// events (a pattern is some five events).
inline rc::Gen<std::vector<Event>> genSequence(int length)
{
    return rc::gen::map(rc::gen::resize(length / 2, rc::gen::container<std::vector<std::vector<Event>>>(genChunk())),
                        [](const std::vector<std::vector<Event>>& chunks) {
                            std::vector<Event> events;
                            for (const std::vector<Event>& chunk : chunks)
                                events.insert(events.end(), chunk.begin(), chunk.end());
                            return events;
                        });
}

// ---- The designer and the checks -------------------------------------------

// The circuits each sequence starts with: A open, with three straights in
// a row, B with a corner and a straight, C empty.
const char* const kCircuitA = "20261201000003";
const char* const kCircuitB = "20261201000002";
const char* const kCircuitC = "20261201000001";

constexpr float kFrame = 1.0f / 60.0f;
// Time after a release in which the trash may still be fading and a thrown
// part vanishing (0.2 s and 0.4 s), seconds.
constexpr float kSettleTime = 0.5f;

// What the board shows of one part.
struct Shown
{
    TolvPartSprite* part = nullptr;
    CircuitPartRecord record;
};

inline bool sameRecords(const std::vector<CircuitPartRecord>& a, const std::vector<CircuitPartRecord>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // The store keeps floats widened to doubles; the board's floats
        // compare exactly.
        if (a[i].type != b[i].type || static_cast<float>(a[i].x) != static_cast<float>(b[i].x) ||
            static_cast<float>(a[i].y) != static_cast<float>(b[i].y) ||
            static_cast<int>(a[i].rot) != static_cast<int>(b[i].rot))
            return false;
    }
    return true;
}

inline std::string describe(const std::vector<CircuitPartRecord>& records)
{
    std::ostringstream text;
    text << records.size() << " parts [";
    for (size_t i = 0; i < records.size(); ++i)
        text << (i ? " " : "") << records[i].type << "@" << records[i].x << "," << records[i].y << "r"
             << records[i].rot;
    return text.str() + "]";
}

inline bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline std::string texturePath(kiln::Sprite* sprite)
{
    return sprite && sprite->getTexture() ? sprite->getTexture()->getPath() : std::string();
}

// Whether a node and every ancestor is visible.
inline bool shownOnScreen(kiln::Node* node)
{
    for (; node; node = node->getParent())
    {
        if (!node->isVisible())
            return false;
    }
    return true;
}

inline void collect(kiln::Node* node, const std::function<void(kiln::Node*)>& visit)
{
    visit(node);
    for (kiln::Node* child : node->getChildren())
        collect(child, visit);
}

// Runs a sequence on a fresh designer, checking after every event; the
// first failure, with the event it followed, or empty.
class Driver
{
public:
    explicit Driver(AppHarness& app)
        : _app(app)
    {
    }

    // The preferences the designer starts with: three straights laid end
    // to end (they are 60 points long), a corner and a straight apart.
    static std::string preferences()
    {
        const std::string a = "[{\"rot\":0,\"type\":1,\"x\":900,\"y\":760},{\"rot\":0,\"type\":1,\"x\":960,"
                              "\"y\":760},{\"rot\":0,\"type\":1,\"x\":1020,\"y\":760}]";
        const std::string b = "[{\"rot\":0,\"type\":2,\"x\":1000,\"y\":600},{\"rot\":90,\"type\":1,\"x\":1200,"
                              "\"y\":900}]";
        const std::string list = std::string("[{\"id\":\"") + kCircuitA + "\",\"name\":\"A\"},{\"id\":\"" +
                                 kCircuitB + "\",\"name\":\"B\"},{\"id\":\"" + kCircuitC + "\",\"name\":\"C\"}]";
        return "<key>open</key><true/><key>Help</key><integer>1</integer><key>load</key><string>" +
               std::string(kCircuitA) + "</string><key>savelist</key><string>" + list + "</string><key>" +
               kCircuitA + "</key><string>" + a + "</string><key>" + kCircuitB + "</key><string>" + b +
               "</string><key>" + kCircuitC + "</key><string>[]</string>";
    }

    // The menu from fully open to its bar, as a user's first tap does, and
    // the model's first look at what is stored.
    std::string begin()
    {
        _scene = _app.scene();
        // The designer's clock runs with the stepped frames, so that a wheel
        // burst ends after its quiet in frames, whatever the machine's speed.
        _app.useSteppedClock();
        if (!_scene || !_scene->boardView())
            return "the designer has no board";
        timeval real = {};
        gettimeofday(&real, nullptr);
        _clock = {real.tv_sec + 100, 0};
        _scene->setClock([this] { return _clock; });
        // Before any new circuit's picture waits for its listing: a scene
        // made clears the pictures no circuit lists.
        _reloaded.scene();
        step();
        kiln::Sprite* settings = spriteShowing("res/other_setting.png");
        if (settings)
        {
            _app.click(worldOf(settings));
            step();
        }
        waitFor(1.0f);
        for (const std::string& id : storedIds())
            _expected[id] = stored(id);
        _openId = storedString("load");
        if (_openId != kCircuitA)
            return "the designer did not open circuit A at start";
        _expected[_openId] = stored(_openId);
        _storedAtOpen[_openId] = storedString(_openId);
        _lastRest = shownParts();
        _lastShown = records(_lastRest);
        return check("start");
    }

    std::string run(const std::vector<Event>& events)
    {
        std::string failure = begin();
        for (size_t i = 0; failure.empty() && i < events.size(); ++i)
        {
            std::ostringstream what;
            what << "event " << i << " " << events[i];
            failure = apply(events[i]);
            if (failure.empty())
                failure = check(what.str());
            else
                failure = what.str() + ": " + failure;
        }
        if (failure.empty())
        {
            // The last gesture ends, and time lets everything settle.
            if (_buttonDown)
                failure = apply(release());
            waitFor(1.0f);
            if (failure.empty())
                failure = check("the end (released, 1 s later)");
        }
        return failure;
    }

private:
    // ---- Time and input --------------------------------------------------

    void step(float dt = kFrame)
    {
        // What the board shows just before each frame: the last of these
        // before the list takes the board is what it showed then.
        if (_scene && !listShown())
            _lastShown = records(shownParts());
        _app.step(dt);
        if (_scene && !listShown())
            noteShownView();
        const long long micros = static_cast<long long>(_clock.tv_sec) * 1000000 + _clock.tv_usec +
                                 static_cast<long long>(dt * 1e6 + 0.5);
        _clock.tv_sec = static_cast<time_t>(micros / 1000000);
        _clock.tv_usec = static_cast<suseconds_t>(micros % 1000000);
        _sinceRelease += dt;
        _sinceWheel += dt;
    }

    // KILN_GESTURE_WHEEL_ONLY_AT_REST set: the wheel is never turned while
    // the button is down, nor pressed while a wheel burst may still open
    // the list, so that what else fails shows past the faults of a gesture
    // the list ends.
    static bool wheelOnlyAtRest() { return std::getenv("KILN_GESTURE_WHEEL_ONLY_AT_REST") != nullptr; }

    void waitFor(float seconds)
    {
        for (float passed = 0.0f; passed < seconds - 1e-4f; passed += kFrame)
            step();
    }

    static Vec2 inWindow(Vec2 point)
    {
        return Vec2(std::max(1.0f, std::min(point.x, 1023.0f)), std::max(1.0f, std::min(point.y, 767.0f)));
    }

    static Vec2 worldOf(kiln::Node* node)
    {
        return node->getParent() ? node->getParent()->convertToWorldSpace(node->getPosition()) : node->getPosition();
    }

    // The first sprite on screen showing the image (a file below res/).
    kiln::Sprite* spriteShowing(const std::string& image)
    {
        kiln::Sprite* found = nullptr;
        collect(_app.runningScene(), [&](kiln::Node* node) {
            auto* sprite = dynamic_cast<kiln::Sprite*>(node);
            if (!found && sprite && !dynamic_cast<TolvPartSprite*>(node) && endsWith(texturePath(sprite), image) &&
                shownOnScreen(sprite))
                found = sprite;
        });
        return found;
    }

    // The board's trash: a trash sprite not inside a scroll view (the
    // list has a trash of its own).
    kiln::Sprite* boardTrash()
    {
        kiln::Sprite* found = nullptr;
        collect(_app.runningScene(), [&](kiln::Node* node) {
            auto* sprite = dynamic_cast<kiln::Sprite*>(node);
            if (found || !sprite || dynamic_cast<TolvPartSprite*>(node))
                return;
            const std::string path = texturePath(sprite);
            if (path.find("res/common_deleat_") == std::string::npos)
                return;
            for (kiln::Node* up = node->getParent(); up; up = up->getParent())
            {
                if (dynamic_cast<kiln::extension::ScrollView*>(up))
                    return;
            }
            found = sprite;
        });
        return found;
    }

    std::vector<TolvLoadSprite*> entriesInWindow()
    {
        std::vector<TolvLoadSprite*> entries;
        collect(_app.runningScene(), [&](kiln::Node* node) {
            auto* entry = dynamic_cast<TolvLoadSprite*>(node);
            if (!entry || !shownOnScreen(entry))
                return;
            const Vec2 at = worldOf(entry);
            if (at.x > 0 && at.x < 1024 && at.y > 0 && at.y < 768)
                entries.push_back(entry);
        });
        std::sort(entries.begin(), entries.end(),
                  [](TolvLoadSprite* a, TolvLoadSprite* b) { return worldOf(a).x < worldOf(b).x; });
        return entries;
    }

    Vec2 pointOf(const Event& event)
    {
        const Vec2 point(static_cast<float>(event.x), static_cast<float>(event.y));
        switch (event.target)
        {
        case Target::Palette:
            if (TolvPartSprite* icon = _scene->sideMenu().paletteIcon(event.which % kSpriteTypeCount))
                return inWindow(worldOf(icon));
            return point;
        case Target::Part:
        {
            std::vector<Shown> parts = shownParts();
            std::vector<Vec2> pressable;
            for (const Shown& shown : parts)
            {
                const Vec2 at = worldOf(shown.part);
                if (at.x > 0 && at.x < 1024 && at.y > 0 && at.y < 768)
                    pressable.push_back(at);
            }
            if (pressable.empty())
                return point;
            return pressable[event.which % pressable.size()];
        }
        case Target::Point:
            return inWindow(point);
        case Target::Trash:
            if (kiln::Sprite* trash = boardTrash())
                return inWindow(worldOf(trash));
            return Vec2(512, 48);
        case Target::Strip:
            return Vec2(point.x, 700);
        case Target::Entry:
        {
            const std::vector<TolvLoadSprite*> entries = entriesInWindow();
            if (!entries.empty())
                return worldOf(entries[event.which % entries.size()]);
        }
            [[fallthrough]];
        case Target::NewCircuit:
            if (kiln::Sprite* button = spriteShowing("res/save_new.png"))
                return inWindow(worldOf(button));
            return point;
        case Target::Handle:
            if (kiln::Sprite* handle = spriteShowing("res/tab.png"))
                return inWindow(worldOf(handle));
            return point;
        case Target::Settings:
            if (kiln::Sprite* settings = spriteShowing("res/other_setting.png"))
                return inWindow(worldOf(settings));
            return point;
        case Target::Copy:
            if (kiln::Sprite* copy = spriteShowing("res/list_copy.png"))
                return inWindow(worldOf(copy));
            return point;
        case Target::Edge:
            switch (event.which % 4)
            {
            case 0: return Vec2(1023, point.y);
            case 1: return Vec2(1, point.y);
            case 2: return Vec2(point.x, 1);
            default: return Vec2(point.x, 767);
            }
        }
        return point;
    }

    // ---- What the board shows and what is stored ------------------------------

    bool listShown()
    {
        // The list's backdrop covers the board while the list is open.
        return _scene->savedList().isOpen();
    }

    static bool vanishing(TolvPartSprite* part)
    {
        return texturePath(part).find("res/common_deleat") != std::string::npos;
    }

    // The parts on the board in its order, leaving out those vanishing in
    // the trash.
    std::vector<Shown> shownParts()
    {
        std::vector<Shown> shown;
        kiln::extension::ScrollView* board = _scene->boardView();
        for (kiln::Node* child : board->getContainer()->getChildren())
        {
            auto* part = dynamic_cast<TolvPartSprite*>(child);
            if (!part || vanishing(part))
                continue;
            Shown one;
            one.part = part;
            one.record.type = part->spriteType;
            one.record.rot = part->getRotation();
            one.record.x = part->getPositionX();
            one.record.y = part->getPositionY();
            shown.push_back(one);
        }
        return shown;
    }

    static std::vector<CircuitPartRecord> records(const std::vector<Shown>& shown)
    {
        std::vector<CircuitPartRecord> list;
        for (const Shown& one : shown)
            list.push_back(one.record);
        return list;
    }

    static std::string storedString(const std::string& key)
    {
        return kiln::UserDefault::getInstance()->getStringForKey(key.c_str());
    }

    static std::vector<CircuitPartRecord> stored(const std::string& id)
    {
        return CircuitPartRecord::parse(storedString(id));
    }

    // The circuits the stored list names.
    static std::vector<std::string> storedIds()
    {
        std::vector<std::string> ids;
        const std::string list = storedString("savelist");
        for (size_t at = list.find("\"id\":\""); at != std::string::npos; at = list.find("\"id\":\"", at + 1))
            ids.push_back(list.substr(at + 6, 14));
        return ids;
    }

    // ---- The events ---------------------------------------------------------

    std::string apply(const Event& event)
    {
        switch (event.kind)
        {
        case Event::Press:
            if (_buttonDown || (wheelOnlyAtRest() && _sinceWheel < 0.4f))
                return std::string();
            beginGesture(pointOf(event));
            step();
            return std::string();
        case Event::MoveTo:
        {
            const Vec2 from = _pointer;
            const Vec2 to = pointOf(event);
            const int steps = std::max(1, event.steps);
            for (int i = 1; i <= steps; ++i)
            {
                _pointer = from + (to - from) * (static_cast<float>(i) / steps);
                _app.moveTo(_pointer);
                step();
                const std::string failure = checkMoving();
                if (!failure.empty())
                    return "move " + std::to_string(i) + ": " + failure;
            }
            return std::string();
        }
        case Event::MoveBy:
            _pointer = inWindow(_pointer + Vec2(static_cast<float>(event.x), static_cast<float>(event.y)));
            _app.moveTo(_pointer);
            step();
            return std::string();
        case Event::Release:
            if (!_buttonDown)
                return std::string();
            endGesture();
            step();
            return std::string();
        case Event::Tap:
        {
            if (_buttonDown)
                return std::string();
            const std::string before = storedString("load");
            const bool listWasOpen = listShown();
            beginGesture(pointOf(event));
            step();
            endGesture();
            step();
            // A new circuit is listed, and named the one to open, once its
            // picture is written.
            if (listWasOpen && !listShown())
                _app.stepUntil([&] { return storedString("load") != before; }, 5.0);
            return std::string();
        }
        case Event::Wheel:
            if (_buttonDown && wheelOnlyAtRest())
                return std::string();
            _sinceWheel = 0.0f;
            for (int i = 0; i < std::abs(event.which); ++i)
                _app.scrollHere(0.0f, event.which > 0 ? 1.0f : -1.0f);
            step();
            return std::string();
        case Event::Wait:
            waitFor(event.which / 1000.0f);
            return std::string();
        case Event::Alert:
            kiln::AlertQueue::getInstance()->push("A test alert", "Shown while the user works.");
            step();
            return std::string();
        case Event::Dismiss:
            _app.key(GLFW_KEY_ENTER);
            step();
            return std::string();
        }
        return std::string();
    }

    void beginGesture(Vec2 point)
    {
        _pointer = point;
        _buttonDown = true;
        _pressedOn = listShown() ? std::string() : _openId;
        _atPress = _expected[_openId];
        _paletteGesture = false;
        for (int kind = 0; kind < kSpriteTypeCount; ++kind)
        {
            TolvPartSprite* icon = _scene->sideMenu().paletteIcon(kind);
            if (icon && shownOnScreen(icon) && !listShown() && icon->containsWorldPoint(point))
                _paletteGesture = true;
        }
        _app.press(point);
    }

    void endGesture()
    {
        // The parts the user sees picked up, over the trash it sees open,
        // are thrown away by this release.
        _thrown.clear();
        kiln::Sprite* trash = boardTrash();
        if (trash && trash->getOpacity() > 0 && trash->getBoundingBox().containsPoint(_pointer) && !listShown())
        {
            for (const Shown& shown : shownParts())
            {
                if (shown.part->getOpacity() < 255)
                    _thrown.insert(shown.part);
            }
        }
        _buttonDown = false;
        _sinceRelease = 0.0f;
        _app.release();
    }

    // ---- The checks ------------------------------------------------------------

    // G3, after every move of the pointer.
    std::string checkMoving()
    {
        if (listShown())
            return std::string();
        const kiln::Size content = _scene->boardView()->getContentSize();
        for (const Shown& shown : shownParts())
        {
            const kiln::Rect box = shown.part->getBoundingBox();
            const float slack = 0.01f;
            if (box.getMinX() < -slack || box.getMinY() < -slack || box.getMaxX() > content.width + slack ||
                box.getMaxY() > content.height + slack)
            {
                std::ostringstream text;
                text << "G3: a part's box (" << box.getMinX() << ", " << box.getMinY() << ") - (" << box.getMaxX()
                     << ", " << box.getMaxY() << ") leaves the board's content " << content.width << " x "
                     << content.height;
                return text.str();
            }
        }
        return std::string();
    }

    std::string check(const std::string& after)
    {
        std::string failure = checkMoving();
        if (failure.empty())
            failure = checkRest();
        if (failure.empty())
            failure = checkStore();
        if (failure.empty())
            failure = checkThumbnails();
        if (failure.empty())
            failure = checkLinks();
        return failure.empty() ? failure : after + ": " + failure;
    }

    // G1: with the button up nothing of a gesture is left.
    std::string checkRest()
    {
        if (_buttonDown)
            return std::string();
        if (_app.heldTouches() != 0)
            return "G1: a touch is held with the button up";
        for (kiln::Node* child : _scene->getChildren())
        {
            if (dynamic_cast<TolvPartSprite*>(child))
                return "G1: a palette ghost is left on the scene with the button up";
        }
        if (_sinceRelease < kSettleTime)
            return std::string();
        kiln::Sprite* trash = boardTrash();
        if (trash && trash->getOpacity() > 0 && shownOnScreen(trash))
            return "G1: the trash is still shown " + std::to_string(_sinceRelease) + " s after the release" +
                   (listShown() ? " (over the list)" : "");
        if (!listShown())
        {
            if (!_scene->boardView()->isTouchEnabled())
                return "G1: the board does not scroll (its touch is off) with the button up";
            for (const Shown& shown : shownParts())
            {
                const kiln::Color3B colour = shown.part->getColor();
                if (shown.part->getOpacity() != 255 || colour != kiln::Color3B::WHITE)
                    return "G1: a part is left faded or tinted with the button up";
            }
        }
        return std::string();
    }

    // G2.
    std::string checkStore()
    {
        const bool open = !listShown();
        // The list opened: the board is taken from circuit _openId.
        if (_wasOpen && !open)
        {
            const std::vector<CircuitPartRecord> now = stored(_openId);
            if (_heldOnOpen())
            {
                // A gesture the list ended: kept as the board showed it, or
                // undone.
                if (!sameRecords(now, _lastShown) && !sameRecords(now, _atPress))
                    return "G2: the list took the board mid-gesture, and " + std::string(_openId) +
                           " stores " + describe(now) + ", neither what the board showed (" +
                           describe(_lastShown) + ") nor what it held before the gesture (" +
                           describe(_atPress) + ")";
            }
            else if (!sameRecords(now, _lastShown))
                return "G2: as the list opened " + _openId + " stores " + describe(now) + ", the board showed " +
                       describe(_lastShown);
            _expected[_openId] = now;
            _closedId = _openId;
            _lastRest.clear();
        }
        // A circuit opened from the list (or made new).
        if (!_wasOpen && open)
        {
            // A new circuit is named the one to open once its picture is
            // written, a few frames on.
            const std::string before = _openId;
            for (int frame = 0; frame < 180; ++frame)
            {
                const std::string load = storedString("load");
                if (load != before || sameRecords(records(shownParts()), stored(load)))
                    break;
                step();
            }
            _openId = storedString("load");
            _storedAtOpen[_openId] = storedString(_openId);
            if (!_expected.count(_openId))
                _expected[_openId] = stored(_openId);
            const std::vector<CircuitPartRecord> board = records(shownParts());
            if (!sameRecords(board, _expected[_openId]))
                return "G2: circuit " + _openId + " opened shows " + describe(board) + ", it stores " +
                       describe(_expected[_openId]);
            _lastRest = shownParts();
        }
        _wasOpen = open;

        // Circuits added or thrown away in the list are taken as the store
        // has them; every other circuit not on the board keeps what it had.
        const std::vector<std::string> ids = storedIds();
        for (const std::string& id : ids)
        {
            if (!_expected.count(id))
                _expected[id] = stored(id);
        }
        for (auto& [id, records] : _expected)
        {
            if (open && id == _openId)
                continue;
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                continue;
            const std::vector<CircuitPartRecord> now = stored(id);
            if (!sameRecords(now, records))
                return "G2: circuit " + id + ", not on the board, now stores " + describe(now) + " instead of " +
                       describe(records) + (id == _closedId ? " (the circuit the list last took)" : "");
        }
        if (!open)
            return std::string();

        const std::vector<Shown> shown = shownParts();
        _lastShown = records(shown);
        if (_buttonDown)
            return std::string();
        // At rest the store holds what the board shows.
        const std::vector<CircuitPartRecord> now = stored(_openId);
        if (!sameRecords(now, _lastShown))
            return "G2: the board shows " + describe(_lastShown) + " for " + _openId + ", which stores " +
                   describe(now);
        // Nothing lost but what was thrown, nothing new but one placed.
        std::set<TolvPartSprite*> before;
        for (const Shown& one : _lastRest)
            before.insert(one.part);
        std::set<TolvPartSprite*> after;
        for (const Shown& one : shown)
            after.insert(one.part);
        for (TolvPartSprite* part : before)
        {
            if (!after.count(part) && !_thrown.count(part))
                return "G2: a part of " + _openId + " is gone that the user did not throw away";
        }
        int added = 0;
        for (TolvPartSprite* part : after)
            added += before.count(part) == 0;
        if (added > 1 || (added == 1 && !_paletteGesture))
            return "G2: " + std::to_string(added) + " part(s) appeared on " + _openId +
                   " that the user did not place";
        _lastRest = shown;
        _held.clear();
        for (const Shown& one : shown)
            _held.pushBack(one.part);
        _expected[_openId] = now;
        _paletteGesture = false;
        return std::string();
    }

    bool _heldOnOpen() const { return _buttonDown && _pressedOn == _openId; }

    // G4: a thumbnail written shows what is stored: it matches one of the
    // pictures of the board taken at rest since what is stored last changed,
    // or what is stored drawn afresh at a view the circuit was shown at.
    std::string checkThumbnails()
    {
        if (!listShown())
        {
            takeRestPicture();
            return std::string();
        }
        for (auto& [id, pictures] : _pictures)
        {
            const std::string path = kiln::FileUtils::getInstance()->getWritablePath() + "screen/" + id + ".png";
            struct stat info = {};
            if (stat(path.c_str(), &info) != 0)
                continue;
            const long long stamp = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec +
                                    info.st_size;
            if (_thumbnailStamps[id] == stamp)
                continue;
            // A circuit thrown away from the list, or one not listed yet,
            // has no stored parts to show; its picture waits to go or to be
            // listed.
            const std::vector<std::string> listed = storedIds();
            if (std::find(listed.begin(), listed.end(), id) == listed.end())
                continue;
            // A circuit whose parts did not change while it was open may be
            // photographed at any view; only a change must show.
            if (_storedAtOpen.count(id) && _storedAtOpen[id] == storedString(id))
                continue;
            std::vector<uint8_t> written;
            int width = 0;
            int height = 0;
            if (!readPicture(path, written, width, height))
                continue;
            _thumbnailStamps[id] = stamp;
            // Only pictures of what is stored now tell what it shows.
            const std::string storedText = storedString(id);
            int bestDiffering = -1;
            int compared = 0;
            for (const Picture& picture : pictures)
            {
                if (picture.width != width || picture.height != height || picture.content != storedText)
                    continue;
                ++compared;
                const int differing = differingPixels(picture.pixels, written);
                if (bestDiffering < 0 || differing < bestDiffering)
                    bestDiffering = differing;
            }
            if (std::getenv("KILN_GESTURE_TRACE"))
                std::printf("thumbnail of %s compared: %d pixels differ\n", id.c_str(), bestDiffering);
            // The board may have been photographed at a view where it never
            // stood at rest long enough for a picture here (a zoom ended
            // while a part was pressed, a throw just before the list):
            // what is stored, drawn afresh at the views this circuit was
            // shown at, tells then.
            if (compared == 0 || bestDiffering > kPictureSlack)
            {
                const int afresh = differingFromStoredDrawnAfresh(id, written);
                bestDiffering = compared == 0 ? afresh : std::min(bestDiffering, afresh);
                ++compared;
            }
            if (bestDiffering > kPictureSlack)
                return "G4: the thumbnail of " + id + " shows something else than what is stored for it (" +
                       std::to_string(bestDiffering) + " pixels differ from the nearest of " +
                       std::to_string(compared) + " pictures of the stored circuit)";
        }
        return std::string();
    }

    struct View
    {
        float zoom = 1.0f;
        Vec2 offset;
        bool operator==(const View& other) const { return zoom == other.zoom && offset == other.offset; }
    };

    // The views, covering the window, at which the open circuit was shown
    // after a frame: the latest few, and those it stood still at for two
    // frames or more (a snapshot may be taken at one long after).
    void noteShownView()
    {
        // The one thing of the designer's own read here: the view of its
        // snapshot, which the rule leaves free (it may be taken while the
        // board glides); what the picture shows is judged against the store.
        if (TolvarunSceneProbe::boardSnapshot(*_scene))
        {
            const View taken{TolvarunSceneProbe::snapshotZoom(*_scene), TolvarunSceneProbe::snapshotOffset(*_scene)};
            std::vector<View>& snapped = _shownViews[TolvarunSceneProbe::snapshotCircuitId(*_scene)].snapped;
            if (snapped.empty() || !(snapped.back() == taken))
                snapped.push_back(taken);
            if (snapped.size() > 4)
                snapped.erase(snapped.begin());
        }
        kiln::extension::ScrollView* board = _scene->boardView();
        if (_openId.empty() || !boardCovers(board))
            return;
        const View view{board->getZoomScale(), board->getContentOffset()};
        auto keep = [&view](std::vector<View>& views, size_t most) {
            views.erase(std::remove(views.begin(), views.end(), view), views.end());
            views.push_back(view);
            if (views.size() > most)
                views.erase(views.begin());
        };
        ShownViews& shown = _shownViews[_openId];
        if (shown.latest.empty() || !(shown.latest.back() == view))
            keep(shown.latest, 4);
        else
            keep(shown.still, 8);
    }

    static bool boardCovers(kiln::extension::ScrollView* board)
    {
        const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
        const Vec2 offset = board->getContentOffset();
        const kiln::Size content = board->getContentSize();
        const float zoom = board->getZoomScale();
        return offset.x <= 0 && offset.x >= visible.width - content.width * zoom && offset.y <= 0 &&
               offset.y >= visible.height - content.height * zoom;
    }

    // The fewest pixels by which the thumbnail differs from the stored
    // circuit loaded on a board of its own and photographed at one of the
    // views it was shown at (or at zoom 1, centred, where it has no other).
    int differingFromStoredDrawnAfresh(const std::string& id, const std::vector<uint8_t>& written)
    {
        const ShownViews& shown = _shownViews[id];
        std::vector<View> views = shown.snapped;
        views.insert(views.end(), shown.still.begin(), shown.still.end());
        views.insert(views.end(), shown.latest.begin(), shown.latest.end());
        const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
        views.push_back(View{1.0f, Vec2(-0.5f * visible.width, -0.5f * visible.height)});
        _reloaded.loadStored(id);
        kiln::extension::ScrollView* board = _reloaded.scene()->boardView();
        int best = -1;
        for (const View& view : views)
        {
            board->setZoomScale(view.zoom);
            board->setContentOffset(view.offset, false);
            Picture picture;
            if (!photograph(board, picture))
                continue;
            const int differing = differingPixels(picture.pixels, written);
            if (best < 0 || differing < best)
                best = differing;
        }
        return best < 0 ? static_cast<int>(written.size() / 4) : best;
    }

    struct Picture
    {
        std::string content;
        Vec2 offset;
        float zoom = 0.0f;
        int width = 0;
        int height = 0;
        std::vector<uint8_t> pixels;
    };

    static constexpr int kPictureSlack = 40;

    static bool readPicture(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height)
    {
        kiln::Image* image = new kiln::Image();
        const bool read = image->initWithImageFile(path) &&
                          image->getRenderFormat() == kiln::Texture2D::PixelFormat::RGBA8888;
        if (read)
        {
            width = image->getWidth();
            height = image->getHeight();
            pixels.assign(image->getData(), image->getData() + image->getDataLen());
        }
        image->release();
        return read;
    }

    static int differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        if (a.size() != b.size())
            return static_cast<int>(a.size() / 4);
        int differing = 0;
        for (size_t i = 0; i + 3 < a.size(); i += 4)
        {
            for (size_t c = 0; c < 3; ++c)
            {
                if (std::abs(static_cast<int>(a[i + c]) - static_cast<int>(b[i + c])) > 24)
                {
                    ++differing;
                    break;
                }
            }
        }
        return differing;
    }

    // At rest, with the board covering the view, a picture of it as the
    // designer makes its thumbnails: the board's content at full size, then
    // scaled by 0.3125.
    void takeRestPicture()
    {
        kiln::extension::ScrollView* board = _scene->boardView();
        const Vec2 offset = board->getContentOffset();
        const float zoom = board->getZoomScale();
        const bool still = offset == _lastOffset && zoom == _lastZoom;
        _lastOffset = offset;
        _lastZoom = zoom;
        // Not while a part vanishes (a thrown part still shows for 0.4 s).
        if (_buttonDown || !still)
            return;
        if (!boardCovers(board))
            return;
        const std::string storedText = storedString(_openId);
        std::vector<Picture>& pictures = _pictures[_openId];
        if (!pictures.empty() && pictures.back().content != storedText)
            pictures.clear();
        for (const Picture& picture : pictures)
        {
            if (picture.offset == offset && picture.zoom == zoom)
                return;
        }
        for (kiln::Node* child : board->getContainer()->getChildren())
        {
            if (child->getNumberOfRunningActions() > 0)
                return;
        }
        Picture picture;
        picture.content = storedText;
        picture.offset = offset;
        picture.zoom = zoom;
        if (!photograph(board, picture))
            return;
        pictures.push_back(std::move(picture));
        if (pictures.size() > 6)
            pictures.erase(pictures.begin());
    }

    static bool photograph(kiln::extension::ScrollView* board, Picture& picture)
    {
        kiln::Director* director = kiln::Director::getInstance();
        const kiln::Size visible = director->getVisibleSize();
        auto* full = kiln::RenderTexture::create(static_cast<int>(visible.width), static_cast<int>(visible.height));
        if (!full)
            return false;
        full->beginWithClear(0, 0, 0, 0);
        board->getContainer()->visit(director->getRenderer(), board->getNodeToWorldTransform(),
                                     kiln::Node::FLAGS_TRANSFORM_DIRTY);
        full->end();
        director->getRenderer()->render();
        kiln::Sprite* sprite = full->getSprite();
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setScale(0.3125f);
        const kiln::Size size = sprite->getContentSize();
        auto* small = kiln::RenderTexture::create(static_cast<int>(static_cast<double>(size.width) * 0.3125),
                                                  static_cast<int>(static_cast<double>(size.height) * 0.3125));
        if (!small)
            return false;
        small->beginWithClear(0, 0, 0, 0);
        sprite->visit(director->getRenderer(), kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
        small->end();
        director->getRenderer()->render();
        kiln::Image* image = small->newImage(true);
        if (!image)
            return false;
        picture.width = image->getWidth();
        picture.height = image->getHeight();
        picture.pixels.assign(image->getData(), image->getData() + image->getDataLen());
        image->release();
        return true;
    }

    // G5: at rest the links are those a reload of what is stored makes.
    std::string checkLinks()
    {
        if (_buttonDown || listShown())
            return std::string();
        std::vector<TolvPartSprite*> live;
        for (const Shown& shown : shownParts())
            live.push_back(shown.part);
        const std::vector<int> onBoard = ReloadedBoard::linkTable(live);
        const std::vector<int> reloaded = ReloadedBoard::linkTable(_reloaded.loadStored(_openId));
        if (onBoard != reloaded)
            return "G5: links on the board:" + ReloadedBoard::describeTable(onBoard) +
                   "\nlinks a reload makes:" + ReloadedBoard::describeTable(reloaded);
        return std::string();
    }

    AppHarness& _app;
    TolvarunScene* _scene = nullptr;
    ReloadedBoard _reloaded;
    timeval _clock = {};

    // The user's hand.
    Vec2 _pointer = Vec2(512, 400);
    bool _buttonDown = false;
    float _sinceRelease = 10.0f;
    float _sinceWheel = 10.0f;
    // The circuit the current press began on (empty when the list was
    // open), what it stored then, and whether it began on the palette.
    std::string _pressedOn;
    std::vector<CircuitPartRecord> _atPress;
    bool _paletteGesture = false;
    std::set<TolvPartSprite*> _thrown;

    // The model: the circuit open, what each circuit stores as the user
    // left it, and the parts the board showed at the last rest (held so no
    // freed part's address comes back as a new one).
    std::string _openId;
    std::string _closedId;
    bool _wasOpen = true;
    std::map<std::string, std::vector<CircuitPartRecord>> _expected;
    std::vector<Shown> _lastRest;
    kiln::Vector<TolvPartSprite*> _held;
    std::vector<CircuitPartRecord> _lastShown;

    // Pictures of each circuit's board at rest since what it stores last
    // changed, and the thumbnails already compared.
    std::map<std::string, std::vector<Picture>> _pictures;
    std::map<std::string, long long> _thumbnailStamps;
    struct ShownViews
    {
        std::vector<View> latest;
        std::vector<View> still;
        std::vector<View> snapped;
    };
    std::map<std::string, ShownViews> _shownViews;
    // What each circuit stored when it was last opened from the list.
    std::map<std::string, std::string> _storedAtOpen;
    Vec2 _lastOffset;
    float _lastZoom = -1.0f;
};

// ---- One sequence in a child ----------------------------------------------

constexpr const char* kEventsVariable = "KILN_GESTURE_EVENTS";
constexpr const char* kChildTest = "BoardGestureChild.runsTheEventsItIsGiven";
constexpr const char* kFailureStart = "board gesture failure: ";
constexpr const char* kFailureEnd = "\nend of board gesture failure";

// Runs the events in a child on a fresh designer: the first failure, a
// crash of the app, or empty. `skipped` is set when the child could not
// start the app (no display).
inline std::string runInChild(const std::vector<Event>& events, bool* skipped = nullptr)
{
    char pattern[] = "/tmp/board-gesture-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        return "cannot write the events for the child";
    close(fd);
    {
        std::ofstream out(pattern);
        out << serialise(events);
    }
    const kiln::testing::ChildTestRun::Result result =
        kiln::testing::ChildTestRun::run({}, kChildTest, {{kEventsVariable, pattern}});
    std::remove(pattern);
    const std::string& output = result.output;
    // KILN_GESTURE_TRACE set: each child's events and outcome on standard
    // error, to follow a long shrink.
    if (std::getenv("KILN_GESTURE_TRACE"))
    {
        const size_t at = output.find(kFailureStart);
        std::fprintf(stderr, "child: %d events, status %d, signal %d: %s\n", static_cast<int>(events.size()),
                     result.status, result.signal,
                     at == std::string::npos ? "no failure line" : output.substr(at, 300).c_str());
        for (size_t line = output.find("thumbnail of "); line != std::string::npos;
             line = output.find("thumbnail of ", line + 1))
            std::fprintf(stderr, "  %s\n", output.substr(line, output.find('\n', line) - line).c_str());
        if (result.status != 0)
        {
            std::ostringstream text;
            text << events;
            std::fprintf(stderr, "  events: %s\n", text.str().c_str());
        }
    }
    const size_t start = output.find(kFailureStart);
    if (start != std::string::npos)
    {
        const size_t from = start + std::string(kFailureStart).size();
        const size_t end = output.find(kFailureEnd, from);
        return output.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    if (output.find("[  SKIPPED ]") != std::string::npos && output.find("[  PASSED  ] 0 tests") != std::string::npos)
    {
        if (skipped)
            *skipped = true;
        return std::string();
    }
    if (result.status == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos)
        return std::string();
    // The app fell over: its last words (a sanitizer's report starts with
    // its kind of error).
    std::string last = output.size() > 1500 ? output.substr(output.size() - 1500) : output;
    const size_t sanitizer = output.find("ERROR: AddressSanitizer");
    if (sanitizer != std::string::npos)
        last = output.substr(sanitizer, 600);
    return "the app did not stand (exit status " + std::to_string(result.status) + ", signal " +
           std::to_string(result.signal) + "):\n" + last;
}

} // namespace gesture
} // namespace testing
} // namespace tolvarun
