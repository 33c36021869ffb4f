#pragma once

#include <sys/types.h>

#include <minizip/unzip.h>

#include <string>
#include <unordered_map>

namespace kiln {

// Where one member sits in its archive, as minizip reports it.
struct ZipEntryInfo
{
    unz_file_pos pos;
    uLong uncompressed_size;
};

// Reads members of a zip archive, from a file or from a memory buffer. The
// member map holds the members that passed the current filter.
class ZipFile
{
public:
    // Opens the archive at the path and enters the members whose names start
    // with the filter (every member for an empty filter).
    explicit ZipFile(const std::string& zipFile, const std::string& filter = std::string());
    virtual ~ZipFile();

    // Reads an archive held in memory; the buffer must outlive the object.
    // Null when the buffer cannot be opened. The caller deletes the object.
    static ZipFile* createWithBuffer(const void* buffer, uLong size);

    // Refills the member map with the members whose names start with the
    // prefix; false when no archive is open.
    bool setFilter(const std::string& filter);
    bool fileExists(const std::string& fileName) const;
    // The member's uncompressed bytes in a buffer from malloc (the caller
    // frees it), with their count in size; null when no archive is open or
    // the member is not in the map or cannot be read in full.
    unsigned char* getFileData(const std::string& fileName, ssize_t* size);

    // Moves minizip's cursor to the first or next member and gives its name;
    // empty when the move or the information read fails.
    std::string getFirstFilename();
    std::string getNextFilename();

private:
    ZipFile();
    bool initWithBuffer(const void* buffer, uLong size);
    int getCurrentFileInfo(std::string* filename, unz_file_info* info);

    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    unzFile _zipFile;
    std::unordered_map<std::string, ZipEntryInfo> _fileList;
};

// minizip file functions over a memory buffer. A memory "file" is named by
// the text "%llx %lx": the buffer's address and its size in hexadecimal.
void fill_memory_filefunc(zlib_filefunc_def* pzlib_filefunc_def);
void fill_memory_filefunc64_32(zlib_filefunc64_32_def* pzlib_filefunc_def);
// Opens the archive held in the buffer through the memory file functions;
// null when it is not a readable archive.
unzFile unzOpenBuffer(const void* buffer, uLong size);

} // namespace kiln
