/*
 * Keeps the quads of a tree of sprites in one texture atlas and queues them as a single batch
 * command. Sprites come in through addChild, which makes room for the whole tree, and appendChild,
 * which puts each quad at the end. On a visit, sortAllChildren moves the quads into draw order,
 * then draw has the children refresh them before the command is queued. A sprite's atlas index,
 * its place in _descendants and the place of its quad have to agree, so code that moves one must
 * move the others. The calls for callers that place quads themselves bypass parts of this
 * bookkeeping.
 */
#include "2d/SpriteBatchNode.h"

#include <algorithm>
#include <new>

#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/StringUtils.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

namespace kiln {

// The batch comes back autoreleased, so a caller that wants to keep it must retain it or add it to
// a parent. A failed init gives null.
SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, int64_t capacity)
{
    auto* batch = new (std::nothrow) SpriteBatchNode();
    if (batch && batch->initWithTexture(texture, capacity))
    {
        batch->autorelease();
        return batch;
    }
    delete batch;
    return nullptr;
}

SpriteBatchNode* SpriteBatchNode::create(const std::string& fileImage, int64_t capacity)
{
    auto* batch = new (std::nothrow) SpriteBatchNode();
    if (batch && batch->initWithFile(fileImage, capacity))
    {
        batch->autorelease();
        return batch;
    }
    delete batch;
    return nullptr;
}

// The atlas starts as null, which lets the destructor run on a batch whose init failed before an
// atlas was made.
SpriteBatchNode::SpriteBatchNode()
    : _textureAtlas(nullptr)
    , _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED)
{
}

SpriteBatchNode::~SpriteBatchNode()
{
    // The sprites may outlive the batch: they must not point at its atlas.
    for (Sprite* sprite : _descendants)
        sprite->setBatchNode(nullptr);
    KL_SAFE_RELEASE(_textureAtlas);
}

std::string SpriteBatchNode::getDescription() const
{
    return StringUtils::format("<SpriteBatchNode | tag = %d>", _tag);
}

bool SpriteBatchNode::initWithTexture(Texture2D* texture, int64_t capacity)
{
    if (!texture)
    {
        log("SpriteBatchNode: initWithTexture given no texture");
        return false;
    }
    _blendFunc = texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                  : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    // Zero stands for the default, so init can pass 0 and get room for 29 quads.
    if (capacity == 0)
        capacity = DEFAULT_CAPACITY;
    // The new atlas is complete before the old one is released below, so a failed call leaves the
    // batch with the atlas it had.
    auto* atlas = new (std::nothrow) TextureAtlas();
    if (!atlas || !atlas->initWithTexture(texture, capacity))
    {
        log("SpriteBatchNode: could not make an atlas of %lld quads", static_cast<long long>(capacity));
        delete atlas;
        return false;
    }
    KL_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = atlas;
    updateBlendFunc();
    _children.reserve(capacity);
    _descendants.reserve(static_cast<size_t>(capacity));
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

bool SpriteBatchNode::initWithFile(const std::string& fileImage, int64_t capacity)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(fileImage) : nullptr;
    if (!texture)
    {
        log("SpriteBatchNode: could not load image %s", fileImage.c_str());
        return false;
    }
    return initWithTexture(texture, capacity);
}

// Starts on an empty texture, so that the batch has an atlas from the beginning; setTexture can
// put a real texture in later.
bool SpriteBatchNode::init()
{
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return false;
    texture->autorelease();
    return initWithTexture(texture, 0);
}

Texture2D* SpriteBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

// The blend function is chosen again for the new texture, which replaces one given earlier through
// setBlendFunc.
void SpriteBatchNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas)
        return;
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
}

// The batch takes its own reference to the new atlas and gives up the one it held. Unlike
// setTexture, this leaves the blend function as it was.
void SpriteBatchNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    if (textureAtlas == _textureAtlas)
        return;
    KL_SAFE_RETAIN(textureAtlas);
    KL_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = textureAtlas;
}

// Matches blending to how the texture stores colour: with premultiplied alpha the colours are
// already scaled by opacity, so the opacity must modify RGB too. Without a texture the
// non-premultiplied settings are used.
void SpriteBatchNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    if (texture && texture->hasPremultipliedAlpha())
    {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setOpacityModifyRGB(true);
    }
    else
    {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    }
}

// Children

void SpriteBatchNode::addChild(Node* child, int zOrder, int tag)
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite)
    {
        log("SpriteBatchNode: only sprites can be added, not %s", child ? child->getDescription().c_str() : "null");
        return;
    }
    // Room for the whole tree is checked before the node is attached, so a refused sprite is left
    // out of both the child list and the atlas. The atlas may still have grown during the attempt.
    if (!makeRoomFor(countSprites(sprite)))
    {
        log("SpriteBatchNode: the atlas is full at %lld quads; %s not added",
            static_cast<long long>(_textureAtlas->getCapacity()), sprite->getDescription().c_str());
        return;
    }
    Node::addChild(child, zOrder, tag);
    appendChild(sprite);
}

void SpriteBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite)
    {
        log("SpriteBatchNode: only sprites can be added, not %s", child ? child->getDescription().c_str() : "null");
        return;
    }
    if (!makeRoomFor(countSprites(sprite)))
    {
        log("SpriteBatchNode: the atlas is full at %lld quads; %s not added",
            static_cast<long long>(_textureAtlas->getCapacity()), sprite->getDescription().c_str());
        return;
    }
    Node::addChild(child, zOrder, name);
    appendChild(sprite);
}

// Adds the sprite and then its sprite children, parent first whatever their Z order. The dirty
// flag set here makes the next sortAllChildren put them in draw order. The new quad goes in at the
// index of the new last entry of _descendants: with 5 sprites already there, the sixth gets index
// 5. Children that are not sprites are passed over together with what lies below them.
void SpriteBatchNode::appendChild(Sprite* sprite)
{
    _reorderChildDirty = true;
    sprite->setBatchNode(this);
    sprite->setDirty(true);
    if (!makeRoomFor(1))
    {
        // Sprites added below a batched sprite can still overflow the atlas.
        log("SpriteBatchNode: the atlas is full at %lld quads; %s is not batched",
            static_cast<long long>(_textureAtlas->getCapacity()), sprite->getDescription().c_str());
        // Detached again, because it has no quad in the atlas. Returning here also leaves its
        // children unbatched.
        sprite->setBatchNode(nullptr);
        return;
    }

    _descendants.push_back(sprite);
    const auto index = static_cast<int64_t>(_descendants.size()) - 1;
    sprite->setAtlasIndex(index);
    const V3F_C4B_T2F_Quad quad = sprite->getQuad();
    _textureAtlas->insertQuad(&quad, index);

    for (Node* child : sprite->getChildren())
    {
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            appendChild(childSprite);
    }
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup)
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite)
        return;
    // The atlas is cleared of the whole subtree first, while the child is still attached and its
    // own children can be walked.
    removeSpriteFromAtlas(sprite);
    Node::removeChild(child, cleanup);
}

void SpriteBatchNode::removeChildAtIndex(int64_t index, bool doCleanup)
{
    removeChild(_children.at(index), doCleanup);
}

void SpriteBatchNode::removeSpriteFromAtlas(Sprite* sprite)
{
    _textureAtlas->removeQuadAtIndex(sprite->getAtlasIndex());
    sprite->setBatchNode(nullptr);

    auto it = std::find(_descendants.begin(), _descendants.end(), sprite);
    if (it != _descendants.end())
    {
        // Removing a quad closes the gap, so the later sprites move down by one. With indices 0 to
        // 4 and the sprite at 2 removed, 3 becomes 2 and 4 becomes 3. The children are handled
        // after this and therefore use their corrected indices.
        for (auto later = it + 1; later != _descendants.end(); ++later)
            (*later)->setAtlasIndex((*later)->getAtlasIndex() - 1);
        _descendants.erase(it);
    }

    for (Node* child : sprite->getChildren())
    {
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            removeSpriteFromAtlas(childSprite);
    }
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    // Must come before the children are removed: _descendants holds plain pointers, and removal
    // may free the sprites they point to.
    for (Sprite* sprite : _descendants)
        sprite->setBatchNode(nullptr);
    Node::removeAllChildrenWithCleanup(cleanup);
    _descendants.clear();
    _textureAtlas->removeAllQuads();
}

void SpriteBatchNode::reorderChild(Node* child, int zOrder)
{
    // An unchanged Z order returns early, which spares a needless reordering.
    if (!child || child->getLocalZOrder() == zOrder)
        return;
    Node::reorderChild(child, zOrder);
}

void SpriteBatchNode::increaseAtlasCapacity()
{
    // The last step stops at the most quads that 16-bit indices can reach.
    const int64_t quantity = std::min((_textureAtlas->getCapacity() + 1) * 4 / 3, TextureAtlas::MAX_CAPACITY);
    if (quantity == _textureAtlas->getCapacity() || !_textureAtlas->resizeCapacity(quantity))
        log("SpriteBatchNode: could not grow the atlas past %lld quads",
            static_cast<long long>(_textureAtlas->getCapacity()));
}

// Grows in steps until the quads fit. For 20 more quads on top of 25, a capacity of 29 goes to 40
// and then 54. Growing reports no result, so an unchanged capacity is the sign that it failed.
bool SpriteBatchNode::makeRoomFor(int64_t quads)
{
    while (_textureAtlas->getTotalQuads() + quads > _textureAtlas->getCapacity())
    {
        const int64_t before = _textureAtlas->getCapacity();
        increaseAtlasCapacity();
        if (_textureAtlas->getCapacity() == before)
            return false;
    }
    return true;
}

// Also counts sprites below children that are not sprites, which appendChild does not reach, so
// the result can be more than the quads needed.
int64_t SpriteBatchNode::countSprites(Node* node)
{
    int64_t count = dynamic_cast<Sprite*>(node) ? 1 : 0;
    for (Node* child : node->getChildren())
        count += countSprites(child);
    return count;
}

// Ordering

void SpriteBatchNode::sortAllChildren()
{
    if (!_reorderChildDirty)
        return;
    std::sort(_children.begin(), _children.end(), nodeComparisonLess);
    if (!_children.empty())
    {
        // Each child sorts its own children first, because updateAtlasIndex relies on the lowest Z
        // order being at the front of every child list.
        for (Node* child : _children)
            child->sortAllChildren();
        // One counter runs through all the subtrees, so each starts at the index after the last
        // one used by the subtree before it.
        int64_t index = 0;
        for (Node* child : _children)
        {
            if (auto* sprite = dynamic_cast<Sprite*>(child))
                updateAtlasIndex(sprite, &index);
        }
    }
    _reorderChildDirty = false;
}

// Numbers a subtree in draw order: children with negative Z order, the sprite itself, then the
// rest. Starting at 5, a sprite with children at Z -1 and 2 gives the first child 5, itself 6 and
// the second child 7. The assigned flag makes sure the sprite takes exactly one index, even if all
// its children are negative and it comes last.
void SpriteBatchNode::updateAtlasIndex(Sprite* sprite, int64_t* currentIndex)
{
    bool assigned = false;
    auto assign = [&]() {
        const int64_t oldIndex = sprite->getAtlasIndex();
        sprite->setAtlasIndex(*currentIndex);
        // Indices below the counter are final. The sprite displaced by the swap goes to the old,
        // higher index and gets its turn later.
        if (oldIndex != *currentIndex)
            swap(oldIndex, *currentIndex);
        ++*currentIndex;
        assigned = true;
    };

    auto& children = sprite->getChildren();
    if (children.empty())
    {
        assign();
        return;
    }
    if (children.at(0)->getLocalZOrder() >= 0)
        assign();
    for (Node* child : children)
    {
        if (!assigned && child->getLocalZOrder() >= 0)
            assign();
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            updateAtlasIndex(childSprite, currentIndex);
    }
    if (!assigned)
        assign();
}

// Exchanges two quads along with their entries in _descendants. Only the displaced sprite gets its
// index here; the caller has already set that of the sprite moving to newIndex. The entry must be
// read before the two are exchanged.
void SpriteBatchNode::swap(int64_t oldIndex, int64_t newIndex)
{
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    std::swap(quads[oldIndex], quads[newIndex]);
    _descendants[newIndex]->setAtlasIndex(oldIndex);
    std::swap(_descendants[oldIndex], _descendants[newIndex]);
}

int64_t SpriteBatchNode::rebuildIndexInOrder(Sprite* parent, int64_t index)
{
    return rebuildChildrenInOrder(parent, index);
}

// Gives out indices from the given one on and returns the next unused one. The two passes over the
// children split them by the sign of their Z order, with the parent numbered in between; the batch
// node itself takes no index. Just the numbers in the sprites change: quads and _descendants stay
// where they are.
int64_t SpriteBatchNode::rebuildChildrenInOrder(Node* parent, int64_t index)
{
    for (Node* child : parent->getChildren())
    {
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (sprite && sprite->getLocalZOrder() < 0)
            index = rebuildChildrenInOrder(sprite, index);
    }
    if (parent != this)
    {
        if (auto* sprite = dynamic_cast<Sprite*>(parent))
        {
            sprite->setAtlasIndex(index);
            ++index;
        }
    }
    for (Node* child : parent->getChildren())
    {
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (sprite && sprite->getLocalZOrder() >= 0)
            index = rebuildChildrenInOrder(sprite, index);
    }
    return index;
}

// Goes from last child to last child and returns the index of the sprite where that ends, so the
// child lists should be sorted already.
int64_t SpriteBatchNode::highestAtlasIndexInChild(Sprite* sprite)
{
    while (!sprite->getChildren().empty())
    {
        auto* last = dynamic_cast<Sprite*>(sprite->getChildren().back());
        if (!last)
            break;
        sprite = last;
    }
    return sprite->getAtlasIndex();
}

int64_t SpriteBatchNode::lowestAtlasIndexInChild(Sprite* sprite)
{
    while (!sprite->getChildren().empty())
    {
        auto* first = dynamic_cast<Sprite*>(sprite->getChildren().front());
        if (!first)
            break;
        sprite = first;
    }
    return sprite->getAtlasIndex();
}

// Works out where a sprite's quad belongs from the sibling before it, so the sprite must already
// be in its parent's child list. Directly under the batch it follows everything in that sibling's
// subtree: if that ends at 7, the answer is 8.
int64_t SpriteBatchNode::atlasIndexForChild(Sprite* sprite, int z)
{
    Node* parent = sprite->getParent();
    if (!parent)
        return 0;
    auto& siblings = parent->getChildren();
    const int64_t childIndex = siblings.getIndex(sprite);
    auto* prev = childIndex > 0 ? dynamic_cast<Sprite*>(siblings.at(childIndex - 1)) : nullptr;

    if (parent == this)
        return (childIndex == 0 || !prev) ? 0 : highestAtlasIndexInChild(prev) + 1;

    auto* parentSprite = static_cast<Sprite*>(parent);
    // A first child with negative Z order takes the parent's own index, to be drawn before it.
    // With the parent at 4 that is 4, and for Z order 0 or more it is 5.
    if (childIndex == 0 || !prev)
        return z < 0 ? parentSprite->getAtlasIndex() : parentSprite->getAtlasIndex() + 1;
    // On the same side of the parent as the sibling before it, the sprite follows that sibling's
    // subtree. Otherwise it is the first one drawn after the parent.
    if ((prev->getLocalZOrder() < 0 && z < 0) || (prev->getLocalZOrder() >= 0 && z >= 0))
        return highestAtlasIndexInChild(prev) + 1;
    return parentSprite->getAtlasIndex() + 1;
}

// Quads placed by their callers

bool SpriteBatchNode::growUntilIndexFits(int64_t index)
{
    // The index must lie inside the capacity and one slot must be free. For index 40, a capacity
    // of 29 grows to 40, which is still too small, and then to 54.
    while (index >= _textureAtlas->getCapacity() || _textureAtlas->getCapacity() == _textureAtlas->getTotalQuads())
    {
        const int64_t before = _textureAtlas->getCapacity();
        increaseAtlasCapacity();
        if (_textureAtlas->getCapacity() == before)
        {
            log("SpriteBatchNode: no room in the atlas for a quad at %lld", static_cast<long long>(index));
            return false;
        }
    }
    return true;
}

// Neither _descendants nor the child list is changed here; that is left to the caller. The batch
// and index are set before updateTransform, which needs them to place the quad in this atlas.
void SpriteBatchNode::insertQuadFromSprite(Sprite* sprite, int64_t index)
{
    if (!growUntilIndexFits(index))
        return;
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    const V3F_C4B_T2F_Quad quad = sprite->getQuad();
    _textureAtlas->insertQuad(&quad, index);
    sprite->setDirty(true);
    sprite->updateTransform();
}

void SpriteBatchNode::updateQuadFromSprite(Sprite* sprite, int64_t index)
{
    if (!growUntilIndexFits(index))
        return;
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    sprite->setDirty(true);
    sprite->updateTransform();
}

// Here z serves as both the atlas index and the Z order. The sprite goes before the first entry
// whose index is not lower, which keeps _descendants ordered: with indices 0, 2 and 5, a z of 3
// lands before the 5. The atlas itself is not touched.
SpriteBatchNode* SpriteBatchNode::addSpriteWithoutQuad(Sprite* child, int z, int tag)
{
    child->setAtlasIndex(z);
    auto it = std::find_if(_descendants.begin(), _descendants.end(),
                           [z](Sprite* sprite) { return sprite->getAtlasIndex() >= z; });
    _descendants.insert(it, child);
    // The base class version is called by name, because the override here would append a quad.
    Node::addChild(child, z, tag);
    // Cleared so that the next sortAllChildren does not rearrange what the caller has placed.
    _reorderChildDirty = false;
    return this;
}

// Drawing

void SpriteBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;
    sortAllChildren();
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    if (!isVisitableByVisitingCamera())
        return;
    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    draw(renderer, _modelViewTransform, flags);
    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void SpriteBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!renderer || !_textureAtlas || _textureAtlas->getTotalQuads() == 0)
        return;
    // The quads have to be up to date in the atlas before the command that draws them is queued.
    for (Node* child : _children)
        child->updateTransform();
    GLProgramState* state = getGLProgramState();
    _batchCommand.init(_globalZOrder, state ? state->getGLProgram() : nullptr, _blendFunc, _textureAtlas, transform,
                       flags);
    renderer->addCommand(&_batchCommand);
}

} // namespace kiln
