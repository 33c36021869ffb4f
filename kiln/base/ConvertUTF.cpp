/*
 * Converts text between UTF-8, UTF-16 and UTF-32, checks UTF-8 for well-formedness, and wraps both
 * for std::string and raw char buffers. Four of the six range converters decode through readUTF8
 * or readUTF16, which hand over one code point at a time; the two that start from UTF-32 take
 * their units directly. Output to UTF-8 is sized by utf8LengthOf and then written by writeUTF8.
 * Progress lives in the caller's two cursors, which are written back once when the loop ends, so a
 * caller can go on from where a conversion stopped. No state is kept between calls.
 */
#include "base/ConvertUTF.h"

#include <cstring>

namespace {

constexpr UTF32 kReplacementCharacter = 0xFFFD;
constexpr UTF32 kMaxBmp = 0xFFFF;
constexpr UTF32 kMaxLegalUtf32 = 0x10FFFF;
// A code point above 0xFFFF, less 0x10000, is a 20-bit number. The high surrogate carries its
// upper ten bits and the low surrogate its lower ten, which is why each range holds 0x400 values.
constexpr UTF32 kHighSurrogateStart = 0xD800;
constexpr UTF32 kHighSurrogateEnd = 0xDBFF;
constexpr UTF32 kLowSurrogateStart = 0xDC00;
constexpr UTF32 kLowSurrogateEnd = 0xDFFF;
// (high << 10) + low - kSurrogateOffset combines a surrogate pair.
constexpr UTF32 kSurrogateOffset = (kHighSurrogateStart << 10) + kLowSurrogateStart - 0x10000;

// Trailing bytes announced by each first byte. Bytes 0x80 to 0xBF never
// start a character; they announce none and fail the well-formedness check.
int trailingBytesForUTF8(UTF8 first)
{
    if (first < 0xC0)
        return 0;
    if (first < 0xE0)
        return 1;
    if (first < 0xF0)
        return 2;
    if (first < 0xF8)
        return 3;
    // The lengths of 5 and 6 bytes that result from here on are refused by isLegalUTF8, so
    // readUTF8 never decodes with the last two entries of kOffsetsFromUTF8.
    if (first < 0xFC)
        return 4;
    return 5;
}

// Subtracted after accumulating a sequence of n + 1 bytes, to strip the
// marker bits that the accumulation carried along.
constexpr UTF32 kOffsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                       0x03C82080UL, 0xFA082080UL, 0x82082080UL};

// Marks of the first byte of an encoding of n bytes.
constexpr UTF8 kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool isSurrogate(UTF32 ch)
{
    return ch >= kHighSurrogateStart && ch <= kLowSurrogateEnd;
}

bool isHighSurrogate(UTF32 ch)
{
    return ch >= kHighSurrogateStart && ch <= kHighSurrogateEnd;
}

bool isLowSurrogate(UTF32 ch)
{
    return ch >= kLowSurrogateStart && ch <= kLowSurrogateEnd;
}

// Bytes needed for ch, 3 for anything beyond the Unicode range (the caller
// writes the replacement character then).
int utf8LengthOf(UTF32 ch)
{
    if (ch < 0x80)
        return 1;
    if (ch < 0x800)
        return 2;
    // Surrogates fall through to 3, as lenient conversion encodes them like other values of that
    // size.
    if (ch >= 0x10000 && ch <= kMaxLegalUtf32)
        return 4;
    return 3;
}

// Fills the bytes from last to first, six bits at a time, so that what remains of ch at the end
// belongs in the first byte. For 0x20AC and length 3 it writes 0xAC, then 0x82, then 0x02 | 0xE0 =
// 0xE2. The length must be the one utf8LengthOf gives, and the caller must have checked that there
// is room for it.
void writeUTF8(UTF32 ch, int length, UTF8* target)
{
    for (int i = length - 1; i > 0; --i)
    {
        target[i] = static_cast<UTF8>((ch & 0x3F) | 0x80);
        ch >>= 6;
    }
    target[0] = static_cast<UTF8>(ch | kFirstByteMark[length]);
}

// Reads the next UTF-8 character. Leaves *source at it on failure.
ConversionResult readUTF8(const UTF8** source, const UTF8* sourceEnd, UTF32* ch)
{
    // The first byte is read unchecked, so callers must make sure that the range is not empty.
    const UTF8* cursor = *source;
    int trailing = trailingBytesForUTF8(*cursor);
    // This must come before the legality check, which reads all the announced bytes. With 2
    // trailing bytes announced and only 2 bytes left in all, the character is cut off.
    if (trailing >= sourceEnd - cursor)
        return sourceExhausted;
    if (!isLegalUTF8(cursor, trailing + 1))
        return sourceIllegal;
    UTF32 value = 0;
    // Marker bits are added in along with the payload and removed in one subtraction afterwards.
    // For C3 A9 the value goes 0xC3, 0x30C0, 0x3169, and less 0x3080 that is 0xE9.
    for (int i = 0; i <= trailing; ++i)
    {
        value <<= 6;
        value += *cursor++;
    }
    *ch = value - kOffsetsFromUTF8[trailing];
    *source = cursor;
    return conversionOK;
}

// Reads the next UTF-16 character, combining surrogate pairs. Leaves
// *source at it on failure.
ConversionResult readUTF16(const UTF16** source, const UTF16* sourceEnd, ConversionFlags flags, UTF32* ch)
{
    const UTF16* cursor = *source;
    UTF32 value = *cursor++;
    if (isHighSurrogate(value))
    {
        // A high surrogate as the last unit is reported as cut off under either flag, because its
        // partner may be in the caller's next chunk.
        if (cursor >= sourceEnd)
            return sourceExhausted;
        UTF32 low = *cursor;
        if (isLowSurrogate(low))
        {
            // For D83D DE00 this is 0x360F400 + 0xDE00 - 0x35FDC00 = 0x1F600.
            value = (value << 10) + low - kSurrogateOffset;
            ++cursor;
        }
        else if (flags == strictConversion)
        {
            // Lenient conversion skips this and returns the lone high surrogate as a value of its
            // own. The unit after it is not consumed and is read as the next character.
            return sourceIllegal;
        }
    }
    else if (flags == strictConversion && isLowSurrogate(value))
    {
        return sourceIllegal;
    }
    *ch = value;
    *source = cursor;
    return conversionOK;
}

} // namespace

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags)
{
    // Well-formed UTF-8 holds no surrogates and nothing above U+10FFFF, so
    // strict and lenient decoding agree.
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd)
    {
        // Remembered because readUTF8 moves source past the character before it is known whether
        // the output has room for it.
        const UTF8* character = source;
        UTF32 ch = 0;
        result = readUTF8(&source, sourceEnd, &ch);
        if (result != conversionOK)
            break;
        // Room is checked after decoding, so malformed input is reported even when the output is
        // already full.
        if (target >= targetEnd)
        {
            source = character;
            result = targetExhausted;
            break;
        }
        if (ch <= kMaxBmp)
        {
            *target++ = static_cast<UTF16>(ch);
        }
        else
        {
            // A surrogate pair is written whole or not at all. With a single free unit the
            // character stays unread and the output ends before it.
            if (target + 1 >= targetEnd)
            {
                source = character;
                result = targetExhausted;
                break;
            }
            // For 0x1F600 this leaves 0xF600; its upper bits 0x3D give D83D and its lower ten bits
            // 0x200 give DE00.
            ch -= 0x10000;
            *target++ = static_cast<UTF16>((ch >> 10) + kHighSurrogateStart);
            *target++ = static_cast<UTF16>((ch & 0x3FF) + kLowSurrogateStart);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Each character takes exactly one UTF-32 unit, so a single room check is enough here.
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags)
{
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd)
    {
        const UTF8* character = source;
        UTF32 ch = 0;
        result = readUTF8(&source, sourceEnd, &ch);
        if (result != conversionOK)
            break;
        if (target >= targetEnd)
        {
            source = character;
            result = targetExhausted;
            break;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd)
    {
        const UTF16* character = source;
        UTF32 ch = 0;
        result = readUTF16(&source, sourceEnd, flags, &ch);
        if (result != conversionOK)
            break;
        // A lone surrogate let through by lenient conversion takes 3 bytes: 0xD800 becomes ED A0
        // 80, a sequence that isLegalUTF8 rejects.
        int length = utf8LengthOf(ch);
        if (length > targetEnd - target)
        {
            source = character;
            result = targetExhausted;
            break;
        }
        writeUTF8(ch, length, target);
        target += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Combines surrogate pairs into single units. Under lenient conversion lone surrogates are copied
// through unchanged, not replaced.
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd)
    {
        const UTF16* character = source;
        UTF32 ch = 0;
        result = readUTF16(&source, sourceEnd, flags, &ch);
        if (result != conversionOK)
            break;
        if (target >= targetEnd)
        {
            source = character;
            result = targetExhausted;
            break;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd)
    {
        // Tested before the unit is read, so source needs no step back here, and a full output is
        // reported ahead of any fault in the next value.
        if (target >= targetEnd)
        {
            result = targetExhausted;
            break;
        }
        UTF32 ch = *source++;
        if (ch <= kMaxBmp)
        {
            if (!isSurrogate(ch))
            {
                *target++ = static_cast<UTF16>(ch);
            }
            else if (flags == strictConversion)
            {
                // Steps back so that the caller's cursor ends at the surrogate itself.
                --source;
                result = sourceIllegal;
                break;
            }
            else
            {
                *target++ = static_cast<UTF16>(kReplacementCharacter);
            }
        }
        else if (ch > kMaxLegalUtf32)
        {
            // Strict conversion records the fault, drops the value and goes on.
            if (flags == strictConversion)
                result = sourceIllegal;
            else
                *target++ = static_cast<UTF16>(kReplacementCharacter);
        }
        else
        {
            // The check at the top of the loop guarantees only one free unit, and a pair needs
            // two.
            if (target + 1 >= targetEnd)
            {
                --source;
                result = targetExhausted;
                break;
            }
            ch -= 0x10000;
            *target++ = static_cast<UTF16>((ch >> 10) + kHighSurrogateStart);
            *target++ = static_cast<UTF16>((ch & 0x3FF) + kLowSurrogateStart);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd)
    {
        UTF32 ch = *source++;
        // Lenient conversion does not replace surrogates here; they go on to be encoded as 3
        // bytes.
        if (flags == strictConversion && isSurrogate(ch))
        {
            --source;
            result = sourceIllegal;
            break;
        }
        // Measured before ch is replaced, which is sound because utf8LengthOf gives 3 for
        // out-of-range values and the replacement character also takes 3 bytes.
        int length = utf8LengthOf(ch);
        if (ch > kMaxLegalUtf32)
        {
            // Written as the replacement character; conversion goes on.
            ch = kReplacementCharacter;
            // Set under both flags. It stays the result to the end of the input unless a full
            // output or a strict surrogate stop ends the loop first.
            result = sourceIllegal;
        }
        if (length > targetEnd - target)
        {
            --source;
            result = targetExhausted;
            break;
        }
        writeUTF8(ch, length, target);
        target += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

bool isLegalUTF8(const UTF8* source, int length)
{
    // The length is not compared with what the first byte announces; callers pass
    // trailingBytesForUTF8 plus 1. Every one of the length bytes must be readable.
    if (length < 1 || length > 4)
        return false;
    for (int i = 1; i < length; ++i)
    {
        if (source[i] < 0x80 || source[i] > 0xBF)
            return false;
    }
    if (length >= 2)
    {
        // The second byte rules out overlong forms, surrogates and values
        // above U+10FFFF.
        UTF8 second = source[1];
        // Only these four first bytes narrow the range of the second. E0 A0 80 is 0x800, the first
        // value that needs 3 bytes; ED 9F BF is 0xD7FF, the last before the surrogates; F0 90 80
        // 80 is 0x10000; F4 8F BF BF is 0x10FFFF.
        switch (source[0])
        {
        case 0xE0:
            if (second < 0xA0)
                return false;
            break;
        case 0xED:
            if (second > 0x9F)
                return false;
            break;
        case 0xF0:
            if (second < 0x90)
                return false;
            break;
        case 0xF4:
            if (second > 0x8F)
                return false;
            break;
        default:
            break;
        }
    }
    // 0x80 to 0xBF are trailing bytes, and C0 or C1 could only start overlong forms of values
    // below 0x80: C1 BF would be 0x7F.
    if (source[0] >= 0x80 && source[0] < 0xC2)
        return false;
    return source[0] <= 0xF4;
}

bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd)
{
    // Reads the first byte before any comparison with sourceEnd, so source must point at a
    // readable byte.
    int length = trailingBytesForUTF8(*source) + 1;
    if (length > sourceEnd - source)
        return false;
    return isLegalUTF8(source, length);
}

bool isLegalUTF8String(const UTF8** source, const UTF8* sourceEnd)
{
    // Testing for inequality is enough, because a step is taken only over a character that fits,
    // so the cursor lands on sourceEnd and never beyond it.
    while (*source != sourceEnd)
    {
        if (!isLegalUTF8Sequence(*source, sourceEnd))
            return false;
        *source += trailingBytesForUTF8(**source) + 1;
    }
    return true;
}

unsigned getNumBytesForUTF8(UTF8 firstByte)
{
    return static_cast<unsigned>(trailingBytesForUTF8(firstByte)) + 1;
}

int getUTF8StringLength(const UTF8* utf8)
{
    // Counts code points, not bytes: 61 C3 A9 gives 2. Empty text gives 0, the same answer as
    // malformed text.
    const UTF8* cursor = utf8;
    const UTF8* end = utf8 + std::strlen(reinterpret_cast<const char*>(utf8));
    int count = 0;
    while (cursor < end)
    {
        if (!isLegalUTF8Sequence(cursor, end))
            return 0;
        cursor += trailingBytesForUTF8(*cursor) + 1;
        ++count;
    }
    return count;
}

namespace llvm {

bool ConvertUTF8toWide(unsigned WideCharWidth, const std::string& Source, char*& ResultPtr, const UTF8*& ErrorPtr)
{
    const UTF8* sourceStart = reinterpret_cast<const UTF8*>(Source.data());
    const UTF8* sourceEnd = sourceStart + Source.size();
    ConversionResult result = conversionOK;
    if (WideCharWidth == 1)
    {
        // The whole text is validated before the copy, so a failure at this width writes nothing.
        // The wider branches convert as they go and may have filled part of the buffer by the time
        // they fail.
        const UTF8* cursor = sourceStart;
        if (!isLegalUTF8String(&cursor, sourceEnd))
        {
            ErrorPtr = cursor;
            return false;
        }
        std::memcpy(ResultPtr, Source.data(), Source.size());
        ResultPtr += Source.size();
    }
    else if (WideCharWidth == 2)
    {
        // A UTF-8 byte never yields more than one UTF-16 unit.
        UTF16* targetStart = reinterpret_cast<UTF16*>(ResultPtr);
        result = ConvertUTF8toUTF16(&sourceStart, sourceEnd, &targetStart, targetStart + Source.size(),
                                    strictConversion);
        if (result == conversionOK)
            ResultPtr = reinterpret_cast<char*>(targetStart);
        else
            ErrorPtr = sourceStart;
    }
    else if (WideCharWidth == 4)
    {
        // One UTF-8 byte yields at most one unit here too, so the output limit cannot be reached.
        // ResultPtr must be aligned for the unit type, and no terminator is added.
        UTF32* targetStart = reinterpret_cast<UTF32*>(ResultPtr);
        result = ConvertUTF8toUTF32(&sourceStart, sourceEnd, &targetStart, targetStart + Source.size(),
                                    strictConversion);
        if (result == conversionOK)
            ResultPtr = reinterpret_cast<char*>(targetStart);
        else
            ErrorPtr = sourceStart;
    }
    return result == conversionOK;
}

bool ConvertCodePointToUTF8(unsigned Source, char*& ResultPtr)
{
    const UTF32* sourceStart = &Source;
    UTF8* targetStart = reinterpret_cast<UTF8*>(ResultPtr);
    // Strict conversion makes surrogates and values above 0x10FFFF fail. For the latter the
    // replacement character's 3 bytes have already been written by then, but ResultPtr stays where
    // it was.
    ConversionResult result = ConvertUTF32toUTF8(&sourceStart, sourceStart + 1, &targetStart, targetStart + 4,
                                                 strictConversion);
    if (result != conversionOK)
        return false;
    ResultPtr = reinterpret_cast<char*>(targetStart);
    return true;
}

bool hasUTF16ByteOrderMark(const char* S, size_t length)
{
    if (length < 2)
        return false;
    // Plain char may be signed, in which case the byte FE would compare as -2 and never equal
    // 0xFE.
    const auto first = static_cast<unsigned char>(S[0]);
    const auto second = static_cast<unsigned char>(S[1]);
    return (first == 0xFE && second == 0xFF) || (first == 0xFF && second == 0xFE);
}

bool convertUTF16ToUTF8String(const std::u16string& utf16, std::string& Out)
{
    if (utf16.empty())
        return true;

    // A leading 0xFFFE means the text is in the other byte order.
    std::u16string swapped;
    const char16_t* begin = utf16.data();
    const char16_t* end = begin + utf16.size();
    if (*begin == 0xFFFE)
    {
        swapped = utf16;
        for (char16_t& unit : swapped)
            unit = static_cast<char16_t>((unit << 8) | (unit >> 8));
        // Both pointers now refer to the swapped copy, which is declared outside this block so
        // that it outlives the conversion below.
        begin = swapped.data();
        end = begin + swapped.size();
    }
    // Also drops the mark of swapped text, since 0xFFFE has become 0xFEFF by now. Input that is
    // only a mark leaves an empty range and ends as an empty Out with success.
    if (*begin == 0xFEFF)
        ++begin;

    // Enough for any input: a single unit becomes at most 3 bytes and a pair of units 4, so the
    // conversion cannot run out of room.
    Out.resize(utf16.size() * 4 + 1);
    const UTF16* source = reinterpret_cast<const UTF16*>(begin);
    UTF8* targetBegin = reinterpret_cast<UTF8*>(&Out[0]);
    UTF8* target = targetBegin;
    ConversionResult result = ConvertUTF16toUTF8(&source, reinterpret_cast<const UTF16*>(end), &target,
                                                 targetBegin + Out.size(), strictConversion);
    if (result != conversionOK)
    {
        Out.clear();
        return false;
    }
    // Cuts the oversized buffer down to the bytes actually written.
    Out.resize(static_cast<size_t>(target - targetBegin));
    return true;
}

} // namespace llvm
