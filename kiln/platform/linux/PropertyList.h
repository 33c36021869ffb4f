#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Value.h"

namespace kiln {

// One object of a property list, as the XML form stores it.
struct PropertyListObject
{
    enum class Kind
    {
        String,
        Integer,
        Real,
        Boolean,
        Date,
        Data,
        Array,
        Dictionary,
    };

    Kind kind = Kind::String;
    std::string text;                  // String; Date as written (ISO 8601)
    int64_t integer = 0;               // Integer (values above INT64_MAX held by their unsigned bits)
    bool unsignedInteger = false;      // Integer above INT64_MAX: `integer` is read as uint64_t
    double real = 0.0;                 // Real
    bool singlePrecision = false;      // Real made from a float: written with float digits
    bool boolean = false;              // Boolean
    std::vector<unsigned char> bytes;  // Data
    std::vector<PropertyListObject> items;                            // Array
    std::vector<std::pair<std::string, PropertyListObject>> entries;  // Dictionary, in file order

    static PropertyListObject makeString(std::string value);
    static PropertyListObject makeInteger(int64_t value);
    static PropertyListObject makeReal(double value);
    static PropertyListObject makeFloat(float value);
    static PropertyListObject makeBoolean(bool value);
    static PropertyListObject makeData(const unsigned char* data, size_t size);
    static PropertyListObject makeArray();
    static PropertyListObject makeDictionary();

    // The dictionary entry with that key (the last one when a file repeats
    // it), or null.
    const PropertyListObject* find(const std::string& key) const;
};

// Reader and writer of the XML property-list form.
class PropertyList
{
public:
    // Parses an XML property list. A malformed document gives false and one
    // log line naming `source`; `root` is then left untouched.
    static bool parse(const char* bytes, size_t size, PropertyListObject* root, const std::string& source);
    // Reads and parses a file; a missing or unreadable file gives false
    // without a log line.
    static bool readFile(const std::string& path, PropertyListObject* root);

    // Whether a string or key can stand in the document as text and read
    // back unchanged: well-formed UTF-8 (no overlong forms, no surrogates,
    // nothing past U+10FFFF) of characters XML 1.0 allows, which leaves out
    // the control characters other than tab, LF and CR, and U+FFFE and
    // U+FFFF. CR is allowed: it is written as a reference, which a parser
    // keeps, where a raw CR would be read as LF.
    static bool canHoldText(const std::string& text);
    // The text for a log line: what canHoldText refuses shown as \xNN, byte
    // by byte.
    static std::string shownText(const std::string& text);

    // The XML document for the object (dictionary keys sorted). It is
    // well-formed XML whatever the object holds: a string or date whose text
    // the document cannot hold (canHoldText) is written as <data> of its
    // bytes, which every reader of the form takes and gives back byte for
    // byte, and a dictionary entry whose key it cannot hold is left out (no
    // form keeps such a key).
    static std::string serialize(const PropertyListObject& root);
    // Dictionary entries whose objects are shared, not copied: a snapshot of
    // a store that keeps changing while it is written.
    using SharedEntries = std::vector<std::pair<std::string, std::shared_ptr<const PropertyListObject>>>;
    // The document of the dictionary of those entries, which come sorted by
    // key without repeats (as a std::map holds them): the text serialize
    // gives for that dictionary. Safe on any thread.
    static std::string serializeDictionary(const SharedEntries& sortedEntries);
    // Writes the document all or nothing: a temporary file beside the target,
    // flushed to disk, then renamed over it. False (and a log line) when any
    // step fails, or when a dictionary key cannot be held (it would be left
    // out); the target is then unchanged.
    static bool writeFile(const std::string& path, const PropertyListObject& root);

    // Objects to values: strings, booleans, dictionaries (maps) and arrays
    // (vectors) map directly; reals become doubles, integers 32-bit ints
    // (those beyond the int range doubles, so none wraps); data and dates
    // have no value and are left out. False for an object that is left out.
    static bool toValue(const PropertyListObject& object, Value* value);
    // Values to objects: floats and doubles become reals, the rest as above;
    // none, byte and integer-keyed maps are left out (false).
    static bool fromValue(const Value& value, PropertyListObject* object);

    // The dictionary of a property-list file or buffer as a value map; empty
    // when the file is missing (silently) or is not a dictionary property
    // list (one log line).
    static ValueMap readValueMap(const std::string& path);
    static ValueMap parseValueMap(const char* bytes, size_t size);
    // The array of a property-list file as a value vector, likewise.
    static ValueVector readValueVector(const std::string& path);
    // Writes the map as a dictionary, or the vector as an array, atomically.
    static bool writeValueMap(const ValueMap& map, const std::string& path);
    static bool writeValueVector(const ValueVector& vector, const std::string& path);
};

} // namespace kiln
