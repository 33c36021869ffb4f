/*
 * Hands out a sprite for a single letter of a label and refits the sprites already handed out
 * after the layout changes. getLetter first brings the layout up to date, then makes a sprite on
 * demand, adds it as a child and records it in _letters under its letter index. updateLabelLetters
 * walks that map, dropping letters past the end of the text and giving the rest their current
 * glyph, atlas slot, position and scale. The removal overrides keep the map and the child list in
 * agreement.
 */
#include "2d/Label.h"

#include <cfloat>
#include <cmath>

#include "2d/FontAtlas.h"
#include "2d/LabelLetter.h"
#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "base/Log.h"
#include "renderer/TextureAtlas.h"

// Label: the letter sprites handed out by getLetter, kept in step with the
// layout and with the label's children.

namespace kiln {

Sprite* Label::getLetter(int letterIndex)
{
    if (_systemFontDirty || _currentLabelType == LabelType::STRING_TEXTURE)
        return nullptr;
    // The layout must be current before the checks below, since they read the text sprite, the
    // length and the letter table that belong to it.
    if (_contentDirty)
        updateContent();
    if (_textSprite || !_fontAtlas || letterIndex < 0 || letterIndex >= _lengthOfString ||
        static_cast<size_t>(letterIndex) >= _lettersInfo.size())
        return nullptr;
    const LetterInfo& info = _lettersInfo[letterIndex];
    if (!info.valid)
        return nullptr;

    // A letter asked for twice gives the same sprite, so changes made through an earlier pointer
    // are kept.
    auto found = _letters.find(letterIndex);
    if (found != _letters.end())
        return found->second;

    FontLetterDefinition letterDef;
    _fontAtlas->getLetterDefinitionForChar(info.utf16Char, letterDef);
    const bool hasPage = static_cast<ssize_t>(_batchNodes.size()) > letterDef.textureID;
    LabelLetter* letter = nullptr;
    // A glyph without area, such as a blank, or one whose page has no batch node still gets a
    // sprite, but one with no atlas to write to. The page test also guards the lookup in
    // _batchNodes below.
    if (letterDef.width <= 0.0f || letterDef.height <= 0.0f || !hasPage)
    {
        letter = LabelLetter::create();
    }
    else
    {
        letter = LabelLetter::createWithTexture(_fontAtlas->getTexture(letterDef.textureID),
                                                Rect(letterDef.U, letterDef.V, letterDef.width, letterDef.height));
        if (letter)
        {
            letter->setTextureAtlas(_batchNodes.at(letterDef.textureID)->getTextureAtlas());
            letter->setAtlasIndex(info.atlasIndex);
            const float lineOffsetX =
                static_cast<size_t>(info.lineIndex) < _linesOffsetX.size() ? _linesOffsetX[info.lineIndex] : 0.0f;
            // The layout gives the left and top edges, while the sprite is placed by its middle.
            // With left 10, width 8 and line offset 5, x is 10 + 4 + 5 = 19; with top 30, height
            // 12 and letter offset 2, y is 30 - 6 + 2 = 26.
            letter->setPosition(info.positionX + letterDef.width / 2.0f + lineOffsetX,
                                info.positionY - letterDef.height / 2.0f + _letterOffsetY);
            // The quad was laid out at the letter scale; the sprite must
            // rewrite it at the same one.
            updateLetterSpriteScale(letter);
            // Placed before the opacity writes the sprite's quad into the
            // page, so that the page never holds an unplaced quad.
            letter->updateTransform();
            letter->setOpacity(_realOpacity);
            // The quad already shows the label's colour; the sprite must not
            // write it back white.
            letter->updateDisplayedColor(_displayedColor);
        }
    }
    if (!letter)
    {
        log("Label: could not make the sprite of letter %d", letterIndex);
        return nullptr;
    }

    addChild(letter);
    _letters[letterIndex] = letter;
    return letter;
}

// The size test applies to the other label types too: a _bmFontSize of zero shrinks the sprite to
// nothing, and any other value that misses the first case, a negative one included, gives scale 1.
void Label::updateLetterSpriteScale(Sprite* sprite)
{
    if (_currentLabelType == LabelType::BMFONT && _bmFontSize > 0.0f)
        sprite->setScale(_bmfontScale);
    else if (std::fabs(_bmFontSize) < FLT_EPSILON)
        sprite->setScale(0.0f);
    else
        sprite->setScale(1.0f);
}

void Label::updateLabelLetters()
{
    FontLetterDefinition letterDef;
    for (auto it = _letters.begin(); it != _letters.end();)
    {
        const int letterIndex = it->first;
        Sprite* letterSprite = it->second;
        if (letterIndex >= _lengthOfString)
        {
            // The base version is called on purpose: Label::removeChild would erase this same map
            // entry and leave the iterator pointing at nothing. If the text shrinks from five
            // letters to three, the entries 3 and 4 go this way.
            Node::removeChild(letterSprite, true);
            it = _letters.erase(it);
            continue;
        }

        const LetterInfo& info = _lettersInfo[letterIndex];
        _fontAtlas->getLetterDefinitionForChar(info.utf16Char, letterDef);
        const bool hasPage = static_cast<ssize_t>(_batchNodes.size()) > letterDef.textureID;
        if (hasPage)
            letterSprite->setTexture(_fontAtlas->getTexture(letterDef.textureID));
        if (hasPage && letterDef.width > 0.0f && letterDef.height > 0.0f && info.atlasIndex >= 0)
        {
            letterSprite->setTextureAtlas(_batchNodes.at(letterDef.textureID)->getTextureAtlas());
            letterSprite->setTextureRect(Rect(letterDef.U, letterDef.V, letterDef.width, letterDef.height));
            letterSprite->setAtlasIndex(info.atlasIndex);
        }
        else
        {
            // Without an atlas, the letter's later moves and colour changes skip the write, so it
            // cannot overwrite a slot that now belongs to another letter.
            letterSprite->setTextureAtlas(nullptr);
        }

        const float lineOffsetX =
            static_cast<size_t>(info.lineIndex) < _linesOffsetX.size() ? _linesOffsetX[info.lineIndex] : 0.0f;
        letterSprite->setPosition(info.positionX + letterDef.width / 2.0f + lineOffsetX,
                                  info.positionY - letterDef.height / 2.0f + _letterOffsetY);
        updateLetterSpriteScale(letterSprite);
        ++it;
    }
}

// A letter sprite removed as a child is forgotten too.

void Label::removeAllChildrenWithCleanup(bool cleanup)
{
    Node::removeAllChildrenWithCleanup(cleanup);
    _letters.clear();
}

void Label::removeChild(Node* child, bool cleanup)
{
    Node::removeChild(child, cleanup);
    // The map is keyed by letter index, so finding a sprite takes a search. The loop stops right
    // after the erase because the iterator is no longer valid; a child that is not a letter
    // matches nothing.
    for (auto it = _letters.begin(); it != _letters.end(); ++it)
    {
        if (it->second == child)
        {
            _letters.erase(it);
            break;
        }
    }
}

} // namespace kiln
