/*
 * Checks the sprites a label hands out for single characters, mostly through the label's own
 * quads. A letter draws nothing itself: it holds an atlas and an index, and moving or colouring it
 * changes the quad found there. Some tests compare vertices and colours in that atlas, others
 * render and read pixels back. After a move the label is rendered before its quad is read, while a
 * colour is expected in the quad at once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <GL/gl.h>

#include "2d/FontAtlas.h"
#include "2d/Label.h"
#include "2d/LabelLetter.h"
#include "2d/LabelGLFixture.h"
#include "math/Mat4.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

using kiln::Color3B;
using kiln::Color4B;
using kiln::Label;
using kiln::LabelLetter;
using kiln::Rect;
using kiln::Sprite;
using kiln::TextureAtlas;
using kiln::V3F_C4B_T2F_Quad;
using kiln::Vec2;

namespace {

class GLLabelLetter : public kiln::testing::LabelGLFixture
{
protected:
    // Visits the node as a root under an identity matrix, so its position is also its pixel
    // position in the checks. The flag tells the visit that transforms have changed.
    void renderNode(kiln::Node* node)
    {
        node->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
        renderCounted();
    }


    // The reference points into the live atlas, so later writes show through it; copy the quad to
    // keep an old state. The letter needs an atlas, which the letter of a space does not have.
    static const V3F_C4B_T2F_Quad& pageQuad(Sprite* letter)
    {
        return letter->getTextureAtlas()->getQuads()[letter->getAtlasIndex()];
    }
};

} // namespace

TEST_F(GLLabelLetter, letterIsOneSpriteHandlePerIndex)
{
    Label* label = Label::createWithTTF("ab\nc", kFont, 24);
    ASSERT_NE(label, nullptr);

    Sprite* first = label->getLetter(0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<LabelLetter*>(first), nullptr);
    EXPECT_EQ(label->getLetter(0), first);
    EXPECT_EQ(first->getParent(), label);
    EXPECT_FALSE(first->isVisible());
    ASSERT_NE(first->getTextureAtlas(), nullptr);
    EXPECT_EQ(first->getTexture(), label->getFontAtlas()->getTexture(0));

    // The new line has no definition; indices outside the text have no letter.
    EXPECT_EQ(label->getLetter(2), nullptr);
    EXPECT_EQ(label->getLetter(4), nullptr);
    EXPECT_EQ(label->getLetter(-1), nullptr);
    EXPECT_NE(label->getLetter(3), nullptr);

    // Once removed, the old sprite is no longer the handle for index 0, so the next request has to
    // make a new one.
    label->removeChild(first);
    EXPECT_EQ(first->getParent(), nullptr);
    Sprite* again = label->getLetter(0);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_EQ(again->getParent(), label);
}

TEST_F(GLLabelLetter, spaceGivesALetterWithNothingToShow)
{
    Label* label = Label::createWithTTF("a b", kFont, 24);
    ASSERT_NE(label, nullptr);
    Sprite* space = label->getLetter(1);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->getTextureAtlas(), nullptr);
}

TEST_F(GLLabelLetter, systemFontLabelsHaveNoLetters)
{
    Label* label = Label::createWithSystemFont("Hi", "Helvetica", 20);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLetter(0), nullptr);
    // Asking for the size brings the layout up to date, so the null result is checked both before
    // and after it.
    label->getContentSize();
    EXPECT_EQ(label->getLetter(0), nullptr);
}

TEST_F(GLLabelLetter, movingAndColouringALetterRewritesItsPageQuad)
{
    Label* label = Label::createWithTTF("ab", kFont, 24);
    ASSERT_NE(label, nullptr);
    Sprite* letter = label->getLetter(1);
    ASSERT_NE(letter, nullptr);
    // This has to be a copy. The render rewrites the quad in place, and a reference would make
    // every difference below zero.
    const V3F_C4B_T2F_Quad before = pageQuad(letter);

    letter->setPosition(letter->getPosition() + Vec2(10, 5));
    renderNode(label);
    const V3F_C4B_T2F_Quad& after = pageQuad(letter);
    EXPECT_NEAR(after.bl.vertices.x - before.bl.vertices.x, 10.0f, 1e-3f);
    EXPECT_NEAR(after.tr.vertices.y - before.tr.vertices.y, 5.0f, 1e-3f);
    EXPECT_NEAR(after.tr.vertices.x - after.bl.vertices.x, before.tr.vertices.x - before.bl.vertices.x, 1e-3f);

    // No render follows before the quad is read, so setColor itself has to write the colour into
    // the atlas.
    letter->setColor(Color3B(255, 0, 0));
    EXPECT_EQ(pageQuad(letter).tl.colors, Color4B(255, 0, 0, 255));
    EXPECT_EQ(pageQuad(letter).br.colors, Color4B(255, 0, 0, 255));
}

// "00" centred at (64, 64): cells 48..64 and 64..80 wide, 56..72 high.
TEST_F(GLLabelLetter, movedAndColouredLettersShowWhereAndHowTheyAreSet)
{
    Label* label = charMapLabel("00");
    ASSERT_NE(label, nullptr);
    label->setPosition(64, 64);
    Sprite* first = label->getLetter(0);
    Sprite* second = label->getLetter(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // The first cell's centre goes from (56, 64) to (56, 104), so its old place must turn black.
    // One batch still draws both cells.
    first->setPosition(first->getPosition() + Vec2(0, 40));
    second->setColor(Color3B(255, 0, 0));
    renderNode(label);
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    expectPixelNear(56, 104, 255, 255, 255, 255, 3);
    expectPixelNear(56, 64, 0, 0, 0, 255, 3);
    expectPixelNear(72, 64, 255, 0, 0, 255, 3);
}

TEST_F(GLLabelLetter, drawsNothingItself)
{
    LabelLetter* letter = LabelLetter::createWithTexture(solidTexture(8, 8, Color4B::WHITE), Rect(0, 0, 8, 8));
    ASSERT_NE(letter, nullptr);
    EXPECT_FALSE(letter->isVisible());
    // A letter starts out invisible. Showing it first proves that the zero batches do not come
    // from the visibility flag.
    letter->setVisible(true);
    letter->setPosition(128, 128);
    renderNode(letter);
    EXPECT_EQ(_renderer->getDrawnBatches(), 0);
    expectPixelNear(128, 128, 0, 0, 0, 255, 3);

    LabelLetter* blank = LabelLetter::create();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->getTextureAtlas(), nullptr);
}

TEST_F(GLLabelLetter, updateTransformWritesOnlyAQuadInUse)
{
    kiln::Texture2D* texture = solidTexture(8, 8, Color4B::WHITE);
    TextureAtlas* atlas = TextureAtlas::createWithTexture(texture, 4);
    ASSERT_NE(atlas, nullptr);
    const V3F_C4B_T2F_Quad blank;
    // One quad is in use out of a capacity of four, so index 0 can be written and index 2 lies
    // past the used ones.
    atlas->insertQuad(&blank, 0);

    LabelLetter* letter = LabelLetter::createWithTexture(texture, Rect(0, 0, 8, 4));
    ASSERT_NE(letter, nullptr);
    letter->setTextureAtlas(atlas);
    letter->setAtlasIndex(0);
    letter->setPosition(20, 30);
    letter->setFlippedX(true);
    letter->updateTransform();
    // Anchor in the middle: the rectangle spans 16..24 by 28..32, flipped
    // horizontally.
    const V3F_C4B_T2F_Quad& quad = atlas->getQuads()[0];
    EXPECT_FLOAT_EQ(quad.bl.vertices.x, 24.0f);
    EXPECT_FLOAT_EQ(quad.br.vertices.x, 16.0f);
    EXPECT_FLOAT_EQ(quad.bl.vertices.y, 28.0f);
    EXPECT_FLOAT_EQ(quad.tl.vertices.y, 32.0f);

    // An index past the quads in use (a letter that got no quad) is left alone.
    letter->setAtlasIndex(2);
    // Writing this position into quad 0 by mistake would put its br corner at 50 - 4 = 46 instead
    // of 16.
    letter->setPosition(50, 50);
    letter->updateTransform();
    EXPECT_EQ(atlas->getTotalQuads(), 1);
    EXPECT_FLOAT_EQ(atlas->getQuads()[0].br.vertices.x, 16.0f);
}

// "00" centred at (64, 64) on a red label: both cells stay red whether the
// letter was taken before or after the colour was set.
TEST_F(GLLabelLetter, aLetterTakenFromAColouredLabelShowsTheLabelsColour)
{
    Label* label = charMapLabel("00");
    ASSERT_NE(label, nullptr);
    label->setPosition(64, 64);
    label->setColor(Color3B(255, 0, 0));
    ASSERT_NE(label->getLetter(0), nullptr);
    renderNode(label);
    expectPixelNear(56, 64, 255, 0, 0, 255, 3);
    expectPixelNear(72, 64, 255, 0, 0, 255, 3);

    label->setColor(Color3B(0, 0, 255));
    ASSERT_NE(label->getLetter(1), nullptr);
    // Clearing removes the red cells, so the blue read below can come only from the second render.
    glClear(GL_COLOR_BUFFER_BIT);
    renderNode(label);
    expectPixelNear(56, 64, 0, 0, 255, 255, 3);
    expectPixelNear(72, 64, 0, 0, 255, 255, 3);
}

// A translucent shadow 30 points above "00": the cell whose letter sprite was
// taken casts the same shadow as the other, and keeps its own opacity after.
TEST_F(GLLabelLetter, aLetterSpriteCastsTheTranslucentShadowOfTheOthers)
{
    Label* label = charMapLabel("00");
    ASSERT_NE(label, nullptr);
    label->setPosition(64, 64);
    // The shadow cells cover 86..102 in height and the text 56..72, so neither disturbs the pixels
    // read from the other.
    label->enableShadow(Color4B(0, 255, 0, 128), kiln::Size(0, 30));
    Sprite* first = label->getLetter(0);
    ASSERT_NE(first, nullptr);
    renderNode(label);

    uint8_t plain[4] = {};
    // Column 72 belongs to the second cell, whose letter was not taken, so its shadow serves as
    // the reference for column 56.
    glReadPixels(72, 94, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, plain);
    ASSERT_LT(plain[1], 200) << "the shadow is translucent";
    expectPixelNear(56, 94, plain[0], plain[1], plain[2], plain[3], 3);
    expectPixelNear(56, 64, 255, 255, 255, 255, 3);
    EXPECT_EQ(pageQuad(first).tl.colors.a, 255);
}
