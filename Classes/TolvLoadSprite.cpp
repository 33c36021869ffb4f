/*
 * Draws a picture of another size as if it had the placeholder's size. initPlaceholder keeps the
 * first texture and rectangle; showPicture swaps the texture, and setTextureCoords scales the
 * rectangle to whichever is shown.
 */
#include "TolvLoadSprite.h"

#include <new>

#include "renderer/Texture2D.h"

TolvLoadSprite* TolvLoadSprite::create(const std::string& filename, const kiln::Rect& rect)
{
    auto* entry = new (std::nothrow) TolvLoadSprite();
    if (entry && entry->initPlaceholder(filename, rect))
    {
        entry->autorelease();
        return entry;
    }
    delete entry;
    return nullptr;
}

TolvLoadSprite::~TolvLoadSprite()
{
    if (_placeholder)
        _placeholder->release();
}

bool TolvLoadSprite::initPlaceholder(const std::string& filename, const kiln::Rect& rect)
{
    _pictureRect = rect;
    if (!initWithFile(filename, rect) || !getTexture())
        return false;
    _placeholder = getTexture();
    _placeholder->retain();
    return true;
}

void TolvLoadSprite::showPicture(kiln::Texture2D* picture)
{
    _showsPicture = picture != nullptr;
    setTexture(picture ? picture : _placeholder);
    // After setTexture, since the coordinates depend on the texture now shown.
    setTextureRect(_pictureRect);
}

void TolvLoadSprite::visit(kiln::Renderer* renderer, const kiln::Mat4& parentTransform, uint32_t parentFlags)
{
    if (_nearView)
        kiln::Sprite::visit(renderer, parentTransform, parentFlags);
}

void TolvLoadSprite::setTextureCoords(const kiln::Rect& rect)
{
    const kiln::Texture2D* texture = getTexture();
    // _placeholder is still null while initWithFile runs, so coordinates set then are taken
    // unscaled.
    if (!texture || !_placeholder || texture == _placeholder)
    {
        kiln::Sprite::setTextureCoords(rect);
        return;
    }
    const kiln::Size pictureSize = texture->getContentSize();
    const kiln::Size placeholderSize = _placeholder->getContentSize();
    // A placeholder 100 wide and a picture 200 wide give 2, so x 10 and width 50 become 20 and
    // 100. A zero size gives 1 and avoids a division by zero.
    const float scaleX = placeholderSize.width > 0 ? pictureSize.width / placeholderSize.width : 1.0f;
    const float scaleY = placeholderSize.height > 0 ? pictureSize.height / placeholderSize.height : 1.0f;
    kiln::Sprite::setTextureCoords(kiln::Rect(rect.origin.x * scaleX, rect.origin.y * scaleY,
                                              rect.size.width * scaleX, rect.size.height * scaleY));
}
