/*
 * Turns XML property lists into a tree of PropertyListObject and back, and converts that tree to
 * and from Value. Reading runs from readFile to parse, where tinyxml2 builds a document and Reader
 * walks it recursively into a fresh tree. Writing runs from writeFile to serialize, where
 * DocumentWriter appends the tree to one string that HostServices puts on disk. The value-map and
 * value-vector calls are thin layers over these two paths. canHoldText links them: it decides
 * which strings go out as text or as data, and which keys are refused or skipped.
 */
#include "platform/linux/PropertyList.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <tinyxml2.h>

#include "base/Log.h"
#include "platform/linux/HostServices.h"

namespace kiln {

namespace {

// Deeper documents are refused rather than recursed into.
constexpr int kMaxDepth = 256;

// Indexed by a six-bit group; base64Digit has to stay its exact inverse, or data written here
// would not read back.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the position of the character in kBase64Alphabet, or -1 for a character outside it. That
// includes '=' and whitespace, so decodeBase64 deals with those first.
int base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Narrower than isXmlSpace further down: vertical tab and form feed do not count here, so they
// make base64 data and numbers fail.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// On a text of spaces alone the first loop runs begin up to end, the second does nothing, and the
// result is empty.
std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Whitespace anywhere is ignored; "=" padding ends the data.
bool decodeBase64(const std::string& text, std::vector<unsigned char>* out)
{
    // Old bits are not masked off: they fall off the top of the unsigned value, which is well
    // defined, and the cut to 0xFF below ignores those that remain. Between characters `bits`
    // stays in 0 to 7.
    unsigned int accumulator = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text)
    {
        if (isSpace(c))
            continue;
        if (c == '=')
        {
            padding = true;
            continue;
        }
        int digit = base64Digit(c);
        // A digit after padding fails, so two padded blocks joined together are refused. The bytes
        // decoded so far stay in `out`.
        if (digit < 0 || padding)
            return false;
        accumulator = (accumulator << 6) | static_cast<unsigned int>(digit);
        bits += 6;
        if (bits >= 8)
        {
            // Example: "TWE=" gives digits 19, 22 and 4. After two digits 12 bits are held, 4
            // remain and 1238 >> 4 is 77, 'M'. After the third 10 are held, 2 remain and the low
            // byte is 97, 'a'.
            bits -= 8;
            out->push_back(static_cast<unsigned char>((accumulator >> bits) & 0xFF));
        }
    }
    // Leftover bits are dropped, and the padding is not counted: "TQ" and "TQ==" both give the
    // single byte 77.
    return true;
}

std::string encodeBase64(const unsigned char* bytes, size_t size)
{
    std::string text;
    // Each started group of three bytes takes four characters, so 4 bytes reserve (4 + 2) / 3 * 4
    // = 8.
    text.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3)
    {
        // Three bytes form one 24-bit group; bytes past the end count as zero bits.
        unsigned int group = static_cast<unsigned int>(bytes[i]) << 16;
        if (i + 1 < size)
            group |= static_cast<unsigned int>(bytes[i + 1]) << 8;
        if (i + 2 < size)
            group |= bytes[i + 2];
        text += kBase64Alphabet[(group >> 18) & 63];
        text += kBase64Alphabet[(group >> 12) & 63];
        // A group of one byte ends in two '=' and a group of two in one. The single byte 77 gives
        // digits 19 and 16, hence "TQ==".
        text += i + 1 < size ? kBase64Alphabet[(group >> 6) & 63] : '=';
        text += i + 2 < size ? kBase64Alphabet[group & 63] : '=';
    }
    return text;
}

std::string encodeBase64(const std::vector<unsigned char>& bytes)
{
    return encodeBase64(bytes.data(), bytes.size());
}

// Takes the string as unsigned bytes, so that values from 0x80 up are not sign-extended when they
// are shifted into a group.
std::string encodeBase64(const std::string& bytes)
{
    return encodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The length in bytes of the character that starts at `at` when it is
// well-formed UTF-8 of a character XML 1.0 allows; 0 otherwise.
size_t allowedCharacterLength(const std::string& text, size_t at)
{
    // Requires `at` below text.size(). The unsigned type matters because a plain char may be
    // negative, and then the comparison with 0x80 would take any byte for ASCII.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    size_t length = 0;
    uint32_t codePoint = 0;
    // The lowest code point that needs this many bytes. Without it overlong forms would pass: C0
    // 80 decodes to 0, which is below 0x80 and so is refused.
    uint32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        codePoint = lead & 0x1Fu;
        smallest = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        codePoint = lead & 0x0Fu;
        smallest = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        codePoint = lead & 0x07u;
        smallest = 0x10000;
    }
    else
    {
        // A continuation byte on its own, or a lead byte of F8 and above, starts no character.
        return 0;
    }
    // Written as a subtraction because `at` is inside the text, so it cannot wrap. A character cut
    // off by the end of the text is refused before its bytes are read.
    if (text.size() - at < length)
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 2 * 64 + 2 = 130,
        // then 130 * 64 + 44 = 8364, which is U+20AC.
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < smallest || codePoint > 0x10FFFF || surrogate || codePoint == 0xFFFE || codePoint == 0xFFFF)
        return 0;
    return length;
}

// The first dictionary key at or below the object that the document cannot
// hold, or null.
const std::string* unholdableKey(const PropertyListObject& object)
{
    // Depth first, with an entry's own key tested before the keys inside its value. The pointer
    // returned leads into the tree, so it is good only while the tree stays unchanged.
    for (const auto& entry : object.entries)
    {
        if (!PropertyList::canHoldText(entry.first))
            return &entry.first;
        if (const std::string* key = unholdableKey(entry.second))
            return key;
    }
    for (const PropertyListObject& item : object.items)
    {
        if (const std::string* key = unholdableKey(item))
            return key;
    }
    return nullptr;
}

// The text of a number as from_chars reads it: no surrounding space and no
// leading '+'.
std::string numberText(const std::string& text)
{
    std::string digits = trimmed(text);
    // from_chars accepts '-' but not '+', so "+7" has to become "7" first.
    if (!digits.empty() && digits[0] == '+')
        digits.erase(0, 1);
    return digits;
}

// Tries the signed range first and the unsigned one only if that fails, so `isUnsigned` is set
// just for values that int64_t cannot hold. 18446744073709551615 is stored as -1 with the flag
// set; a number below INT64_MIN fits neither and fails.
bool parseInteger(const std::string& text, int64_t* out, bool* isUnsigned)
{
    *isUnsigned = false;
    const std::string digits = numberText(text);
    const char* begin = digits.data();
    const char* end = begin + digits.size();
    if (begin == end)
        return false;
    auto result = std::from_chars(begin, end, *out);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // pointer has to be checked too: "12a" would otherwise read as 12.
    if (result.ec == std::errc() && result.ptr == end)
        return true;
    // Unsigned 64-bit values beyond INT64_MAX are kept by their bits.
    uint64_t unsignedValue = 0;
    auto unsignedResult = std::from_chars(begin, end, unsignedValue);
    if (unsignedResult.ec == std::errc() && unsignedResult.ptr == end)
    {
        *out = static_cast<int64_t>(unsignedValue);
        *isUnsigned = true;
        return true;
    }
    return false;
}

// from_chars does not depend on the locale, so the decimal separator is a dot on any host. A
// number outside the range of double fails.
bool parseReal(const std::string& text, double* out)
{
    const std::string digits = numberText(text);
    const char* begin = digits.data();
    const char* end = begin + digits.size();
    if (begin == end)
        return false;
    auto result = std::from_chars(begin, end, *out);
    return result.ec == std::errc() && result.ptr == end;
}

// to_chars without a precision gives the shortest text that reads back as the same value of that
// type, so the type passed in decides the digits: 0.1f gives "0.1", but widened to double it would
// give 0.10000000149011612.
template <typename Number>
std::string formatNumber(Number value)
{
    // Large enough for the longest shortest-form double and for a 64-bit integer, which is why the
    // error code is not looked at.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// Parses XML elements into objects, remembering the first fault for the log line.
class Reader
{
public:
    std::string fault;

    // Dispatches on the element name; arrays and dictionaries come back here for their children
    // with depth + 1. `out` has to be a newly made object, since several branches set just the
    // kind and the field it uses. After a failure it may be partly filled.
    bool readObject(const tinyxml2::XMLElement* element, PropertyListObject* out, int depth)
    {
        // The root is at depth 0, so an object at depth 256 is still read and one at 257 fails.
        if (depth > kMaxDepth)
            return fail("nesting deeper than " + std::to_string(kMaxDepth));
        const std::string name = element->Name();
        if (name == "dict")
            return readDictionary(element, out, depth);
        if (name == "array")
            return readArray(element, out, depth);

        // Containers are handled above because readText refuses child elements. The text is
        // collected for true and false as well, where it is ignored but a nested element still
        // fails.
        std::string text;
        if (!readText(element, &text))
            return false;
        if (name == "string")
        {
            *out = PropertyListObject::makeString(std::move(text));
            return true;
        }
        if (name == "integer")
        {
            out->kind = PropertyListObject::Kind::Integer;
            // fail returns false, so this one expression both records the fault and gives the
            // result.
            return parseInteger(text, &out->integer, &out->unsignedInteger) || fail("bad integer \"" + text + "\"");
        }
        if (name == "real")
        {
            out->kind = PropertyListObject::Kind::Real;
            return parseReal(text, &out->real) || fail("bad real \"" + text + "\"");
        }
        if (name == "true" || name == "false")
        {
            *out = PropertyListObject::makeBoolean(name == "true");
            return true;
        }
        if (name == "date")
        {
            out->kind = PropertyListObject::Kind::Date;
            // The date is kept as written, apart from the surrounding space; its format is not
            // checked.
            out->text = trimmed(text);
            return true;
        }
        if (name == "data")
        {
            out->kind = PropertyListObject::Kind::Data;
            // decodeBase64 appends, which relies on the bytes of the new object being empty.
            return decodeBase64(text, &out->bytes) || fail("bad base64 data");
        }
        return fail("unknown element <" + name + ">");
    }

private:
    bool fail(const std::string& what)
    {
        // The innermost failure comes first, while the calls above it are still open, so keeping
        // the first message keeps the most exact one.
        if (fault.empty())
            fault = what;
        return false;
    }

    bool readText(const tinyxml2::XMLElement* element, std::string* text)
    {
        // A comment can split the content into several text nodes, so the pieces are joined and
        // the comment is skipped. An element with no children gives an empty text.
        for (const tinyxml2::XMLNode* child = element->FirstChild(); child; child = child->NextSibling())
        {
            if (child->ToText())
                *text += child->Value();
            else if (child->ToElement())
                return fail(std::string("element inside <") + element->Name() + ">");
        }
        return true;
    }

    bool readArray(const tinyxml2::XMLElement* element, PropertyListObject* out, int depth)
    {
        *out = PropertyListObject::makeArray();
        for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement())
        {
            // The item is added first and filled in place, so no finished subtree is copied. The
            // pointer stays good because this vector does not grow until the nested read has
            // returned.
            out->items.emplace_back();
            if (!readObject(child, &out->items.back(), depth + 1))
                return false;
        }
        return true;
    }

    // Children are taken in pairs, a key and then the element after it.
    bool readDictionary(const tinyxml2::XMLElement* element, PropertyListObject* out, int depth)
    {
        *out = PropertyListObject::makeDictionary();
        for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement())
        {
            if (std::strcmp(child->Name(), "key") != 0)
                return fail(std::string("<") + child->Name() + "> where a <key> belongs");
            std::string key;
            if (!readText(child, &key))
                return false;
            // Whatever element follows is taken as the value. Two keys in a row therefore fail
            // inside readObject, as an unknown element named key.
            const tinyxml2::XMLElement* valueElement = child->NextSiblingElement();
            if (!valueElement)
                return fail("key \"" + key + "\" without a value");
            // Repeated keys are appended as they come and not merged; find and
            // DocumentWriter::dictionary each settle on the last one. `key` is moved from here, so
            // it must not be used below.
            out->entries.emplace_back(std::move(key), PropertyListObject());
            if (!readObject(valueElement, &out->entries.back().second, depth + 1))
                return false;
            // Steps onto the value, so that the loop's own advance lands on the next key.
            child = valueElement;
        }
        return true;
    }
};

// The whitespace a parser drops when a text holds nothing else.
bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Builds the XML document straight into one string, with the layout a
// tinyxml2 printer gives (four blanks of indentation a level, a text element
// on one line). A store of megabytes is written on every change, so nothing
// here makes more than the one growing string.
class DocumentWriter
{
public:
    // The header and the opening plist tag go in at once, so objects are to be added at depth 1
    // and finish called last. The size is an estimate: a short one costs a reallocation, not
    // correctness.
    explicit DocumentWriter(size_t expectedSize)
    {
        _text.reserve(expectedSize + 128);
        _text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    }

    std::string finish()
    {
        _text += "</plist>\n";
        // Moves the text out instead of copying it, so a writer gives one document and is then
        // spent.
        return std::move(_text);
    }

    void object(const PropertyListObject& object, int depth)
    {
        using Kind = PropertyListObject::Kind;
        switch (object.kind)
        {
        case Kind::String:
            text("string", object.text, depth);
            break;
        case Kind::Integer:
            // The same 64 bits are printed through uint64_t when the flag is set, so a stored -1
            // goes out as 18446744073709551615 again.
            leaf("integer",
                 object.unsignedInteger ? formatNumber(static_cast<uint64_t>(object.integer))
                                        : formatNumber(object.integer),
                 depth);
            break;
        case Kind::Real:
            leaf("real",
                 object.singlePrecision ? formatNumber(static_cast<float>(object.real)) : formatNumber(object.real),
                 depth);
            break;
        case Kind::Boolean:
            emptyElement(object.boolean ? "true" : "false", depth);
            break;
        case Kind::Date:
            text("date", object.text, depth);
            break;
        case Kind::Data:
            leaf("data", encodeBase64(object.bytes), depth);
            break;
        case Kind::Array:
            if (object.items.empty())
            {
                emptyElement("array", depth);
                break;
            }
            open("array", depth);
            // The parameter hides the method of the same name, hence the explicit this.
            for (const PropertyListObject& item : object.items)
                this->object(item, depth + 1);
            close("array", depth);
            break;
        case Kind::Dictionary:
            dictionary(object, depth);
            break;
        }
    }

    // Entries in key order without repeats; `keyOf` and `objectOf` take
    // an entry apart.
    template <typename Entries, typename KeyOf, typename ObjectOf>
    void sortedDictionary(const Entries& entries, KeyOf keyOf, ObjectOf objectOf, int depth)
    {
        // The short form is for a dictionary without entries; one whose keys are all skipped below
        // still gets an opening and a closing tag. The order and uniqueness of the keys are up to
        // the caller.
        if (entries.empty())
        {
            emptyElement("dict", depth);
            return;
        }
        open("dict", depth);
        for (const auto& entry : entries)
        {
            // No form of the document keeps such a key; writeFile refuses
            // it where it is given, the store where it is set.
            if (!PropertyList::canHoldText(keyOf(entry)))
                continue;
            leaf("key", keyOf(entry), depth + 1);
            object(objectOf(entry), depth + 1);
        }
        close("dict", depth);
    }

private:
    // Works on pointers to the entries, so that neither the sort nor the removal of repeats copies
    // a subtree or changes the object.
    void dictionary(const PropertyListObject& object, int depth)
    {
        // Sorted keys keep the file stable from one write to the next; a
        // repeated key keeps its last value, as a reader would see it.
        std::vector<const std::pair<std::string, PropertyListObject>*> sorted;
        sorted.reserve(object.entries.size());
        for (const auto& entry : object.entries)
            sorted.push_back(&entry);
        // The sort has to be stable: entries with equal keys stay in file order, so the last of
        // each run is the one given last. Entries a=1, b=2, a=3 sort to a=1, a=3, b=2 and are
        // reduced to a=3, b=2.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto* a, const auto* b) { return a->first < b->first; });
        std::vector<const std::pair<std::string, PropertyListObject>*> unique;
        unique.reserve(sorted.size());
        for (size_t i = 0; i < sorted.size(); ++i)
        {
            // Skips an entry while the next one has the same key, which leaves the last of the
            // run.
            if (i + 1 < sorted.size() && sorted[i + 1]->first == sorted[i]->first)
                continue;
            unique.push_back(sorted[i]);
        }
        sortedDictionary(
            unique, [](const auto* entry) -> const std::string& { return entry->first; },
            [](const auto* entry) -> const PropertyListObject& { return entry->second; }, depth);
    }

    void indent(int depth) { _text.append(static_cast<size_t>(depth) * 4, ' '); }

    // A text the document cannot hold as it stands goes as the bytes of a
    // <data> element: XML has no character reference for what it forbids,
    // and an escape of our own would read as other text to any other reader.
    void text(const char* name, const std::string& value, int depth)
    {
        if (PropertyList::canHoldText(value))
            leaf(name, value, depth);
        else
            leaf("data", encodeBase64(value), depth);
    }

    void open(const char* name, int depth)
    {
        indent(depth);
        _text += '<';
        _text += name;
        _text += ">\n";
    }

    void close(const char* name, int depth)
    {
        indent(depth);
        _text += "</";
        _text += name;
        _text += ">\n";
    }

    void emptyElement(const char* name, int depth)
    {
        indent(depth);
        _text += '<';
        _text += name;
        _text += "/>\n";
    }

    // The tags sit directly against the text, without a line break or indentation: Reader keeps
    // whitespace, so any added here would become part of the string. The name goes in unescaped.
    void leaf(const char* name, const std::string& text, int depth)
    {
        indent(depth);
        _text += '<';
        _text += name;
        _text += '>';
        escaped(text);
        _text += "</";
        _text += name;
        _text += ">\n";
    }

    // The text (one canHoldText takes) escaped so that the reader gives back
    // the same bytes: a parser turns a raw CR (alone or before LF) into LF
    // and drops a text of whitespace alone, but keeps characters written as
    // references. Runs that need nothing go in whole.
    void escaped(const std::string& text)
    {
        const size_t end = text.size();
        // For a text of whitespace alone, writing its first character as a reference is enough to
        // keep a parser from dropping the whole. Two blanks go out as a reference to character 32
        // and one raw blank.
        const bool onlySpace =
            end > 0 && std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), isXmlSpace);
        // Start of the stretch that has been looked at but not yet copied.
        size_t run = 0;
        for (size_t i = 0; i < end; ++i)
        {
            const char c = text[i];
            const char* reference = nullptr;
            if (c == '&')
                reference = "&amp;";
            else if (c == '<')
                reference = "&lt;";
            else if (c == '>')
                reference = "&gt;";
            else if (c != '\r' && !(onlySpace && i == 0))
                continue;
            // For "a&b" this copies "a" at i = 1, the reference follows, and run becomes 2; the
            // append after the loop adds "b". Neighbouring special characters make the copy empty.
            _text.append(text, run, i - run);
            run = i + 1;
            if (reference)
                _text += reference;
            else
                _text += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        }
        _text.append(text, run, end - run);
    }

    std::string _text;
};

// A guess at the document's size, so that its string grows once.
size_t textSizeOf(const PropertyListObject& object)
{
    // Base64 turns 300 bytes into 400 characters. Escapes and the depth of indentation are not
    // counted, so the result can fall short.
    size_t size = object.text.size() + object.bytes.size() * 4 / 3 + 40;
    for (const PropertyListObject& item : object.items)
        size += textSizeOf(item);
    for (const auto& entry : object.entries)
        size += entry.first.size() + textSizeOf(entry.second) + 24;
    return size;
}

} // namespace

PropertyListObject PropertyListObject::makeString(std::string value)
{
    PropertyListObject object;
    object.kind = Kind::String;
    object.text = std::move(value);
    return object;
}

// Leaves unsignedInteger false, so the value is written as signed.
PropertyListObject PropertyListObject::makeInteger(int64_t value)
{
    PropertyListObject object;
    object.kind = Kind::Integer;
    object.integer = value;
    return object;
}

PropertyListObject PropertyListObject::makeReal(double value)
{
    PropertyListObject object;
    object.kind = Kind::Real;
    object.real = value;
    return object;
}

// Widening a float to double is exact, so the writer can cast back to the same float and print its
// shorter digits.
PropertyListObject PropertyListObject::makeFloat(float value)
{
    PropertyListObject object = makeReal(value);
    object.singlePrecision = true;
    return object;
}

PropertyListObject PropertyListObject::makeBoolean(bool value)
{
    PropertyListObject object;
    object.kind = Kind::Boolean;
    object.boolean = value;
    return object;
}

// A null pointer or a size of zero gives a Data object without bytes, not a failure.
PropertyListObject PropertyListObject::makeData(const unsigned char* data, size_t size)
{
    PropertyListObject object;
    object.kind = Kind::Data;
    if (data && size > 0)
        object.bytes.assign(data, data + size);
    return object;
}

PropertyListObject PropertyListObject::makeArray()
{
    PropertyListObject object;
    object.kind = Kind::Array;
    return object;
}

PropertyListObject PropertyListObject::makeDictionary()
{
    PropertyListObject object;
    object.kind = Kind::Dictionary;
    return object;
}

// Searches from the back so that the last of several equal keys wins, as it does in the written
// document. The pointer is good until the entries change; an object without entries gives null.
const PropertyListObject* PropertyListObject::find(const std::string& key) const
{
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
    {
        if (entry->first == key)
            return &entry->second;
    }
    return nullptr;
}

bool PropertyList::parse(const char* bytes, size_t size, PropertyListObject* root, const std::string& source)
{
    if (!bytes || size == 0)
    {
        log("PropertyList: %s is empty", source.c_str());
        return false;
    }
    // The first argument turns on entity decoding. Preserving whitespace keeps blanks at the edges
    // of strings and keys; the parsers of numbers, dates and base64 drop them on their own.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(bytes, size) != tinyxml2::XML_SUCCESS)
    {
        log("PropertyList: cannot parse %s: %s", source.c_str(), document.ErrorStr());
        return false;
    }
    const tinyxml2::XMLElement* element = document.RootElement();
    // The plist wrapper is optional: a document whose root is already a dict or an array is read
    // too. Inside the wrapper the first child element is taken and later ones are ignored.
    if (element && std::strcmp(element->Name(), "plist") == 0)
        element = element->FirstChildElement();
    if (!element)
    {
        log("PropertyList: %s holds no object", source.c_str());
        return false;
    }
    Reader reader;
    // Read into a local and moved out at the end, since a failure halfway leaves a partial tree.
    PropertyListObject parsed;
    if (!reader.readObject(element, &parsed, 0))
    {
        log("PropertyList: malformed %s: %s", source.c_str(), reader.fault.c_str());
        return false;
    }
    *root = std::move(parsed);
    return true;
}

bool PropertyList::readFile(const std::string& path, PropertyListObject* root)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    std::string content;
    // A directory can be opened for reading, so the kind of file is checked before any read.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok)
    {
        // Read in place at the size the file has (a store of thousands of
        // circuits is megabytes: growing the text as it comes copies it
        // over and over); one that grows meanwhile is read to its end.
        constexpr off_t kLargestFirstRead = off_t(256) << 20;
        // The extra byte leaves room to notice the end: a file of 1000 bytes gets 1001, the first
        // read fills 1000, and the second asks for one byte and gets 0, with no doubling. It also
        // keeps the buffer from being empty when the size is reported as 0.
        content.resize(static_cast<size_t>(std::clamp<off_t>(info.st_size, 0, kLargestFirstRead)) + 1);
        size_t filled = 0;
        for (;;)
        {
            // A read of zero bytes would return 0 and look like the end of the file, so a full
            // buffer has to grow first.
            if (filled == content.size())
                content.resize(content.size() * 2);
            ssize_t n = ::read(fd, &content[filled], content.size() - filled);
            // An interrupted read has taken nothing and is simply repeated; it has to be told
            // apart before the error test below.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            filled += static_cast<size_t>(n);
        }
        // Cuts off the part of the buffer that was not filled, which would otherwise be parsed as
        // NUL bytes.
        content.resize(filled);
    }
    ::close(fd);
    if (!ok)
        return false;
    // An empty file gets this far and is reported by parse, unlike one that cannot be opened.
    return parse(content.data(), content.size(), root, path);
}

bool PropertyList::canHoldText(const std::string& text)
{
    // Steps a whole character at a time, so a continuation byte is not mistaken for a start. An
    // empty text can be held.
    for (size_t at = 0; at < text.size();)
    {
        const size_t length = allowedCharacterLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string PropertyList::shownText(const std::string& text)
{
    std::string shown;
    for (size_t at = 0; at < text.size();)
    {
        const size_t length = allowedCharacterLength(text, at);
        if (length > 0)
        {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        // Backslash, x, two hex digits and the terminator. The cast to unsigned char keeps the
        // number to two digits; a negative char would print as eight.
        char escape[5];
        std::snprintf(escape, sizeof(escape), "\\x%02x", static_cast<unsigned char>(text[at]));
        shown += escape;
        // Moves on by one byte, so that good characters right after a broken sequence still show
        // as they are.
        ++at;
    }
    return shown;
}

std::string PropertyList::serialize(const PropertyListObject& root)
{
    DocumentWriter writer(textSizeOf(root));
    // Depth 1 because the object sits inside the plist element, whose tags the writer adds itself.
    writer.object(root, 1);
    return writer.finish();
}

std::string PropertyList::serializeDictionary(const SharedEntries& sortedEntries)
{
    // Same sum as textSizeOf makes for the entries of a dictionary. The shared pointers are
    // dereferenced without a test, so none may be null.
    size_t size = 0;
    for (const auto& entry : sortedEntries)
        size += entry.first.size() + textSizeOf(*entry.second) + 24;
    DocumentWriter writer(size);
    writer.sortedDictionary(
        sortedEntries, [](const auto& entry) -> const std::string& { return entry.first; },
        [](const auto& entry) -> const PropertyListObject& { return *entry.second; }, 1);
    return writer.finish();
}

bool PropertyList::writeFile(const std::string& path, const PropertyListObject& root)
{
    if (path.empty())
    {
        log("PropertyList: cannot write to an empty path");
        return false;
    }
    // Checked before writing because serialize leaves such entries out without a word. Strings and
    // dates need no check, as they have the data form to fall back on.
    if (const std::string* key = unholdableKey(root))
    {
        log("PropertyList: not writing %s: the key \"%s\" holds what XML cannot", path.c_str(),
            shownText(*key).c_str());
        return false;
    }
    return HostServices::writeFileAtomically(path, serialize(root));
}

// Recurses through arrays and dictionaries. When it returns false the value is left as it was,
// which is how the container branches know to skip an item.
bool PropertyList::toValue(const PropertyListObject& object, Value* value)
{
    using Kind = PropertyListObject::Kind;
    switch (object.kind)
    {
    case Kind::String:
        *value = Value(object.text);
        return true;
    case Kind::Boolean:
        *value = Value(object.boolean);
        return true;
    case Kind::Real:
        *value = Value(object.real);
        return true;
    // 2147483647 stays an int and 2147483648 becomes a double. Beyond 2^53 a double no longer
    // holds each integer exactly.
    case Kind::Integer:
        // Value has no wider integer; a double keeps the magnitude instead of
        // wrapping it.
        if (object.unsignedInteger)
            *value = Value(static_cast<double>(static_cast<uint64_t>(object.integer)));
        else if (object.integer < std::numeric_limits<int>::min() || object.integer > std::numeric_limits<int>::max())
            *value = Value(static_cast<double>(object.integer));
        else
            *value = Value(static_cast<int>(object.integer));
        return true;
    case Kind::Array:
    {
        ValueVector vector;
        vector.reserve(object.items.size());
        for (const PropertyListObject& item : object.items)
        {
            Value itemValue;
            // Items without a value are dropped and not replaced, so later ones move up: an array
            // of 1, a date and 2 becomes a vector of two.
            if (toValue(item, &itemValue))
                vector.push_back(std::move(itemValue));
        }
        *value = Value(std::move(vector));
        return true;
    }
    case Kind::Dictionary:
    {
        ValueMap map;
        for (const auto& entry : object.entries)
        {
            Value entryValue;
            // When a key repeats, a later entry that converts overwrites the earlier one.
            if (toValue(entry.second, &entryValue))
                map[entry.first] = std::move(entryValue);
        }
        *value = Value(std::move(map));
        return true;
    }
    case Kind::Date:
    case Kind::Data:
        break;
    }
    return false;
}

namespace {

// Calls fromValue for each item, which comes back here for nested vectors. Items it refuses are
// dropped, so the array can be shorter than the vector.
PropertyListObject arrayFromValues(const ValueVector& vector)
{
    PropertyListObject array = PropertyListObject::makeArray();
    for (const Value& item : vector)
    {
        PropertyListObject itemObject;
        if (PropertyList::fromValue(item, &itemObject))
            array.items.push_back(std::move(itemObject));
    }
    return array;
}

// The counterpart for maps: a key whose value is refused is missing from the result. The order of
// the map does not matter, because the writer sorts the keys.
PropertyListObject dictionaryFromValues(const ValueMap& map)
{
    PropertyListObject dictionary = PropertyListObject::makeDictionary();
    dictionary.entries.reserve(map.size());
    for (const auto& entry : map)
    {
        PropertyListObject entryObject;
        if (PropertyList::fromValue(entry.second, &entryObject))
            dictionary.entries.emplace_back(entry.first, std::move(entryObject));
    }
    return dictionary;
}

} // namespace

// The way back is not exact for each type: a FLOAT is written with float digits, but toValue gives
// it back as a double.
bool PropertyList::fromValue(const Value& value, PropertyListObject* object)
{
    switch (value.getType())
    {
    case Value::Type::FLOAT:
        *object = PropertyListObject::makeFloat(value.asFloat());
        return true;
    case Value::Type::DOUBLE:
        *object = PropertyListObject::makeReal(value.asDouble());
        return true;
    case Value::Type::BOOLEAN:
        *object = PropertyListObject::makeBoolean(value.asBool());
        return true;
    case Value::Type::INTEGER:
        *object = PropertyListObject::makeInteger(value.asInt());
        return true;
    // Any bytes are taken here. Text that canHoldText refuses goes into the document as data,
    // which toValue then leaves out on reading.
    case Value::Type::STRING:
        *object = PropertyListObject::makeString(value.asString());
        return true;
    case Value::Type::VECTOR:
        *object = arrayFromValues(value.asValueVector());
        return true;
    case Value::Type::MAP:
        *object = dictionaryFromValues(value.asValueMap());
        return true;
    case Value::Type::NONE:
    case Value::Type::BYTE:
    case Value::Type::INT_KEY_MAP:
        break;
    }
    return false;
}

namespace {

// Shared by the file and the buffer reader; `source` is used just to name the input in the log
// line.
ValueMap dictionaryAsValueMap(const PropertyListObject& root, const std::string& source)
{
    if (root.kind != PropertyListObject::Kind::Dictionary)
    {
        log("PropertyList: %s is not a dictionary", source.c_str());
        return ValueMap();
    }
    Value value;
    // The result needs no check, since toValue returns true for a dictionary even when some of its
    // entries are left out.
    PropertyList::toValue(root, &value);
    return std::move(value.asValueMap());
}

} // namespace

// A failed read and an empty dictionary give the same empty map; a caller who must tell them apart
// has to use readFile.
ValueMap PropertyList::readValueMap(const std::string& path)
{
    PropertyListObject root;
    if (!readFile(path, &root))
        return ValueMap();
    return dictionaryAsValueMap(root, path);
}

ValueMap PropertyList::parseValueMap(const char* bytes, size_t size)
{
    PropertyListObject root;
    if (!parse(bytes, size, &root, "property-list data"))
        return ValueMap();
    return dictionaryAsValueMap(root, "property-list data");
}

ValueVector PropertyList::readValueVector(const std::string& path)
{
    PropertyListObject root;
    if (!readFile(path, &root))
        return ValueVector();
    // The kind is checked first because asValueVector below relies on toValue having made a
    // vector.
    if (root.kind != PropertyListObject::Kind::Array)
    {
        log("PropertyList: %s is not an array", path.c_str());
        return ValueVector();
    }
    Value value;
    toValue(root, &value);
    return std::move(value.asValueVector());
}

// Passes through writeFile, so one key that cannot be held, at any depth, stops the whole write.
bool PropertyList::writeValueMap(const ValueMap& map, const std::string& path)
{
    return writeFile(path, dictionaryFromValues(map));
}

bool PropertyList::writeValueVector(const ValueVector& vector, const std::string& path)
{
    return writeFile(path, arrayFromValues(vector));
}

} // namespace kiln
