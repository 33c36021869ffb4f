/*
 * Exercises a render texture against a live GL context, from its creation and clears through to
 * read-back and saved files. Calls on the texture queue work that takes effect when
 * renderCounted() runs the renderer, so pixels, files, callbacks and GL state are inspected after
 * that call. Sizes are given in points while textures and images count pixels, so the content
 * scale factor has to be set before anything is created. The fixture changes global state
 * (director metrics, default viewport, writable path) and puts it back in TearDown. Image rows
 * count from the top, whereas the scene's y axis points up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "2d/Camera.h"
#include "2d/Layer.h"
#include "2d/RenderTexture.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/CustomCommand.h"
#include "support/DirectorMetrics.h"
#include "support/TestHome.h"

using kiln::Color4B;
using kiln::CustomCommand;
using kiln::Director;
using kiln::Image;
using kiln::LayerColor;
using kiln::Mat4;
using kiln::Node;
using kiln::RenderTexture;
using kiln::Size;
using kiln::Sprite;
using kiln::experimental::Viewport;

namespace {

// A director with a 256 x 256-point window in 2D, a renderer, a fresh
// writable directory and the cameras' default viewport on the whole window.
class GLRenderTexture : public kiln::testing::SpriteGLFixture
{
protected:
    // The base fixture comes first because the director metrics and the writable path are changed
    // only once it is known that the test will run.
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // A skip or fatal failure inside the base SetUp merely returns from that function, so it
        // has to be checked here or the rest would run without its preconditions.
        if (IsSkipped() || HasFatalFailure())
            return;
        kiln::testing::DirectorMetrics::set(Size(kWidth, kHeight), Director::Projection::_2D, 1.0f);
        // Read before the next line overwrites it, since the default viewport is shared by all
        // cameras and outlives the test.
        _savedViewport = kiln::Camera::getDefaultViewport();
        kiln::Camera::setDefaultViewport(Viewport(0, 0, kWidth, kHeight));
        // The trailing slash lets the tests form an expected path by plain concatenation,
        // _writable + "Shot.png".
        _writable = kiln::testing::TestHome::makeTempDir("render-texture") + "/";
        kiln::FileUtils::getInstance()->setWritablePath(_writable);
    }

    void TearDown() override
    {
        // After a skip SetUp returned before touching these globals and _savedViewport was not
        // filled, so there is nothing to put back.
        if (!IsSkipped())
        {
            kiln::FileUtils::getInstance()->setWritablePath("");
            kiln::Camera::setDefaultViewport(_savedViewport);
            kiln::testing::DirectorMetrics::set(Size::ZERO, Director::Projection::_3D, 1.0f);
        }
        // The base is torn down last, mirroring the order in SetUp.
        SpriteGLFixture::TearDown();
    }

    // Queues a command that runs wherever the renderer currently collects,
    // e.g. inside the render texture's group between begin and end.
    CustomCommand* probe(std::function<void()> action)
    {
        // The renderer is handed a raw pointer, so the command must stay alive and in place until
        // it has run. Each one sits in its own heap allocation, which keeps its address when the
        // vector grows, and is freed with the fixture.
        _probes.push_back(std::make_unique<CustomCommand>());
        CustomCommand* command = _probes.back().get();
        command->init(0.0f);
        command->func = std::move(action);
        _renderer->addCommand(command);
        return command;
    }

    // Gives null when the file cannot be loaded, so callers assert on the result before using it.
    static std::unique_ptr<Image> decode(const std::string& path)
    {
        auto image = std::make_unique<Image>();
        if (!image->initWithImageFileThreadSafe(path))
            return nullptr;
        return image;
    }

    // RGBA or RGB pixel at (x, y) counted from the top-left of the image.
    static std::vector<int> pixelAt(const Image& image, int x, int y)
    {
        const int channels = image.hasAlpha() ? 4 : 3;
        // Rows are tightly packed, so the offset is (y * width + x) * channels. In a
        // 200-pixel-wide RGBA image (199, 99) gives (19800 + 199) * 4 = 79996, the last pixel of
        // 80000 bytes. There is no range check: x and y must lie inside the image.
        const unsigned char* p = image.getData() + (static_cast<size_t>(y) * image.getWidth() + x) * channels;
        std::vector<int> pixel(p, p + channels);
        // An RGB pixel gets an opaque alpha, so JPEGs and opaque PNGs can be compared with the
        // same four-component expectations.
        if (channels == 3)
            pixel.push_back(255);
        return pixel;
    }

    // The default tolerance allows for rounding in blending and conversion; JPEG checks pass a
    // larger one.
    static void expectPixel(const Image& image, int x, int y, std::vector<int> rgba, int tolerance = 2)
    {
        const std::vector<int> actual = pixelAt(image, x, y);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(actual[i], rgba[i], tolerance) << "component " << i << " at (" << x << ", " << y << ")";
    }

    static GLint getInteger(GLenum name)
    {
        // There is room for one value, so names that return several, such as GL_VIEWPORT, must be
        // queried with an array instead.
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }

    // Tests for existence alone; whether the content is valid is left to decode().
    static bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

    // The tree the capture tests draw: an opaque red 50 x 25-point layer at
    // the origin and a green 10 x 10-point sprite centred on (80, 40).
    Node* makeScenery()
    {
        Node* root = Node::create();
        root->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 50, 25));
        // Read at the time of the call, so a test must set its scale factor before building the
        // scenery.
        const float scale = Director::getInstance()->getContentScaleFactor();
        // The texture is made in pixels so that the sprite keeps its size in points: at scale 2 a
        // 20 x 20-pixel texture gives a 10 x 10-point sprite.
        const int side = static_cast<int>(10 * scale);
        Sprite* sprite = Sprite::createWithTexture(solidTexture(side, side, Color4B(0, 255, 0, 255)));
        EXPECT_TRUE(sprite->getContentSize().equals(Size(10, 10)));
        sprite->setPosition(80, 40);
        root->addChild(sprite);
        return root;
    }

    // The cameras' default viewport from before the test, valid once SetUp has run to its end.
    Viewport _savedViewport;
    std::string _writable;
    // Owns the queued probe commands, which the renderer refers to by raw pointer.
    std::vector<std::unique_ptr<CustomCommand>> _probes;
};

// Names the protected frame buffer for the read-back failure test.
struct RenderTextureAccess : RenderTexture
{
    using RenderTexture::_FBO;
};

} // namespace

TEST_F(GLRenderTexture, sizesFollowTheContentScaleAndTheClearRunsInsideItsOwnViewport)
{
    // 100 x 50 points at scale 2 need 200 x 100 pixels. Where textures must have power-of-two
    // sides this is padded to 256 x 128, which is 128 x 64 points again, hence the two sets of
    // expectations below.
    Director::getInstance()->setContentScaleFactor(2.0f);
    RenderTexture* rt = RenderTexture::create(100, 50);
    ASSERT_NE(rt, nullptr);
    const bool npot = kiln::Configuration::getInstance()->supportsNPOT();
    Sprite* sprite = rt->getSprite();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getParent(), rt);
    EXPECT_EQ(sprite->getTexture()->getPixelsWide(), npot ? 200 : 256);
    EXPECT_EQ(sprite->getTexture()->getPixelsHigh(), npot ? 100 : 128);
    EXPECT_TRUE(sprite->getContentSize().equals(npot ? Size(100, 50) : Size(128, 64)));
    // GL stores the bottom row of a frame buffer first, so the sprite has to be flipped to show
    // the picture upright.
    EXPECT_TRUE(sprite->isFlippedY());
    EXPECT_EQ(sprite->getBlendFunc().src, kiln::BlendFunc::ALPHA_PREMULTIPLIED.src);
    EXPECT_EQ(sprite->getBlendFunc().dst, kiln::BlendFunc::ALPHA_PREMULTIPLIED.dst);
    EXPECT_FALSE(rt->isAutoDraw());

    // A clear colour unlike the red used for the texture, so that the check after rendering can
    // tell whether the old value came back.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    GLint viewportInside[4] = {};
    GLint frameBufferInside = 0;
    rt->beginWithClear(1, 0, 0, 1);
    // No depth or stencil value was passed, so colour is the one buffer selected for clearing.
    EXPECT_EQ(rt->getClearFlags(), static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT));
    // The lambda writes to locals by reference, so it has to run before the test returns;
    // renderCounted() below sees to that.
    probe([&] {
        glGetIntegerv(GL_VIEWPORT, viewportInside);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &frameBufferInside);
    });
    rt->end();
    // Nothing happens before the renderer runs.
    EXPECT_EQ(frameBufferInside, 0);
    renderCounted();

    EXPECT_NE(frameBufferInside, 0);
    // The viewport covers the requested 200 x 100 pixels even when the texture itself was padded.
    EXPECT_EQ(std::vector<GLint>(viewportInside, viewportInside + 4), (std::vector<GLint>{0, 0, 200, 100}));
    GLint viewportAfter[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewportAfter);
    // Rendering into the texture must leave no trace: the window's viewport, frame buffer 0 and
    // the earlier clear colour are all back.
    EXPECT_EQ(std::vector<GLint>(viewportAfter, viewportAfter + 4), (std::vector<GLint>{0, 0, kWidth, kHeight}));
    EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), 0);
    GLfloat clearAfter[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearAfter);
    EXPECT_FLOAT_EQ(clearAfter[0], 0.25f);
    EXPECT_FLOAT_EQ(clearAfter[2], 0.75f);

    // The caller owns the returned image, so it goes straight into a unique_ptr.
    std::unique_ptr<Image> image(rt->newImage());
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->getData(), nullptr);
    EXPECT_EQ(image->getWidth(), npot ? 200 : 256);
    EXPECT_EQ(image->getHeight(), npot ? 100 : 128);
    EXPECT_FALSE(image->hasPremultipliedAlpha());
    expectPixel(*image, 0, 0, {255, 0, 0, 255});
    // The pixel diagonally opposite (0, 0) within the requested size, showing that the clear
    // reached the whole area.
    expectPixel(*image, 199, 99, {255, 0, 0, 255});
}

TEST_F(GLRenderTexture, aSizeWithoutPixelsIsRefusedWithALogLine)
{
    struct Case
    {
        int width, height;
        float scale;
    };
    // The last case has positive sizes but comes to 0.5 x 0.5 pixels at scale 0.5, so it holds no
    // whole pixel and is refused like the zero and the negative side.
    for (const Case& c : {Case{0, 10, 1.0f}, Case{10, -5, 1.0f}, Case{1, 1, 0.5f}})
    {
        Director::getInstance()->setContentScaleFactor(c.scale);
        ::testing::internal::CaptureStdout();
        RenderTexture* rt = RenderTexture::create(c.width, c.height);
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(rt, nullptr) << c.width << " x " << c.height << " at " << c.scale;
        EXPECT_NE(output.find("cannot make a render texture"), std::string::npos) << output;
    }
    Director::getInstance()->setContentScaleFactor(1.0f);
}

TEST_F(GLRenderTexture, newImagePutsTheTopRowFirstOnlyWhenFlipping)
{
    RenderTexture* rt = RenderTexture::create(20, 10);
    ASSERT_NE(rt, nullptr);
    // Placed at the origin with y pointing up, the layer covers the lower 5 of the 10 rows and
    // leaves the upper 5 black.
    LayerColor* bottomHalf = LayerColor::create(Color4B(0, 0, 255, 255), 20, 5);
    rt->beginWithClear(0, 0, 0, 1);
    // Visiting between begin and end is what sends the layer's commands to the texture rather than
    // to the window.
    bottomHalf->visit(_renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    rt->end();
    renderCounted();

    std::unique_ptr<Image> flipped(rt->newImage(true));
    std::unique_ptr<Image> asRead(rt->newImage(false));
    ASSERT_NE(flipped->getData(), nullptr);
    ASSERT_NE(asRead->getData(), nullptr);
    // With flipping, row 0 is the top of the picture, so the blue lower half is found at row 9.
    // Without it row 0 is the bottom row and the two expectations swap.
    expectPixel(*flipped, 10, 9, {0, 0, 255, 255});
    expectPixel(*flipped, 10, 0, {0, 0, 0, 255});
    expectPixel(*asRead, 10, 0, {0, 0, 255, 255});
    expectPixel(*asRead, 10, 9, {0, 0, 0, 255});
}

TEST_F(GLRenderTexture, capturedTreeIsSavedAsPngAndAJpegCopyOfThePixelSize)
{
    Director::getInstance()->setContentScaleFactor(2.0f);
    RenderTexture* rt = RenderTexture::create(100, 50);
    ASSERT_NE(rt, nullptr);
    Node* scenery = makeScenery();

    std::vector<std::string> reported;
    auto record = [&](RenderTexture* from, const std::string& path) {
        // The callback is handed the texture that made the save, so one callback can serve several
        // textures.
        EXPECT_EQ(from, rt);
        reported.push_back(path);
    };
    rt->beginWithClear(0, 0, 1, 1);
    scenery->visit(_renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    rt->end();
    // A true result means that the request was accepted. The file is written, and the callback
    // called, when the renderer runs, which is why nothing has been reported yet below.
    EXPECT_TRUE(rt->saveToFile("Shot.png", true, record));
    EXPECT_TRUE(rt->saveToFile("Shot.jpg", true, record));
    EXPECT_TRUE(reported.empty());
    renderCounted();

    // Callbacks come in the order of the requests and receive the full path, not the name that was
    // passed in.
    ASSERT_EQ(reported, (std::vector<std::string>{_writable + "Shot.png", _writable + "Shot.jpg"}));
    std::unique_ptr<Image> png = decode(reported[0]);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->getFileType(), Image::Format::PNG);
    EXPECT_EQ(png->getRenderFormat(), kiln::Texture2D::PixelFormat::RGBA8888);
    ASSERT_EQ(png->getWidth(), 200);
    ASSERT_EQ(png->getHeight(), 100);
    // Top-left origin: the layer fills the bottom-left 100 x 50 pixels, the
    // sprite 150..170 across and 10..30 down.
    expectPixel(*png, 5, 95, {255, 0, 0, 255});
    expectPixel(*png, 95, 55, {255, 0, 0, 255});
    // Together with the next check this pins down the layer's edges: 105 lies just right of its
    // 100 columns, and row 45 just above its top row at 50.
    expectPixel(*png, 105, 95, {0, 0, 255, 255});
    expectPixel(*png, 5, 45, {0, 0, 255, 255});
    // The centre (80, 40) in points is (160, 80) in pixels from the bottom left, which is 100 - 80
    // = 20 rows down from the top. The checks at column 145 and row 35 fall just outside the
    // sprite.
    expectPixel(*png, 160, 20, {0, 255, 0, 255});
    expectPixel(*png, 145, 20, {0, 0, 255, 255});
    expectPixel(*png, 160, 35, {0, 0, 255, 255});
    expectPixel(*png, 199, 0, {0, 0, 255, 255});

    // The copy for posting: the same pixel size and, away from the edges that
    // the compression blurs, the same colours.
    std::unique_ptr<Image> jpeg = decode(reported[1]);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->getFileType(), Image::Format::JPG);
    // JPEG has no alpha channel, so the copy decodes as RGB although an RGBA save was requested.
    EXPECT_EQ(jpeg->getRenderFormat(), kiln::Texture2D::PixelFormat::RGB888);
    ASSERT_EQ(jpeg->getWidth(), 200);
    ASSERT_EQ(jpeg->getHeight(), 100);
    const int jpegTolerance = 16;
    expectPixel(*jpeg, 40, 80, {255, 0, 0, 255}, jpegTolerance);
    expectPixel(*jpeg, 150, 75, {0, 0, 255, 255}, jpegTolerance);
    expectPixel(*jpeg, 40, 20, {0, 0, 255, 255}, jpegTolerance);
    expectPixel(*jpeg, 160, 20, {0, 255, 0, 255}, jpegTolerance);
}

TEST_F(GLRenderTexture, theExtensionChoosesTheFormatAndFailuresAreLoggedWithThePath)
{
    RenderTexture* rt = RenderTexture::create(16, 8);
    ASSERT_NE(rt, nullptr);
    rt->beginWithClear(1, 1, 0, 1);
    rt->end();
    renderCounted();

    // The names cover the choice of format: the extension is matched without regard to case, the
    // last one decides ("a.png.jpg" is a JPEG), and "jpeg" or no extension at all is not
    // supported. The last row has a supported extension but a directory that does not exist.
    const struct
    {
        const char* name;
        // Asks for an alpha channel in the file; it makes a difference for PNG, while the JPEG row
        // comes out as RGB regardless.
        bool isRGBA;
        bool written;
        // Compared, like the pixel format, only when the file is written.
        Image::Format format;
        kiln::Texture2D::PixelFormat pixels;
        const char* logged; // part of the one log line, or null for none
    } cases[] = {
        {"Shot.PNG", true, true, Image::Format::PNG, kiln::Texture2D::PixelFormat::RGBA8888, nullptr},
        {"opaque.png", false, true, Image::Format::PNG, kiln::Texture2D::PixelFormat::RGB888, nullptr},
        {"a.png.jpg", true, true, Image::Format::JPG, kiln::Texture2D::PixelFormat::RGB888, nullptr},
        {"shot.jpeg", true, false, Image::Format::UNKNOWN, kiln::Texture2D::PixelFormat::NONE, "cannot save"},
        {"shot", true, false, Image::Format::UNKNOWN, kiln::Texture2D::PixelFormat::NONE, "cannot save"},
        {"no/such/dir/x.png", true, false, Image::Format::UNKNOWN, kiln::Texture2D::PixelFormat::NONE,
         "cannot write"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = _writable + c.name;
        int calls = 0;
        // True even for the names that fail later, because the failure shows up when the queued
        // save runs.
        EXPECT_TRUE(rt->saveToFile(c.name, c.isRGBA, [&](RenderTexture*, const std::string& reported) {
            EXPECT_EQ(reported, path);
            ++calls;
        }));
        ::testing::internal::CaptureStdout();
        renderCounted();
        const std::string output = ::testing::internal::GetCapturedStdout();

        // A failed save still calls back exactly once, so a caller waiting for the callback is not
        // left hanging.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(fileExists(path), c.written);
        if (c.logged)
        {
            EXPECT_NE(output.find(c.logged), std::string::npos) << output;
            EXPECT_NE(output.find(path), std::string::npos) << output;
            // One newline means one log line, so a failure is not reported twice on its way up.
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        }
        else
        {
            EXPECT_EQ(output, "");
        }
        if (!c.written)
            continue;
        std::unique_ptr<Image> saved = decode(path);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->getFileType(), c.format);
        EXPECT_EQ(saved->getRenderFormat(), c.pixels);
        // The whole picture is one flat colour without edges, so the JPEG gets by with a smaller
        // tolerance than in the scenery test.
        expectPixel(*saved, 8, 4, {255, 255, 0, 255}, c.format == Image::Format::JPG ? 8 : 2);
    }
}

TEST_F(GLRenderTexture, twoSavesBeforeOneRenderWriteTwoFilesWithTheirOwnCallbacks)
{
    RenderTexture* rt = RenderTexture::create(16, 8);
    ASSERT_NE(rt, nullptr);
    std::vector<std::string> calls;
    // Builds a callback with its own label. The tag is captured by copy because the parameter is
    // gone once recordAs returns, while calls lives as long as the test.
    auto recordAs = [&calls](const std::string& tag) {
        return [&calls, tag](RenderTexture*, const std::string& path) { calls.push_back(tag + " " + path); };
    };

    // clear() needs no surrounding begin and end; the saves queued after it see its result.
    rt->clear(0, 1, 0, 1);
    rt->saveToFile("first.png", true, recordAs("one"));
    rt->saveToFile("second.jpg", true, recordAs("two"));
    renderCounted();

    // A second request must not replace the first one's name, format or callback while both are
    // still pending.
    EXPECT_EQ(calls, (std::vector<std::string>{"one " + _writable + "first.png", "two " + _writable + "second.jpg"}));
    std::unique_ptr<Image> first = decode(_writable + "first.png");
    std::unique_ptr<Image> second = decode(_writable + "second.jpg");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getFileType(), Image::Format::PNG);
    EXPECT_EQ(second->getFileType(), Image::Format::JPG);

    // The finished saves do not come back with the next request.
    calls.clear();
    rt->saveToFile("third.png", true, recordAs("three"));
    renderCounted();
    EXPECT_EQ(calls, std::vector<std::string>{"three " + _writable + "third.png"});
    EXPECT_TRUE(fileExists(_writable + "third.png"));
}

TEST_F(GLRenderTexture, aSaveQueuedBetweenBeginAndEndCapturesTheClearAndLeavesTheWindowBound)
{
    RenderTexture* rt = RenderTexture::create(16, 8);
    ASSERT_NE(rt, nullptr);
    std::string reported;
    rt->beginWithClear(1, 0, 0, 1);
    // The save is queued while the texture's group is still open, after the clear but before end()
    // hands the target back to the window.
    rt->saveToFile("inside.png", true, [&](RenderTexture*, const std::string& path) { reported = path; });
    rt->end();
    renderCounted();

    // Reading back in the middle of the group must not disturb the switch back to the window's
    // frame buffer.
    EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), 0);
    ASSERT_EQ(reported, _writable + "inside.png");
    std::unique_ptr<Image> saved = decode(reported);
    ASSERT_NE(saved, nullptr);
    expectPixel(*saved, 8, 4, {255, 0, 0, 255});
}

TEST_F(GLRenderTexture, aSaveCallbackMayLetGoOfTheLastReference)
{
    RenderTexture* rt = RenderTexture::create(8, 8);
    ASSERT_NE(rt, nullptr);
    // Our own reference keeps the texture alive while clearing the pool drops the one from
    // create(). The count is then 1, so the release in the callback destroys the texture.
    rt->retain();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_EQ(rt->getReferenceCount(), 1u);

    std::string reported;
    // Captures the result string but not rt, which dangles once the callback has released it;
    // nothing after renderCounted() may use rt.
    rt->saveToFile("last.png", true, [&reported](RenderTexture* from, const std::string& path) {
        reported = path;
        from->release();
    });
    renderCounted();
    EXPECT_EQ(reported, _writable + "last.png");
    EXPECT_TRUE(fileExists(reported));
}

TEST_F(GLRenderTexture, aFailedReadBackWritesNothingLogsThePathAndStillCallsBack)
{
    RenderTexture* rt = RenderTexture::create(8, 8);
    ASSERT_NE(rt, nullptr);
    // The using-declaration makes the name accessible, but the expression still has the type of a
    // RenderTexture member pointer. It therefore applies to a plain RenderTexture without a cast.
    GLuint& frameBuffer = rt->*(&RenderTextureAccess::_FBO);
    const GLuint realFrameBuffer = frameBuffer;
    // A name never generated: binding it gives no readable frame buffer.
    frameBuffer = 0x7ffe;

    std::string reported;
    rt->saveToFile("broken.png", true, [&](RenderTexture*, const std::string& path) { reported = path; });
    ::testing::internal::CaptureStdout();
    renderCounted();
    const std::string output = ::testing::internal::GetCapturedStdout();

    // Binding the made-up name may have created an object under it, so it is deleted before the
    // reference is set back to the real frame buffer.
    glDeleteFramebuffers(1, &frameBuffer);
    frameBuffer = realFrameBuffer;
    EXPECT_EQ(reported, _writable + "broken.png");
    EXPECT_FALSE(fileExists(reported));
    // The failure takes the same course as the others: one log line with the path, no file, and a
    // callback.
    EXPECT_NE(output.find("cannot read back"), std::string::npos) << output;
    EXPECT_NE(output.find(reported), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), 0);
    // GL hands out one recorded error per call. The loop drains those caused by the bad name so
    // that they do not surface in a later check.
    while (glGetError() != GL_NO_ERROR)
    {
    }
}

TEST_F(GLRenderTexture, withoutAutoDrawOnlyTheSpriteIsDrawnAndWithItTheChildrenFillTheTexture)
{
    RenderTexture* rt = RenderTexture::create(100, 50);
    ASSERT_NE(rt, nullptr);
    // The sprite is centred on the node: at (50, 25) it covers window points
    // 0..100 x 0..50, and the children are drawn in the node's own space.
    rt->setPosition(50, 25);
    LayerColor* child = LayerColor::create(Color4B(255, 0, 0, 255), 30, 20);
    // Cancels the node's position, so the child covers 0..30 x 0..20 in the texture.
    child->setPosition(-50, -25);
    rt->addChild(child);
    rt->clear(0, 1, 0, 1);
    renderCounted();

    glClear(GL_COLOR_BUFFER_BIT);
    rt->visit(_renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    renderCounted();
    // A single batch shows that the child was not drawn along with the sprite.
    EXPECT_EQ(_renderer->getDrawnBatches(), 1);
    expectPixelNear(10, 10, 0, 255, 0, 255);
    expectPixelNear(90, 40, 0, 255, 0, 255);
    // Column 150 lies beyond the sprite's 100 points and keeps the window's clear colour.
    expectPixelNear(150, 10, 0, 0, 0, 255);
    std::unique_ptr<Image> untouched(rt->newImage());
    // Row 45 from the top is 4 rows above the bottom, inside the child's area. It is still green,
    // so the visit did not draw the child into the texture either.
    expectPixel(*untouched, 10, 45, {0, 255, 0, 255});

    rt->setAutoDraw(true);
    // Automatic drawing clears with the flags and colour stored here; without them the green of
    // the earlier clear would remain around the child.
    rt->setClearFlags(GL_COLOR_BUFFER_BIT);
    rt->setClearColor(kiln::Color4F(0, 0, 1, 1));
    rt->visit(_renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    renderCounted();
    std::unique_ptr<Image> drawn(rt->newImage());
    expectPixel(*drawn, 10, 45, {255, 0, 0, 255});
    // Outside the child's 30 columns the new blue background shows instead of the old green.
    expectPixel(*drawn, 50, 10, {0, 0, 255, 255});

    // The sprite of the next frame shows what the children drew.
    glClear(GL_COLOR_BUFFER_BIT);
    rt->visit(_renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    renderCounted();
    expectPixelNear(10, 5, 255, 0, 0, 255);
    expectPixelNear(50, 40, 0, 0, 255, 255);
}

TEST_F(GLRenderTexture, depthAndStencilClearsReachTheirBuffersAndLeaveTheGLValues)
{
    RenderTexture* rt = RenderTexture::create(8, 8, kiln::Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8);
    ASSERT_NE(rt, nullptr);
    // Values that differ from the 0.25 and 7 used below, so the checks at the end show that the
    // texture's clears restored them.
    glClearDepth(1.0);
    glClearStencil(0);
    // The 2D groups mask depth writes, and with them depth clears, unless
    // depth testing is on.
    _renderer->setDepthTest(true);

    // Neither -1 can come from a buffer, so a probe that did not run would fail the checks.
    GLfloat depth = -1.0f;
    GLint stencil = -1;
    // Reads from whichever frame buffer is bound, so it has to be queued between begin and end.
    auto readDepthAndStencil = [&] {
        glReadPixels(2, 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        GLubyte value = 0;
        glReadPixels(2, 2, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
        stencil = value;
    };
    rt->beginWithClear(0, 0, 0, 1, 0.25f, 7);
    EXPECT_EQ(rt->getClearFlags(),
              static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    probe(readDepthAndStencil);
    rt->end();
    renderCounted();
    EXPECT_NEAR(depth, 0.25f, 1e-3f);
    EXPECT_EQ(stencil, 7);

    rt->clearDepth(0.75f);
    renderCounted();
    // A begin without a clear: it binds the texture again for reading and leaves the buffers as
    // they are. The stencil still holds 7, so clearDepth() touched the depth alone.
    rt->begin();
    probe(readDepthAndStencil);
    rt->end();
    renderCounted();
    EXPECT_NEAR(depth, 0.75f, 1e-3f);
    EXPECT_EQ(stencil, 7);

    GLfloat clearDepth = 0.0f;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
    EXPECT_FLOAT_EQ(clearDepth, 1.0f);
    EXPECT_EQ(getInteger(GL_STENCIL_CLEAR_VALUE), 0);
    // Undoes the setting made at the start of the test.
    _renderer->setDepthTest(false);
}
