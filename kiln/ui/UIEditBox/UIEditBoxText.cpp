/*
 * Keeps an edit box's text as UTF-8 together with a caret and an anchor, both byte offsets that
 * rest on character boundaries. Incoming text is cleaned by validUTF8 and incoming offsets are
 * snapped by toBoundary, which lets the character and word steps walk the bytes simply. Both
 * deletions first stretch an empty selection over one neighbouring character and then share
 * replaceSelection with insertion.
 */
#include "ui/UIEditBox/UIEditBoxText.h"

#include <algorithm>

#include "base/ConvertUTF.h"
#include "base/Log.h"
#include "base/StringUtils.h"

namespace kiln {
namespace ui {

namespace {

// The classes that word moves and runAround go by: Word and Blank characters group into runs,
// while runAround takes an Other character alone.
enum class CharacterKind
{
    Word,
    Blank,
    Other
};

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The code point that starts at `position`, for classing it; a malformed
// sequence answers its lead byte.
char32_t codePointAt(const std::string& text, size_t position)
{
    const auto lead = static_cast<unsigned char>(text[position]);
    // The lead byte's high bits give the length: 0xE2 >> 4 is 0xE, so three bytes. A stray
    // continuation byte falls through to 1.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (length == 1 || position + length > text.size())
        return lead;
    // The mask keeps the lead's payload bits, 0x0F for three bytes. E2 82 AC gives 0x2, then 0x82,
    // then 0x20AC.
    char32_t code = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[position + k]) & 0x3F);
    return code;
}

// Letters and digits of every script are word characters; ASCII and
// general punctuation are not.
CharacterKind kindOf(char32_t c)
{
    // Must come before the punctuation test, whose range 0x2000 to 0x206F also holds the
    // separators 0x2028 and 0x2029.
    if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0xA0 || c == 0x3000 || c == 0x2028 || c == 0x2029)
        return CharacterKind::Blank;
    if (c < 0x80)
    {
        const bool alphanumeric = (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
        return alphanumeric || c == U'_' ? CharacterKind::Word : CharacterKind::Other;
    }
    if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3001 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F))
        return CharacterKind::Other;
    return CharacterKind::Word;
}

// Takes valid UTF-8 only.
size_t utf16Length(const std::string& utf8)
{
    // A character beyond U+FFFF counts as two units: U+1F600 is four bytes here and two in the
    // result.
    std::u16string converted;
    StringUtils::UTF8ToUTF16(utf8, converted);
    return converted.size();
}

const char REPLACEMENT_CHARACTER[] = "\xEF\xBF\xBD";

// A NUL would cut the text short wherever it is counted or drawn, and a
// malformed byte would count as no length at all and let the caret land
// inside a character: NULs go, and each byte that begins no well-formed
// character becomes U+FFFD.
std::string validUTF8(const std::string& text)
{
    std::string valid;
    valid.reserve(text.size());
    const auto* cursor = reinterpret_cast<const UTF8*>(text.data());
    const UTF8* end = cursor + text.size();
    size_t dropped = 0;
    size_t replaced = 0;
    while (cursor < end)
    {
        if (*cursor == 0)
        {
            ++dropped;
            ++cursor;
        }
        else if (isLegalUTF8Sequence(cursor, end))
        {
            const unsigned length = getNumBytesForUTF8(*cursor);
            valid.append(reinterpret_cast<const char*>(cursor), length);
            cursor += length;
        }
        else
        {
            ++replaced;
            valid += REPLACEMENT_CHARACTER;
            // Steps one byte only, so a good character right after a broken one survives: E2 41
            // becomes U+FFFD and "A".
            ++cursor;
        }
    }
    // Only counts are logged, since the text itself may belong to a secure field.
    if (dropped || replaced)
        log("EditBox: of %zu bytes of text, %zu NULs were dropped and %zu bytes that are not UTF-8 became U+FFFD",
            text.size(), dropped, replaced);
    return valid;
}

} // namespace

void EditBoxText::setText(const std::string& utf8)
{
    _text = validUTF8(utf8);
    // Measured on the cleaned text, whose size can differ from that of the argument. No maximum
    // length is applied here.
    _caret = _text.size();
    _anchor = _caret;
}

size_t EditBoxText::toBoundary(size_t position) const
{
    // Clamps to the end, then backs up to a lead byte. In "aé" (61 C3 A9), 2 becomes 1 and 9
    // becomes 3.
    position = std::min(position, _text.size());
    while (position > 0 && position < _text.size() && isContinuationByte(_text[position]))
        --position;
    return position;
}

void EditBoxText::moveCaretTo(size_t position, bool extend)
{
    _caret = toBoundary(position);
    // When extending, the anchor stays put and the selection spans from it to the new caret.
    if (!extend)
        _anchor = _caret;
}

void EditBoxText::select(size_t anchor, size_t caret)
{
    // The order is kept, so the caret may lie before the anchor.
    _anchor = toBoundary(anchor);
    _caret = toBoundary(caret);
}

size_t EditBoxText::previousCharacter(size_t position) const
{
    position = toBoundary(position);
    if (position == 0)
        return 0;
    // One byte back is the last byte of the previous character; toBoundary finds its start.
    return toBoundary(position - 1);
}

size_t EditBoxText::nextCharacter(size_t position) const
{
    position = toBoundary(position);
    if (position >= _text.size())
        return _text.size();
    ++position;
    while (position < _text.size() && isContinuationByte(_text[position]))
        ++position;
    return position;
}

size_t EditBoxText::previousWordStart(size_t position) const
{
    position = toBoundary(position);
    // Looks at the character before the position, skipping non-word ones first and then the word.
    // In "one, two", 8 goes to 5, and 5 goes to 0.
    while (position > 0 && kindOf(codePointAt(_text, previousCharacter(position))) != CharacterKind::Word)
        position = previousCharacter(position);
    while (position > 0 && kindOf(codePointAt(_text, previousCharacter(position))) == CharacterKind::Word)
        position = previousCharacter(position);
    return position;
}

size_t EditBoxText::nextWordEnd(size_t position) const
{
    position = toBoundary(position);
    // The mirror image, classing the character at the position itself: in "one, two", 0 goes to 3,
    // and 3 goes to 8.
    while (position < _text.size() && kindOf(codePointAt(_text, position)) != CharacterKind::Word)
        position = nextCharacter(position);
    while (position < _text.size() && kindOf(codePointAt(_text, position)) == CharacterKind::Word)
        position = nextCharacter(position);
    return position;
}

std::pair<size_t, size_t> EditBoxText::runAround(size_t position) const
{
    position = toBoundary(position);
    if (_text.empty())
        return {0, 0};
    // No character starts at the end of the text, so the last one is taken: in "one, two", 8
    // yields {5, 8}.
    if (position >= _text.size())
        position = previousCharacter(_text.size());
    const CharacterKind kind = kindOf(codePointAt(_text, position));
    if (kind == CharacterKind::Other)
        return {position, nextCharacter(position)};
    size_t begin = position;
    while (begin > 0 && kindOf(codePointAt(_text, previousCharacter(begin))) == kind)
        begin = previousCharacter(begin);
    size_t end = position;
    while (end < _text.size() && kindOf(codePointAt(_text, end)) == kind)
        end = nextCharacter(end);
    return {begin, end};
}

// The length counts UTF-16 units, the way the field's users count it; an
// insertion that does not fit is refused whole, never cut.
bool EditBoxText::replaceSelection(const std::string& utf8, int maxLength)
{
    const std::string inserted = validUTF8(utf8);
    // Input made only of NULs cleans to nothing and is refused, or it would erase the selection. A
    // truly empty string passes, as that is how deletions arrive.
    if (inserted.empty() && !utf8.empty())
        return false;
    const size_t begin = selectionBegin();
    const size_t end = selectionEnd();
    // A negative maximum means no limit. Deletions pass -1, so they work even on text already over
    // the maximum.
    if (maxLength >= 0)
    {
        // The text around the selection, counted as it will stay.
        const size_t kept = utf16Length(_text.substr(0, begin)) + utf16Length(_text.substr(end));
        // With "bc" selected in "abcd" and a maximum of 5, two units are kept: three more fit,
        // four are refused.
        if (kept + utf16Length(inserted) > static_cast<size_t>(maxLength))
            return false;
    }
    _text.replace(begin, end - begin, inserted);
    _caret = begin + inserted.size();
    _anchor = _caret;
    return true;
}

bool EditBoxText::deleteBackward()
{
    // At the start of the text the anchor lands on the caret, the selection stays empty and false
    // is returned.
    if (!hasSelection())
        _anchor = previousCharacter(_caret);
    if (!hasSelection())
        return false;
    return replaceSelection(std::string(), -1);
}

bool EditBoxText::deleteForward()
{
    // With the caret at 1 in "aé" the anchor moves to 3, both bytes of "é" go and the caret
    // remains at 1.
    if (!hasSelection())
        _anchor = nextCharacter(_caret);
    if (!hasSelection())
        return false;
    return replaceSelection(std::string(), -1);
}

} // namespace ui
} // namespace kiln
