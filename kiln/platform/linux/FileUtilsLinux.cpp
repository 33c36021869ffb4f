/*
 * Finds files for the Linux desktop and hands property lists on to PropertyList. Lookups end in
 * resourcePath for relative names or directly in pathExists for absolute ones, which asks the file
 * system; an empty string means nothing was found. They all depend on the resource directory,
 * which is taken at construction and can be replaced later, at which point the cached full paths
 * have to go too.
 */
#include "platform/linux/FileUtilsLinux.h"

#include <sys/stat.h>

#include <new>

#include "platform/linux/HostServices.h"
#include "platform/linux/PropertyList.h"

namespace kiln {

namespace {

bool pathExists(const std::string& path)
{
    // stat follows symbolic links, so a dangling link counts as missing, while a directory counts
    // as present.
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0;
}

} // namespace

FileUtils* FileUtils::getInstance()
{
    if (!s_sharedFileUtils)
    {
        s_sharedFileUtils = new (std::nothrow) FileUtilsLinux();
        // When init fails the object is deleted and the pointer reset, so this call returns null
        // and the next one tries again.
        if (s_sharedFileUtils && !s_sharedFileUtils->init())
        {
            delete s_sharedFileUtils;
            s_sharedFileUtils = nullptr;
        }
    }
    return s_sharedFileUtils;
}

FileUtilsLinux::FileUtilsLinux()
    : _resourceDirectory(HostServices::getResourceDirectory())
{
}

FileUtilsLinux::~FileUtilsLinux() = default;

void FileUtilsLinux::setResourceDirectory(const std::string& directory)
{
    _resourceDirectory = directory;
    // The directory is joined by plain concatenation, so "/opt/game" is stored as "/opt/game/". An
    // empty one stays empty, which makes resourcePath find nothing.
    if (!_resourceDirectory.empty() && _resourceDirectory.back() != '/')
        _resourceDirectory += '/';
    purgeCachedEntries();
}

std::string FileUtilsLinux::getWritablePath() const
{
    if (!_writablePath.empty())
        return _writablePath;
    return HostServices::getWritableDirectory();
}

std::string FileUtilsLinux::resourcePath(const std::string& subdirectory, const std::string& name) const
{
    if (name.empty() || _resourceDirectory.empty())
        return std::string();
    std::string path = _resourceDirectory + subdirectory;
    // "ui" and "a.png" become "ui/a.png" below the resource directory, and "ui/" gives the same.
    if (!subdirectory.empty() && path.back() != '/')
        path += '/';
    path += name;
    return pathExists(path) ? path : std::string();
}

bool FileUtilsLinux::isFileExistInternal(const std::string& filename) const
{
    if (filename.empty())
        return false;
    if (filename[0] == '/')
        return pathExists(filename);
    // "ui/a.png" is split into "ui/" and "a.png". A name ending in "/" leaves an empty file part,
    // which resourcePath reports as not found.
    size_t slash = filename.rfind('/');
    if (slash == std::string::npos)
        return !resourcePath(std::string(), filename).empty();
    return !resourcePath(filename.substr(0, slash + 1), filename.substr(slash + 1)).empty();
}

std::string FileUtilsLinux::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                               const std::string& filename) const
{
    if (!directory.empty() && directory[0] == '/')
    {
        std::string fullPath = directory + filename;
        return pathExists(fullPath) ? fullPath : std::string();
    }
    return resourcePath(directory, filename);
}

ValueMap FileUtilsLinux::getValueMapFromFile(const std::string& filename)
{
    std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty())
        return ValueMap();
    return PropertyList::readValueMap(fullPath);
}

ValueMap FileUtilsLinux::getValueMapFromData(const char* filedata, int filesize)
{
    // A negative size must stop here, since the cast to size_t would turn it into a huge length.
    if (!filedata || filesize <= 0)
        return ValueMap();
    return PropertyList::parseValueMap(filedata, static_cast<size_t>(filesize));
}

ValueVector FileUtilsLinux::getValueVectorFromFile(const std::string& filename)
{
    std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty())
        return ValueVector();
    return PropertyList::readValueVector(fullPath);
}

bool FileUtilsLinux::writeToFile(const ValueMap& dict, const std::string& fullPath)
{
    return writeValueMapToFile(dict, fullPath);
}

bool FileUtilsLinux::writeValueMapToFile(const ValueMap& dict, const std::string& fullPath)
{
    return PropertyList::writeValueMap(dict, fullPath);
}

bool FileUtilsLinux::writeValueVectorToFile(const ValueVector& vecData, const std::string& fullPath)
{
    return PropertyList::writeValueVector(vecData, fullPath);
}

} // namespace kiln
