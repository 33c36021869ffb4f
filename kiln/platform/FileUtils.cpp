/*
 * Turns file names into full paths and reads, writes, creates and removes what is there. A
 * relative name goes through the lookup dictionary and then through the search paths, each tried
 * with the resolution directories in order; the first existing file wins and is remembered in
 * _fullPathCache. getData and getFileData resolve names this way, while the zip reader, the
 * writers, and the rename and removal calls take their path as given. Replacing the search paths,
 * resolutions or dictionary clears the cache, because its entries were found through them.
 */
#include "platform/FileUtils.h"

#include <dirent.h>
#include <ftw.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"
#include "platform/ZipUtils.h"

namespace kiln {

FileUtils* FileUtils::s_sharedFileUtils = nullptr;

// Stored and read back only; nothing else depends on it.
static bool s_popupNotify = true;

namespace {

// Directories the removal walk may hold open at a time.
const int kRemovalWalkOpenDirectories = 64;
// Member-name buffer of the zip reader; one byte beyond what minizip may
// fill, as it leaves a name that fills the buffer unterminated.
const size_t kZipMemberNameBuffer = 260;

// Reads an opened file whole into a buffer from malloc with extraBytes more
// allocated after the data. Only regular files are read: a directory or a
// device opens fine but has no length to take from its end.
bool readOpenedFile(FILE* file, size_t extraBytes, unsigned char** buffer, size_t* bytesRead)
{
    *buffer = nullptr;
    *bytesRead = 0;
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    long length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    // At least one byte is allocated, so an empty file still yields a buffer and differs from a
    // failure. Whenever this function returns false, *buffer is null and the caller's free does
    // nothing.
    size_t allocation = static_cast<size_t>(length) + extraBytes;
    *buffer = static_cast<unsigned char*>(std::malloc(std::max<size_t>(allocation, 1)));
    if (!*buffer)
        return false;
    *bytesRead = length > 0 ? std::fread(*buffer, 1, static_cast<size_t>(length), file) : 0;
    return true;
}

// Called by nftw for each entry. A result other than 0 stops the walk, so the first entry that
// cannot be removed leaves the rest in place. std::remove takes files and empty directories alike.
int removeWalkedEntry(const char* path, const struct stat* /*status*/, int /*typeFlag*/, struct FTW* /*walk*/)
{
    int result = std::remove(path);
    if (result != 0)
        log("Fail to remove: %s ", path);
    return result;
}

bool endsWithSlash(const std::string& text)
{
    return !text.empty() && text.back() == '/';
}

// An empty path has to stay empty: as "/" it would turn a relative path into one from the file
// system's root.
void appendSlashUnlessEmpty(std::string& path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
}

} // namespace

void FileUtils::destroyInstance()
{
    delete s_sharedFileUtils;
    s_sharedFileUtils = nullptr;
}

void FileUtils::setDelegate(FileUtils* delegate)
{
    // The shared pointer owns its object, so the previous one is deleted below. Without this
    // check, installing the current object again would delete it and keep a dangling pointer.
    if (delegate == s_sharedFileUtils)
        return;
    delete s_sharedFileUtils;
    s_sharedFileUtils = delegate;
}

FileUtils::FileUtils() = default;

FileUtils::~FileUtils() = default;

bool FileUtils::init()
{
    // The default root is copied here, so it has to be set before init runs. The empty resolution
    // below lets files be found outside any resolution directory.
    _searchPathArray.push_back(_defaultResRootPath);
    _searchResolutionsOrderArray.push_back("");
    return true;
}

void FileUtils::purgeCachedEntries()
{
    // Needed when files move or disappear, as fullPathForFilename answers from the cache without
    // looking at the disk.
    _fullPathCache.clear();
}


std::string FileUtils::fullPathForFilename(const std::string& filename) const
{
    if (filename.empty())
        return std::string();
    // An absolute name comes back unchecked, so a result that is not empty does not prove that the
    // file exists.
    if (isAbsolutePath(filename))
        return filename;

    auto cached = _fullPathCache.find(filename);
    if (cached != _fullPathCache.end())
        return cached->second;

    const std::string newFilename = getNewFilename(filename);
    // The search path is the outer loop, so an earlier path wins in any resolution. With paths
    // "/a/", "/b/" and resolutions "hd/", "", the name "x" is tried as /a/hd/x, /a/x, /b/hd/x,
    // /b/x.
    for (const auto& searchPath : _searchPathArray)
    {
        for (const auto& resolution : _searchResolutionsOrderArray)
        {
            std::string fullPath = getPathForFilename(newFilename, resolution, searchPath);
            if (!fullPath.empty())
            {
                // The key is the name asked for, not the one from the dictionary, so a later hit
                // skips both steps. Misses are not stored, and a file created afterwards is found.
                _fullPathCache.emplace(filename, fullPath);
                return fullPath;
            }
        }
    }
    return std::string();
}

// Puts the resolution directory between the name's own directory and its last part: "ui/a.png"
// with "hd/" below "/res/" becomes "/res/ui/hd/a.png".
std::string FileUtils::getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                          const std::string& searchPath) const
{
    std::string directory;
    std::string bareName = filename;
    size_t slash = filename.find_last_of('/');
    if (slash != std::string::npos)
    {
        directory = filename.substr(0, slash + 1);
        bareName = filename.substr(slash + 1);
    }
    return getFullPathForDirectoryAndFilename(searchPath + directory + resolutionDirectory, bareName);
}

std::string FileUtils::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                          const std::string& filename) const
{
    std::string fullPath = directory;
    appendSlashUnlessEmpty(fullPath);
    fullPath += filename;
    // The empty string means "not here" and sends the search loop on to its next candidate.
    return isFileExistInternal(fullPath) ? fullPath : std::string();
}

std::string FileUtils::getNewFilename(const std::string& filename) const
{
    auto found = _filenameLookupDict.find(filename);
    if (found == _filenameLookupDict.end())
        return filename;
    return found->second.asString();
}

// Names a file beside another one: "a.png" relative to "ui/menu.json" gives "ui/a.png". Neither
// the search paths nor the disk are consulted.
std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile)
{
    size_t slash = relativeFile.find_last_of('/');
    std::string directory = slash == std::string::npos ? std::string() : relativeFile.substr(0, slash + 1);
    return directory + getNewFilename(filename);
}

bool FileUtils::isAbsolutePath(const std::string& path) const
{
    return !path.empty() && path[0] == '/';
}


void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder)
{
    _fullPathCache.clear();
    _searchResolutionsOrderArray.clear();
    bool hasEmptyEntry = false;
    for (const auto& order : searchResolutionsOrder)
    {
        if (order.empty())
            hasEmptyEntry = true;
        std::string resolution = order;
        appendSlashUnlessEmpty(resolution);
        _searchResolutionsOrderArray.push_back(resolution);
    }
    // The plain directory stays the last resort unless the caller placed it elsewhere: a list of
    // "hd" becomes "hd/", "".
    if (!hasEmptyEntry)
        _searchResolutionsOrderArray.push_back("");
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, const bool front)
{
    std::string resolution = order;
    appendSlashUnlessEmpty(resolution);
    if (front)
        _searchResolutionsOrderArray.insert(_searchResolutionsOrderArray.begin(), resolution);
    else
        _searchResolutionsOrderArray.push_back(resolution);
}

const std::vector<std::string>& FileUtils::getSearchResolutionsOrder() const
{
    return _searchResolutionsOrderArray;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths)
{
    _fullPathCache.clear();
    _searchPathArray.clear();
    bool hasDefaultRoot = false;
    for (const auto& given : searchPaths)
    {
        // With the default root "/res/", "img" becomes "/res/img/" and "/data" becomes "/data/".
        std::string path = isAbsolutePath(given) ? given : _defaultResRootPath + given;
        appendSlashUnlessEmpty(path);
        if (path == _defaultResRootPath)
            hasDefaultRoot = true;
        _searchPathArray.push_back(path);
    }
    // The default root is always searched: last, unless the caller listed it at another position.
    if (!hasDefaultRoot)
        _searchPathArray.push_back(_defaultResRootPath);
}

void FileUtils::addSearchPath(const std::string& searchpath, const bool front)
{
    std::string path = isAbsolutePath(searchpath) ? searchpath : _defaultResRootPath + searchpath;
    appendSlashUnlessEmpty(path);
    if (front)
        _searchPathArray.insert(_searchPathArray.begin(), path);
    else
        _searchPathArray.push_back(path);
}

void FileUtils::setDefaultResourceRootPath(const std::string& path)
{
    // Stored without adding a slash and joined to relative paths as it is, so it must end in "/"
    // unless empty. Entries already in the search list keep the root they were built with.
    _defaultResRootPath = path;
}

const std::vector<std::string>& FileUtils::getSearchPaths() const
{
    return _searchPathArray;
}

void FileUtils::setWritablePath(const std::string& writablePath)
{
    _writablePath = writablePath;
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& filenameLookupDict)
{
    // Cached paths were found through the old mapping and could hide the new one.
    _fullPathCache.clear();
    _filenameLookupDict = filenameLookupDict;
}

void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename)
{
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty())
        return;
    ValueMap dict = getValueMapFromFile(fullPath);
    if (dict.empty())
        return;
    // The map must hold a "metadata" map whose "version" is 1 and a "filenames" map. If any check
    // fails, the dictionary in use stays. Types are tested before asValueMap is called on a value.
    auto metadata = dict.find("metadata");
    if (metadata == dict.end() || metadata->second.getType() != Value::Type::MAP)
        return;
    const ValueMap& metadataMap = metadata->second.asValueMap();
    auto version = metadataMap.find("version");
    if (version == metadataMap.end() || version->second.asInt() != 1)
        return;
    auto filenames = dict.find("filenames");
    if (filenames == dict.end() || filenames->second.getType() != Value::Type::MAP)
        return;
    setFilenameLookupDictionary(filenames->second.asValueMap());
}

void FileUtils::setPopupNotify(bool notify)
{
    s_popupNotify = notify;
}

bool FileUtils::isPopupNotify() const
{
    return s_popupNotify;
}


Data FileUtils::getData(const std::string& filename, bool forString)
{
    if (filename.empty())
        return Data();
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty())
        return Data();
    FILE* file = std::fopen(getSuitableFOpen(fullPath).c_str(), forString ? "rt" : "rb");
    if (!file)
        return Data();

    unsigned char* buffer = nullptr;
    size_t bytesRead = 0;
    // A string needs one more byte for its terminator: a 5-byte file gets 6 bytes allocated, while
    // bytesRead stays 5.
    bool readable = readOpenedFile(file, forString ? 1 : 0, &buffer, &bytesRead);
    std::fclose(file);
    // An empty file gives the same empty Data as a missing one; getFileData can tell the two
    // apart.
    if (!readable || bytesRead == 0)
    {
        std::free(buffer);
        return Data();
    }
    if (forString)
        buffer[bytesRead] = '\0';

    Data data;
    // The size leaves out the terminator, which still follows the data in the buffer.
    data.fastSet(buffer, static_cast<ssize_t>(bytesRead));
    return data;
}

std::string FileUtils::getStringFromFile(const std::string& filename)
{
    Data data = getData(filename, true);
    if (data.isNull())
        return std::string();
    // The reader put a 0 after the bytes, so the text stops at the first 0.
    return std::string(reinterpret_cast<const char*>(data.getBytes()));
}

Data FileUtils::getDataFromFile(const std::string& filename)
{
    return getData(filename, false);
}

unsigned char* FileUtils::getFileData(const std::string& filename, const char* mode, ssize_t* size)
{
    if (size)
        *size = 0;
    if (filename.empty() || !mode)
        return nullptr;
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty())
        return nullptr;
    FILE* file = std::fopen(getSuitableFOpen(fullPath).c_str(), mode);
    if (!file)
        return nullptr;

    unsigned char* buffer = nullptr;
    size_t bytesRead = 0;
    bool readable = readOpenedFile(file, 0, &buffer, &bytesRead);
    std::fclose(file);
    if (!readable)
    {
        std::free(buffer);
        return nullptr;
    }
    if (size)
        *size = static_cast<ssize_t>(bytesRead);
    // The caller owns the buffer and releases it with free. For an empty file it is not null and
    // the size is 0.
    return buffer;
}

unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                             ssize_t* size)
{
    // Set first, so that every failure below returns null together with a size of 0.
    if (size)
        *size = 0;
    if (zipFilePath.empty())
        return nullptr;
    unzFile zip = unzOpen(zipFilePath.c_str());
    if (!zip)
        return nullptr;

    unsigned char* buffer = nullptr;
    char memberName[kZipMemberNameBuffer];
    std::memset(memberName, 0, sizeof(memberName));
    unz_file_info info;
    // The 1 asks for a case-sensitive match. The member is opened last in the chain, so only the
    // block below has to close it.
    if (unzLocateFile(zip, filename.c_str(), 1) == UNZ_OK &&
        unzGetCurrentFileInfo(zip, &info, memberName, sizeof(memberName) - 1, nullptr, 0, nullptr, 0) == UNZ_OK &&
        unzOpenCurrentFile(zip) == UNZ_OK)
    {
        // The size comes from the archive's own headers: a few bytes may claim gigabytes.
        const int64_t limit = ZipUtils::getMaxInflatedSize();
        if (static_cast<uint64_t>(info.uncompressed_size) > static_cast<uint64_t>(limit))
        {
            log("FileUtils: member %s of %s declares %llu bytes, beyond the limit of %lld", filename.c_str(),
                zipFilePath.c_str(), static_cast<unsigned long long>(info.uncompressed_size),
                static_cast<long long>(limit));
            unzCloseCurrentFile(zip);
            unzClose(zip);
            return nullptr;
        }
        // An empty member still gets one byte, so its result is not null. A failed allocation is
        // passed on as a read of -1, which the check below turns into a null result.
        buffer = static_cast<unsigned char*>(std::malloc(std::max<uLong>(info.uncompressed_size, 1)));
        int read = buffer ? unzReadCurrentFile(zip, buffer, static_cast<unsigned>(info.uncompressed_size)) : -1;
        // Closing checks the CRC once the whole member was read.
        int closed = unzCloseCurrentFile(zip);
        // The length is compared as well, because the CRC is checked only after a complete read: a
        // member declaring 100 bytes that yields 80 is dropped here.
        if (read < 0 || static_cast<uLong>(read) != info.uncompressed_size || closed != UNZ_OK)
        {
            std::free(buffer);
            buffer = nullptr;
        }
        else if (size)
        {
            *size = read;
        }
    }
    unzClose(zip);
    return buffer;
}


ValueMap FileUtils::getValueMapFromFile(const std::string& /*filename*/)
{
    return ValueMap();
}

ValueMap FileUtils::getValueMapFromData(const char* /*filedata*/, int /*filesize*/)
{
    return ValueMap();
}

ValueVector FileUtils::getValueVectorFromFile(const std::string& /*filename*/)
{
    return ValueVector();
}

bool FileUtils::writeToFile(const ValueMap& /*dict*/, const std::string& /*fullPath*/)
{
    return false;
}

bool FileUtils::writeValueMapToFile(const ValueMap& /*dict*/, const std::string& /*fullPath*/)
{
    return false;
}

bool FileUtils::writeValueVectorToFile(const ValueVector& /*vecData*/, const std::string& /*fullPath*/)
{
    return false;
}


bool FileUtils::writeStringToFile(const std::string& dataStr, const std::string& fullPath)
{
    Data data;
    // The length comes from the string, so zero bytes inside it are written too; getStringFromFile
    // would read back only the part before the first one.
    data.copy(reinterpret_cast<const unsigned char*>(dataStr.data()), static_cast<ssize_t>(dataStr.size()));
    return writeDataToFile(data, fullPath);
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath)
{
    // Opening with "wb" empties an existing file at once, so a write that fails later does not
    // leave the old content. Missing parent directories are not created, and null Data makes an
    // empty file.
    FILE* file = std::fopen(getSuitableFOpen(fullPath).c_str(), "wb");
    if (!file)
        return false;
    const size_t size = data.isNull() ? 0 : static_cast<size_t>(data.getSize());
    const size_t written = size > 0 ? std::fwrite(data.getBytes(), 1, size, file) : 0;
    // Buffered bytes reach the disk only at the close, which is where a full
    // disk shows up for small files.
    const bool closed = std::fclose(file) == 0;
    return written == size && closed;
}

std::string FileUtils::getSuitableFOpen(const std::string& filenameUtf8) const
{
    return filenameUtf8;
}


bool FileUtils::isFileExist(const std::string& filename) const
{
    if (isAbsolutePath(filename))
        return isFileExistInternal(filename);
    // A hit also fills the path cache, so opening the file next needs no second search.
    return !fullPathForFilename(filename).empty();
}

std::string FileUtils::getFileExtension(const std::string& filePath) const
{
    size_t dot = filePath.find_last_of('.');
    if (dot == std::string::npos)
        return std::string();
    std::string extension = filePath.substr(dot);
    // tolower is undefined for negative values other than EOF, hence the unsigned char. "Pic.PNG"
    // gives ".png", dot included.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool FileUtils::isDirectoryExistInternal(const std::string& dirPath) const
{
    struct stat status;
    return stat(dirPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool FileUtils::isDirectoryExist(const std::string& dirPath) const
{
    if (isAbsolutePath(dirPath))
        return isDirectoryExistInternal(dirPath);

    auto cached = _fullPathCache.find(dirPath);
    // Files and directories share this cache, so the path is tested again: a name remembered for a
    // file answers false.
    if (cached != _fullPathCache.end())
        return isDirectoryExistInternal(cached->second);

    for (const auto& searchPath : _searchPathArray)
    {
        for (const auto& resolution : _searchResolutionsOrderArray)
        {
            // The resolution directory comes after the path here.
            std::string fullPath = searchPath + dirPath + resolution;
            if (isDirectoryExistInternal(fullPath))
            {
                _fullPathCache.emplace(dirPath, fullPath);
                return true;
            }
        }
    }
    return false;
}

bool FileUtils::createDirectory(const std::string& dirPath)
{
    if (isDirectoryExist(dirPath))
        return true;

    // Components keep their trailing separator; the text after the last one
    // is the last component.
    std::vector<std::string> components;
    size_t start = 0;
    for (size_t i = 0; i < dirPath.size(); ++i)
    {
        if (dirPath[i] == '/' || dirPath[i] == '\\')
        {
            // "/x/y" splits into "/", "x/" and "y", so that adding the parts up again gives each
            // parent in turn.
            components.push_back(dirPath.substr(start, i - start + 1));
            start = i + 1;
        }
    }
    if (start < dirPath.size())
        components.push_back(dirPath.substr(start));

    std::string subpath;
    for (const auto& component : components)
    {
        // Grows from parent to child, since mkdir makes only one level. A relative path is created
        // below the process's working directory.
        subpath += component;
        DIR* dir = opendir(subpath.c_str());
        if (dir)
        {
            closedir(dir);
            continue;
        }
        // opendir also fails for a directory that may not be read, and another process may create
        // it in between; mkdir then reports EEXIST and the walk goes on.
        if (mkdir(subpath.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    // "Already exists" may have been a file of that name.
    return !subpath.empty() && isDirectoryExistInternal(subpath);
}

bool FileUtils::removeDirectory(const std::string& dirPath)
{
    // A path without its trailing slash is refused before anything is removed. An empty one
    // passes, but nftw fails on it and the result is false.
    if (!dirPath.empty() && !endsWithSlash(dirPath))
        return false;
    // FTW_DEPTH visits the contents before their directory, which could not be removed while full.
    // FTW_PHYS does not follow symbolic links, so a link inside the tree is removed and its target
    // stays.
    return nftw(dirPath.c_str(), removeWalkedEntry, kRemovalWalkOpenDirectories, FTW_DEPTH | FTW_PHYS) == 0;
}

bool FileUtils::removeFile(const std::string& filepath)
{
    // std::remove deletes an empty directory as well as a file.
    return std::remove(filepath.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& path, const std::string& oldname, const std::string& name)
{
    // The parts are joined without a separator, so path must end in "/": "/save/" and "a.tmp" give
    // "/save/a.tmp".
    return renameFile(path + oldname, path + name);
}

bool FileUtils::renameFile(const std::string& oldfullpath, const std::string& newfullpath)
{
    // An existing file at the new path is replaced. The call fails when the two paths are on
    // different file systems.
    return std::rename(oldfullpath.c_str(), newfullpath.c_str()) == 0;
}

long FileUtils::getFileSize(const std::string& filepath)
{
    std::string path = filepath;
    if (!isAbsolutePath(path))
    {
        // A relative name that is not found gives 0, the same as an empty file, whereas a path
        // that stat cannot read gives -1.
        path = fullPathForFilename(path);
        if (path.empty())
            return 0;
    }
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return -1;
    return static_cast<long>(status.st_size);
}

} // namespace kiln
