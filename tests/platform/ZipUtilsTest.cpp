/*
 * Inflates zlib streams, gzip streams and files, and CCZ containers, and checks the results, the
 * refusals and the limit on inflated size. Helpers generate repeatable input, compress it with
 * zlib and wrap it or write it to a temporary directory, so the output can be compared with known
 * bytes. A successful call hands over a block that the test releases with std::free. The limit is
 * shared state that outlives a test, so tests that change it do so through a scoped guard.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/TestFileUtils.h"
#include "platform/ZipUtils.h"
#include "support/TestHome.h"

using kiln::ZipUtils;
using kiln::testing::TestHome;
using Bytes = std::vector<unsigned char>;

namespace {

// Produces the same bytes on every run, because the generator starts from a fixed seed. A shorter
// result is therefore a prefix of a longer one.
Bytes patternBytes(size_t count)
{
    Bytes bytes(count);
    unsigned int state = 12345;
    for (auto& byte : bytes)
    {
        // Half noise, half runs: compressible but not trivially.
        state = state * 1103515245u + 12345u;
        // Bit 16 of the state makes the choice: when set, the top byte is used as noise, otherwise
        // the byte is 'a'.
        byte = (state >> 16) & 1 ? static_cast<unsigned char>(state >> 24) : 'a';
    }
    return bytes;
}

// windowBits 15 gives a zlib stream, 15 + 16 a gzip stream.
Bytes deflateBytes(const Bytes& input, int windowBits)
{
    // Zeroed allocator fields make zlib use its own default allocation functions.
    z_stream stream = {};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound covers the worst case for a single call, so one deflate with Z_FINISH can end
    // the stream without a loop.
    Bytes out(deflateBound(&stream, input.size()) + 32);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // The buffer was sized for the worst case, so it is cut to the bytes actually produced.
    // Otherwise trailing zeros would pass for part of the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Puts a 16-byte header before the stream: four signature bytes, two for the compression type, two
// for the version, four zero bytes and four for the length. Numbers go high byte first, so a
// length of 4000 becomes 00 00 0F A0. Nothing is checked against the stream, which lets tests
// build headers that lie.
Bytes cczContainer(const char* signature, unsigned compression, unsigned version, uint32_t declaredLength,
                   const Bytes& zlibStream)
{
    Bytes out(signature, signature + 4);
    out.push_back(static_cast<unsigned char>(compression >> 8));
    out.push_back(static_cast<unsigned char>(compression));
    out.push_back(static_cast<unsigned char>(version >> 8));
    out.push_back(static_cast<unsigned char>(version));
    out.insert(out.end(), 4, 0);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(declaredLength >> shift));
    out.insert(out.end(), zlibStream.begin(), zlibStream.end());
    return out;
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    // Binary mode keeps bytes that look like line ends unchanged. The stream closes on return, so
    // the file is complete before a test reads it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(ZipUtils, bufferSignatures)
{
    const Bytes ccz15 = {'C', 'C', 'Z', '!', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes ccz16 = ccz15;
    ccz16.push_back(0);
    Bytes cczp16 = ccz16;
    cczp16[3] = 'p';
    Bytes cczq16 = ccz16;
    cczq16[3] = 'q';
    const Bytes gzip = {0x1F, 0x8B};

    // The signature is right, but 15 bytes cannot hold the 16-byte header, so the length alone
    // decides.
    EXPECT_FALSE(ZipUtils::isCCZBuffer(ccz15.data(), 15));
    EXPECT_TRUE(ZipUtils::isCCZBuffer(ccz16.data(), 16));
    EXPECT_TRUE(ZipUtils::isCCZBuffer(cczp16.data(), 16));
    EXPECT_FALSE(ZipUtils::isCCZBuffer(cczq16.data(), 16));
    EXPECT_FALSE(ZipUtils::isCCZBuffer(nullptr, 16));

    // Two bytes are enough here, since just the gzip magic number is looked at.
    EXPECT_TRUE(ZipUtils::isGZipBuffer(gzip.data(), 2));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(gzip.data(), 1));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(ccz16.data(), 16));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(nullptr, 2));
}

TEST(ZipUtils, inflatesZlibAndGzipStreamsThroughAGrowingBuffer)
{
    // 300 KiB is slightly more than the default hint of 256 KiB, so even the call without a hint
    // must enlarge its buffer.
    const Bytes original = patternBytes(300 * 1024);
    for (int windowBits : {15, 15 + 16})
    {
        Bytes stream = deflateBytes(original, windowBits);
        // The default hint (256 KiB) and a tiny one both have to grow.
        for (ssize_t hint : {ssize_t(-1), ssize_t(1), ssize_t(1000)})
        {
            unsigned char* out = nullptr;
            // A hint of -1 is this loop's own marker for the overload that takes no hint; it is
            // not passed on.
            ssize_t length = hint < 0 ? ZipUtils::inflateMemory(stream.data(), stream.size(), &out)
                                      : ZipUtils::inflateMemoryWithHint(stream.data(), stream.size(), &out, hint);
            ASSERT_NE(out, nullptr) << windowBits << " hint " << hint;
            ASSERT_EQ(length, static_cast<ssize_t>(original.size())) << windowBits << " hint " << hint;
            EXPECT_EQ(std::memcmp(out, original.data(), original.size()), 0);
            std::free(out);
        }
    }
}

TEST(ZipUtils, brokenStreamsGiveNothing)
{
    const Bytes original = patternBytes(5000);
    const Bytes stream = deflateBytes(original, 15);
    // Half of a valid stream inflates correctly for a while and then runs out, unlike the garbage,
    // which fails at its header.
    Bytes truncated(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    Bytes garbage = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};

    for (Bytes* input : {&truncated, &garbage})
    {
        // The pointer starts as a non-null value that is never dereferenced, so finding null
        // afterwards proves that the call itself reset it.
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        EXPECT_EQ(ZipUtils::inflateMemory(input->data(), input->size(), &out), 0);
        EXPECT_EQ(out, nullptr);
    }

    // The status form reports the data error and the bytes produced so far.
    unsigned char* out = nullptr;
    ssize_t produced = -1;
    EXPECT_EQ(ZipUtils::inflateMemoryWithHint(truncated.data(), truncated.size(), &out, &produced, 64),
              Z_DATA_ERROR);
    EXPECT_GT(produced, 0);
    EXPECT_LT(produced, static_cast<ssize_t>(original.size()));
    // What was produced before the error must be a true prefix of the original, not just a
    // plausible number of bytes.
    EXPECT_EQ(std::memcmp(out, original.data(), static_cast<size_t>(produced)), 0);
    // This form leaves the partial output with the caller despite the error, so it has to be freed
    // here.
    std::free(out);
}

TEST(ZipUtils, cczHeaderRulesAndDeclaredLength)
{
    const Bytes original = patternBytes(4000);
    const Bytes stream = deflateBytes(original, 15);
    const uint32_t size = static_cast<uint32_t>(original.size());
    struct Case
    {
        const char* name;
        Bytes container;
        // The inflated length on success, or -1 when the container must be refused.
        int expected;
    };
    // The rows change one thing at a time around a valid container. Version 2 passes and 3 does
    // not, and a declared length must match exactly: for a body of 4000 bytes, both 4010 and 3990
    // are refused.
    const Case cases[] = {
        {"plain version 2", cczContainer("CCZ!", 0, 2, size, stream), static_cast<int>(size)},
        {"plain version 0", cczContainer("CCZ!", 0, 0, size, stream), static_cast<int>(size)},
        {"plain version 3", cczContainer("CCZ!", 0, 3, size, stream), -1},
        {"compression type 1", cczContainer("CCZ!", 1, 0, size, stream), -1},
        {"enciphered version 1", cczContainer("CCZp", 0, 1, size, stream), -1},
        {"declares more than the body holds", cczContainer("CCZ!", 0, 0, size + 10, stream), -1},
        {"declares less than the body holds", cczContainer("CCZ!", 0, 0, size - 10, stream), -1},
        {"truncated body", cczContainer("CCZ!", 0, 0, size, Bytes(stream.begin(), stream.begin() + 20)), -1},
        {"header only", cczContainer("CCZ!", 0, 0, 0, Bytes()), -1},
    };
    for (const auto& c : cases)
    {
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        int length = ZipUtils::inflateCCZBuffer(c.container.data(), c.container.size(), &out);
        EXPECT_EQ(length, c.expected) << c.name;
        if (c.expected < 0)
        {
            // The refusal must also clear the pointer that was preset to 1 above.
            EXPECT_EQ(out, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(out, nullptr) << c.name;
        EXPECT_EQ(std::memcmp(out, original.data(), original.size()), 0) << c.name;
        std::free(out);
    }
}

TEST(ZipUtils, encipheredBodyIsDecipheredInACopy)
{
    // A plain stream labelled enciphered deciphers to noise; the caller's
    // bytes stay untouched either way.
    const Bytes original = patternBytes(4000);
    const Bytes container = cczContainer("CCZp", 0, 0, 4000, deflateBytes(original, 15));
    // The call gets its own copy, so comparing it with the container afterwards would reveal
    // deciphering done in place.
    Bytes input = container;
    unsigned char* out = nullptr;
    EXPECT_EQ(ZipUtils::inflateCCZBuffer(input.data(), input.size(), &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(input, container);
}

TEST(ZipUtils, gzipFilesOfChunkBoundarySizes)
{
    const std::string dir = TestHome::makeTempDir("gzip");
    // The reader starts at 512 KiB and grows to 1.5 MiB and 3.5 MiB.
    const size_t sizes[] = {0, 10, 512 * 1024, 512 * 1024 + 1, 1536 * 1024, 2 * 1024 * 1024};
    // The sizes sit on and around those steps: 524288 bytes fill the first buffer exactly, 524289
    // force it to grow, 1572864 fill the second and 2097152 end inside the third.
    for (size_t size : sizes)
    {
        const Bytes original = patternBytes(size);
        const std::string path = dir + "/data-" + std::to_string(size) + ".gz";
        writeBytes(path, deflateBytes(original, 15 + 16));

        unsigned char* out = nullptr;
        int length = ZipUtils::inflateGZipFile(path.c_str(), &out);
        ASSERT_EQ(length, static_cast<int>(size)) << size;
        // This holds for size 0 as well: an empty gzip file is a success with length 0 and a block
        // to free, not a failure.
        ASSERT_NE(out, nullptr) << size;
        EXPECT_TRUE(std::equal(original.begin(), original.end(), out)) << size;
        std::free(out);
    }
}

TEST(ZipUtils, gzipFileFailures)
{
    const std::string dir = TestHome::makeTempDir("gzip-bad");
    const Bytes stream = deflateBytes(patternBytes(100000), 15 + 16);
    // The cut file opens and begins to inflate, so it fails during reading, while the missing one
    // fails at opening.
    writeBytes(dir + "/cut.gz", Bytes(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2)));

    for (const std::string& path : {dir + "/missing.gz", dir + "/cut.gz"})
    {
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        EXPECT_EQ(ZipUtils::inflateGZipFile(path.c_str(), &out), -1) << path;
        EXPECT_EQ(out, nullptr) << path;
    }
}

TEST(ZipUtils, filesAreFoundThroughTheFileUtilities)
{
    const std::string dir = TestHome::makeTempDir("ccz-files");
    const Bytes original = patternBytes(1000);
    writeBytes(dir + "/image.ccz", cczContainer("CCZ!", 0, 1, 1000, deflateBytes(original, 15)));
    writeBytes(dir + "/image.gz", deflateBytes(original, 15 + 16));

    // The names below are relative and the files lie in a temporary directory, so they are found
    // through the search path set on this delegate.
    auto* files = new kiln::testing::TestFileUtils();
    files->setSearchPaths({dir});
    kiln::FileUtils::setDelegate(files);

    EXPECT_TRUE(ZipUtils::isCCZFile("image.ccz"));
    EXPECT_FALSE(ZipUtils::isCCZFile("image.gz"));
    EXPECT_TRUE(ZipUtils::isGZipFile("image.gz"));
    EXPECT_FALSE(ZipUtils::isGZipFile("missing.gz"));

    unsigned char* out = nullptr;
    ASSERT_EQ(ZipUtils::inflateCCZFile("image.ccz", &out), 1000);
    EXPECT_EQ(std::memcmp(out, original.data(), 1000), 0);
    std::free(out);
    // The pointer still holds the address freed above. The failed call has to overwrite it with
    // null, or the caller would be left with a dangling pointer.
    EXPECT_EQ(ZipUtils::inflateCCZFile("missing.ccz", &out), -1);
    EXPECT_EQ(out, nullptr);

    kiln::FileUtils::destroyInstance();
}

namespace {

// Sets the maximum inflated size for one test and restores the old one.
class MaxInflatedSize
{
public:
    // The old limit is read in the initializer list, before the body replaces it. If the setter
    // refuses the new value, the limit simply stays as it was.
    explicit MaxInflatedSize(int64_t bytes)
        : _saved(ZipUtils::getMaxInflatedSize())
    {
        ZipUtils::setMaxInflatedSize(bytes);
    }
    // Restoring in the destructor also covers a test that a failed ASSERT leaves early.
    ~MaxInflatedSize() { ZipUtils::setMaxInflatedSize(_saved); }

private:
    int64_t _saved;
};

// A zlib or gzip stream of count zero bytes, deflated piecewise so the
// original never has to be held whole.
Bytes deflatedZeroes(size_t count, int windowBits)
{
    z_stream stream = {};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const Bytes zeroes(1024 * 1024, 0);
    Bytes out;
    unsigned char chunk[64 * 1024];
    size_t left = count;
    int flush = Z_NO_FLUSH;
    do
    {
        // The last piece may be shorter than 1 MiB. With a count of 0 the loop still runs once,
        // with an empty piece and Z_FINISH, and yields a valid empty stream.
        const size_t piece = std::min(left, zeroes.size());
        left -= piece;
        // Z_FINISH goes with the piece that brings the remainder to 0. For 300 MiB that is the
        // 300th, and the 299 before it use Z_NO_FLUSH.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = const_cast<Bytef*>(zeroes.data());
        stream.avail_in = static_cast<uInt>(piece);
        // A completely filled chunk may mean that more output is waiting, so deflate is called
        // again until it leaves room.
        do
        {
            stream.next_out = chunk;
            stream.avail_out = sizeof(chunk);
            deflate(&stream, flush);
            out.insert(out.end(), chunk, chunk + (sizeof(chunk) - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// Runs the action and returns what it printed to standard output. GoogleTest allows one capture at
// a time, so calls must not be nested.
std::string capturedOutputOf(const std::function<void()>& action)
{
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

} // namespace

TEST(ZipUtils, defaultLimitStopsASmallBombFromInflatingPastIt)
{
    // 256 MiB is 268435456 bytes, the number the message below must contain. The check relies on
    // other tests having restored the limit.
    EXPECT_EQ(ZipUtils::getMaxInflatedSize(), 256LL * 1024 * 1024);
    // About 300 KiB of input that would inflate to 300 MiB.
    Bytes bomb = deflatedZeroes(300u * 1024 * 1024, 15);
    // Makes sure the input itself is small, so that the refusal can be due to the inflated size
    // alone.
    ASSERT_LT(bomb.size(), 1024u * 1024);
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    const std::string log = capturedOutputOf(
        [&] { EXPECT_EQ(ZipUtils::inflateMemory(bomb.data(), static_cast<ssize_t>(bomb.size()), &out), 0); });
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(log.find("beyond the limit of 268435456 bytes"), std::string::npos) << log;
}

TEST(ZipUtils, memoryAndGzipFileInflationEndAtTheLimit)
{
    // The limit is 1048583, deliberately not a round size, so a cut exactly there cannot come from
    // a buffer size that happens to match.
    const int64_t limit = 1024 * 1024 + 7;
    MaxInflatedSize guard(limit);
    const std::string dir = TestHome::makeTempDir("gzip-limit");
    const struct
    {
        int64_t size;
        bool accepted;
    } cases[] = {{limit - 1, true}, {limit, true}, {limit + 1, false}, {4 * limit, false}};
    // One byte below the limit and the limit itself pass; one byte above it and four times the
    // limit do not.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        for (int windowBits : {15, 15 + 16})
        {
            Bytes stream = deflatedZeroes(static_cast<size_t>(c.size), windowBits);
            // The small hint forces the buffer to grow towards the limit. The large one, 64 MiB,
            // already exceeds it and must not let the output go past it.
            for (ssize_t hint : {ssize_t(1000), ssize_t(64 * 1024 * 1024)})
            {
                unsigned char* out = nullptr;
                ssize_t length = 0;
                const std::string log = capturedOutputOf([&] {
                    length = ZipUtils::inflateMemoryWithHint(stream.data(), static_cast<ssize_t>(stream.size()),
                                                             &out, hint);
                });
                // Inflating from memory reports a refusal as 0, whereas the gzip file function
                // further down reports -1.
                EXPECT_EQ(length, c.accepted ? c.size : 0) << windowBits << " hint " << hint;
                EXPECT_EQ(out != nullptr, c.accepted);
                EXPECT_EQ(log.find("beyond the limit") != std::string::npos, !c.accepted) << log;
                // Freeing null does nothing, so this serves accepted and refused cases alike.
                std::free(out);
            }
        }

        const std::string path = dir + "/zeroes-" + std::to_string(c.size) + ".gz";
        writeBytes(path, deflatedZeroes(static_cast<size_t>(c.size), 15 + 16));
        unsigned char* out = nullptr;
        int length = 0;
        const std::string log = capturedOutputOf([&] { length = ZipUtils::inflateGZipFile(path.c_str(), &out); });
        EXPECT_EQ(length, c.accepted ? c.size : -1);
        EXPECT_EQ(out != nullptr, c.accepted);
        // The message for a file has to name its path, and an accepted file must not be mentioned.
        EXPECT_EQ(log.find(path) != std::string::npos, !c.accepted) << log;
        std::free(out);
    }
}

TEST(ZipUtils, cczHeaderMayNotDeclareMoreThanTheLimit)
{
    // A bare 16-byte header asking for 2 GiB is refused before any allocation.
    const Bytes lying = cczContainer("CCZ!", 0, 0, 0x7FFFFFFFu, Bytes());
    ASSERT_EQ(lying.size(), 16u);
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    std::string log = capturedOutputOf(
        [&] { EXPECT_EQ(ZipUtils::inflateCCZBuffer(lying.data(), static_cast<ssize_t>(lying.size()), &out), -1); });
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(log.find("declares 2147483647 bytes"), std::string::npos) << log;

    // An honest container just above a lowered limit is refused too.
    const Bytes original = patternBytes(4000);
    const Bytes honest = cczContainer("CCZ!", 0, 0, 4000, deflateBytes(original, 15));
    {
        // The container declares 4000 bytes, one more than this limit. The inner scope puts the
        // former limit back before the next guard saves it.
        MaxInflatedSize guard(3999);
        log = capturedOutputOf(
            [&] { EXPECT_EQ(ZipUtils::inflateCCZBuffer(honest.data(), static_cast<ssize_t>(honest.size()), &out), -1); });
        EXPECT_NE(log.find("beyond the limit of 3999"), std::string::npos) << log;
    }
    // A length equal to the limit is accepted, so the bound is inclusive.
    MaxInflatedSize guard(4000);
    ASSERT_EQ(ZipUtils::inflateCCZBuffer(honest.data(), static_cast<ssize_t>(honest.size()), &out), 4000);
    std::free(out);
}

TEST(ZipUtils, maximumInflatedSizeOutsideItsRangeIsRefused)
{
    // 5000 serves as a known value: finding it unchanged after a refused call shows that the
    // setter did not clamp or partly apply the new one.
    MaxInflatedSize guard(5000);
    // Zero, a negative number and one past the largest allowed value cover both ends of the range.
    for (int64_t refused : {int64_t(0), int64_t(-1), ZipUtils::LARGEST_MAX_INFLATED_SIZE + 1})
    {
        const std::string log = capturedOutputOf([&] { ZipUtils::setMaxInflatedSize(refused); });
        EXPECT_EQ(ZipUtils::getMaxInflatedSize(), 5000) << refused;
        EXPECT_NE(log.find(std::to_string(refused)), std::string::npos) << log;
    }
    // The upper bound itself is allowed. The guard still restores the value from before the test,
    // since it saved that at construction.
    ZipUtils::setMaxInflatedSize(ZipUtils::LARGEST_MAX_INFLATED_SIZE);
    EXPECT_EQ(ZipUtils::getMaxInflatedSize(), ZipUtils::LARGEST_MAX_INFLATED_SIZE);
}
