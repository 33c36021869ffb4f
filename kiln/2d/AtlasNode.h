#pragma once

#include <cstdint>
#include <string>

#include "2d/Node.h"
#include "base/TextureProtocol.h"
#include "base/Types.h"
#include "renderer/QuadCommand.h"

namespace kiln {

class Texture2D;
class TextureAtlas;

// Draws cells of a grid image, all of one size, as the quads of its own
// texture atlas in one quad command. Subclasses decide which cells go where.
class AtlasNode : public Node, public TextureProtocol
{
public:
    static AtlasNode* create(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender);

    AtlasNode();
    ~AtlasNode() override;

    virtual void updateAtlasValues() {}

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void setOpacity(uint8_t opacity) override;
    const Color3B& getColor() const override;
    void setColor(const Color3B& color) override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }

    bool initWithTileFile(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender);
    bool initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender);

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas);
    int64_t getQuadsToDraw() const { return _quadsToDraw; }
    void setQuadsToDraw(int64_t quadsToDraw) { _quadsToDraw = quadsToDraw; }
    // Cell sizes are then taken in pixels whatever the content scale factor.
    void setIgnoreContentScaleFactor(bool ignoreContentScaleFactor)
    {
        _ignoreContentScaleFactor = ignoreContentScaleFactor;
    }

protected:
    void calculateMaxItems();
    void updateBlendFunc();
    void updateOpacityModifyRGB();

    int _itemsPerRow;
    int _itemsPerColumn;
    int _itemWidth;
    int _itemHeight;
    Color3B _colorUnmodified;
    TextureAtlas* _textureAtlas;
    bool _isOpacityModifyRGB;
    BlendFunc _blendFunc;
    int64_t _quadsToDraw;
    bool _ignoreContentScaleFactor;
    QuadCommand _quadCommand;
};

} // namespace kiln
