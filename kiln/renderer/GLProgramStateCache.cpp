/*
 * Hands out one shared program state per program, building it on the first request. The map then
 * holds the sole reference, and a count of one is how the purge recognises a state nobody else
 * uses. A caller that keeps a state must therefore retain it.
 */
#include "renderer/GLProgramStateCache.h"

#include "base/Log.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"

#include <new>
#include <vector>

namespace kiln {

GLProgramStateCache* GLProgramStateCache::s_instance = nullptr;

GLProgramStateCache* GLProgramStateCache::getInstance()
{
    if (!s_instance)
        s_instance = new (std::nothrow) GLProgramStateCache();
    return s_instance;
}

void GLProgramStateCache::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

GLProgramStateCache::GLProgramStateCache()
{
}

GLProgramStateCache::~GLProgramStateCache()
{
    _glProgramStates.clear();
}

GLProgramState* GLProgramStateCache::getGLProgramState(GLProgram* program)
{
    auto found = _glProgramStates.find(program);
    if (found != _glProgramStates.end())
        return found->second;

    // A failed init leaves nothing in the map, so a later request tries again.
    GLProgramState* state = new (std::nothrow) GLProgramState();
    if (!state || !state->init(program))
    {
        delete state;
        return nullptr;
    }
    _glProgramStates.insert(program, state);
    // The map's reference is the only one.
    state->release();
    return state;
}

void GLProgramStateCache::removeUnusedGLProgramState()
{
    // Keys are gathered first because erasing inside the loop would disturb the iteration.
    std::vector<GLProgram*> unused;
    for (const auto& entry : _glProgramStates)
    {
        if (entry.second->getReferenceCount() == 1)
            unused.push_back(entry.first);
    }
    _glProgramStates.erase(unused);
}

void GLProgramStateCache::removeAllGLProgramState()
{
    _glProgramStates.clear();
}

} // namespace kiln
