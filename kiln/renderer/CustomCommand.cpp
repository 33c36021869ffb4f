/*
 * Stores the global order and a type tag, and calls the owner's function if one is set.
 */
#include "renderer/CustomCommand.h"

namespace kiln {

CustomCommand::CustomCommand()
{
    _type = Type::CUSTOM_COMMAND;
}

CustomCommand::~CustomCommand()
{
}

void CustomCommand::init(float globalZOrder)
{
    _globalOrder = globalZOrder;
}

void CustomCommand::execute()
{
    if (func)
        func();
}

} // namespace kiln
