#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/Director.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "math/Vec2.h"

#include "BoardLinks.h"
#include "TolvarunScene.h"
#include "app/AppTestFixture.h"
#include "app/ReloadedBoard.h"
#include "support/BoardEnds.h"
#include "support/PropertyCheck.h"
#include "support/TolvarunSceneProbe.h"

using kiln::Vec2;
using Probe = TolvarunSceneProbe;
using tolvarun::testing::AppTestFixture;
using tolvarun::testing::ReloadedBoard;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
const char* const kCircuitId = "20261201000000";
const Vec2 kTrashCentre(512, 48);
// Presses land on parts whose centre shows on the board, below the palette
// strip of the menu resting at its bar.
const kiln::Rect kPressable(8, 8, 1008, 650);
const Vec2 kWheelAt(512, 300);
// Seconds a part press is held still before its first move: a brief press,
// the boundaries and insides of the part and chain pick-ups.
const float kHolds[] = {0.0f, 0.02f, 0.05f, 0.06f, 0.2f, 0.35f, 0.4f};
constexpr int kHoldCount = static_cast<int>(sizeof(kHolds) / sizeof(kHolds[0]));

// One move of the held pointer.
struct Move
{
    // Towards an end: the dragged part's end `mine` (0 fit A, 1 fit B) is
    // taken to the end `theirs` of part `target` (modulo the parts on the
    // board), off by (dx, dy) / 12 board units. Otherwise the pointer moves
    // by (dx, dy) points.
    bool aim = false;
    int target = 0;
    int mine = 0;
    int theirs = 0;
    int dx = 0;
    int dy = 0;
};

struct Gesture
{
    enum Kind
    {
        Palette,
        Part,
        Zoom,
    };
    Kind kind = Part;
    // Palette: the kind dropped; Part: the part pressed, modulo the parts
    // whose centre can be pressed.
    int which = 0;
    // Palette: where the first move takes the ghost: so that the part it
    // makes lies with an end near another's when `first` aims and there is
    // a part, else to the window point (x, y).
    int x = 0;
    int y = 0;
    Move first;
    // Part: index into kHolds.
    int hold = 0;
    // After the move that makes a dropped part, or after the hold.
    std::vector<Move> path;
    // The pointer goes to the trash before the release.
    bool toTrash = false;
    // Zoom: the board's zoom to wheel to, in tenths.
    int zoomTenths = 10;
};

std::ostream& operator<<(std::ostream& os, const Move& move)
{
    if (move.aim)
        return os << "aim(" << move.target << ", " << move.mine << ", " << move.theirs << ", " << move.dx << ", "
                  << move.dy << ")";
    return os << "by(" << move.dx << ", " << move.dy << ")";
}

std::ostream& operator<<(std::ostream& os, const Gesture& gesture)
{
    const auto path = [&os, &gesture] {
        os << "{";
        for (size_t i = 0; i < gesture.path.size(); ++i)
            os << (i ? ", " : "") << gesture.path[i];
        os << "}";
    };
    switch (gesture.kind)
    {
    case Gesture::Palette:
        os << "drop(" << gesture.which << ", " << gesture.x << ", " << gesture.y << ", " << gesture.first << ", ";
        path();
        return os << ")";
    case Gesture::Part:
        os << "press(" << gesture.which << ", " << gesture.hold << ", ";
        path();
        return os << ", " << (gesture.toTrash ? "true" : "false") << ")";
    case Gesture::Zoom:
        return os << "zoom(" << gesture.zoomTenths << ")";
    }
    return os;
}

// Shrunk sequences are kept as ordinary tests written in these terms.
Move by(int dx, int dy)
{
    Move move;
    move.dx = dx;
    move.dy = dy;
    return move;
}

Move aim(int target, int mine, int theirs, int dx, int dy)
{
    Move move = by(dx, dy);
    move.aim = true;
    move.target = target;
    move.mine = mine;
    move.theirs = theirs;
    return move;
}

Gesture drop(int kind, int x, int y, Move first, std::vector<Move> path)
{
    Gesture gesture;
    gesture.kind = Gesture::Palette;
    gesture.which = kind;
    gesture.x = x;
    gesture.y = y;
    gesture.first = first;
    gesture.path = std::move(path);
    return gesture;
}

Gesture press(int which, int hold, std::vector<Move> path, bool toTrash)
{
    Gesture gesture;
    gesture.kind = Gesture::Part;
    gesture.which = which;
    gesture.hold = hold;
    gesture.path = std::move(path);
    gesture.toTrash = toTrash;
    return gesture;
}

Gesture zoom(int tenths)
{
    Gesture gesture;
    gesture.kind = Gesture::Zoom;
    gesture.zoomTenths = tenths;
    return gesture;
}

// Uniform over lo ... hi - 1 whatever the size of the case (RapidCheck's
// small early sizes would keep to the first values); shrinks towards lo.
rc::Gen<int> uniform(int lo, int hi)
{
    return rc::gen::resize(100, rc::gen::inRange(lo, hi));
}

// Uniform over -limit ... limit; shrinks towards 0.
rc::Gen<int> aroundZero(int limit)
{
    return rc::gen::map(rc::gen::resize(100, rc::gen::arbitrary<int>()), [limit](int value) {
        return value % (limit + 1);
    });
}

rc::Gen<Move> genMove()
{
    return rc::gen::exec([] {
        Move move;
        move.aim = *rc::gen::weightedElement<bool>({{1, false}, {3, true}});
        move.target = *uniform(0, 16);
        move.mine = *uniform(0, 2);
        move.theirs = *uniform(0, 2);
        move.dx = *aroundZero(100);
        move.dy = *aroundZero(100);
        return move;
    });
}

rc::Gen<Gesture> genGesture()
{
    return rc::gen::exec([] {
        Gesture gesture;
        gesture.kind = *rc::gen::weightedElement<Gesture::Kind>(
            {{4, Gesture::Palette}, {4, Gesture::Part}, {1, Gesture::Zoom}});
        gesture.which = *uniform(0, kSpriteTypeCount * 2);
        gesture.x = *uniform(1, 1024);
        gesture.y = *uniform(1, 700);
        gesture.first = *genMove();
        gesture.hold = *uniform(0, kHoldCount);
        // Half the drops are released at once after the move that makes them.
        if (gesture.kind != Gesture::Palette || *rc::gen::element(false, true))
            gesture.path = *rc::gen::resize(6, rc::gen::container<std::vector<Move>>(genMove()));
        gesture.toTrash = *rc::gen::weightedElement<bool>({{5, false}, {1, true}});
        gesture.zoomTenths = *uniform(5, 21);
        return gesture;
    });
}

rc::Gen<std::vector<Gesture>> genSequence()
{
    return rc::gen::resize(14, rc::gen::container<std::vector<Gesture>>(genGesture()));
}

// The designer with a circuit open, driven gesture by gesture, every step a
// fixed frame and the scene's clock the test's; beside it a bare scene with
// a board of its own, on which what was saved is loaded afresh after every
// gesture.
class BoardLinksGestures : public AppTestFixture
{
protected:
    void SetUp() override
    {
        startLater();
        if (!started())
            return;
        scene = app().scene();
        ASSERT_NE(scene, nullptr);
        board = Probe::board(*scene);
        ASSERT_NE(board, nullptr);
        timeval real = {};
        gettimeofday(&real, nullptr);
        clock = {real.tv_sec + 100, 0};
        scene->setClock([this] { return clock; });
        openCircuit();
        Probe::list(*scene)->setTouchEnabled(false);
        Probe::currentId(*scene) = kCircuitId;
        reloaded = std::make_unique<tolvarun::testing::ReloadedBoard>();
    }

    void TearDown() override
    {
        // Before the director goes.
        reloaded.reset();
        AppTestFixture::TearDown();
    }

    void step(float dt = kFrame)
    {
        app().step(dt);
        const long long micros = static_cast<long long>(clock.tv_sec) * 1000000 + clock.tv_usec +
                                 static_cast<long long>(dt * 1e6 + 0.5);
        clock.tv_sec = static_cast<time_t>(micros / 1000000);
        clock.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    }

    // Time for what a gesture's end starts: the trash's fade and a thrown
    // part's vanishing.
    void settle()
    {
        for (int i = 0; i < 6; ++i)
            step(0.1f);
    }

    // An empty board at zoom 1, saved so, as after a new circuit.
    void resetBoard()
    {
        scene->circuitBoard().clearCircuit();
        settle();
        scene->boardChanged();
    }

    Vec2 inWindow(TolvPartSprite* part) { return part->getParent()->convertToWorldSpace(part->getPosition()); }

    static Vec2 inWindowBounds(Vec2 point)
    {
        return Vec2(std::max(1.0f, std::min(point.x, 1023.0f)), std::max(1.0f, std::min(point.y, 767.0f)));
    }

    // Where the pointer goes for a move: a plain step, or a step that takes
    // an end of the dragged part near another end.
    Vec2 pointerAfter(const Move& move, Vec2 pointer, TolvPartSprite* dragged)
    {
        const kiln::Vector<TolvPartSprite*>& parts = Probe::parts(*scene);
        if (!move.aim || !dragged || parts.size() < 2)
            return inWindowBounds(pointer + Vec2(static_cast<float>(move.dx), static_cast<float>(move.dy)));
        TolvPartSprite* target = parts.at(move.target % parts.size());
        if (target == dragged)
            target = parts.at((move.target + 1) % parts.size());
        const FitablePoint& mine = move.mine ? dragged->fitB : dragged->fitA;
        const FitablePoint& theirs = move.theirs ? target->fitB : target->fitA;
        const Vec2 goal = BoardEnds::onBoard(board, theirs) + offBy(move);
        return inWindowBounds(pointer + (goal - BoardEnds::onBoard(board, mine)) * board->getZoomScale());
    }

    static Vec2 offBy(const Move& move) { return Vec2(move.dx / 12.0f, move.dy / 12.0f); }

    // Where a palette drop's first move takes the ghost: a window point, or
    // where the part it makes (unturned) has its end `mine` near the end
    // aimed at.
    Vec2 firstPointer(const Gesture& gesture)
    {
        const kiln::Vector<TolvPartSprite*>& parts = Probe::parts(*scene);
        if (!gesture.first.aim || parts.empty())
            return Vec2(static_cast<float>(gesture.x), static_cast<float>(gesture.y));
        const Move& move = gesture.first;
        TolvPartSprite* target = parts.at(move.target % parts.size());
        const Vec2 goal = BoardEnds::onBoard(board, move.theirs ? target->fitB : target->fitA) + offBy(move);
        // Unparented and unmoved, its ends lie at their offsets from its centre.
        TolvPartSprite* part = TolvPartSprite::create(g_sParts[gesture.which % kSpriteTypeCount]);
        part->spriteType = static_cast<SpriteType>(gesture.which % kSpriteTypeCount);
        part->setFitPoints();
        const FitablePoint& mine = move.mine ? part->fitB : part->fitA;
        const Vec2 centre = goal - part->convertToWorldSpace(mine.position);
        return inWindowBounds(board->getContainer()->convertToWorldSpace(centre));
    }

    // Moves the pointer along the path, a frame each; whether the dragged
    // part or chain was snapped at any point.
    bool followPath(const std::vector<Move>& path, Vec2& pointer, TolvPartSprite* dragged)
    {
        bool snapped = false;
        for (const Move& move : path)
        {
            pointer = pointerAfter(move, pointer, dragged);
            app().moveTo(pointer);
            snapped = snapped || Probe::snapAnchor(*scene) != nullptr;
            step();
        }
        return snapped;
    }

    // What a gesture moved: its own parts, and whether a chain drag's were
    // moved as one (no snap came between).
    struct Outcome
    {
        std::set<TolvPartSprite*> own;
        std::vector<TolvPartSprite*> chain;
        bool chainRigid = false;
        std::string failure;
    };

    Outcome dropFromPalette(const Gesture& gesture)
    {
        Outcome outcome;
        TolvPartSprite* icon = scene->sideMenu().paletteIcon(gesture.which % kSpriteTypeCount);
        Vec2 pointer = icon->getParent()->convertToWorldSpace(icon->getPosition());
        const int before = static_cast<int>(Probe::parts(*scene).size());
        app().press(pointer);
        step();
        pointer = firstPointer(gesture);
        app().moveTo(pointer);
        step();
        // The move that makes the part.
        pointer += Vec2(1, 0);
        app().moveTo(pointer);
        step();
        followPath(gesture.path, pointer, Probe::droppedPart(*scene));
        app().release();
        step();
        const kiln::Vector<TolvPartSprite*>& parts = Probe::parts(*scene);
        for (int i = before; i < static_cast<int>(parts.size()); ++i)
            outcome.own.insert(parts.at(i));
        return outcome;
    }

    // The parts linked to `part`, through links in any number of steps.
    static std::set<TolvPartSprite*> joinedTo(TolvPartSprite* part)
    {
        std::set<TolvPartSprite*> joined = {part};
        std::vector<TolvPartSprite*> waiting = {part};
        while (!waiting.empty())
        {
            TolvPartSprite* next = waiting.back();
            waiting.pop_back();
            for (TolvPartSprite* neighbour : {next->fitA.linkedPart, next->fitB.linkedPart})
            {
                if (neighbour && joined.insert(neighbour).second)
                    waiting.push_back(neighbour);
            }
        }
        return joined;
    }

    Outcome pressPart(const Gesture& gesture)
    {
        Outcome outcome;
        std::vector<TolvPartSprite*> pressable;
        for (TolvPartSprite* part : Probe::parts(*scene))
        {
            if (kPressable.containsPoint(inWindow(part)))
                pressable.push_back(part);
        }
        if (pressable.empty())
            return outcome;
        Vec2 pointer = inWindow(pressable[gesture.which % pressable.size()]);
        app().press(pointer);
        TolvPartSprite* touched = Probe::touchedPart(*scene);
        if (touched)
            outcome.own.insert(touched);
        // Held still frame by frame, as a hand holds: a timer's first frame
        // only starts it, so one long step would pick nothing up.
        const float hold = kHolds[gesture.hold % kHoldCount];
        for (float held = 0.0f; held < hold; held += kFrame)
            step();
        if (touched && Probe::chainDragMode(*scene))
        {
            for (TolvPartSprite* member : Probe::chain(*scene))
                outcome.chain.push_back(member);
            outcome.own.insert(outcome.chain.begin(), outcome.chain.end());
            const std::set<TolvPartSprite*> picked(outcome.chain.begin(), outcome.chain.end());
            if (picked != joinedTo(touched) || picked.size() != outcome.chain.size())
                outcome.failure = "the chain picked up is not the parts joined to the one pressed";
        }
        const bool snapped = followPath(gesture.path, pointer, touched);
        outcome.chainRigid = !snapped;
        if (gesture.toTrash)
        {
            app().moveTo(kTrashCentre);
            step();
        }
        app().release();
        step();
        return outcome;
    }

    void wheelTo(int tenths)
    {
        for (int notches = 0; notches < 30; ++notches)
        {
            const float zoom = board->getZoomScale();
            if (std::fabs(zoom - tenths / 10.0f) < 0.05f)
                break;
            // A notch towards the user zooms in.
            app().scroll(kWheelAt, 0.0f, zoom < tenths / 10.0f ? -1.0f : 1.0f);
        }
        step(0.4f);
    }

    // L1 and L2 as a plain model of where the ends lie: a link joins two
    // ends lying against each other, two ends that lie against each other
    // and against no other are linked, and two ends lying against each
    // other are left apart only when one of them is linked to an end at
    // least as near. Ends 5 apart, or distances equal, give or take the
    // transforms' rounding decide nothing here.
    std::string checkEnds()
    {
        struct Seen
        {
            const FitablePoint* end;
            Vec2 at;
            Vec2 inward;
        };
        std::vector<Seen> ends;
        for (TolvPartSprite* part : Probe::parts(*scene))
        {
            for (const FitablePoint* end : {&part->fitA, &part->fitB})
            {
                const Vec2 at = BoardEnds::onBoard(board, *end);
                FitablePoint direction = *end;
                direction.position = end->directionPoint;
                ends.push_back({end, at, (BoardEnds::onBoard(board, direction) - at).getNormalized()});
            }
        }
        const float rounding = 1e-3f;
        const auto against = [&](const Seen& a, const Seen& b, bool surely) {
            if (a.end->owner == b.end->owner || a.inward.dot(b.inward) > -0.999f)
                return false;
            const float reach = BoardLinks::kLinkReach + (surely ? -rounding : rounding);
            return a.at.distance(b.at) < reach;
        };
        std::vector<int> partners(ends.size(), 0);
        for (size_t i = 0; i < ends.size(); ++i)
        {
            for (size_t j = 0; j < ends.size(); ++j)
                partners[i] += against(ends[i], ends[j], false);
        }
        // How far each end lies from the end it is linked to, if it lies
        // against it.
        std::vector<float> linkedAt(ends.size(), -1.0f);
        for (size_t i = 0; i < ends.size(); ++i)
        {
            for (size_t j = 0; j < ends.size(); ++j)
            {
                if (ends[i].end->linkedPart == ends[j].end->owner && ends[j].end->linkedPart == ends[i].end->owner &&
                    against(ends[i], ends[j], false))
                    linkedAt[i] = ends[i].at.distance(ends[j].at);
            }
        }
        for (size_t i = 0; i < ends.size(); ++i)
        {
            bool lying = false;
            for (size_t j = 0; j < ends.size(); ++j)
            {
                const bool linked = ends[i].end->linkedPart == ends[j].end->owner &&
                                    ends[j].end->linkedPart == ends[i].end->owner;
                if (linked && against(ends[i], ends[j], false))
                    lying = true;
                if (against(ends[i], ends[j], true) && partners[i] == 1 && partners[j] == 1)
                {
                    if (!linked)
                        return "end " + std::to_string(i) + " lies against end " + std::to_string(j) +
                               " alone and is not linked to it";
                }
                if (!linked && against(ends[i], ends[j], true))
                {
                    const float apart = ends[i].at.distance(ends[j].at) + rounding;
                    const auto nearer = [apart](float at) { return at >= 0.0f && at <= apart; };
                    if (!nearer(linkedAt[i]) && !nearer(linkedAt[j]))
                        return "end " + std::to_string(i) + " lies against end " + std::to_string(j) +
                               " and neither is linked to an end as near";
                }
            }
            if (ends[i].end->linkedPart && !lying)
                return "end " + std::to_string(i) + " is linked to a part none of whose ends it lies against";
        }
        return std::string();
    }

    // After a gesture: nothing is under way, the links are those a fresh
    // load of what was saved makes (and lie where the model says), and the
    // parts not the gesture's own stayed as they were.
    std::string checkAfter(const Outcome& outcome, const std::map<TolvPartSprite*, std::pair<Vec2, float>>& before)
    {
        if (!outcome.failure.empty())
            return outcome.failure;
        if (Probe::touchedPart(*scene) || Probe::paletteGhost(*scene) || Probe::droppedPart(*scene) ||
            Probe::chainDragMode(*scene) || Probe::snapAnchor(*scene))
            return "a gesture is still under way after its release";
        const kiln::Vector<TolvPartSprite*>& parts = Probe::parts(*scene);
        const std::vector<int> live = ReloadedBoard::linkTable(parts);

        const kiln::Vector<TolvPartSprite*>& loaded = reloaded->loadStored(kCircuitId);
        if (loaded.size() != parts.size())
            return "the saved circuit has " + std::to_string(loaded.size()) + " parts, the board " +
                   std::to_string(parts.size());
        for (int i = 0; i < static_cast<int>(parts.size()); ++i)
        {
            TolvPartSprite* shown = parts.at(i);
            TolvPartSprite* saved = loaded.at(i);
            if (shown->getPosition() != saved->getPosition() || shown->getRotation() != saved->getRotation() ||
                shown->spriteType != saved->spriteType)
                return "part " + std::to_string(i) + " was not saved as it lies";
        }
        const std::vector<int> fresh = ReloadedBoard::linkTable(loaded);
        if (live != fresh)
            return "links on the board:" + ReloadedBoard::describeTable(live) +
                   "\nlinks a load makes:" + ReloadedBoard::describeTable(fresh);
        const std::string ends = checkEnds();
        if (!ends.empty())
            return ends;

        for (const auto& [part, where] : before)
        {
            const bool mine = outcome.own.count(part) != 0;
            if (!parts.contains(part))
            {
                if (!mine)
                    return "a part the gesture did not hold left the board";
                continue;
            }
            if (!mine && (part->getPosition() != where.first || part->getRotation() != where.second))
                return "a part the gesture did not hold moved";
        }
        if (outcome.chainRigid && outcome.chain.size() > 1)
        {
            TolvPartSprite* first = outcome.chain.front();
            if (!parts.contains(first))
                return std::string();
            const Vec2 moved = first->getPosition() - before.at(first).first;
            for (TolvPartSprite* member : outcome.chain)
            {
                const Vec2 by = member->getPosition() - before.at(member).first;
                if (by.distance(moved) > 0.01f || member->getRotation() != before.at(member).second)
                    return "the chain did not move as one";
            }
        }
        return std::string();
    }

    // Runs the gestures on an empty board, checking after each; the first
    // failure, with the gesture it followed, or empty.
    std::string run(const std::vector<Gesture>& gestures)
    {
        resetBoard();
        for (size_t i = 0; i < gestures.size(); ++i)
        {
            const Gesture& gesture = gestures[i];
            // Held, so that a part freed by the gesture cannot come back
            // under its address as a new one.
            const kiln::Vector<TolvPartSprite*> held = Probe::parts(*scene);
            std::map<TolvPartSprite*, std::pair<Vec2, float>> before;
            for (TolvPartSprite* part : held)
                before[part] = {part->getPosition(), part->getRotation()};
            Outcome outcome;
            switch (gesture.kind)
            {
            case Gesture::Palette:
                outcome = dropFromPalette(gesture);
                break;
            case Gesture::Part:
                outcome = pressPart(gesture);
                break;
            case Gesture::Zoom:
                wheelTo(gesture.zoomTenths);
                break;
            }
            settle();
            const std::string failure = checkAfter(outcome, before);
            if (!failure.empty())
            {
                std::ostringstream text;
                text << "after gesture " << i << " " << gesture << ": " << failure;
                return text.str();
            }
        }
        return std::string();
    }

    TolvarunScene* scene = nullptr;
    kiln::extension::ScrollView* board = nullptr;
    // The same circuit as stored, loaded afresh.
    std::unique_ptr<tolvarun::testing::ReloadedBoard> reloaded;
    timeval clock = {};
};

// The property's generated sequences, and the cases it found kept as they
// were shrunk.
class GLBoardLinksProperty : public BoardLinksGestures
{
};
class GLBoardLinks : public BoardLinksGestures
{
};

// Sequences under `make test`; `make props` runs many times more.
constexpr int kSequences = 30;

TEST_F(GLBoardLinksProperty, everyGestureLeavesTheLinksALoadMakes)
{
    kiln::testing::checkProperty(kSequences, [this] {
        const std::string failure = run(*genSequence());
        if (!failure.empty())
            RC_FAIL(failure);
    });
}

TEST_F(GLBoardLinks, aDropReleasedAtOnceAgainstAnEndIsLinkedToIt)
{
    // Before every gesture's end linked the ends lying together, a drop
    // released after the move that made it was linked to nothing.
    EXPECT_EQ(run({drop(0, 1, 1, aim(0, 0, 0, 0, 0), {}), drop(0, 1, 1, aim(0, 0, 1, 0, 0), {})}), "");
    // At any zoom: the ends are measured in the board's own space.
    for (int tenths : {5, 13, 20})
    {
        SCOPED_TRACE(tenths);
        EXPECT_EQ(run({zoom(tenths), drop(1, 400, 300, by(0, 0), {}), drop(1, 1, 1, aim(0, 0, 1, 30, -20), {})}), "");
    }
}

TEST_F(GLBoardLinks, aTapTurnKeepsNoLinkItsEndTurnedAwayFrom)
{
    // Found with the part's release left without its linking: the turned
    // part kept its link to an end it no longer lay against.
    EXPECT_EQ(run({drop(0, 64, 7, by(0, 0), {}), drop(0, 1, 1, aim(0, 1, 0, 0, 0), {}), press(0, 0, {}, false)}), "");
}

TEST_F(GLBoardLinks, aChainDragTakesThePartsJoinedExactlyNotOneLyingNearTheirJoint)
{
    // S2 dropped first, then S0, then S1 snapped onto S0's fit B; S2
    // is dragged over S1 until its fit A lies 4.24 from the joint (3, 3
    // off S1's fit A, facing the same way). Linking the earliest end first
    // gave S0's fit B to S2 and held S0 apart from S1.
    const int straight = 1;
    ASSERT_EQ(run({drop(straight, 250, 200, by(0, 0), {}), drop(straight, 400, 420, by(0, 0), {}),
                   drop(straight, 1, 1, aim(1, 0, 1, 0, 0), {aim(1, 0, 1, 12, 12)}),
                   press(0, 3, {aim(2, 0, 0, 36, 36)}, false)}),
              "");
    const kiln::Vector<TolvPartSprite*>& parts = Probe::parts(*scene);
    ASSERT_EQ(parts.size(), 3u);
    TolvPartSprite* s2 = parts.at(0);
    TolvPartSprite* s0 = parts.at(1);
    TolvPartSprite* s1 = parts.at(2);
    const Vec2 joint = BoardEnds::onBoard(board, s0->fitB);
    ASSERT_LT(joint.distance(BoardEnds::onBoard(board, s1->fitA)), 0.01f);
    // The pointer goes by whole pixels: about 4.24, within reach.
    const float s2Off = joint.distance(BoardEnds::onBoard(board, s2->fitA));
    ASSERT_GT(s2Off, 3.0f);
    ASSERT_LT(s2Off, BoardLinks::kLinkReach);
    EXPECT_EQ(s0->fitB.linkedPart, s1);
    EXPECT_EQ(s1->fitA.linkedPart, s0);
    EXPECT_EQ(s2->fitA.linkedPart, nullptr);

    const Vec2 s1Before = s1->getPosition();
    const Vec2 s2Before = s2->getPosition();
    const Vec2 s0Before = s0->getPosition();
    const Outcome outcome = pressPart(press(1, 6, {by(0, -80)}, false));
    settle();
    const std::vector<TolvPartSprite*> expected = {s0, s1};
    EXPECT_EQ(outcome.chain, expected);
    const Vec2 moved = s0->getPosition() - s0Before;
    EXPECT_GT(moved.length(), 40.0f);
    EXPECT_LT((s1->getPosition() - s1Before).distance(moved), 0.01f);
    EXPECT_EQ(s2->getPosition(), s2Before);
    EXPECT_EQ(s0->fitB.linkedPart, s1);
    EXPECT_EQ(s2->fitA.linkedPart, nullptr);
}

} // namespace
