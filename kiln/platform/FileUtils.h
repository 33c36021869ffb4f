#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "base/Data.h"
#include "base/Value.h"

namespace kiln {

// The engine's one door to the file system. Resource names resolve through
// the search paths (outer loop) crossed with the resolution directories
// (inner loop), after the file-name lookup dictionary has renamed them; hits
// are cached under the name as the caller gave it. The class is abstract: the
// platform subclass answers whether a file exists, where the writable
// directory is and how property lists map to values.
//
// Every failure is a return value (empty string, empty Data, null buffer,
// false, 0 or -1). The lists and the cache belong to the main thread.
class FileUtils
{
public:
    // The singleton; created by the platform layer on first use (its body
    // lives with the platform subclass). Null when the platform's init fails.
    static FileUtils* getInstance();
    // Deletes the singleton and clears the pointer.
    static void destroyInstance();
    // Deletes the current singleton and installs the given one as is (its
    // init is not called).
    static void setDelegate(FileUtils* delegate);

    virtual ~FileUtils();

    // Empties the full-path cache.
    virtual void purgeCachedEntries();

    // The whole file as text, up to its first 0 byte; empty when unreadable.
    virtual std::string getStringFromFile(const std::string& filename);
    // The whole file's bytes; empty when unreadable.
    virtual Data getDataFromFile(const std::string& filename);
    // The whole file read with the given fopen mode into a buffer from malloc
    // (the caller frees it), with the count read in size; null and 0 when the
    // file cannot be read.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode, ssize_t* size);
    // One member of a zip archive, by exact name, into a buffer from malloc;
    // null when the archive or the member cannot be read in full.
    virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                              ssize_t* size);

    // The full path of a resource name; empty when nothing is found. An
    // absolute name comes back unchanged, found or not.
    virtual std::string fullPathForFilename(const std::string& filename) const;

    // Reads a property-list dictionary whose "metadata" holds "version" 1 and
    // installs its "filenames" dictionary as the lookup dictionary.
    virtual void loadFilenameLookupDictionaryFromFile(const std::string& filename);
    // Replaces the lookup dictionary (old name -> new name) by a copy and
    // empties the cache.
    virtual void setFilenameLookupDictionary(const ValueMap& filenameLookupDict);

    // The relative file's directory (up to its last "/") followed by the
    // renamed name; no existence test.
    virtual std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile);

    // Replaces the resolution directories; the empty entry is kept last when
    // none was given. Empties the cache.
    virtual void setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder);
    // Adds one resolution directory; the cache is left as it is.
    virtual void addSearchResolutionsOrder(const std::string& order, const bool front = false);
    virtual const std::vector<std::string>& getSearchResolutionsOrder() const;

    // Replaces the search paths; relative entries are put below the default
    // resource root, which is appended when no entry equals it. Empties the
    // cache.
    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    // Adds one search path, at the front when asked; the cache is left as it is.
    void addSearchPath(const std::string& path, const bool front = false);
    // Stores the root that relative search paths are put below; it is not
    // added to the search paths by itself.
    void setDefaultResourceRootPath(const std::string& path);
    virtual const std::vector<std::string>& getSearchPaths() const;
    // Resolved full paths by the name they were asked for.
    const std::unordered_map<std::string, std::string>& getFullPathCache() const { return _fullPathCache; }

    // The per-user writable directory, ending in "/".
    virtual std::string getWritablePath() const = 0;
    // A writable path that getWritablePath returns when it is not empty.
    virtual void setWritablePath(const std::string& writablePath);

    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify() const;

    // Property lists: the base gives empty containers and writes nothing; the
    // platform subclass overrides these with its codec.
    virtual ValueMap getValueMapFromFile(const std::string& filename);
    virtual ValueMap getValueMapFromData(const char* filedata, int filesize);
    virtual bool writeToFile(const ValueMap& dict, const std::string& fullPath);

    // Writes the text's bytes (no terminating 0); false when the file cannot
    // be opened or not every byte reached it.
    virtual bool writeStringToFile(const std::string& dataStr, const std::string& fullPath);
    // Creates or truncates the file and writes every byte (zero bytes too);
    // false when the file cannot be opened, a write falls short or the close
    // fails.
    virtual bool writeDataToFile(const Data& data, const std::string& fullPath);

    virtual bool writeValueMapToFile(const ValueMap& dict, const std::string& fullPath);
    virtual bool writeValueVectorToFile(const ValueVector& vecData, const std::string& fullPath);

    // The path in the form fopen expects (unchanged on this platform).
    virtual std::string getSuitableFOpen(const std::string& filenameUtf8) const;

    virtual ValueVector getValueVectorFromFile(const std::string& filename);

    // An absolute name is tested as is; a relative one through the search.
    virtual bool isFileExist(const std::string& filename) const;
    // From the last "." to the end, lower-cased; empty when there is no ".".
    virtual std::string getFileExtension(const std::string& filePath) const;
    // Whether the path begins with "/".
    virtual bool isAbsolutePath(const std::string& path) const;
    // An absolute path is tested as is; a relative one below every search
    // path and resolution directory, the first hit being cached.
    virtual bool isDirectoryExist(const std::string& dirPath) const;
    // Creates the directory and its missing parents (permissions 0777 less
    // the umask).
    virtual bool createDirectory(const std::string& dirPath);
    // Removes the directory and everything below it; the path must end in "/".
    virtual bool removeDirectory(const std::string& dirPath);
    virtual bool removeFile(const std::string& filepath);
    // Renames directory + old name to directory + name (the directory ends in "/").
    virtual bool renameFile(const std::string& path, const std::string& oldname, const std::string& name);
    virtual bool renameFile(const std::string& oldfullpath, const std::string& newfullpath);
    // Size in bytes; 0 when a relative name is not found, -1 when stat fails.
    virtual long getFileSize(const std::string& filepath);

protected:
    FileUtils();

    // Puts the default resource root into the search paths and the empty
    // entry into the resolution order.
    virtual bool init();

    // The lookup dictionary's new name for the name, else the name.
    virtual std::string getNewFilename(const std::string& filename) const;
    virtual bool isFileExistInternal(const std::string& filename) const = 0;
    virtual bool isDirectoryExistInternal(const std::string& dirPath) const;
    virtual std::string getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                           const std::string& searchPath) const;
    // Directory and name joined by one "/"; empty unless the file exists.
    virtual std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                           const std::string& filename) const;

    ValueMap _filenameLookupDict;
    std::vector<std::string> _searchResolutionsOrderArray;
    std::vector<std::string> _searchPathArray;
    std::string _defaultResRootPath;
    // Keyed by the name as the caller gave it; lookups from const queries
    // fill it too.
    mutable std::unordered_map<std::string, std::string> _fullPathCache;
    std::string _writablePath;

    static FileUtils* s_sharedFileUtils;

private:
    // Reads the resolved file whole; for text one 0 byte follows the bytes
    // read (not counted in the size).
    Data getData(const std::string& filename, bool forString);
};

} // namespace kiln
