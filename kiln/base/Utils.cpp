#include "base/Utils.h"

#include <GL/gl.h>
#include <sys/time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "2d/Node.h"
#include "2d/Sprite.h"
#include "base/AsyncTaskPool.h"
#include "base/Base64.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/Log.h"
#include "math/AffineTransform.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/Image.h"
#include "renderer/CustomCommand.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

namespace kiln {

int klNextPOT(int x)
{
    unsigned int v = static_cast<unsigned int>(x) - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int>(v + 1u);
}

namespace utils {

double atof(const char* text)
{
    if (text == nullptr)
        return 0.0;

    constexpr size_t kBufferSize = 256;
    char buffer[kBufferSize];
    std::strncpy(buffer, text, kBufferSize - 1);
    buffer[kBufferSize - 1] = '\0';

    // Keep at most 7 characters after the decimal point.
    char* dot = std::strchr(buffer, '.');
    if (dot != nullptr && dot - buffer + 8 < static_cast<long>(kBufferSize))
        dot[8] = '\0';

    return std::atof(buffer);
}

double gettime()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

long long getTimeInMilliseconds()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

// Screen capture

CustomCommand s_captureScreenCommand;
EventListenerCustom* s_captureScreenListener = nullptr;
// True from a capture's read-back until its file is written and its caller
// answered. A save the task pool drops (a director reset) clears it when its
// last owner goes, so it does not block every later capture.
std::atomic<bool> s_captureStarted{false};

// The pixels of one capture on their way to a file, shared by the save task
// and its main-thread callback.
struct PendingCapture
{
    Image image;
    bool saved = false;
    bool answered = false;
    ~PendingCapture()
    {
        if (!answered)
            s_captureStarted = false;
    }
};

void captureScreen(const std::function<void(bool, const std::string&)>& afterCaptured,
                   const std::string& filename)
{
    if (s_captureScreenListener && !s_captureScreenListener->isRegistered())
    {
        // The dispatcher dropped the listener (the director was reset or its
        // listeners removed): that capture will never come.
        s_captureScreenListener->release();
        s_captureScreenListener = nullptr;
    }
    if (s_captureScreenListener)
    {
        // Only one capture waits for a frame end; this caller must not wait
        // for a callback that would never come.
        kiln::log("captureScreen: a capture is already waiting, %s not captured", filename.c_str());
        if (afterCaptured)
            afterCaptured(false, filename);
        return;
    }

    // The capture reads the picture that the next frame draws: it must be drawn.
    Director::getInstance()->setNeedsRedraw();
    // After every other command of the frame.
    s_captureScreenCommand.init(std::numeric_limits<float>::max());
    s_captureScreenCommand.func = [afterCaptured, filename]() { onCaptureScreen(afterCaptured, filename); };

    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    // Retained here as well, so that a listener the dispatcher dropped can
    // still be asked whether it is registered.
    s_captureScreenListener = dispatcher->addCustomEventListener(Director::EVENT_AFTER_DRAW, [](EventCustom*) {
        Director* director = Director::getInstance();
        director->getEventDispatcher()->removeEventListener(s_captureScreenListener);
        s_captureScreenListener->release();
        s_captureScreenListener = nullptr;
        director->getRenderer()->addCommand(&s_captureScreenCommand);
        director->getRenderer()->render();
    });
    s_captureScreenListener->retain();
}

void onCaptureScreen(const std::function<void(bool, const std::string&)>& afterCaptured,
                     const std::string& filename)
{
    if (s_captureStarted)
    {
        if (afterCaptured)
            afterCaptured(false, filename);
        return;
    }

    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view)
    {
        kiln::log("captureScreen: no GL view to capture into %s", filename.c_str());
        if (afterCaptured)
            afterCaptured(false, "");
        return;
    }
    s_captureStarted = true;

    const Size frameSize = view->getFrameSize();
    const float scale = view->getFrameZoomFactor() * static_cast<float>(view->getRetinaFactor());
    const int width = static_cast<int>(frameSize.width * scale);
    const int height = static_cast<int>(frameSize.height * scale);
    if (width <= 0 || height <= 0)
    {
        kiln::log("captureScreen: the frame is %d x %d pixels, %s not captured", width, height, filename.c_str());
        if (afterCaptured)
            afterCaptured(false, "");
        s_captureStarted = false;
        return;
    }

    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<unsigned char> buffer(rowBytes * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, buffer.data());

    // GL's bottom row becomes the image's first.
    std::vector<unsigned char> flipped(buffer.size());
    for (int row = 0; row < height; ++row)
        std::memcpy(flipped.data() + static_cast<size_t>(row) * rowBytes,
                    buffer.data() + static_cast<size_t>(height - 1 - row) * rowBytes, rowBytes);

    auto capture = std::make_shared<PendingCapture>();
    capture->image.initWithRawData(flipped.data(), static_cast<ssize_t>(flipped.size()), width, height, 8, false);

    FileUtils* fileUtils = FileUtils::getInstance();
    const std::string outputFile =
        fileUtils->isAbsolutePath(filename) ? filename : fileUtils->getWritablePath() + filename;

    // The image is touched only by the worker from here on.
    AsyncTaskPool::getInstance()->enqueue(
        AsyncTaskPool::TaskType::TASK_IO,
        [afterCaptured, outputFile, capture](void*) {
            if (afterCaptured)
                afterCaptured(capture->saved, outputFile);
            capture->answered = true;
            s_captureStarted = false;
        },
        nullptr, [capture, outputFile]() { capture->saved = capture->image.saveToFile(outputFile, true); });
}

// Nodes

std::vector<Node*> findChildren(const Node& node, const std::string& name)
{
    std::vector<Node*> found;
    node.enumerateChildren(name, [&found](Node* child) {
        found.push_back(child);
        return false;
    });
    return found;
}

namespace {

void mergeInto(Rect* result, bool* merged, const Rect& box)
{
    if (!*merged)
    {
        *result = box;
        *merged = true;
    }
    else
    {
        result->merge(box);
    }
}

} // namespace

Rect getCascadeBoundingBox(Node* node)
{
    Rect result;
    bool merged = false;
    for (Node* child : node->getChildren())
    {
        if (!child->isVisible())
            continue;
        const Rect box = getCascadeBoundingBox(child);
        if (box.size.width <= 0 || box.size.height <= 0)
            continue;
        mergeInto(&result, &merged, box);
    }

    const Size& contentSize = node->getContentSize();
    if (contentSize.width > 0 && contentSize.height > 0)
    {
        const Rect own = RectApplyAffineTransform(Rect(0, 0, contentSize.width, contentSize.height),
                                                  node->getNodeToWorldAffineTransform());
        mergeInto(&result, &merged, own);
    }
    return result;
}

// Sprites

Sprite* createSpriteFromBase64(const char* base64String)
{
    if (!base64String)
    {
        kiln::log("createSpriteFromBase64: no text");
        return nullptr;
    }
    const size_t length = std::strlen(base64String);
    unsigned char* decoded = nullptr;
    const int decodedLength =
        base64Decode(reinterpret_cast<const unsigned char*>(base64String), static_cast<unsigned int>(length), &decoded);

    Image image;
    const bool imageOk = decoded && decodedLength > 0 && image.initWithImageData(decoded, decodedLength);
    free(decoded);
    if (!imageOk)
    {
        kiln::log("createSpriteFromBase64: %zu characters of text do not decode to an image", length);
        return nullptr;
    }

    auto* texture = new (std::nothrow) Texture2D();
    if (!texture || !texture->initWithImage(&image))
    {
        kiln::log("createSpriteFromBase64: no texture for the %d x %d image", image.getWidth(), image.getHeight());
        delete texture;
        return nullptr;
    }
    texture->setAliasTexParameters();
    Sprite* sprite = Sprite::createWithTexture(texture);
    texture->release();
    return sprite;
}

} // namespace utils
} // namespace kiln
