#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "base/Data.h"

using kiln::Data;

namespace {

Data makeData(const std::string& text)
{
    Data data;
    data.copy(reinterpret_cast<const unsigned char*>(text.data()), static_cast<ssize_t>(text.size()));
    return data;
}

std::string contents(const Data& data)
{
    return std::string(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

} // namespace

TEST(Data, copiesAreIndependentAndEmptyCopiesStayNull)
{
    Data original = makeData("kiln");
    Data copied(original);
    ASSERT_NE(copied.getBytes(), original.getBytes());
    copied.getBytes()[0] = 'K';
    EXPECT_EQ(contents(original), "kiln");
    EXPECT_EQ(contents(copied), "Kiln");

    Data assigned = makeData("old");
    assigned = original;
    EXPECT_EQ(contents(assigned), "kiln");

    Data empty;
    Data fromEmpty(empty);
    EXPECT_TRUE(fromEmpty.isNull());
    EXPECT_EQ(fromEmpty.getBytes(), nullptr);
    assigned = empty;
    EXPECT_TRUE(assigned.isNull());
    EXPECT_EQ(assigned.getSize(), 0);
    EXPECT_TRUE(Data::Null.isNull());
}

TEST(Data, copyOfNothingLeavesItEmpty)
{
    const unsigned char bytes[] = {1, 2, 3};
    const std::pair<const unsigned char*, ssize_t> cases[] = {
        {bytes, 0}, {bytes, -5}, {nullptr, 3},
    };
    for (const auto& [source, size] : cases)
    {
        Data data = makeData("held");
        data.copy(source, size);
        EXPECT_TRUE(data.isNull()) << "size " << size;
        EXPECT_EQ(data.getBytes(), nullptr);
        EXPECT_EQ(data.getSize(), 0);
    }
}

TEST(Data, copyFromItsOwnBytes)
{
    Data whole = makeData("a buffer that copies itself");
    whole.copy(whole.getBytes(), whole.getSize());
    EXPECT_EQ(contents(whole), "a buffer that copies itself");

    Data part = makeData("0123456789");
    part.copy(part.getBytes() + 3, 4);
    EXPECT_EQ(contents(part), "3456");
}

TEST(Data, movesHandTheBufferOver)
{
    Data source = makeData("moved");
    unsigned char* buffer = source.getBytes();

    Data constructed(std::move(source));
    EXPECT_EQ(constructed.getBytes(), buffer);
    EXPECT_EQ(constructed.getSize(), 5);
    EXPECT_TRUE(source.isNull());
    EXPECT_EQ(source.getBytes(), nullptr);

    // The target's former buffer is freed (the leak checker of the sanitizer build sees it).
    Data target = makeData("previous");
    target = std::move(constructed);
    EXPECT_EQ(target.getBytes(), buffer);
    EXPECT_EQ(contents(target), "moved");
    EXPECT_TRUE(constructed.isNull());
}

TEST(Data, selfAssignmentKeepsBytes)
{
    Data data = makeData("self");
    unsigned char* buffer = data.getBytes();
    Data& alias = data;
    data = alias;
    EXPECT_EQ(data.getBytes(), buffer);
    EXPECT_EQ(contents(data), "self");
    data = std::move(alias);
    EXPECT_EQ(data.getBytes(), buffer);
    EXPECT_EQ(contents(data), "self");
}

TEST(Data, fastSetAdoptsTheBuffer)
{
    auto* buffer = static_cast<unsigned char*>(std::malloc(10));
    std::memset(buffer, 7, 10);
    {
        Data data;
        data.fastSet(buffer, 10);
        EXPECT_EQ(data.getSize(), 10);
        EXPECT_EQ(data.getBytes(), buffer);
        EXPECT_FALSE(data.isNull());
    }
    // Destroying the Data freed the buffer; a second free would be caught by the sanitizer build.

    Data cleared;
    cleared.fastSet(static_cast<unsigned char*>(std::malloc(4)), 4);
    cleared.clear();
    EXPECT_TRUE(cleared.isNull());
}
