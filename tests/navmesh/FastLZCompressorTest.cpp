/*
 * Tests the FastLZ codec in two ways: inputs sent through compress and back, and hand-written
 * blocks given straight to decompressBlock, which reach cases the compressor need not produce.
 * Bytes placed just past the stated capacity reveal overruns, and fixed seeds give the same noise
 * on every run.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <DetourStatus.h>

#include "navmesh/FastLZCompressor.h"

using kiln::FastLZCompressor;

namespace {

// Returns what decompress gave back, cut to the size it reported, so a wrong length fails the
// caller's comparison too.
std::vector<unsigned char> roundTrip(const std::vector<unsigned char>& input)
{
    FastLZCompressor codec;
    // The 16 spare bytes matter for tiny inputs: the five percent truncates to nothing below 20
    // bytes, yet a single literal already takes two, its control byte and itself.
    std::vector<unsigned char> packed(codec.maxCompressedSize(static_cast<int>(input.size())) + 16);
    int packedSize = 0;
    EXPECT_TRUE(dtStatusSucceed(codec.compress(input.data(), static_cast<int>(input.size()), packed.data(),
                                               static_cast<int>(packed.size()), &packedSize)));
    std::vector<unsigned char> out(input.size());
    int outSize = 0;
    EXPECT_TRUE(dtStatusSucceed(codec.decompress(packed.data(), packedSize, out.data(),
                                                 static_cast<int>(out.size()), &outSize)));
    // A negative size would become a huge one as size_t.
    out.resize(outSize > 0 ? outSize : 0);
    return out;
}

} // namespace

TEST(FastLZCompressor, maxCompressedSizeAddsFivePercentTruncated)
{
    FastLZCompressor codec;
    EXPECT_EQ(codec.maxCompressedSize(1000), 1050);
    EXPECT_EQ(codec.maxCompressedSize(10), 10);
}

TEST(FastLZCompressor, roundTripsRunsTextAndNoise)
{
    std::mt19937 random(7);
    std::vector<unsigned char> noise(5000);
    for (unsigned char& b : noise)
        b = static_cast<unsigned char>(random());
    std::vector<unsigned char> runs(20000, 0);
    for (size_t i = 0; i < runs.size(); i += 700)
        runs[i] = static_cast<unsigned char>(i);
    const std::string text = "the tile cache stores layers; the tile cache stores layers again and again";
    const std::vector<std::vector<unsigned char>> cases = {
        {0x42}, {1, 2}, {9, 9, 9, 9, 9}, noise, runs, std::vector<unsigned char>(text.begin(), text.end())};
    for (const auto& input : cases)
        EXPECT_EQ(roundTrip(input), input) << "size " << input.size();
}

TEST(FastLZCompressor, compressFailsInsteadOfOverrunningCapacity)
{
    std::mt19937 random(3);
    std::vector<unsigned char> noise(1000);
    for (unsigned char& b : noise)
        b = static_cast<unsigned char>(random());
    // A sentinel past the capacity shows whether anything was written there.
    std::vector<unsigned char> out(1001, 0xAB);
    FastLZCompressor codec;
    int size = -7;
    // Noise hardly compresses, and each run of up to 32 literals costs a control byte: 1000 bytes
    // need about 1032.
    EXPECT_TRUE(dtStatusFailed(codec.compress(noise.data(), 1000, out.data(), 1000, &size)));
    EXPECT_EQ(out[1000], 0xAB);
    EXPECT_EQ(size, -7);
}

TEST(FastLZCompressor, decodesLevelTwoBlocks)
{
    // Level 2 (first byte's top bits 001): literal "abc", then a match of
    // length 3 + 6 + 255 + 1 = 265 at distance 3 with a continued length.
    const std::vector<unsigned char> block = {0x20 | 2, 'a', 'b', 'c', 7 << 5, 255, 1, 2};
    std::vector<unsigned char> out(300);
    // The first byte's low bits, 2, mean three literals. The length byte 255 asks for another, 1
    // ends it, and the last byte, 2, means distance 2 + 1. The match overlaps its own output,
    // which repeats "abc".
    const int size = FastLZCompressor::decompressBlock(block.data(), static_cast<int>(block.size()), out.data(),
                                                       static_cast<int>(out.size()));
    ASSERT_EQ(size, 3 + 265);
    for (int i = 0; i < size; ++i)
        ASSERT_EQ(out[i], "abc"[i % 3]) << i;
}

TEST(FastLZCompressor, badBlocksFailWithoutWritingPastTheOutput)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> block;
    };
    // For example, 0x05 promises six literals where two follow, and the match in "output too
    // small" is 7 + 200 + 2 = 209 long for 16 bytes of room.
    const std::vector<Case> cases = {
        {"unknown level", {0x40, 'a'}},
        {"literal past the input", {0x05, 'a', 'b'}},
        {"match before the output start", {0x00, 'a', 1 << 5, 10}},
        {"match without its distance byte", {0x00, 'a', 1 << 5}},
        {"output too small", {0x00, 'a', 7 << 5, 200, 0}},
        {"far level-2 distance cut short", {0x20, 'a', (1 << 5) | 31, 255, 1}},
    };
    for (const Case& c : cases)
    {
        // One byte more than the 16 offered below, as a sentinel.
        std::vector<unsigned char> out(17, 0xCD);
        const int size = FastLZCompressor::decompressBlock(c.block.data(), static_cast<int>(c.block.size()),
                                                           out.data(), 16);
        EXPECT_EQ(size, -1) << c.name;
        EXPECT_EQ(out[16], 0xCD) << c.name;
    }
    FastLZCompressor codec;
    unsigned char out[4];
    int size = 0;
    const unsigned char bad[] = {0x40, 1};
    EXPECT_TRUE(dtStatusFailed(codec.decompress(bad, 2, out, 4, &size)));
}
