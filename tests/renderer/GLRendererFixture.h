#pragma once

#include "base/AutoreleasePool.h"
#include "base/PoolManager.h"
#include "support/GLTestFixture.h"

namespace kiln {
namespace testing {

// GL fixture that drains the autorelease pool after each test, as the
// director does after each frame, so GL objects die while the context lives.
class GLRendererFixture : public GLTestFixture
{
protected:
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        GLTestFixture::TearDown();
    }
};

} // namespace testing
} // namespace kiln
