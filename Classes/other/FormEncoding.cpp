/*
 * Percent-encodes text byte by byte, copying the bytes that may stand bare and escaping the rest.
 */
#include "other/FormEncoding.h"

namespace {

bool isUnreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

} // namespace

std::string FormEncoding::encode(const std::string& text)
{
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char character : text)
    {
        // A negative char would give a negative index into the digits below.
        const auto byte = static_cast<unsigned char>(character);
        if (isUnreserved(byte))
        {
            encoded.push_back(character);
            continue;
        }
        encoded.push_back('%');
        // High half first: "&" is 0x26 and becomes "%26".
        encoded.push_back(kHexDigits[byte >> 4]);
        encoded.push_back(kHexDigits[byte & 0x0F]);
    }
    return encoded;
}
