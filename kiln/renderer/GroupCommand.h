#pragma once

#include <unordered_map>
#include <vector>

#include "base/Ref.h"
#include "renderer/RenderCommand.h"

namespace kiln {

class Renderer;

// Hands out render-queue indices for group commands, reusing the most
// recently released one before asking its renderer for a new queue, so the
// renderer has as many queues as group commands were ever alive at once.
class GroupCommandManager : public Ref
{
public:
    // Marks index 0 (the main queue) in use.
    bool init();

    int getGroupID();
    void releaseGroupID(int groupID);

protected:
    friend class Renderer;

    explicit GroupCommandManager(Renderer* renderer);
    ~GroupCommandManager() override;

    // Not owned: the renderer owns the manager and forgets itself here when
    // it is destroyed, while group commands may still hold the manager.
    Renderer* _renderer;
    std::unordered_map<int, bool> _groupMapping;
    std::vector<int> _unusedIDs;
};

// Stands for a whole nested render queue: the owner adds the command, pushes
// its queue index on the renderer, queues its subtree and pops, so the
// subtree runs at the command's place in the parent queue.
class GroupCommand : public RenderCommand
{
public:
    // Takes a queue index from the director's renderer.
    GroupCommand();
    // Releases the index.
    ~GroupCommand() override;

    using RenderCommand::init;
    // Sets the global order and takes the index again (the one just released).
    void init(float globalOrder);

    int getRenderQueueID() const { return _renderQueueID; }

protected:
    // Retained so that a command outliving the director releases its index
    // safely.
    GroupCommandManager* _manager;
    int _renderQueueID;
};

} // namespace kiln
