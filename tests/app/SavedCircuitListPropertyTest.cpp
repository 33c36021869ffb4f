#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "2d/Sprite.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "platform/FileUtils.h"
#include "support/PropertyCheck.h"
#include "support/TolvarunSceneProbe.h"

#include "TolvarunScene.h"
#include "app/AppTestFixture.h"
#include "app/CircuitPictures.h"

using kiln::Vec2;
using P = TolvarunSceneProbe;
using tolvarun::testing::AppHarness;

namespace {

constexpr float kDesignWidth = 1024.0f;
constexpr float kDesignHeight = 768.0f;
constexpr float kFrame = 1.0f / 60.0f;
// The list's layout, as the user sees it: the newest entry in the middle,
// each older one 380 further right, the strip ending 50 past the last
// entry's right edge (entries are 320 wide).
constexpr float kSpacing = 380.0f;
constexpr float kEndPastLastCentre = 160.0f + 50.0f;
// A throw's gap is closed, and the strip fitted, within this long.
constexpr float kThrowSettles = 0.45f;

// The stored circuits a case starts from.
struct StartingStore
{
    // Whether each listed circuit, newest first, holds parts.
    std::vector<bool> withParts;
    // The circuit to open at start: -1 none, an index of withParts, or
    // withParts.size() for one with parts that the list does not hold.
    int load = -1;
};

void showValue(const StartingStore& store, std::ostream& os)
{
    os << "circuits ";
    for (bool parts : store.withParts)
        os << (parts ? 'P' : '0');
    os << " load " << store.load;
}

// One gesture at any moment, then some frames: a throw ('t'), a pull that
// springs back showing the buttons ('u'), a pull and the copy button ('c'),
// an entry tapped ('o'), the new-circuit button ('n'), the wheel turned
// all the way out ('W') or a few notches either way ('w'), a swipe of the
// list ('s'), a tap on the backdrop or the board ('p'), and time passing
// ('d'). `pick` chooses the entry, the notches, the direction or the time.
struct ListGesture
{
    char kind = 'd';
    int pick = 0;
    int frames = 0;
};

void showValue(const ListGesture& gesture, std::ostream& os)
{
    os << gesture.kind << gesture.pick << "+" << gesture.frames;
}

std::string circuitId(int index)
{
    return "202601011200" + std::string(index < 10 ? "0" : "") + std::to_string(index);
}

// Three straight parts about the board's middle, which every view of the
// board shows, however the wheel or a double tap zooms it.
const char* const kParts = "[{\"rot\":0,\"type\":1,\"x\":900,\"y\":768},{\"rot\":0,\"type\":1,\"x\":1020,\"y\":768},"
                           "{\"rot\":0,\"type\":1,\"x\":1140,\"y\":768}]";

std::string preferencesOf(const StartingStore& store)
{
    std::string list;
    std::string circuits;
    const int count = static_cast<int>(store.withParts.size());
    for (int i = 0; i <= count; ++i)
    {
        // The unlisted one, last, holds parts too.
        if (i == count ? store.load == count : store.withParts[i])
            circuits += "<key>" + circuitId(i) + "</key><string>" + kParts + "</string>";
        if (i < count)
            list += std::string(list.empty() ? "" : ",") + "{\"id\":\"" + circuitId(i) + "\",\"name\":\"c" +
                    std::to_string(i) + "\"}";
    }
    std::string preferences = "<key>open</key><true/><key>Help</key><integer>1</integer><key>savelist</key><string>[" +
                              list + "]</string>" + circuits;
    if (store.load >= 0)
        preferences += "<key>load</key><string>" + circuitId(store.load) + "</string>";
    return preferences;
}

rc::Gen<StartingStore> startingStores()
{
    return rc::gen::exec([] {
        StartingStore store;
        store.withParts = *rc::gen::container<std::vector<bool>>(*rc::gen::inRange(1, 6), rc::gen::arbitrary<bool>());
        // None (the list shows at start), a listed one, or one the list does
        // not hold, the store a hand or damage left, each as often.
        const int count = static_cast<int>(store.withParts.size());
        store.load = *rc::gen::oneOf(rc::gen::just(-1), rc::gen::inRange(0, count), rc::gen::just(count));
        return store;
    });
}

rc::Gen<std::vector<ListGesture>> listGestures()
{
    return rc::gen::container<std::vector<ListGesture>>(
        *rc::gen::inRange(4, 16),
        rc::gen::build<ListGesture>(
            rc::gen::set(&ListGesture::kind, rc::gen::element('t', 't', 't', 'u', 'c', 'c', 'c', 'o', 'o', 'n', 'n', 'W',
                                                              'W', 'W', 'w', 's', 'p', 'd', 'd')),
            rc::gen::set(&ListGesture::pick, rc::gen::inRange(0, 16)),
            rc::gen::set(&ListGesture::frames, rc::gen::inRange(0, 4))));
}

// The designer driven through its window by generated gestures, with what
// the user may expect of the list and the pictures checked after each.
class GLSavedCircuitListProperty : public tolvarun::testing::AppTestFixture
{
protected:
    void run(const StartingStore& store, const std::vector<ListGesture>& gestures)
    {
        // One designer at a time: a case that failed leaves its own running.
        stop();
        AppHarness::Options options;
        options.preferences = preferencesOf(store);
        start(options);
        RC_PRE(started());
        scene = app().scene();
        tolvarun::testing::driveClockByFrames(*scene);
        withParts.clear();
        for (size_t i = 0; i < store.withParts.size(); ++i)
            withParts[circuitId(static_cast<int>(i))] = store.withParts[i];
        if (store.load == static_cast<int>(store.withParts.size()))
            withParts[circuitId(store.load)] = true;
        pictures.clear();
        clock = 0.0f;
        thrownAt = -10.0f;

        // The sheet out of the way, as closing it leaves it.
        if (P::listOpen(*scene))
            hideSheet();
        else
            scene->sideMenu().openMenuBar(true);
        advance(1.0f);
        check();

        for (const ListGesture& gesture : gestures)
        {
            perform(gesture);
            for (int frame = 0; frame < gesture.frames; ++frame)
                step();
            check();
        }

        // At rest, the far end of the list shows its last entry whole.
        advance(3.0f);
        check();
        RC_ASSERT(settled());
        if (!P::listOpen(*scene))
        {
            // Out from any zoom, 2 at most.
            wheel(30);
            advance(0.6f);
        }
        RC_ASSERT(P::listOpen(*scene));
        hideSheet();
        for (int swipe = 0; swipe < 6; ++swipe)
        {
            app().drag(Vec2(1000, 640), Vec2(40, 640), 8);
            clock += 8 * kFrame;
            advance(0.3f);
        }
        advance(3.0f);
        check();
        const auto& entries = P::entries(*scene);
        if (!entries.empty())
        {
            const float shownX = entries.back()->getPositionX() + P::list(*scene)->getContentOffset().x;
            RC_ASSERT(shownX - 160.0f >= -0.5f);
            RC_ASSERT(shownX + 160.0f <= kDesignWidth + 0.5f);
        }
        stop();
    }

private:
    void step()
    {
        app().step();
        clock += kFrame;
    }

    void advance(float seconds)
    {
        for (float done = 0.0f; done < seconds; done += kFrame)
            step();
    }

    void hideSheet()
    {
        kiln::Sprite* sheet = P::tabBase(*scene);
        sheet->stopAllActions();
        sheet->setPositionY(kDesignHeight + sheet->getContentSize().height / 2);
    }

    void wheel(int notchesOut)
    {
        for (int notch = 0; notch < std::abs(notchesOut); ++notch)
            app().scroll(Vec2(300, 600), 0.0f, notchesOut > 0 ? 1.0f : -1.0f);
    }

    // Picked up on the first move, up by `up` on the second, let go at once.
    void quickPull(Vec2 at, float up)
    {
        app().press(at);
        app().moveTo(at + Vec2(0, 20));
        step();
        app().moveTo(at + Vec2(0, up));
        step();
        app().release(at + Vec2(0, up));
    }

    // The window point of an entry the hand can reach (its middle in the
    // window, the entry partly out of view or sliding), chosen by `pick`;
    // false with none.
    bool entryInView(int pick, Vec2* at)
    {
        std::vector<Vec2> shown;
        const float offset = P::list(*scene)->getContentOffset().x;
        for (TolvLoadSprite* entry : P::entries(*scene))
        {
            const float x = entry->getPositionX() + offset;
            if (x >= 40.0f && x <= kDesignWidth - 40.0f)
                shown.push_back(Vec2(x, kDesignHeight / 2));
        }
        if (shown.empty())
            return false;
        *at = shown[static_cast<size_t>(pick) % shown.size()];
        return true;
    }

    void perform(const ListGesture& gesture)
    {
        const bool listOpen = P::listOpen(*scene);
        Vec2 at;
        switch (gesture.kind)
        {
        case 't':
            if (listOpen && entryInView(gesture.pick, &at))
            {
                const int64_t before = P::entries(*scene).size();
                quickPull(at, 340);
                if (P::entries(*scene).size() < before)
                    thrownAt = clock;
            }
            break;
        case 'u':
            if (listOpen && entryInView(gesture.pick, &at))
                quickPull(at, 120);
            break;
        case 'c':
            if (listOpen && entryInView(gesture.pick, &at))
            {
                quickPull(at, 120);
                step();
                kiln::Sprite* copy = P::copyButton(*scene);
                TolvLoadSprite* source = P::selectedEntry(*scene);
                if (copy && source)
                {
                    const std::string sourceId = source->circuitId;
                    app().click(copy->getPosition() + P::list(*scene)->getContentOffset());
                    clock += kFrame;
                    learnNewCircuit(withParts[sourceId]);
                }
            }
            break;
        case 'o':
            if (listOpen && entryInView(gesture.pick, &at))
            {
                app().click(at);
                clock += kFrame;
            }
            break;
        case 'n':
            if (listOpen)
            {
                const Vec2 button = P::newCircuitButton(*scene)->getPosition() + P::list(*scene)->getContentOffset();
                if (button.x > 0.0f && button.x < kDesignWidth)
                {
                    app().click(button);
                    clock += kFrame;
                    learnNewCircuit(false);
                }
            }
            break;
        case 'W':
            wheel(10);
            break;
        case 'w':
            wheel(gesture.pick % 2 == 0 ? 1 + gesture.pick % 5 : -(1 + gesture.pick % 5));
            break;
        case 's':
            if (listOpen)
            {
                const bool toTheEnd = gesture.pick % 2 == 0;
                app().drag(Vec2(toTheEnd ? 900 : 124, 640), Vec2(toTheEnd ? 124 : 900, 640), 2 + gesture.pick % 6);
                clock += static_cast<float>(2 + gesture.pick % 6) * kFrame;
            }
            break;
        case 'p':
            app().click(Vec2(300, 650));
            clock += kFrame;
            break;
        case 'd':
            advance(0.1f * static_cast<float>(gesture.pick));
            break;
        }
    }

    // The circuit a copy or the new-circuit button made is the open one.
    void learnNewCircuit(bool parts)
    {
        const std::string made = P::currentId(*scene);
        if (withParts.count(made) == 0)
            withParts[made] = parts;
    }

    // Nothing of a throw, a spring-back or a scroll of the list's own is
    // under way.
    bool settled()
    {
        if (clock - thrownAt < kThrowSettles)
            return false;
        if (P::list(*scene)->getContainer()->getNumberOfRunningActions() > 0)
            return false;
        for (TolvLoadSprite* entry : P::entries(*scene))
        {
            if (entry->getNumberOfRunningActions() > 0)
                return false;
        }
        return true;
    }

    void check()
    {
        checkStrip();
        checkPictures();
    }

    // Every entry can be scrolled into view: the strip reaches past where
    // each entry ends up, and once everything has come to rest it ends
    // where the last entry does, each entry in its place.
    void checkStrip()
    {
        const auto& entries = P::entries(*scene);
        const float viewWidth = P::list(*scene)->getViewSize().width;
        const float width = P::list(*scene)->getContentSize().width;
        const float needed =
            entries.empty()
                ? viewWidth
                : std::max(viewWidth, kDesignWidth / 2 + kSpacing * static_cast<float>(entries.size() - 1) +
                                          kEndPastLastCentre);
        RC_ASSERT(width >= needed - 0.5f);
        if (!settled())
            return;
        RC_ASSERT(std::fabs(width - needed) <= 0.5f);
        for (int64_t i = 0; i < entries.size(); ++i)
        {
            const float home = kDesignWidth / 2 + kSpacing * static_cast<float>(i);
            RC_ASSERT(std::fabs(entries.at(i)->getPositionX() - home) <= 0.5f);
        }
    }

    // A circuit's picture is of that circuit: each picture written since
    // the last look shows parts exactly when its circuit holds them.
    void checkPictures()
    {
        const std::string folder = kiln::FileUtils::getInstance()->getWritablePath() + "screen/";
        for (const auto& [id, parts] : withParts)
        {
            struct stat info = {};
            if (stat((folder + id + ".png").c_str(), &info) != 0)
                continue;
            const long long stamp = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                                    info.st_mtim.tv_nsec + static_cast<long long>(info.st_size) * 7;
            if (pictures[id] == stamp)
                continue;
            pictures[id] = stamp;
            const int shown = tolvarun::testing::partPixels(id);
            RC_ASSERT(shown >= 0);
            if (parts)
                RC_ASSERT(shown >= tolvarun::testing::kBareBoardPartPixels * 4);
            else
                RC_ASSERT(shown < tolvarun::testing::kBareBoardPartPixels);
        }
    }

    TolvarunScene* scene = nullptr;
    // Every circuit known, and whether it holds parts.
    std::map<std::string, bool> withParts;
    // The pictures looked at, by the time and size of their files.
    std::map<std::string, long long> pictures;
    // The time driven so far, and when the last throw went.
    float clock = 0.0f;
    float thrownAt = -10.0f;
};

} // namespace

// From stored lists of every kind (a circuit to open or none, or one the
// list does not hold), generated gestures at any moment leave every entry
// in reach of a swipe, the strip ending with its last entry, and every
// circuit's picture of that circuit.
TEST_F(GLSavedCircuitListProperty, listGesturesAtAnyMomentKeepEveryEntryInReachAndEachPictureItsOwn)
{
    kiln::testing::checkProperty(4, [this] {
        const StartingStore store = *startingStores();
        const std::vector<ListGesture> gestures = *listGestures();
        run(store, gestures);
    });
}
