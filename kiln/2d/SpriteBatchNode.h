/*
 * Declares the node that collects sprites into a shared atlas, together with the bookkeeping that
 * ties each sprite to its quad. Ordinary use goes through the child methods, which keep the scene
 * graph, _descendants and the atlas in step and leave reordering to the next visit. A second set
 * of calls lets a caller choose atlas indices itself, and that caller then answers for their
 * order.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "base/TextureProtocol.h"
#include "base/Types.h"
#include "renderer/BatchCommand.h"

namespace kiln {

class Sprite;
class Texture2D;
class TextureAtlas;

// Draws every descendant sprite, all over one texture, with one draw call. The
// atlas keeps the quads in scene-graph order: a sprite's children with
// negative Z order before it, the others after it.
class SpriteBatchNode : public Node, public TextureProtocol
{
public:
    static constexpr int64_t DEFAULT_CAPACITY = 29;

    static SpriteBatchNode* createWithTexture(Texture2D* texture, int64_t capacity = DEFAULT_CAPACITY);
    static SpriteBatchNode* create(const std::string& fileImage, int64_t capacity = DEFAULT_CAPACITY);

    ~SpriteBatchNode() override;

    std::string getDescription() const override;

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // The capacity is counted in quads, and 0 means DEFAULT_CAPACITY. It is a starting size, as
    // the atlas grows when sprites are added.
    bool initWithTexture(Texture2D* texture, int64_t capacity = DEFAULT_CAPACITY);
    bool initWithFile(const std::string& fileImage, int64_t capacity = DEFAULT_CAPACITY);
    bool init() override;

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas);
    // The list is flat, with sprites at every depth. After a sort it is in draw order, but until
    // then new sprites stand at the end.
    const std::vector<Sprite*>& getDescendants() const { return _descendants; }

    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    // The index is a position in the child list, not an atlas index.
    void removeChildAtIndex(int64_t index, bool doCleanup);
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void sortAllChildren() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    void appendChild(Sprite* sprite);
    void removeSpriteFromAtlas(Sprite* sprite);
    // Passing true makes the next sortAllChildren do its work; passing false cancels a pending
    // one.
    void reorderBatch(bool reorder) { _reorderChildDirty = reorder; }
    void increaseAtlasCapacity();

    // For callers that place quads themselves.
    void insertQuadFromSprite(Sprite* sprite, int64_t index);
    void updateQuadFromSprite(Sprite* sprite, int64_t index);
    SpriteBatchNode* addSpriteWithoutQuad(Sprite* child, int z, int tag);

    int64_t rebuildIndexInOrder(Sprite* parent, int64_t index);
    int64_t highestAtlasIndexInChild(Sprite* sprite);
    int64_t lowestAtlasIndexInChild(Sprite* sprite);
    int64_t atlasIndexForChild(Sprite* sprite, int z);

protected:
    SpriteBatchNode();

    void updateBlendFunc();
    void updateAtlasIndex(Sprite* sprite, int64_t* currentIndex);
    void swap(int64_t oldIndex, int64_t newIndex);
    bool growUntilIndexFits(int64_t index);
    // Returns false if the atlas could not grow enough, though it may have grown part of the way.
    bool makeRoomFor(int64_t quads);
    static int64_t countSprites(Node* node);
    int64_t rebuildChildrenInOrder(Node* parent, int64_t index);

    // The batch holds one reference, released in the destructor or when another atlas takes its
    // place.
    TextureAtlas* _textureAtlas;
    BlendFunc _blendFunc;
    // A member and not a local, because the renderer is given its address and runs it after draw
    // has returned.
    BatchCommand _batchCommand;
    // Plain pointers that keep no sprite alive, so a sprite has to be taken out before it is
    // destroyed. Entry i belongs to the quad at index i for sprites added through addChild.
    std::vector<Sprite*> _descendants;
};

} // namespace kiln
