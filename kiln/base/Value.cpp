/*
 * Implements a tagged variant whose scalars sit inside a union and whose strings and containers
 * sit behind an owned heap pointer. Constructors start from kind none and then either write a
 * scalar or hand over to an assignment operator. Assignments of strings and containers build a
 * complete local payload first, then install() switches the kind through reset() and swaps the
 * payload in. The kind tag decides which union member may be read and what clear() deletes, so the
 * two must change together. The as... readers convert between scalar kinds, while visit() and
 * visitContainer() call each other to dump nested values as indented text.
 */
#include "base/Value.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <utility>

#include "base/Log.h"
#include "base/Utils.h"

namespace kiln {

const Value Value::Null{};

namespace {

// Truncation toward zero; out-of-range values and NaN give INT_MIN, as the
// hardware conversion does, instead of undefined behaviour.
int truncateToInt(double v)
{
    // The negated test also catches NaN, for which both comparisons are false. The limits are open
    // by one because truncation pulls fractions back into range: 2147483647.9 passes and gives
    // INT_MAX, while 2147483648.0 fails and gives INT_MIN.
    if (!(v > static_cast<double>(INT_MIN) - 1.0 && v < static_cast<double>(INT_MAX) + 1.0))
        return INT_MIN;
    return static_cast<int>(v);
}

const char* typeName(Value::Type type)
{
    // Indexed by the enumerator's number, so the order must follow Value::Type exactly; a new kind
    // needs its name at the same position.
    static const char* const names[] = {
        "none", "byte", "integer", "float", "double", "boolean", "string", "vector", "map", "integer-keyed map",
    };
    return names[static_cast<int>(type)];
}

// Keys are unique and value equality is symmetric, so equal sizes plus every
// left entry found equal on the right means the maps match both ways.
template <typename MapType>
bool sameEntries(const MapType& left, const MapType& right)
{
    // This check is what rejects extra keys on the right: {a:1} against {a:1, b:2} stops here,
    // though the loop alone would accept it.
    if (left.size() != right.size())
        return false;
    for (const auto& entry : left)
    {
        auto found = right.find(entry.first);
        if (found == right.end() || found->second != entry.second)
            return false;
    }
    return true;
}

// There is one scratch object per container type and thread. Each call empties it and returns the
// same object, so a reference from an earlier mismatched call sees its contents vanish.
template <typename Container>
Container& scratchContainer(Value::Type held, const char* accessor)
{
    log("Value::%s: the value is of kind %s", accessor, typeName(held));
    static thread_local Container scratch;
    scratch.clear();
    return scratch;
}

} // namespace

const ValueVector& valueVectorNull()
{
    // Only the pointer is static, so no destructor runs for the container at exit. The language
    // makes this first initialisation thread-safe.
    static const ValueVector* const empty = new ValueVector();
    return *empty;
}

const ValueMap& valueMapNull()
{
    static const ValueMap* const empty = new ValueMap();
    return *empty;
}

const ValueMapIntKey& valueMapIntKeyNull()
{
    static const ValueMapIntKey* const empty = new ValueMapIntKey();
    return *empty;
}

// Delegating to Value() zeroes the union and sets kind none before the body runs. The constructors
// that assign depend on this, because reset() reads the old kind to decide what to free.
Value::Value(unsigned char v) : Value()
{
    _type = Type::BYTE;
    _field.byteVal = v;
}

Value::Value(int v) : Value()
{
    _type = Type::INTEGER;
    _field.intVal = v;
}

Value::Value(float v) : Value()
{
    _type = Type::FLOAT;
    _field.floatVal = v;
}

Value::Value(double v) : Value()
{
    _type = Type::DOUBLE;
    _field.doubleVal = v;
}

Value::Value(bool v) : Value()
{
    _type = Type::BOOLEAN;
    _field.boolVal = v;
}

// Once the delegated constructor has finished, the object counts as constructed, so an exception
// during the assignment still runs the destructor.
Value::Value(const char* v) : Value()
{
    *this = v;
}

Value::Value(const std::string& v) : Value()
{
    *this = v;
}

Value::Value(const ValueVector& v) : Value()
{
    *this = v;
}

Value::Value(ValueVector&& v) : Value()
{
    *this = std::move(v);
}

Value::Value(const ValueMap& v) : Value()
{
    *this = v;
}

Value::Value(ValueMap&& v) : Value()
{
    *this = std::move(v);
}

Value::Value(const ValueMapIntKey& v) : Value()
{
    *this = v;
}

Value::Value(ValueMapIntKey&& v) : Value()
{
    *this = std::move(v);
}

Value::Value(const Value& other) : Value()
{
    *this = other;
}

// Takes over the payload pointer without allocating and leaves the source as kind none. Being
// noexcept lets std::vector move elements, not copy them, when it grows.
Value::Value(Value&& other) noexcept : Value()
{
    *this = std::move(other);
}

Value::~Value()
{
    clear();
}

// Deep copy. Copying a nested container copies its Values through this same operator, so no heap
// payload is shared. If building the copy throws, this Value still has its old contents.
Value& Value::operator=(const Value& other)
{
    if (this == &other)
        return *this;
    switch (other._type)
    {
    case Type::STRING:
    {
        // The copy must be finished before install(), which may free the container that other
        // lives in, as in v = v.asValueVector()[0].
        std::string copy(*other._field.strVal);
        install(copy);
        break;
    }
    case Type::VECTOR:
    {
        ValueVector copy(*other._field.vectorVal);
        install(copy);
        break;
    }
    case Type::MAP:
    {
        ValueMap copy(*other._field.mapVal);
        // The swap in install() exchanges the load factor along with the entries, so this setting
        // ends up in the held map.
        copy.max_load_factor(other._field.mapVal->max_load_factor());
        install(copy);
        break;
    }
    case Type::INT_KEY_MAP:
    {
        ValueMapIntKey copy(*other._field.intKeyMapVal);
        copy.max_load_factor(other._field.intKeyMapVal->max_load_factor());
        install(copy);
        break;
    }
    default:
    {
        // Scalars and kind none have nothing to deep-copy, so the raw union is enough. It is read
        // before reset(), which may destroy other along with this Value's container.
        auto field = other._field;
        reset(other._type);
        _field = field;
        break;
    }
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this == &other)
        return *this;
    // Detach the source first: it may be an element of what clear() frees.
    auto field = other._field;
    Type type = other._type;
    other._field.doubleVal = 0.0;
    // With kind none the source's destructor deletes nothing, so the payload keeps a single owner
    // even when clear() destroys the source.
    other._type = Type::NONE;
    clear();
    _field = field;
    _type = type;
    return *this;
}

// The scalar assignments receive v by value, so it survives reset() even when it was read from
// this Value's own payload. Any string or container held before is freed there.
Value& Value::operator=(unsigned char v)
{
    reset(Type::BYTE);
    _field.byteVal = v;
    return *this;
}

Value& Value::operator=(int v)
{
    reset(Type::INTEGER);
    _field.intVal = v;
    return *this;
}

Value& Value::operator=(float v)
{
    reset(Type::FLOAT);
    _field.floatVal = v;
    return *this;
}

Value& Value::operator=(double v)
{
    reset(Type::DOUBLE);
    _field.doubleVal = v;
    return *this;
}

Value& Value::operator=(bool v)
{
    reset(Type::BOOLEAN);
    _field.boolVal = v;
    return *this;
}

Value& Value::operator=(const char* v)
{
    // A null pointer is stored as an empty string. Copying first also allows v to point into the
    // string this Value already holds.
    std::string copy(v ? v : "");
    install(copy);
    return *this;
}

Value& Value::operator=(const std::string& v)
{
    std::string copy(v);
    install(copy);
    return *this;
}

Value& Value::operator=(const ValueVector& v)
{
    ValueVector copy(v);
    install(copy);
    return *this;
}

Value& Value::operator=(ValueVector&& v)
{
    // Moving into a local first makes assigning this Value's own container to itself work: the
    // contents leave, v is emptied, and install() swaps them back.
    ValueVector taken(std::move(v));
    v.clear();
    install(taken);
    return *this;
}

Value& Value::operator=(const ValueMap& v)
{
    ValueMap copy(v);
    install(copy);
    return *this;
}

Value& Value::operator=(ValueMap&& v)
{
    ValueMap taken(std::move(v));
    // A moved-from map is only guaranteed to be in a valid state, so it is cleared explicitly to
    // leave the caller with an empty one.
    v.clear();
    install(taken);
    return *this;
}

Value& Value::operator=(const ValueMapIntKey& v)
{
    ValueMapIntKey copy(v);
    install(copy);
    return *this;
}

Value& Value::operator=(ValueMapIntKey&& v)
{
    ValueMapIntKey taken(std::move(v));
    v.clear();
    install(taken);
    return *this;
}

// Kinds must match before contents are compared, so integer 1 and double 1.0 are unequal.
// Containers recurse through the const operators.
bool Value::operator==(const Value& v) const
{
    if (this == &v)
        return true;
    if (v._type != _type)
        return false;
    switch (_type)
    {
    case Type::NONE:
        return true;
    case Type::BYTE:
        return _field.byteVal == v._field.byteVal;
    case Type::INTEGER:
        return _field.intVal == v._field.intVal;
    case Type::BOOLEAN:
        return _field.boolVal == v._field.boolVal;
    case Type::FLOAT:
        // The tolerance is absolute, about 1.19e-7, and does not scale with the operands. Floats
        // of magnitude 2 and above lie further apart than that, so for them this is an exact
        // comparison.
        return std::fabs(_field.floatVal - v._field.floatVal) <= FLT_EPSILON;
    case Type::DOUBLE:
        // Doubles use the float tolerance too: 1.0 and 1.00000001 differ by 1e-8 and compare
        // equal.
        return std::fabs(_field.doubleVal - v._field.doubleVal) <= static_cast<double>(FLT_EPSILON);
    case Type::STRING:
        return *_field.strVal == *v._field.strVal;
    case Type::VECTOR:
    {
        const ValueVector& left = *_field.vectorVal;
        const ValueVector& right = *v._field.vectorVal;
        if (left.size() != right.size())
            return false;
        for (size_t i = 0; i < left.size(); ++i)
        {
            if (left[i] != right[i])
                return false;
        }
        return true;
    }
    case Type::MAP:
        return sameEntries(*_field.mapVal, *v._field.mapVal);
    case Type::INT_KEY_MAP:
        return sameEntries(*_field.intKeyMapVal, *v._field.intKeyMapVal);
    }
    return false;
}

bool Value::operator==(const Value& v)
{
    // The cast selects the const overload; without it the expression would call this same function
    // again without end.
    return static_cast<const Value&>(*this) == v;
}

bool Value::operator!=(const Value& v) const
{
    return !(*this == v);
}

bool Value::operator!=(const Value& v)
{
    return !(static_cast<const Value&>(*this) == v);
}

// Wider numbers keep only their low eight bits: integer 300 gives 44 and -1 gives 255. Floats are
// truncated to int first, so 300.7 also gives 44. Kind none and containers give 0.
unsigned char Value::asByte() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return static_cast<unsigned char>(_field.intVal);
    case Type::FLOAT:
        return static_cast<unsigned char>(truncateToInt(_field.floatVal));
    case Type::DOUBLE:
        return static_cast<unsigned char>(truncateToInt(_field.doubleVal));
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        return static_cast<unsigned char>(std::atoi(_field.strVal->c_str()));
    default:
        return 0;
    }
}

// Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. A string yields its leading
// integer: "12abc" gives 12 and "abc" gives 0.
int Value::asInt() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return _field.intVal;
    case Type::FLOAT:
        return truncateToInt(_field.floatVal);
    case Type::DOUBLE:
        return truncateToInt(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        return std::atoi(_field.strVal->c_str());
    default:
        return 0;
    }
}

float Value::asFloat() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return static_cast<float>(_field.intVal);
    case Type::FLOAT:
        return _field.floatVal;
    case Type::DOUBLE:
        return static_cast<float>(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0f : 0.0f;
    case Type::STRING:
        return static_cast<float>(utils::atof(_field.strVal->c_str()));
    default:
        return 0.0f;
    }
}

// A float is widened exactly, so 0.1f shows its rounding, about 0.10000000149. Strings go through
// utils::atof, which keeps at most 7 decimals, so the 16 that asString() writes for a double do
// not all survive a round trip.
double Value::asDouble() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return _field.intVal;
    case Type::FLOAT:
        return _field.floatVal;
    case Type::DOUBLE:
        return _field.doubleVal;
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0 : 0.0;
    case Type::STRING:
        return utils::atof(_field.strVal->c_str());
    default:
        return 0.0;
    }
}

// Numbers are tested against exact zero, without the tolerance of operator==. Thus 0.5 is true
// although asInt() gives 0 for it.
bool Value::asBool() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal != 0;
    case Type::INTEGER:
        return _field.intVal != 0;
    case Type::FLOAT:
        return _field.floatVal != 0.0f;
    case Type::DOUBLE:
        return _field.doubleVal != 0.0;
    case Type::BOOLEAN:
        return _field.boolVal;
    case Type::STRING:
        // Only these two spellings are false; "" and "FALSE" are true.
        return !(*_field.strVal == "0" || *_field.strVal == "false");
    default:
        return false;
    }
}

std::string Value::asString() const
{
    switch (_type)
    {
    case Type::STRING:
        return *_field.strVal;
    case Type::BYTE:
        // A byte becomes the single character with that code, not its digits: 65 gives "A".
        return std::string(1, static_cast<char>(_field.byteVal));
    case Type::INTEGER:
        return std::to_string(_field.intVal);
    case Type::FLOAT:
    {
        std::ostringstream stream;
        // Fixed notation always writes all the decimals, so 1.5f becomes "1.5000000"; doubles
        // below get sixteen.
        stream << std::fixed << std::setprecision(7) << _field.floatVal;
        return stream.str();
    }
    case Type::DOUBLE:
    {
        std::ostringstream stream;
        stream << std::fixed << std::setprecision(16) << _field.doubleVal;
        return stream.str();
    }
    case Type::BOOLEAN:
        return _field.boolVal ? "true" : "false";
    default:
        return std::string();
    }
}

// The reference points into this Value's heap object, so edits through it change the Value. It
// stays valid until the Value is cleared, moved from or given another kind.
ValueVector& Value::asValueVector()
{
    if (_type != Type::VECTOR)
        return scratchContainer<ValueVector>(_type, "asValueVector");
    return *_field.vectorVal;
}

const ValueVector& Value::asValueVector() const
{
    if (_type != Type::VECTOR)
    {
        log("Value::asValueVector: the value is of kind %s", typeName(_type));
        return ValueVectorNull;
    }
    return *_field.vectorVal;
}

ValueMap& Value::asValueMap()
{
    if (_type != Type::MAP)
        return scratchContainer<ValueMap>(_type, "asValueMap");
    return *_field.mapVal;
}

const ValueMap& Value::asValueMap() const
{
    if (_type != Type::MAP)
    {
        log("Value::asValueMap: the value is of kind %s", typeName(_type));
        return ValueMapNull;
    }
    return *_field.mapVal;
}

ValueMapIntKey& Value::asIntKeyMap()
{
    if (_type != Type::INT_KEY_MAP)
        return scratchContainer<ValueMapIntKey>(_type, "asIntKeyMap");
    return *_field.intKeyMapVal;
}

const ValueMapIntKey& Value::asIntKeyMap() const
{
    if (_type != Type::INT_KEY_MAP)
    {
        log("Value::asIntKeyMap: the value is of kind %s", typeName(_type));
        return ValueMapIntKeyNull;
    }
    return *_field.intKeyMapVal;
}

std::string Value::getDescription() const
{
    return "\n" + visit(*this, 0);
}

// Deletes through the union member named by the tag, then resets the tag, so a second call or the
// destructor finds nothing to free.
void Value::clear()
{
    switch (_type)
    {
    case Type::STRING:
        delete _field.strVal;
        break;
    case Type::VECTOR:
        delete _field.vectorVal;
        break;
    case Type::MAP:
        delete _field.mapVal;
        break;
    case Type::INT_KEY_MAP:
        delete _field.intKeyMapVal;
        break;
    default:
        break;
    }
    _field.doubleVal = 0.0;
    _type = Type::NONE;
}

// When the kind already matches, the old contents stay in place. Callers must therefore overwrite
// the payload afterwards, as the scalar assignments and install() do.
void Value::reset(Type type)
{
    if (_type == type)
        return;
    clear();
    switch (type)
    {
    case Type::STRING:
        _field.strVal = new std::string();
        break;
    case Type::VECTOR:
        _field.vectorVal = new ValueVector();
        break;
    case Type::MAP:
        _field.mapVal = new ValueMap();
        break;
    case Type::INT_KEY_MAP:
        _field.intKeyMapVal = new ValueMapIntKey();
        break;
    default:
        break;
    }
    // Set last, so that if an allocation above throws, the Value remains a valid kind none and
    // does not claim a payload it lacks.
    _type = type;
}

// After the swap the caller's local holds the previous contents, if the kind was the same, and
// destroys them when the assignment returns.
void Value::install(std::string& payload)
{
    reset(Type::STRING);
    _field.strVal->swap(payload);
}

void Value::install(ValueVector& payload)
{
    reset(Type::VECTOR);
    _field.vectorVal->swap(payload);
}

void Value::install(ValueMap& payload)
{
    reset(Type::MAP);
    _field.mapVal->swap(payload);
}

void Value::install(ValueMapIntKey& payload)
{
    reset(Type::INT_KEY_MAP);
    _field.intKeyMapVal->swap(payload);
}

std::string getTabs(int depth)
{
    return depth > 0 ? std::string(static_cast<size_t>(depth), '\t') : std::string();
}

namespace {

// Works on any range of first/second pairs, with keyText turning an entry into its label. A
// top-level vector holding integer 1 gives "[", then a tab and "0: 1", then "]", each on its own
// line.
template <typename Entries, typename KeyText>
std::string visitContainer(const Entries& entries, int depth, const char* open, const char* close, KeyText keyText)
{
    std::string text;
    // A nested container follows "key: " on its parent's line, so it needs a line break before its
    // opening bracket. At depth 0 there is no such line.
    if (depth > 0)
        text += "\n";
    text += getTabs(depth) + open + "\n";
    for (const auto& entry : entries)
        text += getTabs(depth + 1) + keyText(entry) + ": " + visit(entry.second, depth + 1);
    text += getTabs(depth) + close + "\n";
    return text;
}

} // namespace

std::string visit(const Value& v, int depth)
{
    switch (v.getType())
    {
    case Value::Type::VECTOR:
    {
        // Pairs each index with a reference, giving vector elements the same shape as map entries
        // without copying them. The references last only for this call, during which v is not
        // modified.
        std::vector<std::pair<size_t, const Value&>> indexed;
        const ValueVector& elements = v.asValueVector();
        indexed.reserve(elements.size());
        for (size_t i = 0; i < elements.size(); ++i)
            indexed.emplace_back(i, elements[i]);
        return visitContainer(indexed, depth, "[", "]",
                              [](const auto& entry) { return std::to_string(entry.first); });
    }
    // Entries appear in the unordered_map's iteration order, so two equal maps can produce
    // different dumps.
    case Value::Type::MAP:
        return visitContainer(v.asValueMap(), depth, "{", "}", [](const auto& entry) { return entry.first; });
    case Value::Type::INT_KEY_MAP:
        return visitContainer(v.asIntKeyMap(), depth, "{", "}",
                              [](const auto& entry) { return std::to_string(entry.first); });
    default:
        // Each leaf ends its own line. Kind none has empty text, so only the line break is
        // written.
        return v.asString() + "\n";
    }
}

} // namespace kiln
