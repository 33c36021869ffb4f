/*
 * Converts text between UTF-8 and UTF-16, classifies, searches and trims UTF-16 units, and formats
 * printf-style text. The helpers in the unnamed namespace do the scanning for both unit types, so
 * the char16_t functions and the unsigned short wrappers give the same answers. The StringUtils
 * converters log malformed input and report it by returning false. The wrappers check for null
 * first, call the same converters and turn that false into a null pointer.
 */
#include "base/StringUtils.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/ConvertUTF.h"
#include "base/Log.h"

namespace kiln {

namespace {

template <typename Unit>
void trimTrailingSpace(std::vector<Unit>& str)
{
    size_t kept = str.size();
    // kept is tested before the unit is read, so an empty or all-space vector ends at 0 instead of
    // indexing below the start.
    while (kept > 0 && StringUtils::isUnicodeSpace(static_cast<char16_t>(str[kept - 1])))
        --kept;
    str.resize(kept);
}

template <typename Unit>
int indexOfLastNot(const std::vector<Unit>& str, Unit c)
{
    // i stays one above the index because size_t cannot go below 0. For {5, 7, 7} and c = 7, i = 3
    // and 2 match and i = 1 returns 0.
    for (size_t i = str.size(); i > 0; --i)
    {
        if (str[i - 1] != c)
            return static_cast<int>(i - 1);
    }
    return -1;
}

size_t unitsBeforeNul(const unsigned short* str)
{
    size_t length = 0;
    while (str[length] != 0)
        ++length;
    return length;
}

} // namespace

namespace StringUtils {

bool UTF8ToUTF16(const std::string& utf8, std::u16string& outUtf16)
{
    if (utf8.empty())
    {
        outUtf16.clear();
        return true;
    }

    // One unit per input byte at most, plus the terminating 0.
    std::vector<char16_t> buffer(utf8.size() + 1, 0);
    // The converter moves cursor past what it wrote, so the text is read back through buffer, not
    // cursor.
    char* cursor = reinterpret_cast<char*>(buffer.data());
    const UTF8* error = nullptr;
    if (!llvm::ConvertUTF8toWide(2, utf8, cursor, error))
    {
        log("StringUtils::UTF8ToUTF16: malformed UTF-8 at byte %ld of %zu",
            static_cast<long>(error - reinterpret_cast<const UTF8*>(utf8.data())), utf8.size());
        return false;
    }
    // The converter writes no terminator; the zero fill provides the 0 at which this pointer form
    // of assign stops. The output is not touched before this point.
    outUtf16.assign(buffer.data());
    return true;
}

bool UTF16ToUTF8(const std::u16string& utf16, std::string& outUtf8)
{
    if (utf16.empty())
    {
        outUtf8.clear();
        return true;
    }
    if (!llvm::convertUTF16ToUTF8String(utf16, outUtf8))
    {
        log("StringUtils::UTF16ToUTF8: malformed UTF-16 text of %zu units", utf16.size());
        return false;
    }
    return true;
}

long getCharacterCountInUTF8String(const std::string& utf8)
{
    // Only a pointer is passed on, so characters after a NUL inside the string are not counted.
    return getUTF8StringLength(reinterpret_cast<const UTF8*>(utf8.c_str()));
}

bool isUnicodeSpace(char16_t ch)
{
    // The range ends at 0x200A, so the zero width space 0x200B does not count as white space and
    // is not trimmed.
    return (ch >= 0x0009 && ch <= 0x000D) || ch == 0x0020 || ch == 0x0085 || ch == 0x00A0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F ||
           ch == 0x3000;
}

// Judges one unit at a time. Surrogates (0xD800 to 0xDFFF) lie in none of the ranges, so an
// ideograph stored as a surrogate pair gives false for both halves.
bool isCJKUnicode(char16_t ch)
{
    return (ch >= 0x2E80 && ch <= 0x2FDF)    // radicals and Kangxi radicals
           || (ch >= 0x2FF0 && ch <= 0x30FF) // description characters, punctuation, kana
           || (ch >= 0x3100 && ch <= 0x31BF) // Bopomofo and Hangul compatibility jamo
           || (ch >= 0x31C0 && ch <= 0x4DFF) // strokes, enclosed characters, extension A
           || (ch >= 0x4E00 && ch <= 0x9FBF) // unified ideographs
           || (ch >= 0xAC00 && ch <= 0xD7AF) // Hangul syllables
           || (ch >= 0xF900 && ch <= 0xFAFF) // compatibility ideographs
           || (ch >= 0xFE30 && ch <= 0xFE4F); // compatibility forms
}

void trimUTF16Vector(std::vector<char16_t>& str)
{
    trimTrailingSpace(str);
}

int getIndexOfLastNotChar16(const std::vector<char16_t>& str, char16_t c)
{
    return indexOfLastNot(str, c);
}

std::vector<char16_t> getChar16VectorFromUTF16String(const std::u16string& utf16)
{
    return std::vector<char16_t>(utf16.begin(), utf16.end());
}

std::string format(const char* format, ...)
{
    // Results are cut to this many characters, as the fixed buffer of the
    // engine's earlier form did.
    constexpr size_t kMaxLength = 100 * 1024 - 1;

    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand.
    va_list retry;
    va_copy(retry, args);
    // Most texts fit here, so only long ones cost an allocation.
    char small[256];
    // Returns the full length without the NUL, even when the text was cut: 255 characters fit in
    // small, 256 need the second pass. A negative value means a formatting error and leaves the
    // result empty.
    const int needed = vsnprintf(small, sizeof(small), format, args);
    va_end(args);

    std::string result;
    if (needed >= 0 && static_cast<size_t>(needed) < sizeof(small))
    {
        result = small;
    }
    else if (needed >= 0)
    {
        // 300 characters take a 301-byte buffer; 200000 are cut to 102399 and take 102400 bytes.
        const size_t length = std::min(static_cast<size_t>(needed), kMaxLength);
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 1]);
        if (buffer)
        {
            vsnprintf(buffer.get(), length + 1, format, retry);
            result = buffer.get();
        }
    }
    va_end(retry);
    return result;
}

} // namespace StringUtils

int kl_wcslen(const unsigned short* str)
{
    if (str == nullptr)
        return -1;
    return static_cast<int>(unitsBeforeNul(str));
}

long kl_utf8_strlen(const char* p, int)
{
    if (p == nullptr)
        return -1;
    return getUTF8StringLength(reinterpret_cast<const UTF8*>(p));
}

void kl_utf8_trim_ws(std::vector<unsigned short>* str)
{
    if (str != nullptr)
        trimTrailingSpace(*str);
}

bool isspace_unicode(unsigned short ch)
{
    return StringUtils::isUnicodeSpace(static_cast<char16_t>(ch));
}

bool iscjk_unicode(unsigned short ch)
{
    return StringUtils::isCJKUnicode(static_cast<char16_t>(ch));
}

int kl_utf8_find_last_not_char(const std::vector<unsigned short>& str, unsigned short c)
{
    return indexOfLastNot(str, c);
}

std::vector<unsigned short> kl_utf16_vec_from_utf16_str(const unsigned short* str)
{
    if (str == nullptr)
        return {};
    return std::vector<unsigned short>(str, str + unitsBeforeNul(str));
}

unsigned short* kl_utf8_to_utf16(const char* str_old, int, int* rUtf16Size)
{
    // Must come before the conversion, since building a std::string from null is undefined.
    if (str_old == nullptr)
        return nullptr;
    std::u16string utf16;
    if (!StringUtils::UTF8ToUTF16(str_old, utf16))
        return nullptr;
    // The extra unit holds the terminator and is not part of the reported count. An empty text
    // therefore gives an array holding just a 0, not null.
    auto* result = new unsigned short[utf16.size() + 1];
    std::copy(utf16.begin(), utf16.end(), result);
    result[utf16.size()] = 0;
    if (rUtf16Size != nullptr)
        *rUtf16Size = static_cast<int>(utf16.size());
    return result;
}

char* kl_utf16_to_utf8(const unsigned short* str, int len, long*, long*)
{
    if (str == nullptr)
        return nullptr;
    // A len of 0 or more is used as given, so str must have that many readable units; zeros among
    // them are converted too.
    size_t units = len < 0 ? unitsBeforeNul(str) : static_cast<size_t>(len);
    std::u16string utf16(str, str + units);
    std::string utf8;
    if (!StringUtils::UTF16ToUTF8(utf16, utf8))
        return nullptr;
    // The copied size includes the NUL that c_str() guarantees.
    auto* result = new char[utf8.size() + 1];
    std::memcpy(result, utf8.c_str(), utf8.size() + 1);
    return result;
}

} // namespace kiln
