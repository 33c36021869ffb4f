/*
 * Builds a GL cube map from six image files and hands it out as an autoreleased texture. Creation
 * and reload share init, which decodes the faces, uploads each to its own cube target, and stores
 * the new GL name in _name only once all six have gone through. A reload works from the paths that
 * init stored. Building the cube map and setting its parameters both go through texture unit 0 and
 * need a current GL context.
 */
#include "renderer/TextureCube.h"

#include "base/Log.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/GLStateCache.h"

#include <GL/glext.h>

#include <cstdlib>
#include <new>

namespace kiln {

namespace {

const int kFaceCount = 6;

// The caller owns the returned image's reference and must release it. Null stands for an
// unresolved path, a failed allocation or a file that does not decode.
Image* loadFace(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    if (fullPath.empty())
    {
        log("TextureCube: face image \"%s\" not found", path.c_str());
        return nullptr;
    }
    Image* image = new (std::nothrow) Image();
    if (!image)
        return nullptr;
    if (!image->initWithImageFile(fullPath))
    {
        log("TextureCube: cannot decode face image \"%s\"", fullPath.c_str());
        image->release();
        return nullptr;
    }
    return image;
}

// Uploads one face as RGBA (images with alpha) or RGB (without), converting
// pixels whose layout differs so GL never reads past the image's data.
bool uploadFace(GLenum target, Image* image)
{
    // Only level 0 is uploaded, as plain pixels, so compressed data or a mipmap chain is refused.
    if (image->isCompressed() || image->getNumberOfMipmaps() > 1)
    {
        log("TextureCube: face image \"%s\" is compressed or mipmapped", image->getFilePath().c_str());
        return false;
    }
    const bool alpha = image->hasAlpha();
    const Texture2D::PixelFormat wanted = alpha ? Texture2D::PixelFormat::RGBA8888 : Texture2D::PixelFormat::RGB888;

    unsigned char* pixels = nullptr;
    ssize_t pixelsLen = 0;
    const Texture2D::PixelFormat produced = Texture2D::convertDataToFormat(
        image->getData(), image->getDataLen(), image->getRenderFormat(), wanted, &pixels, &pixelsLen);
    // The cast makes the product be computed in ssize_t. A 256 by 256 face needs 262144 bytes with
    // alpha and 196608 without.
    const ssize_t needed = static_cast<ssize_t>(image->getWidth()) * image->getHeight() * (alpha ? 4 : 3);
    const bool usable = produced == wanted && pixels && pixelsLen >= needed;
    if (usable)
    {
        const GLenum format = alpha ? GL_RGBA : GL_RGB;
        // GL assumes by default that rows start on 4-byte boundaries. An RGB face 5 pixels wide
        // has 15-byte rows, which would be stepped over as 16 without this.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(target, 0, static_cast<GLint>(format), image->getWidth(), image->getHeight(), 0, format,
                     GL_UNSIGNED_BYTE, pixels);
    }
    else
    {
        log("TextureCube: face image \"%s\" has pixel format %d, which cannot become %s",
            image->getFilePath().c_str(), static_cast<int>(image->getRenderFormat()), alpha ? "RGBA" : "RGB");
    }
    // The result may be the image's own buffer, which the image still owns, so only a separate
    // allocation is freed, whether or not the upload took place.
    if (pixels && pixels != image->getData())
        std::free(pixels);
    return usable;
}

} // namespace

TextureCube* TextureCube::create(const std::string& positive_x, const std::string& negative_x,
                                 const std::string& positive_y, const std::string& negative_y,
                                 const std::string& positive_z, const std::string& negative_z)
{
    TextureCube* texture = new (std::nothrow) TextureCube();
    if (texture && texture->init(positive_x, negative_x, positive_y, negative_y, positive_z, negative_z))
    {
        texture->autorelease();
        return texture;
    }
    delete texture;
    return nullptr;
}

TextureCube::TextureCube()
{
}

TextureCube::~TextureCube()
{
}

bool TextureCube::init(const std::string& positive_x, const std::string& negative_x,
                       const std::string& positive_y, const std::string& negative_y,
                       const std::string& positive_z, const std::string& negative_z)
{
    // The braces copy all six strings before the member changes, which matters because
    // reloadTexture passes references into _imgPath itself.
    _imgPath = {positive_x, negative_x, positive_y, negative_y, positive_z, negative_z};

    // Every face is decoded before GL is touched, so a missing face leaves
    // an earlier cube map as it was.
    Image* images[kFaceCount] = {};
    bool loaded = true;
    for (int i = 0; i < kFaceCount && loaded; ++i)
    {
        images[i] = loadFace(_imgPath[static_cast<size_t>(i)]);
        loaded = images[i] != nullptr;
    }

    GLuint handle = 0;
    bool uploaded = false;
    if (loaded)
    {
        glGenTextures(1, &handle);
        GL::bindTextureN(0, handle, GL_TEXTURE_CUBE_MAP);
        uploaded = true;
        // The face targets are consecutive GL values starting at +X, so index 4 is +Z. The order
        // of the stored paths therefore decides which image lands on which face.
        for (int i = 0; i < kFaceCount && uploaded; ++i)
            uploaded = uploadFace(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(i), images[i]);
        if (uploaded)
        {
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // GL's default minifying filter expects mipmaps. With level 0 alone the cube map would
            // be incomplete under it.
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        GL::bindTextureN(0, 0, GL_TEXTURE_CUBE_MAP);
    }

    for (Image* image : images)
    {
        if (image)
            image->release();
    }

    if (!uploaded)
    {
        // The handle may already hold some faces here; it is dropped while _name still refers to
        // the earlier cube map.
        if (handle)
            GL::deleteTexture(handle);
        return false;
    }
    // A reload replaces the cube map; the old one would otherwise stay
    // allocated with no owner.
    if (_name)
        GL::deleteTexture(_name);
    _name = handle;
    return true;
}

void TextureCube::setTexParameters(const _TexParams& texParams)
{
    GL::bindTextureN(0, _name, GL_TEXTURE_CUBE_MAP);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(texParams.minFilter));
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(texParams.magFilter));
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, static_cast<GLint>(texParams.wrapS));
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, static_cast<GLint>(texParams.wrapT));
    GL::bindTextureN(0, 0, GL_TEXTURE_CUBE_MAP);
}

bool TextureCube::reloadTexture()
{
    // The path list is empty until init has run, so a texture that was only constructed returns
    // false.
    if (_imgPath.size() != static_cast<size_t>(kFaceCount))
        return false;
    return init(_imgPath[0], _imgPath[1], _imgPath[2], _imgPath[3], _imgPath[4], _imgPath[5]);
}

} // namespace kiln
