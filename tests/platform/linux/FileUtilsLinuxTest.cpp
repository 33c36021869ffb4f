/*
 * Checks how the Linux file layer finds resources, chooses its writable folder, reads and writes
 * property lists and removes folder trees. The fixture sets a scratch resource directory in the
 * host services and then recreates the singleton, so each test starts without earlier search paths
 * or resolved names. Tests that change an environment variable or the resource directory must
 * recreate the instance to see the new value, or set the directory on the instance itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/HostServices.h"
#include "support/TestHome.h"

using kiln::FileUtils;
using kiln::FileUtilsLinux;
using kiln::HostServices;
using kiln::Value;
using kiln::ValueMap;
namespace fs = std::filesystem;

namespace {

// Parent folders are made first because an output stream does not create them, and its failure
// would go unnoticed here.
void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Five entries of different kinds; the date has no counterpart among the values, so reading this
// list is expected to give four.
const char kCircuitPlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>parts</key><integer>5</integer>
<key>scale</key><real>2.5</real>
<key>closed</key><true/>
<key>name</key><string>oval</string>
<key>saved</key><date>2024-05-06T07:08:09Z</date>
</dict></plist>)";

// A fresh singleton whose resource directory is a scratch folder.
class FileUtilsLinuxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _resources = kiln::testing::TestHome::makeTempDir("resources") + "/";
        // The directory has to be in place before the new instance is created, since that is when
        // the instance takes it up.
        HostServices::setResourceDirectory(_resources);
        FileUtils::destroyInstance();
        // The cast gives null if the factory made some other class, and the assertion then stops
        // the test before the pointer is used.
        _files = dynamic_cast<FileUtilsLinux*>(FileUtils::getInstance());
        ASSERT_NE(_files, nullptr);
    }
    void TearDown() override
    {
        FileUtils::destroyInstance();
        HostServices::setResourceDirectory("");
    }

    std::string _resources;
    FileUtilsLinux* _files = nullptr;
};

} // namespace

TEST_F(FileUtilsLinuxTest, theSingletonIsTheLinuxFileUtilsOnTheResourceDirectory)
{
    EXPECT_EQ(FileUtils::getInstance(), _files);
    EXPECT_EQ(_files->getResourceDirectory(), _resources);
    // The list has one entry that adds nothing to the resource directory, so names resolve there
    // directly.
    EXPECT_EQ(_files->getSearchPaths(), std::vector<std::string>{""});
}

TEST_F(FileUtilsLinuxTest, relativeNamesResolveInsideTheResourceDirectory)
{
    writeFile(_resources + "top.txt", "t");
    writeFile(_resources + "res/parts/straight.png", "p");
    writeFile(_resources + "hd/res/parts/straight.png", "p");
    const std::string elsewhere = kiln::testing::TestHome::makeTempDir("elsewhere") + "/";
    writeFile(elsewhere + "only-here.txt", "e");

    EXPECT_EQ(_files->fullPathForFilename("top.txt"), _resources + "top.txt");
    EXPECT_EQ(_files->fullPathForFilename("res/parts/straight.png"), _resources + "res/parts/straight.png");
    // A name that is not found gives an empty result, not the name itself.
    EXPECT_EQ(_files->fullPathForFilename("missing.png"), "");
    EXPECT_TRUE(_files->isFileExist("res/parts/straight.png"));
    // Folders count as existing too, not just regular files.
    EXPECT_TRUE(_files->isFileExist("res"));
    EXPECT_FALSE(_files->isFileExist("res/parts/curve.png"));
    EXPECT_FALSE(_files->isFileExist(""));

    // A relative search path is a sub-directory of the resources; an absolute one is used as is.
    _files->setSearchPaths({"hd", elsewhere});
    // The same name exists directly under the resources and was resolved there above. Getting the
    // "hd" copy shows that changing the search paths also discards earlier results.
    EXPECT_EQ(_files->fullPathForFilename("res/parts/straight.png"), _resources + "hd/res/parts/straight.png");
    EXPECT_EQ(_files->fullPathForFilename("only-here.txt"), elsewhere + "only-here.txt");
    EXPECT_TRUE(_files->isFileExist(elsewhere + "only-here.txt"));
    EXPECT_FALSE(_files->isFileExist(elsewhere + "absent.txt"));

    // Moving the resource directory forgets what was resolved before.
    const std::string other = kiln::testing::TestHome::makeTempDir("other-resources");
    writeFile(other + "/top.txt", "o");
    // The path is given without a final slash, yet the resolved name has one between folder and
    // file.
    _files->setResourceDirectory(other);
    EXPECT_EQ(_files->fullPathForFilename("top.txt"), other + "/top.txt");
}

TEST_F(FileUtilsLinuxTest, resourceDirectoryDefaultsToTheEnvironmentThenTheExecutable)
{
    // Removes the fixture's explicit directory, which would otherwise take precedence over both
    // sources tested here.
    HostServices::setResourceDirectory("");
    const char* saved = std::getenv(HostServices::kResourceDirectoryVariable);
    // Copied at once, because the pointer from getenv may no longer be valid after the environment
    // changes.
    const std::string savedValue = saved ? saved : "";
    setenv(HostServices::kResourceDirectoryVariable, "/opt/tolvarun/assets", 1);
    FileUtils::destroyInstance();
    auto* files = dynamic_cast<FileUtilsLinux*>(FileUtils::getInstance());
    // The variable has no final slash and one is added.
    EXPECT_EQ(files->getResourceDirectory(), "/opt/tolvarun/assets/");

    unsetenv(HostServices::kResourceDirectoryVariable);
    FileUtils::destroyInstance();
    files = dynamic_cast<FileUtilsLinux*>(FileUtils::getInstance());
    EXPECT_EQ(files->getResourceDirectory(), HostServices::getExecutableDirectory() + "Resources/");
    // If the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (saved)
        setenv(HostServices::kResourceDirectoryVariable, savedValue.c_str(), 1);
}

TEST_F(FileUtilsLinuxTest, writablePathIsTheDataFolderUnlessSet)
{
    const std::string expected = std::string(std::getenv("XDG_DATA_HOME")) + "/tolvarun/";
    EXPECT_EQ(_files->getWritablePath(), expected);
    // Asking for the path also has to leave the folder in place, ready for writing.
    EXPECT_TRUE(fs::is_directory(expected));
    _files->setWritablePath("/some/where");
    // A path set by hand is returned as given, without an added slash.
    EXPECT_EQ(_files->getWritablePath(), "/some/where");
}

TEST_F(FileUtilsLinuxTest, propertyListsReadFromResourcesAndDataByTheMappingTable)
{
    writeFile(_resources + "circuits/oval.plist", kCircuitPlist);
    // Both ways of reading go through the same checks. The size given for the data leaves out the
    // terminating zero of the array.
    for (const ValueMap& map :
         {_files->getValueMapFromFile("circuits/oval.plist"),
          _files->getValueMapFromData(kCircuitPlist, static_cast<int>(sizeof(kCircuitPlist) - 1))})
    {
        ASSERT_EQ(map.size(), 4u);
        EXPECT_EQ(map.at("parts").getType(), Value::Type::INTEGER);
        EXPECT_EQ(map.at("parts").asInt(), 5);
        EXPECT_EQ(map.at("scale").getType(), Value::Type::DOUBLE);
        EXPECT_EQ(map.at("scale").asDouble(), 2.5);
        EXPECT_EQ(map.at("closed").getType(), Value::Type::BOOLEAN);
        EXPECT_EQ(map.at("name").asString(), "oval");
        // The unsupported date is skipped without spoiling the entries around it.
        EXPECT_EQ(map.count("saved"), 0u);
    }
    // A missing file and null data both give an empty map, so callers cannot tell them from an
    // empty list.
    EXPECT_TRUE(_files->getValueMapFromFile("circuits/none.plist").empty());
    EXPECT_TRUE(_files->getValueMapFromData(nullptr, 0).empty());
}

TEST_F(FileUtilsLinuxTest, writtenPropertyListsReadBack)
{
    const std::string dir = _files->getWritablePath();
    // A float is written as a real and comes back as a double. 1.5 is exact in binary, so the
    // comparison needs no tolerance.
    ValueMap map{{"speed", Value(1.5f)}, {"laps", Value(3)}};
    ASSERT_TRUE(_files->writeToFile(map, dir + "settings.plist"));
    const ValueMap back = _files->getValueMapFromFile(dir + "settings.plist");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.at("speed").getType(), Value::Type::DOUBLE);
    EXPECT_EQ(back.at("speed").asDouble(), 1.5);
    EXPECT_EQ(back.at("laps").asInt(), 3);

    kiln::ValueVector list{Value("a"), Value(true)};
    ASSERT_TRUE(_files->writeValueVectorToFile(list, dir + "list.plist"));
    EXPECT_EQ(_files->getValueVectorFromFile(dir + "list.plist").size(), 2u);
    ::testing::internal::CaptureStdout();
    // Writing does not create missing folders; it reports failure. Output printed meanwhile is
    // captured and dropped to keep the test log readable.
    EXPECT_FALSE(_files->writeValueMapToFile(map, dir + "no/such/dir/x.plist"));
    ::testing::internal::GetCapturedStdout();
}

TEST_F(FileUtilsLinuxTest, removingATreeRemovesLinksNotWhatTheyPointTo)
{
    const std::string base = kiln::testing::TestHome::makeTempDir("remove");
    writeFile(base + "/target/keep.txt", "k");
    writeFile(base + "/tree/sub/file.txt", "f");
    // Following this link while deleting would empty the target folder, which lies outside the
    // tree.
    fs::create_directory_symlink(base + "/target", base + "/tree/sub/link");

    // Without the final slash the call refuses and removes nothing; the same path with a slash
    // succeeds below.
    EXPECT_FALSE(_files->removeDirectory(base + "/tree"));
    EXPECT_TRUE(fs::exists(base + "/tree/sub/file.txt"));
    EXPECT_TRUE(_files->removeDirectory(base + "/tree/"));
    EXPECT_FALSE(fs::exists(base + "/tree"));
    EXPECT_TRUE(fs::exists(base + "/target/keep.txt"));
}
