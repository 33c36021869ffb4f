#include "AppDelegate.h"

#include "base/Director.h"
#include "platform/FileUtils.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/TextureCache.h"

#include "StartReport.h"
#include "StorageAlerts.h"
#include "TolvarunScene.h"
#include "other/AppSettings.h"

namespace {

// Both the window's size and the design resolution, in points.
const kiln::Size mediumResolutionSize(1024, 768);

constexpr float kContentScaleFactor = 2.0f;

} // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() = default;

void AppDelegate::initGLContextAttrs()
{
    GLContextAttrs attributes = {8, 8, 8, 8, 24, 8};
    kiln::GLView::setGLContextAttrs(attributes);
}

bool AppDelegate::applicationDidFinishLaunching()
{
    kiln::Director* director = kiln::Director::getInstance();
    kiln::GLView* view = director->getOpenGLView();
    if (!view)
    {
        view = kiln::GLViewImpl::createWithRect(
            "TOLVARUN", kiln::Rect(0, 0, mediumResolutionSize.width, mediumResolutionSize.height), 1.0f);
        // The view has already said why it could not open a window; without
        // one there is nothing to set up or run.
        if (!view)
            return false;
        director->setOpenGLView(view);
    }

    // Alerts show in the window from now on: a preferences file that could
    // not be read, and every save that fails.
    StorageAlerts::install();

    // Decoded while the scene is built.
    if (kiln::TextureCache* cache = director->getTextureCache())
        cache->decodeAhead(TolvarunScene::imagesDecodedAtStart());

    director->setDisplayStats(true);
    director->setAnimationInterval(1.0f / 60.0f);
    // A design tool is left open for hours: a frame that would show the
    // last picture again is not drawn.
    director->setSkipsUnchangedFrames(true);
    view->setDesignResolutionSize(mediumResolutionSize.width, mediumResolutionSize.height, ResolutionPolicy::SHOW_ALL);
    director->setContentScaleFactor(kContentScaleFactor);

    kiln::FileUtils* fileUtils = kiln::FileUtils::getInstance();
    const std::string thumbnailFolder = fileUtils->getWritablePath() + "screen";
    if (!fileUtils->isDirectoryExist(thumbnailFolder))
        fileUtils->createDirectory(thumbnailFolder);

    // The scene reads the service's addresses while it is built.
    AppSettings::load();
    director->runWithScene(TolvarunScene::createScene());
    StartReport::armIfAsked();
    return true;
}

void AppDelegate::applicationDidEnterBackground()
{
    kiln::Director::getInstance()->stopAnimation();
}

void AppDelegate::applicationWillEnterForeground()
{
    kiln::Director::getInstance()->startAnimation();
}
