#pragma once

#include <cstdarg>
#include <string>

#include "base/Clonable.h"
#include "base/Macros.h"
#include "base/Ref.h"

namespace kiln {

class __Array;
class DataVisitor;

// The older reference-counted string object: a std::string inside a Ref,
// with printf-style construction, numeric conversions and splitting.
class __String : public Ref, public Clonable
{
public:
    __String();
    // A null text gives the empty string.
    __String(const char* str);
    __String(const std::string& str);
    // Copies the other's text up to its first NUL character.
    __String(const __String& str);
    ~__String() override;

    __String& operator=(const __String& other);

    static __String* create(const std::string& str);
    // The text ends at the first NUL among the bytes; null for null bytes.
    static __String* createWithData(const unsigned char* data, size_t nLen);
    static __String* createWithFormat(const char* format, ...) KL_FORMAT_PRINTF(1, 2);
    // The file's whole text; an unreadable file gives an empty text.
    static __String* createWithContentsOfFile(const std::string& filename);

    // Results longer than 102399 characters are cut.
    bool initWithFormat(const char* format, ...) KL_FORMAT_PRINTF(2, 3);
    // False, with the text unchanged, when the format buffer cannot be had.
    bool initWithFormatAndValist(const char* format, va_list ap) KL_FORMAT_PRINTF(2, 0);
    void appendWithFormat(const char* format, ...) KL_FORMAT_PRINTF(2, 3);
    void append(const std::string& str);

    const char* getCString() const;
    unsigned int length() const;
    int intValue() const;
    unsigned int uintValue() const;
    float floatValue() const;
    double doubleValue() const;
    // False for an empty text and for exactly "0" or "false".
    bool boolValue() const;
    int compare(const char* str) const;

    // Splits at every character of the delimiter set; empty pieces are dropped.
    __Array* componentsSeparatedByString(const char* delimiter);

    virtual bool isEqual(const Ref* object);
    virtual void acceptVisitor(DataVisitor& visitor);
    __String* clone() const override;

    std::string _string;
};

} // namespace kiln
