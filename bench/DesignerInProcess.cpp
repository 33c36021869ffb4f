/*
 * Sets up the engine by hand so that a benchmark can turn its main loop one frame at a time.
 * makeFolder() comes first, because it points the preferences and the writable path at the scratch
 * folder; start() then opens the view, configures the director and builds the scene. Call
 * designer(), frame() and showBoard() only after start() has returned true, since they use the
 * pointers it sets without checking them.
 */
#include "DesignerInProcess.h"

#include <stdlib.h>

#include <cstdio>

#include "2d/Layer.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "platform/FileUtils.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/GLViewImpl.h"
#include "support/PlistText.h"
#include "support/TolvarunSceneProbe.h"

#include "ThumbnailWriter.h"
#include "TolvarunScene.h"

using Probe = TolvarunSceneProbe;

namespace {

constexpr float kWidth = 1024;
constexpr float kHeight = 768;

} // namespace

DesignerInProcess::~DesignerInProcess()
{
    // The last thumbnails are still on their way to the disk.
    ThumbnailWriter::destroyInstance();
    // Null when start() was not called or got no window; there is then no director to end.
    if (_director)
    {
        _director->end();
        _director->mainLoop();
    }
    kiln::DefaultsStore::setFilePath("");
    if (!_folder.empty() && !kiln::FileUtils::getInstance()->removeDirectory(_folder))
        std::fprintf(stderr, "bench: could not remove %s\n", _folder.c_str());
}

std::string DesignerInProcess::makeFolder(const std::string& preferences)
{
    char scratch[] = "/tmp/kiln-designer-XXXXXX";
    if (!mkdtemp(scratch))
    {
        std::fprintf(stderr, "bench: cannot make a scratch folder in /tmp\n");
        return std::string();
    }
    // The closing slash matters, because file names are appended to the folder as plain text.
    _folder = std::string(scratch) + "/";
    kiln::testing::writePlistFile(_folder + "defaults.plist", preferences);
    kiln::DefaultsStore::setFilePath(_folder + "defaults.plist");
    kiln::FileUtils* files = kiln::FileUtils::getInstance();
    files->setWritablePath(_folder);
    files->createDirectory(_folder + "screen");
    files->addSearchPath(KILN_SOURCE_DIR);
    return _folder;
}

bool DesignerInProcess::start(const char* windowTitle)
{
    kiln::GLViewImpl* view = kiln::GLViewImpl::createWithRect(windowTitle, kiln::Rect(0, 0, kWidth, kHeight));
    if (!view)
    {
        std::fprintf(stderr, "bench: no GL window (is a display available?)\n");
        return false;
    }
    _director = kiln::Director::getInstance();
    _director->setOpenGLView(view);
    view->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::SHOW_ALL);
    _director->setContentScaleFactor(2.0f);
    _director->setAnimationInterval(1.0f / 60);
    // As the app runs it: frames that would not change are left out.
    _director->setSkipsUnchangedFrames(true);

    kiln::Scene* scene = kiln::Scene::create();
    _designer = TolvarunScene::create();
    if (!scene || !_designer)
    {
        std::fprintf(stderr, "bench: the designer's scene could not be made\n");
        return false;
    }
    scene->addChild(_designer);
    _director->runWithScene(scene);
    frame();
    return true;
}

void DesignerInProcess::frame()
{
    // Each frame advances the scene by the same step, however long the last one really took, so
    // runs can be compared.
    _director->setNextDeltaTime(1.0f / 60);
    _director->mainLoop();
}

void DesignerInProcess::showBoard()
{
    if (kiln::LayerColor* backdrop = Probe::listBackdrop(*_designer))
        backdrop->setVisible(false);
    Probe::listOpen(*_designer) = false;
    Probe::circuitOpen(*_designer) = true;
    _designer->sideMenu().openMenuBar(true);
    // Sixty frames of 1/60 s give the menu one second of scene time to move.
    for (int i = 0; i < 60; ++i)
        frame();
}
