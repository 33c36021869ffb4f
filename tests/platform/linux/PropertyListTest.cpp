/*
 * Checks PropertyList at two levels: trees of PropertyListObject, and the Value containers built
 * from them. The tree tests parse literal documents, serialize trees and write files, then read
 * the results back and compare them by kind and content. The Value tests cover a mapping that
 * loses information, since some kinds are dropped and some numbers come back as doubles. Failure
 * cases capture standard output, because the log lines, or their absence, are part of what is
 * checked. File tests work in their own temporary directories, so a directory listing shows
 * exactly what a write left behind.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/PropertyList.h"
#include "support/PlistReaders.h"
#include "support/TestHome.h"

using kiln::PropertyList;
using kiln::PropertyListObject;
using Kind = PropertyListObject::Kind;

namespace {

// Uses EXPECT because ASSERT macros return without a value and do not compile in a function that
// returns one. After a failed parse the caller therefore carries on with a default object.
PropertyListObject parseOrFail(const std::string& text)
{
    PropertyListObject root;
    EXPECT_TRUE(PropertyList::parse(text.data(), text.size(), &root, "test document")) << text;
    return root;
}

// Adds the XML declaration and the plist element, so that a case differs from a valid document
// only in its body.
std::string wrap(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// A directory that cannot be opened gives the same empty list as an empty one. Entries come in
// readdir order, which is unspecified, so comparing more than one name would need sorting first.
std::vector<std::string> listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

std::string readFile(const std::string& path)
{
    // Binary mode keeps the bytes as stored, for exact comparison. A file that cannot be opened
    // yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Structural equality, for round trips.
void expectSame(const PropertyListObject& a, const PropertyListObject& b, const std::string& where)
{
    // The kind has to match first, because the switch picks the field to compare from a alone. A
    // fatal failure returns from this call only; an enclosing call goes on with its next child.
    ASSERT_EQ(a.kind, b.kind) << where;
    switch (a.kind)
    {
    case Kind::String:
    case Kind::Date:
        EXPECT_EQ(a.text, b.text) << where;
        break;
    case Kind::Integer:
        EXPECT_EQ(a.integer, b.integer) << where;
        break;
    case Kind::Real:
        // Exact comparison is intended: the written digits must lead back to the identical double,
        // with no tolerance.
        EXPECT_EQ(a.real, b.real) << where;
        break;
    case Kind::Boolean:
        EXPECT_EQ(a.boolean, b.boolean) << where;
        break;
    case Kind::Data:
        EXPECT_EQ(a.bytes, b.bytes) << where;
        break;
    case Kind::Array:
        // Stops here on a length mismatch, since the loop below indexes b.items by the size of
        // a.items.
        ASSERT_EQ(a.items.size(), b.items.size()) << where;
        for (size_t i = 0; i < a.items.size(); ++i)
            expectSame(a.items[i], b.items[i], where + "[" + std::to_string(i) + "]");
        break;
    case Kind::Dictionary:
        // Entries are matched by key and not by position, because serialize writes keys sorted and
        // so may change their order.
        ASSERT_EQ(a.entries.size(), b.entries.size()) << where;
        for (const auto& entry : a.entries)
        {
            const PropertyListObject* other = b.find(entry.first);
            ASSERT_NE(other, nullptr) << where << "." << entry.first;
            expectSame(entry.second, *other, where + "." + entry.first);
        }
        break;
    }
}

} // namespace

TEST(PropertyList, readsEveryKindOfObject)
{
    // Whitespace is treated by kind: the string keeps its outer spaces, while the integer and the
    // base64 text have theirs ignored.
    const PropertyListObject root = parseOrFail(wrap(R"(<dict>
  <key>name</key><string>  Tom &amp; &lt;Jerry&gt; </string>
  <key>empty</key><string/>
  <key>count</key><integer> -42 </integer>
  <key>huge</key><integer>18446744073709551615</integer>
  <key>ratio</key><real>2.5e-1</real>
  <key>on</key><true/>
  <key>off</key><false/>
  <key>when</key><date>2024-01-02T03:04:05Z</date>
  <key>blob</key><data>
    AAEC
    /w==
  </data>
  <key>list</key><array><integer>1</integer><array/><dict/></array>
</dict>)"));

    ASSERT_EQ(root.kind, Kind::Dictionary);
    EXPECT_EQ(root.entries.size(), 10u);
    EXPECT_EQ(root.find("name")->text, "  Tom & <Jerry> ");
    EXPECT_EQ(root.find("empty")->text, "");
    EXPECT_EQ(root.find("count")->integer, -42);
    // 18446744073709551615 is 2^64 - 1, which does not fit a signed 64-bit field. Its bit pattern
    // is stored, reading as -1, and unsignedInteger tells it from a real -1. Code that uses
    // integer without looking at the flag would take the wrong value.
    EXPECT_EQ(root.find("huge")->integer, -1);
    EXPECT_TRUE(root.find("huge")->unsignedInteger);
    EXPECT_FALSE(root.find("count")->unsignedInteger);
    EXPECT_NE(PropertyList::serialize(root).find("<integer>18446744073709551615</integer>"), std::string::npos)
        << "written back as read, not as -1";
    EXPECT_EQ(root.find("ratio")->real, 0.25);
    EXPECT_TRUE(root.find("on")->boolean);
    EXPECT_EQ(root.find("off")->kind, Kind::Boolean);
    EXPECT_FALSE(root.find("off")->boolean);
    EXPECT_EQ(root.find("when")->kind, Kind::Date);
    // "AAEC" decodes to 0, 1, 2 and "/w==" to the single byte 255, across the line break between
    // them.
    EXPECT_EQ(root.find("blob")->bytes, (std::vector<unsigned char>{0, 1, 2, 255}));
    const PropertyListObject* list = root.find("list");
    ASSERT_EQ(list->items.size(), 3u);
    EXPECT_EQ(list->items[1].kind, Kind::Array);
    EXPECT_EQ(list->items[2].kind, Kind::Dictionary);
    EXPECT_EQ(root.find("missing"), nullptr);
}

TEST(PropertyList, aBareTopLevelObjectAndARepeatedKeyAreAccepted)
{
    // There is neither an XML declaration nor a plist element here; the dict is the document's
    // root.
    const PropertyListObject root = parseOrFail("<dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict>");
    // For a repeated key, find gives the last value.
    EXPECT_EQ(root.find("k")->integer, 2);
}

TEST(PropertyList, writtenDocumentsReadBackTheSame)
{
    PropertyListObject inner = PropertyListObject::makeDictionary();
    // "z" is added before "a" so that the check on sorted keys below cannot pass by insertion
    // order.
    inner.entries.emplace_back("z", PropertyListObject::makeString("last"));
    inner.entries.emplace_back("a", PropertyListObject::makeString("<&>\"'\ttab\nline"));
    PropertyListObject list = PropertyListObject::makeArray();
    // Chosen for the edges of number formatting: 0.1 has no exact binary form, 5e-324 is the
    // smallest positive double, and 3.0 must keep its Real kind instead of returning as an
    // Integer.
    for (double real : {0.1, -1e300, 5e-324, 3.0})
        list.items.push_back(PropertyListObject::makeReal(real));
    // The magnitude of INT64_MIN is one above INT64_MAX, so a parser that reads the digits as a
    // signed number and negates afterwards would overflow.
    list.items.push_back(PropertyListObject::makeInteger(INT64_MIN));
    list.items.push_back(PropertyListObject::makeBoolean(true));
    list.items.push_back(PropertyListObject::makeBoolean(false));
    const unsigned char bytes[] = {0, 0xfe, 0x7f, 'x', 'y'};
    list.items.push_back(PropertyListObject::makeData(bytes, sizeof(bytes)));
    // A null pointer is accepted together with length 0 and gives an empty Data object that
    // survives the round trip.
    list.items.push_back(PropertyListObject::makeData(nullptr, 0));
    list.items.push_back(PropertyListObject::makeString(""));
    list.items.push_back(PropertyListObject::makeString("grüße 日本"));
    PropertyListObject root = PropertyListObject::makeDictionary();
    root.entries.emplace_back("inner", inner);
    root.entries.emplace_back("list", list);
    root.entries.emplace_back("empty", PropertyListObject::makeArray());

    const std::string text = PropertyList::serialize(root);
    EXPECT_EQ(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0u);
    EXPECT_NE(text.find("<plist version=\"1.0\">"), std::string::npos);
    EXPECT_LT(text.find("<key>a</key>"), text.find("<key>z</key>")) << "keys are written sorted";
    expectSame(root, parseOrFail(text), "root");
}

TEST(PropertyList, floatsAreWrittenWithFloatDigitsAndReadBackAsDoubles)
{
    PropertyListObject root = PropertyListObject::makeArray();
    // Widened to double, 1.1f is about 1.10000002384. Writing the shortest digits that identify
    // the float gives "1.1", which reads back as the double 1.1 and not as the widened float. 1.5f
    // is exact in both types, so it returns unchanged.
    root.items.push_back(PropertyListObject::makeFloat(1.1f));
    root.items.push_back(PropertyListObject::makeFloat(1.5f));
    const std::string text = PropertyList::serialize(root);
    EXPECT_NE(text.find("<real>1.1</real>"), std::string::npos) << text;
    const PropertyListObject back = parseOrFail(text);
    EXPECT_EQ(back.items[0].real, 1.1);
    EXPECT_EQ(back.items[1].real, 1.5);
}

TEST(PropertyList, malformedDocumentsFailWithOneLogLine)
{
    // The cases cover empty or truncated input, a plist without an object, keys and values that do
    // not pair up, and bad content inside a known element. The 30-digit integer exceeds even the
    // unsigned 64-bit range, and "AA==AA" has base64 text after its padding. The unknown element
    // nested in the array shows that an error deep inside fails the whole document.
    const std::string cases[] = {
        "",
        "not xml at all",
        "<plist><dict><key>a</key>",
        "<plist/>",
        wrap("<dict><key>a</key></dict>"),
        wrap("<dict><string>no key</string></dict>"),
        wrap("<integer>12x</integer>"),
        wrap("<integer></integer>"),
        wrap("<integer>123456789012345678901234567890</integer>"),
        wrap("<real>abc</real>"),
        wrap("<data>@@@@</data>"),
        wrap("<data>AA==AA</data>"),
        wrap("<set/>"),
        wrap("<string>a<b/>c</string>"),
        wrap("<array><dict><key>k</key><unknown/></dict></array>"),
        [] {
            // These 400 nested arrays are well formed, and a bare top-level object is allowed, so
            // it is the depth alone that gets the document refused.
            std::string deep;
            for (int i = 0; i < 400; ++i)
                deep += "<array>";
            for (int i = 0; i < 400; ++i)
                deep += "</array>";
            return deep;
        }(),
    };
    for (const std::string& text : cases)
    {
        // The marker text shows that a failed parse leaves the caller's object alone and hands
        // over no half-built tree.
        PropertyListObject root = PropertyListObject::makeString("untouched");
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(PropertyList::parse(text.data(), text.size(), &root, "bad.plist")) << text.substr(0, 80);
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(root.text, "untouched");
        EXPECT_NE(output.find("bad.plist"), std::string::npos) << output;
        // The first newline must be the last character, which means one line. With empty output
        // both sides would equal npos, so the check for the file name above is what demands a line
        // at all.
        EXPECT_EQ(output.find('\n'), output.size() - 1) << "one line: " << output;
    }
}

TEST(PropertyList, writeFileReplacesTheTargetWholeAndLeavesNoTemporaryFile)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("plist-write");
    const std::string path = dir + "/out.plist";
    PropertyListObject first = PropertyListObject::makeArray();
    first.items.push_back(PropertyListObject::makeInteger(1));
    ASSERT_TRUE(PropertyList::writeFile(path, first));
    PropertyListObject second = PropertyListObject::makeDictionary();
    second.entries.emplace_back("k", PropertyListObject::makeString("v"));
    // Writes a different kind of root over an existing file, so leftovers of the first document
    // would show up in the comparison below.
    ASSERT_TRUE(PropertyList::writeFile(path, second));

    EXPECT_EQ(readFile(path), PropertyList::serialize(second));
    // The listing has a single name, so any temporary file used for the write has gone by the time
    // writeFile returns.
    EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"out.plist"});
    PropertyListObject back;
    ASSERT_TRUE(PropertyList::readFile(path, &back));
    EXPECT_EQ(back.find("k")->text, "v");
}

// Whatever a tree holds, its document is XML any reader takes: a text XML
// cannot hold goes as <data> of its bytes, and a key it cannot hold (no form
// keeps one) is refused by writeFile with one line.
TEST(PropertyList, textsXmlCannotHoldGoAsDataAndSuchKeysAreRefused)
{
    // In order: U+FFFF, an encoded surrogate, a byte that never occurs in UTF-8, a control
    // character, and NUL. The first literal is split because "cd" would otherwise be read as
    // further hex digits of the escape. NUL needs the counted constructor, since a plain literal
    // would end at it.
    const std::string texts[] = {"ab\xef\xbf\xbf" "cd", "\xed\xb0\x80", "\xff", "\x01", std::string(1, '\0')};
    PropertyListObject list = PropertyListObject::makeArray();
    for (const std::string& text : texts)
        list.items.push_back(PropertyListObject::makeString(text));
    PropertyListObject root = PropertyListObject::makeDictionary();
    root.entries.emplace_back("texts", list);
    const std::string document = PropertyList::serialize(root);
    EXPECT_EQ(kiln::testing::PlistReaders::characterFault(document), "") << document;
    const PropertyListObject back = parseOrFail(document);
    ASSERT_EQ(back.find("texts")->items.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        const PropertyListObject& item = back.find("texts")->items[i];
        EXPECT_EQ(item.kind, Kind::Data) << i;
        // The original bytes survive, but the kind does not: whoever reads such a text back has to
        // accept Data where a String was put in.
        EXPECT_EQ(std::string(item.bytes.begin(), item.bytes.end()), texts[i]) << i;
    }

    const std::string dir = kiln::testing::TestHome::makeTempDir("plist-keys");
    PropertyListObject inner = PropertyListObject::makeDictionary();
    // The key ends in U+FFFE and sits one dictionary below the root, so the check made by
    // writeFile has to descend into nested values.
    inner.entries.emplace_back("k\xef\xbf\xbe", PropertyListObject::makeInteger(1));
    root.entries.emplace_back("inner", inner);
    // serialize has no way to report the bad key, yet its output still contains only characters
    // XML allows. The refusal comes from writeFile.
    EXPECT_EQ(kiln::testing::PlistReaders::characterFault(PropertyList::serialize(root)), "");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(PropertyList::writeFile(dir + "/out.plist", root));
    // The key's bytes appear as \x escapes, which keeps the log line printable.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "PropertyList: not writing " + dir + "/out.plist: the key \"k\\xef\\xbf\\xbe\" holds what XML cannot\n");
    EXPECT_TRUE(listDirectory(dir).empty());
}

TEST(PropertyList, failedWritesAndMissingFilesReportFalse)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("plist-fail");
    // A directory occupies the target name, so a write to that path cannot replace it with a file.
    mkdir((dir + "/taken").c_str(), 0755);
    const PropertyListObject root = PropertyListObject::makeArray();

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(PropertyList::writeFile(dir + "/missing/out.plist", root));
    EXPECT_FALSE(PropertyList::writeFile(dir + "/taken", root));
    // An empty path must fail like the others and not create a file somewhere else.
    EXPECT_FALSE(PropertyList::writeFile("", root));
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find(dir + "/missing/out.plist"), std::string::npos) << output;
    EXPECT_NE(output.find(dir + "/taken"), std::string::npos) << output;
    // Neither failed write leaves a temporary file next to its target, and the next check shows
    // none was put inside the directory either.
    EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"taken"});
    EXPECT_TRUE(listDirectory(dir + "/taken").empty());

    // Reading what is not there is an ordinary miss: no log line.
    PropertyListObject out;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(PropertyList::readFile(dir + "/absent.plist", &out));
    // A directory in place of the file counts as the same silent miss as an absent file.
    EXPECT_FALSE(PropertyList::readFile(dir + "/taken", &out));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(PropertyListValues, readingFollowsTheMappingTable)
{
    const std::string text = wrap(R"(<dict>
  <key>int</key><integer>5</integer>
  <key>real</key><real>2.5</real>
  <key>flag</key><true/>
  <key>name</key><string>circuit</string>
  <key>when</key><date>2024-01-02T03:04:05Z</date>
  <key>wide</key><integer>4294967297</integer>
  <key>above</key><integer>2147483648</integer>
  <key>below</key><integer>-2147483649</integer>
  <key>top</key><integer>2147483647</integer>
  <key>huge</key><integer>18446744073709551615</integer>
  <key>list</key><array><data>AA==</data><integer>1</integer><date>2024-01-02T03:04:05Z</date><false/></array>
  <key>nested</key><dict><key>blob</key><data>AA==</data><key>x</key><real>-0.5</real></dict>
</dict>)");
    const kiln::ValueMap map = PropertyList::parseValueMap(text.data(), text.size());

    // The document has twelve keys. The date has no counterpart among the Value types, so its key
    // is left out instead of being stored with an empty value.
    EXPECT_EQ(map.size(), 11u);
    EXPECT_EQ(map.count("when"), 0u);
    const struct
    {
        const char* key;
        kiln::Value::Type type;
    } kinds[] = {
        {"int", kiln::Value::Type::INTEGER}, {"real", kiln::Value::Type::DOUBLE}, {"flag", kiln::Value::Type::BOOLEAN},
        {"name", kiln::Value::Type::STRING}, {"list", kiln::Value::Type::VECTOR},  {"nested", kiln::Value::Type::MAP},
    };
    for (const auto& k : kinds)
    {
        ASSERT_EQ(map.count(k.key), 1u) << k.key;
        EXPECT_EQ(map.at(k.key).getType(), k.type) << k.key;
    }
    EXPECT_EQ(map.at("int").asInt(), 5);
    EXPECT_EQ(map.at("real").asDouble(), 2.5);
    EXPECT_TRUE(map.at("flag").asBool());
    EXPECT_EQ(map.at("name").asString(), "circuit");
    EXPECT_EQ(map.at("top").getType(), kiln::Value::Type::INTEGER);
    EXPECT_EQ(map.at("top").asInt(), 2147483647);
    // Integers beyond the int range are kept as doubles, never wrapped.
    const struct
    {
        const char* key;
        // The first three lie just outside a 32-bit range: 4294967297 is 2^32 + 1 and would wrap
        // to 1, while the next two are one past either end of int. The last has no exact double
        // and rounds to 2^64, the same as the literal here; going through the signed field would
        // give -1.
        double value;
    } wide[] = {{"wide", 4294967297.0}, {"above", 2147483648.0}, {"below", -2147483649.0},
                {"huge", 18446744073709551615.0}};
    for (const auto& w : wide)
    {
        EXPECT_EQ(map.at(w.key).getType(), kiln::Value::Type::DOUBLE) << w.key;
        EXPECT_EQ(map.at(w.key).asDouble(), w.value) << w.key;
    }
    // Data and date elements are dropped from arrays as well, and the rest close up: the integer
    // moves from index 1 to 0 and the boolean from 3 to 1. Indices in the file therefore need not
    // match those in the vector.
    const kiln::ValueVector& list = map.at("list").asValueVector();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].getType(), kiln::Value::Type::INTEGER);
    EXPECT_EQ(list[1].getType(), kiln::Value::Type::BOOLEAN);
    const kiln::ValueMap& nested = map.at("nested").asValueMap();
    // Only "x" remains, as "blob" is dropped by the same rule inside a nested dictionary.
    EXPECT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested.at("x").asDouble(), -0.5);
}

TEST(PropertyListValues, writtenValuesReadBackByTheMappingTable)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("plist-values");
    kiln::ValueMap inner;
    // Of the four entries only this one is kept, and it returns as DOUBLE because the file has a
    // single kind of real. The empty value, the unsigned char and the map with int keys are not
    // written.
    inner["float"] = kiln::Value(1.5f);
    inner["none"] = kiln::Value();
    inner["byte"] = kiln::Value(static_cast<unsigned char>(7));
    inner["intKeys"] = kiln::Value(kiln::ValueMapIntKey{{1, kiln::Value(1)}});
    // The empty value at index 1 is skipped on writing, so "two" comes back at index 1 instead of
    // 2 and the vector has four elements.
    kiln::ValueVector list{kiln::Value(1), kiln::Value(), kiln::Value("two"), kiln::Value(3.25), kiln::Value(false)};
    kiln::ValueMap map;
    map["inner"] = kiln::Value(inner);
    map["list"] = kiln::Value(list);
    map["text"] = kiln::Value("a & b");

    ASSERT_TRUE(PropertyList::writeValueMap(map, dir + "/map.plist"));
    const kiln::ValueMap back = PropertyList::readValueMap(dir + "/map.plist");
    ASSERT_EQ(back.size(), 3u);
    const kiln::ValueMap& backInner = back.at("inner").asValueMap();
    ASSERT_EQ(backInner.size(), 1u);
    EXPECT_EQ(backInner.at("float").getType(), kiln::Value::Type::DOUBLE);
    EXPECT_EQ(backInner.at("float").asDouble(), 1.5);
    const kiln::ValueVector& backList = back.at("list").asValueVector();
    ASSERT_EQ(backList.size(), 4u);
    EXPECT_EQ(backList[0].asInt(), 1);
    EXPECT_EQ(backList[1].asString(), "two");
    EXPECT_EQ(backList[2].asDouble(), 3.25);
    EXPECT_EQ(backList[3].getType(), kiln::Value::Type::BOOLEAN);
    EXPECT_EQ(back.at("text").asString(), "a & b");

    ASSERT_TRUE(PropertyList::writeValueVector(list, dir + "/list.plist"));
    EXPECT_EQ(PropertyList::readValueVector(dir + "/list.plist").size(), 4u);
}

TEST(PropertyListValues, theWrongTopLevelKindGivesAnEmptyContainer)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("plist-kinds");
    ASSERT_TRUE(PropertyList::writeValueVector({kiln::Value(1)}, dir + "/list.plist"));
    ASSERT_TRUE(PropertyList::writeValueMap({{"k", kiln::Value(1)}}, dir + "/map.plist"));

    ::testing::internal::CaptureStdout();
    // The file parses, but its root is an array. The caller gets an empty map, the same result as
    // for an empty dictionary, and only the log line naming the file tells the two apart.
    EXPECT_TRUE(PropertyList::readValueMap(dir + "/list.plist").empty());
    EXPECT_TRUE(PropertyList::readValueVector(dir + "/map.plist").empty());
    const std::string logged = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("list.plist"), std::string::npos) << logged;
    EXPECT_NE(logged.find("map.plist"), std::string::npos) << logged;

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(PropertyList::readValueMap(dir + "/absent.plist").empty());
    EXPECT_TRUE(PropertyList::parseValueMap("junk", 4).empty());
    // A null buffer of length 0 is valid input and gives an empty map. The log text is captured
    // here just to keep it out of the test output, without checking it.
    EXPECT_TRUE(PropertyList::parseValueMap(nullptr, 0).empty());
    ::testing::internal::GetCapturedStdout();
}
