#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/Ref.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/UserDefault.h"
#include "platform/linux/DefaultsStore.h"
#include "support/StoredCircuits.h"
#include "support/TolvarunSceneProbe.h"

#include "ThumbnailWriter.h"
#include "TolvarunScene.h"
#include "app/AppTestFixture.h"

namespace {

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
