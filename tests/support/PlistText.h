#pragma once

#include <fstream>
#include <string>

namespace kiln {
namespace testing {

// An XML property-list document whose top-level dictionary holds the given
// body (key/value elements as written in the file).
inline std::string plistDocument(const std::string& dictionaryBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           dictionaryBody + "</dict>\n</plist>\n";
}

inline void writePlistFile(const std::string& path, const std::string& dictionaryBody)
{
    std::ofstream out(path);
    out << plistDocument(dictionaryBody);
}

} // namespace testing
} // namespace kiln
