/*
 * Tears down the script-engine manager first and the autorelease pool manager last.
 */
#include "platform/ApplicationProtocol.h"

#include "base/PoolManager.h"
#include "base/ScriptSupport.h"

namespace kiln {

ApplicationProtocol::~ApplicationProtocol()
{
    ScriptEngineManager::destroyInstance();
    PoolManager::destroyInstance();
}

} // namespace kiln
