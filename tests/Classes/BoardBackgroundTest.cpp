#include "BoardBackground.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "2d/Node.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"
#include "2d/TransparentCells.h"
#include "base/Director.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace {

const std::string kRes = std::string(KILN_TEST_SOURCE_DIR) + "/../res/";

// The board's background as the designer builds it: the base tile repeated
// over twice the design area, the scale over it, at content scale 2.
class GLBoardBackground : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        kiln::Director::getInstance()->setContentScaleFactor(2.0f);
    }

    // The base sprite and the scale sprite, under one root.
    std::pair<kiln::Sprite*, kiln::Sprite*> board(kiln::Node* root, kiln::Texture2D* baseTexture)
    {
        baseTexture->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
        kiln::Sprite* base = kiln::Sprite::createWithTexture(baseTexture, kiln::Rect(0, 0, 2048, 1536));
        kiln::Sprite* scale = kiln::TransparentCells::createSprite(kRes + "base_scale.png");
        if (!base || !scale)
            return {nullptr, nullptr};
        for (kiln::Sprite* sprite : {base, scale})
        {
            sprite->setAnchorPoint(kiln::Vec2::ZERO);
            sprite->setPosition(kiln::Vec2::ZERO);
            root->addChild(sprite);
        }
        return {base, scale};
    }

    kiln::Texture2D* baseTile()
    {
        return kiln::Director::getInstance()->getTextureCache()->addImage(kRes + "base.png");
    }
};

TEST_F(GLBoardBackground, theMergedMiddleDrawsThePictureOfTheTwoLayers)
{
    kiln::Node* layered = kiln::Node::create();
    kiln::Node* merged = kiln::Node::create();
    ASSERT_NE(board(layered, baseTile()).first, nullptr);
    const auto [base, scale] = board(merged, baseTile());
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(BoardBackground::mergeMiddle(base, scale));
    // The base no longer covers the middle.
    EXPECT_LT(base->getPolygonInfo().getArea(), 0.5f * 2048 * 1536);

    // The board at rest (in points, as the window shows them at zoom 1), a
    // ruler's corner, the whole board shrunk and the middle zoomed in, each
    // off the pixel grid.
    const std::vector<std::pair<kiln::Vec2, float>> views = {{kiln::Vec2(-512.0f, -384.0f), 1.0f},
                                                              {kiln::Vec2(-0.3f, -1300.6f), 1.0f},
                                                              {kiln::Vec2(0.4f, 30.2f), 0.12f},
                                                              {kiln::Vec2(-1700.25f, -1400.75f), 2.0f},
                                                              {kiln::Vec2(-641.5f, -333.3f), 0.61f}};
    int worst = 0;
    for (const auto& [at, zoom] : views)
    {
        for (kiln::Node* root : {layered, merged})
        {
            root->setPosition(at * zoom);
            root->setScale(zoom);
        }
        worst = std::max(worst, worstDifference(frameOfTree(layered), frameOfTree(merged)));
    }
    // Rounding only: the blend of the two tiles is done once per texel.
    EXPECT_LE(worst, 2);
}

TEST_F(GLBoardBackground, aBaseOutOfStepWithTheScaleKeepsBothLayers)
{
    kiln::Node* root = kiln::Node::create();
    // A base tile of another size does not repeat with the scale's tile.
    const auto [base, scale] = board(root, solidTexture(128, 128, kiln::Color4B(40, 120, 40, 255)));
    ASSERT_NE(base, nullptr);
    kiln::Texture2D* tile = static_cast<kiln::Sprite*>(scale->getChildren().at(0))->getTexture();
    EXPECT_FALSE(BoardBackground::mergeMiddle(base, scale));
    EXPECT_EQ(static_cast<kiln::Sprite*>(scale->getChildren().at(0))->getTexture(), tile);
    EXPECT_EQ(base->getPolygonInfo().triangles.vertCount, 4);

    // Nor does one moved off the scale.
    kiln::Node* moved = kiln::Node::create();
    const auto [offBase, offScale] = board(moved, baseTile());
    offBase->setPosition(kiln::Vec2(3, 0));
    EXPECT_FALSE(BoardBackground::mergeMiddle(offBase, offScale));
}

} // namespace
