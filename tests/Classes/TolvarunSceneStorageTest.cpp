/*
 * Exercises how the designer scene keeps circuits, through a real preferences store, a scratch
 * folder and a drawn stage. A circuit is spread over three places that must agree: its parts as
 * JSON under its identifier, an entry in "savelist", and a picture at screen/<id>.png, while
 * "load" names the open one. The tests seed those places, call the scene's storage object, reach
 * private state through Probe and read the places back. Pictures and store writes finish later
 * than the call that starts them, so a test calls render() before it looks for a new picture and
 * settle() before it looks at the store's file or a removed picture. The last test uses no stage
 * and kills a forked process in the middle of saving.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "2d/Layer.h"
#include "2d/RenderTexture.h"
#include "base/Configuration.h"
#include "base/PoolManager.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/UserDefault.h"
#include "platform/linux/DefaultsStore.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "support/DesignStageFixture.h"
#include "support/TestHome.h"
#include "support/TolvarunSceneProbe.h"

#include "ThumbnailWriter.h"
#include "TolvarunScene.h"

using kiln::Size;
using kiln::Vec2;
using Probe = TolvarunSceneProbe;

namespace {

// 2026-12-15, a moment the clock is fixed at.
constexpr time_t kNow = 1797357600;

// The identifier expected for a moment, fourteen digits in local time. In UTC kNow gives
// 20261215180000; in another zone the digits differ, so tests compare against this function where
// the scene's clock made the identifier.
std::string localId(time_t time)
{
    tm local = {};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &local);
    return text;
}

// The name expected for a circuit made at that moment. The two spaces after the date and the
// spaces around the colons are part of what is compared: in UTC kNow gives "2026-12-15  18 : 00 :
// 00".
std::string localName(time_t time)
{
    tm local = {};
    localtime_r(&time, &local);
    char text[64];
    std::strftime(text, sizeof(text), "%Y-%m-%d  %H : %M : %S", &local);
    return text;
}

// A missing key and a key holding an empty text both come back as "", so expecting "" shows that
// nothing is left under the key, not that the key itself is gone.
std::string stored(const char* key)
{
    return kiln::UserDefault::getInstance()->getStringForKey(key, "");
}

// The value can be read back at once, but flush() only sets the write to disk going. A test that
// compares defaults.plist calls settle() before reading it.
void store(const char* key, const std::string& value)
{
    kiln::UserDefault::getInstance()->setStringForKey(key, value);
    kiln::UserDefault::getInstance()->flush();
}

// Any failure of stat counts as absent, and a directory counts as present.
bool fileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// An empty string stands for a missing file as well as an empty one. The length is passed along,
// so zero bytes in a file do not cut the result short.
std::string fileBytes(const std::string& path)
{
    kiln::Data data = kiln::FileUtils::getInstance()->getDataFromFile(path);
    return data.isNull() ? std::string() : std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
}

// The designer scene at the 1024 x 768 design and content scale 2, with the
// art from res/, a scratch writable folder holding "screen", and a store
// without circuits. Where the scene brings no board of its own, the test
// gives it one as the app's is: a 1024 x 768 view on content twice that
// size, centred.
class GLTolvarunSceneStorage : public DesignStageFixture
{
protected:
    void SetUp() override
    {
        // GoogleTest calls TearDown even after this early return, which is why TearDown asks
        // IsSkipped() before it undoes anything.
        if (!setUpStage())
            return;
        kiln::Configuration::getInstance()->gatherGPUInfo();
        kiln::GL::invalidateStateCache();
        stage.director->getRenderer()->initGLView();
        // The folder and the store's file have to be in place before the scene is created, because
        // creating it already reads the store and tidies "screen".
        auto* files = kiln::FileUtils::getInstance();
        writable = kiln::testing::TestHome::makeTempDir("circuit-storage") + "/";
        files->setWritablePath(writable);
        ASSERT_TRUE(files->createDirectory(writable + "screen"));
        kiln::DefaultsStore::setFilePath(writable + "defaults.plist");
        // Marks this as a later start; on a first start the scene would open the help on top of
        // itself.
        kiln::UserDefault::getInstance()->setBoolForKey("open", true);

        scene = TolvarunScene::create();
        ASSERT_NE(scene, nullptr);
        // The clock reads clockSeconds at each call, so a test moves time by changing that member.
        // Until it does, time stands still, which is how several circuits come to fall in one
        // second.
        scene->setClock([this] {
            timeval tv = {};
            tv.tv_sec = clockSeconds;
            return tv;
        });
        stage.scene->addChild(scene);
        if (!Probe::board(*scene))
        {
            // Probe::board gives a reference to the scene's own pointer, so the assignment below
            // installs this view in the scene. The offset of (-512, -384) makes the view show x
            // from 512 to 1536 and y from 384 to 1152 of the content, whose centre (1024, 768) is
            // then the middle of the view.
            auto* board = kiln::extension::ScrollView::create(Size(kDesignWidth, kDesignHeight));
            board->setContentSize(Size(2 * kDesignWidth, 2 * kDesignHeight));
            board->setContentOffset(Vec2(-kDesignWidth / 2, -kDesignHeight / 2));
            scene->addChild(board);
            Probe::board(*scene) = board;
        }
        board = Probe::board(*scene);
    }

    void TearDown() override
    {
        if (!IsSkipped())
        {
            // Saves still queued run before the scene goes.
            render();
            // The writer, the store's file writer and the paths are shared by the whole process.
            // They are put back here so that a stub or a scratch path does not reach the next
            // test, and the store's path changes only after the stage is down.
            ThumbnailWriter::destroyInstance();
            kiln::DefaultsStore::setFileWriter(nullptr);
            kiln::FileUtils::getInstance()->setWritablePath("");
            stage.tearDown();
            kiln::DefaultsStore::setFilePath("");
        }
        GLRendererFixture::TearDown();
    }

    // Draws the queued commands, lets the thumbnails reach the disk and
    // runs their completions, as the frames after a save would.
    void render()
    {
        stage.director->getRenderer()->render();
        ThumbnailWriter::getInstance()->finish();
        stage.frames(1);
    }

    // Lets the store's writes reach the disk and runs, at the next frame,
    // what waited for them.
    void settle()
    {
        kiln::DefaultsStore::getInstance()->finishWriting();
        render();
    }

    // Puts a part into the board's nodes and into the scene's list by hand. It does not go through
    // setNewPart, so neither the counts per kind nor the links between ends are touched.
    TolvPartSprite* addPart(SpriteType kind, Vec2 position, float rotation)
    {
        TolvPartSprite* part = TolvPartSprite::create(g_sParts[kind]);
        part->spriteType = kind;
        part->setPosition(position);
        part->setRotation(rotation);
        board->addChild(part);
        Probe::parts(*scene).pushBack(part);
        return part;
    }

    // Reads the board's nodes and not the scene's list, so a part that was dropped from one but
    // not from the other shows up. The board may hold other nodes too, and the cast leaves them
    // out.
    std::vector<TolvPartSprite*> partsOnBoard()
    {
        std::vector<TolvPartSprite*> parts;
        for (kiln::Node* child : board->getContainer()->getChildren())
        {
            if (auto* part = dynamic_cast<TolvPartSprite*>(child))
                parts.push_back(part);
        }
        return parts;
    }

    // Null means that the file is missing or cannot be decoded. Tests that put plain text in place
    // of a picture therefore compare fileBytes() instead.
    std::unique_ptr<kiln::Image> thumbnail(const std::string& id)
    {
        auto image = std::make_unique<kiln::Image>();
        if (!image->initWithImageFile(writable + "screen/" + id + ".png"))
            return nullptr;
        return image;
    }

    // Not owned by the test: the stage's scene holds it as a child, and the board hangs below it,
    // so both pointers are good only until stage.tearDown().
    TolvarunScene* scene = nullptr;
    kiln::extension::ScrollView* board = nullptr;
    std::string writable;
    time_t clockSeconds = kNow;
};

} // namespace

TEST_F(GLTolvarunSceneStorage, savesThePartsInPlacingOrderAndBuildsThemAgain)
{
    addPart(kSpriteTypeStraight, Vec2(1024, 768), 45);
    addPart(kSpriteTypeCorner, Vec2(1024, 768.5f), 90);
    addPart(kSpriteTypeStraight, Vec2(0.1f, 700), 270);
    scene->storage().saveData("20261215180000");
    // The keys come out in alphabetical order and whole numbers without a decimal point. 0.1f is
    // written with the digits of its exact value as a double, so that narrowing it on loading
    // gives the same float again; the plain == on the position further down depends on that.
    EXPECT_EQ(stored("20261215180000"),
              "[{\"rot\":45,\"type\":1,\"x\":1024,\"y\":768},"
              "{\"rot\":90,\"type\":2,\"x\":1024,\"y\":768.5},"
              "{\"rot\":270,\"type\":1,\"x\":0.10000000149011612,\"y\":700}]");

    // Zoomed away from 1 first, so that the checks below can tell whether clearing the circuit
    // resets the zoom and centres the board.
    board->setZoomScale(1.5f);
    scene->circuitBoard().clearCircuit();
    EXPECT_TRUE(partsOnBoard().empty());
    EXPECT_TRUE(Probe::parts(*scene).empty());
    for (int kind = 0; kind < kSpriteTypeCount; ++kind)
        EXPECT_EQ(Probe::counts(*scene)[kind], 0);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 1.0f);
    EXPECT_EQ(board->getContentOffset(), Vec2(-board->getViewSize().width / 2, -board->getViewSize().height / 2));

    scene->storage().loadData("20261215180000");
    std::vector<TolvPartSprite*> parts = partsOnBoard();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]->spriteType, kSpriteTypeStraight);
    EXPECT_EQ(parts[1]->spriteType, kSpriteTypeCorner);
    EXPECT_EQ(parts[2]->spriteType, kSpriteTypeStraight);
    EXPECT_EQ(parts[1]->getPosition(), Vec2(1024, 768.5f));
    EXPECT_EQ(parts[2]->getPosition(), Vec2(0.1f, 700));
    EXPECT_FLOAT_EQ(parts[1]->getRotation(), 90.0f);
}

TEST_F(GLTolvarunSceneStorage, loadingLinksTheEndsThatLieAgainstEachOther)
{
    // Two straights end to end, a third one apart.
    store("20261215180000", "[{\"rot\":0,\"type\":1,\"x\":100,\"y\":100},"
                            "{\"rot\":0,\"type\":1,\"x\":160,\"y\":100},"
                            "{\"rot\":0,\"type\":1,\"x\":400,\"y\":100}]");
    // The stored text holds no links; loading finds them from the positions. A straight is 60
    // points long, so the first reaches to 100 + 30 = 130, just where the second begins at 160 -
    // 30 = 130. The third begins at 370, far from the second's end at 190.
    scene->storage().loadData("20261215180000");
    ASSERT_EQ(Probe::parts(*scene).size(), 3);
    TolvPartSprite* first = Probe::parts(*scene).at(0);
    TolvPartSprite* second = Probe::parts(*scene).at(1);
    TolvPartSprite* apart = Probe::parts(*scene).at(2);
    EXPECT_EQ(first->fitB.linkedPart, second);
    EXPECT_EQ(second->fitA.linkedPart, first);
    EXPECT_EQ(first->fitA.linkedPart, nullptr);
    EXPECT_EQ(second->fitB.linkedPart, nullptr);
    EXPECT_EQ(apart->fitA.linkedPart, nullptr);
    EXPECT_EQ(apart->fitB.linkedPart, nullptr);
    EXPECT_EQ(Probe::counts(*scene)[kSpriteTypeStraight], 3);

    scene->circuitBoard().clearCircuit();
    EXPECT_TRUE(partsOnBoard().empty());
    EXPECT_TRUE(Probe::parts(*scene).empty());
    EXPECT_EQ(Probe::counts(*scene)[kSpriteTypeStraight], 0);
}

TEST_F(GLTolvarunSceneStorage, loadingSkipsMalformedRecordsAndTruncatesRotations)
{
    ::testing::internal::CaptureStderr();
    store("20261215180001", "[{\"rot\":0,");
    scene->storage().loadData("20261215180001");
    // rfind with a start of 0 can match only at the beginning, so this checks the message's prefix
    // and leaves out the part that follows "near: ".
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("syntax error at line 1 near: ", 0), 0u);
    EXPECT_TRUE(partsOnBoard().empty());

    // A bad record is dropped alone and the ones after it still load. Here 1e300 does not fit a
    // whole rotation, 9 lies beyond the eight kinds and "10" is text where a number belongs.
    // Fractions are cut towards zero: 89.9 becomes 89, -0.5 becomes 0 and kind 6.5 becomes 6.
    store("20261215180000", "[{\"rot\":89.9,\"type\":4,\"x\":10,\"y\":20},"
                            "{\"rot\":1e300,\"type\":1,\"x\":10,\"y\":20},"
                            "{\"rot\":0,\"type\":9,\"x\":10,\"y\":20},"
                            "{\"rot\":0,\"type\":1,\"x\":\"10\",\"y\":20},"
                            "{\"rot\":-0.5,\"type\":6.5,\"x\":30,\"y\":40}]");
    scene->storage().loadData("20261215180000");
    std::vector<TolvPartSprite*> parts = partsOnBoard();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->spriteType, kSpriteTypeSlope);
    EXPECT_FLOAT_EQ(parts[0]->getRotation(), 89.0f);
    EXPECT_EQ(parts[1]->spriteType, kSpriteTypeChanger);
    EXPECT_FLOAT_EQ(parts[1]->getRotation(), 0.0f);
}

TEST_F(GLTolvarunSceneStorage, newCircuitsInOneSecondGetDistinctIdentifiersAndThumbnails)
{
    // An empty source asks for a blank circuit. The identifier and the name are set at once, while
    // the entry in the list and "load" wait for the picture.
    scene->storage().addNewCircuit("");
    const std::string first = localId(kNow);
    EXPECT_EQ(Probe::currentId(*scene), first);
    EXPECT_EQ(Probe::newName(*scene), localName(kNow));
    // The thumbnail is written when the renderer draws the frame, and the
    // circuit is listed only once it is on disk.
    EXPECT_FALSE(fileExists(writable + "screen/" + first + ".png"));
    EXPECT_EQ(stored("load"), "");
    EXPECT_EQ(stored("savelist"), "");
    render();
    EXPECT_EQ(stored("load"), first);
    EXPECT_EQ(stored("savelist"), "[{\"id\":\"" + first + "\",\"name\":\"" + localName(kNow) + "\"}]");
    std::unique_ptr<kiln::Image> picture = thumbnail(first);
    ASSERT_NE(picture, nullptr);
    // The 1024 x 768 view scaled by 0.625 on both sides, so its proportions are kept.
    EXPECT_EQ(picture->getWidth(), 640);
    EXPECT_EQ(picture->getHeight(), 480);
    EXPECT_NE(Probe::boardSnapshot(*scene), nullptr);

    // A second and a third circuit in the same second step on to free seconds.
    scene->storage().addNewCircuit("");
    // Each circuit is drawn, and so listed, before the next is asked for. The clock still says
    // kNow, so the second takes kNow + 1 and the third, finding both taken, kNow + 2. The list
    // puts the newest first.
    render();
    scene->storage().addNewCircuit("");
    render();
    const std::string second = localId(kNow + 1);
    const std::string third = localId(kNow + 2);
    EXPECT_EQ(Probe::currentId(*scene), third);
    EXPECT_EQ(Probe::newName(*scene), localName(kNow + 2));
    EXPECT_EQ(stored("load"), third);
    EXPECT_EQ(stored("savelist"), "[{\"id\":\"" + third + "\",\"name\":\"" + localName(kNow + 2) + "\"},{\"id\":\"" +
                                      second + "\",\"name\":\"" + localName(kNow + 1) + "\"},{\"id\":\"" + first +
                                      "\",\"name\":\"" + localName(kNow) + "\"}]");
    for (const std::string& id : {first, second, third})
        EXPECT_TRUE(fileExists(writable + "screen/" + id + ".png")) << id;
}

TEST_F(GLTolvarunSceneStorage, aCopyTakesTheSourcePartsAndThumbnailUnderItsOwnIdentifier)
{
    const std::string source = localId(kNow - 60);
    store("savelist", "[{\"id\":\"" + source + "\",\"name\":\"Oval\"}]");
    store(source.c_str(), "[{\"rot\":0,\"type\":1,\"x\":1,\"y\":2}]");
    // Text that no decoder accepts: it can arrive under the copy's name only if the file is copied
    // byte by byte, without being read as an image.
    ASSERT_TRUE(kiln::FileUtils::getInstance()->writeStringToFile("not really a png",
                                                                  writable + "screen/" + source + ".png"));
    // The key of the copy's first second is taken already.
    store(localId(kNow).c_str(), "[]");

    // The list does not name the circuit stored under kNow, yet its key alone is enough to make
    // the copy step on to kNow + 1.
    scene->storage().addNewCircuit(source);
    const std::string copy = localId(kNow + 1);
    EXPECT_EQ(Probe::currentId(*scene), copy);
    // No render() has run: unlike a blank circuit, a copy needs no drawing and is listed when the
    // call returns.
    EXPECT_EQ(stored("load"), copy);
    EXPECT_EQ(stored(copy.c_str()), "[{\"rot\":0,\"type\":1,\"x\":1,\"y\":2}]");
    EXPECT_EQ(stored("savelist"),
              "[{\"id\":\"" + copy + "\",\"name\":\"" + localName(kNow + 1) + "\"},{\"id\":\"" + source +
                  "\",\"name\":\"Oval\"}]");
    EXPECT_EQ(fileBytes(writable + "screen/" + copy + ".png"), "not really a png");

    // A source without a thumbnail gives a copy without one.
    clockSeconds += 10;
    // With the clock ten seconds on, the second copy gets kNow + 10, an identifier that nothing
    // above has used.
    store(localId(kNow - 120).c_str(), "[]");
    scene->storage().addNewCircuit(localId(kNow - 120));
    EXPECT_FALSE(fileExists(writable + "screen/" + localId(kNow + 10) + ".png"));
}

TEST_F(GLTolvarunSceneStorage, identifiersThatAreNotFourteenDigitsNameNoFile)
{
    // The path that "../escape" would lead to if it were joined to the folder unchecked. The file
    // really exists, so a copy or a removal that followed the identifier would show below.
    const std::string outside = writable + "screen/../escape.png";
    ASSERT_TRUE(kiln::FileUtils::getInstance()->writeStringToFile("keep", outside));
    store("savelist", "[{\"id\":\"../escape\",\"name\":\"Odd\"}]");
    store("../escape", "[{\"rot\":0,\"type\":2,\"x\":5,\"y\":6}]");

    scene->storage().addNewCircuit("../escape");
    const std::string copy = localId(kNow);
    EXPECT_EQ(stored(copy.c_str()), "[{\"rot\":0,\"type\":2,\"x\":5,\"y\":6}]");
    // The parts are copied, since the identifier serves as a plain key in the store, but the
    // picture is not, since there it would become part of a path.
    EXPECT_FALSE(fileExists(writable + "screen/" + copy + ".png"));

    // The same split on deletion: the key and the list entry go, the file outside "screen" stays.
    scene->storage().deleteData("../escape");
    EXPECT_EQ(stored("../escape"), "");
    EXPECT_EQ(stored("savelist"), "[{\"id\":\"" + copy + "\",\"name\":\"" + localName(kNow) + "\"}]");
    EXPECT_EQ(fileBytes(outside), "keep");
}

TEST_F(GLTolvarunSceneStorage, renameAndDeleteChangeOnlyTheirEntry)
{
    // The number 7 and the field "laps" are things the scene does not write itself. Both must
    // survive a rename, which changes one name inside the parsed list. After it "laps" stands
    // before "name", because the keys of a rewritten entry are sorted.
    const std::string list = "[{\"id\":\"20261215180002\",\"name\":\"C\"},7,"
                             "{\"id\":\"20261215180001\",\"name\":\"B\",\"laps\":3},"
                             "{\"id\":\"20261215180000\",\"name\":\"A\"}]";
    store("savelist", list);
    store("load", "20261215180001");
    store("20261215180001", "[]");
    store("20261215180000", "[]");
    ASSERT_TRUE(kiln::FileUtils::getInstance()->writeStringToFile("b", writable + "screen/20261215180001.png"));
    Probe::currentId(*scene) = "20261215180001";
    TolvLoadSprite* entry = TolvLoadSprite::create("res/noimage640.png", kiln::Rect(0, 0, 320, 240));
    ASSERT_NE(entry, nullptr);
    Probe::currentEntry(*scene) = entry;

    scene->storage().saveCircuitName("20261215180001", "Figure eight");
    EXPECT_EQ(stored("savelist"), "[{\"id\":\"20261215180002\",\"name\":\"C\"},7,"
                                  "{\"id\":\"20261215180001\",\"laps\":3,\"name\":\"Figure eight\"},"
                                  "{\"id\":\"20261215180000\",\"name\":\"A\"}]");
    // No entry has this identifier, so the list must stay as it is; a rename never adds an entry.
    scene->storage().saveCircuitName("20261215189999", "Nobody");
    EXPECT_EQ(stored("savelist"), "[{\"id\":\"20261215180002\",\"name\":\"C\"},7,"
                                  "{\"id\":\"20261215180001\",\"laps\":3,\"name\":\"Figure eight\"},"
                                  "{\"id\":\"20261215180000\",\"name\":\"A\"}]");

    // Another circuit than the open one: "load" stays.
    scene->storage().deleteData("20261215180000");
    EXPECT_EQ(stored("20261215180000"), "");
    EXPECT_EQ(stored("load"), "20261215180001");
    EXPECT_EQ(Probe::currentEntry(*scene), entry);

    // The open circuit: "load" goes too, so the next start shows the list.
    scene->storage().deleteData("20261215180001");
    EXPECT_EQ(stored("savelist"), "[{\"id\":\"20261215180002\",\"name\":\"C\"},7]");
    EXPECT_EQ(stored("20261215180001"), "");
    EXPECT_EQ(stored("load"), "");
    EXPECT_EQ(Probe::currentEntry(*scene), nullptr);
    // The entry, the key and "load" are gone when deleteData returns, but the picture goes only
    // after the store's file has been written, so that is waited for.
    settle();
    EXPECT_FALSE(fileExists(writable + "screen/20261215180001.png"));
}

// Until the store's file no longer lists a thrown-away circuit, its picture
// stays: a kill then brings the circuit back whole. Here the disk takes no
// write at first.
TEST_F(GLTolvarunSceneStorage, aThrownCircuitsPictureGoesOnlyOnceTheStoreThatForgetsItIsOnDisk)
{
    const std::string id = "20261215180001";
    store("savelist", "[{\"id\":\"" + id + "\",\"name\":\"B\"}]");
    store(id.c_str(), "[{\"rot\":0,\"type\":1,\"x\":1,\"y\":2}]");
    const std::string picture = writable + "screen/" + id + ".png";
    ASSERT_TRUE(kiln::FileUtils::getInstance()->writeStringToFile("b", picture));
    // Brings the circuit into the file before writing is made to fail; otherwise the comparison
    // with "before" would say nothing about the deletion.
    settle();
    const std::string before = fileBytes(writable + "defaults.plist");

    // Every write now reports an input/output error, so the deletion exists in memory only.
    kiln::DefaultsStore::setFileWriter([](const std::string&, const std::string&) { return EIO; });
    ::testing::internal::CaptureStdout();
    scene->storage().deleteData(id);
    settle();
    // A second round of frames, to show that the picture is not removed later either while the
    // write keeps failing.
    settle();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(fileBytes(writable + "defaults.plist"), before);
    EXPECT_TRUE(fileExists(picture));

    // The next write that works forgets the circuit, and then the picture goes.
    kiln::DefaultsStore::setFileWriter(nullptr);
    // Nothing is deleted again: the store still holds the deletion in memory, and the next flush
    // takes it to the file.
    kiln::UserDefault::getInstance()->flush();
    // flush() alone does not remove the picture; that is done in the frame that settle() runs
    // after the write.
    EXPECT_TRUE(fileExists(picture));
    settle();
    // Looks for the identifier anywhere in the file, which covers both the circuit's own key and
    // its entry in the list.
    EXPECT_EQ(fileBytes(writable + "defaults.plist").find(id), std::string::npos);
    EXPECT_FALSE(fileExists(picture));
}

// What a kill leaves between a circuit's listing and its picture's write or
// removal, a picture nobody lists, goes at the next start; nothing goes while
// a list kept aside might still name it.
TEST_F(GLTolvarunSceneStorage, picturesNoCircuitListsAreRemovedAtTheNextStart)
{
    const std::string listed = "20261215180000", toOpen = "20261215180001", unlisted = "20261215180002";
    const struct
    {
        // Text placed under "savelist.unreadable". The second case is cut off in the middle, so
        // what it lists cannot be known, and the scene then removes nothing.
        const char* keptAside;
        bool unlistedGoes;
    } cases[] = {{"", true}, {"[{\"id\":\"20261215180002\"", false}};
    for (const auto& c : cases)
    {
        store("savelist", "[{\"id\":\"" + listed + "\",\"name\":\"A\"}]");
        // This circuit is named only by "load" and not by the list, which is enough to keep its
        // picture.
        store("load", toOpen);
        store("savelist.unreadable", c.keptAside);
        auto* files = kiln::FileUtils::getInstance();
        // Written anew for each case, since the first one removes some of them. The ".png.writing"
        // file goes although its circuit is listed, and notes.txt stays because it is not a
        // picture.
        for (const std::string& name : {listed + ".png", toOpen + ".png", unlisted + ".png", listed + ".png.writing",
                                        std::string("notes.txt")})
            ASSERT_TRUE(files->writeStringToFile("x", writable + "screen/" + name));

        // Creating a scene does the tidying. The fixture's own scene was created before these
        // files existed, so a second one stands for the next start.
        TolvarunScene* next = TolvarunScene::create();
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(fileExists(writable + "screen/" + listed + ".png"));
        EXPECT_TRUE(fileExists(writable + "screen/" + toOpen + ".png"));
        EXPECT_TRUE(fileExists(writable + "screen/notes.txt"));
        EXPECT_EQ(fileExists(writable + "screen/" + unlisted + ".png"), !c.unlistedGoes) << c.keptAside;
        EXPECT_EQ(fileExists(writable + "screen/" + listed + ".png.writing"), !c.unlistedGoes) << c.keptAside;
    }
}

TEST_F(GLTolvarunSceneStorage, anUnreadableListIsLeftAsItWas)
{
    ::testing::internal::CaptureStderr();
    // Two ways to be unreadable: JSON that breaks off, and valid JSON that is an object where an
    // array is expected. Neither a rename nor a deletion may write over such a text.
    for (const std::string& text : {std::string("[{\"id\":"), std::string("{\"id\":\"20261215180000\"}")})
    {
        store("savelist", text);
        scene->storage().saveCircuitName("20261215180000", "New");
        scene->storage().deleteData("20261215180000");
        EXPECT_EQ(stored("savelist"), text);
    }
    // A new circuit starts the list afresh (once the thrown-away one's
    // identifier is free again).
    settle();
    // In UTC the circuit deleted above has the very identifier that kNow gives. Without the
    // settle() before this line it could still be taken, and the new circuit would move on to the
    // next second.
    scene->storage().addNewCircuit("");
    render();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stored("savelist"), "[{\"id\":\"" + localId(kNow) + "\",\"name\":\"" + localName(kNow) + "\"}]");
}

TEST_F(GLTolvarunSceneStorage, aSnapshotIsTakenOnlyAtRestOverTheWholeView)
{
    struct Case
    {
        const char* what;
        float zoom;
        Vec2 offset;
        bool scrolling;
        bool taken;
    };
    // At zoom 1 the content is 2048 x 1536 and the view 1024 x 768, so the view is covered for x
    // offsets from -1024 to 0 and y offsets from -768 to 0, limits included. An x of 10 bares the
    // left edge. A y of -800 puts the content's top at 736, below the view's 768. At zoom 0.4 the
    // content is only about 819 wide.
    const Case cases[] = {
        {"centred", 1.0f, Vec2(-512, -384), false, true},
        {"at the far corner", 1.0f, Vec2(-1024, -768), false, true},
        {"gliding", 1.0f, Vec2(-512, -384), true, false},
        {"beyond the left edge", 1.0f, Vec2(10, -384), false, false},
        {"beyond the top edge", 1.0f, Vec2(-512, -800), false, false},
        {"zoomed out below the view", 0.4f, Vec2(0, 0), false, false},
    };
    // The limits are widened so that the zoom of 0.4 is really reached and not raised to a larger
    // minimum.
    board->setMinScale(0.25f);
    board->setMaxScale(2.0f);
    // A circuit open on the board: with the list open it shows none.
    Probe::circuitOpen(*scene) = true;
    for (const Case& c : cases)
    {
        // The scene's pointer holds a reference of its own, so it is released before being
        // cleared. Left in place, the snapshot of one case would pass for the result of the next.
        if (Probe::boardSnapshot(*scene))
            Probe::boardSnapshot(*scene)->release();
        Probe::boardSnapshot(*scene) = nullptr;
        // Zoom first, then offset, then the flag, so that the values of the case are the last ones
        // set before the snapshot.
        board->setZoomScale(c.zoom);
        board->setContentOffset(c.offset);
        Probe::scrolling(*scene) = c.scrolling;
        scene->storage().setScreenShot();
        EXPECT_EQ(Probe::boardSnapshot(*scene) != nullptr, c.taken) << c.what;
    }
    Probe::scrolling(*scene) = false;
    // With the list open nothing is taken: the board is cleared.
    Probe::circuitOpen(*scene) = false;
    if (Probe::boardSnapshot(*scene))
        Probe::boardSnapshot(*scene)->release();
    Probe::boardSnapshot(*scene) = nullptr;
    board->setZoomScale(1.0f);
    board->setContentOffset(Vec2(-512, -384));
    scene->storage().setScreenShot();
    EXPECT_EQ(Probe::boardSnapshot(*scene), nullptr);
}

TEST_F(GLTolvarunSceneStorage, openingTheListWritesTheOpenCircuitsThumbnailFromTheSnapshot)
{
    // The bottom-left quarter of the view red.
    auto* red = kiln::LayerColor::create(kiln::Color4B(255, 0, 0, 255), 512, 384);
    // The centred view begins at (512, 384) of the content, so a layer of 512 x 384 placed there
    // fills exactly its bottom-left quarter.
    red->setPosition(Vec2(512, 384));
    board->addChild(red, 1000);
    Probe::circuitOpen(*scene) = true;
    scene->storage().setCurrentId("20261215180000");
    scene->storage().setScreenShot();
    ASSERT_NE(Probe::boardSnapshot(*scene), nullptr);

    // No current entry: nothing is written, and the snapshot goes with the
    // board the list clears.
    Probe::writeThumbnail(*scene);
    render();
    EXPECT_FALSE(fileExists(writable + "screen/20261215180000.png"));
    EXPECT_EQ(Probe::boardSnapshot(*scene), nullptr);

    // The open circuit's entry, in view on the list.
    scene->savedList().setLoadViewAdd("20261215180000", "open");
    // Adding the open circuit to the list also makes its entry the current one, which was missing
    // in the first half of this test.
    TolvLoadSprite* entry = Probe::currentEntry(*scene);
    ASSERT_NE(entry, nullptr);
    scene->storage().setScreenShot();
    ASSERT_NE(Probe::boardSnapshot(*scene), nullptr);
    Probe::writeThumbnail(*scene);
    EXPECT_EQ(Probe::boardSnapshot(*scene), nullptr);
    render();
    std::unique_ptr<kiln::Image> picture = thumbnail("20261215180000");
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->getWidth(), 640);
    ASSERT_EQ(picture->getHeight(), 480);
    // Rows top first: red at the bottom left.
    const unsigned char* pixel = picture->getData() + (400 * 640 + 100) * 4;
    // The sampled pixel is in row 400 of 480 and column 100 of 640, at four bytes each. Red fills
    // rows 240 to 479 and columns 0 to 319; with the rows the other way up, row 400 would lie
    // outside it.
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[3], 255);
    // The entry reads the new picture on the list's loader thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each frame gives the loader's result a chance to be taken up. The deadline ends the loop if
    // the picture never comes, and the check after it then fails.
    while (!entry->showsPicture() && std::chrono::steady_clock::now() < deadline)
        stage.frames(1);
    EXPECT_TRUE(entry->showsPicture());
}

// A save cut off at any point by the end of the process leaves the store
// with the circuit as it was before the save or as it is after it.
TEST(TolvarunSceneSaveCrash, aKilledSaveLeavesTheOldOrTheNewCircuit)
{
    const std::string path = kiln::testing::TestHome::makeTempDir("save-crash") + "/defaults.plist";
    kiln::DefaultsStore::setFilePath(path);
    const std::string id = "20261215180000";

    // Made with new and never initialised, as saving needs only the list of parts: no stage and no
    // textures. The test owns this reference and releases it at the end.
    auto* scene = new TolvarunScene();
    kiln::Vector<TolvPartSprite*> layouts[2];
    for (int layout = 0; layout < 2; ++layout)
    {
        for (int i = 0; i < 200; ++i)
        {
            auto* part = new TolvPartSprite();
            part->spriteType = static_cast<SpriteType>(i % kSpriteTypeCount);
            // The layouts differ in every part: part 1 lies at x 10.5 turned by 90 in one and at x
            // 11.5 turned by 135 in the other. A text that mixed the two would equal neither.
            part->setPosition(Vec2(i * 10.5f + layout, 768.25f - i));
            part->setRotation(static_cast<float>((i * 90 + layout * 45) % 360));
            layouts[layout].pushBack(part);
            // The list holds its own reference, so the one from new is given up here.
            part->release();
        }
    }
    std::string texts[2];
    for (int layout = 0; layout < 2; ++layout)
    {
        // The two accepted texts come from the same saveData that the child calls, so they match
        // its output to the letter.
        Probe::parts(*scene) = layouts[layout];
        scene->storage().saveData(id);
        texts[layout] = stored(id.c_str());
    }
    ASSERT_NE(texts[0], texts[1]);
    // A forked child has only the thread that forked: it must start a writer
    // of its own, so none may be running here.
    kiln::DefaultsStore::destroyInstance();

    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE(round);
        // The child sends one byte through this pipe before each save, which tells the parent how
        // far it has come.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(ready[0]);
            for (int save = 0; save < 100000; ++save)
            {
                // Alternates the layouts, so that each save really changes the stored text.
                Probe::parts(*scene) = layouts[save % 2];
                const char byte = 1;
                if (write(ready[1], &byte, 1) != 1)
                    _exit(1);
                scene->storage().saveData(id);
            }
            // _exit leaves without running the exit handlers and buffered output inherited from
            // the test process.
            _exit(0);
        }
        // With the parent's copy of the write end closed, read() returns 0 if the child dies early
        // and the check below fails, instead of waiting for ever.
        close(ready[1]);
        // Let the child get a varying number of saves under way, then cut it
        // off wherever it is.
        char bytes[8];
        // Waits for one to five bytes, depending on the round. The byte comes before its save: in
        // round 2 the parent sees three bytes, so two saves have returned and the third is about
        // to start or under way.
        for (int seen = 0; seen < 1 + round % 5;)
        {
            const ssize_t got = read(ready[0], bytes, 1);
            ASSERT_EQ(got, 1);
            ++seen;
        }
        kill(child, SIGKILL);
        int status = 0;
        // The file is read only once the child is truly gone, so nothing can still be writing to
        // it.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(ready[0]);

        // Read the file afresh, as the next start would.
        kiln::DefaultsStore::setFilePath(path);
        const std::string text = stored(id.c_str());
        // An empty text fails too: losing the circuit is no better than keeping half of it.
        EXPECT_TRUE(text == texts[0] || text == texts[1]) << text.substr(0, 80);
        EXPECT_FALSE(fileExists(path + ".unreadable"));
    }

    Probe::parts(*scene).clear();
    scene->release();
    kiln::DefaultsStore::setFilePath("");
}
