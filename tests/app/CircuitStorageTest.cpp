#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Ref.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/UserDefault.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/HostServices.h"
#include "support/ChildTestRun.h"
#include "support/PlistReaders.h"
#include "support/PropertyCheck.h"
#include "support/StoredCircuits.h"
#include "support/TestHome.h"
#include "support/TolvarunSceneProbe.h"

#include "CircuitBoard.h"
#include "CircuitListEntry.h"
#include "CircuitPartRecord.h"
#include "CircuitStorage.h"
#include "ThumbnailWriter.h"
#include "TolvarunScene.h"
#include "app/AppTestFixture.h"

namespace {

using tolvarun::testing::AppHarness;
using tolvarun::testing::AppTestFixture;
using Probe = TolvarunSceneProbe;

class GLCircuitStorage : public AppTestFixture
{
};

} // namespace

// Through the app's own frame loop: the picture is read back by the frame
// after the request, written by the writer, and the circuit is there for the
// next start.
TEST_F(GLCircuitStorage, aNewCircuitsThumbnailComesFromTheFramesThatFollowAndTheCircuitOutlivesTheApp)
{
    // A later start: the help has been seen and no circuit is stored yet.
    startLater("<key>Help</key><integer>1</integer>");
    if (!started())
        return;
    TolvarunScene& scene = *app().scene();
    scene.storage().addNewCircuit("");
    const std::string id = Probe::currentId(scene);
    const std::string name = Probe::newName(scene);
    ASSERT_EQ(id.size(), 14u);
    const std::string picture = kiln::FileUtils::getInstance()->getWritablePath() + "screen/" + id + ".png";
    EXPECT_FALSE(std::filesystem::exists(picture));

    app().step();
    ThumbnailWriter::getInstance()->finish();
    kiln::Image image;
    ASSERT_TRUE(image.initWithImageFile(picture));
    EXPECT_EQ(image.getWidth(), 640);
    EXPECT_EQ(image.getHeight(), 480);
    app().step();

    startAgain();
    if (!started())
        return;
    EXPECT_EQ(kiln::UserDefault::getInstance()->getStringForKey("load", ""), id);
    EXPECT_EQ(kiln::UserDefault::getInstance()->getStringForKey("savelist", ""),
              "[{\"id\":\"" + id + "\",\"name\":\"" + name + "\"}]");
}

// Closing in the frame a circuit is made, before any frame reads its picture
// back: the picture is still written, and the scene goes with the window
// rather than living on in the writer (a second start in the same process
// then draws its labels with fonts of its own).
TEST_F(GLCircuitStorage, closingBeforeANewCircuitsPictureIsReadBackStillWritesItAndLetsTheSceneGo)
{
    startLater("<key>Help</key><integer>1</integer>");
    if (!started())
        return;
    TolvarunScene* scene = app().scene();
    scene->storage().addNewCircuit("");
    const std::string id = Probe::currentId(*scene);
    const std::string picture = kiln::FileUtils::getInstance()->getWritablePath() + "screen/" + id + ".png";
    bool sceneGone = false;
    struct Watch : kiln::Ref
    {
        bool* gone;
        explicit Watch(bool* flag) : gone(flag) {}
        ~Watch() override { *gone = true; }
    };
    auto* watch = new Watch(&sceneGone);
    scene->setUserObject(watch);
    watch->release();

    startAgain();
    EXPECT_TRUE(sceneGone);
    kiln::Image image;
    EXPECT_TRUE(image.initWithImageFile(picture));
    if (!started())
        return;
    app().advance(0.2f);
    EXPECT_NE(app().scene(), nullptr);
}

// A drop costs the main thread the same with 2,000 stored circuits of 50
// parts (a store of 4 MB) as with none: the store is written off the frame,
// not serialised and written at each change.
TEST_F(GLCircuitStorage, aSaveWithTwoThousandStoredCircuitsStaysWithinTheFrameBudget)
{
    startLater("<key>Help</key><integer>1</integer>");
    if (!started())
        return;
    TolvarunScene& scene = *app().scene();
    kiln::testing::StoredCircuits::store(2000, 50);
    scene.storage().addNewCircuit("");
    // Its thumbnail is read back by the next frame and then written.
    app().step();
    ThumbnailWriter::getInstance()->finish();
    app().step();
    const std::string id = Probe::currentId(scene);
    kiln::UserDefault::getInstance()->setStringForKey(id.c_str(), kiln::testing::StoredCircuits::partsJson(1, 50));
    scene.storage().loadData(id);
    ASSERT_EQ(Probe::parts(scene).size(), 50u);
    kiln::DefaultsStore::getInstance()->finishWriting();

    // Two frames at 60 frames a second.
    constexpr double kBudgetMs = 33.0;
    const auto start = std::chrono::steady_clock::now();
    scene.storage().saveData(id);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, kBudgetMs);

    EXPECT_TRUE(kiln::DefaultsStore::getInstance()->finishWriting());
    startAgain();
    if (!started())
        return;
    EXPECT_EQ(kiln::UserDefault::getInstance()->getStringForKey(id.c_str(), ""),
              kiln::testing::StoredCircuits::partsJson(1, 50));
}

// A name holding U+FFFF (which the name box takes) leaves a preferences
// file that is XML to every reader, and comes back as typed at the next start.
TEST_F(GLCircuitStorage, aNameWithACharacterXmlForbidsComesBackFromAWellFormedFile)
{
    const std::string id = "20260101120000";
    startLater("<key>savelist</key><string>[{\"id\":\"" + id + "\",\"name\":\"old\"}]</string>");
    if (!started())
        return;
    const std::string name = "ab\xef\xbf\xbf" "cd";
    app().scene()->storage().saveCircuitName(id, name);
    kiln::DefaultsStore::getInstance()->finishWriting();
    const std::string path = kiln::DefaultsStore::getFilePath();
    const kiln::Data file = kiln::FileUtils::getInstance()->getDataFromFile(path);
    const std::string text(reinterpret_cast<const char*>(file.getBytes()), static_cast<size_t>(file.getSize()));
    EXPECT_EQ(kiln::testing::PlistReaders::characterFault(text), "") << text;
    kiln::testing::PlistReaders readers;
    kiln::testing::PlistReaders::Dictionary read;
    std::string fault;
    if (readers.hasPython())
    {
        EXPECT_TRUE(readers.readWithPython(path, &read, &fault)) << fault;
    }

    startAgain();
    if (!started())
        return;
    const std::vector<CircuitListEntry> circuits = CircuitStorage::storedCircuits();
    ASSERT_EQ(circuits.size(), 1u);
    EXPECT_EQ(circuits[0].name, name);
}

namespace {

using kiln::testing::ChildTestRun;

// The killed designer's steps, in the child's environment.
constexpr const char* kKillHomeVariable = "KILN_KILLED_HOME";
constexpr const char* kKillStepsVariable = "KILN_KILLED_STEPS";
constexpr const char* kKillPlanVariable = "KILN_KILLED_AT";
// The clock of step i reads this plus ten seconds a step, so that the
// circuit a step makes has an identifier both processes know.
constexpr time_t kFirstStepTime = 1797357600;

// One of the designer's storage operations: a new circuit, a copy, a save of
// parts or a throw into the trash, of the circuit made by an earlier step;
// then some frames.
struct StorageStep
{
    char kind = 'n';
    int circuit = 0;
    int frames = 0;
};

void showValue(const StorageStep& step, std::ostream& os)
{
    os << step.kind << step.circuit << "+" << step.frames;
}

// Where the kill lands: after a step returns ('s', on the main thread), in
// the store's n-th write before or after the file is replaced ('w', on its
// thread; phase 0 or 1), or at a moment of real time after the first step
// ('t', microseconds).
struct KillPlan
{
    char where = 's';
    int at = 0;
    int phase = 0;
};

void showValue(const KillPlan& plan, std::ostream& os)
{
    os << plan.where << plan.at << "." << plan.phase;
}

std::string circuitIdOfStep(size_t step)
{
    const time_t time = kFirstStepTime + static_cast<time_t>(step) * 10;
    tm local = {};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &local);
    return text;
}

std::string partsOfStep(size_t step, int circuit)
{
    return "[{\"rot\":0,\"type\":1,\"x\":" + std::to_string(step) + ",\"y\":" + std::to_string(circuit) + "}]";
}

std::string encodeSteps(const std::vector<StorageStep>& steps)
{
    std::string text;
    for (const StorageStep& step : steps)
        text += std::string(1, step.kind) + std::to_string(step.circuit) + ":" + std::to_string(step.frames) + " ";
    return text;
}

std::vector<StorageStep> decodeSteps(const std::string& text)
{
    std::vector<StorageStep> steps;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
    {
        StorageStep step;
        step.kind = word[0];
        step.circuit = std::atoi(word.c_str() + 1);
        step.frames = std::atoi(word.c_str() + word.find(':') + 1);
        steps.push_back(step);
    }
    return steps;
}

// Which steps make a circuit (n, c), and the parts each may hold after any
// prefix of the steps: what a new one starts with (none), what a copy takes
// from its source, and every save. A circuit the list shows holds one of
// them, and its picture.
struct CircuitHistory
{
    std::string id;
    std::vector<std::string> parts;
};

std::map<int, CircuitHistory> historiesOf(const std::vector<StorageStep>& steps)
{
    std::map<int, CircuitHistory> circuits;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const StorageStep& step = steps[i];
        if (step.kind == 'n')
            circuits[static_cast<int>(i)] = CircuitHistory{circuitIdOfStep(i), {""}};
        else if (step.kind == 'c')
            circuits[static_cast<int>(i)] = CircuitHistory{circuitIdOfStep(i), {circuits[step.circuit].parts.back()}};
        else if (step.kind == 'p')
            circuits[step.circuit].parts.push_back(partsOfStep(i, step.circuit));
    }
    return circuits;
}

// Steps that only ever name circuits made earlier and not yet thrown away.
rc::Gen<std::vector<StorageStep>> storageSteps()
{
    return rc::gen::exec([] {
        const int count = *rc::gen::inRange(2, 9);
        std::vector<StorageStep> steps;
        std::vector<int> alive;
        for (int i = 0; i < count; ++i)
        {
            StorageStep step;
            step.frames = *rc::gen::inRange(0, 3);
            const char kind = alive.empty() ? 'n' : *rc::gen::element('n', 'c', 'c', 'p', 'd', 'd');
            step.kind = kind;
            if (kind != 'n')
            {
                const size_t pick = *rc::gen::inRange<size_t>(0, alive.size());
                step.circuit = alive[pick];
                if (kind == 'd')
                    alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(pick));
            }
            if (kind == 'n' || kind == 'c')
                alive.push_back(i);
            steps.push_back(step);
        }
        return steps;
    });
}

rc::Gen<KillPlan> killPlans(size_t steps)
{
    return rc::gen::oneOf(
        rc::gen::build<KillPlan>(rc::gen::set(&KillPlan::where, rc::gen::just('s')),
                                 rc::gen::set(&KillPlan::at, rc::gen::inRange(0, static_cast<int>(steps)))),
        rc::gen::build<KillPlan>(rc::gen::set(&KillPlan::where, rc::gen::just('w')),
                                 rc::gen::set(&KillPlan::at, rc::gen::inRange(1, static_cast<int>(steps) * 2 + 2)),
                                 rc::gen::set(&KillPlan::phase, rc::gen::inRange(0, 2))),
        rc::gen::build<KillPlan>(rc::gen::set(&KillPlan::where, rc::gen::just('t')),
                                 rc::gen::set(&KillPlan::at, rc::gen::inRange(0, 400000))));
}

// The designer restarted on the home the killed one left: what the list
// shows is whole.
class GLCircuitStorageKillProperty : public AppTestFixture
{
protected:
    void SetUp() override
    {
        if (ChildTestRun::isChild())
            GTEST_SKIP() << "starts the children; not one itself";
    }

    // Runs the steps in a child killed as planned, then checks the list a
    // restart on its home shows.
    void runKilled(const std::vector<StorageStep>& steps, const KillPlan& plan)
    {
        const std::string home = kiln::testing::TestHome::makeTempDir("killed-designer");
        std::ostringstream where;
        where << plan.where << " " << plan.at << " " << plan.phase;
        const ChildTestRun::Result child = ChildTestRun::run(
            {}, "CircuitStorageKilledChild.runsTheStepsUntilKilled",
            {{kKillHomeVariable, home.c_str()}, {kKillStepsVariable, encodeSteps(steps).c_str()},
             {kKillPlanVariable, where.str().c_str()}});
        RC_ASSERT(child.status == 0 || child.signal == SIGKILL);
        if (child.status == 0)
            RC_ASSERT(child.output.find("[  PASSED  ] 1 test.") != std::string::npos);

        AppHarness::Options options;
        options.home = home;
        start(options);
        RC_PRE(started());
        checkWhole(historiesOf(steps));
        stop();
    }

    void checkWhole(const std::map<int, CircuitHistory>& circuits)
    {
        auto* store = kiln::UserDefault::getInstance();
        std::set<std::string> listed;
        for (const CircuitListEntry& entry : CircuitStorage::storedCircuits())
        {
            RC_ASSERT(listed.insert(entry.id).second);
            const CircuitHistory* circuit = nullptr;
            for (const auto& known : circuits)
                circuit = known.second.id == entry.id ? &known.second : circuit;
            RC_ASSERT(circuit != nullptr);
            const std::string parts = store->getStringForKey(entry.id.c_str(), "");
            RC_ASSERT(std::find(circuit->parts.begin(), circuit->parts.end(), parts) != circuit->parts.end());
            kiln::Image picture;
            RC_ASSERT(picture.initWithImageFile(CircuitStorage::thumbnailPath(entry.id)));
        }
        // Gone with both, once the restart has cleaned up.
        for (const auto& known : circuits)
        {
            if (listed.count(known.second.id) > 0)
                continue;
            RC_ASSERT(store->getStringForKey(known.second.id.c_str(), "") == "");
            RC_ASSERT(!std::filesystem::exists(CircuitStorage::thumbnailPath(known.second.id)));
        }
        const std::string load = CircuitStorage::storedOpenCircuitId();
        RC_ASSERT(load.empty() || listed.count(load) > 0);
    }
};

// The child: the designer running the steps until the kill.
class CircuitStorageKilledChild : public AppTestFixture
{
protected:
    void SetUp() override
    {
        if (!ChildTestRun::isChild())
            GTEST_SKIP() << "runs in a child process (GLCircuitStorageKillProperty)";
    }
};

} // namespace

TEST_F(CircuitStorageKilledChild, runsTheStepsUntilKilled)
{
    const char* home = std::getenv(kKillHomeVariable);
    const char* stepsText = std::getenv(kKillStepsVariable);
    const char* planText = std::getenv(kKillPlanVariable);
    ASSERT_TRUE(home && stepsText && planText);
    KillPlan plan;
    std::istringstream(planText) >> plan.where >> plan.at >> plan.phase;

    AppHarness::Options options;
    options.home = home;
    options.preferences = "<key>open</key><true/><key>Help</key><integer>1</integer>";
    start(options);
    if (!started())
        return;
    app().keepHome();
    TolvarunScene& scene = *app().scene();
    time_t seconds = kFirstStepTime;
    scene.setClock([&seconds] {
        timeval tv = {};
        tv.tv_sec = seconds;
        return tv;
    });
    if (plan.where == 'w')
    {
        static std::atomic<int> writes{0};
        static int killedWrite = 0;
        static int killedPhase = 0;
        killedWrite = plan.at;
        killedPhase = plan.phase;
        kiln::DefaultsStore::setFileWriter([](const std::string& path, const std::string& bytes) {
            const bool killed = ++writes == killedWrite;
            if (killed && killedPhase == 0)
                raise(SIGKILL);
            int error = 0;
            kiln::HostServices::writeFileAtomically(path, bytes, &error);
            if (killed)
                raise(SIGKILL);
            return error;
        });
    }

    const std::vector<StorageStep> steps = decodeSteps(stepsText);
    std::map<int, std::string> ids;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        if (i == 1 && plan.where == 't')
            std::thread([us = plan.at] {
                std::this_thread::sleep_for(std::chrono::microseconds(us));
                raise(SIGKILL);
            }).detach();
        const StorageStep& step = steps[i];
        seconds = kFirstStepTime + static_cast<time_t>(i) * 10;
        CircuitStorage& storage = scene.storage();
        switch (step.kind)
        {
        case 'n':
            storage.addNewCircuit("");
            ids[static_cast<int>(i)] = storage.currentId();
            ASSERT_TRUE(app().stepUntil([&] {
                for (const CircuitListEntry& entry : CircuitStorage::storedCircuits())
                    if (entry.id == ids[static_cast<int>(i)])
                        return true;
                return false;
            }, 20.0));
            break;
        case 'c':
            storage.addNewCircuit(ids[step.circuit]);
            ids[static_cast<int>(i)] = storage.currentId();
            break;
        case 'p':
            scene.circuitBoard().clearCircuit();
            scene.circuitBoard().placeParts(CircuitPartRecord::parse(partsOfStep(i, step.circuit)));
            storage.setCurrentId(ids[step.circuit]);
            storage.saveData(ids[step.circuit]);
            break;
        case 'd':
            storage.deleteData(ids[step.circuit]);
            break;
        }
        ASSERT_EQ(ids.count(static_cast<int>(i)) == 0 || ids[static_cast<int>(i)] == circuitIdOfStep(i), true);
        if (plan.where == 's' && plan.at == static_cast<int>(i))
            raise(SIGKILL);
        for (int frame = 0; frame < step.frames; ++frame)
            app().step();
    }
    if (plan.where == 'w')
        kiln::DefaultsStore::setFileWriter(nullptr);
}

// Killed at generated moments (after any step, inside the store's writes,
// at any instant), the designer restarts to a list whose every circuit has
// its parts and its picture; what was not listed is gone with both.
TEST_F(GLCircuitStorageKillProperty, afterAKillAtAnyMomentEveryListedCircuitIsWhole)
{
    kiln::testing::checkProperty(4, [this] {
        const std::vector<StorageStep> steps = *storageSteps();
        const KillPlan plan = *killPlans(steps.size());
        runKilled(steps, plan);
    });
}
