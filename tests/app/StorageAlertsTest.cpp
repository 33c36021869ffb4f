#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <errno.h>

#include <cstring>
#include <string>

#include "math/Vec2.h"
#include "platform/AlertQueue.h"
#include "platform/FileUtils.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/PropertyList.h"
#include "support/TolvarunSceneProbe.h"

#include "CircuitStorage.h"
#include "TolvarunScene.h"
#include "app/AppTestFixture.h"

namespace {

using kiln::Vec2;
using tolvarun::testing::AppTestFixture;
using Probe = TolvarunSceneProbe;

// The straight part's palette icon with the menu at its bar.
const Vec2 kStraightIcon(155, 695.5f);

std::string readFile(const std::string& path)
{
    return kiln::FileUtils::getInstance()->getStringFromFile(path);
}

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Alerts are queued for the window (drawn by the window's alert sheet).
class GLStorageAlerts : public AppTestFixture
{
protected:
    void TearDown() override
    {
        kiln::DefaultsStore::setFileWriter(nullptr);
        AppTestFixture::TearDown();
    }

    static kiln::AlertQueue& alerts() { return *kiln::AlertQueue::getInstance(); }

    // From now on every write of the store fails as the disk would with `error`.
    static void failWritesWith(int error)
    {
        kiln::DefaultsStore::setFileWriter([error](const std::string&, const std::string&) { return error; });
    }

    // Waits for the store's writer, then lets one frame bring back how the
    // writes went.
    void settleSaves()
    {
        kiln::DefaultsStore::getInstance()->finishWriting();
        app().step();
    }

    // A straight part dragged from the palette and dropped on the board.
    void dropStraight(Vec2 at) { app().drag(kStraightIcon, at); }

    // The parts the store's file holds for the open circuit.
    size_t partsOnDisk()
    {
        kiln::PropertyListObject stored;
        if (!kiln::PropertyList::readFile(kiln::DefaultsStore::getFilePath(), &stored))
            return 0;
        const kiln::PropertyListObject* circuit = stored.find(Probe::currentId(*app().scene()));
        if (!circuit)
            return 0;
        size_t parts = 0;
        for (size_t at = circuit->text.find("\"type\""); at != std::string::npos;
             at = circuit->text.find("\"type\"", at + 1))
            ++parts;
        return parts;
    }
};

} // namespace

TEST_F(GLStorageAlerts, aDamagedPreferencesFileIsKeptAsideAndTheAlertSaysWhere)
{
    tolvarun::testing::AppHarness::Options options;
    // Cut off inside the list of circuits.
    options.preferences = "<key>open</key><true/><key>savelist</key><string>[{\"id\":\"2026";
    start(options);
    if (!started())
        return;

    const std::string keptAs = kiln::DefaultsStore::getFilePath() + ".unreadable";
    EXPECT_TRUE(holds(readFile(keptAs), "<key>savelist</key><string>[{\"id\":\"2026"));
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts().front()->message, "Your saved circuits could not be read");
    EXPECT_EQ(alerts().front()->title, "The file that holds them is damaged. It has been kept as " + keptAs +
                                           ", and TOLVARUN has started without your saved circuits.");
}

TEST_F(GLStorageAlerts, aFailedSaveAlertsOnceWithItsReasonUntilASaveWorksAgain)
{
    startLater();
    if (!started())
        return;
    app().scene()->storage().addNewCircuit("");
    openCircuit();
    settleSaves();
    ASSERT_TRUE(alerts().empty());
    const std::string path = kiln::DefaultsStore::getFilePath();
    const std::string before = readFile(path);

    failWritesWith(ENOSPC);
    dropStraight(Vec2(300, 400));
    settleSaves();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts().front()->message, "Your changes could not be saved");
    EXPECT_EQ(alerts().front()->title, "Saving to " + path +
                                           " failed: No space left on device. Your circuits as last saved are "
                                           "kept, and TOLVARUN tries again with each change.");
    // The alert takes the input until the user closes it.
    app().key(GLFW_KEY_ENTER);
    app().step();
    ASSERT_TRUE(alerts().empty());
    dropStraight(Vec2(700, 400));
    settleSaves();
    EXPECT_TRUE(alerts().empty()) << "one alert for a run of failed saves";
    EXPECT_EQ(readFile(path), before);

    // The next save that works writes what the failed ones could not.
    kiln::DefaultsStore::setFileWriter(nullptr);
    dropStraight(Vec2(500, 250));
    settleSaves();
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(partsOnDisk(), 3u);

    failWritesWith(EACCES);
    dropStraight(Vec2(300, 250));
    settleSaves();
    ASSERT_EQ(alerts().size(), 1u) << "a save that worked lets the next failure alert again";
    EXPECT_TRUE(holds(alerts().front()->title, std::string("failed: ") + std::strerror(EACCES) + "."));
}
