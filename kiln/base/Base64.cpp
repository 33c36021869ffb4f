/*
 * Converts between bytes and base64 text. The global functions allocate the output and pass it to
 * the kiln ones, which write without checking its size, so the capacity worked out beforehand must
 * cover the worst case. Both directions work in groups of 24 bits, seen as three bytes or as four
 * 6-bit symbols.
 */
#include "base/Base64.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kiln {

namespace {

constexpr unsigned char kNotASymbol = 0xFF;

struct DecodingTable
{
    unsigned char values[256];
};

constexpr DecodingTable makeDecodingTable()
{
    DecodingTable table{};
    for (int i = 0; i < 256; ++i)
        table.values[i] = kNotASymbol;
    // Inverts alphabet: "A" at index 0 gives values[65] = 0, and "/" at index 63 gives values[47]
    // = 63. Entries not reached here keep the marker.
    for (int i = 0; i < 64; ++i)
        table.values[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
    return table;
}

// Built at compile time, so concurrent decodes share it safely.
constexpr DecodingTable kDecoding = makeDecodingTable();

} // namespace

int _base64Decode(const unsigned char* input, unsigned int input_len, unsigned char* output,
                  unsigned int* output_len)
{
    unsigned int written = 0;
    uint32_t bits = 0;
    int pending = 0;
    // Decides what becomes of a partial last group: TQ yields no byte, TQ== yields one.
    bool padded = false;
    for (unsigned int i = 0; i < input_len; ++i)
    {
        unsigned char c = input[i];
        if (c == '=')
        {
            padded = true;
            break;
        }
        unsigned char value = kDecoding.values[c];
        if (value == kNotASymbol)
            continue;
        // The first symbol ends up highest: values 19, 22, 5 and 46 collect to 0x4D616E, written
        // out as 0x4D, 0x61, 0x6E.
        bits = (bits << 6) | value;
        if (++pending == 4)
        {
            output[written++] = static_cast<unsigned char>(bits >> 16);
            output[written++] = static_cast<unsigned char>(bits >> 8);
            output[written++] = static_cast<unsigned char>(bits);
            bits = 0;
            pending = 0;
        }
    }

    int errors = 0;
    // Without padding, an incomplete last group is dropped.
    if (padded)
    {
        switch (pending)
        {
        // A lone symbol carries 6 bits, too few for a byte.
        case 1:
            std::fprintf(stderr, "base64Decode: encoding incomplete: at least 2 bits missing");
            errors = 1;
            break;
        case 2:
            // Two symbols hold 12 bits, the last 4 being filler: 19 and 16 collect to 1232, and
            // 1232 >> 4 is 77.
            output[written++] = static_cast<unsigned char>(bits >> 4);
            break;
        case 3:
            // Three symbols hold 18 bits, the last 2 being filler. Shifting by 10 leaves the first
            // byte; shifting by 2 leaves both, and the cast keeps the second.
            output[written++] = static_cast<unsigned char>(bits >> 10);
            output[written++] = static_cast<unsigned char>(bits >> 2);
            break;
        default:
            break;
        }
    }
    *output_len = written;
    return errors;
}

void _base64Encode(const unsigned char* input, unsigned int input_len, char* output)
{
    unsigned int i = 0;
    for (; i + 3 <= input_len; i += 3)
    {
        uint32_t group = (uint32_t(input[i]) << 16) | (uint32_t(input[i + 1]) << 8) | input[i + 2];
        *output++ = alphabet[(group >> 18) & 0x3F];
        *output++ = alphabet[(group >> 12) & 0x3F];
        *output++ = alphabet[(group >> 6) & 0x3F];
        *output++ = alphabet[group & 0x3F];
    }
    unsigned int rest = input_len - i;
    if (rest > 0)
    {
        // Missing bytes count as zero bits: a single byte 77 gives the indices 19 and 16, followed
        // by two "=".
        uint32_t group = uint32_t(input[i]) << 16;
        if (rest == 2)
            group |= uint32_t(input[i + 1]) << 8;
        *output++ = alphabet[(group >> 18) & 0x3F];
        *output++ = alphabet[(group >> 12) & 0x3F];
        *output++ = rest == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
        *output++ = '=';
    }
    *output = '\0';
}

} // namespace kiln

int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out)
{
    // Computed in 64-bit integers: in single precision the size falls a byte
    // short of the decoded data for inputs of some 22 million bytes and more.
    const uint64_t capacity = uint64_t(inLength) * 3 / 4 + 1;
    *out = static_cast<unsigned char*>(std::malloc(capacity));
    if (*out == nullptr)
        return 0;

    unsigned int length = 0;
    if (kiln::_base64Decode(in, inLength, *out, &length) > 0)
    {
        std::printf("Base64Utils: error decoding");
        std::free(*out);
        *out = nullptr;
        return 0;
    }
    return static_cast<int>(length);
}

int base64Encode(const unsigned char* in, unsigned int inLength, char** out)
{
    // The division rounds down, so a partial group adds a full 4: 4 bytes reserve 16 / 3 + 4 = 9,
    // while the text takes 8. The terminator is added in the allocation.
    const uint64_t reserved = uint64_t(inLength) * 4 / 3 + (inLength % 3 != 0 ? 4 : 0);
    *out = static_cast<char*>(std::malloc(reserved + 1));
    if (*out != nullptr)
        kiln::_base64Encode(in, inLength, *out);
    return static_cast<int>(reserved);
}
