#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/DefaultsStore.h"
#include "support/TestHome.h"

using kiln::DefaultsStore;

namespace {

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
        _path = kiln::testing::TestHome::makeTempDir("defaults") + "/store/defaults.plist";
        DefaultsStore::setFilePath(_path);
    }
    void TearDown() override { DefaultsStore::setFilePath(""); }

    // Drops the instance and reads the file again, as a new process would.
    DefaultsStore* reopen()
    {
        DefaultsStore::destroyInstance();
        return DefaultsStore::getInstance();
    }

    std::string _path;
};

} // namespace

TEST_F(DefaultsStoreTest, typedValuesPersistAcrossInstances)
{
    DefaultsStore* store = DefaultsStore::getInstance();
    const unsigned char bytes[] = {0, 1, 0xfe, 0xff};
    store->setBool("bool", true);
    store->setInteger("int", -7);
    store->setFloat("float", 0.1f);
    store->setDouble("double", 1.0 / 3.0);
    store->setString("string", "a <b> & c\n");
    store->setData("data", bytes, sizeof(bytes));
    store->setData("none", nullptr, 0);
    ASSERT_TRUE(store->synchronize());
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
    ASSERT_TRUE(store->lookupData("none", &data));
    EXPECT_TRUE(data.empty());
}

TEST_F(DefaultsStoreTest, missingKeysLeaveTheValueAloneAndRemovalPersists)
{
    DefaultsStore* store = DefaultsStore::getInstance();
    int i = 99;
    std::string s = "default";
    EXPECT_FALSE(store->lookupInteger("nothing", &i));
    EXPECT_FALSE(store->lookupString("nothing", &s));
    EXPECT_EQ(i, 99);
    EXPECT_EQ(s, "default");

    store->setInteger("gone", 3);
    store->setInteger("kept", 4);
    ASSERT_TRUE(store->synchronize());
    store->removeKey("gone");
    ASSERT_TRUE(store->synchronize());
    store = reopen();
    EXPECT_FALSE(store->hasKey("gone"));
    EXPECT_TRUE(store->lookupInteger("kept", &i));
    EXPECT_EQ(i, 4);
}

TEST_F(DefaultsStoreTest, pendingChangesAreWrittenWhenTheInstanceGoes)
{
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
    const Case cases[] = {
        {"bool", true, true, true, 1, true, "1"},
        {"int", true, true, true, 12, true, "12"},
        {"double", true, true, true, -2, true, "-2.75"},
        {"numeric", true, true, true, 12, true, "12abc"},
        {"yes", true, true, true, 1, true, "YES"},
        {"word", false, false, false, 0, true, "hello"},
        {"data", false, false, false, 0, false, ""},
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
}

TEST_F(DefaultsStoreTest, theDefaultFileLivesInTheConfigDirectory)
{
    DefaultsStore::setFilePath("");
    const std::string expected = std::string(std::getenv("XDG_CONFIG_HOME")) + "/tolvarun/defaults.plist";
    EXPECT_EQ(DefaultsStore::getFilePath(), expected);
    DefaultsStore::getInstance()->setInteger("where", 1);
    ASSERT_TRUE(DefaultsStore::getInstance()->synchronize());
    EXPECT_TRUE(exists(expected));
    DefaultsStore::getInstance()->removeKey("where");
}

TEST_F(DefaultsStoreTest, anUnreadableFileIsMovedAsideNotOverwritten)
{
    mkdir(_path.substr(0, _path.rfind('/')).c_str(), 0700);
    const std::string garbage = "<plist><dict><key>lost";
    std::ofstream(_path) << garbage;

    ::testing::internal::CaptureStdout();
    DefaultsStore* store = DefaultsStore::getInstance();
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find(_path), std::string::npos) << output;
    EXPECT_FALSE(store->hasKey("lost"));

    store->setInteger("fresh", 1);
    ASSERT_TRUE(store->synchronize());
    EXPECT_EQ(readFile(_path + ".unreadable"), garbage);
    int i = 0;
    EXPECT_TRUE(reopen()->lookupInteger("fresh", &i));
}
