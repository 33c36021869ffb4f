#pragma once

#include <sys/stat.h>

#include <string>
#include <unordered_map>

#include "platform/FileUtils.h"

namespace kiln {
namespace testing {

// The smallest concrete file utilities: existence is a stat of the path as
// given, and property lists come from a table the test fills, keyed by full
// path. It counts existence checks so tests can see when the disk is asked.
class TestFileUtils : public FileUtils
{
public:
    explicit TestFileUtils(const std::string& defaultRoot = std::string())
    {
        setDefaultResourceRootPath(defaultRoot);
        init();
    }

    std::string getWritablePath() const override { return _writablePath; }

    ValueMap getValueMapFromFile(const std::string& filename) override
    {
        auto found = plists.find(fullPathForFilename(filename));
        return found == plists.end() ? ValueMap() : found->second;
    }

    std::unordered_map<std::string, ValueMap> plists;
    mutable int existenceChecks = 0;

protected:
    bool isFileExistInternal(const std::string& path) const override
    {
        ++existenceChecks;
        struct stat status;
        return !path.empty() && stat(path.c_str(), &status) == 0;
    }
};

} // namespace testing
} // namespace kiln
