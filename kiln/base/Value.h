#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace kiln {

class Value;

typedef std::vector<Value> ValueVector;
typedef std::unordered_map<std::string, Value> ValueMap;
typedef std::unordered_map<int, Value> ValueMapIntKey;

// A tagged variant: one byte, integer, float, double, boolean, string or
// container of further Values. Strings and containers live on the heap and
// are owned by the Value alone; copies are deep.
class Value
{
public:
    // A shared Value of kind none. Constant-initialised, so it is usable
    // from any static initialiser.
    static const Value Null;

    enum class Type
    {
        NONE = 0,
        BYTE,
        INTEGER,
        FLOAT,
        DOUBLE,
        BOOLEAN,
        STRING,
        VECTOR,
        MAP,
        INT_KEY_MAP
    };

    constexpr Value() noexcept : _field{}, _type(Type::NONE) {}
    explicit Value(unsigned char v);
    explicit Value(int v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(bool v);
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    explicit Value(const ValueVector& v);
    explicit Value(ValueVector&& v);
    explicit Value(const ValueMap& v);
    explicit Value(ValueMap&& v);
    explicit Value(const ValueMapIntKey& v);
    explicit Value(ValueMapIntKey&& v);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    Value& operator=(unsigned char v);
    Value& operator=(int v);
    Value& operator=(float v);
    Value& operator=(double v);
    Value& operator=(bool v);
    Value& operator=(const char* v);
    Value& operator=(const std::string& v);
    Value& operator=(const ValueVector& v);
    Value& operator=(ValueVector&& v);
    Value& operator=(const ValueMap& v);
    Value& operator=(ValueMap&& v);
    Value& operator=(const ValueMapIntKey& v);
    Value& operator=(ValueMapIntKey&& v);

    // Maps compare one-sidedly: every entry of this map must be present and
    // equal in the other; the other's extra keys are not looked at.
    bool operator==(const Value& v) const;
    bool operator==(const Value& v);
    bool operator!=(const Value& v) const;
    bool operator!=(const Value& v);

    unsigned char asByte() const;
    int asInt() const;
    float asFloat() const;
    double asDouble() const;
    // A string is false only when it is exactly "0" or "false".
    bool asBool() const;
    std::string asString() const;

    // The held container. Asking a Value of another kind is a caller error:
    // it is logged, and the const forms give the shared empty container, the
    // others an empty scratch container whose contents are not kept.
    ValueVector& asValueVector();
    const ValueVector& asValueVector() const;
    ValueMap& asValueMap();
    const ValueMap& asValueMap() const;
    ValueMapIntKey& asIntKeyMap();
    const ValueMapIntKey& asIntKeyMap() const;

    bool isNull() const { return _type == Type::NONE; }
    Type getType() const { return _type; }

    // A newline followed by the dump of visit(*this, 0).
    std::string getDescription() const;

    // Frees the held string or container and leaves kind none.
    void clear();

private:
    // Makes this Value hold an empty payload of the kind; keeps the heap
    // object when the kind is already the same.
    void reset(Type type);
    // Swap a prepared payload into the held heap object. The payload is
    // built before anything of this Value is freed, because the source of an
    // assignment may live inside this Value's own container.
    void install(std::string& payload);
    void install(ValueVector& payload);
    void install(ValueMap& payload);
    void install(ValueMapIntKey& payload);

    union
    {
        double doubleVal;
        unsigned char byteVal;
        int intVal;
        float floatVal;
        bool boolVal;
        std::string* strVal;
        ValueVector* vectorVal;
        ValueMap* mapVal;
        ValueMapIntKey* intKeyMapVal;
    } _field;

    Type _type;
};

// The shared empty containers, returned where a lookup finds nothing. They
// are created on first use and never destroyed, so they are valid during any
// static initialisation or exit.
const ValueVector& valueVectorNull();
const ValueMap& valueMapNull();
const ValueMapIntKey& valueMapIntKeyNull();

// Inline variables defined here are initialised before the statics of every
// file that includes this header.
inline const ValueVector& ValueVectorNull = valueVectorNull();
inline const ValueMap& ValueMapNull = valueMapNull();
inline const ValueMapIntKey& ValueMapIntKeyNull = valueMapIntKeyNull();

// n tab characters; empty for n <= 0.
std::string getTabs(int depth);
// The dump of a value nested depth levels deep, as used by getDescription.
std::string visit(const Value& v, int depth);

} // namespace kiln
