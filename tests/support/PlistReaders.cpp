/*
 * Checks property-list text in three independent ways: a character scan of its own, a tinyxml2
 * parse, and python3's plistlib in a child process. The first two are static and keep no state.
 * The third starts the child in the constructor, sends it one path per line through a pipe and
 * reads one line back for each, so requests and answers must stay in step. The destructor closes
 * the pipes and then waits for the child.
 */
#include "support/PlistReaders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <tinyxml2.h>
#include <vector>

extern char** environ;

namespace kiln {
namespace testing {

namespace {

// Answers each path it is given with one line: "ok" and the dictionary's
// entries as hex key, kind and hex bytes, or "error" and why.
const char* const kPythonReader = R"(
import plistlib, sys
print('ready', flush=True)
for line in sys.stdin:
    try:
        with open(line.rstrip('\n'), 'rb') as f:
            root = plistlib.load(f)
        if not isinstance(root, dict):
            raise ValueError('the top level is not a dictionary')
        entries = []
        for key, value in root.items():
            if isinstance(value, bool):
                kind, data = ('true' if value else 'false'), b''
            elif isinstance(value, str):
                kind, data = 'string', value.encode('utf-8')
            elif isinstance(value, bytes):
                kind, data = 'data', value
            elif isinstance(value, int):
                kind, data = 'integer', b''
            elif isinstance(value, float):
                kind, data = 'real', b''
            else:
                kind, data = 'other', b''
            entries.append(key.encode('utf-8').hex() + ',' + kind + ',' + data.hex())
        print(' '.join(['ok'] + entries), flush=True)
    except Exception as error:
        print('error ' + repr(error).replace('\n', ' '), flush=True)
)";

// Leaves out the control characters other than tab, line feed and carriage return, the surrogates,
// and U+FFFE and U+FFFF.
bool isXmlCharacter(uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes one UTF-8 character at `at`; its length, or 0 when the bytes are
// not well-formed UTF-8.
size_t decodeUtf8(const std::string& text, size_t at, uint32_t* character)
{
    // The caller keeps `at` below the text's size. The high bits of the lead byte give the length,
    // and a continuation byte in lead position gives 0.
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || text.size() - at < length)
        return 0;
    // Keeps the payload bits of the lead byte: five for two bytes, four for three, three for four.
    // C3 A9 gives 3 from the lead, then 3 * 64 + 0x29 = 0xE9.
    uint32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i)
    {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3Fu);
    }
    // Indexed by length: a value that would have fitted in fewer bytes is overlong and refused, as
    // C0 80 is, which decodes to 0. Values above 0x10FFFF are left to isXmlCharacter, which both
    // callers apply next.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *character = value;
    return length;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Takes pairs of hex digits, as the child's bytes.hex() writes them: "4a" becomes "J". It does not
// check the digits, and an odd last one is dropped.
std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1]));
    return bytes;
}

// A character reference's text between "&#" and ";" names an XML character.
bool isCharacterReference(const std::string& digits)
{
    const bool hex = !digits.empty() && digits[0] == 'x';
    const std::string number = hex ? digits.substr(1) : digits;
    // Eight digits at most keep the value within 32 bits in either base (FFFFFFFF or 99999999), so
    // the sum below cannot wrap. Leading zeros count towards the eight.
    if (number.empty() || number.size() > 8)
        return false;
    uint32_t value = 0;
    for (char c : number)
    {
        const int digit = hex ? hexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return false;
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    return isXmlCharacter(value);
}

} // namespace

// Stops at the first fault, and offsets count bytes, not characters. A reference is checked when
// its '&' is met; the scan then moves on by one character and passes over the rest of it as
// ordinary text.
std::string PlistReaders::characterFault(const std::string& document)
{
    for (size_t at = 0; at < document.size();)
    {
        uint32_t character = 0;
        const size_t length = decodeUtf8(document, at, &character);
        if (length == 0)
            return "bytes that are not UTF-8 at offset " + std::to_string(at);
        if (!isXmlCharacter(character))
            return "character U+" + std::to_string(character) + " (decimal) at offset " + std::to_string(at);
        if (character == '&')
        {
            // The search runs to the next ';' however far off, so a bare '&' is reported with all
            // the text up to there as its name.
            const size_t end = document.find(';', at);
            if (end == std::string::npos)
                return "an unended reference at offset " + std::to_string(at);
            const std::string name = document.substr(at + 1, end - at - 1);
            const bool known = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
            if (!known && !(name.size() > 1 && name[0] == '#' && isCharacterReference(name.substr(1))))
                return "the reference &" + name + "; at offset " + std::to_string(at);
        }
        at += length;
    }
    return std::string();
}

// Judges plain text before any escaping, so '&' and '<' pass here. Empty text passes too.
bool PlistReaders::isXmlText(const std::string& text)
{
    for (size_t at = 0; at < text.size();)
    {
        uint32_t character = 0;
        const size_t length = decodeUtf8(text, at, &character);
        if (length == 0 || !isXmlCharacter(character))
            return false;
        at += length;
    }
    return true;
}

std::string PlistReaders::tinyxmlFault(const std::string& document)
{
    tinyxml2::XMLDocument parsed;
    if (parsed.Parse(document.data(), document.size()) != tinyxml2::XML_SUCCESS)
        return parsed.ErrorStr() ? parsed.ErrorStr() : "tinyxml2 error";
    return std::string();
}

// Every way this can fail leaves both streams null, which is what hasPython() tests.
PlistReaders::PlistReaders()
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the parent's pipe ends out of the child, while the copies made by dup2
    // stay open there. Were the child to inherit the write end of its own input, it would never
    // see the end of it, and the destructor would wait forever.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (pipe2(fromChild, O_CLOEXEC) != 0)
    {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::string program = "python3";
    std::string flag = "-c";
    std::string script = kPythonReader;
    char* argv[] = {program.data(), flag.data(), script.data(), nullptr};
    const int spawned = posix_spawnp(&_python, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies of these ends. Closing them here lets a read meet end of file
    // once the child exits, where it would otherwise block.
    close(toChild[0]);
    close(fromChild[1]);
    if (spawned != 0)
    {
        close(toChild[1]);
        close(fromChild[0]);
        _python = -1;
        return;
    }
    _toPython = fdopen(toChild[1], "w");
    _fromPython = fdopen(fromChild[0], "r");
    char line[64];
    // The script prints "ready" after its import, so this read waits until plistlib has loaded, or
    // gets end of file when the child has died. The process id is kept on failure, so the
    // destructor still reaps the child.
    if (!_toPython || !_fromPython || !std::fgets(line, sizeof(line), _fromPython) || std::string(line) != "ready\n")
    {
        // No python3, or no plistlib in it.
        if (_toPython)
            std::fclose(_toPython);
        if (_fromPython)
            std::fclose(_fromPython);
        _toPython = _fromPython = nullptr;
    }
}

PlistReaders::~PlistReaders()
{
    // Closing the child's input ends its loop over stdin and lets it exit; this has to come before
    // waitpid, which blocks until then.
    if (_toPython)
        std::fclose(_toPython);
    if (_fromPython)
        std::fclose(_fromPython);
    if (_python > 0)
    {
        int status = 0;
        waitpid(_python, &status, 0);
    }
}

// Call only when hasPython() is true, and with a path free of line breaks, since a line is one
// request. On failure the dictionary keeps its old content; on success `fault` is left alone.
bool PlistReaders::readWithPython(const std::string& path, Dictionary* dictionary, std::string* fault)
{
    std::fprintf(_toPython, "%s\n", path.c_str());
    // Without the flush the path could stay in the stream's buffer while both sides wait for each
    // other.
    std::fflush(_toPython);
    std::string answer;
    char buffer[4096];
    // An answer longer than the buffer arrives in pieces; only the line break ends it. End of file
    // ends the loop too, when the child is gone.
    while (std::fgets(buffer, sizeof(buffer), _fromPython))
    {
        answer += buffer;
        if (!answer.empty() && answer.back() == '\n')
            break;
    }
    if (answer.rfind("ok", 0) != 0)
    {
        *fault = answer.empty() ? "python3 gave no answer" : answer;
        return false;
    }
    dictionary->clear();
    std::istringstream entries(answer.substr(2));
    std::string entry;
    while (entries >> entry)
    {
        // "6f70656e,true," splits into the key "open", the kind "true" and no bytes. Hex holds
        // neither commas nor spaces, so any key or string survives both splits. Numbers come back
        // as a kind only, without their value.
        const size_t first = entry.find(',');
        const size_t second = entry.find(',', first + 1);
        Value value;
        value.kind = entry.substr(first + 1, second - first - 1);
        value.bytes = fromHex(entry.substr(second + 1));
        (*dictionary)[fromHex(entry.substr(0, first))] = value;
    }
    return true;
}

} // namespace testing
} // namespace kiln
