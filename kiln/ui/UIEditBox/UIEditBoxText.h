#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace kiln {
namespace ui {

// The text of an edit box with its caret and selection. Positions are byte
// offsets into the UTF-8 text that never fall inside a character; the
// selection runs between the anchor and the caret, either way round, and is
// empty when the two meet.
//
// The text is always valid UTF-8 without NULs: whatever is set or inserted
// has its NULs dropped and each byte that begins no well-formed character
// replaced by U+FFFD first, so every length and position counts whole
// characters.
class EditBoxText
{
public:
    const std::string& text() const { return _text; }
    size_t caret() const { return _caret; }
    size_t anchor() const { return _anchor; }
    bool hasSelection() const { return _caret != _anchor; }
    size_t selectionBegin() const { return _caret < _anchor ? _caret : _anchor; }
    size_t selectionEnd() const { return _caret < _anchor ? _anchor : _caret; }
    std::string selectedText() const { return _text.substr(selectionBegin(), selectionEnd() - selectionBegin()); }

    // The caret goes after the new text, with nothing selected.
    void setText(const std::string& utf8);
    // A position inside a character counts as the start of that character.
    // With `extend` the anchor stays, so the selection follows the caret.
    void moveCaretTo(size_t position, bool extend);
    // The anchor at `anchor`, the caret at `caret`.
    void select(size_t anchor, size_t caret);
    void selectAll() { select(0, _text.size()); }

    size_t previousCharacter(size_t position) const;
    size_t nextCharacter(size_t position) const;
    // The start of the word before the position, or of the one it is in.
    size_t previousWordStart(size_t position) const;
    // The end of the word after the position, or of the one it is in.
    size_t nextWordEnd(size_t position) const;
    // The run of characters of one kind (word characters, blanks, or a
    // single other character) that holds the character starting at
    // `position`; at the end of the text, the run before it.
    std::pair<size_t, size_t> runAround(size_t position) const;

    // Puts the text, made valid as above, in place of the selection, or at
    // the caret, and the caret after it. Refused whole (false, nothing
    // changed) when nothing is left of a text that was not empty, or when the
    // result would be longer than `maxLength` UTF-16 units; a negative
    // `maxLength` sets no limit.
    bool replaceSelection(const std::string& utf8, int maxLength);
    // Removes the selection, else the character before (or after) the
    // caret. False when there was nothing to remove.
    bool deleteBackward();
    bool deleteForward();

private:
    size_t toBoundary(size_t position) const;

    std::string _text;
    size_t _caret = 0;
    size_t _anchor = 0;
};

} // namespace ui
} // namespace kiln
