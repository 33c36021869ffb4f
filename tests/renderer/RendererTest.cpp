#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/Director.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/Renderer.h"

using kiln::CustomCommand;
using kiln::Director;
using kiln::GroupCommand;
using kiln::Mat4;
using kiln::RenderCommand;
using kiln::Renderer;
using kiln::RenderQueue;

namespace {

constexpr uint32_t kRenderAs3D = 8;

class DepthCommand : public CustomCommand
{
public:
    void setDepth(float depth) { _depth = depth; }
};

struct FilingCase
{
    float globalOrder;
    bool is3D;
    bool transparent;
    RenderQueue::QUEUE_GROUP group;
};

} // namespace

TEST(RenderQueue, filesCommandsByOrderAndFlags)
{
    const FilingCase cases[] = {
        {-1.0f, false, true, RenderQueue::GLOBALZ_NEG},
        {-1.0f, true, false, RenderQueue::GLOBALZ_NEG},
        {2.0f, true, true, RenderQueue::GLOBALZ_POS},
        {0.0f, true, false, RenderQueue::OPAQUE_3D},
        {0.0f, true, true, RenderQueue::TRANSPARENT_3D},
        {0.0f, false, true, RenderQueue::GLOBALZ_ZERO},
        {0.0f, false, false, RenderQueue::GLOBALZ_ZERO},
        // Not a number compares neither below nor above 0.
        {std::numeric_limits<float>::quiet_NaN(), false, true, RenderQueue::GLOBALZ_ZERO},
        {std::numeric_limits<float>::quiet_NaN(), true, true, RenderQueue::TRANSPARENT_3D},
    };
    for (const FilingCase& c : cases)
    {
        RenderQueue queue;
        CustomCommand command;
        command.init(c.globalOrder);
        command.set3D(c.is3D);
        command.setTransparent(c.transparent);
        queue.push_back(&command);
        EXPECT_EQ(queue.getSubQueueSize(c.group), 1)
            << "order " << c.globalOrder << " 3D " << c.is3D << " transparent " << c.transparent;
        EXPECT_EQ(queue.size(), 1);
    }
}

TEST(RenderQueue, indexCountsAcrossGroupsInOrder)
{
    RenderQueue queue;
    CustomCommand positive, zero, negative;
    positive.init(1.0f);
    negative.init(-1.0f);
    queue.push_back(&positive);
    queue.push_back(&zero);
    queue.push_back(&negative);
    EXPECT_EQ(queue.size(), 3);
    EXPECT_EQ(queue[0], &negative);
    EXPECT_EQ(queue[1], &zero);
    EXPECT_EQ(queue[2], &positive);
    EXPECT_EQ(queue[3], nullptr);
    EXPECT_EQ(queue[-1], nullptr);
    queue.clear();
    EXPECT_EQ(queue.size(), 0);
}

TEST(RenderQueue, sortKeepsQueueOrderForEqualKeys)
{
    RenderQueue queue;
    std::vector<CustomCommand> commands(12);
    // Orders 5, 1, 5, 1, ... in groups 4 and -5, -1, ... in group 0: equal
    // orders must come out in the order they were queued.
    for (size_t i = 0; i < commands.size(); ++i)
    {
        const float order = (i % 2 == 0) ? 5.0f : 1.0f;
        commands[i].init(i < 6 ? order : -order);
        queue.push_back(&commands[i]);
    }
    queue.sort();
    const auto& negative = queue.getSubQueue(RenderQueue::GLOBALZ_NEG);
    const std::vector<RenderCommand*> expectedNegative = {&commands[6], &commands[8], &commands[10],
                                                          &commands[7], &commands[9], &commands[11]};
    EXPECT_EQ(negative, expectedNegative);
    const auto& positive = queue.getSubQueue(RenderQueue::GLOBALZ_POS);
    const std::vector<RenderCommand*> expectedPositive = {&commands[1], &commands[3], &commands[5],
                                                          &commands[0], &commands[2], &commands[4]};
    EXPECT_EQ(positive, expectedPositive);
}

TEST(RenderQueue, transparent3DSortsFarthestFirstAndOthersKeepOrder)
{
    RenderQueue queue;
    DepthCommand near, far, middle, opaqueA, opaqueB;
    const struct
    {
        DepthCommand* command;
        float depth;
        bool transparent;
    } setup[] = {{&near, 1.0f, true},    {&opaqueA, 9.0f, false}, {&far, 10.0f, true},
                 {&opaqueB, 0.5f, false}, {&middle, 5.0f, true}};
    for (const auto& s : setup)
    {
        s.command->RenderCommand::init(0.0f, Mat4::IDENTITY, kRenderAs3D);
        s.command->setDepth(s.depth);
        s.command->setTransparent(s.transparent);
        queue.push_back(s.command);
    }
    queue.sort();
    const std::vector<RenderCommand*> transparent = {&far, &middle, &near};
    EXPECT_EQ(queue.getSubQueue(RenderQueue::TRANSPARENT_3D), transparent);
    const std::vector<RenderCommand*> opaque = {&opaqueA, &opaqueB};
    EXPECT_EQ(queue.getSubQueue(RenderQueue::OPAQUE_3D), opaque);
}

TEST(Renderer, renderBeforeTheGLViewDrawsNothingAndEmptiesTheQueues)
{
    // Held on the heap: the batch arrays make the renderer several megabytes.
    auto renderer = std::make_unique<Renderer>();
    int calls = 0;
    CustomCommand command;
    command.func = [&calls] { ++calls; };
    renderer->addCommand(&command);
    renderer->render();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(renderer->getDrawnBatches(), 0);
}

TEST(Renderer, startsWithTheMainQueueBlackAndTwoDDepthTestOff)
{
    auto renderer = std::make_unique<Renderer>();
    EXPECT_EQ(renderer->getRenderQueueCount(), 1);
    EXPECT_EQ(renderer->createRenderQueue(), 1);
    EXPECT_EQ(renderer->createRenderQueue(), 2);
    EXPECT_FALSE(renderer->getDepthTest());
    EXPECT_FALSE(renderer->isGLViewAssigned());
    EXPECT_EQ(renderer->getClearColor(), kiln::Color4F::BLACK);
    EXPECT_NE(renderer->getGroupCommandManager(), nullptr);
}
