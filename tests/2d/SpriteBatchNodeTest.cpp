/*
 * Drives a sprite batch through its scene-graph calls and checks that its texture atlas,
 * descendant list and children stay in step. The fixture makes one empty batch over a solid green
 * 8 x 8 texture, and the tests fill it with sprites cut from that same texture. Z order and quad
 * contents are settled by visit(), which also queues the draw, so tests visit before they read
 * indices or corner positions; renderCounted() then draws and gives the counts. Removal is the
 * exception: its effects are read at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "2d/SpriteGLFixture.h"
#include "renderer/TextureAtlas.h"

using kiln::Color4B;
using kiln::Mat4;
using kiln::Node;
using kiln::Sprite;
using kiln::SpriteBatchNode;
using kiln::Vec2;

namespace {

class GLSpriteBatchNode : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that call, so it has to be
        // tested here before the texture helper is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        _batch = SpriteBatchNode::createWithTexture(solidTexture(8, 8, Color4B(0, 255, 0, 255)), 0);
        ASSERT_NE(_batch, nullptr);
    }

    Sprite* sprite() { return Sprite::createWithTexture(_batch->getTexture()); }

    void visit() { _batch->visit(_renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY); }

    // Atlas index and descendant slot agree for every sprite.
    void expectConsistent()
    {
        const auto& descendants = _batch->getDescendants();
        for (size_t i = 0; i < descendants.size(); ++i)
            EXPECT_EQ(descendants[i]->getAtlasIndex(), static_cast<int64_t>(i));
    }

    SpriteBatchNode* _batch = nullptr;
};

} // namespace

TEST_F(GLSpriteBatchNode, aMissingFileGivesNoBatchAndCapacityZeroGrowsFromTwentyNine)
{
    EXPECT_EQ(SpriteBatchNode::create("no/such/sheet.png", 10), nullptr);
    EXPECT_EQ(SpriteBatchNode::createWithTexture(nullptr, 10), nullptr);

    EXPECT_EQ(_batch->getTextureAtlas()->getCapacity(), 29);
    for (int i = 0; i < 29; ++i)
        _batch->addChild(sprite());
    EXPECT_EQ(_batch->getTextureAtlas()->getCapacity(), 29);
    // The first 29 sprites fill the starting capacity exactly, so growth happens on the thirtieth.
    // The new capacity equals (29 + 1) * 4 / 3 = 40.
    _batch->addChild(sprite());
    EXPECT_EQ(_batch->getTextureAtlas()->getCapacity(), 40);
    EXPECT_EQ(_batch->getTextureAtlas()->getTotalQuads(), 30);
}

TEST_F(GLSpriteBatchNode, aFullAtlasAtTheIndexLimitRefusesMoreSprites)
{
    const int64_t limit = kiln::TextureAtlas::MAX_CAPACITY;
    // Starting one below the limit forces the last sprite of the loop to grow the atlas, and that
    // growth must stop at the limit itself instead of overshooting it.
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(_batch->getTexture(), limit - 1);
    ASSERT_NE(batch, nullptr);
    for (int64_t i = 0; i < limit; ++i)
        batch->addChild(sprite());
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), limit);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), limit);

    Sprite* extra = sprite();
    // A refused sprite must leave no trace: no parent, no extra child and no extra quad.
    batch->addChild(extra);
    EXPECT_EQ(extra->getParent(), nullptr);
    EXPECT_EQ(batch->getChildrenCount(), limit);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), limit);
}

TEST_F(GLSpriteBatchNode, atlasIndicesFollowZOrderAfterTheNextVisit)
{
    const std::vector<std::vector<int>> orders = {{-1, 0, 1}, {1, 0, -1}, {0, 1, -1}};
    for (const auto& order : orders)
    {
        SCOPED_TRACE(testing::PrintToString(order));
        _batch->removeAllChildrenWithCleanup(true);
        std::vector<Sprite*> byZ(3);
        for (int z : order)
        {
            Sprite* child = sprite();
            _batch->addChild(child, z);
            // Z runs from -1 to 1, so z + 1 gives slots 0 to 2, which are also the atlas indices
            // expected after sorting, whatever the insertion order was.
            byZ[z + 1] = child;
        }
        visit();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(byZ[i]->getAtlasIndex(), i);
        expectConsistent();
    }

    // A sprite with children at -2 and 3 sits between them.
    _batch->removeAllChildrenWithCleanup(true);
    Sprite* parent = sprite();
    _batch->addChild(parent);
    Sprite* front = sprite();
    Sprite* back = sprite();
    // The front child is added before the back one, so insertion order alone would give the wrong
    // result.
    parent->addChild(front, 3);
    parent->addChild(back, -2);
    visit();
    EXPECT_EQ(back->getAtlasIndex(), 0);
    EXPECT_EQ(parent->getAtlasIndex(), 1);
    EXPECT_EQ(front->getAtlasIndex(), 2);
    expectConsistent();
}

TEST_F(GLSpriteBatchNode, removalsMoveLaterQuadsDownAndLeaveSpritesStandalone)
{
    Sprite* sprites[3];
    for (int i = 0; i < 3; ++i)
    {
        sprites[i] = sprite();
        sprites[i]->setPosition(Vec2(10.0f * (i + 1), 0));
        _batch->addChild(sprites[i], i);
    }
    visit();
    // Copied by value before the removal, because the quad in slot 2 is about to move to slot 1.
    // No visit follows, so the checks see the move made by removeChild itself.
    const float thirdX = _batch->getTextureAtlas()->getQuads()[2].bl.vertices.x;
    _batch->removeChild(sprites[1], true);
    EXPECT_EQ(sprites[2]->getAtlasIndex(), 1);
    EXPECT_EQ(_batch->getTextureAtlas()->getQuads()[1].bl.vertices.x, thirdX);
    EXPECT_EQ(_batch->getTextureAtlas()->getTotalQuads(), 2);
    expectConsistent();

    // This reference keeps the sprite alive after the batch lets go of it, so its state can still
    // be read.
    sprites[0]->retain();
    _batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(sprites[0]->getAtlasIndex(), Sprite::INDEX_NOT_INITIALIZED);
    EXPECT_EQ(sprites[0]->getBatchNode(), nullptr);
    EXPECT_EQ(sprites[0]->getTextureAtlas(), nullptr);
    EXPECT_TRUE(_batch->getDescendants().empty());
    sprites[0]->release();

    // With no quads the batch queues nothing.
    visit();
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 0);
}

TEST_F(GLSpriteBatchNode, dirtyMarksAndReorderingFollowTheirTriggers)
{
    Sprite* child = sprite();
    _batch->addChild(child, 2);
    visit();
    EXPECT_FALSE(child->isDirty());

    child->ignoreAnchorPointForPosition(true);
    EXPECT_FALSE(child->isDirty());
    // Only the changed anchor value marks the sprite; switching the ignore flag just before did
    // not.
    child->setAnchorPoint(Vec2(0, 0));
    EXPECT_TRUE(child->isDirty());
    visit();

    _batch->reorderChild(child, 2);
    Sprite* other = sprite();
    // Unsorted stays unsorted: the same Z order does not mark the batch.
    _batch->addSpriteWithoutQuad(other, 1, 0);
    _batch->reorderChild(child, 2);
    EXPECT_EQ(_batch->getChildren().at(0), child);

    // An invisible sprite writes a collapsed quad.
    child->setPosition(Vec2(50, 50));
    // The sprite stands at (50, 50), so corners at zero can only come from its being hidden.
    child->setVisible(false);
    visit();
    const auto& quad = _batch->getTextureAtlas()->getQuads()[child->getAtlasIndex()];
    for (const auto* corner : {&quad.tl, &quad.bl, &quad.tr, &quad.br})
        EXPECT_TRUE(corner->vertices == kiln::Vec3(0, 0, 0));
}

TEST_F(GLSpriteBatchNode, allSpritesDrawInOneCallWithTheirPixels)
{
    for (int i = 0; i < 50; ++i)
    {
        Sprite* child = sprite();
        child->setPosition(Vec2(8.0f + 4 * i, 60));
        _batch->addChild(child);
    }
    visit();
    renderCounted();
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    EXPECT_EQ(_renderer->getDrawnVertices(), 50 * 6);
    // The first sprite is centred here and reaches 4 pixels each way. The second probe, 20 pixels
    // off the row, must show the background.
    expectPixelNear(8, 60, 0, 255, 0, 255);
    expectPixelNear(8, 80, 0, 0, 0, 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
