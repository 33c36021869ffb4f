/*
 * Inflates zlib and gzip streams, gzip files and CCZ containers into buffers from malloc that the
 * caller frees. One process-wide limit caps the output of each inflation, because sizes and ratios
 * in the input cannot be relied on. Streams of unknown length grow their buffer as they go, while
 * a CCZ container declares its length and must match it exactly. Enciphered containers are first
 * deciphered with a key table derived from four key parts; changing a part marks the table stale,
 * and the next decode rebuilds it.
 */
#include "platform/ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Data.h"
#include "base/Log.h"
#include "platform/FileUtils.h"

namespace kiln {

unsigned int ZipUtils::s_uEncryptedPvrKeyParts[4] = {0, 0, 0, 0};
unsigned int ZipUtils::s_uEncryptionKey[1024];
// False until makeEncryptionKey has filled the table from the current parts.
bool ZipUtils::s_bEncryptionKeyIsValid = false;

namespace {

// Read by the texture loader thread as well as the main thread.
std::atomic<int64_t> g_maxInflatedSize{ZipUtils::DEFAULT_MAX_INFLATED_SIZE};

const ssize_t kDefaultInflateHint = 256 * 1024;
const unsigned int kGZipFirstChunk = 512 * 1024;
// The mark takes bytes 0 to 3, the compression type 4 and 5, the version 6 and 7, and the inflated
// length 12 to 15; the zlib stream follows.
const ssize_t kCCZHeaderSize = 16;
// Automatic zlib or gzip header detection.
const int kZlibOrGZipWindowBits = 15 + 32;

unsigned int readBigEndian16(const unsigned char* bytes)
{
    return (static_cast<unsigned int>(bytes[0]) << 8) | bytes[1];
}

uint32_t readBigEndian32(const unsigned char* bytes)
{
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not
    // fit after a shift by 24.
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

// zlib counts available bytes in uInt, which can be narrower than size_t.
uInt clampToUInt(size_t value)
{
    return static_cast<uInt>(std::min<size_t>(value, UINT_MAX));
}

// Grows the output of an inflation in progress to twice its size, but not
// past the limit, and points the stream at the new part.
bool growInflateOutput(z_stream& stream, unsigned char** out, size_t& bufferSize, size_t limit)
{
    if (bufferSize >= limit)
        return false;
    // Testing against half the limit avoids overflow in the doubling: with a limit of 1000, a
    // buffer of 600 becomes 1000, not 1200.
    size_t newSize = bufferSize > limit / 2 ? limit : bufferSize * 2;
    // On failure the old block stays valid and is still held by out, so the caller can free it.
    auto* grown = static_cast<unsigned char*>(std::realloc(*out, newSize));
    if (!grown)
        return false;
    *out = grown;
    // The block may have moved, so the write position is worked out again from the bytes produced
    // so far.
    stream.next_out = grown + stream.total_out;
    stream.avail_out = clampToUInt(newSize - stream.total_out);
    bufferSize = newSize;
    return true;
}

} // namespace

// A value out of range is logged and the old limit stays in force. An inflation already running
// keeps the limit it read at its start.
void ZipUtils::setMaxInflatedSize(int64_t bytes)
{
    if (bytes < 1 || bytes > LARGEST_MAX_INFLATED_SIZE)
    {
        log("ZipUtils: maximum inflated size %lld is outside 1 to %lld bytes", static_cast<long long>(bytes),
            static_cast<long long>(LARGEST_MAX_INFLATED_SIZE));
        return;
    }
    g_maxInflatedSize.store(bytes);
}

int64_t ZipUtils::getMaxInflatedSize()
{
    return g_maxInflatedSize.load();
}

// Returns a zlib code. After an error, out may still hold a block with partial output, which the
// caller must free; the overload without outLength does that itself.
int ZipUtils::inflateMemoryWithHint(unsigned char* in, ssize_t inLength, unsigned char** out, ssize_t* outLength,
                                    ssize_t outLengthHint)
{
    *outLength = 0;
    const size_t limit = static_cast<size_t>(getMaxInflatedSize());
    // A hint of 0 would never grow by doubling.
    size_t bufferSize = std::min(static_cast<size_t>(std::max<ssize_t>(outLengthHint, 1)), limit);
    *out = static_cast<unsigned char*>(std::malloc(bufferSize));
    if (!*out)
        return Z_MEM_ERROR;

    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    stream.next_in = in;
    stream.avail_in = clampToUInt(static_cast<size_t>(std::max<ssize_t>(inLength, 0)));
    stream.next_out = *out;
    stream.avail_out = clampToUInt(bufferSize);

    int err = inflateInit2(&stream, kZlibOrGZipWindowBits);
    if (err != Z_OK)
        return err;

    // Each pass inflates until output or input runs out. With a hint of 4 and a large enough
    // limit, a stream of 10 bytes fills 4, grows to 8, grows to 16 and ends with outLength 10.
    for (;;)
    {
        err = inflate(&stream, Z_NO_FLUSH);
        if (err == Z_STREAM_END)
        {
            err = Z_OK;
            break;
        }
        // No preset dictionary is ever supplied, so a stream that asks for one cannot be
        // continued.
        if (err == Z_NEED_DICT)
            err = Z_DATA_ERROR;
        if (err == Z_DATA_ERROR || err == Z_MEM_ERROR || err == Z_STREAM_ERROR)
            break;
        // Tested before Z_BUF_ERROR, because with a full output buffer that code only means more
        // room is needed.
        if (stream.avail_out == 0)
        {
            if (stream.total_out < bufferSize)
            {
                // Only the part beyond 4 GiB of a huge buffer was out of reach.
                stream.avail_out = clampToUInt(bufferSize - stream.total_out);
                continue;
            }
            if (bufferSize >= limit)
            {
                log("ZipUtils: stream of %lld bytes inflates beyond the limit of %lld bytes",
                    static_cast<long long>(inLength), static_cast<long long>(limit));
                err = Z_MEM_ERROR;
                break;
            }
            if (!growInflateOutput(stream, out, bufferSize, limit))
            {
                err = Z_MEM_ERROR;
                break;
            }
            continue;
        }
        if (err == Z_BUF_ERROR)
        {
            // Output space is free but nothing moved: the input ended first.
            err = Z_DATA_ERROR;
            break;
        }
    }

    *outLength = static_cast<ssize_t>(stream.total_out);
    inflateEnd(&stream);
    return err;
}

// Returns 0 and a null buffer on failure. A valid stream that inflates to nothing also returns 0
// but leaves a buffer, so out tells the two apart.
ssize_t ZipUtils::inflateMemoryWithHint(unsigned char* in, ssize_t inLength, unsigned char** out,
                                        ssize_t outLengthHint)
{
    ssize_t outLength = 0;
    int err = inflateMemoryWithHint(in, inLength, out, &outLength, outLengthHint);
    if (err != Z_OK || *out == nullptr)
    {
        std::free(*out);
        *out = nullptr;
        return 0;
    }
    return outLength;
}

ssize_t ZipUtils::inflateMemory(unsigned char* in, ssize_t inLength, unsigned char** out)
{
    return inflateMemoryWithHint(in, inLength, out, kDefaultInflateHint);
}

// Returns the byte count, or -1 with out null. gzread passes a file without a gzip header through
// unchanged, so such a file is loaded as it is.
int ZipUtils::inflateGZipFile(const char* filename, unsigned char** out)
{
    *out = nullptr;
    gzFile file = gzopen(filename, "rb");
    if (!file)
        return -1;

    // One byte more than the limit may be read, to tell a file of exactly the
    // limit from a longer one.
    const size_t limit = static_cast<size_t>(getMaxInflatedSize());
    // With a limit of 1000 the first chunk is 1001: a file of 1000 bytes reads short and is
    // accepted, a longer one reaches 1001 and is refused.
    unsigned int chunk = static_cast<unsigned int>(std::min<size_t>(kGZipFirstChunk, limit + 1));
    size_t bufferSize = chunk;
    size_t total = 0;
    *out = static_cast<unsigned char*>(std::malloc(bufferSize));
    bool failed = *out == nullptr;

    while (!failed)
    {
        int read = gzread(file, *out + total, chunk);
        if (read < 0)
        {
            failed = true;
            break;
        }
        total += static_cast<size_t>(read);
        if (total > limit)
        {
            log("ZipUtils: gzip file %s inflates beyond the limit of %lld bytes", filename,
                static_cast<long long>(limit));
            failed = true;
            break;
        }
        // A short read means the end of the file or a stream cut off; the error check after the
        // loop separates the two.
        if (read == 0 || static_cast<unsigned int>(read) < chunk)
            break;
        // The limit is at most INT_MAX, so a chunk up to it fits unsigned int.
        chunk = static_cast<unsigned int>(std::min<size_t>(static_cast<size_t>(chunk) * 2, limit + 1 - total));
        // The chunk is at least 1, since total has not passed the limit here. While the limit
        // allows, chunks double: 512 KiB, then 1 MiB more for a buffer of 1.5 MiB.
        auto* grown = static_cast<unsigned char*>(std::realloc(*out, bufferSize + chunk));
        if (!grown)
        {
            failed = true;
            break;
        }
        *out = grown;
        bufferSize += chunk;
    }

    // zlib reports a stream cut short only through its error state; the
    // bytes read so far are not the file.
    int errnum = Z_OK;
    // Must come before gzclose, which releases the state that holds the error.
    gzerror(file, &errnum);
    if (errnum != Z_OK)
        failed = true;

    gzclose(file);
    if (failed)
    {
        std::free(*out);
        *out = nullptr;
        return -1;
    }
    return static_cast<int>(total);
}

bool ZipUtils::isGZipFile(const char* filename)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    if (!fileUtils)
        return false;
    Data data = fileUtils->getDataFromFile(filename);
    return isGZipBuffer(data.getBytes(), data.getSize());
}

// Checks only the two gzip identification bytes, so a match does not prove that the rest is
// intact.
bool ZipUtils::isGZipBuffer(const unsigned char* buffer, ssize_t len)
{
    return buffer && len >= 2 && buffer[0] == 0x1F && buffer[1] == 0x8B;
}

bool ZipUtils::isCCZFile(const char* filename)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    if (!fileUtils)
        return false;
    Data data = fileUtils->getDataFromFile(filename);
    return isCCZBuffer(data.getBytes(), data.getSize());
}

// Checks the length and the mark alone; type and version are left to inflateCCZBuffer. The length
// test is what lets that method read the whole header.
bool ZipUtils::isCCZBuffer(const unsigned char* buffer, ssize_t len)
{
    if (!buffer || len < kCCZHeaderSize)
        return false;
    return std::memcmp(buffer, "CCZ!", 4) == 0 || std::memcmp(buffer, "CCZp", 4) == 0;
}

int ZipUtils::inflateCCZFile(const char* filename, unsigned char** out)
{
    *out = nullptr;
    FileUtils* fileUtils = FileUtils::getInstance();
    if (!fileUtils)
        return -1;
    Data data = fileUtils->getDataFromFile(filename);
    if (data.isNull())
        return -1;
    return inflateCCZBuffer(data.getBytes(), data.getSize(), out);
}

// Returns the inflated size, or -1 with out null.
int ZipUtils::inflateCCZBuffer(const unsigned char* buffer, ssize_t len, unsigned char** out)
{
    *out = nullptr;
    if (!isCCZBuffer(buffer, len))
        return -1;

    const bool enciphered = buffer[3] == 'p';
    const unsigned int compressionType = readBigEndian16(buffer + 4);
    const unsigned int version = readBigEndian16(buffer + 6);
    if (compressionType != 0)
        return -1;
    // Enciphered containers are accepted with version 0 only, plain ones with versions 0 to 2.
    if (enciphered ? version != 0 : version > 2)
        return -1;

    const unsigned char* container = buffer;
    std::vector<unsigned char> deciphered;
    if (enciphered)
    {
        // The caller's bytes stay as they are; the body is deciphered in a copy.
        deciphered.assign(buffer, buffer + len);
        // Counts whole words from byte 12, so the length field is enciphered too. A container of
        // 30 bytes has 4 words, and its last 2 bytes stay as they are.
        const ssize_t wordCount = (len - 12) / 4;
        std::vector<unsigned int> words(static_cast<size_t>(wordCount));
        std::memcpy(words.data(), deciphered.data() + 12, words.size() * sizeof(unsigned int));
        // Takes the length of the whole container, not of the words, because the callee subtracts
        // the 12 leading bytes itself.
        decodeEncodedPvr(words.data(), len);
        std::memcpy(deciphered.data() + 12, words.data(), words.size() * sizeof(unsigned int));
        container = deciphered.data();
    }

    // Can be read only after deciphering, as it is the first enciphered word.
    const uint32_t declaredLength = readBigEndian32(container + 12);
    const int64_t limit = getMaxInflatedSize();
    if (static_cast<int64_t>(declaredLength) > limit)
    {
        log("ZipUtils: CCZ header of a %lld-byte buffer declares %lu bytes, beyond the limit of %lld",
            static_cast<long long>(len), static_cast<unsigned long>(declaredLength), static_cast<long long>(limit));
        return -1;
    }
    *out = static_cast<unsigned char*>(std::malloc(std::max<size_t>(declaredLength, 1)));
    if (!*out)
        return -1;

    uLongf produced = declaredLength;
    int err = uncompress(*out, &produced, container + kCCZHeaderSize, static_cast<uLong>(len - kCCZHeaderSize));
    // A stream that ends before the declared length is refused as well, so the caller never gets a
    // partly filled buffer.
    if (err != Z_OK || produced != declaredLength)
    {
        std::free(*out);
        *out = nullptr;
        return -1;
    }
    return static_cast<int>(produced);
}

// An index outside 0 to 3 is ignored. Setting a part to the value it already has keeps the
// finished table.
void ZipUtils::setPvrEncryptionKeyPart(int index, unsigned int value)
{
    if (index < 0 || index > 3)
        return;
    if (s_uEncryptedPvrKeyParts[index] != value)
    {
        s_uEncryptedPvrKeyParts[index] = value;
        s_bEncryptionKeyIsValid = false;
    }
}

void ZipUtils::setPvrEncryptionKey(unsigned int keyPart1, unsigned int keyPart2, unsigned int keyPart3,
                                   unsigned int keyPart4)
{
    setPvrEncryptionKeyPart(0, keyPart1);
    setPvrEncryptionKeyPart(1, keyPart2);
    setPvrEncryptionKeyPart(2, keyPart3);
    setPvrEncryptionKeyPart(3, keyPart4);
}

// The result must stay the same for given key parts, or containers enciphered with them no longer
// decode.
void ZipUtils::makeEncryptionKey()
{
    // Each word mixes one key part, the previous word and a running golden-
    // ratio counter through a 32-bit avalanche finaliser, so every key part
    // reaches every word and an all-zero key still gives a varied stream.
    uint32_t previous = 0;
    for (uint32_t i = 0; i < 1024; ++i)
    {
        // The four parts are used in turn, and the arithmetic below relies on unsigned 32-bit
        // wrap-around.
        uint32_t x = static_cast<uint32_t>(s_uEncryptedPvrKeyParts[i & 3]) ^ previous;
        x += 0x9E3779B9u * (i + 1);
        x ^= x >> 16;
        x *= 0x85EBCA6Bu;
        x ^= x >> 13;
        x *= 0xC2B2AE35u;
        x ^= x >> 16;
        s_uEncryptionKey[i] = x;
        previous = x;
    }
    s_bEncryptionKeyIsValid = true;
}

// Deciphers in place by XOR, so a second call with the same key restores the input. Here data
// points 12 bytes into the container, while len counts from its start.
void ZipUtils::decodeEncodedPvr(unsigned int* data, ssize_t len)
{
    if (!s_bEncryptionKeyIsValid)
        makeEncryptionKey();

    const ssize_t wordCount = (len - 12) / 4;
    const ssize_t fullyEncipheredWords = 512;
    const ssize_t sparseStride = 64;
    unsigned int keyIndex = 0;

    ssize_t i = 0;
    for (; i < wordCount && i < fullyEncipheredWords; ++i)
    {
        data[i] ^= s_uEncryptionKey[keyIndex];
        keyIndex = (keyIndex + 1) & 1023;
    }
    // Past the first 512 words only each 64th is enciphered, though the key still advances by one:
    // with 700 words, words 512, 576 and 640 use key words 512, 513 and 514.
    for (; i < wordCount; i += sparseStride)
    {
        data[i] ^= s_uEncryptionKey[keyIndex];
        // The table is reused from the start once it runs out: word 33216 takes key word 1023 and
        // word 33280 takes key word 0.
        keyIndex = (keyIndex + 1) & 1023;
    }
}

} // namespace kiln
