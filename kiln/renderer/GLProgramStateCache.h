#pragma once

// Map.h uses size_t without including its header.
#include <cstddef>

#include "base/Map.h"
#include "renderer/GLProgramState.h"

namespace kiln {

class GLProgram;

// The shared program states, one per program; the cache owns each until no
// one else holds it and it is purged.
class GLProgramStateCache
{
public:
    static GLProgramStateCache* getInstance();
    // Releases every state and deletes the cache.
    static void destroyInstance();

    // The program's shared state, made on first request; null for a null
    // program.
    GLProgramState* getGLProgramState(GLProgram* program);

    // Drops the states that only the cache holds.
    void removeUnusedGLProgramState();
    void removeAllGLProgramState();

protected:
    GLProgramStateCache();
    ~GLProgramStateCache();

    Map<GLProgram*, GLProgramState*> _glProgramStates;

    static GLProgramStateCache* s_instance;
};

} // namespace kiln
