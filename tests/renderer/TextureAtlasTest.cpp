/*
 * Checks the quad order, counts and index data of a texture atlas by giving each quad a letter.
 * The fixture writes one quad per letter of a string, a test changes or draws the atlas, and the
 * quads are read back as a string, so an expected order can be written as plain text. Other cases
 * cover the capacity limits, where a refused resize must leave the atlas as it was, and the counts
 * that a draw adds to the renderer's statistics.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "2d/SpriteGLFixture.h"
#include "renderer/TextureAtlas.h"

using kiln::TextureAtlas;
using kiln::V3F_C4B_T2F_Quad;

namespace {

// A quad recognised by its label, kept in the top-left x.
V3F_C4B_T2F_Quad labelled(char label)
{
    V3F_C4B_T2F_Quad quad;
    quad.tl.vertices.x = static_cast<float>(label);
    return quad;
}

// Reads only the quads within the current total. A char passes through float unchanged, so the
// cast back gives the stored letter.
std::string labels(TextureAtlas* atlas)
{
    std::string out;
    const V3F_C4B_T2F_Quad* quads = atlas->getQuads();
    for (int64_t i = 0; i < atlas->getTotalQuads(); ++i)
        out += static_cast<char>(quads[i].tl.vertices.x);
    return out;
}

class GLTextureAtlas : public kiln::testing::SpriteGLFixture
{
protected:
    // Fills indices 0, 1, 2 and so on through updateQuad, which raises the total as it writes past
    // the end. Returns null when the capacity is refused; the loop then writes nothing.
    TextureAtlas* atlasWith(const std::string& content, int64_t capacity = 10)
    {
        TextureAtlas* atlas = TextureAtlas::createWithTexture(solidTexture(2, 2, kiln::Color4B::WHITE), capacity);
        for (size_t i = 0; atlas && i < content.size(); ++i)
        {
            const V3F_C4B_T2F_Quad quad = labelled(content[i]);
            atlas->updateQuad(&quad, static_cast<int64_t>(i));
        }
        return atlas;
    }
};

} // namespace

TEST_F(GLTextureAtlas, quadOperationsKeepTheOrderOfTheRest)
{
    const V3F_C4B_T2F_Quad x = labelled('X');
    const V3F_C4B_T2F_Quad xy[2] = {labelled('X'), labelled('Y')};
    // For moveQuadsFromIndex the arguments act as start, amount and new start: 3,2,0 takes D and E
    // out of ABCDE and puts them at 0, giving DEABC.
    const struct
    {
        const char* name;
        std::string before;
        std::function<void(TextureAtlas*)> operation;
        std::string after;
    } cases[] = {
        {"insertQuad at 0", "AB", [&](TextureAtlas* a) { a->insertQuad(&x, 0); }, "XAB"},
        {"insertQuads at 1", "ABC", [&](TextureAtlas* a) { a->insertQuads(xy, 1, 2); }, "AXYBC"},
        {"moveQuadsFromIndex 3,2,0", "ABCDE", [](TextureAtlas* a) { a->moveQuadsFromIndex(3, 2, 0); }, "DEABC"},
        {"moveQuadsFromIndex 0,2,3", "ABCDE", [](TextureAtlas* a) { a->moveQuadsFromIndex(0, 2, 3); }, "CDEAB"},
        {"insertQuadFromIndex 0,2", "ABC", [](TextureAtlas* a) { a->insertQuadFromIndex(0, 2); }, "BCA"},
        {"insertQuadFromIndex 2,0", "ABC", [](TextureAtlas* a) { a->insertQuadFromIndex(2, 0); }, "CAB"},
        {"removeQuadAtIndex 1", "ABC", [](TextureAtlas* a) { a->removeQuadAtIndex(1); }, "AC"},
        {"removeQuadsAtIndex 1,2", "ABCD", [](TextureAtlas* a) { a->removeQuadsAtIndex(1, 2); }, "AD"},
        {"resize below the total", "ABCD", [](TextureAtlas* a) { EXPECT_TRUE(a->resizeCapacity(2)); }, "AB"},
        {"resize above keeps quads", "ABCD", [](TextureAtlas* a) { EXPECT_TRUE(a->resizeCapacity(40)); }, "ABCD"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextureAtlas* atlas = atlasWith(c.before);
        ASSERT_NE(atlas, nullptr);
        c.operation(atlas);
        EXPECT_EQ(labels(atlas), c.after);
    }
}

TEST_F(GLTextureAtlas, indicesFollowThePatternAndUpdatesGrowTheTotal)
{
    TextureAtlas* atlas = atlasWith("", 4);
    ASSERT_NE(atlas, nullptr);
    // A quad has six indices over four vertices, so quad 2 starts at index 12 and vertex 8; the
    // pattern 0, 1, 2, 3, 2, 1 becomes 8, 9, 10, 11, 10, 9.
    const unsigned short expected[] = {8, 9, 10, 11, 10, 9};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(atlas->getIndices()[2 * 6 + i], expected[i]);

    TextureAtlas* empty = atlasWith("", 10);
    const V3F_C4B_T2F_Quad quad = labelled('Q');
    // Writing index 5 of an empty atlas counts the five quads before it as well, so the total
    // becomes 6.
    empty->updateQuad(&quad, 5);
    EXPECT_EQ(empty->getTotalQuads(), 6);
    EXPECT_EQ(empty->getDescription(), "<TextureAtlas | totalQuads = 6>");

    // After a resize the new quads' indices are in place too.
    ASSERT_TRUE(atlas->resizeCapacity(6));
    // Quad 5 lies beyond the old capacity of 4; its first vertex is 5 * 4 = 20.
    EXPECT_EQ(atlas->getIndices()[5 * 6], 20);
}

TEST_F(GLTextureAtlas, capacitiesPastSixteenBitIndicesAreRefusedAndTheAtlasKept)
{
    EXPECT_NE(atlasWith("", TextureAtlas::MAX_CAPACITY), nullptr);
    EXPECT_EQ(atlasWith("", TextureAtlas::MAX_CAPACITY + 1), nullptr);
    EXPECT_EQ(atlasWith("", -1), nullptr);
    EXPECT_NE(atlasWith("", 0), nullptr);

    TextureAtlas* atlas = atlasWith("ABC", 4);
    EXPECT_FALSE(atlas->resizeCapacity(TextureAtlas::MAX_CAPACITY + 1));
    EXPECT_EQ(atlas->getCapacity(), 4);
    EXPECT_EQ(labels(atlas), "ABC");
}

TEST_F(GLTextureAtlas, drawingARunCountsOneBatchAndItsIndices)
{
    TextureAtlas* atlas = atlasWith("ABCDE", 10);
    ASSERT_NE(atlas, nullptr);
    _renderer->clearDrawStats();
    atlas->drawNumberOfQuads(0, 0);
    EXPECT_EQ(_renderer->getDrawnBatches(), 0);
    // Three quads from index 2, C to E, give 3 * 4 = 12 vertices in one batch.
    atlas->drawNumberOfQuads(2, 3);
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    EXPECT_EQ(_renderer->getDrawnVertices(), 12);
    EXPECT_FALSE(atlas->isDirty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
