#pragma once

#include <string>

#include "platform/FileUtils.h"
#include "qorkit/KitStage.h"
#include "renderer/GLRendererFixture.h"

// The designer's stage for tests of its views: a 1024 x 768 design at
// content scale 2 with the art from res/, over a GL context for the
// textures.
class DesignStageFixture : public kiln::testing::GLRendererFixture
{
protected:
    static constexpr float kDesignWidth = 1024.0f;
    static constexpr float kDesignHeight = 768.0f;

    // Sets up the context and the stage; false when the test was skipped or
    // failed on the way, and has nothing to set up.
    bool setUpStage()
    {
        GLRendererFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return false;
        stage.setUp(kDesignWidth, kDesignHeight, 2.0f);
        kiln::FileUtils::getInstance()->addSearchPath(std::string(KILN_TEST_SOURCE_DIR) + "/..");
        return true;
    }

    qorkit_testing::KitStage stage;
};
