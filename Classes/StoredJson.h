#pragma once

#include <cstddef>
#include <string>

#include <picojson.h>

// Reading and writing the JSON text the designer keeps in the preferences
// store. Stored text is never trusted: what does not parse is reported on
// standard error and reads as a null value, so callers only ever see a
// value of the wrong kind, never an exception or a crash.
class StoredJson
{
public:
    // The most characters of the text a parse error quotes.
    static constexpr size_t kMaxQuotedCharacters = 80;

    // The value of `text`; null for empty text and for text that does not
    // parse (the parser's message, "syntax error at line ... near: " and at
    // most kMaxQuotedCharacters of the text from there, goes to standard
    // error with a line end).
    static picojson::value parse(const std::string& text);
    // The same for a server's reply, whose text may hold a secret (a
    // token): the message leaves out the text it would quote.
    static picojson::value parseReply(const std::string& text);

    // Compact JSON without white space, object members in ascending key
    // order, integral numbers below 2^53 without fraction and every other
    // number with 17 significant digits.
    static std::string serialize(const picojson::value& value);
};
