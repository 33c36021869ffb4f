/*
 * Implements a reference-counted text object around a std::string. The printf-style methods share
 * one helper that formats into a temporary heap buffer and passes the text to a callback, which
 * stores or appends it. The static create functions end in create, which returns an autoreleased
 * object, and clone and the splitting method build on it as well. Some paths go through a C string
 * and stop at the first NUL, while others keep the whole std::string.
 */
#include "base/__String.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/DataVisitor.h"
#include "base/Utils.h"
#include "base/__Array.h"
#include "platform/FileUtils.h"

namespace kiln {

namespace {

// Every printf-style call formats into a fresh heap buffer of this size;
// longer results are cut by vsnprintf.
constexpr size_t kFormatBufferSize = 100 * 1024;

// Formats into a fresh buffer and hands the text to use; false when the
// buffer cannot be allocated.
template <typename Use>
bool withFormatted(const char* format, va_list ap, Use use)
{
    // The text goes to a buffer of its own, so appendWithFormat can take this string's own
    // characters as an argument. The pointer given to use is valid only during that call, so use
    // must copy the text.
    char* buffer = static_cast<char*>(std::malloc(kFormatBufferSize));
    if (buffer == nullptr)
        return false;
    buffer[0] = '\0';
    vsnprintf(buffer, kFormatBufferSize, format, ap);
    use(buffer);
    std::free(buffer);
    return true;
}

} // namespace

__String::__String()
{
}

__String::__String(const char* str)
    : _string(str ? str : "")
{
}

__String::__String(const std::string& str)
    : _string(str)
{
}

// Ref is default-constructed so that the copy starts with its own reference count. Going through
// c_str() turns a five-character text with a NUL in third place into two characters; operator= and
// clone keep all five.
__String::__String(const __String& str)
    : Ref()
    , Clonable()
    , _string(str._string.c_str())
{
}

__String::~__String()
{
    _string.clear();
}

__String& __String::operator=(const __String& other)
{
    if (this != &other)
        _string = other._string;
    return *this;
}

__String* __String::create(const std::string& str)
{
    auto* result = new (std::nothrow) __String(str);
    if (result != nullptr)
        result->autorelease();
    return result;
}

__String* __String::createWithData(const unsigned char* data, size_t nLen)
{
    if (data == nullptr)
        return nullptr;
    char* text = static_cast<char*>(std::malloc(nLen + 1));
    if (text == nullptr)
        return nullptr;
    // The bytes need not end in NUL, so one is added in the extra byte. create then takes text as
    // a C string: the four bytes a, b, NUL, c give "ab".
    std::memcpy(text, data, nLen);
    text[nLen] = '\0';
    __String* result = create(text);
    std::free(text);
    return result;
}

__String* __String::createWithFormat(const char* format, ...)
{
    __String* result = create("");
    if (result == nullptr)
        return nullptr;
    va_list ap;
    va_start(ap, format);
    // The result is not checked: without a format buffer the caller gets the empty string made
    // above, not null.
    result->initWithFormatAndValist(format, ap);
    va_end(ap);
    return result;
}

__String* __String::createWithContentsOfFile(const std::string& filename)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    return create(fileUtils ? fileUtils->getStringFromFile(filename) : std::string());
}

bool __String::initWithFormat(const char* format, ...)
{
    // Clearing first leaves the text empty if formatting fails, unlike initWithFormatAndValist.
    // The arguments must therefore not point into this string's own text.
    _string.clear();
    va_list ap;
    va_start(ap, format);
    const bool formatted = initWithFormatAndValist(format, ap);
    va_end(ap);
    return formatted;
}

bool __String::initWithFormatAndValist(const char* format, va_list ap)
{
    return withFormatted(format, ap, [this](const char* text) { _string = text; });
}

void __String::appendWithFormat(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    withFormatted(format, ap, [this](const char* text) { _string.append(text); });
    va_end(ap);
}

void __String::append(const std::string& str)
{
    _string.append(str);
}

const char* __String::getCString() const
{
    return _string.c_str();
}

unsigned int __String::length() const
{
    return static_cast<unsigned int>(_string.length());
}

int __String::intValue() const
{
    if (_string.empty())
        return 0;
    return std::atoi(_string.c_str());
}

unsigned int __String::uintValue() const
{
    // A negative number wraps around: "-1" gives 4294967295 with a 32-bit int.
    return static_cast<unsigned int>(intValue());
}

float __String::floatValue() const
{
    return static_cast<float>(doubleValue());
}

double __String::doubleValue() const
{
    if (_string.empty())
        return 0.0;
    return utils::atof(_string.c_str());
}

bool __String::boolValue() const
{
    if (_string.empty())
        return false;
    const char* text = _string.c_str();
    // The match is exact and case-sensitive, so "False", "00" and "0.0" count as true.
    return std::strcmp(text, "0") != 0 && std::strcmp(text, "false") != 0;
}

// A null str compares as the empty text. Comparison ends at the first NUL, whereas isEqual looks
// at the whole text.
int __String::compare(const char* str) const
{
    return std::strcmp(getCString(), str ? str : "");
}

// With the delimiters ",;" the text "a,,b;c" gives a, b and c: the second comma sits at position 0
// of the rest and adds nothing. A null or empty delimiter gives the whole text as one entry, and
// an empty text gives an empty array.
__Array* __String::componentsSeparatedByString(const char* delimiter)
{
    __Array* result = __Array::create();
    if (result == nullptr)
        return nullptr;

    const std::string delimiters = delimiter ? delimiter : "";
    std::string rest = _string;
    if (!delimiters.empty())
    {
        size_t cut;
        while ((cut = rest.find_first_of(delimiters)) != std::string::npos)
        {
            if (cut > 0)
                result->addObject(create(rest.substr(0, cut)));
            // When the delimiter is the last character, cut + 1 equals the length, which substr
            // accepts and answers with an empty text.
            rest = rest.substr(cut + 1);
        }
    }
    if (!rest.empty())
        result->addObject(create(rest));
    return result;
}

bool __String::isEqual(const Ref* object)
{
    // The cast gives null for a null object or another type, and both compare as unequal.
    const auto* other = dynamic_cast<const __String*>(object);
    return other != nullptr && _string == other->_string;
}

void __String::acceptVisitor(DataVisitor& visitor)
{
    visitor.visit(this);
}

__String* __String::clone() const
{
    return create(_string);
}

} // namespace kiln
