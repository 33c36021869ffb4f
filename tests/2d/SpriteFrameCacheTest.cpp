/*
 * Checks how the sprite frame cache reads sprite sheets, finds frames by name or alias, and drops
 * them again. One fixture hands property-list text straight to the cache with a bare texture
 * object; the other writes PNG and plist files to a scratch directory and loads them by path. The
 * builders in the plist namespace assemble the sheets for both. The cache, the director and the
 * autorelease pool are shared by the whole process, so the fixtures destroy the cache before and
 * after a test, and state such as the scale factor or search paths is put back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "2d/PolygonInfo.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteFrameCache.h"
#include "2d/SpriteGLFixture.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "support/PlistText.h"
#include "support/TestHome.h"

using kiln::Director;
using kiln::Rect;
using kiln::Size;
using kiln::SpriteFrame;
using kiln::SpriteFrameCache;
using kiln::Texture2D;
using kiln::Vec2;

namespace {

namespace plist {

// Builders of XML property-list text for the sprite-sheet tests.

std::string key(const std::string& name)
{
    // Names go in unescaped, here and in the builders below, so text containing & or < would have
    // to be escaped by the caller.
    return "<key>" + name + "</key>";
}

std::string string(const std::string& name, const std::string& value)
{
    return key(name) + "<string>" + value + "</string>";
}

std::string integer(const std::string& name, int value)
{
    return key(name) + "<integer>" + std::to_string(value) + "</integer>";
}

std::string real(const std::string& name, float value)
{
    // std::to_string writes six decimals, so -4 becomes -4.000000 and finer fractions are lost.
    return key(name) + "<real>" + std::to_string(value) + "</real>";
}

std::string boolean(const std::string& name, bool value)
{
    return key(name) + (value ? "<true/>" : "<false/>");
}

std::string dict(const std::string& name, const std::string& body)
{
    return key(name) + "<dict>" + body + "</dict>";
}

std::string stringArray(const std::string& name, std::initializer_list<const char*> items)
{
    // An empty list still yields the key with an empty array, which lets a frame state that it has
    // no aliases.
    std::string body;
    for (const char* item : items)
        body += std::string("<string>") + item + "</string>";
    return key(name) + "<array>" + body + "</array>";
}

std::string document(const std::string& body)
{
    return kiln::testing::plistDocument(body);
}

// A sheet of the given format; frames is the body of the "frames" dictionary.
std::string sheet(int format, const std::string& frames, const std::string& extraMetadata = "")
{
    // Extra metadata lands beside the format number, in the metadata dictionary, which is where
    // the tests put the size and textureFileName entries.
    return document(dict("frames", frames) + dict("metadata", integer("format", format) + extraMetadata));
}

} // namespace plist

// Reaches the cache's sheet helpers.
class SheetReader : public SpriteFrameCache
{
public:
    using SpriteFrameCache::initializePolygonInfo;
    using SpriteFrameCache::parseIntegerList;
};

// Counts lines, not occurrences: a line that holds the needle twice adds one. This lets a test
// require a single log line about a frame even if that line repeats its name.
size_t countLinesWith(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    size_t start = 0;
    while (start < text.size())
    {
        // The last line may lack a newline, so its end falls back to the text size. For "a\nb" the
        // pieces are 0 to 1 and 2 to 3; start then becomes 4, past the size of 3, and the loop
        // ends.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.substr(start, end - start).find(needle) != std::string::npos)
            ++count;
        start = end + 1;
    }
    return count;
}

// Sheets read from text against a texture without GL storage: enough for
// everything but loading images.
class SpriteFrameCacheSheets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Frames left by an earlier test would hide new ones of the same name, so start from an
        // empty cache. A scale factor of 1 makes pixels and points equal.
        SpriteFrameCache::destroyInstance();
        Director::getInstance()->setContentScaleFactor(1.0f);
        _texture = new Texture2D();
        _cache = SpriteFrameCache::getInstance();
    }

    void TearDown() override
    {
        // The order lets go of users before the thing they use: first the frames held by the
        // cache, then those waiting in the autorelease pool, and last the fixture's own reference
        // to the texture from new.
        SpriteFrameCache::destroyInstance();
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        _texture->release();
    }

    SpriteFrame* frame(const std::string& name) { return _cache->getSpriteFrameByName(name); }
    // A lookup that may miss, without its log line in the test output.
    bool has(const std::string& name)
    {
        // Google Test allows one stdout capture at a time, so has() must not be called while a
        // test is capturing output itself. Tests therefore collect their log text first and call
        // has() afterwards.
        testing::internal::CaptureStdout();
        SpriteFrame* found = frame(name);
        testing::internal::GetCapturedStdout();
        return found != nullptr;
    }

    Texture2D* _texture = nullptr;
    SpriteFrameCache* _cache = nullptr;
};

} // namespace

namespace {

// Exposes the director's reset, which destroys the cache.
class ResettingDirector : public kiln::DisplayLinkDirector
{
public:
    static ResettingDirector* install()
    {
        // The existing director has to go before its static pointer is overwritten. The pointer is
        // set before init(), so that code asking for the shared director during init() gets this
        // one. The test ends its life through Director::destroyInstance().
        Director::destroyInstance();
        auto* director = new ResettingDirector();
        s_SharedDirector = director;
        director->init();
        return director;
    }
    using Director::reset;
};

} // namespace

TEST(SpriteFrameCacheDirector, theDirectorsResetDestroysTheCache)
{
    ResettingDirector* director = ResettingDirector::install();
    SpriteFrameCache* before = SpriteFrameCache::getInstance();
    before->addSpriteFrame(SpriteFrame::create("a.png", Rect(0, 0, 1, 1)), "a");
    director->reset();
    Director::destroyInstance();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();

    testing::internal::CaptureStdout();
    // The old pointer is not compared with the new one, since a fresh cache could be allocated at
    // the same address. Looking up the frame that was stored tells the two apart. The pointer
    // named before must not be used once reset() has run.
    SpriteFrame* found = SpriteFrameCache::getInstance()->getSpriteFrameByName("a");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(found, nullptr);
    SpriteFrameCache::destroyInstance();
}

TEST_F(SpriteFrameCacheSheets, everyFormatReadsItsOwnKeys)
{
    using namespace plist;
    // Formats 1 and 2 get this same body, rotated flag included, so a difference in the result can
    // only come from the format number.
    const std::string format1Frame = string("frame", "{{1,2},{30,40}}") + string("offset", "{3,-4}") +
                                     string("sourceSize", "{36,48}") + boolean("rotated", true);
    // The rows describe the same rectangle and offset in different ways. Some values are there to
    // be rejected or corrected: originalWidth -40 has to come out as 40, and the 99 x 99 inside
    // textureRect has to give way to the 30 x 40 of spriteSize.
    const struct
    {
        const char* name;
        std::string text;
        Rect rect;
        bool rotated;
        Vec2 offset;
        Size originalSize;
    } cases[] = {
        {"format 0 takes the absolute original size",
         sheet(0, dict("f", real("x", 1) + real("y", 2) + real("width", 30) + real("height", 40) +
                                real("offsetX", 3) + real("offsetY", -4) + integer("originalWidth", -40) +
                                integer("originalHeight", 48))),
         Rect(1, 2, 30, 40), false, Vec2(3, -4), Size(40, 48)},
        {"format 1 ignores rotated", sheet(1, dict("f", format1Frame)), Rect(1, 2, 30, 40), false, Vec2(3, -4),
         Size(36, 48)},
        {"format 2 honours rotated", sheet(2, dict("f", format1Frame)), Rect(1, 2, 30, 40), true, Vec2(3, -4),
         Size(36, 48)},
        {"format 3 takes the origin of textureRect and the size of spriteSize",
         sheet(3, dict("f", string("spriteSize", "{30,40}") + string("spriteOffset", "{3,-4}") +
                                string("spriteSourceSize", "{36,48}") +
                                string("textureRect", "{{1,2},{99,99}}") + boolean("textureRotated", true) +
                                stringArray("aliases", {}))),
         Rect(1, 2, 30, 40), true, Vec2(3, -4), Size(36, 48)},
        {"numbers stored as strings read the same",
         sheet(0, dict("f", string("x", "1") + string("y", "2") + string("width", "30") + string("height", "40") +
                                string("offsetX", "3") + string("offsetY", "-4") +
                                string("originalWidth", "40") + string("originalHeight", "48"))),
         Rect(1, 2, 30, 40), false, Vec2(3, -4), Size(40, 48)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Adding a sheet leaves cached names alone, so without this the second and later rows
        // would be checked against the frame of the first.
        _cache->removeSpriteFrames();
        _cache->addSpriteFramesWithFileContent(c.text, _texture);
        SpriteFrame* f = frame("f");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getTexture(), _texture);
        EXPECT_TRUE(f->getRectInPixels().equals(c.rect));
        EXPECT_EQ(f->isRotated(), c.rotated);
        EXPECT_TRUE(f->getOffsetInPixels().equals(c.offset));
        EXPECT_TRUE(f->getOriginalSizeInPixels().equals(c.originalSize));
        EXPECT_FALSE(f->hasPolygonInfo());
    }
}

TEST_F(SpriteFrameCacheSheets, sheetsWithoutFramesOrOfAnUnknownFormatAddNothing)
{
    using namespace plist;
    // The three inputs fail at different depths: a format number past the known ones, a "frames"
    // entry that is a string instead of a dictionary, and text that does not parse at all. Their
    // log lines are kept out of the test output.
    testing::internal::CaptureStdout();
    _cache->addSpriteFramesWithFileContent(sheet(4, dict("f", string("frame", "{{0,0},{1,1}}"))), _texture);
    _cache->addSpriteFramesWithFileContent(document(string("frames", "none")), _texture);
    _cache->addSpriteFramesWithFileContent("not a property list", _texture);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(has("f"));
}

TEST_F(SpriteFrameCacheSheets, addingNeverReplacesACachedFrame)
{
    using namespace plist;
    _cache->addSpriteFramesWithFileContent(sheet(1, dict("f", string("frame", "{{0,0},{10,10}}"))), _texture);
    SpriteFrame* first = frame("f");
    ASSERT_NE(first, nullptr);
    _cache->addSpriteFramesWithFileContent(
        sheet(1, dict("f", string("frame", "{{5,5},{20,20}}")) + dict("g", string("frame", "{{1,1},{2,2}}"))),
        _texture);
    // Pointer equality shows that the old object survived, not just an equal one. The new name g
    // from the same sheet is still added, so a known name skips one entry and not the whole sheet.
    EXPECT_EQ(frame("f"), first);
    EXPECT_TRUE(first->getRectInPixels().equals(Rect(0, 0, 10, 10)));
    EXPECT_NE(frame("g"), nullptr);

    // addSpriteFrame, by contrast, replaces.
    SpriteFrame* replacement = SpriteFrame::createWithTexture(_texture, Rect(0, 0, 1, 1));
    _cache->addSpriteFrame(replacement, "f");
    EXPECT_EQ(frame("f"), replacement);

    // No frame is no replacement: the cached one stays.
    testing::internal::CaptureStdout();
    _cache->addSpriteFrame(nullptr, "f");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(frame("f"), replacement);
    EXPECT_NE(output.find("no sprite frame given for name f"), std::string::npos) << output;
}

TEST_F(SpriteFrameCacheSheets, aFormat3FrameBuildsItsPolygonMesh)
{
    using namespace plist;
    const std::string text = sheet(
        3,
        dict("poly", string("spriteSize", "{64,32}") + string("spriteOffset", "{0,0}") +
                         string("spriteSourceSize", "{64,32}") + string("textureRect", "{{10,20},{64,32}}") +
                         boolean("textureRotated", false) + stringArray("aliases", {}) +
                         string("vertices", "0 0 64 0 64 32") + string("verticesUV", "10 20 74 20 74 52") +
                         string("triangles", "0 1 2")),
        string("size", "{256,128}"));
    _cache->addSpriteFramesWithFileContent(text, _texture);
    SpriteFrame* f = frame("poly");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->hasPolygonInfo());
    const kiln::PolygonInfo& mesh = f->getPolygonInfo();
    // The counts are asserted before the loop because it reads three vertices and three indices
    // straight from the arrays.
    ASSERT_EQ(mesh.getVertCount(), 3u);
    ASSERT_EQ(mesh.triangles.indexCount, 3);
    EXPECT_TRUE(mesh.isVertsOwner());
    EXPECT_TRUE(mesh.getRect().equals(Rect(0, 0, 64, 32)));
    // Sheet positions count y from the top and mesh positions from the bottom, so y becomes 32 -
    // y: (0, 0) turns into (0, 32) and (64, 32) into (64, 0). Texture coordinates are divided by
    // the sheet size without a flip: 10 / 256 = 0.0390625, 74 / 256 = 0.2890625, 20 / 128 =
    // 0.15625 and 52 / 128 = 0.40625.
    const float expected[3][4] = {
        {0, 32, 0.0390625f, 0.15625f}, {64, 32, 0.2890625f, 0.15625f}, {64, 0, 0.2890625f, 0.40625f}};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const kiln::V3F_C4B_T2F& v = mesh.triangles.verts[i];
        EXPECT_FLOAT_EQ(v.vertices.x, expected[i][0]);
        EXPECT_FLOAT_EQ(v.vertices.y, expected[i][1]);
        EXPECT_FLOAT_EQ(v.vertices.z, 0.0f);
        EXPECT_FLOAT_EQ(v.texCoords.u, expected[i][2]);
        EXPECT_FLOAT_EQ(v.texCoords.v, expected[i][3]);
        EXPECT_EQ(v.colors, kiln::Color4B::WHITE);
        EXPECT_EQ(mesh.triangles.indices[i], i);
    }
}

TEST_F(SpriteFrameCacheSheets, meshPositionsAreInPoints)
{
    Director::getInstance()->setContentScaleFactor(2.0f);
    kiln::PolygonInfo mesh;
    // Vertices are in pixels, flipped within the sprite height of 20 and then divided by the scale
    // factor. The first, (0, 0), gets y = (20 - 0) / 2 = 10; the second, (40, 20), gets x = 40 / 2
    // = 20 and y = (20 - 20) / 2 = 0.
    ASSERT_TRUE(SheetReader::initializePolygonInfo(Size(100, 100), Size(40, 20), {0, 0, 40, 20, 0, 20},
                                                   {0, 0, 40, 20, 0, 20}, {0, 1, 2}, mesh));
    // The director outlives the test, so the factor is put back as soon as the mesh is built. The
    // checks read stored values and do not depend on it.
    Director::getInstance()->setContentScaleFactor(1.0f);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[0].vertices.y, 10.0f);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[1].vertices.x, 20.0f);
    EXPECT_FLOAT_EQ(mesh.triangles.verts[1].vertices.y, 0.0f);
    // The mesh's rectangle stays in pixels.
    EXPECT_TRUE(mesh.getRect().equals(Rect(0, 0, 40, 20)));
}

TEST_F(SpriteFrameCacheSheets, anInvalidMeshIsDroppedWithOneLogLineAndTheFrameStays)
{
    using namespace plist;
    // The rows aim at separate rules. The odd list is given for both positions and UVs, so their
    // lengths still match and only the oddness is wrong. With three vertices the valid indices are
    // 0 to 2, which makes 3 the first one out of range. The zero size would otherwise be the
    // divisor of the texture coordinates.
    const struct
    {
        const char* name;
        const char* vertices;
        const char* uv;
        const char* triangles;
        const char* size;
    } cases[] = {
        {"an odd vertex list", "0 0 64 0 64", "0 0 64 0 64", "0 1 2", "{64,32}"},
        {"a UV list of another length", "0 0 64 0 64 32", "0 0 64 0", "0 1 2", "{64,32}"},
        {"an index past the vertices", "0 0 64 0 64 32", "0 0 64 0 64 32", "0 1 3", "{64,32}"},
        {"a negative index", "0 0 64 0 64 32", "0 0 64 0 64 32", "0 -1 2", "{64,32}"},
        {"an index count not a multiple of 3", "0 0 64 0 64 32", "0 0 64 0 64 32", "0 1 2 0", "{64,32}"},
        {"an empty vertex list", "", "", "0 1 2", "{64,32}"},
        {"no texture size to divide by", "0 0 64 0 64 32", "0 0 64 0 64 32", "0 1 2", "{0,0}"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        _cache->removeSpriteFrames();
        const std::string text =
            sheet(3,
                  dict("broken.png", string("spriteSize", "{64,32}") + string("spriteOffset", "{0,0}") +
                                         string("spriteSourceSize", "{64,32}") +
                                         string("textureRect", "{{0,0},{64,32}}") + stringArray("aliases", {}) +
                                         string("vertices", c.vertices) + string("verticesUV", c.uv) +
                                         string("triangles", c.triangles)),
                  string("size", c.size));
        testing::internal::CaptureStdout();
        _cache->addSpriteFramesWithFileContent(text, _texture);
        const std::string output = testing::internal::GetCapturedStdout();
        // The name occurs in the log only if a message mentions it, so exactly one matching line
        // means the bad mesh was reported, and reported once.
        EXPECT_EQ(countLinesWith(output, "broken.png"), 1u) << output;
        SpriteFrame* f = frame("broken.png");
        ASSERT_NE(f, nullptr);
        // Losing the mesh costs the frame nothing else: it stays in the cache with its ordinary
        // rectangle.
        EXPECT_FALSE(f->hasPolygonInfo());
        EXPECT_TRUE(f->getRectInPixels().equals(Rect(0, 0, 64, 32)));
    }
}

TEST_F(SpriteFrameCacheSheets, integerListsSplitAtEverySingleSpace)
{
    // A separator ends a piece even when nothing stands between it and the next one, and an empty
    // piece reads as 0. So "1  2" splits into 1, nothing and 2, giving 1, 0, 2, and the trailing
    // space in "-3 4 " adds a final 0.
    const struct
    {
        const char* text;
        std::vector<int> values;
    } cases[] = {
        {"1  2", {1, 0, 2}},
        {"", {0}},
        {"7", {7}},
        {"-3 4 ", {-3, 4, 0}},
        {"10 20 30", {10, 20, 30}},
    };
    for (const auto& c : cases)
    {
        // The 99 put in beforehand has to vanish, which shows that the parser replaces the
        // contents of the list and does not append to them.
        std::vector<int> values = {99};
        SheetReader::parseIntegerList(c.text, values);
        EXPECT_EQ(values, c.values) << '"' << c.text << '"';
    }
}

TEST_F(SpriteFrameCacheSheets, aliasesResolveAndGoWithTheirFrame)
{
    using namespace plist;
    const std::string text =
        sheet(3, dict("hero.png", string("spriteSize", "{8,8}") + string("spriteSourceSize", "{8,8}") +
                                      string("textureRect", "{{0,0},{8,8}}") +
                                      stringArray("aliases", {"player", "avatar"})) +
                     dict("enemy.png", string("spriteSize", "{4,4}") + string("spriteSourceSize", "{4,4}") +
                                       string("textureRect", "{{8,0},{4,4}}") + stringArray("aliases", {})));
    _cache->addSpriteFramesWithFileContent(text, _texture);
    SpriteFrame* hero = frame("hero.png");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(frame("player"), hero);
    EXPECT_EQ(frame("avatar"), hero);

    // Removing by an alias removes the frame behind it, so the real name stops resolving as well.
    // The other frame of the sheet is untouched.
    _cache->removeSpriteFrameByName("player");
    EXPECT_FALSE(has("hero.png"));
    EXPECT_FALSE(has("player"));
    EXPECT_NE(frame("enemy.png"), nullptr);

    _cache->removeSpriteFrameByName("enemy.png");
    _cache->removeSpriteFrameByName("");
    // A name that matches no frame or alias is accepted and changes nothing.
    _cache->removeSpriteFrameByName("unknown");
    EXPECT_FALSE(has("enemy.png"));
}

TEST_F(SpriteFrameCacheSheets, removalByDictionaryTextureAndUse)
{
    using namespace plist;
    const std::string sheetA =
        sheet(1, dict("a1", string("frame", "{{0,0},{1,1}}")) + dict("a2", string("frame", "{{1,0},{1,1}}")));
    const std::string sheetB = sheet(1, dict("b1", string("frame", "{{2,0},{1,1}}")));
    // A second texture lets removal by texture tell the sheets apart. The test owns this reference
    // and gives it up at the end, after the cache has been emptied.
    Texture2D* otherTexture = new Texture2D();

    _cache->addSpriteFramesWithFileContent(sheetA, _texture);
    _cache->addSpriteFramesWithFileContent(sheetB, otherTexture);
    // The text serves as a list of names here: the frames it defines are dropped, and b1, which it
    // does not mention, stays.
    _cache->removeSpriteFramesFromFileContent(sheetA);
    EXPECT_FALSE(has("a1"));
    EXPECT_FALSE(has("a2"));
    EXPECT_NE(frame("b1"), nullptr);

    // The first sheet comes back so that both textures have frames in the cache again; dropping
    // those of one must then leave the other's in place.
    _cache->addSpriteFramesWithFileContent(sheetA, _texture);
    _cache->removeSpriteFramesFromTexture(otherTexture);
    EXPECT_FALSE(has("b1"));
    EXPECT_NE(frame("a1"), nullptr);

    // A frame that something else retains survives the purge of unused ones.
    SpriteFrame* kept = frame("a1");
    kept->retain();
    // As after a frame: the pool's pending releases of the new frames ran.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    // Unused means that nobody but the cache holds the frame. With the pool cleared, a2 is down to
    // the cache's own reference, while a1 also has the one taken through kept.
    _cache->removeUnusedSpriteFrames();
    EXPECT_EQ(frame("a1"), kept);
    EXPECT_FALSE(has("a2"));
    kept->release();

    _cache->removeSpriteFrames();
    EXPECT_FALSE(has("a1"));
    otherTexture->release();
}

namespace {

// Sheets and images written to a scratch directory on the search path.
class GLSpriteFrameCache : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SpriteFrameCache::destroyInstance();
        _dir = kiln::testing::TestHome::makeTempDir("spriteframecache");
        // Read before the scratch directory is added, so that TearDown can restore the list
        // without it.
        _savedSearchPaths = kiln::FileUtils::getInstance()->getSearchPaths();
        kiln::FileUtils::getInstance()->addSearchPath(_dir, true);
        _cache = SpriteFrameCache::getInstance();
    }

    void TearDown() override
    {
        // After a skip the setup stopped before it saved any search paths, so there is nothing to
        // restore. Otherwise the cache goes before the base teardown, so that its frames let go of
        // their textures while the base fixture is still in place.
        if (!IsSkipped())
        {
            SpriteFrameCache::destroyInstance();
            kiln::FileUtils::getInstance()->setSearchPaths(_savedSearchPaths);
        }
        SpriteGLFixture::TearDown();
    }

    // Transparent RGBA except for the opaque pixels listed as (x, y), y from the top.
    bool writePng(const std::string& name, int width, int height,
                  std::initializer_list<std::pair<int, int>> opaque = {})
    {
        std::vector<unsigned char> pixels(static_cast<size_t>(width * height * 4), 0);
        for (const auto& p : opaque)
        {
            // Four bytes a pixel, row by row from the top. In an image 20 pixels wide, (4, 4)
            // starts at byte (4 * 20 + 4) * 4 = 336. Setting all four bytes to 255 makes the pixel
            // opaque white.
            unsigned char* px = &pixels[static_cast<size_t>((p.second * width + p.first) * 4)];
            px[0] = px[1] = px[2] = px[3] = 255;
        }
        kiln::Image image;
        return image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8) &&
               image.saveToFile(_dir + "/" + name, false);
    }

    bool writeText(const std::string& name, const std::string& text)
    {
        // Truncating lets a test rewrite a sheet under the same name. The stream closes when the
        // function returns, so the cache reads a finished file.
        std::ofstream out(_dir + "/" + name, std::ios::binary | std::ios::trunc);
        out << text;
        return static_cast<bool>(out);
    }

    bool has(const std::string& name)
    {
        testing::internal::CaptureStdout();
        SpriteFrame* found = _cache->getSpriteFrameByName(name);
        testing::internal::GetCapturedStdout();
        return found != nullptr;
    }

    std::string _dir;
    std::vector<std::string> _savedSearchPaths;
    SpriteFrameCache* _cache = nullptr;
};

// The frame name is the part that varies, so tests can tell from it which version of a rewritten
// sheet the cache has read.
std::string oneFrameSheet(const std::string& frameName, const std::string& extraMetadata = "")
{
    using namespace plist;
    return sheet(2, dict(frameName, string("frame", "{{0,0},{4,4}}") + string("sourceSize", "{4,4}")),
                 extraMetadata);
}

} // namespace

TEST_F(GLSpriteFrameCache, aSheetLoadsTheTextureBesideItOnceAndOnlyOnce)
{
    // The subdirectory matters: the image lies beside the sheet and not at the top of the search
    // path, so the directory of the sheet has to carry over to the texture.
    ASSERT_EQ(::mkdir((_dir + "/ui").c_str(), 0755), 0);
    ASSERT_TRUE(writePng("ui/icons.png", 8, 8));
    ASSERT_TRUE(writeText("ui/icons.plist", oneFrameSheet("first")));

    _cache->addSpriteFramesWithFile("ui/icons.plist");
    EXPECT_TRUE(_cache->isSpriteFramesWithFileLoaded("ui/icons.plist"));
    SpriteFrame* first = _cache->getSpriteFrameByName("first");
    ASSERT_NE(first, nullptr);
    // The sheet names no texture, so its own path is used with the extension changed:
    // ui/icons.plist leads to ui/icons.png, which is also the key in the texture cache.
    Texture2D* texture = Director::getInstance()->getTextureCache()->getTextureForKey("ui/icons.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(first->getTexture(), texture);

    // The second call does not read the changed file.
    ASSERT_TRUE(writeText("ui/icons.plist", oneFrameSheet("second")));
    _cache->addSpriteFramesWithFile("ui/icons.plist");
    EXPECT_FALSE(has("second"));

    // Removing by file forgets the sheet, so it can be read again.
    ASSERT_TRUE(writeText("ui/icons.plist", oneFrameSheet("first")));
    // By now the file names the cached frame again, so the file and the cache agree on which frame
    // is to be removed.
    _cache->removeSpriteFramesFromFile("ui/icons.plist");
    EXPECT_FALSE(has("first"));
    EXPECT_FALSE(_cache->isSpriteFramesWithFileLoaded("ui/icons.plist"));
    ASSERT_TRUE(writeText("ui/icons.plist", oneFrameSheet("second")));
    _cache->addSpriteFramesWithFile("ui/icons.plist");
    EXPECT_TRUE(has("second"));
}

TEST_F(GLSpriteFrameCache, theMetadataNamesTheTextureRelativeToTheSheet)
{
    ASSERT_EQ(::mkdir((_dir + "/art").c_str(), 0755), 0);
    ASSERT_TRUE(writePng("art/atlas.png", 16, 8));
    ASSERT_TRUE(writeText("art/sheet.plist", oneFrameSheet("named", plist::string("textureFileName", "atlas.png"))));
    ASSERT_TRUE(writeText("art/lost.plist", oneFrameSheet("lost")));

    _cache->addSpriteFramesWithFile("art/sheet.plist");
    ASSERT_TRUE(has("named"));
    // The width of 16 identifies art/atlas.png, the image that the metadata gives as plain
    // atlas.png.
    EXPECT_EQ(_cache->getSpriteFrameByName("named")->getTexture()->getPixelsWide(), 16);

    // No art/lost.png: nothing is added and the sheet stays unloaded.
    testing::internal::CaptureStdout();
    // Two kinds of failure: the first sheet exists but its image does not, while the second sheet
    // is absent itself. Neither may be remembered as loaded, or the later attempt with a texture
    // given would be ignored.
    _cache->addSpriteFramesWithFile("art/lost.plist");
    _cache->addSpriteFramesWithFile("art/missing.plist");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("art/lost.png"), std::string::npos) << output;
    EXPECT_FALSE(has("lost"));
    EXPECT_FALSE(_cache->isSpriteFramesWithFileLoaded("art/lost.plist"));
    EXPECT_FALSE(_cache->isSpriteFramesWithFileLoaded("art/missing.plist"));

    // An explicit texture file skips the sheet's own guess.
    ASSERT_TRUE(writeText("art/lost.plist", oneFrameSheet("found")));
    // Unlike the name in the metadata, this path includes the directory.
    _cache->addSpriteFramesWithFile("art/lost.plist", "art/atlas.png");
    EXPECT_TRUE(has("found"));
    EXPECT_TRUE(_cache->isSpriteFramesWithFileLoaded("art/lost.plist"));
}

TEST_F(GLSpriteFrameCache, aNinePatchFrameRecordsItsCapInsetOnTheTexture)
{
    using namespace plist;
    // Frame at (4, 0), 16 x 16: top-row markers at frame columns 5..9, left-column
    // markers at frame rows 4..7.
    ASSERT_TRUE(writePng("buttons.png", 20, 16,
                         {{9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {4, 4}, {4, 5}, {4, 6}, {4, 7}}));
    // The frame starts at column 4 of the image, so image columns 9 to 13 are frame columns 5 to
    // 9, and image column 4 is the frame's left edge. That gives an inset at x 5, y 4, with width
    // 9 - 5 + 1 = 5 and height 7 - 4 + 1 = 4.
    ASSERT_TRUE(writeText(
        "buttons.plist",
        sheet(2, dict("button.9.png", string("frame", "{{4,0},{16,16}}") + string("sourceSize", "{16,16}")) +
                     dict("plain.png", string("frame", "{{0,0},{4,4}}") + string("sourceSize", "{4,4}")))));

    _cache->addSpriteFramesWithFile("buttons.plist");
    SpriteFrame* button = _cache->getSpriteFrameByName("button.9.png");
    SpriteFrame* plain = _cache->getSpriteFrameByName("plain.png");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(plain, nullptr);
    Texture2D* texture = button->getTexture();
    EXPECT_TRUE(texture->getSpriteFrameCapInset(button).equals(Rect(5, 4, 5, 4)));
    // A frame without the .9.png ending gets no inset, even though it shares the texture with one
    // that has it.
    EXPECT_TRUE(texture->getSpriteFrameCapInset(plain).equals(Rect::ZERO));
}

TEST_F(GLSpriteFrameCache, reloadingReplacesTheFramesOfALoadedSheet)
{
    using namespace plist;
    ASSERT_TRUE(writePng("hero.png", 8, 8));
    ASSERT_TRUE(writeText(
        "hero.plist",
        sheet(3, dict("stand", string("spriteSize", "{4,4}") + string("spriteSourceSize", "{4,4}") +
                                   string("textureRect", "{{0,0},{4,4}}") + stringArray("aliases", {"idle"}) +
                                   string("vertices", "0 0 4 0 4 4") + string("verticesUV", "0 0 4 0 4 4") +
                                   string("triangles", "0 1 2")),
              string("size", "{8,8}"))));

    // Reloading is refused for a sheet that has not been loaded; it does not stand in for the
    // first load.
    EXPECT_FALSE(_cache->reloadTexture("hero.plist"));
    _cache->addSpriteFramesWithFile("hero.plist");
    SpriteFrame* before = _cache->getSpriteFrameByName("stand");
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(before->hasPolygonInfo());
    // The reload drops the cache's reference to this frame. Holding one here keeps it readable and
    // also keeps its address from being reused, which the comparison with the new frame relies on.
    before->retain();

    // The clone shares the texture but not the mesh.
    SpriteFrame* copy = before->clone();
    EXPECT_EQ(copy->getTexture(), before->getTexture());
    EXPECT_FALSE(copy->hasPolygonInfo());

    EXPECT_TRUE(_cache->reloadTexture("hero.plist"));
    EXPECT_TRUE(_cache->isSpriteFramesWithFileLoaded("hero.plist"));
    SpriteFrame* after = _cache->getSpriteFrameByName("stand");
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    // The alias has to follow to the new frame; left alone, it would still stand for the replaced
    // one.
    EXPECT_EQ(_cache->getSpriteFrameByName("idle"), after);
    // The file still lists the vertices, but a reload builds frames without a mesh. The texture
    // object is the same one as before, so sprites that use it need no new pointer.
    EXPECT_FALSE(after->hasPolygonInfo());
    EXPECT_EQ(after->getTexture(), before->getTexture());
    before->release();
}
