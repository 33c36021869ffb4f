/*
 * Checks label effects (outline, glow and shadow) in two ways: by the state they leave, such as
 * effect type, font configuration and shader program, and by the pixels they draw. The pixel tests
 * draw a single vertical stem, read one row of the window through it, and sort the columns by
 * colour to find body, outline and shadow. TrueType, grid-image and system-font labels are covered
 * separately, because each kind carries out an effect differently. Drawing does not clear the
 * window, so a test that draws twice clears it in between.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "2d/FontAtlas.h"
#include "2d/Label.h"
#include "2d/Sprite.h"
#include "2d/LabelGLFixture.h"
#include "math/Mat4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/Texture2D.h"

using kiln::Color4B;
using kiln::GLProgram;
using kiln::GLProgramCache;
using kiln::Label;
using kiln::LabelEffect;
using kiln::Size;
using kiln::TTFConfig;

namespace {

// One pixel read back, with loose colour classes. The thresholds keep the classes apart, so no
// pixel counts as two colours, and blended edge pixels may fall into none.
struct Pixel
{
    int r, g, b, a;
    bool white() const { return r > 200 && g > 200 && b > 200; }
    bool red() const { return r > 150 && g < 90 && b < 90; }
    bool green() const { return g > 150 && r < 90 && b < 90; }
};

class GLLabelEffects : public kiln::testing::LabelGLFixture
{
protected:
    // A large single stem, so that its edges are easy to find on one row.
    static Label* stemLabel()
    {
        // The callers assert that the result is not null. The position puts the stem across row
        // 128, which the tests read.
        Label* label = Label::createWithTTF("l", kFont, 64);
        if (label)
            label->setPosition(128, 128);
        return label;
    }

    // Draws over whatever the window already holds. Marking the transform dirty makes the visit
    // work out the label's matrix from its current position.
    void renderLabel(Label* label)
    {
        label->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
        renderCounted();
    }

    // Reads one row of the window; y counts from the bottom, as OpenGL does.
    static std::vector<Pixel> readRow(int y)
    {
        std::vector<uint8_t> bytes(kWidth * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, y, kWidth, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        std::vector<Pixel> row;
        for (int x = 0; x < kWidth; ++x)
            row.push_back({bytes[x * 4], bytes[x * 4 + 1], bytes[x * 4 + 2], bytes[x * 4 + 3]});
        return row;
    }

    // Returns the matching x positions in ascending order, so front() is the leftmost match and
    // back() the rightmost. The tests rely on this to find the edges of the stem.
    template <typename Predicate>
    static std::vector<int> columns(const std::vector<Pixel>& row, Predicate predicate)
    {
        std::vector<int> found;
        for (int x = 0; x < (int)row.size(); ++x)
        {
            if (predicate(row[x]))
                found.push_back(x);
        }
        return found;
    }

    // The mean column, for instance 11 for columns 10, 11 and 12. An empty list gives -1, which no
    // real column can produce, so callers assert that it is not empty first.
    static float centre(const std::vector<int>& xs)
    {
        float sum = 0;
        for (int x : xs)
            sum += (float)x;
        return xs.empty() ? -1.0f : sum / (float)xs.size();
    }

    // Looks the program up in the shared cache, so a label's program can be compared by pointer.
    static GLProgram* program(const char* name) { return GLProgramCache::getInstance()->getGLProgram(name); }
};

// Shows the system-font sprites, which the label keeps to itself.
class SystemFontLabel : public Label
{
public:
    // Font name and size are set before the text. The label is autoreleased, so a caller that
    // wants to keep it must retain it.
    static SystemFontLabel* create(const std::string& text)
    {
        auto* label = new SystemFontLabel();
        label->setSystemFontName("Liberation Sans");
        label->setSystemFontSize(48);
        label->setString(text);
        label->autorelease();
        return label;
    }
    // Null until the label has been laid out.
    kiln::Sprite* textSprite() const { return _textSprite; }
    kiln::Sprite* shadowSprite() const { return _shadowNode; }
};

} // namespace

TEST_F(GLLabelEffects, outlineColoursThePixelsJustOutsideTheStem)
{
    Label* label = stemLabel();
    ASSERT_NE(label, nullptr);
    label->enableOutline(Color4B(255, 0, 0, 255), 3);
    ASSERT_EQ(label->getLabelEffectType(), LabelEffect::OUTLINE);
    // The width also goes into the font configuration, because the outline is part of the glyphs
    // in the font atlas and not only a shader setting.
    EXPECT_EQ(label->getTTFConfig().outlineSize, 3);
    ASSERT_EQ(label->getFontAtlas()->getTexture(0)->getPixelFormat(), kiln::Texture2D::PixelFormat::AI88);
    EXPECT_EQ(label->getGLProgram(), program(GLProgram::SHADER_NAME_LABEL_OUTLINE));
    renderLabel(label);

    const std::vector<Pixel> row = readRow(128);
    const std::vector<int> body = columns(row, [](const Pixel& p) { return p.white(); });
    ASSERT_FALSE(body.empty());
    const int left = body.front();
    const int right = body.back();
    // Guards the probes below: if the white columns belonged to more than one stem, the first and
    // last would not be the edges of the same shape.
    EXPECT_LT(right - left, 20) << "one stem expected";
    // Two columns out lies within the 3-pixel outline, eight columns out lies well past it.
    EXPECT_TRUE(row[left - 2].red()) << row[left - 2].r << "," << row[left - 2].g;
    EXPECT_TRUE(row[right + 2].red()) << row[right + 2].r << "," << row[right + 2].g;
    // Beyond the outline the clear colour shows.
    EXPECT_EQ(row[left - 8].r, 0);
    EXPECT_EQ(row[right + 8].r, 0);
}

TEST_F(GLLabelEffects, shadowPaintsTheShadowColourAtTheOffset)
{
    Label* label = stemLabel();
    ASSERT_NE(label, nullptr);
    label->enableShadow(Color4B(0, 255, 0, 255), Size(12, 0));
    renderLabel(label);

    const std::vector<Pixel> row = readRow(128);
    const std::vector<int> body = columns(row, [](const Pixel& p) { return p.white(); });
    const std::vector<int> shadow = columns(row, [](const Pixel& p) { return p.green(); });
    ASSERT_FALSE(body.empty());
    // Comparing centres cancels the unknown position of the stem in the window; the tolerance
    // leaves room for soft edge pixels that fit neither colour class.
    ASSERT_FALSE(shadow.empty());
    // The stem is narrower than the offset, so the shadow shows whole.
    EXPECT_NEAR(centre(shadow) - centre(body), 12.0f, 1.5f);
}

TEST_F(GLLabelEffects, textColourReachesTheUniformWithoutNewLayout)
{
    Label* label = stemLabel();
    ASSERT_NE(label, nullptr);
    // The first draw completes the layout, so the colour change has to reach glyphs that are
    // already laid out.
    renderLabel(label);
    label->setTextColor(Color4B(255, 0, 0, 255));
    // Without this the white stem of the first draw would show through the soft edges of the red
    // one.
    glClear(GL_COLOR_BUFFER_BIT);
    renderLabel(label);
    const std::vector<Pixel> row = readRow(128);
    EXPECT_FALSE(columns(row, [](const Pixel& p) { return p.red(); }).empty());
    EXPECT_TRUE(columns(row, [](const Pixel& p) { return p.white(); }).empty());
}

TEST_F(GLLabelEffects, glowSwitchesTrueTypeToDistanceFieldProgram)
{
    Label* label = stemLabel();
    ASSERT_NE(label, nullptr);
    // Glow needs distance-field glyphs, so enabling it changes the font configuration and the
    // program as well as the effect type.
    label->enableGlow(Color4B(0, 0, 255, 255));
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::GLOW);
    EXPECT_TRUE(label->getTTFConfig().distanceFieldEnabled);
    EXPECT_EQ(label->getTTFConfig().outlineSize, 0);
    EXPECT_EQ(label->getGLProgram(), program(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW));
    const kiln::Color4F glow = label->getEffectColor();
    EXPECT_FLOAT_EQ(glow.b, 1.0f);
    EXPECT_FLOAT_EQ(glow.r, 0.0f);

    // The glow lights the clear area beside the stem in the glow colour.
    renderLabel(label);
    const std::vector<Pixel> row = readRow(128);
    const std::vector<int> body = columns(row, [](const Pixel& p) { return p.white(); });
    ASSERT_FALSE(body.empty());
    const Pixel beside = row[body.front() - 2];
    EXPECT_GT(beside.b, 30);
    // A half-covered edge of the white stem would have equal red and blue; more blue than red can
    // only come from the glow.
    EXPECT_LT(beside.r, beside.b);

    // Without glow the distance field stays, drawn plainly.
    label->disableEffect(LabelEffect::GLOW);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL);
    EXPECT_EQ(label->getGLProgram(), program(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL));
}

TEST_F(GLLabelEffects, effectsOnlyApplyWhereTheLabelKindTakesThem)
{
    Label* trueType = stemLabel();
    ASSERT_NE(trueType, nullptr);
    // An outline of width 0 counts as none: type, configuration and program all stay as they were.
    trueType->enableOutline(Color4B::RED, 0);
    EXPECT_EQ(trueType->getLabelEffectType(), LabelEffect::NORMAL);
    EXPECT_EQ(trueType->getTTFConfig().outlineSize, 0);
    EXPECT_EQ(trueType->getGLProgram(), program(GLProgram::SHADER_NAME_LABEL_NORMAL));

    Label* charMap = charMapLabel("0");
    ASSERT_NE(charMap, nullptr);
    // Glow needs distance-field glyphs, which a grid image cannot supply, so the call leaves no
    // trace.
    charMap->enableGlow(Color4B::RED);
    EXPECT_EQ(charMap->getLabelEffectType(), LabelEffect::NORMAL);
    EXPECT_EQ(charMap->getGLProgram(), program(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    // Only recorded: nothing draws an outline for a grid-image label.
    charMap->enableOutline(Color4B::RED, 2);
    EXPECT_EQ(charMap->getLabelEffectType(), LabelEffect::OUTLINE);
    EXPECT_FLOAT_EQ(charMap->getEffectColor().r, 1.0f);
    EXPECT_EQ(charMap->getGLProgram(), program(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    // The recorded outline does not steer the shadow's program choice.
    charMap->enableShadow(Color4B::BLACK, Size(2, -2));
    // With a shadow the same quads are drawn at two places, so the program has to apply the matrix
    // itself. The NO_MVP program takes vertices that have already been transformed.
    EXPECT_EQ(charMap->getGLProgram(), program(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    charMap->disableEffect(LabelEffect::SHADOW);
    EXPECT_EQ(charMap->getGLProgram(), program(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    charMap->disableEffect(LabelEffect::OUTLINE);
    EXPECT_EQ(charMap->getLabelEffectType(), LabelEffect::NORMAL);
}

TEST_F(GLLabelEffects, disableEffectRemovesShadowAndOutline)
{
    Label* label = stemLabel();
    ASSERT_NE(label, nullptr);
    label->enableShadow(Color4B::BLACK, Size(2, -2));
    label->enableOutline(Color4B::RED, 2);
    ASSERT_TRUE(label->isShadowEnabled());
    ASSERT_EQ(label->getLabelEffectType(), LabelEffect::OUTLINE);

    // Without an argument the call clears the shadow as well as the effect type. The outline width
    // returns to 0 too, so the plain program fits the glyphs again.
    label->disableEffect();
    EXPECT_FALSE(label->isShadowEnabled());
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL);
    EXPECT_EQ(label->getTTFConfig().outlineSize, 0);
    EXPECT_EQ(label->getGLProgram(), program(GLProgram::SHADER_NAME_LABEL_NORMAL));

    renderLabel(label);
    const std::vector<Pixel> row = readRow(128);
    // White without any red shows that the body is still drawn and that no outline is left in the
    // glyphs.
    EXPECT_FALSE(columns(row, [](const Pixel& p) { return p.white(); }).empty());
    EXPECT_TRUE(columns(row, [](const Pixel& p) { return p.red(); }).empty());
}

// One white 16 x 16 cell centred at (64, 64).
TEST_F(GLLabelEffects, charMapShadowTakesTheCustomPathAndBackAgain)
{
    Label* label = charMapLabel("0");
    ASSERT_NE(label, nullptr);
    label->setPosition(64, 64);

    renderLabel(label);
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    expectPixelNear(64, 64, 255, 255, 255, 255, 3);

    // The offset of 20 exceeds the cell's width of 16: the body covers x from 56 to 72 and the
    // shadow from 76 to 92, so each probe sees only one of them.
    label->enableShadow(Color4B(0, 255, 0, 255), Size(20, 0));
    EXPECT_EQ(label->getGLProgram(), program(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    // Clears the first drawing, so that the white probe can only pass on what this pass draws.
    glClear(GL_COLOR_BUFFER_BIT);
    renderLabel(label);
    expectPixelNear(84, 64, 0, 255, 0, 255, 3);
    // The body, drawn after the pass, shows the label's own colour again.
    expectPixelNear(64, 64, 255, 255, 255, 255, 3);

    // Back on the one-command path the quad must not be moved a second time
    // by the program.
    label->disableEffect(LabelEffect::SHADOW);
    EXPECT_EQ(label->getGLProgram(), program(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    glClear(GL_COLOR_BUFFER_BIT);
    renderLabel(label);
    expectPixelNear(64, 64, 255, 255, 255, 255, 3);
    expectPixelNear(84, 64, 0, 0, 0, 255, 3);
    // Applying the position (64, 64) twice would put the cell here, so this point has to stay
    // black.
    expectPixelNear(128, 128, 0, 0, 0, 255, 3);
}

TEST_F(GLLabelEffects, systemFontShadowIsASecondSpriteAtTheOffset)
{
    SystemFontLabel* label = SystemFontLabel::create("l");
    label->setPosition(128, 128);
    // Called for its side effect: asking for the size makes the label lay itself out, which
    // creates the text sprite.
    label->getContentSize();
    ASSERT_NE(label->textSprite(), nullptr);
    ASSERT_EQ(label->shadowSprite(), nullptr);

    label->enableShadow(Color4B(0, 255, 0, 255), Size(12, 0));
    kiln::Sprite* shadow = label->shadowSprite();
    ASSERT_NE(shadow, nullptr);
    // The shadow's position is the offset alone, not offset plus 128, since it is relative to the
    // label.
    EXPECT_EQ(shadow->getPosition(), kiln::Vec2(12, 0));

    renderLabel(label);
    const std::vector<Pixel> row = readRow(128);
    const std::vector<int> body = columns(row, [](const Pixel& p) { return p.white(); });
    const std::vector<int> green = columns(row, [](const Pixel& p) { return p.green(); });
    ASSERT_FALSE(body.empty());
    ASSERT_FALSE(green.empty());
    EXPECT_NEAR(centre(green) - centre(body), 12.0f, 1.5f);

    // Another offset only moves the sprite; another colour renders it anew.
    label->enableShadow(Color4B(0, 255, 0, 255), Size(6, -6));
    // The same pointer shows that the sprite was kept and only moved.
    EXPECT_EQ(label->shadowSprite(), shadow);
    EXPECT_EQ(shadow->getPosition(), kiln::Vec2(6, -6));
    label->enableShadow(Color4B(0, 0, 255, 255), Size(6, -6));
    EXPECT_NE(label->shadowSprite(), nullptr);
    // The colour is part of the rendered shadow text, so a new colour needs a new sprite, even at
    // an unchanged offset.
    EXPECT_NE(label->shadowSprite(), shadow);

    label->disableEffect(LabelEffect::SHADOW);
    EXPECT_EQ(label->shadowSprite(), nullptr);
}
