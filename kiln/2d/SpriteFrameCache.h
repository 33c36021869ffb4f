#pragma once

#include <set>
#include <string>
#include <vector>

#include "2d/SpriteFrame.h"
#include "base/Map.h"
#include "base/Ref.h"
#include "base/Value.h"
#include "math/Size.h"

namespace kiln {

class PolygonInfo;
class Texture2D;

// Singleton that loads sprite sheets (property lists describing many frames
// of one texture), keeps the frames by name, resolves aliases, and removes
// or reloads frames. All values inside a sheet are pixels.
class SpriteFrameCache : public Ref
{
public:
    static SpriteFrameCache* getInstance();
    static void destroyInstance();

    ~SpriteFrameCache() override;

    bool init();

    // The texture is found from the sheet's metadata, or beside the sheet
    // with the extension ".png".
    void addSpriteFramesWithFile(const std::string& plist);
    void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName);
    void addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
    // The sheet as property-list text; the loaded set is not touched.
    void addSpriteFramesWithFileContent(const std::string& plistContent, Texture2D* texture);
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;

    // Replaces any frame of that name.
    void addSpriteFrame(SpriteFrame* frame, const std::string& frameName);
    // Frames by name, then through the aliases; null when neither knows it.
    SpriteFrame* getSpriteFrameByName(const std::string& name);

    void removeSpriteFrames();
    // Drops the frames that only the cache still holds.
    void removeUnusedSpriteFrames();
    void removeSpriteFrameByName(const std::string& name);
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFramesFromFileContent(const std::string& plistContent);
    void removeSpriteFramesFromTexture(Texture2D* texture);

    // Reloads the texture of a loaded sheet and replaces all its frames,
    // as needed after the GL context was lost.
    bool reloadTexture(const std::string& plist);

protected:
    SpriteFrameCache();

    void addSpriteFramesWithDictionary(ValueMap& dictionary, Texture2D* texture);
    void removeSpriteFramesFromDictionary(ValueMap& dictionary);
    void reloadSpriteFramesWithDictionary(ValueMap& dictionary, Texture2D* texture);

    // Splits at every single space; an empty piece reads as 0.
    static void parseIntegerList(const std::string& text, std::vector<int>& values);
    // False (and the mesh left empty) when the lists do not form a valid mesh.
    static bool initializePolygonInfo(const Size& textureSize, const Size& spriteSize,
                                      const std::vector<int>& vertices, const std::vector<int>& verticesUV,
                                      const std::vector<int>& triangleIndices, PolygonInfo& polygonInfo);

    Map<std::string, SpriteFrame*> _spriteFrames;
    ValueMap _spriteFramesAliases;
    std::set<std::string> _loadedFileNames;

private:
    SpriteFrame* makeFrame(const ValueMap& frameDict, const std::string& frameName, int format,
                           Texture2D* texture, const Size& textureSize, bool buildMesh);
    void recordAliases(const ValueMap& frameDict, const std::string& frameName);
    std::string texturePathForSheet(const ValueMap& dictionary, const std::string& plist) const;
};

} // namespace kiln
