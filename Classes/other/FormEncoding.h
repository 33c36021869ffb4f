#pragma once

#include <string>

// Values for the bodies of form posts to the posting service
// ("name=value&..."), where "&", "=" and "+" would otherwise split or
// change a value.
class FormEncoding
{
public:
    // Percent-encoding: A-Z, a-z, 0-9, "-", ".", "_" and "~" stay as they
    // are; every other byte (each byte of a multi-byte UTF-8 character on
    // its own) becomes "%" and two upper-case hexadecimal digits.
    static std::string encode(const std::string& text);
};
