/*
 * Checks that saved textures become picture files in the order asked and that each outcome is
 * reported later, on a scheduler frame. A save passes through three stages: the renderer draws the
 * frame and the pixels are read back, the file is written, and the completion runs in the next
 * stage frame. The tests drive these stages by hand with render(), finish() and stage.frames(), so
 * the order of those calls is what they examine.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "2d/RenderTexture.h"
#include "platform/Image.h"
#include "renderer/Renderer.h"
#include "support/PictureFilesFixture.h"

#include "ThumbnailWriter.h"

namespace {

class GLThumbnailWriterThreads : public PictureFilesFixture
{
protected:
    void SetUp() override { setUpStage("thumbnail-writer"); }

    void TearDown() override
    {
        if (!IsSkipped())
        {
            // Saves still waiting for a frame are drawn while the writer exists; the stage goes
            // last because the renderer belongs to its director.
            stage.director->getRenderer()->render();
            ThumbnailWriter::destroyInstance();
            stage.tearDown();
        }
        GLRendererFixture::TearDown();
    }

    kiln::RenderTexture* filled(float r, float g, float b)
    {
        kiln::RenderTexture* texture = kiln::RenderTexture::create(32, 16);
        texture->clear(r, g, b, 1);
        return texture;
    }

};

} // namespace

TEST_F(GLThumbnailWriterThreads, writesInOrderOffTheFrameAndCompletesOnTheMainThread)
{
    const std::string path = folder + "picture.png";
    std::vector<std::string> completed;
    ThumbnailWriter* writer = ThumbnailWriter::getInstance();
    writer->save(filled(1, 0, 0), path, [&](bool written) { completed.push_back(written ? "red" : "red failed"); });
    writer->save(filled(0, 0, 1), path, [&](bool written) { completed.push_back(written ? "blue" : "blue failed"); });
    writer->save(filled(0, 1, 0), folder + "missing/picture.png",
                 [&](bool written) { completed.push_back(written ? "green" : "green failed"); });

    // Nothing is read back before the renderer draws the frame.
    writer->finish();
    struct stat info;
    EXPECT_NE(stat(path.c_str(), &info), 0);

    stage.director->getRenderer()->render();
    writer->finish();
    // finish() waits for the files only; the callbacks, which hold completed by reference, run in
    // the frame below.
    EXPECT_TRUE(completed.empty());
    stage.frames(1);
    EXPECT_EQ(completed, (std::vector<std::string>{"red", "blue", "green failed"}));

    // The later write wins, at the texture's pixel size.
    kiln::Image image;
    ASSERT_TRUE(image.initWithImageFile(path));
    // The texture was created as 32 x 16 points, at two pixels to the point.
    EXPECT_EQ(image.getWidth(), 64);
    EXPECT_EQ(image.getHeight(), 32);
    const unsigned char* pixel = image.getData();
    // No red and full blue means the second save replaced the first.
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_NE(stat((path + ".writing").c_str(), &info), 0);
}

TEST_F(GLThumbnailWriterThreads, goingAwayFinishesTheQueuedWrites)
{
    for (int i = 0; i < 4; ++i)
        ThumbnailWriter::getInstance()->save(filled(1, 1, 0), folder + std::to_string(i) + ".png", nullptr);
    stage.director->getRenderer()->render();
    // No finish() comes first, so destroying the writer must itself drain the queue.
    ThumbnailWriter::destroyInstance();
    for (int i = 0; i < 4; ++i)
    {
        kiln::Image image;
        EXPECT_TRUE(image.initWithImageFile(folder + std::to_string(i) + ".png")) << i;
    }
    // The completions, still queued for the scheduler, let the textures go.
    stage.frames(1);
}
