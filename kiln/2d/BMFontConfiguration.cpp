/*
 * Reads bitmap-font description files, in text or binary form, into tables of glyphs and kerning
 * pairs plus font size, line height, padding and the path of the page image. FNTConfigLoadFile
 * looks in a cache keyed by path and, on a miss, creates a configuration, which loads the file and
 * picks the parser from its first bytes. Both parsers fill the same members and send glyphs
 * through addFontDef, so lookups do not depend on the format. The set of character IDs a parser
 * returns belongs to the configuration, and a null set means that loading failed.
 */
#include "2d/BMFontConfiguration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/Data.h"
#include "base/Log.h"
#include "base/StringUtils.h"
#include "platform/FileUtils.h"

namespace kiln {

// Null until the first call of FNTConfigLoadFile. It stands outside the unnamed namespace, so it
// has external linkage.
Map<std::string, BMFontConfiguration*>* s_configurations = nullptr;

namespace {

// Longest text line of the format, without its new line.
const size_t MAX_LINE_LENGTH = 511;
// Longest page file name of the text format.
const size_t MAX_PAGE_NAME_LENGTH = 255;

// A line shorter than the prefix compares unequal, so no length check is needed.
bool startsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Finds key at or after pos; on success pos is the first byte of the value.
bool findKey(const std::string& line, size_t& pos, const char* key)
{
    // A plain substring search: the key may also match inside a longer word, so callers rely on
    // the order of keys in the line. On failure pos keeps its value.
    const size_t found = line.find(key, pos);
    if (found == std::string::npos)
        return false;
    pos = found + std::strlen(key);
    return true;
}

// A missing key leaves *out untouched, so the caller's initial value stands. Conversion stops at
// the first character that is not part of the number, and a value without digits gives 0.
bool readInt(const std::string& line, size_t& pos, const char* key, long* out)
{
    if (!findKey(line, pos, key))
        return false;
    *out = std::strtol(line.c_str() + pos, nullptr, 10);
    return true;
}

bool readUnsigned(const std::string& line, size_t& pos, const char* key, unsigned long* out)
{
    if (!findKey(line, pos, key))
        return false;
    *out = std::strtoul(line.c_str() + pos, nullptr, 10);
    return true;
}

bool readFloat(const std::string& line, size_t& pos, const char* key, float* out)
{
    if (!findKey(line, pos, key))
        return false;
    *out = std::strtof(line.c_str() + pos, nullptr);
    return true;
}

// Low byte first, whatever the byte order of the machine: the bytes 0x34 0x12 give 0x1234.
uint16_t readU16(const unsigned char* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

// Reads the same two bytes as two's complement: 0xFE 0xFF gives -2.
int16_t readS16(const unsigned char* p)
{
    return (int16_t)readU16(p);
}

uint32_t readU32(const unsigned char* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

} // namespace

BMFontConfiguration* BMFontConfiguration::create(const std::string& fntFile)
{
    BMFontConfiguration* ret = new (std::nothrow) BMFontConfiguration();
    if (ret && ret->initWithFNTfile(fntFile))
    {
        ret->autorelease();
        return ret;
    }
    // Reached with null when the allocation failed, which delete accepts.
    delete ret;
    return nullptr;
}

BMFontConfiguration::BMFontConfiguration() = default;

BMFontConfiguration::~BMFontConfiguration()
{
    purgeTables();
}

// Shared by the destructor and by loading. The pointer is reset so that a second purge does not
// delete the set twice.
void BMFontConfiguration::purgeTables()
{
    _fontDefs.clear();
    _fontDefDictionary.clear();
    _kerningDictionary.clear();
    delete _characterSet;
    _characterSet = nullptr;
}

bool BMFontConfiguration::initWithFNTfile(const std::string& fntFile)
{
    // Needed before parsing, because the parsers add to the tables and addFontDef keeps the first
    // entry for an ID: a glyph from an earlier load would win over the new one.
    purgeTables();
    _characterSet = parseConfigFile(fntFile);
    // An empty set still counts as success, so a file without any usable character line loads.
    return _characterSet != nullptr;
}

std::set<unsigned int>* BMFontConfiguration::parseConfigFile(const std::string& controlFile)
{
    // This local holds the bytes until the parser returns; the parsers copy what they keep.
    const Data data = FileUtils::getInstance()->getDataFromFile(controlFile);
    if (data.isNull())
    {
        log("BMFontConfiguration: cannot read bitmap-font file '%s'", controlFile.c_str());
        return nullptr;
    }
    const unsigned char* bytes = data.getBytes();
    const size_t size = (size_t)data.getSize();
    // The signature is tested first, and the length check keeps memcmp within a shorter buffer.
    if (size >= 3 && std::memcmp(bytes, "BMF", 3) == 0)
        return parseBinaryConfigFile(bytes, size, controlFile);
    if (bytes[0] == 0)
    {
        log("BMFontConfiguration: bitmap-font file '%s' starts with a zero byte", controlFile.c_str());
        return nullptr;
    }
    return parseTextConfigFile(bytes, size, controlFile);
}

// Splits the buffer into lines and hands each to a parser chosen by its opening words; lines with
// other openings are ignored. The caller owns the returned set.
std::set<unsigned int>* BMFontConfiguration::parseTextConfigFile(const unsigned char* data, size_t size,
                                                                 const std::string& controlFile)
{
    auto* validChars = new (std::nothrow) std::set<unsigned int>();
    if (!validChars)
        return nullptr;

    const char* text = reinterpret_cast<const char*>(data);
    size_t lineStart = 0;
    // Text after the last new line is not a complete line and is ignored.
    while (lineStart < size)
    {
        // The search is bounded by the remaining size, so the buffer needs no terminating zero.
        const void* newline = std::memchr(text + lineStart, '\n', size - lineStart);
        if (!newline)
            break;
        const size_t lineEnd = (size_t)(static_cast<const char*>(newline) - text);
        const size_t length = lineEnd - lineStart;
        if (length > MAX_LINE_LENGTH)
        {
            log("BMFontConfiguration: skipping a line of %zu bytes in '%s'", length, controlFile.c_str());
            lineStart = lineEnd + 1;
            continue;
        }
        // A copy of its own gives every conversion a terminated string.
        const std::string line(text + lineStart, length);
        // Moved on before the line is parsed, so whatever a line parser does, the loop advances.
        lineStart = lineEnd + 1;

        if (startsWith(line, "info face"))
        {
            parseInfoLine(line);
        }
        else if (startsWith(line, "common lineHeight"))
        {
            parseCommonLine(line);
        }
        else if (startsWith(line, "page id"))
        {
            parseImageFileName(line, controlFile);
        }
        else if (startsWith(line, "chars c"))
        {
            // The character count is not needed.
        }
        else if (startsWith(line, "char"))
        {
            // addFontDef refuses duplicates and malformed lines do not reach it. Comparing the
            // size before and after shows whether a glyph was added, which keeps the set in step
            // with _fontDefs.
            const size_t before = _fontDefs.size();
            parseCharacterDefinition(line);
            if (_fontDefs.size() > before)
                validChars->insert(_fontDefs.back().charID);
        }
        else if (startsWith(line, "kerning first"))
        {
            parseKerningEntry(line);
        }
    }
    return validChars;
}

void BMFontConfiguration::parseInfoLine(const std::string& line)
{
    size_t pos = 0;
    long size = 0;
    if (readInt(line, pos, "size=", &size))
        _fontSize = (int)size;

    // Searching again from the start finds the padding whether it stands before or after the size.
    pos = 0;
    if (findKey(line, pos, "padding="))
    {
        int top = 0, right = 0, bottom = 0, left = 0;
        // All four numbers must be read before any is stored, so a malformed entry leaves the old
        // padding whole.
        if (std::sscanf(line.c_str() + pos, "%d,%d,%d,%d", &top, &right, &bottom, &left) == 4)
        {
            _padding.top = top;
            _padding.right = right;
            _padding.bottom = bottom;
            _padding.left = left;
        }
    }
}

void BMFontConfiguration::parseCommonLine(const std::string& line)
{
    size_t pos = 0;
    long height = 0;
    if (readInt(line, pos, "lineHeight=", &height))
        _commonHeight = (int)height;
}

void BMFontConfiguration::parseImageFileName(const std::string& line, const std::string& fntFile)
{
    // Takes the text between the first two quotes. In page id=0 file="font_0.png" they stand at 15
    // and 26, so the length is 26 - 15 - 1 = 10. If there are several page lines, the last one
    // sets _atlasName.
    const size_t open = line.find('"');
    if (open == std::string::npos)
        return;
    const size_t close = line.find('"', open + 1);
    if (close == std::string::npos)
        return;
    const size_t length = close - open - 1;
    if (length > MAX_PAGE_NAME_LENGTH)
    {
        log("BMFontConfiguration: page file name of %zu characters in '%s' is too long", length, fntFile.c_str());
        return;
    }
    const std::string fileName = line.substr(open + 1, length);
    _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(fileName, fntFile);
}

void BMFontConfiguration::parseCharacterDefinition(const std::string& line)
{
    _BMFontDef def;
    size_t pos = 0;
    unsigned long id = 0;
    long xOffset = 0, yOffset = 0, xAdvance = 0;
    // Each key is looked for after the previous one: a line missing any of
    // them is not a usable character and is skipped whole.
    if (!readUnsigned(line, pos, "id=", &id) || !readFloat(line, pos, "x=", &def.rect.origin.x) ||
        !readFloat(line, pos, "y=", &def.rect.origin.y) || !readFloat(line, pos, "width=", &def.rect.size.width) ||
        !readFloat(line, pos, "height=", &def.rect.size.height) || !readInt(line, pos, "xoffset=", &xOffset) ||
        !readInt(line, pos, "yoffset=", &yOffset) || !readInt(line, pos, "xadvance=", &xAdvance))
    {
        return;
    }
    // The ID is cut to unsigned int; where that has 32 bits, id=-1 is stored as 4294967295.
    def.charID = (unsigned int)id;
    def.xOffset = (int16_t)xOffset;
    def.yOffset = (int16_t)yOffset;
    def.xAdvance = (int16_t)xAdvance;
    addFontDef(def);
}

void BMFontConfiguration::parseKerningEntry(const std::string& line)
{
    size_t pos = 0;
    long first = 0, second = 0, amount = 0;
    if (!readInt(line, pos, "first=", &first) || !readInt(line, pos, "second=", &second) ||
        !readInt(line, pos, "amount=", &amount))
    {
        return;
    }
    // A repeated pair overwrites the earlier amount, unlike a repeated glyph, where the first one
    // stays.
    _kerningDictionary[kerningKey((unsigned int)first, (unsigned int)second)] = (int)amount;
}

void BMFontConfiguration::addFontDef(const _BMFontDef& def)
{
    if (_fontDefDictionary.count(def.charID))
        return;
    // The size before push_back is the index the new glyph will get. Storing indices rather than
    // pointers keeps the dictionary valid while _fontDefs grows.
    _fontDefDictionary[def.charID] = _fontDefs.size();
    _fontDefs.push_back(def);
}

// Walks blocks made of a type byte, a 4-byte length and the contents. A damaged block ends the
// walk, but what was read before it is kept and the load still succeeds.
std::set<unsigned int>* BMFontConfiguration::parseBinaryConfigFile(const unsigned char* data, size_t size,
                                                                   const std::string& controlFile)
{
    auto* validChars = new (std::nothrow) std::set<unsigned int>();
    if (!validChars)
        return nullptr;

    // Signature (3 bytes) and version (1 byte), then blocks to the end.
    size_t remains = size >= 4 ? size - 4 : 0;
    const unsigned char* p = data + (size >= 4 ? 4 : size);
    while (remains > 0)
    {
        if (remains < 5)
        {
            log("BMFontConfiguration: truncated block header in '%s'", controlFile.c_str());
            break;
        }
        const unsigned char blockType = p[0];
        const uint32_t blockSize = readU32(p + 1);
        p += 5;
        remains -= 5;
        // Checked before any content is read; the branches below then only compare their offsets
        // with blockSize.
        if (blockSize > remains)
        {
            log("BMFontConfiguration: block of %u bytes passes the end of '%s'", blockSize, controlFile.c_str());
            break;
        }

        if (blockType == 1)
        {
            if (blockSize >= 2)
                _fontSize = readS16(p);
            // The padding lies in bytes 7 to 10, so the block must hold at least 11.
            if (blockSize >= 11)
            {
                _padding.top = p[7];
                _padding.right = p[8];
                _padding.bottom = p[9];
                _padding.left = p[10];
            }
        }
        else if (blockType == 2)
        {
            if (blockSize >= 2)
                _commonHeight = readU16(p);
        }
        else if (blockType == 3)
        {
            // Takes the first name in the block, up to its zero byte, or the whole block when
            // there is none. The search does not run past the block.
            const void* end = std::memchr(p, 0, blockSize);
            const size_t length = end ? (size_t)(static_cast<const unsigned char*>(end) - p) : blockSize;
            const std::string fileName(reinterpret_cast<const char*>(p), length);
            _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(fileName, controlFile);
        }
        else if (blockType == 4)
        {
            // Records are 20 bytes long and an incomplete one at the end is ignored: a block of 45
            // bytes gives those at 0 and 20, since 40 + 20 exceeds 45.
            for (uint32_t i = 0; i + 20 <= blockSize; i += 20)
            {
                const unsigned char* record = p + i;
                _BMFontDef def;
                def.charID = readU32(record);
                def.rect.origin.x = readU16(record + 4);
                def.rect.origin.y = readU16(record + 6);
                def.rect.size.width = readU16(record + 8);
                def.rect.size.height = readU16(record + 10);
                def.xOffset = readS16(record + 12);
                def.yOffset = readS16(record + 14);
                def.xAdvance = readS16(record + 16);
                const size_t before = _fontDefs.size();
                addFontDef(def);
                if (_fontDefs.size() > before)
                    validChars->insert(def.charID);
            }
        }
        else if (blockType == 5)
        {
            for (uint32_t i = 0; i + 10 <= blockSize; i += 10)
            {
                const unsigned char* record = p + i;
                const uint32_t first = readU32(record);
                const uint32_t second = readU32(record + 4) & 0xFFFF;
                _kerningDictionary[kerningKey(first, second)] = readS16(record + 8);
            }
        }

        // Advances by the declared length, not by the bytes used, which also skips unknown block
        // types and leftover bytes.
        p += blockSize;
        remains -= blockSize;
    }
    return validChars;
}

// Returns null for an unknown ID. The pointer leads into _fontDefs and must not be used after the
// tables are purged or reloaded.
const _BMFontDef* BMFontConfiguration::getFontDef(unsigned int charID) const
{
    auto it = _fontDefDictionary.find(charID);
    return it == _fontDefDictionary.end() ? nullptr : &_fontDefs[it->second];
}

std::string BMFontConfiguration::description() const
{
    // The counts are cast because %d expects an int, while size() may return a wider type.
    return StringUtils::format("<BMFontConfiguration = %08zX | Glphys:%d Kernings:%d | Image = %s>",
                               (size_t)this, (int)_fontDefs.size(), (int)_kerningDictionary.size(),
                               _atlasName.c_str());
}

// Calls with the same path string share one configuration, so a change made through one pointer is
// seen by the other users.
BMFontConfiguration* FNTConfigLoadFile(const std::string& fntFile)
{
    if (!s_configurations)
    {
        s_configurations = new (std::nothrow) Map<std::string, BMFontConfiguration*>();
        if (!s_configurations)
            return nullptr;
    }
    BMFontConfiguration* config = s_configurations->at(fntFile);
    if (config)
        return config;
    config = BMFontConfiguration::create(fntFile);
    // A failed load is not stored, so the next call for that path tries the file again.
    if (config)
        s_configurations->insert(fntFile, config);
    return config;
}

} // namespace kiln
