/*
 * Packs bytes into literal runs and back-references, and unpacks them again. The two virtual
 * methods wrap the static block functions and turn a negative size into a failure status.
 * Compression scans forward once, using a hash table of recent positions to find repeats; bytes
 * without a match stay pending until the next match or the end flushes them. Decompression replays
 * the instructions in order, copying from input or from output already produced. No state is kept
 * between calls.
 */
#include "navmesh/FastLZCompressor.h"

#include <DetourStatus.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kiln {

namespace {

// A run is stored as its length minus one in 5 bits, so 31 stands for 32 bytes.
const int MAX_LITERAL_RUN = 32;
// Level 1 reaches back 8192 bytes; level 2 reaches 8191 bytes with its short
// form and further with two extra distance bytes.
const int MAX_LEVEL1_DISTANCE = 8192;
const int MAX_LEVEL2_DISTANCE = 8191;
// 3 from the opcode, up to 6 more from its length field, 255 from one byte.
const int MAX_LEVEL1_MATCH = 264;
// The shortest match gets length field 1, since field 0 marks a literal run. It is also the number
// of bytes hashOf() reads.
const int MIN_MATCH = 3;
const int HASH_BITS = 13;

// Needs three readable bytes at p. The product wraps modulo 2^32 and its top 13 bits index the
// table; different bytes may share a slot, so the caller compares the actual bytes.
uint32_t hashOf(const unsigned char* p)
{
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
    return (v * 2654435769u) >> (32 - HASH_BITS);
}

// Writes count pending literals; false when they do not fit.
bool flushLiterals(const unsigned char* literals, int count, unsigned char* output, int capacity, int& op)
{
    // Splits long stretches into runs with one header byte each: 70 literals go out as 32, 32 and
    // 6, taking 73 bytes. Runs written before a failure stay in output, and op has moved past
    // them.
    while (count > 0)
    {
        const int run = count < MAX_LITERAL_RUN ? count : MAX_LITERAL_RUN;
        if (op + 1 + run > capacity)
            return false;
        output[op++] = static_cast<unsigned char>(run - 1);
        std::memcpy(output + op, literals, run);
        op += run;
        literals += run;
        count -= run;
    }
    return true;
}

} // namespace

FastLZCompressor::~FastLZCompressor() = default;

int FastLZCompressor::maxCompressedSize(const int bufferSize)
{
    return static_cast<int>(static_cast<float>(bufferSize) * 1.05f);
}

dtStatus FastLZCompressor::compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                                    const int maxCompressedSize, int* compressedSize)
{
    const int size = compressBlock(buffer, bufferSize, compressed, maxCompressedSize);
    // On failure compressedSize is left as it was.
    if (size < 0)
        return DT_FAILURE;
    *compressedSize = size;
    return DT_SUCCESS;
}

dtStatus FastLZCompressor::decompress(const unsigned char* compressed, const int compressedSize,
                                      unsigned char* buffer, const int maxBufferSize, int* bufferSize)
{
    const int size = decompressBlock(compressed, compressedSize, buffer, maxBufferSize);
    *bufferSize = size;
    return size < 0 ? DT_FAILURE : DT_SUCCESS;
}

int FastLZCompressor::compressBlock(const unsigned char* input, int length, unsigned char* output, int capacity)
{
    if (!input || !output || length < 0 || capacity < 0)
        return -1;
    if (length == 0)
        return 0;

    // Maps each hash to the latest position where it was seen; -1 means none yet.
    std::vector<int> table(1u << HASH_BITS, -1);
    int op = 0;
    int ip = 0;
    int literalStart = 0;
    // The last MIN_MATCH bytes cannot start a match; they go out as literals.
    while (ip + MIN_MATCH <= length)
    {
        const uint32_t h = hashOf(input + ip);
        // The old entry must be read before this position replaces it, or every position would
        // match itself.
        const int ref = table[h];
        table[h] = ip;
        const int distance = ip - ref;
        // The ref < 0 test has to come first, because memcmp would otherwise read before the
        // input.
        if (ref < 0 || distance > MAX_LEVEL1_DISTANCE || std::memcmp(input + ref, input + ip, MIN_MATCH) != 0)
        {
            ++ip;
            continue;
        }

        int len = MIN_MATCH;
        // The match may run on past ip into its own bytes. Ten equal bytes become one literal and
        // a match of length 9 at distance 1: 5 bytes in all.
        while (len < MAX_LEVEL1_MATCH && ip + len < length && input[ref + len] == input[ip + len])
            ++len;

        // Pending literals precede the match in the data, so they must be written first. Position
        // 0 can never match an empty table, so there is at least one before the first match.
        if (!flushLiterals(input + literalStart, ip - literalStart, output, capacity, op))
            return -1;

        // Opcode: length field in the top 3 bits (match length − 2, 7 meaning
        // one more length byte), distance − 1 split over 5 bits and a byte.
        const int code = len - 2;
        // Distances 1..8192 become 0..8191, whose high part fits the opcode's 5 bits. Length 5 at
        // distance 300 gives code 3 and ofs 299, written as bytes 97 and 43.
        const int ofs = distance - 1;
        const int need = code < 7 ? 2 : 3;
        if (op + need > capacity)
            return -1;
        if (code < 7)
        {
            output[op++] = static_cast<unsigned char>((code << 5) + (ofs >> 8));
        }
        else
        {
            output[op++] = static_cast<unsigned char>((7 << 5) + (ofs >> 8));
            output[op++] = static_cast<unsigned char>(code - 7);
        }
        output[op++] = static_cast<unsigned char>(ofs & 255);

        // Positions inside the match are entered too, so later data can refer to them. k starts at
        // 1 because ip is already in the table, and the bound keeps hashOf() inside the input.
        for (int k = 1; k < len && ip + k + MIN_MATCH <= length; ++k)
            table[hashOf(input + ip + k)] = ip + k;
        ip += len;
        literalStart = ip;
    }

    if (!flushLiterals(input + literalStart, length - literalStart, output, capacity, op))
        return -1;
    // The top 3 bits of the first byte name the level; 0 is level 1, and the
    // first instruction is always a literal run whose count fits in 5 bits.
    return op;
}

int FastLZCompressor::decompressBlock(const unsigned char* input, int length, unsigned char* output, int capacity)
{
    // An empty block is refused, since the level is read from its first byte.
    if (!input || !output || length <= 0 || capacity < 0)
        return -1;

    const int level = (input[0] >> 5) + 1;
    if (level != 1 && level != 2)
        return -1;

    int ip = 0;
    int op = 0;
    // Clearing the level bits leaves a value below 32, so the first instruction is read as a
    // literal run.
    uint32_t ctrl = input[ip++] & 31;
    for (;;)
    {
        if (ctrl >= 32)
        {
            // Length fields 1..7 become 0..6 here, and the minimum match of 3 is added once any
            // extension bytes are in. Only 6, the field's maximum, is followed by such bytes.
            int64_t len = static_cast<int64_t>(ctrl >> 5) - 1;
            int64_t ofs = static_cast<int64_t>(ctrl & 31) << 8;
            if (len == 6)
            {
                if (level == 1)
                {
                    if (ip >= length)
                        return -1;
                    len += input[ip++];
                }
                else
                {
                    unsigned char code;
                    // Level 2 adds length bytes until one is below 255. Checking against capacity
                    // on each pass stops len from growing without limit.
                    do
                    {
                        if (ip >= length)
                            return -1;
                        code = input[ip++];
                        len += code;
                        if (len > capacity)
                            return -1;
                    } while (code == 255);
                }
            }
            if (ip >= length)
                return -1;
            const unsigned char low = input[ip++];
            int64_t distance = ofs + low + 1;
            // In level 2 the largest short offset, 8191, is an escape: two more bytes, high one
            // first, are added to 8192, reaching distances 8192 to 73727. In level 1 the same bits
            // simply mean distance 8192.
            if (level == 2 && low == 255 && ofs == (31 << 8))
            {
                if (ip + 2 > length)
                    return -1;
                distance = (static_cast<int64_t>(input[ip]) << 8) + input[ip + 1] + MAX_LEVEL2_DISTANCE + 1;
                ip += 2;
            }
            len += 3;
            // A distance beyond op would read before the start of output. The sums are 64-bit, so
            // the capacity test cannot overflow.
            if (distance > op || op + len > capacity)
                return -1;
            // Byte by byte: a match may overlap the bytes it produces.
            const int64_t from = op - distance;
            for (int64_t k = 0; k < len; ++k)
                output[op + k] = output[from + k];
            op += static_cast<int>(len);
        }
        else
        {
            const int run = static_cast<int>(ctrl) + 1;
            if (ip + run > length || op + run > capacity)
                return -1;
            std::memcpy(output + op, input + ip, run);
            ip += run;
            op += run;
        }

        // There is no end marker: input that ends exactly after an instruction is complete, while
        // one cut off inside an instruction fails above.
        if (ip >= length)
            break;
        // Unlike the first control byte, later ones keep all 8 bits, so from here on matches can
        // occur.
        ctrl = input[ip++];
    }
    return op;
}

} // namespace kiln
