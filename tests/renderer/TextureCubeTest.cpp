/*
 * Checks how TextureCube builds a GL cube map from six image files, how it reacts to bad files,
 * and how it changes parameters and reloads. The fixture writes one single-colour PNG per face to
 * a temporary directory; the tests create a cube from those paths and read the result back through
 * raw GL queries. Those queries act on the cube map bound to the active unit, so bindCube has to
 * come before faceLevelParameter or faceTexel. unbindCube then clears the binding again.
 */
#include "renderer/TextureCube.h"

#include "GLRendererFixture.h"
#include "platform/Image.h"
#include "renderer/GLStateCache.h"
#include "support/TestHome.h"

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

using kiln::Image;
using kiln::Texture2D;
using kiln::TextureCube;
using kiln::testing::GLRendererFixture;
using kiln::testing::TestHome;

namespace {

// Four pixels a side keeps the files tiny; one RGBA face is 4 * 4 * 4 = 64 bytes.
const int kSide = 4;

// One colour per face, +X to -Z.
const unsigned char kFaceColours[6][4] = {
    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 128}, {0, 255, 255, 255}, {255, 0, 255, 64},
};

// Writes a kSide x kSide image of one colour; keepAlpha false drops the
// alpha channel. The extension picks PNG or JPEG.
bool writeFace(const std::string& path, const unsigned char colour[4], bool keepAlpha)
{
    std::vector<unsigned char> pixels;
    for (int i = 0; i < kSide * kSide; ++i)
        pixels.insert(pixels.end(), colour, colour + 4);
    Image* image = new Image();
    // saveToFile runs only if the pixels were accepted. Its second argument asks for the alpha
    // channel to be dropped, hence the negation.
    const bool ok = image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), kSide, kSide, 8) &&
                    image->saveToFile(path, !keepAlpha);
    // Reached on success and on failure alike, so the reference taken by new is given back either
    // way.
    image->release();
    return ok;
}

// An 8-bit greyscale PNG, which decodes to one byte per pixel.
bool writeGreyFace(const std::string& path, unsigned char grey)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // With no error callbacks given, libpng reports errors by jumping to the setjmp point below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns zero at first and execution goes on; if a later png call fails, control comes
    // back here with a non-zero value, and the structures and the file are released before
    // returning false.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One byte per pixel makes a row kSide bytes long, and the same row is written kSide times.
    std::vector<unsigned char> row(kSide, grey);
    for (int y = 0; y < kSide; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

// Adding the face index works because GL numbers the six face targets consecutively: +X, -X, +Y,
// -Y, +Z, -Z. Level 0 is the full-size image.
GLint faceLevelParameter(int face, GLenum what)
{
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, what, &value);
    return value;
}

// Reads the whole face but returns just its first texel, which is enough because each face has one
// colour. Asking for GL_RGBA makes GL fill in alpha 255 for a face stored as RGB, so results have
// four bytes in both cases.
std::vector<unsigned char> faceTexel(int face)
{
    std::vector<unsigned char> pixels(kSide * kSide * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return std::vector<unsigned char>(pixels.begin(), pixels.begin() + 4);
}

// Starts from -1 so that a query that writes nothing can't pass for 0, which means no cube map is
// bound. Unit 0 stays active afterwards.
GLint boundCubeMapOnUnitZero()
{
    GLint bound = -1;
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    return bound;
}

} // namespace

class GLTextureCube : public GLRendererFixture
{
protected:
    void SetUp() override
    {
        GLRendererFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        _dir = TestHome::makeTempDir("cube");
        for (int i = 0; i < 6; ++i)
        {
            // PNG is lossless, so the tests can compare most colours exactly.
            _faces.push_back(_dir + "/face" + std::to_string(i) + ".png");
            ASSERT_TRUE(writeFace(_faces.back(), kFaceColours[i], true));
        }
    }

    TextureCube* createCube() const
    {
        return TextureCube::create(_faces[0], _faces[1], _faces[2], _faces[3], _faces[4], _faces[5]);
    }

    // Raw GL calls go past the state kept by kiln::GL, so that cache is invalidated here and again
    // in unbindCube. Otherwise it could go on believing in a binding that has since changed.
    void bindCube(GLuint name)
    {
        kiln::GL::invalidateStateCache();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    }

    // Unbinds on the active unit, which is still unit 0 after bindCube.
    void unbindCube()
    {
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        kiln::GL::invalidateStateCache();
    }

    std::string _dir;
    // File paths in GL face order, so index i matches kFaceColours[i] and
    // GL_TEXTURE_CUBE_MAP_POSITIVE_X + i.
    std::vector<std::string> _faces;
};

TEST_F(GLTextureCube, rgbaFacesUploadAsRGBAWithLinearFilteringAndEdgeClamping)
{
    TextureCube* cube = createCube();
    ASSERT_NE(cube, nullptr);
    ASSERT_TRUE(glIsTexture(cube->getName()));
    // Has to be asked before bindCube, since it checks that create itself left nothing bound.
    EXPECT_EQ(boundCubeMapOnUnitZero(), 0);

    bindCube(cube->getName());
    for (int face = 0; face < 6; ++face)
    {
        EXPECT_EQ(faceLevelParameter(face, GL_TEXTURE_WIDTH), kSide) << "face " << face;
        EXPECT_EQ(faceLevelParameter(face, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA) << "face " << face;
        // The decoder premultiplies colour by alpha.
        const std::vector<unsigned char> texel = faceTexel(face);
        // Face 3 is {255, 255, 0, 128}, so its red becomes 255 * 128 / 255 = 128 and the texel is
        // about {128, 128, 0, 128}. The tolerance of 1 allows for rounding in the decoder; alpha
        // itself is not scaled and must match exactly.
        const int alpha = kFaceColours[face][3];
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(texel[channel], kFaceColours[face][channel] * alpha / 255, 1) << "face " << face;
        EXPECT_EQ(texel[3], alpha) << "face " << face;
    }
    GLint value = 0;
    const struct
    {
        GLenum parameter;
        GLint expected;
    } parameters[] = {
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR},
        {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
        {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
        {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
    };
    for (const auto& p : parameters)
    {
        glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, p.parameter, &value);
        EXPECT_EQ(value, p.expected) << "parameter " << p.parameter;
    }
    unbindCube();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Faces without alpha upload as RGB; a greyscale face is widened to RGB
// first rather than read as if it had three bytes a pixel.
TEST_F(GLTextureCube, facesWithoutAlphaUploadAsRGB)
{
    const std::string jpeg = _dir + "/rgb.jpg";
    const std::string rgbPng = _dir + "/rgb.png";
    const std::string grey = _dir + "/grey.png";
    ASSERT_TRUE(writeFace(jpeg, kFaceColours[0], false));
    ASSERT_TRUE(writeFace(rgbPng, kFaceColours[1], false));
    ASSERT_TRUE(writeGreyFace(grey, 200));

    // The last three faces are the RGBA files from SetUp, so one cube mixes both kinds and the
    // format has to be chosen per face.
    TextureCube* cube = TextureCube::create(jpeg, rgbPng, grey, _faces[3], _faces[4], _faces[5]);
    ASSERT_NE(cube, nullptr);
    bindCube(cube->getName());
    EXPECT_EQ(faceLevelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
    EXPECT_EQ(faceLevelParameter(1, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
    EXPECT_EQ(faceLevelParameter(2, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
    EXPECT_EQ(faceLevelParameter(3, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA);

    const std::vector<unsigned char> jpegTexel = faceTexel(0);
    // JPEG is lossy, so its colours are compared with a margin of 8, unlike the PNG faces below.
    EXPECT_NEAR(jpegTexel[0], 255, 8);
    EXPECT_NEAR(jpegTexel[1], 0, 8);
    EXPECT_EQ(faceTexel(1), (std::vector<unsigned char>{0, 255, 0, 255}));
    EXPECT_EQ(faceTexel(2), (std::vector<unsigned char>{200, 200, 200, 255}));
    unbindCube();
}

TEST_F(GLTextureCube, aMissingOrUnreadableFaceFails)
{
    EXPECT_EQ(TextureCube::create(_faces[0], _faces[1], _dir + "/absent.png", _faces[3], _faces[4], _faces[5]),
              nullptr);
    const std::string garbage = _dir + "/garbage.png";
    FILE* file = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not an image", file);
    std::fclose(file);
    // This file exists and opens but can't be decoded, and it is the last face, so the five before
    // it are good.
    EXPECT_EQ(TextureCube::create(_faces[0], _faces[1], _faces[2], _faces[3], _faces[4], garbage), nullptr);
}

TEST_F(GLTextureCube, setTexParametersLeavesNoCubeMapBound)
{
    TextureCube* cube = createCube();
    ASSERT_NE(cube, nullptr);
    // These values differ from the linear, clamped ones create sets. GL_MIRRORED_REPEAT occurs
    // once, so finding it in WRAP_T shows that S and T were not swapped.
    Texture2D::_TexParams params = {GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_MIRRORED_REPEAT};
    cube->setTexParameters(params);
    EXPECT_EQ(boundCubeMapOnUnitZero(), 0);

    bindCube(cube->getName());
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_MIRRORED_REPEAT);
    unbindCube();
}

TEST_F(GLTextureCube, reloadReplacesTheCubeMapAndDeletesTheOldOne)
{
    TextureCube* cube = createCube();
    ASSERT_NE(cube, nullptr);
    const GLuint first = cube->getName();

    // New contents on disk reach the reloaded cube map.
    ASSERT_TRUE(writeFace(_faces[0], kFaceColours[4], true));
    // If the old texture were deleted before the new one was generated, GL could hand out the same
    // name again and the next check could fail.
    ASSERT_TRUE(cube->reloadTexture());
    EXPECT_NE(cube->getName(), first);
    EXPECT_FALSE(glIsTexture(first));
    bindCube(cube->getName());
    // Colour 4 is opaque, so premultiplying leaves it unchanged and an exact comparison holds.
    EXPECT_EQ(faceTexel(0), (std::vector<unsigned char>(kFaceColours[4], kFaceColours[4] + 4)));
    unbindCube();

    // A reload that cannot read a face keeps the cube map it has.
    const GLuint second = cube->getName();
    // Only the last face is removed; the other five can still be read when the reload fails.
    std::remove(_faces[5].c_str());
    EXPECT_FALSE(cube->reloadTexture());
    EXPECT_EQ(cube->getName(), second);
    EXPECT_TRUE(glIsTexture(second));
}
