/*
 * Exercises file lookup, reading, writing, directory handling and zip extraction, mostly on real
 * files in a temporary directory made for each test. A typical test writes files with writeFile,
 * points the search lists at root and compares the returned paths or bytes; TestFileUtils adds a
 * count of existence checks and a table of ready-made plists. Lookups are cached by the object
 * under test, so a test that changes the disk must purge the cache or reset a list before it
 * expects a new answer. The zip tests build archives with addZipMember, which can write headers
 * that disagree with the body.
 */
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/TestFileUtils.h"
#include "support/TestHome.h"

using kiln::Data;
using kiln::Value;
using kiln::ValueMap;
using kiln::testing::TestFileUtils;
using kiln::testing::TestHome;
namespace fs = std::filesystem;

namespace {

// Creates the parent directories first, because an ofstream does not. Binary mode keeps bytes such
// as the embedded NUL of zero.bin unchanged, and an existing file is truncated.
void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, the same result as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileUtilsTest : public ::testing::Test
{
protected:
    // The trailing slash lets tests append names directly and is the form in which search paths
    // are stored.
    void SetUp() override { root = TestHome::makeTempDir("fileutils") + "/"; }

    std::string root;
    TestFileUtils files;
};

} // namespace

TEST_F(FileUtilsTest, searchPathsAreCrossedWithResolutionDirectoriesInOrder)
{
    // S1 + D + R1 + N, S1 + D + R2 + N, S2 + D + R1 + N, S2 + D + R2 + N.
    const std::vector<std::string> candidates = {
        root + "s1/img/hd/a.png", root + "s1/img/sd/a.png", root + "s2/img/hd/a.png", root + "s2/img/sd/a.png"};
    for (const auto& path : candidates)
        writeFile(path, "x");
    files.setSearchPaths({root + "s1", root + "s2"});
    files.setSearchResolutionsOrder({"hd", "sd"});

    // Each pass finds the first remaining candidate and then deletes it, so the next pass must
    // fall through to the following one. Without the purge the name would still be answered with
    // the deleted path.
    for (const auto& expected : candidates)
    {
        files.purgeCachedEntries();
        EXPECT_EQ(files.fullPathForFilename("img/a.png"), expected);
        fs::remove(expected);
    }
    files.purgeCachedEntries();
    EXPECT_EQ(files.fullPathForFilename("img/a.png"), "");
}

TEST_F(FileUtilsTest, resolvesSpecialNamesWithoutSearching)
{
    files.setSearchPaths({root});
    EXPECT_EQ(files.fullPathForFilename(""), "");
    EXPECT_EQ(files.fullPathForFilename("/no/such/file.png"), "/no/such/file.png");
    // A count of zero shows that neither name was tested on disk: the absolute path comes back as
    // it is, whether or not it exists.
    EXPECT_EQ(files.existenceChecks, 0);
}

TEST_F(FileUtilsTest, cacheAnswersUntilTheListsChangeOrItIsPurged)
{
    writeFile(root + "a.png", "x");
    files.setSearchPaths({root});
    ASSERT_EQ(files.fullPathForFilename("a.png"), root + "a.png");
    fs::remove(root + "a.png");

    // The file is gone by now, so the old path can only come from the cache; the unchanged counter
    // confirms it.
    int checks = files.existenceChecks;
    EXPECT_EQ(files.fullPathForFilename("a.png"), root + "a.png");
    EXPECT_EQ(files.existenceChecks, checks) << "a cached name must not touch the disk";

    // Adding to the lists leaves stale entries; setting them clears the cache.
    files.addSearchPath(root + "other", true);
    files.addSearchResolutionsOrder("hd", true);
    EXPECT_EQ(files.fullPathForFilename("a.png"), root + "a.png");
    // The empty directory keeps root + "a.png" itself among the candidates, so the miss below is
    // due to the deleted file and not to the new list.
    files.setSearchResolutionsOrder({""});
    EXPECT_EQ(files.fullPathForFilename("a.png"), "");

    writeFile(root + "b.png", "x");
    ASSERT_FALSE(files.fullPathForFilename("b.png").empty());
    fs::remove(root + "b.png");
    files.purgeCachedEntries();
    EXPECT_EQ(files.fullPathForFilename("b.png"), "");
}

TEST_F(FileUtilsTest, searchListsFollowTheSlashAndRootRules)
{
    TestFileUtils rooted("/root/");
    EXPECT_EQ(rooted.getSearchPaths(), (std::vector<std::string>{"/root/"}));
    EXPECT_EQ(rooted.getSearchResolutionsOrder(), (std::vector<std::string>{""}));

    // Relative entries are prefixed with the root, absolute ones are kept, and a missing final
    // slash is added. The root is appended when the given list does not contain it.
    rooted.setSearchPaths({"a", "/abs/b"});
    EXPECT_EQ(rooted.getSearchPaths(), (std::vector<std::string>{"/root/a/", "/abs/b/", "/root/"}));
    // An empty entry stands for the root itself, so no second root is appended.
    rooted.setSearchPaths({"x/", ""});
    EXPECT_EQ(rooted.getSearchPaths(), (std::vector<std::string>{"/root/x/", "/root/"}));
    // With true the entry goes to the front; by default it goes to the very end, even after the
    // root.
    rooted.addSearchPath("front", true);
    rooted.addSearchPath("/back");
    EXPECT_EQ(rooted.getSearchPaths(), (std::vector<std::string>{"/root/front/", "/root/x/", "/root/", "/back/"}));

    // Resolution directories follow the same pattern with the empty directory in the role of the
    // root: {"hd"} gains one at the end, while {"", "sd/"} already has it and keeps its order.
    rooted.setSearchResolutionsOrder({"hd"});
    EXPECT_EQ(rooted.getSearchResolutionsOrder(), (std::vector<std::string>{"hd/", ""}));
    rooted.setSearchResolutionsOrder({"", "sd/"});
    EXPECT_EQ(rooted.getSearchResolutionsOrder(), (std::vector<std::string>{"", "sd/"}));
    rooted.addSearchResolutionsOrder("xl", true);
    EXPECT_EQ(rooted.getSearchResolutionsOrder(), (std::vector<std::string>{"xl/", "", "sd/"}));
}

TEST_F(FileUtilsTest, lookupDictionaryRenamesBeforeTheSearchAndCachesUnderTheOldName)
{
    writeFile(root + "new/b.png", "x");
    files.setSearchPaths({root});
    files.setFilenameLookupDictionary({{"a.png", Value("new/b.png")}});

    EXPECT_EQ(files.fullPathForFilename("a.png"), root + "new/b.png");
    // Only the directory part of the second argument counts: "/fonts/x.fnt" gives "/fonts/", and
    // the renamed file is joined to it although no such file was written. "x.fnt" has no directory
    // part, so "c.png" comes back bare.
    EXPECT_EQ(files.fullPathFromRelativeFile("a.png", "/fonts/x.fnt"), "/fonts/new/b.png");
    EXPECT_EQ(files.fullPathFromRelativeFile("c.png", "x.fnt"), "c.png");

    // Replacing the dictionary clears the cache.
    files.setFilenameLookupDictionary(ValueMap());
    // No a.png was ever written, so without the rename nothing matches; a surviving cache entry
    // would still give new/b.png.
    EXPECT_EQ(files.fullPathForFilename("a.png"), "");
}

TEST_F(FileUtilsTest, lookupDictionaryFileNeedsVersionOneMetadata)
{
    files.setSearchPaths({root});
    writeFile(root + "b.png", "x");
    const ValueMap renames = {{"a.png", Value("b.png")}};
    struct Case
    {
        const char* name;
        ValueMap plist;
        bool installed;
    };
    // The four plists carry the same renames and differ only in their metadata, so the metadata
    // alone decides whether the dictionary is installed.
    const Case cases[] = {
        {"version one", {{"metadata", Value(ValueMap{{"version", Value(1)}})}, {"filenames", Value(renames)}}, true},
        {"version two", {{"metadata", Value(ValueMap{{"version", Value(2)}})}, {"filenames", Value(renames)}}, false},
        {"no metadata", {{"filenames", Value(renames)}}, false},
        {"metadata not a map", {{"metadata", Value(1)}, {"filenames", Value(renames)}}, false},
    };
    for (const auto& c : cases)
    {
        // Empties the dictionary and the cache, so that a rename installed by an earlier case
        // cannot decide this one.
        files.setFilenameLookupDictionary(ValueMap());
        // The file only has to exist for the search to find it. Its contents are taken from the
        // plists entry stored under the same full path.
        writeFile(root + "lookup.plist", "stand-in");
        files.plists[root + "lookup.plist"] = c.plist;
        files.loadFilenameLookupDictionaryFromFile("lookup.plist");
        // There is no a.png on disk, so a path to b.png means the renames were installed and an
        // empty string means the plist was turned down.
        EXPECT_EQ(files.fullPathForFilename("a.png"), c.installed ? root + "b.png" : "") << c.name;
    }
}

TEST_F(FileUtilsTest, fileExtensionIsLowerCasedFromTheLastDot)
{
    // The dot is looked for in the whole path and not just in its last component, hence
    // ".old/readme" for a file without an extension. Only the part from the last dot counts, so
    // ".tar.GZ" gives ".gz".
    const std::pair<const char*, const char*> cases[] = {
        {"Image.PNG", ".png"},
        {"/a/b.tar.GZ", ".gz"},
        {"folder.old/readme", ".old/readme"},
        {"readme", ""},
    };
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(files.getFileExtension(path), extension) << path;
}

TEST_F(FileUtilsTest, readersReturnTheWholeFileOrNothing)
{
    files.setSearchPaths({root});
    // The explicit length 5 keeps the NUL and the two bytes after it; built from the bare literal,
    // the string would stop at "ab".
    writeFile(root + "zero.bin", std::string("ab\0cd", 5));
    writeFile(root + "empty.txt", "");
    fs::create_directories(root + "dir.txt");

    // A string read stops at the first NUL, while the Data and raw buffer reads below keep all
    // five bytes.
    EXPECT_EQ(files.getStringFromFile("zero.bin"), "ab");
    Data bytes = files.getDataFromFile("zero.bin");
    ASSERT_EQ(bytes.getSize(), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.getBytes()), 5), std::string("ab\0cd", 5));

    // Starting from -1, a later 5 or 0 proves that the call itself wrote the size.
    ssize_t size = -1;
    unsigned char* buffer = files.getFileData("zero.bin", "rb", &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(buffer[3], 'c');
    // The buffer belongs to the caller and must be released with free, not delete[].
    std::free(buffer);

    // A directory or a device opens fine but is not a file to read.
    for (const char* name : {"", "missing.txt", "empty.txt", "dir.txt", "/dev/zero", "/dev/null"})
    {
        // /dev/zero never reaches an end, so a reader that simply looped until end of file would
        // not return from here.
        EXPECT_TRUE(files.getDataFromFile(name).isNull()) << name;
        EXPECT_EQ(files.getStringFromFile(name), "") << name;
    }
    for (const char* name : {"missing.txt", "dir.txt", "/dev/zero"})
    {
        size = -1;
        EXPECT_EQ(files.getFileData(name, "rb", &size), nullptr) << name;
        EXPECT_EQ(size, 0) << name;
    }
}

TEST_F(FileUtilsTest, writersReportEveryLostByte)
{
    const std::string path = root + "out.txt";
    EXPECT_TRUE(files.writeStringToFile("hello", path));
    EXPECT_EQ(readFile(path), "hello");

    // Zero bytes truncate the file.
    EXPECT_TRUE(files.writeDataToFile(Data(), path));
    // The file held "hello" before, so being present with size 0 shows that it was truncated,
    // neither left alone nor removed.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);

    // Missing parent directories make the write fail; they are not created on the way.
    EXPECT_FALSE(files.writeStringToFile("x", root + "no/such/dir/out.txt"));

    // A full disk: a small write fails only at the close, a large one at the write.
    Data large;
    // One mebibyte is far more than a usual stream buffer holds, so bytes reach the device during
    // the write itself, whereas the nine bytes of "thumbnail" can wait in the buffer.
    std::vector<unsigned char> bytes(1 << 20, 7);
    large.copy(bytes.data(), static_cast<ssize_t>(bytes.size()));
    EXPECT_FALSE(files.writeStringToFile("thumbnail", "/dev/full"));
    EXPECT_FALSE(files.writeDataToFile(large, "/dev/full"));
}

TEST_F(FileUtilsTest, existenceTestsSearchAndCache)
{
    writeFile(root + "res/a.png", "x");
    fs::create_directories(root + "res/sub/hd");
    files.setSearchPaths({root + "res"});
    // The stored list is "hd/" followed by the empty directory, which is why a.png directly under
    // res is still found.
    files.setSearchResolutionsOrder({"hd"});

    EXPECT_TRUE(files.isFileExist(root + "res/a.png"));
    EXPECT_FALSE(files.isFileExist(root + "res/b.png"));
    EXPECT_TRUE(files.isFileExist("a.png"));
    EXPECT_FALSE(files.isFileExist("b.png"));

    EXPECT_TRUE(files.isDirectoryExist(root + "res/sub"));
    EXPECT_FALSE(files.isDirectoryExist(root + "res/a.png"));
    // The resolution directory comes after the relative path.
    EXPECT_TRUE(files.isDirectoryExist("sub/"));
    // Only the cached res/sub/hd/ is tested again, though res/sub/ would match.
    fs::remove(root + "res/sub/hd");
    EXPECT_FALSE(files.isDirectoryExist("sub/"));
    // After the purge the search runs in full again: res/sub/hd/ is gone, and the empty resolution
    // directory then gives res/sub/, which matches.
    files.purgeCachedEntries();
    EXPECT_TRUE(files.isDirectoryExist("sub/"));
}

TEST_F(FileUtilsTest, createDirectoryBuildsMissingParents)
{
    EXPECT_TRUE(files.createDirectory(root + "a/b"));
    EXPECT_TRUE(fs::is_directory(root + "a"));
    EXPECT_TRUE(fs::is_directory(root + "a/b"));
    // A directory that already exists counts as success, and the trailing slash makes no
    // difference.
    EXPECT_TRUE(files.createDirectory(root + "a/b/"));
    EXPECT_TRUE(files.createDirectory(root + "c/d/e/"));
    EXPECT_TRUE(fs::is_directory(root + "c/d/e"));

    // A file of that name is no directory, whatever mkdir says about it.
    writeFile(root + "file", "x");
    EXPECT_FALSE(files.createDirectory(root + "file"));
    EXPECT_FALSE(files.createDirectory(root + "file/sub"));
}

TEST_F(FileUtilsTest, removeDirectoryNeedsTheSlashAndKeepsLinkTargets)
{
    writeFile(root + "w/a/b/file.txt", "x");
    writeFile(root + "elsewhere/keep.txt", "x");
    // The link lies inside the tree to be removed but points outside it, so a removal that
    // followed links would delete keep.txt.
    fs::create_directory_symlink(root + "elsewhere", root + "w/a/link");

    // Without the trailing slash the call refuses and leaves the tree as it was.
    EXPECT_FALSE(files.removeDirectory(root + "w/a"));
    EXPECT_TRUE(fs::exists(root + "w/a/b/file.txt"));

    EXPECT_TRUE(files.removeDirectory(root + "w/a/"));
    EXPECT_FALSE(fs::exists(root + "w/a"));
    EXPECT_TRUE(fs::exists(root + "elsewhere/keep.txt"));
    // Removing a directory that is already gone is reported as a failure, not as a success with
    // nothing to do.
    EXPECT_FALSE(files.removeDirectory(root + "w/a/"));
}

TEST_F(FileUtilsTest, removeRenameAndSize)
{
    writeFile(root + "a.txt", "12345");
    files.setSearchPaths({root});

    EXPECT_EQ(files.getFileSize(root + "a.txt"), 5);
    EXPECT_EQ(files.getFileSize("a.txt"), 5);
    // A relative name that the search cannot resolve gives 0, while an absolute path to a missing
    // file gives -1. Callers testing for a missing file have to allow for both.
    EXPECT_EQ(files.getFileSize("missing.txt"), 0);
    EXPECT_EQ(files.getFileSize(root + "missing.txt"), -1);

    // One overload takes a directory and two names, the other two full paths. The third call fails
    // because b.txt has already become c.txt.
    EXPECT_TRUE(files.renameFile(root, "a.txt", "b.txt"));
    EXPECT_TRUE(files.renameFile(root + "b.txt", root + "c.txt"));
    EXPECT_FALSE(files.renameFile(root + "b.txt", root + "d.txt"));
    EXPECT_EQ(readFile(root + "c.txt"), "12345");

    EXPECT_TRUE(files.removeFile(root + "c.txt"));
    EXPECT_FALSE(files.removeFile(root + "c.txt"));
}

namespace {

// Adds one member; with a declared size or CRC the body is written raw and
// the header claims what the caller says.
void addZipMember(zipFile zip, const std::string& name, const std::string& body, long declaredSize = -1,
                  long declaredCrc = -1)
{
    zip_fileinfo info = {};
    // With nothing declared, minizip compresses the body and works out the size and CRC itself.
    // One declared value is enough to take the raw path below, where the other falls back to the
    // true one.
    if (declaredSize < 0 && declaredCrc < 0)
    {
        ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, body.data(), static_cast<unsigned>(body.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        return;
    }
    // A raw deflate stream (no zlib header), as zip members hold them.
    std::vector<unsigned char> deflated(body.size() + 64);
    z_stream stream = {};
    // The minus sign in -15 drops the zlib header and trailer, and 15 selects the full 32 KiB
    // window.
    ASSERT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = deflated.data();
    stream.avail_out = static_cast<uInt>(deflated.size());
    // A single call has to finish the stream, so the output needs room for the whole result. The
    // 64 spare bytes matter for tiny bodies, which can grow when deflated.
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused tail, which would otherwise be written into the member as well.
    deflated.resize(stream.total_out);
    deflateEnd(&stream);

    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    // The final 1 asks for raw mode: minizip stores the bytes as given and takes the size and CRC
    // from zipCloseFileInZipRaw.
    ASSERT_EQ(zipOpenNewFileInZip2(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 1),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, deflated.data(), static_cast<unsigned>(deflated.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZipRaw(zip, declaredSize >= 0 ? declaredSize : body.size(),
                                   declaredCrc >= 0 ? static_cast<uLong>(declaredCrc) : crc),
              ZIP_OK);
}

} // namespace

TEST_F(FileUtilsTest, zipMemberIsReadByExactNameAndOnlyWhole)
{
    const std::string path = root + "pack.zip";
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    addZipMember(zip, "dir/Hello.txt", "hello, zip");
    // One mismatch each: short.txt declares 10 bytes over a body of five but has the true CRC,
    // while badcrc.txt declares the true 5 bytes with a CRC of 1234.
    addZipMember(zip, "short.txt", "five!", 10);
    addZipMember(zip, "badcrc.txt", "five!", 5, 1234);
    // Closing writes the central directory, so the archive can be read only from here on.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

    ssize_t size = -1;
    unsigned char* data = files.getFileDataFromZip(path, "dir/Hello.txt", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size)), "hello, zip");
    std::free(data);

    const std::pair<std::string, std::string> failures[] = {
        {"", "dir/Hello.txt"},                // no archive path
        {root + "missing.zip", "dir/Hello.txt"}, // no archive
        {path, "dir/hello.txt"},              // names are case-sensitive
        {path, "short.txt"},                  // inflates to fewer bytes than declared
        {path, "badcrc.txt"},                 // the bytes are not the member's
    };
    for (const auto& [zipPath, member] : failures)
    {
        size = -1;
        EXPECT_EQ(files.getFileDataFromZip(zipPath, member, &size), nullptr) << zipPath << " : " << member;
        EXPECT_EQ(size, 0) << member;
    }
}

TEST_F(FileUtilsTest, zipMemberDeclaringMoreThanTheInflateLimitIsNotRead)
{
    const std::string path = root + "lying.zip";
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    // 0x7FFFFFF0 is 2147483632, still positive as a signed 32-bit size, while the body really
    // holds five bytes.
    addZipMember(zip, "huge.txt", "five!", 0x7FFFFFF0L);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

    ssize_t size = -1;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(files.getFileDataFromZip(path, "huge.txt", &size), nullptr);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(size, 0);
    // A null result could also come from inflating too few bytes, as with short.txt. The log line
    // ties this refusal to the declared size.
    EXPECT_NE(log.find("huge.txt of " + path + " declares 2147483632 bytes"), std::string::npos) << log;
}

TEST_F(FileUtilsTest, setDelegateInstallsTheGivenInstance)
{
    auto* installed = new TestFileUtils();
    kiln::FileUtils::setDelegate(installed);
    EXPECT_EQ(kiln::FileUtils::getInstance(), installed);
    // Passes the pointer that is already installed; deleting the old instance before storing the
    // new one would leave it dangling.
    kiln::FileUtils::setDelegate(installed);
    EXPECT_EQ(kiln::FileUtils::getInstance(), installed) << "installing the current instance again keeps it";
    // The instance is shared by the whole process, so leaving it installed would carry this test
    // object into later tests.
    kiln::FileUtils::destroyInstance();
}
