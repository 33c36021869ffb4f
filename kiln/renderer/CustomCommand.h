#pragma once

#include <functional>

#include "renderer/RenderCommand.h"

namespace kiln {

// Runs a function of its owner when the renderer reaches it, for drawing
// that does not fit the batched kinds.
class CustomCommand : public RenderCommand
{
public:
    CustomCommand();
    ~CustomCommand() override;

    using RenderCommand::init;
    // Sets the global order only; the 3D flag and depth keep their values.
    void init(float globalZOrder);

    // Calls the function when one is set.
    void execute();

    std::function<void()> func;
};

} // namespace kiln
