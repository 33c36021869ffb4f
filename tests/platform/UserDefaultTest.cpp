#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/UserDefault.h"
#include "platform/linux/DefaultsStore.h"
#include "support/TestHome.h"

using kiln::Data;
using kiln::DefaultsStore;
using kiln::UserDefault;

namespace {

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
    if (g_crashAtRename)
        _exit(kCrashedAtRename);
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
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
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path().string());
    }
    return found;
}

std::string bytesOf(const Data& data)
{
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
        UserDefault::destroyInstance();
        _directory = kiln::testing::TestHome::makeTempDir("user-default");
        _storePath = _directory + "/defaults.plist";
        DefaultsStore::setFilePath(_storePath);
        _defaults = UserDefault::getInstance();
        std::remove(legacyPath().c_str());
    }

    void TearDown() override
    {
        UserDefault::destroyInstance();
        DefaultsStore::setFilePath("");
        std::remove(legacyPath().c_str());
    }

    static const std::string& legacyPath() { return UserDefault::getXMLFilePath(); }

    // What the next start of the application finds: nothing but the files.
    UserDefault* restart()
    {
        UserDefault::destroyInstance();
        DefaultsStore::destroyInstance();
        return _defaults = UserDefault::getInstance();
    }

    // Runs one of the UserDefaultHelper tests in a new process of this
    // program on the same store; its exit status, or -1.
    int runHelperProcess(const std::string& test)
    {
        const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string filter = "--gtest_filter=UserDefaultHelper.DISABLED_" + test;
        const std::string output = _directory + "/" + test + ".log";
        pid_t child = fork();
        if (child == 0)
        {
            setenv(kHelperStoreVariable, _storePath.c_str(), 1);
            int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            execl(executable.c_str(), executable.c_str(), filter.c_str(), "--gtest_also_run_disabled_tests",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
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
    _defaults->setIntegerForKey(nullptr, 1);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("setIntegerForKey"), std::string::npos) << output;
    EXPECT_EQ(_defaults->getIntegerForKey(nullptr, 5), 5);
}

TEST_F(UserDefaultTest, valuesSurviveDestroyInstance)
{
    const std::string bytes("\0\x01\xfe\xff", 4);
    _defaults->setBoolForKey("help.shown", true);
    _defaults->setIntegerForKey("circuit.count", -12);
    _defaults->setFloatForKey("zoom", 0.1f);
    _defaults->setDoubleForKey("scroll", 1.0 / 3.0);
    _defaults->setStringForKey("circuit.name", "Rundbahn \xe2\x9c\x93 <&>");
    _defaults->setDataForKey("circuit.parts", dataOf(bytes));
    EXPECT_FALSE(exists(_storePath)) << "setters do not write";

    UserDefault::destroyInstance();
    EXPECT_TRUE(exists(_storePath)) << "destruction writes pending changes";

    UserDefault* defaults = restart();
    EXPECT_TRUE(defaults->getBoolForKey("help.shown"));
    EXPECT_EQ(defaults->getIntegerForKey("circuit.count"), -12);
    EXPECT_EQ(defaults->getFloatForKey("zoom"), 0.1f);
    EXPECT_EQ(defaults->getDoubleForKey("scroll"), 1.0 / 3.0);
    EXPECT_EQ(defaults->getStringForKey("circuit.name"), "Rundbahn \xe2\x9c\x93 <&>");
    EXPECT_EQ(bytesOf(defaults->getDataForKey("circuit.parts")), bytes);
}

TEST_F(UserDefaultTest, awkwardStringsReadBackIdenticalAfterAFlushAndAReload)
{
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
        EXPECT_EQ(defaults->getStringForKey(key.c_str(), "missing"), cases[i]) << "case " << i;
    }
    EXPECT_EQ(defaults->getIntegerForKey(" "), 1);
    EXPECT_EQ(defaults->getIntegerForKey("\r\n"), 2);
}

TEST_F(UserDefaultTest, stringsTheFileCannotHoldAreRefusedAndTheOldValueStays)
{
    _defaults->setStringForKey("name", "kept");
    const std::string refused[] = {"\v", "a\fb", std::string("a\0b", 3), "\x01", "tab\t\x1b[0m"};
    for (const std::string& value : refused)
    {
        ::testing::internal::CaptureStdout();
        _defaults->setStringForKey("name", value);
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("setStringForKey refuses the value for \"name\""), std::string::npos) << output;
        EXPECT_EQ(_defaults->getStringForKey("name"), "kept");
    }
    ::testing::internal::CaptureStdout();
    _defaults->setIntegerForKey("bad\vkey", 1);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("setIntegerForKey refuses the key \"bad\\x0bkey\""), std::string::npos) << output;

    _defaults->flush();
    EXPECT_EQ(restart()->getStringForKey("name"), "kept");
    EXPECT_EQ(_defaults->getIntegerForKey("bad\vkey", 7), 7);
}

TEST_F(UserDefaultTest, valuesSurviveARestartOfTheProcess)
{
    ASSERT_EQ(runHelperProcess("writeCircuits"), 0);

    UserDefault* defaults = restart();
    EXPECT_EQ(defaults->getIntegerForKey("circuit.count"), 2);
    EXPECT_EQ(defaults->getStringForKey("circuit.0"), "start straight corner");
    EXPECT_TRUE(defaults->getBoolForKey("help.shown")) << "left pending, written at the end of the process";

    defaults->deleteValueForKey("circuit.0");
    defaults->setIntegerForKey("circuit.count", 3);
    defaults->setStringForKey("circuit.1", "jump");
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
    defaults->setBoolForKey("helper.read", !::testing::Test::HasFailure());
    UserDefault::destroyInstance();
}

TEST_F(UserDefaultTest, unreadableStoreFilesAreKeptAsideAndReported)
{
    _defaults->setIntegerForKey("circuit.count", 3);
    _defaults->flush();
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
        ASSERT_EQ(aside.size(), ++keptAside) << c.name;
        bool kept = false;
        for (const std::string& path : aside)
            kept = kept || readFile(path) == c.content;
        EXPECT_TRUE(kept) << c.name;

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
    auto expectMoved = [&](const char* key) {
        const std::string element = std::string("<") + key + ">";
        EXPECT_EQ(readFile(legacyPath()).find(element), std::string::npos) << key << " is still in the file";
        EXPECT_TRUE(DefaultsStore::getInstance()->hasKey(key)) << key << " is not in the store";
    };

    // The file's value wins over the default and is converted as text.
    EXPECT_TRUE(_defaults->getBoolForKey("flag", false));
    expectMoved("flag");
    bool stored = false;
    EXPECT_TRUE(DefaultsStore::getInstance()->lookupBool("flag", &stored) && stored);
    EXPECT_FALSE(_defaults->getBoolForKey("other", true)) << "only \"true\" is true";
    expectMoved("other");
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
        _defaults->deleteValueForKey("count");
    }

    // Undecodable data stays in the file; the store's value answers.
    writeFile(legacyPath(), "<root><parts>Q=</parts></root>");
    const unsigned char stored[] = {'x', 'y'};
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
        GTEST_FLAG_SET(death_test_style, "fast");
        UserDefaultTest::SetUp();
        _defaults->setStringForKey("circuit", "old");
        _defaults->flush();
        _before = readFile(_storePath);
    }

    // The file as the last good flush left it, and the store reading it.
    void expectOldFile()
    {
        EXPECT_EQ(readFile(_storePath), _before);
        EXPECT_EQ(restart()->getStringForKey("circuit"), "old");
        EXPECT_TRUE(filesStartingWith(_directory, "defaults.plist.unreadable").empty());
    }

    std::string _before;
};

} // namespace

TEST_F(UserDefaultDeathTest, aFlushInterruptedBeforeTheRenameKeepsTheOldFile)
{
    EXPECT_EXIT(
        {
            _defaults->setStringForKey("circuit", "new");
            g_crashAtRename = true;
            _defaults->flush();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(kCrashedAtRename), "");

    // The child had written the whole new file under its temporary name.
    const std::vector<std::string> leftovers = filesStartingWith(_directory, "defaults.plist.tmp-");
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_NE(readFile(leftovers[0]).find("new"), std::string::npos);
    expectOldFile();
}

TEST_F(UserDefaultDeathTest, aFlushThatRunsOutOfSpaceKeepsTheOldFile)
{
    EXPECT_EXIT(
        {
            // Writes past 1 KiB fail, as on a full disk.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
            _defaults->setStringForKey("circuit", std::string(65536, 'n'));
            _defaults->flush();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_TRUE(filesStartingWith(_directory, "defaults.plist.tmp-").empty());
    expectOldFile();
}
