/*
 * Reads zip archives by member name, from a path and from memory, and checks what comes back for
 * intact, filtered, missing and altered archives. The fixture writes a small archive with
 * minizip's own writer and loads its bytes, so the same members can be opened both ways, and the
 * tests on false sizes patch a copy of those bytes. The last two tests turn to the file functions
 * that let minizip work inside a caller's buffer, first call by call and then beneath a whole
 * archive write.
 */
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/ZipFile.h"
#include "platform/ZipUtils.h"
#include "support/TestHome.h"

using kiln::ZipFile;
using kiln::testing::TestHome;

namespace {

struct Member
{
    std::string name;
    std::string body;
};

// The order matters: the cursor test expects names in this sequence, and other tests pick members
// by index 0 and 1. "assetsx.txt" shares "assets" but not the slash, so the filter "assets/" must
// drop it.
const std::vector<Member> kMembers = {
    {"assets/a.txt", "first asset"},
    {"readme.txt", "not an asset"},
    {"assets/sub/b.txt", std::string(5000, 'b')},
    {"assetsx.txt", "prefix lookalike"},
};

// Writes the members through minizip's writer with the given file functions
// (null for plain files).
bool writeZip(const std::string& name, zlib_filefunc_def* functions, const std::vector<Member>& members)
{
    zipFile zip = zipOpen2(name.c_str(), APPEND_STATUS_CREATE, nullptr, functions);
    if (!zip)
        return false;
    for (const auto& member : members)
    {
        zip_fileinfo info = {};
        // The chain stops at the first step that fails, so nothing is written to a member that
        // could not be opened.
        if (zipOpenNewFileInZip(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK ||
            zipWriteInFileInZip(zip, member.body.data(), static_cast<unsigned>(member.body.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK)
        {
            // The writer's handle is released on the failure path too. The result of this close is
            // ignored because the archive is already known to be incomplete.
            zipClose(zip, nullptr);
            return false;
        }
    }
    // Closing writes the central directory, so the archive is complete only if this last step
    // succeeds as well.
    return zipClose(zip, nullptr) == ZIP_OK;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the name that the memory file functions parse: the address and the size in hex, parted by
// a space. A 32-byte buffer ends in " 20". The name holds just an address, so the buffer must stay
// alive and must not be reallocated while a file opened through it is in use.
std::string memoryName(const void* buffer, unsigned long size)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%llx %lx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(buffer)), size);
    return name;
}

// Copies a member into a string and frees the block that getFileData hands over. A null result
// becomes the text "<null>", which keeps a refused read distinct from an empty member.
std::string memberData(ZipFile& zip, const std::string& name)
{
    ssize_t size = -1;
    unsigned char* data = zip.getFileData(name, &size);
    if (!data)
        return "<null>";
    std::string text(reinterpret_cast<char*>(data), static_cast<size_t>(size));
    std::free(data);
    return text;
}

// The archive with the uncompressed size of one member changed in both its
// local and its central header.
std::string withDeclaredSize(const std::string& archive, const std::string& member, uint32_t declared)
{
    std::string forged = archive;
    int patched = 0;
    for (size_t at = 0; at + 4 <= forged.size(); ++at)
    {
        // Local and central headers are found by scanning for their signatures, since the copy is
        // patched without parsing the archive's structure.
        bool local = forged.compare(at, 4, "PK\x03\x04") == 0;
        bool central = forged.compare(at, 4, "PK\x01\x02") == 0;
        if (!local && !central)
            continue;
        // The name follows the fixed part of the header, which is 30 bytes long in a local header
        // and 46 in a central one.
        size_t nameAt = at + (local ? 30 : 46);
        // This compares only as many characters as the wanted name has, so a longer name with the
        // same beginning would match too. The count below would then exceed two.
        if (forged.compare(nameAt, member.size(), member) != 0)
            continue;
        // The uncompressed size is a four-byte field at offset 22 of a local header and at offset
        // 24 of a central one.
        size_t sizeAt = at + (local ? 22 : 24);
        std::memcpy(&forged[sizeAt], &declared, 4);
        ++patched;
    }
    // One local and one central header are expected to match. Another count means the name was
    // missed or matched an extra entry, and the test would be working on the wrong bytes.
    EXPECT_EQ(patched, 2);
    return forged;
}

class ZipFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = TestHome::makeTempDir("zipfile") + "/pack.zip";
        ASSERT_TRUE(writeZip(path, nullptr, kMembers));
        archive = readAll(path);
    }

    std::string path;
    // Held by the fixture so that pointers into it stay valid for the whole test body, including
    // while a ZipFile created over it is in use.
    std::string archive;
};

} // namespace

TEST_F(ZipFileTest, readsMembersFromAFileAndFromMemory)
{
    ZipFile fromFile(path);
    ZipFile* fromMemory = ZipFile::createWithBuffer(archive.data(), archive.size());
    ASSERT_NE(fromMemory, nullptr);

    for (ZipFile* zip : {&fromFile, fromMemory})
    {
        for (const auto& member : kMembers)
        {
            EXPECT_TRUE(zip->fileExists(member.name)) << member.name;
            EXPECT_EQ(memberData(*zip, member.name), member.body) << member.name;
        }
        EXPECT_FALSE(zip->fileExists("missing.txt"));
        EXPECT_EQ(memberData(*zip, "missing.txt"), "<null>");
        // An empty name must be refused like an unknown one, not resolved to some default member.
        EXPECT_EQ(memberData(*zip, ""), "<null>");

        // The cursor walks the archive in order and ends with an empty name.
        std::vector<std::string> walked;
        // The empty string is the end mark of the walk, so the loop needs no count.
        for (std::string name = zip->getFirstFilename(); !name.empty(); name = zip->getNextFilename())
            walked.push_back(name);
        ASSERT_EQ(walked.size(), kMembers.size());
        for (size_t i = 0; i < walked.size(); ++i)
            EXPECT_EQ(walked[i], kMembers[i].name);
    }
    delete fromMemory;
}

TEST_F(ZipFileTest, filterKeepsOnlyMembersWithThePrefix)
{
    ZipFile zip(path, "assets/");
    EXPECT_TRUE(zip.fileExists("assets/a.txt"));
    EXPECT_TRUE(zip.fileExists("assets/sub/b.txt"));
    EXPECT_FALSE(zip.fileExists("readme.txt"));
    EXPECT_FALSE(zip.fileExists("assetsx.txt"));
    EXPECT_EQ(memberData(zip, "readme.txt"), "<null>");

    // An empty filter matches any name, so a member hidden at construction becomes visible again
    // without reopening the object.
    EXPECT_TRUE(zip.setFilter(""));
    EXPECT_TRUE(zip.fileExists("readme.txt"));
}

TEST_F(ZipFileTest, unreadableArchivesOpenNothing)
{
    // Opening a missing file gives an object that can still be called: queries find nothing and
    // the cursor is at its end from the start.
    ZipFile missing(path + ".missing");
    EXPECT_FALSE(missing.setFilter(""));
    EXPECT_FALSE(missing.fileExists("readme.txt"));
    EXPECT_EQ(memberData(missing, "readme.txt"), "<null>");
    EXPECT_EQ(missing.getFirstFilename(), "");
    EXPECT_EQ(missing.getNextFilename(), "");

    const std::string garbage(4096, 'g');
    EXPECT_EQ(ZipFile::createWithBuffer(nullptr, 100), nullptr);
    EXPECT_EQ(ZipFile::createWithBuffer(archive.data(), 0), nullptr);
    EXPECT_EQ(ZipFile::createWithBuffer(garbage.data(), garbage.size()), nullptr);
    EXPECT_EQ(kiln::unzOpenBuffer(archive.data(), 0), nullptr);
}

TEST_F(ZipFileTest, memberThatInflatesShortOfItsDeclaredSizeIsRefused)
{
    // The body "first asset" has 11 bytes, so the patched headers claim 21.
    const uint32_t realSize = static_cast<uint32_t>(kMembers[0].body.size());
    std::string forged = withDeclaredSize(archive, kMembers[0].name, realSize + 10);

    ZipFile* zip = ZipFile::createWithBuffer(forged.data(), forged.size());
    ASSERT_NE(zip, nullptr);
    // The member is still listed, because the false size comes to light only when the data is
    // inflated.
    EXPECT_TRUE(zip->fileExists(kMembers[0].name));
    ssize_t size = -1;
    EXPECT_EQ(zip->getFileData(kMembers[0].name, &size), nullptr);
    // A refused read sets the size to 0 and does not leave the caller's -1 in place.
    EXPECT_EQ(size, 0);
    // The failed read must not disturb the archive's state: the next member still reads normally.
    EXPECT_EQ(memberData(*zip, kMembers[1].name), kMembers[1].body);
    delete zip;
}

TEST_F(ZipFileTest, memberSizesBeyondTheInflateLimitAreRefusedBeforeReading)
{
    // A header claiming almost 4 GiB for an 11-byte member.
    std::string forged = withDeclaredSize(archive, kMembers[0].name, 0xFFFFFFF0u);
    ZipFile* zip = ZipFile::createWithBuffer(forged.data(), forged.size());
    ASSERT_NE(zip, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(memberData(*zip, kMembers[0].name), "<null>");
    std::string log = ::testing::internal::GetCapturedStdout();
    // 0xFFFFFFF0 is 4294967280 when read as unsigned. A signed 32-bit reading would give -16 and
    // slip under a plain upper limit.
    EXPECT_NE(log.find("assets/a.txt declares 4294967280 bytes"), std::string::npos) << log;
    delete zip;

    // An honest member that inflates past a lowered limit.
    const std::string bombPath = TestHome::makeTempDir("zipfile-bomb") + "/bomb.zip";
    ASSERT_TRUE(writeZip(bombPath, nullptr, {{"zeroes.bin", std::string(2 * 1024 * 1024, '\0')}}));
    // The limit is shared by the whole program, so the old value is kept and put back below.
    const int64_t saved = kiln::ZipUtils::getMaxInflatedSize();
    kiln::ZipUtils::setMaxInflatedSize(1024 * 1024);
    ZipFile bomb(bombPath);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(memberData(bomb, "zeroes.bin"), "<null>");
    log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("zeroes.bin declares 2097152 bytes, beyond the limit of 1048576"), std::string::npos) << log;
    kiln::ZipUtils::setMaxInflatedSize(saved);
    // The same open object now delivers the member, which shows that the limit is applied at each
    // read and not fixed when the archive is opened.
    EXPECT_EQ(memberData(bomb, "zeroes.bin").size(), 2u * 1024 * 1024);
}

TEST(ZipMemoryFile, writerSeeksAndReadsWithinItsBuffer)
{
    zlib_filefunc_def functions;
    kiln::fill_memory_filefunc(&functions);
    // The 0xEE filler tells bytes that were never touched from bytes that a seek filled with zero.
    std::vector<unsigned char> buffer(32, 0xEE);
    const std::string name = memoryName(buffer.data(), buffer.size());

    voidpf file = functions.zopen_file(nullptr, name.c_str(), ZLIB_FILEFUNC_MODE_CREATE | ZLIB_FILEFUNC_MODE_WRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(functions.zwrite_file(nullptr, file, "abcd", 4), 4u);
    EXPECT_EQ(functions.ztell_file(nullptr, file), 4);

    // A seek past the data written zero-fills up to the target.
    EXPECT_EQ(functions.zseek_file(nullptr, file, 8, ZLIB_FILEFUNC_SEEK_SET), 0);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(buffer[i], 0) << i;
    // The fill stops short of the target, so byte 8 still holds the filler.
    EXPECT_EQ(buffer[8], 0xEE);

    EXPECT_EQ(functions.zseek_file(nullptr, file, 0, ZLIB_FILEFUNC_SEEK_END), 0);
    EXPECT_EQ(functions.ztell_file(nullptr, file), 4) << "the end is the data written, not the buffer";
    // Position 33 lies beyond the 32-byte buffer and gives 1, while an unknown seek origin gives
    // -1.
    EXPECT_EQ(functions.zseek_file(nullptr, file, 33, ZLIB_FILEFUNC_SEEK_SET), 1);
    EXPECT_EQ(functions.zseek_file(nullptr, file, 0, 7), -1);

    // Writes and reads stop at the buffer's end.
    EXPECT_EQ(functions.zseek_file(nullptr, file, 30, ZLIB_FILEFUNC_SEEK_SET), 0);
    // From position 30 just two of the four bytes fit. The short count reports that, and the end
    // of the data moves to 32.
    EXPECT_EQ(functions.zwrite_file(nullptr, file, "WXYZ", 4), 2u);
    EXPECT_EQ(functions.zseek_file(nullptr, file, 0, ZLIB_FILEFUNC_SEEK_END), 0);
    EXPECT_EQ(functions.ztell_file(nullptr, file), 32);
    EXPECT_EQ(functions.zseek_file(nullptr, file, 2, ZLIB_FILEFUNC_SEEK_SET), 0);
    char read[64] = {};
    // The request is for 64 bytes, but from position 2 to the end at 32 there are 30.
    EXPECT_EQ(functions.zread_file(nullptr, file, read, sizeof(read)), 30u);
    EXPECT_EQ(std::string(read, 2), "cd");
    EXPECT_EQ(functions.zerror_file(nullptr, file), 0);
    EXPECT_EQ(functions.zclose_file(nullptr, file), 0);

    // Refused names are a zero address, a zero size and text that is not in the expected form.
    for (const std::string& bad : {std::string("0 20"), memoryName(buffer.data(), 0), std::string("junk")})
        EXPECT_EQ(functions.zopen_file(nullptr, bad.c_str(), ZLIB_FILEFUNC_MODE_READ), nullptr) << bad;
}

TEST(ZipMemoryFile, archiveWrittenIntoMemoryReadsBack)
{
    std::vector<char> buffer(16 * 1024, 0);
    zlib_filefunc_def functions;
    kiln::fill_memory_filefunc(&functions);
    ASSERT_TRUE(writeZip(memoryName(buffer.data(), buffer.size()), &functions, kMembers));

    // The reader gets the full 16 KiB, not the archive's true length, so it has to find the end of
    // the central directory in front of a tail of zeros.
    ZipFile* zip = ZipFile::createWithBuffer(buffer.data(), buffer.size());
    ASSERT_NE(zip, nullptr);
    std::set<std::string> names;
    for (const auto& member : kMembers)
    {
        EXPECT_EQ(memberData(*zip, member.name), member.body) << member.name;
        names.insert(member.name);
    }
    // A set drops duplicates, so equal counts show that the member names are distinct and no
    // lookup stood in for another.
    EXPECT_EQ(names.size(), kMembers.size());
    delete zip;
}
