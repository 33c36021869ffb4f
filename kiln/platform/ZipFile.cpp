/*
 * Lets minizip read an archive from a file or from a memory buffer, and serves its members by
 * name. For memory, the buffer's address and size travel as text in the "file name", which the
 * open callback parses back into a MemoryFile that the other callbacks share. Opening an archive
 * walks its directory once and records each matching member's position, so a later read jumps
 * straight there. The directory walk, the member reads and the name listing all move the one
 * cursor minizip keeps per archive, so mixing them changes which member comes next.
 */
#include "platform/ZipFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/Log.h"
#include "platform/ZipUtils.h"

namespace kiln {

namespace {

// State of one memory "file": limit is the end of the data written so far
// (the whole buffer when opened for reading), offset the current position.
struct MemoryFile
{
    unsigned char* base;
    // Capacity of the buffer. Neither offset nor limit ever exceeds it, so the subtractions in
    // memoryRead and memoryWrite cannot wrap.
    uLong size;
    uLong limit;
    uLong offset;
};

// Expects the name unzOpenBuffer builds: "1000 100" means 256 bytes at address 0x1000. A malformed
// name, a zero address or a zero size gives null, which minizip takes as a failed open.
voidpf ZCALLBACK memoryOpen(voidpf /*opaque*/, const char* filename, int mode)
{
    unsigned long long address = 0;
    unsigned long size = 0;
    if (!filename || std::sscanf(filename, "%llx %lx", &address, &size) != 2 || address == 0 || size == 0)
        return nullptr;
    auto* file = static_cast<MemoryFile*>(std::malloc(sizeof(MemoryFile)));
    if (!file)
        return nullptr;
    file->base = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(address));
    file->size = size;
    file->limit = (mode & ZLIB_FILEFUNC_MODE_CREATE) ? 0 : size;
    file->offset = 0;
    return file;
}

// A request that runs past the buffer is cut short: with 10 bytes left, asking for 30 copies 10
// and returns 10.
uLong ZCALLBACK memoryRead(voidpf /*opaque*/, voidpf stream, void* buf, uLong size)
{
    auto* file = static_cast<MemoryFile*>(stream);
    uLong count = std::min(size, file->size - file->offset);
    std::memcpy(buf, file->base + file->offset, count);
    file->offset += count;
    return count;
}

// The buffer cannot grow, so a full one shows only as a count below the size asked for.
// Overwriting earlier bytes leaves limit where it was.
uLong ZCALLBACK memoryWrite(voidpf /*opaque*/, voidpf stream, const void* buf, uLong size)
{
    auto* file = static_cast<MemoryFile*>(stream);
    uLong count = std::min(size, file->size - file->offset);
    std::memcpy(file->base + file->offset, buf, count);
    file->offset += count;
    if (file->offset > file->limit)
        file->limit = file->offset;
    return count;
}

long ZCALLBACK memoryTell(voidpf /*opaque*/, voidpf stream)
{
    return static_cast<long>(static_cast<MemoryFile*>(stream)->offset);
}

// Returns 0 on success and nonzero on refusal, with the position unchanged after a refusal. From
// offset 100, a move of -30 arrives as a huge unsigned value and the sum wraps to 70.
long ZCALLBACK memorySeek(voidpf /*opaque*/, voidpf stream, uLong offset, int origin)
{
    auto* file = static_cast<MemoryFile*>(stream);
    uLong base = 0;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = file->offset;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = file->limit;
        break;
    default:
        return -1;
    }
    // Unsigned wrap-around makes a backward move from the current offset
    // land below it; anything past the buffer is refused.
    uLong target = base + offset;
    if (target > file->size)
        return 1;
    // Clears the gap so that skipped bytes do not keep old contents. A file opened for reading has
    // limit equal to size, so this never writes to its buffer.
    if (target > file->limit)
        std::memset(file->base + file->limit, 0, target - file->limit);
    file->offset = target;
    return 0;
}

// Frees only the record from memoryOpen; the buffer itself belongs to whoever supplied it.
int ZCALLBACK memoryClose(voidpf /*opaque*/, voidpf stream)
{
    std::free(stream);
    return 0;
}

// No error state is kept, since short counts and seek results already report failures.
int ZCALLBACK memoryError(voidpf /*opaque*/, voidpf /*stream*/)
{
    return 0;
}

// Buffers for member names; one byte more than minizip may fill, because it
// leaves a name that fills the whole buffer unterminated.
const size_t kFilterNameBuffer = 257;
const size_t kCursorNameBuffer = 1025;

} // namespace

void fill_memory_filefunc(zlib_filefunc_def* pzlib_filefunc_def)
{
    pzlib_filefunc_def->zopen_file = memoryOpen;
    pzlib_filefunc_def->zread_file = memoryRead;
    pzlib_filefunc_def->zwrite_file = memoryWrite;
    pzlib_filefunc_def->ztell_file = memoryTell;
    pzlib_filefunc_def->zseek_file = memorySeek;
    pzlib_filefunc_def->zclose_file = memoryClose;
    pzlib_filefunc_def->zerror_file = memoryError;
    pzlib_filefunc_def->opaque = nullptr;
}

// The same callbacks as above, laid out for minizip's combined 64-bit and 32-bit table.
void fill_memory_filefunc64_32(zlib_filefunc64_32_def* pzlib_filefunc_def)
{
    // With no 64-bit open, tell and seek, minizip calls the 32-bit ones.
    pzlib_filefunc_def->zfile_func64.zopen64_file = nullptr;
    pzlib_filefunc_def->zfile_func64.ztell64_file = nullptr;
    pzlib_filefunc_def->zfile_func64.zseek64_file = nullptr;
    pzlib_filefunc_def->zfile_func64.zread_file = memoryRead;
    pzlib_filefunc_def->zfile_func64.zwrite_file = memoryWrite;
    pzlib_filefunc_def->zfile_func64.zclose_file = memoryClose;
    pzlib_filefunc_def->zfile_func64.zerror_file = memoryError;
    pzlib_filefunc_def->zfile_func64.opaque = nullptr;
    pzlib_filefunc_def->zopen32_file = memoryOpen;
    pzlib_filefunc_def->ztell32_file = memoryTell;
    pzlib_filefunc_def->zseek32_file = memorySeek;
}

unzFile unzOpenBuffer(const void* buffer, uLong size)
{
    // Two 16-digit hexadecimal numbers, the space and the terminator take 34 characters, so the
    // text fits. The format must stay in step with the one memoryOpen parses.
    char name[64];
    std::snprintf(name, sizeof(name), "%llx %lx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(buffer)),
                  static_cast<unsigned long>(size));
    zlib_filefunc_def functions;
    fill_memory_filefunc(&functions);
    return unzOpen2(name, &functions);
}

ZipFile::ZipFile()
    : _zipFile(nullptr)
{
}

// A failed open leaves the handle null and the map empty, so later lookups and reads find nothing.
ZipFile::ZipFile(const std::string& zipFile, const std::string& filter)
    : _zipFile(unzOpen(zipFile.c_str()))
{
    setFilter(filter);
}

ZipFile::~ZipFile()
{
    if (_zipFile)
        unzClose(_zipFile);
}

ZipFile* ZipFile::createWithBuffer(const void* buffer, uLong size)
{
    ZipFile* zip = new (std::nothrow) ZipFile();
    if (zip && zip->initWithBuffer(buffer, size))
        return zip;
    // After a failed open the handle is still null, so the destructor closes nothing.
    delete zip;
    return nullptr;
}

bool ZipFile::initWithBuffer(const void* buffer, uLong size)
{
    if (!buffer || size == 0)
        return false;
    _zipFile = unzOpenBuffer(buffer, size);
    if (!_zipFile)
        return false;
    setFilter(std::string());
    return true;
}

// Rebuilds the map from the whole directory, not from the previous selection. A member whose
// information or position cannot be read is left out without ending the walk.
bool ZipFile::setFilter(const std::string& filter)
{
    if (!_zipFile)
        return false;
    _fileList.clear();

    char name[kFilterNameBuffer];
    for (int err = unzGoToFirstFile(_zipFile); err == UNZ_OK; err = unzGoToNextFile(_zipFile))
    {
        std::memset(name, 0, sizeof(name));
        unz_file_info info;
        if (unzGetCurrentFileInfo(_zipFile, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        ZipEntryInfo entry;
        if (unzGetFilePos(_zipFile, &entry.pos) != UNZ_OK)
            continue;
        std::string memberName(name);
        // Compares just the leading bytes: "img/" accepts "img/a.png", while the shorter name "im"
        // does not match.
        if (!filter.empty() && memberName.compare(0, filter.size(), filter) != 0)
            continue;
        entry.uncompressed_size = info.uncompressed_size;
        // When two members share a name, the later one in the directory replaces the earlier.
        _fileList[memberName] = entry;
    }
    return true;
}

bool ZipFile::fileExists(const std::string& fileName) const
{
    return _fileList.find(fileName) != _fileList.end();
}

unsigned char* ZipFile::getFileData(const std::string& fileName, ssize_t* size)
{
    if (size)
        *size = 0;
    if (!_zipFile || fileName.empty())
        return nullptr;
    auto found = _fileList.find(fileName);
    if (found == _fileList.end())
        return nullptr;
    ZipEntryInfo entry = found->second;
    // The size comes from the archive's own headers: a few bytes may claim gigabytes.
    const int64_t limit = ZipUtils::getMaxInflatedSize();
    if (static_cast<uint64_t>(entry.uncompressed_size) > static_cast<uint64_t>(limit))
    {
        log("ZipFile: member %s declares %llu bytes, beyond the limit of %lld", fileName.c_str(),
            static_cast<unsigned long long>(entry.uncompressed_size), static_cast<long long>(limit));
        return nullptr;
    }
    // Positions the shared cursor at the recorded entry, without searching the directory by name.
    if (unzGoToFilePos(_zipFile, &entry.pos) != UNZ_OK)
        return nullptr;
    if (unzOpenCurrentFile(_zipFile) != UNZ_OK)
        return nullptr;

    // At least one byte is asked for, so an empty member gives a real buffer and a size of 0
    // instead of looking like a failure.
    auto* buffer = static_cast<unsigned char*>(std::malloc(std::max<uLong>(entry.uncompressed_size, 1)));
    int read = buffer ? unzReadCurrentFile(_zipFile, buffer, static_cast<unsigned>(entry.uncompressed_size)) : -1;
    // Closing checks the CRC once the whole member was read.
    int closed = unzCloseCurrentFile(_zipFile);
    // The member is closed before this test, even when the allocation failed, so the archive is
    // ready for the next read. A short read or a bad checksum discards the whole buffer.
    if (read < 0 || static_cast<uLong>(read) != entry.uncompressed_size || closed != UNZ_OK)
    {
        std::free(buffer);
        return nullptr;
    }
    if (size)
        *size = read;
    return buffer;
}

int ZipFile::getCurrentFileInfo(std::string* filename, unz_file_info* info)
{
    char name[kCursorNameBuffer];
    std::memset(name, 0, sizeof(name));
    int err = unzGetCurrentFileInfo(_zipFile, info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0);
    if (err == UNZ_OK && filename)
        filename->assign(name);
    return err;
}

// A listing starts here, because setFilter leaves the cursor at the end of its walk. The listing
// ignores the filter.
std::string ZipFile::getFirstFilename()
{
    if (!_zipFile || unzGoToFirstFile(_zipFile) != UNZ_OK)
        return std::string();
    std::string name;
    unz_file_info info;
    if (getCurrentFileInfo(&name, &info) != UNZ_OK)
        return std::string();
    return name;
}

// Continues from wherever the cursor stands, so a getFileData call in between makes it go on from
// the member just read.
std::string ZipFile::getNextFilename()
{
    if (!_zipFile || unzGoToNextFile(_zipFile) != UNZ_OK)
        return std::string();
    std::string name;
    unz_file_info info;
    if (getCurrentFileInfo(&name, &info) != UNZ_OK)
        return std::string();
    return name;
}

} // namespace kiln
