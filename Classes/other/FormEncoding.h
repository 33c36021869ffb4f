#pragma once

#include <string>

// Text made safe as a value of an application/x-www-form-urlencoded body.
class FormEncoding
{
public:
    // Keeps A-Z, a-z, 0-9, "-", ".", "_" and "~"; every other byte (each
    // byte of a multi-byte UTF-8 character on its own) becomes "%XX" with
    // upper-case hexadecimal digits.
    static std::string encode(const std::string& text);
};
