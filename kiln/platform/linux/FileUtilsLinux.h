#pragma once

#include <string>

#include "platform/FileUtils.h"

namespace kiln {

// The file utilities of the Linux desktop. Relative resource names live in
// the resource directory (HostServices::getResourceDirectory when the
// instance is made), the writable directory is the per-user data folder, and
// property lists are XML files read and written through PropertyList.
// Directories are removed by the base's walk (depth first, links not
// followed).
class FileUtilsLinux : public FileUtils
{
public:
    ~FileUtilsLinux() override;

    // Replaces the directory that relative names are looked up in ("/" is
    // appended when missing) and empties the full-path cache.
    void setResourceDirectory(const std::string& directory);
    const std::string& getResourceDirectory() const { return _resourceDirectory; }

    // The path given to setWritablePath, else HostServices::getWritableDirectory.
    std::string getWritablePath() const override;

    ValueMap getValueMapFromFile(const std::string& filename) override;
    ValueMap getValueMapFromData(const char* filedata, int filesize) override;
    bool writeToFile(const ValueMap& dict, const std::string& fullPath) override;
    bool writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) override;
    bool writeValueVectorToFile(const ValueVector& vecData, const std::string& fullPath) override;
    ValueVector getValueVectorFromFile(const std::string& filename) override;

protected:
    friend class FileUtils;
    FileUtilsLinux();

    // Absolute paths exist when something (file or directory) is there;
    // relative ones when the resource directory holds them.
    bool isFileExistInternal(const std::string& filename) const override;
    // An absolute directory is joined to the name as is (search paths end in
    // "/"); any other is a sub-directory of the resource directory.
    std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                   const std::string& filename) const override;

private:
    // The resource directory's path for name in the sub-directory, or empty.
    std::string resourcePath(const std::string& subdirectory, const std::string& name) const;

    std::string _resourceDirectory;
};

} // namespace kiln
