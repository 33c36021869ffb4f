#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/UserDefault.h"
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
