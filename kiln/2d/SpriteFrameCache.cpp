/*
 * Turns sprite sheets into named SpriteFrame objects and serves them by name or alias. The loading
 * calls parse a property list, settle on a texture and hand both to addSpriteFramesWithDictionary,
 * which builds each new frame through makeFrame and may attach a polygon mesh or nine-patch
 * insets. A set of sheet names stops a file from being loaded twice, so removals that could leave
 * a sheet incomplete have to consider those marks. Reloading follows its own path, which replaces
 * frames instead of keeping the existing ones.
 */
#include "2d/SpriteFrameCache.h"

#include <cstdlib>
#include <limits>
#include <new>

#include "2d/NinePatchImageParser.h"
#include "2d/PolygonInfo.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "math/GeometryStrings.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

// Set by the first getInstance call and nulled by destroyInstance, so a later getInstance starts
// again with an empty cache.
SpriteFrameCache* s_sharedSpriteFrameCache = nullptr;

// A missing key reads as an empty value: 0, false or "".
const Value& valueOf(const ValueMap& dictionary, const char* key)
{
    // The result refers into the dictionary when the key is found, so it must not be used after
    // the dictionary is gone or the entry is erased.
    auto it = dictionary.find(key);
    return it != dictionary.end() ? it->second : Value::Null;
}

bool isDictionary(const Value& value)
{
    return value.getType() == Value::Type::MAP;
}

TextureCache* textureCache()
{
    return Director::getInstance()->getTextureCache();
}

// The mesh's own invariants: whole vertex pairs, one UV pair per vertex,
// whole triangles, and indices that name vertices a 16-bit index can reach.
bool meshListsAreValid(const std::vector<int>& vertices, const std::vector<int>& verticesUV,
                       const std::vector<int>& triangleIndices)
{
    // A single triangle has 6 vertex values, 6 UV values and 3 indices, each from 0 to 2. A list
    // missing from the sheet arrives here as a single 0, because parseIntegerList turns empty text
    // into one value, and so fails the vertex, UV or index check.
    if (vertices.size() % 2 != 0 || verticesUV.size() != vertices.size() || triangleIndices.size() % 3 != 0)
        return false;
    const size_t vertexCount = vertices.size() / 2;
    for (int index : triangleIndices)
    {
        // initializePolygonInfo narrows the indices to unsigned short, where 65536 would wrap to 0
        // and quietly name the wrong vertex.
        if (index < 0 || static_cast<size_t>(index) >= vertexCount ||
            index > std::numeric_limits<uint16_t>::max())
            return false;
    }
    return true;
}

} // namespace

SpriteFrameCache* SpriteFrameCache::getInstance()
{
    if (!s_sharedSpriteFrameCache)
    {
        s_sharedSpriteFrameCache = new (std::nothrow) SpriteFrameCache();
        if (s_sharedSpriteFrameCache)
            s_sharedSpriteFrameCache->init();
    }
    return s_sharedSpriteFrameCache;
}

void SpriteFrameCache::destroyInstance()
{
    // Gives up the reference held since construction. Anyone who retained the cache keeps the old
    // object, which getInstance no longer returns.
    KL_SAFE_RELEASE_NULL(s_sharedSpriteFrameCache);
}

SpriteFrameCache::SpriteFrameCache() = default;

SpriteFrameCache::~SpriteFrameCache() = default;

bool SpriteFrameCache::init()
{
    _spriteFrames.reserve(20);
    _spriteFramesAliases.reserve(20);
    _loadedFileNames.clear();
    return true;
}

// Adding

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
    if (fullPath.empty())
    {
        log("SpriteFrameCache: cannot find sprite sheet %s", plist.c_str());
        return;
    }
    // The key is the name as the caller wrote it, not the resolved path, so two spellings of one
    // file count as two sheets.
    if (isSpriteFramesWithFileLoaded(plist))
        return;

    ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(fullPath);
    // The sheet has to be parsed before the texture is fetched, because its metadata may name the
    // image.
    const std::string texturePath = texturePathForSheet(dictionary, plist);
    TextureCache* cache = textureCache();
    Texture2D* texture = cache ? cache->addImage(texturePath) : nullptr;
    if (!texture)
    {
        log("SpriteFrameCache: cannot load texture %s of sprite sheet %s", texturePath.c_str(), plist.c_str());
        return;
    }
    addSpriteFramesWithDictionary(dictionary, texture);
    // The mark is set last, so a sheet whose texture could not be loaded stays unmarked and a
    // later call tries again.
    _loadedFileNames.insert(plist);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName)
{
    // The texture is fetched before the loaded check, which happens in the overload called below.
    TextureCache* cache = textureCache();
    Texture2D* texture = cache ? cache->addImage(textureFileName) : nullptr;
    if (!texture)
    {
        log("SpriteFrameCache: cannot load texture %s of sprite sheet %s", textureFileName.c_str(), plist.c_str());
        return;
    }
    addSpriteFramesWithFile(plist, texture);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture)
{
    if (isSpriteFramesWithFileLoaded(plist))
        return;
    if (!texture)
    {
        log("SpriteFrameCache: sprite sheet %s given no texture", plist.c_str());
        return;
    }
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
    ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(fullPath);
    addSpriteFramesWithDictionary(dictionary, texture);
    _loadedFileNames.insert(plist);
}

void SpriteFrameCache::addSpriteFramesWithFileContent(const std::string& plistContent, Texture2D* texture)
{
    if (!texture)
    {
        log("SpriteFrameCache: sprite sheet text given no texture");
        return;
    }
    ValueMap dictionary =
        FileUtils::getInstance()->getValueMapFromData(plistContent.c_str(), static_cast<int>(plistContent.size()));
    // Text has no file name to mark, so adding the same text again runs through its frames again;
    // names already in the cache are skipped.
    addSpriteFramesWithDictionary(dictionary, texture);
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const
{
    return _loadedFileNames.count(plist) != 0;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& frameName)
{
    if (!frame)
    {
        log("SpriteFrameCache: no sprite frame given for name %s", frameName.c_str());
        return;
    }
    _spriteFrames.insert(frameName, frame);
}

std::string SpriteFrameCache::texturePathForSheet(const ValueMap& dictionary, const std::string& plist) const
{
    const Value& metadata = valueOf(dictionary, "metadata");
    if (isDictionary(metadata))
    {
        // A texture named in the metadata wins and is resolved relative to the sheet. An empty or
        // missing name falls through to the path derived from the sheet's own name.
        const std::string textureFileName = valueOf(metadata.asValueMap(), "textureFileName").asString();
        if (!textureFileName.empty())
            return FileUtils::getInstance()->fullPathFromRelativeFile(textureFileName, plist);
    }
    // A dot inside a directory name is not the sheet's extension.
    const size_t dot = plist.find_last_of('.');
    const size_t slash = plist.find_last_of('/');
    // For "ui/icons.plist" the extension is replaced, giving "ui/icons.png". For "ui.v2/icons" the
    // last dot, at 2, comes before the slash, at 5, so ".png" is appended to the whole name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return plist + ".png";
    return plist.substr(0, dot) + ".png";
}

void SpriteFrameCache::recordAliases(const ValueMap& frameDict, const std::string& frameName)
{
    const Value& aliases = valueOf(frameDict, "aliases");
    if (aliases.getType() != Value::Type::VECTOR)
        return;
    for (const Value& alias : aliases.asValueVector())
    {
        const std::string aliasName = alias.asString();
        // An alias stores only the frame's name, which is looked up when needed. If two frames
        // claim the same alias, the one recorded last wins.
        _spriteFramesAliases[aliasName] = Value(frameName);
    }
}

// Reads one frame entry by the layout its format number selects and creates the frame from pixel
// values. Null means an unknown format or a failed creation, so callers must test the result.
// Format 3 also writes to the alias table, even if the frame is not created afterwards.
SpriteFrame* SpriteFrameCache::makeFrame(const ValueMap& frameDict, const std::string& frameName, int format,
                                         Texture2D* texture, const Size& textureSize, bool buildMesh)
{
    switch (format)
    {
    case 0:
    {
        const Rect rect(valueOf(frameDict, "x").asFloat(), valueOf(frameDict, "y").asFloat(),
                        valueOf(frameDict, "width").asFloat(), valueOf(frameDict, "height").asFloat());
        const Vec2 offset(valueOf(frameDict, "offsetX").asFloat(), valueOf(frameDict, "offsetY").asFloat());
        // A negative original size is read as its magnitude: -64 becomes 64. The width and height
        // of the rectangle above are taken as they stand.
        const int originalWidth = std::abs(valueOf(frameDict, "originalWidth").asInt());
        const int originalHeight = std::abs(valueOf(frameDict, "originalHeight").asInt());
        return SpriteFrame::createWithTexture(texture, rect, false, offset,
                                              Size(static_cast<float>(originalWidth),
                                                   static_cast<float>(originalHeight)));
    }
    case 1:
    case 2:
    {
        const Rect rect = RectFromString(valueOf(frameDict, "frame").asString());
        // Format 1 shares this layout but has no rotation, so a "rotated" key in such a sheet is
        // ignored.
        const bool rotated = format == 2 && valueOf(frameDict, "rotated").asBool();
        const Vec2 offset = PointFromString(valueOf(frameDict, "offset").asString());
        const Size sourceSize = SizeFromString(valueOf(frameDict, "sourceSize").asString());
        return SpriteFrame::createWithTexture(texture, rect, rotated, offset, sourceSize);
    }
    case 3:
    {
        const Size spriteSize = SizeFromString(valueOf(frameDict, "spriteSize").asString());
        const Vec2 spriteOffset = PointFromString(valueOf(frameDict, "spriteOffset").asString());
        const Size spriteSourceSize = SizeFromString(valueOf(frameDict, "spriteSourceSize").asString());
        const Rect textureRect = RectFromString(valueOf(frameDict, "textureRect").asString());
        const bool textureRotated = valueOf(frameDict, "textureRotated").asBool();

        recordAliases(frameDict, frameName);

        // Only the origin of textureRect is used; the size comes from spriteSize. An origin of (2,
        // 4) with a spriteSize of 30 by 40 gives the region (2, 4, 30, 40), whatever size
        // textureRect states.
        SpriteFrame* frame = SpriteFrame::createWithTexture(
            texture, Rect(textureRect.origin.x, textureRect.origin.y, spriteSize.width, spriteSize.height),
            textureRotated, spriteOffset, spriteSourceSize);
        if (frame && buildMesh && frameDict.count("vertices"))
        {
            std::vector<int> vertices;
            std::vector<int> verticesUV;
            std::vector<int> indices;
            parseIntegerList(valueOf(frameDict, "vertices").asString(), vertices);
            parseIntegerList(valueOf(frameDict, "verticesUV").asString(), verticesUV);
            parseIntegerList(valueOf(frameDict, "triangles").asString(), indices);
            PolygonInfo info;
            // The untrimmed source size is passed, not the trimmed one, because the mesh's
            // vertices are measured from the top of the untrimmed image. A rejected mesh costs
            // only the mesh: the frame is still returned.
            if (initializePolygonInfo(textureSize, spriteSourceSize, vertices, verticesUV, indices, info))
                frame->setPolygonInfo(info);
            else
                log("SpriteFrameCache: frame %s has an invalid polygon mesh (%zu vertex values, %zu UV values, "
                    "%zu indices, texture size %gx%g); it is added without one",
                    frameName.c_str(), vertices.size(), verticesUV.size(), indices.size(),
                    static_cast<double>(textureSize.width), static_cast<double>(textureSize.height));
        }
        return frame;
    }
    default:
        return nullptr;
    }
}

// Adds the sheet's frames that the cache does not have yet, all on the given texture, which must
// not be null. A sheet without a "frames" dictionary adds nothing.
void SpriteFrameCache::addSpriteFramesWithDictionary(ValueMap& dictionary, Texture2D* texture)
{
    const Value& framesValue = valueOf(dictionary, "frames");
    if (!isDictionary(framesValue))
        return;
    const ValueMap& frames = framesValue.asValueMap();

    // A sheet without metadata is read as format 0, the layout with one key for each number.
    int format = 0;
    Size textureSize;
    const Value& metadata = valueOf(dictionary, "metadata");
    if (isDictionary(metadata))
    {
        const ValueMap& metadataDict = metadata.asValueMap();
        format = valueOf(metadataDict, "format").asInt();
        textureSize = SizeFromString(valueOf(metadataDict, "size").asString());
    }

    TextureCache* cache = textureCache();
    // Nine-patch parsing needs the decoded image, not the texture, so the file behind the texture
    // is read again from this path.
    const std::string texturePath = cache ? cache->getTextureFilePath(texture) : std::string();
    // Decoded on the first nine-patch frame only, and only for this call.
    Image* ninePatchImage = nullptr;

    for (const auto& entry : frames)
    {
        const std::string& frameName = entry.first;
        // The first frame of a name stays, even if it came from another sheet. The skipped entry
        // never reaches makeFrame, so its aliases are not recorded either.
        if (_spriteFrames.find(frameName) != _spriteFrames.end())
            continue;

        SpriteFrame* frame = makeFrame(entry.second.asValueMap(), frameName, format, texture, textureSize, true);
        if (!frame)
        {
            log("SpriteFrameCache: frame %s of sheet format %d is not added", frameName.c_str(), format);
            continue;
        }

        if (NinePatchImageParser::isNinePatchImage(frameName))
        {
            // A failed decode leaves the Image object in place, so later nine-patch frames of this
            // sheet do not read the file again. The check for data below covers that case.
            if (!ninePatchImage)
            {
                ninePatchImage = new (std::nothrow) Image();
                if (ninePatchImage && !ninePatchImage->initWithImageFile(texturePath))
                    log("SpriteFrameCache: cannot decode %s for nine-patch frame %s", texturePath.c_str(),
                        frameName.c_str());
            }
            if (ninePatchImage && ninePatchImage->getData())
            {
                // The parser works on the image's own pixels, so it gets the pixel rectangle and
                // the rotation. The insets are kept by the texture under the frame;
                // removeUnusedSpriteFrames takes them out again.
                NinePatchImageParser parser(ninePatchImage, frame->getRectInPixels(), frame->isRotated());
                texture->addSpriteFrameCapInset(frame, parser.parseCapInset());
            }
        }

        _spriteFrames.insert(frameName, frame);
    }
    KL_SAFE_RELEASE(ninePatchImage);
}

// Replaces every frame the sheet lists, whether or not it was in the cache. The replacements are
// new objects, so code still holding an old SpriteFrame does not see the reloaded one until it
// asks by name again.
void SpriteFrameCache::reloadSpriteFramesWithDictionary(ValueMap& dictionary, Texture2D* texture)
{
    const ValueMap& frames = valueOf(dictionary, "frames").asValueMap();

    int format = 0;
    const Value& metadata = valueOf(dictionary, "metadata");
    if (isDictionary(metadata))
        format = valueOf(metadata.asValueMap(), "format").asInt();

    for (const auto& entry : frames)
    {
        const std::string& frameName = entry.first;
        // Erasing comes first, so a frame that makeFrame cannot build ends up absent instead of
        // keeping its old texture.
        _spriteFrames.erase(frameName);
        // No mesh is built on this path, so the texture size is not read and Size::ZERO serves.
        SpriteFrame* frame = makeFrame(entry.second.asValueMap(), frameName, format, texture, Size::ZERO, false);
        if (frame)
            _spriteFrames.insert(frameName, frame);
    }
}

// Lookup

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name)
{
    // A frame's own name takes precedence over an equal alias.
    SpriteFrame* frame = _spriteFrames.at(name);
    if (frame)
        return frame;
    auto alias = _spriteFramesAliases.find(name);
    if (alias != _spriteFramesAliases.end())
    {
        const std::string frameName = alias->second.asString();
        // Only one step is followed: an alias whose target is itself an alias finds nothing. An
        // entry can also outlive its frame, since several removals leave the alias table alone,
        // and the lookup then ends in null.
        if (!frameName.empty())
            frame = _spriteFrames.at(frameName);
    }
    if (!frame)
        log("SpriteFrameCache: no sprite frame named %s", name.c_str());
    return frame;
}

// Removal

void SpriteFrameCache::removeSpriteFrames()
{
    _spriteFrames.clear();
    _spriteFramesAliases.clear();
    // Without this the emptied sheets would still count as loaded, and adding them again would do
    // nothing.
    _loadedFileNames.clear();
}

void SpriteFrameCache::removeUnusedSpriteFrames()
{
    std::vector<std::string> unused;
    for (const auto& entry : _spriteFrames)
    {
        SpriteFrame* frame = entry.second;
        // A count of 1 is the cache's own hold. A frame retained elsewhere, for instance by a
        // sprite on screen, has a higher count and stays.
        if (frame->getReferenceCount() != 1)
            continue;
        // Names are gathered first and erased after the loop, because erasing from the map while
        // iterating over it would disturb the iteration.
        unused.push_back(entry.first);
        // The insets have to go while the frame still exists, since the frame is the key they are
        // removed by.
        if (Texture2D* texture = frame->getTexture())
            texture->removeSpriteFrameCapInset(frame);
    }
    _spriteFrames.erase(unused);
    // Frames do not record their sheet, so no sheet can stay marked loaded.
    if (!unused.empty())
        _loadedFileNames.clear();
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name)
{
    if (name.empty())
        return;
    auto alias = _spriteFramesAliases.find(name);
    if (alias != _spriteFramesAliases.end())
    {
        // The target name is read before the alias entry is erased, as the iterator is invalid
        // afterwards. Other aliases of the same frame keep their entries.
        _spriteFrames.erase(alias->second.asString());
        _spriteFramesAliases.erase(alias);
    }
    else
    {
        _spriteFrames.erase(name);
    }
    // With all marks cleared, any sheet can be added again to bring the frame back; its frames
    // still in the cache are skipped by name.
    _loadedFileNames.clear();
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
    ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(fullPath);
    // A sheet that cannot be read, or is empty, changes nothing: its frames and its loaded mark
    // stay.
    if (dictionary.empty())
        return;
    removeSpriteFramesFromDictionary(dictionary);
    _loadedFileNames.erase(plist);
}

void SpriteFrameCache::removeSpriteFramesFromFileContent(const std::string& plistContent)
{
    ValueMap dictionary =
        FileUtils::getInstance()->getValueMapFromData(plistContent.c_str(), static_cast<int>(plistContent.size()));
    if (dictionary.empty())
        return;
    removeSpriteFramesFromDictionary(dictionary);
}

void SpriteFrameCache::removeSpriteFramesFromDictionary(ValueMap& dictionary)
{
    const Value& framesValue = valueOf(dictionary, "frames");
    if (!isDictionary(framesValue))
        return;
    std::vector<std::string> names;
    for (const auto& entry : framesValue.asValueMap())
    {
        // Frames are matched by name alone, so a frame of the same name added from elsewhere goes
        // too.
        if (_spriteFrames.find(entry.first) != _spriteFrames.end())
            names.push_back(entry.first);
    }
    _spriteFrames.erase(names);
}

void SpriteFrameCache::removeSpriteFramesFromTexture(Texture2D* texture)
{
    std::vector<std::string> names;
    for (const auto& entry : _spriteFrames)
    {
        // Going through getTexture also catches frames that have only a file name, whose texture
        // comes from the texture cache.
        if (entry.second->getTexture() == texture)
            names.push_back(entry.first);
    }
    _spriteFrames.erase(names);
}

// Reloading

bool SpriteFrameCache::reloadTexture(const std::string& plist)
{
    // A false result means the sheet was not marked as loaded and nothing was touched. True says
    // only that it was marked; a failed reload is logged.
    if (!isSpriteFramesWithFileLoaded(plist))
        return false;
    // The mark goes before the attempt and returns only on success, so after a failure
    // addSpriteFramesWithFile can load the sheet anew.
    _loadedFileNames.erase(plist);

    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
    ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(fullPath);
    const std::string texturePath = texturePathForSheet(dictionary, plist);

    TextureCache* cache = textureCache();
    Texture2D* texture = nullptr;
    if (cache && cache->reloadTexture(texturePath))
        texture = cache->getTextureForKey(texturePath);
    if (texture)
    {
        reloadSpriteFramesWithDictionary(dictionary, texture);
        _loadedFileNames.insert(plist);
    }
    else
    {
        log("SpriteFrameCache: cannot reload texture %s of sprite sheet %s", texturePath.c_str(), plist.c_str());
    }
    return true;
}

// Sheet helpers

void SpriteFrameCache::parseIntegerList(const std::string& text, std::vector<int>& values)
{
    // Old contents are dropped, and the result holds at least one value: empty text gives a single
    // 0. "3 4  5", with two spaces before the 5, gives 3, 4, 0, 5, and a trailing space adds a
    // final 0.
    values.clear();
    size_t start = 0;
    while (true)
    {
        const size_t space = text.find(' ', start);
        const std::string piece = text.substr(start, space == std::string::npos ? std::string::npos : space - start);
        values.push_back(std::atoi(piece.c_str()));
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
}

bool SpriteFrameCache::initializePolygonInfo(const Size& textureSize, const Size& spriteSize,
                                             const std::vector<int>& vertices, const std::vector<int>& verticesUV,
                                             const std::vector<int>& triangleIndices, PolygonInfo& polygonInfo)
{
    // Texture coordinates are divided by the texture size.
    if (textureSize.width <= 0 || textureSize.height <= 0)
        return false;
    // All checks come before the allocation and before polygonInfo is written, so a rejected mesh
    // leaves the caller's object as it was.
    if (!meshListsAreValid(vertices, verticesUV, triangleIndices))
        return false;

    const float scale = Director::getInstance()->getContentScaleFactor();
    const size_t vertexCount = vertices.size() / 2;
    auto* verts = new (std::nothrow) V3F_C4B_T2F[vertexCount];
    auto* indices = new (std::nothrow) unsigned short[triangleIndices.size()];
    if (!verts || !indices)
    {
        // Either allocation may have failed alone. Deleting a null array does nothing, so both can
        // be passed without a test.
        delete[] verts;
        delete[] indices;
        return false;
    }
    // The sheet counts y downwards from the top of the untrimmed image.
    for (size_t i = 0; i < vertexCount; ++i)
    {
        // With a scale of 2 and a source height of 100, the sheet's vertex (10, 20) becomes (5,
        // 40): x is 10 / 2 and y is (100 - 20) / 2. The UV pair keeps its downward y, so (64, 32)
        // on a 256 by 128 texture gives (0.25, 0.25).
        verts[i].vertices = Vec3(vertices[2 * i] / scale, (spriteSize.height - vertices[2 * i + 1]) / scale, 0.0f);
        verts[i].colors = Color4B::WHITE;
        verts[i].texCoords = {verticesUV[2 * i] / textureSize.width, verticesUV[2 * i + 1] / textureSize.height};
    }
    for (size_t i = 0; i < triangleIndices.size(); ++i)
        indices[i] = static_cast<unsigned short>(triangleIndices[i]);

    // A fresh owning mesh takes the arrays over and frees them.
    polygonInfo = PolygonInfo();
    polygonInfo.triangles.verts = verts;
    polygonInfo.triangles.indices = indices;
    polygonInfo.triangles.vertCount = static_cast<int64_t>(vertexCount);
    polygonInfo.triangles.indexCount = static_cast<int64_t>(triangleIndices.size());
    polygonInfo.setRect(Rect(0, 0, spriteSize.width, spriteSize.height));
    return true;
}

} // namespace kiln
