/*
 * Covers the variant value type: which kind each constructor and assignment gives, how kinds
 * convert and compare, and who owns the container behind a value. Scalar behaviour is checked
 * through tables of cases. The ownership tests instead compare addresses of the stored container,
 * which shows whether an operation kept, took over or replaced it. The assignment tests also use
 * sources that live inside their own target, where the order of reading and freeing matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/Data.h"
#include "base/Value.h"

using kiln::Value;
using kiln::ValueMap;
using kiln::ValueMapIntKey;
using kiln::ValueVector;

namespace {

// Read during static initialisation: the shared empty constants must
// already be usable then, whatever order the files are initialised in.
const bool g_nullsUsableAtStart = Value::Null.isNull() && kiln::ValueVectorNull.empty() &&
                                  kiln::ValueMapNull.empty() && kiln::ValueMapIntKeyNull.empty() &&
                                  kiln::Data::Null.isNull();

} // namespace

TEST(Value, sharedEmptyConstantsAreReadyDuringStaticInitialisation)
{
    EXPECT_TRUE(g_nullsUsableAtStart);
    // The constant and the function must name one and the same object, since callers may compare
    // addresses.
    EXPECT_EQ(&kiln::ValueMapNull, &kiln::valueMapNull());
}

TEST(Value, constructionGivesKindAndPayload)
{
    EXPECT_EQ(Value().getType(), Value::Type::NONE);
    EXPECT_TRUE(Value().isNull());
    // Without the cast the literal would be an int and pick the integer constructor.
    EXPECT_EQ(Value(static_cast<unsigned char>(7)).getType(), Value::Type::BYTE);
    EXPECT_EQ(Value(7).getType(), Value::Type::INTEGER);
    EXPECT_EQ(Value(7.0f).getType(), Value::Type::FLOAT);
    EXPECT_EQ(Value(7.0).getType(), Value::Type::DOUBLE);
    EXPECT_EQ(Value(true).getType(), Value::Type::BOOLEAN);
    EXPECT_EQ(Value(std::string("s")).getType(), Value::Type::STRING);
    EXPECT_EQ(Value(ValueVector()).getType(), Value::Type::VECTOR);
    EXPECT_EQ(Value(ValueMap()).getType(), Value::Type::MAP);
    EXPECT_EQ(Value(ValueMapIntKey()).getType(), Value::Type::INT_KEY_MAP);

    // A null C string becomes an empty string, not a value of kind NONE.
    Value fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(fromNull.getType(), Value::Type::STRING);
    EXPECT_EQ(fromNull.asString(), "");
}

TEST(Value, containerConstructionCopiesOrMoves)
{
    ValueVector elements{Value(1), Value("two")};
    Value copied(elements);
    EXPECT_EQ(elements.size(), 2u);
    // The non-const getter returns a reference to the stored vector, so this writes into the copy
    // itself.
    copied.asValueVector()[0] = 5;
    EXPECT_EQ(elements[0].asInt(), 1) << "copies are deep";

    Value moved(std::move(elements));
    // The container's contents were taken over, not copied, so the source is left empty.
    EXPECT_TRUE(elements.empty());
    ASSERT_EQ(moved.asValueVector().size(), 2u);
    EXPECT_EQ(moved.asValueVector()[1].asString(), "two");

    ValueMap entries{{"k", Value(3)}};
    Value movedMap(std::move(entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(movedMap.asValueMap().at("k").asInt(), 3);

    Value outer(ValueMap{{"inner", movedMap}});
    Value deep(outer);
    // Changes the innermost map two levels down; the original keeps its 3 only if nested
    // containers were copied as well.
    deep.asValueMap()["inner"].asValueMap()["k"] = 4;
    EXPECT_EQ(outer.asValueMap().at("inner").asValueMap().at("k").asInt(), 3);
}

TEST(Value, scalarConversions)
{
    struct Case
    {
        const char* name;
        Value value;
        unsigned char byte;
        int integer;
        float single;
        double wide;
        bool boolean;
    };
    // Bytes keep the low eight bits of the integer: 300 - 256 = 44, -1 gives 255, and -3.99
    // truncates to -3 and then gives 253. Strings are parsed with at most seven decimals, so
    // 1.123456789 reads as 1.1234567. Containers and NONE convert to zero and false, even when the
    // container has elements.
    const Case cases[] = {
        {"none", Value(), 0, 0, 0.0f, 0.0, false},
        {"byte 65", Value(static_cast<unsigned char>(65)), 65, 65, 65.0f, 65.0, true},
        {"integer 300", Value(300), 44, 300, 300.0f, 300.0, true},
        {"integer -1", Value(-1), 255, -1, -1.0f, -1.0, true},
        {"float 3.99", Value(3.99f), 3, 3, 3.99f, static_cast<double>(3.99f), true},
        {"double -3.99", Value(-3.99), 253, -3, -3.99f, -3.99, true},
        {"double 0", Value(0.0), 0, 0, 0.0f, 0.0, false},
        {"boolean true", Value(true), 1, 1, 1.0f, 1.0, true},
        {"string 3.99", Value("3.99"), 3, 3, 3.99f, 3.99, true},
        {"string 300", Value("300"), 44, 300, 300.0f, 300.0, true},
        {"string 1.123456789", Value("1.123456789"), 1, 1, 1.1234567f, 1.1234567, true},
        {"vector", Value(ValueVector{Value(1)}), 0, 0, 0.0f, 0.0, false},
        {"map", Value(ValueMap{{"a", Value(1)}}), 0, 0, 0.0f, 0.0, false},
        {"int-key map", Value(ValueMapIntKey{{1, Value(1)}}), 0, 0, 0.0f, 0.0, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.value.asByte(), c.byte) << c.name;
        EXPECT_EQ(c.value.asInt(), c.integer) << c.name;
        EXPECT_FLOAT_EQ(c.value.asFloat(), c.single) << c.name;
        EXPECT_DOUBLE_EQ(c.value.asDouble(), c.wide) << c.name;
        EXPECT_EQ(c.value.asBool(), c.boolean) << c.name;
    }
}

TEST(Value, stringTruthIsOnlyZeroAndFalse)
{
    // The text is compared exactly, case included. The empty string and "00" are therefore true,
    // although both would read as the number zero.
    const std::pair<const char*, bool> cases[] = {
        {"false", false}, {"0", false}, {"False", true}, {"FALSE", true},
        {"", true},       {"no", true}, {"00", true},    {"1", true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Value(text).asBool(), expected) << '"' << text << '"';
}

TEST(Value, asStringOfEachKind)
{
    // A byte becomes the character with that code, so 65 is "A" and 0 is a string of length one
    // holding NUL, not an empty one. Floats print seven decimals and doubles sixteen; containers
    // give an empty string.
    const std::pair<Value, std::string> cases[] = {
        {Value(), ""},
        {Value(static_cast<unsigned char>(65)), "A"},
        {Value(static_cast<unsigned char>(0)), std::string(1, '\0')},
        {Value(-42), "-42"},
        {Value(1.5f), "1.5000000"},
        {Value(0.1f), "0.1000000"},
        {Value(1.5), "1.5000000000000000"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value("text"), "text"},
        {Value(ValueVector{Value(1)}), ""},
        {Value(ValueMap{{"a", Value(1)}}), ""},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(value.asString(), expected) << value.getDescription();
}

TEST(Value, outOfRangeFloatsConvertWithoutUndefinedBehaviour)
{
    // Values that do not fit, and NaN, give the smallest int on every platform.
    EXPECT_EQ(Value(1e20f).asInt(), std::numeric_limits<int>::min());
    EXPECT_EQ(Value(std::nan("")).asInt(), std::numeric_limits<int>::min());
    EXPECT_EQ(Value(-2147483648.0).asInt(), std::numeric_limits<int>::min());
    // Slightly above the largest int, yet still in range, because the fraction is dropped first.
    EXPECT_EQ(Value(2147483647.5).asInt(), 2147483647);
}

TEST(Value, equality)
{
    struct Case
    {
        const char* name;
        Value left;
        Value right;
        bool equal;
    };
    // Kinds must match before contents are compared, so integer 1 is not float 1.0 and two empty
    // maps with different key types differ. Floats and doubles are both equal within a tolerance
    // between 1e-7 and 2e-7. Strings compare by full length, past an embedded NUL, and maps
    // regardless of the order of insertion.
    const Case cases[] = {
        {"none", Value(), Value(), true},
        {"floats within epsilon", Value(0.1f), Value(0.1f + 1e-8f), true},
        {"floats apart", Value(0.1f), Value(0.1001f), false},
        {"doubles within epsilon", Value(1.0), Value(1.0 + 1e-7), true},
        {"doubles apart", Value(1.0), Value(1.0 + 2e-7), false},
        {"NaN", Value(std::nanf("")), Value(std::nanf("")), false},
        {"integer and float", Value(1), Value(1.0f), false},
        {"bytes", Value(static_cast<unsigned char>(3)), Value(static_cast<unsigned char>(3)), true},
        {"booleans", Value(true), Value(false), false},
        {"strings", Value("abc"), Value(std::string("abc")), true},
        {"strings with NUL", Value(std::string("a\0b", 3)), Value(std::string("a\0c", 3)), false},
        {"vectors of different length", Value(ValueVector{Value(1), Value(2)}),
         Value(ValueVector{Value(1), Value(2), Value(3)}), false},
        {"equal vectors", Value(ValueVector{Value(1), Value(2)}), Value(ValueVector{Value(1), Value(2)}), true},
        {"vectors differing late", Value(ValueVector{Value(1), Value(2)}), Value(ValueVector{Value(1), Value(3)}),
         false},
        {"map subset", Value(ValueMap{{"a", Value(1)}}), Value(ValueMap{{"a", Value(1)}, {"b", Value(2)}}), false},
        {"empty map and a filled one", Value(ValueMap()), Value(ValueMap{{"a", Value(1)}}), false},
        {"equal maps", Value(ValueMap{{"a", Value(1)}, {"b", Value(2)}}),
         Value(ValueMap{{"b", Value(2)}, {"a", Value(1)}}), true},
        {"empty maps", Value(ValueMap()), Value(ValueMap()), true},
        {"map value differs", Value(ValueMap{{"a", Value(1)}}), Value(ValueMap{{"a", Value(2)}}), false},
        {"same size, other keys", Value(ValueMap{{"a", Value(1)}}), Value(ValueMap{{"b", Value(1)}}), false},
        {"int-key subset", Value(ValueMapIntKey{{1, Value("x")}}),
         Value(ValueMapIntKey{{1, Value("x")}, {2, Value("y")}}), false},
        {"equal int-key maps", Value(ValueMapIntKey{{1, Value("x")}, {2, Value("y")}}),
         Value(ValueMapIntKey{{2, Value("y")}, {1, Value("x")}}), true},
        {"map and int-key map", Value(ValueMap()), Value(ValueMapIntKey()), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.left == c.right, c.equal) << c.name;
        // Run both ways round because a comparison that walks only one side would call a subset
        // equal to the larger map.
        EXPECT_EQ(c.right == c.left, c.equal) << c.name << ", reversed";
        EXPECT_EQ(c.left != c.right, !c.equal) << c.name;
    }

    Value nan(std::nan(""));
    // Identity is decided before contents, which is why this differs from the table's case with
    // two separate NaN values.
    EXPECT_TRUE(nan == nan) << "the same object is equal to itself";
}

TEST(Value, selfAssignmentAndMoves)
{
    Value map(ValueMap{{"a", Value(1)}});
    // The address of the stored map tells whether later steps keep this very object or build
    // another.
    ValueMap* held = &map.asValueMap();
    Value& alias = map;
    // Freeing the old contents before reading the source would destroy the map, as both are the
    // same object here.
    map = alias;
    EXPECT_EQ(&map.asValueMap(), held);
    map = std::move(alias);
    EXPECT_EQ(&map.asValueMap(), held);
    EXPECT_EQ(map.asValueMap().at("a").asInt(), 1);

    Value target(std::move(map));
    // A moved-from value is reset to NONE, so the map has one owner and is freed once.
    EXPECT_TRUE(map.isNull());
    EXPECT_EQ(&target.asValueMap(), held) << "a move takes the heap object over";

    Value assigned("previous");
    // The target holds a string of its own, which has to be released before the map's pointer is
    // taken over.
    assigned = std::move(target);
    EXPECT_TRUE(target.isNull());
    EXPECT_EQ(&assigned.asValueMap(), held);
}

TEST(Value, assignmentSwitchesOrReusesTheHeapObject)
{
    Value value(ValueMap{{"a", Value(1)}});
    ValueMap* held = &value.asValueMap();

    value = ValueMap{{"b", Value(2)}};
    EXPECT_EQ(&value.asValueMap(), held) << "a map assigned over a map reuses it";
    // Reuse replaces the contents; the old entries are not merged with the new ones.
    EXPECT_EQ(value.asValueMap().count("a"), 0u);

    Value other(ValueMap{{"c", Value(3)}});
    // Copying from another value of the same kind also fills the existing map, so a reference
    // taken earlier still points to the live object.
    value = other;
    EXPECT_EQ(&value.asValueMap(), held);
    EXPECT_EQ(value.asValueMap().at("c").asInt(), 3);

    // The map is freed here; the sanitizer build's leak checker would see it otherwise.
    value = 5;
    EXPECT_EQ(value.getType(), Value::Type::INTEGER);
    EXPECT_EQ(value.asInt(), 5);

    // Follows the constructor: a null pointer gives an empty string and does not clear the value.
    value = static_cast<const char*>(nullptr);
    EXPECT_EQ(value.getType(), Value::Type::STRING);
    EXPECT_EQ(value.asString(), "");
    value = 2.5f;
    EXPECT_EQ(value.getType(), Value::Type::FLOAT);
    value.clear();
    EXPECT_TRUE(value.isNull());
}

TEST(Value, assignmentFromItsOwnContents)
{
    // The source lives inside the target's container, which the assignment
    // replaces; the sanitizer build catches any read after that is freed.
    const Value pair(ValueVector{Value(1), Value(2)});
    struct Case
    {
        const char* name;
        Value start;
        // A plain function pointer is enough, since none of the lambdas captures anything.
        void (*assign)(Value&);
        Value expected;
    };
    // In the first case the vector [7] is assigned its own element and must become 7, so the
    // element has to be taken out before the vector is freed. The nested cases do the same with a
    // whole container, and the last one moves a value's own vector onto itself, which must leave
    // it as it was.
    const Case cases[] = {
        {"element by copy", Value(ValueVector{Value(7)}), [](Value& v) { v = v.asValueVector()[0]; }, Value(7)},
        {"element by move", Value(ValueVector{Value("s")}), [](Value& v) { v = std::move(v.asValueVector()[0]); },
         Value("s")},
        {"vector element of a vector", Value(ValueVector{pair, Value(3)}),
         [](Value& v) { v = v.asValueVector()[0]; }, pair},
        {"nested container by copy", Value(ValueVector{pair}),
         [](Value& v) { v = v.asValueVector()[0].asValueVector(); }, pair},
        {"nested container by move", Value(ValueMap{{"k", pair}}),
         [](Value& v) { v = std::move(v.asValueMap()["k"].asValueVector()); }, pair},
        {"map entry", Value(ValueMap{{"m", Value(ValueMap{{"a", Value(1)}})}}),
         [](Value& v) { v = v.asValueMap()["m"]; }, Value(ValueMap{{"a", Value(1)}})},
        {"int-key map entry by move", Value(ValueMapIntKey{{1, Value(2.5)}}),
         [](Value& v) { v = std::move(v.asIntKeyMap()[1]); }, Value(2.5)},
        {"own container by move", Value(ValueVector{Value(4)}),
         [](Value& v) { v = std::move(v.asValueVector()); }, Value(ValueVector{Value(4)})},
    };
    for (const Case& c : cases)
    {
        // Works on a copy, because the table is const and the assignment changes its target.
        Value value = c.start;
        c.assign(value);
        EXPECT_EQ(value, c.expected) << c.name;
        EXPECT_EQ(c.expected, value) << c.name;
    }
}

TEST(Value, containerOfAnotherKindIsEmptyAndLogged)
{
    const Value number(3);
    // The const getters return the shared empty constants themselves, so the addresses match and
    // nothing is allocated.
    EXPECT_EQ(&number.asValueMap(), &kiln::ValueMapNull);
    EXPECT_EQ(&number.asValueVector(), &kiln::ValueVectorNull);
    EXPECT_EQ(&number.asIntKeyMap(), &kiln::ValueMapIntKeyNull);

    Value text("not a vector");
    // The non-const getter must return something writable, so it hands out a scratch container.
    // That is emptied again by the next request, and the element pushed here is gone on the
    // following line.
    text.asValueVector().push_back(Value(1));
    EXPECT_TRUE(text.asValueVector().empty()) << "writes to the scratch container are not kept";
    EXPECT_EQ(text.asString(), "not a vector");
}

TEST(Value, description)
{
    // A scalar's text stands between two line breaks; for NONE that text is empty.
    EXPECT_EQ(Value().getDescription(), "\n\n");
    EXPECT_EQ(Value(ValueVector()).getDescription(), "\n[\n]\n");
    // The maps in this test hold one entry at each level, so the expected text does not depend on
    // iteration order.
    EXPECT_EQ(Value(ValueMap{{"a", Value(1)}}).getDescription(), "\n{\n\ta: 1\n}\n");
    EXPECT_EQ(Value(ValueVector{Value("x"), Value(true)}).getDescription(), "\n[\n\t0: x\n\t1: true\n]\n");
    EXPECT_EQ(Value(ValueMapIntKey{{7, Value(2)}}).getDescription(), "\n{\n\t7: 2\n}\n");

    Value nested(ValueMap{{"m", Value(ValueMap{{"a", Value(1)}})}});
    // A nested container starts on a new line after its key and is indented one tab deeper, braces
    // included.
    EXPECT_EQ(nested.getDescription(), "\n{\n\tm: \n\t{\n\t\ta: 1\n\t}\n}\n");

    EXPECT_EQ(kiln::getTabs(3), "\t\t\t");
    EXPECT_EQ(kiln::getTabs(0), "");
    // A negative depth counts as zero.
    EXPECT_EQ(kiln::getTabs(-2), "");
}
