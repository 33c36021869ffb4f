/*
 * Gives each group command a render queue of its own and recycles the queue IDs. A command takes
 * an ID from the manager when constructed and returns it when destroyed. The manager prefers
 * returned IDs and asks the renderer for a new queue only when none is left.
 */
#include "renderer/GroupCommand.h"

#include "base/Director.h"
#include "base/Log.h"
#include "renderer/Renderer.h"

namespace kiln {

GroupCommandManager::GroupCommandManager(Renderer* renderer)
    : _renderer(renderer)
{
}

GroupCommandManager::~GroupCommandManager()
{
}

bool GroupCommandManager::init()
{
    _groupMapping[0] = true;
    return true;
}

int GroupCommandManager::getGroupID()
{
    int groupID = 0;
    if (!_unusedIDs.empty())
    {
        // The last ID returned goes out first: after 3 and then 5 are released, the next request
        // gets 5.
        groupID = _unusedIDs.back();
        _unusedIDs.pop_back();
    }
    else if (_renderer)
    {
        groupID = _renderer->createRenderQueue();
    }
    else
    {
        log("GroupCommandManager: no renderer to create a render queue for a group command");
        return 0;
    }
    _groupMapping[groupID] = true;
    return groupID;
}

void GroupCommandManager::releaseGroupID(int groupID)
{
    // Index 0 is the main queue and never handed out.
    if (groupID <= 0)
        return;
    _groupMapping[groupID] = false;
    _unusedIDs.push_back(groupID);
}

GroupCommand::GroupCommand()
    : _manager(nullptr)
    , _renderQueueID(0)
{
    _type = Type::GROUP_COMMAND;
    Renderer* renderer = Director::getInstance()->getRenderer();
    if (renderer)
        _manager = renderer->getGroupCommandManager();
    if (_manager)
    {
        // Keeps the manager alive until the destructor has returned the ID.
        _manager->retain();
        _renderQueueID = _manager->getGroupID();
    }
    else
    {
        log("GroupCommand: the director has no renderer to take a render queue from");
    }
}

GroupCommand::~GroupCommand()
{
    if (_manager)
    {
        _manager->releaseGroupID(_renderQueueID);
        _manager->release();
    }
}

void GroupCommand::init(float globalOrder)
{
    _globalOrder = globalOrder;
    if (_manager)
    {
        // Releasing before requesting hands the same ID straight back: 3 is pushed, then popped. A
        // command holding 0 releases nothing and requests a queue again.
        _manager->releaseGroupID(_renderQueueID);
        _renderQueueID = _manager->getGroupID();
    }
}

} // namespace kiln
