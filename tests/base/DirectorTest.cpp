#include <gtest/gtest.h>

#include "2d/ActionManager.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "network/Console.h"
#include "support/TestDirector.h"

using kiln::Director;
using kiln::MATRIX_STACK_TYPE;
using kiln::Mat4;

namespace {

class DirectorFixture : public ::testing::Test
{
protected:
    void TearDown() override { Director::destroyInstance(); }
};

Mat4 translation(float x)
{
    Mat4 m;
    Mat4::createTranslation(x, 0.0f, 0.0f, &m);
    return m;
}

} // namespace

TEST_F(DirectorFixture, initCreatesTheServicesAndHandsTheConsoleToTheLog)
{
    Director* director = Director::getInstance();
    EXPECT_EQ(Director::getInstance(), director);
    ASSERT_NE(director->getScheduler(), nullptr);
    ASSERT_NE(director->getActionManager(), nullptr);
    ASSERT_NE(director->getConsole(), nullptr);
    ASSERT_NE(director->getEventDispatcher(), nullptr);
    // Nothing is dispatched before a GL view exists.
    EXPECT_FALSE(director->getEventDispatcher()->isEnabled());
    ASSERT_NE(director->getRenderer(), nullptr);
    EXPECT_EQ(kiln::getLogConsole(), director->getConsole());
    EXPECT_TRUE(director->getWinSize().equals(kiln::Size::ZERO));
    EXPECT_EQ(director->getProjection(), Director::Projection::_3D);
    // The action manager's update runs at the system priority.
    EXPECT_FALSE(director->getScheduler()->isTargetPaused(director->getActionManager()));

    director->getConsole()->setDebugMessagesEnabled(true);
    kiln::log("line for the console");
    EXPECT_EQ(director->getConsole()->takeDebugMessages(), (std::vector<std::string>{"line for the console\n"}));

    Director::destroyInstance();
    EXPECT_EQ(kiln::getLogConsole(), nullptr);
    kiln::log("logging after the console is gone is safe");
}

TEST_F(DirectorFixture, schedulerOutlivingTheDirectorNoLongerCallsTheActionManager)
{
    kiln::Scheduler* scheduler = Director::getInstance()->getScheduler();
    scheduler->retain();
    Director::destroyInstance();
    scheduler->update(0.1f);
    scheduler->release();
}

TEST_F(DirectorFixture, matrixStacksPushPopLoadAndMultiply)
{
    Director* director = Director::getInstance();
    const auto modelView = MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW;
    const auto projection = MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION;

    director->loadMatrix(modelView, translation(1.0f));
    director->pushMatrix(modelView);
    director->multiplyMatrix(modelView, translation(2.0f));
    EXPECT_FLOAT_EQ(director->getMatrix(modelView).m[12], 3.0f);
    director->loadIdentityMatrix(modelView);
    EXPECT_TRUE(director->getMatrix(modelView).isIdentity());
    director->popMatrix(modelView);
    EXPECT_FLOAT_EQ(director->getMatrix(modelView).m[12], 1.0f);

    // The last matrix of a stack stays.
    director->popMatrix(projection);
    EXPECT_TRUE(director->getMatrix(projection).isIdentity());

    // A kind outside the three touches nothing and reads the model-view top.
    const auto unknown = static_cast<MATRIX_STACK_TYPE>(7);
    director->loadMatrix(unknown, translation(9.0f));
    director->pushMatrix(unknown);
    director->popMatrix(unknown);
    EXPECT_FLOAT_EQ(director->getMatrix(unknown).m[12], 1.0f);

    director->resetMatrixStack();
    EXPECT_TRUE(director->getMatrix(modelView).isIdentity());
}

TEST_F(DirectorFixture, convertToGLMapsViewPointsThroughTheProjection)
{
    auto* director = kiln::testing::TestDirector::install();
    director->setWinSize(kiln::Size(1024.0f, 768.0f));
    Mat4 ortho;
    Mat4::createOrthographicOffCenter(0.0f, 1024.0f, 0.0f, 768.0f, -1024.0f, 1024.0f, &ortho);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, ortho);
    auto expectNear = [](const kiln::Vec2& actual, const kiln::Vec2& expected) {
        EXPECT_NEAR(actual.x, expected.x, 1e-3f);
        EXPECT_NEAR(actual.y, expected.y, 1e-3f);
    };

    expectNear(Director::getInstance()->convertToGL(kiln::Vec2(0.0f, 0.0f)), kiln::Vec2(0.0f, 768.0f));
    expectNear(Director::getInstance()->convertToGL(kiln::Vec2(1024.0f, 768.0f)), kiln::Vec2(1024.0f, 0.0f));

    // Under the identity the result is in clip coordinates.
    Director::getInstance()->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    expectNear(Director::getInstance()->convertToGL(kiln::Vec2(256.0f, 192.0f)), kiln::Vec2(-0.5f, 0.5f));

    // Without a window size there is nothing to convert against.
    director->setWinSize(kiln::Size::ZERO);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(Director::getInstance()->convertToGL(kiln::Vec2(1.0f, 2.0f)).equals(kiln::Vec2::ZERO));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("cannot convert (1, 2)"), std::string::npos);
}
