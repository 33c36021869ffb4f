#pragma once

#include <cstddef>
#include <string>

// Converters between UTF-8, UTF-16 and UTF-32 over pointer ranges, and the
// UTF-8 validators. Each converter works character by character, stops at
// the first problem and leaves both cursors at the stopping point: just past
// the last character fully converted, or at the offending one.

typedef unsigned int UTF32;
typedef unsigned short UTF16;
typedef unsigned char UTF8;

enum ConversionResult
{
    conversionOK = 0,    // every character converted
    sourceExhausted = 1, // the input ends inside a character
    targetExhausted = 2, // the output range is full
    sourceIllegal = 3    // malformed input
};

enum ConversionFlags
{
    strictConversion = 0,
    lenientConversion = 1
};

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);

// Whether the length bytes (1 to 4) form one well-formed character.
bool isLegalUTF8(const UTF8* source, int length);
// Whether the character at source is well-formed and ends before sourceEnd.
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);
// Whether the whole range is well-formed; on failure *source is left at the
// first bad character.
bool isLegalUTF8String(const UTF8** source, const UTF8* sourceEnd);
// 1 plus the number of trailing bytes announced by the first byte.
unsigned getNumBytesForUTF8(UTF8 firstByte);
// The number of characters of the NUL-terminated text, or 0 when any
// character is malformed or cut off.
int getUTF8StringLength(const UTF8* utf8);

// String-level wrappers. Their names sit in the namespace llvm, and a shader
// compiler library that the GL driver loads exports functions of the same
// mangled names. The engine is a static library and its programs export no
// symbols, so each side keeps calling its own definitions.
namespace llvm {

// Converts UTF-8 to units of WideCharWidth bytes (1, 2 or 4) at ResultPtr,
// which must have room for as many units as Source has bytes. On success
// advances ResultPtr; on failure sets ErrorPtr to where conversion stopped.
// Other widths do nothing and return true.
bool ConvertUTF8toWide(unsigned WideCharWidth, const std::string& Source, char*& ResultPtr, const UTF8*& ErrorPtr);
// Writes one code point as at most 4 bytes and advances ResultPtr.
bool ConvertCodePointToUTF8(unsigned Source, char*& ResultPtr);
// Whether the bytes start with FE FF or FF FE.
bool hasUTF16ByteOrderMark(const char* S, size_t length);
// Converts UTF-16 (either byte order when it starts with a byte-order mark)
// to UTF-8. An empty input leaves Out untouched; a failure empties it.
bool convertUTF16ToUTF8String(const std::u16string& utf16, std::string& Out);

} // namespace llvm
