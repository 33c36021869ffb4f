#pragma once

#include <string>

#include "base/Configuration.h"
#include "qorkit/KitStage.h"
#include "renderer/GLRendererFixture.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "support/TestHome.h"

// A small stage whose renderer draws into the test's GL context, and a
// scratch folder for the picture files that the class under test writes or
// reads on a thread of its own.
class PictureFilesFixture : public kiln::testing::GLRendererFixture
{
protected:
    // Sets up the context, the stage and the folder; false when the test was
    // skipped or failed on the way, and has nothing to set up.
    bool setUpStage(const std::string& folderStem)
    {
        GLRendererFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return false;
        stage.setUp(64, 32, 2.0f);
        kiln::Configuration::getInstance()->gatherGPUInfo();
        kiln::GL::invalidateStateCache();
        stage.director->getRenderer()->initGLView();
        folder = kiln::testing::TestHome::makeTempDir(folderStem) + "/";
        return true;
    }

    qorkit_testing::KitStage stage;
    std::string folder;
};
