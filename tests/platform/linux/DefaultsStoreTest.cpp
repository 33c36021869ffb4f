/*
 * Drives a key-value store that keeps typed settings in a property list file, and checks both what
 * comes back from lookups and what reaches the disk. A test sets values on the singleton, asks for
 * a write with synchronize, waits for it with finishWriting, and then destroys and recreates the
 * instance so that the values must come from the file. The file path is shared static state, so
 * the fixture points it at a fresh temporary folder before the instance is first asked for. The
 * later tests swap the store's file writer for a staged one that can be held or made to fail,
 * which makes the timing of the writer thread predictable.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/DefaultsStore.h"
#include "support/TestHome.h"

using kiln::DefaultsStore;

namespace {

// Binary mode keeps the bytes exactly as stored, so two results can be compared for identity. A
// file that cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class DefaultsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary folder exists after this, but its "store" subfolder does not, so the first
        // write has to create it.
        _path = kiln::testing::TestHome::makeTempDir("defaults") + "/store/defaults.plist";
        DefaultsStore::setFilePath(_path);
    }
    void TearDown() override { DefaultsStore::setFilePath(""); }

    // Drops the instance and reads the file again, as a new process would.
    DefaultsStore* reopen()
    {
        // Destroying the instance also writes pending changes. Pointers obtained earlier dangle
        // from here on, which is why callers take the returned one.
        DefaultsStore::destroyInstance();
        return DefaultsStore::getInstance();
    }

    std::string _path;
};

} // namespace

TEST_F(DefaultsStoreTest, typedValuesPersistAcrossInstances)
{
    DefaultsStore* store = DefaultsStore::getInstance();
    // A zero byte and bytes above 0x7f would be cut short or altered if data were treated as text.
    const unsigned char bytes[] = {0, 1, 0xfe, 0xff};
    store->setBool("bool", true);
    store->setInteger("int", -7);
    // Neither 0.1f nor 1.0 / 3.0 has a short exact decimal form. The exact comparisons below hold
    // only if the file keeps enough digits, up to 9 for a float and 17 for a double.
    store->setFloat("float", 0.1f);
    store->setDouble("double", 1.0 / 3.0);
    // The angle brackets and the ampersand need escaping in XML, and the final newline must
    // survive any trimming of whitespace.
    store->setString("string", "a <b> & c\n");
    store->setData("data", bytes, sizeof(bytes));
    // A null pointer with size 0 stores an empty value; it does not remove the key.
    store->setData("none", nullptr, 0);
    store->synchronize();
    ASSERT_TRUE(store->finishWriting());
    ASSERT_TRUE(exists(_path));

    store = reopen();
    bool b = false;
    int i = 0;
    float f = 0;
    double d = 0;
    std::string s;
    std::vector<unsigned char> data;
    ASSERT_TRUE(store->lookupBool("bool", &b));
    EXPECT_TRUE(b);
    ASSERT_TRUE(store->lookupInteger("int", &i));
    EXPECT_EQ(i, -7);
    ASSERT_TRUE(store->lookupFloat("float", &f));
    EXPECT_EQ(f, 0.1f);
    ASSERT_TRUE(store->lookupDouble("double", &d));
    EXPECT_EQ(d, 1.0 / 3.0);
    ASSERT_TRUE(store->lookupString("string", &s));
    EXPECT_EQ(s, "a <b> & c\n");
    ASSERT_TRUE(store->lookupData("data", &data));
    EXPECT_EQ(data, std::vector<unsigned char>(bytes, bytes + sizeof(bytes)));
    // The vector still holds the four bytes of the previous lookup, so finding it empty shows that
    // a successful lookup replaces the old contents.
    ASSERT_TRUE(store->lookupData("none", &data));
    EXPECT_TRUE(data.empty());
}

TEST_F(DefaultsStoreTest, missingKeysLeaveTheValueAloneAndRemovalPersists)
{
    DefaultsStore* store = DefaultsStore::getInstance();
    // Values that no stored entry has, so a lookup that wrote to its output despite failing would
    // show.
    int i = 99;
    std::string s = "default";
    EXPECT_FALSE(store->lookupInteger("nothing", &i));
    EXPECT_FALSE(store->lookupString("nothing", &s));
    EXPECT_EQ(i, 99);
    EXPECT_EQ(s, "default");

    // Both keys go to the file first. The removal is then a change of its own that a second write
    // has to carry.
    store->setInteger("gone", 3);
    store->setInteger("kept", 4);
    store->synchronize();
    ASSERT_TRUE(store->finishWriting());
    store->removeKey("gone");
    store->synchronize();
    ASSERT_TRUE(store->finishWriting());
    store = reopen();
    EXPECT_FALSE(store->hasKey("gone"));
    EXPECT_TRUE(store->lookupInteger("kept", &i));
    EXPECT_EQ(i, 4);
}

TEST_F(DefaultsStoreTest, pendingChangesAreWrittenWhenTheInstanceGoes)
{
    // No synchronize follows, and the file is still absent on the next line: setting a value does
    // not itself create the file. The write comes from destroying the instance inside reopen.
    DefaultsStore::getInstance()->setString("unsynchronised", "still saved");
    EXPECT_FALSE(exists(_path));
    std::string s;
    EXPECT_TRUE(reopen()->lookupString("unsynchronised", &s));
    EXPECT_EQ(s, "still saved");
}

TEST_F(DefaultsStoreTest, lookupsConvertBetweenStoredKinds)
{
    DefaultsStore* store = DefaultsStore::getInstance();
    store->setBool("bool", true);
    store->setInteger("int", 12);
    store->setDouble("double", -2.75);
    store->setString("numeric", "12abc");
    store->setString("yes", "YES");
    store->setString("word", "hello");
    const unsigned char byte = 1;
    store->setData("data", &byte, 1);

    // The has fields are the expected return values of the lookups. Where one is false, the value
    // beside it is the variable's starting value, since a failed lookup leaves its output alone.
    struct Case
    {
        const char* key;
        bool hasBool;
        bool boolValue;
        bool hasInt;
        int intValue;
        bool hasString;
        const char* stringValue;
    };
    // The double -2.75 becomes the integer -2, cut towards zero and not rounded down to -3.
    // "12abc" counts as 12 by its leading digits, "YES" as true and 1, while "hello" is neither a
    // boolean nor a number and its lookups fail.
    const Case cases[] = {
        {"bool", true, true, true, 1, true, "1"},
        {"int", true, true, true, 12, true, "12"},
        {"double", true, true, true, -2, true, "-2.75"},
        {"numeric", true, true, true, 12, true, "12abc"},
        {"yes", true, true, true, 1, true, "YES"},
        {"word", false, false, false, 0, true, "hello"},
        // Strings and data are bytes to the lookups: a string the file
        // keeps as data reads back as a string.
        {"data", false, false, false, 0, true, "\x01"},
    };
    for (const Case& c : cases)
    {
        bool b = false;
        int i = 0;
        std::string s;
        EXPECT_EQ(store->lookupBool(c.key, &b), c.hasBool) << c.key;
        EXPECT_EQ(b, c.boolValue) << c.key;
        EXPECT_EQ(store->lookupInteger(c.key, &i), c.hasInt) << c.key;
        EXPECT_EQ(i, c.intValue) << c.key;
        EXPECT_EQ(store->lookupString(c.key, &s), c.hasString) << c.key;
        EXPECT_EQ(s, c.stringValue) << c.key;
    }
    double d = 0;
    EXPECT_TRUE(store->lookupDouble("int", &d));
    EXPECT_EQ(d, 12.0);
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(store->lookupData("word", &bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
    // An integer converts to a string but not to data, unlike a stored string.
    EXPECT_FALSE(store->lookupData("int", &bytes));
}

TEST_F(DefaultsStoreTest, theDefaultFileLivesInTheConfigDirectory)
{
    DefaultsStore::setFilePath("");
    // XDG_CONFIG_HOME must be set in the test environment, because std::string cannot be built
    // from the null pointer getenv gives otherwise.
    const std::string expected = std::string(std::getenv("XDG_CONFIG_HOME")) + "/tolvarun/defaults.plist";
    EXPECT_EQ(DefaultsStore::getFilePath(), expected);
    DefaultsStore::getInstance()->setInteger("where", 1);
    DefaultsStore::getInstance()->synchronize();
    ASSERT_TRUE(DefaultsStore::getInstance()->finishWriting());
    EXPECT_TRUE(exists(expected));
    // This file lies outside the test's own temporary folder, so the value is taken out again.
    DefaultsStore::getInstance()->removeKey("where");
}

TEST_F(DefaultsStoreTest, anUnreadableFileIsMovedAsideNotOverwritten)
{
    // The stream below creates a file but no folders, and the fixture leaves this one unmade.
    mkdir(_path.substr(0, _path.rfind('/')).c_str(), 0700);
    const std::string garbage = "<plist><dict><key>lost";
    std::ofstream(_path) << garbage;

    ::testing::internal::CaptureStdout();
    // The file is read while the instance is created, so the capture has to surround this call.
    // The message must name the file's path.
    DefaultsStore* store = DefaultsStore::getInstance();
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find(_path), std::string::npos) << output;
    // The key that can be made out in the broken text is not salvaged; the store starts empty.
    EXPECT_FALSE(store->hasKey("lost"));

    store->setInteger("fresh", 1);
    store->synchronize();
    ASSERT_TRUE(store->finishWriting());
    // The broken bytes survive unchanged under the added suffix, while the new value is saved at
    // the original path.
    EXPECT_EQ(readFile(_path + ".unreadable"), garbage);
    int i = 0;
    EXPECT_TRUE(reopen()->lookupInteger("fresh", &i));
}

namespace {

// Generous for a busy machine under sanitizers; only a fault waits this long.
constexpr auto kDeadline = std::chrono::seconds(20);

// Stands in for the disk: records every write the store's writer makes, can
// hold a write until opened and can fail writes with an errno value.
class StagedDisk
{
public:
    // The thread id is kept so that a test can show the write did not run on its own thread.
    struct Write
    {
        std::string bytes;
        std::thread::id thread;
    };

    // The returned function keeps a pointer to this object, so the disk must outlive its use by
    // the store. It records the write before waiting, which lets waitForWrites see a write that is
    // still held. The result is an errno value, with 0 for success.
    DefaultsStore::FileWriter writer()
    {
        return [this](const std::string&, const std::string& bytes) {
            std::unique_lock<std::mutex> lock(_mutex);
            _writes.push_back(Write{bytes, std::this_thread::get_id()});
            _changed.notify_all();
            // Waiting releases the mutex, so the test can still call writes or open while a write
            // is held. The error is read after the wait, so failWith also affects a write already
            // being held.
            _changed.wait(lock, [this] { return _open; });
            return _error;
        };
    }

    // Writes after this wait inside the writer until open().
    void hold()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _open = false;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _open = true;
        // The same condition variable serves held writers and waitForWrites, so all waiters are
        // woken and each checks its own condition.
        _changed.notify_all();
    }
    void failWith(int error)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _error = error;
    }
    // Whether `count` writes have reached the disk before the deadline.
    bool waitForWrites(size_t count)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // Gives false if the deadline passes with too few writes, so a stuck writer fails the test
        // instead of hanging it here.
        return _changed.wait_for(lock, kDeadline, [&] { return _writes.size() >= count; });
    }
    std::vector<Write> writes()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _writes;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Write> _writes;
    bool _open = true;
    int _error = 0;
};

class DefaultsStoreThreads : public DefaultsStoreTest
{
protected:
    // The order matters. A held write is let go first so that the writer thread can finish, then
    // the store drops the function that refers to _disk, and the base fixture resets the path
    // last.
    void TearDown() override
    {
        _disk.open();
        DefaultsStore::setFileWriter(nullptr);
        DefaultsStoreTest::TearDown();
    }

    // Where the store writes from the next synchronize on.
    void useStagedDisk() { DefaultsStore::setFileWriter(_disk.writer()); }

    StagedDisk _disk;
};

bool holds(const std::string& bytes, const std::string& text)
{
    return bytes.find(text) != std::string::npos;
}

} // namespace

// A gesture must never wait for the disk: while one write is held on its
// way, further changes are handed over at once and go out together in one
// write, on the store's own thread.
TEST_F(DefaultsStoreThreads, changesMadeWhileAWriteRunsAreWrittenTogetherByTheNextOne)
{
    DefaultsStore* store = DefaultsStore::getInstance();
    useStagedDisk();
    _disk.hold();
    store->setString("gesture", "first");
    store->synchronize();
    // Without this wait the writer might not have picked up "first" yet, and the later changes
    // could replace it before any write began.
    ASSERT_TRUE(_disk.waitForWrites(1));

    for (int gesture = 2; gesture <= 10; ++gesture)
    {
        store->setString("gesture", "number " + std::to_string(gesture));
        store->setInteger("count", gesture);
        store->synchronize();
    }
    EXPECT_EQ(_disk.writes().size(), 1u) << "a write that is held cannot have been joined by another";
    _disk.open();
    EXPECT_TRUE(store->finishWriting());

    const std::vector<StagedDisk::Write> writes = _disk.writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(holds(writes[0].bytes, "<string>first</string>"));
    // Nine gestures were handed over during the held write, yet the second write carries just the
    // final state, number 10 and count 10.
    EXPECT_TRUE(holds(writes[1].bytes, "<string>number 10</string>"));
    EXPECT_TRUE(holds(writes[1].bytes, "<integer>10</integer>"));
    for (const StagedDisk::Write& write : writes)
        EXPECT_NE(write.thread, std::this_thread::get_id());
    // Taking the outcomes also clears them, with one entry for each write that was tried.
    const std::vector<DefaultsStore::WriteOutcome> outcomes = store->takeWriteOutcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].written && outcomes[1].written);

    store->synchronize();
    EXPECT_TRUE(store->finishWriting());
    EXPECT_EQ(_disk.writes().size(), 2u) << "nothing had changed";
}

// A full disk costs nothing that was on the disk before, and nothing made
// since: the file stays as it was, the outcome says why, and the store is
// written whole again until a write gets through.
TEST_F(DefaultsStoreThreads, aFailedWriteKeepsTheFileAndTheNextOneWritesTheWholeStoreAgain)
{
    DefaultsStore* store = DefaultsStore::getInstance();
    store->setString("saved", "before");
    store->synchronize();
    ASSERT_TRUE(store->finishWriting());
    // Drops the outcome of the successful write, so the counts below cover the failures alone.
    store->takeWriteOutcomes();
    const std::string before = readFile(_path);

    useStagedDisk();
    _disk.failWith(ENOSPC);
    store->setString("made during the failure", "kept");
    store->synchronize();
    EXPECT_FALSE(store->finishWriting());
    store->synchronize();
    EXPECT_FALSE(store->finishWriting()) << "nothing changed, but the file still lacks a change";
    std::vector<DefaultsStore::WriteOutcome> outcomes = store->takeWriteOutcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(outcomes[0].written);
    EXPECT_EQ(outcomes[0].error, ENOSPC);
    // The staged writer does not touch the path it is given, so a changed file here would mean the
    // store itself had altered it.
    EXPECT_EQ(readFile(_path), before);

    // A null writer brings back the real one, so this write does reach the file.
    DefaultsStore::setFileWriter(nullptr);
    store->setString("after", "recovered");
    store->synchronize();
    EXPECT_TRUE(store->finishWriting());
    outcomes = store->takeWriteOutcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].written);
    EXPECT_EQ(outcomes[0].error, 0);
    store = reopen();
    std::string value;
    // The middle key was set before two failed writes and not set again. Finding it proves that a
    // failed change stays pending.
    for (const char* key : {"saved", "made during the failure", "after"})
        EXPECT_TRUE(store->lookupString(key, &value)) << key;
}

TEST_F(DefaultsStoreThreads, aFolderThatCannotBeMadeFailsTheWriteWithItsReason)
{
    // A file where the store's folder belongs.
    const std::string folder = _path.substr(0, _path.rfind('/'));
    std::ofstream(folder) << "in the way";
    DefaultsStore* store = DefaultsStore::getInstance();
    store->setInteger("count", 1);
    store->synchronize();
    EXPECT_FALSE(store->finishWriting());
    const std::vector<DefaultsStore::WriteOutcome> outcomes = store->takeWriteOutcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    // The reason comes from making the folder, before any file is opened: a path component is a
    // regular file.
    EXPECT_EQ(outcomes[0].error, ENOTDIR);
    std::remove(folder.c_str());
}
