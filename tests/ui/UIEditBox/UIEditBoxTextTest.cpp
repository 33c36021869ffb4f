/*
 * Feeds EditBoxText a table of damaged or oversized strings and checks what one insertion leaves
 * behind. A row runs setText(), selects some characters back from the end, then calls
 * replaceSelection() and compares its result and the final text with the row. Two helpers check
 * the encoding and count UTF-16 units, the measure the length limit is held to.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/ConvertUTF.h"
#include "base/StringUtils.h"
#include "ui/UIEditBox/UIEditBoxText.h"

using kiln::ui::EditBoxText;

namespace {

bool isValidUTF8WithoutNul(const std::string& text)
{
    const auto* begin = reinterpret_cast<const UTF8*>(text.data());
    // NUL is legal UTF-8, so isLegalUTF8String() would let it pass and a separate search is
    // needed.
    return text.find('\0') == std::string::npos && isLegalUTF8String(&begin, begin + text.size());
}

size_t utf16Units(const std::string& text)
{
    std::u16string units;
    kiln::StringUtils::UTF8ToUTF16(text, units);
    return units.size();
}

} // namespace

// Text from code, the clipboard or an input method may hold NULs or bytes
// that are not UTF-8. Whatever comes in, the text stays valid, the caret
// stays on a character and the maximum length holds.
TEST(EditBoxText, setAndInsertedTextIsMadeValidSoTheCaretAndLimitHold)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const struct
    {
        const char* name;
        std::string set;
        // The last this many characters are selected before the insertion.
        int selectLast;
        std::string inserted;
        // Limit in UTF-16 units, where a character beyond the basic plane counts as two; a
        // negative value means no limit.
        int maxLength;
        // False also when cleaning leaves nothing to insert; the selected text then stays, as the
        // lone NUL over "x" shows.
        bool accepted;
        std::string text;
    } cases[] = {
        {"a NUL ahead of text over the limit", "", 0, std::string("\0AAAAAAA", 8), 0, false, ""},
        {"a NUL set from code", std::string("A\0BC", 4), 2, "x", 3, true, "Ax"},
        {"a NUL typed", "", 0, std::string("a\0b", 3), -1, true, "ab"},
        {"nothing but a NUL", "x", 1, std::string("\0", 1), -1, false, "x"},
        {"a stray byte set from code counts", "\x94", 0, "A", 1, false, fffd},
        {"a cut-off character set from code", "\xE2\x82", 0, "\xC3\xA9", -1, true, fffd + fffd + "\xC3\xA9"},
        {"a stray byte typed", "", 0, "a\xFF" "b", 3, true, "a" + fffd + "b"},
        {"overlong and surrogate forms", "", 0, "\xC0\x80\xED\xA0\x80", -1, true, fffd + fffd + fffd + fffd + fffd},
        {"a character beyond the basic plane fits two units", "", 0, "\xF0\x9F\x98\x80", 2, true,
         "\xF0\x9F\x98\x80"},
        {"a character beyond the basic plane passes one unit", "", 0, "\xF0\x9F\x98\x80", 1, false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditBoxText field;
        field.setText(c.set);
        EXPECT_TRUE(isValidUTF8WithoutNul(field.text()));
        size_t anchor = field.text().size();
        for (int i = 0; i < c.selectLast; ++i)
            anchor = field.previousCharacter(anchor);
        field.select(anchor, field.text().size());

        EXPECT_EQ(field.replaceSelection(c.inserted, c.maxLength), c.accepted);
        EXPECT_EQ(field.text(), c.text);
        EXPECT_TRUE(isValidUTF8WithoutNul(field.text()));
        // A caret inside a multi-byte character would end this prefix with a cut-off sequence and
        // fail the check.
        EXPECT_TRUE(isValidUTF8WithoutNul(field.text().substr(0, field.caret())));
        if (c.accepted && c.maxLength >= 0)
        {
            EXPECT_LE(utf16Units(field.text()), static_cast<size_t>(c.maxLength));
        }
    }
}
