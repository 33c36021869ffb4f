/*
 * Checks how a label turns each byte of its text into one cell of a grid image, and how opacity,
 * missing images and content scale affect the result. The images and property lists are written
 * into a temporary directory during the test, so every expected texture coordinate follows from
 * sizes given in the test itself. Most checks read the quads in the label's texture atlas; the
 * drawing tests also count batches and read pixels back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/AtlasNode.h"
#include "2d/LabelAtlas.h"
#include "2d/SpriteGLFixture.h"
#include "base/Value.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/TextureAtlas.h"
#include "support/TestHome.h"

using kiln::AtlasNode;
using kiln::BlendFunc;
using kiln::Color3B;
using kiln::LabelAtlas;
using kiln::V3F_C4B_T2F_Quad;

namespace {

class GLLabelAtlas : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        dir = kiln::testing::TestHome::makeTempDir("labelatlas");
    }

    // A grey RGBA grid image at half alpha, of the given size in pixels.
    std::string writeGridPNG(const std::string& name, int width, int height)
    {
        const std::string path = dir + "/" + name;
        // One fill value serves all four channels, which makes colour and alpha both 128 of 255.
        std::vector<unsigned char> pixels((size_t)width * height * 4, 0x80);
        kiln::Image image;
        image.initWithRawData(pixels.data(), (ssize_t)pixels.size(), width, height, 8);
        image.saveToFile(path, false);
        return path;
    }

    // Writes a property list for square cells, one size serving as width and height, and returns
    // its path. The image name is stored as given; the tests pass a bare name, to be found next to
    // the list. A failed write is reported but does not stop the test.
    std::string writeCharMap(const std::string& name, const std::string& image, int itemSize, int firstChar)
    {
        kiln::ValueMap dict;
        dict["textureFilename"] = kiln::Value(image);
        dict["itemWidth"] = kiln::Value(itemSize);
        dict["itemHeight"] = kiln::Value(itemSize);
        dict["firstChar"] = kiln::Value(firstChar);
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(kiln::FileUtils::getInstance()->writeToFile(dict, path));
        return path;
    }

    // The index is not checked, and the label must have an atlas, which one built over a missing
    // image has not.
    static const V3F_C4B_T2F_Quad& quad(LabelAtlas* label, int index)
    {
        return label->getTextureAtlas()->getQuads()[index];
    }

    // Filled in SetUp; the write helpers put their files here.
    std::string dir;
};

// The expected top left texture coordinate of the character at an index of the text. The string
// only names the case in failure messages.
struct CellCase
{
    const char* what;
    int index;
    float left;
    float top;
};

} // namespace

// 160 × 32 pixels of 16 × 16 cells, first char '0': ten cells a row.
TEST_F(GLLabelAtlas, eachByteSelectsOneCellLaidSideBySide)
{
    // A cell is 16 / 160 = 0.1 wide and 16 / 32 = 0.5 high in texture coordinates. '9' is cell 9,
    // so its left edge is 0.9; '/' gives -1, which as a byte is 255, and row 25 starts at 25 * 0.5
    // = 12.5. The cell is not clamped to the image.
    LabelAtlas* label = LabelAtlas::create("19/", writeGridPNG("digits.png", 160, 32), 16, 16, '0');
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "19/");
    EXPECT_EQ(label->getQuadsToDraw(), 3);
    EXPECT_EQ(label->getContentSize().width, 48.0f);
    EXPECT_EQ(label->getContentSize().height, 16.0f);

    // '/' lies below '0' and wraps to cell 255: column 5, row 25, far
    // below the image.
    const CellCase cases[] = {{"1", 0, 0.1f, 0.0f}, {"9", 1, 0.9f, 0.0f}, {"/", 2, 0.5f, 12.5f}};
    for (const CellCase& c : cases)
    {
        const V3F_C4B_T2F_Quad& q = quad(label, c.index);
        // Texture v grows downwards while vertex y grows upwards, so the top corners pair the
        // smaller v with y = 16.
        EXPECT_FLOAT_EQ(q.tl.texCoords.u, c.left) << c.what;
        EXPECT_FLOAT_EQ(q.tl.texCoords.v, c.top) << c.what;
        EXPECT_FLOAT_EQ(q.br.texCoords.u, c.left + 0.1f) << c.what;
        EXPECT_FLOAT_EQ(q.br.texCoords.v, c.top + 0.5f) << c.what;
        EXPECT_FLOAT_EQ(q.bl.texCoords.u, c.left) << c.what;
        EXPECT_FLOAT_EQ(q.tr.texCoords.v, c.top) << c.what;

        // The place depends only on the index in the text, not on the cell chosen.
        const float x = 16.0f * c.index;
        EXPECT_EQ(q.bl.vertices, kiln::Vec3(x, 0, 0)) << c.what;
        EXPECT_EQ(q.br.vertices, kiln::Vec3(x + 16, 0, 0)) << c.what;
        EXPECT_EQ(q.tl.vertices, kiln::Vec3(x, 16, 0)) << c.what;
        EXPECT_EQ(q.tr.vertices, kiln::Vec3(x + 16, 16, 0)) << c.what;
        EXPECT_EQ(q.tl.colors, kiln::Color4B(255, 255, 255, 255)) << c.what;
    }

    // A shorter text draws only its own length; the atlas keeps its room.
    label->setString("7");
    EXPECT_EQ(label->getQuadsToDraw(), 1);
    EXPECT_EQ(label->getContentSize().width, 16.0f);
    EXPECT_EQ(label->getTextureAtlas()->getCapacity(), 3);
    EXPECT_FLOAT_EQ(quad(label, 0).tl.texCoords.u, 0.7f);

    // Five characters exceed the room for three, so the atlas has to grow. The check allows it to
    // grow by more than needed. The last quad ends at (4 + 1) * 16 = 80.
    label->setString("12345");
    EXPECT_EQ(label->getQuadsToDraw(), 5);
    EXPECT_GE(label->getTextureAtlas()->getCapacity(), 5);
    EXPECT_FLOAT_EQ(quad(label, 4).tl.texCoords.u, 0.5f);
    EXPECT_EQ(quad(label, 4).br.vertices, kiln::Vec3(80, 0, 0));

    label->setTag(2);
    label->setString("abc");
    EXPECT_EQ(label->getDescription(), "<LabelAtlas | Tag = 2, Label = 'abc'>");
}

// The list gives pixels: at content scale 2 a 32-pixel cell is 16 points
// wide, and still a fifth of the 160-pixel image.
TEST_F(GLLabelAtlas, propertyListNamesImageBesideItInPixels)
{
    // Set before the label is made, because the cell size is converted from pixels to points
    // during creation.
    kiln::Director::getInstance()->setContentScaleFactor(2.0f);
    writeGridPNG("digits.png", 160, 64);
    LabelAtlas* label = LabelAtlas::create("41", writeCharMap("digits.plist", "digits.png", 32, '0'));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(label->getTextureAtlas(), nullptr);
    EXPECT_EQ(label->getContentSize().width, 32.0f);
    EXPECT_EQ(label->getContentSize().height, 16.0f);

    const V3F_C4B_T2F_Quad& four = quad(label, 0);
    // '4' starts at 4 * 32 / 160 = 0.8 and ends at the image's right edge. Had the cell been
    // converted to points but the image not, it would start at 0.4.
    EXPECT_FLOAT_EQ(four.tl.texCoords.u, 0.8f);
    EXPECT_FLOAT_EQ(four.br.texCoords.u, 1.0f);
    EXPECT_FLOAT_EQ(four.tl.texCoords.v, 0.0f);
    EXPECT_FLOAT_EQ(four.br.texCoords.v, 0.5f);
    const V3F_C4B_T2F_Quad& one = quad(label, 1);
    EXPECT_FLOAT_EQ(one.tl.texCoords.u, 0.2f);
    EXPECT_EQ(one.br.vertices, kiln::Vec3(32, 0, 0));
}

// A missing image once left a label over an atlas with no texture; now the
// list form gives a label that holds nothing and draws nothing, and the image
// forms give no node at all.
TEST_F(GLLabelAtlas, unloadableImageLeavesAnEmptyLabel)
{
    LabelAtlas* label = LabelAtlas::create("12", writeCharMap("broken.plist", "missing.png", 16, '0'));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getTextureAtlas(), nullptr);
    EXPECT_EQ(label->getTexture(), nullptr);
    // With no atlas the new text is dropped rather than stored, so string, quad count and width
    // stay empty together.
    label->setString("345");
    EXPECT_EQ(label->getString(), "");
    EXPECT_EQ(label->getQuadsToDraw(), 0);
    EXPECT_EQ(label->getContentSize().width, 0.0f);
    // Colour, opacity and drawing all have to cope with the null atlas.
    label->setColor(Color3B(10, 20, 30));
    label->setOpacity(100);
    label->draw(_renderer, kiln::Mat4::IDENTITY, 0);
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 0);

    EXPECT_EQ(LabelAtlas::create("12", dir + "/missing.png", 16, 16, '0'), nullptr);
    EXPECT_EQ(AtlasNode::create(dir + "/missing.png", 16, 16, 4), nullptr);
    LabelAtlas* blank = LabelAtlas::create();
    ASSERT_NE(blank, nullptr);
    // The cast picks the texture overload, since a bare null pointer could also match another one.
    // After the refusal the label must still accept calls.
    EXPECT_FALSE(blank->initWithString("1", static_cast<kiln::Texture2D*>(nullptr), 16, 16, '0'));
    blank->setString("1");
    EXPECT_EQ(blank->getString(), "");
}

TEST_F(GLLabelAtlas, wholeTextIsOneDraw)
{
    LabelAtlas* label = LabelAtlas::create("0123456789", writeGridPNG("digits.png", 160, 16), 16, 16, '0');
    ASSERT_NE(label, nullptr);
    label->draw(_renderer, kiln::Mat4::IDENTITY, 0);
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    // Each character is one quad, drawn as two triangles of three vertices.
    EXPECT_EQ(_renderer->getDrawnVertices(), 10 * 6);
    // Grey at half alpha, premultiplied on load, over black.
    expectPixelNear(8, 8, 0x40, 0x40, 0x40, 0xFF, 3);
    // The centre of the tenth cell, 9 * 16 + 8 = 152, shows that the batch reaches the end of the
    // text; the next probe lies above the 16-pixel row and must stay clear.
    expectPixelNear(152, 8, 0x40, 0x40, 0x40, 0xFF, 3);
    expectPixelNear(8, 40, 0, 0, 0, 0xFF, 3);
}

TEST_F(GLLabelAtlas, premultipliedTextureLetsOpacityScaleTheColour)
{
    struct BlendCase
    {
        bool premultiplied;
        BlendFunc blend;
        Color3B nodeColour;
        kiln::Color4B quadColour;
    };
    // Opacity 128 over colour (200, 100, 50). With premultiplied alpha the
    // node colour already carries the opacity, and the corners scale it once
    // more.
    const BlendCase cases[] = {
        {true, BlendFunc::ALPHA_PREMULTIPLIED, Color3B(100, 50, 25), kiln::Color4B(50, 25, 12, 128)},
        {false, BlendFunc::ALPHA_NON_PREMULTIPLIED, Color3B(200, 100, 50), kiln::Color4B(200, 100, 50, 128)},
    };
    for (const BlendCase& c : cases)
    {
        kiln::Texture2D* texture = solidTexture(160, 16, kiln::Color4B(255, 255, 255, 255), c.premultiplied);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->hasPremultipliedAlpha(), c.premultiplied);
        LabelAtlas* label = LabelAtlas::create();
        // The label takes its blend function and its opacity rule from the texture's premultiplied
        // flag, so it is initialised from the texture directly.
        ASSERT_TRUE(label->initWithString("12", texture, 16, 16, '0'));
        EXPECT_EQ(label->getBlendFunc().src, c.blend.src) << c.premultiplied;
        EXPECT_EQ(label->getBlendFunc().dst, c.blend.dst) << c.premultiplied;
        EXPECT_EQ(label->isOpacityModifyRGB(), c.premultiplied);

        label->setOpacity(128);
        label->setColor(Color3B(200, 100, 50));
        // The colour as set must read back unscaled; only the displayed colour carries the
        // opacity.
        EXPECT_EQ(label->getColor(), Color3B(200, 100, 50)) << c.premultiplied;
        EXPECT_EQ(label->getDisplayedColor(), c.nodeColour) << c.premultiplied;
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(quad(label, i).tl.colors, c.quadColour) << c.premultiplied;
            EXPECT_EQ(quad(label, i).br.colors, c.quadColour) << c.premultiplied;
        }
    }
}
