/*
 * Tests the stored preferences from setter to disk and back. UserDefault takes and returns the
 * values, DefaultsStore keeps them and writes them to a property list, and an older XML file gives
 * up its entries as they are read. The fixture gives each test its own store file, and restart()
 * drops both singletons so that values must come from disk. Some tests need other processes:
 * helper tests run in this same program, and forked children that crash or run out of space. The
 * later ones replace the file writer, drive the scheduler by hand, or compare random steps with a
 * model.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Scheduler.h"
#include "platform/UserDefault.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/HostServices.h"
#include "support/PlistReaders.h"
#include "support/PropertyCheck.h"
#include "support/StoredCircuits.h"
#include "support/TestDirector.h"
#include "support/TestHome.h"

using kiln::Data;
using kiln::DefaultsStore;
using kiln::UserDefault;

namespace {

// Differs from the 0 and 1 that the forked children otherwise end with, so a child that got past
// its write without renaming is not taken for one that crashed there.
constexpr int kCrashedAtRename = 42;
// Where the helper processes find the store (their own test home differs).
constexpr const char* kHelperStoreVariable = "KILN_TEST_USER_DEFAULT_STORE";

// Armed only inside a forked child: the next rename ends the process on the
// spot, as a crash between writing the new file and renaming it would.
bool g_crashAtRename = false;

} // namespace

// Stands in for the C library's rename in this test program so that the
// crash above can be staged; unarmed it renames exactly as the library does.
extern "C" int rename(const char* from, const char* to) noexcept
{
    // _exit ends the whole process from whichever thread renames, running no destructors or exit
    // handlers and flushing no stdio buffers, so nothing tidies up after the write.
    if (g_crashAtRename)
        _exit(kCrashedAtRename);
    // Calling rename here would only call this function again. With AT_FDCWD on both sides,
    // relative paths resolve against the working directory, as they do for rename.
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so a missing file and an empty one
    // look the same to callers; use exists() where the difference matters.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    // The stream is a temporary and closes at the end of this statement, so the text is in the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> filesStartingWith(const std::string& directory, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
    {
        // rfind from position 0 can match only at the start of the name, which makes this a prefix
        // test. The order of the result is whatever the directory gives, so callers should not
        // count on it.
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path().string());
    }
    return found;
}

std::string bytesOf(const Data& data)
{
    // The size is passed explicitly because the bytes may hold zeroes. Null data and data of
    // length zero both give an empty string, which is why the tests ask isNull() where it matters.
    return data.isNull() ? std::string() : std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
}

Data dataOf(const std::string& bytes)
{
    Data data;
    data.copy(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<ssize_t>(bytes.size()));
    return data;
}

class UserDefaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Destroying an instance writes its pending changes, so one left by an earlier test has to
        // go before the path changes, or its values could end up in this test's file.
        UserDefault::destroyInstance();
        _directory = kiln::testing::TestHome::makeTempDir("user-default");
        _storePath = _directory + "/defaults.plist";
        DefaultsStore::setFilePath(_storePath);
        _defaults = UserDefault::getInstance();
        // This path comes from UserDefault and not from _directory, so an old file left there
        // could feed its entries into this test through migration.
        std::remove(legacyPath().c_str());
    }

    void TearDown() override
    {
        // The instance goes while the store still has this test's path, so that what is pending is
        // written there.
        UserDefault::destroyInstance();
        DefaultsStore::setFilePath("");
        std::remove(legacyPath().c_str());
    }

    static const std::string& legacyPath() { return UserDefault::getXMLFilePath(); }

    // What the next start of the application finds: nothing but the files.
    UserDefault* restart()
    {
        // UserDefault goes first because its destruction writes pending changes through the store.
        // Only with the store gone too does the next instance have to read the file. _defaults is
        // replaced as well, since the old pointer is dead after this.
        UserDefault::destroyInstance();
        DefaultsStore::destroyInstance();
        return _defaults = UserDefault::getInstance();
    }

    // Starts one of the UserDefaultHelper tests in a new process of this
    // program on the same store, its output going to `outputFd`; its pid,
    // or -1.
    pid_t startHelperProcess(const std::string& test, int outputFd)
    {
        // Both strings are built before the fork, which leaves less to do in the child between
        // fork and exec, where a lock held by another thread of the parent would stay locked.
        const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
        // The DISABLED_ prefix keeps the helpers out of ordinary runs; the flag passed to execl
        // below lets this one run all the same.
        const std::string filter = "--gtest_filter=UserDefaultHelper.DISABLED_" + test;
        pid_t child = fork();
        if (child == 0)
        {
            setenv(kHelperStoreVariable, _storePath.c_str(), 1);
            // The callers open their descriptors close-on-exec. The copies dup2 makes do not carry
            // that flag, so the new program keeps its output while the originals close by
            // themselves.
            dup2(outputFd, STDOUT_FILENO);
            dup2(outputFd, STDERR_FILENO);
            execl(executable.c_str(), executable.c_str(), filter.c_str(), "--gtest_also_run_disabled_tests",
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit keeps the child from running the parent's exit
            // handlers or writing out its copied stdio buffers.
            _exit(127);
        }
        return child;
    }

    // Runs one of the UserDefaultHelper tests to its end; its exit status,
    // or -1.
    int runHelperProcess(const std::string& test)
    {
        const std::string output = _directory + "/" + test + ".log";
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t child = startHelperProcess(test, fd);
        // The child has its own copy of the descriptor, so the parent's can go at once.
        close(fd);
        int status = 0;
        // A failed fork, a failed wait and a helper ended by a signal all give -1, which no exit
        // status can be. A non-zero status is passed on, after the helper's output has been put
        // into the failure message.
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        if (WEXITSTATUS(status) != 0)
            ADD_FAILURE() << "helper " << test << " failed:\n" << readFile(output);
        return WEXITSTATUS(status);
    }

    UserDefault* _defaults = nullptr;
    std::string _directory;
    std::string _storePath;
};

} // namespace

TEST_F(UserDefaultTest, missingKeysGiveTheDefaults)
{
    EXPECT_EQ(_defaults->getIntegerForKey("laps", 7), 7);
    _defaults->setIntegerForKey("laps", 3);
    EXPECT_EQ(_defaults->getIntegerForKey("laps", 7), 3);

    EXPECT_FALSE(_defaults->getBoolForKey("nowhere"));
    EXPECT_EQ(_defaults->getIntegerForKey("nowhere"), 0);
    EXPECT_EQ(_defaults->getFloatForKey("nowhere"), 0.0f);
    EXPECT_EQ(_defaults->getDoubleForKey("nowhere"), 0.0);
    EXPECT_EQ(_defaults->getStringForKey("nowhere"), "");
    EXPECT_TRUE(_defaults->getDataForKey("nowhere").isNull());
    EXPECT_EQ(_defaults->getStringForKey("nowhere", "fallback"), "fallback");
    EXPECT_EQ(bytesOf(_defaults->getDataForKey("nowhere", dataOf("xy"))), "xy");

    ::testing::internal::CaptureStdout();
    // A null key is refused with a line that names the setter, and reading it gives the default.
    _defaults->setIntegerForKey(nullptr, 1);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("setIntegerForKey"), std::string::npos) << output;
    EXPECT_EQ(_defaults->getIntegerForKey(nullptr, 5), 5);
}

TEST_F(UserDefaultTest, valuesSurviveDestroyInstance)
{
    // The length is given because the data begins with a zero byte, at which a C string would end.
    const std::string bytes("\0\x01\xfe\xff", 4);
    _defaults->setBoolForKey("help.shown", true);
    _defaults->setIntegerForKey("circuit.count", -12);
    _defaults->setFloatForKey("zoom", 0.1f);
    _defaults->setDoubleForKey("scroll", 1.0 / 3.0);
    _defaults->setStringForKey("circuit.name", "Rundbahn \xe2\x9c\x93 <&>");
    _defaults->setDataForKey("circuit.parts", dataOf(bytes));
    EXPECT_FALSE(exists(_storePath)) << "setters do not write";

    UserDefault::destroyInstance();
    // The check follows at once, with no finishWriting() between, so destruction has to wait for
    // the write and not merely ask for it.
    EXPECT_TRUE(exists(_storePath)) << "destruction writes pending changes";

    UserDefault* defaults = restart();
    EXPECT_TRUE(defaults->getBoolForKey("help.shown"));
    EXPECT_EQ(defaults->getIntegerForKey("circuit.count"), -12);
    // Compared exactly on purpose: neither 0.1f nor 1.0 / 3.0 is a short decimal, so the file must
    // keep enough digits to give back the same bits, up to 9 for a float and 17 for a double.
    EXPECT_EQ(defaults->getFloatForKey("zoom"), 0.1f);
    EXPECT_EQ(defaults->getDoubleForKey("scroll"), 1.0 / 3.0);
    EXPECT_EQ(defaults->getStringForKey("circuit.name"), "Rundbahn \xe2\x9c\x93 <&>");
    EXPECT_EQ(bytesOf(defaults->getDataForKey("circuit.parts")), bytes);
}

TEST_F(UserDefaultTest, awkwardStringsReadBackIdenticalAfterAFlushAndAReload)
{
    // An XML parser turns a raw \r\n or \r into \n, and readers may trim blank text, so these only
    // survive if the writer escapes them and the reader keeps whitespace. Text that looks like
    // markup or like an entity must not be read as such.
    const std::string cases[] = {
        "\r",          "\r\n",       "a\rb",        "a\r\nb\n",   "   ",           "\t",
        "\n",          " \n\t\r ",  "  lead",      "trail  ",     "&#13; &amp;", "]]> <![CDATA[x]]>",
        "<key>k</key>", "\"'",        "\x7f",        "\xef\xbf\xbd", "",
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        // Keys take the same path through the file as values.
        const std::string key = "text." + std::to_string(i) + cases[i];
        _defaults->setStringForKey(key.c_str(), cases[i]);
    }
    _defaults->setIntegerForKey(" ", 1);
    _defaults->setIntegerForKey("\r\n", 2);
    _defaults->flush();
    UserDefault* defaults = restart();
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const std::string key = "text." + std::to_string(i) + cases[i];
        // The default "missing" tells a lost entry from the last case, whose stored value is
        // itself empty.
        EXPECT_EQ(defaults->getStringForKey(key.c_str(), "missing"), cases[i]) << "case " << i;
    }
    EXPECT_EQ(defaults->getIntegerForKey(" "), 1);
    EXPECT_EQ(defaults->getIntegerForKey("\r\n"), 2);
}

// A name typed with U+FFFF, or any string XML cannot hold as text, reads back
// the same, and the file stays XML that other property-list readers take.
TEST_F(UserDefaultTest, stringsXmlCannotHoldReadBackTheSameFromAWellFormedFile)
{
    // The literal is split after \xbf because the hex escape would otherwise take in the "c" that
    // follows. The string with a zero byte is built with its length for the same reason as any
    // data with zeroes.
    const std::string cases[] = {
        "ab\xef\xbf\xbf" "cd", "\xef\xbf\xbe", "\xed\xa0\x80 lone surrogate", "\xc3( cut short", "\xc0\xaf overlong",
        "\xf4\x90\x80\x80 past U+10FFFF", "\v", "a\fb", std::string("a\0b", 3), "\x01", "tab\t\x1b[0m\r\n",
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        _defaults->setStringForKey(("name." + std::to_string(i)).c_str(), cases[i]);
    _defaults->setStringForKey("plain", "a & b");
    _defaults->flush();
    // flush() leaves the writing to another thread; without this wait the file read below could
    // still be missing or old.
    DefaultsStore::getInstance()->finishWriting();

    const std::string file = readFile(_storePath);
    EXPECT_EQ(kiln::testing::PlistReaders::characterFault(file), "") << file;
    EXPECT_EQ(kiln::testing::PlistReaders::tinyxmlFault(file), "");
    kiln::testing::PlistReaders readers;
    if (readers.hasPython())
    {
        kiln::testing::PlistReaders::Dictionary read;
        std::string fault;
        ASSERT_TRUE(readers.readWithPython(_storePath, &read, &fault)) << fault;
        EXPECT_EQ(read["plain"].kind, "string");
        // Only the bytes are compared, not the kind, since a string that XML cannot hold as text
        // is stored as data.
        for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
            EXPECT_EQ(read["name." + std::to_string(i)].bytes, cases[i]) << "case " << i;
    }
    UserDefault* defaults = restart();
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(defaults->getStringForKey(("name." + std::to_string(i)).c_str(), "missing"), cases[i]) << "case " << i;
}

// A key has no second form in the file: one XML cannot hold is refused where
// it is given, with one line, and nothing is stored under it.
TEST_F(UserDefaultTest, keysXmlCannotHoldAreRefusedWithOneLine)
{
    // Each forbidden byte is shown as \x and two hex digits, so the byte 0xFF appears in the log
    // as the four characters \xff. The whole output is compared, which also rules out a second
    // line.
    const struct
    {
        const char* key;
        const char* shown;
    } cases[] = {
        {"bad\vkey", "bad\\x0bkey"},
        {"k\xef\xbf\xbf", "k\\xef\\xbf\\xbf"},
        {"k\xed\xa0\x80", "k\\xed\\xa0\\x80"},
        {"k\xff", "k\\xff"},
    };
    for (const auto& c : cases)
    {
        ::testing::internal::CaptureStdout();
        _defaults->setIntegerForKey(c.key, 1);
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(output, std::string("UserDefault: setIntegerForKey refuses the key \"") + c.shown +
                              "\": it holds what an XML file cannot\n");
        EXPECT_EQ(_defaults->getIntegerForKey(c.key, 7), 7);
    }
    _defaults->flush();
    DefaultsStore::getInstance()->finishWriting();
    EXPECT_EQ(kiln::testing::PlistReaders::characterFault(readFile(_storePath)), "");
}

TEST_F(UserDefaultTest, valuesSurviveARestartOfTheProcess)
{
    ASSERT_EQ(runHelperProcess("writeCircuits"), 0);

    // The instance made in SetUp is older than what the helper wrote, so it has to be replaced
    // before the values are read.
    UserDefault* defaults = restart();
    EXPECT_EQ(defaults->getIntegerForKey("circuit.count"), 2);
    EXPECT_EQ(defaults->getStringForKey("circuit.0"), "start straight corner");
    EXPECT_TRUE(defaults->getBoolForKey("help.shown")) << "left pending, written at the end of the process";

    defaults->deleteValueForKey("circuit.0");
    defaults->setIntegerForKey("circuit.count", 3);
    defaults->setStringForKey("circuit.1", "jump");
    // Writes the three changes above to disk before the next helper starts reading.
    UserDefault::destroyInstance();
    ASSERT_EQ(runHelperProcess("readCircuits"), 0);
    EXPECT_TRUE(restart()->getBoolForKey("helper.read")) << "the reading helper did not run";
}

// The second process of valuesSurviveARestartOfTheProcess.
TEST(UserDefaultHelper, DISABLED_writeCircuits)
{
    const char* store = std::getenv(kHelperStoreVariable);
    ASSERT_NE(store, nullptr);
    DefaultsStore::setFilePath(store);
    UserDefault* defaults = UserDefault::getInstance();
    defaults->setIntegerForKey("circuit.count", 2);
    defaults->setStringForKey("circuit.0", "start straight corner");
    defaults->flush();
    // Set after the flush and left pending without destroyInstance(), so it reaches the file only
    // if the end of the process writes it. The parent checks that it did.
    defaults->setBoolForKey("help.shown", true);
}

// The third process of valuesSurviveARestartOfTheProcess.
TEST(UserDefaultHelper, DISABLED_readCircuits)
{
    const char* store = std::getenv(kHelperStoreVariable);
    ASSERT_NE(store, nullptr);
    DefaultsStore::setFilePath(store);
    UserDefault* defaults = UserDefault::getInstance();
    EXPECT_EQ(defaults->getIntegerForKey("circuit.count"), 3);
    EXPECT_EQ(defaults->getStringForKey("circuit.0", "deleted"), "deleted");
    EXPECT_EQ(defaults->getStringForKey("circuit.1"), "jump");
    EXPECT_TRUE(defaults->getBoolForKey("help.shown"));
    // Leaves a trace in the store that the parent looks for. An exit status of 0 alone would not
    // prove that this test ran, since a run whose filter matches nothing can end with 0 as well.
    // The stored value is false if an expectation above failed.
    defaults->setBoolForKey("helper.read", !::testing::Test::HasFailure());
    UserDefault::destroyInstance();
}

TEST_F(UserDefaultTest, unreadableStoreFilesAreKeptAsideAndReported)
{
    _defaults->setIntegerForKey("circuit.count", 3);
    _defaults->flush();
    DefaultsStore::getInstance()->finishWriting();
    const std::string valid = readFile(_storePath);

    const struct
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"garbage", "\x01\x02 no property list"},
        {"empty", ""},
        {"not a dictionary", "<plist><array><integer>3</integer></array></plist>"},
    };
    size_t keptAside = 0;
    for (const auto& c : cases)
    {
        // Both singletons go before the bad content is written, so that no pending write replaces
        // it and the next instance has to load it.
        UserDefault::destroyInstance();
        DefaultsStore::destroyInstance();
        writeFile(_storePath, c.content);

        ::testing::internal::CaptureStdout();
        UserDefault* defaults = UserDefault::getInstance();
        EXPECT_EQ(defaults->getIntegerForKey("circuit.count", -1), -1) << c.name << ": starts empty";
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find(_storePath), std::string::npos) << c.name << ": " << output;

        // Every unreadable file stays, none over another one.
        const std::vector<std::string> aside = filesStartingWith(_directory, "defaults.plist.unreadable");
        // Four bad files in turn must leave one, two, three and then four files aside, so each
        // needs a name of its own even though all of them start from the same store path.
        ASSERT_EQ(aside.size(), ++keptAside) << c.name;
        bool kept = false;
        for (const std::string& path : aside)
            kept = kept || readFile(path) == c.content;
        EXPECT_TRUE(kept) << c.name;

        // The store must stay usable after a bad file: a new value is written and read back from
        // the file that takes its place.
        defaults->setIntegerForKey("circuit.count", 4);
        defaults->flush();
        EXPECT_EQ(restart()->getIntegerForKey("circuit.count"), 4) << c.name;
    }
}

TEST_F(UserDefaultTest, legacyEntriesMoveToTheStoreOnFirstRead)
{
    writeFile(legacyPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>\n"
                            "<flag>true</flag><other>yes</other><count>12laps</count>"
                            "<zoom>0.5</zoom><scroll>2.25</scroll><name>Oval &amp; loop</name>"
                            "<parts>AAH+/w==</parts>\n</userDefaultRoot>\n");
    const std::string parts("\0\x01\xfe\xff", 4);
    // A migrated key has to be in exactly one place. The element must be gone from the old file,
    // which otherwise would win again at the next read, and the key must be in the store. It is
    // checked after each read because each read moves just its own key.
    auto expectMoved = [&](const char* key) {
        const std::string element = std::string("<") + key + ">";
        EXPECT_EQ(readFile(legacyPath()).find(element), std::string::npos) << key << " is still in the file";
        EXPECT_TRUE(DefaultsStore::getInstance()->hasKey(key)) << key << " is not in the store";
    };

    // The file's value wins over the default and is converted as text.
    EXPECT_TRUE(_defaults->getBoolForKey("flag", false));
    expectMoved("flag");
    bool stored = false;
    // Asks the store for a boolean directly: the text "true" must have been converted on the way
    // and not kept as a string.
    EXPECT_TRUE(DefaultsStore::getInstance()->lookupBool("flag", &stored) && stored);
    EXPECT_FALSE(_defaults->getBoolForKey("other", true)) << "only \"true\" is true";
    expectMoved("other");
    // Number conversion stops at the first character that does not fit, so "12laps" gives 12 and
    // not the default 7.
    EXPECT_EQ(_defaults->getIntegerForKey("count", 7), 12);
    expectMoved("count");
    EXPECT_EQ(_defaults->getFloatForKey("zoom", 1.0f), 0.5f);
    expectMoved("zoom");
    EXPECT_EQ(_defaults->getDoubleForKey("scroll", 1.0), 2.25);
    expectMoved("scroll");
    EXPECT_EQ(_defaults->getStringForKey("name", "none"), "Oval & loop");
    expectMoved("name");
    EXPECT_EQ(bytesOf(_defaults->getDataForKey("parts")), parts);
    expectMoved("parts");

    // The migrated values were flushed; the emptied file goes at the next lookup.
    UserDefault* defaults = restart();
    EXPECT_TRUE(exists(legacyPath()));
    EXPECT_TRUE(defaults->getBoolForKey("flag"));
    EXPECT_FALSE(exists(legacyPath()));
    EXPECT_FALSE(defaults->getBoolForKey("other", true));
    EXPECT_EQ(defaults->getIntegerForKey("count"), 12);
    EXPECT_EQ(defaults->getFloatForKey("zoom"), 0.5f);
    EXPECT_EQ(defaults->getDoubleForKey("scroll"), 2.25);
    EXPECT_EQ(defaults->getStringForKey("name"), "Oval & loop");
    EXPECT_EQ(bytesOf(defaults->getDataForKey("parts")), parts);
}

TEST_F(UserDefaultTest, writesAndDeletionsDropTheLegacyEntry)
{
    writeFile(legacyPath(), "<root><count>5</count><laps>9</laps><name>Oval</name></root>");

    // An entry in the old file wins over the store when read. Had the setter left <count>5</count>
    // in place, the next read would give 5 instead of 8.
    _defaults->setIntegerForKey("count", 8);
    EXPECT_EQ(readFile(legacyPath()).find("<count>"), std::string::npos);
    EXPECT_EQ(_defaults->getIntegerForKey("count"), 8);

    _defaults->deleteValueForKey("laps");
    EXPECT_EQ(readFile(legacyPath()).find("<laps>"), std::string::npos);
    EXPECT_EQ(_defaults->getIntegerForKey("laps", -1), -1) << "a deleted value came back from the legacy file";

    _defaults->setIntegerForKey("stored", 1);
    _defaults->deleteValueForKey("stored");
    EXPECT_EQ(_defaults->getIntegerForKey("stored", -1), -1);

    UserDefault* defaults = restart();
    EXPECT_EQ(defaults->getIntegerForKey("count"), 8);
    EXPECT_EQ(defaults->getIntegerForKey("laps", -1), -1);
    EXPECT_EQ(defaults->getIntegerForKey("stored", -1), -1);
    EXPECT_EQ(defaults->getStringForKey("name"), "Oval") << "other entries stay until read";
}

TEST_F(UserDefaultTest, legacyEntriesThatCannotMigrate)
{
    const struct
    {
        const char* name;
        const char* file;
        const char* log;      // expected in the output, or null
        bool fileUnchanged;   // else the entry for "count" is gone and "keep" stays
    } cases[] = {
        {"entry without a value", "<root><count/><keep>1</keep></root>", nullptr, false},
        {"empty file", "", "can not read xml file", true},
        {"no root element", "<?xml version=\"1.0\"?>", "read root node error", true},
        {"malformed document", "<root><keep>1</keep><count>5</count", "read root node error", true},
    };
    for (const auto& c : cases)
    {
        writeFile(legacyPath(), c.file);
        ::testing::internal::CaptureStdout();
        // The output is captured only around the read, so what later calls print is not mixed into
        // the check of c.log.
        const int value = _defaults->getIntegerForKey("count", 7);
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(value, 7) << c.name;
        if (c.log)
        {
            EXPECT_NE(output.find(c.log), std::string::npos) << c.name << ": " << output;
        }
        const std::string after = readFile(legacyPath());
        if (c.fileUnchanged)
        {
            EXPECT_EQ(after, c.file) << c.name;
        }
        else
        {
            EXPECT_EQ(after.find("count"), std::string::npos) << c.name;
            EXPECT_NE(after.find("<keep>1</keep>"), std::string::npos) << c.name;
        }

        // Setters store the value whatever the file holds.
        _defaults->setIntegerForKey("count", 3);
        EXPECT_EQ(_defaults->getIntegerForKey("count", 7), 3) << c.name;
        // Clears the stored 3, so that the next case starts without the key and must fall back to
        // the default 7 again.
        _defaults->deleteValueForKey("count");
    }

    // Undecodable data stays in the file; the store's value answers.
    writeFile(legacyPath(), "<root><parts>Q=</parts></root>");
    const unsigned char stored[] = {'x', 'y'};
    // Written to the store directly, because UserDefault's own setters remove the old entry and
    // there would be nothing undecodable left to read.
    DefaultsStore::getInstance()->setData("parts", stored, sizeof(stored));
    EXPECT_EQ(bytesOf(_defaults->getDataForKey("parts")), "xy");
    EXPECT_NE(readFile(legacyPath()).find("<parts>Q=</parts>"), std::string::npos);
}

namespace {

class UserDefaultDeathTest : public UserDefaultTest
{
protected:
    void SetUp() override
    {
        // In the fast style the child is a plain fork that goes on inside the test body with this
        // fixture's memory. It therefore works on the same store path and the same _defaults as
        // the parent.
        GTEST_FLAG_SET(death_test_style, "fast");
        UserDefaultTest::SetUp();
        _defaults->setStringForKey("circuit", "old");
        // The forked child has only the thread that forked: the store's
        // writer must be started there, not here.
        restart();
        _before = readFile(_storePath);
    }

    // In the child: flushes and waits for the writer; true when the write
    // ended as `error` says (0 for written).
    static bool flushEndsWith(int error)
    {
        // flush() only starts the write, and finishWriting() waits until it has ended. Exactly one
        // outcome is expected, and its two fields must agree: with EFBIG, `written` has to be
        // false, and with 0 it has to be true.
        UserDefault::getInstance()->flush();
        DefaultsStore* store = DefaultsStore::getInstance();
        store->finishWriting();
        const std::vector<DefaultsStore::WriteOutcome> outcomes = store->takeWriteOutcomes();
        return outcomes.size() == 1 && outcomes[0].error == error && outcomes[0].written == (error == 0);
    }

    // The file as the last good flush left it, and the store reading it.
    void expectOldFile()
    {
        EXPECT_EQ(readFile(_storePath), _before);
        // Comparing bytes is not enough on its own: the store also has to accept the file, and a
        // rejected one would have been moved aside.
        EXPECT_EQ(restart()->getStringForKey("circuit"), "old");
        EXPECT_TRUE(filesStartingWith(_directory, "defaults.plist.unreadable").empty());
    }

    std::string _before;
};

} // namespace

TEST_F(UserDefaultDeathTest, aFlushInterruptedBeforeTheRenameKeepsTheOldFile)
{
    // The flag is set in the child's copy of memory, so renames in the parent go on working. If
    // the write never reached the rename, the child would end with 0 and the expected exit code
    // would not match.
    EXPECT_EXIT(
        {
            _defaults->setStringForKey("circuit", "new");
            g_crashAtRename = true;
            flushEndsWith(0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(kCrashedAtRename), "");

    // The child had written the whole new file under its temporary name.
    const std::vector<std::string> leftovers = filesStartingWith(_directory, "defaults.plist.tmp-");
    // The crash left no chance to clean up, so the temporary file is still there and holds the new
    // value, while the real file was never touched.
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_NE(readFile(leftovers[0]).find("new"), std::string::npos);
    expectOldFile();
}

TEST_F(UserDefaultDeathTest, aFlushThatRunsOutOfSpaceKeepsTheOldFile)
{
    // A write past RLIMIT_FSIZE normally kills the process with SIGXFSZ; with the signal ignored
    // it fails with EFBIG instead. The 65536-byte value is sure to cross the limit of 1024. The
    // limit is set in the child and does not affect the parent.
    EXPECT_EXIT(
        {
            // Writes past 1 KiB fail, as on a full disk.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
            _defaults->setStringForKey("circuit", std::string(65536, 'n'));
            // The write reports what stopped it.
            std::_Exit(flushEndsWith(EFBIG) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // A write that fails, unlike one cut off by a crash, has to remove its own temporary file.
    EXPECT_TRUE(filesStartingWith(_directory, "defaults.plist.tmp-").empty());
    expectOldFile();
}

namespace {

// Generous for a busy machine under sanitizers; only a fault waits this long.
constexpr int kDeadlineMilliseconds = 20000;
// The killed helper's store: large enough that each write takes a while.
constexpr int kKilledCircuits = 300;
constexpr int kKilledParts = 50;

// The gesture numbers a helper prints, one to a line, read as they come.
class GestureReports
{
public:
    explicit GestureReports(int fd)
        : _fd(fd)
    {
    }
    // The object owns the descriptor it was given, so the caller must not close it too.
    ~GestureReports() { close(_fd); }

    // Whether a gesture numbered at least `gesture` is reported in time.
    bool waitFor(int gesture)
    {
        // One deadline covers the whole wait, and each poll gets just the time that is left, so
        // output that trickles in cannot stretch it. A timeout, a poll error and the end of the
        // output all give false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMilliseconds);
        while (_last < gesture)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd reading = {_fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&reading, 1, static_cast<int>(left.count())) <= 0 || !readSome())
                return false;
        }
        return true;
    }
    // Everything up to the end of the output (the helper has ended).
    void drain()
    {
        // Blocks until every write end of the pipe is closed. Call it after the helper has ended
        // and this process has closed its own copy.
        while (readSome())
        {
        }
    }
    int last() const { return _last; }

private:
    bool readSome()
    {
        char buffer[4096];
        const ssize_t got = read(_fd, buffer, sizeof(buffer));
        if (got <= 0)
            return false;
        _text.append(buffer, static_cast<size_t>(got));
        // A read can stop in the middle of a number. Only text up to a newline is taken, and the
        // rest waits in _text: "12" followed by "3\n" is read as 123, not as 12 and 3.
        for (size_t end = _text.find('\n'); end != std::string::npos; end = _text.find('\n'))
        {
            const std::string line = _text.substr(0, end);
            _text.erase(0, end + 1);
            // The test framework's own lines are not numbers.
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                _last = std::atoi(line.c_str());
        }
        return true;
    }

    int _fd;
    std::string _text;
    // Gestures are numbered from 1, so 0 means that none has been reported yet.
    int _last = 0;
};

// Whether a file whose name starts with `prefix` is made in `directory` in
// time: a write of the store has begun.
bool waitForNewFile(int watch, const std::string& prefix)
{
    pollfd events = {watch, POLLIN, 0};
    while (poll(&events, 1, kDeadlineMilliseconds) > 0)
    {
        // The events are read in place through a pointer into the buffer, which therefore needs
        // the alignment of inotify_event.
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = read(watch, buffer, sizeof(buffer));
        // One read can return several events of different sizes. Each is a fixed header followed
        // by `len` bytes of padded name, so the next one starts at the sum of both. A failed read
        // gives -1 and the loop does not run.
        for (ssize_t at = 0; at < got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0)
                return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

class UserDefaultThreads : public UserDefaultTest
{
protected:
    void TearDown() override
    {
        // The writers these tests set refer to local variables of the test body, which are gone by
        // now. The ordinary writer must be back before the base class destroys the instance, since
        // that can write. It also covers a test that an ASSERT ended early.
        DefaultsStore::setFileWriter(nullptr);
        UserDefaultTest::TearDown();
    }
};

} // namespace

// A kill -9 lands in the middle of a write of a store of 300 circuits, after
// a few gestures that each waited for their write as a user's pace allows:
// the file reads, and holds the last gesture or the one before it.
TEST_F(UserDefaultThreads, aKillDuringAWriteLeavesTheStoreOfTheLastGestureOrTheOneBefore)
{
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        int reports[2];
        ASSERT_EQ(pipe2(reports, O_CLOEXEC), 0);
        const pid_t helper = startHelperProcess("writeGesturesUntilKilled", reports[1]);
        // While this process held a write end, the pipe would never report its end, and drain()
        // would wait forever.
        close(reports[1]);
        ASSERT_GT(helper, 0);
        GestureReports gestures(reports[0]);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        inotify_add_watch(watch, _directory.c_str(), IN_CREATE);
        // Later rounds wait for one gesture more, 2, 3 and then 4, so the kills do not all come
        // after the same number of writes.
        EXPECT_TRUE(gestures.waitFor(2 + round)) << "the helper stopped reporting";
        EXPECT_TRUE(waitForNewFile(watch, "defaults.plist.tmp-")) << "no write began";
        kill(helper, SIGKILL);
        int status = 0;
        // Waiting for the helper's end before drain() means that it can print nothing more, so
        // last() is then final.
        ASSERT_EQ(waitpid(helper, &status, 0), helper);
        close(watch);
        gestures.drain();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended before the kill";

        UserDefault* defaults = restart();
        const int stored = defaults->getIntegerForKey("gesture", -1);
        // The helper reports a gesture after starting its write but before waiting for it. If the
        // last report is 5, the write of 5 may have been cut off, but that of 4 was waited for, so
        // the file holds 5 or 4.
        EXPECT_TRUE(stored == gestures.last() || stored == gestures.last() - 1)
            << "stored " << stored << ", last gesture " << gestures.last();
        // A gesture's number and its circuit are set before the same flush, so the file has to
        // hold both from the same gesture. A stored 4 means that circuit 4 % 300 = 4 has the parts
        // made for gesture 4.
        const std::string changed = kiln::testing::StoredCircuits::circuitId(stored % kKilledCircuits);
        EXPECT_EQ(defaults->getStringForKey(changed.c_str()),
                  kiln::testing::StoredCircuits::partsJson(stored, kKilledParts));
        EXPECT_TRUE(filesStartingWith(_directory, "defaults.plist.unreadable").empty());
        // The killed write may have left its temporary file, which is expected here; it is removed
        // so that it does not pile up over the rounds.
        for (const std::string& leftover : filesStartingWith(_directory, "defaults.plist.tmp-"))
            std::remove(leftover.c_str());
        // Both singletons go before the next helper starts, so this process neither answers from
        // old values nor writes over what the helper stores.
        UserDefault::destroyInstance();
        DefaultsStore::destroyInstance();
    }
}

// The helper process of aKillDuringAWriteLeavesTheStoreOfTheLastGestureOrTheOneBefore:
// gestures one after the other, each written before the next one, until it
// is killed.
TEST(UserDefaultHelper, DISABLED_writeGesturesUntilKilled)
{
    const char* store = std::getenv(kHelperStoreVariable);
    ASSERT_NE(store, nullptr);
    DefaultsStore::setFilePath(store);
    UserDefault* defaults = UserDefault::getInstance();
    kiln::testing::StoredCircuits::store(kKilledCircuits, kKilledParts);
    for (int gesture = 1; gesture < 1000000; ++gesture)
    {
        defaults->setIntegerForKey("gesture", gesture);
        defaults->setStringForKey(kiln::testing::StoredCircuits::circuitId(gesture % kKilledCircuits).c_str(),
                                  kiln::testing::StoredCircuits::partsJson(gesture, kKilledParts));
        // The order of flush, report and wait is what the parent's check rests on: a reported
        // gesture may still be on its way to disk, but every earlier one has been waited for.
        defaults->flush();
        std::printf("%d\n", gesture);
        // Standard output is a pipe here and so is buffered in blocks. Without the flush the
        // numbers would stay in the buffer and be lost at the kill.
        std::fflush(stdout);
        DefaultsStore::getInstance()->finishWriting();
    }
}

// How a write ended reaches the observer on the main thread, from the
// scheduler's update, never from inside the write.
TEST_F(UserDefaultThreads, writeOutcomesReachTheObserverAtTheSchedulersUpdate)
{
    kiln::testing::TestDirector* director = kiln::testing::TestDirector::install();
    // restart() follows install(), so that the new UserDefault is made with the test's director
    // and its scheduler in place.
    UserDefault* defaults = restart();
    std::vector<UserDefault::WriteOutcome> seen;
    std::vector<std::thread::id> threads;
    defaults->setWriteObserver([&](const UserDefault::WriteOutcome& outcome) {
        seen.push_back(outcome);
        threads.push_back(std::this_thread::get_id());
    });

    // A file writer returns an errno value, with 0 for success, so this one fails each write
    // without touching the disk.
    DefaultsStore::setFileWriter([](const std::string&, const std::string&) { return EACCES; });
    defaults->setIntegerForKey("count", 1);
    defaults->flush();
    DefaultsStore::getInstance()->finishWriting();
    // The write has already failed at this point, yet the observer must not have heard of it: the
    // outcome waits for the scheduler's next update.
    EXPECT_TRUE(seen.empty());
    director->getScheduler()->update(0.0f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].written);
    EXPECT_EQ(seen[0].reason, std::strerror(EACCES));
    EXPECT_EQ(seen[0].path, _storePath);

    DefaultsStore::setFileWriter(nullptr);
    // Nothing was set since the failed write, so the second outcome shows that a failure leaves
    // its changes pending and a later flush tries them again.
    defaults->flush();
    DefaultsStore::getInstance()->finishWriting();
    director->getScheduler()->update(0.0f);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].written);
    EXPECT_EQ(seen[1].reason, "");
    for (const std::thread::id thread : threads)
        EXPECT_EQ(thread, std::this_thread::get_id());

    // UserDefault goes while the director still exists, and before the vectors its observer refers
    // to go out of scope.
    UserDefault::destroyInstance();
    kiln::Director::destroyInstance();
    EXPECT_EQ(restart()->getIntegerForKey("count"), 1);
}

namespace {

using kiln::testing::PlistReaders;

// A code point as UTF-8 would encode it, also where that is not well-formed
// (surrogates, past U+10FFFF).
std::string looseUtf8(uint32_t c)
{
    // The masks apply the usual bit layout without checking the value: 0xD800, a surrogate,
    // becomes ED A0 80, which a strict decoder refuses. That is the kind of input the tests want.
    std::string out;
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
        out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
        out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    else
        out += {static_cast<char>(0xF0 | ((c >> 18) & 0x07)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    return out;
}

// Text as a user may type it or a caller pass it: characters of every range
// XML allows or forbids, what its escaping has to mind, and stray bytes.
rc::Gen<std::string> anyText()
{
    // The upper bound of inRange is excluded, so 0xD800 to 0xE000 yields exactly the surrogates,
    // and 0x110100 reaches 256 values past the last code point, U+10FFFF.
    auto codePoint = [](uint32_t from, uint32_t to) { return rc::gen::map(rc::gen::inRange(from, to), looseUtf8); };
    auto piece = rc::gen::oneOf(
        codePoint(0x20, 0x7F), codePoint(0x00, 0x20),
        rc::gen::element<std::string>("\r\n", " ", "\t", "&", "<", ">", "]]>", "&#13;", "\xef\xbf\xbf", "\xef\xbf\xbe"),
        rc::gen::map(rc::gen::element<uint32_t>(0x7F, 0x85, 0xFEFF, 0xFFFD, 0x1FFFE, 0x10FFFF), looseUtf8),
        codePoint(0xD800, 0xE000), codePoint(0x80, 0x10000), codePoint(0x10000, 0x110100),
        rc::gen::map(rc::gen::inRange(0x80, 0x100), [](int byte) { return std::string(1, static_cast<char>(byte)); }));
    return rc::gen::map(rc::gen::container<std::vector<std::string>>(piece), [](const std::vector<std::string>& pieces) {
        std::string text;
        for (const std::string& part : pieces)
            text += part;
        return text;
    });
}

// One random action on the preferences. `key` is an index into the four keys of the run, `text`
// counts for SetString and SetData, and `number` for SetInteger; the other kinds ignore both.
struct PreferencesStep
{
    enum Kind
    {
        SetString,
        SetData,
        SetInteger,
        Delete,
        Flush,
        Restart,
    };
    Kind kind = Flush;
    size_t key = 0;
    std::string text;
    int number = 0;
};

void showValue(const PreferencesStep& step, std::ostream& os)
{
    // Indexed by the enum's value, so the names must stay in the order of PreferencesStep::Kind.
    // RapidCheck uses this function to print the steps of a failing case.
    const char* names[] = {"SetString", "SetData", "SetInteger", "Delete", "Flush", "Restart"};
    os << names[step.kind] << "(key " << step.key << ", " << ::testing::PrintToString(step.text) << ", "
       << step.number << ")";
}

// What the store should hold under a key.
struct ExpectedValue
{
    // At most one of the two flags is set, and with neither the value is a string. The test fills
    // the struct by position, so the order of the fields matters.
    bool isInteger = false;
    bool isData = false;
    std::string bytes;
    int number = 0;
};

// Keeps stdout (the refusals' log lines) out of the run's output.
struct QuietStdout
{
    // The destructor ends the capture also when a failed RC_ASSERT throws out of the run. That
    // matters because the test framework allows just one capture of stdout at a time.
    QuietStdout() { ::testing::internal::CaptureStdout(); }
    ~QuietStdout() { ::testing::internal::GetCapturedStdout(); }
};

class UserDefaultProperty : public UserDefaultTest
{
protected:
    // The file as every reader sees it matches the model.
    void checkFile(const std::map<std::string, ExpectedValue>& model)
    {
        DefaultsStore::getInstance()->finishWriting();
        const std::string file = readFile(_storePath);
        // Before the first write there may be no file, which reads as empty. That is right only
        // while nothing should be stored; otherwise the checks below have to fail.
        if (file.empty() && model.empty())
            return;
        RC_ASSERT(PlistReaders::characterFault(file) == "");
        RC_ASSERT(PlistReaders::tinyxmlFault(file) == "");
        if (!_readers.hasPython())
            return;
        PlistReaders::Dictionary read;
        std::string fault;
        RC_ASSERT(_readers.readWithPython(_storePath, &read, &fault));
        // Equal sizes together with every expected key being found mean that the file has no extra
        // entries, such as one for a refused or a deleted key.
        RC_ASSERT(read.size() == model.size());
        for (const auto& [key, expected] : model)
        {
            const auto found = read.find(key);
            RC_ASSERT(found != read.end());
            if (expected.isInteger)
            {
                RC_ASSERT(found->second.kind == "integer");
                continue;
            }
            // A string stays a string to other readers wherever XML can hold it.
            const bool asText = !expected.isData && PlistReaders::isXmlText(expected.bytes);
            // The string "ab" has to be a string in the file, the string "\v" has to be data
            // because XML cannot hold it, and "ab" given as data stays data.
            RC_ASSERT(found->second.kind == std::string(asText ? "string" : "data"));
            RC_ASSERT(found->second.bytes == expected.bytes);
        }
    }

    // Every key reads back as it was last given.
    void checkReadBack(const std::vector<std::string>& keys, const std::map<std::string, ExpectedValue>& model)
    {
        // Goes over the keys and not the model, so refused, deleted and unused keys are checked
        // too: they are not in the model and must give the default.
        for (const std::string& key : keys)
        {
            const auto found = model.find(key);
            if (found == model.end())
                RC_ASSERT(_defaults->getStringForKey(key.c_str(), "absent") == "absent");
            else if (found->second.isInteger)
                RC_ASSERT(_defaults->getIntegerForKey(key.c_str(), -1) == found->second.number);
            else if (found->second.isData)
                RC_ASSERT(bytesOf(_defaults->getDataForKey(key.c_str())) == found->second.bytes);
            else
                RC_ASSERT(_defaults->getStringForKey(key.c_str(), "absent") == found->second.bytes);
        }
    }

    PlistReaders _readers;
};

} // namespace

// Whatever is typed or passed, every write leaves a file that is well-formed
// XML, that other property-list readers read as what was stored, and from
// which the store reads every value back as given; keys XML cannot hold are
// refused and store nothing.
TEST_F(UserDefaultProperty, everyWriteLeavesWellFormedXmlThatReadsBackAsGiven)
{
    kiln::testing::checkProperty(40, [this] {
        // With just four keys, steps often hit the same one, so values are overwritten by other
        // types and existing ones are deleted. Two of the keys may be equal, which is harmless
        // because the model goes by the text of the key.
        const std::vector<std::string> keys = *rc::gen::container<std::vector<std::string>>(
            4, rc::gen::map(rc::gen::oneOf(rc::gen::element<std::string>("name", "savelist", "20260101120000", ""),
                                           anyText()),
                            [](std::string key) {
                                // A key is a C string.
                                key.erase(std::remove(key.begin(), key.end(), '\0'), key.end());
                                return key;
                            }));
        // SetString is listed twice and so is drawn about twice as often as each other kind.
        const auto steps = *rc::gen::container<std::vector<PreferencesStep>>(rc::gen::build<PreferencesStep>(
            rc::gen::set(&PreferencesStep::kind,
                         rc::gen::element(PreferencesStep::SetString, PreferencesStep::SetString,
                                          PreferencesStep::SetData, PreferencesStep::SetInteger,
                                          PreferencesStep::Delete, PreferencesStep::Flush, PreferencesStep::Restart)),
            rc::gen::set(&PreferencesStep::key, rc::gen::inRange<size_t>(0, 4)),
            rc::gen::set(&PreferencesStep::text, anyText()), rc::gen::set(&PreferencesStep::number)));

        // The first restart() gets rid of what an earlier run left pending, which would otherwise
        // be written later. Then the file goes, and the second restart() makes a store that has
        // read nothing, matching the empty model.
        restart();
        std::remove(_storePath.c_str());
        restart();
        QuietStdout quiet;
        std::map<std::string, ExpectedValue> model;
        for (const PreferencesStep& step : steps)
        {
            const std::string& key = keys[step.key];
            // Worked out apart from the store: for a key that XML cannot hold the model is left as
            // it was, so a store that accepted it would fail the next check.
            const bool refused = !PlistReaders::isXmlText(key);
            switch (step.kind)
            {
            case PreferencesStep::SetString:
                _defaults->setStringForKey(key.c_str(), step.text);
                if (!refused)
                    model[key] = ExpectedValue{false, false, step.text, 0};
                break;
            case PreferencesStep::SetData:
                _defaults->setDataForKey(key.c_str(), dataOf(step.text));
                if (!refused)
                    model[key] = ExpectedValue{false, true, step.text, 0};
                break;
            case PreferencesStep::SetInteger:
                _defaults->setIntegerForKey(key.c_str(), step.number);
                if (!refused)
                    model[key] = ExpectedValue{true, false, "", step.number};
                break;
            case PreferencesStep::Delete:
                // Refused, it flushes nothing.
                _defaults->deleteValueForKey(key.c_str());
                if (!refused)
                {
                    model.erase(key);
                    // A deletion flushes by itself, so the file can be compared right away. The
                    // setters only change memory, and the file may lag behind the model until a
                    // Delete, Flush or Restart step.
                    checkFile(model);
                }
                break;
            case PreferencesStep::Flush:
                _defaults->flush();
                checkFile(model);
                break;
            case PreferencesStep::Restart:
                restart();
                checkFile(model);
                break;
            }
            // Runs after every step, written or not, since reads must give the latest value
            // whether or not it has reached the file.
            checkReadBack(keys, model);
        }
        restart();
        checkFile(model);
        checkReadBack(keys, model);
    });
}

// flushThen's callback runs on the main thread once the file holds its
// changes, never while the write is still on its way; with nothing left to
// write (a new start's store) it runs at once.
TEST_F(UserDefaultThreads, flushThenRunsOnceTheChangesAreOnDisk)
{
    kiln::testing::TestDirector* director = kiln::testing::TestDirector::install();
    UserDefault* defaults = restart();
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    // Holds the write back until `open` is set, so the test can look at a moment when the write
    // has been asked for but cannot have ended. After that it writes the file for real and reports
    // the error, if there was one.
    DefaultsStore::setFileWriter([&](const std::string& path, const std::string& bytes) {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [&] { return open; });
        int error = 0;
        kiln::HostServices::writeFileAtomically(path, bytes, &error);
        return error;
    });
    defaults->setIntegerForKey("count", 1);
    std::string seen = "not run";
    // Keeps the file's content as it was when the callback ran, which shows later that the change
    // was on disk by then.
    defaults->flushThen([&] { seen = readFile(_storePath); });
    director->getScheduler()->update(0.0f);
    EXPECT_EQ(seen, "not run");
    {
        // `open` is changed under the mutex, so the writer cannot miss the wake-up between testing
        // the condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    opened.notify_all();
    DefaultsStore::getInstance()->finishWriting();
    // The file is written by now, but the callback belongs to the main thread and still has to
    // wait for an update.
    EXPECT_EQ(seen, "not run");
    director->getScheduler()->update(0.0f);
    EXPECT_NE(seen.find("<key>count</key>"), std::string::npos) << seen;

    // The held-back writer refers to this test's local variables, so it is taken out before the
    // store is made anew.
    DefaultsStore::setFileWriter(nullptr);
    restart();
    bool ran = false;
    UserDefault::getInstance()->flushThen([&] { ran = true; });
    // No update comes between the call and this check, so the callback must have run inside
    // flushThen().
    EXPECT_TRUE(ran);
    UserDefault::destroyInstance();
    kiln::Director::destroyInstance();
}
