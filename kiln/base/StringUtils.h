#pragma once

#include <string>
#include <vector>

#include "base/Macros.h"

namespace kiln {

// Text crosses the engine's interfaces as UTF-8 and is laid out as UTF-16
// units; these are the conversions and character classes label layout uses.
namespace StringUtils {

// An empty input empties the output. A NUL inside the input ends the output
// there. On failure the output is left as it was.
bool UTF8ToUTF16(const std::string& utf8, std::u16string& outUtf16);
// An empty input empties the output. On failure the output is emptied.
bool UTF16ToUTF8(const std::u16string& utf16, std::string& outUtf8);

// The number of characters, 0 for malformed text.
long getCharacterCountInUTF8String(const std::string& utf8);

bool isUnicodeSpace(char16_t ch);
bool isCJKUnicode(char16_t ch);

// Removes the run of white space at the end, when the last unit is white space.
void trimUTF16Vector(std::vector<char16_t>& str);
// The index of the last unit that differs from c, -1 when there is none.
int getIndexOfLastNotChar16(const std::vector<char16_t>& str, char16_t c);
std::vector<char16_t> getChar16VectorFromUTF16String(const std::u16string& utf16);

// printf-style formatting into a string through a 102400-byte heap buffer:
// results longer than 102399 characters are cut, and the empty string comes
// back when the buffer cannot be allocated.
std::string format(const char* format, ...) KL_FORMAT_PRINTF(1, 2);

} // namespace StringUtils

// Older wrappers over the functions above, kept for existing callers.
// Arrays they return are released with delete[].

// -1 for a null pointer, else the units before the first 0.
int kl_wcslen(const unsigned short* str);
// -1 for a null pointer, else the characters of the NUL-terminated text
// (0 when malformed); length is not used.
long kl_utf8_strlen(const char* p, int length);
void kl_utf8_trim_ws(std::vector<unsigned short>* str);
bool isspace_unicode(unsigned short ch);
bool iscjk_unicode(unsigned short ch);
int kl_utf8_find_last_not_char(const std::vector<unsigned short>& str, unsigned short c);
std::vector<unsigned short> kl_utf16_vec_from_utf16_str(const unsigned short* str);
// A new NUL-terminated UTF-16 array, or null for a null text or malformed
// UTF-8; its unit count goes to *rUtf16Size when given. length is not used.
unsigned short* kl_utf8_to_utf16(const char* str_old, int length = -1, int* rUtf16Size = nullptr);
// A new NUL-terminated UTF-8 array of len units (all units before the first
// 0 when len is negative), or null for a null text or a failed conversion.
// items_read and items_written are not written.
char* kl_utf16_to_utf8(const unsigned short* str, int len = -1, long* items_read = nullptr,
                       long* items_written = nullptr);

} // namespace kiln
