/*
 * Decodes a list of images, lays them out on shelves in one atlas and registers a sprite frame for
 * each. The work runs in stages: check for an earlier packing, decode everything, choose a width,
 * copy the texels, create the texture, then make and add the frames. The lists of texels,
 * rectangles, placements and frames all follow the order of the files, so one index ties them
 * together. The frame cache is changed only in the last stage, once nothing can fail any more.
 */
#include "2d/PackedImages.h"

#include <cstring>

#include "2d/ShelfPacking.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteFrameCache.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Vector.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

// The image's texels as premultiplied RGBA; empty for another format.
std::vector<unsigned char> rgbaOf(const Image& image)
{
    const size_t count = static_cast<size_t>(image.getWidth()) * image.getHeight();
    std::vector<unsigned char> rgba;
    if (image.getRenderFormat() == Texture2D::PixelFormat::RGBA8888 && image.hasPremultipliedAlpha())
    {
        rgba.assign(image.getData(), image.getData() + count * 4);
    }
    else if (image.getRenderFormat() == Texture2D::PixelFormat::RGB888)
    {
        rgba.resize(count * 4);
        // Three bytes per texel become four. With alpha 255 the colours are the same premultiplied
        // or not, so they need no scaling.
        const unsigned char* rgb = image.getData();
        for (size_t i = 0; i < count; ++i)
        {
            std::memcpy(&rgba[i * 4], rgb + i * 3, 3);
            rgba[i * 4 + 3] = 255;
        }
    }
    return rgba;
}

} // namespace

bool PackedImages::pack(const std::vector<std::string>& files, const std::string& key)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (!cache || files.empty())
        return false;
    // Packed before under the key, and the frames still there: nothing to do.
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    // A frame of the right name is not enough: it must also point to this texture. A name since
    // taken over by another texture leads to a new packing.
    if (Texture2D* packed = cache->getTextureForKey(key))
    {
        bool allThere = true;
        for (const std::string& file : files)
        {
            SpriteFrame* frame = frames->getSpriteFrameByName(file);
            allThere = allThere && frame && frame->getTexture() == packed;
        }
        if (allThere)
            return true;
    }
    std::vector<std::vector<unsigned char>> texels;
    std::vector<ShelfPacking::PixelRect> rects;
    int widest = 0;
    // A failure in this loop returns before the texture or frame cache has been changed, so an
    // earlier packing under the key stays as it was.
    for (const std::string& file : files)
    {
        Image image;
        const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(file);
        if (fullPath.empty() || !image.initWithImageFile(fullPath))
        {
            log("PackedImages: cannot decode image %s", file.c_str());
            return false;
        }
        texels.push_back(rgbaOf(image));
        // Empty marks a refused image; RGBA8888 without premultiplied alpha is refused as well.
        if (texels.back().empty())
        {
            log("PackedImages: %s is neither RGBA nor RGB", file.c_str());
            return false;
        }
        // The rectangle starts at 0, 0, so its right and bottom serve as the image's width and
        // height further down.
        rects.push_back(ShelfPacking::PixelRect{0, 0, image.getWidth(), image.getHeight()});
        widest = std::max(widest, image.getWidth());
    }
    // The gutter is needed on both sides, so the widest usable image is narrower than
    // kMaximumWidth by two gutters.
    const int packedWidth = widest + 2 * ShelfPacking::kGutter;
    if (packedWidth > kMaximumWidth)
    {
        log("PackedImages: an image is wider than %d texels", kMaximumWidth - 2 * ShelfPacking::kGutter);
        return false;
    }
    // Shelves as wide as the widest image allows, squarer than one row.
    int width = packedWidth;
    int height = 0;
    std::vector<ShelfPacking::Placement> placements = ShelfPacking::pack(rects, width, &height);
    // Doubles the width while the result is more than twice as tall as wide. A 300 by 2000 layout
    // is packed again at 600; if that comes out 1000 tall, it stays, as 1000 is not above 1200.
    // Each pass replaces both the placements and the height, which must belong to the same width.
    while (width * 2 <= kMaximumWidth && height > width * 2)
    {
        width *= 2;
        placements = ShelfPacking::pack(rects, width, &height);
    }
    // Filled with zeros, so texels that no image or gutter covers stay fully transparent.
    std::vector<unsigned char> packed(static_cast<size_t>(width) * height * 4, 0);
    for (size_t i = 0; i < rects.size(); ++i)
        ShelfPacking::copy(texels[i].data(), rects[i].right, rects[i].bottom, rects[i], placements[i], packed.data(),
                           width);
    Image atlas;
    if (!atlas.initWithRawData(packed.data(), static_cast<ssize_t>(packed.size()), width, height, 8, true))
        return false;
    // A texture still cached under the key from an earlier packing (its
    // frames gone) holds another layout; the cache would hand it back for
    // the new frames. Frames that still use it keep it alive.
    cache->removeTextureForKey(key);
    Texture2D* texture = cache->addImage(&atlas, key);
    if (!texture)
        return false;
    // Frames are collected first and added after the loop, so a failure halfway leaves no partial
    // set in the frame cache.
    Vector<SpriteFrame*> made;
    for (size_t i = 0; i < files.size(); ++i)
    {
        const ShelfPacking::PixelRect& rect = rects[i];
        const Rect inPixels(static_cast<float>(placements[i].x), static_cast<float>(placements[i].y),
                            static_cast<float>(rect.right), static_cast<float>(rect.bottom));
        SpriteFrame* frame = SpriteFrame::createWithTexture(texture, inPixels, false, Vec2::ZERO, inPixels.size);
        if (!frame)
        {
            log("PackedImages: cannot make the frame of %s under %s", files[i].c_str(), key.c_str());
            // Takes the new texture out again, so that a failed packing leaves nothing under the
            // key.
            cache->removeTexture(texture);
            return false;
        }
        made.pushBack(frame);
    }
    for (size_t i = 0; i < files.size(); ++i)
        frames->addSpriteFrame(made.at(i), files[i]);
    return true;
}

} // namespace kiln
