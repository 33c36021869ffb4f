/*
 * Lays out text from a font atlas and keeps it inside the label's box. Property setters store a
 * value and mark the content dirty; alignText then wraps the text, computes the line offsets and
 * writes the quads. Wrapping fills _lettersInfo with one entry per UTF-16 unit and _linesWidth
 * with one per line, and the later steps depend on both, so their order is fixed. When the
 * overflow mode is SHRINK and the text does not fit, smaller sizes are tried on scaled letter
 * definitions before the font itself is changed.
 */
#include "2d/Label.h"

#include <algorithm>
#include <utility>

#include "2d/FontAtlas.h"
#include "2d/FontFNT.h"
#include "2d/LabelInternal.h"
#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/StringUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

// Label: line wrapping, alignment, clamping and shrinking of the text laid
// out from a font atlas.

namespace kiln {

namespace {

// Has the same signature as the word version, so that multilineTextWrap can take either; each unit
// is a token and a line may break anywhere.
int tokenLengthByCharacter(const std::u16string&, int, int)
{
    return 1;
}

bool endsWord(char16_t character)
{
    return character == u'\n' || StringUtils::isUnicodeSpace(character) || StringUtils::isCJKUnicode(character);
}

// A CJK character, a white-space character and a new line are tokens of
// their own; anything else runs up to the next of them.
int tokenLengthByWord(const std::u16string& text, int startIndex, int textLength)
{
    if (endsWord(text[startIndex]))
        return 1;
    // In "Hello world" a start at 0 gives 5, the space at 5 gives 1 and a start at 6 gives 5. The
    // start must lie inside the text, as its first unit is read without a check.
    int length = 1;
    for (int index = startIndex + 1; index < textLength && !endsWord(text[index]); ++index)
        ++length;
    return length;
}

} // namespace

// Layout properties

void Label::setDimensions(float width, float height)
{
    // In this mode the height follows from the lines, and 0 is what makes multilineTextWrap use
    // the height of the text.
    if (_overflow == Overflow::RESIZE_HEIGHT)
        height = 0.0f;
    if (height == _labelHeight && width == _labelWidth)
        return;

    _labelWidth = width;
    _labelHeight = height;
    _labelDimensions = Size(width, height);
    // A new width also becomes the wrapping width, replacing one set through setMaxLineWidth.
    _maxLineWidth = width;
    markContentDirty();

    // An earlier shrink may have left a smaller font. Going back to the original size lets the new
    // box be tried from there, so that text can grow again in a larger box.
    if (_overflow == Overflow::SHRINK && _originalFontSize > 0.0f)
        restoreFontSize();
}

void Label::setMaxLineWidth(float maxLineWidth)
{
    // A label with a fixed width wraps at that width, so a separate maximum is accepted just while
    // the width is 0.
    if (_labelWidth == 0.0f && _maxLineWidth != maxLineWidth)
    {
        _maxLineWidth = maxLineWidth;
        markContentDirty();
    }
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (hAlignment == _hAlignment && vAlignment == _vAlignment)
        return;
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    markContentDirty();
}

void Label::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    if (breakWithoutSpace == _lineBreakWithoutSpaces)
        return;
    _lineBreakWithoutSpaces = breakWithoutSpace;
    markContentDirty();
}

void Label::setLineHeight(float height)
{
    if (_lineHeight == height)
        return;
    _lineHeight = height;
    markContentDirty();
}

float Label::getLineHeight() const
{
    return _textSprite ? 0.0f : _lineHeight * _bmfontScale;
}

void Label::setLineSpacing(float height)
{
    if (_lineSpacing == height)
        return;
    _lineSpacing = height;
    markContentDirty();
}

void Label::setAdditionalKerning(float space)
{
    if (_additionalKerning == space)
        return;
    _additionalKerning = space;
    markContentDirty();
}

void Label::enableWrap(bool enable)
{
    // RESIZE_HEIGHT depends on wrapping, so the switch is locked in that mode, even for turning it
    // on again.
    if (enable == _enableWrap || _overflow == Overflow::RESIZE_HEIGHT ||
        _currentLabelType == LabelType::STRING_TEXTURE)
        return;
    _enableWrap = enable;
    rescaleWithOriginalFontSize();
    markContentDirty();
}

void Label::setOverflow(Overflow overflow)
{
    if (_overflow == overflow)
        return;
    if (_currentLabelType == LabelType::CHARMAP && overflow == Overflow::SHRINK)
        return;
    if (_currentLabelType == LabelType::STRING_TEXTURE &&
        (overflow == Overflow::CLAMP || overflow == Overflow::SHRINK))
        return;

    if (overflow == Overflow::RESIZE_HEIGHT)
    {
        // Both calls come before _overflow is assigned, since enableWrap returns at once when the
        // mode is already RESIZE_HEIGHT, and wrapping could then stay off.
        setDimensions(_labelDimensions.width, 0.0f);
        enableWrap(true);
    }
    _overflow = overflow;
    rescaleWithOriginalFontSize();
    markContentDirty();
}

void Label::setBMFontSize(float fontSize)
{
    if (_currentLabelType == LabelType::BMFONT)
    {
        // A local copy keeps the argument independent of _bmFontPath, in case the member is
        // reassigned during the call.
        const std::string path = _bmFontPath;
        setBMFontFilePath(path, Vec2::ZERO, fontSize);
        markContentDirty();
    }
    _originalFontSize = fontSize;
}

int Label::getStringNumLines()
{
    // The line count is a product of the layout, so a pending update has to run first.
    if (_contentDirty)
        updateContent();
    if (_currentLabelType == LabelType::STRING_TEXTURE)
        computeStringNumLines();
    return _numberOfLines;
}

// Counts new lines in the text and knows nothing of wrapping. "a\nb\n" gives 2 here, whereas
// multilineTextWrap counts 3 for the same text, as it opens a line after each new line.
void Label::computeStringNumLines()
{
    const size_t length = _utf16Text.length();
    if (length == 0)
    {
        _numberOfLines = 0;
        return;
    }
    // A new line in the last position opens no line of its own here.
    int lines = 1;
    for (size_t index = 0; index + 1 < length; ++index)
    {
        if (_utf16Text[index] == u'\n')
            ++lines;
    }
    _numberOfLines = lines;
}

// Also stores the length in _lengthOfString. multilineTextWrap depends on this side effect:
// alignText has set the field to 0, and updateQuads and isHorizontalClamp loop up to it.
int Label::getStringLength()
{
    _lengthOfString = static_cast<int>(_utf16Text.length());
    return _lengthOfString;
}

// Layout

void Label::computeHorizontalKernings(const std::u16string& text)
{
    // The label owns this array, so the old one is freed before the pointer is replaced. It is
    // indexed by position in the text and has to be computed again whenever the text changes.
    KL_SAFE_DELETE_ARRAY(_horizontalKernings);
    int letterCount = 0;
    _horizontalKernings = _fontAtlas->getFont()->getHorizontalKerningForTextUTF16(text, letterCount);
}

// Runs the whole layout. It returns false when updateQuads found a letter that calls for a smaller
// font; the quads are then incomplete, and letter sprites and colours have not been brought up to
// date.
bool Label::alignText()
{
    if (!_fontAtlas || _utf16Text.empty())
    {
        setContentSize(Size::ZERO);
        return true;
    }

    // Comes before the pages are counted, as new letters may add textures to the atlas. The atlas
    // pointer is tested again afterwards, so that the layout ends here if it was dropped
    // meanwhile.
    _fontAtlas->prepareLetterDefinitions(_utf16Text);
    if (!_fontAtlas)
        return true;

    const int pageCount = static_cast<int>(_fontAtlas->getTextures().size());
    // Starts at the number of existing batch nodes, so just the new pages get one. A node's index
    // must equal its page number, because updateQuads looks it up by textureID; after a failure
    // the loop therefore stops instead of skipping a page.
    for (int page = static_cast<int>(_batchNodes.size()); page < pageCount; ++page)
    {
        Texture2D* texture = _fontAtlas->getTexture(page);
        SpriteBatchNode* batchNode = texture ? SpriteBatchNode::createWithTexture(texture) : nullptr;
        if (!batchNode)
        {
            log("Label: no batch node for font atlas page %d", page);
            break;
        }
        _isOpacityModifyRGB = texture->hasPremultipliedAlpha();
        _blendFunc = batchNode->getBlendFunc();
        batchNode->setAnchorPoint(Vec2(0.0f, 1.0f));
        batchNode->setPosition(Vec2::ZERO);
        _batchNodes.pushBack(batchNode);
    }
    if (_batchNodes.empty() || !_reusedLetter)
        return true;

    _reusedLetter->setBatchNode(_batchNodes.at(0));
    _lengthOfString = 0;
    _textDesiredHeight = 0.0f;
    _linesWidth.clear();

    // Alignment needs the line widths, the line count and the content size, and all of these come
    // from the wrap.
    wrapText();
    computeAlignmentOffset();

    // Height is checked before any quad is written, since it is known from the wrap alone; the
    // width is checked letter by letter in updateQuads.
    if (_overflow == Overflow::SHRINK && getRenderingFontSize() > 0.0f && isVerticalClamp())
        shrinkLabelToContentSize([this]() { return isVerticalClamp(); });

    if (!updateQuads())
    {
        shrinkLabelToContentSize([this]() { return isHorizontalClamp(); });
        return false;
    }
    updateLabelLetters();
    updateColor();
    return true;
}

void Label::wrapText()
{
    // Without a maximum width no line is broken by width, so the simpler split by character places
    // the letters just as well.
    if (_maxLineWidth > 0.0f && !_lineBreakWithoutSpaces)
        multilineTextWrapByWord();
    else
        multilineTextWrapByChar();
}

bool Label::multilineTextWrapByWord()
{
    return multilineTextWrap(tokenLengthByWord);
}

bool Label::multilineTextWrapByChar()
{
    return multilineTextWrap(tokenLengthByCharacter);
}

void Label::updateBMFontScale()
{
    _bmfontScale = 1.0f;
    if (_currentLabelType != LabelType::BMFONT || !_fontAtlas)
        return;
    const FontFNT* font = dynamic_cast<const FontFNT*>(_fontAtlas->getFont());
    // Scales from the size the font was made for to the wanted one: a wanted size of 24 at a
    // content scale of 2, with an original size of 32, gives 1.5. An original size of 0 leaves the
    // scale at 1 and avoids the division.
    if (font && font->getOriginalFontSize() != 0)
        _bmfontScale = _bmFontSize * labelInternal::contentScaleFactor() / font->getOriginalFontSize();
}

// The pen runs in pixels from the top-left corner, y growing downwards into
// negative values; letter positions are stored in points.
bool Label::multilineTextWrap(const TokenLength& tokenLength)
{
    const int textLength = getStringLength();
    const float scaleFactor = labelInternal::contentScaleFactor();
    updateBMFontScale();
    // Line height is already in pixels while the spacing is in points: a height of 40 with a
    // spacing of 5 at a content scale of 2 moves the pen down 50.
    const float lineAdvance = _lineHeight * _bmfontScale + _lineSpacing * scaleFactor;

    // Every wrap starts its line list afresh, so that the shrink search can
    // wrap the same text again.
    _linesWidth.clear();
    int lineIndex = 0;
    float penY = 0.0f;
    float tokenStartX = 0.0f;
    float lineRight = 0.0f;
    float longestLine = 0.0f;
    float highestY = 0.0f;
    float lowestY = 0.0f;
    FontLetterDefinition letterDef;

    auto breakLine = [&]() {
        // The width is stored before it is reset, which keeps exactly one entry in _linesWidth for
        // each finished line.
        _linesWidth.push_back(lineRight);
        lineRight = 0.0f;
        ++lineIndex;
        tokenStartX = 0.0f;
        penY -= lineAdvance;
    };

    for (int index = 0; index < textLength;)
    {
        char16_t character = _utf16Text[index];
        if (character == u'\n')
        {
            breakLine();
            // A new line still gets an entry, because _lettersInfo is indexed by position in the
            // text.
            recordPlaceholderInfo(index, character);
            ++index;
            continue;
        }

        const int tokenLen = tokenLength(_utf16Text, index, textLength);
        // The token is measured in local copies, and these are taken over once all of it fits; a
        // token that moves to the next line leaves no mark on the extents of the line before it.
        float tokenHighestY = highestY;
        float tokenLowestY = lowestY;
        float tokenRight = lineRight;
        float penX = tokenStartX;
        bool brokeLine = false;

        for (int offset = 0; offset < tokenLen; ++offset)
        {
            const int letterIndex = index + offset;
            character = _utf16Text[letterIndex];
            if (character == u'\r' || !_fontAtlas->getLetterDefinitionForChar(character, letterDef))
            {
                recordPlaceholderInfo(letterIndex, character);
                continue;
            }

            const float letterX = (penX + letterDef.offsetX * _bmfontScale) / scaleFactor;
            // tokenStartX is 0 for the first token of a line, which therefore stays there however
            // wide it is; without that test an overlong word would break lines for ever. With a
            // limit of 100, a letter at 92 of width 10 ends at 102 and sends its word to a new
            // line, whereas a white-space character may overrun the edge.
            if (_enableWrap && _maxLineWidth > 0.0f && tokenStartX > 0.0f &&
                letterX + letterDef.width * _bmfontScale > _maxLineWidth &&
                !StringUtils::isUnicodeSpace(character))
            {
                breakLine();
                brokeLine = true;
                break;
            }

            const Vec2 letterPosition(letterX, (penY - letterDef.offsetY * _bmfontScale) / scaleFactor);
            recordLetterInfo(letterPosition, character, letterIndex, lineIndex);

            // The entry after the current letter holds the adjustment between the two, so the last
            // letter has none to read.
            if (_horizontalKernings && letterIndex < textLength - 1)
                penX += _horizontalKernings[letterIndex + 1];
            penX += letterDef.xAdvance * _bmfontScale + _additionalKerning;

            // The right edge is in points, like the stored positions, while penX goes on in
            // pixels.
            tokenRight = letterX + letterDef.width * _bmfontScale;
            tokenHighestY = std::max(tokenHighestY, letterPosition.y);
            tokenLowestY = std::min(tokenLowestY, letterPosition.y - letterDef.height * _bmfontScale);
        }
        // The whole token goes again, from its first unit, on the new line.
        if (brokeLine)
            continue;

        tokenStartX = penX;
        lineRight = tokenRight;
        highestY = std::max(highestY, tokenHighestY);
        lowestY = std::min(lowestY, tokenLowestY);
        longestLine = std::max(longestLine, lineRight);
        index += tokenLen;
    }

    // The last line is not closed by breakLine, so its width is added here and _linesWidth ends up
    // with _numberOfLines entries.
    _linesWidth.push_back(lineRight);
    _numberOfLines = lineIndex + 1;
    // Two lines of 40 pixels at a content scale of 2 with a spacing of 5 points need 45 points;
    // there is one spacing fewer than there are lines.
    _textDesiredHeight = (_numberOfLines * _lineHeight * _bmfontScale) / scaleFactor;
    if (_numberOfLines > 1)
        _textDesiredHeight += (_numberOfLines - 1) * _lineSpacing;

    Size contentSize(_labelWidth, _labelHeight);
    if (_labelWidth <= 0.0f)
        contentSize.width = longestLine;
    if (_labelHeight <= 0.0f)
        contentSize.height = _textDesiredHeight;
    setContentSize(contentSize);

    // Widens the clipping limits for glyphs that reach beyond their line. With a content height of
    // 100 and a highest letter at 4, the top limit is 104; with a desired height of 90 and a
    // lowest point of -95, the bottom limit is -5.
    _tailoredTopY = contentSize.height;
    if (highestY > 0.0f)
        _tailoredTopY = contentSize.height + highestY;
    _tailoredBottomY = 0.0f;
    if (lowestY < -_textDesiredHeight)
        _tailoredBottomY = _textDesiredHeight + lowestY;
    return true;
}

void Label::recordLetterInfo(const Vec2& point, char16_t utf16Char, int letterIndex, int lineIndex)
{
    // Entries are added one at a time, so calls must come in text order without gaps. Repeated
    // wraps overwrite existing entries, including those of a token that was moved to a new line.
    if (static_cast<size_t>(letterIndex) >= _lettersInfo.size())
        _lettersInfo.push_back(LetterInfo());
    LetterInfo& info = _lettersInfo[letterIndex];
    info.lineIndex = lineIndex;
    info.utf16Char = utf16Char;
    FontLetterDefinition letterDef;
    _fontAtlas->getLetterDefinitionForChar(utf16Char, letterDef);
    info.valid = letterDef.validDefinition;
    info.positionX = point.x;
    info.positionY = point.y;
}

void Label::recordPlaceholderInfo(int letterIndex, char16_t utf16Char)
{
    if (static_cast<size_t>(letterIndex) >= _lettersInfo.size())
        _lettersInfo.push_back(LetterInfo());
    _lettersInfo[letterIndex].utf16Char = utf16Char;
    // An invalid entry is skipped by updateQuads and isHorizontalClamp, so its position and line
    // need no values.
    _lettersInfo[letterIndex].valid = false;
}

void Label::computeAlignmentOffset()
{
    _linesOffsetX.clear();
    switch (_hAlignment)
    {
    case TextHAlignment::LEFT:
        _linesOffsetX.assign(_numberOfLines, 0.0f);
        break;
    case TextHAlignment::CENTER:
        // For a content width of 200 and a line of 120, centring shifts the line by 40, and
        // alignment to the right by 80.
        for (float lineWidth : _linesWidth)
            _linesOffsetX.push_back((_contentSize.width - lineWidth) / 2.0f);
        break;
    case TextHAlignment::RIGHT:
        for (float lineWidth : _linesWidth)
            _linesOffsetX.push_back(_contentSize.width - lineWidth);
        break;
    }

    switch (_vAlignment)
    {
    case TextVAlignment::TOP:
        _letterOffsetY = _contentSize.height;
        break;
    case TextVAlignment::CENTER:
        // Stored positions run downwards from 0, so this offset is the height of the text's top
        // edge. With a content height of 100 and a text height of 60 it is 100 for top, 80 for
        // centre and 60 for bottom.
        _letterOffsetY = (_contentSize.height + _textDesiredHeight) / 2.0f;
        break;
    case TextVAlignment::BOTTOM:
        _letterOffsetY = _textDesiredHeight;
        break;
    }
}

// Clears all pages and writes the quads again from _lettersInfo, clipping each letter to the box.
// It returns false just in SHRINK mode, as soon as a letter lies outside a box that is wide enough
// to hold it.
bool Label::updateQuads()
{
    for (SpriteBatchNode* batchNode : _batchNodes)
        batchNode->getTextureAtlas()->removeAllQuads();

    FontLetterDefinition letterDef;
    for (int index = 0; index < _lengthOfString; ++index)
    {
        LetterInfo& info = _lettersInfo[index];
        if (!info.valid)
            continue;
        // A letter clipped away has no quad for a letter sprite to write.
        info.atlasIndex = -1;
        _fontAtlas->getLetterDefinitionForChar(info.utf16Char, letterDef);

        _reusedRect = Rect(letterDef.U, letterDef.V, letterDef.width, letterDef.height);
        float py = info.positionY + _letterOffsetY;

        if (_labelHeight > 0.0f)
        {
            if (py > _tailoredTopY)
            {
                // At a scale of 1, a letter whose top is at 110 under a limit of 100 loses 10: the
                // texture rectangle starts 10 lower, is 10 shorter, and the letter is placed at
                // 100.
                const float clipTop = py - _tailoredTopY;
                _reusedRect.origin.y += clipTop;
                _reusedRect.size.height -= clipTop;
                py -= clipTop;
            }
            // Just the part above the bottom limit is kept. A letter with its top at 8, a height
            // of 20 and a limit of 0 keeps 8; one wholly below gets a height of 0 and no quad.
            if (py - letterDef.height * _bmfontScale < _tailoredBottomY)
                _reusedRect.size.height = (py < _tailoredBottomY) ? 0.0f : (py - _tailoredBottomY);
        }

        const float lineOffsetX =
            static_cast<size_t>(info.lineIndex) < _linesOffsetX.size() ? _linesOffsetX[info.lineIndex] : 0.0f;
        if (_labelWidth > 0.0f)
        {
            // The middle of the letter decides, so one that sticks out by less than half its width
            // is still drawn whole.
            const float px = info.positionX + letterDef.width / 2.0f * _bmfontScale + lineOffsetX;
            const float lineWidth =
                static_cast<size_t>(info.lineIndex) < _linesWidth.size() ? _linesWidth[info.lineIndex] : 0.0f;
            const bool outside = px > _contentSize.width || px < 0.0f;
            const bool clamped = outside && (!_enableWrap || lineWidth > _contentSize.width);
            if (clamped && _overflow == Overflow::CLAMP)
            {
                _reusedRect.size.width = 0.0f;
            }
            else if (clamped && _overflow == Overflow::SHRINK)
            {
                // If the box is no wider than the letter, the letter is left out here instead of
                // asking for a smaller font.
                if (_contentSize.width > letterDef.width)
                    return false;
                _reusedRect.size.width = 0.0f;
            }
        }

        // Skipped letters keep the atlasIndex of -1 set above. This covers letters clipped to
        // nothing and those on a page that has no batch node.
        if (_reusedRect.size.height > 0.0f && _reusedRect.size.width > 0.0f &&
            static_cast<ssize_t>(_batchNodes.size()) > letterDef.textureID)
        {
            _reusedLetter->setTextureRect(_reusedRect, false, _reusedRect.size);
            _reusedLetter->setPosition(info.positionX + lineOffsetX, py);
            SpriteBatchNode* batchNode = _batchNodes.at(letterDef.textureID);
            // The present total is the next free index, so quads are appended in text order, and
            // the letter's entry remembers where its quad lies.
            info.atlasIndex = static_cast<int>(batchNode->getTextureAtlas()->getTotalQuads());
            // The scale has to be on the sprite before its quad is inserted, as _reusedLetter is
            // shared by all letters and may still have another's scale.
            updateLetterSpriteScale(_reusedLetter);
            batchNode->insertQuadFromSprite(_reusedLetter, info.atlasIndex);
        }
    }
    return true;
}

// Lowers the size one point at a time on scaled copies of the letter
// definitions, then rebuilds the font once at the first size that fits.
void Label::shrinkLabelToContentSize(const std::function<bool(void)>& lambda)
{
    const float fontSize = getRenderingFontSize();
    auto originalDefinitions = _fontAtlas->_letterDefinitions;
    auto workingDefinitions = originalDefinitions;
    const float originalLineHeight = _lineHeight;

    int step = 0;
    bool reachedZero = false;
    // The condition is tested on the present layout first, so text that already fits leaves with
    // step at 0 and no change to the font.
    while (lambda())
    {
        ++step;
        const float newFontSize = fontSize - step;
        if (newFontSize <= 0.0f)
        {
            reachedZero = true;
            break;
        }
        const float scale = newFontSize / fontSize;
        // Puts an unscaled copy into the atlas and scales it there. Every size is derived from the
        // original definitions, so rounding does not add up over the steps; a size of 30 after 3
        // steps uses 27 / 30 = 0.9.
        std::swap(_fontAtlas->_letterDefinitions, workingDefinitions);
        _fontAtlas->scaleFontLetterDefinition(scale);
        _lineHeight = originalLineHeight * scale;
        wrapText();
        computeAlignmentOffset();
        workingDefinitions = originalDefinitions;
    }

    // The trial values are undone before any exit, so that scaleFontSizeDown starts from the real
    // line height and letter definitions.
    _lineHeight = originalLineHeight;
    std::swap(_fontAtlas->_letterDefinitions, originalDefinitions);

    if (step == 0)
        return;
    if (!reachedZero)
    {
        scaleFontSizeDown(fontSize - step);
        return;
    }
    // No size above zero fits: the font stays, and so must the layout that
    // goes with its definitions.
    wrapText();
    computeAlignmentOffset();
}

bool Label::isVerticalClamp()
{
    // Without a fixed height the content is as high as the text, so this is false and no shrinking
    // follows.
    return _textDesiredHeight > _contentSize.height;
}

bool Label::isHorizontalClamp()
{
    // Without a fixed width the box takes the width of the longest line, and there is nothing to
    // exceed.
    if (_labelWidth <= 0.0f)
        return false;
    FontLetterDefinition letterDef;
    for (int index = 0; index < _lengthOfString; ++index)
    {
        const LetterInfo& info = _lettersInfo[index];
        if (!info.valid)
            continue;
        _fontAtlas->getLetterDefinitionForChar(info.utf16Char, letterDef);
        const float px = info.positionX + letterDef.width / 2.0f * _bmfontScale;
        if (!_enableWrap)
        {
            if (px > _contentSize.width)
                return true;
        }
        else
        {
            const float lineWidth =
                static_cast<size_t>(info.lineIndex) < _linesWidth.size() ? _linesWidth[info.lineIndex] : 0.0f;
            // With wrapping on, the line itself must also be too wide, which happens when a single
            // token is longer than the box.
            if (lineWidth > _contentSize.width && px > _contentSize.width)
                return true;
        }
    }
    return false;
}

} // namespace kiln
