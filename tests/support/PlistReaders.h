#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <sys/types.h>

namespace kiln {
namespace testing {

// Readers of a property-list file other than the engine's own, to check
// that what it writes is XML any reader takes, not only its own lenient one.
class PlistReaders
{
public:
    // One value of a top-level dictionary as a reader gave it back: its kind
    // ("string", "data", "integer", "real", "true", "false", "other") and,
    // for strings and data, its bytes (a string's as UTF-8).
    struct Value
    {
        std::string kind;
        std::string bytes;
        bool operator==(const Value& other) const { return kind == other.kind && bytes == other.bytes; }
    };
    using Dictionary = std::map<std::string, Value>;

    // Empty when every character of the document is well-formed UTF-8 that
    // XML 1.0 allows and every character reference names one; else what is
    // wrong and where. tinyxml2 reads documents that break this.
    static std::string characterFault(const std::string& document);
    // Whether the text is well-formed UTF-8 of characters XML 1.0 allows.
    static bool isXmlText(const std::string& text);
    // Empty when tinyxml2 parses the document to its end; else its error.
    static std::string tinyxmlFault(const std::string& document);

    PlistReaders();
    ~PlistReaders();
    PlistReaders(const PlistReaders&) = delete;
    PlistReaders& operator=(const PlistReaders&) = delete;

    // Whether python3 with plistlib is installed (and started).
    bool hasPython() const { return _toPython != nullptr; }
    // Reads the file with python3's plistlib; false with its error in
    // `fault` when it refuses the file or its top level is no dictionary.
    bool readWithPython(const std::string& path, Dictionary* dictionary, std::string* fault);

private:
    pid_t _python = -1;
    FILE* _toPython = nullptr;
    FILE* _fromPython = nullptr;
};

} // namespace testing
} // namespace kiln
